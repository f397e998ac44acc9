// The "network" package: the kernel's network operations (authenticate,
// disconnect, create a server, search the local network) and the servers and
// current server of the kernel's network infos, which the host publishes once
// per frame and reads the requests back from.
#include "EngineCore/HighLevel/ScriptAPI/AIScriptAPI_Network.h"

#include "EngineCore/HighLevel/ScriptAPI/ScriptAPIHelpers.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/KernelNetworkInfos.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Core/String.h"

namespace Tarvex {
namespace EngineCore {

namespace {

using H = ScriptAPIHelpers;

// Script calls take one of two routes here. Authentication, disconnecting, hosting and searching
// go straight to the kernel, while status, server list and current server are read from or written
// to the network infos this accessor returns. The infos can be null, so every caller tests the
// pointer and falls back on 0, empty text or a handle with key 0. Servers are keyed by the
// checksum of their name, and that same key is what scripts get back as a server handle. The
// tables at the end bind script names to these functions and give scripts the status numbers.
Kernel::NetworkInfos* NetworkInfosOf() { return Kernel::GetInstance()->GetNetworkInfos(); }

int network_authenticate(lua_State* L) {
    Kernel::GetInstance()->NetworkAuthenticate(String(H::ReadText(L, 1)), String(H::ReadText(L, 2)),
                                               String(H::ReadText(L, 3)));
    return 0;
}

int network_disconnect(lua_State*) {
    Kernel::GetInstance()->NetworkDisconnect();
    return 0;
}

// The number is passed on unchanged, so scripts compare it with the kStatus constants below.
// Without infos the answer is 0, which equals kStatusNone.
int network_getStatus(lua_State* L) {
    const Kernel::NetworkInfos* infos = NetworkInfosOf();
    return H::PushNumber(L, infos ? infos->iNetworkStatus : 0);
}

int network_getServerCount(lua_State* L) {
    const Kernel::NetworkInfos* infos = NetworkInfosOf();
    return H::PushNumber(L, infos ? infos->oServers.GetCount() : 0);
}

int network_getServerNameAt(lua_State* L) {
    const Kernel::NetworkInfos* infos = NetworkInfosOf();
    const uint32_t index = H::ReadUnsigned(L, 1);
    // Indexes start at 0: with three servers 0 to 2 are valid, and with an empty list every index
    // answers empty text.
    if (!infos || index >= infos->oServers.GetCount()) return H::PushEmptyText(L);
    return H::PushString(L, infos->oServers.GetValueAt(index).sName);
}

// The key becomes the current server (pending); a new name joins the servers.
int network_setCurrentServer(lua_State* L) {
    Kernel::NetworkInfos* infos = NetworkInfosOf();
    if (!infos) return 0;
    const char* name = H::ReadText(L, 1);
    const uint32_t key = Crc32::Compute(name);
    infos->iCurrentServer = key;
    // A server already in the list keeps its entry, so choosing it again adds no duplicate. Key 0
    // is also what getCurrentServer answers without infos, so it never gets an entry.
    if (key != 0 && !infos->oServers.GetValue(key)) {
        Kernel::ServerInfos server;
        server.sName = name;
        infos->oServers.Add(key, server);
    }
    infos->iCurrentServerStatus = Kernel::NetworkInfos::kConnectionPending;
    return 0;
}

int network_getCurrentServer(lua_State* L) {
    const Kernel::NetworkInfos* infos = NetworkInfosOf();
    const uintptr_t key = infos ? infos->iCurrentServer : 0;
    // The pointer is only the 32-bit key widened to pointer size. It is no address and must not be
    // dereferenced.
    return H::PushHandle(L, AIStack::kHandleServer, reinterpret_cast<void*>(key));
}

int network_createServer(lua_State* L) {
    // The old connection status is cleared before the kernel is asked to host. Hosting goes ahead
    // even when there are no infos to clear.
    if (Kernel::NetworkInfos* infos = NetworkInfosOf())
        infos->iCurrentServerStatus = Kernel::NetworkInfos::kConnectionNone;
    // Only the low 16 bits count: 70890 is 65536 + 5354 and so becomes port 5354.
    Kernel::GetInstance()->NetworkCreateHost(H::ReadInt32Low16(L, 1));
    return 0;
}

int network_searchForServers(lua_State* L) {
    Kernel::GetInstance()->NetworkSearchLANServer(H::ReadInt32Low16(L, 1));
    return 0;
}

}  // namespace

const ScriptAPIFunction AIScriptAPI_Network::aTheFunctions[] = {
    {"authenticate", &network_authenticate, "", "sURL, sLogin, sPassword",
     "Call this function to connect to a frontal server.", 0},
    {"disconnect", &network_disconnect, "", "", "", 0},
    {"getStatus", &network_getStatus, "nStatus", "", "", 0},
    {"getServerCount", &network_getServerCount, "nCount", "", "", 0},
    {"getServerNameAt", &network_getServerNameAt, "sName", "nIndex", "", 0},
    {"setCurrentServer", &network_setCurrentServer, "", "sName", "", 0},
    {"getCurrentServer", &network_getCurrentServer, "hServer", "", "", 0},
    {"createServer", &network_createServer, "", "nPort", "", 0},
    {"searchForServers", &network_searchForServers, "", "nPort", "", 0},
    {nullptr, nullptr, nullptr, nullptr, nullptr, 0},
};

// These values must stay equal to the numbers the kernel keeps in iNetworkStatus, since getStatus
// does not translate them.
const ScriptAPIConstant AIScriptAPI_Network::aTheConstants[] = {
    {"kStatusAuthenticated", ScriptAPIConstant::kKindNumber, {2.0f}, 0},
    {"kStatusPending", ScriptAPIConstant::kKindNumber, {1.0f}, 0},
    {"kStatusNone", ScriptAPIConstant::kKindNumber, {0.0f}, 0},
    {"kStatusSearchFinished", ScriptAPIConstant::kKindNumber, {3.0f}, 0},
    {"kDefaultServerPort", ScriptAPIConstant::kKindNumber, {5354.0f}, 0},
    {nullptr, 0, {0.0f}, 0},
};

// The nine rows and the closing row make ten elements, less one.
uint32_t AIScriptAPI_Network::GetFunctionsCount() const {
    return uint32_t(sizeof(aTheFunctions) / sizeof(aTheFunctions[0])) - 1;
}

uint32_t AIScriptAPI_Network::GetConstantsCount() const {
    return uint32_t(sizeof(aTheConstants) / sizeof(aTheConstants[0])) - 1;
}

AIScriptAPI_Network oAIScriptAPI_Network;

}  // namespace EngineCore
}  // namespace Tarvex
