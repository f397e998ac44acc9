// HeapSettings: how much the C heap keeps of what the engine gives back.
//
// A scene cleared and loaded again (as a game reloads a level) frees its
// objects' blocks and tables; with the C library's defaults the top of the
// heap is then trimmed and large blocks unmapped, and every page of them is
// faulted in again on the next load, one zeroed 4 KiB page at a time (about
// 13,000 faults for 100,000 shape objects, a fifth of the load). The engine
// keeps up to kKeptBytes of freed memory instead, and takes blocks up to
// kMappedFrom from the heap's free lists rather than from mappings of their
// own; larger ones are still mapped and unmapped. Fixed values: the C
// library's own adjustment of both follows only the largest mapped block
// freed so far, and still trims a cleared scene away.
//
// Process-wide; applied once when the engine's memory code loads (Memory.cpp)
// and by whoever changed the settings for a while and puts them back. A
// sanitizer's allocator ignores both.
#pragma once

#include <cstddef>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace Tarvex {
namespace EngineCore {

struct HeapSettings {
    static constexpr size_t kKeptBytes = size_t(256) << 20;
    static constexpr size_t kMappedFrom = size_t(32) << 20;

    // Sets both in the C heap; false where the C library has no such settings.
    static bool Apply() {
#if defined(__GLIBC__)
        return mallopt(M_MMAP_THRESHOLD, int(kMappedFrom)) == 1 && mallopt(M_TRIM_THRESHOLD, int(kKeptBytes)) == 1;
#else
        return false;
#endif
    }
};

}  // namespace EngineCore
}  // namespace Tarvex
