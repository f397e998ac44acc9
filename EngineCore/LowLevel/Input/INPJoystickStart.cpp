#include "EngineCore/LowLevel/Input/INPJoystickStart.h"

#include <SDL.h>

#include "Platform/SDL/SDLSubsystems.h"

namespace Tarvex {
namespace EngineCore {

INPJoystickStart::~INPJoystickStart() { Wait(); }

bool INPJoystickStart::Start(uint32_t flags) {
    if (bPending) return false;
    iFlags = flags;
    bStarted = false;
    sReason[0] = 0;
    bPending = true;
    // Without a worker the start runs here: slower, but the same result.
    if (!Thread::Start()) StartSubsystems();
    return true;
}

bool INPJoystickStart::Wait() {
    if (!bPending) return false;
    // The start takes about a millisecond: a short poll, not the stop poll's 10 ms.
    while (IsRunning()) SleepMicroseconds(100);
    WaitUntilStopped(0);  // joins the finished worker
    bPending = false;
    return bStarted;
}

int32_t INPJoystickStart::Run() {
    StartSubsystems();
    // SDL keeps an error text per thread and frees it only for its own
    // threads: this one lets it go before it ends.
    SDL_TLSCleanup();
    return 0;
}

void INPJoystickStart::StartSubsystems() {
    bStarted = Platform::SDLSubsystems::AcquireQuietly(iFlags, sReason, sizeof sReason);
}

}  // namespace EngineCore
}  // namespace Tarvex
