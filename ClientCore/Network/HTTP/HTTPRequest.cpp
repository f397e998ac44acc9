#include "ClientCore/Network/HTTP/HTTPRequest.h"

#include <poll.h>

#include <algorithm>
#include <cstring>

#include "ClientCore/Messaging/MessageBuilder.h"
#include "ClientCore/Network/NetworkClock.h"
#include "ClientCore/Network/NetworkRequestInput.h"
#include "ClientCore/Network/NetworkRequestOutput.h"
#include "EngineCore/LowLevel/Core/BufferGrowth.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"

namespace Tarvex {
namespace ClientCore {

using EngineCore::Buffer;
using EngineCore::Log;
using EngineCore::String;

namespace {

// Appends `from` to `to`, taking its storage when `to` is empty; `from` ends
// empty. Storage moves between the layers instead of being copied.
void MoveBytes(Buffer& from, Buffer& to) {
    if (from.GetSize() == 0) return;
    if (to.GetSize() == 0) {
        HTTPBufferPool::Swap(from, to);
    } else {
        EngineCore::BufferGrowth::Append(to, from.GetSize(), from.GetData());
    }
    from.SetDataSize(0);
}

}  // namespace

HTTPRequest::HTTPRequest() {
    ResetIdleTimeOut();
    RestartProgress();
}

HTTPRequest::~HTTPRequest() {
    Stop();
    if (pBufferPool) {
        pBufferPool->Give(oPending);
        pBufferPool->Give(oShared);
        pBufferPool->Give(oResponseBody);
    }
}

bool HTTPRequest::Init(const String& address, DataCallback callback, void* user1, void* user2) {
    if (!MessageBuilder::IsSafeHeaderText(address)) return false;
    sAddress = address;
    // The Host line: from after "http://" to the first ":" or "/".
    if (address.FindFirst("http://", 0, String::kEnd, false) >= 0 && address.GetCharCount() > 7) {
        const int32_t end = address.FindFirstOf(":/", 8);
        const uint32_t stop = end < 0 ? address.GetCharCount() : uint32_t(end);
        sHostLine = address.Mid(7, stop - 7);
    }
    pCallback = callback;
    pUser1 = user1;
    pUser2 = user2;
    return true;
}

bool HTTPRequest::BuildMessage(bool post) {
    const bool built = post ? MessageBuilder::BuildHTTPMessage_Post(sAddress, sHostLine, sHeaderBlock, oRequestBody,
                                                                    &oTransfer)
                            : MessageBuilder::BuildHTTPMessage_Get(sAddress, sHostLine, sHeaderBlock, &oTransfer);
    bSending = built;
    return built;
}

HTTPRequest* HTTPRequest::CreateGetRequest(const String& address, const String& cookie, DataCallback callback,
                                           void* user1, void* user2, bool bareLineFeeds) {
    HTTPRequest* request = TVX_NEW(HTTPRequest, EngineCore::kMemTagDefault);
    if (!request) return nullptr;
    if (!request->Init(address, callback, user1, user2) ||
        !MessageBuilder::PrepareHTTPHeader_Get(cookie, bareLineFeeds, &request->sHeaderBlock) ||
        !request->BuildMessage(false)) {
        TVX_DELETE(request);
        return nullptr;
    }
    return request;
}

HTTPRequest* HTTPRequest::CreateDataPostRequest(const String& address, const String& cookie, const Buffer& body,
                                                DataCallback callback, void* user1, void* user2,
                                                bool bareLineFeeds) {
    HTTPRequest* request = TVX_NEW(HTTPRequest, EngineCore::kMemTagDefault);
    if (!request) return nullptr;
    if (!request->Init(address, callback, user1, user2) ||
        !MessageBuilder::PrepareHTTPHeader_Post(cookie, body, bareLineFeeds, &request->sHeaderBlock,
                                                &request->oRequestBody) ||
        !request->BuildMessage(true)) {
        TVX_DELETE(request);
        return nullptr;
    }
    return request;
}

HTTPRequest* HTTPRequest::CreateFilePostRequest(const String& address, const String& cookie, const Buffer& fileData,
                                                const String& fileName, DataCallback callback, void* user1,
                                                void* user2, bool bareLineFeeds) {
    HTTPRequest* request = TVX_NEW(HTTPRequest, EngineCore::kMemTagDefault);
    if (!request) return nullptr;
    if (!request->Init(address, callback, user1, user2) ||
        !MessageBuilder::PrepareHTTPHeader_FilePost(cookie, fileData, fileName, bareLineFeeds,
                                                    &request->sHeaderBlock, &request->oRequestBody) ||
        !request->BuildMessage(true)) {
        TVX_DELETE(request);
        return nullptr;
    }
    request->sFileName = fileName;
    return request;
}

// ---- Worker side ----

bool HTTPRequest::WorkerConnect() {
    if (ePhase == kPhaseIdle) {
        if (!StartConnect()) {
            // Unreachable for good, unless the host woke the link up: then retry.
            if (IsUnreachable()) ePhase = kPhaseDone;
            return false;
        }
        ePhase = kPhaseConnecting;
    }
    if (ePhase == kPhaseConnecting) {
        switch (FinishConnect(0)) {
            case kConnectDone:
                ePhase = kPhaseConnected;
                ResetIdleTimeOut();
                MarkProgress();
                break;
            case kConnectPending:
                break;
            case kConnectFailed:
                ePhase = IsUnreachable() ? kPhaseDone : kPhaseIdle;
                return false;
        }
    }
    return ePhase != kPhaseDone;
}

int HTTPRequest::WorkerPollSocket(short* events) const {
    switch (ePhase) {
        case kPhaseConnecting:
            *events = IsAwaitingProxyReply() ? short(POLLIN) : short(POLLOUT);
            return GetSocket();
        case kPhaseConnected:
            // While the main thread has not taken the last bytes and as many again
            // wait here, the socket is left to hold the rest (the server is slowed
            // by TCP itself, and the buffers stay the same few blocks).
            *events = short((oPending.GetSize() < kPendingLimit ? POLLIN : 0) | (bSending ? POLLOUT : 0));
            return *events ? GetSocket() : -1;
        default:
            return -1;
    }
}

void HTTPRequest::WorkerAbandonSocket() {
    Stop();
    ePhase = kPhaseDone;
}

bool HTTPRequest::SendRequest() {
    if (ePhase != kPhaseConnected || !bSending) return false;
    const int32_t sent = GetOutput()->Send(oTransfer);
    if (sent < 0) return false;  // a full socket retries; a broken one makes no progress
    if (uint32_t(sent) >= oTransfer.GetSize()) {
        bSending = false;
        oTransfer.SetDataSize(0);
    } else {
        oTransfer.RemoveLeft(uint32_t(sent));
    }
    iWorkerTransferred += uint32_t(sent);
    ResetIdleTimeOut();
    NoteProgress(uint32_t(sent));
    return true;
}

bool HTTPRequest::ReceiveRequest() {
    if (ePhase != kPhaseConnected) return false;
    if (bSending) {
        // The server answered before taking the whole message: it wants no more.
        bSending = false;
        oTransfer.SetDataSize(0);
    }
    // Before the head, bytes gather in the transfer buffer until it splits off;
    // after it, they go straight behind the pending body bytes.
    // The body's buffers are made their full size once: blocks that move between
    // the threads are then reused, never grown (growing copies and faults in
    // fresh pages on every step).
    // A body of known length needs no more than what is left of it.
    if (bWorkerHead) {
        uint32_t want = kPendingLimit;
        if (!bWorkerNoLength && !bWorkerChunked)
            want = std::min(want, iWorkerExpected - std::min(iWorkerExpected, iWorkerTransferred));
        want += NetworkRequestInput::kMinimumFreeSpace;
        // Only an empty buffer is given its full size (growing one that holds
        // bytes would copy them); recycled blocks come from the pool first.
        if (oPending.GetSize() == 0 && oPending.GetCapacity() < want &&
            !(pBufferPool && pBufferPool->Take(oPending, want)))
            oPending.Reserve(want);
    }
    // The transfer buffer becomes the receive space once the message has gone.
    if (!bWorkerHead && oTransfer.GetCapacity() < kTransferReserve) oTransfer.Reserve(kTransferReserve);
    // A chunked body is read into the transfer buffer and decoded from there.
    const bool direct = bWorkerHead && !bWorkerChunked;
    const int32_t received = GetInput()->Receive(direct ? oPending : oTransfer);
    if (received > 0) {
        NoteProgress(uint32_t(received));
        if (!bWorkerHead) {
            ConsumeReceived(nullptr, 0);
        } else if (direct) {
            AddBodyBytes(nullptr, uint32_t(received));
        } else {
            AddBodyBytes(oTransfer.GetData(), oTransfer.GetSize());
            oTransfer.SetDataSize(0);
        }
        ResetIdleTimeOut();
        return bWorkerComplete || !bWorkerSuccess;
    }
    if (received == 0) {
        // Readable with nothing waiting: the server closed the connection.
        ConsumePeerClosed();
        return bWorkerComplete || !bWorkerSuccess;
    }
    if (GetInput()->HasFailed()) WorkerAbandonSocket();
    return false;
}

bool HTTPRequest::ConsumeReceived(const uint8_t* data, uint32_t size) {
    if (bWorkerComplete) return true;
    if (bSending && data) {
        // The server answered before taking the whole message: it wants no more.
        bSending = false;
        oTransfer.SetDataSize(0);
    }
    if (bWorkerHead) {
        AddBodyBytes(data, size);
        return bWorkerComplete || !bWorkerSuccess;
    }
    if (size && !EngineCore::BufferGrowth::Append(oTransfer, size, data)) {
        FailResponse("out of memory");
        return true;
    }
    // The head may come in pieces: keep the bytes until its empty line arrives.
    // Only the new bytes (and the three before them) are searched, so a head
    // sent byte by byte costs linear time.
    const uint32_t from = iHeadScanned > 3 ? iHeadScanned - 3 : 0;
    iHeadScanned = oTransfer.GetSize();
    String head;
    Buffer body;
    if ((oTransfer.FindData(4, "\r\n\r\n", from) == Buffer::kNotFound &&
         oTransfer.FindData(2, "\n\n", from) == Buffer::kNotFound) ||
        !MessageBuilder::SplitHTTPMessage(oTransfer, &head, &body)) {
        if (oTransfer.GetSize() > kMaximumHeadSize) FailResponse("the head is too large");
        return bWorkerComplete;
    }
    oTransfer.SetDataSize(0);
    if (head.GetCharCount() > kMaximumHeadSize) {
        FailResponse("the head is too large");
        return true;
    }
    bool success = false;
    MessageBuilder::ParseHTTPMessage(head, MessageBuilder::kHTTPFieldSuccess, &success);
    bool chunked = false;
    MessageBuilder::ParseHTTPMessage(head, MessageBuilder::kHTTPFieldChunked, &chunked);
    uint32_t length = 0;
    // A chunked body carries its own framing: a Content-Length beside it is
    // ignored, as HTTP/1.1 asks.
    const MessageBuilder::HTTPLength lengthState =
        chunked ? MessageBuilder::kHTTPLengthAbsent : MessageBuilder::ReadHTTPLength(head, &length);
    bWorkerNoLength = lengthState != MessageBuilder::kHTTPLengthValid;
    iWorkerExpected = bWorkerNoLength ? 0 : length;
    bWorkerChunked = chunked;
    bWorkerSuccess = success;
    sWorkerHead = std::move(head);
    bWorkerHead = true;
    iWorkerTransferred = 0;
    MarkProgress();
    if (!bWorkerSuccess) {
        // An error's body is never delivered (the callback sees -2): the exchange
        // is over with its head, and always ends as a logged failure.
        FailResponse();
        return true;
    }
    if (lengthState == MessageBuilder::kHTTPLengthMalformed) {
        // "no length" would read to the close: a peer could pass anything off
        // as the announced body.
        FailResponse("malformed Content-Length");
        return true;
    }
    AddBodyBytes(body.GetData(), body.GetSize());
    return bWorkerComplete;
}

void HTTPRequest::AddBodyBytes(const uint8_t* data, uint32_t size) {
    if (bWorkerChunked) {
        // Decoded straight behind the pending bytes; `data` is never null here.
        if (!oChunks.Feed(data, size, oPending)) {
            FailResponse("malformed chunked body");
            return;
        }
        iWorkerTransferred = uint32_t(std::min<uint64_t>(oChunks.GetDecoded(), 0xFFFFFFFFu));
        if (oChunks.IsDone()) {
            bWorkerComplete = true;
            MarkProgress();
            Stop();
            ePhase = kPhaseDone;
        }
        return;
    }
    // A null `data` means the bytes already sit at the end of the pending buffer.
    const uint32_t before = data ? oPending.GetSize() : oPending.GetSize() - size;
    uint32_t count = size;
    if (!bWorkerNoLength) count = std::min(count, iWorkerExpected - std::min(iWorkerExpected, iWorkerTransferred));
    if (data) {
        if (count && !EngineCore::BufferGrowth::Append(oPending, count, data)) {
            FailResponse();
            return;
        }
    } else {
        oPending.SetDataSize(before + count);
    }
    iWorkerTransferred += count;
    if (!bWorkerNoLength && iWorkerTransferred >= iWorkerExpected) {
        // Whatever the server sends past the announced length is not ours.
        bWorkerComplete = true;
        Stop();
        ePhase = kPhaseDone;
    }
}

void HTTPRequest::ConsumePeerClosed() {
    if (!bWorkerComplete) {
        if (bWorkerHead && bWorkerNoLength && !bWorkerChunked)
            bWorkerComplete = true;
        else if (bWorkerChunked)
            FailResponse("closed before the last chunk");
        else
            FailResponse();  // no head, or fewer bytes than announced
    }
    Stop();
    ePhase = kPhaseDone;
}

void HTTPRequest::FailResponse(const char* reason) {
    if (!*pWorkerFailure) pWorkerFailure = reason;
    bWorkerSuccess = false;
    bWorkerComplete = true;
    oTransfer.SetDataSize(0);
    Stop();
    ePhase = kPhaseDone;
}

// ---- Hand-over under the manager's mutex ----

void HTTPRequest::Publish() {
    // Bytes move by swap only, never by copy: into an empty shared side the
    // pending bytes go whole; behind bytes the main thread has not taken yet they
    // wait (it wakes the worker when it takes them), and the state waits with
    // them, so complete never runs ahead of the bytes. Nothing is ever taken back
    // from the shared side: what is published stays within the main thread's
    // reach until its next frame (taken back for a receive, it would be out of
    // reach for as long as the receive lasts).
    if (oPending.GetSize() && oShared.GetSize()) {
        bSharedMore = true;
        return;
    }
    // A busy block taker is handed nothing new: the bytes gather in one
    // pending block, the next one it takes, instead of a frame's worth each.
    if (bSharedHold) {
        bSharedMore = true;
        return;
    }
    bSharedMore = false;
    MoveBytes(oPending, oShared);
    if (bWorkerHead && !bSharedHead) {
        sSharedHead = std::move(sWorkerHead);
        bSharedHead = true;
    }
    bSharedComplete = bWorkerComplete;
    bSharedSuccess = bWorkerSuccess;
    bSharedNoLength = bWorkerNoLength;
    iSharedExpected = iWorkerExpected;
    iSharedTransferred = iWorkerTransferred;
    bSharedChunked = bWorkerChunked;
    pSharedFailure = pWorkerFailure;
}

void HTTPRequest::NoteProgress(uint32_t bytes) {
    iMovedBytes.fetch_add(bytes, std::memory_order_acq_rel);
    iProgressBytes += bytes;
    if (iProgressBytes >= kProgressBytes) MarkProgress();
}

void HTTPRequest::MarkProgress() {
    iProgressBytes = 0;
    RestartProgress();
}

void HTTPRequest::RestartProgress() { iProgressTick.store(NetworkClock::GetTickCount(), std::memory_order_release); }

void HTTPRequest::MarkDispatched() {
    iMovedBytes.store(0, std::memory_order_release);
    iDispatchTick.store(NetworkClock::GetTickCount(), std::memory_order_release);
}

float HTTPRequest::GetSecondsSinceDispatch() const {
    return NetworkClock::GetSecondsSince(iDispatchTick.load(std::memory_order_acquire));
}

bool HTTPRequest::IsStalled(float seconds) const {
    return !bComplete && NetworkClock::GetSecondsSince(iProgressTick.load(std::memory_order_acquire)) > seconds;
}

bool HTTPRequest::Synchronize() {
    // A block taker that is busy gets the same block again: what came since
    // stays behind, in the worker's block, rather than being copied onto it,
    // and the worker publishes nothing until the taker has taken it.
    bSharedHold = pBlockCallback && iLastResult == kResultWait && oResponseBody.GetSize();
    if (bSharedHold) return false;
    MoveBytes(oShared, oResponseBody);
    if (bSharedHead && sHead.IsEmpty()) {
        sHead = std::move(sSharedHead);
        bNoLength = bSharedNoLength;
        iExpectedLength = iSharedExpected;
        bChunked = bSharedChunked;
    }
    pFailureReason = pSharedFailure;
    bSuccess = bSuccess && bSharedSuccess;
    bComplete = bComplete || bSharedComplete;
    iTransferred = iSharedTransferred;
    return bSharedMore;
}

// ---- Main side ----

void HTTPRequest::ReadCookie() {
    String cookie;
    if (MessageBuilder::ParseHTTPMessage(sHead, MessageBuilder::kHTTPFieldCookie, &cookie)) sCookie = cookie;
}

bool HTTPRequest::ProcessRequest() {
    if (!HasCallback()) {
        iLastResult = 0;
        oResponseBody.SetDataSize(0);
        ReadCookie();
        return !sHead.IsEmpty();
    }
    const uint32_t size = oResponseBody.GetSize();
    const char* data = size ? reinterpret_cast<const char*>(oResponseBody.GetData()) : nullptr;
    const unsigned long offered = bSuccess ? size : kSizeFailed;
    // The block form may take the body's storage: what it leaves is reused below.
    const int result = pBlockCallback ? pBlockCallback(data, offered, iExpectedLength, bComplete, sHead.GetBuffer(),
                                                       pUser1, pUser2, bSuccess && size ? &oResponseBody : nullptr)
                                      : pCallback(data, offered, iExpectedLength, bComplete, sHead.GetBuffer(),
                                                  pUser1, pUser2);
    const int previous = iLastResult;
    iLastResult = result;
    iKeptBytes = result == kResultNotTaken || result == kResultWait ? oResponseBody.GetSize() : 0;
    switch (result) {
        case kResultFinished:
            bComplete = true;
            // The exchange is over: the block goes to the pool with the request.
            oResponseBody.SetDataSize(0);
            ReadCookie();
            return true;
        case kResultFailed:
            Log::WarningF(Log::kLoading, "%s cannot be processed.", sAddress.GetBuffer());
            oResponseBody.SetDataSize(0);
            return true;
        case kResultNotTaken:
            if (previous != result) ResetIdleTimeOut();
            return false;
        case kResultWait:
            if (!bNoLength || pBlockCallback) ResetIdleTimeOut();
            return false;
        default:
            oResponseBody.SetDataSize(0);
            if (previous != result) ResetIdleTimeOut();
            return false;
    }
}

bool HTTPRequest::IdleTimeOut() const {
    float limit = kIdleWithLength;
    if (sHead.IsEmpty())
        limit = kIdleNoHead;
    else if (bComplete)
        limit = kIdleComplete;
    else if (bNoLength && !bChunked)
        limit = kIdleNoLength;
    return NetworkClock::GetSecondsSince(iIdleStartTick.load(std::memory_order_acquire)) > limit;
}

void HTTPRequest::ResetIdleTimeOut() { iIdleStartTick.store(NetworkClock::GetTickCount(), std::memory_order_release); }

void HTTPRequest::SetHeadFromHost(const char* head) {
    sHead = head;
    if (sHead.IsEmpty()) return;
    bool success = false;
    MessageBuilder::ParseHTTPMessage(sHead, MessageBuilder::kHTTPFieldSuccess, &success);
    bSuccess = success;
    uint32_t length = 0;
    bNoLength = !MessageBuilder::ParseHTTPMessage(sHead, MessageBuilder::kHTTPFieldLength, &length);
    iExpectedLength = bNoLength ? iExpectedLength : length;
}

void HTTPRequest::Copy(const HTTPRequest& other) {
    sAddress = other.sAddress;
    sHostLine = other.sHostLine;
    sHeaderBlock = other.sHeaderBlock;
    oRequestBody = other.oRequestBody;
    sFileName = other.sFileName;
    pCallback = other.pCallback;
    pBlockCallback = other.pBlockCallback;
    pUser1 = other.pUser1;
    pUser2 = other.pUser2;
    sHead = other.sHead;
    oResponseBody = other.oResponseBody;
    sCookie = other.sCookie;
    oTransfer = other.oTransfer;
    bSending = other.bSending;
    iExpectedLength = other.iExpectedLength;
    iTransferred = other.iTransferred;
    iServerKey = other.iServerKey;
    iLastResult = other.iLastResult;
    iKeptBytes = other.iKeptBytes;
    bNoLength = other.bNoLength;
    bComplete = other.bComplete;
    bSuccess = other.bSuccess;
    bDataSeen = other.bDataSeen;
    bChunked = other.bChunked;
    ResetIdleTimeOut();
}

}  // namespace ClientCore
}  // namespace Tarvex
