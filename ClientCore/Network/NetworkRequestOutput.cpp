/*
 * Offers the socket one bounded piece of the caller's data and returns how much it took, which may
 * be less than offered.
 */
#include "ClientCore/Network/NetworkRequestOutput.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

#include "ClientCore/Network/NetworkRequest.h"

namespace Tarvex {
namespace ClientCore {

int32_t NetworkRequestOutput::Send(const uint8_t* data, uint32_t size) {
    if (size == 0) return 0;
    if (iSocket == -1) {
        bFailed = true;
        return -1;
    }
    // For 40000 bytes, full sends take three calls: 16384, 16384 and 7232.
    const uint32_t count = std::min(size, kMaximumSendSize);
    const ssize_t sent = send(iSocket, data, count, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent < 0) {
        if (pRequest) {
            if (!NetworkRequest::IsRetryError(errno)) bFailed = true;
        } else {
            bFailed = true;
        }
        return -1;
    }
    return int32_t(sent);
}

}  // namespace ClientCore
}  // namespace Tarvex
