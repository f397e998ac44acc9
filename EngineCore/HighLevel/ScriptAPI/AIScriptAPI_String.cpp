#include "EngineCore/HighLevel/ScriptAPI/AIScriptAPI_String.h"

namespace Tarvex {
namespace EngineCore {

const ScriptAPIFunction AIScriptAPI_String::aTheFunctions[] = {
    {nullptr, nullptr, nullptr, nullptr, nullptr, 0},
};

const ScriptAPIConstant AIScriptAPI_String::aTheConstants[] = {
    {nullptr, 0, {0.0f}, 0},
};

uint32_t AIScriptAPI_String::GetFunctionsCount() const {
    return uint32_t(sizeof(aTheFunctions) / sizeof(aTheFunctions[0])) - 1;
}

uint32_t AIScriptAPI_String::GetConstantsCount() const {
    return uint32_t(sizeof(aTheConstants) / sizeof(aTheConstants[0])) - 1;
}

AIScriptAPI_String oAIScriptAPI_String;

}  // namespace EngineCore
}  // namespace Tarvex
