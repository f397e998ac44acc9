// The connection manager's main-thread side: roles, hosts, the per-frame
// hand-over, lookups, relays and broadcasts.
#include "ClientCore/Network/QVBINConnectionManager.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <ctime>

#include "ClientCore/Messaging/MessageBuilder.h"
#include "ClientCore/Network/NetworkClock.h"
#include "ClientCore/Network/NetworkGameManager.h"
#include "ClientCore/Network/NetworkInfos.h"
#include "ClientCore/Network/NetworkManager.h"
#include "ClientCore/Network/QVBINRequest.h"
#include "EngineCore/Kernel/KernelNetworkInfos.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"

namespace Tarvex {
namespace ClientCore {

using EngineCore::Buffer;
using EngineCore::Log;
using EngineCore::String;

namespace {

// Written over a record's type byte when BroadcastAIMessages delivers to a local connection;
// socket connections get the type the sender wrote.
constexpr uint8_t kUserEventType = 17;

}  // namespace

// Only the shared signals and limits are set up here. The client connections wait for
// SetNetworkManager, because NewConnection gives each one its owner.
QVBINConnectionManager::QVBINConnectionManager() {
    iKeepAliveStartTick.store(NetworkClock::GetTickCount());
    oSendLimit.limit.store(kDefaultQueuedLimit, std::memory_order_release);
    // Without it the worker still runs, waking at its poll's time-out.
    iWakeDescriptor = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    // Without it the main thread waits on the futex only, not on the socket.
    oArrival.iPollDescriptor = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

// The worker is stopped before anything it uses is deleted. The descriptors are closed last, since
// the connections were given them and still say goodbye while being deleted. Updates not yet
// applied are dropped.
QVBINConnectionManager::~QVBINConnectionManager() {
    StopAndWait(kStopWaitMilliseconds);
    DestroyListener();
    DestroyConnections();
    for (InfosUpdate* update : aUpdates) TVX_DELETE(update);
    aUpdates.RemoveAll();
    if (iWakeDescriptor != -1) close(iWakeDescriptor);
    if (oArrival.iPollDescriptor != -1) close(oArrival.iPollDescriptor);
}

void QVBINConnectionManager::SetNetworkManager(NetworkManager* manager) {
    pNetworkManager = manager;
    if (!pClientBuffer) MakeClientConnections();
}

// Returns a connection that is not yet in aConnections; the caller adds it. Each connection shares
// this manager's send limit, wake descriptor and arrival signal by address or number, so none may
// outlive the manager. The role, own user and game are values of the moment, and PublishGameState
// refreshes the last two.
QVBINRequest* QVBINConnectionManager::NewConnection(bool stream, bool socketBacked) {
    QVBINRequest* connection = TVX_NEW(QVBINRequest, EngineCore::kMemTagDefault, socketBacked);
    if (!connection) return nullptr;
    connection->SetOwner(pNetworkManager);
    connection->SetStream(stream);
    connection->SetRouter(this);
    connection->SetServerRole(IsServer());
    connection->SetOwnUser(iOwnUser.load(std::memory_order_acquire));
    connection->SetGameID(iGameID.load(std::memory_order_acquire));
    connection->SetSendLimit(&oSendLimit);
    connection->SetWakeDescriptor(iWakeDescriptor);
    connection->SetArrivalSignal(&oArrival);
    return connection;
}

void QVBINConnectionManager::SetFrameBudget(uint32_t bytes, uint32_t messages) {
    // At least 1 of each: with a zero budget RunOneFrame would find no budget left at the first
    // connection and deliver no AI message at all.
    iFrameBytes.store(std::max(bytes, 1u), std::memory_order_release);
    iFrameMessages.store(std::max(messages, 1u), std::memory_order_release);
}

void QVBINConnectionManager::SetConnectionsPerAddress(uint32_t count) {
    iConnectionsPerAddress.store(std::max(count, 1u), std::memory_order_release);
}

void QVBINConnectionManager::SetQueuedLimit(uint64_t bytes) {
    // The floor is 65536 bytes, so a smaller request, zero included, still lets that much be
    // queued. Existing connections follow the change at once, because they hold a pointer to
    // oSendLimit.
    oSendLimit.limit.store(std::max<uint64_t>(bytes, 64 * 1024), std::memory_order_release);
}

void QVBINConnectionManager::SetFrameDeadline(float seconds) {
    // NaN fails the comparison, so it becomes 0.1 like zero and negative values; std::max would
    // depend on the argument order.
    fFrameDeadline.store(seconds >= 0.1f ? seconds : 0.1f, std::memory_order_release);
}

// The role is read here, so bServer must hold its new value before the call. CreateHost, SetHost
// and Reset all store it first.
void QVBINConnectionManager::MakeClientConnections() {
    // Local connections stand for the server's own user.
    const bool socketBacked = !IsServer();
    pClientBuffer = NewConnection(false, socketBacked);
    pClientStream = NewConnection(true, socketBacked);
    // A client's two connections have its worker to themselves.
    for (QVBINRequest* connection : {pClientBuffer, pClientStream})
        if (connection && socketBacked)
            connection->SetReceiveBounds(QVBINRequest::kClientReadBudget, QVBINRequest::kClientReceivedLimit);
    // The connections are fully set up before the lock is taken, so a thread walking the list
    // never meets a half-configured one.
    EngineCore::Thread::Mutex::Scope lock(oListLock);
    if (pClientBuffer) aConnections.Add(pClientBuffer);
    if (pClientStream) aConnections.Add(pClientStream);
}

// The list owns the connections; pClientBuffer and pClientStream only point into it and are
// cleared under the same lock. Call it with the worker stopped, which uses the connections too.
void QVBINConnectionManager::DestroyConnections() {
    EngineCore::Thread::Mutex::Scope lock(oListLock);
    for (QVBINRequest* connection : aConnections) TVX_DELETE(connection);  // each says goodbye
    aConnections.RemoveAll();
    pClientBuffer = pClientStream = nullptr;
}

void QVBINConnectionManager::DestroyListener() {
    TVX_DELETE(pListener);
    pListener = nullptr;
}

void QVBINConnectionManager::StartWorker() {
    if (IsRunning()) return;
    if (!Start()) Log::Warning(Log::kNetwork, "Cannot start the multiplayer connection thread.");
}

// Clears the current server and session in both the network manager's record and the kernel's,
// which are kept alike. The lists of known servers stay as they are.
void QVBINConnectionManager::ClearNetworkInfos() {
    if (!pNetworkManager) return;
    if (NetworkManager::NetworkInfos* infos = pNetworkManager->GetNetworkInfos()) {
        infos->iCurrentServer = infos->iCurrentServerStatus = 0;
        infos->iCurrentSession = infos->iCurrentSessionStatus = 0;
    }
    if (EngineCore::Kernel::NetworkInfos* infos = pNetworkManager->GetKernelNetworkInfos()) {
        infos->iCurrentServer = infos->iCurrentServerStatus = 0;
        infos->iCurrentSession = infos->iCurrentSessionStatus = 0;
    }
}

// Points the connections at a host and starts the worker, or, for an empty host, disconnects.
// Going from server back to client also replaces the local connections with socket-backed ones.
void QVBINConnectionManager::SetHost(const String& host, uint16_t port) {
    // Changing hosts can delete connections, which must not happen under the loop in RunOneFrame.
    // There is one slot, so of several requests in a frame the last wins.
    if (bInFrame) {
        // Asked while RunOneFrame walks the list: done when it has let go.
        sDeferredHost = host;
        iDeferredPort = port;
        bHostDeferred = true;
        return;
    }
    // The worker owns the sockets while it runs: change them with it stopped.
    StopAndWait(kStopWaitMilliseconds);
    // Brings the ids and scenes up to date before the worker starts again and reads them.
    PublishGameState();
    NetworkGameManager* game = pNetworkManager ? pNetworkManager->GetGameManager() : nullptr;
    if (game && pClientBuffer && pClientStream) {
        pClientBuffer->SetUser(game->GetLocalUserID());
        pClientStream->SetUser(game->GetLocalUserID());
    }
    for (QVBINRequest* connection : aConnections) connection->SetHost(host, port);
    if (!host.IsEmpty()) {
        StartWorker();
        return;
    }
    // From here on the host is empty. The listener goes first, then the server's connections if
    // there were any.
    DestroyListener();
    if (IsServer()) {
        // Stored before MakeClientConnections, which would otherwise build local connections
        // without sockets again.
        bServer.store(false, std::memory_order_release);
        DestroyConnections();
        MakeClientConnections();
    }
    ClearNetworkInfos();
}

// Starts listening on a port, or stops hosting for port 0. The worker is stopped throughout, since
// the role, the list and the listener all change. False means the port could not be opened; the
// role and connections are then as before.
bool QVBINConnectionManager::CreateHost(uint16_t port, uint32_t localAddress) {
    // Noted before the stop below, so that the paths that do not begin hosting leave the worker
    // running only if it was.
    const bool wasRunning = IsRunning() && !IsStopRequested();
    StopAndWait(kStopWaitMilliseconds);
    PublishGameState();
    if (port == 0) {
        bServer.store(false, std::memory_order_release);
        // The listener object is kept here for a later CreateHost, whereas SetHost with an empty
        // host and Reset delete it.
        if (pListener) pListener->Stop();
        ClearNetworkInfos();
        DestroyConnections();
        MakeClientConnections();
        if (wasRunning) StartWorker();
        return true;
    }
    if (!pListener) {
        pListener = TVX_NEW(NetworkRequest, EngineCore::kMemTagDefault);
        if (pListener) pListener->SetOwner(pNetworkManager);
    }
    if (!pListener || !pListener->CreateHost(port, localAddress)) {
        if (wasRunning) StartWorker();
        return false;
    }
    if (pNetworkManager) {
        // The role is changed only once the listener is open, so a port already in use does not
        // turn a client into a server.
        bServer.store(true, std::memory_order_release);
        ResetUserIDs();
        // The client connections become the local connections of the server's own user.
        DestroyConnections();
        MakeClientConnections();
        NetworkGameManager* game = pNetworkManager->GetGameManager();
        const uint32_t own = game ? game->GetLocalUserID() : 0;
        pClientBuffer->SetUser(own);
        pClientStream->SetUser(own);

        String hostText;
        hostText.Format("%s:%u", pListener->GetHost().GetBuffer(), unsigned(port));
        // The id is a checksum of the \"address:port\" text, so hosting again at the same place
        // finds the existing entry instead of adding a second.
        const uint32_t serverID = EngineCore::Crc32::Compute(hostText.GetBuffer());
        const uint32_t sessionID = EngineCore::Crc32::Compute(kDefaultSession);
        NetworkManager::NetworkInfos* infos = pNetworkManager->GetNetworkInfos();
        // Added only when absent, then looked up again: the second lookup serves both cases and
        // skips the filling in if there is still no entry.
        if (!infos->oServers.GetValue(serverID)) infos->oServers.AddEmpty(serverID);
        if (NetworkManager::ServerInfos* server = infos->oServers.GetValue(serverID)) {
            server->iID = serverID;
            server->sName = hostText;
            server->sSession = kDefaultSession;
            if (!server->oSessions.GetValue(sessionID)) server->oSessions.AddEmpty(sessionID);
            if (NetworkManager::SessionInfos* session = server->oSessions.GetValue(sessionID))
                session->sName = kDefaultSession;
        }
        infos->iCurrentServer = serverID;
        infos->iCurrentSession = sessionID;
        infos->iCurrentServerStatus = infos->iCurrentSessionStatus = NetworkManager::NetworkInfos::kConnectionConnected;
        // The kernel's record gets the same ids, names and status, so both views agree on the
        // current server and session.
        if (EngineCore::Kernel::NetworkInfos* k = pNetworkManager->GetKernelNetworkInfos()) {
            if (!k->oServers.GetValue(serverID)) k->oServers.AddEmpty(serverID);
            if (EngineCore::Kernel::ServerInfos* server = k->oServers.GetValue(serverID)) {
                server->sName = hostText;
                if (!server->oSessions.GetValue(sessionID)) server->oSessions.AddEmpty(sessionID);
                if (EngineCore::Kernel::SessionInfos* session = server->oSessions.GetValue(sessionID))
                    session->sName = kDefaultSession;
            }
            k->iCurrentServer = serverID;
            k->iCurrentSession = sessionID;
            k->iCurrentServerStatus = k->iCurrentSessionStatus = EngineCore::Kernel::NetworkInfos::kConnectionConnected;
        }
    }
    StartWorker();
    return true;
}

// Leaves the port for the worker to scan and makes sure a worker runs. The port is stored first,
// so a worker started below finds it at once.
bool QVBINConnectionManager::SearchLANServerOnPort(int32_t port) {
    iLANSearchPort.store(port, std::memory_order_release);
    if (IsRunning() && !IsStopRequested()) return true;
    // A worker that is already stopping may not look at the port again, so its end is awaited and
    // a new one started.
    WaitUntilStopped(kStopWaitMilliseconds);
    // A search with nothing to scan may be over before Start looks: the port
    // taken back to -1 says it ran.
    return Start() || iLANSearchPort.load(std::memory_order_acquire) == -1;
}

// Drops hosting and every connection, then starts over as a client. The worker runs afterwards
// only if it ran before.
void QVBINConnectionManager::Reset() {
    const bool wasRunning = IsRunning() && !IsStopRequested();
    StopAndWait(kStopWaitMilliseconds);
    DestroyListener();
    bServer.store(false, std::memory_order_release);
    ClearNetworkInfos();
    DestroyConnections();
    MakeClientConnections();
    if (wasRunning) StartWorker();
}

// The main thread's turn: applies the worker's results, then hands each connection's received
// messages to the game. System messages and streams are handled for every usable connection; only
// AI messages count against the frame's budget.
void QVBINConnectionManager::RunOneFrame() {
    // Done before the running check, so results handed over by a worker that has since ended are
    // still applied.
    ApplyInfosUpdates();
    if (IsStopRequested() || !IsRunning() || !pNetworkManager) return;
    // If another thread has the list, the frame goes on without delivery rather than waiting; the
    // messages stay queued for the next one.
    if (!oListLock.TryLock()) return;
    bInFrame = true;
    const bool server = IsServer();
    PublishGameState();
    // AI messages within the frame's budget, round-robin from the connection
    // the last frame could not finish. The connection the frame started with
    // has had the whole budget: when it could not finish, the next frame
    // starts after it, or a flooder that always has more than the budget
    // waiting would start, and take, every frame.
    uint32_t bytesLeft = iFrameBytes.load(std::memory_order_acquire);
    uint32_t messagesLeft = iFrameMessages.load(std::memory_order_acquire);
    const uint32_t count = aConnections.GetCount();
    // The list may have shrunk since iNextServed was set, so the remainder brings it back into
    // range. With 3 connections and a start of 2 the order is 2, 0, 1.
    const uint32_t first = count ? iNextServed % count : 0;
    bool unfinished = false;
    for (uint32_t k = 0; k < count; ++k) {
        const uint32_t i = (first + k) % count;
        QVBINRequest* connection = aConnections[i];
        if (!connection || connection->IsCancelled() || connection->IsUnreachable()) continue;
        if (connection->GetInputSystemMessages()) {
            const int32_t user = MessageBuilder::ProcessSystem(&connection->GetSystemQueue(), pNetworkManager, connection);
            // A connection takes its user from the first system message that names one and keeps
            // it afterwards. A server then answers with the registration.
            if (connection->GetUser() == 0 && user != -1) {
                connection->SetUser(uint32_t(user));
                if (server) connection->SendSystemMessage(MessageBuilder::kRegister);
            }
        }
        const bool budget = bytesLeft > 0 && messagesLeft > 0;
        if (budget && connection->GetInputAIMessages()) {
            bool more = DeliverAIRecords(connection, bytesLeft, messagesLeft);
            // The records taken are delivered and budget is left: the blocks
            // that arrived since (a take waits for the others' delivery, and
            // takes one block) share it. Each turn delivers a record at least.
            while (!more && bytesLeft > 0 && messagesLeft > 0 && connection->GetInputAIMessages())
                more = DeliverAIRecords(connection, bytesLeft, messagesLeft);
            if (more && !unfinished) {
                unfinished = true;
                // With 3 connections starting at 1: if 1 itself cannot finish, the next frame
                // starts at 2. If 1 finished and 2 could not, the next frame also starts at 2,
                // which now gets the full budget.
                iNextServed = k == 0 ? (i + 1) % count : i;
            }
        } else if (!budget && !unfinished) {
            unfinished = true;
            iNextServed = i;
        }
        if (connection->GetInputStream()) MessageBuilder::ProcessStream(&connection->GetStreamQueue(), pNetworkManager, connection);
    }
    // Published a second time because the messages just delivered may have changed users or scenes
    // that the worker goes by.
    PublishGameState();
    bInFrame = false;
    oListLock.Unlock();
    // The walk is over, bInFrame is false and the list is released, so SetHost now runs in full
    // instead of deferring again.
    if (bHostDeferred) {
        bHostDeferred = false;
        const String host = sDeferredHost;
        SetHost(host, iDeferredPort);
    }
}

// The monotonic clock is not moved when the system time is set, so a wait neither stretches nor
// ends early because of that.
int64_t QVBINConnectionManager::MonotonicNanos() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Sleeps the main thread until a connection has input or the time is up. Each turn marks the
// thread as waiting, looks, and then waits on the socket if it may read it, or on the futex if
// not. True means input was seen; it is left for RunOneFrame to take.
bool QVBINConnectionManager::WaitForInput(uint32_t microseconds) {
    const int64_t deadline = MonotonicNanos() + int64_t(microseconds) * 1000;
    for (;;) {
        // The count noted, then marked, then looked at (see
        // ArrivalSignal::Notify): a hand-over after the look changes the
        // count, and the wait below does not sleep on a changed count.
        const uint32_t seen = oArrival.signals.load(std::memory_order_acquire);
        oArrival.awaited.exchange(QVBINRequest::ArrivalSignal::kFutexWaiter, std::memory_order_acq_rel);
        if (LookForInput()) {
            oArrival.awaited.store(QVBINRequest::ArrivalSignal::kNoWaiter, std::memory_order_relaxed);
            return true;
        }
        // Checked after the look, so even a wait of 0 microseconds looks once.
        const int64_t left = deadline - MonotonicNanos();
        if (left <= 0) break;
        // True only means that something may have changed, so the loop looks again and works out
        // the time left afresh.
        if (ReadWhileWaiting(left)) continue;
        // Split into whole seconds and the rest: 2500000 nanoseconds become 0 s and 2500000 ns.
        const timespec wait{time_t(left / 1000000000), long(left % 1000000000)};
        if (!oArrival.Wait(seen, wait)) break;  // the time-out: a hand-over would have signalled
        // Woken, interrupted, or the count changed before the wait: look again.
    }
    // The mark is taken back on the time-out too, so the worker does not signal a thread that no
    // longer waits.
    oArrival.awaited.store(QVBINRequest::ArrivalSignal::kNoWaiter, std::memory_order_relaxed);
    return false;
}

uint32_t QVBINConnectionManager::GetMainThreadReads() const {
    // iMainReads is raised with this lock held, in ReadOnMainThread.
    EngineCore::Thread::Mutex::Scope lock(oSocketLock);
    return iMainReads;
}

// Only asks whether input exists and takes none. A list held by another thread counts as no input
// for this look, which keeps the main thread from blocking here.
bool QVBINConnectionManager::LookForInput() {
    bool input = false;
    if (oListLock.TryLock()) {
        for (QVBINRequest* connection : aConnections) input = input || (connection && connection->HasInput());
        oListLock.Unlock();
    }
    return input;
}

// The client's connections stay while its worker runs (they change with the
// worker stopped), so the main thread uses them without the list lock here.
bool QVBINConnectionManager::MayReadOnMainThread() const {
    const QVBINRequest* connection = pClientBuffer;
    // Call with oSocketLock held. Each condition names a case that is left to the worker: server
    // role, a stopping worker, a socket handed back, a cancelled or failing connection, or no room
    // for more received data.
    return connection && !IsServer() && IsRunning() && !IsStopRequested() && oArrival.iPollDescriptor != -1 &&
           !bHandedBack && !bMainReadFailed && connection->IsSocketBacked() && connection->GetSocket() != -1 &&
           !connection->IsCancelled() && !connection->IsUnreachable() && connection->GetFailureCount() == 0 &&
           connection->HasReceiveRoom();
}

// Gives the socket back to the worker and wakes it from its poll. Once set, either flag makes
// MayReadOnMainThread refuse, so the main thread falls back to the futex. A failure is kept even
// if a later call reports none.
void QVBINConnectionManager::HandBackToWorker(bool failed) {
    bHandedBack = true;
    bMainReadFailed = bMainReadFailed || failed;
    if (iWakeDescriptor == -1) return;
    const uint64_t one = 1;
    // A full counter already wakes the worker: the result does not matter.
    [[maybe_unused]] const ssize_t written = write(iWakeDescriptor, &one, sizeof(one));
}

// Lets a waiting client read its buffer connection itself, which saves the hand-over from the
// worker. False means the socket is not available and the caller should wait on the futex; true
// means look again, whether or not anything arrived.
bool QVBINConnectionManager::ReadWhileWaiting(int64_t leftNanos) {
    using Signal = QVBINRequest::ArrivalSignal;
    // A socket lock held elsewhere means the socket is in use at this moment, so there is nothing
    // to gain from polling it.
    if (IsServer() || !oSocketLock.TryLock()) return false;
    QVBINRequest* connection = pClientBuffer;
    int socket = -1;
    if (MayReadOnMainThread()) {
        socket = connection->GetSocket();
        iMainWaitNanos = MonotonicNanos();
        // After a read that brought bytes, more usually wait: read at once,
        // without the poll's system call (found nothing, the next turn
        // polls). Its own hand-over signals nobody: the next look comes
        // after a new mark.
        if (bMainReadMore) {
            // Withdrawn before the read, so the read's own hand-over finds no waiter and makes no
            // system call to wake this very thread.
            oArrival.awaited.store(Signal::kNoWaiter, std::memory_order_release);
            ReadOnMainThread(false);
            oSocketLock.Unlock();
            return true;
        }
    }
    // Released for the poll, so the worker can use the socket while this thread sleeps. Everything
    // learned under the lock must therefore be checked again afterwards.
    oSocketLock.Unlock();
    if (socket == -1) return false;
    // The mark passes from the futex to the poll; a hand-over that took it
    // since the look has signalled: look again instead.
    uint8_t expected = Signal::kFutexWaiter;
    if (!oArrival.awaited.compare_exchange_strong(expected, Signal::kPollWaiter, std::memory_order_acq_rel))
        return true;
    constexpr int64_t kSliceNanos = 10000000;  // a socket closed meanwhile holds the poll this long at most
    // With 16 ms left the first poll lasts 10 ms at most; the caller then looks, and the next poll
    // gets the 6 ms remaining.
    const int64_t slice = std::min(leftNanos, kSliceNanos);
    const timespec wait{time_t(slice / 1000000000), long(slice % 1000000000)};
    pollfd entries[2] = {{socket, POLLIN, 0}, {oArrival.iPollDescriptor, POLLIN, 0}};
    const int polled = ppoll(entries, 2, &wait, nullptr);
    oArrival.awaited.store(Signal::kNoWaiter, std::memory_order_release);
    // A time-out or an interruption is not an error here: the caller looks again and ends the wait
    // by its own deadline.
    if (polled <= 0) return true;
    if (entries[1].revents & POLLIN) {
        uint64_t count = 0;
        // Reading resets the counter to zero; left set, it would end each later poll at once. A
        // signal that lands after the poll gave up merely cuts the next one short.
        [[maybe_unused]] const ssize_t drained = read(oArrival.iPollDescriptor, &count, sizeof(count));
    }
    const short events = entries[0].revents;
    // No events on the socket means that only the descriptor above woke the poll.
    if (events == 0 || !oSocketLock.TryLock()) return true;
    // The same socket still (else the next look starts over): read it as the
    // worker would.
    if (MayReadOnMainThread() && connection->GetSocket() == socket) {
        // Errors and hang-ups go to the worker even when data is readable too, so closing and
        // reconnecting stay in one place.
        if (events & (POLLERR | POLLHUP | POLLNVAL))
            HandBackToWorker(false);
        else
            ReadOnMainThread(true);
    }
    oSocketLock.Unlock();
    return true;
}

// Call with oSocketLock held and after MayReadOnMainThread agreed. `readable` says that a poll
// reported data: an empty read is then a sign of trouble, while without a poll it just means
// nothing was waiting.
void QVBINConnectionManager::ReadOnMainThread(bool readable) {
    QVBINRequest* connection = pClientBuffer;
    const bool received = connection->ReceiveData();
    ++iMainReads;
    // Lets the next turn of ReadWhileWaiting read without polling. An empty or failed read clears
    // it, so the guess is wrong once at most before polling resumes.
    bMainReadMore = received && connection->GetLastReceived() > 0;
    if (!received)
        HandBackToWorker(true);
    else if (readable && connection->GetLastReceived() == 0)
        HandBackToWorker(false);  // readable with nothing to read: the worker finds out why
}

// Returns true while the block still holds records, which tells RunOneFrame that the budget ended
// first. The budgets are passed on to PeekAIRecords; nothing in this loop lowers them itself.
bool QVBINConnectionManager::DeliverAIRecords(QVBINRequest* connection, uint32_t& bytesLeft, uint32_t& messagesLeft) {
    // Read where the socket read put them: the message manager's copy is the
    // only one. Records lie between other frames, a run at a time.
    bool more = true;
    while (more && bytesLeft > 0 && messagesLeft > 0) {
        const uint8_t* records = nullptr;
        const uint32_t size = connection->PeekAIRecords(records, bytesLeft, messagesLeft);
        if (size == 0) return connection->PassAIRecords(0);
        // Delivered before PassAIRecords: `records` points into the connection's own memory, which
        // must stay put until the messages are processed.
        MessageBuilder::ProcessAIMessages(records, size, pNetworkManager);
        more = connection->PassAIRecords(size);
    }
    return more;
}

// Copies the game's user, game id and scenes to where the worker can read them without touching
// the game objects. It walks the list without locking, so the list must not change meanwhile. With
// no game the last values stay.
void QVBINConnectionManager::PublishGameState() {
    NetworkGameManager* game = pNetworkManager ? pNetworkManager->GetGameManager() : nullptr;
    if (!game) return;
    const uint32_t own = game->GetLocalUserID();
    iOwnUser.store(own, std::memory_order_release);
    iGameID.store(game->GetGameID(), std::memory_order_release);
    for (QVBINRequest* connection : aConnections) {
        if (!connection) continue;
        connection->SetOwnUser(own);
        connection->SetGameID(game->GetGameID());
        const uint32_t user = connection->GetUser();
        const NetworkGameUser* gameUser = user == own ? nullptr : game->GetGameUser(user);
        // The own user's scene comes from the current player, another user's from its game entry.
        // A user the game does not know, such as a connection not yet registered, gets scene 0.
        connection->SetSceneID(user == own ? game->GetCurrentPlayerSceneID() : gameUser ? gameUser->GetSceneID() : 0);
    }
}

// True says that a connection was found and given the frames, not that they have been sent. On a
// client the user is ignored, as everything goes through the one stream connection.
bool QVBINConnectionManager::SendStreamToUser(uint32_t userID, const uint8_t* frames, uint32_t size) {
    EngineCore::Thread::Mutex::Scope lock(oListLock);
    QVBINRequest* connection = GetStreamRequestForUser(userID);
    if (!connection) return false;
    connection->SendStream(frames, size);
    return true;
}

// ---- Lookups (callers hold the list lock, or are the worker) ----

QVBINRequest* QVBINConnectionManager::GetBufferRequestForUser(uint32_t userID) {
    // A client talks only to its server, so whatever the user, the way there is the same
    // connection.
    if (!IsServer()) return pClientBuffer;
    for (QVBINRequest* connection : aConnections)
        if (connection && !connection->IsStream() && connection->GetUser() == userID) return connection;
    return nullptr;
}

QVBINRequest* QVBINConnectionManager::GetStreamRequestForUser(uint32_t userID) {
    if (!IsServer()) return pClientStream;
    for (QVBINRequest* connection : aConnections)
        if (connection && connection->IsStream() && connection->GetUser() == userID) return connection;
    // A user without a stream connection gets the stream over the connection it does have.
    for (QVBINRequest* connection : aConnections)
        if (connection && connection->GetUser() == userID) return connection;
    return nullptr;
}

// `except` leaves one connection out, so a caller can ask whether the user is still present
// through another.
bool QVBINConnectionManager::IsUserConnected(uint32_t userID, const QVBINRequest* except) const {
    for (QVBINRequest* connection : aConnections)
        if (connection && connection != except && !connection->IsCancelled() && connection->GetUser() == userID)
            return true;
    return false;
}

// Decides whether a new connection may become a user's stream. It needs a buffer connection of
// that user from the same address, and no stream yet. If user 7 is connected from address A, a
// stream from A is accepted and one from B refused.
bool QVBINConnectionManager::CanBindStream(const QVBINRequest* candidate, uint32_t userID) const {
    if (userID == 0 || !candidate) return false;
    const uint32_t address = candidate->GetPeerAddress();
    bool buffered = false;
    for (QVBINRequest* connection : aConnections) {
        if (!connection || connection == candidate || connection->GetUser() != userID) continue;
        // The walk does not stop at the first matching buffer connection, because a stream later
        // in the list must still refuse the candidate.
        if (connection->IsStream()) return false;
        if (connection->IsSocketBacked() && connection->GetPeerAddress() == address) buffered = true;
    }
    return buffered;
}

// ---- Relays and broadcasts (either thread) ----

void QVBINConnectionManager::BroadcastSystemMessage(uint32_t code, uint32_t aboutUser, uint32_t exceptUser) {
    NetworkGameManager* game = pNetworkManager ? pNetworkManager->GetGameManager() : nullptr;
    Buffer message;  // each call builds its own
    // Built once and sent to all receivers. If nothing could be built, nobody is told anything.
    if (!MessageBuilder::BuildServerMessage_BIN(game, aboutUser, code, &message) || message.GetSize() == 0) return;
    for (QVBINRequest* connection : aConnections) {
        if (!connection || connection->IsCancelled() || connection->IsUnreachable() || connection->IsStream()) continue;
        if (connection->GetUser() == exceptUser) continue;
        if (connection->IsSocketBacked())
            connection->SendAIMessages(message);
        else
            connection->QueueReceivedFrames(message.GetData(), message.GetSize());
    }
}

// Sends one whole frame to a single user. A socket gets it with its header; the server's own user
// gets just the record behind the header, so `size` must cover at least the header.
void QVBINConnectionManager::RelayToUser(uint32_t userID, const uint8_t* frame, uint32_t size) {
    QVBINRequest* connection = GetBufferRequestForUser(userID);
    if (!connection || connection->IsCancelled()) return;
    if (connection->IsSocketBacked()) {
        connection->SendFrames(frame, size);
    } else {
        connection->QueueReceivedRecord(frame + BINFrame::kHeaderSize, size - BINFrame::kHeaderSize);
    }
}

void QVBINConnectionManager::BroadcastAIMessages(uint32_t sender, const uint8_t* frame, uint32_t size) {
    // The fixed offsets read below need at least a header and a smallest record; anything shorter
    // is dropped without notice.
    if (size < BINFrame::kHeaderSize + BINFrame::kMinAIRecord) return;
    const bool scene = frame[4] == BINFrame::kKindSceneMessage;
    const uint32_t sceneID = BINFrame::ReadU32(frame + 13);
    Buffer copy;
    // The caller's frame is const, and the user field differs for each receiver, so one private
    // copy is rewritten in turn. The scene was read above, before the field holding it is
    // overwritten.
    if (!copy.AddData(size, frame)) return;
    for (QVBINRequest* connection : aConnections) {
        if (!connection || connection->IsCancelled() || connection->IsUnreachable() || connection->IsStream()) continue;
        const uint32_t user = connection->GetUser();
        // The sender does not get its own message back, and connections with no user yet are
        // passed over.
        if (user == sender || user == 0) continue;
        // Scenes as the main thread last published them: this may run on the worker.
        if (scene && connection->GetSceneID() != sceneID) continue;
        if (connection->IsSocketBacked()) {
            BINFrame::WriteU32(copy.GetData() + 13, user);
            connection->SendAIMessages(copy);
        } else {
            // The server's own user gets the bare record, addressed to it and with the user event
            // type. The type and target are saved and put back, since the same copy goes on to the
            // next receivers, which must see the sender's type.
            uint8_t* record = copy.GetData() + BINFrame::kHeaderSize;
            const uint8_t type = record[2];
            uint8_t target[4];
            std::memcpy(target, record + 3, 4);
            record[2] = kUserEventType;
            BINFrame::WriteU32(record + 3, user);
            connection->QueueReceivedRecord(record, size - BINFrame::kHeaderSize);
            record[2] = type;
            std::memcpy(record + 3, target, 4);
        }
    }
}

void QVBINConnectionManager::RestartKeepAliveTimer() {
    iKeepAliveStartTick.store(NetworkClock::GetTickCount(), std::memory_order_release);
}

// Counts from the last RestartKeepAliveTimer, or from construction if there was none. The start
// tick is atomic, so no lock is needed.
float QVBINConnectionManager::GetKeepAliveSeconds() const {
    return NetworkClock::GetSecondsSince(iKeepAliveStartTick.load(std::memory_order_acquire));
}

uint32_t QVBINConnectionManager::GetConnectionCount() const {
    EngineCore::Thread::Mutex::Scope lock(oListLock);
    return aConnections.GetCount();
}

// 0 when no listener has been made.
uint16_t QVBINConnectionManager::GetListenerPort() const { return pListener ? pListener->GetPort() : 0; }

// ---- Hand-over of the worker's results ----

void QVBINConnectionManager::Hand(InfosUpdate&& update) {
    // Allocated and filled before the lock is taken, to hold it only for the add. The list then
    // owns the copy until ApplyInfosUpdates or the destructor deletes it; without memory the
    // update is lost.
    InfosUpdate* copy = TVX_NEW(InfosUpdate, EngineCore::kMemTagDefault);
    if (!copy) return;
    *copy = std::move(update);
    EngineCore::Thread::Mutex::Scope lock(oUpdatesLock);
    aUpdates.Add(copy);
}

// Runs on the main thread, so the network infos are changed there and not by the worker. If the
// worker is adding at this moment, the updates wait for the next frame.
void QVBINConnectionManager::ApplyInfosUpdates() {
    if (!oUpdatesLock.TryLock()) return;
    if (aUpdates.IsEmpty()) {
        oUpdatesLock.Unlock();
        return;
    }
    // The whole list is taken in one move and the lock released, so the worker can add more while
    // these are applied. They are applied in the order they were added.
    EngineCore::Array<InfosUpdate*> updates(std::move(aUpdates));
    aUpdates = EngineCore::Array<InfosUpdate*>();
    oUpdatesLock.Unlock();
    NetworkManager::NetworkInfos* infos = pNetworkManager ? pNetworkManager->GetNetworkInfos() : nullptr;
    for (InfosUpdate* update : updates) {
        if (infos) {
            switch (update->eKind) {
                case InfosUpdate::kClear:
                    ClearNetworkInfos();
                    break;
                case InfosUpdate::kSearchStatus:
                    // Only a search still pending takes the result, so a late answer does not
                    // overwrite a status set since.
                    if (infos->iNetworkStatus == NetworkManager::NetworkInfos::kStatusPending)
                        infos->iNetworkStatus = update->iStatus;
                    break;
                case InfosUpdate::kServerFound: {
                    // A server found again refreshes its entry rather than adding another.
                    if (!infos->oServers.GetValue(update->iID)) infos->oServers.AddEmpty(update->iID);
                    if (NetworkManager::ServerInfos* server = infos->oServers.GetValue(update->iID)) {
                        server->iID = update->iID;
                        server->sAddress = update->sAddress;
                        server->iPort = update->iPort;
                        server->sName = update->sName;
                        server->sSession = kDefaultSession;
                    }
                    break;
                }
            }
        }
        // Deleted even when there were no infos to apply it to, as this list is now its only
        // owner.
        TVX_DELETE(update);
    }
}

}  // namespace ClientCore
}  // namespace Tarvex
