/*
 * Appends socket bytes to the end of a buffer through two non-blocking paths. Receive asks the
 * system how much is waiting and calls recv only when that is above zero. ReceiveReady calls recv
 * first and asks only after an error. Both go through MakeRoom, so the buffer may be reallocated
 * and pointers into it must not be kept across a call.
 */
#include "ClientCore/Network/NetworkRequestInput.h"

#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

#include "ClientCore/Network/NetworkRequest.h"

namespace Tarvex {
namespace ClientCore {

int32_t NetworkRequestInput::Receive(EngineCore::Buffer& buffer, uint32_t limit) {
    if (iSocket == -1) {
        bFailed = true;
        return -1;
    }
    const int32_t waiting = QueryWaiting();
    if (waiting <= 0) return waiting;
    return ReceiveInto(buffer, limit);
}

int32_t NetworkRequestInput::ReceiveReady(EngineCore::Buffer& buffer, uint32_t limit) {
    if (iSocket == -1) {
        bFailed = true;
        return -1;
    }
    if (!MakeRoom(buffer)) return -1;
    const uint32_t size = buffer.GetSize();
    const uint32_t room = std::min(buffer.GetCapacity() - size, limit);
    const ssize_t received = recv(iSocket, buffer.GetData() + size, room, MSG_DONTWAIT);
    if (received > 0) {
        buffer.SetDataSize(size + uint32_t(received));
        return int32_t(received);
    }
    if (received == 0 || NetworkRequest::IsRetryError(errno)) return 0;
    // What Receive would have answered: nothing waiting (a peer that reset
    // the connection included) is 0; a failure with bytes waiting is one.
    const int error = errno;
    const int32_t waiting = QueryWaiting();
    if (waiting <= 0) return waiting;
    errno = error;
    bFailed = true;
    return -1;
}

int32_t NetworkRequestInput::QueryWaiting() {
    int waiting = 0;
    if (ioctl(iSocket, FIONREAD, &waiting) != 0) {
        if (pRequest && !NetworkRequest::IsRetryError(errno)) bFailed = true;
        return -1;
    }
    return std::max(waiting, 0);
}

bool NetworkRequestInput::MakeRoom(EngineCore::Buffer& buffer) {
    const uint32_t size = buffer.GetSize();
    // A buffer of 65536 bytes holding 100 has 65436 free, just short of the minimum. The larger of
    // 65636 and 131072 is then reserved.
    if (buffer.GetCapacity() - size >= kMinimumFreeSpace) return true;
    // Doubling keeps a long download's copies linear in its length.
    const uint64_t wanted =
        std::max<uint64_t>(uint64_t(size) + kMinimumFreeSpace, uint64_t(buffer.GetCapacity()) * 2);
    // The sum is made in 64 bits and cut to the 32-bit range, so a huge buffer cannot wrap to a
    // small capacity.
    const uint32_t capacity = uint32_t(std::min<uint64_t>(wanted, 0xFFFFFFFFu));
    if (capacity - size == 0 || !buffer.Reserve(capacity)) {
        bFailed = true;
        return false;
    }
    return true;
}

int32_t NetworkRequestInput::ReceiveInto(EngineCore::Buffer& buffer, uint32_t limit) {
    if (!MakeRoom(buffer)) return -1;
    const uint32_t size = buffer.GetSize();
    const uint32_t room = std::min(buffer.GetCapacity() - size, limit);
    const ssize_t received = recv(iSocket, buffer.GetData() + size, room, MSG_DONTWAIT);
    if (received < 0) {
        if (pRequest) {
            if (!NetworkRequest::IsRetryError(errno)) bFailed = true;
        } else {
            bFailed = true;
        }
        return -1;
    }
    if (received == 0) return 0;
    buffer.SetDataSize(size + uint32_t(received));
    return int32_t(received);
}

}  // namespace ClientCore
}  // namespace Tarvex
