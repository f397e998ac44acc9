#include "ClientCore/Network/NetworkRequestOutput.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

#include "ClientCore/Network/NetworkRequest.h"

namespace Tarvex {
namespace ClientCore {

int32_t NetworkRequestOutput::Send(const EngineCore::Buffer& buffer) {
    if (buffer.GetSize() == 0) return 0;
    if (iSocket == -1) {
        bFailed = true;
        return -1;
    }
    const uint32_t count = std::min(buffer.GetSize(), kMaximumSendSize);
    const ssize_t sent = send(iSocket, buffer.GetData(), count, MSG_NOSIGNAL | MSG_DONTWAIT);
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
