// SceneEditionManager: the body of the scene file's editor section.
//
// Body (little-endian): version (u8, 7 written); selection filter (u32, 14
// written as 0); display filter (u32); from version 1 the grid cell count (u32)
// and size (f32); from 2 the prelighting clip distance (f32), skylight colour
// (u32), use ambient occlusion (u8), its quality (u16), surface offset and
// distance (f32 each), use distance attenuation, lightmap resolution,
// compression, subsampling, use quantizer, quantizer decimals and use blur (u8
// each); from 3 the lightmap surface offset (f32); from 4 the ambient
// occlusion amount (f32); from 7 the terrain ambient occlusion amount and
// distance (f32 each); from 5 the default layer (u16), the layer count (u16)
// and per layer its name (String), colour (u32), flags (u32), member count
// (u32) and the members' object identifiers (u32 each).
#include "EngineCore/EditionLevel/Scene/SceneEditionManager.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"

namespace Tarvex {
namespace EngineCore {

namespace {

// Bytes of each version's group of fixed fields.
constexpr uint32_t kHeadBytes = 1 + 4 + 4;
constexpr uint32_t kGridBytes = 4 + 4;
constexpr uint32_t kPrelightingBytes = 4 + 4 + 1 + 2 + 4 + 4 + 1 + 6;
constexpr uint32_t kLayerHeaderBytes = 2 + 2;
// The smallest layer entry: an empty name, colour, flags and no members.
constexpr uint32_t kMinLayerBytes = 4 + 4 + 4 + 4;

uint8_t Flag(bool on) { return on ? 1 : 0; }

// False, with a warning, when fewer than `bytes` are left in the section.
bool Has(const File& file, uint32_t bytes) {
    if (file.GetSectionBytesLeft() >= bytes) return true;
    Log::WarningF(Log::kLoadSave, "Editor section cut short: %u bytes needed, %u left", bytes,
                  file.GetSectionBytesLeft());
    return false;
}

bool ReadFlag(File& file) {
    uint8_t v = 0;
    file >> v;
    return v != 0;
}

}  // namespace

bool SceneEditionManager::Save(File& file) const {
    const Prelighting& p = oPrelighting;
    file << kSectionVersion << (iSelectionFilter == kSelectShapePreview ? uint32_t(kSelectAllObjects) : iSelectionFilter)
         << iDisplayFilter << iGridCellCount << fGridCellSize;
    file << p.fClipDistance << p.oSkylightColor << Flag(p.bUseAmbientOcclusion) << p.iAmbientOcclusionQuality
         << p.fAmbientOcclusionSurfaceOffset << p.fAmbientOcclusionDistance
         << Flag(p.bAmbientOcclusionUseDistanceAttenuation) << p.iLightmapResolution << p.iLightmapCompression
         << p.iLightmapSubsampling << Flag(p.bLightmapUseQuantizer) << p.iLightmapQuantizerDecimals
         << Flag(p.bLightmapUseBlur) << p.fLightmapSurfaceOffset << p.fAmbientOcclusionAmount
         << p.fTerrainAmbientOcclusionAmount << p.fTerrainAmbientOcclusionDistance;
    file << iDefaultLayer << GetLayerCount();
    for (const Layer& layer : aLayers) {
        file << layer.sName << layer.oColor << layer.iFlags << layer.aMembers.GetCount();
        for (const Object* o : layer.aMembers) file << (o ? o->GetID() : 0u);
    }
    return !file.HasError();
}

bool SceneEditionManager::Load(File& file) {
    if (!Has(file, kHeadBytes)) return true;
    uint8_t version = 0;
    file >> version >> iSelectionFilter >> iDisplayFilter;
    if (version > kSectionVersion) {
        Log::WarningF(Log::kLoadSave, "Editor section of version %u read as version %u", unsigned(version),
                      unsigned(kSectionVersion));
        version = kSectionVersion;
    }
    if (version <= 5) iDisplayFilter |= kShowAxisCross;
    if (version < 1 || !Has(file, kGridBytes)) return true;
    file >> iGridCellCount >> fGridCellSize;
    Prelighting& p = oPrelighting;
    if (version < 2 || !Has(file, kPrelightingBytes)) return true;
    file >> p.fClipDistance >> p.oSkylightColor;
    p.bUseAmbientOcclusion = ReadFlag(file);
    file >> p.iAmbientOcclusionQuality >> p.fAmbientOcclusionSurfaceOffset >> p.fAmbientOcclusionDistance;
    p.bAmbientOcclusionUseDistanceAttenuation = ReadFlag(file);
    file >> p.iLightmapResolution >> p.iLightmapCompression >> p.iLightmapSubsampling;
    p.bLightmapUseQuantizer = ReadFlag(file);
    file >> p.iLightmapQuantizerDecimals;
    p.bLightmapUseBlur = ReadFlag(file);
    if (version < 3 || !Has(file, 4)) return true;
    file >> p.fLightmapSurfaceOffset;
    if (version < 4 || !Has(file, 4)) return true;
    file >> p.fAmbientOcclusionAmount;
    if (version >= 7) {
        if (!Has(file, 8)) return true;
        file >> p.fTerrainAmbientOcclusionAmount >> p.fTerrainAmbientOcclusionDistance;
    }
    if (version < 5 || !Has(file, kLayerHeaderBytes)) return true;
    uint16_t count = 0;
    file >> iDefaultLayer >> count;
    if (uint64_t(count) * kMinLayerBytes > file.GetSectionBytesLeft()) {
        Log::WarningF(Log::kLoadSave, "Corrupted editor section: %u layers in %u bytes", unsigned(count),
                      file.GetSectionBytesLeft());
    } else {
        ReadLayers(file, count);
    }
    if (iDefaultLayer >= aLayers.GetCount()) {
        Log::WarningF(Log::kLoadSave, "Editor section names default layer %u of %u: layer 0 is used",
                      unsigned(iDefaultLayer), aLayers.GetCount());
        iDefaultLayer = 0;
    }
    return true;
}

void SceneEditionManager::ReadLayers(File& file, uint16_t count) {
    String name;
    for (uint32_t i = 0; i < count; ++i) {
        if (!Has(file, kMinLayerBytes)) return;
        if (!file.GetSecureString(name, file.GetSectionBytesLeft())) {
            Log::Warning(Log::kLoadSave, "Corrupted editor section: a layer name runs past the section");
            return;
        }
        if (!Has(file, 12)) return;
        GFXColor color;
        uint32_t flags = 0, members = 0;
        file >> color >> flags >> members;
        if (uint64_t(members) * 4 > file.GetSectionBytesLeft()) {
            Log::WarningF(Log::kLoadSave, "Corrupted editor section: %u layer members in %u bytes", members,
                          file.GetSectionBytesLeft());
            return;
        }
        uint16_t index = 0;
        if ((i > 0 || aLayers.IsEmpty()) && !AddLayer(index)) return;  // warned
        Layer& layer = aLayers[index];
        layer.sName = name;
        layer.oColor = ApplyLayerColorRule(color);
        layer.iFlags = flags;
        for (uint32_t m = 0; m < members; ++m) {
            uint32_t id = 0;
            file >> id;
            if (Object* o = pScene ? pScene->GetObject(id) : nullptr) SetObjectLayer(o, index);
        }
    }
}

}  // namespace EngineCore
}  // namespace Tarvex
