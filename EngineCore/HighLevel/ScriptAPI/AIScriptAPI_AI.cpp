#include "EngineCore/HighLevel/ScriptAPI/AIScriptAPI_AI.h"

namespace Tarvex {
namespace EngineCore {

const ScriptAPIFunction AIScriptAPI_AI::aTheFunctions[] = {
    {nullptr, nullptr, nullptr, nullptr, nullptr, 0},
};

const ScriptAPIConstant AIScriptAPI_AI::aTheConstants[] = {
    {nullptr, 0, {0.0f}, 0},
};

uint32_t AIScriptAPI_AI::GetFunctionsCount() const {
    return uint32_t(sizeof(aTheFunctions) / sizeof(aTheFunctions[0])) - 1;
}

uint32_t AIScriptAPI_AI::GetConstantsCount() const {
    return uint32_t(sizeof(aTheConstants) / sizeof(aTheConstants[0])) - 1;
}

AIScriptAPI_AI oAIScriptAPI_AI;

}  // namespace EngineCore
}  // namespace Tarvex
