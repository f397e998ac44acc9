// The "server" package: the current server of the kernel's network infos, its
// status, ping delays and sessions, the request to join a session, and events
// sent to the users of a networked game.
//
// A server handle holds the server's key (the CRC-32 of its name), never a
// pointer; a handle that does not resolve reads as key 0, which designates
// the current server when there is none.
#include "EngineCore/HighLevel/ScriptAPI/AIScriptAPI_Server.h"

#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/ScriptAPI/ScriptAPIHelpers.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/KernelNetworkInfos.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Core/Log.h"

namespace Tarvex {
namespace EngineCore {

uint32_t AIScriptAPI_Server::ReadKey(lua_State* L, int index, uint32_t kind) {
    // Keys are stored in the record's pointer field; they never exceed 32 bits.
    return uint32_t(reinterpret_cast<uintptr_t>(ScriptAPIHelpers::LookUpHandle(L, index, kind)));
}

namespace {

using H = ScriptAPIHelpers;

// The network infos when hServer (argument 1) designates the current server.
Kernel::NetworkInfos* ServerCurrent(lua_State* L) {
    Kernel::NetworkInfos* infos = Kernel::GetInstance()->GetNetworkInfos();
    if (!infos || AIScriptAPI_Server::ReadKey(L, 1, AIStack::kHandleServer) != infos->iCurrentServer) return nullptr;
    return infos;
}

// The current server's entry, when hServer designates it and it is listed.
Kernel::ServerInfos* ServerCurrentEntry(lua_State* L) {
    Kernel::NetworkInfos* infos = ServerCurrent(L);
    return infos ? infos->oServers.GetValue(infos->iCurrentServer) : nullptr;
}

// A ping delay as a whole number of 0..4294967295.
int ServerPushDelay(lua_State* L, float delay) { return H::PushNumber(L, H::ToUnsigned(double(delay))); }

int server_getStatus(lua_State* L) {
    const Kernel::NetworkInfos* infos = ServerCurrent(L);
    return H::PushNumber(L, infos ? infos->iCurrentServerStatus : 0);
}

int server_getName(lua_State* L) {
    const Kernel::ServerInfos* server = ServerCurrentEntry(L);
    return server ? H::PushString(L, server->sName) : H::PushEmptyText(L);
}

int server_getCurrentPingDelay(lua_State* L) {
    const Kernel::NetworkInfos* infos = ServerCurrent(L);
    return ServerPushDelay(L, infos ? infos->fCurrentPingDelay : 0.0f);
}

int server_getAveragePingDelay(lua_State* L) {
    const Kernel::NetworkInfos* infos = ServerCurrent(L);
    return ServerPushDelay(L, infos ? infos->fAveragePingDelay : 0.0f);
}

int server_getSessionCount(lua_State* L) {
    const Kernel::ServerInfos* server = ServerCurrentEntry(L);
    return H::PushNumber(L, server ? server->oSessions.GetCount() : 0);
}

// The session at nIndex (argument 2) of the current server, or null.
const Kernel::SessionInfos* ServerSessionAt(lua_State* L) {
    const Kernel::ServerInfos* server = ServerCurrentEntry(L);
    const uint32_t index = H::ReadUnsigned(L, 2);
    return server && index < server->oSessions.GetCount() ? &server->oSessions.GetValueAt(index) : nullptr;
}

int server_getSessionNameAt(lua_State* L) {
    const Kernel::SessionInfos* session = ServerSessionAt(L);
    return session ? H::PushString(L, session->sName) : H::PushEmptyText(L);
}

int server_getSessionUserCountAt(lua_State* L) {
    const Kernel::SessionInfos* session = ServerSessionAt(L);
    return H::PushNumber(L, session ? session->iUserCount : 0);
}

// Asks to join the session (pending); a new name joins the current server's sessions.
int server_setCurrentSession(lua_State* L) {
    Kernel::NetworkInfos* infos = ServerCurrent(L);
    if (!infos) {
        Log::Warning(Log::kScripting, "You must connect to a server in order to create or connect to a session");
        return 0;
    }
    const char* name = H::ReadText(L, 2);
    const uint32_t key = Crc32::Compute(name);
    infos->iCurrentSession = key;
    infos->iCurrentSessionStatus = Kernel::NetworkInfos::kConnectionPending;
    Kernel::ServerInfos* server = infos->oServers.GetValue(infos->iCurrentServer);
    if (key != 0 && server && !server->oSessions.GetValue(key)) {
        Kernel::SessionInfos session;
        session.sName = name;
        server->oSessions.Add(key, session);
    }
    return 0;
}

int server_getCurrentSession(lua_State* L) {
    const Kernel::NetworkInfos* infos = ServerCurrent(L);
    const uintptr_t key = infos ? infos->iCurrentSession : 0;
    return H::PushHandle(L, AIStack::kHandleSession, reinterpret_cast<void*>(key));
}

// A user event for each remote user of the current game while hServer names
// the connected current server; the network routing carries them.
int server_sendEvent(lua_State* L) {
    const Kernel::NetworkInfos* infos = ServerCurrent(L);
    if (!infos || infos->iCurrentServer == 0 ||
        infos->iCurrentServerStatus != Kernel::NetworkInfos::kConnectionConnected)
        return 0;
    Game* game = H::GetCurrentGame();
    if (!game) return 0;
    const char* model = H::ReadText(L, 2);
    for (uint32_t i = 0; i < game->GetPlayerCount(); ++i) {
        GamePlayer* user = game->GetPlayerAt(i);
        if (user && !user->IsLocal())
            H::SendEvent(L, 3, H::kEventStyleUser, user, model, MessageManager::kAIMessageTypeUserEvent);
    }
    return 0;
}

}  // namespace

const ScriptAPIFunction AIScriptAPI_Server::aTheFunctions[] = {
    {"getStatus", &server_getStatus, "nStatus", "hServer", "", 0},
    {"getName", &server_getName, "sName", "hServer", "", 0},
    {"getCurrentPingDelay", &server_getCurrentPingDelay, "nDelay", "hServer", "", 0},
    {"getAveragePingDelay", &server_getAveragePingDelay, "nDelay", "hServer", "", 0},
    {"getSessionCount", &server_getSessionCount, "nCount", "hServer", "", 0},
    {"getSessionNameAt", &server_getSessionNameAt, "sName", "hServer, nIndex", "", 0},
    {"getSessionUserCountAt", &server_getSessionUserCountAt, "nCount", "hServer, nIndex", "", 0},
    {"setCurrentSession", &server_setCurrentSession, "", "hServer, sName", "", 0},
    {"getCurrentSession", &server_getCurrentSession, "hSession", "hServer", "", 0},
    {"sendEvent", &server_sendEvent, "", "hServer, sAIModel, sEvent, ...", "", 0},
    {nullptr, nullptr, nullptr, nullptr, nullptr, 0},
};

const ScriptAPIConstant AIScriptAPI_Server::aTheConstants[] = {
    {"kStatusConnected", ScriptAPIConstant::kKindNumber, {2.0f}, 0},
    {"kStatusPending", ScriptAPIConstant::kKindNumber, {1.0f}, 0},
    {"kStatusNone", ScriptAPIConstant::kKindNumber, {0.0f}, 0},
    {nullptr, 0, {0.0f}, 0},
};

uint32_t AIScriptAPI_Server::GetFunctionsCount() const {
    return uint32_t(sizeof(aTheFunctions) / sizeof(aTheFunctions[0])) - 1;
}

uint32_t AIScriptAPI_Server::GetConstantsCount() const {
    return uint32_t(sizeof(aTheConstants) / sizeof(aTheConstants[0])) - 1;
}

AIScriptAPI_Server oAIScriptAPI_Server;

}  // namespace EngineCore
}  // namespace Tarvex
