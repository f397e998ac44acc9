#include "ClientCore/Network/QVBINRequest.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstring>

#include "ClientCore/Messaging/MessageBuilder.h"
#include "ClientCore/Network/BINConnections.h"
#include "ClientCore/Network/NetworkClock.h"
#include "ClientCore/Network/NetworkManager.h"
#include "ClientCore/Network/NetworkRequestInput.h"
#include "ClientCore/Network/NetworkRequestOutput.h"
#include "EngineCore/LowLevel/Core/BufferGrowth.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/LogLimiter.h"

namespace Tarvex {
namespace ClientCore {

using EngineCore::Buffer;
using EngineCore::CommandBuffer;
using EngineCore::Log;
using EngineCore::String;

namespace {

class RequestLock {
public:
    explicit RequestLock(EngineCore::Thread::Mutex& mutex) : oMutex(mutex) { oMutex.Lock(); }
    ~RequestLock() { oMutex.Unlock(); }

private:
    EngineCore::Thread::Mutex& oMutex;
};

enum Which { kSystem, kAI, kStream };

// Moves what `from` holds to the end of `to`: an empty `to` takes `from`'s
// storage as it is (a large frame is not copied again), else the bytes are
// appended. `from` is left to be emptied by the caller.
void MoveBytes(Buffer& to, Buffer& from) {
    if (to.GetSize() == 0)
        to.Swap(from);
    else
        EngineCore::BufferGrowth::Append(to, from.GetSize(), from.GetData());
}

// Notes the places of the records that follow each other in data[at, end).
// A cut record (callers hand whole ones) goes as the rest, for the message
// manager to refuse.
void NoteRecords(BINFrame::RecordSpans& records, const uint8_t* data, uint32_t at, uint32_t end) {
    while (at < end) {
        uint32_t record = end - at;
        if (record >= 2) record = std::min(record, 2u + (uint32_t(data[at]) | uint32_t(data[at + 1]) << 8));
        records.push_back({at, record});
        at += record;
    }
}

// Appends data[0, size) to `bytes` and the places `from` gives in it to
// `records`, moved past what `bytes` held; false, with nothing noted, when the
// bytes found no room.
bool AppendWithRecords(Buffer& bytes, BINFrame::RecordSpans& records, const uint8_t* data, uint32_t size,
                       const BINFrame::RecordSpans& from) {
    const uint32_t base = bytes.GetSize();
    if (!EngineCore::BufferGrowth::Append(bytes, size, data)) return false;
    for (const BINFrame::RecordSpan& record : from) records.push_back({base + record.offset, record.size});
    return true;
}

// The whole size of the frame at `frame`, or `left` when no whole frame
// starts there (the send queues hold whole frames).
uint32_t WholeFrameSize(const uint8_t* frame, uint32_t left) {
    if (left < BINFrame::kHeaderSize) return left;
    const uint32_t length = BINFrame::ReadU32(frame + 5);
    return length <= left - BINFrame::kHeaderSize ? BINFrame::kHeaderSize + length : left;
}

}  // namespace

void QVBINRequest::ArrivalSignal::Notify() {
    // Both sides exchange the mark (see WaitForInput): when the waiter's
    // exchange comes first this one sees it and signals; else the waiter's
    // look comes after the counts of this hand-over.
    if (descriptor == -1 || !awaited.exchange(false, std::memory_order_acq_rel)) return;
    const uint64_t one = 1;
    // A full counter already wakes the waiter: the result does not matter.
    [[maybe_unused]] const ssize_t written = write(descriptor, &one, sizeof(one));
}

void QVBINRequest::AIBlock::Append(AIBlock& from) {
    if (bytes.GetSize() == 0) {
        bytes.Swap(from.bytes);
        records.swap(from.records);
        from.Clear();
        return;
    }
    if (!AppendWithRecords(bytes, records, from.bytes.GetData(), from.bytes.GetSize(), from.records)) return;
    from.Clear();
}

void QVBINRequest::AIBlock::AppendRecords(const uint8_t* data, uint32_t size) {
    const uint32_t at = bytes.GetSize();
    if (size != 0 && EngineCore::BufferGrowth::Append(bytes, size, data))
        NoteRecords(records, bytes.GetData(), at, bytes.GetSize());
}

QVBINRequest::QVBINRequest(bool socketBacked) : bSocketBacked(socketBacked) {
    iIdleStartTick.store(NetworkClock::GetTickCount());
    iLastWriteTick.store(iIdleStartTick.load());
    iFailureStartTick = NetworkClock::GetTickCount();
    iLastDataTick = iFailureStartTick;
}

QVBINRequest::~QVBINRequest() {
    if (GetOwner()) SayGoodbye();
    Stop();
    if (pSendLimit) pSendLimit->queued.fetch_sub(GetQueuedBytes(), std::memory_order_acq_rel);
}

void QVBINRequest::BuildGoodbye(Buffer& out, uint32_t user, uint32_t gameID) {
    BINFrame::WriteHeader(out, BINFrame::kKindSystem, 0, user, kLeaveSessionCode);
    BINFrame::WriteHeader(out, BINFrame::kKindSystem, 4, user, kRegisterCode);
    uint8_t id[4];
    BINFrame::WriteU32(id, gameID);
    out.AddData(4, id);
}

void QVBINRequest::SayGoodbye() {
    if (!bSocketBacked || GetSocket() == -1) return;
    Buffer goodbye;
    BuildGoodbye(goodbye, GetUser(), iGameID.load(std::memory_order_acquire));
    QueueFrames(goodbye.GetData(), goodbye.GetSize());
    SendData();
}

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

void QVBINRequest::ResetIdleTimeOut() {
    iIdleStartTick.store(NetworkClock::GetTickCount(), std::memory_order_release);
    bKeepAliveSent.store(false, std::memory_order_release);
}

bool QVBINRequest::IdleTimeOut() const {
    return NetworkClock::GetSecondsSince(iIdleStartTick.load(std::memory_order_acquire)) > kIdleTimeOut;
}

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

bool QVBINRequest::Enqueue(Buffer& queue, EngineCore::Thread::Mutex& lock, uint32_t limit, const uint8_t* data,
                           uint32_t size) {
    {
        RequestLock guard(lock);
        // Counted in the shared total first (which never passes its limit),
        // taken back when the queue does not take the frame.
        bool shared = true;
        if (pSendLimit) {
            const uint64_t sharedLimit = pSendLimit->limit.load(std::memory_order_acquire);
            uint64_t queued = pSendLimit->queued.load(std::memory_order_acquire);
            do {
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
    iDroppedSends.fetch_add(1, std::memory_order_relaxed);
    // One line a second at most, however many peers do not read.
    static EngineCore::LogLimiter notReading;
    notReading.WarningF(Log::kNetwork,
                        "Multiplayer: user %u does not read what it is sent; %u bytes dropped (%u frames so far).",
                        GetUser(), size, iDroppedSends.load(std::memory_order_relaxed));
    return false;
}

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

void QVBINRequest::NoteQueuedRecords(uint32_t from) {
    NoteRecords(aAIRecords, oAIQueue.GetBuffer().GetData(), from, oAIQueue.GetSize());
    if (iNextRecord < aAIRecords.size()) oAIQueue.SetReadPosition(aAIRecords[iNextRecord].offset);
}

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

uint32_t QVBINRequest::GetQueuedBytes() const {
    uint32_t queued;
    {
        RequestLock lock(oSendLock);
        queued = oControlQueue.GetSize() + oSendQueue.GetSize();
    }
    RequestLock lock(oStreamSendLock);
    return queued + oStreamSendQueue.GetSize();
}

bool QVBINRequest::HasPendingSend() const {
    bool pending;
    {
        RequestLock lock(oSendLock);
        pending = oControlQueue.GetSize() != 0 || oSendQueue.GetSize() != 0;
    }
    if (pending) return true;
    RequestLock lock(oStreamSendLock);
    return oStreamSendQueue.GetSize() != 0;
}

void QVBINRequest::QueueReceivedFrames(const uint8_t* frames, uint32_t size) {
    CommandBuffer ai, system;
    Buffer stream;
    BINFrame::Connection connection;
    connection.own = iOwnUser.load(std::memory_order_acquire);
    connection.server = bServer.load(std::memory_order_acquire);
    BINFrame::Split(frames, size, connection, {&ai, &system, &stream});
    HandOver(ai, system, stream);
}

void QVBINRequest::QueueReceivedRecord(const uint8_t* record, uint32_t size) {
    {
        RequestLock lock(oReceived.messageLock);
        LastAIBlock().AppendRecords(record, size);
        iReceivedWaiting.fetch_add(size, std::memory_order_acq_rel);
    }
    if (pArrivalSignal) pArrivalSignal->Notify();
}

QVBINRequest::AIBlock& QVBINRequest::LastAIBlock() {
    if (oReceived.aiCount == 0) oReceived.aiCount = 1;  // its slot is empty
    return oReceived.aiBlocks[(oReceived.firstAI + oReceived.aiCount - 1) % kReceivedBlocks];
}

void QVBINRequest::HandOver(CommandBuffer& ai, CommandBuffer& system, Buffer& stream) {
    const bool any = ai.GetSize() || system.GetSize() || stream.GetSize();
    if (stream.GetSize()) {
        const uint32_t size = stream.GetSize();
        RequestLock lock(oReceived.streamLock);
        MoveBytes(oReceived.stream, stream);
        iReceivedWaiting.fetch_add(size, std::memory_order_acq_rel);
    }
    if (ai.GetSize() || system.GetSize()) {
        const uint32_t size = ai.GetSize() + system.GetSize();
        RequestLock lock(oReceived.messageLock);
        if (ai.GetSize()) LastAIBlock().AppendRecords(ai.GetBuffer().GetData(), ai.GetSize());
        MoveBytes(oReceived.system.GetBuffer(), system.GetBuffer());
        iReceivedWaiting.fetch_add(size, std::memory_order_acq_rel);
    }
    if (any && pArrivalSignal) pArrivalSignal->Notify();
}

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
    if (offset == 0) return 0;
    iLastWriteTick.store(NetworkClock::GetTickCount(), std::memory_order_release);
    // Where the writing stopped: at a frame's end, or inside a frame that must
    // be finished before another queue's frames may follow it.
    uint32_t boundary = eCutQueue == index ? iCutLeft : 0;
    while (boundary < offset) boundary += WholeFrameSize(queue.GetData() + boundary, queue.GetSize() - boundary);
    eCutQueue = index;
    iCutLeft = boundary - offset;
    queue.RemoveLeft(offset);
    if (pSendLimit) pSendLimit->queued.fetch_sub(offset, std::memory_order_acq_rel);
    return offset;
}

bool QVBINRequest::SendData() {
    if (!bSocketBacked) return true;
    if (GetSocket() == -1 && !ConnectNow()) return false;
    // Send lock, then stream send lock: no other code holds both.
    RequestLock messages(oSendLock);
    RequestLock stream(oStreamSendLock);
    const Buffer* const queues[kSendQueueCount] = {&oControlQueue, &oSendQueue, &oStreamSendQueue};
    // A frame the socket took in part goes on first: frames never interleave.
    if (iCutLeft) WriteQueue(eCutQueue, iCutLeft);
    // Then control frames ahead of the data and the voice, each queue within
    // the pass's budget, while the socket takes them.
    for (uint8_t index = kControlQueue; index < kSendQueueCount && iCutLeft == 0; ++index) {
        const uint32_t waiting = queues[index]->GetSize();
        if (waiting == 0) continue;
        const uint32_t written = WriteQueue(SendQueueIndex(index), kWriteBudget);
        if (written < waiting) break;  // the socket is full, or the budget spent: what follows waits
    }
    if (!GetOutput()->HasFailed()) return true;
    Fail("writing failed", errno);
    return false;
}

bool QVBINRequest::ReceiveData() {
    if (!bSocketBacked) return true;
    if (GetSocket() == -1 && !ConnectNow()) return false;
    // The storage grows with what a read needs (Receive keeps room free):
    // it goes to the main thread with the read's records, and comes back
    // from there, so every block in turn would keep a reserve.
    iLastReceived = GetInput()->Receive(oWorkingBuffer, iReadBudget);
    if (iLastReceived < 0 && GetInput()->HasFailed()) {
        Fail("reading failed", errno);
        return false;
    }
    return Split(true);
}

bool QVBINRequest::ConsumeReceived(const uint8_t* data, uint32_t size) {
    if (!oWorkingBuffer.AddData(size, data)) return false;
    // No worker pass follows to hand over what a split holds: all goes now.
    return Split(false);
}

void QVBINRequest::HandOverHeld(bool mayHold) {
    if (!bHolding) return;
    // AI frames go as a block of their own behind the ones waiting (no copy),
    // while a slot is free. The other kinds, and AI frames while every slot
    // waits, stay here while the received queue has not been taken, to take
    // its place whole once it is, while the worker goes on reading. Once the
    // waiting limit stops its reads, all it has goes now: the main thread then
    // has everything read, as a server's small peer bounds expect. Stream
    // lock, then message lock: the worker's order.
    mayHold = mayHold && HasReceiveRoom();
    bool held = false;
    // Whether anything reached the received set: a waiting main thread wakes.
    bool handed = false;
    if (oSplit.stream.GetSize()) {
        RequestLock lock(oReceived.streamLock);
        if (oReceived.stream.GetSize() == 0) {
            oReceived.stream.Swap(oSplit.stream);
            handed = true;
        } else if (!mayHold) {
            EngineCore::BufferGrowth::Append(oReceived.stream, oSplit.stream.GetSize(), oSplit.stream.GetData());
            handed = true;
        } else {
            // Set under the lock: a take that empties the queue after this sees it.
            held = true;
            bHeld.store(true, std::memory_order_release);
        }
        if (!held) oSplit.stream.SetDataSize(0);
    }
    if (oSplit.ai.bytes.GetSize() || oSplit.system.GetSize()) {
        RequestLock lock(oReceived.messageLock);
        if (oSplit.ai.bytes.GetSize()) {
            if (oReceived.aiCount < kReceivedBlocks) {
                // The free slot holds an empty block, often with the storage
                // of one the main thread delivered: the next read reuses it.
                AIBlock& slot = oReceived.aiBlocks[(oReceived.firstAI + oReceived.aiCount) % kReceivedBlocks];
                slot.bytes.Swap(oSplit.ai.bytes);
                slot.records.swap(oSplit.ai.records);
                ++oReceived.aiCount;
                oSplit.ai.Clear();
                handed = true;
            } else if (!mayHold) {
                LastAIBlock().Append(oSplit.ai);
                handed = true;
            } else {
                held = true;
                bHeld.store(true, std::memory_order_release);
            }
        }
        if (oSplit.system.GetSize()) {
            if (oReceived.system.GetSize() == 0) {
                oReceived.system.GetBuffer().Swap(oSplit.system.GetBuffer());
                oSplit.system.Clear();
                handed = true;
            } else if (!mayHold) {
                EngineCore::BufferGrowth::Append(oReceived.system.GetBuffer(), oSplit.system.GetSize(),
                                                 oSplit.system.GetBuffer().GetData());
                oSplit.system.Clear();
                handed = true;
            } else {
                held = true;
                bHeld.store(true, std::memory_order_release);
            }
        }
    }
    bHolding = held;
    if (!held) bHeld.store(false, std::memory_order_release);
    if (handed && pArrivalSignal) pArrivalSignal->Notify();
}

bool QVBINRequest::Split(bool mayHold) {
    BINFrame::Connection connection;
    connection.own = iOwnUser.load(std::memory_order_acquire);
    connection.server = bServer.load(std::memory_order_acquire);
    connection.checkSender = bCheckSender.load(std::memory_order_acquire);
    connection.boundUser = GetUser();
    connection.router = pRouter;
    connection.dropLog = &oDropLog;
    // The other kinds are split into the worker's own scratch (after what it
    // still holds); AI records stay where the read put them. Everything
    // counts as waiting from the split on.
    const uint32_t before = oSplit.system.GetSize() + oSplit.stream.GetSize();
    aReadRecords.clear();
    BINFrame::Queues queues;
    queues.system = &oSplit.system;
    queues.stream = &oSplit.stream;
    queues.aiInPlace = &aReadRecords;
    const BINFrame::SplitResult result =
        BINFrame::SplitInPlace(oWorkingBuffer.GetData(), oWorkingBuffer.GetSize(), connection, queues);
    uint32_t added = oSplit.system.GetSize() + oSplit.stream.GetSize() - before;
    // Whether the consumed bytes left the working buffer with the records.
    bool moved = false;
    if (!aReadRecords.empty()) {
        // The consumed bytes become an AI block, counted whole.
        added += result.consumed;
        if (oSplit.ai.bytes.GetSize() == 0) {
            // The storage goes as it is; a frame the read cut starts the next
            // block's storage (the one copy of its bytes).
            const uint32_t rest = oWorkingBuffer.GetSize() - result.consumed;
            oSplit.ai.bytes.Swap(oWorkingBuffer);
            oSplit.ai.records.swap(aReadRecords);
            oWorkingBuffer.SetDataSize(0);
            if (rest) EngineCore::BufferGrowth::Append(oWorkingBuffer, rest, oSplit.ai.bytes.GetData() + result.consumed);
            oSplit.ai.bytes.SetDataSize(result.consumed);
            moved = true;
        } else {
            // A block already waits for a place (every slot is taken): this
            // read's records join it.
            if (!AppendWithRecords(oSplit.ai.bytes, oSplit.ai.records, oWorkingBuffer.GetData(), result.consumed,
                                   aReadRecords))
                added -= result.consumed;
        }
    }
    if (added) {
        iReceivedWaiting.fetch_add(added, std::memory_order_acq_rel);
        bHolding = true;
    }
    HandOverHeld(mayHold);
    if (result.failed) {
        oWorkingBuffer.SetDataSize(0);
        iFrameStartTick.store(0, std::memory_order_release);
        Fail("the peer announced a frame longer than 1 MiB", 0);
        return false;
    }
    if (result.consumed == 0) {
        // The first bytes of a frame start its deadline.
        if (iFrameStartTick.load(std::memory_order_relaxed) == 0 && oWorkingBuffer.GetSize())
            iFrameStartTick.store(NetworkClock::GetTickCount(), std::memory_order_release);
        return true;
    }
    ResetIdleTimeOut();
    iLastDataTick = NetworkClock::GetTickCount();
    if (!moved) oWorkingBuffer.RemoveLeft(result.consumed);
    // What is left began with this read.
    iFrameStartTick.store(oWorkingBuffer.GetSize() ? iLastDataTick : 0, std::memory_order_release);
    return true;
}

bool QVBINRequest::IsFrameOverdue(float seconds) const {
    const uint64_t start = iFrameStartTick.load(std::memory_order_relaxed);
    return start != 0 && NetworkClock::GetSecondsSince(start) > seconds;
}

void QVBINRequest::RestartFrameClock() {
    if (iFrameStartTick.load(std::memory_order_relaxed) != 0)
        iFrameStartTick.store(NetworkClock::GetTickCount(), std::memory_order_release);
}

float QVBINRequest::GetFrameWaitSeconds() const {
    const uint64_t start = iFrameStartTick.load(std::memory_order_acquire);
    return start != 0 ? NetworkClock::GetSecondsSince(start) : -1.0f;
}

bool QVBINRequest::AwaitRoom() {
    // Told first, then looked at. Both sides exchange the mark, so one of the
    // exchanges comes first: when the take's does, this one sees the counts
    // the take wrote before it (and room); else the take sees the mark.
    bAwaitingRoom.exchange(true, std::memory_order_acq_rel);
    if (!HasReceiveRoom()) return false;
    bAwaitingRoom.store(false, std::memory_order_relaxed);  // reading on: no wake needed
    return true;
}

void QVBINRequest::WakeIfRoom(bool wasFull, bool heldTaken) {
    if (iWakeDescriptor == -1) return;
    // Held frames are handed over whatever the room: they are counted already.
    bool wake = heldTaken;
    if (HasReceiveRoom()) {
        // After the take's counts (see AwaitRoom): a worker that began to wait
        // during the take, which began with room, is woken too.
        const bool awaiting = bAwaitingRoom.exchange(false, std::memory_order_acq_rel);
        wake = wake || wasFull || awaiting;
    }
    if (!wake) return;
    const uint64_t one = 1;
    // A full counter already wakes the worker: the result does not matter.
    [[maybe_unused]] const ssize_t written = write(iWakeDescriptor, &one, sizeof(one));
}

bool QVBINRequest::TakeInput(int which) {
    // Nothing handed over: no lock taken (the worker's hand-over would wait for it).
    if (iReceivedWaiting.load(std::memory_order_acquire) == 0)
        return (which == kStream ? oStreamQueue.GetSize() : which == kAI ? oAIQueue.GetSize() : oSystemQueue.GetSize()) != 0;
    // AI records of an earlier take still to deliver: what arrived since waits
    // where it is, to be taken whole once they are delivered, not appended.
    if (which == kAI && oAIQueue.GetReadPosition() < oAIQueue.GetSize()) return true;
    const bool wasFull = !HasReceiveRoom();
    if (which == kStream) {
        RequestLock lock(oReceived.streamLock);
        // Frames the worker holds can take the place of what this take empties.
        const bool held = bHeld.load(std::memory_order_acquire);
        iReceivedWaiting.fetch_sub(oReceived.stream.GetSize(), std::memory_order_acq_rel);
        const bool taken = oReceived.stream.GetSize() != 0;
        MoveBytes(oStreamQueue, oReceived.stream);
        oReceived.stream.SetDataSize(0);
        WakeIfRoom(wasFull, held && taken);
        return oStreamQueue.GetSize() != 0;
    }
    CommandBuffer& to = which == kAI ? oAIQueue : oSystemQueue;
    RequestLock lock(oReceived.messageLock);
    const bool held = bHeld.load(std::memory_order_acquire);
    if (which == kAI) {
        // The oldest block only, whole, where it is (the frame takes the next
        // one once every record of it is delivered). Its slot takes the
        // storage of the block delivered before, for a later read.
        if (oReceived.aiCount == 0) return to.GetSize() != 0;
        AIBlock& from = oReceived.aiBlocks[oReceived.firstAI];
        oReceived.firstAI = (oReceived.firstAI + 1) % kReceivedBlocks;
        --oReceived.aiCount;
        const uint32_t size = from.bytes.GetSize();
        // Counted as taken before it stops counting as received: the waiting
        // limit never sees it go.
        iBacklog.store(size, std::memory_order_release);
        iReceivedWaiting.fetch_sub(size, std::memory_order_acq_rel);
        if (to.GetSize() == 0) {
            to.GetBuffer().Swap(from.bytes);
            aAIRecords.swap(from.records);
            iNextRecord = 0;
        } else {
            AppendWithRecords(to.GetBuffer(), aAIRecords, from.bytes.GetData(), size, from.records);
        }
        from.Clear();
        to.SetReadPosition(iNextRecord < aAIRecords.size() ? aAIRecords[iNextRecord].offset : to.GetSize());
        WakeIfRoom(wasFull, held && size != 0);
        return to.GetSize() != 0;
    }
    Buffer* from = &oReceived.system.GetBuffer();
    const bool taken = from->GetSize() != 0;
    iReceivedWaiting.fetch_sub(from->GetSize(), std::memory_order_acq_rel);
    // The system queue keeps its read position: it is taken only when consumed.
    if (to.GetReadPosition() == 0)
        MoveBytes(to.GetBuffer(), *from);
    else
        EngineCore::BufferGrowth::Append(to.GetBuffer(), from->GetSize(), from->GetData());
    from->SetDataSize(0);
    WakeIfRoom(wasFull, held && taken);
    return to.GetSize() != 0;
}

uint32_t QVBINRequest::PeekAIRecords(const uint8_t*& records, uint32_t& bytesLeft, uint32_t& messagesLeft) const {
    const uint8_t* data = oAIQueue.GetBuffer().GetData();
    records = data + std::min(oAIQueue.GetReadPosition(), oAIQueue.GetSize());
    if (iNextRecord >= aAIRecords.size()) return 0;
    // Records a frame left wait from the next one on; a run of them that
    // follow each other goes in one piece.
    const uint32_t start = aAIRecords[iNextRecord].offset;
    uint32_t end = start;
    for (size_t i = iNextRecord; i < aAIRecords.size() && bytesLeft > 0 && messagesLeft > 0; ++i) {
        if (aAIRecords[i].offset != end) break;
        end += aAIRecords[i].size;
        bytesLeft -= std::min(bytesLeft, aAIRecords[i].size);
        --messagesLeft;
    }
    records = data + start;
    return end - start;
}

bool QVBINRequest::PassAIRecords(uint32_t size) {
    const bool wasFull = !HasReceiveRoom();
    uint32_t passed = 0;
    while (passed < size && iNextRecord < aAIRecords.size()) passed += aAIRecords[iNextRecord++].size;
    assert(passed == size);
    if (iNextRecord >= aAIRecords.size()) {
        // Every record delivered: the block's storage waits for the next take,
        // which hands it back to the worker.
        oAIQueue.GetBuffer().SetDataSize(0);
        oAIQueue.SetReadPosition(0);
        aAIRecords.clear();
        iNextRecord = 0;
        iBacklog.store(0, std::memory_order_release);
    } else {
        // The block counts whole while one record of it waits.
        oAIQueue.SetReadPosition(aAIRecords[iNextRecord].offset);
        iBacklog.store(oAIQueue.GetSize(), std::memory_order_release);
    }
    WakeIfRoom(wasFull);
    return iNextRecord < aAIRecords.size();
}

bool QVBINRequest::TakeAIRecords(CommandBuffer& out, uint32_t& bytesLeft, uint32_t& messagesLeft) {
    bool more = false;
    // Runs of records, while the budget lasts.
    for (uint32_t size = 1; size != 0 && bytesLeft > 0 && messagesLeft > 0;) {
        const uint8_t* records = nullptr;
        size = PeekAIRecords(records, bytesLeft, messagesLeft);
        if (size) EngineCore::BufferGrowth::Append(out.GetBuffer(), size, records);
        more = PassAIRecords(size);
        if (!more) break;
    }
    return more;
}

bool QVBINRequest::HasInput() {
    if (iNextRecord < aAIRecords.size()) return true;
    // Nothing counted as waiting: nothing was handed over (no lock taken).
    if (iReceivedWaiting.load(std::memory_order_acquire) == 0) return false;
    {
        RequestLock lock(oReceived.messageLock);
        if (oReceived.system.GetSize() != 0) return true;
        for (uint32_t k = 0; k < oReceived.aiCount; ++k)
            if (!oReceived.aiBlocks[(oReceived.firstAI + k) % kReceivedBlocks].records.empty()) return true;
    }
    RequestLock lock(oReceived.streamLock);
    return oReceived.stream.GetSize() != 0;
}

bool QVBINRequest::GetInputSystemMessages() { return TakeInput(kSystem); }
bool QVBINRequest::GetInputAIMessages() { return TakeInput(kAI); }
bool QVBINRequest::GetInputStream() { return TakeInput(kStream); }

}  // namespace ClientCore
}  // namespace Tarvex
