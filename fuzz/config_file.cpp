// Feeds arbitrary bytes to the settings-file reader, as a user's or a game's
// "TVQClient.cfg" may hold anything: the line form, the older word form, then
// lookups and changes of every key read.
// Input: the file's bytes.
#include <cstdint>

#include "ClientCore/Engine/Config.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "FuzzTarget.h"

using Tarvex::ClientCore::Config;
using Tarvex::EngineCore::String;

TVX_FUZZ_TARGET(config_file) {
    if (size > (1u << 20)) return 0;
    Config config(false, String("/nonexistent/fuzz/TVQClient.cfg"));
    const int32_t count = config.LoadFromMemory(data, uint32_t(size));
    if (count < 0 || uint32_t(count) != config.GetPairCount() || config.GetPairCount() > Config::kMaxPairs)
        __builtin_trap();
    for (uint32_t i = 0; i < config.GetPairCount(); ++i) {
        const String key = config.GetKeyAt(i);
        String value;
        int32_t number = 0;
        if (!config.GetStringValue(key, value) || !config.GetIntValue(key, number)) __builtin_trap();
        if (!config.SetIntValue(key, number)) __builtin_trap();  // an existing key always takes a value
    }
    // A new key fits only below the limit.
    const String fresh("\x01new");
    String unused;
    const bool accepted = config.GetStringValue(fresh, unused) || config.GetPairCount() < Config::kMaxPairs;
    if (config.SetStringValue(fresh, String("v")) != accepted) __builtin_trap();
    return 0;
}
