// OptionsPanelBridge: the settings exchanged with the options panel and the
// About box, which are games of the options pack. The client fills the
// "TVQOption." environment variables of the game's current player once the
// pack is open and reads two messages back at each frame: "Message_QuitOnOK"
// (apply and save the settings) and "Message_ClearCacheNow" (clear the
// download cache), cleared once read.
//
// Promises: read-back values pass the settings file's range rules (levels out
// of range take their fallback, volumes become their magnitude capped at 100,
// full-screen sides are clamped to 0..65535); a number that is NaN or
// infinite, a variable of another type or one the game removed keeps the
// setting; a removed message is never created again. Main thread only.
#pragma once

#include <cstdint>

namespace Tarvex {
namespace EngineCore {
class GamePlayer;
class KernelGraphicsDevice;
}  // namespace EngineCore
namespace ClientCore {

class CacheManager;
class OptionsManager;

class OptionsPanelBridge {
public:
    // Fills the variables; the settings' rows need `options`, "Video" needs `device`.
    static void Fill(EngineCore::GamePlayer& player, int32_t clientType, const OptionsManager* options,
                     const EngineCore::KernelGraphicsDevice* device);
    // Reads the messages: the cache is cleared first, then the values are
    // applied and the panel's keys saved into the default settings file
    // (OptionsManager::SavePanelState). Nothing without a cache manager.
    static void ReadBack(EngineCore::GamePlayer& player, OptionsManager* options, CacheManager* cache);

private:
    OptionsPanelBridge() = delete;
};

}  // namespace ClientCore
}  // namespace Tarvex
