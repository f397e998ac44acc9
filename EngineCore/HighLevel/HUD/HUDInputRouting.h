// HUDInputRouting: the component part of a HUD tree's input pass, run on the
// snapshot the pass has just taken: the keyboard on the focused component
// (its key actions, Return, typing into an edit box, the wheel on a list),
// the cursor's picking ray, the component under the cursor and the cursor
// shape, then the left button's hover, press, drag and release cycle. The
// actions all this triggers are queued and started in queue order at the end,
// through HUDTree::CallAction: they take their first step in the tree's next
// frame step, later in the same game frame.
//
// Promises:
// - Only the left button acts on components; a component acts only when it
//   is usable (focusable and active, and inside the top modal component when
//   there is one). A press elsewhere clears the focus and queues the tree's
//   default on-click action; a release elsewhere its default on-clicked one.
// - Queued actions are checked references: one destroyed meanwhile is skipped.
// - A component that is not usable gets its mouse-leave action only when the
//   component under the cursor changes, once.
// - Slider values are clamped in floating point before they become 16-bit.
// - A steady pass allocates nothing (the queue keeps its storage).
// Main thread only; it lives for one pass.
#pragma once

#include <cstdint>

#include "EngineCore/HighLevel/HUD/HUDElement.h"
#include "EngineCore/LowLevel/Core/Vector2.h"
#include "EngineCore/LowLevel/Core/Vector3.h"

namespace Tarvex {
namespace EngineCore {

class HUDInputSnapshot;
class HUDTree;
class Object;

class HUDInputRouting {
public:
    explicit HUDInputRouting(HUDTree& tree);

    // Steps K (keyboard), C (cursor) and M (buttons), then the queued action
    // calls. `typingByEvents`: edit boxes read the typed-key list instead of
    // the pressed keys.
    void Run(bool typingByEvents);

    // The picking ray of a root-space cursor through a camera object, for a
    // viewport rotation of 0, 90, 180 or -90 degrees; false (nothing written)
    // without camera attributes.
    static bool ComputePickRay(const Object* camera, const Vector2& cursor, int16_t rotation, Vector3& origin,
                               Vector3& end);

private:
    void Keyboard(bool typingByEvents);
    void TypeByEvents(HUDElement* edit);
    void TypeByKeys(HUDElement* edit);
    // One key's effect on an edit box: a character, a cursor move or a deletion.
    void TypeKey(HUDElement* edit, uint32_t key, bool shift);
    void PickRay();
    void FindUnderCursor();
    void ChooseCursorShape();
    void Buttons();
    void UsableButtons(HUDElement* under);
    void UnusableButtons(HUDElement* under, HUDElement* old);
    void PressOn(HUDElement* under);
    void ReleaseOn(HUDElement* under);
    void Drag();
    void ListThumbPress(HUDElement* list);
    void ListDrag(HUDElement* list);
    void SliderPress(HUDElement* slider);
    void SliderSetFrom(HUDElement* slider, const Vector2& unit, float ratio);
    // The cursor in the slider's unit space, with its accumulated ratio.
    Vector2 SliderUnitPoint(const HUDElement* slider, float& ratio) const;
    // A list's unit-space point in root space.
    Vector2 ListPointToRoot(const HUDElement* list, const Vector2& unit) const;
    bool IsUsable(const HUDElement* e) const;
    void Queue(const HUDReference& action);
    // Queues the action only while it names a live action of the tree.
    void QueueIfSet(const HUDReference& action);
    void QueueEvent(const HUDElement* e, uint32_t event);
    bool IsQueued(const HUDReference& action) const;
    void CallQueued();

    HUDTree& oTree;
    const HUDInputSnapshot& oInput;
    HUDElement* pOldUnderCursor = nullptr;
};

}  // namespace EngineCore
}  // namespace Tarvex
