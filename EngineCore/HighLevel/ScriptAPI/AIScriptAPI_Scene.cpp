#include "EngineCore/HighLevel/ScriptAPI/AIScriptAPI_Scene.h"

namespace Tarvex {
namespace EngineCore {

const ScriptAPIFunction AIScriptAPI_Scene::aTheFunctions[] = {
    {nullptr, nullptr, nullptr, nullptr, nullptr, 0},
};

const ScriptAPIConstant AIScriptAPI_Scene::aTheConstants[] = {
    {nullptr, 0, {0.0f}, 0},
};

uint32_t AIScriptAPI_Scene::GetFunctionsCount() const {
    return uint32_t(sizeof(aTheFunctions) / sizeof(aTheFunctions[0])) - 1;
}

uint32_t AIScriptAPI_Scene::GetConstantsCount() const {
    return uint32_t(sizeof(aTheConstants) / sizeof(aTheConstants[0])) - 1;
}

AIScriptAPI_Scene oAIScriptAPI_Scene;

}  // namespace EngineCore
}  // namespace Tarvex
