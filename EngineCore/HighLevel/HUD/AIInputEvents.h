// AIInputEvents: turns one input pass of a HUD tree into AI events
// ("onMouseMove", "onKeyboardKeyDown", ...) queued in the current game's
// message queue for the default user, and keeps the tree's input bindings.
//
// Without bindings every event of the pass goes to every AI model of the
// default user that has a handler of its name not marked custom, in a fixed
// order (mouse, wheel, joypads, keys in code order, touches). Once a script
// has bound any event, only bound events are sent, each to its one model of
// the default user, its main object or its main camera.
//
// Promises:
// - Messages are addressed by the model's short name (after its last slash),
//   which is how delivery finds an instance, so models in folders get theirs.
// - Nothing is sent without a current game or without a default user.
// - Bindings are kept until Reset; a binding that cannot be stored is dropped
//   with a warning. Keyboard filters of 256 or more never fire.
// - Building an event allocates nothing; the queue copies its arguments.
// Main thread only.
#pragma once

#include <cstdint>

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/Vector3.h"

namespace Tarvex {
namespace EngineCore {

class AIModel;
class GamePlayer;
class HUDInputSnapshot;
class MessageManager;

class AIInputEvents {
public:
    // The event type of a binding (the input package's numbers); 3 and values
    // above 8 bind nothing.
    enum EventType : uint32_t {
        kEventTypeOnMouseMove = 0,
        kEventTypeOnMouseButtonDown = 1,
        kEventTypeOnMouseButtonUp = 2,
        kEventTypeOnKeyboardKeyDown = 4,
        kEventTypeOnKeyboardKeyUp = 5,
        kEventTypeOnJoypadStickMove = 6,
        kEventTypeOnJoypadButtonDown = 7,
        kEventTypeOnJoypadButtonUp = 8,
    };
    // Where a binding delivers.
    enum Destination : uint32_t {
        kCurrentUserMainCamera = 0,
        kCurrentUserMainObject = 1,
        kCurrentUser = 255,
    };
    // Key: the type in the top 8 bits, the filter in the low 24 (a larger
    // filter spills into the type, as it always has).
    struct Binding {
        uint32_t iKey = 0;
        uint32_t iDestination = 0;
        String sModelName;
    };
    // The most arguments an event carries ("onJoypadIRMove").
    static constexpr uint32_t kMaxArguments = 14;

    // Appends a binding; identical ones are kept as separate records.
    void ForwardInputEvent(uint32_t type, uint32_t filter, uint32_t destination, const String& modelName);
    const Array<Binding>& GetBindings() const { return aBindings; }
    void Reset() { aBindings.RemoveAll(); }

    // The event step of the pass: `rayOrigin` and `rayEnd` are the cursor's
    // picking ray in world space.
    void Send(const HUDInputSnapshot& input, const Vector3& rayOrigin, const Vector3& rayEnd) const;

private:
    // One event: its handler and its arguments, pushed as floats.
    struct Event {
        const char* pHandler = nullptr;
        float aArguments[kMaxArguments] = {};
        uint32_t iCount = 0;
        Event& Add(float v) {
            if (iCount < kMaxArguments) aArguments[iCount++] = v;
            return *this;
        }
    };
    // What the events of one pass are built from.
    struct Context {
        const HUDInputSnapshot& input;
        Vector3 rayOrigin, rayDirection;
        MessageManager* messages;
        GamePlayer* user;
    };

    void SendAutomatically(const Context& c) const;
    void SendBound(const Context& c) const;
    // Every model of the user handling the event gets one message.
    static void SendToUser(const Context& c, const Event& e);
    // Whether the model has the handler and it is not marked custom.
    static bool Handles(const AIModel* model, const char* handler);
    static void Queue(MessageManager* messages, const Event& e, const void* target, const char* modelName,
                      uint8_t type);

    static Event MouseMove(const Context& c);
    static Event MouseButton(const Context& c, bool down, uint32_t button);
    // A stick's "onJoypadStickMove" or an axis triple's "onJoypadMove".
    static Event Joypad(const Context& c, bool stick, uint32_t joypad, uint32_t part);
    static Event JoypadIR(const Context& c, uint32_t joypad);
    static Event TouchChange(const Context& c);
    static Event Simple(const char* handler) {
        Event e;
        e.pHandler = handler;
        return e;
    }

    Array<Binding> aBindings;
};

}  // namespace EngineCore
}  // namespace Tarvex
