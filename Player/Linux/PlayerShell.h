// PlayerShell: the player's window and its event loop over one client.
//
// Start creates the window for the plan's mode, hands it to the client and
// starts the loading; Run then drives the client until it stops, the window
// closes, SDL reports a quit or a stop signal arrived (StopSignal; SDL's own
// handler raises a quit where that one is not installed). Start checks for a
// stop signal after each of its long steps (the client's start, the window
// with its graphics device).
//
// The loop, at each tick: take every pending event from the pump, end when a
// stop is wanted, run the tick body (by default one client frame and its stop
// check), pause 0.1 s while a windowed player is hidden, then wait up to 1 ms
// for the next event: it never spins.
//
// The shell is the pump's shell listener while it lives. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "Platform/Events/EventPump.h"
#include "Player/Linux/PlayerClient.h"
#include "Player/Linux/PlayerLaunch.h"

namespace Tarvex {
namespace Platform {
class HostWindow;
}
namespace Player {

class PlayerShell : public Platform::EventPump::ShellListener {
public:
    // Pause after each frame while a windowed player is hidden, in microseconds.
    static constexpr int32_t kHiddenSleepMicroseconds = 100000;

    explicit PlayerShell(PlayerClient& client);
    ~PlayerShell() override;
    PlayerShell(const PlayerShell&) = delete;
    PlayerShell& operator=(const PlayerShell&) = delete;

    // Initialises the client with the plan's root as work path, creates the
    // window and makes the mode's calls. On failure the client is shut down and
    // `error` tells why; answers the exit status to use then (1), or -1 to run.
    // A stop signal between the steps shuts the client down too, and answers
    // 0 with `error` empty.
    int Start(const LaunchPlan& plan, const PlayerStartup& startup, std::string* error);

    // Creates the window (centred, GL) and sets both containers to its content.
    bool CreateWindow(int width, int height, const char* title, bool resizable, bool shown);

    // Runs the loop until a stop; `tick` replaces the client frame when given.
    void Run(const std::function<void()>& tick = nullptr);
    // One client frame and its stop check (the default tick body).
    void RunClientFrame();

    void RequestStop() { bWantStop = true; }
    bool WantsStop() const { return bWantStop; }
    int32_t GetSleepTime() const { return iSleepTime; }
    Platform::HostWindow* GetWindow() const { return pWindow; }

    void OnWindowEvent(const SDL_WindowEvent& event) override;
    void OnQuit() override { bWantStop = true; }

private:
    int StopStarting(std::string* error);
    void SetContainersFromWindow();
    void SetContainers(int32_t right, int32_t bottom);

    PlayerClient& rClient;
    Platform::HostWindow* pWindow = nullptr;
    bool bWantStop = false;
    int32_t iSleepTime = 0;
};

}  // namespace Player
}  // namespace Tarvex
