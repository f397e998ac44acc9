/*
 * Hands out heap blocks that carry their size in a header in front of them, so the bare pointer is
 * enough to resize or free one. The zeroing and resizing functions get their memory from the plain
 * one, and freeing passes the heap the full total, header included. Only pointers that these
 * functions returned may come in, as the bytes before them are read as a size.
 */
#include "EngineCore/LowLevel/Sound/OGGMemoryWrapper.h"

#include <cstdint>
#include <cstring>

#include "EngineCore/LowLevel/Core/Memory.h"

namespace Tarvex {
namespace EngineCore {

namespace {

constexpr size_t kHeaderSize = 16;

size_t& StoredSize(void* block) { return *reinterpret_cast<size_t*>(static_cast<uint8_t*>(block) - kHeaderSize); }

}  // namespace

void* OGGMemoryWrapper_malloc(size_t size) {
    // The bound keeps size + kHeaderSize from wrapping to a tiny request.
    if (size == 0 || size > SIZE_MAX - kHeaderSize) return nullptr;
    uint8_t* raw = static_cast<uint8_t*>(Memory::OptimizedMalloc(size + kHeaderSize, kMemTagSounds, __FILE__, __LINE__));
    if (!raw) return nullptr;
    *reinterpret_cast<size_t*>(raw) = size;
    return raw + kHeaderSize;
}

void* OGGMemoryWrapper_calloc(size_t count, size_t size) {
    size_t total = 0;
    if (__builtin_mul_overflow(count, size, &total)) return nullptr;
    void* block = OGGMemoryWrapper_malloc(total);
    if (block) std::memset(block, 0, total);
    return block;
}

void* OGGMemoryWrapper_realloc(void* block, size_t size) {
    if (size == 0) {
        OGGMemoryWrapper_free(block);
        return nullptr;
    }
    void* fresh = OGGMemoryWrapper_malloc(size);
    if (!fresh) return nullptr;
    if (block) {
        const size_t old = StoredSize(block);
        // Growing 10 to 30 bytes copies 10; shrinking 30 to 10 copies 10.
        std::memcpy(fresh, block, old < size ? old : size);
        OGGMemoryWrapper_free(block);
    }
    return fresh;
}

void OGGMemoryWrapper_free(void* block) {
    if (!block) return;
    const size_t size = StoredSize(block);
    Memory::OptimizedFree(static_cast<uint8_t*>(block) - kHeaderSize, size + kHeaderSize);
}

size_t OGGMemoryWrapper_size(const void* block) {
    return block ? StoredSize(const_cast<void*>(block)) : 0;
}

}  // namespace EngineCore
}  // namespace Tarvex
