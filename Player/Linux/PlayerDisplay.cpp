#include "Player/Linux/PlayerDisplay.h"

#include <SDL.h>

#include <cstdlib>
#include <cstring>

#include "Platform/SDL/SDLSubsystems.h"

namespace Tarvex {
namespace Player {

using Platform::SDLSubsystems;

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

bool PlayerDisplay::Open() {
    if (bHeld) return false;
    if (IsSet("SDL_VIDEODRIVER")) {
        // The user's choice: a driver that cannot start fails the window later.
        bHeld = SDLSubsystems::AcquireVideo();
        return false;
    }
    if (IsSet("DISPLAY") || IsSet("WAYLAND_DISPLAY")) {
        const bool xOnly = !IsSet("WAYLAND_DISPLAY");
        for (int attempt = 0; attempt < kAttempts; ++attempt) {
            if (attempt > 0) SDL_Delay(kPauseMilliseconds);
            // Again at each attempt: the SDL_Quit of a failed one clears hints.
            if (xOnly) SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
            if (TryDisplay()) return false;
        }
    }
    // An environment variable, not a hint: it outlasts SDL_Quit, and it spares
    // the user the other drivers' complaints.
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    bHeld = SDLSubsystems::AcquireVideo();
    return true;
}

void PlayerDisplay::Close() {
    if (!bHeld) return;
    bHeld = false;
    SDLSubsystems::ReleaseVideo();
}

}  // namespace Player
}  // namespace Tarvex
