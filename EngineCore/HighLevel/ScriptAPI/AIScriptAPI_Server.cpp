#include "EngineCore/HighLevel/ScriptAPI/AIScriptAPI_Server.h"

namespace Tarvex {
namespace EngineCore {

const ScriptAPIFunction AIScriptAPI_Server::aTheFunctions[] = {
    {nullptr, nullptr, nullptr, nullptr, nullptr, 0},
};

const ScriptAPIConstant AIScriptAPI_Server::aTheConstants[] = {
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
