/*
 * Lends out and takes back storage blocks by swapping Buffer objects, so no content is copied. The
 * kept blocks fill aBuffers from index 0 to iCount - 1 and the slots above hold empty buffers, a
 * layout that Take, Give and Clear each restore before they unlock oMutex. Storage to be freed
 * ends up in a buffer that is released only after the unlock, so other threads do not wait for the
 * system allocator.
 */
#include "ClientCore/Network/HTTP/HTTPBufferPool.h"

#include <cstring>

namespace Tarvex {
namespace ClientCore {

using EngineCore::Buffer;

void HTTPBufferPool::Swap(Buffer& a, Buffer& b) {
    // Buffers own their block through a plain pointer (they are relocatable), so
    // exchanging their bytes exchanges their storage.
    alignas(Buffer) unsigned char scratch[sizeof(Buffer)];
    std::memcpy(scratch, static_cast<void*>(&a), sizeof(Buffer));
    std::memcpy(static_cast<void*>(&a), static_cast<void*>(&b), sizeof(Buffer));
    std::memcpy(static_cast<void*>(&b), scratch, sizeof(Buffer));
}

bool HTTPBufferPool::Take(Buffer& buffer, uint32_t capacity) {
    oMutex.Lock();
    // iCount stands for "none found", as no kept block has that index. With kept capacities of
    // 300, 900 and 500 KiB, a request for 400 KiB gets the 500 KiB block and leaves the largest
    // for a larger request.
    uint32_t best = iCount;
    for (uint32_t i = 0; i < iCount; ++i) {
        const uint32_t size = aBuffers[i].GetCapacity();
        if (size >= capacity && (best == iCount || size < aBuffers[best].GetCapacity())) best = i;
    }
    if (best == iCount) {
        oMutex.Unlock();
        return false;
    }
    Buffer taken;
    Swap(taken, aBuffers[best]);
    --iCount;
    // The last kept block fills the hole, so the order is not preserved: taking index 1 of 4 moves
    // block 3 there and leaves slot 3 empty.
    if (best != iCount) Swap(aBuffers[best], aBuffers[iCount]);
    oMutex.Unlock();
    // The caller's old storage is freed outside the lock.
    Swap(taken, buffer);
    buffer.SetDataSize(0);
    return true;
}

void HTTPBufferPool::Give(Buffer& buffer) {
    buffer.SetDataSize(0);
    Buffer dropped;
    if (buffer.GetCapacity() >= kMinimumCapacity) {
        oMutex.Lock();
        if (iCount < kMaximumBuffers) {
            Swap(aBuffers[iCount++], buffer);
        } else {
            uint32_t smallest = 0;
            for (uint32_t i = 1; i < iCount; ++i)
                if (aBuffers[i].GetCapacity() < aBuffers[smallest].GetCapacity()) smallest = i;
            // A block of equal capacity is not exchanged, since that would gain nothing.
            if (aBuffers[smallest].GetCapacity() < buffer.GetCapacity()) {
                Swap(dropped, aBuffers[smallest]);
                Swap(aBuffers[smallest], buffer);
            }
        }
        oMutex.Unlock();
    }
    // Whatever was not kept is freed outside the lock.
    buffer.Empty();
}

void HTTPBufferPool::Clear() {
    Buffer freed[kMaximumBuffers];
    oMutex.Lock();
    for (uint32_t i = 0; i < iCount; ++i) Swap(freed[i], aBuffers[i]);
    iCount = 0;
    oMutex.Unlock();
}

uint32_t HTTPBufferPool::GetCount() const {
    oMutex.Lock();
    const uint32_t count = iCount;
    oMutex.Unlock();
    return count;
}

}  // namespace ClientCore
}  // namespace Tarvex
