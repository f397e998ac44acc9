// The terrain's material, vegetation and road layers: lists, setters, road
// curves, chunk influences and vegetation anchors. The chunk-side keys follow
// the layer indices through removals and vegetation swaps.
#include <cmath>
#include <utility>

#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "EngineCore/HighLevel/Terrain/TerrainMaterialLayer.h"
#include "EngineCore/HighLevel/Terrain/TerrainRoadLayer.h"
#include "EngineCore/HighLevel/Terrain/TerrainVegetationLayer.h"
#include "EngineCore/LowLevel/Core/Log.h"

namespace Tarvex {
namespace EngineCore {

namespace {

// Layers live in three pointer arrays and are known by their position there. A material or
// vegetation influence is stored on two sides: the chunk has a table entry keyed by layer index,
// and the layer has the chunk's index in aChunks plus a mask keyed by chunk. Adding or removing an
// influence updates both sides, and removing a layer lowers the chunk keys above it by one.
// Vegetation anchors sit inside the chunk's entry, so the influence must exist before an anchor
// can be added. Road layers hold curves and have no chunk-side entry here.
template <typename Layer>
bool AppendLayer(Array<Layer*, kMemTagTerrain>& layers, uint32_t& index) {
    if (layers.GetCount() >= Terrain::kNone) return false;
    Layer* layer = TVX_NEW(Layer, kMemTagTerrain);
    if (!layer) {
        Log::Warning(Log::kNone, "Terrain : not enough memory for a new layer");
        return false;
    }
    const uint32_t at = layers.Add(layer);
    if (at == layers.kInvalidIndex) {
        TVX_DELETE(layer);
        return false;
    }
    // The caller's index is written only once the layer is in the list, so a failed call leaves it
    // as it was.
    index = at;
    return true;
}

// Clears the layer's side of an influence: one list entry and the mask. The add methods also use
// it to roll back, when the list entry or the mask may not exist yet, so neither is taken for
// granted.
template <typename Layer>
void RemoveFirst(Layer& layer, uint32_t chunk) {
    for (uint32_t i = 0; i < layer.aChunks.GetCount(); ++i)
        if (layer.aChunks[i] == chunk) {
            layer.aChunks.RemoveAt(i);
            break;
        }
    layer.oMaskMaps.Remove(chunk);
}

// An axis component as a signed byte: clamped to [-1, 1] (NaN as 0) × 127.
inline int8_t PackComponent(float c) {
    // NaN fails both outer comparisons and so ends as 0. The cast in the next step cuts toward
    // zero: 0.5 gives 63.5 and is stored as 63, and -1 gives -127, so -128 does not occur.
    const float k = c >= -1.0f ? (c <= 1.0f ? c : 1.0f) : (c < -1.0f ? -1.0f : 0.0f);
    return int8_t(k * 127.0f);
}

}  // namespace

// ---- Lists ----

bool Terrain::AddMaterialLayer(uint32_t& index) { return AppendLayer(aMaterialLayers, index); }
bool Terrain::AddVegetationLayer(uint32_t& index) { return AppendLayer(aVegetationLayers, index); }
bool Terrain::AddRoadLayer(uint32_t& index) { return AppendLayer(aRoadLayers, index); }

// Works in three steps whose order matters: drop the layer's own keys from its chunks, lower the
// keys of later layers, then delete the layer. The first two read the aChunks lists under the old
// indices, so the array is changed last.
void Terrain::RemoveMaterialLayerAt(uint32_t L) {
    if (L >= aMaterialLayers.GetCount()) return;
    const uint32_t chunks = aChunks.GetCount();
    for (uint32_t c : aMaterialLayers[L]->aChunks)
        if (c < chunks) aChunks[c]->oMaterialInfos.Remove(L);
    // Goes upward so that key M - 1 is already free when M moves down. With L = 1 and four layers,
    // key 1 was dropped above, then 2 becomes 1 and 3 becomes 2; going downward, 3 would meet a
    // key 2 still in use.
    for (uint32_t M = L + 1; M < aMaterialLayers.GetCount(); ++M)
        for (uint32_t c : aMaterialLayers[M]->aChunks) {
            if (c >= chunks) continue;
            auto& table = aChunks[c]->oMaterialInfos;
            uint32_t at;
            if (!table.SearchIndex(M, at)) continue;
            table.RemoveAt(at);
            table.AddEmpty(M - 1);
        }
    TVX_DELETE(aMaterialLayers[L]);
    aMaterialLayers.RemoveAt(L);
}

// Follows the same order as RemoveMaterialLayerAt, but here the chunk entries own anchors, which
// have to travel to the lowered key.
void Terrain::RemoveVegetationLayerAt(uint32_t L) {
    if (L >= aVegetationLayers.GetCount()) return;
    const uint32_t chunks = aChunks.GetCount();
    for (uint32_t c : aVegetationLayers[L]->aChunks)
        if (c < chunks) aChunks[c]->oVegetationInfos.Remove(L);
    for (uint32_t M = L + 1; M < aVegetationLayers.GetCount(); ++M)
        for (uint32_t c : aVegetationLayers[M]->aChunks) {
            if (c >= chunks) continue;
            auto& table = aChunks[c]->oVegetationInfos;
            uint32_t at;
            if (!table.SearchIndex(M, at)) continue;
            // The anchors are taken out before RemoveAt destroys the entry that held them. If the
            // Add below fails, that chunk loses its anchors for this layer and only a warning is
            // logged.
            const TerrainChunk::VegetationInfos entry = std::move(table.GetValueAt(at));
            table.RemoveAt(at);
            if (!table.Add(M - 1, entry))
                Log::Warning(Log::kNone, "Terrain : not enough memory to renumber vegetation anchors");
        }
    TVX_DELETE(aVegetationLayers[L]);
    aVegetationLayers.RemoveAt(L);
}

// Roads need no renumbering: no chunk table in this code is keyed by road index.
void Terrain::RemoveRoadLayerAt(uint32_t index) {
    if (index >= aRoadLayers.GetCount()) return;
    TVX_DELETE(aRoadLayers[index]);
    aRoadLayers.RemoveAt(index);
}

// Taking the last layer each time leaves no later layers, so the renumbering loop in
// RemoveMaterialLayerAt has nothing to do.
void Terrain::RemoveAllMaterialLayers() {
    while (!aMaterialLayers.IsEmpty()) RemoveMaterialLayerAt(aMaterialLayers.GetCount() - 1);
    aMaterialLayers.RemoveAll(true);
}

// Removes from the end for the same reason as the material version, which here also spares moving
// anchors between keys.
void Terrain::RemoveAllVegetationLayers() {
    while (!aVegetationLayers.IsEmpty()) RemoveVegetationLayerAt(aVegetationLayers.GetCount() - 1);
    aVegetationLayers.RemoveAll(true);
}

void Terrain::RemoveAllRoadLayers() {
    while (!aRoadLayers.IsEmpty()) RemoveRoadLayerAt(aRoadLayers.GetCount() - 1);
    aRoadLayers.RemoveAll(true);
}

void Terrain::SwapMaterialLayers(uint32_t a, uint32_t b) {
    if (a >= aMaterialLayers.GetCount() || b >= aMaterialLayers.GetCount()) return;
    std::swap(aMaterialLayers[a], aMaterialLayers[b]);
}

// Exchanges the layers and, in every chunk, the anchors stored under the two indices, so each
// layer keeps its own plants. Equal indices return early, since there is nothing to exchange.
void Terrain::SwapVegetationLayers(uint32_t a, uint32_t b) {
    if (a >= aVegetationLayers.GetCount() || b >= aVegetationLayers.GetCount() || a == b) return;
    for (TerrainChunk* chunk : aChunks) {
        auto& table = chunk->oVegetationInfos;
        TerrainChunk::VegetationInfos* ea = table.GetValue(a);
        TerrainChunk::VegetationInfos* eb = table.GetValue(b);
        // With both keys present the anchor lists trade places and the table's keys stay as they
        // are.
        if (ea && eb) {
            std::swap(ea->aAnchors, eb->aAnchors);
        } else if (ea || eb) {
            // With one key present the entry has to change key. If a = 2 has an entry and b = 5
            // has none, from is 2 and to is 5.
            const uint32_t from = ea ? a : b;
            const uint32_t to = ea ? b : a;
            TerrainChunk::VegetationInfos moved;
            // The anchors are moved out first, because ea and eb point into the table and the
            // entry is gone after Remove.
            moved.aAnchors = std::move((ea ? ea : eb)->aAnchors);
            table.Remove(from);
            if (!table.Add(to, moved))
                Log::Warning(Log::kNone, "Terrain : not enough memory to move vegetation anchors");
        }
    }
    // Each layer object carries its own aChunks and masks to the new position, so those lists
    // match the chunk keys exchanged above.
    std::swap(aVegetationLayers[a], aVegetationLayers[b]);
    // The next update rebuilds both instance lists.
    aVegetationLayers[a]->aVisibleInstances.RemoveAll(true);
    aVegetationLayers[b]->aVisibleInstances.RemoveAll(true);
}

void Terrain::SwapRoadLayers(uint32_t a, uint32_t b) {
    if (a >= aRoadLayers.GetCount() || b >= aRoadLayers.GetCount()) return;
    std::swap(aRoadLayers[a], aRoadLayers[b]);
}

// ---- Setters ----

#define TVX_MATERIAL_SET(i, statement)                            \
    if (TerrainMaterialLayer* layer = GetMaterialLayerAt(i)) { \
        statement;                                                \
    }
// An index for which the lookup gives null makes the setter do nothing, without a report. The
// statement may hold several assignments split by semicolons, but a comma outside parentheses
// would be read as a further macro argument.
#define TVX_VEGETATION_SET(i, statement)                            \
    if (TerrainVegetationLayer* layer = GetVegetationLayerAt(i)) { \
        statement;                                                  \
    }

void Terrain::SetMaterialLayerNameAt(uint32_t i, const String& name) { TVX_MATERIAL_SET(i, layer->sName = name) }
void Terrain::SetMaterialLayerOperatorAt(uint32_t i, Operator op) { TVX_MATERIAL_SET(i, layer->iOperator = op) }
void Terrain::SetMaterialLayerColorAt(uint32_t i, GFXColor color) { TVX_MATERIAL_SET(i, layer->oColor = color) }
void Terrain::SetMaterialLayerAlbedoMapNameAt(uint32_t i, const String& name) {
    TVX_MATERIAL_SET(i, layer->sAlbedoMapName = name)
}
void Terrain::SetMaterialLayerNormalMapNameAt(uint32_t i, const String& name) {
    TVX_MATERIAL_SET(i, layer->sNormalMapName = name)
}
void Terrain::SetMaterialLayerUVScaleAt(uint32_t i, const Vector2& scale) {
    TVX_MATERIAL_SET(i, layer->vUVScale = scale)
}
void Terrain::SetMaterialLayerUVOffsetAt(uint32_t i, const Vector2& offset) {
    TVX_MATERIAL_SET(i, layer->vUVOffset = offset)
}
void Terrain::SetMaterialLayerRelaxingIterationsAt(uint32_t i, uint16_t n) {
    TVX_MATERIAL_SET(i, layer->iRelaxingIterations = n)
}
void Terrain::SetMaterialLayerSlopeRangeAt(uint32_t i, float a, float b, float c, float d) {
    // The four values are stored in the order given; neither their order nor their range is
    // checked here.
    TVX_MATERIAL_SET(i, layer->aSlopeRange[0] = a; layer->aSlopeRange[1] = b; layer->aSlopeRange[2] = c;
                     layer->aSlopeRange[3] = d)
}
void Terrain::SetMaterialLayerHeightRangeAt(uint32_t i, float a, float b, float c, float d) {
    TVX_MATERIAL_SET(i, layer->aHeightRange[0] = a; layer->aHeightRange[1] = b; layer->aHeightRange[2] = c;
                     layer->aHeightRange[3] = d)
}
void Terrain::SetMaterialLayerSoftnessAt(uint32_t i, float f) { TVX_MATERIAL_SET(i, layer->fSoftness = f) }
void Terrain::SetMaterialLayerUseTerrainUVSpaceAt(uint32_t i, bool on) {
    // Only the one flag bit is set or cleared, so the other bits in iFlags survive.
    TVX_MATERIAL_SET(i, layer->iFlags = on ? (layer->iFlags | TerrainMaterialLayer::kFlagUseTerrainUVSpace)
                                           : (layer->iFlags & ~TerrainMaterialLayer::kFlagUseTerrainUVSpace))
}
void Terrain::SetMaterialLayerDisappearUnderRoadsAt(uint32_t i, bool on) {
    TVX_MATERIAL_SET(i, layer->iFlags = on ? (layer->iFlags | TerrainMaterialLayer::kFlagDisappearUnderRoads)
                                           : (layer->iFlags & ~TerrainMaterialLayer::kFlagDisappearUnderRoads))
}

void Terrain::SetVegetationLayerTypeAt(uint32_t i, uint8_t type) { TVX_VEGETATION_SET(i, layer->iType = type) }
void Terrain::SetVegetationLayerMeshModelAt(uint32_t i, ObjectModel* model) {
    // Goes through the layer's own setter instead of assigning a field, unlike the plain values
    // around it; the grass texture below is handled the same way.
    TVX_VEGETATION_SET(i, layer->SetMeshModel(model))
}
void Terrain::SetVegetationLayerGrassTextureAt(uint32_t i, Resource* texture) {
    TVX_VEGETATION_SET(i, layer->SetGrassTexture(texture))
}
void Terrain::SetVegetationLayerGrassColorAt(uint32_t i, GFXColor color) {
    TVX_VEGETATION_SET(i, layer->oGrassColor = color)
}
void Terrain::SetVegetationLayerGrassSizeAt(uint32_t i, const Vector2& size) {
    TVX_VEGETATION_SET(i, layer->vGrassSize = size)
}
void Terrain::SetVegetationLayerScaleRandomFactorAt(uint32_t i, float f) {
    TVX_VEGETATION_SET(i, layer->fScaleRandomFactor = f)
}
void Terrain::SetVegetationLayerGrassViewDistanceAt(uint32_t i, float f) {
    TVX_VEGETATION_SET(i, layer->fViewDistance = f)
}
void Terrain::SetVegetationLayerGrassAlphaRefAt(uint32_t i, float f) { TVX_VEGETATION_SET(i, layer->fAlphaRef = f) }
void Terrain::SetVegetationLayerGrassDensityAt(uint32_t i, float f) { TVX_VEGETATION_SET(i, layer->fDensity = f) }
void Terrain::SetVegetationLayerGrassWindAmplitudeAt(uint32_t i, float f) {
    TVX_VEGETATION_SET(i, layer->fWindAmplitude = f)
}
void Terrain::SetVegetationLayerGrassWindSpeedAt(uint32_t i, float f) {
    TVX_VEGETATION_SET(i, layer->fWindSpeed = f)
}
void Terrain::SetVegetationLayerGrassAlbedoMapMixAt(uint32_t i, float f) {
    TVX_VEGETATION_SET(i, layer->fAlbedoMapMix = f)
}
void Terrain::SetVegetationLayerGrassLightMapMixAt(uint32_t i, float f) {
    TVX_VEGETATION_SET(i, layer->fLightMapMix = f)
}
void Terrain::SetVegetationLayerGrassSlopeRangeAt(uint32_t i, float a, float b, float c, float d) {
    TVX_VEGETATION_SET(i, layer->aSlopeRange[0] = a; layer->aSlopeRange[1] = b; layer->aSlopeRange[2] = c;
                       layer->aSlopeRange[3] = d)
}
void Terrain::SetVegetationLayerGrassHeightRangeAt(uint32_t i, float a, float b, float c, float d) {
    TVX_VEGETATION_SET(i, layer->aHeightRange[0] = a; layer->aHeightRange[1] = b; layer->aHeightRange[2] = c;
                       layer->aHeightRange[3] = d)
}

#undef TVX_MATERIAL_SET
#undef TVX_VEGETATION_SET

void Terrain::SetRoadLayerNameAt(uint32_t i, const String& name) {
    if (TerrainRoadLayer* layer = GetRoadLayerAt(i)) layer->sName = name;
}
void Terrain::SetRoadLayerInnerWidthAt(uint32_t i, float width) {
    if (TerrainRoadLayer* layer = GetRoadLayerAt(i)) layer->fInnerWidth = width;
}
void Terrain::SetRoadLayerOuterWidthAt(uint32_t i, float width) {
    if (TerrainRoadLayer* layer = GetRoadLayerAt(i)) layer->fOuterWidth = width;
}

// ---- Road curves ----

bool Terrain::AddRoadLayerCurveAt(uint32_t layer, uint32_t& curve) {
    TerrainRoadLayer* road = GetRoadLayerAt(layer);
    // False means either that there is no such layer or that the curve could not be added; without
    // a layer, curve is left untouched.
    return road && road->AddCurve(curve);
}

void Terrain::RemoveRoadLayerCurveAt(uint32_t layer, uint32_t curve) {
    if (TerrainRoadLayer* road = GetRoadLayerAt(layer)) road->RemoveCurveAt(curve);
}

bool Terrain::AddRoadLayerCurvePointAt(uint32_t layer, uint32_t curve, const Vector3& point) {
    TerrainRoadLayer* road = GetRoadLayerAt(layer);
    // The layer and then the curve are looked up, and a null at either step ends in false; the two
    // methods below do nothing in that case.
    Curve3* c = road ? road->GetCurveAt(curve) : nullptr;
    return c && c->AddPoint(point);
}

void Terrain::SetRoadLayerCurvePointAt(uint32_t layer, uint32_t curve, uint32_t point, const Vector3& value) {
    TerrainRoadLayer* road = GetRoadLayerAt(layer);
    if (Curve3* c = road ? road->GetCurveAt(curve) : nullptr) c->SetPointAt(point, value);
}

void Terrain::RemoveRoadLayerCurvePointAt(uint32_t layer, uint32_t curve, uint32_t point) {
    TerrainRoadLayer* road = GetRoadLayerAt(layer);
    if (Curve3* c = road ? road->GetCurveAt(curve) : nullptr) c->RemovePointAt(point);
}

// ---- Chunk influences ----

bool Terrain::AddChunkMaterialLayerInfluence(uint32_t chunk, uint32_t layer) {
    TerrainChunk* c = GetChunkAt(chunk);
    TerrainMaterialLayer* l = GetMaterialLayerAt(layer);
    if (!c || !l) return false;
    uint32_t at;
    if (c->oMaterialInfos.SearchIndex(layer, at)) return false;
    if (!c->oMaterialInfos.AddEmpty(layer)) return false;
    // The layer may already list the chunk although the chunk had no entry. Then only the chunk's
    // side was missing, and the existing mask is kept.
    if (l->ListsChunk(chunk)) return true;
    // If the list append fails, the mask is not attempted. RemoveFirst copes with both cases, and
    // the chunk's new entry is removed so that no half-made influence stays behind.
    if (l->aChunks.Add(chunk) == l->aChunks.kInvalidIndex || !l->oMaskMaps.AddEmpty(chunk)) {
        RemoveFirst(*l, chunk);
        c->oMaterialInfos.Remove(layer);
        return false;
    }
    return true;
}

// Mirrors the material version. The new entry starts without anchors, and AddChunkVegetationAnchor
// needs it to be there.
bool Terrain::AddChunkVegetationLayerInfluence(uint32_t chunk, uint32_t layer) {
    TerrainChunk* c = GetChunkAt(chunk);
    TerrainVegetationLayer* l = GetVegetationLayerAt(layer);
    if (!c || !l) return false;
    uint32_t at;
    if (c->oVegetationInfos.SearchIndex(layer, at)) return false;
    if (!c->oVegetationInfos.AddEmpty(layer)) return false;
    if (l->ListsChunk(chunk)) return true;
    if (l->aChunks.Add(chunk) == l->aChunks.kInvalidIndex || !l->oMaskMaps.AddEmpty(chunk)) {
        RemoveFirst(*l, chunk);
        c->oVegetationInfos.Remove(layer);
        return false;
    }
    return true;
}

void Terrain::RemoveChunkMaterialLayerInfluence(uint32_t chunk, uint32_t layer) {
    TerrainMaterialLayer* l = GetMaterialLayerAt(layer);
    if (!l) return;
    // The chunk is optional: when the index finds none, the layer's list entry and mask are still
    // cleared.
    if (TerrainChunk* c = GetChunkAt(chunk)) c->oMaterialInfos.Remove(layer);
    RemoveFirst(*l, chunk);
}

void Terrain::RemoveChunkVegetationLayerInfluence(uint32_t chunk, uint32_t layer) {
    TerrainVegetationLayer* l = GetVegetationLayerAt(layer);
    if (!l) return;
    // Removing the entry also discards the anchors stored in it, so adding the influence again
    // starts with an empty list.
    if (TerrainChunk* c = GetChunkAt(chunk)) c->oVegetationInfos.Remove(layer);
    RemoveFirst(*l, chunk);
}

// ---- Anchors ----

bool Terrain::AddChunkVegetationAnchor(uint32_t chunk, uint32_t layer, const Vector3& position,
                                       const Vector3& axis0, const Vector3& axis1, const Vector3& axis2,
                                       float scale, GFXColor color) {
    TerrainChunk* c = GetChunkAt(chunk);
    TerrainChunk::VegetationInfos* entry = c ? c->oVegetationInfos.GetValue(layer) : nullptr;
    // Anchors are accepted only where the chunk already has an entry for this layer; the call does
    // not create one.
    if (!entry) return false;
    TerrainChunk::EntityAnchor a;
    a.vPosition = position;
    const Vector3* axes[3] = {&axis0, &axis1, &axis2};
    // The axes are stored one after another as x, y, z, three signed bytes each: axis1.y, for
    // example, goes to element 1 * 3 + 1 = 4. They are not normalised here, so a component beyond
    // 1 is clamped by itself, which can change the axis direction.
    for (int k = 0; k < 3; ++k) {
        a.aAxes[k * 3 + 0] = PackComponent(axes[k]->x);
        a.aAxes[k * 3 + 1] = PackComponent(axes[k]->y);
        a.aAxes[k * 3 + 2] = PackComponent(axes[k]->z);
    }
    // A NaN scale fails the first comparison and becomes 0, so the conversion to an integer below
    // stays within 0 to 255.
    const float s = scale >= 0.0f ? (scale <= 1.0f ? scale : 1.0f) : 0.0f;
    // The scale takes the place of the colour's low byte, whose old value is lost. With colour
    // 0x11223344 and scale 0.5, 127.5 is cut to 127 and the stored value is 0x1122337F. Scales
    // above 1 cannot be kept.
    a.oColor = GFXColor((color.GetValue() & 0xFFFFFF00u) | uint32_t(s * 255.0f));
    return entry->aAnchors.Add(a) != entry->aAnchors.kInvalidIndex;
}

// Empties the anchor list but leaves the entry, so the influence remains and new anchors can be
// added at once.
void Terrain::ClearChunkVegetationAnchorList(uint32_t chunk, uint32_t layer) {
    TerrainChunk* c = GetChunkAt(chunk);
    if (TerrainChunk::VegetationInfos* entry = c ? c->oVegetationInfos.GetValue(layer) : nullptr)
        entry->aAnchors.RemoveAll(false);
}

}  // namespace EngineCore
}  // namespace Tarvex
