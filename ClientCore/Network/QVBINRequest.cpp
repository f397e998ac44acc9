/*
 * Sends one connection's frames and keeps the clocks and failure state by which the connection
 * manager's worker judges it. Outgoing bytes wait in three queues, for control, data and stream,
 * and each append is also charged to a total that connections share through pSendLimit. SendData
 * then writes the queues to the socket in that order, and WriteQueue remembers a frame that was
 * cut so that no other queue's bytes land inside it. A connection without a socket skips this
 * path: its frames go straight to its own receive queues. Failures are only recorded here; the
 * worker counts them, closes sockets and reconnects.
 */
#include "ClientCore/Network/QVBINRequest.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "ClientCore/Messaging/MessageBuilder.h"
#include "ClientCore/Network/BINConnections.h"
#include "ClientCore/Network/NetworkClock.h"
#include "ClientCore/Network/NetworkManager.h"
#include "ClientCore/Network/NetworkRequestOutput.h"
#include "EngineCore/LowLevel/Core/BufferGrowth.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/LogLimiter.h"

namespace Tarvex {
namespace ClientCore {

using EngineCore::Buffer;
using EngineCore::Log;
using EngineCore::String;

namespace {

// The whole size of the frame at `frame`, or `left` when no whole frame
// starts there (the send queues hold whole frames).
uint32_t WholeFrameSize(const uint8_t* frame, uint32_t left) {
    // The length field is compared with what is left after the header, not added to the header
    // size first, so a huge length cannot wrap around. With 60 bytes after the header and a length
    // of 100, the frame is incomplete and all of left is returned.
    if (left < BINFrame::kHeaderSize) return left;
    const uint32_t length = BINFrame::ReadU32(frame + 5);
    return length <= left - BINFrame::kHeaderSize ? BINFrame::kHeaderSize + length : left;
}

}  // namespace

QVBINRequest::QVBINRequest(bool socketBacked) : bSocketBacked(socketBacked) {
    iIdleStartTick.store(NetworkClock::GetTickCount());
    iLastWriteTick.store(iIdleStartTick.load());
    iFailureStartTick = NetworkClock::GetTickCount();
    // Equal ticks at the start: the worker clears failures only when data is newer than the last
    // failure, so a connection that has had no data does not pass for proven.
    iLastDataTick = iFailureStartTick;
}

// The goodbye needs an owner, so clearing the owner first, as DropPeer does, destroys the
// connection silently.
QVBINRequest::~QVBINRequest() {
    if (GetOwner()) SayGoodbye();
    Stop();
    // Whatever is still queued, an unsent goodbye included, is given back here; otherwise the
    // shared total would keep counting bytes that no longer exist and shrink the room of the other
    // connections.
    if (pSendLimit) pSendLimit->queued.fetch_sub(GetQueuedBytes(), std::memory_order_acq_rel);
}

// Appends two system frames: the leave code without a payload, then the register code with the
// game ID as its 4-byte payload.
void QVBINRequest::BuildGoodbye(Buffer& out, uint32_t user, uint32_t gameID) {
    BINFrame::WriteHeader(out, BINFrame::kKindSystem, 0, user, kLeaveSessionCode);
    BINFrame::WriteHeader(out, BINFrame::kKindSystem, 4, user, kRegisterCode);
    uint8_t id[4];
    BINFrame::WriteU32(id, gameID);
    out.AddData(4, id);
}

// Makes one write attempt without waiting: bytes the socket does not take stay queued.
void QVBINRequest::SayGoodbye() {
    if (!bSocketBacked || GetSocket() == -1) return;
    Buffer goodbye;
    BuildGoodbye(goodbye, GetUser(), iGameID.load(std::memory_order_acquire));
    QueueFrames(goodbye.GetData(), goodbye.GetSize());
    SendData();
}

// The option belongs to the socket, so it must be set again after each connect, accept or
// reconnect. Keeping little unsent data in the kernel leaves the rest in the queues, where control
// frames can still overtake it.
void QVBINRequest::LimitUnsent() {
    if (GetSocket() == -1) return;
    const int limit = kUnsentLimit;
    setsockopt(GetSocket(), IPPROTO_TCP, TCP_NOTSENT_LOWAT, &limit, sizeof(limit));
}

bool QVBINRequest::ConnectNow() {
    if (!Connect()) {
        Fail("the connection could not be made", 0);
        return false;
    }
    LimitUnsent();
    return true;
}

void QVBINRequest::Fail(const char* reason, int error) {
    pFailureReason = reason;
    iFailureError = error;
}

// The goodbye goes out before the host, port or user change, since it must reach the old host
// under the old user. Setting the same host and port again changes nothing, so the failure count
// survives it.
void QVBINRequest::SetHost(const String& host, uint16_t port) {
    if (host == GetHost() && port == GetPort()) return;
    if (GetOwner()) SayGoodbye();
    NetworkRequest::SetHost(host);
    SetPort(port);
    SetUnreachable(false);
    iFailureCount = 0;
    iFailureStartTick = NetworkClock::GetTickCount();
    if (host.IsEmpty()) {
        SetUser(0);
        Disconnect();
    }
}

// This also clears the keep-alive mark, so a caller that sends a keep-alive has to call
// SetKeepAliveSent after it, not before.
void QVBINRequest::ResetIdleTimeOut() {
    iIdleStartTick.store(NetworkClock::GetTickCount(), std::memory_order_release);
    bKeepAliveSent.store(false, std::memory_order_release);
}

bool QVBINRequest::IdleTimeOut() const {
    return NetworkClock::GetSecondsSince(iIdleStartTick.load(std::memory_order_acquire)) > kIdleTimeOut;
}

// Each failure restarts the back-off clock, so the wait runs from the latest one.
void QVBINRequest::AddFailure() {
    ++iFailureCount;
    bFailurePending = true;
    iFailureStartTick = NetworkClock::GetTickCount();
}

float QVBINRequest::GetSecondsSinceIdleStart() const {
    return NetworkClock::GetSecondsSince(iIdleStartTick.load(std::memory_order_acquire));
}

float QVBINRequest::GetSecondsSinceData() const { return NetworkClock::GetSecondsSince(iLastDataTick); }

float QVBINRequest::GetSecondsSinceFailure() const { return NetworkClock::GetSecondsSince(iFailureStartTick); }

// Takes all of the bytes or none, so a queue is never left with part of a frame. The lock passed
// in also tells which queues count for the idle test: the control and data queues share one, the
// stream queue has its own.
bool QVBINRequest::Enqueue(Buffer& queue, EngineCore::Thread::Mutex& lock, uint32_t limit, const uint8_t* data,
                           uint32_t size) {
    {
        Lock guard(lock);
        // Counted in the shared total first (which never passes its limit),
        // taken back when the queue does not take the frame.
        bool shared = true;
        if (pSendLimit) {
            const uint64_t sharedLimit = pSendLimit->limit.load(std::memory_order_acquire);
            uint64_t queued = pSendLimit->queued.load(std::memory_order_acquire);
            do {
                // A failed exchange reloads queued, so the limit is tested again against the
                // current total. With a limit of 1000 and 900 queued, 200 more bytes are refused
                // and exceeded is raised, on which a server's worker drops its slowest readers.
                shared = queued + size <= sharedLimit;
            } while (shared && !pSendLimit->queued.compare_exchange_weak(queued, queued + size,
                                                                          std::memory_order_acq_rel));
            if (!shared) pSendLimit->exceeded.store(true, std::memory_order_release);
        }
        // A connection that had nothing to send has not been slow to read: its
        // wait starts now.
        const bool idle = &lock == &oSendLock ? oControlQueue.GetSize() == 0 && oSendQueue.GetSize() == 0
                                              : oStreamSendQueue.GetSize() == 0;
        if (shared && uint64_t(queue.GetSize()) + size <= limit && EngineCore::BufferGrowth::Append(queue, size, data)) {
            if (idle) iLastWriteTick.store(NetworkClock::GetTickCount(), std::memory_order_release);
            return true;
        }
        if (shared && pSendLimit) pSendLimit->queued.fetch_sub(size, std::memory_order_acq_rel);
    }
    // The queue lock is already released here, so logging does not hold up the other thread.
    iDroppedSends.fetch_add(1, std::memory_order_relaxed);
    // One line a second at most, however many peers do not read.
    static EngineCore::LogLimiter notReading;
    notReading.WarningF(Log::kNetwork,
                        "Multiplayer: user %u does not read what it is sent; %u bytes dropped (%u frames so far).",
                        GetUser(), size, iDroppedSends.load(std::memory_order_relaxed));
    return false;
}

// Groups neighbouring frames of the same class into one append: system, system, data makes two
// appends, not three. Order is kept within a class only, as control frames may overtake data. A
// run that does not fit is dropped whole.
void QVBINRequest::QueueFrames(const uint8_t* frames, uint32_t size) {
    uint32_t start = 0, at = 0;
    bool control = false;
    while (at < size) {
        // Bytes that are not a frame go with the data, as they are.
        const bool magic = size - at >= BINFrame::kHeaderSize &&
                           std::memcmp(frames + at, BINFrame::GetMagic(), BINFrame::kMagicSize) == 0;
        const uint32_t frame = magic ? WholeFrameSize(frames + at, size - at) : size - at;
        const bool system = magic && frames[at + 4] == BINFrame::kKindSystem;
        if (at > start && system != control) {
            if (control)
                Enqueue(oControlQueue, oSendLock, kControlQueueLimit, frames + start, at - start);
            else
                Enqueue(oSendQueue, oSendLock, kSendQueueLimit, frames + start, at - start);
            start = at;
        }
        control = system;
        at += frame;
    }
    // The loop queues a run only when the class changes, so the last run is still waiting here.
    if (at == start) return;
    if (control)
        Enqueue(oControlQueue, oSendLock, kControlQueueLimit, frames + start, at - start);
    else
        Enqueue(oSendQueue, oSendLock, kSendQueueLimit, frames + start, at - start);
}

void QVBINRequest::SendAIMessages(const Buffer& frames) {
    if (bSocketBacked) {
        QueueFrames(frames.GetData(), frames.GetSize());
        return;
    }
    BINFrame::Connection connection;
    connection.own = iOwnUser.load(std::memory_order_acquire);
    connection.server = bServer.load(std::memory_order_acquire);
    connection.router = pRouter;  // the server's own frames for others are relayed like a peer's
    connection.dropLog = &oDropLog;
    const uint32_t before = oAIQueue.GetSize();
    BINFrame::Split(frames.GetData(), frames.GetSize(), connection, {&oAIQueue, &oSystemQueue, &oStreamQueue});
    NoteQueuedRecords(before);
}

// Does not look at the frames: system frames passed here wait with the data and get no priority.
void QVBINRequest::SendFrames(const uint8_t* frames, uint32_t size) {
    if (!frames || size == 0) return;
    Enqueue(oSendQueue, oSendLock, kSendQueueLimit, frames, size);
}

void QVBINRequest::SendStream(const Buffer& frames) { SendStream(frames.GetData(), frames.GetSize()); }

void QVBINRequest::SendStream(const uint8_t* frames, uint32_t size) {
    if (!frames || size == 0) return;
    if (bSocketBacked) {
        Enqueue(oStreamSendQueue, oStreamSendLock, kSendQueueLimit, frames, size);
        return;
    }
    oStreamQueue.AddData(size, frames);
}

bool QVBINRequest::SendSystemMessage(uint32_t code) { return SendSystemMessage(code, GetUser()); }

bool QVBINRequest::SendSystemMessage(uint32_t code, uint32_t user) {
    NetworkManager* owner = GetOwner();
    NetworkGameManager* gameManager = owner ? owner->GetGameManager() : nullptr;
    // Built in a buffer of this call's own: either thread may send.
    Buffer message;
    if (!MessageBuilder::BuildServerMessage_BIN(gameManager, user, code, &message)) return true;
    // The flag is set before the frame is queued, so it is already up when the worker can first
    // write the request.
    if (code == MessageBuilder::kRegister && bSocketBacked) {
        BINConnections* connections = owner->GetBINConnections();
        if (connections && !connections->IsServer()) SetAwaitingRegistration(true);
    }
    if (message.GetSize()) SendAIMessages(message);
    return true;
}

uint32_t QVBINRequest::GetPeerAddress() const {
    const int socket = GetSocket();
    if (socket == -1) return 0;
    sockaddr_in address{};
    socklen_t size = sizeof(address);
    if (getpeername(socket, reinterpret_cast<sockaddr*>(&address), &size) != 0 || address.sin_family != AF_INET)
        return 0;
    return ntohl(address.sin_addr.s_addr);
}

// The locks are taken one after the other, never together, so the sum may mix two moments while
// other threads queue or write.
uint32_t QVBINRequest::GetQueuedBytes() const {
    uint32_t queued;
    {
        Lock lock(oSendLock);
        queued = oControlQueue.GetSize() + oSendQueue.GetSize();
    }
    Lock lock(oStreamSendLock);
    return queued + oStreamSendQueue.GetSize();
}

bool QVBINRequest::HasPendingSend() const {
    bool pending;
    {
        Lock lock(oSendLock);
        pending = oControlQueue.GetSize() != 0 || oSendQueue.GetSize() != 0;
    }
    if (pending) return true;
    Lock lock(oStreamSendLock);
    return oStreamSendQueue.GetSize() != 0;
}

// The caller holds both send locks. Returns the bytes the socket took, which may end inside a
// frame.
uint32_t QVBINRequest::WriteQueue(SendQueueIndex index, uint32_t limit) {
    Buffer& queue = index == kControlQueue ? oControlQueue : index == kDataQueue ? oSendQueue : oStreamSendQueue;
    limit = std::min(limit, queue.GetSize());
    // Pieces go until the socket is full or the limit is reached; the queue is
    // shifted once at the end, not after every piece.
    uint32_t offset = 0;
    while (offset < limit) {
        const int32_t sent = GetOutput()->Send(queue.GetData() + offset, limit - offset);
        if (sent <= 0) break;
        offset += uint32_t(sent);
    }
    // When nothing was taken the last-write tick stays as it is, which is how a slow reader's wait
    // grows.
    if (offset == 0) return 0;
    iLastWriteTick.store(NetworkClock::GetTickCount(), std::memory_order_release);
    // Where the writing stopped: at a frame's end, or inside a frame that must
    // be finished before another queue's frames may follow it.
    uint32_t boundary = eCutQueue == index ? iCutLeft : 0;
    while (boundary < offset) boundary += WholeFrameSize(queue.GetData() + boundary, queue.GetSize() - boundary);
    eCutQueue = index;
    // With frames of 100 and 300 bytes and 250 sent, the boundary moves to 100, then 400, leaving
    // 150 to finish. If the next call sends 60 of those, the boundary starts at 150 and 90 remain.
    iCutLeft = boundary - offset;
    queue.RemoveLeft(offset);
    if (pSendLimit) pSendLimit->queued.fetch_sub(offset, std::memory_order_acq_rel);
    return offset;
}

// A full socket is not a failure: false means that connecting or writing failed, and the reason is
// then kept for the caller's log line.
bool QVBINRequest::SendData() {
    if (!bSocketBacked) return true;
    if (GetSocket() == -1 && !ConnectNow()) return false;
    // Send lock, then stream send lock: no other code holds both.
    Lock messages(oSendLock);
    Lock stream(oStreamSendLock);
    const Buffer* const queues[kSendQueueCount] = {&oControlQueue, &oSendQueue, &oStreamSendQueue};
    // A frame the socket took in part goes on first: frames never interleave.
    if (iCutLeft) WriteQueue(eCutQueue, iCutLeft);
    // Then control frames ahead of the data and the voice, each queue within
    // the pass's budget, while the socket takes them.
    for (uint8_t index = kControlQueue; index < kSendQueueCount && iCutLeft == 0; ++index) {
        // Read before WriteQueue shortens the queue, since the comparison below needs the size
        // from before the write.
        const uint32_t waiting = queues[index]->GetSize();
        if (waiting == 0) continue;
        const uint32_t written = WriteQueue(SendQueueIndex(index), kWriteBudget);
        if (written < waiting) break;  // the socket is full, or the budget spent: what follows waits
    }
    if (!GetOutput()->HasFailed()) return true;
    Fail("writing failed", errno);
    return false;
}

// A start tick of 0 means that no frame is being timed.
bool QVBINRequest::IsFrameOverdue(float seconds) const {
    const uint64_t start = iFrameStartTick.load(std::memory_order_relaxed);
    return start != 0 && NetworkClock::GetSecondsSince(start) > seconds;
}

// Moves a running clock only; starting one at 0 would make an idle connection overdue later.
void QVBINRequest::RestartFrameClock() {
    if (iFrameStartTick.load(std::memory_order_relaxed) != 0)
        iFrameStartTick.store(NetworkClock::GetTickCount(), std::memory_order_release);
}

float QVBINRequest::GetFrameWaitSeconds() const {
    const uint64_t start = iFrameStartTick.load(std::memory_order_acquire);
    return start != 0 ? NetworkClock::GetSecondsSince(start) : -1.0f;
}

}  // namespace ClientCore
}  // namespace Tarvex
