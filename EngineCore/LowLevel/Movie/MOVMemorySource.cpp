/*
 * Append copies incoming bytes into oKept, which holds the movie from its first byte, and into
 * oWindow, which the reader sees. iDelivered marks how much of oKept has entered the window since
 * the last rewind. While it lags behind, TopUp moves kept bytes first and Append takes nothing
 * new, which keeps the reader's bytes in order.
 */
#include "EngineCore/LowLevel/Movie/MOVMemorySource.h"

#include <algorithm>

namespace Tarvex {
namespace EngineCore {

MOVMemorySource::MOVMemorySource(uint32_t window, uint32_t totalSize)
    : iWindow(window ? window : kDefaultWindow), iTotalSize(totalSize) {
    oWindow.Reserve(iWindow);
}

uint32_t MOVMemorySource::Append(const void* data, uint32_t size) {
    if (!data || !size) return 0;
    oLock.Lock();
    if (iDelivered < oKept.GetSize()) TopUp();
    const uint32_t used = oWindow.GetSize();
    // A window of 100 bytes holding 70 takes 30 of an offered 50; the caller must offer the other
    // 20 again.
    uint32_t take = used < iWindow ? std::min(size, iWindow - used) : 0;
    // Bytes are delivered in order: nothing new enters while an older kept
    // byte still waits for room after a rewind.
    if (iDelivered != oKept.GetSize()) take = 0;
    if (take && uint64_t(oKept.GetSize()) + take > kMaxKeptBytes) take = 0;
    if (take && (!oKept.AddData(take, data) || !oWindow.AddData(take, data))) {
        // Both buffers gain the same bytes or neither does, so a failed window copy is undone in
        // oKept.
        if (oKept.GetSize() > iDelivered) oKept.SetDataSize(iDelivered);
        take = 0;
    }
    iDelivered += take;
    oLock.Unlock();
    return take;
}

void MOVMemorySource::TopUp() {
    const uint32_t used = oWindow.GetSize();
    const uint32_t room = used < iWindow ? iWindow - used : 0;
    const uint32_t take = std::min(room, oKept.GetSize() - iDelivered);
    if (take && oWindow.AddData(take, oKept.GetData() + iDelivered)) iDelivered += take;
}

uint32_t MOVMemorySource::GetReceivedSize() {
    oLock.Lock();
    const uint32_t n = oKept.GetSize();
    oLock.Unlock();
    return n;
}

bool MOVMemorySource::Rewind() {
    oLock.Lock();
    oWindow.SetDataSize(0);
    const uint32_t take = std::min(iWindow, oKept.GetSize());
    const bool ok = oWindow.AddData(take, oKept.GetData());
    // The kept bytes beyond the first window follow through TopUp.
    iDelivered = ok ? take : 0;
    if (!ok) oWindow.SetDataSize(0);
    oLock.Unlock();
    return ok;
}

}  // namespace EngineCore
}  // namespace Tarvex
