// EventPump: the one place that takes events off SDL's queue.
//
// SDL has a single process-wide queue, so exactly one caller may drain it, or
// events go to whoever polls first. The host loop drives this pump; it hands
// window and quit events to the shell listener, and keyboard, text, mouse,
// wheel, joystick and game-controller events to the input listeners (the input
// device registers one for the window it serves). An event nobody listens for
// is dropped. Taking events also lets SDL refresh its joystick states.
//
// Promises: listeners may add or remove listeners (themselves included) while
// an event is being delivered; no allocation happens per event.
// Threads: main thread only, like SDL's event queue.
#pragma once

#include <cstdint>

union SDL_Event;
struct SDL_WindowEvent;

namespace Tarvex {
namespace Platform {

class EventPump {
public:
    class InputListener {
    public:
        virtual ~InputListener() = default;
        // A keyboard, text, mouse, wheel, joystick or game-controller event.
        virtual void OnInputEvent(const SDL_Event& event) = 0;
    };

    class ShellListener {
    public:
        virtual ~ShellListener() = default;
        // Every window's events; the listener checks the window identifier.
        virtual void OnWindowEvent(const SDL_WindowEvent& event) = 0;
        // SDL_QUIT: the last window closed, or SIGINT / SIGTERM.
        virtual void OnQuit() = 0;
    };

    enum { kMaxInputListeners = 8 };

    // False (logged) when all slots are taken; adding one twice keeps one entry.
    static bool AddInputListener(InputListener* listener);
    static void RemoveInputListener(InputListener* listener);
    // One shell listener at a time; null removes it.
    static void SetShellListener(ShellListener* listener);
    static ShellListener* GetShellListener();

    // Takes every pending event and delivers it; answers how many there were.
    static int DispatchPending();
    // Waits up to timeoutMs for one event and delivers it; false when none came.
    static bool WaitAndDispatch(int timeoutMs);
    // Delivers one event as if it had come off the queue.
    static void Dispatch(const SDL_Event& event);

    // Whether events of this SDL type go to the input listeners.
    static bool IsInputEvent(uint32_t type);

private:
    EventPump() = delete;
};

}  // namespace Platform
}  // namespace Tarvex
