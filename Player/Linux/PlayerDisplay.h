// PlayerDisplay: the display the player runs on, found once before the client
// starts and held until the player ends.
//
// SDL closes its connection to the X server whenever the last user of its
// video lets go, and an X server whose last client leaves resets itself; a
// connection made while it resets is refused, and SDL then quietly takes its
// next video driver (Wayland, whose library complains about
// XDG_RUNTIME_DIR, then the offscreen one). A start-up that started and
// stopped video for each of its steps (this probe, the display-mode queries,
// the window) could thus make its window nowhere. So Open keeps video, and
// the one connection, until Close: every later step uses the driver found
// here. A display named by DISPLAY alone is asked for with the X11 driver only,
// again and again for about a second (a server resetting after another
// program left answers within milliseconds), before the player gives up: a
// player with nothing to show and nothing to answer would run for ever. A run
// without a window is the user's explicit choice (SDL_VIDEODRIVER=offscreen).
// Before each attempt on X11 alone, a probe (XDisplayProbe) asks the server
// whether it answers a client within kAnswerMilliseconds: SDL's X11 driver
// waits for a server that accepts the connection and never answers (a
// forwarded display whose far end is gone) for ever, deaf to signals; such a
// display is none. A stop asked for by a signal ends the asking at once.
//
// Main thread only, before the client exists; one PlayerDisplay per process.
#pragma once

namespace Tarvex {
namespace Player {

class PlayerDisplay {
public:
    // How often a named display is asked for, and the pause between two asks.
    static constexpr int kAttempts = 20;
    static constexpr int kPauseMilliseconds = 50;
    // How long an X server has to answer the probe's connection set-up.
    static constexpr int kAnswerMilliseconds = 1000;

    PlayerDisplay() = default;
    ~PlayerDisplay() { Close(); }
    PlayerDisplay(const PlayerDisplay&) = delete;
    PlayerDisplay& operator=(const PlayerDisplay&) = delete;

    // Starts SDL's video and keeps it: on the driver the user named
    // (SDL_VIDEODRIVER), else on the display that answers. False when none
    // does (none named, a named one out of reach, the named driver refused),
    // or when a stop was asked for meanwhile.
    bool Open();
    // Lets SDL's video go (after the window and the client have gone).
    void Close();
    // Whether Open started video and holds it.
    bool IsHeld() const { return bHeld; }

    // The line a player without a display ends with.
    static const char* NoDisplayReason();

private:
    // One start of video: true, holding it, when it reached a real display.
    bool TryDisplay();

    bool bHeld = false;
};

}  // namespace Player
}  // namespace Tarvex
