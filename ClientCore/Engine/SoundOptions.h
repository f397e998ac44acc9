// SoundOptions: the player's music and sound volumes in percent (0 to 100 once
// read from the settings file). A plain record of the OptionsManager.
#pragma once

#include <cstdint>

namespace Tarvex {
namespace ClientCore {

struct SoundOptions {
    int32_t iMusicLevel = 100;
    int32_t iSoundLevel = 100;
};

}  // namespace ClientCore
}  // namespace Tarvex
