// HTTPRequest: one HTTP/1.0 exchange (a GET, a form POST or a multipart file
// POST) over the NetworkRequest it derives from.
//
// The whole outgoing message is built at creation. The connection manager's
// worker sends it and receives the response; the main thread hands the body to
// the data callback. The request keeps three layers so that neither thread ever
// waits on the other for long:
//  - worker side (socket, transfer buffer, head split): touched by the worker
//    alone, outside any lock (WorkerConnect, WorkerSend, WorkerReceive);
//  - shared side: what the worker publishes and the main thread takes, both
//    under the manager's mutex (Publish, Synchronize); buffers move whole by
//    swap, never by copy, and what is published stays there until the main
//    thread takes it; bytes received behind untaken ones follow at the next
//    hand-over, in order; while a block taker is busy (see BlockCallback)
//    nothing new is published, so its next block holds all that came;
//  - main side (head, response body, flags, callback bookkeeping): the main
//    thread's alone (ProcessRequest, the manager's frame step, host mode).
// The idle timer is an atomic tick on the network clock, restarted by both.
//
// Bounds: a head larger than kMaximumHeadSize ends the exchange as not a
// success; body bytes past the announced Content-Length are dropped; a peer that
// closes before the head, or before the announced length, ends it as not a
// success too. A head that is not a success ends the exchange at once (its body
// is never delivered), and so does a malformed Content-Length (negative, not a
// number, past 32 bits). A chunked body is decoded as it arrives; malformed
// framing, or a close before its last chunk, fails the exchange. Progress (at
// least kProgressBytes sent or received, the head, the end) is timed apart
// from the idle timer, so a server that drips bytes cannot hold a channel
// (IsStalled); the connection manager also bounds what a callback keeps.
#pragma once

#include <atomic>
#include <cstdint>

#include "ClientCore/Network/HTTP/HTTPBufferPool.h"
#include "ClientCore/Network/HTTP/HTTPChunkedDecoder.h"
#include "ClientCore/Network/NetworkRequest.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/String.h"

namespace Tarvex {
namespace ClientCore {

class HTTPRequest : public NetworkRequest {
public:
    // data, size, total, complete, head, user1, user2. Results: 0 finished, -2
    // cannot be processed, -1 and -16 keep the bytes, any other value takes them.
    using DataCallback = int (*)(const char* data, unsigned long size, unsigned long total, bool complete,
                                 const char* head, void* user1, void* user2);
    // The data callback's second form: the same arguments and results, and the
    // block that holds the bytes (null when there are none). A callback that
    // takes the bytes may take the block's storage with them, leaving an empty
    // block of its own in its place (Buffer::Swap): the bytes then change hands
    // without a copy. One that keeps them (-1, -16) leaves the block as it is.
    // -16 here means "busy, offer it again": the same block comes back next
    // frame while later bytes gather on the worker's side (never copied behind
    // it), and the exchange counts as alive (its idle timer restarts; the stall
    // deadline still ends it when the worker can hold no more for that long).
    using BlockCallback = int (*)(const char* data, unsigned long size, unsigned long total, bool complete,
                                  const char* head, void* user1, void* user2, EngineCore::Buffer* block);

    static constexpr int kResultFinished = 0;
    static constexpr int kResultNotTaken = -1;
    static constexpr int kResultFailed = -2;
    static constexpr int kResultWait = -16;
    static constexpr unsigned long kSizeFailed = 0xFFFFFFFEul;
    static constexpr uint32_t kTransferReserve = 1u << 20;
    static constexpr uint32_t kMaximumHeadSize = 64u * 1024u;
    // Body bytes the worker keeps before it stops reading until the main thread
    // has taken the previous ones: as much as a fast connection (4 GB/s on
    // loopback) brings between two slow frames (4 ms), so that the worker never
    // idles. The worker and shared sides of a channel hold at most two of these
    // (plus a receive's margin); the main side is bounded by the manager's
    // memory limit.
    static constexpr uint32_t kPendingLimit = 24u << 20;
    // Idle limits in seconds (see IdleTimeOut).
    static constexpr float kIdleNoHead = 20.0f;
    static constexpr float kIdleComplete = 2.0f;
    static constexpr float kIdleNoLength = 1.0f;
    static constexpr float kIdleWithLength = 20.0f;
    // Bytes that count as progress for the stall deadline.
    static constexpr uint32_t kProgressBytes = 1024;

    // Each builds the whole message; null when the texts would inject headers or
    // memory is short.
    static HTTPRequest* CreateGetRequest(const EngineCore::String& address, const EngineCore::String& cookie,
                                         DataCallback callback, void* user1, void* user2, bool bareLineFeeds);
    static HTTPRequest* CreateDataPostRequest(const EngineCore::String& address, const EngineCore::String& cookie,
                                              const EngineCore::Buffer& body, DataCallback callback, void* user1,
                                              void* user2, bool bareLineFeeds);
    static HTTPRequest* CreateFilePostRequest(const EngineCore::String& address, const EngineCore::String& cookie,
                                              const EngineCore::Buffer& fileData, const EngineCore::String& fileName,
                                              DataCallback callback, void* user1, void* user2, bool bareLineFeeds);
    // Use the Create operations; public only for the engine's allocator.
    HTTPRequest();
    ~HTTPRequest();

    // ---- Worker thread, no lock held ----
    // Advances the connection: starts it (name lookup included) or finishes a
    // started one without waiting. False once it failed.
    bool WorkerConnect();
    // The socket to poll and the events wanted; -1 when there is nothing to wait for.
    int WorkerPollSocket(short* events) const;
    // Sends the next piece (at most 16 KiB); false on a broken connection.
    bool SendRequest();
    // Reads what is waiting; true when the response is complete or not a success.
    bool ReceiveRequest();
    // Treats `size` bytes as received from the server (the receive path without a
    // socket; also what ReceiveRequest runs on what it read).
    bool ConsumeReceived(const uint8_t* data, uint32_t size);
    // The peer closed: settles the response as complete or failed.
    void ConsumePeerClosed();
    // Gives up on a broken socket: closes it; the idle timer ends the exchange.
    void WorkerAbandonSocket();
    bool IsWorkerDone() const { return ePhase == kPhaseDone; }

    // ---- Under the manager's mutex ----
    // Worker: moves the new body bytes and the response state to the shared side.
    void Publish();
    // Main thread: takes the shared side into the main side; true when the worker
    // holds more bytes back (wake it so it hands them over).
    bool Synchronize();
    // Whether the worker holds the request outside the mutex, and whether the
    // main thread gave it up meanwhile (the worker then destroys it).
    bool IsWorkerHeld() const { return bWorkerHeld; }
    void SetWorkerHeld(bool held) { bWorkerHeld = held; }
    bool IsAbandoned() const { return bAbandoned; }
    void SetAbandoned(bool abandoned) { bAbandoned = abandoned; }

    // ---- Main thread ----
    // Offers the body to the data callback and applies its result; true when the
    // exchange has ended.
    bool ProcessRequest();
    // True when the request has made no progress for its limit.
    bool IdleTimeOut() const;
    // Restarts the idle timer (any thread).
    void ResetIdleTimeOut();
    // True when the response is not complete and less than kProgressBytes came
    // (or went) in the last `seconds`.
    bool IsStalled(float seconds) const;
    // Restarts the stall deadline (the connection manager, at dispatch).
    void RestartProgress();
    // Starts the overall clock and the byte count of the exchange (the
    // connection manager, at dispatch).
    void MarkDispatched();
    // Seconds since dispatch, and bytes sent and received since (head included).
    float GetSecondsSinceDispatch() const;
    uint64_t GetMovedBytes() const { return iMovedBytes.load(std::memory_order_acquire); }
    // Whether the data callback keeps the body whole in memory (a document: it
    // last answered "not taken" or "wait"), rather than taking it as it comes.
    bool HoldsDocument() const {
        return iLastResult == kResultNotTaken || (iLastResult == kResultWait && !pBlockCallback);
    }
    // Why the worker failed the response ("" when it did not say).
    const char* GetFailureReason() const { return pFailureReason; }
    // The body is chunked (decoded before it reaches the callback).
    bool IsChunked() const { return bChunked; }
    // Copies the HTTP fields of a request that is not running (not the connection).
    void Copy(const HTTPRequest& other);

    const EngineCore::String& GetAddress() const { return sAddress; }
    const EngineCore::String& GetHostLine() const { return sHostLine; }
    const EngineCore::String& GetHeaderBlock() const { return sHeaderBlock; }
    const EngineCore::Buffer& GetRequestBody() const { return oRequestBody; }
    const EngineCore::String& GetFileName() const { return sFileName; }
    DataCallback GetDataCallback() const { return pCallback; }
    // Replaces the data callback by the block form (the connection manager, at creation).
    void SetBlockCallback(BlockCallback callback) {
        pCallback = nullptr;
        pBlockCallback = callback;
    }
    BlockCallback GetBlockCallback() const { return pBlockCallback; }
    // Whether a data callback of either form takes the body.
    bool HasCallback() const { return pCallback || pBlockCallback; }
    const EngineCore::String& GetHead() const { return sHead; }
    const EngineCore::String& GetCookie() const { return sCookie; }
    EngineCore::Buffer& GetResponseBody() { return oResponseBody; }
    uint32_t GetExpectedLength() const { return iExpectedLength; }
    void SetExpectedLength(uint32_t length) { iExpectedLength = length; }
    bool HasNoLength() const { return bNoLength; }
    bool IsComplete() const { return bComplete; }
    void SetComplete(bool complete) { bComplete = complete; }
    bool IsSuccess() const { return bSuccess; }
    void SetSuccess(bool success) { bSuccess = success; }
    bool HasSeenData() const { return bDataSeen; }
    void SetDataSeen(bool seen) { bDataSeen = seen; }
    uint32_t GetTransferred() const { return iTransferred; }
    void SetTransferred(uint32_t count) { iTransferred = count; }
    int GetLastResult() const { return iLastResult; }
    // Bytes the data callback left in the response body at its last call.
    uint32_t GetKeptBytes() const { return iKeptBytes; }
    uint32_t GetServerKey() const { return iServerKey; }
    void SetServerKey(uint32_t key) { iServerKey = key; }
    bool IsSending() const { return bSending; }
    void SetSending(bool sending) { bSending = sending; }
    // Where the body buffers come from and go back to (null: allocated and freed
    // with the request); must outlive the request.
    void SetBufferPool(HTTPBufferPool* pool) { pBufferPool = pool; }
    // Host mode: the head reported by the host, read as a response head would be.
    void SetHeadFromHost(const char* head);

private:
    enum Phase : uint8_t { kPhaseIdle, kPhaseConnecting, kPhaseConnected, kPhaseDone };

    HTTPRequest(const HTTPRequest&) = delete;
    HTTPRequest& operator=(const HTTPRequest&) = delete;
    // Address, host line, callback and user values; false when the address is unsafe.
    bool Init(const EngineCore::String& address, DataCallback callback, void* user1, void* user2);
    // Builds the message from the header block and request body.
    bool BuildMessage(bool post);
    // Adds body bytes (cut at the announced length) to the worker's pending bytes.
    void AddBodyBytes(const uint8_t* data, uint32_t size);
    // The worker's response state; `reason` is a static text for the log.
    void FailResponse(const char* reason = "");
    // Worker: counts bytes towards the stall deadline.
    void NoteProgress(uint32_t bytes);
    void MarkProgress();
    void ReadCookie();

    // Creation-time, read by both threads.
    EngineCore::String sAddress;
    EngineCore::String sHostLine;
    EngineCore::String sHeaderBlock;
    EngineCore::Buffer oRequestBody;
    EngineCore::String sFileName;
    DataCallback pCallback = nullptr;
    BlockCallback pBlockCallback = nullptr;
    void* pUser1 = nullptr;
    void* pUser2 = nullptr;
    HTTPBufferPool* pBufferPool = nullptr;

    // Worker side.
    Phase ePhase = kPhaseIdle;
    bool bSending = false;
    EngineCore::Buffer oTransfer;  // the message, then the receive space (kTransferReserve) until the head
    EngineCore::Buffer oPending;   // body bytes not yet published
    EngineCore::String sWorkerHead;
    bool bWorkerHead = false;
    uint32_t iHeadScanned = 0;  // head bytes already searched for the empty line
    bool bWorkerComplete = false;
    bool bWorkerSuccess = true;
    bool bWorkerNoLength = false;
    uint32_t iWorkerExpected = 0;
    uint32_t iWorkerTransferred = 0;
    bool bWorkerChunked = false;
    HTTPChunkedDecoder oChunks;
    uint32_t iProgressBytes = 0;  // since the last progress mark
    const char* pWorkerFailure = "";

    // Shared side (manager's mutex).
    bool bWorkerHeld = false;
    bool bAbandoned = false;
    EngineCore::Buffer oShared;
    EngineCore::String sSharedHead;
    bool bSharedHead = false;
    bool bSharedMore = false;
    bool bSharedHold = false;  // the block taker is busy: publish nothing new
    bool bSharedComplete = false;
    bool bSharedSuccess = true;
    bool bSharedNoLength = false;
    uint32_t iSharedExpected = 0;
    uint32_t iSharedTransferred = 0;
    bool bSharedChunked = false;
    const char* pSharedFailure = "";

    // Main side.
    EngineCore::String sHead;
    EngineCore::Buffer oResponseBody;
    EngineCore::String sCookie;
    uint32_t iExpectedLength = 0;
    uint32_t iTransferred = 0;
    uint32_t iServerKey = 0;
    int iLastResult = 0;
    uint32_t iKeptBytes = 0;
    bool bNoLength = false;
    bool bComplete = false;
    bool bSuccess = true;
    bool bDataSeen = false;
    bool bChunked = false;
    const char* pFailureReason = "";
    std::atomic<uint64_t> iIdleStartTick{0};
    std::atomic<uint64_t> iProgressTick{0};
    std::atomic<uint64_t> iDispatchTick{0};
    std::atomic<uint64_t> iMovedBytes{0};  // the worker adds, the main thread reads
};

}  // namespace ClientCore
}  // namespace Tarvex
