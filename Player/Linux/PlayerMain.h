// PlayerMain: the player program from its arguments to its exit status, over
// any client (the program passes its C API binding).
//
// Order: the sound libraries kept quiet, root folder, configuration file,
// command line (usage text on "-?" or "--help": status 0; a usage error: its
// message and a hint on stderr, status 2), packs and mode, the console lines,
// the player's warnings (a configuration it cannot read; in the player's mode,
// numbers out of their range), the game pack's check, then the display (held
// to the end), the client, the window and the loop. Every other failure (no
// display, a pack that cannot be opened or found, a window that cannot be
// made, a loading that failed) prints "TVQEngine: " and its reason on stderr
// and answers 1; the client is shut down before the program ends in every
// case. A stop asked for by SIGINT or SIGTERM (the program installs the
// handler first thing) is checked between the steps of the start-up and at
// every tick: it ends the run with status 0.
#pragma once

#include "Player/Linux/PlayerClient.h"

namespace Tarvex {
namespace Player {

int RunPlayer(int argc, const char* const* argv, PlayerClient& client);

}  // namespace Player
}  // namespace Tarvex
