// HTTPConnectionManager: queueing, the main-thread frame, cancelling and reset.
#include "ClientCore/Network/HTTP/HTTPConnectionManager.h"

#include <strings.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>

#include "ClientCore/Network/NetworkClock.h"
#include "ClientCore/Network/NetworkInfos.h"
#include "ClientCore/Network/NetworkManager.h"
#include "EngineCore/LowLevel/Core/BufferGrowth.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"

namespace Tarvex {
namespace ClientCore {

using EngineCore::Log;

HTTPConnectionManager::HTTPConnectionManager() {
    // One channel exists from the start; SetChannelLimit and Dispatch add more.
    aChannels.Add(nullptr);
    // The descriptor does not block and is closed on exec. eventfd gives -1 on failure, the value
    // the destructor tests before closing it.
    iWakeDescriptor = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

HTTPConnectionManager::~HTTPConnectionManager() {
    // The worker is told to stop and then woken, so that it need not finish a wait before it
    // notices. This comes before the deletions below because the worker works on the requests in
    // aChannels.
    RequestStop();
    WakeWorker();
    if (!WaitUntilStopped(kDestroyWaitMilliseconds))
        Log::Warning(Log::kNetwork, "HTTP worker did not stop in time.");
    for (HTTPRequest* request : aQueue) TVX_DELETE(request);
    aQueue.RemoveAll(true);
    for (HTTPRequest* request : aRefused) TVX_DELETE(request);
    aRefused.RemoveAll(true);
    for (uint32_t i = 0; i < aChannels.GetCount(); ++i) {
        CancelHTTPConnection(int(i));
        // The host's cancel callback ran just above and may have called Reset, which acts at once
        // outside a frame and empties the table. The index is therefore checked again before the
        // slot is read.
        if (i < aChannels.GetCount() && aChannels[i]) {
            oMutex.Lock();
            HTTPRequest* request = aChannels[i];
            aChannels[i] = nullptr;
            ReleaseRequest(request);
            oMutex.Unlock();
        }
    }
    aChannels.RemoveAll(true);
    if (iWakeDescriptor != -1) close(iWakeDescriptor);
}

void HTTPConnectionManager::SetChannelLimit(int16_t limit) {
    // The limit is held between 1 and kMaximumChannels, so 0 becomes 1. The table only grows here:
    // after a lower limit, requests in higher channels run on to their end and Dispatch stops
    // filling those channels.
    iChannelLimit = std::max<int16_t>(1, std::min<int16_t>(limit, kMaximumChannels));
    oMutex.Lock();
    while (aChannels.GetCount() < uint32_t(iChannelLimit)) aChannels.Add(nullptr);
    oMutex.Unlock();
}

// ---- Queueing ----

void HTTPConnectionManager::SendGetMessage(String address, String cookie, DataCallback callback, void* user1,
                                           void* user2) {
    Queue(kGet, address, cookie, nullptr, nullptr, callback, user1, user2);
}

void HTTPConnectionManager::SendPostMessage(String address, String cookie, DataCallback callback, void* user1,
                                            void* user2) {
    // The body is what the AddPostValue calls gathered in oPostBody. ClearPostBuffer follows even
    // when Queue made no request, so values of a dropped form do not enter the next one.
    Queue(kPost, address, cookie, nullptr, nullptr, callback, user1, user2);
    ClearPostBuffer();
}

void HTTPConnectionManager::SendGetForBlocks(String address, String cookie, BlockCallback callback, void* user1,
                                             void* user2) {
    // The block callback can be set after queueing because nothing processes the request before a
    // later step of the frame: the worker sees it only once Dispatch has put it in aChannels, and
    // a refused one waits for FailRefused.
    HTTPRequest* request = Queue(kGet, address, cookie, nullptr, nullptr, nullptr, user1, user2);
    if (request) request->SetBlockCallback(callback);
}

void HTTPConnectionManager::SendPostForBlocks(String address, String cookie, BlockCallback callback, void* user1,
                                              void* user2) {
    HTTPRequest* request = Queue(kPost, address, cookie, nullptr, nullptr, nullptr, user1, user2);
    if (request) request->SetBlockCallback(callback);
    ClearPostBuffer();
}

void HTTPConnectionManager::SendBuffer(String address, String cookie, const Buffer& fileData, const String& fileName,
                                       DataCallback callback, void* user1, void* user2) {
    // The body comes from fileData alone; oPostBody is neither sent nor cleared.
    Queue(kFilePost, address, cookie, &fileData, &fileName, callback, user1, user2);
}

// Builds one request for all the Send methods and places it in aQueue, or in aRefused when its
// scheme is not supported. The manager keeps ownership of the returned pointer, which is null when
// no request was made. A refused request is returned like the others, so the caller can still
// attach the block callback through which it will be failed.
HTTPRequest* HTTPConnectionManager::Queue(RequestKind kind, const String& address, const String& cookie,
                                          const Buffer* fileData, const String* fileName, DataCallback callback,
                                          void* user1, void* user2) {
    if (!pNetworkManager) {
        Log::WarningF(Log::kNetwork, "HTTP request to %s dropped: no network manager.", address.GetBuffer());
        return nullptr;
    }
    String host;
    int32_t port = 0;
    pNetworkManager->GetHTTPHostName(address, host, port);

    String sentCookie;
    uint32_t serverKey = 0;
    NetworkManager::NetworkInfos* infos = pNetworkManager->GetNetworkInfos();
    // Sessions are kept per host under the CRC-32 of its name, and a host met for the first time
    // gets an entry. Only a request with such an entry carries a cookie; otherwise sentCookie
    // stays empty and serverKey stays 0.
    if (pNetworkManager->GetClientType() != 0 && infos && !host.IsEmpty()) {
        const uint32_t id = EngineCore::Crc32::Compute(host.GetBuffer());
        NetworkManager::ServerInfos* server = infos->oHTTPServers.GetValue(id);
        if (!server) server = infos->AddHTTPServer(host, String());
        if (server) {
            // A cookie given by the caller wins over the stored session, which
            // CancelHTTPConnection updates when an earlier request to the same server ends.
            sentCookie = cookie.IsEmpty() ? server->sSession : cookie;
            serverKey = server->iID;
        }
    }

    HTTPRequest* request = nullptr;
    const char* failure = nullptr;
    switch (kind) {
        case kGet:
            request = HTTPRequest::CreateGetRequest(address, sentCookie, callback, user1, user2, bBareLineFeeds);
            failure = "Failed to create HTTP Get Request.";
            break;
        case kPost:
            request = HTTPRequest::CreateDataPostRequest(address, sentCookie, oPostBody, callback, user1, user2,
                                                         bBareLineFeeds);
            failure = "Failed to create HTTP Post Request.";
            break;
        case kFilePost:
            request = HTTPRequest::CreateFilePostRequest(address, sentCookie, *fileData, *fileName, callback, user1,
                                                         user2, bBareLineFeeds);
            failure = "Failed to create HTTP File Post Request.";
            break;
    }
    if (!request) {
        Log::Warning(Log::kNetwork, failure);
        return nullptr;
    }
    request->SetHost(host);
    request->SetPort(uint16_t(port));
    request->SetUnreachable(false);
    request->SetOwner(pNetworkManager);
    request->SetServerKey(serverKey);
    request->SetBufferPool(&oBufferPool);

    // Only plain HTTP goes out: anything else would travel unencrypted to port
    // 80, logins included.
    const int32_t scheme = address.FindFirst("://");
    if (scheme >= 0 && !(scheme == 4 && strncasecmp(address.GetBuffer(), "http", 4) == 0)) {
        Log::WarningF(Log::kLoading, "%s refused: the scheme \"%s\" is not supported.", address.GetBuffer(),
                      address.Left(uint32_t(std::min(scheme, 16))).GetBuffer());
        request->SetUnreachable(true);
        // The failure is delivered by FailRefused in a frame, so the caller's callback does not
        // run inside its own Send call.
        aRefused.Add(request);
        return request;
    }
    aQueue.Add(request);
    return request;
}

// ---- Form values ----

void HTTPConnectionManager::AppendFormEncoded(const uint8_t* bytes, uint32_t size, Buffer& out) {
    static const char kHex[] = "0123456789ABCDEF";
    // Encoded a piece at a time and appended with doubling growth: a long value
    // costs its length, where a byte-by-byte append copied the body each time.
    char piece[1024];
    uint32_t used = 0;
    for (uint32_t i = 0; i < size; ++i) {
        // One input byte can need three characters, so the piece is flushed once fewer than three
        // are free: at 1021 used there is just room for one more "%XX", which fills all 1024.
        if (used > sizeof(piece) - 3) {
            if (!EngineCore::BufferGrowth::Append(out, used, piece)) return;
            used = 0;
        }
        const uint8_t c = bytes[i];
        // These characters stand for themselves; every other byte becomes "%" and two upper-case
        // hexadecimal digits, the high half first. "a b/" gives "a%20b%2F", so a space is not
        // written as "+".
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                                c == '-' || c == '.' || c == '_' || c == '~';
        if (unreserved) {
            piece[used++] = char(c);
        } else {
            piece[used++] = '%';
            piece[used++] = kHex[c >> 4];
            piece[used++] = kHex[c & 15];
        }
    }
    if (used) EngineCore::BufferGrowth::Append(out, used, piece);
}

void HTTPConnectionManager::AddPostValue(const String& name, const String& value, unsigned long reserve) {
    // The sum is formed in 64 bits and capped at 0xFFFFFFFF, since a 32-bit sum could wrap and
    // reserve too little. It comes before the test of the name, so a call with an empty name can
    // be used just to reserve space.
    if (reserve) oPostBody.Reserve(uint32_t(std::min<uint64_t>(uint64_t(oPostBody.GetSize()) + reserve, 0xFFFFFFFFu)));
    if (name.IsEmpty()) return;
    // The separator goes before each value but the first: adding a=1 and then b=2 gives "a=1&b=2".
    // It is written unencoded, unlike an "&" within a name or value, which becomes "%26".
    if (oPostBody.GetSize()) EngineCore::BufferGrowth::Append(oPostBody, 1, "&");
    AppendFormEncoded(reinterpret_cast<const uint8_t*>(name.GetBuffer()), name.GetCharCount(), oPostBody);
    EngineCore::BufferGrowth::Append(oPostBody, 1, "=");
    AppendFormEncoded(reinterpret_cast<const uint8_t*>(value.GetBuffer()), value.GetCharCount(), oPostBody);
}

void HTTPConnectionManager::AddPostValue(const String& name, const Buffer& value, unsigned long reserve) {
    if (reserve) oPostBody.Reserve(uint32_t(std::min<uint64_t>(uint64_t(oPostBody.GetSize()) + reserve, 0xFFFFFFFFu)));
    if (name.IsEmpty()) return;
    if (oPostBody.GetSize()) EngineCore::BufferGrowth::Append(oPostBody, 1, "&");
    AppendFormEncoded(reinterpret_cast<const uint8_t*>(name.GetBuffer()), name.GetCharCount(), oPostBody);
    EngineCore::BufferGrowth::Append(oPostBody, 1, "=");
    // The value is taken by its size and encoded byte by byte, so it may hold binary data, zero
    // bytes included.
    AppendFormEncoded(value.GetData(), value.GetSize(), oPostBody);
}

void HTTPConnectionManager::AddPostValue(const String& text) {
    // The text is appended as it stands, with neither encoding nor a separator, so the caller must
    // supply both where the body needs them.
    oPostBody.AddData(text.GetCharCount(), text.GetBuffer());
}

// ---- Main-thread frame ----

uint32_t HTTPConnectionManager::GetRequestInQueueCount() const {
    uint32_t count = 0;
    for (HTTPRequest* request : aQueue)
        if (request) ++count;
    return count;
}

uint32_t HTTPConnectionManager::GetRequestInProgressCount() const {
    // Cancelled requests count as well until they are purged, so the manager is not idle while one
    // still waits in the table.
    uint32_t count = 0;
    for (HTTPRequest* request : aChannels)
        if (request) ++count;
    return count;
}

void HTTPConnectionManager::FailRefused() {
    // A reset asked for by a callback stops the loop. The requests left in aRefused are then
    // deleted by Reset without their callbacks being run.
    while (!aRefused.IsEmpty() && !bResetPending) {
        HTTPRequest* request = aRefused[0];
        // The request leaves the list before its callback runs, because that callback may queue
        // another refused request and so change the list.
        aRefused.RemoveAt(0);
        request->SetSuccess(false);
        request->SetComplete(true);
        request->ProcessRequest();
        TVX_DELETE(request);
        if (pNetworkManager && pNetworkManager->GetNetworkInfos() &&
            pNetworkManager->GetNetworkInfos()->iNetworkStatus == NetworkManager::NetworkInfos::kStatusPending)
            pNetworkManager->GetNetworkInfos()->iNetworkStatus = NetworkManager::NetworkInfos::kStatusNone;
    }
}

void HTTPConnectionManager::RunOneFrame() {
    // A callback that resets the manager is served when the frame is over: the
    // request it was called for stays alive until then.
    bInFrame = true;
    RunFrameSteps();
    // The flag must be down before Reset is called, or Reset would only postpone itself again.
    bInFrame = false;
    if (bResetPending) {
        // Both flags are read and cleared first, as the host callbacks that Reset runs may call
        // Reset once more. Requests that a callback queued after asking for the reset are deleted
        // with the rest.
        bResetPending = false;
        const bool notify = bResetNotify;
        bResetNotify = false;
        Reset(notify);
    }
}

// Runs one frame in a fixed order: refused requests are failed, channels cancelled earlier are
// purged, the live ones are processed, and at most one queued request is dispatched.
void HTTPConnectionManager::RunFrameSteps() {
    FailRefused();
    if (aQueue.IsEmpty() && GetRequestInProgressCount() == 0) {
        // Downloads that follow each other reuse their buffers; a quiet client
        // gives them back to the system.
        if (iIdleSinceTick == 0)
            iIdleSinceTick = NetworkClock::GetTickCount() | 1;
        else if (NetworkClock::GetSecondsSince(iIdleSinceTick) > kPoolIdleSeconds)
            oBufferPool.Clear();
        return;
    }
    // Zero means "not idle", which is why the tick stored above has its lowest bit set: a tick
    // count of 0 is stored as 1 and cannot be mistaken for it.
    iIdleSinceTick = 0;

    bool ended = false;
    // Purge what ended last frame. Callbacks may reset the manager: the table is
    // re-read at every step.
    for (uint32_t i = 0; i < aChannels.GetCount(); ++i) {
        HTTPRequest* request = aChannels[i];
        if (!request || !request->IsCancelled()) continue;
        // The slot is emptied and the request released under one lock, so the worker cannot pick
        // up a pointer from the table that is about to be deleted.
        oMutex.Lock();
        aChannels[i] = nullptr;
        ReleaseRequest(request);
        oMutex.Unlock();
        ended = true;
    }
    // Once a callback has asked for a reset, the remaining channels are left alone, since their
    // requests are to be released at the end of the frame.
    for (uint32_t i = 0; i < aChannels.GetCount() && !bResetPending; ++i) {
        HTTPRequest* request = aChannels[i];
        if (request && !request->IsCancelled() && ProcessChannel(i, request)) ended = true;
    }
    // Nothing is dispatched in a frame in which a request ended or was purged. A request cancelled
    // in frame 10 is purged in frame 11, and its channel can be filled in frame 12 if no other
    // ends meanwhile.
    if (!ended && !bResetPending) Dispatch();
}

// Brings the request up to date, from the host's progress callback or from the worker, and then
// decides whether it has ended. True means that the channel was cancelled. The request itself
// stays in the table until the purge of a later frame, so it may still be used after EndFailed or
// CancelHTTPConnection.
bool HTTPConnectionManager::ProcessChannel(uint32_t channel, HTTPRequest* request) {
    const int channelNumber = int(channel);
    bool current = false;  // the main side holds everything the worker published
    bool reportChanged = false;
    if (IsHostMode() && (pProgressCallback || pProgressCallbackEx)) {
        // The host receives the current values and overwrites them with its own. The plain
        // progress callback takes precedence over the extended one when both are set.
        unsigned long received = request->GetTransferred();
        unsigned long total = request->GetExpectedLength();
        bool ignored = false;
        char* data = nullptr;
        char* head = nullptr;
        const bool more = pProgressCallback ? pProgressCallback(channelNumber, &received, &total, &ignored, &data, &head)
                                            : pProgressCallbackEx(channelNumber, &received, &total, &ignored, &data,
                                                                  &head, pProgressUser);
        // The comparison must come before SetTransferred below, which overwrites the old value. A
        // changed count later restarts the idle timeout.
        reportChanged = received != request->GetTransferred();
        // A host callback that returns false declares the transfer complete. Its head and total
        // are taken only while the request has none of its own.
        request->SetComplete(!more);
        if (request->GetHead().IsEmpty() && head) request->SetHeadFromHost(head);
        if (request->HasNoLength() && total) request->SetExpectedLength(uint32_t(total));
        request->SetTransferred(uint32_t(received));
        if (received && data) request->GetResponseBody().AddData(uint32_t(received), data);
        current = true;
    } else if (IsHostMode()) {
        current = true;
    } else if (oMutex.TryLock()) {
        // Trying the lock keeps the frame from waiting for the worker. When the mutex is busy,
        // current stays false and an unfinished request is not handed to ProcessRequest this time,
        // but the time limits below still apply.
        const bool more = request->Synchronize();
        oMutex.Unlock();
        if (more) WakeWorker();
        current = true;
    }
    if (request->GetTransferred() != 0) request->SetDataSeen(true);

    const char* address = request->GetAddress().GetBuffer();
    // The branches that fail a request keep one order: the result flags are set, ProcessRequest
    // runs with them, and EndFailed closes the channel last. Swapping the first two would process
    // the request with its old result.
    if (request->IsUnreachable()) {
        request->SetSuccess(false);
        request->ProcessRequest();
        EndFailed(channel);
        return true;
    }
    if (request->GetKeptBytes() != 0 && request->HoldsDocument() &&
        request->GetResponseBody().GetSize() > iMemoryLimit) {
        // The callback keeps the bytes (a document read whole): past the limit
        // the answer cannot be held, however much more the server has. A
        // callback that takes them (a download to disk) keeps nothing.
        Log::WarningF(Log::kLoading, "%s failed: the answer exceeds the %u-byte limit for answers held in memory",
                      address, iMemoryLimit);
        // The body is emptied before ProcessRequest, so the oversized answer is not passed on in
        // part.
        request->GetResponseBody().Empty();
        request->SetSuccess(false);
        request->SetComplete(true);
        request->ProcessRequest();
        EndFailed(channel);
        return true;
    }
    if (request->IsComplete() && !request->IsSuccess()) {
        if (*request->GetFailureReason())
            Log::WarningF(Log::kLoading, "%s failed: %s", address, request->GetFailureReason());
        else
            Log::WarningF(Log::kLoading, "%s failed", address);
        request->ProcessRequest();
        EndFailed(channel);
        return true;
    }
    if (request->IsComplete()) {
        // True from ProcessRequest ends the exchange. While it returns false, the complete request
        // keeps its channel and is offered again in each frame until the idle timeout.
        if (request->ProcessRequest()) {
            CancelHTTPConnection(channelNumber);
            return true;
        }
        if (request->IdleTimeOut()) {
            // The expected length is set to what arrived, and the request is processed one last
            // time. The channel is then cancelled whatever the result.
            request->SetExpectedLength(request->GetTransferred());
            request->ProcessRequest();
            if (!request->HasNoLength()) Log::WarningF(Log::kLoading, "%s timeout", address);
            CancelHTTPConnection(channelNumber);
            return true;
        }
        return false;
    }

    // The request is not complete here, so a true result ends it only when the head is known and
    // there is either a callback or no announced length. Otherwise it goes on, and the time limits
    // below are not checked in this frame.
    if (current && request->ProcessRequest()) {
        const bool hasHead = !request->GetHead().IsEmpty();
        if ((request->HasCallback() && hasHead) || (!request->HasCallback() && hasHead && request->HasNoLength())) {
            CancelHTTPConnection(channelNumber);
            return true;
        }
        return false;
    }
    if (reportChanged) request->ResetIdleTimeOut();
    // The stall and rate limits apply to the worker's transfers only; in host mode just suspension
    // and the idle timeout can end a request from here on.
    if (!IsHostMode() && request->IsStalled(fStallSeconds)) {
        Log::WarningF(Log::kLoading, "%s failed: fewer than %u bytes in %.0f s, the server stalls", address,
                      HTTPRequest::kProgressBytes, double(fStallSeconds));
        request->SetSuccess(false);
        request->ProcessRequest();
        EndFailed(channel);
        return true;
    }
    if (!IsHostMode() && IsTooSlow(request)) {
        request->SetSuccess(false);
        request->ProcessRequest();
        EndFailed(channel);
        return true;
    }
    if ((pNetworkManager && pNetworkManager->IsSuspended()) || request->IdleTimeOut()) {
        // Only a body without a length may end by going quiet; a response that
        // stops before its head or its announced length has failed.
        if (request->HasSeenData() && !request->GetHead().IsEmpty() && request->HasNoLength() &&
            !request->IsChunked()) {
            request->SetComplete(true);
            // A quiet body without a length is first tried as complete, and counts as failed only
            // if ProcessRequest does not accept it.
            if (!request->ProcessRequest()) {
                request->SetSuccess(false);
                request->ProcessRequest();
            }
        } else {
            request->SetSuccess(false);
            request->ProcessRequest();
        }
        if (!request->HasNoLength()) Log::WarningF(Log::kLoading, "%s timeout", address);
        // EndFailed is used even when the quiet body was accepted, as it only clears a pending
        // status and cancels the channel; it does not alter the result.
        EndFailed(channel);
        return true;
    }
    return false;
}

bool HTTPConnectionManager::IsTooSlow(const HTTPRequest* request) const {
    const float seconds = request->GetSecondsSinceDispatch();
    const char* address = request->GetAddress().GetBuffer();
    // A document is judged by total time alone, however fast its bytes arrive. Other requests are
    // judged by their average rate since dispatch.
    if (request->HoldsDocument()) {
        if (seconds <= fDocumentSeconds) return false;
        Log::WarningF(Log::kLoading, "%s failed: the document is not complete after %.0f s", address,
                      double(fDocumentSeconds));
        return true;
    }
    // A minimum of 0 turns the rate check off. The grace period spares requests that are still
    // connecting or have just begun.
    if (iMinimumRate == 0 || seconds <= fRateGraceSeconds) return false;
    // The average covers the whole time since dispatch, not the last moments: 30000 bytes in 60 s
    // give 500 a second, which fails a minimum of 1000 even if the latest second was fast.
    const double average = double(request->GetMovedBytes()) / double(seconds);
    if (average >= double(iMinimumRate)) return false;
    Log::WarningF(Log::kLoading, "%s failed: %.0f bytes a second in %.0f s, below the minimum of %u", address,
                  average, double(seconds), iMinimumRate);
    return true;
}

void HTTPConnectionManager::EndFailed(uint32_t channel) {
    NetworkManager::NetworkInfos* infos = pNetworkManager ? pNetworkManager->GetNetworkInfos() : nullptr;
    // Only a pending status is cleared; another value, set by a callback for instance, is left as
    // it is.
    if (infos && infos->iNetworkStatus == NetworkManager::NetworkInfos::kStatusPending)
        infos->iNetworkStatus = NetworkManager::NetworkInfos::kStatusNone;
    if (channel < aChannels.GetCount()) CancelHTTPConnection(int(channel));
}

void HTTPConnectionManager::Dispatch() {
    if (iChannelLimit < 1 || aQueue.IsEmpty()) return;
    uint32_t channel = 0;
    while (channel < uint32_t(iChannelLimit) && channel < aChannels.GetCount() && aChannels[channel]) ++channel;
    // No channel below the limit is free, so the request keeps its place at the head of the queue.
    // A table shorter than the limit, as Reset leaves it, is no obstacle: it is extended below.
    if (channel >= uint32_t(iChannelLimit)) return;

    HTTPRequest* request = aQueue[0];
    if (IsHostMode()) {
        const char* address = request->GetAddress().GetBuffer();
        const char* headers = request->GetHeaderBlock().GetBuffer();
        const Buffer& body = request->GetRequestBody();
        // The presence of a body, not the kind of request, chooses between the get and the post
        // callback. In both cases the extended callback takes precedence over the plain one.
        if (body.GetSize() == 0) {
            if (pGetCallbackEx)
                pGetCallbackEx(int(channel), address, headers, pGetUser);
            else
                pGetCallback(int(channel), address, headers);
        } else {
            const char* bytes = reinterpret_cast<const char*>(body.GetData());
            const bool isFile = !request->GetFileName().IsEmpty();
            if (pPostCallbackEx)
                pPostCallbackEx(int(channel), address, bytes, body.GetSize(), isFile, headers, pPostUser);
            else
                pPostCallback(int(channel), address, bytes, body.GetSize(), isFile, headers);
        }
        request->SetSending(false);
    } else if (!IsRunning() && !Start()) {
        Log::Warning(Log::kNetwork, "Cannot start the HTTP worker.");
        // The request has not left aQueue yet, so the next dispatch tries to start the worker
        // again.
        return;
    }
    // The clocks are restarted before the request enters the table. Time spent in the queue thus
    // does not count against its limits, and the worker does not see it with old values.
    request->ResetIdleTimeOut();
    request->RestartProgress();
    request->MarkDispatched();
    oMutex.Lock();
    while (aChannels.GetCount() <= channel) aChannels.Add(nullptr);
    aChannels[channel] = request;
    oMutex.Unlock();
    // The request is still at index 0 even if a host callback queued others, as those are added at
    // the end. The worker is woken last, when the table already holds its new work.
    aQueue.RemoveAt(0);
    WakeWorker();
}

// ---- Ending requests ----

void HTTPConnectionManager::CancelHTTPConnection(int channel) {
    // Marks the request in a channel as cancelled without freeing it; the purge in RunFrameSteps
    // does that. Code further up the call chain can therefore go on using the request.
    if (channel < 0 || uint32_t(channel) >= aChannels.GetCount()) return;
    HTTPRequest* request = aChannels[uint32_t(channel)];
    // A second cancel does nothing, so the host is told once for each request. For an empty
    // channel the host is still notified.
    if (request && request->IsCancelled()) return;
    if (request) {
        NetworkManager::NetworkInfos* infos = pNetworkManager ? pNetworkManager->GetNetworkInfos() : nullptr;
        if (infos && pNetworkManager->GetClientType() != 0 && !request->GetCookie().IsEmpty() &&
            request->GetServerKey() != 0) {
            NetworkManager::ServerInfos* server = infos->oHTTPServers.GetValue(request->GetServerKey());
            // The cookie the request holds at its end becomes the server's session, which Queue
            // sends with later requests that bring none of their own.
            if (server) server->sSession = request->GetCookie();
        }
        request->SetCancelled(true);
    }
    NotifyHostCancel(channel);
}

void HTTPConnectionManager::NotifyHostCancel(int channel) {
    if (pCancelCallbackEx)
        pCancelCallbackEx(channel, pCancelUser);
    else if (pCancelCallback)
        pCancelCallback(channel);
}

void HTTPConnectionManager::ReleaseRequest(HTTPRequest* request) {
    if (!request) return;
    // The callers hold oMutex, so the question whether the worker holds the request and the action
    // that follows form one step. In either case the caller must drop its pointer, as the request
    // may already be gone.
    if (request->IsWorkerHeld()) {
        // The worker is connecting it outside the mutex: it destroys it on return.
        request->SetCancelled(true);
        request->SetAbandoned(true);
    } else {
        TVX_DELETE(request);
    }
}

void HTTPConnectionManager::Reset(bool notify) {
    if (bInFrame) {
        bResetPending = true;
        // Several resets in one frame merge into one, and the host is notified if at least one of
        // them asked for it.
        bResetNotify = bResetNotify || notify;
        return;
    }
    for (HTTPRequest* request : aQueue) TVX_DELETE(request);
    aQueue.RemoveAll(true);
    for (HTTPRequest* request : aRefused) TVX_DELETE(request);
    aRefused.RemoveAll(true);
    oMutex.Lock();
    // The count is kept because the table is empty by the time the host is notified. With four
    // channels it hears of 0 to 3, whether or not they held a request.
    const uint32_t count = aChannels.GetCount();
    for (HTTPRequest* request : aChannels) ReleaseRequest(request);
    // The table shrinks to no entries at all, and Dispatch adds slots again as it needs them. The
    // form body, the callbacks and the buffer pool are not touched by a reset.
    aChannels.RemoveAll(true);
    oMutex.Unlock();
    // The host hears of every channel after the table is empty, so that it may
    // call back into the manager.
    if (notify)
        for (uint32_t i = 0; i < count; ++i) NotifyHostCancel(int(i));
}

// ---- Host mode setters ----

void HTTPConnectionManager::SetHTTPGetCallback(GetCallback callback, bool bareLineFeeds) {
    pGetCallback = callback;
    // The four get and post setters share this flag, so the last call decides for both kinds.
    // Queue reads it when it creates a request, and those already queued keep the value they were
    // made with.
    bBareLineFeeds = bareLineFeeds;
}

void HTTPConnectionManager::SetHTTPPostCallback(PostCallback callback, bool bareLineFeeds) {
    pPostCallback = callback;
    bBareLineFeeds = bareLineFeeds;
}

void HTTPConnectionManager::SetHTTPGetCallbackEx(GetCallbackEx callback, bool bareLineFeeds, void* user) {
    // An extended callback set here is used instead of the plain one until it is set to null;
    // setting the plain one does not remove it.
    pGetCallbackEx = callback;
    bBareLineFeeds = bareLineFeeds;
    pGetUser = user;
}

void HTTPConnectionManager::SetHTTPPostCallbackEx(PostCallbackEx callback, bool bareLineFeeds, void* user) {
    pPostCallbackEx = callback;
    bBareLineFeeds = bareLineFeeds;
    pPostUser = user;
}

void HTTPConnectionManager::SetHTTPProgressCallbackEx(ProgressCallbackEx callback, void* user) {
    pProgressCallbackEx = callback;
    // The user pointer is stored as given and handed back with each call, so what it points to
    // must live as long as the callback is set.
    pProgressUser = user;
}

void HTTPConnectionManager::SetHTTPCancelCallbackEx(CancelCallbackEx callback, void* user) {
    // This one takes precedence over the plain cancel callback. It can be called from the
    // destructor too, so its user data must outlive the manager unless the callback is removed
    // first.
    pCancelCallbackEx = callback;
    pCancelUser = user;
}

void HTTPConnectionManager::SetHTTPOpenUrlTargetCallbackEx(OpenUrlCallbackEx callback, void* user) {
    pOpenUrlCallbackEx = callback;
    pOpenUrlUser = user;
}

}  // namespace ClientCore
}  // namespace Tarvex
