// TerrainChunkMaskList: the list of chunks a terrain layer covers, with one
// coverage mask per chunk, as the material and vegetation layer records hold
// it: a 16-bit count, then per chunk its 16-bit index and (from the record
// version that has them) its mask record.
//
// Promises:
// - Load is bounded by the bytes the section has: a count whose entries
//   cannot fit gets one warning naming the layer and false.
// - A chunk listed twice keeps its first mask; the second record is not read
//   (writers never list a chunk twice).
// - New mask samples are cut from the list's arena, created on first need and
//   owned by the list's user (the layer frees it after its masks).
// Main thread only.
#pragma once

#include <cstdint>

#include "EngineCore/HighLevel/Terrain/TerrainMaskMap.h"
#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/IntegerHashTable.h"

namespace Tarvex {
namespace EngineCore {

class File;
class MemoryArena;

struct TerrainChunkMaskList {
    using Chunks = Array<uint32_t, kMemTagTerrain>;
    using Masks = IntegerHashTable<TerrainMaskMap, kMemTagTerrain>;

    // Writes the count, then each chunk's index and mask (an empty mask for a
    // listed chunk that lacks one, which keeps readers in step).
    static void Save(File& file, const Chunks& chunks, Masks& masks);
    // Reads the list into `chunks` and `masks`; `withMasks` says whether the
    // record version stores mask records. `layer` names the layer in warnings.
    static bool Load(File& file, bool withMasks, const char* layer, Chunks& chunks, Masks& masks,
                     MemoryArena*& arena);
};

}  // namespace EngineCore
}  // namespace Tarvex
