// The scene file's lightmap section from arbitrary bytes: a manager without a
// scene reads the body (version, count, entries with raw or compressed pixel
// blocks), so every size check and inflation runs; then it saves.
#include <cstdint>

#include "EngineCore/HighLevel/Scene/SceneLightmapManager.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "FuzzTarget.h"

using namespace Tarvex::EngineCore;

TVX_FUZZ_TARGET(scene_lightmaps) {
    if (size > (1u << 20)) return 0;
    static bool quiet = [] {
        Log::SetWarningCallback([](int32_t, const char*) {});
        Log::SetMessageCallback([](int32_t, const char*) {});
        Log::SetErrorCallback([](int32_t, const char*) {});
        return true;
    }();
    (void)quiet;
    File file;
    if (!file.OpenForLoadFromMemory(data, uint32_t(size), true)) return 0;
    SceneLightmapManager manager;
    manager.Load(file);
    File out;
    if (out.OpenForSaveInMemory(true)) manager.Save(out);
    return 0;
}
