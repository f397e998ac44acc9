// NetworkRequest: one IPv4 TCP connection of the client, or the listening socket
// of the multiplayer server mode.
//
// Connecting resolves the peer (a dotted address is never looked up), tries it
// directly and, when that fails and the owner names a SOCKS proxy, connects
// through the proxy with a SOCKS 4 CONNECT. It comes in two forms: Connect
// blocks until the outcome; StartConnect and FinishConnect run the same steps
// without ever blocking longer than the wait they are given, so workers are
// never stuck in a handshake. The proxy's reply is awaited at most
// GetProxyTimeout seconds on the network clock; a proxy that closes fails at once.
//
// The socket is shared with the receiving and sending halves, which this class
// owns; every connect stores the new descriptor into both and every close -1.
// A request is driven by one worker thread at a time; the cancelled and
// unreachable flags are atomics that other threads may read and set.
#pragma once

#include <netinet/in.h>

#include <atomic>
#include <cstdint>

#include "EngineCore/LowLevel/Core/String.h"

namespace Tarvex {
namespace ClientCore {

class NetworkManager;
class NetworkRequestInput;
class NetworkRequestOutput;

class NetworkRequest {
public:
    // FinishConnect's answers.
    enum ConnectResult : int32_t { kConnectFailed = -1, kConnectPending = 0, kConnectDone = 1 };

    static constexpr float kDefaultProxyTimeout = 10.0f;  // seconds
    static constexpr uint32_t kAnyAddress = INADDR_ANY;
    static constexpr uint8_t kSocksGranted = 0x5A;
    static constexpr const char* kProxyDeniedWarning = "Proxy NetworkRequest Denied";

    NetworkRequest();
    ~NetworkRequest();

    // The owner supplies the proxy settings, the wake-up callback and takes the
    // pending warning; not owned, may be null.
    void SetOwner(NetworkManager* owner) { pOwner = owner; }
    NetworkManager* GetOwner() const { return pOwner; }
    void SetHost(const EngineCore::String& host) { sHost = host; }
    const EngineCore::String& GetHost() const { return sHost; }
    void SetPort(uint16_t port) { iPort = port; }
    uint16_t GetPort() const { return iPort; }
    int GetSocket() const { return iSocket; }
    bool IsConnected() const { return iSocket != -1 && eState == kStateConnected; }
    // Whether a started connection waits for the proxy's reply (the socket is then
    // polled for reading, not writing).
    bool IsAwaitingProxyReply() const { return eState == kStateProxyExchange; }
    NetworkRequestInput* GetInput() const { return pInput; }
    NetworkRequestOutput* GetOutput() const { return pOutput; }

    bool IsCancelled() const { return bCancelled.load(std::memory_order_acquire); }
    void SetCancelled(bool cancelled) { bCancelled.store(cancelled, std::memory_order_release); }
    bool IsUnreachable() const { return bUnreachable.load(std::memory_order_acquire); }
    void SetUnreachable(bool unreachable) { bUnreachable.store(unreachable, std::memory_order_release); }

    void SetProxyTimeout(float seconds) { fProxyTimeout = seconds; }
    float GetProxyTimeout() const { return fProxyTimeout; }

    // Resolves the peer (or, with `proxy` and a proxy set, the proxy) into the
    // socket address; false when the host is empty, the port 0 or the name does
    // not resolve (the address is then left as it was).
    bool InitAddress(bool proxy);

    // Opens the connection, directly or through the proxy; blocks until done.
    bool Connect();
    // Starts connecting without blocking; false when it failed already (an
    // empty host or port 0 sets unreachable at once).
    bool StartConnect();
    // Advances a started connection, waiting at most `waitMilliseconds` for the
    // socket; kConnectPending until the outcome is known.
    ConnectResult FinishConnect(int32_t waitMilliseconds);
    // Runs the SOCKS 4 exchange on a socket connected to the proxy (host and port
    // still name the real peer); blocks at most the proxy timeout.
    bool ConnectToProxy();
    // Stop, then Connect.
    bool Reconnect();
    // Shuts down and closes the socket when it is open.
    void Stop();
    void Disconnect() { Stop(); }

    // Takes a connected socket (one a listener accepted); closes any socket held.
    void AdoptSocket(int socket);

    // Opens a listening socket on `port` at `localAddress` (every local address by
    // default); false, with a logged warning, for port 0 or a system refusal.
    bool CreateHost(uint16_t port, uint32_t localAddress = kAnyAddress);

    // Whether the socket becomes readable (writable) within the wait.
    bool WaitForRead(int32_t waitMilliseconds) const;
    bool WaitForWrite(int32_t waitMilliseconds) const;

    // Whether an errno only asks to try again later.
    static bool IsRetryError(int error);

private:
    enum State : uint8_t {
        kStateIdle,
        kStateDirect,         // connecting to the peer
        kStateProxy,          // connecting to the proxy
        kStateProxyExchange,  // awaiting the proxy's reply
        kStateConnected,
        kStateFailed,
    };

    NetworkRequest(const NetworkRequest&) = delete;
    NetworkRequest& operator=(const NetworkRequest&) = delete;

    // Opens a non-blocking socket and starts connecting it to oAddress; false,
    // with no socket left open, when that failed already.
    bool OpenAndStartConnect(bool noDelay);
    // Moves on to the proxy after the direct attempt failed.
    bool StartProxy();
    // Sends the SOCKS request, retrying on a full socket; then awaits the reply.
    bool BeginProxyExchange();
    ConnectResult ProxyStep(int32_t waitMilliseconds);
    ConnectResult Succeed();
    ConnectResult Fail();
    void SetSocket(int socket);
    // The socket's pending error (SO_ERROR), or errno when it cannot be read.
    int PendingError() const;

    NetworkManager* pOwner = nullptr;
    NetworkRequestInput* pInput = nullptr;
    NetworkRequestOutput* pOutput = nullptr;
    EngineCore::String sHost;
    uint16_t iPort = 0xFFFF;
    int iSocket = -1;
    sockaddr_in oAddress{};
    std::atomic<bool> bCancelled{false};
    std::atomic<bool> bUnreachable{false};
    State eState = kStateIdle;
    float fProxyTimeout = kDefaultProxyTimeout;
    uint64_t iProxyStartTick = 0;
    uint8_t aProxyReply[8] = {};
    uint32_t iProxyReplySize = 0;
};

}  // namespace ClientCore
}  // namespace Tarvex
