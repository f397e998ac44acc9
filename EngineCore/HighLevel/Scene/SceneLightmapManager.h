// SceneLightmapManager: a scene's baked lightmaps, one image per shape object,
// keyed by object identifier.
//
// Each lightmap becomes a texture (a temporary type-1 resource with the
// KernelTexture interface) attached to the object's mesh instance; in editor
// mode the manager also keeps the pixels, so that they can be saved, exported
// and replaced. The scene owns one, clears it with itself and saves and loads
// it in the scene file's lightmap section. Nothing runs per frame.
//
// Promises:
// - Pixel data is width x height x bytes per pixel (3 for RGB, 2 for R5G6B5,
//   1 for any other format, which is kept but never becomes a texture).
// - Load trusts no size: an entry's size must equal that product (computed in
//   64 bits) and stay under kMaxLightmapBytes, a compressed block must inflate
//   to exactly it, and the count is bounded by the bytes left; a bad entry is
//   skipped with a warning.
// Main thread only.
#pragma once

#include <cstdint>

#include "EngineCore/LowLevel/Core/IntegerHashTable.h"
#include "EngineCore/LowLevel/Core/String.h"

namespace Tarvex {
namespace EngineCore {

class File;
class ObjectMeshInstance;
class Resource;
class Scene;

class SceneLightmapManager {
public:
    enum LightmapFormat : uint32_t { kLightmapFormatRGB = 0, kLightmapFormatR5G6B5 = 1 };
    static constexpr uint8_t kSectionVersion = 2;
    static constexpr uint32_t kMaxLightmapBytes = 64u << 20;

    struct Lightmap {
        uint32_t iFormat;
        uint16_t iWidth;
        uint16_t iHeight;
        uint8_t* pPixels;    // editor mode only; owned
        Resource* pTexture;  // one reference, or null
    };

    SceneLightmapManager() = default;
    ~SceneLightmapManager() { Clear(); }
    SceneLightmapManager(const SceneLightmapManager&) = delete;
    SceneLightmapManager& operator=(const SceneLightmapManager&) = delete;

    void SetScene(Scene* scene) { pScene = scene; }
    static uint32_t GetBytesPerPixel(uint32_t format) { return format == 0 ? 3 : format == 1 ? 2 : 1; }

    // Replaces the object's lightmap; false when the scene has no such shape
    // object with a mesh. `pixels` holds width x height x bytes per pixel
    // bytes (or is null: no texture, no pixels kept).
    bool AddLightmap(uint32_t objectID, uint32_t format, uint16_t width, uint16_t height, const uint8_t* pixels);
    void RemoveLightmap(uint32_t objectID);
    // Removes the lightmaps no mesh instance can show (object gone, no shape
    // or mesh, no subset with a lightmap vertex buffer).
    void RemoveUnusedLightmaps();
    void Clear();
    uint32_t GetLightmapCount() const { return oLightmaps.GetCount(); }
    const Lightmap* GetLightmap(uint32_t objectID) const { return oLightmaps.GetValue(objectID); }

    // Editing hosts: a 24-bit TGA in (converted to the replaced lightmap's
    // format), a run-length TGA out; false without kept pixels or for other
    // formats.
    bool ImportLightmapFromFile(uint32_t objectID, const String& path);
    bool ExportLightmapToFile(uint32_t objectID, const String& path) const;

    // The section body.
    bool Save(File& file);
    bool Load(File& file);

private:
    // The mesh instance of the scene's shape object with a mesh, or null.
    ObjectMeshInstance* FindMeshInstance(uint32_t objectID) const;
    static void Free(Lightmap& lightmap);

    Scene* pScene = nullptr;
    IntegerHashTable<Lightmap, kMemTagDefault> oLightmaps;
};

}  // namespace EngineCore
}  // namespace Tarvex
