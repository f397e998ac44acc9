#include "EngineCore/HighLevel/ScriptAPI/AIScriptAPI_Music.h"

namespace Tarvex {
namespace EngineCore {

const ScriptAPIFunction AIScriptAPI_Music::aTheFunctions[] = {
    {nullptr, nullptr, nullptr, nullptr, nullptr, 0},
};

const ScriptAPIConstant AIScriptAPI_Music::aTheConstants[] = {
    {nullptr, 0, {0.0f}, 0},
};

uint32_t AIScriptAPI_Music::GetFunctionsCount() const {
    return uint32_t(sizeof(aTheFunctions) / sizeof(aTheFunctions[0])) - 1;
}

uint32_t AIScriptAPI_Music::GetConstantsCount() const {
    return uint32_t(sizeof(aTheConstants) / sizeof(aTheConstants[0])) - 1;
}

AIScriptAPI_Music oAIScriptAPI_Music;

}  // namespace EngineCore
}  // namespace Tarvex
