/*
 * Backs the "hud" package with two static tables that hold nothing but their closing row of zeros,
 * so each count comes out as 1 - 1 = 0.
 */
#include "EngineCore/HighLevel/ScriptAPI/AIScriptAPI_HUD.h"

namespace Tarvex {
namespace EngineCore {

const ScriptAPIFunction AIScriptAPI_HUD::aTheFunctions[] = {
    {nullptr, nullptr, nullptr, nullptr, nullptr, 0},
};

const ScriptAPIConstant AIScriptAPI_HUD::aTheConstants[] = {
    {nullptr, 0, {0.0f}, 0},
};

uint32_t AIScriptAPI_HUD::GetFunctionsCount() const {
    return uint32_t(sizeof(aTheFunctions) / sizeof(aTheFunctions[0])) - 1;
}

uint32_t AIScriptAPI_HUD::GetConstantsCount() const {
    return uint32_t(sizeof(aTheConstants) / sizeof(aTheConstants[0])) - 1;
}

AIScriptAPI_HUD oAIScriptAPI_HUD;

}  // namespace EngineCore
}  // namespace Tarvex
