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

// The whole size of the frame at `frame`, or `left` when no whole frame
// starts there (the send queues hold whole frames).
uint32_t WholeFrameSize(const uint8_t* frame, uint32_t left) {
    if (left < BINFrame::kHeaderSize) return left;
    const uint32_t length = BINFrame::ReadU32(frame + 5);
    return length <= left - BINFrame::kHeaderSize ? BINFrame::kHeaderSize + length : left;
}

}  // namespace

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
    BINFrame::Split(frames.GetData(), frames.GetSize(), connection, {&oAIQueue, &oSystemQueue, &oStreamQueue});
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
    RequestLock lock(oReceived.messageLock);
    EngineCore::BufferGrowth::Append(LastAIBlock(), size, record);
    iReceivedWaiting.fetch_add(size, std::memory_order_acq_rel);
}

Buffer& QVBINRequest::LastAIBlock() {
    if (oReceived.aiCount == 0) oReceived.aiCount = 1;  // its slot is empty
    return oReceived.aiBlocks[(oReceived.firstAI + oReceived.aiCount - 1) % kReceivedBlocks];
}

void QVBINRequest::HandOver(CommandBuffer& ai, CommandBuffer& system, Buffer& stream) {
    if (stream.GetSize()) {
        const uint32_t size = stream.GetSize();
        RequestLock lock(oReceived.streamLock);
        MoveBytes(oReceived.stream, stream);
        iReceivedWaiting.fetch_add(size, std::memory_order_acq_rel);
    }
    if (ai.GetSize() || system.GetSize()) {
        const uint32_t size = ai.GetSize() + system.GetSize();
        RequestLock lock(oReceived.messageLock);
        if (ai.GetSize()) MoveBytes(LastAIBlock(), ai.GetBuffer());
        MoveBytes(oReceived.system.GetBuffer(), system.GetBuffer());
        iReceivedWaiting.fetch_add(size, std::memory_order_acq_rel);
    }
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
    // Reserved on first use: connections that never receive (a client's idle
    // stream connection, a server's local ones) keep no megabyte.
    if (oWorkingBuffer.GetCapacity() < kWorkingBufferSize) oWorkingBuffer.Reserve(kWorkingBufferSize);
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
    if (oSplit.stream.GetSize()) {
        RequestLock lock(oReceived.streamLock);
        if (oReceived.stream.GetSize() == 0) {
            oReceived.stream.Swap(oSplit.stream);
        } else if (!mayHold) {
            EngineCore::BufferGrowth::Append(oReceived.stream, oSplit.stream.GetSize(), oSplit.stream.GetData());
        } else {
            // Set under the lock: a take that empties the queue after this sees it.
            held = true;
            bHeld.store(true, std::memory_order_release);
        }
        if (!held) oSplit.stream.SetDataSize(0);
    }
    if (oSplit.ai.GetSize() || oSplit.system.GetSize()) {
        RequestLock lock(oReceived.messageLock);
        for (EngineCore::CommandBuffer* queue : {&oSplit.ai, &oSplit.system}) {
            if (queue->GetSize() == 0) continue;
            const bool ai = queue == &oSplit.ai;
            if (ai && oReceived.aiCount < kReceivedBlocks) {
                // The free slot holds an empty block, often with the storage
                // of one the main thread took: the next split reuses it.
                Buffer& slot = oReceived.aiBlocks[(oReceived.firstAI + oReceived.aiCount) % kReceivedBlocks];
                slot.Swap(queue->GetBuffer());
                ++oReceived.aiCount;
            } else if (!ai && oReceived.system.GetSize() == 0) {
                oReceived.system.GetBuffer().Swap(queue->GetBuffer());
            } else if (!mayHold) {
                EngineCore::BufferGrowth::Append(ai ? LastAIBlock() : oReceived.system.GetBuffer(), queue->GetSize(),
                                                 queue->GetBuffer().GetData());
            } else {
                held = true;
                bHeld.store(true, std::memory_order_release);
                continue;
            }
            queue->Clear();
        }
    }
    bHolding = held;
    if (!held) bHeld.store(false, std::memory_order_release);
}

bool QVBINRequest::Split(bool mayHold) {
    BINFrame::Connection connection;
    connection.own = iOwnUser.load(std::memory_order_acquire);
    connection.server = bServer.load(std::memory_order_acquire);
    connection.checkSender = bCheckSender.load(std::memory_order_acquire);
    connection.boundUser = GetUser();
    connection.router = pRouter;
    connection.dropLog = &oDropLog;
    // Split into the worker's own scratch (after what it still holds), then
    // hand over under the locks. The frames count as waiting from the split on.
    const uint32_t before = oSplit.ai.GetSize() + oSplit.system.GetSize() + oSplit.stream.GetSize();
    const BINFrame::SplitResult result =
        BINFrame::Split(oWorkingBuffer.GetData(), oWorkingBuffer.GetSize(), connection,
                        {&oSplit.ai, &oSplit.system, &oSplit.stream});
    const uint32_t after = oSplit.ai.GetSize() + oSplit.system.GetSize() + oSplit.stream.GetSize();
    if (after != before) {
        iReceivedWaiting.fetch_add(after - before, std::memory_order_acq_rel);
        bHolding = true;
    }
    HandOverHeld(mayHold);
    if (result.failed) {
        oWorkingBuffer.SetDataSize(0);
        iFrameStartTick = 0;
        Fail("the peer announced a frame longer than 1 MiB", 0);
        return false;
    }
    if (result.consumed == 0) {
        // The first bytes of a frame start its deadline.
        if (iFrameStartTick == 0 && oWorkingBuffer.GetSize()) iFrameStartTick = NetworkClock::GetTickCount();
        return true;
    }
    ResetIdleTimeOut();
    iLastDataTick = NetworkClock::GetTickCount();
    oWorkingBuffer.RemoveLeft(result.consumed);
    // What is left began with this read.
    iFrameStartTick = oWorkingBuffer.GetSize() ? iLastDataTick : 0;
    return true;
}

bool QVBINRequest::IsFrameOverdue(float seconds) const {
    return iFrameStartTick != 0 && NetworkClock::GetSecondsSince(iFrameStartTick) > seconds;
}

void QVBINRequest::RestartFrameClock() {
    if (iFrameStartTick != 0) iFrameStartTick = NetworkClock::GetTickCount();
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
    // AI frames: the oldest block only, whole, so that it is not copied
    // behind another (the frame takes the next one once it is delivered).
    Buffer* from = &oReceived.system.GetBuffer();
    if (which == kAI) {
        if (oReceived.aiCount == 0) return to.GetSize() != 0;
        from = &oReceived.aiBlocks[oReceived.firstAI];
        oReceived.firstAI = (oReceived.firstAI + 1) % kReceivedBlocks;
        --oReceived.aiCount;
    }
    const bool held = bHeld.load(std::memory_order_acquire);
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
    const Buffer& queue = oAIQueue.GetBuffer();
    const uint8_t* data = queue.GetData();
    const uint32_t size = queue.GetSize();
    // Records a frame left wait after the read position.
    const uint32_t start = std::min(oAIQueue.GetReadPosition(), size);
    uint32_t taken = start;
    while (taken < size && bytesLeft > 0 && messagesLeft > 0) {
        // A cut record (the queue holds whole ones) goes as the rest, for the
        // message manager to refuse.
        uint32_t record = size - taken;
        if (record >= 2) record = std::min(record, 2u + (uint32_t(data[taken]) | uint32_t(data[taken + 1]) << 8));
        taken += record;
        bytesLeft -= std::min(bytesLeft, record);
        --messagesLeft;
    }
    records = data + start;
    return taken - start;
}

bool QVBINRequest::PassAIRecords(uint32_t size) {
    const bool wasFull = !HasReceiveRoom();
    Buffer& queue = oAIQueue.GetBuffer();
    uint32_t taken = oAIQueue.GetReadPosition() + size;
    assert(size <= queue.GetSize());
    // The queue is shifted only once half of it has been taken, not after every frame.
    if (taken >= queue.GetSize()) {
        queue.SetDataSize(0);
        taken = 0;
    } else if (taken > queue.GetSize() / 2) {
        queue.RemoveLeft(taken);
        taken = 0;
    }
    oAIQueue.SetReadPosition(taken);
    iBacklog.store(queue.GetSize() - taken, std::memory_order_release);
    WakeIfRoom(wasFull);
    return queue.GetSize() != taken;
}

bool QVBINRequest::TakeAIRecords(CommandBuffer& out, uint32_t& bytesLeft, uint32_t& messagesLeft) {
    const uint8_t* records = nullptr;
    const uint32_t size = PeekAIRecords(records, bytesLeft, messagesLeft);
    Buffer& queue = oAIQueue.GetBuffer();
    if (size != 0 && size == queue.GetSize() && out.GetSize() == 0) {
        out.GetBuffer().Swap(queue);  // the whole queue, as it is
        queue.SetDataSize(0);
        return PassAIRecords(0);
    }
    if (size) EngineCore::BufferGrowth::Append(out.GetBuffer(), size, records);
    return PassAIRecords(size);
}

bool QVBINRequest::GetInputSystemMessages() { return TakeInput(kSystem); }
bool QVBINRequest::GetInputAIMessages() { return TakeInput(kAI); }
bool QVBINRequest::GetInputStream() { return TakeInput(kStream); }

}  // namespace ClientCore
}  // namespace Tarvex
