// Memory: the single door through which the engine takes and returns heap memory.
//
// Every engine allocation goes through OptimizedMalloc/OptimizedFree, which keep
// two process-wide counters (live blocks, live bytes). Counters are 64-bit atomics
// so they stay exact under concurrent use from worker threads.
//
// Prefixed blocks: strings, arrays, buffers and pools allocate one block whose
// 16-byte header holds the payload's capacity (in elements), so that payloads keep
// malloc's alignment and an owner can free its storage knowing only the payload
// pointer and the element size. Use AllocPrefixed/FreePrefixed for them. The
// header's last 8 bytes name the block's owner: null for the heap, or the
// MemoryArena the block was cut from, which FreePrefixed then tells instead of
// the C heap (so strings and arrays free arena blocks without knowing it).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>

namespace Tarvex {
namespace EngineCore {

// Memory tags labelling every allocation. The allocator does not use them; they
// document the owner's area.
enum MemoryTag : uint8_t {
    kMemTagDefault = 0,
    kMemTagDebug0 = 1,  // 1..10 are "Debug0".."Debug9"
    kMemTagAI = 11,
    kMemTagAnimations = 12,
    kMemTagDynamics = 13,
    kMemTagMeshes = 14,
    kMemTagMessages = 15,
    kMemTagNavigation = 16,
    kMemTagNetwork = 17,
    kMemTagSectoring = 18,
    kMemTagShaders = 19,
    kMemTagSounds = 20,
    kMemTagStrings = 21,
    kMemTagTerrain = 22,
    kMemTagTextures = 23,
};

class Memory {
public:
    // Bytes in front of a prefixed block's payload; the capacity lives there.
    static constexpr size_t kPrefixSize = 16;

    // Takes `size` bytes from the C heap; null on failure (counters unchanged).
    // The tag, file and line are accepted and not used.
    static void* OptimizedMalloc(size_t size, uint8_t tag, const char* file, uint32_t line);
    // OptimizedMalloc of zeroed bytes. A large block comes as fresh pages that
    // are zero already: nothing is written, and pages never used are never touched.
    static void* OptimizedCalloc(size_t size, uint8_t tag, const char* file, uint32_t line);
    // Returns a block taken with OptimizedMalloc or OptimizedCalloc; `size` is the size requested for it.
    static void OptimizedFree(void* block, size_t size);

    // The size of the large pages AllocLargePages asks for.
    static constexpr size_t kLargePageSize = size_t(2) << 20;
    // Takes `size` bytes, zeroed, aligned to kLargePageSize and asked of the
    // system as large pages: a pool walked every frame then costs a few TLB
    // entries rather than one per 4 KiB. Where large pages are refused the
    // block has ordinary pages. Counted and failed like OptimizedMalloc; null
    // on failure.
    static void* AllocLargePages(size_t size, uint8_t tag, const char* file, uint32_t line);
    // Returns a block taken with AllocLargePages; `size` is the size requested for it.
    static void FreeLargePages(void* block, size_t size);
    // AllocLargePages and FreeLargePages without the counters and the test
    // budget, for allocators that count what they cut from the block (CountBlock).
    static void* MapLargePages(size_t size);
    static void UnmapLargePages(void* block, size_t size);
    // For allocators that cut blocks from memory of their own
    // (RecordPool): counts a block of `size` bytes as OptimizedMalloc would,
    // false when the test budget is spent (nothing counted).
    static bool CountBlock(size_t size) {
        if (!TakeFromFailBudget()) return false;
        iAllocCount.fetch_add(1, std::memory_order_relaxed);
        iAllocSize.fetch_add(static_cast<int64_t>(size), std::memory_order_relaxed);
        return true;
    }
    // Uncounts a block CountBlock counted.
    static void UncountBlock(size_t size) {
        iAllocCount.fetch_sub(1, std::memory_order_relaxed);
        iAllocSize.fetch_sub(static_cast<int64_t>(size), std::memory_order_relaxed);
    }
    // Allocates a prefixed block of `capacity` elements of `elementSize` bytes and
    // returns the payload, or null on failure or when the size overflows.
    static void* AllocPrefixed(uint32_t capacity, size_t elementSize, uint8_t tag,
                               const char* file, uint32_t line);
    // Frees a prefixed block by its payload pointer; null is ignored.
    static void FreePrefixed(void* payload, size_t elementSize);
    // Resizes a heap prefixed block to `capacity` elements, keeping the bytes of
    // the smaller of both sizes; the block may move (large blocks are remapped,
    // not copied). Null, with the block untouched, on failure.
    static void* ReallocPrefixed(void* payload, uint32_t capacity, size_t elementSize);
    // Offset, in front of a prefixed payload, of the owner pointer.
    static constexpr size_t kPrefixOwnerOffset = 8;
    // The capacity stored in front of a prefixed payload (0 for null).
    static inline uint32_t PrefixedCapacity(const void* payload) {
        return payload ? *reinterpret_cast<const uint32_t*>(
                             static_cast<const uint8_t*>(payload) - kPrefixSize)
                       : 0;
    }
    // Byte size a prefixed block of that shape is requested with, or 0 when it
    // does not fit in size_t.
    static size_t PrefixedBlockSize(uint32_t capacity, size_t elementSize);

    static int64_t GetAllocCount() { return iAllocCount.load(std::memory_order_relaxed); }
    static int64_t GetAllocSize() { return iAllocSize.load(std::memory_order_relaxed); }
    static int64_t GetMaxAllocCount() { return 0; }  // high-water marks are not kept
    static int64_t GetMaxAllocSize() { return 0; }

    // Per-category statistics and device bookkeeping are an interface without
    // effect in this build: calls return and queries answer zero or null.
    static void RegisterCategory(uint8_t tag, const char* name);
    static uint32_t GetCategoryCount() { return 0; }
    static const char* GetCategoryName(uint8_t) { return nullptr; }
    static uint32_t GetCategoryAllocSize(uint8_t) { return 0; }
    static uint32_t GetCategoryMaxAllocSize(uint8_t) { return 0; }
    static uint32_t GetCategoryAllocCount(uint8_t) { return 0; }
    static uint32_t GetCategoryMaxAllocCount(uint8_t) { return 0; }
    static void AddDeviceAlloc(uint8_t, uint32_t) {}
    static void RemoveDeviceAlloc(uint8_t, uint32_t) {}
    static void DumpMemoryLeaks() {}

    // Default-constructs a T at `slot`; a null slot does nothing.
    template <typename T>
    static inline void ConstructObject(T* slot) {
        if (slot) new (slot) T();
    }

    // Allocates and constructs one object through the counted heap; null on failure.
    template <typename T, typename... Args>
    static T* New(uint8_t tag, const char* file, uint32_t line, Args&&... args) {
        void* p = OptimizedMalloc(sizeof(T), tag, file, line);
        return p ? new (p) T(static_cast<Args&&>(args)...) : nullptr;
    }
    // Destroys and frees an object made with New; null is ignored. T must be the
    // object's own type: the size given back to the counters is sizeof(T).
    template <typename T>
    static void Delete(T* object) {
        if (!object) return;
        object->~T();
        OptimizedFree(object, sizeof(T));
    }

    // Test hook: after `n` more successful allocations every allocation fails,
    // until called again with a negative n (the default: never fail).
    static void SetFailAfter(int64_t n) { iFailAfter.store(n, std::memory_order_relaxed); }

private:
    Memory() = delete;
    // Counts a block the heap gave (null passes through uncounted).
    static void* Counted(void* block, size_t size);
    // Counts down the test budget; false once it is spent.
    static bool TakeFromFailBudget();
    static std::atomic<int64_t> iAllocCount;
    static std::atomic<int64_t> iAllocSize;
    static std::atomic<int64_t> iFailAfter;
};

}  // namespace EngineCore
}  // namespace Tarvex

// Allocation helpers that pass the caller's location.
#define TVX_MALLOC(size, tag) \
    ::Tarvex::EngineCore::Memory::OptimizedMalloc((size), (tag), __FILE__, __LINE__)
#define TVX_FREE(ptr, size) ::Tarvex::EngineCore::Memory::OptimizedFree((ptr), (size))
#define TVX_ALLOC_LARGE_PAGES(size, tag) \
    ::Tarvex::EngineCore::Memory::AllocLargePages((size), (tag), __FILE__, __LINE__)
#define TVX_FREE_LARGE_PAGES(ptr, size) ::Tarvex::EngineCore::Memory::FreeLargePages((ptr), (size))
#define TVX_NEW(T, tag, ...) \
    ::Tarvex::EngineCore::Memory::New<T>((tag), __FILE__, __LINE__, ##__VA_ARGS__)
#define TVX_DELETE(ptr) ::Tarvex::EngineCore::Memory::Delete(ptr)
