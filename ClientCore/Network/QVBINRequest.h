// QVBINRequest: one connection of the multiplayer protocol, over a
// NetworkRequest's socket or, for a server's own user, without one (the local
// connection: what is sent on it is split straight into its own queues).
//
// Threads: any thread queues frames to send (under the send locks); the
// connection manager's worker writes them (SendData) and splits received bytes
// (ReceiveData) into its own scratch and appends the frames to the received
// set under its stream lock, then its message lock; the main thread takes them
// (GetInput*) under one lock at a time, so frames keep their arrival order.
// The user, the own user, the role and the idle timer are atomics.
//
// Bounds, so that one peer never takes the whole server: the working buffer
// never holds more than one frame of at most 1 MiB plus 3 bytes (BINFrame);
// one ReceiveData reads at most kReadBudget bytes; once kReceivedLimit bytes
// wait for the main thread, HasReceiveRoom is false and the worker leaves the
// socket unread (TCP then slows the peer down), which also bounds what the main
// thread takes from one connection in a frame; one SendData writes at most
// kWriteBudget bytes; a send queue holds at most kSendQueueLimit bytes, and
// frames past it (relays to a peer that does not read) are dropped with a
// log line. Connections may also share a SendLimit: a cap on the bytes queued
// by all of them together, past which frames are dropped and the limit is
// marked as exceeded, for the connection manager to drop the slowest readers.
// AI records the main thread has taken but not yet delivered (TakeAIRecords
// leaves what the frame's budget does not cover) count as waiting too.
#pragma once

#include <atomic>
#include <cstdint>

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
    static constexpr uint32_t kWorkingBufferSize = 1024 * 1024;
    static constexpr uint32_t kReadBudget = 16 * 1024;
    static constexpr uint32_t kReceivedLimit = 16 * 1024;
    static constexpr uint32_t kWriteBudget = 256 * 1024;
    static constexpr uint32_t kSendQueueLimit = 4 * 1024 * 1024;
    static constexpr float kIdleTimeOut = 20.0f;  // seconds
    static constexpr uint32_t kLeaveSessionCode = 2;
    static constexpr uint32_t kRegisterCode = 4;

    // What a set of connections may queue to send, all together.
    struct SendLimit {
        std::atomic<uint64_t> queued{0};
        std::atomic<uint64_t> limit{~0ull};
        std::atomic<bool> exceeded{false};  // a frame was refused since the flag was last taken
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
    // Whether fewer than kReceivedLimit received bytes wait for the main thread.
    bool HasReceiveRoom() const {
        return iReceivedWaiting.load(std::memory_order_acquire) + iBacklog.load(std::memory_order_acquire) <
               kReceivedLimit;
    }
    // Bytes queued to send, both queues.
    uint32_t GetQueuedBytes() const;
    // Frames dropped because the send queue was full.
    uint32_t GetDroppedSends() const { return iDroppedSends.load(std::memory_order_relaxed); }
    // Any thread: frames (or one AI record) handed to this connection as if
    // received, for the main thread to take; how a server's relays reach its
    // own local connection while the main thread drains it.
    void QueueReceivedFrames(const uint8_t* frames, uint32_t size);
    void QueueReceivedRecord(const uint8_t* record, uint32_t size);
    // Worker: writes what is queued; false on a write failure or no connection.
    bool SendData();
    // Worker: reads what waits and splits it; false on a failure, a peer that
    // sent a length over the limit, or no connection.
    bool ReceiveData();
    // Bytes the last ReceiveData read (0: nothing was waiting).
    int32_t GetLastReceived() const { return iLastReceived; }
    // Splits received bytes as ReceiveData does (the peer's bytes, here given).
    bool ConsumeReceived(const uint8_t* data, uint32_t size);

    // ---- Main thread: received frames in arrival order ----
    bool GetInputSystemMessages();
    bool GetInputAIMessages();
    bool GetInputStream();
    EngineCore::CommandBuffer& GetSystemQueue() { return oSystemQueue; }
    EngineCore::CommandBuffer& GetAIQueue() { return oAIQueue; }
    EngineCore::Buffer& GetStreamQueue() { return oStreamQueue; }
    // Moves whole records from the front of the AI queue to `out` while
    // `bytesLeft` and `messagesLeft` last (the last record taken may pass the
    // bytes left; both go down by what was taken). True when records remain
    // for a later frame.
    bool TakeAIRecords(EngineCore::CommandBuffer& out, uint32_t& bytesLeft, uint32_t& messagesLeft);

    // The goodbye: LeaveSession about `user` and the client registration behind it.
    static void BuildGoodbye(EngineCore::Buffer& out, uint32_t user, uint32_t gameID);

private:
    struct ReceiveSet {
        EngineCore::CommandBuffer ai, system;
        EngineCore::Buffer stream;
        EngineCore::Thread::Mutex messageLock, streamLock;
    };

    // Queues the goodbye and writes it at once, when a socket is open.
    void SayGoodbye();
    bool SendQueue(EngineCore::Buffer& queue, EngineCore::Thread::Mutex& lock);
    // Appends to a send queue within kSendQueueLimit; false (logged) past it.
    bool Enqueue(EngineCore::Buffer& queue, EngineCore::Thread::Mutex& lock, const uint8_t* data, uint32_t size);
    bool Split();
    // Appends one split's frames to the received set, under its locks.
    void HandOver(EngineCore::CommandBuffer& ai, EngineCore::CommandBuffer& system, EngineCore::Buffer& stream);
    bool TakeInput(int which);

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
    std::atomic<uint32_t> iReceivedWaiting{0};  // bytes in oReceived
    std::atomic<uint32_t> iBacklog{0};          // AI bytes taken, not yet delivered
    SendLimit* pSendLimit = nullptr;
    std::atomic<uint32_t> iDroppedSends{0};
    BINFrameRouter* pRouter = nullptr;
    uint64_t iFailureStartTick = 0;
    uint64_t iLastDataTick = 0;
    int32_t iLastReceived = 0;
    uint32_t iFailureCount = 0;
    bool bFailurePending = false;
    EngineCore::LogLimiter oDropLog;  // frames dropped by this connection's splits
    EngineCore::Buffer oWorkingBuffer;
    EngineCore::CommandBuffer oSystemQueue, oAIQueue;
    EngineCore::Buffer oStreamQueue;
    ReceiveSet oSplit;     // worker only: what one split produced
    ReceiveSet oReceived;  // handed over, under its locks
    EngineCore::Buffer oSendQueue, oStreamSendQueue;
    mutable EngineCore::Thread::Mutex oSendLock, oStreamSendLock;
};

}  // namespace ClientCore
}  // namespace Tarvex
