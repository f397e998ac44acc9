// RendererOcean: the renderer's ocean pass: draws the current scene's ocean
// surface for one camera through the graphics device's ocean draw, with the
// renderer's ocean material, the reflector's render maps and the ocean's
// settings.
//
// Promises:
//  - Nothing reaches the device while a reflection or refraction image is
//    being rendered, or when the scene has no ocean; without a material the
//    pass draws nothing and logs that once per pass object.
//  - The surface is drawn unlit, unfogged, without projectors or skinning,
//    translated to the ocean's origin (x, waves mean height, z).
//  - The material's pre-lighting receiver flag is false again afterwards.
//  - Always answers true; allocates nothing.
// The renderer owns one and calls Draw once per camera pass, after the
// terrain. Main thread only.
#pragma once

#include <cstdint>

namespace Tarvex {
namespace EngineCore {

class GFXDevice;
class GFXMaterial;
class Object;
class Renderer;
class Scene;

class RendererOcean {
public:
    // What the renderer hands the pass for one camera.
    struct Frame {
        Scene* scene = nullptr;
        GFXMaterial* material = nullptr;  // the renderer's ocean material
        bool reflectionPass = false;      // the reflection manager's flags
        bool refractionPass = false;
        uint8_t displayMode = 0;          // 1: wireframe
    };

    // The camera and the flag are those handed to every camera pass; the
    // ocean consults neither.
    bool Draw(GFXDevice& device, const Frame& frame, Object* camera, bool flag);
    // The renderer's kSlotOcean step: the renderer's scene, ocean material,
    // reflection flags and display mode through its own pass.
    static bool DrawSlot(Renderer& renderer, Object* camera, bool mainPass);

    // The body over any device with GFXDevice's source, state and ocean
    // calls (tests hand a recording one).
    template <class Device>
    bool DrawWith(Device& device, const Frame& frame);

private:
    bool bWarnedNoMaterial = false;
};

}  // namespace EngineCore
}  // namespace Tarvex

#include "EngineCore/HighLevel/Rendering/RendererOceanImpl.h"
