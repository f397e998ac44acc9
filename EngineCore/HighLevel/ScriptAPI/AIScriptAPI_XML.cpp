#include "EngineCore/HighLevel/ScriptAPI/AIScriptAPI_XML.h"

namespace Tarvex {
namespace EngineCore {

const ScriptAPIFunction AIScriptAPI_XML::aTheFunctions[] = {
    {nullptr, nullptr, nullptr, nullptr, nullptr, 0},
};

const ScriptAPIConstant AIScriptAPI_XML::aTheConstants[] = {
    {nullptr, 0, {0.0f}, 0},
};

uint32_t AIScriptAPI_XML::GetFunctionsCount() const {
    return uint32_t(sizeof(aTheFunctions) / sizeof(aTheFunctions[0])) - 1;
}

uint32_t AIScriptAPI_XML::GetConstantsCount() const {
    return uint32_t(sizeof(aTheConstants) / sizeof(aTheConstants[0])) - 1;
}

AIScriptAPI_XML oAIScriptAPI_XML;

}  // namespace EngineCore
}  // namespace Tarvex
