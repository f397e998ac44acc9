/*
 * Send packs the input snapshot, the game's message queue, the default user and a picking
 * direction into a Context, and the bindings decide which of two routes takes it.
 * SendAutomatically walks the snapshot and reports what changed, while SendBound walks the
 * bindings and asks the snapshot about each one. Both routes use the same small builders to make
 * an Event, then check Handles, so nothing is queued for a model that would not react. Queue turns
 * the Event into pushed arguments followed by a send. The bindings are the only state kept between
 * passes; sending reads them and never changes them.
 */
#include "EngineCore/HighLevel/HUD/AIInputEvents.h"

#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/AI/AIHandler.h"
#include "EngineCore/HighLevel/AI/AIInstance.h"
#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/AI/MessageManager.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/HUD/HUDInputSnapshot.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Log.h"

namespace Tarvex {
namespace EngineCore {

void AIInputEvents::ForwardInputEvent(uint32_t type, uint32_t filter, uint32_t destination, const String& modelName) {
    Binding binding;
    // SendBound takes the two parts out again with a shift and a mask. Type 4 with filter 65 gives
    // 0x04000041, which splits back into 4 and 65.
    binding.iKey = (type << 24) | filter;
    binding.iDestination = destination;
    binding.sModelName = modelName;
    // A copied name whose length differs from the source counts as a failed copy. The test comes
    // first, so Add is then skipped and no binding with a cut name is stored.
    if (binding.sModelName.GetCharCount() != modelName.GetCharCount() ||
        aBindings.Add(binding) == Array<Binding>::kInvalidIndex)
        Log::Warning(Log::kDebug, "Could not bind input event : no memory left");
}

void AIInputEvents::Send(const HUDInputSnapshot& input, const Vector3& rayOrigin, const Vector3& rayEnd) const {
    Game* game = Game::GetCurrent();
    GamePlayer* user = game ? game->GetDefaultPlayer() : nullptr;
    MessageManager* messages = game ? game->GetMessageManager() : nullptr;
    if (!user || !messages) return;
    // Handlers receive an origin and a unit direction, not the end point. A ray from (0, 0, 0) to
    // (0, 0, 50) gives (0, 0, 1).
    const Vector3 d = Vector3(rayEnd.x - rayOrigin.x, rayEnd.y - rayOrigin.y, rayEnd.z - rayOrigin.z).GetNormalized();
    // The Context keeps a reference to the snapshot, so it must not outlive this call.
    const Context c{input, rayOrigin, d, messages, user};
    // A single binding is enough to turn the automatic route off, even for event types that have
    // no binding.
    if (aBindings.GetCount() == 0)
        SendAutomatically(c);
    else
        SendBound(c);
}

void AIInputEvents::SendAutomatically(const Context& c) const {
    const HUDInputSnapshot& in = c.input;
    if (in.IsMouseMoved()) SendToUser(c, MouseMove(c));
    // Down is tested before up, so a button pressed and released within one pass still reports
    // both, in that order.
    for (uint32_t b = 0; b < HUDInputSnapshot::kButtonCount; ++b) {
        if (in.GetButton(b).pressed) SendToUser(c, MouseButton(c, true, b));
        if (in.GetButton(b).released) SendToUser(c, MouseButton(c, false, b));
    }
    if (in.GetWheelDirection() != 0) SendToUser(c, Simple("onMouseWheel").Add(float(in.GetWheelDirection())));
    for (uint32_t j = 0; j < HUDInputSnapshot::kJoypadCount; ++j) {
        const HUDInputSnapshot::Joypad& pad = in.GetJoypad(j);
        for (uint32_t s = 0; s < 2; ++s)
            if (pad.stickChanged[s]) SendToUser(c, Joypad(c, true, j, s));
        for (uint32_t t = 0; t < 2; ++t)
            if (pad.axisChanged[t]) SendToUser(c, Joypad(c, false, j, t));
        if (pad.irChanged) SendToUser(c, JoypadIR(c, j));
        // Equal masks mean that no button changed. The sticks, axes and infrared points must be
        // handled above this line, because the continue would skip them whenever the buttons are
        // still.
        if (pad.buttons == pad.previousButtons) continue;
        for (uint32_t b = 0; b < HUDInputSnapshot::kJoypadButtonCount; ++b) {
            if (pad.ButtonWentDown(b)) SendToUser(c, Simple("onJoypadButtonDown").Add(float(j)).Add(float(b)));
            if (pad.ButtonWentUp(b)) SendToUser(c, Simple("onJoypadButtonUp").Add(float(j)).Add(float(b)));
        }
    }
    const HUDInputSnapshot::KeySet& pressed = in.GetKeysPressed();
    const HUDInputSnapshot::KeySet& released = in.GetKeysReleased();
    for (uint32_t w = 0; w < HUDInputSnapshot::kKeyCount / 32; ++w) {
        // One test skips 32 idle keys at once: word 2, for example, stands for keys 64 to 95.
        if (!(pressed.words[w] | released.words[w])) continue;
        for (uint32_t k = w * 32; k < w * 32 + 32; ++k) {
            if (pressed.Has(k)) SendToUser(c, Simple("onKeyboardKeyDown").Add(float(k)));
            if (released.Has(k)) SendToUser(c, Simple("onKeyboardKeyUp").Add(float(k)));
        }
    }
    // The last change goes out before the end, and the begin goes out before the first change, so
    // a handler sees the changes inside the sequence. If both flags are set, only the end branch
    // runs.
    if (in.IsTouchSequenceEnded()) {
        SendToUser(c, TouchChange(c));
        SendToUser(c, Simple("onTouchSequenceEnd"));
    } else if (in.IsTouchSequenceBegun()) {
        SendToUser(c, Simple("onTouchSequenceBegin"));
        SendToUser(c, TouchChange(c));
    } else if (in.AreTouchesChanged()) {
        SendToUser(c, TouchChange(c));
    }
}

void AIInputEvents::SendBound(const Context& c) const {
    const HUDInputSnapshot& in = c.input;
    // Bindings listen to the first joypad only, which is why their joypad events carry 0 as the
    // joypad number.
    const HUDInputSnapshot::Joypad& pad = in.GetJoypad(0);
    for (const Binding& binding : aBindings) {
        const uint32_t type = binding.iKey >> 24, filter = binding.iKey & 0x00FFFFFFu;
        // An Event whose handler stays null means that this binding did not fire; the test after
        // the switch relies on it.
        Event e;
        switch (type) {
            case kEventTypeOnMouseMove:
                if (in.IsMouseMoved()) e = MouseMove(c);
                break;
            case kEventTypeOnMouseButtonDown:
                // The filter plays no part for the mouse: bound button events come from button 0
                // alone.
                if (in.GetButton(0).pressed) e = MouseButton(c, true, 0);
                break;
            case kEventTypeOnMouseButtonUp:
                if (in.GetButton(0).released) e = MouseButton(c, false, 0);
                break;
            case kEventTypeOnKeyboardKeyDown:
                if (in.IsKeyPressed(filter)) e = Simple("onKeyboardKeyDown").Add(float(filter));
                break;
            case kEventTypeOnKeyboardKeyUp:
                if (in.IsKeyReleased(filter)) e = Simple("onKeyboardKeyUp").Add(float(filter));
                break;
            case kEventTypeOnJoypadStickMove:
                // The filter can be any 24-bit number, so its range is checked before it indexes
                // the stick array.
                if (filter < 2 && pad.stickChanged[filter]) e = Joypad(c, true, 0, filter);
                break;
            case kEventTypeOnJoypadButtonDown:
                if (filter < 16 && pad.ButtonWentDown(filter))
                    e = Simple("onJoypadButtonDown").Add(0.0f).Add(float(filter));
                break;
            case kEventTypeOnJoypadButtonUp:
                if (filter < 16 && pad.ButtonWentUp(filter)) e = Simple("onJoypadButtonUp").Add(0.0f).Add(float(filter));
                break;
            default:
                break;
        }
        if (!e.pHandler) continue;

        // Target, controller and message type start out describing the user and must change
        // together. The target travels as an untyped pointer, so the message type has to match
        // what it points at.
        const void* target = c.user;
        AIController* controller = c.user->GetAIController();
        uint8_t messageType = MessageManager::kAIMessageTypeUserEvent;
        if (binding.iDestination != kCurrentUser) {
            // An unknown destination, or a user without that object, gives null, and the binding
            // is passed over for this pass.
            Object* object = binding.iDestination == kCurrentUserMainObject   ? c.user->GetMainObject()
                             : binding.iDestination == kCurrentUserMainCamera ? c.user->GetMainCamera()
                                                                              : nullptr;
            if (!object) continue;
            target = object;
            controller = object->GetAIController();
            messageType = MessageManager::kAIMessageTypeObjectEvent;
        }
        const String& name = binding.sModelName;
        const AIInstance* instance =
            controller ? controller->GetFirstInstanceOfModel(name.GetBuffer(), name.GetCharCount()) : nullptr;
        if (instance && Handles(instance->GetModel(), e.pHandler))
            Queue(c.messages, e, target, name.GetBuffer(), messageType);
    }
}

void AIInputEvents::SendToUser(const Context& c, const Event& e) {
    const AIController* controller = c.user->GetAIController();
    if (!controller) return;
    for (uint32_t i = 0; i < controller->GetAIInstanceCount(); ++i) {
        const AIModel* model = controller->GetAIInstanceAt(i)->GetModel();
        if (Handles(model, e.pHandler))
            Queue(c.messages, e, c.user, model->GetLuaName().GetBuffer(), MessageManager::kAIMessageTypeUserEvent);
    }
}

// A null model counts as not handling the event, so callers can pass an instance's model without
// testing it.
bool AIInputEvents::Handles(const AIModel* model, const char* handler) {
    const AIHandler* found = model ? model->GetHandlers().GetValue(handler) : nullptr;
    return found && !found->IsCustom();
}

// The handler name is pushed first, then the arguments in order, and the send closes the message.
// Nothing else may push in between, since a push does not say which message it belongs to.
void AIInputEvents::Queue(MessageManager* messages, const Event& e, const void* target, const char* modelName,
                          uint8_t type) {
    messages->PushMessageArgument(e.pHandler);
    for (uint32_t i = 0; i < e.iCount; ++i) messages->PushMessageArgument(e.aArguments[i]);
    messages->SendAIMessage(target, modelName, MessageManager::AIMessageType(type));
}

// Ten arguments: the cursor position, its movement since the previous pass, the ray origin and the
// ray direction. A cursor going from x 0.25 to 0.5 reports 0.5 with a movement of 0.25.
AIInputEvents::Event AIInputEvents::MouseMove(const Context& c) {
    const Vector2& p = c.input.GetCursorPosition();
    const Vector2& q = c.input.GetPreviousCursorPosition();
    Event e = Simple("onMouseMove");
    e.Add(p.x).Add(p.y).Add(p.x - q.x).Add(p.y - q.y);
    e.Add(c.rayOrigin.x).Add(c.rayOrigin.y).Add(c.rayOrigin.z);
    return e.Add(c.rayDirection.x).Add(c.rayDirection.y).Add(c.rayDirection.z);
}

AIInputEvents::Event AIInputEvents::MouseButton(const Context& c, bool down, uint32_t button) {
    const Vector2& p = c.input.GetCursorPosition();
    Event e = Simple(down ? "onMouseButtonDown" : "onMouseButtonUp");
    e.Add(float(button)).Add(p.x).Add(p.y);
    e.Add(c.rayOrigin.x).Add(c.rayOrigin.y).Add(c.rayOrigin.z);
    return e.Add(c.rayDirection.x).Add(c.rayDirection.y).Add(c.rayDirection.z);
}

// Sends four arguments for a stick and five for an axis triple. The part is used as an index
// unchecked, so callers must keep it below 2.
AIInputEvents::Event AIInputEvents::Joypad(const Context& c, bool stick, uint32_t joypad, uint32_t part) {
    const HUDInputSnapshot::Joypad& pad = c.input.GetJoypad(joypad);
    Event e = Simple(stick ? "onJoypadStickMove" : "onJoypadMove");
    e.Add(float(joypad)).Add(float(part));
    if (stick) return e.Add(pad.sticks[part].x).Add(pad.sticks[part].y);
    return e.Add(pad.axes[part].x).Add(pad.axes[part].y).Add(pad.axes[part].z);
}

AIInputEvents::Event AIInputEvents::JoypadIR(const Context& c, uint32_t joypad) {
    const HUDInputSnapshot::Joypad& pad = c.input.GetJoypad(joypad);
    Event e = Simple("onJoypadIRMove");
    e.Add(float(joypad)).Add(0.0f);
    // Each point adds three floats after the first two arguments, so four points reach 14, the
    // limit at which Add starts dropping values.
    for (const Vector3& point : pad.irPoints) e.Add(point.x).Add(point.y).Add(point.z);
    return e;
}

AIInputEvents::Event AIInputEvents::TouchChange(const Context& c) {
    Event e = Simple("onTouchSequenceChange");
    // All three touches are sent, changed or not, so a handler can tell them apart by their place
    // among the nine arguments.
    for (uint32_t t = 0; t < 3; ++t) {
        const HUDInputSnapshot::Touch& touch = c.input.GetTouch(t);
        e.Add(float(touch.state0)).Add(touch.position.x).Add(touch.position.y);
    }
    return e;
}

}  // namespace EngineCore
}  // namespace Tarvex
