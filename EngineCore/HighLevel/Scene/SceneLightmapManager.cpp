/*
 * Keeps the scene's lightmaps by object identifier, each as a texture for the object's mesh
 * instance and, in editor mode, a copy of the raw pixels. New lightmaps enter through AddLightmap,
 * whether from Load, an imported TGA or another caller; Save and ExportLightmapToFile take their
 * pixels from the copy. AddLightmap refuses an object with no mesh instance, so objects and their
 * meshes must be in place before Load runs. Save first drops the lightmaps that no mesh uses.
 */
#include "EngineCore/HighLevel/Scene/SceneLightmapManager.h"

#include <cstring>

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/KernelTexture.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/ImageUtils.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/ObjectMesh.h"
#include "EngineCore/LowLevel/Graphics/ObjectMeshInstance.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

namespace Tarvex {
namespace EngineCore {

namespace {

// Computed in 64 bits: 65535 x 65535 pixels at 3 bytes is 12,884,508,675, which would wrap in 32.
uint64_t PixelBytes(uint32_t format, uint32_t width, uint32_t height) {
    return uint64_t(width) * height * SceneLightmapManager::GetBytesPerPixel(format);
}

bool IsEditor() { return Kernel::GetInstance()->GetMode() == Kernel::kModeEditor; }

// The 24-bit pixels of a lightmap, expanded into `scratch` for R5G6B5; null
// for formats that never become textures or when memory runs out.
const uint8_t* RGBPixels(uint32_t format, uint16_t width, uint16_t height, const uint8_t* pixels, Buffer& scratch) {
    if (!pixels) return nullptr;
    // The caller's own pixels come back here, those of `scratch` further down, so both must
    // outlive the use of the result.
    if (format == SceneLightmapManager::kLightmapFormatRGB) return pixels;
    if (format != SceneLightmapManager::kLightmapFormatR5G6B5) return nullptr;
    const uint32_t size = uint32_t(PixelBytes(0, width, height));
    if (!scratch.Reserve(size) || !scratch.SetDataSize(size)) return nullptr;
    // The words may sit at any address: copy them out aligned first.
    Buffer words;
    const uint32_t wordBytes = uint32_t(PixelBytes(1, width, height));
    if (!words.AddData(wordBytes, pixels)) return nullptr;
    if (!ImageUtils::DecompressR5G6B5(width, height, 3, reinterpret_cast<const uint16_t*>(words.GetData()),
                                      scratch.GetData()))
        return nullptr;
    return scratch.GetData();
}

}  // namespace

void SceneLightmapManager::Free(Lightmap& lightmap) {
    // The size handed back is worked out again from the format and sides, so these must not change
    // while the entry holds pixels. Both pointers are nulled below, so a second call does nothing.
    if (lightmap.pPixels)
        Memory::OptimizedFree(lightmap.pPixels, size_t(PixelBytes(lightmap.iFormat, lightmap.iWidth, lightmap.iHeight)));
    lightmap.pPixels = nullptr;
    if (lightmap.pTexture) lightmap.pTexture->Release();
    lightmap.pTexture = nullptr;
}

ObjectMeshInstance* SceneLightmapManager::FindMeshInstance(uint32_t objectID) const {
    Object* object = pScene ? pScene->GetObject(objectID) : nullptr;
    if (!object || !object->HasType(Object::kTypeShape)) return nullptr;
    ObjectShapeAttributes* shape = object->GetShapeAttributes();
    ObjectMeshInstance* instance = shape ? shape->GetMeshInstance() : nullptr;
    // An instance without a mesh counts as none, which lets RemoveUnusedLightmaps use GetMesh()
    // without a test of its own.
    return instance && instance->GetMesh() ? instance : nullptr;
}

bool SceneLightmapManager::AddLightmap(uint32_t objectID, uint32_t format, uint16_t width, uint16_t height,
                                       const uint8_t* pixels) {
    // The old lightmap goes first, even if a later step fails: on false the object is left with
    // none. `pixels` must therefore not point into the entry being replaced.
    RemoveLightmap(objectID);
    ObjectMeshInstance* instance = FindMeshInstance(objectID);
    if (!instance) return false;
    Lightmap entry = {format, width, height, nullptr, nullptr};
    if (ResourceFactory* factory = Resource::GetFactory()) {
        Resource* texture = factory->CreateTemporaryResource(Resource::kTypeTexture);
        if (texture && !dynamic_cast<KernelTexture*>(texture)) {
            texture->Release();
            texture = nullptr;
        }
        entry.pTexture = texture;
    }
    // A null texture casts to null and skips this block. The instance gets the texture only once
    // it has been filled; for a format that RGBPixels refuses, the entry is still listed but its
    // texture is not bound.
    if (KernelTexture* texture = dynamic_cast<KernelTexture*>(entry.pTexture)) {
        Buffer scratch;
        const uint8_t* rgb = RGBPixels(format, width, height, pixels, scratch);
        if (rgb && texture->CreateColor24(width, height, 0, 0, rgb, 1, false))
            instance->SetLightMapTexture(entry.pTexture);
    }
    const uint64_t size = PixelBytes(format, width, height);
    // Outside the editor no copy is kept, so Save writes size 0 for the entry. A failed allocation
    // has the same effect and does not make the call fail.
    if (IsEditor() && pixels && size > 0) {
        entry.pPixels = static_cast<uint8_t*>(Memory::OptimizedMalloc(size_t(size), kMemTagDefault, __FILE__, __LINE__));
        if (entry.pPixels) std::memcpy(entry.pPixels, pixels, size_t(size));
    }
    if (!oLightmaps.Add(objectID, entry)) {
        Free(entry);
        return false;
    }
    return true;
}

void SceneLightmapManager::RemoveLightmap(uint32_t objectID) {
    uint32_t index;
    if (!oLightmaps.SearchIndex(objectID, index)) return;
    Free(oLightmaps.GetValueAt(index));
    oLightmaps.RemoveAt(index);
}

void SceneLightmapManager::RemoveUnusedLightmaps() {
    // No increment in the loop head: removing entry i moves the next one into its place.
    for (uint32_t i = 0; i < oLightmaps.GetCount();) {
        const ObjectMeshInstance* instance = FindMeshInstance(oLightmaps.GetKeyAt(i));
        bool used = false;
        const uint32_t subsets = instance ? instance->GetMesh()->GetSubsetCount() : 0;
        const uint32_t buffers = instance ? instance->GetLightMapVBCount() : 0;
        // One subset with a light map VB is enough. The mesh may have more subsets than the
        // instance has buffers: with 3 and 2, index 2 counts as unused and is not read. An object
        // that is gone has 0 subsets, so its lightmap is dropped.
        for (uint32_t s = 0; !used && s < subsets; ++s) used = s < buffers && instance->GetLightMapVBAt(s);
        if (used) {
            ++i;
            continue;
        }
        Free(oLightmaps.GetValueAt(i));
        oLightmaps.RemoveAt(i);
    }
}

void SceneLightmapManager::Clear() {
    for (uint32_t i = 0; i < oLightmaps.GetCount(); ++i) Free(oLightmaps.GetValueAt(i));
    oLightmaps.RemoveAll(true);
}

bool SceneLightmapManager::ExportLightmapToFile(uint32_t objectID, const String& path) const {
    const Lightmap* lightmap = GetLightmap(objectID);
    if (!lightmap || !lightmap->pPixels || lightmap->iFormat > kLightmapFormatR5G6B5) return false;
    Buffer scratch;
    const uint8_t* rgb = RGBPixels(lightmap->iFormat, lightmap->iWidth, lightmap->iHeight, lightmap->pPixels, scratch);
    if (!rgb) return false;
    return ImageUtils::WriteTGA(path.GetBuffer(), lightmap->iWidth, lightmap->iHeight, 3, rgb, true, false);
}

bool SceneLightmapManager::ImportLightmapFromFile(uint32_t objectID, const String& path) {
    const Lightmap* old = GetLightmap(objectID);
    // Copied out now, because the removal further down frees the entry `old` points to. An object
    // without a lightmap gets the 24-bit format.
    const uint32_t format = old ? old->iFormat : kLightmapFormatRGB;
    File file;
    if (!file.OpenForLoad(path.GetBuffer(), true)) return false;
    const uint8_t* bytes = file.GetStream().GetData();
    const uint32_t size = file.GetSize();
    uint32_t width = 0, height = 0, bytesPerPixel = 0;
    // The sides must fit an entry's 16-bit fields, and the byte limit is the one Load applies, so
    // an imported lightmap is not refused for its size when the scene is read back.
    if (!ImageUtils::ReadHeaderInfosTGA(bytes, size, width, height, bytesPerPixel) || bytesPerPixel != 3 ||
        width == 0 || height == 0 || width > 0xFFFF || height > 0xFFFF || PixelBytes(0, width, height) > kMaxLightmapBytes)
        return false;
    Buffer rgb;
    const uint32_t rgbBytes = uint32_t(PixelBytes(0, width, height));
    if (!rgb.Reserve(rgbBytes) || !rgb.SetDataSize(rgbBytes)) return false;
    if (!ImageUtils::DecompressTGA(bytes, size, width, height, rgb.GetData())) return false;
    // The lightmap keeps its format: an R5G6B5 one gets its pixels packed.
    Buffer packed;
    const uint8_t* pixels = rgb.GetData();
    if (format == kLightmapFormatR5G6B5) {
        const uint32_t packedBytes = uint32_t(PixelBytes(1, width, height));
        if (!packed.Reserve(packedBytes) || !packed.SetDataSize(packedBytes) ||
            !ImageUtils::CompressR5G6B5(width, height, 3, rgb.GetData(), reinterpret_cast<uint16_t*>(packed.GetData())))
            return false;
        pixels = packed.GetData();
    } else if (format != kLightmapFormatRGB) {
        return false;
    }
    // The file has been read and converted by now, so a bad image leaves the old lightmap in
    // place.
    RemoveLightmap(objectID);
    return AddLightmap(objectID, format, uint16_t(width), uint16_t(height), pixels);
}

bool SceneLightmapManager::Save(File& file) {
    // Pruned before the count is written, so that the count matches the entries that follow.
    RemoveUnusedLightmaps();
    file << kSectionVersion << oLightmaps.GetCount();
    bool ok = true;
    for (uint32_t i = 0; i < oLightmaps.GetCount(); ++i) {
        const Lightmap& l = oLightmaps.GetValueAt(i);
        // Size 0 marks an entry without pixels: its fields are written, no block follows, and Load
        // passes over it.
        const uint32_t size = l.pPixels ? uint32_t(PixelBytes(l.iFormat, l.iWidth, l.iHeight)) : 0;
        file << oLightmaps.GetKeyAt(i) << uint8_t(l.iFormat) << l.iWidth << l.iHeight << size;
        if (size) ok &= file.WriteCompressedBuffer(l.pPixels, 1, size);
    }
    return ok && !file.HasError();
}

bool SceneLightmapManager::Load(File& file) {
    uint8_t version = 0;
    uint32_t count = 0;
    file >> version >> count;
    // An entry is at least its 13 bytes of fields.
    if (file.HasError() || count > file.GetSectionBytesLeft() / 13) {
        Log::WarningF(Log::kLoadSave, "Corrupted lightmap section: %u lightmaps in %u bytes", count,
                      file.GetSectionBytesLeft());
        // True even for a damaged section: the scene loads on without its lightmaps.
        return true;
    }
    Buffer pixels;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t id = 0, size = 0;
        uint8_t format = 0;
        uint16_t width = 0, height = 0;
        file >> id >> format >> width >> height >> size;
        if (file.HasError()) break;
        if (size == 0) continue;
        // The stated size must agree with format and sides before room is reserved for the pixels:
        // a 64x32 R5G6B5 lightmap is 4096 bytes, and no other size is accepted for it.
        const bool sound = size == PixelBytes(format, width, height) && size <= kMaxLightmapBytes;
        if (!sound) {
            Log::WarningF(Log::kLoadSave, "Lightmap of object %u skipped: %u bytes for %ux%u of format %u", id, size,
                          width, height, format);
            // Step over its bytes: raw, or a block with its own length word.
            uint32_t stored = size;
            if (version >= 2) file >> stored;
            if (file.HasError() || stored > file.GetSectionBytesLeft() || !pixels.Reserve(stored)) break;
            pixels.SetDataSize(stored);
            if (!file.ReadBuffer(pixels.GetData(), 1, stored)) break;
            continue;
        }
        // Raw pixels can be checked against the bytes left; a compressed block may be shorter than
        // `size`, so from version 2 the read itself decides.
        if (version < 2 && size > file.GetSectionBytesLeft()) {
            Log::WarningF(Log::kLoadSave, "Lightmap of object %u skipped: its pixels are cut short", id);
            break;
        }
        if (!pixels.Reserve(size)) break;
        pixels.SetDataSize(size);
        const bool read = version >= 2 ? file.ReadCompressedBuffer(pixels.GetData(), 1, size)
                                       : file.ReadBuffer(pixels.GetData(), 1, size);
        if (!read) {
            Log::WarningF(Log::kLoadSave, "Lightmap of object %u skipped: its pixels could not be read", id);
            // After a failed read the start of the next entry is unknown, so the loop ends; the
            // lightmaps added so far stay.
            break;
        }
        // A false here, as for an object with no mesh instance, costs that one lightmap and the
        // loop goes on.
        AddLightmap(id, format, width, height, pixels.GetData());
    }
    return true;
}

}  // namespace EngineCore
}  // namespace Tarvex
