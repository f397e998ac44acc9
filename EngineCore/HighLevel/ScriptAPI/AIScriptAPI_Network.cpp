// The "network" package: the kernel's network operations (authenticate,
// disconnect, create a server, search the local network) and the servers and
// current server of the kernel's network infos, which the host publishes once
// per frame and reads the requests back from.
#include "EngineCore/HighLevel/ScriptAPI/AIScriptAPI_Network.h"

#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/ScriptAPI/ScriptAPIHelpers.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/KernelNetworkInfos.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Core/String.h"

namespace Tarvex {
namespace EngineCore {

int AIScriptAPI_Network_setCurrentUserEnvironmentURL(lua_State* L) {
    Game* game = ScriptAPIHelpers::GetCurrentGame();
    if (!game) return 0;
    game->SetCurrentPlayerEnvironmentURL(String(ScriptAPIHelpers::ReadText(L, 1)));
    game->SetCurrentPlayerEnvironmentMethod(1);
    return 0;
}

int AIScriptAPI_Network_getCurrentUserEnvironmentURL(lua_State* L) {
    Game* game = ScriptAPIHelpers::GetCurrentGame();
    if (game)
        ScriptAPIHelpers::PushString(L, game->GetCurrentPlayerEnvironmentURL());
    else
        lua_pushstring(L, "");
    return 1;
}

namespace NetworkRows {

using H = ScriptAPIHelpers;

Kernel::NetworkInfos* Infos() { return Kernel::GetInstance()->GetNetworkInfos(); }

// Ports go through the signed 32-bit rule and keep their low 16 bits:
// 70000 gives 4464.
uint16_t ReadPort(lua_State* L, int index) { return uint16_t(uint32_t(H::ToSignedInt32(H::ReadNumber(L, index)))); }

int Authenticate(lua_State* L) {
    Kernel::GetInstance()->NetworkAuthenticate(String(H::ReadText(L, 1)), String(H::ReadText(L, 2)),
                                               String(H::ReadText(L, 3)));
    return 0;
}

int Disconnect(lua_State*) {
    Kernel::GetInstance()->NetworkDisconnect();
    return 0;
}

int GetStatus(lua_State* L) {
    const Kernel::NetworkInfos* infos = Infos();
    return H::PushNumber(L, infos ? infos->iNetworkStatus : 0);
}

int GetServerCount(lua_State* L) {
    const Kernel::NetworkInfos* infos = Infos();
    return H::PushNumber(L, infos ? infos->oServers.GetCount() : 0);
}

int GetServerNameAt(lua_State* L) {
    const Kernel::NetworkInfos* infos = Infos();
    const uint32_t index = H::ReadUnsigned(L, 1);
    if (!infos || index >= infos->oServers.GetCount()) return H::PushEmptyText(L);
    return H::PushString(L, infos->oServers.GetValueAt(index).sName);
}

// The key becomes the current server (pending); a new name joins the servers.
int SetCurrentServer(lua_State* L) {
    Kernel::NetworkInfos* infos = Infos();
    if (!infos) return 0;
    const char* name = H::ReadText(L, 1);
    const uint32_t key = Crc32::Compute(name);
    infos->iCurrentServer = key;
    if (key != 0 && !infos->oServers.GetValue(key)) {
        Kernel::ServerInfos server;
        server.sName = name;
        infos->oServers.Add(key, server);
    }
    infos->iCurrentServerStatus = Kernel::NetworkInfos::kConnectionPending;
    return 0;
}

int GetCurrentServer(lua_State* L) {
    const Kernel::NetworkInfos* infos = Infos();
    const uintptr_t key = infos ? infos->iCurrentServer : 0;
    return H::PushHandle(L, AIStack::kHandleServer, reinterpret_cast<void*>(key));
}

int CreateServer(lua_State* L) {
    if (Kernel::NetworkInfos* infos = Infos()) infos->iCurrentServerStatus = Kernel::NetworkInfos::kConnectionNone;
    Kernel::GetInstance()->NetworkCreateHost(ReadPort(L, 1));
    return 0;
}

int SearchForServers(lua_State* L) {
    Kernel::GetInstance()->NetworkSearchLANServer(ReadPort(L, 1));
    return 0;
}

}  // namespace NetworkRows

const ScriptAPIFunction AIScriptAPI_Network::aTheFunctions[] = {
    {"authenticate", &NetworkRows::Authenticate, "", "sURL, sLogin, sPassword",
     "Call this function to connect to a frontal server.", 0},
    {"disconnect", &NetworkRows::Disconnect, "", "", "", 0},
    {"getStatus", &NetworkRows::GetStatus, "nStatus", "", "", 0},
    {"getServerCount", &NetworkRows::GetServerCount, "nCount", "", "", 0},
    {"getServerNameAt", &NetworkRows::GetServerNameAt, "sName", "nIndex", "", 0},
    {"setCurrentServer", &NetworkRows::SetCurrentServer, "", "sName", "", 0},
    {"getCurrentServer", &NetworkRows::GetCurrentServer, "hServer", "", "", 0},
    {"createServer", &NetworkRows::CreateServer, "", "nPort", "", 0},
    {"searchForServers", &NetworkRows::SearchForServers, "", "nPort", "", 0},
    {nullptr, nullptr, nullptr, nullptr, nullptr, 0},
};

const ScriptAPIConstant AIScriptAPI_Network::aTheConstants[] = {
    {"kStatusAuthenticated", ScriptAPIConstant::kKindNumber, {2.0f}, 0},
    {"kStatusPending", ScriptAPIConstant::kKindNumber, {1.0f}, 0},
    {"kStatusNone", ScriptAPIConstant::kKindNumber, {0.0f}, 0},
    {"kStatusSearchFinished", ScriptAPIConstant::kKindNumber, {3.0f}, 0},
    {"kDefaultServerPort", ScriptAPIConstant::kKindNumber, {5354.0f}, 0},
    {nullptr, 0, {0.0f}, 0},
};

uint32_t AIScriptAPI_Network::GetFunctionsCount() const {
    return uint32_t(sizeof(aTheFunctions) / sizeof(aTheFunctions[0])) - 1;
}

uint32_t AIScriptAPI_Network::GetConstantsCount() const {
    return uint32_t(sizeof(aTheConstants) / sizeof(aTheConstants[0])) - 1;
}

AIScriptAPI_Network oAIScriptAPI_Network;

}  // namespace EngineCore
}  // namespace Tarvex
