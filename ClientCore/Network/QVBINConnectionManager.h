// QVBINConnectionManager: runs the multiplayer protocol for the network
// manager, as a client (a buffer and a stream connection to one server) or as
// a server (a listener, one connection per accepted peer, and the two client
// connections turned into the local connections of the server's own user). It
// relays AI messages, system messages and voice between a server's users and
// runs the LAN server search.
//
// Threads. The worker (Run) connects, accepts, polls, reads and writes every
// socket and runs the LAN search; the main thread takes what arrived, once a
// frame, in RunOneFrame. Promises:
//  - the connection list changes only on the worker, under the list lock; the
//    main thread walks it only under that lock, taken with a try-lock in
//    RunOneFrame (it never waits for the worker) and with a lock in the senders
//    that look a connection up (SendStreamToUser); a dropped peer is destroyed,
//    its socket closed, under the lock;
//  - the worker never writes the network infos: LAN results and the clearing
//    of the infos when its loop ends are handed over on a locked list that
//    RunOneFrame applies, also while stop is set;
//  - the role and the LAN search port are atomics; stop is the thread's stop
//    request; Reset and destruction stop the worker before touching the list;
//  - every wait runs on NetworkClock, so tests drive time;
//  - a main thread with nothing to do may wait for received frames
//    (WaitForInput) on a futex that a connection signals when it hands
//    frames over while it waits; a client's main thread that waits reads its
//    server's socket itself (below);
//  - the worker's poll also waits on an eventfd that a connection signals when
//    the main thread's take leaves it room to read: a worker held back by
//    received frames waiting resumes at once, not at the poll's time-out
//    (every split is handed over at once; a split's AI frames wait as a block
//    of their own, a few at a time, so the main thread takes every read
//    without another worker pass).
//
// The socket lock. The worker holds it for each pass but its poll, so every
// change it makes to a socket, and every read, happens under it. A client's
// main thread that waits for frames (WaitForInput) and finds none polls the
// buffer connection's socket (unlocked: a socket closed meanwhile ends the
// poll at its time-out, 10 ms at most) and reads it under the lock, taken
// with a try-lock (it never waits for the worker), through the worker's own
// read and split: one reader at a time, the same bounds, the same order.
// The worker leaves that socket out of its poll while the main thread has
// waited on it within the last few milliseconds, and does not read it in a
// pass during whose poll the main thread read it (a readable socket found
// empty would read as a closed one). What only the worker handles goes back
// to it: a failed read or split is logged and counted by its next pass, and
// a socket that polls closed or errs, or reads nothing when readable, is
// read by the worker again (it finds the end and says so). Reading there
// saves the worker's read, its wake-up and the main thread's, and reads
// into memory the main thread then copies from: on the large-record bench
// row (alternated runs) the client's processor time a record went from
// 20-28 us to 11-14 us at load 7 and from 24-25 us to 17-18 us at load 12,
// its throughput from 0.52-0.70 of the plain loop's (1.05 once) to
// 0.77-1.45 at load 7 and from 0.64-0.65 to 0.82-0.87 at load 12. After a
// read that brought bytes the next one goes without a poll: 0.06 polls a
// record instead of 0.6.
//
// Giving up. Every time the worker closes a connection or stops it says why
// in one log line (peer-made ones a line a second at most): a read or write
// failure, a peer that closed, a frame announced longer than 1 MiB, or a
// frame that did not complete within the frame deadline (30 s by default,
// counted while the worker reads the socket).
//
// Bounds, so that peers cannot take the server's frame or memory, however many
// connections they open:
//  - one frame delivers at most the frame budget of AI messages (bytes and
//    records) from all connections together, served round-robin: the frame
//    after one that ran out starts with the connection it could not finish,
//    or with the next one when that connection had the whole budget from the
//    frame's start, so every connection whose records wait is served within
//    as many frames as there are connections; a connection whose records
//    wait is not read meanwhile. The game's message manager reads a frame's
//    records where the socket read put them (its copy of them is the only
//    one made);
//  - a server accepts at most the per-address limit of connections from one
//    address; the ones past it are closed at once, with a log line;
//  - the bytes queued to send on all connections together stay within the
//    queued limit: past it frames are dropped, and the worker drops the
//    slowest readers (the peers whose socket has taken no byte for a second
//    or more while bytes waited for it: the longest first, then those with
//    the most bytes waiting) until half the limit is left, with a log line.
#pragma once

#include <poll.h>

#include <atomic>
#include <cstdint>
#include <vector>

#include "ClientCore/Network/BINConnections.h"
#include "ClientCore/Network/QVBINRequest.h"
#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/CommandBuffer.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/Thread.h"

namespace Tarvex {
namespace ClientCore {

class NetworkManager;
class NetworkRequest;

class QVBINConnectionManager : public EngineCore::Thread, public BINConnections {
public:
    static constexpr float kKeepAliveInterval = 20.0f;   // seconds
    static constexpr float kFailureBackOff = 5.0f;       // seconds
    static constexpr uint32_t kMaxFailures = 3;
    static constexpr int32_t kPollMilliseconds = 100;
    static constexpr int32_t kMaxSleepMilliseconds = 500;
    static constexpr uint32_t kStopWaitMilliseconds = 10000;
    static constexpr const char* kDefaultSession = "Default";
    static constexpr uint32_t kDefaultFrameBytes = 64 * 1024;
    static constexpr uint32_t kDefaultFrameMessages = 1024;
    static constexpr uint32_t kDefaultConnectionsPerAddress = 16;
    static constexpr uint64_t kDefaultQueuedLimit = 64ull << 20;
    static constexpr float kDefaultFrameDeadline = 30.0f;  // seconds

    // Which hosts a LAN search scans for one of the machine's addresses: the
    // network (host byte order, last byte 0) and the first and last host
    // numbers; false to pass the address over.
    using LANRangeRule = bool (*)(uint32_t address, uint32_t* network, uint32_t* first, uint32_t* last);

    QVBINConnectionManager();
    // Stops the worker, then destroys the listener and every connection.
    ~QVBINConnectionManager() override;

    // The owner; the connections are created with it. Set once, before use.
    void SetNetworkManager(NetworkManager* manager);
    NetworkManager* GetNetworkManager() const { return pNetworkManager; }

    // ---- Main thread ----
    // Points the client connections at a server (and starts the worker); the
    // empty host closes the listener, clears the infos and stops the worker.
    void SetHost(const EngineCore::String& host, uint16_t port) override;
    // Becomes a server listening on `port` at `localAddress`; port 0 returns to
    // the client role. False when the listener could not be made.
    bool CreateHost(uint16_t port, uint32_t localAddress = 0);
    // Asks the worker for a LAN search on the port (starting it when needed).
    bool SearchLANServerOnPort(int32_t port);
    // Takes what arrived on every connection; nothing while stop is set (save
    // the handed-over infos) or while the worker holds the list.
    void RunOneFrame();
    // Waits at most `microseconds` for received frames that RunOneFrame would
    // take: true at once when some wait, else as soon as the worker hands
    // some over; false at the time-out (on the monotonic clock: a pause, not
    // a network timer). For a frame loop that found nothing, instead of a
    // blind pause.
    bool WaitForInput(uint32_t microseconds);
    // Stops the worker, drops every connection and the listener, clears the
    // infos and makes fresh client connections; restarts a running worker.
    void Reset();
    // Queues voice on the user's stream connection under the list lock.
    bool SendStreamToUser(uint32_t userID, const uint8_t* frames, uint32_t size);

    // ---- BINConnections ----
    bool IsServer() const override { return bServer.load(std::memory_order_acquire); }
    QVBINRequest* GetClientBufferRequest() const override { return pClientBuffer; }
    QVBINRequest* GetClientStreamRequest() const override { return pClientStream; }
    QVBINRequest* GetBufferRequestForUser(uint32_t userID) override;
    QVBINRequest* GetStreamRequestForUser(uint32_t userID) override;
    bool IsUserConnected(uint32_t userID, const QVBINRequest* except) const override;
    bool CanBindStream(const QVBINRequest* connection, uint32_t userID) const override;
    void BroadcastSystemMessage(uint32_t code, uint32_t aboutUser, uint32_t exceptUser) override;
    void RestartKeepAliveTimer() override;
    float GetKeepAliveSeconds() const override;
    void RelayToUser(uint32_t userID, const uint8_t* frame, uint32_t size) override;
    void BroadcastAIMessages(uint32_t sender, const uint8_t* frame, uint32_t size) override;

    // ---- Settings (any time, any thread) ----
    // AI message bytes and records one frame delivers from all connections
    // (each at least 1).
    void SetFrameBudget(uint32_t bytes, uint32_t messages);
    // Connections a server accepts from one peer address (at least 1).
    void SetConnectionsPerAddress(uint32_t count);
    // Bytes that may wait to be sent on all connections together (at least 64 KiB).
    void SetQueuedLimit(uint64_t bytes);
    // Seconds within which a frame whose first bytes arrived must complete,
    // else its connection is closed (at least 0.1).
    void SetFrameDeadline(float seconds);
    uint64_t GetQueuedLimit() const { return oSendLimit.limit.load(std::memory_order_acquire); }
    // Bytes waiting to be sent on all connections together.
    uint64_t GetQueuedBytes() const { return oSendLimit.queued.load(std::memory_order_acquire); }

    // ---- Inspection ----
    uint32_t GetConnectionCount() const;
    uint16_t GetListenerPort() const;
    EngineCore::Thread::Mutex& GetListLockForTesting() { return oListLock; }
    // Reads the main thread made of the client's buffer socket while it waited (WaitForInput).
    uint32_t GetMainThreadReads() const;
    // The LAN search's range rule; null restores the private networks rule.
    static void SetLANRangeRule(LANRangeRule rule);
    // Seconds the LAN search waits for connections and for answers (15 and 30
    // by default); tests shorten them.
    static void SetLANSearchWaits(float connectSeconds, float answerSeconds, float pauseSeconds);

protected:
    int32_t Run() override;

private:
    // What the worker hands to the main thread.
    struct InfosUpdate {
        enum Kind : uint8_t { kClear, kServerFound, kSearchStatus } eKind = kClear;
        EngineCore::String sAddress, sName;
        uint32_t iID = 0;
        int32_t iPort = 0;
        uint32_t iStatus = 0;
    };

    QVBINRequest* NewConnection(bool stream, bool socketBacked);
    void MakeClientConnections();
    void DestroyConnections();
    void DestroyListener();
    void ClearNetworkInfos();
    void StartWorker();
    void Hand(InfosUpdate&& update);
    void ApplyInfosUpdates();
    // Main thread: publishes the local user, the game and each user's scene to
    // the connections and the worker.
    void PublishGameState();
    // Main thread: whether a connection holds frames RunOneFrame would take
    // (false when the worker holds the list).
    bool LookForInput();
    // Main thread, in WaitForInput after a look found nothing, the arrival
    // mark set for the futex: waits at most `leftNanos` (and 10 ms) on the
    // client's buffer socket and reads it when readable; true when it did
    // either (look again), false when the futex wait must do (a server, the
    // socket lock busy, no socket, a failure, no room).
    bool ReadWhileWaiting(int64_t leftNanos);
    // Main thread, socket lock held: reads the client's buffer connection as
    // the worker does (`readable`: a poll found it so, and a read of nothing
    // is the end or a failure).
    void ReadOnMainThread(bool readable);
    // The monotonic clock in nanoseconds: the main thread's waits are pauses, not network timers.
    static int64_t MonotonicNanos();
    // Main thread, socket lock held: whether it may read the client's buffer connection.
    bool MayReadOnMainThread() const;
    // Main thread, socket lock held: leaves the buffer connection to the
    // worker (`failed`: a read or split failed; the worker says so) and wakes it.
    void HandBackToWorker(bool failed);
    // Worker, socket lock held: the main thread's read failure, said and counted.
    void TakeMainThreadFailure();
    // Main thread: hands the connection's records within the budgets to the
    // game where they wait; true when records remain for a later frame.
    bool DeliverAIRecords(QVBINRequest* connection, uint32_t& bytesLeft, uint32_t& messagesLeft);
    // Worker steps (QVBINConnectionManager_Worker.cpp).
    void AcceptPeer();
    // One pass over the connections; false when the worker must stop.
    bool ServiceConnections();
    bool ConnectClient(QVBINRequest* connection);
    // Drops a server's peer, saying why in the log (null: no line).
    void DropPeer(uint32_t index, const char* why);
    // A failure of the connection at `index`, logged: a client's connection
    // counts it and closes its socket (the usual back-off reconnects it), a
    // server's peer is dropped. True when the connection left the list.
    bool CloseConnection(uint32_t index, const char* why, int error);
    // The log line of a failure (error: the system's error number, or 0).
    void LogFailure(const QVBINRequest* connection, const char* why, int error) const;
    // Why a client's worker stops because of this connection (cancelled,
    // unreachable or without a socket), for the line its loop ends with.
    void NoteStop(const QVBINRequest* connection);
    // Past the queued limit: drops the slowest readers.
    void DropSlowestReaders();
    // Whether the accepted socket's address already has its share of connections.
    bool IsAddressFull(uint32_t address) const;
    void RunLANSearch(int32_t port);

    NetworkManager* pNetworkManager = nullptr;
    NetworkRequest* pListener = nullptr;
    QVBINRequest* pClientBuffer = nullptr;
    QVBINRequest* pClientStream = nullptr;
    EngineCore::Array<QVBINRequest*> aConnections;
    mutable EngineCore::Thread::Mutex oListLock;
    std::atomic<uint64_t> iKeepAliveStartTick{0};
    std::atomic<bool> bServer{false};
    // The local user and game as the main thread last published them.
    std::atomic<uint32_t> iOwnUser{0};
    std::atomic<uint32_t> iGameID{0};
    std::atomic<int32_t> iLANSearchPort{-1};
    int32_t iSleepTime = 1;
    // Settings.
    std::atomic<uint32_t> iFrameBytes{kDefaultFrameBytes};
    std::atomic<uint32_t> iFrameMessages{kDefaultFrameMessages};
    std::atomic<uint32_t> iConnectionsPerAddress{kDefaultConnectionsPerAddress};
    std::atomic<float> fFrameDeadline{kDefaultFrameDeadline};
    // Signalled by the connections when the main thread's take leaves room.
    int iWakeDescriptor = -1;
    // Signalled by the connections when they hand frames over while the
    // main thread waits for them (WaitForInput).
    QVBINRequest::ArrivalSignal oArrival;
    // The socket lock and what it guards of the main thread's reads: when it
    // last waited on the buffer socket (monotonic nanoseconds), how many
    // reads it made, whether the socket went back to the worker, and
    // whether a read of it failed (for the worker to say).
    mutable EngineCore::Thread::Mutex oSocketLock;
    int64_t iMainWaitNanos = 0;
    uint32_t iMainReads = 0;
    bool bHandedBack = false;
    bool bMainReadFailed = false;
    // Main thread: its last read brought bytes (the next one goes without a poll).
    bool bMainReadMore = false;
    // Worker: why its loop ended on its own.
    EngineCore::String sStopReason;
    QVBINRequest::SendLimit oSendLimit;
    // Main thread: where the next frame starts serving.
    uint32_t iNextServed = 0;
    // Worker scratch of each pass.
    std::vector<struct pollfd> aPollEntries;
    std::vector<QVBINRequest*> aPolled;
    // RunOneFrame holds the list: a host change asked meanwhile waits for its end.
    bool bInFrame = false;
    bool bHostDeferred = false;
    EngineCore::String sDeferredHost;
    uint16_t iDeferredPort = 0;
    EngineCore::Thread::Mutex oUpdatesLock;
    EngineCore::Array<InfosUpdate*> aUpdates;

    static std::atomic<LANRangeRule> pLANRangeRule;
    static std::atomic<float> fLANConnectWait, fLANAnswerWait, fLANPause;
};

}  // namespace ClientCore
}  // namespace Tarvex
