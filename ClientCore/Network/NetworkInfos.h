// NetworkManager::NetworkInfos: the record of every known server and session and
// the network, server and session statuses.
//
// Server and session ids are the CRC-32 of a text (a server's name, a URL, a
// host name, a session's name); 0 means none. Each table owns its entries; an
// entry owns its strings and its session table. Main thread only.
#pragma once

#include <cstdint>

#include "ClientCore/Network/NetworkManager.h"
#include "EngineCore/LowLevel/Core/IntegerHashTable.h"
#include "EngineCore/LowLevel/Core/String.h"

namespace Tarvex {
namespace ClientCore {

struct NetworkManager::SessionInfos {
    EngineCore::String sName;
    uint32_t iUserCount = 0;
};

struct NetworkManager::ServerInfos {
    uint32_t iID = 0;  // the key the entry is stored under
    // HTTP server: its URL or host name; multiplayer server: host name or dotted address.
    EngineCore::String sAddress;
    int32_t iPort = -1;
    // HTTP server: the cookie sent with every request; multiplayer server: the session to join.
    EngineCore::String sSession;
    EngineCore::String sName;
    EngineCore::IntegerHashTable<NetworkManager::SessionInfos> oSessions;
    float fPingDelay = 0.0f;
    float fAveragePingDelay = 0.0f;
};

struct NetworkManager::NetworkInfos {
    enum Status : uint32_t { kStatusNone = 0, kStatusPending = 1, kStatusAuthenticated = 2, kStatusSearchFinished = 3 };
    enum ConnectionStatus : uint32_t { kConnectionNone = 0, kConnectionPending = 1, kConnectionConnected = 2 };

    // The HTTP server entry of the authenticate server id, added empty under
    // that id when missing; null when the id is 0 (callers must test it).
    ServerInfos* GetAuthenticateServer() { return GetHTTPServer(iAuthenticateServer); }
    // The same for the server that stores player environments.
    ServerInfos* GetEnvironnmentServer() { return GetHTTPServer(iEnvironmentServer); }
    // Finds or adds the HTTP server keyed by the CRC-32 of `address` and sets its
    // id, address and cookie; null only when memory is short.
    ServerInfos* AddHTTPServer(const EngineCore::String& address, const EngineCore::String& session);

    EngineCore::IntegerHashTable<ServerInfos> oServers;      // multiplayer servers
    EngineCore::IntegerHashTable<ServerInfos> oHTTPServers;  // HTTP servers
    uint32_t iEnvironmentServer = 0;
    uint32_t iAuthenticateServer = 0;
    uint32_t iDataServer = 0;
    uint32_t iNetworkStatus = kStatusNone;
    uint32_t iCurrentServer = 0;
    uint32_t iCurrentServerStatus = kConnectionNone;
    uint32_t iCurrentSession = 0;
    uint32_t iCurrentSessionStatus = kConnectionNone;

private:
    ServerInfos* GetHTTPServer(uint32_t id);
};

}  // namespace ClientCore

namespace EngineCore {
// Strings and tables hold plain owning pointers: the records move as bytes.
template <>
struct IsRelocatable<ClientCore::NetworkManager::SessionInfos> : std::true_type {};
template <>
struct IsRelocatable<ClientCore::NetworkManager::ServerInfos> : std::true_type {};
}  // namespace EngineCore
}  // namespace Tarvex
