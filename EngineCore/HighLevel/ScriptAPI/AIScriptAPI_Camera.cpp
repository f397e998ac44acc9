#include "EngineCore/HighLevel/ScriptAPI/AIScriptAPI_Camera.h"

namespace Tarvex {
namespace EngineCore {

const ScriptAPIFunction AIScriptAPI_Camera::aTheFunctions[] = {
    {nullptr, nullptr, nullptr, nullptr, nullptr, 0},
};

const ScriptAPIConstant AIScriptAPI_Camera::aTheConstants[] = {
    {nullptr, 0, {0.0f}, 0},
};

uint32_t AIScriptAPI_Camera::GetFunctionsCount() const {
    return uint32_t(sizeof(aTheFunctions) / sizeof(aTheFunctions[0])) - 1;
}

uint32_t AIScriptAPI_Camera::GetConstantsCount() const {
    return uint32_t(sizeof(aTheConstants) / sizeof(aTheConstants[0])) - 1;
}

AIScriptAPI_Camera oAIScriptAPI_Camera;

}  // namespace EngineCore
}  // namespace Tarvex
