#include "Player/Linux/PlayerDisplay.h"

#include <SDL.h>

#include <cstdlib>
#include <cstring>

#include "Platform/SDL/SDLSubsystems.h"
#include "Platform/Signals/StopSignal.h"

namespace Tarvex {
namespace Player {

using Platform::SDLSubsystems;
using Platform::StopSignal;

namespace {

bool IsSet(const char* name) {
    const char* value = std::getenv(name);
    return value && value[0];
}

}  // namespace

bool PlayerDisplay::TryDisplay() {
    if (!SDLSubsystems::AcquireVideo()) return false;
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver && std::strcmp(driver, "offscreen") != 0 && std::strcmp(driver, "dummy") != 0) {
        bHeld = true;
        return true;
    }
    SDLSubsystems::ReleaseVideo();
    return false;
}

const char* PlayerDisplay::NoDisplayReason() {
    return "no display: set DISPLAY, or SDL_VIDEODRIVER=offscreen to run without a window";
}

bool PlayerDisplay::Open() {
    if (bHeld) return true;
    if (IsSet("SDL_VIDEODRIVER")) {
        // The user's choice, offscreen included.
        bHeld = SDLSubsystems::AcquireVideo();
        return bHeld;
    }
    if (!IsSet("DISPLAY") && !IsSet("WAYLAND_DISPLAY")) return false;
    const bool xOnly = !IsSet("WAYLAND_DISPLAY");
    for (int attempt = 0; attempt < kAttempts && !StopSignal::Requested(); ++attempt) {
        if (attempt > 0) SDL_Delay(kPauseMilliseconds);
        // Again at each attempt: the SDL_Quit of a failed one clears hints.
        if (xOnly) SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
        if (TryDisplay()) return true;
    }
    return false;
}

void PlayerDisplay::Close() {
    if (!bHeld) return;
    bHeld = false;
    SDLSubsystems::ReleaseVideo();
}

}  // namespace Player
}  // namespace Tarvex
