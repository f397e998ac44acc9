// QVBINRequest: one connection of the multiplayer protocol, over a
// NetworkRequest's socket or, for a server's own user, without one (the local
// connection: what is sent on it is split straight into its own queues).
//
// Threads: any thread queues frames to send (under the send locks); the
// connection manager's worker writes them (SendData) and reads and splits
// received bytes (ReceiveData; a client's main thread that waits for frames
// may read in its place, under the manager's socket lock, one reader at a
// time), then hands them over to the received set at once, under its
// stream lock, then its message lock, by swapping storage. AI records are not
// copied out of what the socket read: the read's block itself, with the places
// of its records, goes behind the blocks already waiting (a ring of
// kReceivedBlocks; with every slot waiting it joins the newest, a copy), and
// only a frame the read cut is carried, once, to the start of the next block.
// The main thread finds every read the worker made without waiting for another
// worker pass. It takes them (GetInput*) under one lock at a time, so frames
// keep their arrival order, AI blocks one at a time and only once it has
// delivered every record of the one it took before; it delivers the records
// where the read put them (PeekAIRecords, then PassAIRecords), and a block's
// storage goes back to the worker only with the take of the next one. A worker
// that waits for room says so first (AwaitRoom), and the take or delivery that
// makes the room wakes it (the wake descriptor) rather than leave it to its
// poll's time-out. The hand-over's invariants are numbered at the head of
// QVBINRequest_Receive.cpp and asserted in debug builds. The user, the own
// user, the role and the idle timer are atomics.
//
// Sending: system messages (keep-alives and their answers, registrations,
// joins, scenes) wait in a control queue of their own and go out ahead of the
// AI frames and voice queued before them; frames go whole and unchanged (one
// the socket took in part is finished before any other). The system keeps at
// most kUnsentLimit (8 KiB) unsent bytes of the socket (TCP_NOTSENT_LOWAT), so
// what a slow reader cannot take yet waits here, where control frames can pass
// it: a reader sees a keep-alive answer behind no more than what the two
// sockets hold.
//
// Bounds, so that one peer never takes the whole server: the working buffer
// never holds more than one frame of at most 1 MiB plus 3 bytes (BINFrame)
// besides what the last read brought; one ReceiveData reads at most the read
// budget (kReadBudget); once the waiting limit (kReceivedLimit) of bytes wait
// for the main thread, HasReceiveRoom is false and the worker leaves the
// socket unread (TCP then slows the peer down), which also bounds what the
// main thread takes from one connection in a frame. An AI block counts whole
// (every byte the read brought, frames of other kinds too) while any record
// of it waits, taken or not. A client's connections to its one server have
// larger bounds (kClientReadBudget, kClientReceivedLimit): the small ones keep
// a server's memory and frames bounded however many peers it has, and would
// only cost the client its throughput (its waiting limit is two reads, so
// that the worker reads on while the main thread handles the last read,
// rather than waiting for each take: holding one read, half the worker's
// passes waited for room, 30-150 us a large record; at 2 MiB the records left
// the processor's cache before the main thread copied them, and its time per
// record nearly doubled); one SendData
// writes at most kWriteBudget bytes; a send queue holds at most kSendQueueLimit bytes, and
// frames past it (relays to a peer that does not read) are dropped with a
// log line (the control queue has a limit of its own, kControlQueueLimit).
// Connections may also share a SendLimit: a cap on the bytes queued
// by all of them together, past which frames are dropped and the limit is
// marked as exceeded, for the connection manager to drop the slowest readers.
// A frame
// whose first bytes arrived must complete within the deadline the worker
// checks (IsFrameOverdue); the clock stands still while the worker leaves the
// socket unread.
#pragma once

#include <atomic>
#include <cstdint>
#include <ctime>

#include "ClientCore/Messaging/BINFrame.h"
#include "ClientCore/Network/NetworkRequest.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/CommandBuffer.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/ThreadMutex.h"

namespace Tarvex {
namespace ClientCore {

class QVBINRequest : public NetworkRequest {
public:
    static constexpr uint32_t kReadBudget = 16 * 1024;
    static constexpr uint32_t kReceivedLimit = 16 * 1024;
    static constexpr uint32_t kClientReadBudget = 256 * 1024;
    static constexpr uint32_t kClientReceivedLimit = 512 * 1024;
    static constexpr uint32_t kWriteBudget = 256 * 1024;
    static constexpr uint32_t kSendQueueLimit = 4 * 1024 * 1024;
    static constexpr uint32_t kControlQueueLimit = 1024 * 1024;
    static constexpr int kUnsentLimit = 8 * 1024;
    static constexpr float kIdleTimeOut = 20.0f;  // seconds
    static constexpr uint32_t kLeaveSessionCode = 2;
    static constexpr uint32_t kRegisterCode = 4;

    // What a set of connections may queue to send, all together.
    struct SendLimit {
        std::atomic<uint64_t> queued{0};
        std::atomic<uint64_t> limit{~0ull};
        std::atomic<bool> exceeded{false};  // a frame was refused since the flag was last taken
    };

    // How a main thread that waits for received frames (the connection
    // manager's WaitForInput) is woken: it notes the signal count, marks
    // itself as waiting, then looks; a hand-over that finds the mark takes
    // it, counts a signal and wakes the waiter: a futex on the count, or, for
    // a waiter that sleeps in a poll of its own (a client's main thread that
    // waits on its server's socket), the poll descriptor. A hand-over with
    // nobody waiting makes no system call, and a signal that came while the
    // waiter was awake is not found by a later wait. An eventfd for every
    // wait took the main thread a poll and a read to drain it for a wake
    // (0.55 polls and 0.28 reads a large record on the bench row), and its
    // signals could outlast the wait they were meant for; with the futex the
    // main thread's processor time a record went down by 1 us of 8-14 (seven
    // alternated runs, loads 8-10).
    struct ArrivalSignal {
        enum Waiter : uint8_t { kNoWaiter, kFutexWaiter, kPollWaiter };
        std::atomic<uint8_t> awaited{kNoWaiter};
        std::atomic<uint32_t> signals{0};
        // The eventfd written for a kPollWaiter (-1: none). Set before the worker runs.
        int iPollDescriptor = -1;
        // After a hand-over: wakes a waiting main thread.
        void Notify();
        // Sleeps while the count is `seen`, at most `wait`: false at the
        // time-out (else woken, maybe without a signal: look again).
        bool Wait(uint32_t seen, const timespec& wait);
    };

    explicit QVBINRequest(bool socketBacked = true);
    // Says goodbye (LeaveSession, Register) on an open socket, then closes it.
    ~QVBINRequest();

    // ---- What the splitter needs of its side ----
    void SetOwnUser(uint32_t user) { iOwnUser.store(user, std::memory_order_release); }
    void SetServerRole(bool server) { bServer.store(server, std::memory_order_release); }
    // A server's peer connection: only its bound user may speak on it.
    void SetCheckSender(bool check) { bCheckSender.store(check, std::memory_order_release); }
    void SetRouter(BINFrameRouter* router) { pRouter = router; }
    // The game identifier sent in the goodbye's registration.
    void SetGameID(uint32_t id) { iGameID.store(id, std::memory_order_release); }
    // The limit shared with the other connections of the set; null for none.
    // Set before the connection queues anything; must outlive it.
    void SetSendLimit(SendLimit* limit) { pSendLimit = limit; }

    bool IsSocketBacked() const { return bSocketBacked; }
    bool IsStream() const { return bStream.load(std::memory_order_acquire); }
    void SetStream(bool stream) { bStream.store(stream, std::memory_order_release); }
    // The peer's IPv4 address in host order; 0 without a connected socket.
    uint32_t GetPeerAddress() const;
    uint32_t GetUser() const { return iUser.load(std::memory_order_acquire); }
    // The scene the user was last seen in, as the main thread publishes it for
    // the worker's scene relays.
    uint32_t GetSceneID() const { return iSceneID.load(std::memory_order_acquire); }
    void SetSceneID(uint32_t scene) { iSceneID.store(scene, std::memory_order_release); }
    void SetUser(uint32_t user) { iUser.store(user, std::memory_order_release); }

    // Changes the peer. Another host or port first says goodbye on an open
    // socket; an empty host also clears the user and closes. The same host and
    // port do nothing. The worker connects on its next pass.
    void SetHost(const EngineCore::String& host, uint16_t port);

    void ResetIdleTimeOut();
    // More than 20 seconds since the idle timer last restarted.
    bool IdleTimeOut() const;
    bool IsKeepAliveSent() const { return bKeepAliveSent.load(std::memory_order_acquire); }
    void SetKeepAliveSent() { bKeepAliveSent.store(true, std::memory_order_release); }
    uint32_t GetFailureCount() const { return iFailureCount; }
    void AddFailure();
    void ClearFailures() {
        iFailureCount = 0;
        bFailurePending = false;
    }
    // A failure not yet answered by a reconnection.
    bool IsFailurePending() const { return bFailurePending; }
    void ClearFailurePending() { bFailurePending = false; }
    // Why the last ReceiveData or SendData failed (static text), and the
    // system's error number when it was one (0 otherwise).
    const char* GetFailureReason() const { return pFailureReason; }
    int GetFailureError() const { return iFailureError; }
    // Worker: whether a frame that began to arrive has been incomplete for
    // more than `seconds`; RestartFrameClock starts its wait again (while the
    // worker leaves the socket unread, the peer is not the one waiting).
    bool IsFrameOverdue(float seconds) const;
    void RestartFrameClock();
    // Any thread: seconds the incomplete frame has waited on that clock
    // (negative when no frame is incomplete), for tests to see the worker
    // read and start or restart it.
    float GetFrameWaitSeconds() const;
    float GetSecondsSinceFailure() const;
    float GetSecondsSinceIdleStart() const;
    // Seconds since a complete frame last arrived (since construction before).
    float GetSecondsSinceData() const;

    // ---- Sending (any thread) ----
    void SendAIMessages(const EngineCore::Buffer& frames);
    // Socket-backed only: queues whole frames as they are (a server's relays).
    void SendFrames(const uint8_t* frames, uint32_t size);
    void SendStream(const EngineCore::Buffer& frames);
    void SendStream(const uint8_t* frames, uint32_t size);
    // Builds the system message `code` about the connection's user (or `user`)
    // for the owner's game manager and queues it as SendAIMessages does. A
    // client's Register makes the connection await its registration answer.
    bool SendSystemMessage(uint32_t code);
    bool SendSystemMessage(uint32_t code, uint32_t user);
    // Whether a Register was sent and its answer has not been taken yet.
    bool IsAwaitingRegistration() const { return bAwaitingRegistration.load(std::memory_order_acquire); }
    void SetAwaitingRegistration(bool awaiting) {
        bAwaitingRegistration.store(awaiting, std::memory_order_release);
    }
    // Whether frames wait to be written.
    bool HasPendingSend() const;
    // The read budget and the waiting limit (kReadBudget and kReceivedLimit
    // unless set); set before the worker reads the connection.
    void SetReceiveBounds(uint32_t readBudget, uint32_t receivedLimit) {
        iReadBudget = readBudget;
        iReceivedLimit = receivedLimit;
    }
    uint32_t GetReadBudget() const { return iReadBudget; }
    // Worker: about to wait for the main thread's take because there is no
    // room (HasReceiveRoom); true when room came meanwhile (read on). Once it
    // answered false, the take or delivery that makes room wakes the worker,
    // whenever that take began. A worker that stops reading for want of room
    // must ask here before it sleeps: nothing else wakes it.
    bool AwaitRoom();
    // Whether fewer than the waiting limit of received bytes wait for the main thread.
    bool HasReceiveRoom() const {
        return iReceivedWaiting.load(std::memory_order_acquire) + iBacklog.load(std::memory_order_acquire) <
               iReceivedLimit;
    }
    // Bytes queued to send, every queue.
    uint32_t GetQueuedBytes() const;
    // When the socket last took queued bytes, or when bytes began to wait on a
    // connection that had none (the connection's creation before): how long
    // a reader has kept its peer waiting.
    uint64_t GetLastWriteTick() const { return iLastWriteTick.load(std::memory_order_acquire); }
    // Frames dropped because the send queue was full.
    uint32_t GetDroppedSends() const { return iDroppedSends.load(std::memory_order_relaxed); }
    // Any thread: frames (or one AI record) handed to this connection as if
    // received, for the main thread to take; how a server's relays reach its
    // own local connection while the main thread drains it.
    void QueueReceivedFrames(const uint8_t* frames, uint32_t size);
    void QueueReceivedRecord(const uint8_t* record, uint32_t size);
    // Worker: writes what is queued, control frames first; false on a write
    // failure or no connection.
    bool SendData();
    // Worker: limits the unsent bytes the system holds for the socket; done
    // whenever the connection gets a socket.
    void LimitUnsent();
    // The eventfd to signal when the main thread's take leaves room to read
    // (-1: none). Set before the worker runs; the owner keeps it open.
    void SetWakeDescriptor(int descriptor) { iWakeDescriptor = descriptor; }
    // The signal of frames handed over for the main thread (null: none). Set
    // before the worker runs; the owner keeps it.
    void SetArrivalSignal(ArrivalSignal* signal) { pArrivalSignal = signal; }
    // Main thread: whether frames were handed over that it has not taken, or
    // records it took wait to be delivered. Frames the worker split but has
    // not handed over yet do not count (a frame that looked for them would
    // find nothing), nor what the main thread's queues keep of a cut system
    // or voice frame (only more bytes complete it).
    bool HasInput();
    // Worker: reads what waits and splits it; false on a failure, a peer that
    // sent a length over the limit, or no connection.
    bool ReceiveData();
    // Bytes the last ReceiveData read (0: nothing was waiting).
    int32_t GetLastReceived() const { return iLastReceived; }
    // Splits received bytes as ReceiveData does (the peer's bytes, here given)
    // and hands them over.
    bool ConsumeReceived(const uint8_t* data, uint32_t size);

    // ---- Main thread: received frames in arrival order ----
    bool GetInputSystemMessages();
    bool GetInputAIMessages();
    bool GetInputStream();
    EngineCore::CommandBuffer& GetSystemQueue() { return oSystemQueue; }
    EngineCore::CommandBuffer& GetAIQueue() { return oAIQueue; }
    EngineCore::Buffer& GetStreamQueue() { return oStreamQueue; }
    // Moves whole records from the front of the AI queue (its read position,
    // always at a record: what an earlier frame left) to `out` while `bytesLeft` and
    // `messagesLeft` last (the last record taken may pass the bytes left; both
    // go down by what was taken). True when records remain for a later frame.
    bool TakeAIRecords(EngineCore::CommandBuffer& out, uint32_t& bytesLeft, uint32_t& messagesLeft);
    // The same records in place, for the main thread to deliver without a copy:
    // points `records` at them (in the AI queue, from its read position; valid
    // until the next call of GetInputAIMessages or PassAIRecords) and returns
    // their size; 0 when none. Records lie between other frames' bytes where
    // the read put them: one call hands out the ones that follow each other.
    uint32_t PeekAIRecords(const uint8_t*& records, uint32_t& bytesLeft, uint32_t& messagesLeft) const;
    // Moves the read position past `size` bytes PeekAIRecords handed out (they
    // are delivered). True when records remain for a later frame.
    bool PassAIRecords(uint32_t size);

    // The goodbye: LeaveSession about `user` and the client registration behind it.
    static void BuildGoodbye(EngineCore::Buffer& out, uint32_t user, uint32_t gameID);

private:
    // Received AI blocks that may wait for the main thread at once. Before the
    // ring, a read split while the main thread had not taken the one before
    // waited in the worker's scratch for the worker's next pass: on the
    // large-record bench row (two runs, load 17) 5% of the main thread's takes
    // that found nothing found records held so (1,469 and 2,077 a run), and the
    // worker was woken 752 and 1,542 times for them; with the ring, 102 and 123.
    static constexpr uint32_t kReceivedBlocks = 4;

    using Lock = EngineCore::Thread::Mutex::Scope;
    using RecordSpans = BINFrame::RecordSpans;
    // Received bytes holding AI records, and where each record lies in them.
    struct AIBlock {
        EngineCore::Buffer bytes;
        RecordSpans records;
        // Appends another block's bytes and records (a copy, for the rare
        // cases where blocks are joined), or takes its storage when empty;
        // false, with nothing appended, when the bytes found no room.
        bool Append(AIBlock& from);
        // Appends records that follow each other, noting each one's place.
        void AppendRecords(const uint8_t* data, uint32_t size);
        void Clear() {
            bytes.SetDataSize(0);
            records.clear();
        }
    };
    // One split's frames by kind: the worker's scratch, empty between splits.
    struct SplitSet {
        AIBlock ai;
        EngineCore::CommandBuffer system;
        EngineCore::Buffer stream;
    };
    // What was handed over, under its locks. The AI records wait in the blocks
    // the worker's reads made, oldest first (a ring of kReceivedBlocks), each
    // taken whole by a swap: the main thread's emptied queue takes the block's
    // slot, and its storage serves a later read.
    struct ReceivedSet {
        AIBlock aiBlocks[kReceivedBlocks];
        uint32_t firstAI = 0, aiCount = 0;
        EngineCore::CommandBuffer system;
        EngineCore::Buffer stream;
        EngineCore::Thread::Mutex messageLock, streamLock;
    };

    // The three send queues, in the order they go out.
    enum SendQueueIndex : uint8_t { kControlQueue, kDataQueue, kStreamQueue, kSendQueueCount };

    // Queues the goodbye and writes it at once, when a socket is open.
    void SayGoodbye();
    // Connects, and limits the unsent bytes of the new socket.
    bool ConnectNow();
    // Writes from the front of one send queue, at most `limit` bytes, keeping
    // the cut frame's count; the bytes written. Its lock is held.
    uint32_t WriteQueue(SendQueueIndex index, uint32_t limit);
    // Appends to a send queue within `limit`; false (logged) past it.
    bool Enqueue(EngineCore::Buffer& queue, EngineCore::Thread::Mutex& lock, uint32_t limit, const uint8_t* data,
                 uint32_t size);
    // Queues whole frames: system frames in the control queue, the others in
    // the data queue, each queue keeping their order.
    void QueueFrames(const uint8_t* frames, uint32_t size);
    void Fail(const char* reason, int error);

    // ---- Receiving (QVBINRequest_Receive.cpp) ----
    // Worker: splits the working buffer and hands the frames over.
    bool Split();
    // What the split needs of this side.
    BINFrame::Connection SplitConnection();
    // Worker: the working buffer's first `consumed` bytes, with the read's
    // records, become the split's AI block.
    void TakeReadBlock(uint32_t consumed);
    // Worker: after a split that consumed `consumed` bytes (the working
    // buffer's storage gone with them when `moved`): the idle timer, the last
    // data's time and the incomplete frame's clock.
    void NoteConsumed(uint32_t consumed, bool moved);
    // Worker: hands the split's frames over, counted.
    void HandOverSplit();
    // Appends frames queued as received to the received set, counted.
    void HandOver(EngineCore::CommandBuffer& ai, EngineCore::CommandBuffer& system, EngineCore::Buffer& stream);
    // Moves voice frames to the received set under the stream lock, counted;
    // whether any went.
    bool HandOverStream(EngineCore::Buffer& stream);
    // The message lock is held: places a split's AI block behind the waiting
    // ones; the bytes placed.
    uint32_t PlaceAIBlock(AIBlock& block);
    // The newest received AI block (an empty one is started when none
    // waits), for appending. The message lock is held.
    AIBlock& LastAIBlock();
    // Tells a main thread that waits for frames that some were handed over.
    void NotifyArrival() {
        if (pArrivalSignal) pArrivalSignal->Notify();
    }
    // Main thread: the three takes behind GetInput*.
    bool TakeStream();
    bool TakeSystem();
    bool TakeAIBlock();
    // Main thread, message lock held: the oldest waiting block becomes the AI
    // queue (or joins it); the block's size.
    uint32_t MoveOldestBlock();
    // Main thread: notes the records the local connection's split appended
    // to the AI queue from `from` on.
    void NoteQueuedRecords(uint32_t from);
    // After a take or a delivery: wakes the worker when it awaits room and
    // there is some.
    void WakeIfRoom();
    // Debug builds: assert the hand-over's invariants (no receive lock held;
    // CheckBacklog on the main thread).
    void CheckReceived();
    void CheckBacklog() const;

    const bool bSocketBacked;
    std::atomic<bool> bStream{false};
    std::atomic<bool> bAwaitingRegistration{false};
    std::atomic<bool> bKeepAliveSent{false};
    std::atomic<bool> bServer{false};
    std::atomic<bool> bCheckSender{false};
    std::atomic<uint32_t> iUser{0};
    std::atomic<uint32_t> iOwnUser{0};
    std::atomic<uint32_t> iSceneID{0};
    std::atomic<uint32_t> iGameID{0};
    std::atomic<uint64_t> iIdleStartTick{0};
    std::atomic<uint64_t> iLastWriteTick{0};
    std::atomic<uint32_t> iReceivedWaiting{0};  // bytes in oReceived (invariant 1)
    std::atomic<bool> bAwaitingRoom{false};     // the worker waits for a take to make room (invariant 5)
    std::atomic<uint32_t> iBacklog{0};          // the taken AI block while a record of it waits (invariant 3)
    uint32_t iReadBudget = kReadBudget;
    uint32_t iReceivedLimit = kReceivedLimit;
    SendLimit* pSendLimit = nullptr;
    std::atomic<uint32_t> iDroppedSends{0};
    BINFrameRouter* pRouter = nullptr;
    uint64_t iFailureStartTick = 0;
    uint64_t iLastDataTick = 0;
    int32_t iLastReceived = 0;
    uint32_t iFailureCount = 0;
    bool bFailurePending = false;
    const char* pFailureReason = "";
    int iFailureError = 0;
    // The incomplete frame's first bytes (0: none); the worker's, read by GetFrameWaitSeconds.
    std::atomic<uint64_t> iFrameStartTick{0};
    int iWakeDescriptor = -1;
    ArrivalSignal* pArrivalSignal = nullptr;
    EngineCore::LogLimiter oDropLog;  // frames dropped by this connection's splits
    EngineCore::Buffer oWorkingBuffer;
    EngineCore::CommandBuffer oSystemQueue, oAIQueue;
    // Main thread: where the AI queue's records lie, and the next to deliver.
    RecordSpans aAIRecords;
    uint32_t iNextRecord = 0;
    // Worker: the records of the read being split.
    RecordSpans aReadRecords;
    EngineCore::Buffer oStreamQueue;
    SplitSet oSplit;        // worker only: one split's frames, empty between splits
    ReceivedSet oReceived;  // handed over, under its locks
    // Control and data queues under the send lock, voice under the stream send lock.
    EngineCore::Buffer oControlQueue, oSendQueue, oStreamSendQueue;
    mutable EngineCore::Thread::Mutex oSendLock, oStreamSendLock;
    // Worker, under both send locks: the queue whose front frame the socket
    // took in part, and that frame's bytes still to write.
    SendQueueIndex eCutQueue = kControlQueue;
    uint32_t iCutLeft = 0;
};

}  // namespace ClientCore
}  // namespace Tarvex
