// NetworkManager: the client's one networking object.
//
// It holds what every connection reads (the SOCKS proxy settings, the client
// type, the suspended flag), the pending warning a connection leaves for the
// main thread, the network infos (every known server and session and the
// network, server and session statuses), the HTTP root URL, and the address
// utilities of the HTTP layer, the cache and the game manager.
//
// Threads: everything is main-thread state except what connections on worker
// threads touch: the proxy settings, the wake-up callback and the pending
// warning are read and written under the manager's lock; the suspended flag is
// an atomic.
#pragma once

#include <atomic>
#include <cstdint>

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/ThreadMutex.h"

namespace Tarvex {

namespace ClientCore {

class BINConnections;
class HTTPConnectionManager;
class NetworkConfigParse;
class NetworkGameManager;
class QVBINConnectionManager;

class NetworkManager {
public:
    struct NetworkInfos;
    struct ServerInfos;
    struct SessionInfos;

    using WakeUpConnectionCallback = bool (*)(void* userData);

    // "kDefaultServerPort" of the network script package.
    static constexpr int32_t kDefaultServerPort = 5354;
    static constexpr int32_t kDefaultProxyPort = 1080;
    static constexpr int32_t kDefaultHTTPPort = 80;

    NetworkManager();
    ~NetworkManager();
    static NetworkManager* GetNewNetworkManager();

    NetworkInfos* GetNetworkInfos() const { return pNetworkInfos; }

    // ---- Life cycle (NetworkManager_Lifecycle.cpp) ----
    // Keeps the kernel and the game manager, creates the HTTP and multiplayer
    // connection managers, takes the system's SOCKS settings and chooses the
    // frame magic by the kernel's mode ("QMN3" for the player, "QMS3" in mode 0),
    // and registers the kernel's network callbacks (NetworkCallbacks.h), which
    // the destructor unregisters.
    bool Init(EngineCore::Kernel* kernel, NetworkGameManager* gameManager);
    // Runs both connection managers, ends the configuration parse's frame (a
    // parse whose download stopped calling is dropped), then keeps the kernel's
    // network infos in step, then logs a pending warning (clearing the server
    // and session statuses).
    void RunOneFrame();
    // Two-way step with the kernel's record: requests written there by scripts
    // become connections and session messages; what this side learnt goes back.
    void UpdateNetworkInfos();
    // Forgets every server and session (the authenticate server id stays) and
    // resets both connection managers; stays suspended unless `restart`.
    void Reset(bool restart);
    // Applies a network configuration document held in memory (a local file's
    // text, say) as if it had been downloaded: servers, users and the document
    // left in the game manager's XML object. True when it was handled; false
    // after a parse error (nothing applied) or without a game manager.
    bool ApplyNetworkConfiguration(const EngineCore::String& text);
    // Entries (servers, users, environment variables) a configuration document
    // may hold; its parse makes at most kConfigNodesPerEntry nodes for each
    // (at least 1 entry).
    static constexpr uint32_t kDefaultConfigEntries = 65536;
    static constexpr uint32_t kConfigNodesPerEntry = 4;
    void SetConfigEntryLimit(uint32_t entries) { iConfigEntries = entries ? entries : 1; }
    uint32_t GetConfigNodeBudget() const { return iConfigEntries * kConfigNodesPerEntry; }
    // The worker that parses large downloaded configuration documents (made on
    // first use, owned); main thread.
    NetworkConfigParse* GetConfigParse();
    // The multiplayer connection manager Init created (owned), or null.
    QVBINConnectionManager* GetBINConnectionManager() const { return pOwnedBINManager; }

    // ---- The HTTP connection manager: owned; destroyed (its worker stopped)
    // before the rest of the manager. Giving one attaches it to this manager ----
    void SetHTTPConnectionManager(HTTPConnectionManager* manager);
    HTTPConnectionManager* GetHTTPConnectionManager() const { return pHTTPConnectionManager; }

    // ---- Multiplayer: the game manager, the binary connection manager and the
    // kernel whose network infos this side writes (each not owned, may be null) ----
    void SetGameManager(NetworkGameManager* manager) { pGameManager = manager; }
    NetworkGameManager* GetGameManager() const { return pGameManager; }
    void SetBINConnections(BINConnections* connections) { pBINConnections = connections; }
    BINConnections* GetBINConnections() const { return pBINConnections; }
    void SetKernel(EngineCore::Kernel* kernel) { pKernel = kernel; }
    EngineCore::Kernel* GetKernel() const { return pKernel; }
    // The kernel's network infos (null without a kernel or before its Init);
    // tests without a kernel give a record of their own.
    EngineCore::Kernel::NetworkInfos* GetKernelNetworkInfos() const;
    void SetKernelNetworkInfosForTesting(EngineCore::Kernel::NetworkInfos* infos) { pKernelInfosForTesting = infos; }

    // ---- Client type (1 player, 2 options panel, 3 About box) ----
    void SetClientType(int32_t type) { iClientType = type; }
    int32_t GetClientType() const { return iClientType; }

    // ---- Suspended while a reset or the destructor runs ----
    void SetSuspended(bool suspended) { bSuspended.store(suspended, std::memory_order_release); }
    bool IsSuspended() const { return bSuspended.load(std::memory_order_acquire); }

    // ---- SOCKS proxy: an empty host means no proxy ----
    void SetProxy(const EngineCore::String& host, int32_t port);
    // Copies the settings; any thread.
    void GetProxy(EngineCore::String* host, int32_t* port) const;

    // ---- Pending warning: left by connections, logged and cleared each frame ----
    void SetPendingWarning(const char* text);
    // Moves the warning out (empty when none); any thread.
    EngineCore::String TakePendingWarning();

    // ---- Host wake-up: asks the host to bring the network connection up ----
    void SetNetwork_WakeUpConnectionCallback(WakeUpConnectionCallback callback, void* userData);
    // The callback's answer; false without one (no Linux host registers one).
    bool WakeUpConnection();

    // ---- Addresses ----
    // The address a host announces (see NetworkHost::GetCurrentIP).
    EngineCore::String GetCurrentIP() const;
    // Host and port of a URL: the host part runs from after "://" to the next "/";
    // a ":" in it separates the port, else the port is 80. An empty or
    // non-numeric port is 0.
    void GetHTTPHostName(const EngineCore::String& url, EngineCore::String& host, int32_t& port) const;
    // Host and port of a server address "host[:port]"; the port is 5354 without
    // a ":", 0 when the text after it is not a number.
    void BuildHostName(const EngineCore::String& address, EngineCore::String& host, int32_t& port) const;
    // An absolute URL: one with "://" as it is; a relative one against `base`, or
    // against the HTTP root URL when base is empty (a leading "/" replaces the
    // path, anything else is appended). Unchanged when there is nothing to
    // resolve against.
    EngineCore::String BuildValidUrl(const EngineCore::String& url, const EngineCore::String& base) const;
    // The HTTP root URL becomes the folder of an "http://" URL (up to its last
    // "/"); other URLs are ignored. The IfEmpty form keeps a root already set.
    void SetHTTPRootURL(const EngineCore::String& url);
    void SetHTTPRootURLIfEmpty(const EngineCore::String& url);
    const EngineCore::String& GetHTTPRootURL() const { return sHTTPRootURL; }

private:
    NetworkManager(const NetworkManager&) = delete;
    NetworkManager& operator=(const NetworkManager&) = delete;
    void ApplyHTTPRootURL(const EngineCore::String& url);
    // The destructor's: the kernel's five network callbacks are set to null.
    void UnregisterKernelCallbacks();

    // Guards the proxy settings, the wake-up callback and the pending warning.
    mutable EngineCore::Thread::Mutex oLock;
    WakeUpConnectionCallback pWakeUpCallback = nullptr;
    void* pWakeUpUserData = nullptr;
    int32_t iClientType = 0;
    NetworkInfos* pNetworkInfos = nullptr;
    HTTPConnectionManager* pHTTPConnectionManager = nullptr;
    NetworkGameManager* pGameManager = nullptr;
    BINConnections* pBINConnections = nullptr;
    QVBINConnectionManager* pOwnedBINManager = nullptr;
    EngineCore::Kernel* pKernel = nullptr;
    EngineCore::Kernel::NetworkInfos* pKernelInfosForTesting = nullptr;
    EngineCore::String sProxyHost;
    int32_t iProxyPort = kDefaultProxyPort;
    std::atomic<bool> bSuspended{false};
    EngineCore::String sPendingWarning;
    EngineCore::String sHTTPRootURL;
    uint32_t iConfigEntries = kDefaultConfigEntries;
    NetworkConfigParse* pConfigParse = nullptr;
};

}  // namespace ClientCore
}  // namespace Tarvex
