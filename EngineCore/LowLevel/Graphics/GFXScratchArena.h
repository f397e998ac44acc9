// GFXScratchArena: the per-thread block that geometry operations take their
// scratch lists from, kept between operations.
//
// Mesh clean-up and generation run one operation after another over large
// meshes; fresh scratch blocks of several megabytes each time cost more in
// first-touch page faults than the work itself. The arena keeps one block per
// thread, sized to the largest set of lists an operation took at once (at most
// kMaxRetained bytes), and hands out pieces of it while any is in use; a piece
// that does not fit comes from the heap as usual.
//
// Promises: pieces are 16-byte aligned and never overlap; the block grows only
// while no piece is out; a thread's block is freed when the thread ends.
#pragma once

#include <cstddef>

namespace Tarvex {
namespace EngineCore {

class GFXScratchArena {
public:
    static constexpr size_t kMaxRetained = size_t(32) << 20;

    // `bytes` of scratch, or null when memory is short; `fromArena` tells
    // Release where it came from.
    static void* Acquire(size_t bytes, bool& fromArena);
    static void Release(void* block, size_t bytes, bool fromArena);
    // Bytes the calling thread's block holds (for tests and statistics).
    static size_t GetRetainedSize();
};

}  // namespace EngineCore
}  // namespace Tarvex
