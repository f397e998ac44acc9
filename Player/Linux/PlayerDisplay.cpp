#include "Player/Linux/PlayerDisplay.h"

#include <SDL.h>

#include <cstdlib>
#include <cstring>

#include "Platform/Display/XDisplayProbe.h"
#include "Platform/SDL/SDLSubsystems.h"
#include "Platform/Signals/StopSignal.h"

namespace Tarvex {
namespace Player {

using Platform::SDLSubsystems;
using Platform::StopSignal;
using Platform::XDisplayProbe;

namespace {

bool IsSet(const char* name) {
    const char* value = std::getenv(name);
    return value && value[0];
}

// Whether the X server DISPLAY names answers within kAnswerMilliseconds (or is
// left to SDL, which fails at once where the probe cannot tell): SDL's X11
// driver would wait for a silent one for ever. `probe` keeps its connection
// until SDL holds its own.
bool Answers(XDisplayProbe& probe) {
    const XDisplayProbe::Outcome outcome = probe.Probe(std::getenv("DISPLAY"), PlayerDisplay::kAnswerMilliseconds);
    return outcome == XDisplayProbe::kAnswered || outcome == XDisplayProbe::kLeftToLibrary;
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
    XDisplayProbe probe;
    if (IsSet("SDL_VIDEODRIVER")) {
        // The user's choice, offscreen included; X11 named so asks a display that answers.
        if (SDL_strcasecmp(std::getenv("SDL_VIDEODRIVER"), "x11") == 0 && IsSet("DISPLAY") && !Answers(probe))
            return false;
        bHeld = SDLSubsystems::AcquireVideo();
        return bHeld;
    }
    if (!IsSet("DISPLAY") && !IsSet("WAYLAND_DISPLAY")) return false;
    const bool xOnly = !IsSet("WAYLAND_DISPLAY");
    for (int attempt = 0; attempt < kAttempts && !StopSignal::Requested(); ++attempt) {
        if (attempt > 0) SDL_Delay(kPauseMilliseconds);
        if (xOnly && !Answers(probe)) return false;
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
