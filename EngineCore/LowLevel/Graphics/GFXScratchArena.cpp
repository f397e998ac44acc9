/*
 * Hands out scratch memory by moving an offset through one block per thread. Acquire cuts the next
 * piece from the block or falls back to the heap, and Release only counts arena pieces down. The
 * space is reused once that count is 0, when the next Acquire starts again from the front and may
 * enlarge the block.
 */
#include "EngineCore/LowLevel/Graphics/GFXScratchArena.h"

#include "EngineCore/LowLevel/Core/Memory.h"

namespace Tarvex {
namespace EngineCore {

namespace {

struct Arena {
    unsigned char* block = nullptr;
    size_t capacity = 0;
    size_t used = 0;
    size_t live = 0;
    size_t sequenceTotal = 0;  // bytes taken since no piece was out
    size_t wanted = 0;         // the largest such total seen
    ~Arena() {
        if (block) Memory::OptimizedFree(block, capacity);
    }
};

thread_local Arena tArena;

// Rounds up to a multiple of 16: 20 + 15 = 35, masked to 32.
constexpr size_t Align(size_t bytes) { return (bytes + 15) & ~size_t(15); }

}  // namespace

void* GFXScratchArena::Acquire(size_t bytes, bool& fromArena) {
    Arena& a = tArena;
    const size_t size = Align(bytes);
    if (a.live == 0) {
        a.used = 0;
        a.sequenceTotal = 0;
        if (a.wanted > a.capacity && a.wanted <= kMaxRetained) {
            void* grown = Memory::OptimizedMalloc(a.wanted, kMemTagMeshes, __FILE__, __LINE__);
            if (grown) {
                if (a.block) Memory::OptimizedFree(a.block, a.capacity);
                a.block = static_cast<unsigned char*>(grown);
                a.capacity = a.wanted;
            }
        }
    }
    // Pieces that overflow to the heap count too, so the next growth covers the whole sequence.
    a.sequenceTotal += size;
    if (a.sequenceTotal > a.wanted) a.wanted = a.sequenceTotal;
    if (size <= a.capacity - a.used) {
        void* piece = a.block + a.used;
        a.used += size;
        ++a.live;
        fromArena = true;
        return piece;
    }
    fromArena = false;
    return Memory::OptimizedMalloc(bytes, kMemTagMeshes, __FILE__, __LINE__);
}

void GFXScratchArena::Release(void* block, size_t bytes, bool fromArena) {
    if (!block) return;
    if (fromArena) {
        // Must run on the acquiring thread, whose own count this is.
        --tArena.live;
        return;
    }
    Memory::OptimizedFree(block, bytes);
}

size_t GFXScratchArena::GetRetainedSize() { return tArena.capacity; }

}  // namespace EngineCore
}  // namespace Tarvex
