// The kernel's network callbacks: what scripts' network.authenticate,
// network.searchForServers, network.createServer, network.disconnect and
// system.openURL do on the client. NetworkManager::Init registers them with
// the kernel (the manager as their data) and its destructor unregisters them.
//
// Main thread only, inside the script call. Each does nothing when its data is
// null or the manager lacks the connection manager it needs. They log nothing
// but a refusal of authentication data over its bounds: scripts read the
// outcome in the network status.
#pragma once

#include <cstdint>

#include "EngineCore/LowLevel/Core/String.h"

namespace Tarvex {
namespace ClientCore {

// Longest address, and longest login or password, an authentication sends;
// longer ones are refused (logged, network status none) before any work.
constexpr uint32_t kMaxAuthenticateAddressLength = 8192;
constexpr uint32_t kMaxAuthenticateCredentialLength = 4096;

// Forgets the multiplayer state and posts LOGIN and PWD to the address (the
// known authenticate server's when empty; nothing at all when neither exists)
// with that server's cookie; the answer is a configuration document.
void ConnectionNetworkAuthenticate(const EngineCore::String& address, const EngineCore::String& login,
                                   const EngineCore::String& password, void* networkManager);
// Forgets the multiplayer servers and starts a LAN search on the port (status 1, then 3).
void SearchLANServer(uint16_t port, void* networkManager);
// Becomes a multiplayer server on the port.
void CreateHost(uint16_t port, void* networkManager);
// Closes the multiplayer connection and forgets every server, cookies
// included; the authenticate server id and the current session id stay.
void ConnectionNetworkDisconnect(void* networkManager);
// Opens an address in the user's browser (or the host's).
void ConnectionOpenURL(const EngineCore::String& address, const EngineCore::String& target, void* networkManager);

}  // namespace ClientCore
}  // namespace Tarvex
