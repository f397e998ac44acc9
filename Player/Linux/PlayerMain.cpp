#include "Player/Linux/PlayerMain.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "Player/Linux/PlayerLaunch.h"
#include "Player/Linux/PlayerShell.h"
#include "Player/Linux/PlayerStartup.h"

namespace Tarvex {
namespace Player {

int RunPlayer(int argc, const char* const* argv, PlayerClient& client) {
    const std::string argv0 = argc > 0 && argv && argv[0] ? argv[0] : "";
    const std::string root = RootFolderFor(argv0, ExecutablePath());
    const char* home = std::getenv("HOME");

    PlayerStartup startup;
    ReadConfiguration(root, home, startup);
    if (!ParseCommandLine(argc, argv, startup)) {
        std::fputs(UsageText().c_str(), stdout);
        return 0;
    }
    const LaunchPlan plan = PlanLaunch(startup, root, home);
    for (const std::string& line : plan.console) std::printf("%s\n", line.c_str());
    std::fflush(stdout);
    if (plan.exitStatus >= 0) return plan.exitStatus;

    int status;
    {
        PlayerShell shell(client);
        std::string error;
        status = shell.Start(plan, startup, &error);
        if (status >= 0) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return status;
        }
        shell.Run();
        // The client lets go of its device before the window goes.
        client.Shutdown();
    }
    return 0;
}

}  // namespace Player
}  // namespace Tarvex
