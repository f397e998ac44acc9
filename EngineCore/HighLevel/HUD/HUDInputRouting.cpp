/*
 * Turns one input snapshot into changes of the HUD tree's state and a queue of actions, which are
 * called only after all the input has been handled. The keyboard goes first and acts on the
 * focused component; the mouse pass then computes the pick ray, finds the component under the
 * cursor, chooses the cursor shape and handles the left button. Hover, press, focus and drag state
 * live in the tree, so a press in one pass can be dragged and released in later ones. The mouse
 * steps depend on their order, since each reads what the hit test or an earlier pass stored.
 */
#include "EngineCore/HighLevel/HUD/HUDInputRouting.h"

#include <cmath>

#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectCameraAttributes.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/KernelGraphicsDevice.h"
#include "EngineCore/LowLevel/Core/Log.h"

namespace Tarvex {
namespace EngineCore {

namespace {

// Key codes the pass acts on.
enum : uint32_t {
    // Keyboard() adds 0 to 3 to the up code to index its event table, so the four arrows must stay
    // consecutive and in this order. Letters start at 0, and each digit block is a run of ten
    // codes.
    kRoutingKeyZ = 25, kRoutingKeyLShift = 28, kRoutingKeyRShift = 29, kRoutingKeyUp = 30, kRoutingKeyDown = 31,
    kRoutingKeyRight = 32, kRoutingKeyLeft = 33, kRoutingKeyReturn = 35, kRoutingKeySpace = 36, kRoutingKeyHome = 39,
    kRoutingKeyEnd = 40, kRoutingKeyDelete = 42, kRoutingKey0 = 56, kRoutingKeyPad0 = 66, kRoutingKeyBackspace = 76,
    kRoutingFirstCharacter = 77, kRoutingLastCharacter = 114,
};

// The bytes of the character keys 77..114 (0: no character, the Alt keys).
constexpr uint8_t kRoutingCharacters[kRoutingLastCharacter - kRoutingFirstCharacter + 1] = {
    0x2C, 0x21, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x40, 0x5B, 0x5D, 0x7B, 0x7D, 0x28, 0x29, 0x5F, 0x2E, 0x23, 0x2F,
    0x5C, 0x24, 0x80, 0x26, 0x2D, 0x2B, 0x2A, 0x27, 0x60, 0x22, 0x7C, 0xE8, 0xE9, 0xE0, 0xE7, 0xF9, 0x00, 0x00, 0x25,
};

inline bool HUDInputRoutingIsListOrSlider(const HUDElement* e) {
    return e->kType == HUDElement::kTypeList || e->kType == HUDElement::kTypeSlider;
}

}  // namespace

// The input is a reference into the tree, so the tree must outlive this object.
HUDInputRouting::HUDInputRouting(HUDTree& tree) : oTree(tree), oInput(tree.oInput) {}

void HUDInputRouting::Run(bool typingByEvents) {
    // Emptied before anything is queued, so that no action of an earlier pass is called again.
    oTree.aScratchActions.RemoveAll(false);
    Keyboard(typingByEvents);
    // Without a current game the mouse is skipped, but keyboard actions are still queued and
    // called below.
    if (oInput.IsMouseHandled() && Kernel::GetInstance()->GetCurrentGame()) {
        PickRay();
        FindUnderCursor();
        ChooseCursorShape();
        Buttons();
    }
    CallQueued();
}

// ---- K: the keyboard on the focused component ----

void HUDInputRouting::Keyboard(bool typingByEvents) {
    // The focus is read before the mouse pass can move it, so keys typed in the same pass as a
    // click go to the component focused until then.
    HUDElement* focused = oTree.pFocusedElement;
    if (!oInput.IsKeyboardHandled() || !focused) return;
    static const uint32_t kArrowEvents[4] = {HUDElement::kEventKeyUp, HUDElement::kEventKeyDown,
                                             HUDElement::kEventKeyRight, HUDElement::kEventKeyLeft};
    for (uint32_t k = 0; k < 4; ++k)
        if (oInput.IsKeyPressed(kRoutingKeyUp + k)) QueueEvent(focused, kArrowEvents[k]);
    // A button gets the same action as when a click on it is completed in ReleaseOn().
    if (oInput.IsKeyPressed(kRoutingKeyReturn) &&
        (focused->kType == HUDElement::kTypeButton || focused->kType == HUDElement::kTypeEdit))
        Queue(focused->oSecondKindAction);
    // An edit may receive an arrow key twice over: as the event queued above and as a cursor
    // movement in TypeKey().
    if (focused->kType == HUDElement::kTypeEdit) {
        if (typingByEvents)
            TypeByEvents(focused);
        else
            TypeByKeys(focused);
    } else if (focused->kType == HUDElement::kTypeList && (focused->iKindFlags & HUDElement::kKindFlagMouseWheel)) {
        if (oInput.GetWheelDirection() == 1) focused->ListScrollUp();
        if (oInput.GetWheelDirection() == -1) focused->ListScrollDown();
    }
}

// Keeps the order of the events and types a key once for each of its down events. Shift is sampled
// once and applies to the whole batch.
void HUDInputRouting::TypeByEvents(HUDElement* edit) {
    const bool shift = oInput.IsKeyDown(kRoutingKeyLShift) || oInput.IsKeyDown(kRoutingKeyRShift);
    for (const HUDInputSnapshot::KeyboardEvent& e : oInput.GetKeyboardEvents())
        if (e.down) TypeKey(edit, e.key, shift);
}

// Works from key states, so a key counts once per pass and the order is fixed by the loops: B and
// A pressed together type A first, and editing keys come after all characters.
void HUDInputRouting::TypeByKeys(HUDElement* edit) {
    const bool shift = oInput.IsKeyDown(kRoutingKeyLShift) || oInput.IsKeyDown(kRoutingKeyRShift);
    for (uint32_t k = 0; k <= kRoutingKeyZ; ++k)
        if (oInput.IsKeyPressed(k)) TypeKey(edit, k, shift);
    // The two keys of a digit share one test, so pressing both in the same pass types it once.
    for (uint32_t d = 0; d < 10; ++d)
        if (oInput.IsKeyPressed(kRoutingKey0 + d) || oInput.IsKeyPressed(kRoutingKeyPad0 + d))
            TypeKey(edit, kRoutingKey0 + d, shift);
    if (oInput.IsKeyPressed(kRoutingKeySpace)) TypeKey(edit, kRoutingKeySpace, shift);
    for (uint32_t k = kRoutingFirstCharacter; k <= kRoutingLastCharacter; ++k)
        if (oInput.IsKeyPressed(k)) TypeKey(edit, k, shift);
    static const uint32_t kEditingKeys[6] = {kRoutingKeyBackspace, kRoutingKeyDelete, kRoutingKeyLeft,
                                             kRoutingKeyRight,     kRoutingKeyEnd,    kRoutingKeyHome};
    for (uint32_t k : kEditingKeys)
        if (oInput.IsKeyPressed(k)) TypeKey(edit, k, shift);
}

// Maps the key to a byte first and treats it as an editing key only if there is none. Zero
// therefore means "no character" and can never be inserted.
void HUDInputRouting::TypeKey(HUDElement* edit, uint32_t key, bool shift) {
    uint8_t character = 0;
    // Shift matters for letters only: key 1 gives 0x61 + 1, a lower-case b, or 0x41 + 1 with
    // shift. The other keys ignore it.
    if (key <= kRoutingKeyZ)
        character = uint8_t((shift ? 0x41 : 0x61) + key);
    else if (key == kRoutingKeySpace)
        character = 0x20;
    else if (key >= kRoutingKey0 && key < kRoutingKey0 + 10)
        character = uint8_t(0x30 + key - kRoutingKey0);
    else if (key >= kRoutingKeyPad0 && key < kRoutingKeyPad0 + 10)
        character = uint8_t(0x30 + key - kRoutingKeyPad0);
    else if (key >= kRoutingFirstCharacter && key <= kRoutingLastCharacter)
        character = kRoutingCharacters[key - kRoutingFirstCharacter];
    if (character) {
        edit->EditAddCharAfterCursor(character);
        return;
    }
    const uint16_t position = edit->iEditCursorPos;
    switch (key) {
        // Stops at 0xFFFF, where adding 1 would wrap the 16-bit position to the start of the text.
        case kRoutingKeyRight: edit->EditSetCursorPos(position == 0xFFFF ? position : uint16_t(position + 1)); break;
        case kRoutingKeyLeft: edit->EditSetCursorPos(position > 0 ? uint16_t(position - 1) : 0); break;
        case kRoutingKeyHome: edit->EditSetCursorPos(0); break;
        case kRoutingKeyEnd: {
            const uint32_t length = edit->sText.GetCharCount();
            // Limited before the cast: a length of 65,536 would otherwise be cut to 0 and send the
            // cursor to the start.
            edit->EditSetCursorPos(uint16_t(length < 0xFFFF ? length : 0xFFFF));
            break;
        }
        case kRoutingKeyDelete: edit->EditRemoveCharAfterCursor(); break;
        case kRoutingKeyBackspace: edit->EditRemoveCharBeforeCursor(); break;
        default: break;
    }
}

// ---- C: ray, hit test and cursor shape ----

bool HUDInputRouting::ComputePickRay(const Object* camera, const Vector2& cursor, int16_t rotation, Vector3& origin,
                                     Vector3& end) {
    // Without a camera or its attributes the result is false and both output vectors stay
    // untouched.
    const ObjectCameraAttributes* attributes = camera ? camera->GetCameraAttributes() : nullptr;
    if (!attributes) return false;
    // A cursor outside the viewport is held at its edge, so x 1.3 is treated as 1.
    const float cx = std::fmax(-1.0f, std::fmin(1.0f, cursor.x));
    const float cy = std::fmax(-1.0f, std::fmin(1.0f, cursor.y));
    Vector2 p(cx, cy);
    // Turns the cursor to match the rotated viewport: at 90 degrees (0.5, 0.2) becomes (0.2,
    // -0.5). An angle not listed leaves it as it is.
    switch (rotation) {
        case 90: p = Vector2(cy, -cx); break;
        case 180: p = Vector2(-cx, -cy); break;
        case -90: p = Vector2(-cy, cx); break;
        default: break;
    }
    const float n = attributes->fMinViewDistance;
    const Vector3 point = attributes->mInverseViewProjection.TransformVector44(Vector3(p.x, p.y, -n));
    const Transform& transform = camera->GetTransform();
    const Vector3 eye = transform.ComputeGlobalTranslation();
    // Only the direction from the eye to the unprojected point is used; its distance drops out in
    // the normalization.
    const Vector3 d = Vector3(point.x - eye.x, point.y - eye.y, point.z - eye.z).GetNormalized();
    // The ray starts at the minimum view distance, measured along the ray, and is 100 units long:
    // with a distance of 0.5 it runs from 0.5 to 100.5 units from the eye.
    origin = Vector3(eye.x + n * d.x, eye.y + n * d.y, eye.z + n * d.z);
    end = Vector3(origin.x + 100.0f * d.x, origin.y + 100.0f * d.y, origin.z + 100.0f * d.z);
    return true;
}

// The active camera is preferred to the main one. With no player, or no usable camera, the tree
// keeps the ray of an earlier pass.
void HUDInputRouting::PickRay() {
    Kernel* kernel = Kernel::GetInstance();
    const Game* game = Game::GetCurrent();
    const GamePlayer* user = game ? game->GetDefaultPlayer() : nullptr;
    if (!user) return;
    const Object* camera = user->GetActiveCamera() ? user->GetActiveCamera() : user->GetMainCamera();
    const KernelGraphicsDevice* graphics = kernel->GetGraphicsDevice();
    ComputePickRay(camera, oInput.GetCursorPosition(), graphics ? graphics->GetViewportRotation() : 0,
                   oTree.vPickRayOrigin, oTree.vPickRayEnd);
}

void HUDInputRouting::FindUnderCursor() {
    // Saved before it is overwritten, because UnusableButtons() compares the two to notice that
    // the cursor has left a component.
    pOldUnderCursor = oTree.pUnderCursorElement;
    // Both are preset because the hit test leaves them alone when it finds nothing or a bare
    // container; values of the last pass would otherwise remain.
    oTree.kUnderCursorSubElement = HUDHitTest::kSubElementNone;
    oTree.iUnderCursorListItem = -1;
    oTree.pUnderCursorElement = HUDHitTest(oTree).FindUnderCursorElement(
        oInput.GetCursorPosition(), oTree.kUnderCursorSubElement, oTree.iUnderCursorListItem);
}

// Accepts null. While the modal stack is not empty, only its last entry and that entry's
// descendants can be used; entries below it are shut out too.
bool HUDInputRouting::IsUsable(const HUDElement* e) const {
    if (!e || !e->HasFlags(HUDElement::kFlagFocusable | HUDElement::kFlagActive)) return false;
    const Array<HUDElement*>& modal = oTree.aModalStack;
    return modal.GetCount() == 0 || e->IsSelfOrDescendantOf(modal[modal.GetCount() - 1]);
}

// Runs before Buttons(), so the pressed component and part it reads are those left by earlier
// passes.
void HUDInputRouting::ChooseCursorShape() {
    if (oTree.kForcedCursorShape != HUDTree::kCursorShapeNone) {
        oTree.kCursorShape = oTree.kForcedCursorShape;
        return;
    }
    uint8_t shape = HUDTree::kCursorShapeDefault;
    // While the button is held the shape follows the pressed component, wherever the cursor has
    // moved. A list or slider pressed outside its parts keeps the default shape.
    if (oInput.GetButton(HUDInputSnapshot::kButtonLeft).down) {
        if (const HUDElement* pressed = oTree.pPressedElement) {
            if (pressed->kType == HUDElement::kTypeEdit)
                shape = HUDTree::kCursorShapeIBeam;
            else if (!HUDInputRoutingIsListOrSlider(pressed) || oTree.kPressedSubElement != 0)
                shape = HUDTree::kCursorShapeHandPointing;
        }
    } else if (const HUDElement* under = oTree.pUnderCursorElement; IsUsable(under)) {
        // A list or slider shows the hand only over something to press: sub-element 1 with item 3
        // does, but with item -1, below the last item, it does not.
        const uint32_t sub = oTree.kUnderCursorSubElement;
        if (under->kType == HUDElement::kTypeEdit)
            shape = HUDTree::kCursorShapeIBeam;
        else if (!HUDInputRoutingIsListOrSlider(under) ||
                 !(sub == 0 || (sub == HUDHitTest::kSubElementListItems && oTree.iUnderCursorListItem == -1)))
            shape = HUDTree::kCursorShapeHandPointing;
    }
    oTree.kCursorShape = shape;
}

// ---- M: the left button ----

void HUDInputRouting::Buttons() {
    HUDElement* under = oTree.pUnderCursorElement;
    if (IsUsable(under))
        UsableButtons(under);
    else
        UnusableButtons(under, pOldUnderCursor);
}

void HUDInputRouting::UsableButtons(HUDElement* under) {
    const HUDInputSnapshot::MouseButton& left = oInput.GetButton(HUDInputSnapshot::kButtonLeft);
    HUDTree& t = oTree;
    // Enter and leave are queued only on a change of hover. While the button is held, the pressed
    // component alone can be entered again; moving onto another one queues just the leave of the
    // previous.
    if (t.pHoveredElement != under) {
        if (left.down) {
            if (under == t.pPressedElement)
                QueueEvent(under, HUDElement::kEventMouseEnter);
            else
                QueueEvent(t.pHoveredElement, HUDElement::kEventMouseLeave);
        } else {
            // Leave goes in before enter, and the queue is called in that order.
            QueueEvent(t.pHoveredElement, HUDElement::kEventMouseLeave);
            QueueEvent(under, HUDElement::kEventMouseEnter);
        }
    }
    if (left.pressed) {
        PressOn(under);
    } else if (left.down) {
        // For as long as the button is held, focus and click stay tied to the component where the
        // press began, even with the cursor over another.
        t.pFocusedElement = t.pClickedElement = t.pPressedElement;
        t.pHoveredElement = under;
        Drag();
    } else {
        // Must come before the pressed component is cleared, since ReleaseOn() compares against it
        // to recognize a click.
        if (left.released) ReleaseOn(under);
        t.pClickedElement = t.pPressedElement = nullptr;
        t.kPressedSubElement = HUDHitTest::kSubElementNone;
        t.pHoveredElement = under;
    }
}

void HUDInputRouting::PressOn(HUDElement* under) {
    HUDTree& t = oTree;
    t.pFocusedElement = t.pClickedElement = t.pPressedElement = t.pHoveredElement = under;
    // Kept apart from the part under the cursor, which is found anew in each pass, so a drag still
    // knows which part it started on.
    t.kPressedSubElement = t.kUnderCursorSubElement;
    switch (under->kType) {
        case HUDElement::kTypeButton:
            QueueIfSet(under->oFirstKindAction);
            break;
        case HUDElement::kTypeEdit:
            under->EditSetCursorPos(under->EditFindNearestCursorPos(oInput.GetCursorPosition()));
            break;
        case HUDElement::kTypeList:
            switch (t.kUnderCursorSubElement) {
                case HUDHitTest::kSubElementListItems:
                    // The action is queued only if the toggle reports success; a press below the
                    // last item has index -1 and does nothing.
                    if (t.iUnderCursorListItem >= 0 && under->ListToggleSelectItemAt(uint32_t(t.iUnderCursorListItem)))
                        QueueIfSet(under->oFirstKindAction);
                    break;
                case HUDHitTest::kSubElementListScrollBarThumb: ListThumbPress(under); break;
                case HUDHitTest::kSubElementListScrollBarTopArrow: under->ListScrollUp(); break;
                case HUDHitTest::kSubElementListScrollBarBottomArrow: under->ListScrollDown(); break;
                default: break;
            }
            break;
        case HUDElement::kTypeSlider:
            SliderPress(under);
            break;
        default:
            break;
    }
}

void HUDInputRouting::ReleaseOn(HUDElement* under) {
    HUDTree& t = oTree;
    // A click counts only when the button is released over the component it was pressed on; moving
    // off before releasing cancels it.
    if (t.pPressedElement == under) {
        if (under->kType == HUDElement::kTypeButton) QueueIfSet(under->oSecondKindAction);
        HUDElement* check = t.pClickedElement;
        if (check && check->kType == HUDElement::kTypeCheck) {
            // The old state picks the action: a box that was checked is cleared and queues the
            // second, one that was not is set and queues the first.
            const bool checked = check->CheckIsChecked();
            check->CheckSetChecked(!checked);
            QueueIfSet(checked ? check->oSecondKindAction : check->oFirstKindAction);
        }
    } else {
        // The component under the cursor got no enter while the button was held elsewhere, so it
        // is queued on release.
        QueueEvent(under, HUDElement::kEventMouseEnter);
    }
}

// Handles a cursor over nothing or over a component that cannot be used, so `under` may be null
// here.
void HUDInputRouting::UnusableButtons(HUDElement* under, HUDElement* old) {
    const HUDInputSnapshot::MouseButton& left = oInput.GetButton(HUDInputSnapshot::kButtonLeft);
    HUDTree& t = oTree;
    if (t.pHoveredElement != under && (!left.down || t.pHoveredElement == t.pPressedElement))
        QueueEvent(t.pHoveredElement, HUDElement::kEventMouseLeave);
    if (left.down) {
        if (left.pressed) {
            // A press away from usable components also takes the focus, so the keyboard has no
            // target until the next press on one.
            t.pFocusedElement = t.pClickedElement = t.pPressedElement = t.pHoveredElement = nullptr;
            t.kPressedSubElement = HUDHitTest::kSubElementNone;
        }
        // A thumb keeps following the cursor after it has left the component. After a fresh press
        // the pressed component is null and this does nothing.
        Drag();
    } else {
        t.pClickedElement = t.pPressedElement = nullptr;
        t.kPressedSubElement = HUDHitTest::kSubElementNone;
    }
    if (left.pressed)
        QueueIfSet(t.oDefaultOnClickAction);
    else if (left.released)
        QueueIfSet(t.oDefaultOnClickedAction);
    t.pHoveredElement = nullptr;
    // The component the cursor left gets its leave once, and only on a change.
    if (old != under && t.IsRegistered(old)) {
        const HUDReference& leave = old->aEventActions[HUDElement::kEventMouseLeave];
        // The hovered component is often the same one and may have queued its leave above; the
        // search keeps that action from being called twice.
        if (t.ResolveAction(leave) && !IsQueued(leave)) Queue(leave);
    }
}

void HUDInputRouting::Drag() {
    HUDElement* pressed = oTree.pPressedElement;
    if (!pressed) return;
    // The part that was pressed decides, not the one now under the cursor, so the thumb can be
    // dragged from anywhere.
    if (pressed->kType == HUDElement::kTypeList && oTree.kPressedSubElement == HUDHitTest::kSubElementListScrollBarThumb)
        ListDrag(pressed);
    else if (pressed->kType == HUDElement::kTypeSlider && oTree.kPressedSubElement == HUDHitTest::kSubElementSliderThumb) {
        float ratio = 1.0f;
        const Vector2 unit = SliderUnitPoint(pressed, ratio);
        SliderSetFrom(pressed, unit, ratio);
    }
}

// ---- Lists and sliders ----

Vector2 HUDInputRouting::ListPointToRoot(const HUDElement* list, const Vector2& unit) const {
    // Converts from the 0 to 1 space of the list's parts to the -1 to 1 local space first: 0.75
    // becomes 0.5.
    return list->LocalToGlobal(Vector2(2.0f * unit.x - 1.0f, 2.0f * unit.y - 1.0f),
                               oTree.GetViewportInverseAspectRatio());
}

void HUDInputRouting::ListThumbPress(HUDElement* list) {
    const Vector2 top = ListPointToRoot(list, list->ListGetVScrollBarForegroundMax());
    const Vector2 bottom = ListPointToRoot(list, list->ListGetVScrollBarForegroundMin());
    // The distance from the thumb's centre to the cursor, which ListDrag() takes off again so the
    // thumb does not jump when grabbed: centre 0.3 and cursor 0.35 give 0.05.
    oTree.fDragOffset = oInput.GetCursorPosition().y - (top.y + bottom.y) * 0.5f;
}

void HUDInputRouting::ListDrag(HUDElement* list) {
    const float range = list->ListGetVScrollRange();
    const Vector2 trackTop = ListPointToRoot(list, list->ListGetVScrollBarBackgroundMax());
    const Vector2 trackBottom = ListPointToRoot(list, list->ListGetVScrollBarBackgroundMin());
    const Vector2 thumbTop = ListPointToRoot(list, list->ListGetVScrollBarForegroundMax());
    const Vector2 thumbBottom = ListPointToRoot(list, list->ListGetVScrollBarForegroundMin());
    const float half = (thumbTop.y - thumbBottom.y) * 0.5f;
    // The thumb's centre can travel only between the track ends less half a thumb: a track from
    // -0.8 to 0.8 with a thumb of 0.4 leaves -0.6 to 0.6.
    const float top = trackTop.y - half, bottom = trackBottom.y + half;
    // A thumb as long as its track has no room to move; the list goes to position 0 instead of
    // dividing by almost nothing.
    if (std::fabs(top - bottom) < HUDElement::kMinExtent) {
        list->ListSetVScrollPos(0.0f);
        return;
    }
    // Grows as the cursor moves down. With travel 0.6 to -0.6, range 6, cursor 0.05 and offset
    // 0.05 it is 0.6 * 6 / 1.2 = 3, the middle.
    const float position = (top - oInput.GetCursorPosition().y + oTree.fDragOffset) * range / (top - bottom);
    if (std::isfinite(position)) list->ListSetVScrollPos(position);
}

Vector2 HUDInputRouting::SliderUnitPoint(const HUDElement* slider, float& ratio) const {
    const Vector2 p = HUDHitTest(oTree).FindElementSpaceMousePos(oInput.GetCursorPosition(), slider, ratio);
    return Vector2(p.x * 0.5f + 0.5f, p.y * 0.5f + 0.5f);
}

void HUDInputRouting::SliderPress(HUDElement* slider) {
    // Pressing the thumb leaves the value alone. The offset of 0 means that the first drag centres
    // the thumb on the cursor.
    if (oTree.kUnderCursorSubElement == HUDHitTest::kSubElementSliderThumb) {
        if (slider->kProgressOrSliderType <= 3) oTree.fDragOffset = 0.0f;
        return;
    }
    float ratio = 1.0f;
    const Vector2 unit = SliderUnitPoint(slider, ratio);
    // A press beside the thumb is recorded as one on it, so the value jumps to the cursor now and
    // Drag() carries on from there.
    oTree.kUnderCursorSubElement = oTree.kPressedSubElement = HUDHitTest::kSubElementSliderThumb;
    oTree.fDragOffset = 0.0f;
    SliderSetFrom(slider, unit, ratio);
}

// Directions 0 and 1 run along x, 2 and 3 along y; 0 and 2 rise with the coordinate, 1 and 3 fall.
// Other types are ignored.
void HUDInputRouting::SliderSetFrom(HUDElement* slider, const Vector2& unit, float ratio) {
    const uint8_t direction = slider->kProgressOrSliderType;
    if (direction > 3) return;
    const Vector2 lo = slider->SliderGetThumbMin(ratio), hi = slider->SliderGetThumbMax(ratio);
    const float minimum = slider->iSliderMinimum, maximum = slider->iSliderMaximum;
    const bool horizontal = direction <= 1;
    const float half = horizontal ? (hi.x - lo.x) * 0.5f : (hi.y - lo.y) * 0.5f;
    const float along = horizontal ? unit.x : unit.y;
    const float span = 1.0f - 2.0f * half;
    // With half a thumb at 0.1, values 0 to 100 and the cursor at 0.3, q is 0.2 * 100 / 0.8 = 25,
    // so direction 0 gives 25 and direction 1 gives 75. A thumb filling the slider gives 0.
    const float q = std::fabs(span) < HUDElement::kMinExtent
                        ? 0.0f
                        : (along + oTree.fDragOffset - half) * (maximum - minimum) / span;
    const float raw = direction == 0 || direction == 2 ? minimum + q : maximum - q;
    if (!std::isfinite(raw)) return;
    const float whole = std::floor(raw);
    // Rounds to the nearest whole number with halves going down: 2.5 becomes 2 and 2.6 becomes 3.
    float value = raw - whole > 0.5f ? whole + 1.0f : whole;
    // Clamped before it becomes 16-bit, so a far drag cannot wrap around.
    if (value > maximum) value = maximum;
    // Tested last, so the minimum wins if the two limits are reversed.
    if (value <= minimum) value = minimum;
    const int16_t before = slider->iSliderValue;
    slider->iSliderValue = int16_t(value);
    // The value is stored before its action is queued, and a drag within the same whole number
    // queues nothing.
    if (slider->iSliderValue != before) QueueIfSet(slider->oSecondKindAction);
}

// ---- The action queue ----

void HUDInputRouting::Queue(const HUDReference& action) {
    // If the array cannot grow, the action is dropped with a warning and the pass goes on.
    if (oTree.aScratchActions.Add(action) == Array<HUDReference>::kInvalidIndex)
        Log::Warning(Log::kDebug, "Could not queue HUD action : no memory left");
}

// Filters out references that resolve to nothing now; CallQueued() resolves the rest again.
void HUDInputRouting::QueueIfSet(const HUDReference& action) {
    if (oTree.ResolveAction(action)) Queue(action);
}

// Accepts null, so callers can pass a hovered component that may not be set.
void HUDInputRouting::QueueEvent(const HUDElement* e, uint32_t event) {
    if (e) QueueIfSet(e->aEventActions[event]);
}

// Compares references, not components: two components sharing one action count as the same entry.
bool HUDInputRouting::IsQueued(const HUDReference& action) const {
    for (const HUDReference& queued : oTree.aScratchActions)
        if (queued.kind == action.kind && queued.id == action.id) return true;
    return false;
}

// Entries are read by index against a fresh count, so an action added while another runs is called
// in the same pass.
void HUDInputRouting::CallQueued() {
    // A queued action may stop or destroy another: each is resolved when called.
    for (uint32_t i = 0; i < oTree.aScratchActions.GetCount(); ++i)
        oTree.CallAction(oTree.ResolveAction(oTree.aScratchActions[i]));
}

}  // namespace EngineCore
}  // namespace Tarvex
