/*
 * Finds or adds HTTP server records, keyed by a known id or by the CRC-32 of an address. Both ways
 * share one table, so they can reach the same record.
 */
#include "ClientCore/Network/NetworkInfos.h"

#include "EngineCore/LowLevel/Core/Crc32.h"

namespace Tarvex {
namespace ClientCore {

using EngineCore::String;

NetworkManager::ServerInfos* NetworkManager::NetworkInfos::GetHTTPServer(uint32_t id) {
    if (id == 0) return nullptr;
    ServerInfos* server = oHTTPServers.GetValue(id);
    if (!server) {
        if (!oHTTPServers.AddEmpty(id)) return nullptr;
        server = oHTTPServers.GetValue(id);
        // Address and cookie stay empty until AddHTTPServer gets an address with this CRC-32.
        server->iID = id;
    }
    return server;
}

NetworkManager::ServerInfos* NetworkManager::NetworkInfos::AddHTTPServer(const String& address,
                                                                         const String& session) {
    const uint32_t id = EngineCore::Crc32::Compute(address.GetBuffer());
    ServerInfos* server = oHTTPServers.GetValue(id);
    if (!server) {
        if (!oHTTPServers.AddEmpty(id)) return nullptr;
        server = oHTTPServers.GetValue(id);
    }
    server->iID = id;
    // A known server is overwritten too: an empty session clears its old cookie.
    server->sAddress = address;
    server->sSession = session;
    return server;
}

}  // namespace ClientCore
}  // namespace Tarvex
