/*
 * Drives one TCP socket through a small state machine: a direct attempt, then a proxy attempt if
 * that fails, then the proxy's reply. StartConnect picks the first step and FinishConnect is
 * called until it stops answering pending; Connect is a loop over the two. Until an attempt
 * succeeds the descriptor is held in iSocket alone, and Succeed then hands it to the input and
 * output halves. Stop closes the socket and returns the state to idle, so code that wants another
 * state sets it after Stop. CreateHost uses the same socket member for a listener and leaves the
 * state idle.
 */
#include "ClientCore/Network/NetworkRequest.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "ClientCore/Network/NetworkClock.h"
#include "ClientCore/Network/NetworkHost.h"
#include "ClientCore/Network/NetworkManager.h"
#include "ClientCore/Network/NetworkRequestInput.h"
#include "ClientCore/Network/NetworkRequestOutput.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"

namespace Tarvex {
namespace ClientCore {

using EngineCore::Log;
using EngineCore::String;

namespace {

// The system may cap this at its own limit.
constexpr int kListenBacklog = 1024;
// Sends of the SOCKS request: the first and at most two retries.
constexpr int kProxySendAttempts = 3;
// Pause before each retry, in microseconds.
constexpr useconds_t kProxyRetryPause[kProxySendAttempts] = {0, 0, 10000};
// Wait per step while Connect and ConnectToProxy block.
constexpr int32_t kBlockingStepMilliseconds = 10;

// The current flags are read first so that only O_NONBLOCK changes; if they cannot be read the
// socket is left as it is.
void SetBlocking(int socket, bool blocking) {
    const int flags = fcntl(socket, F_GETFL, 0);
    if (flags < 0) return;
    fcntl(socket, F_SETFL, blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK));
}

bool Poll(int socket, short events, int32_t waitMilliseconds) {
    if (socket == -1) return false;
    pollfd entry{socket, events, 0};
    // A negative wait would make poll block without end, so it is raised to 0.
    const int ready = poll(&entry, 1, std::max<int32_t>(waitMilliseconds, 0));
    // Errors and hang-ups are reported in revents without being asked for, so a broken socket
    // counts as ready. Callers must then look for the error themselves. A failed or interrupted
    // poll counts as not ready.
    return ready > 0 && entry.revents != 0;
}

}  // namespace

NetworkRequest::NetworkRequest() {
    pInput = TVX_NEW(NetworkRequestInput, EngineCore::kMemTagDefault);
    pOutput = TVX_NEW(NetworkRequestOutput, EngineCore::kMemTagDefault);
    if (pInput) pInput->SetRequest(this);
    if (pOutput) pOutput->SetRequest(this);
}

NetworkRequest::~NetworkRequest() {
    // Stop writes -1 into both halves, so it has to run before they are deleted.
    Stop();
    TVX_DELETE(pInput);
    TVX_DELETE(pOutput);
}

bool NetworkRequest::IsRetryError(int error) { return error == EAGAIN || error == EWOULDBLOCK; }

void NetworkRequest::SetSocket(int socket) {
    iSocket = socket;
    if (pInput) pInput->SetSocket(socket);
    if (pOutput) pOutput->SetSocket(socket);
}

// Reading SO_ERROR also clears it, so each outcome can be asked for only once.
int NetworkRequest::PendingError() const {
    int error = 0;
    socklen_t size = sizeof(error);
    if (iSocket == -1 || getsockopt(iSocket, SOL_SOCKET, SO_ERROR, &error, &size) != 0) return errno;
    return error;
}

void NetworkRequest::Stop() {
    if (iSocket != -1) {
        shutdown(iSocket, SHUT_RDWR);
        close(iSocket);
    }
    // The halves must forget the descriptor at once, because the system may give the same number
    // to the next socket opened.
    SetSocket(-1);
    eState = kStateIdle;
}

// oAddress is written only after the name resolves. With proxy set but no proxy host configured,
// the peer's own address is resolved, so StartProxy checks for a proxy host first.
bool NetworkRequest::InitAddress(bool proxy) {
    if (sHost.IsEmpty() || iPort == 0) return false;
    String name = sHost;
    int32_t port = iPort;
    if (proxy && pOwner) {
        String proxyHost;
        int32_t proxyPort = 0;
        pOwner->GetProxy(&proxyHost, &proxyPort);
        if (!proxyHost.IsEmpty()) {
            if (proxyPort <= 0 || proxyPort > 0xFFFF) return false;
            name = proxyHost;
            port = proxyPort;
        }
    }
    uint32_t address = 0;
    if (!NetworkHost::Resolve(name.GetBuffer(), &address)) return false;
    std::memset(&oAddress, 0, sizeof(oAddress));
    oAddress.sin_family = AF_INET;
    oAddress.sin_port = htons(uint16_t(port));
    // Resolve gives the address in host byte order, hence the conversion.
    oAddress.sin_addr.s_addr = htonl(address);
    return true;
}

bool NetworkRequest::OpenAndStartConnect(bool noDelay) {
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
    if (socket < 0) return false;
    iSocket = socket;
    if (noDelay) {
        const int one = 1;
        setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    }
    // A non-blocking connect normally answers EINPROGRESS. Immediate success is treated the same
    // way, and FinishConnect then finds the socket writable.
    if (connect(socket, reinterpret_cast<const sockaddr*>(&oAddress), sizeof(oAddress)) == 0 ||
        errno == EINPROGRESS)
        return true;
    Stop();
    return false;
}

bool NetworkRequest::Connect() {
    if (!StartConnect()) return false;
    ConnectResult result;
    while ((result = FinishConnect(kBlockingStepMilliseconds)) == kConnectPending) {
    }
    return result == kConnectDone;
}

bool NetworkRequest::StartConnect() {
    Stop();
    if (sHost.IsEmpty() || iPort == 0) {
        // Without a host or port neither the direct way nor the proxy is tried, and the owner is
        // not asked to wake the link up as Fail would do.
        SetUnreachable(true);
        eState = kStateFailed;
        return false;
    }
    // 0.0.0.0 names no peer (connecting to it would reach this machine): only a
    // proxy can take such a name further.
    if (InitAddress(false) && oAddress.sin_addr.s_addr != 0 && OpenAndStartConnect(false)) {
        eState = kStateDirect;
        return true;
    }
    return StartProxy();
}

// Closes what is left of the direct attempt. Without an owner or a proxy host the whole connection
// fails here.
bool NetworkRequest::StartProxy() {
    Stop();
    String proxyHost;
    if (pOwner) pOwner->GetProxy(&proxyHost, nullptr);
    if (!proxyHost.IsEmpty() && InitAddress(true) && OpenAndStartConnect(true)) {
        eState = kStateProxy;
        return true;
    }
    Fail();
    return false;
}

NetworkRequest::ConnectResult NetworkRequest::FinishConnect(int32_t waitMilliseconds) {
    switch (eState) {
        case kStateConnected:
            return kConnectDone;
        case kStateIdle:
        case kStateFailed:
            return kConnectFailed;
        case kStateProxyExchange:
            return ProxyStep(waitMilliseconds);
        case kStateDirect:
        case kStateProxy:
            break;
    }
    // The direct attempt has no time limit of its own; when the system gives up, the socket
    // becomes ready with an error pending.
    if (!Poll(iSocket, POLLOUT, waitMilliseconds)) return kConnectPending;
    // A socket also turns writable when its connect fails, so the pending error decides. A failed
    // direct attempt moves on to the proxy and stays pending, since a new connect has only just
    // started.
    if (PendingError() != 0) {
        if (eState == kStateProxy) return Fail();
        return StartProxy() ? kConnectPending : kConnectFailed;
    }
    if (eState == kStateDirect) return Succeed();
    return BeginProxyExchange() ? kConnectPending : kConnectFailed;
}

// oAddress must hold the proxy's address, because a retry in BeginProxyExchange reconnects to it.
bool NetworkRequest::ConnectToProxy() {
    if (iSocket == -1 || !BeginProxyExchange()) return false;
    ConnectResult result;
    while ((result = ProxyStep(kBlockingStepMilliseconds)) == kConnectPending) {
    }
    return result == kConnectDone;
}

bool NetworkRequest::BeginProxyExchange() {
    // Version 4, CONNECT, the peer's port and address, an empty user id. A peer
    // that resolves to 0.0.0.0 is named instead, for the proxy to resolve.
    uint32_t peer = 0;
    if (!NetworkHost::Resolve(sHost.GetBuffer(), &peer)) peer = 0xFFFFFFFFu;
    EngineCore::Buffer request;
    // The port goes high byte first: 443 is sent as 1, 187.
    const uint8_t head[4] = {4, 1, uint8_t(iPort >> 8), uint8_t(iPort & 0xFF)};
    request.AddData(4, head);
    if (peer == 0) {
        request.AddData(sHost.GetCharCount() + 1, sHost.GetBuffer());
    } else {
        const uint8_t address[4] = {uint8_t(peer >> 24), uint8_t(peer >> 16), uint8_t(peer >> 8), uint8_t(peer)};
        request.AddData(4, address);
    }
    const uint8_t endOfUser = 0;
    request.AddData(1, &endOfUser);

    bool sent = false;
    for (int attempt = 0; attempt < kProxySendAttempts && !sent; ++attempt) {
        if (attempt > 0) {
            // Only a full socket is worth another try: reconnect to the proxy
            // alone (oAddress still holds it) and send the same bytes again.
            if (kProxyRetryPause[attempt]) usleep(kProxyRetryPause[attempt]);
            // Stop closes the socket but leaves oAddress alone, which is what makes the reconnect
            // possible. The new socket is a blocking one, so its connect waits for the outcome.
            Stop();
            const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
            if (socket < 0) break;
            iSocket = socket;
            const int one = 1;
            setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
            if (connect(socket, reinterpret_cast<const sockaddr*>(&oAddress), sizeof(oAddress)) != 0) break;
        }
        SetBlocking(iSocket, true);
        // MSG_NOSIGNAL turns a connection closed by the proxy into an error return instead of a
        // SIGPIPE that could end the process.
        const ssize_t count = send(iSocket, request.GetData(), request.GetSize(), MSG_NOSIGNAL);
        // Only a complete send counts. A partial one ends the loop as a failure, since the rest is
        // never sent on its own.
        if (count == ssize_t(request.GetSize())) {
            sent = true;
        } else if (count >= 0 || !IsRetryError(errno)) {
            break;
        }
    }
    if (!sent) {
        Fail();
        return false;
    }
    eState = kStateProxyExchange;
    // The time limit runs from here, so connecting and sending do not count towards it.
    iProxyStartTick = NetworkClock::GetTickCount();
    iProxyReplySize = 0;
    return true;
}

// The limit is checked before the wait and again when the wait brings nothing, so a silent proxy
// fails in the call that passes the limit.
NetworkRequest::ConnectResult NetworkRequest::ProxyStep(int32_t waitMilliseconds) {
    if (NetworkClock::GetSecondsSince(iProxyStartTick) >= fProxyTimeout) return Fail();
    if (!Poll(iSocket, POLLIN, waitMilliseconds))
        return NetworkClock::GetSecondsSince(iProxyStartTick) >= fProxyTimeout ? Fail() : kConnectPending;

    int waiting = 0;
    // Readable with nothing waiting: the proxy closed (or the socket broke).
    if (ioctl(iSocket, FIONREAD, &waiting) != 0 || waiting <= 0) return Fail();
    // Never more than the 8-byte reply: what follows it belongs to the peer.
    const uint32_t room = uint32_t(sizeof(aProxyReply)) - iProxyReplySize;
    // The socket is blocking by now, so MSG_DONTWAIT keeps this read from waiting. After 5 bytes
    // of the reply, room is 3 and the next read continues at offset 5.
    const ssize_t received = recv(iSocket, aProxyReply + iProxyReplySize, room, MSG_DONTWAIT);
    if (received == 0) return Fail();
    if (received < 0) return IsRetryError(errno) ? kConnectPending : Fail();
    iProxyReplySize += uint32_t(received);

    if (iProxyReplySize < 3) return kConnectPending;
    if (iProxyReplySize < sizeof(aProxyReply) && (ioctl(iSocket, FIONREAD, &waiting) != 0 || waiting > 0))
        return kConnectPending;
    // The second byte carries the proxy's answer. A refusal leaves a warning with the owner, whose
    // frame logs it, and is not logged here.
    if (aProxyReply[1] == kSocksGranted) return Succeed();
    if (pOwner) pOwner->SetPendingWarning(kProxyDeniedWarning);
    return Fail();
}

// The connect ran on a non-blocking socket, so blocking mode is restored before the descriptor is
// handed to the halves.
NetworkRequest::ConnectResult NetworkRequest::Succeed() {
    SetBlocking(iSocket, true);
    SetSocket(iSocket);
    SetUnreachable(false);
    eState = kStateConnected;
    return kConnectDone;
}

// The failed state is set after Stop, which would otherwise reset it to idle. Without an owner the
// peer always counts as unreachable.
NetworkRequest::ConnectResult NetworkRequest::Fail() {
    Stop();
    // Another attempt is worth it only when the host says it woke the link up.
    SetUnreachable(!(pOwner && pOwner->WakeUpConnection()));
    eState = kStateFailed;
    return kConnectFailed;
}

bool NetworkRequest::Reconnect() {
    Stop();
    return Connect();
}

// The request owns the socket from here on and closes it in Stop. A negative descriptor still
// closes the old socket and leaves the request idle.
void NetworkRequest::AdoptSocket(int socket) {
    Stop();
    if (socket < 0) return;
    SetSocket(socket);
    SetUnreachable(false);
    eState = kStateConnected;
}

bool NetworkRequest::CreateHost(uint16_t port, uint32_t localAddress) {
    iPort = port;
    if (port == 0) {
        Log::Warning(Log::kNetwork, "Cannot create listener  : invalid port.");
        return false;
    }
    Stop();
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (socket < 0) {
        Log::WarningF(Log::kNetwork, "Cannot create listener (error code : %d).", errno);
        return false;
    }
    // The listener stays in the request until Stop, whatever happens below.
    iSocket = socket;
    // Set before bind, where it takes effect: it lets a restarted server take its port again while
    // old connections linger in TIME_WAIT.
    const int one = 1;
    if (setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one)) != 0) {
        Log::WarningF(Log::kNetwork, "Cannot setup listener (error code : %d).", errno);
        return false;
    }
    sockaddr_in local;
    std::memset(&local, 0, sizeof(local));
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    local.sin_addr.s_addr = htonl(localAddress);
    if (bind(socket, reinterpret_cast<const sockaddr*>(&local), sizeof(local)) != 0) {
        Log::WarningF(Log::kNetwork, "Cannot bind listener (error code : %d).", errno);
        return false;
    }
    if (listen(socket, kListenBacklog) != 0) {
        Log::WarningF(Log::kNetwork, "Cannot create listener (error code : %d).", errno);
        return false;
    }
    // For a listener the host becomes this machine's own address, replacing any peer name set
    // before.
    sHost = pOwner ? pOwner->GetCurrentIP() : NetworkHost::GetCurrentIP();
    Log::MessageF(Log::kNetwork, "Server created on port %d.", int(port));
    return true;
}

// For a listener, readable means that a connection waits to be accepted. An error or hang-up also
// answers true, and a closed request answers false without waiting.
bool NetworkRequest::WaitForRead(int32_t waitMilliseconds) const { return Poll(iSocket, POLLIN, waitMilliseconds); }

bool NetworkRequest::WaitForWrite(int32_t waitMilliseconds) const {
    return Poll(iSocket, POLLOUT, waitMilliseconds);
}

}  // namespace ClientCore
}  // namespace Tarvex
