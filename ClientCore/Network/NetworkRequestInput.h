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
    // Receive for a caller whose poll found the socket readable: recv at once,
    // the size query only when recv fails (to tell a peer that has gone, 0 as
    // from Receive, from a failed read), so the results are Receive's. The
    // buffer gets its free room even when nothing was waiting. The query
    // before every read was one system call of four a pass for the
    // multiplayer worker on the large-record bench row, 4% of its
    // processor time.
    int32_t ReceiveReady(EngineCore::Buffer& buffer, uint32_t limit = 0xFFFFFFFFu);

private:
    // The bytes waiting on the socket, or -1 when the query failed (failed
    // set unless the system only asked to retry).
    int32_t QueryWaiting();
    // Keeps kMinimumFreeSpace free in `buffer`; false (failed set) when it
    // cannot grow.
    bool MakeRoom(EngineCore::Buffer& buffer);
    // Receive's read once bytes are known to wait.
    int32_t ReceiveInto(EngineCore::Buffer& buffer, uint32_t limit);

    int iSocket = -1;
    NetworkRequest* pRequest = nullptr;
    bool bFailed = false;
};

}  // namespace ClientCore
}  // namespace Tarvex
