// Pixel map files from arbitrary bytes: the header check and the record, read
// from memory, then saved back. No device is current, so the size read never
// allocates pixels.
#include <cstdint>

#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelMap.h"
#include "FuzzTarget.h"

using namespace Tarvex::EngineCore;

TVX_FUZZ_TARGET(pixel_map_file) {
    if (size > (1u << 16)) return 0;
    static bool quiet = [] {
        Log::SetWarningCallback([](int32_t, const char*) {});
        Log::SetMessageCallback([](int32_t, const char*) {});
        Log::SetErrorCallback([](int32_t, const char*) {});
        return true;
    }();
    (void)quiet;
    File file;
    if (!file.OpenForLoadFromMemory(data, uint32_t(size), true)) return 0;
    GFXPixelMap* map = nullptr;
    if (!GFXPixelMap::Create(&map)) return 0;
    uint8_t version = 0;
    File out;
    if (map->ReadHeader(file, version, GFXPixelMap::kVersion) && map->LoadBody(file) && out.OpenForSaveInMemory(true))
        map->SaveBody(out);
    map->Release();
    return 0;
}
