/*
 * Turns a launch plan into client calls and a window, then keeps the client ticking. Start calls
 * the client's Init, creates the window and only then makes the mode's calls; -1 from it lets the
 * caller go on to Run. Events and ticks meet in two fields: bWantStop, which nothing here clears
 * once set, and iSleepTime, which follows the window's visibility. The client is borrowed: the
 * destructor destroys the window without shutting the client down, so after a run the caller does
 * that first.
 */
#include "Player/Linux/PlayerShell.h"

#include <SDL.h>
#include <unistd.h>

#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/PrintableText.h"
#include "Platform/Signals/StopSignal.h"
#include "Platform/Window/HostWindow.h"

namespace Tarvex {
namespace Player {

using Platform::EventPump;
using Platform::HostWindow;
using Platform::StopSignal;

namespace {
// Option codes of the client's start-up overrides.
constexpr int32_t kOptionForceFailsafe = 32;
constexpr int32_t kOptionAntialias = 256;
constexpr int32_t kOptionShadows = 512;
constexpr int32_t kOptionPostRender = 1024;
constexpr int32_t kOptionReflections = 2048;
constexpr int32_t kOptionFullScreenWidth = 4096;
constexpr int32_t kOptionFullScreenHeight = 8192;
constexpr int kSmallWindowWidth = 480, kSmallWindowHeight = 368;
}  // namespace

PlayerShell::PlayerShell(PlayerClient& client) : rClient(client) { EventPump::SetShellListener(this); }

// The listener is cleared only while it is still this shell, so a listener registered later keeps
// its place.
PlayerShell::~PlayerShell() {
    if (EventPump::GetShellListener() == this) EventPump::SetShellListener(nullptr);
    HostWindow::Destroy(pWindow);
}

int PlayerShell::Start(const LaunchPlan& plan, const PlayerStartup& startup, std::string* error) {
    if (!rClient.Init(plan.root.c_str())) {
        rClient.Shutdown();
        if (error) *error = "the client could not start in " + EngineCore::PrintableText::Escape(plan.root);
        return 1;
    }
    if (StopSignal::Requested()) return StopStarting(error);
    bool created;
    if (plan.mode == PlayerStartup::kPlayer) {
        // A full-screen game's window is created hidden; the windowed game and the two panels show
        // theirs at once.
        created = startup.fullScreen
                      ? CreateWindow(startup.fullWidth, startup.fullHeight, plan.title.c_str(), true, false)
                      : CreateWindow(startup.width, startup.height, plan.title.c_str(), true, true);
    } else {
        created = CreateWindow(kSmallWindowWidth, kSmallWindowHeight, plan.title.c_str(), false, true);
    }
    if (!created) {
        rClient.Shutdown();
        if (error) *error = std::string("could not create the player window: ") + SDL_GetError();
        return 1;
    }
    // The window made the graphics device: the next step loads the packs.
    if (StopSignal::Requested()) return StopStarting(error);
    switch (plan.mode) {
        case PlayerStartup::kPlayer:
            rClient.SetFullscreen(startup.fullScreen);
            rClient.SetClientType(1);
            rClient.SetOption(kOptionForceFailsafe, startup.forceFailsafe);
            rClient.SetOption(kOptionAntialias, startup.antialiasLevel);
            rClient.SetOption(kOptionShadows, startup.shadowLevel);
            rClient.SetOption(kOptionPostRender, startup.postRenderLevel);
            rClient.SetOption(kOptionReflections, startup.reflectionLevel);
            // The full-screen mode of -fw and -fh (or the settings): the
            // device says so when the display lacks it. Sizes of 0 take the
            // desktop's, where -fw and -fh fell back.
            if ((startup.fullWidth > 0 && startup.fullHeight > 0) || startup.desktopFullScreen) {
                rClient.SetOption(kOptionFullScreenWidth, startup.fullWidth);
                rClient.SetOption(kOptionFullScreenHeight, startup.fullHeight);
            }
            rClient.LoadPack(plan.loadingPack.c_str(), plan.dataPack.c_str(),
                             plan.hasConfig ? plan.config.c_str() : nullptr);
            break;
        case PlayerStartup::kOptionsPanel:
            rClient.SetFullscreen(false);
            rClient.SetClientType(2);
            rClient.DisplayOption(plan.dataPack.c_str());
            break;
        default:
            rClient.SetFullscreen(false);
            rClient.SetClientType(3);
            rClient.DisplayAbout(plan.dataPack.c_str());
            break;
    }
    return -1;
}

// The empty error and the status 0 make RunPlayer return at once without printing or reaching Run.
int PlayerShell::StopStarting(std::string* error) {
    EngineCore::Log::MessageF(EngineCore::Log::kLoading, "Stopped by signal %d while starting",
                              StopSignal::GetSignal());
    rClient.Shutdown();
    if (error) error->clear();
    return 0;
}

// When creation fails, pWindow is left null by the assignment, so OnWindowEvent ignores later
// events and the containers keep their former values.
bool PlayerShell::CreateWindow(int width, int height, const char* title, bool resizable, bool shown) {
    HostWindow::Destroy(pWindow);
    pWindow = HostWindow::Create(title, width, height, resizable, shown);
    if (!pWindow) return false;
    SetContainersFromWindow();
    return true;
}

void PlayerShell::SetContainers(int32_t right, int32_t bottom) {
    rClient.SetInputContainer(pWindow, 0, 0, right, bottom);
    rClient.SetGraphicContainer(pWindow, 0, 0, right, bottom);
}

// Needs a window: pWindow is used unchecked, and both callers have tested it.
void PlayerShell::SetContainersFromWindow() {
    int w = 0, h = 0;
    pWindow->GetContentSize(&w, &h);
    SetContainers(w, h);
}

void PlayerShell::OnWindowEvent(const SDL_WindowEvent& event) {
    if (!pWindow || event.windowID != pWindow->GetWindowID()) return;
    switch (event.event) {
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            SetContainersFromWindow();
            break;
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_RESTORED:
            // Hiding set the containers to 0 by 0, so the real size must be sent again before the
            // client has an area to draw in.
            SetContainersFromWindow();
            iSleepTime = 0;
            break;
        case SDL_WINDOWEVENT_HIDDEN:
        case SDL_WINDOWEVENT_MINIMIZED:
            SetContainers(0, 0);
            // A full-screen client keeps its full pace even when its window is hidden or
            // minimized.
            if (!rClient.IsFullScreen()) iSleepTime = kHiddenSleepMicroseconds;
            break;
        case SDL_WINDOWEVENT_CLOSE:
            bWantStop = true;
            break;
        default:
            break;
    }
}

void PlayerShell::RunClientFrame() {
    rClient.RunOneFrame();
    if (rClient.Stopped()) bWantStop = true;
}

// The stop test sits between the events and the tick, so a stop already wanted on entry runs no
// tick. One raised inside a tick still passes through the pause and the wait below before the loop
// ends.
void PlayerShell::Run(const std::function<void()>& tick) {
    for (;;) {
        EventPump::DispatchPending();
        if (StopSignal::Requested()) {
            EngineCore::Log::MessageF(EngineCore::Log::kLoading, "Stopped by signal %d", StopSignal::GetSignal());
            bWantStop = true;
        }
        if (bWantStop) break;
        if (tick)
            tick();
        else
            RunClientFrame();
        if (iSleepTime > 0) {
            // The client may have gone full screen since the window was hidden, so the pause is
            // dropped here without waiting for a SHOWN or RESTORED event. Otherwise 100000
            // microseconds a turn holds a hidden player to at most about ten ticks a second.
            if (rClient.IsFullScreen())
                iSleepTime = 0;
            else
                usleep(useconds_t(iSleepTime));
        }
        EventPump::WaitAndDispatch(1);
    }
}

}  // namespace Player
}  // namespace Tarvex
