// HTTPBufferPool: the body buffers of ended exchanges, kept for the next ones.
//
// A download's body buffers are as large as the worker's hold limit; allocated
// afresh for every exchange, each of their pages is faulted in and zeroed again
// by the system. The pool keeps at most kMaximumBuffers blocks of at least
// kMinimumCapacity bytes (smaller ones cost little to allocate), so that it never
// holds more than kMaximumBuffers hold limits, and hands them out empty: a block
// comes back with its size 0, so no byte of one exchange is offered in another.
// Five are as many as a download to disk keeps moving: the worker's block, the
// published one, the one offered to the data callback, and the taker's two (one
// waiting for its writer, one being written), which it gives back once written.
//
// Threads: the worker takes blocks and either thread gives them back (requests
// end on both); every operation locks the pool's own mutex, never another one.
// Ownership: storage moves in and out by swap; the pool frees what it keeps when
// it is cleared or destroyed.
#pragma once

#include <cstdint>

#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/ThreadMutex.h"

namespace Tarvex {
namespace ClientCore {

class HTTPBufferPool {
public:
    using Buffer = EngineCore::Buffer;

    static constexpr uint32_t kMaximumBuffers = 5;
    static constexpr uint32_t kMinimumCapacity = 256u * 1024u;

    HTTPBufferPool() = default;

    // Gives the empty `buffer` the smallest kept block of at least `capacity`
    // bytes (its own storage is freed); false, with `buffer` unchanged, when no
    // kept block is large enough.
    bool Take(Buffer& buffer, uint32_t capacity);
    // Keeps the storage of `buffer` when it is large enough and there is room
    // (a larger block replaces the smallest kept one); `buffer` ends empty either way.
    void Give(Buffer& buffer);
    // Frees every kept block.
    void Clear();
    uint32_t GetCount() const;

    // Exchanges the storage of two buffers without copying their bytes.
    static void Swap(Buffer& a, Buffer& b);

private:
    HTTPBufferPool(const HTTPBufferPool&) = delete;
    HTTPBufferPool& operator=(const HTTPBufferPool&) = delete;

    Buffer aBuffers[kMaximumBuffers];
    uint32_t iCount = 0;
    mutable EngineCore::Thread::Mutex oMutex;
};

}  // namespace ClientCore
}  // namespace Tarvex
