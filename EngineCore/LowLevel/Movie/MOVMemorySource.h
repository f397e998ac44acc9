// MOVMemorySource: movie bytes handed over in memory, in pieces, while the
// movie may already be playing.
//
// The reader's window (GetBuffer) has a fixed capacity, as a streamed file's
// piece has: Append takes what fits and answers how much. Every byte appended
// is also kept whole, up to kMaxKeptBytes, so that a stopped movie starts
// again from its first byte (Rewind).
// Append, Finish and the reader may run on different threads.
#pragma once

#include <atomic>
#include <cstdint>

#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/ThreadMutex.h"
#include "EngineCore/LowLevel/Movie/MOVStreamSource.h"

namespace Tarvex {
namespace EngineCore {

class MOVMemorySource : public MOVStreamSource {
public:
    static constexpr uint32_t kDefaultWindow = 4u * 1024u * 1024u;
    static constexpr uint32_t kMaxKeptBytes = 256u * 1024u * 1024u;

    // `totalSize`: the movie's whole size when known, else 0.
    explicit MOVMemorySource(uint32_t window = kDefaultWindow, uint32_t totalSize = 0);

    // Copies as many bytes as the window has room for; the count copied.
    uint32_t Append(const void* data, uint32_t size);
    // No more bytes will come.
    void Finish() { bStreaming.store(false, std::memory_order_release); }
    // Bytes appended so far.
    uint32_t GetReceivedSize();

    void Lock() override { oLock.Lock(); }
    void Unlock() override { oLock.Unlock(); }
    // Refills the window from the kept bytes after a rewind.
    Buffer& GetBuffer() override {
        if (iDelivered < oKept.GetSize()) TopUp();
        return oWindow;
    }
    bool IsStreaming() const override { return bStreaming.load(std::memory_order_acquire); }
    uint32_t GetTotalSize() const override { return iTotalSize; }
    bool Rewind() override;

private:
    void TopUp();

    Buffer oWindow;
    Buffer oKept;
    uint32_t iWindow;
    uint32_t iTotalSize;
    // Bytes of oKept already copied into the window since the last rewind.
    uint32_t iDelivered = 0;
    std::atomic<bool> bStreaming{true};
    Thread::Mutex oLock;
};

}  // namespace EngineCore
}  // namespace Tarvex
