// PlayerLaunch: where the player finds what a game needs, before the client
// exists: its root folder, the configuration file, the game pack (named or
// found by the folder search), the loading pack, the options pack and the game's
// configuration document, and which of the three modes runs.
//
// Everything here reads the file system only to test whether files open; paths
// and addresses are growable strings. Lines the player prints (stdout) and its
// error lines (stderr) go into the plan, so tests read them and main prints
// them. The player's own folders follow the Linux convention: packs of the
// user's are looked for in $XDG_DATA_HOME/Brenvik/Player/ (by default
// ~/.local/share/Brenvik/Player/), then in the older ~/Library/Brenvik/Player/.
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
    std::string config;        // start-up configuration address
    std::string title;         // window title
    std::string gamePackFile;  // the game pack's local file; empty for an address
    std::vector<std::string> console;  // lines for the standard output
    // Lines for the standard error, named "TVQEngine: ..." (with exitStatus
    // below 0, what the run goes on without).
    std::vector<std::string> errors;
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
// Why the file at `path` cannot be opened as a pack (the system's error text,
// or "not a regular file"); empty when it can.
std::string PackOpenError(const std::string& path);
// Why the start-up configuration `config` ("-c") cannot be read: for a
// local file (a path, or a "file://" address) PackOpenError's reason; empty
// when it can, and for an address the client fetches.
std::string ConfigReadError(const std::string& config);
// Whether the file at `path` is a game pack whose header and table read
// whole; `reason` gets what is wrong otherwise.
bool CheckGamePack(const std::string& path, std::string* reason);

// `path` from the current folder when relative; a folder that exists loses its
// "." and ".." steps. A path ending with "/" keeps it.
std::string AbsolutePath(const std::string& path);

// The user's folders that may hold the player's packs and settings, newest
// convention first (each ends with "/"); none without a home.
std::vector<std::string> UserPlayerFolders(const char* home);

// Reads the first configuration file found into `startup`: in the root folder,
// then in the user's player folders, then in ~/Documents/Brenvik/. Answers its
// path, empty when none was found.
std::string ReadConfiguration(const std::string& root, const char* home, PlayerStartup& startup);

// Steps 5 to 9 of the start-up: finds the packs and the mode for a parsed
// command line, with `root` from RootFolderFor (the player's own Resources/,
// where the loading and options packs are also looked for when the game's
// folder has none) and `home` from HOME (may be null).
LaunchPlan PlanLaunch(const PlayerStartup& startup, const std::string& root, const char* home);

}  // namespace Player
}  // namespace Tarvex
