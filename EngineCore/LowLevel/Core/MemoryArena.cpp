#include "EngineCore/LowLevel/Core/MemoryArena.h"

#include <cstring>
#include <new>

#include "EngineCore/LowLevel/Core/Memory.h"

namespace Tarvex {
namespace EngineCore {

namespace {
// Chunks stay below the C heap's usual mapping threshold: mapped chunks would be
// unmapped with the arena and fresh pages faulted in for the next document.
constexpr size_t kLargestChunk = 64u << 10;
// Arena blocks carry only the owner word in front of them (nothing reads the
// capacity of a block that is never resized), and keep 8-byte alignment.
constexpr size_t kAlign = 8;
}  // namespace

MemoryArena* MemoryArena::Create() {
    void* p = Memory::OptimizedMalloc(sizeof(MemoryArena), kMemTagDefault, __FILE__, __LINE__);
    return p ? new (p) MemoryArena() : nullptr;
}

MemoryArena* MemoryArena::ForNextLoad(MemoryArena*& held) {
    if (held) {
        held->Rewind();  // only when no block of the last loads is left
        if (!held->IsMostlyLive()) {
            // Most blocks it holds went one by one: new ones start afresh.
            held->Orphan();
            held = nullptr;
        }
    }
    if (!held) held = Create();
    return held;
}

void* MemoryArena::AllocSlow(uint32_t capacity, size_t elementSize) {
    static_assert(kHeader == Memory::kPrefixOwnerOffset, "the owner word sits where FreePrefixed reads it");
    const size_t payload = size_t(capacity) * elementSize;
    ++iNotCut;  // until a chunk serves it
    if (elementSize && payload / elementSize != capacity) return nullptr;
    if (payload > kLargestBlock) {
        return Memory::AllocPrefixed(capacity, elementSize, kMemTagDefault, __FILE__, __LINE__);
    }
    const size_t bytes = kHeader + ((payload + kAlign - 1) & ~(kAlign - 1));
    if (!AddChunk(bytes)) return nullptr;
    --iNotCut;
    return AllocPrefixed(capacity, elementSize);  // fits now
}

bool MemoryArena::AddChunk(size_t atLeast) {
    size_t size = iNextChunkSize;
    while (size < atLeast) size *= 2;
    void* p = Memory::OptimizedMalloc(sizeof(Chunk) + kAlign + size, kMemTagDefault, __FILE__, __LINE__);
    if (!p) return false;
    Chunk* chunk = static_cast<Chunk*>(p);
    chunk->next = pChunks;
    chunk->size = size;
    pChunks = chunk;
    // Payloads keep malloc's 16-byte alignment: the data starts 16-aligned.
    char* data = reinterpret_cast<char*>(chunk + 1);
    data += (kAlign - reinterpret_cast<uintptr_t>(data) % kAlign) % kAlign;
    pCursor = data;
    pLimit = reinterpret_cast<char*>(chunk + 1) + size;
    if (iNextChunkSize < kLargestChunk) iNextChunkSize *= 2;
    return true;
}

void MemoryArena::FreeChunks(Chunk* from) {
    while (from) {
        Chunk* next = from->next;
        Memory::OptimizedFree(from, sizeof(Chunk) + kAlign + from->size);
        from = next;
    }
}

void MemoryArena::Rewind() {
    if (iLive) return;
    bEdited = false;
    if (!pChunks) return;
    // Keep the oldest chunk (the smallest) for the next use.
    Chunk* oldest = pChunks;
    Chunk* newer = nullptr;
    while (oldest->next) {
        newer = oldest;
        oldest = oldest->next;
    }
    if (newer) {
        newer->next = nullptr;
        FreeChunks(pChunks);
    }
    pChunks = oldest;
    iTaken = 0;
    char* data = reinterpret_cast<char*>(oldest + 1);
    data += (kAlign - reinterpret_cast<uintptr_t>(data) % kAlign) % kAlign;
    pCursor = data;
    pLimit = reinterpret_cast<char*>(oldest + 1) + oldest->size;
    iNextChunkSize = oldest->size * 2;
}

uint32_t MemoryArena::Track(void* block) {
    if (iTracked == iTrackedCapacity) {
        const uint32_t capacity = iTrackedCapacity ? 2 * iTrackedCapacity : 16;
        if (capacity < iTrackedCapacity) return kNotTracked;
        void* p = Memory::OptimizedMalloc(size_t(capacity) * sizeof(void*), kMemTagDefault, __FILE__, __LINE__);
        if (!p) return kNotTracked;
        if (iTracked) std::memcpy(p, pTracked, size_t(iTracked) * sizeof(void*));
        if (pTracked) Memory::OptimizedFree(pTracked, size_t(iTrackedCapacity) * sizeof(void*));
        pTracked = static_cast<void**>(p);
        iTrackedCapacity = capacity;
    }
    pTracked[iTracked] = block;
    return iTracked++;
}

void* MemoryArena::Untrack(uint32_t index) {
    assert(index < iTracked);
    pTracked[index] = pTracked[--iTracked];
    return index < iTracked ? pTracked[index] : nullptr;
}

void MemoryArena::Orphan() {
    bOrphaned = true;
    if (iLive == 0) Destroy();
}

void MemoryArena::Destroy() {
    FreeChunks(pChunks);
    if (pTracked) Memory::OptimizedFree(pTracked, size_t(iTrackedCapacity) * sizeof(void*));
    this->~MemoryArena();
    Memory::OptimizedFree(this, sizeof(MemoryArena));
}

}  // namespace EngineCore
}  // namespace Tarvex
