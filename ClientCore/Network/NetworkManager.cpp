#include "ClientCore/Network/NetworkManager.h"

#include <cstring>

#include "ClientCore/Messaging/NetworkConfigParse.h"
#include "ClientCore/Network/HTTP/HTTPConnectionManager.h"
#include "ClientCore/Network/NetworkHost.h"
#include "ClientCore/Network/NetworkInfos.h"
#include "ClientCore/Network/QVBINConnectionManager.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/ProcessEnd.h"

namespace Tarvex {
namespace ClientCore {

using EngineCore::Log;
using EngineCore::String;

namespace {

// Decimal digits of text[begin, end) as a port; 0 when there are none, when
// anything else follows them, or when the value passes 65535.
int32_t ParsePort(const char* text, uint32_t begin, uint32_t end) {
    if (begin >= end) return 0;
    int32_t value = 0;
    for (uint32_t i = begin; i < end; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') return 0;
        value = value * 10 + (c - '0');
        if (value > 0xFFFF) return 0;
    }
    return value;
}

// Where the host of a URL starts: after the first "://", else at 0.
uint32_t HostStart(const String& url) {
    const int32_t scheme = url.FindFirst("://");
    return scheme < 0 ? 0 : uint32_t(scheme) + 3;
}

// `url` resolved against `base` (not empty): a leading "/" goes after the base's
// scheme and host, anything else after the whole base.
String Resolve(const String& url, const String& base) {
    if (url.GetBuffer()[0] != '/') return base + url;
    const int32_t slash = base.FindFirst("/", HostStart(base));
    return (slash < 0 ? base : base.Left(uint32_t(slash))) + url;
}

}  // namespace

NetworkManager::NetworkManager() { pNetworkInfos = TVX_NEW(NetworkInfos, EngineCore::kMemTagDefault); }

NetworkManager::~NetworkManager() {
    SetSuspended(true);
    UnregisterKernelCallbacks();
    // Its worker reads this manager's proxy settings: it goes first.
    SetHTTPConnectionManager(nullptr);
    // Then the multiplayer one: its connections still say goodbye through this manager.
    if (pBINConnections == pOwnedBINManager) pBINConnections = nullptr;
    TVX_DELETE(pOwnedBINManager);
    pOwnedBINManager = nullptr;
    // A quit stops and joins its worker, and leaves the tree, text and servers
    // it holds (a 60 MB document's: 20-30 ms of frees) to the process's end.
    if (pConfigParse && EngineCore::ProcessEnd::IsAnnounced()) pConfigParse->Stop();
    if (!pConfigParse || !EngineCore::ProcessEnd::LeaveToExit(pConfigParse))
        TVX_DELETE(pConfigParse);  // stops a parse still running
    pConfigParse = nullptr;
    TVX_DELETE(pNetworkInfos);
    pNetworkInfos = nullptr;
}

NetworkConfigParse* NetworkManager::GetConfigParse() {
    if (!pConfigParse) pConfigParse = TVX_NEW(NetworkConfigParse, EngineCore::kMemTagDefault);
    return pConfigParse;
}

NetworkManager* NetworkManager::GetNewNetworkManager() {
    NetworkManager* manager = TVX_NEW(NetworkManager, EngineCore::kMemTagDefault);
    if (manager && !manager->pNetworkInfos) {
        TVX_DELETE(manager);
        return nullptr;
    }
    return manager;
}

void NetworkManager::SetHTTPConnectionManager(HTTPConnectionManager* manager) {
    if (manager == pHTTPConnectionManager) return;
    TVX_DELETE(pHTTPConnectionManager);
    pHTTPConnectionManager = manager;
    if (manager) manager->SetNetworkManager(this);
}

void NetworkManager::SetProxy(const String& host, int32_t port) {
    oLock.Lock();
    sProxyHost = host;
    iProxyPort = port;
    oLock.Unlock();
}

void NetworkManager::GetProxy(String* host, int32_t* port) const {
    oLock.Lock();
    if (host) *host = sProxyHost;
    if (port) *port = iProxyPort;
    oLock.Unlock();
}

void NetworkManager::SetPendingWarning(const char* text) {
    oLock.Lock();
    sPendingWarning = text;
    oLock.Unlock();
}

String NetworkManager::TakePendingWarning() {
    oLock.Lock();
    String warning(std::move(sPendingWarning));
    oLock.Unlock();
    return warning;
}

void NetworkManager::SetNetwork_WakeUpConnectionCallback(WakeUpConnectionCallback callback, void* userData) {
    oLock.Lock();
    pWakeUpCallback = callback;
    pWakeUpUserData = userData;
    oLock.Unlock();
}

bool NetworkManager::WakeUpConnection() {
    oLock.Lock();
    const WakeUpConnectionCallback callback = pWakeUpCallback;
    void* const userData = pWakeUpUserData;
    oLock.Unlock();
    // Called outside the lock: the host may take its time.
    return callback ? callback(userData) : false;
}

EngineCore::Kernel::NetworkInfos* NetworkManager::GetKernelNetworkInfos() const {
    if (pKernelInfosForTesting) return pKernelInfosForTesting;
    return pKernel ? pKernel->GetNetworkInfos() : nullptr;
}

String NetworkManager::GetCurrentIP() const { return NetworkHost::GetCurrentIP(); }

void NetworkManager::GetHTTPHostName(const String& url, String& host, int32_t& port) const {
    const uint32_t start = HostStart(url);
    const int32_t slash = url.FindFirst("/", start);
    const uint32_t end = slash < 0 ? url.GetCharCount() : uint32_t(slash);
    const int32_t colon = url.FindFirst(":", start, end);
    if (colon < 0) {
        host = url.Mid(start, end - start);
        port = kDefaultHTTPPort;
        return;
    }
    const String hostPart = url.Mid(start, uint32_t(colon) - start);
    port = ParsePort(url.GetBuffer(), uint32_t(colon) + 1, end);
    host = hostPart;
}

void NetworkManager::BuildHostName(const String& address, String& host, int32_t& port) const {
    const int32_t colon = address.FindFirst(":");
    if (colon < 0) {
        host = address;
        port = kDefaultServerPort;
        return;
    }
    const String hostPart = address.Left(uint32_t(colon));
    port = ParsePort(address.GetBuffer(), uint32_t(colon) + 1, address.GetCharCount());
    host = hostPart;
}

String NetworkManager::BuildValidUrl(const String& url, const String& base) const {
    if (url.FindFirst("://") >= 0) return url;
    if (!base.IsEmpty()) return Resolve(url, base);
    if (!sHTTPRootURL.IsEmpty()) return Resolve(url, sHTTPRootURL);
    return url;
}

void NetworkManager::SetHTTPRootURL(const String& url) { ApplyHTTPRootURL(url); }

void NetworkManager::SetHTTPRootURLIfEmpty(const String& url) {
    if (sHTTPRootURL.IsEmpty()) ApplyHTTPRootURL(url);
}

void NetworkManager::ApplyHTTPRootURL(const String& url) {
    if (url.FindFirst("http://", 0, String::kEnd, false) < 0) return;
    const int32_t slash = url.FindLast("/");
    sHTTPRootURL = slash < 0 ? url : url.Left(uint32_t(slash) + 1);
    Log::MessageF(Log::kNone, "change Source Page to %s ", sHTTPRootURL.GetBuffer());
}

}  // namespace ClientCore
}  // namespace Tarvex
