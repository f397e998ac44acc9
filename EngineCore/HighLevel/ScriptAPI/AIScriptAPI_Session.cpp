// The "session" package: the status and name of the current session of the
// current server, as the host publishes them in the kernel's network infos.
#include "EngineCore/HighLevel/ScriptAPI/AIScriptAPI_Session.h"

#include "EngineCore/HighLevel/ScriptAPI/AIScriptAPI_Server.h"
#include "EngineCore/HighLevel/ScriptAPI/ScriptAPIHelpers.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/KernelNetworkInfos.h"

namespace Tarvex {
namespace EngineCore {

namespace {

using H = ScriptAPIHelpers;

// The network infos when there is a current server and hSession (argument 1)
// names its current session (a handle that does not resolve reads as key 0).
const Kernel::NetworkInfos* SessionCurrent(lua_State* L) {
    const Kernel::NetworkInfos* infos = Kernel::GetInstance()->GetNetworkInfos();
    if (!infos || infos->iCurrentServer == 0) return nullptr;
    const uint32_t key = AIScriptAPI_Server::ReadKey(L, 1, AIStack::kHandleSession);
    return key == infos->iCurrentSession ? infos : nullptr;
}

int session_getStatus(lua_State* L) {
    const Kernel::NetworkInfos* infos = SessionCurrent(L);
    return H::PushNumber(L, infos ? infos->iCurrentSessionStatus : 0);
}

int session_getName(lua_State* L) {
    const Kernel::NetworkInfos* infos = SessionCurrent(L);
    const Kernel::ServerInfos* server = infos ? infos->oServers.GetValue(infos->iCurrentServer) : nullptr;
    const Kernel::SessionInfos* session = server ? server->oSessions.GetValue(infos->iCurrentSession) : nullptr;
    return session ? H::PushString(L, session->sName) : H::PushEmptyText(L);
}

}  // namespace

const ScriptAPIFunction AIScriptAPI_Session::aTheFunctions[] = {
    {"getStatus", &session_getStatus, "nStatus", "hSession", "", 0},
    {"getName", &session_getName, "sName", "hSession", "", 0},
    {nullptr, nullptr, nullptr, nullptr, nullptr, 0},
};

const ScriptAPIConstant AIScriptAPI_Session::aTheConstants[] = {
    {"kStatusConnected", ScriptAPIConstant::kKindNumber, {2.0f}, 0},
    {"kStatusPending", ScriptAPIConstant::kKindNumber, {1.0f}, 0},
    {"kStatusNone", ScriptAPIConstant::kKindNumber, {0.0f}, 0},
    {nullptr, 0, {0.0f}, 0},
};

uint32_t AIScriptAPI_Session::GetFunctionsCount() const {
    return uint32_t(sizeof(aTheFunctions) / sizeof(aTheFunctions[0])) - 1;
}

uint32_t AIScriptAPI_Session::GetConstantsCount() const {
    return uint32_t(sizeof(aTheConstants) / sizeof(aTheConstants[0])) - 1;
}

AIScriptAPI_Session oAIScriptAPI_Session;

}  // namespace EngineCore
}  // namespace Tarvex
