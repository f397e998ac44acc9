#include "EngineCore/HighLevel/ScriptAPI/AIScriptAPI_User.h"

namespace Tarvex {
namespace EngineCore {

const ScriptAPIFunction AIScriptAPI_User::aTheFunctions[] = {
    {nullptr, nullptr, nullptr, nullptr, nullptr, 0},
};

const ScriptAPIConstant AIScriptAPI_User::aTheConstants[] = {
    {nullptr, 0, {0.0f}, 0},
};

uint32_t AIScriptAPI_User::GetFunctionsCount() const {
    return uint32_t(sizeof(aTheFunctions) / sizeof(aTheFunctions[0])) - 1;
}

uint32_t AIScriptAPI_User::GetConstantsCount() const {
    return uint32_t(sizeof(aTheConstants) / sizeof(aTheConstants[0])) - 1;
}

AIScriptAPI_User oAIScriptAPI_User;

}  // namespace EngineCore
}  // namespace Tarvex
