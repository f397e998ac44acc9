// RendererEffects: the renderer's effect drawing (the particle emitters and
// polygon trails of the visible effect objects) and its curve drawing (the
// curves of the visible shapes), run through the renderer's sort and pass
// slots.
//
// Promises: the particle and trail render-info lists are rebuilt each camera
// pass and keep their storage; trails are drawn before every particle system,
// each list in the order of its comparator (priority, then object); all
// trails go through one device begin/end pair and all particles through
// another, and a begin the device refuses skips its whole list. Instances with
// nothing to show are never listed. Main thread only.
#pragma once

namespace Tarvex {
namespace EngineCore {

class Object;
class Renderer;

class RendererEffects {
public:
    // Puts the effect sorting and drawing into the renderer's slots.
    static void Install(Renderer& renderer);
    // Empties and refills the particle and trail lists from the visible
    // effect objects, then sorts them.
    static void SortSfxObjects(Renderer& renderer, Object* camera);
    // Draws the trail list, then the particle list, with depth writes off. True.
    static bool DrawSfxObjects(Renderer& renderer, Object* camera);
    // Draws the curve list, each curve with its object's matrix and fade. True.
    static bool DrawCurves(Renderer& renderer, Object* camera);
};

}  // namespace EngineCore
}  // namespace Tarvex
