#include "EngineCore/HighLevel/ScriptAPI/AIScriptAPI_Light.h"

namespace Tarvex {
namespace EngineCore {

const ScriptAPIFunction AIScriptAPI_Light::aTheFunctions[] = {
    {nullptr, nullptr, nullptr, nullptr, nullptr, 0},
};

const ScriptAPIConstant AIScriptAPI_Light::aTheConstants[] = {
    {nullptr, 0, {0.0f}, 0},
};

uint32_t AIScriptAPI_Light::GetFunctionsCount() const {
    return uint32_t(sizeof(aTheFunctions) / sizeof(aTheFunctions[0])) - 1;
}

uint32_t AIScriptAPI_Light::GetConstantsCount() const {
    return uint32_t(sizeof(aTheConstants) / sizeof(aTheConstants[0])) - 1;
}

AIScriptAPI_Light oAIScriptAPI_Light;

}  // namespace EngineCore
}  // namespace Tarvex
