// The connection manager's worker: connecting, accepting, polling, reading and
// writing, failures and keep-alives, and dropping peers.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

#include "ClientCore/Messaging/MessageBuilder.h"
#include "ClientCore/Network/NetworkClock.h"
#include "ClientCore/Network/QVBINConnectionManager.h"
#include "ClientCore/Network/QVBINRequest.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/LogLimiter.h"
#include "EngineCore/LowLevel/Core/Memory.h"

namespace Tarvex {
namespace ClientCore {

using EngineCore::Log;

namespace {

// Poll wait of a pass. Frames that the main thread queues meanwhile wait at
// most this long; what the worker itself relays is written in the same pass.
constexpr int32_t kPassWaitMilliseconds = 10;
constexpr int32_t kConnectStepMilliseconds = 50;

}  // namespace

int32_t QVBINConnectionManager::Run() {
    iSleepTime = 1;
    bool endedItself = false;
    while (!IsStopRequested()) {
        const int32_t port = iLANSearchPort.exchange(-1, std::memory_order_acq_rel);
        if (port != -1) RunLANSearch(port);
        if (IsStopRequested()) break;
        if (!ServiceConnections()) {
            endedItself = true;
            break;
        }
        if (iSleepTime > 1) EngineCore::Thread::Sleep(uint32_t(iSleepTime));
    }
    const int32_t port = iLANSearchPort.exchange(-1, std::memory_order_acq_rel);
    if (port != -1 && !IsStopRequested()) RunLANSearch(port);
    // A worker that ended on its own leaves the infos to be cleared; when the
    // main thread stopped it, the main thread has set them itself.
    if (endedItself) {
        RequestStop();
        InfosUpdate clear;
        clear.eKind = InfosUpdate::kClear;
        Hand(std::move(clear));
    }
    return 0;
}

bool QVBINConnectionManager::ConnectClient(QVBINRequest* connection) {
    if (!connection->StartConnect()) return false;
    for (;;) {
        const NetworkRequest::ConnectResult result = connection->FinishConnect(kConnectStepMilliseconds);
        if (result == NetworkRequest::kConnectDone) return true;
        if (result == NetworkRequest::kConnectFailed) return false;
        if (IsStopRequested()) {
            connection->Stop();
            return false;
        }
    }
}

bool QVBINConnectionManager::IsAddressFull(uint32_t address) const {
    const uint32_t limit = iConnectionsPerAddress.load(std::memory_order_acquire);
    uint32_t count = 0;
    for (QVBINRequest* connection : aConnections)
        if (connection && connection->IsSocketBacked() && connection->GetPeerAddress() == address) ++count;
    return count >= limit;
}

void QVBINConnectionManager::AcceptPeer() {
    sockaddr_in peer{};
    socklen_t peerSize = sizeof(peer);
    const int socket = accept4(pListener->GetSocket(), reinterpret_cast<sockaddr*>(&peer), &peerSize, SOCK_CLOEXEC);
    if (socket < 0) return;
    const uint32_t address = peer.sin_family == AF_INET ? ntohl(peer.sin_addr.s_addr) : 0;
    if (IsAddressFull(address)) {
        close(socket);
        static EngineCore::LogLimiter refused;
        refused.WarningF(Log::kNetwork,
                         "Multiplayer: a connection from %u.%u.%u.%u refused: it has %u connections already.",
                         address >> 24, (address >> 16) & 255u, (address >> 8) & 255u, address & 255u,
                         iConnectionsPerAddress.load(std::memory_order_acquire));
        return;
    }
    const int one = 1;
    setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    QVBINRequest* connection = NewConnection(false, true);
    if (!connection) {
        close(socket);
        return;
    }
    connection->AdoptSocket(socket);
    connection->SetServerRole(true);
    connection->SetCheckSender(true);
    oListLock.Lock();
    aConnections.Add(connection);
    oListLock.Unlock();
}

void QVBINConnectionManager::DropPeer(uint32_t index) {
    QVBINRequest* connection = aConnections[index];
    const uint32_t user = connection->GetUser();
    connection->SetCancelled(true);
    if (user != 0) BroadcastSystemMessage(MessageBuilder::kLeaveSession, user, user);
    connection->SetOwner(nullptr);  // no goodbye to a peer that is gone
    oListLock.Lock();
    aConnections.RemoveAt(index);
    TVX_DELETE(connection);  // closes its socket
    oListLock.Unlock();
}

bool QVBINConnectionManager::ServiceConnections() {
    const bool server = IsServer();
    const bool listening = server && pListener && pListener->GetSocket() != -1;
    if (!listening && pClientBuffer && (pClientBuffer->IsCancelled() || pClientBuffer->IsUnreachable())) return false;
    if (pClientStream && (pClientStream->IsCancelled() || pClientStream->IsUnreachable())) return false;
    const uint32_t own = iOwnUser.load(std::memory_order_acquire);
    // Relays to the server's own user wait in its local connection: while the
    // main thread has not taken them, no peer is read (a frame at most).
    const bool localRoom = !server || !pClientBuffer || pClientBuffer->HasReceiveRoom();

    aPollEntries.clear();
    aPolled.clear();
    // A client connection closed after a failure, waiting for its back-off to
    // reconnect: the worker goes on although no socket is open.
    bool awaitingReconnection = false;
    for (uint32_t i = 0; i < aConnections.GetCount(); ++i) {
        QVBINRequest* connection = aConnections[i];
        if (!connection) continue;
        const bool clientConnection = connection == pClientBuffer || connection == pClientStream;
        if (server && clientConnection) continue;
        if (connection == pClientStream && connection->GetSocket() == -1 && !connection->HasPendingSend()) continue;
        const bool stream = connection->IsStream();
        if (!server && !connection->IsCancelled() && !connection->IsUnreachable() && connection->GetSocket() == -1 &&
            connection->GetFailureCount() == 0) {
            if (ConnectClient(connection) && !stream && !connection->IsCancelled() && !connection->IsUnreachable())
                connection->SendSystemMessage(MessageBuilder::kRegister);
        }
        if (!stream && connection->GetSocket() != -1 && connection->IdleTimeOut() && !connection->IsKeepAliveSent()) {
            connection->ResetIdleTimeOut();
            connection->SendSystemMessage(MessageBuilder::kKeepAlive);
            connection->SetKeepAliveSent();
        }
        if (!stream && connection->GetFailureCount() != 0) {
            const float sinceFailure = connection->GetSecondsSinceFailure();
            // Reconnected after its last failure: it runs as usual, the count
            // kept, until data clears it or another failure adds to it.
            const bool pending = connection->IsFailurePending();
            if (pending && sinceFailure < kFailureBackOff) {
                awaitingReconnection = awaitingReconnection || (!server && connection == pClientBuffer);
                continue;
            }
            // Data, not a reconnection or a keep-alive, proves the link again.
            if (sinceFailure > connection->GetSecondsSinceData()) {
                connection->ClearFailures();
            } else if (!pending) {
                // running again after a reconnection
            } else if (connection->GetFailureCount() >= kMaxFailures) {
                if (server && connection->GetUser() != own) {
                    DropPeer(i--);
                } else {
                    connection->SetCancelled(true);
                }
                continue;
            } else if (connection == pClientBuffer && connection->Reconnect()) {
                connection->SendSystemMessage(MessageBuilder::kRegister);
                connection->SendSystemMessage(MessageBuilder::kJoinSession);
                connection->SendSystemMessage(MessageBuilder::kSceneChanged);
                connection->ResetIdleTimeOut();
                connection->ClearFailurePending();
            }
        }
        if (connection->IsCancelled() || connection->IsUnreachable() || connection->GetSocket() == -1) continue;
        if (!server && connection == pClientBuffer && GetKeepAliveSeconds() > kKeepAliveInterval)
            pClientBuffer->SendSystemMessage(MessageBuilder::kKeepAlive);
        // Backpressure: a connection whose frames the main thread has not taken
        // is left unread (its peer is slowed by TCP); each pass reads every
        // other connection in turn, within the same budget.
        const short input = localRoom && connection->HasReceiveRoom() ? short(POLLIN) : short(0);
        pollfd entry{connection->GetSocket(), short(input | (connection->HasPendingSend() ? POLLOUT : 0)), 0};
        aPollEntries.push_back(entry);
        aPolled.push_back(connection);
    }
    if (listening) aPollEntries.push_back(pollfd{pListener->GetSocket(), POLLIN, 0});
    if (aPollEntries.empty()) {
        if (awaitingReconnection) {
            iSleepTime = kPassWaitMilliseconds;
            return true;
        }
        if (!server) return false;
        iSleepTime = std::min(iSleepTime + 1, kMaxSleepMilliseconds);
        return true;
    }
    iSleepTime = 1;
    if (poll(aPollEntries.data(), nfds_t(aPollEntries.size()), kPassWaitMilliseconds) <= 0) return true;

    std::vector<QVBINRequest*> dropped;
    for (size_t k = 0; k < aPolled.size(); ++k) {
        QVBINRequest* connection = aPolled[k];
        const short events = aPollEntries[k].revents;
        if (events & POLLNVAL) continue;
        if (events & (POLLIN | POLLHUP | POLLERR)) {
            const bool received = connection->ReceiveData();
            if (!received) {
                connection->AddFailure();
            } else if (connection->GetLastReceived() == 0) {
                // Readable with nothing to read: the peer has gone.
                if (server) {
                    dropped.push_back(connection);
                } else {
                    connection->AddFailure();
                    connection->Disconnect();
                }
                continue;
            }
        }
        // Write what waits, relays made just above included.
        if (connection->GetSocket() != -1 && connection->HasPendingSend() && !connection->SendData())
            connection->AddFailure();
    }
    // Relays may have queued on connections that were not asked for writing.
    for (QVBINRequest* connection : aConnections)
        if (connection && connection->IsSocketBacked() && connection->GetSocket() != -1 &&
            connection->HasPendingSend() && std::find(aPolled.begin(), aPolled.end(), connection) == aPolled.end())
            if (!connection->SendData()) connection->AddFailure();
    for (QVBINRequest* connection : dropped)
        for (uint32_t i = 0; i < aConnections.GetCount(); ++i)
            if (aConnections[i] == connection) {
                DropPeer(i);
                break;
            }
    if (listening && (aPollEntries.back().revents & POLLIN)) AcceptPeer();
    if (server && oSendLimit.exceeded.exchange(false, std::memory_order_acq_rel)) DropSlowestReaders();
    return true;
}

void QVBINConnectionManager::DropSlowestReaders() {
    const uint64_t limit = oSendLimit.limit.load(std::memory_order_acquire);
    const uint64_t before = oSendLimit.queued.load(std::memory_order_acquire);
    const uint32_t own = iOwnUser.load(std::memory_order_acquire);
    // The peers by bytes waiting, most first: the ones that read least.
    std::vector<std::pair<uint32_t, QVBINRequest*>> waiting;
    for (QVBINRequest* connection : aConnections)
        if (connection && connection->IsSocketBacked() && connection != pClientBuffer && connection != pClientStream &&
            connection->GetUser() != own)
            waiting.push_back({connection->GetQueuedBytes(), connection});
    std::sort(waiting.begin(), waiting.end(),
              [](const auto& a, const auto& b) { return a.first > b.first; });
    uint32_t dropped = 0;
    for (const auto& entry : waiting) {
        if (oSendLimit.queued.load(std::memory_order_acquire) <= limit / 2 || entry.first == 0) break;
        for (uint32_t i = 0; i < aConnections.GetCount(); ++i)
            if (aConnections[i] == entry.second) {
                DropPeer(i);
                ++dropped;
                break;
            }
    }
    if (dropped)
        Log::WarningF(Log::kNetwork,
                      "Multiplayer: %u connections dropped, the slowest readers: %llu bytes were waiting to be sent "
                      "(at most %llu for all connections).",
                      dropped, static_cast<unsigned long long>(before), static_cast<unsigned long long>(limit));
}

}  // namespace ClientCore
}  // namespace Tarvex
