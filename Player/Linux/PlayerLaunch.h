// PlayerLaunch: where the player finds what a game needs, before the client
// exists: its root folder, the configuration file, the game pack (named or
// found by the folder search), the loading pack, the options pack and the game's
// configuration document, and which of the three modes runs.
//
// Everything here reads the file system only to test whether files open; paths
// and addresses are growable strings. Console lines the player prints go into
// the plan, so tests read them and main prints them.
#pragma once

#include <string>
#include <vector>

#include "Player/Linux/PlayerStartup.h"

namespace Tarvex {
namespace Player {

struct LaunchPlan {
    // Below 0: go on and start the client; otherwise exit with this status.
    int exitStatus = -1;
    int mode = PlayerStartup::kPlayer;
    bool hasGamePack = false;
    std::string root;          // work path of the client, ends with "/"
    std::string loadingPack;   // "file://..." address
    std::string dataPack;      // game pack (player) or options pack address
    bool hasConfig = false;
    std::string config;        // network configuration address
    std::string title;         // window title
    std::vector<std::string> console;  // lines for the standard output
};

// The root folder for the program path argv0: its folder part (up to and
// including the last "\" or, without one, the last "/") followed by
// "../Resources/". A program started through PATH (argv0 without "/") uses
// `executablePath` (from /proc/self/exe) instead.
std::string RootFolderFor(const std::string& argv0, const std::string& executablePath);
// The executable's own path from /proc/self/exe; empty when unreadable.
std::string ExecutablePath();

// The first entry of `folder` whose name has more than 4 characters and ends
// with ".qvk" in any case, other than the loading and options packs; empty
// when there is none or the folder cannot be read.
std::string FindGamePack(const std::string& folder);

// Whether `path` can be opened for reading.
bool CanOpen(const std::string& path);

// Reads the first configuration file of the three places into `startup`.
// Answers its path, empty when none was found.
std::string ReadConfiguration(const std::string& root, const char* home, PlayerStartup& startup);

// Steps 5 to 9 of the start-up: finds the packs and the mode for a parsed
// command line, with `root` from RootFolderFor and `home` from HOME (may be null).
LaunchPlan PlanLaunch(const PlayerStartup& startup, const std::string& root, const char* home);

}  // namespace Player
}  // namespace Tarvex
