#include "EngineCore/External/JPG/JPGMemoryWrapper.h"

// jpeglib.h needs size_t and FILE declared first.
#include <cstdint>
#include <cstdio>
#include <algorithm>
#include <cstring>

#include <jpeglib.h>
#include <jerror.h>

#include "EngineCore/LowLevel/Core/Memory.h"

// The codec sees these only as opaque pointers; the engine's manager keeps every
// virtual array wholly in memory, as the library's own manager does on this
// system (it has no backing store either).
struct jvirt_sarray_control {
    JSAMPARRAY buffer;  // null until realize_virt_arrays
    JDIMENSION rows;
    JDIMENSION samplesPerRow;
    JDIMENSION maxAccess;
    jvirt_sarray_control* next;
};

struct jvirt_barray_control {
    JBLOCKARRAY buffer;
    JDIMENSION rows;
    JDIMENSION blocksPerRow;
    JDIMENSION maxAccess;
    jvirt_barray_control* next;
};

namespace Tarvex {
namespace EngineCore {

void* JPGMemoryWrapper_malloc(size_t size) {
    if (size == 0 || size > 0xFFFFFFFFu) return nullptr;
    return Memory::AllocPrefixed(static_cast<uint32_t>(size), 1, kMemTagTextures, __FILE__,
                                 __LINE__);
}

void JPGMemoryWrapper_free(void* block) { Memory::FreePrefixed(block, 1); }

namespace {

// The codec's SIMD kernels want rows and work areas on 32-byte boundaries and
// may touch samples up to a 64-byte multiple past a row's width; both are kept.
constexpr size_t kAlignment = 64;
// Largest single object, as the library itself limits it.
constexpr size_t kMaxObject = 1000000000;

// Every object is its own heap block, listed in its pool so that the pool can be
// freed at once. The header sits just below the aligned payload.
struct BlockHeader {
    BlockHeader* next;
    void* raw;
    size_t bytes;  // the whole block, as counted against the cap
};

struct EngineMemoryManager {
    jpeg_memory_mgr pub;  // first: the codec casts its mem pointer to this
    jpeg_memory_mgr* library;  // the library's manager, holding what was made before
    BlockHeader* pools[JPOOL_NUMPOOLS];
    jvirt_sarray_control* sampleArrays;
    jvirt_barray_control* blockArrays;
    size_t bytesInUse;  // every block this manager holds, headers and padding included
};

// These run inside the codec, which leaves them by longjmp on errors: nothing
// here may own an object with a destructor.

inline EngineMemoryManager* ManagerOf(j_common_ptr codec) {
    return reinterpret_cast<EngineMemoryManager*>(codec->mem);
}

void CheckPool(j_common_ptr codec, int poolId) {
    if (poolId < 0 || poolId >= JPOOL_NUMPOOLS) ERREXIT1(codec, JERR_BAD_POOL_ID, poolId);
}

inline size_t BlockBytes(size_t size) { return sizeof(BlockHeader) + kAlignment + size; }

// The caller's max_memory_to_use (0: none) bounds everything the codec holds at
// once: a hostile header must not make it take more.
void CheckCap(j_common_ptr codec, size_t moreBytes) {
    const EngineMemoryManager* manager = ManagerOf(codec);
    const long cap = manager->pub.max_memory_to_use;
    if (cap > 0 && moreBytes > size_t(cap) - std::min(size_t(cap), manager->bytesInUse))
        ERREXIT1(codec, JERR_OUT_OF_MEMORY, 3);
}

void* AllocObject(j_common_ptr codec, int poolId, size_t size) {
    CheckPool(codec, poolId);
    if (size > kMaxObject) ERREXIT1(codec, JERR_OUT_OF_MEMORY, 1);
    const size_t bytes = BlockBytes(size);
    CheckCap(codec, bytes);
    uint8_t* raw = static_cast<uint8_t*>(JPGMemoryWrapper_malloc(bytes));
    if (!raw) ERREXIT1(codec, JERR_OUT_OF_MEMORY, 2);
    const uintptr_t payload =
        (reinterpret_cast<uintptr_t>(raw) + sizeof(BlockHeader) + kAlignment - 1) &
        ~uintptr_t(kAlignment - 1);
    BlockHeader* header = reinterpret_cast<BlockHeader*>(payload - sizeof(BlockHeader));
    EngineMemoryManager* manager = ManagerOf(codec);
    header->raw = raw;
    header->bytes = bytes;
    header->next = manager->pools[poolId];
    manager->pools[poolId] = header;
    manager->bytesInUse += bytes;
    return reinterpret_cast<void*>(payload);
}

void* AllocSmall(j_common_ptr codec, int poolId, size_t size) {
    return AllocObject(codec, poolId, size);
}

void* AllocLarge(j_common_ptr codec, int poolId, size_t size) {
    return AllocObject(codec, poolId, size);
}

void CheckRows(j_common_ptr codec, size_t rowBytes, JDIMENSION count) {
    if (count != 0 && rowBytes > kMaxObject / count) ERREXIT(codec, JERR_WIDTH_OVERFLOW);
}

// What AllocRows takes from the heap for these rows.
template <typename Row>
size_t RowsBytes(j_common_ptr codec, size_t rowBytes, JDIMENSION count) {
    CheckRows(codec, rowBytes, count);
    return BlockBytes(size_t(count) * sizeof(Row)) + BlockBytes(rowBytes * count);
}

// `count` rows of `rowBytes` in one block, with their row pointers.
template <typename Row>
Row* AllocRows(j_common_ptr codec, int poolId, size_t rowBytes, JDIMENSION count, bool zero) {
    CheckRows(codec, rowBytes, count);
    Row* rows = static_cast<Row*>(AllocObject(codec, poolId, size_t(count) * sizeof(Row)));
    uint8_t* data = static_cast<uint8_t*>(AllocObject(codec, poolId, rowBytes * count));
    if (zero) std::memset(data, 0, rowBytes * count);
    for (JDIMENSION i = 0; i < count; ++i) rows[i] = reinterpret_cast<Row>(data + i * rowBytes);
    return rows;
}

size_t SampleRowBytes(j_common_ptr codec, JDIMENSION samplesPerRow) {
    if (samplesPerRow > kMaxObject) ERREXIT(codec, JERR_WIDTH_OVERFLOW);
    const size_t padded = (size_t(samplesPerRow) * sizeof(JSAMPLE) + kAlignment - 1) &
                          ~(kAlignment - 1);
    return padded;
}

size_t BlockRowBytes(j_common_ptr codec, JDIMENSION blocksPerRow) {
    if (blocksPerRow > kMaxObject / sizeof(JBLOCK)) ERREXIT(codec, JERR_WIDTH_OVERFLOW);
    return size_t(blocksPerRow) * sizeof(JBLOCK);
}

JSAMPARRAY AllocSampleArray(j_common_ptr codec, int poolId, JDIMENSION samplesPerRow,
                            JDIMENSION rows) {
    return AllocRows<JSAMPROW>(codec, poolId, SampleRowBytes(codec, samplesPerRow), rows, false);
}

JBLOCKARRAY AllocBlockArray(j_common_ptr codec, int poolId, JDIMENSION blocksPerRow,
                            JDIMENSION rows) {
    return AllocRows<JBLOCKROW>(codec, poolId, BlockRowBytes(codec, blocksPerRow), rows, false);
}

jvirt_sarray_ptr RequestVirtualSampleArray(j_common_ptr codec, int poolId, boolean,
                                           JDIMENSION samplesPerRow, JDIMENSION rows,
                                           JDIMENSION maxAccess) {
    // Virtual arrays live until the image is done, as in the library.
    if (poolId != JPOOL_IMAGE) ERREXIT1(codec, JERR_BAD_POOL_ID, poolId);
    auto* array = static_cast<jvirt_sarray_control*>(
        AllocObject(codec, poolId, sizeof(jvirt_sarray_control)));
    EngineMemoryManager* manager = ManagerOf(codec);
    *array = {nullptr, rows, samplesPerRow, maxAccess, manager->sampleArrays};
    manager->sampleArrays = array;
    return array;
}

jvirt_barray_ptr RequestVirtualBlockArray(j_common_ptr codec, int poolId, boolean,
                                          JDIMENSION blocksPerRow, JDIMENSION rows,
                                          JDIMENSION maxAccess) {
    if (poolId != JPOOL_IMAGE) ERREXIT1(codec, JERR_BAD_POOL_ID, poolId);
    auto* array = static_cast<jvirt_barray_control*>(
        AllocObject(codec, poolId, sizeof(jvirt_barray_control)));
    EngineMemoryManager* manager = ManagerOf(codec);
    *array = {nullptr, rows, blocksPerRow, maxAccess, manager->blockArrays};
    manager->blockArrays = array;
    return array;
}

// Every virtual array is made whole and zeroed, pre-zero asked or not: a damaged
// stream then reads zeros instead of stale heap bytes.
void RealizeVirtualArrays(j_common_ptr codec) {
    EngineMemoryManager* manager = ManagerOf(codec);
    // All of them are checked against the cap before any is made, so that a
    // refused image does not first take (and zero) most of what it asked for.
    size_t needed = 0;
    for (jvirt_sarray_control* a = manager->sampleArrays; a; a = a->next) {
        if (!a->buffer)
            needed += RowsBytes<JSAMPROW>(codec, SampleRowBytes(codec, a->samplesPerRow), a->rows);
    }
    for (jvirt_barray_control* a = manager->blockArrays; a; a = a->next) {
        if (!a->buffer)
            needed += RowsBytes<JBLOCKROW>(codec, BlockRowBytes(codec, a->blocksPerRow), a->rows);
    }
    CheckCap(codec, needed);
    for (jvirt_sarray_control* a = manager->sampleArrays; a; a = a->next) {
        if (!a->buffer)
            a->buffer = AllocRows<JSAMPROW>(codec, JPOOL_IMAGE,
                                            SampleRowBytes(codec, a->samplesPerRow), a->rows, true);
    }
    for (jvirt_barray_control* a = manager->blockArrays; a; a = a->next) {
        if (!a->buffer)
            a->buffer = AllocRows<JBLOCKROW>(codec, JPOOL_IMAGE,
                                             BlockRowBytes(codec, a->blocksPerRow), a->rows, true);
    }
}

template <typename Array>
bool ValidAccess(const Array* array, JDIMENSION start, JDIMENSION count) {
    return array && array->buffer && size_t(start) + count <= array->rows &&
           count <= array->maxAccess;
}

JSAMPARRAY AccessVirtualSampleArray(j_common_ptr codec, jvirt_sarray_ptr array, JDIMENSION start,
                                    JDIMENSION count, boolean) {
    if (!ValidAccess(array, start, count)) ERREXIT(codec, JERR_BAD_VIRTUAL_ACCESS);
    return array->buffer + start;
}

JBLOCKARRAY AccessVirtualBlockArray(j_common_ptr codec, jvirt_barray_ptr array, JDIMENSION start,
                                    JDIMENSION count, boolean) {
    if (!ValidAccess(array, start, count)) ERREXIT(codec, JERR_BAD_VIRTUAL_ACCESS);
    return array->buffer + start;
}

void FreeBlocks(EngineMemoryManager* manager, BlockHeader* header) {
    while (header) {
        BlockHeader* next = header->next;
        manager->bytesInUse -= header->bytes;
        JPGMemoryWrapper_free(header->raw);
        header = next;
    }
}

void FreePool(j_common_ptr codec, int poolId) {
    CheckPool(codec, poolId);
    EngineMemoryManager* manager = ManagerOf(codec);
    if (poolId == JPOOL_IMAGE) {
        // Their records and buffers are in this pool.
        manager->sampleArrays = nullptr;
        manager->blockArrays = nullptr;
    }
    FreeBlocks(manager, manager->pools[poolId]);
    manager->pools[poolId] = nullptr;
    // The library's manager may hold objects of the same pool from before the
    // swap; it reads its own record through codec->mem.
    codec->mem = manager->library;
    manager->library->free_pool(codec, poolId);
    codec->mem = &manager->pub;
}

void SelfDestruct(j_common_ptr codec) {
    EngineMemoryManager* manager = ManagerOf(codec);
    for (int pool = JPOOL_NUMPOOLS - 1; pool >= JPOOL_PERMANENT; --pool)
        FreeBlocks(manager, manager->pools[pool]);
    jpeg_memory_mgr* library = manager->library;
    JPGMemoryWrapper_free(manager);
    // The library's manager frees what it made and clears codec->mem.
    codec->mem = library;
    library->self_destruct(codec);
}

}  // namespace

bool JPGMemoryWrapper_UseEngineMemory(jpeg_common_struct* codec) {
    if (!codec || !codec->mem) return false;
    if (codec->mem->self_destruct == SelfDestruct) return true;  // already swapped
    auto* manager =
        static_cast<EngineMemoryManager*>(JPGMemoryWrapper_malloc(sizeof(EngineMemoryManager)));
    if (!manager) return false;
    std::memset(manager, 0, sizeof *manager);
    manager->library = codec->mem;
    jpeg_memory_mgr& pub = manager->pub;
    pub.alloc_small = AllocSmall;
    pub.alloc_large = AllocLarge;
    pub.alloc_sarray = AllocSampleArray;
    pub.alloc_barray = AllocBlockArray;
    pub.request_virt_sarray = RequestVirtualSampleArray;
    pub.request_virt_barray = RequestVirtualBlockArray;
    pub.realize_virt_arrays = RealizeVirtualArrays;
    pub.access_virt_sarray = AccessVirtualSampleArray;
    pub.access_virt_barray = AccessVirtualBlockArray;
    pub.free_pool = FreePool;
    pub.self_destruct = SelfDestruct;
    pub.max_memory_to_use = manager->library->max_memory_to_use;
    pub.max_alloc_chunk = manager->library->max_alloc_chunk;
    codec->mem = &pub;
    return true;
}

}  // namespace EngineCore
}  // namespace Tarvex
