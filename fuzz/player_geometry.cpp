// Feeds arbitrary bytes to the player's window-geometry reader as the
// settings file it reads before the client exists.
#include <cstdint>

#include "FuzzTarget.h"
#include "Player/Linux/PlayerStartup.h"

using namespace Tarvex::Player;

TVX_FUZZ_TARGET(player_geometry) {
    if (size > (1u << 20)) return 0;
    PlayerStartup startup;
    ReadGeometry(reinterpret_cast<const char*>(data), size, startup);
    // Sizes only ever take values above 0.
    if (startup.width < 0 || startup.height < 0 || startup.fullWidth < 0 || startup.fullHeight < 0) __builtin_trap();
    return 0;
}
