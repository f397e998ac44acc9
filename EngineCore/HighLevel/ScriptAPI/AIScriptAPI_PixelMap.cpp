#include "EngineCore/HighLevel/ScriptAPI/AIScriptAPI_PixelMap.h"

namespace Tarvex {
namespace EngineCore {

const ScriptAPIFunction AIScriptAPI_PixelMap::aTheFunctions[] = {
    {nullptr, nullptr, nullptr, nullptr, nullptr, 0},
};

const ScriptAPIConstant AIScriptAPI_PixelMap::aTheConstants[] = {
    {nullptr, 0, {0.0f}, 0},
};

uint32_t AIScriptAPI_PixelMap::GetFunctionsCount() const {
    return uint32_t(sizeof(aTheFunctions) / sizeof(aTheFunctions[0])) - 1;
}

uint32_t AIScriptAPI_PixelMap::GetConstantsCount() const {
    return uint32_t(sizeof(aTheConstants) / sizeof(aTheConstants[0])) - 1;
}

AIScriptAPI_PixelMap oAIScriptAPI_PixelMap;

}  // namespace EngineCore
}  // namespace Tarvex
