// PlayerMain: the player program from its arguments to its exit status, over
// any client (the program passes its C API binding).
//
// Order: root folder, configuration file, command line (usage text on "-?" or
// "--help": status 0), packs and mode, the console lines, then the client,
// the window and the loop. Failures print their reason on stderr and answer 1;
// the client is shut down before the program ends in every case.
#pragma once

#include "Player/Linux/PlayerClient.h"

namespace Tarvex {
namespace Player {

int RunPlayer(int argc, const char* const* argv, PlayerClient& client);

}  // namespace Player
}  // namespace Tarvex
