// The terrain block of the scene file: the version byte, then the chunks, the
// geometry modifiers, the material, vegetation and road layers and the chunk
// tree, each in a section, then the flags. Every version from 4 on is read;
// the newest (35) is written.
//
// The block arrives in downloaded packs, so the reader trusts nothing: each
// count is bounded by the bytes its section has left divided by the smallest
// record of its kind, and every chunk or layer index in a record is checked
// against the counts read before it; what fails gets one warning per record
// and the rest of the block still loads.
#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "EngineCore/HighLevel/Terrain/TerrainMaterialLayer.h"
#include "EngineCore/HighLevel/Terrain/TerrainRoadLayer.h"
#include "EngineCore/HighLevel/Terrain/TerrainVegetationLayer.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

namespace Tarvex {
namespace EngineCore {

namespace {

// The smallest record of each kind, in bytes (oldest version, empty names
// and lists): what a count can at most describe.
constexpr uint32_t kMinChunkBytes = 59;     // flags, position, box, map header, 2 names, entries
// 1 + 1 + 13 × 4 + 2 = 56. Flags, softness and resource slots are left out because the oldest
// records lack them.
constexpr uint32_t kMinModifierBytes = 56;  // type, operator, 13 floats, affected count
constexpr uint32_t kMinMaterialBytes = 28;
constexpr uint32_t kMinVegetationBytes = 28;
constexpr uint32_t kMinRoadBytes = 26;
constexpr uint32_t kMaxResourceNameLength = 1024;
// Largest value a uint16_t field can hold; it limits both counts and chunk indices.
constexpr uint32_t k16Bits = 0xFFFF;

// Version steps of the block.
constexpr uint8_t kFirstWithColours = 4;
// The loaders compare with >=, so each of these constants is the first version whose block holds
// the field or section.
constexpr uint8_t kFirstWithModifierResources = 10;
constexpr uint8_t kFirstWithChunkBox = 11;
constexpr uint8_t kFirstWithTree = 12;
constexpr uint8_t kFirstWithModifierMasks = 13;
constexpr uint8_t kFirstWithSoftness = 14;
constexpr uint8_t kFirstWithFlags = 17;
constexpr uint8_t kFirstWithModifierFlags = 19;
// Blocks below this version get the dynamic lighting flag whatever their stored flags say.
constexpr uint8_t kFirstWithoutForcedLighting = 22;
constexpr uint8_t kFirstWithEmissive = 26;
constexpr uint8_t kFirstWithChunkSize = 31;
constexpr uint8_t kFirstWithRoads = 32;
constexpr uint8_t kFirstWithChunkTextureSize = 34;

// Enters a section that must lie inside what is left; false (with a warning)
// when it does not, the stream then past it.
bool EnterSection(File& file, const char* what) {
    // The section's own 4 leading bytes must be there before it can be opened.
    if (file.GetSectionBytesLeft() < 4) {
        Log::WarningF(Log::kLoadSave, "Terrain block ends before its %s section", what);
        return false;
    }
    // What the content may take at most: with 100 bytes left, a section of 96 passes and one of 97
    // is refused.
    const uint32_t left = file.GetSectionBytesLeft() - 4;
    if (!file.BeginReadSection()) return false;
    if (file.GetCurrentSectionSize() > left) {
        Log::WarningF(Log::kLoadSave, "Corrupted terrain %s section", what);
        // The section is already open here, so it must be closed before leaving; callers close it
        // only after a true result.
        file.EndReadSection();
        return false;
    }
    return true;
}

// Whether `count` records of at least `bytes` each can be in what is left.
bool CountFits(File& file, uint32_t count, uint32_t bytes, const char* what) {
    // Dividing the bytes left avoids a product of count and bytes that could wrap in 32 bits. With
    // 590 bytes left and 59 per chunk, 10 chunks pass and 11 do not. The error test comes first,
    // so a count from a failed read is not accepted.
    if (!file.HasError() && count <= file.GetSectionBytesLeft() / bytes) return true;
    Log::WarningF(Log::kLoadSave, "Terrain block : %u %s cannot fit in %u bytes; the section is skipped", count, what,
                  file.GetSectionBytesLeft());
    return false;
}

// Drops the layer's chunks at or past the chunk count; how many went.
template <typename Layer>
uint32_t DropChunksPast(Layer& layer, uint32_t chunks) {
    uint32_t dropped = 0;
    // Runs from the end, so that removing entry k disturbs only positions already checked. An
    // empty list ends at the first test, before k is used.
    for (uint32_t k = layer.aChunks.GetCount(); k-- > 0;) {
        const uint32_t c = layer.aChunks[k];
        if (c < chunks) continue;
        // Mask and list entry go together, which keeps the list and the table keys equal.
        layer.oMaskMaps.Remove(c);
        layer.aChunks.RemoveAt(k);
        ++dropped;
    }
    return dropped;
}

template <typename Layer>
bool ChunksFit16Bits(const Layer& layer) {
    // Both the number of chunks and each index are stored in 16 bits, so both are tested.
    if (layer.aChunks.GetCount() > k16Bits) return false;
    for (uint32_t c : layer.aChunks)
        if (c > k16Bits) return false;
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Save

bool Terrain::CountsFit16Bits() const {
    const char* what = nullptr;
    uint32_t value = 0;
    // Keeps only the first value that is too large; once what is set, later calls change nothing,
    // and the error names that one.
    auto check = [&](uint32_t v, const char* name) {
        if (!what && v > k16Bits) {
            what = name;
            value = v;
        }
    };
    check(aChunks.GetCount(), "chunks");
    check(aModifiers.GetCount(), "geometry modifiers");
    check(aMaterialLayers.GetCount(), "material layers");
    check(aVegetationLayers.GetCount(), "vegetation layers");
    check(aRoadLayers.GetCount(), "road layers");
    for (const GeometryModifier* m : aModifiers) {
        check(m->aAffectedChunks.GetCount(), "affected chunks of a geometry modifier");
        for (uint32_t c : m->aAffectedChunks) check(c, "an affected chunk index");
    }
    // ChunksFit16Bits can fail on an index while the count is small. A failing layer lists at
    // least one chunk, so count + 65535 is at least 65536 and the check is sure to fire.
    for (const TerrainMaterialLayer* l : aMaterialLayers)
        if (!what && !ChunksFit16Bits(*l)) check(l->aChunks.GetCount() + k16Bits, "chunks of a material layer");
    for (const TerrainVegetationLayer* l : aVegetationLayers)
        if (!what && !ChunksFit16Bits(*l)) check(l->aChunks.GetCount() + k16Bits, "chunks of a vegetation layer");
    if (!what) return true;
    Log::ErrorF(Log::kLoadSave, "Terrain not saved : %u %s do not fit in the block's 16 bits", value, what);
    return false;
}

bool Terrain::Save(File& file) {
    // Tested before the version byte, so a refused terrain writes nothing at all.
    if (!CountsFit16Bits()) return false;
    file << kBlockVersion;
    // The sections follow the order in which Load reads them. A failed section does not stop the
    // later ones; &= only gathers the results.
    bool ok = SaveChunks(file);
    ok &= SaveGeometryModifiers(file);
    ok &= SaveTerrainMaterialLayers(file);
    ok &= SaveTerrainVegetationLayers(file);
    ok &= SaveTerrainRoadLayers(file);
    ok &= SaveChunkTree(file);
    file << iFlags;
    return ok && !file.HasError();
}

bool Terrain::SaveChunks(File& file) {
    if (!file.BeginWriteSection()) return false;
    // Saving changes the terrain: the box is brought up to date because it is written ahead of the
    // chunks, and the borders are unified before any chunk is written.
    ComputeBoundingBox();
    UnifyChunksBorders();
    file << oBox.vMin << oBox.vMax << uint16_t(aChunks.GetCount()) << iColumns << iRows << iChunkSize
         << iChunkTextureSize;
    const bool border = (iFlags & kFlagBorderNormals) != 0;
    for (TerrainChunk* c : aChunks) {
        TerrainGeometryMap& map = c->oGeometryMap;
        // The terrain's flag is copied into each map, set or cleared, so the saved chunks agree
        // with it; the map's other flags stay.
        map.SetFlags(border ? uint8_t(map.GetFlags() | TerrainGeometryMap::kFlagBorderNormals)
                            : uint8_t(map.GetFlags() & ~TerrainGeometryMap::kFlagBorderNormals));
        c->Save(file);
    }
    return file.EndWriteSection();
}

bool Terrain::SaveGeometryModifiers(File& file) {
    if (!file.BeginWriteSection()) return false;
    file << uint16_t(aModifiers.GetCount());
    for (GeometryModifier* m : aModifiers) {
        file << m->iType << m->iOperatorType << m->iFlags << m->fAmount << m->fSoftness << m->fHeightMin
             << m->fHeightMax << m->fDotMin << m->fDotMax;
        for (float p : m->aParameters) file << p;
        for (const Resource* r : m->aResources) {
            // Type 0 marks an empty slot and has no name after it; Load relies on this to find the
            // next slot.
            file << uint8_t(r ? uint32_t(r->GetType()) : 0u);
            if (r) file << r->GetName();
        }
        file << uint16_t(m->aAffectedChunks.GetCount());
        for (uint32_t chunk : m->aAffectedChunks) {
            file << uint16_t(chunk);
            if (TerrainMaskMap* mask = m->oMaskMaps.GetValue(chunk))
                mask->Save(file);
            else
                file << uint8_t(0);  // an empty mask keeps readers in step
        }
    }
    return file.EndWriteSection();
}

bool Terrain::SaveTerrainMaterialLayers(File& file) {
    if (!file.BeginWriteSection()) return false;
    // The four colours stand before the layer count. Load expects the first of them only from
    // version 26 on.
    file << oEmissive << oAmbient << oDiffuse << oSpecular << uint16_t(aMaterialLayers.GetCount());
    for (TerrainMaterialLayer* l : aMaterialLayers) l->Save(file);
    return file.EndWriteSection();
}

bool Terrain::SaveTerrainVegetationLayers(File& file) {
    if (!file.BeginWriteSection()) return false;
    file << uint16_t(aVegetationLayers.GetCount());
    for (TerrainVegetationLayer* l : aVegetationLayers) l->Save(file);
    return file.EndWriteSection();
}

bool Terrain::SaveTerrainRoadLayers(File& file) {
    if (!file.BeginWriteSection()) return false;
    file << uint16_t(aRoadLayers.GetCount());
    for (TerrainRoadLayer* l : aRoadLayers) l->Save(file);
    return file.EndWriteSection();
}

bool Terrain::SaveChunkTree(File& file) {
    if (!file.BeginWriteSection()) return false;
    oChunkTree.Save(file);
    return file.EndWriteSection();
}

// ---------------------------------------------------------------------------
// Load

bool Terrain::Load(File& file) {
    uint8_t version = 0;
    file >> version;
    if (file.HasError()) {
        Log::Warning(Log::kLoadSave, "Terrain block : no version byte");
        return false;
    }
    if (version > kBlockVersion) {
        Log::WarningF(Log::kLoadSave, "Terrain block of version %u read as version %u", unsigned(version),
                      unsigned(kBlockVersion));
        // From here on the version selects the newest layout this reader knows.
        version = kBlockVersion;
    }
    // The chunks must come first: the loaders of modifiers, material and vegetation layers check
    // indices against the chunk count, and the layer loaders add entries to the chunks. A section
    // that fails does not stop the next.
    LoadChunks(file, version);
    LoadGeometryModifiers(file, version);
    LoadTerrainMaterialLayers(file, version);
    LoadTerrainVegetationLayers(file, version);
    if (version >= kFirstWithRoads) LoadTerrainRoadLayers(file, version);
    // Replaces the stored box with one computed from the chunks that were really loaded, before
    // the tree is loaded or built.
    ComputeBoundingBox();
    // Blocks before version 12 have no tree section, so the tree is built from the terrain
    // instead.
    if (version >= kFirstWithTree)
        LoadChunkTree(file, version);
    else
        oChunkTree.Build(this);
    // Older blocks leave iFlags as it was.
    if (version >= kFirstWithFlags) file >> iFlags;
    // Comes after the flags are read, so a block of versions 17 to 21 cannot clear this bit.
    if (version < kFirstWithoutForcedLighting) iFlags |= kFlagDynamicLighting;
    // Chunks are read before the vegetation layers, so their layer keys can be checked only now
    // that the number of layers is known.
    DropUnknownVegetationKeys();
    Log::MessageF(Log::kLoadSave, "Terrain loaded (%d chunks, %d nodes, %d levels)", int(aChunks.GetCount()),
                  int(oChunkTree.GetNodeCount()), int(oChunkTree.GetTotalDepth()));
    return true;
}

bool Terrain::LoadChunks(File& file, uint8_t v) {
    if (!EnterSection(file, "chunks")) return false;
    uint16_t count = 0;
    // These blocks hold only the count; the box is computed once the chunks are in.
    if (v < kFirstWithChunkBox) {
        file >> count;
    } else {
        file >> oBox.vMin >> oBox.vMax >> count >> iColumns >> iRows;
        if (v >= kFirstWithChunkSize) {
            uint8_t size = kDefaultChunkSize;
            file >> size;
            // Applied before the first AddChunk below; after a failed read the present size stays.
            if (!file.HasError()) SetChunkSize(size);
        }
        if (v >= kFirstWithChunkTextureSize) file >> iChunkTextureSize;
    }
    if (CountFits(file, count, kMinChunkBytes, "chunks")) {
        const uint32_t needed = aChunks.GetCount() + count;
        // Grow takes the extra room, not the total. With 10 chunks, a capacity of 16 and 20 more
        // to come, needed is 30 and the list grows by 14.
        if (aChunks.GetCapacity() < needed) aChunks.Grow(needed - aChunks.GetCapacity());
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t at;
            if (!AddChunk(at)) {
                Log::WarningF(Log::kLoadSave, "Terrain block : no room for chunk %u; the rest are dropped", i);
                break;
            }
            // The chunk that fails stays in the list; only those after it are dropped.
            if (!aChunks[at]->Load(file, v)) {
                // The stream is out of step: what follows is not a chunk.
                Log::WarningF(Log::kLoadSave, "Terrain block : chunk %u is damaged; the %u after it are dropped", i,
                              unsigned(count - i - 1));
                break;
            }
        }
    }
    // Also reached after a break or a refused count, so that the next section can be entered.
    file.EndReadSection();
    if (v < kFirstWithChunkBox) ComputeBoundingBox();
    return true;
}

bool Terrain::LoadGeometryModifiers(File& file, uint8_t v) {
    if (!EnterSection(file, "geometry modifiers")) return false;
    uint16_t count = 0;
    file >> count;
    ResourceFactory* factory = Resource::GetFactory();
    // The number of chunks really held, not the count in the stream: an index of a chunk dropped
    // on the way in counts as out of range.
    const uint32_t chunks = aChunks.GetCount();
    const bool withMasks = v >= kFirstWithModifierMasks;
    // Records differ in length, so the remaining count is tested again before each one. After the
    // last, count - i is 0, which fits unless the stream has an error, and i < count ends the
    // loop.
    for (uint32_t i = 0; CountFits(file, count - i, kMinModifierBytes, "geometry modifiers") && i < count; ++i) {
        uint32_t at;
        if (!AddGeometryModifier(at)) break;
        GeometryModifier& m = *aModifiers[at];
        file >> m.iType >> m.iOperatorType;
        // Fields the version lacks keep the values the new modifier was made with.
        if (v >= kFirstWithModifierFlags) file >> m.iFlags;
        file >> m.fAmount;
        if (v >= kFirstWithSoftness) file >> m.fSoftness;
        file >> m.fHeightMin >> m.fHeightMax >> m.fDotMin >> m.fDotMax;
        for (float& p : m.aParameters) file >> p;
        if (v >= kFirstWithModifierResources) {
            for (Resource*& slot : m.aResources) {
                // Starts at 0, so a failed read leaves the slot looking empty.
                uint8_t type = 0;
                file >> type;
                if (!type) continue;
                String name;
                if (!file.GetSecureString(name, kMaxResourceNameLength)) break;
                // The name has been read by now, so the stream moves on even when no factory
                // exists and the slot becomes null.
                slot = factory && !file.HasError() ? factory->GetResource(Resource::Type(type), name) : nullptr;
            }
        }
        uint16_t affected = 0;
        file >> affected;
        // An entry is a 16-bit index, plus at least the mask's size byte from version 13 on: 3
        // bytes or 2. On failure the start of the next modifier is unknown, so the loop ends.
        if (!CountFits(file, affected, withMasks ? 3 : 2, "affected chunks")) break;
        uint32_t dropped = 0;
        bool damaged = false;
        for (uint32_t k = 0; k < affected && !damaged; ++k) {
            uint16_t chunk = 0;
            file >> chunk;
            uint32_t index;
            // Takes the mask of an entry that is not kept: a chunk out of range, or one listed
            // twice. For a repeated chunk the first mask therefore stays, and the repeat is not
            // counted as dropped.
            TerrainMaskMap scratch;
            TerrainMaskMap* mask = &scratch;
            if (chunk >= chunks) {
                ++dropped;  // its mask is still read: the stream stays in step
            } else if (!m.oMaskMaps.SearchIndex(chunk, index)) {
                // List and table must gain the same chunk; if either addition fails, the modifier
                // counts as damaged.
                if (m.aAffectedChunks.Add(chunk) == m.aAffectedChunks.kInvalidIndex || !m.oMaskMaps.AddEmpty(chunk)) {
                    damaged = true;
                    break;
                }
                mask = m.oMaskMaps.GetValue(chunk);
            }
            // Before version 13 no mask follows, so the new one stays empty and reads as full
            // coverage.
            if (withMasks && !mask->Load(file)) damaged = true;
        }
        if (dropped)
            Log::WarningF(Log::kLoadSave, "Terrain block : geometry modifier %u lists %u chunks past the %u chunks; dropped",
                          i, dropped, chunks);
        // The damaged modifier itself stays in the terrain with what was read.
        if (damaged || file.HasError()) {
            Log::WarningF(Log::kLoadSave, "Terrain block : geometry modifier %u is damaged; the rest are skipped", i);
            break;
        }
    }
    file.EndReadSection();
    return true;
}

bool Terrain::LoadTerrainMaterialLayers(File& file, uint8_t v) {
    if (!EnterSection(file, "material layers")) return false;
    if (v >= kFirstWithColours) {
        // Blocks of versions 4 to 25 start with the ambient colour and leave oEmissive unchanged.
        if (v >= kFirstWithEmissive) file >> oEmissive;
        file >> oAmbient >> oDiffuse >> oSpecular;
    }
    uint16_t count = 0;
    file >> count;
    const uint32_t chunks = aChunks.GetCount();
    // One test for the whole list, using the smallest layer; each layer's Load then checks its own
    // chunk entries.
    if (CountFits(file, count, kMinMaterialBytes, "material layers")) {
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t at;
            if (!AddMaterialLayer(at)) break;
            TerrainMaterialLayer& layer = *aMaterialLayers[at];
            // The result is kept for later because even a layer that failed may already list
            // chunks past the end, and those must go first.
            const bool read = layer.Load(file, v);
            if (const uint32_t dropped = DropChunksPast(layer, chunks))
                Log::WarningF(Log::kLoadSave, "Terrain block : material layer %u lists %u chunks past the %u chunks; dropped",
                              i, dropped, chunks);
            // The layer stays in the terrain, but no chunk gets an entry for it.
            if (!read) continue;
            for (uint32_t c : layer.aChunks) {
                uint32_t index;
                // Indexing aChunks by c is valid because DropChunksPast has removed the indices at
                // or past the count. An entry the chunk already has for this layer is kept.
                if (!aChunks[c]->oMaterialInfos.SearchIndex(at, index)) aChunks[c]->oMaterialInfos.AddEmpty(at);
            }
        }
    }
    file.EndReadSection();
    return true;
}

bool Terrain::LoadTerrainVegetationLayers(File& file, uint8_t v) {
    if (!EnterSection(file, "vegetation layers")) return false;
    uint16_t count = 0;
    file >> count;
    const uint32_t chunks = aChunks.GetCount();
    if (CountFits(file, count, kMinVegetationBytes, "vegetation layers")) {
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t at;
            if (!AddVegetationLayer(at)) break;
            TerrainVegetationLayer& layer = *aVegetationLayers[at];
            // Handled as for material layers: out-of-range chunks are dropped before the result is
            // looked at.
            const bool read = layer.Load(file, v);
            if (const uint32_t dropped = DropChunksPast(layer, chunks))
                Log::WarningF(Log::kLoadSave,
                              "Terrain block : vegetation layer %u lists %u chunks past the %u chunks; dropped", i,
                              dropped, chunks);
            if (!read) continue;
            for (uint32_t c : layer.aChunks) {
                uint32_t index;
                // Only a missing entry is added, so that one the chunk already holds under this
                // layer index is not replaced.
                if (!aChunks[c]->oVegetationInfos.SearchIndex(at, index)) aChunks[c]->oVegetationInfos.AddEmpty(at);
            }
        }
    }
    file.EndReadSection();
    return true;
}

bool Terrain::LoadTerrainRoadLayers(File& file, uint8_t v) {
    if (!EnterSection(file, "road layers")) return false;
    uint16_t count = 0;
    file >> count;
    if (CountFits(file, count, kMinRoadBytes, "road layers")) {
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t at;
            if (!AddRoadLayer(at)) break;
            // Roads hold no chunk indices, so nothing has to be dropped or linked to chunks; a
            // layer that fails to load stays with what it read.
            aRoadLayers[at]->Load(file, v);
        }
    }
    file.EndReadSection();
    return true;
}

bool Terrain::LoadChunkTree(File& file, uint8_t v) {
    if (!EnterSection(file, "chunk tree")) return false;
    oChunkTree.Load(file, v, this);
    file.EndReadSection();
    return true;
}

void Terrain::DropUnknownVegetationKeys() {
    // Keys are layer indices: with 3 layers, keys 0 to 2 stay and 3 or more are removed.
    const uint32_t layers = aVegetationLayers.GetCount();
    uint32_t removed = 0;
    for (TerrainChunk* c : aChunks) {
        auto& infos = c->oVegetationInfos;
        // Counts down so that RemoveAt does not make the loop miss an entry.
        for (uint32_t k = infos.GetCount(); k-- > 0;)
            if (infos.GetKeyAt(k) >= layers) {
                infos.RemoveAt(k);
                ++removed;
            }
    }
    if (removed)
        Log::WarningF(Log::kLoadSave, "Terrain block : %u chunk vegetation entries name layers past the %u layers; removed",
                      removed, layers);
}

}  // namespace EngineCore
}  // namespace Tarvex
