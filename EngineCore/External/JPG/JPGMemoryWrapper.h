// JPGMemoryWrapper: the JPEG codec's work memory, taken from the engine heap under
// the "Textures" tag.
//
// JPGMemoryWrapper_malloc/free are the counted allocation pair. The shared libjpeg
// cannot have its system allocator replaced, so JPGMemoryWrapper_UseEngineMemory
// swaps a codec object's memory manager for one that allocates every pool, sample
// array and virtual array through that pair. What stays with the C library: the
// codec's own manager record and the few small objects that jpeg_create_compress/
// jpeg_create_decompress make before the swap (released by jpeg_destroy as usual),
// and any buffer that jpeg_mem_dest grows itself.
//
// The engine's manager honours the codec's max_memory_to_use (0: no bound): any
// request, virtual arrays included, that would take the blocks it holds past that
// many bytes fails through the codec's error path (JERR_OUT_OF_MEMORY), so a
// caller's cap against hostile images still holds.
//
// The JPEG glue only calls the engine heap, so any thread may use it.
#pragma once

#include <cstddef>

struct jpeg_common_struct;

namespace Tarvex {
namespace EngineCore {

// A block of `size` bytes; null for size 0, above 4 GiB, or when memory is short.
void* JPGMemoryWrapper_malloc(size_t size);
// Releases a block from JPGMemoryWrapper_malloc; null is ignored.
void JPGMemoryWrapper_free(void* block);

// Call right after jpeg_create_compress/jpeg_create_decompress: from then on the
// codec object allocates through the engine until jpeg_destroy. False (and the
// object keeps the library's manager) when memory is short.
bool JPGMemoryWrapper_UseEngineMemory(jpeg_common_struct* codec);

}  // namespace EngineCore
}  // namespace Tarvex
