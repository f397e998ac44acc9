#include "EngineCore/HighLevel/ScriptAPI/AIScriptAPI_System.h"

namespace Tarvex {
namespace EngineCore {

const ScriptAPIFunction AIScriptAPI_System::aTheFunctions[] = {
    {nullptr, nullptr, nullptr, nullptr, nullptr, 0},
};

const ScriptAPIConstant AIScriptAPI_System::aTheConstants[] = {
    {nullptr, 0, {0.0f}, 0},
};

uint32_t AIScriptAPI_System::GetFunctionsCount() const {
    return uint32_t(sizeof(aTheFunctions) / sizeof(aTheFunctions[0])) - 1;
}

uint32_t AIScriptAPI_System::GetConstantsCount() const {
    return uint32_t(sizeof(aTheConstants) / sizeof(aTheConstants[0])) - 1;
}

AIScriptAPI_System oAIScriptAPI_System;

}  // namespace EngineCore
}  // namespace Tarvex
