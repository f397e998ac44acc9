/*
 * Carries out the client's network commands (log in, search the LAN, host, disconnect, open a URL)
 * by passing them to the HTTP or BIN connection manager of a NetworkManager. That manager arrives
 * as an untyped pointer, and a command whose manager or infos are missing does nothing. Outcomes
 * are not returned: login, LAN search and disconnect write their state to the shared NetworkInfos,
 * where a started login or search stays pending until other code changes it.
 */
#include "ClientCore/Network/NetworkCallbacks.h"

#include "ClientCore/Messaging/MessageBuilder.h"
#include "ClientCore/Network/BINConnections.h"
#include "ClientCore/Network/HTTP/HTTPConnectionManager.h"
#include "ClientCore/Network/NetworkInfos.h"
#include "ClientCore/Network/NetworkManager.h"
#include "ClientCore/Network/QVBINConnectionManager.h"
#include "EngineCore/Kernel/KernelNetworkInfos.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Core/Log.h"

namespace Tarvex {
namespace ClientCore {

using EngineCore::Kernel;
using EngineCore::String;
using Infos = NetworkManager::NetworkInfos;

namespace {

// Clears the client's server list and, when there is one, the kernel's, so the two do not
// disagree. iNetworkStatus, iAuthenticateServer and oHTTPServers stay as they are; the callers set
// the status themselves.
void ForgetMultiplayer(NetworkManager& network, Infos& infos) {
    infos.iCurrentServer = infos.iCurrentSession = 0;
    infos.iCurrentServerStatus = infos.iCurrentSessionStatus = 0;
    infos.oServers.RemoveAll();
    if (Kernel::NetworkInfos* kernel = network.GetKernelNetworkInfos()) kernel->oServers.RemoveAll();
}

}  // namespace

void ConnectionNetworkAuthenticate(const String& address, const String& login, const String& password,
                                   void* networkManager) {
    // The cast is unchecked, so the pointer must have been a NetworkManager* when it became void*.
    NetworkManager* network = static_cast<NetworkManager*>(networkManager);
    HTTPConnectionManager* http = network ? network->GetHTTPConnectionManager() : nullptr;
    Infos* infos = network ? network->GetNetworkInfos() : nullptr;
    if (!http || !infos) return;
    // Lengths first: no server takes credentials of megabytes, and the work
    // below (hashing, encoding, the request) would be spent on them.
    const struct {
        const String& text;
        uint32_t limit;
        const char* what;
    } fields[] = {{address, kMaxAuthenticateAddressLength, "address"},
                  {login, kMaxAuthenticateCredentialLength, "login"},
                  {password, kMaxAuthenticateCredentialLength, "password"}};
    for (const auto& field : fields) {
        // The limit is inclusive: a text of exactly field.limit passes, one more is refused. The
        // first field over its limit ends the call before ForgetMultiplayer, so a refusal leaves
        // the known servers and current session in place.
        if (field.text.GetCharCount() <= field.limit) continue;
        EngineCore::Log::WarningF(EngineCore::Log::kNetwork,
                                  "Authentication refused: the %s is %u bytes long (at most %u).", field.what,
                                  field.text.GetCharCount(), field.limit);
        infos->iNetworkStatus = Infos::kStatusNone;  // as a failed authentication ends
        return;
    }
    ForgetMultiplayer(*network, *infos);

    // A named address is its own authenticate server, so a cookie only ever
    // goes back to the server that set it.
    if (!address.IsEmpty()) infos->iAuthenticateServer = EngineCore::Crc32::Compute(address.GetBuffer());
    // Looked up after the key is set, so a named address selects its own entry, while an empty one
    // falls back on the server chosen earlier.
    NetworkManager::ServerInfos* server = infos->GetAuthenticateServer();
    if (!server) return;
    if (!address.IsEmpty()) server->sAddress = address;
    if (server->sAddress.IsEmpty()) return;

    // Set before the send, so that a status written during the send is not overwritten by this
    // one.
    infos->iNetworkStatus = Infos::kStatusPending;
    const String url = network->BuildValidUrl(server->sAddress, String());
    // SendPostMessage has no parameter for the form fields, so both must be added to the manager
    // before it is called.
    http->AddPostValue(String("LOGIN"), login, 0);
    http->AddPostValue(String("PWD"), password, 0);
    http->SendPostMessage(url, server->sSession, MessageBuilder::GetXMLCallback(), nullptr, network);
}

void SearchLANServer(uint16_t port, void* networkManager) {
    NetworkManager* network = static_cast<NetworkManager*>(networkManager);
    QVBINConnectionManager* bin = network ? network->GetBINConnectionManager() : nullptr;
    Infos* infos = network ? network->GetNetworkInfos() : nullptr;
    if (!bin || !infos) return;
    ForgetMultiplayer(*network, *infos);
    infos->iNetworkStatus = Infos::kStatusPending;
    bin->SearchLANServerOnPort(port);
}

// Unlike SearchLANServer, leaves the network status and the server lists untouched.
void CreateHost(uint16_t port, void* networkManager) {
    NetworkManager* network = static_cast<NetworkManager*>(networkManager);
    if (QVBINConnectionManager* bin = network ? network->GetBINConnectionManager() : nullptr) bin->CreateHost(port);
}

void ConnectionNetworkDisconnect(void* networkManager) {
    NetworkManager* network = static_cast<NetworkManager*>(networkManager);
    Infos* infos = network ? network->GetNetworkInfos() : nullptr;
    // The HTTP manager is only a condition here: without one nothing is reset.
    if (!infos || !network->GetHTTPConnectionManager()) return;
    if (BINConnections* connections = network->GetBINConnections()) connections->SetHost(String(), 0xFFFF);
    infos->iNetworkStatus = infos->iCurrentServerStatus = infos->iCurrentSessionStatus = 0;
    infos->iCurrentServer = infos->iEnvironmentServer = infos->iDataServer = 0;
    infos->oHTTPServers.RemoveAll();
    infos->oServers.RemoveAll();
    if (Kernel::NetworkInfos* kernel = network->GetKernelNetworkInfos()) {
        kernel->oServers.RemoveAll();
        kernel->iCurrentServer = 0;
        kernel->sPlayerEnvironmentURL.Empty();
    }
    // Comes last so that it works on the cleared values.
    network->UpdateNetworkInfos();
}

void ConnectionOpenURL(const String& address, const String& target, void* networkManager) {
    NetworkManager* network = static_cast<NetworkManager*>(networkManager);
    if (HTTPConnectionManager* http = network ? network->GetHTTPConnectionManager() : nullptr)
        http->OpenURL(address, target);
}

}  // namespace ClientCore
}  // namespace Tarvex
