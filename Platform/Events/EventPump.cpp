/*
 * Routes SDL events to registered listeners. DispatchPending and WaitAndDispatch take events off
 * the queue and pass them to Dispatch, which looks at the type: quit and window events go to the
 * one shell pointer, input types to the occupied slots in index order, and the rest are dropped.
 * The listeners are borrowed raw pointers held in file-level state, so an owner has to remove its
 * listener before destroying it.
 */
#include "Platform/Events/EventPump.h"

#include <SDL.h>

#include "EngineCore/LowLevel/Core/Log.h"

namespace Tarvex {
namespace Platform {

namespace {
EventPump::InputListener* gInput[EventPump::kMaxInputListeners] = {};
EventPump::ShellListener* gShell = nullptr;
}  // namespace

bool EventPump::AddInputListener(InputListener* listener) {
    if (!listener) return false;
    // Removals leave holes, so the listener may sit beyond the first empty slot; the whole array
    // is searched before one is filled, or it could be entered twice.
    for (InputListener* l : gInput)
        if (l == listener) return true;
    for (InputListener*& l : gInput) {
        if (!l) {
            l = listener;
            return true;
        }
    }
    EngineCore::Log::WarningF(0, "Too many input listeners (%d): this one gets no events",
                              int(kMaxInputListeners));
    return false;
}

void EventPump::RemoveInputListener(InputListener* listener) {
    // The slot is emptied in place: closing the gap would shift later listeners under the index
    // Dispatch is using and make it skip one.
    for (InputListener*& l : gInput)
        if (l == listener) l = nullptr;
}

void EventPump::SetShellListener(ShellListener* listener) { gShell = listener; }

EventPump::ShellListener* EventPump::GetShellListener() { return gShell; }

bool EventPump::IsInputEvent(uint32_t type) {
    switch (type) {
        case SDL_KEYDOWN:
        case SDL_KEYUP:
        case SDL_TEXTEDITING:
        case SDL_TEXTINPUT:
        case SDL_KEYMAPCHANGED:
        case SDL_MOUSEMOTION:
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
        case SDL_MOUSEWHEEL:
        case SDL_JOYAXISMOTION:
        case SDL_JOYBALLMOTION:
        case SDL_JOYHATMOTION:
        case SDL_JOYBUTTONDOWN:
        case SDL_JOYBUTTONUP:
        case SDL_JOYDEVICEADDED:
        case SDL_JOYDEVICEREMOVED:
        case SDL_CONTROLLERAXISMOTION:
        case SDL_CONTROLLERBUTTONDOWN:
        case SDL_CONTROLLERBUTTONUP:
        case SDL_CONTROLLERDEVICEADDED:
        case SDL_CONTROLLERDEVICEREMOVED:
        case SDL_CONTROLLERDEVICEREMAPPED:
            return true;
        default:
            return false;
    }
}

void EventPump::Dispatch(const SDL_Event& event) {
    if (event.type == SDL_QUIT) {
        if (gShell) gShell->OnQuit();
    } else if (event.type == SDL_WINDOWEVENT) {
        if (gShell) gShell->OnWindowEvent(event.window);
    } else if (IsInputEvent(event.type)) {
        // Slots are read afresh at each step: a listener may remove itself or
        // another one while the event is being delivered.
        for (int i = 0; i < kMaxInputListeners; ++i)
            if (InputListener* l = gInput[i]) l->OnInputEvent(event);
    }
}

int EventPump::DispatchPending() {
    // Without SDL's event subsystem there is no queue to read.
    if (!SDL_WasInit(SDL_INIT_EVENTS)) return 0;
    int count = 0;
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        Dispatch(event);
        ++count;
    }
    return count;
}

bool EventPump::WaitAndDispatch(int timeoutMs) {
    if (!SDL_WasInit(SDL_INIT_EVENTS)) {
        // The sleep keeps a caller that loops on this from spinning. The test matters for the
        // cast: -1 would turn into 4294967295 ms.
        if (timeoutMs > 0) SDL_Delay(uint32_t(timeoutMs));
        return false;
    }
    SDL_Event event;
    if (!SDL_WaitEventTimeout(&event, timeoutMs)) return false;
    Dispatch(event);
    return true;
}

}  // namespace Platform
}  // namespace Tarvex
