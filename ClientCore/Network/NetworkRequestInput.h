// NetworkRequestInput: the receiving half of a NetworkRequest's socket.
//
// It reads only what the system reports as waiting, so a worker never blocks in
// recv, and keeps at least kMinimumFreeSpace bytes free in the buffer before each
// read, so a full buffer is never mistaken for a closed peer. Used by one thread
// at a time (the request's worker).
#pragma once

#include <cstdint>

#include "EngineCore/LowLevel/Core/Buffer.h"

namespace Tarvex {
namespace ClientCore {

class NetworkRequest;

class NetworkRequestInput {
public:
    static constexpr uint32_t kMinimumFreeSpace = 64 * 1024;

    // Sets the back pointer (the socket's pending error is read through it).
    void SetRequest(NetworkRequest* request) { pRequest = request; }
    void SetSocket(int socket) { iSocket = socket; }
    int GetSocket() const { return iSocket; }
    bool HasFailed() const { return bFailed; }
    void SetFailed(bool failed) { bFailed = failed; }

    // Appends the waiting bytes to `buffer`. Returns the count read, 0 when
    // nothing is waiting (recv is not called), -1 on a closed request or a
    // failed read (failed is set unless the system only asked to retry).
    // At most `limit` bytes are read.
    int32_t Receive(EngineCore::Buffer& buffer, uint32_t limit = 0xFFFFFFFFu);

private:
    int iSocket = -1;
    NetworkRequest* pRequest = nullptr;
    bool bFailed = false;
};

}  // namespace ClientCore
}  // namespace Tarvex
