#include "EngineCore/LowLevel/Input/INPJoystickStart.h"

#include <SDL.h>

#include "Platform/SDL/SDLSubsystems.h"

namespace Tarvex {
namespace EngineCore {

INPJoystickStart::~INPJoystickStart() { Wait(); }

bool INPJoystickStart::Start(uint32_t flags) {
    if (IsPending()) return false;
    iFlags = flags;
    bStarted = false;
    sReason[0] = 0;
    return Begin();
}

void INPJoystickStart::StartOnce(bool onWorker) {
    bStarted = Platform::SDLSubsystems::AcquireQuietly(iFlags, sReason, sizeof sReason);
    // SDL keeps state per thread (its error text, and the current GL context
    // on the main thread) and frees it only for its own threads: a worker
    // lets its share go before it ends.
    if (onWorker) SDL_TLSCleanup();
}

}  // namespace EngineCore
}  // namespace Tarvex
