// HTTPConnectionManager: runs every HTTP exchange of the client.
//
// Callers queue requests with a data callback; each frame the main thread
// (RunOneFrame) hands at most one queued request to a free channel, feeds the
// received bytes to the callbacks and ends finished, failed and idle requests.
// A worker thread (Run) connects, sends and receives for every channel with one
// poll. When the host application registers its own HTTP callbacks (host mode)
// requests go to the host instead and the host is polled for progress.
//
// Promises:
// - The main thread never waits for the worker: it takes the worker's data with
//   a try-lock, and the worker holds the mutex only to read the channel table and
//   hand data over, never across a name lookup, a connect, a proxy exchange or
//   a poll. A request the main thread ends while the worker is connecting it is
//   destroyed by the worker when it returns.
// - Data callbacks run on the main thread only, from RunOneFrame.
// - Only "http://" addresses and addresses without a scheme go out; any other
//   scheme ends its request with size -2 in the next frame, without a connection.
// - Form values are percent-encoded (RFC 3986 unreserved bytes stay).
// - No peer holds a channel for ever: a request that moves fewer than
//   HTTPRequest::kProgressBytes within the stall deadline (30 s by default) is
//   ended with a log line, however often its server sends a byte.
// - Nor for long at a crawl: a document (a response whose callback keeps the
//   bytes in memory) that is not complete within the document deadline (120 s
//   by default), and a download (whose callback takes the bytes as they come)
//   that has averaged less than the minimum rate (1 KiB/s by default) from
//   its dispatch once the rate's grace (60 s by default) is over, are ended
//   with a log line.
// - A response whose callback keeps the bytes in memory (a document, not a
//   download that streams to disk) ends, with a log line, once more than the
//   memory limit (64 MiB by default) waits in it.
// - Body buffers of ended exchanges, and those a block callback took and gives
//   back (KeepBlock), are kept for the next ones (a few hold limits at most, see
//   HTTPBufferPool) and freed once no exchange has run for kPoolIdleSeconds.
// - OpenURL starts the launcher with an argument vector, never a shell, and only
//   for web addresses and files inside the engine's own folders.
#pragma once

#include <atomic>
#include <cstdint>

#include "ClientCore/Network/HTTP/HTTPBufferPool.h"
#include "ClientCore/Network/HTTP/HTTPRequest.h"
#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/Thread.h"

namespace Tarvex {
namespace ClientCore {

class NetworkManager;

class HTTPConnectionManager : public EngineCore::Thread {
public:
    using String = EngineCore::String;
    using Buffer = EngineCore::Buffer;
    using DataCallback = HTTPRequest::DataCallback;
    using BlockCallback = HTTPRequest::BlockCallback;

    // Host mode callbacks.
    using GetCallback = bool (*)(int channel, const char* address, const char* headers);
    using PostCallback = bool (*)(int channel, const char* address, const char* body, unsigned long size, bool isFile,
                                  const char* headers);
    using ProgressCallback = bool (*)(int channel, unsigned long* received, unsigned long* total, bool* ignored,
                                      char** data, char** head);
    using CancelCallback = bool (*)(int channel);
    using OpenUrlCallback = void (*)(const char* address, const char* target);
    using GetCallbackEx = bool (*)(int channel, const char* address, const char* headers, void* user);
    using PostCallbackEx = bool (*)(int channel, const char* address, const char* body, unsigned long size,
                                    bool isFile, const char* headers, void* user);
    using ProgressCallbackEx = bool (*)(int channel, unsigned long* received, unsigned long* total, bool* ignored,
                                        char** data, char** head, void* user);
    using CancelCallbackEx = bool (*)(int channel, void* user);
    using OpenUrlCallbackEx = void (*)(const char* address, const char* target, void* user);

    // Starts the system's opener; argv is null-terminated. True when it started.
    using URLLauncher = bool (*)(const char* const* argv);

    static constexpr int16_t kMaximumChannels = 8;
    static constexpr int32_t kPollMilliseconds = 100;
    static constexpr int32_t kIdleSleepStartMilliseconds = 10;
    static constexpr int32_t kIdleSleepMaximumMilliseconds = 500;
    static constexpr const char* kLauncher = "xdg-open";
    static constexpr float kDefaultStallSeconds = 30.0f;
    static constexpr float kDefaultDocumentSeconds = 120.0f;
    static constexpr uint32_t kDefaultMinimumRate = 1024;  // bytes a second
    static constexpr float kDefaultRateGraceSeconds = 60.0f;
    static constexpr uint32_t kDefaultMemoryLimit = 64u << 20;
    static constexpr float kPoolIdleSeconds = 5.0f;

    HTTPConnectionManager();
    // Stops the worker, cancels every channel (storing cookies and telling the
    // host) and destroys every request.
    ~HTTPConnectionManager() override;

    // The network manager supplies the client type, the HTTP server table, the
    // network status and the suspended flag; not owned.
    void SetNetworkManager(NetworkManager* manager) { pNetworkManager = manager; }
    NetworkManager* GetNetworkManager() const { return pNetworkManager; }

    // The number of channels that may carry requests (clamped to 1..8); the
    // table grows to as many slots.
    void SetChannelLimit(int16_t limit);
    int16_t GetChannelLimit() const { return iChannelLimit; }
    // Seconds a request may go without progress before it fails (at least 1).
    void SetStallSeconds(float seconds) { fStallSeconds = seconds < 1.0f ? 1.0f : seconds; }
    float GetStallSeconds() const { return fStallSeconds; }
    // Seconds a document request may take in all (at least 1).
    void SetDocumentSeconds(float seconds) { fDocumentSeconds = seconds < 1.0f ? 1.0f : seconds; }
    float GetDocumentSeconds() const { return fDocumentSeconds; }
    // Bytes a second a download must average from its dispatch, checked once
    // `graceSeconds` (at least 1) have passed; 0 for no minimum.
    void SetMinimumRate(uint32_t bytesPerSecond, float graceSeconds) {
        iMinimumRate = bytesPerSecond;
        fRateGraceSeconds = graceSeconds < 1.0f ? 1.0f : graceSeconds;
    }
    uint32_t GetMinimumRate() const { return iMinimumRate; }
    float GetRateGraceSeconds() const { return fRateGraceSeconds; }
    // The most bytes a data callback may leave in a response before it fails.
    void SetMemoryLimit(uint32_t bytes) { iMemoryLimit = bytes; }
    uint32_t GetMemoryLimit() const { return iMemoryLimit; }

    // ---- Queueing (main thread) ----
    void SendGetMessage(String address, String cookie, DataCallback callback, void* user1, void* user2);
    // Sends the pending form body and empties it.
    void SendPostMessage(String address, String cookie, DataCallback callback, void* user1, void* user2);
    void SendBuffer(String address, String cookie, const Buffer& fileData, const String& fileName,
                    DataCallback callback, void* user1, void* user2);
    // As SendGetMessage and SendPostMessage, with a callback that may take the
    // received blocks whole instead of copying their bytes (a download to disk).
    void SendGetForBlocks(String address, String cookie, BlockCallback callback, void* user1, void* user2);
    void SendPostForBlocks(String address, String cookie, BlockCallback callback, void* user1, void* user2);

    // ---- Pending form body ----
    // Appends "name=value" (percent-encoded, "&" between pairs); reserves
    // `reserve` more bytes first when not 0; an empty name appends nothing.
    void AddPostValue(const String& name, const String& value, unsigned long reserve);
    void AddPostValue(const String& name, const Buffer& value, unsigned long reserve);
    // Appends the text as it is, with no separator.
    void AddPostValue(const String& text);
    void ClearPostBuffer() { oPostBody.SetDataSize(0); }
    const Buffer& GetPostBuffer() const { return oPostBody; }

    // Main-thread step: purge, process, dispatch.
    void RunOneFrame();
    // Ends the request of a channel (which must lie within the table).
    void CancelHTTPConnection(int channel);
    // Destroys every request without a data callback; `notify` tells the host.
    void Reset(bool notify);
    // Opens an address in the user's browser or the host's.
    void OpenURL(const String& address, const String& target);

    uint32_t GetRequestInQueueCount() const;
    uint32_t GetRequestInProgressCount() const;
    // Body buffers kept for the next exchanges.
    uint32_t GetPooledBufferCount() const { return oBufferPool.GetCount(); }
    // Takes back a block a block callback took (its bytes used up) for the next
    // exchanges' receives; `block` ends empty (freed when the pool has no room).
    // Any thread.
    void KeepBlock(Buffer& block) { oBufferPool.Give(block); }

    // ---- Host mode ----
    void SetHTTPGetCallback(GetCallback callback, bool bareLineFeeds);
    void SetHTTPPostCallback(PostCallback callback, bool bareLineFeeds);
    void SetHTTPProgressCallback(ProgressCallback callback) { pProgressCallback = callback; }
    void SetHTTPCancelCallback(CancelCallback callback) { pCancelCallback = callback; }
    void SetHTTPOpenUrlTargetCallback(OpenUrlCallback callback) { pOpenUrlCallback = callback; }
    void SetHTTPGetCallbackEx(GetCallbackEx callback, bool bareLineFeeds, void* user);
    void SetHTTPPostCallbackEx(PostCallbackEx callback, bool bareLineFeeds, void* user);
    void SetHTTPProgressCallbackEx(ProgressCallbackEx callback, void* user);
    void SetHTTPCancelCallbackEx(CancelCallbackEx callback, void* user);
    void SetHTTPOpenUrlTargetCallbackEx(OpenUrlCallbackEx callback, void* user);
    bool IsHostMode() const {
        return (pGetCallback && pPostCallback) || (pGetCallbackEx && pPostCallbackEx);
    }

    // Replaces the opener (null restores posix_spawnp of xdg-open); for tests.
    static void SetURLLauncher(URLLauncher launcher);
    // Percent-encodes every byte but the RFC 3986 unreserved ones.
    static void AppendFormEncoded(const uint8_t* bytes, uint32_t size, Buffer& out);

protected:
    int32_t Run() override;

private:
    HTTPConnectionManager(const HTTPConnectionManager&) = delete;
    HTTPConnectionManager& operator=(const HTTPConnectionManager&) = delete;

    // Creates, checks and queues a request (the Send operations); the request
    // queued (or refused), null when none was made.
    enum RequestKind { kGet, kPost, kFilePost };
    HTTPRequest* Queue(RequestKind kind, const String& address, const String& cookie, const Buffer* fileData,
                       const String* fileName, DataCallback callback, void* user1, void* user2);
    void RunFrameSteps();
    // Ends requests whose scheme was refused: the callback sees -2.
    void FailRefused();
    // One channel's step of RunOneFrame; true when it ended the request.
    bool ProcessChannel(uint32_t channel, HTTPRequest* request);
    // Whether an incomplete request has run past its overall deadline or below
    // the minimum rate (logged).
    bool IsTooSlow(const HTTPRequest* request) const;
    // Ends an exchange after a failure.
    void EndFailed(uint32_t channel);
    void Dispatch();
    void NotifyHostCancel(int channel);
    // Destroys a request the table no longer holds (the worker does it when it
    // holds the request). Mutex held.
    void ReleaseRequest(HTTPRequest* request);
    void WakeWorker();
    // Opens an address with the system's opener, within the rules.
    void OpenBySystem(const String& address);

    EngineCore::Array<HTTPRequest*> aChannels;
    EngineCore::Array<HTTPRequest*> aQueue;
    EngineCore::Array<HTTPRequest*> aRefused;
    NetworkManager* pNetworkManager = nullptr;

    GetCallback pGetCallback = nullptr;
    PostCallback pPostCallback = nullptr;
    ProgressCallback pProgressCallback = nullptr;
    CancelCallback pCancelCallback = nullptr;
    OpenUrlCallback pOpenUrlCallback = nullptr;
    GetCallbackEx pGetCallbackEx = nullptr;
    PostCallbackEx pPostCallbackEx = nullptr;
    ProgressCallbackEx pProgressCallbackEx = nullptr;
    CancelCallbackEx pCancelCallbackEx = nullptr;
    OpenUrlCallbackEx pOpenUrlCallbackEx = nullptr;
    void* pGetUser = nullptr;
    void* pPostUser = nullptr;
    void* pProgressUser = nullptr;
    void* pCancelUser = nullptr;
    void* pOpenUrlUser = nullptr;
    bool bBareLineFeeds = false;
    bool bInFrame = false;
    bool bResetPending = false;
    bool bResetNotify = false;

    Buffer oPostBody;
    HTTPBufferPool oBufferPool;
    uint64_t iIdleSinceTick = 0;  // main thread: when the last exchange ended (0: busy)
    int16_t iChannelLimit = 1;
    float fStallSeconds = kDefaultStallSeconds;
    float fDocumentSeconds = kDefaultDocumentSeconds;
    uint32_t iMinimumRate = kDefaultMinimumRate;
    float fRateGraceSeconds = kDefaultRateGraceSeconds;
    uint32_t iMemoryLimit = kDefaultMemoryLimit;
    int32_t iSleepMilliseconds = kIdleSleepStartMilliseconds;  // worker only
    int iWakeDescriptor = -1;  // eventfd that cuts the worker's poll short
    // Guards the channel table and the requests' shared sides.
    mutable EngineCore::Thread::Mutex oMutex;

    static std::atomic<URLLauncher> pLauncher;
};

}  // namespace ClientCore
}  // namespace Tarvex
