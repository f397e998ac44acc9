// OGGMemoryWrapper: allocation functions in the shape of the Xiph libraries'
// hooks, drawing from the engine heap under the "Sounds" tag.
//
// Each block is preceded by a 16-byte header (keeping the library's alignment)
// whose first word holds the size asked for, so free and realloc know it.
// Debian's libogg binds its allocations to the C library at build time, so these
// cannot be installed into it: the library's own memory stays uncounted. They
// serve the engine's own code and are tested directly. Any thread.
#pragma once

#include <cstddef>

namespace Tarvex {
namespace EngineCore {

// Null for 0 bytes or when memory runs out.
void* OGGMemoryWrapper_malloc(size_t size);
// count x size zero-filled bytes; null on overflow, 0 bytes or no memory.
void* OGGMemoryWrapper_calloc(size_t count, size_t size);
// Size 0 frees the block and answers null; a null block allocates. When the new
// block cannot be had, null is answered and the old block is kept.
void* OGGMemoryWrapper_realloc(void* block, size_t size);
void OGGMemoryWrapper_free(void* block);
// The size a live block was asked with (0 for null).
size_t OGGMemoryWrapper_size(const void* block);

}  // namespace EngineCore
}  // namespace Tarvex
