#include "Player/Linux/PlayerMain.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "EngineCore/LowLevel/Core/PrintableText.h"
#include "Platform/Signals/StopSignal.h"
#include "Player/Linux/PlayerDisplay.h"
#include "Player/Linux/PlayerLaunch.h"
#include "Player/Linux/PlayerShell.h"
#include "Player/Linux/PlayerStartup.h"
#include "Player/Linux/SoundLibraryNoise.h"

namespace Tarvex {
namespace Player {

namespace {

void PrintError(const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); }

}  // namespace

int RunPlayer(int argc, const char* const* argv, PlayerClient& client) {
    QuietSoundLibraries();
    const std::string argv0 = argc > 0 && argv && argv[0] ? argv[0] : "";
    const std::string root = AbsolutePath(RootFolderFor(argv0, ExecutablePath()));
    const char* home = std::getenv("HOME");

    PlayerStartup startup;
    ReadConfiguration(root, home, startup);
    std::string error;
    switch (ParseCommandLine(argc, argv, startup, &error)) {
        case ParseOutcome::kUsage:
            std::fputs(UsageText().c_str(), stdout);
            return 0;
        case ParseOutcome::kError:
            PrintError(std::string(kProgramName) + ": " + error);
            PrintError(UsageHint());
            return 2;
        case ParseOutcome::kRun:
            break;
    }
    // The graphics device reads its path from the environment; a user's own
    // TVQ_GL_FULL_PATH=1 stays when the option is not given.
    if (startup.softwareFullPath > 0) setenv("TVQ_GL_FULL_PATH", "1", 1);
    const LaunchPlan plan = PlanLaunch(startup, root, home);
    for (const std::string& line : plan.console) std::printf("%s\n", line.c_str());
    std::fflush(stdout);
    for (const std::string& line : plan.errors) PrintError(line);
    if (plan.exitStatus >= 0) return plan.exitStatus;
    if (plan.mode == PlayerStartup::kPlayer)
        for (const std::string& warning : startup.warnings) PrintError(warning);
    if (plan.mode == PlayerStartup::kPlayer && !plan.gamePackFile.empty() &&
        !CheckGamePack(plan.gamePackFile, &error)) {
        // The reason is the pack reader's, escaped where it was made.
        PrintError(std::string(kProgramName) + ": cannot open game pack '" +
                   EngineCore::PrintableText::Escape(plan.gamePackFile) + "': " + error);
        return 1;
    }
    // Held until the program ends: the window and the client go first.
    PlayerDisplay display;
    const bool shown = display.Open();
    // A stop asked for by a signal ends the start-up between its steps, as
    // Escape ends a game: nothing to say, status 0.
    if (Platform::StopSignal::Requested()) return 0;
    if (!shown) {
        PrintError(std::string(kProgramName) + ": " + PlayerDisplay::NoDisplayReason());
        return 1;
    }

    int status = 0;
    {
        PlayerShell shell(client);
        const int started = shell.Start(plan, startup, &error);
        if (started >= 0) {
            if (!error.empty()) PrintError(std::string(kProgramName) + ": " + error);
            return started;
        }
        shell.Run();
        if (const char* failure = client.GetFailure()) {
            PrintError(std::string(kProgramName) + ": " + failure);
            status = 1;
        }
        // The client lets go of its device before the window goes.
        client.Shutdown();
    }
    return status;
}

}  // namespace Player
}  // namespace Tarvex
