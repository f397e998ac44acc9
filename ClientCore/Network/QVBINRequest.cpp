#include "ClientCore/Network/QVBINRequest.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>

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

}  // namespace

QVBINRequest::QVBINRequest(bool socketBacked) : bSocketBacked(socketBacked) {
    iIdleStartTick.store(NetworkClock::GetTickCount());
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
    Enqueue(oSendQueue, oSendLock, goodbye.GetData(), goodbye.GetSize());
    SendData();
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

bool QVBINRequest::Enqueue(Buffer& queue, EngineCore::Thread::Mutex& lock, const uint8_t* data, uint32_t size) {
    {
        RequestLock guard(lock);
        // Counted in the shared total first (which never passes its limit),
        // taken back when the queue does not take the frame.
        bool shared = true;
        if (pSendLimit) {
            const uint64_t limit = pSendLimit->limit.load(std::memory_order_acquire);
            uint64_t queued = pSendLimit->queued.load(std::memory_order_acquire);
            do {
                shared = queued + size <= limit;
            } while (shared && !pSendLimit->queued.compare_exchange_weak(queued, queued + size,
                                                                          std::memory_order_acq_rel));
            if (!shared) pSendLimit->exceeded.store(true, std::memory_order_release);
        }
        if (shared && uint64_t(queue.GetSize()) + size <= kSendQueueLimit &&
            EngineCore::BufferGrowth::Append(queue, size, data))
            return true;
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

void QVBINRequest::SendAIMessages(const Buffer& frames) {
    if (bSocketBacked) {
        Enqueue(oSendQueue, oSendLock, frames.GetData(), frames.GetSize());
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
    Enqueue(oSendQueue, oSendLock, frames, size);
}

void QVBINRequest::SendStream(const Buffer& frames) { SendStream(frames.GetData(), frames.GetSize()); }

void QVBINRequest::SendStream(const uint8_t* frames, uint32_t size) {
    if (!frames || size == 0) return;
    if (bSocketBacked) {
        Enqueue(oStreamSendQueue, oStreamSendLock, frames, size);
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
        queued = oSendQueue.GetSize();
    }
    RequestLock lock(oStreamSendLock);
    return queued + oStreamSendQueue.GetSize();
}

bool QVBINRequest::HasPendingSend() const {
    bool pending;
    {
        RequestLock lock(oSendLock);
        pending = oSendQueue.GetSize() != 0;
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
    EngineCore::BufferGrowth::Append(oReceived.ai.GetBuffer(), size, record);
    iReceivedWaiting.fetch_add(size, std::memory_order_acq_rel);
}

void QVBINRequest::HandOver(CommandBuffer& ai, CommandBuffer& system, Buffer& stream) {
    if (stream.GetSize()) {
        RequestLock lock(oReceived.streamLock);
        EngineCore::BufferGrowth::Append(oReceived.stream, stream.GetSize(), stream.GetData());
        iReceivedWaiting.fetch_add(stream.GetSize(), std::memory_order_acq_rel);
    }
    if (ai.GetSize() || system.GetSize()) {
        RequestLock lock(oReceived.messageLock);
        EngineCore::BufferGrowth::Append(oReceived.ai.GetBuffer(), ai.GetSize(), ai.GetBuffer().GetData());
        EngineCore::BufferGrowth::Append(oReceived.system.GetBuffer(), system.GetSize(), system.GetBuffer().GetData());
        iReceivedWaiting.fetch_add(ai.GetSize() + system.GetSize(), std::memory_order_acq_rel);
    }
}

bool QVBINRequest::SendQueue(Buffer& queue, EngineCore::Thread::Mutex& lock) {
    RequestLock guard(lock);
    // Pieces go until the socket is full or the pass's budget is spent; the
    // queue is shifted once at the end, not after every piece.
    uint32_t offset = 0;
    while (offset < queue.GetSize() && offset < kWriteBudget) {
        const int32_t sent = GetOutput()->Send(queue.GetData() + offset, queue.GetSize() - offset);
        if (sent <= 0) break;
        offset += uint32_t(sent);
    }
    queue.RemoveLeft(offset);
    if (pSendLimit && offset) pSendLimit->queued.fetch_sub(offset, std::memory_order_acq_rel);
    return !GetOutput()->HasFailed();
}

bool QVBINRequest::SendData() {
    if (!bSocketBacked) return true;
    if (GetSocket() == -1 && !Connect()) return false;
    const bool messages = SendQueue(oSendQueue, oSendLock);
    const bool stream = SendQueue(oStreamSendQueue, oStreamSendLock);
    return messages && stream;
}

bool QVBINRequest::ReceiveData() {
    if (!bSocketBacked) return true;
    if (GetSocket() == -1 && !Connect()) return false;
    // Reserved on first use: connections that never receive (a client's idle
    // stream connection, a server's local ones) keep no megabyte.
    if (oWorkingBuffer.GetCapacity() < kWorkingBufferSize) oWorkingBuffer.Reserve(kWorkingBufferSize);
    iLastReceived = GetInput()->Receive(oWorkingBuffer, kReadBudget);
    if (iLastReceived < 0 && GetInput()->HasFailed()) return false;
    return Split();
}

bool QVBINRequest::ConsumeReceived(const uint8_t* data, uint32_t size) {
    if (!oWorkingBuffer.AddData(size, data)) return false;
    return Split();
}

bool QVBINRequest::Split() {
    BINFrame::Connection connection;
    connection.own = iOwnUser.load(std::memory_order_acquire);
    connection.server = bServer.load(std::memory_order_acquire);
    connection.checkSender = bCheckSender.load(std::memory_order_acquire);
    connection.boundUser = GetUser();
    connection.router = pRouter;
    connection.dropLog = &oDropLog;
    // Split into the worker's own scratch, then hand over under the locks in
    // the worker's order (stream, then messages).
    const BINFrame::SplitResult result =
        BINFrame::Split(oWorkingBuffer.GetData(), oWorkingBuffer.GetSize(), connection,
                        {&oSplit.ai, &oSplit.system, &oSplit.stream});
    HandOver(oSplit.ai, oSplit.system, oSplit.stream);
    oSplit.stream.SetDataSize(0);
    oSplit.ai.Clear();
    oSplit.system.Clear();
    if (result.failed) {
        oWorkingBuffer.SetDataSize(0);
        return false;
    }
    if (result.consumed == 0) return true;
    ResetIdleTimeOut();
    iLastDataTick = NetworkClock::GetTickCount();
    oWorkingBuffer.RemoveLeft(result.consumed);
    return true;
}

bool QVBINRequest::TakeInput(int which) {
    if (which == kStream) {
        RequestLock lock(oReceived.streamLock);
        EngineCore::BufferGrowth::Append(oStreamQueue, oReceived.stream.GetSize(), oReceived.stream.GetData());
        iReceivedWaiting.fetch_sub(oReceived.stream.GetSize(), std::memory_order_acq_rel);
        oReceived.stream.SetDataSize(0);
        return oStreamQueue.GetSize() != 0;
    }
    CommandBuffer& to = which == kAI ? oAIQueue : oSystemQueue;
    RequestLock lock(oReceived.messageLock);
    CommandBuffer& from = which == kAI ? oReceived.ai : oReceived.system;
    EngineCore::BufferGrowth::Append(to.GetBuffer(), from.GetSize(), from.GetBuffer().GetData());
    iReceivedWaiting.fetch_sub(from.GetSize(), std::memory_order_acq_rel);
    from.Clear();
    return to.GetSize() != 0;
}

bool QVBINRequest::TakeAIRecords(CommandBuffer& out, uint32_t& bytesLeft, uint32_t& messagesLeft) {
    Buffer& queue = oAIQueue.GetBuffer();
    const uint8_t* data = queue.GetData();
    const uint32_t size = queue.GetSize();
    uint32_t taken = 0;
    while (taken < size && bytesLeft > 0 && messagesLeft > 0) {
        // A cut record (the queue holds whole ones) goes as the rest, for the
        // message manager to refuse.
        uint32_t record = size - taken;
        if (record >= 2) record = std::min(record, 2u + (uint32_t(data[taken]) | uint32_t(data[taken + 1]) << 8));
        taken += record;
        bytesLeft -= std::min(bytesLeft, record);
        --messagesLeft;
    }
    if (taken) {
        EngineCore::BufferGrowth::Append(out.GetBuffer(), taken, data);
        queue.RemoveLeft(taken);
    }
    iBacklog.store(queue.GetSize(), std::memory_order_release);
    return queue.GetSize() != 0;
}

bool QVBINRequest::GetInputSystemMessages() { return TakeInput(kSystem); }
bool QVBINRequest::GetInputAIMessages() { return TakeInput(kAI); }
bool QVBINRequest::GetInputStream() { return TakeInput(kStream); }

}  // namespace ClientCore
}  // namespace Tarvex
