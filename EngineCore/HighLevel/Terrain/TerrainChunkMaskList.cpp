/*
 * Stores and restores a layer's chunk indices, each followed by its mask. Save and Load step
 * through the same sequence, so a listed chunk must always write something for its mask. Load
 * fills the index list and the mask table side by side, and the masks it reads share one arena.
 */
#include "EngineCore/HighLevel/Terrain/TerrainChunkMaskList.h"

#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/MemoryArena.h"

namespace Tarvex {
namespace EngineCore {

void TerrainChunkMaskList::Save(File& file, const Chunks& chunks, Masks& masks) {
    file << uint16_t(chunks.GetCount());
    for (uint32_t chunk : chunks) {
        file << uint16_t(chunk);
        if (TerrainMaskMap* mask = masks.GetValue(chunk))
            mask->Save(file);
        else
            file << uint8_t(0);
    }
}

bool TerrainChunkMaskList::Load(File& file, bool withMasks, const char* layer, Chunks& chunks, Masks& masks,
                                MemoryArena*& arena) {
    uint16_t count = 0;
    file >> count;
    // Two bytes of index, plus at least one for a mask, since an empty mask is written as a single
    // zero byte.
    const uint32_t entryBytes = withMasks ? 3 : 2;
    if (file.HasError() || count > file.GetSectionBytesLeft() / entryBytes) {
        Log::WarningF(Log::kLoadSave, "%s : the chunk entries do not fit in the record", layer);
        return false;
    }
    if (withMasks && count && !arena) arena = MemoryArena::Create();
    for (uint32_t i = 0; i < count; ++i) {
        uint16_t chunk = 0;
        file >> chunk;
        if (chunks.Add(chunk) == chunks.kInvalidIndex) return false;
        // The count before insertion is the position of a key appended at the end: with keys 2 and
        // 5 present, 9 lands at index 2.
        uint32_t index = masks.GetCount();
        if (index == 0 || masks.GetKeyAt(index - 1) < chunk) {
            // Writers list chunks in ascending order: each goes at the end of the
            // table, found without a search.
            if (!masks.AddEmpty(chunk)) return false;
        } else {
            if (masks.SearchIndex(chunk, index)) continue;  // never written twice
            if (!masks.AddEmpty(chunk) || !masks.SearchIndex(chunk, index)) return false;
        }
        if (withMasks && !masks.GetValueAt(index).Load(file, arena)) return false;
    }
    return true;
}

}  // namespace EngineCore
}  // namespace Tarvex
