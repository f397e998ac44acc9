// Feeds arbitrary bytes to the small resource files that arrive in packs: texture
// clips, render maps, texture cubes, pixel maps and height maps, each read
// through its header check and body from memory, then saved back. Input: a
// selector byte (0 clip, 1 render map, 2 cube, 3 pixel map, 4 height map,
// modulo 5), then the file's bytes.
#include <cstdint>

#include "EngineCore/HighLevel/Terrain/TerrainHeightMap.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelMap.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"
#include "EngineCore/LowLevel/Graphics/GFXTextureClip.h"
#include "EngineCore/LowLevel/Graphics/GFXTextureCube.h"
#include "FuzzTarget.h"

using namespace Tarvex::EngineCore;

// Each case makes one fresh object, reads it from the shared input file, and releases it before
// leaving. Results are not compared with anything, so an input counts as handled once these calls
// return.
TVX_FUZZ_TARGET(small_resource_files) {
    // The selector needs one byte, and the 1 MiB cap keeps the later cast of the size to 32 bits
    // exact.
    if (size < 1 || size > (1u << 20)) return 0;
    // The static initializer runs on the first accepted input only, and the empty callbacks stay
    // set for the inputs after it.
    static bool quiet = [] {
        Log::SetWarningCallback([](int32_t, const char*) {});
        Log::SetMessageCallback([](int32_t, const char*) {});
        Log::SetErrorCallback([](int32_t, const char*) {});
        return true;
    }();
    (void)quiet;
    File file;
    // The selector is skipped, so a one-byte input gives a file of length zero.
    if (!file.OpenForLoadFromMemory(data + 1, uint32_t(size - 1), true)) return 0;
    File out;
    // Every selector byte picks a case: 7 gives 7 % 5 = 2, the cube.
    switch (data[0] % 5) {
        case 0: {
            GFXTextureClip* clip = nullptr;
            if (!GFXTextureClip::Create(&clip)) return 0;
            uint8_t version = 0;
            // The && chain fixes the order: the body is read only after the header is accepted,
            // and the output is opened only after the body loads.
            if (clip->ReadHeader(file, version, GFXTextureClip::kVersion) && clip->LoadBody(file) &&
                out.OpenForSaveInMemory(true))
                clip->SaveBody(out);
            // Sits outside the condition, so a rejected file releases its object too.
            clip->Release();
            break;
        }
        case 1: {
            GFXRenderMap* map = nullptr;
            if (!GFXRenderMap::Create(&map)) return 0;
            uint8_t version = 0;
            if (map->ReadHeader(file, version, GFXRenderMap::kVersion) && map->LoadBody(file) &&
                out.OpenForSaveInMemory(true)) {
                map->SaveBody(out);
                // Resizing comes after the save, so the body is written as it was loaded.
                map->AdjustSizeToDesiredSize();
            }
            map->Release();
            break;
        }
        case 3: {
            GFXPixelMap* pixelMap = nullptr;
            if (!GFXPixelMap::Create(&pixelMap)) return 0;
            uint8_t version = 0;
            if (pixelMap->ReadHeader(file, version, GFXPixelMap::kVersion) && pixelMap->LoadBody(file) &&
                out.OpenForSaveInMemory(true))
                pixelMap->SaveBody(out);
            pixelMap->Release();
            break;
        }
        case 4: {
            TerrainHeightMap* heights = nullptr;
            if (!TerrainHeightMap::Create(&heights)) return 0;
            uint8_t version = 0;
            if (heights->ReadHeader(file, version, TerrainHeightMap::kVersion) && heights->LoadBody(file)) {
                float lo, hi;
                // The queries need only a loaded body; they run even if the output cannot be
                // opened.
                heights->FindValueRange(lo, hi);
                heights->GetInterpolatedValue(0.3f, 1.5f);
                if (out.OpenForSaveInMemory(true)) heights->SaveBody(out);
            }
            heights->Release();
            break;
        }
        // Only remainder 2 gets here, and just the header is read.
        default: {
            GFXTextureCube* cube = nullptr;
            if (!GFXTextureCube::Create(&cube)) return 0;
            uint8_t version = 0;
            cube->ReadHeader(file, version, GFXTextureCube::kVersion);
            cube->Release();
            break;
        }
    }
    return 0;
}
