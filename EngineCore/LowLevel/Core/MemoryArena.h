// MemoryArena: bump allocation of prefixed blocks for data built in one go and
// mostly freed together, such as the names, texts and nodes of a parsed XML
// document.
//
// A block carries its owner word where heap prefixed blocks (Memory::AllocPrefixed)
// carry theirs, pointing at the arena, so whoever ends up holding one (a String,
// an Array) frees it with Memory::FreePrefixed as usual; the arena only counts
// the live blocks. Arena blocks are 8-byte aligned, record no capacity and are
// never resized (Memory::ReallocPrefixed refuses them). Its chunks go back to the heap once its owner has let go
// (Orphan) and the last block is freed, so a block may outlive the owner.
// An owner that knows no block left its data (none was handed out, see
// MarkEdited) may instead declare them all dead at once (ForgetBlocks), so its
// data goes with its chunks rather than block by block.
// Large requests are not cut from chunks: they get ordinary heap blocks.
//
// Not thread-safe: the blocks of one arena are taken and freed by the thread
// that uses the data (an XML tree is used by one thread at a time).
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>

namespace Tarvex {
namespace EngineCore {

class MemoryArena {
public:
    // A new arena, or null when memory is short.
    static MemoryArena* Create();
    // The arena an owner's next load cuts from, kept in `held`: the same one,
    // rewound when none of its blocks is left, unless most of what it gave
    // went one by one (then orphaned, and a new one started); null when
    // memory is short (the heap then serves).
    static MemoryArena* ForNextLoad(MemoryArena*& held);

    // A block of `capacity` elements, freed with Memory::FreePrefixed; null on
    // failure. Elements must not need more than 8-byte alignment.
    void* AllocPrefixed(uint32_t capacity, size_t elementSize) {
        const uint64_t payload = uint64_t(capacity) * elementSize;
        const uint64_t bytes = kHeader + ((payload + 7) & ~uint64_t(7));
        if (payload > kLargestBlock || bytes > uint64_t(pLimit - pCursor)) return AllocSlow(capacity, elementSize);
        char* block = pCursor;
        pCursor += bytes;
        MemoryArena* self = this;
        __builtin_memcpy(block, &self, sizeof self);
        ++iLive;
        ++iTaken;
        return block + kHeader;
    }
    // True when `payload` (a prefixed block) was cut from this arena.
    bool Owns(const void* payload) const {
        if (!payload) return false;
        const MemoryArena* owner;
        __builtin_memcpy(&owner, static_cast<const char*>(payload) - kHeader, sizeof owner);
        return owner == this;
    }
    // Requests not served from a chunk so far (heap blocks for large ones, and
    // failures): a caller compares it before and after its work.
    uint64_t GetNotCutCount() const { return iNotCut; }
    // Blocks taken and not yet freed.
    uint64_t GetLiveCount() const { return iLive; }
    // False once most blocks taken since the last rewind were freed: data edited
    // piece by piece then goes to the heap, so the dead space stays bounded.
    bool IsMostlyLive() const { return iTaken < 2 * iLive + 1024; }
    // With no live block, gives back every chunk but the first and starts over.
    void Rewind();
    // Some block may now be held outside the owner's data (a text moved out, a
    // node detached): ForgetBlocks is no longer safe until the next rewind.
    void MarkEdited() { bEdited = true; }
    bool IsEdited() const { return bEdited; }
    // Every block counts as freed: the owner has let go of all of them without
    // freeing them one by one. Only while the arena is not edited.
    void ForgetBlocks() {
        assert(!bEdited);
        iLive = 0;
    }
    // The owner's list of blocks it must finish itself before ForgetBlocks (those
    // that hold heap memory, say). Track gives the block's place in the list, or
    // kNotTracked when memory is short; Untrack removes the block at that place
    // and returns the block moved into it (null when none was).
    static constexpr uint32_t kNotTracked = 0xFFFFFFFFu;
    uint32_t Track(void* block);
    void* Untrack(uint32_t index);
    uint32_t GetTrackedCount() const { return iTracked; }
    void* GetTracked(uint32_t index) const { return pTracked[index]; }
    void ClearTracked() { iTracked = 0; }
    // The owner lets go: the arena frees itself now, or when its last block goes.
    void Orphan();
    // Called by Memory::FreePrefixed for each freed block of this arena.
    void ReleaseBlock() {
        if (--iLive == 0 && bOrphaned) Destroy();
    }

private:
    struct Chunk {
        Chunk* next;
        size_t size;  // bytes after the header
    };
    // Bytes in front of a block (the owner word) and the largest block cut from
    // a chunk: larger ones come from the heap, where they waste no chunk space.
    static constexpr uint64_t kHeader = 8;
    static constexpr uint64_t kLargestBlock = 4u << 10;

    MemoryArena() = default;
    void* AllocSlow(uint32_t capacity, size_t elementSize);
    ~MemoryArena() = default;
    bool AddChunk(size_t atLeast);
    void FreeChunks(Chunk* from);
    void Destroy();

    Chunk* pChunks = nullptr;  // newest first
    char* pCursor = nullptr;
    char* pLimit = nullptr;
    size_t iNextChunkSize = 16u << 10;
    uint64_t iLive = 0;
    uint64_t iTaken = 0;  // blocks cut since the last rewind
    uint64_t iNotCut = 0;
    void** pTracked = nullptr;
    uint32_t iTracked = 0;
    uint32_t iTrackedCapacity = 0;
    bool bOrphaned = false;
    bool bEdited = false;
};

}  // namespace EngineCore
}  // namespace Tarvex
