// The terrain's geometry modifiers: editing records (operation, ranges,
// parameters, up to two resources, affected chunks with their masks) that an
// editing host keeps on the terrain. The terrain stores, saves and frees them;
// it never applies them to the chunks.
#include <cassert>

#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "EngineCore/LowLevel/Core/Log.h"

namespace Tarvex {
namespace EngineCore {

// Editing records sit in aModifiers and are addressed by position, so removing one shifts the
// indices of those after it. The setters reach a record through TVX_MODIFIER and store plain
// values as given. A record holds a reference on its resources until they are replaced or the
// record is removed. Affected chunks are kept twice, in a list and in a mask map keyed by chunk,
// and the add and remove methods keep the two in step.
bool Terrain::AddGeometryModifier(uint32_t& index) {
    if (aModifiers.GetCount() >= kNone) return false;
    GeometryModifier* modifier = TVX_NEW(GeometryModifier, kMemTagTerrain);
    if (!modifier) {
        Log::Warning(Log::kNone, "Terrain : not enough memory for a new geometry modifier");
        return false;
    }
    const uint32_t at = aModifiers.Add(modifier);
    if (at == aModifiers.kInvalidIndex) {
        TVX_DELETE(modifier);
        return false;
    }
    index = at;
    return true;
}

void Terrain::RemoveGeometryModifierAt(uint32_t index) {
    if (index >= aModifiers.GetCount()) return;
    GeometryModifier* modifier = aModifiers[index];
    // Gives back the references taken in SetGeometryModifierResourceAt; an empty slot is null and
    // is skipped.
    for (Resource*& resource : modifier->aResources) {
        if (resource) resource->Release();
        resource = nullptr;
    }
    TVX_DELETE(modifier);
    aModifiers.RemoveAt(index);
}

// Goes from the last record to the first, so no remaining record changes its index on the way.
void Terrain::RemoveAllGeometryModifiers() {
    while (!aModifiers.IsEmpty()) RemoveGeometryModifierAt(aModifiers.GetCount() - 1);
    aModifiers.RemoveAll(true);
}

// The assert is the only range check and is gone when NDEBUG is defined, so callers must pass an
// index below the count.
#define TVX_MODIFIER(i) (assert((i) < aModifiers.GetCount()), *aModifiers[i])

void Terrain::SetGeometryModifierTypeAt(uint32_t i, uint8_t type) { TVX_MODIFIER(i).iType = type; }
void Terrain::SetGeometryModifierOperatorTypeAt(uint32_t i, uint8_t type) { TVX_MODIFIER(i).iOperatorType = type; }
void Terrain::SetGeometryModifierAmountAt(uint32_t i, float v) { TVX_MODIFIER(i).fAmount = v; }
void Terrain::SetGeometryModifierSoftnessAt(uint32_t i, float v) { TVX_MODIFIER(i).fSoftness = v; }
void Terrain::SetGeometryModifierHeightMinAt(uint32_t i, float v) { TVX_MODIFIER(i).fHeightMin = v; }
void Terrain::SetGeometryModifierHeightMaxAt(uint32_t i, float v) { TVX_MODIFIER(i).fHeightMax = v; }
void Terrain::SetGeometryModifierDotMinAt(uint32_t i, float v) { TVX_MODIFIER(i).fDotMin = v; }
void Terrain::SetGeometryModifierDotMaxAt(uint32_t i, float v) { TVX_MODIFIER(i).fDotMax = v; }

void Terrain::SetGeometryModifierParameterAt(uint32_t i, uint8_t slot, float v) {
    assert(slot < 8);
    TVX_MODIFIER(i).aParameters[slot] = v;
}

void Terrain::SetGeometryModifierResourceAt(uint32_t i, uint8_t slot, Resource* resource) {
    assert(slot < 2);
    Resource*& held = TVX_MODIFIER(i).aResources[slot];
    // Without this test, setting the held resource again could release its last reference before
    // AddRef runs.
    if (held == resource) return;
    if (held) held->Release();
    held = resource;
    if (held) held->AddRef();
}

void Terrain::AddGeometryModifierAffectedChunkAt(uint32_t i, uint32_t chunk) {
    GeometryModifier& m = TVX_MODIFIER(i);
    uint32_t at;
    // The mask map serves as the duplicate test, so a chunk is listed at most once.
    if (m.oMaskMaps.SearchIndex(chunk, at)) return;
    if (m.aAffectedChunks.Add(chunk) == m.aAffectedChunks.kInvalidIndex) return;
    // If no mask can be made, the entry just appended is taken off again, leaving list and map in
    // agreement.
    if (!m.oMaskMaps.AddEmpty(chunk)) m.aAffectedChunks.RemoveAt(m.aAffectedChunks.GetCount() - 1);
}

void Terrain::RemoveGeometryModifierAffectedChunkAt(uint32_t i, uint32_t chunk) {
    GeometryModifier& m = TVX_MODIFIER(i);
    // Stopping at the first match is enough, because adding refuses duplicates.
    for (uint32_t k = 0; k < m.aAffectedChunks.GetCount(); ++k)
        if (m.aAffectedChunks[k] == chunk) {
            m.aAffectedChunks.RemoveAt(k);
            break;
        }
    m.oMaskMaps.Remove(chunk);
}

void Terrain::RemoveGeometryModifierAllAffectedChunksAt(uint32_t i) {
    GeometryModifier& m = TVX_MODIFIER(i);
    m.aAffectedChunks.RemoveAll(false);
    m.oMaskMaps.RemoveAll(false);
}

#undef TVX_MODIFIER

}  // namespace EngineCore
}  // namespace Tarvex
