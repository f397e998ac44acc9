// The connection manager's worker: connecting, accepting, polling, reading and
// writing, failures and keep-alives, and dropping peers.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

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
// Reads of one connection in a pass, each of its read budget at most.
constexpr int kReadsPerPass = 4;
// A peer counts as a slow reader once its socket has taken nothing for this
// long while bytes waited for it: in a burst, an honest reader's bytes wait
// for a moment too, and look like a silent peer's until it reads.
constexpr float kSlowReaderSeconds = 1.0f;
// The client's buffer socket stays out of the worker's poll while the main
// thread has waited on it within this time (monotonic): both polls woke for
// every arrival before. A main thread that stops waiting leaves the socket
// unread for this plus a pass's wait at most.
constexpr int64_t kMainWaitHoldNanos = 5000000;

}  // namespace

int32_t QVBINConnectionManager::Run() {
    iSleepTime = 1;
    bool endedItself = false;
    sStopReason.Empty();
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
        if (!sStopReason.IsEmpty())
            Log::WarningF(Log::kNetwork, "Multiplayer: the connection thread stops: %s.", sStopReason.GetBuffer());
        RequestStop();
        InfosUpdate clear;
        clear.eKind = InfosUpdate::kClear;
        Hand(std::move(clear));
    }
    return 0;
}

void QVBINConnectionManager::NoteStop(const QVBINRequest* connection) {
    // Without a host (a LAN search's worker once it is done) there is nothing to say.
    if (!connection || connection->GetHost().IsEmpty()) return;
    const char* host = connection->GetHost().GetBuffer();
    const unsigned port = connection->GetPort();
    if (connection->IsCancelled())
        sStopReason.Format("the connection to %s:%u failed %u times", host, port,
                           unsigned(connection->GetFailureCount()));
    else if (connection->IsUnreachable())
        sStopReason.Format("%s:%u cannot be reached", host, port);
    else
        sStopReason.Format("no connection to %s:%u is open", host, port);
}

void QVBINConnectionManager::LogFailure(const QVBINRequest* connection, const char* why, int error) const {
    char errorText[32] = "";
    if (error) std::snprintf(errorText, sizeof(errorText), " (error %d)", error);
    const bool peer = IsServer() && connection != pClientBuffer && connection != pClientStream;
    if (peer) {
        // Peers can make these as often as they connect: a line a second.
        static EngineCore::LogLimiter peerFailures;
        const uint32_t address = connection->GetPeerAddress();
        peerFailures.WarningF(Log::kNetwork, "Multiplayer: the connection of user %u (%u.%u.%u.%u) failed: %s%s.",
                              unsigned(connection->GetUser()), address >> 24, (address >> 16) & 255u,
                              (address >> 8) & 255u, address & 255u, why, errorText);
        return;
    }
    // A client's failures come 5 s apart at least (the back-off): each one is told.
    Log::WarningF(Log::kNetwork, "Multiplayer: the connection to %s:%u failed: %s%s (failure %u of %u).",
                  connection->GetHost().GetBuffer(), unsigned(connection->GetPort()), why, errorText,
                  unsigned(connection->GetFailureCount()), unsigned(kMaxFailures));
}

bool QVBINConnectionManager::CloseConnection(uint32_t index, const char* why, int error) {
    QVBINRequest* connection = aConnections[index];
    if (IsServer() && connection != pClientBuffer && connection != pClientStream) {
        LogFailure(connection, why, error);
        DropPeer(index, nullptr);
        return true;
    }
    connection->AddFailure();
    LogFailure(connection, why, error);
    connection->Disconnect();
    return false;
}

bool QVBINConnectionManager::ConnectClient(QVBINRequest* connection) {
    if (!connection->StartConnect()) return false;
    for (;;) {
        const NetworkRequest::ConnectResult result = connection->FinishConnect(kConnectStepMilliseconds);
        if (result == NetworkRequest::kConnectDone) {
            connection->LimitUnsent();
            return true;
        }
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
    connection->LimitUnsent();
    connection->SetServerRole(true);
    connection->SetCheckSender(true);
    oListLock.Lock();
    aConnections.Add(connection);
    oListLock.Unlock();
}

void QVBINConnectionManager::DropPeer(uint32_t index, const char* why) {
    QVBINRequest* connection = aConnections[index];
    const uint32_t user = connection->GetUser();
    if (why) LogFailure(connection, why, 0);
    connection->SetCancelled(true);
    if (user != 0) BroadcastSystemMessage(MessageBuilder::kLeaveSession, user, user);
    connection->SetOwner(nullptr);  // no goodbye to a peer that is gone
    oListLock.Lock();
    aConnections.RemoveAt(index);
    TVX_DELETE(connection);  // closes its socket
    oListLock.Unlock();
}

void QVBINConnectionManager::TakeMainThreadFailure() {
    if (!bMainReadFailed) return;
    bMainReadFailed = false;
    QVBINRequest* connection = pClientBuffer;
    if (!connection || IsServer()) return;
    // What the pass's own failure does for a client's connection.
    connection->AddFailure();
    LogFailure(connection, connection->GetFailureReason(), connection->GetFailureError());
    connection->Disconnect();
}

bool QVBINConnectionManager::ServiceConnections() {
    // Held for the pass; let go of around its poll.
    EngineCore::Thread::Mutex::Scope passLock(oSocketLock);
    TakeMainThreadFailure();
    const bool server = IsServer();
    const bool listening = server && pListener && pListener->GetSocket() != -1;
    for (QVBINRequest* client : {listening ? nullptr : pClientBuffer, pClientStream})
        if (client && (client->IsCancelled() || client->IsUnreachable())) {
            NoteStop(client);
            return false;
        }
    const uint32_t own = iOwnUser.load(std::memory_order_acquire);
    const float frameDeadline = fFrameDeadline.load(std::memory_order_acquire);
    // Relays to the server's own user wait in its local connection: while the
    // main thread has not taken them, no peer is read (a frame at most).
    // Waiting for room, the worker says so first (AwaitRoom): a take that
    // makes room after its look wakes it, whenever that take began.
    const bool localRoom = !server || !pClientBuffer || pClientBuffer->HasReceiveRoom() || pClientBuffer->AwaitRoom();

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
                    DropPeer(i--, "it failed 3 times");
                } else {
                    connection->SetCancelled(true);
                }
                continue;
            } else if (connection == pClientBuffer && connection->Reconnect()) {
                connection->LimitUnsent();
                connection->SendSystemMessage(MessageBuilder::kRegister);
                connection->SendSystemMessage(MessageBuilder::kJoinSession);
                connection->SendSystemMessage(MessageBuilder::kSceneChanged);
                connection->ResetIdleTimeOut();
                connection->ClearFailurePending();
            }
        }
        if (connection->IsCancelled() || connection->IsUnreachable() || connection->GetSocket() == -1) continue;
        if (!server && connection == pClientBuffer && GetKeepAliveSeconds() > kKeepAliveInterval) {
            pClientBuffer->SendSystemMessage(MessageBuilder::kKeepAlive);
            // It stands for the idle one too: a second keep-alive before the
            // answer would restart the clock the answer's delay is read on.
            connection->ResetIdleTimeOut();
            connection->SetKeepAliveSent();
        }
        // Backpressure: a connection whose frames the main thread has not taken
        // is left unread (its peer is slowed by TCP); each pass reads every
        // other connection in turn, within the same budget. A frame's deadline
        // runs only while its socket is read.
        const bool reading = localRoom && (connection->HasReceiveRoom() || connection->AwaitRoom());
        if (!reading) {
            connection->RestartFrameClock();
        } else if (connection->IsFrameOverdue(frameDeadline)) {
            char why[64];
            std::snprintf(why, sizeof(why), "a frame did not complete within %g s", double(frameDeadline));
            if (CloseConnection(i, why, 0)) --i;
            continue;
        }
        // The client's buffer socket: left to a main thread that waits on it.
        const bool mainReads = connection == pClientBuffer && !server && !bHandedBack &&
                               MonotonicNanos() - iMainWaitNanos < kMainWaitHoldNanos;
        const short input = reading && !mainReads ? short(POLLIN) : short(0);
        pollfd entry{connection->GetSocket(), short(input | (connection->HasPendingSend() ? POLLOUT : 0)), 0};
        aPollEntries.push_back(entry);
        aPolled.push_back(connection);
    }
    const size_t listenerEntry = aPollEntries.size();
    if (listening) aPollEntries.push_back(pollfd{pListener->GetSocket(), POLLIN, 0});
    if (aPollEntries.empty()) {
        if (awaitingReconnection) {
            iSleepTime = kPassWaitMilliseconds;
            return true;
        }
        if (!server) {
            NoteStop(pClientBuffer);
            return false;
        }
        iSleepTime = std::min(iSleepTime + 1, kMaxSleepMilliseconds);
        return true;
    }
    iSleepTime = 1;
    const size_t wakeEntry = aPollEntries.size();
    if (iWakeDescriptor != -1) aPollEntries.push_back(pollfd{iWakeDescriptor, POLLIN, 0});
    // The main thread may read the buffer socket while this poll waits.
    const uint32_t mainReads = iMainReads;
    oSocketLock.Unlock();
    const int polled = poll(aPollEntries.data(), nfds_t(aPollEntries.size()), kPassWaitMilliseconds);
    oSocketLock.Lock();
    if (polled <= 0) return true;
    if (iWakeDescriptor != -1 && (aPollEntries[wakeEntry].revents & POLLIN)) {
        uint64_t count = 0;
        [[maybe_unused]] const ssize_t drained = read(iWakeDescriptor, &count, sizeof(count));
    }

    // A failure counts for the connection; a client's socket is of no more
    // use (the back-off makes a new one), a server's peer goes at its third.
    auto fail = [&](QVBINRequest* connection, const char* why, int error) {
        connection->AddFailure();
        LogFailure(connection, why, error);
        if (!server) connection->Disconnect();
    };
    std::vector<QVBINRequest*> dropped;
    for (size_t k = 0; k < aPolled.size(); ++k) {
        QVBINRequest* connection = aPolled[k];
        const short events = aPollEntries[k].revents;
        if (events & POLLNVAL) continue;
        // What the poll saw the main thread may have read since: found empty,
        // the socket would read as closed. The next pass polls it again.
        const bool readByMain = connection == pClientBuffer && iMainReads != mainReads;
        if (connection == pClientBuffer && !readByMain && (events & (POLLIN | POLLHUP | POLLERR)))
            bHandedBack = false;  // the worker has read it again
        if (!readByMain && (events & (POLLIN | POLLHUP | POLLERR))) {
            bool received = connection->ReceiveData();
            // Readable with nothing to read: the peer has gone.
            const bool gone = received && connection->GetLastReceived() == 0;
            // What waits is taken in the same pass, while the main thread has
            // room for it, up to a few reads: no poll between the pieces of a
            // large frame (a read that finds nothing more ends them).
            for (int read = 1; received && read < kReadsPerPass &&
                               connection->GetLastReceived() == int32_t(connection->GetReadBudget()) &&
                               connection->HasReceiveRoom() && (!server || !pClientBuffer || pClientBuffer->HasReceiveRoom());
                 ++read)
                received = connection->ReceiveData();
            if (!received) {
                fail(connection, connection->GetFailureReason(), connection->GetFailureError());
                if (!server) continue;
            } else if (gone) {
                if (server)
                    dropped.push_back(connection);
                else
                    fail(connection, "the server closed the connection", 0);
                continue;
            }
        }
        // Write what waits, relays made just above included.
        if (connection->GetSocket() != -1 && connection->HasPendingSend() && !connection->SendData())
            fail(connection, connection->GetFailureReason(), connection->GetFailureError());
    }
    // Relays may have queued on connections that were not asked for writing.
    for (QVBINRequest* connection : aConnections)
        if (connection && connection->IsSocketBacked() && connection->GetSocket() != -1 &&
            connection->HasPendingSend() && std::find(aPolled.begin(), aPolled.end(), connection) == aPolled.end() &&
            !connection->SendData())
            fail(connection, connection->GetFailureReason(), connection->GetFailureError());
    for (QVBINRequest* connection : dropped)
        for (uint32_t i = 0; i < aConnections.GetCount(); ++i)
            if (aConnections[i] == connection) {
                DropPeer(i, "it closed the connection");
                break;
            }
    if (listening && (aPollEntries[listenerEntry].revents & POLLIN)) AcceptPeer();
    if (server && oSendLimit.exceeded.exchange(false, std::memory_order_acq_rel)) DropSlowestReaders();
    return true;
}

void QVBINConnectionManager::DropSlowestReaders() {
    const uint64_t limit = oSendLimit.limit.load(std::memory_order_acquire);
    const uint64_t before = oSendLimit.queued.load(std::memory_order_acquire);
    const uint32_t own = iOwnUser.load(std::memory_order_acquire);
    // The slow readers, the ones that read least first: those whose socket
    // has gone longest without taking a byte while bytes waited, then those
    // with the most waiting. (A reader's bytes wait here for a moment too:
    // the system holds little unsent data, so that control frames can pass
    // the rest.)
    struct Waiting {
        uint64_t lastWrite;
        uint32_t queued;
        QVBINRequest* connection;
    };
    std::vector<Waiting> waiting;
    for (QVBINRequest* connection : aConnections)
        if (connection && connection->IsSocketBacked() && connection != pClientBuffer && connection != pClientStream &&
            connection->GetUser() != own)
            if (const uint32_t queued = connection->GetQueuedBytes();
                queued && NetworkClock::GetSecondsSince(connection->GetLastWriteTick()) >= kSlowReaderSeconds)
                waiting.push_back({connection->GetLastWriteTick(), queued, connection});
    std::sort(waiting.begin(), waiting.end(), [](const Waiting& a, const Waiting& b) {
        return a.lastWrite != b.lastWrite ? a.lastWrite < b.lastWrite : a.queued > b.queued;
    });
    uint32_t dropped = 0;
    for (const Waiting& entry : waiting) {
        if (oSendLimit.queued.load(std::memory_order_acquire) <= limit / 2) break;
        for (uint32_t i = 0; i < aConnections.GetCount(); ++i)
            if (aConnections[i] == entry.connection) {
                DropPeer(i, nullptr);  // the line below says it for them all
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
