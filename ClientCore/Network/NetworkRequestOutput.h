// NetworkRequestOutput: the sending half of a NetworkRequest's socket.
//
// A send never raises SIGPIPE (a closed peer is an error result) and never
// blocks (a full socket answers "retry"). Used by one thread at a time.
#pragma once

#include <cstdint>

#include "EngineCore/LowLevel/Core/Buffer.h"

namespace Tarvex {
namespace ClientCore {

class NetworkRequest;

class NetworkRequestOutput {
public:
    // Most bytes handed to one send call.
    static constexpr uint32_t kMaximumSendSize = 16384;

    // Sets the back pointer and clears the failed flag.
    void SetRequest(NetworkRequest* request) {
        pRequest = request;
        bFailed = false;
    }
    void SetSocket(int socket) { iSocket = socket; }
    int GetSocket() const { return iSocket; }
    bool HasFailed() const { return bFailed; }
    void SetFailed(bool failed) { bFailed = failed; }

    // Sends from the front of `buffer`, at most kMaximumSendSize bytes; returns
    // the count sent (the caller removes it), 0 for an empty buffer, -1 on a
    // closed request or a failed send (failed is set unless the socket was only
    // full). The buffer is not changed.
    int32_t Send(const EngineCore::Buffer& buffer) { return Send(buffer.GetData(), buffer.GetSize()); }
    // The same from `size` bytes at `data`.
    int32_t Send(const uint8_t* data, uint32_t size);

private:
    int iSocket = -1;
    NetworkRequest* pRequest = nullptr;
    bool bFailed = false;
};

}  // namespace ClientCore
}  // namespace Tarvex
