#include "EngineCore/HighLevel/ScriptAPI/AIScriptAPI_HashTable.h"

namespace Tarvex {
namespace EngineCore {

const ScriptAPIFunction AIScriptAPI_HashTable::aTheFunctions[] = {
    {nullptr, nullptr, nullptr, nullptr, nullptr, 0},
};

const ScriptAPIConstant AIScriptAPI_HashTable::aTheConstants[] = {
    {nullptr, 0, {0.0f}, 0},
};

uint32_t AIScriptAPI_HashTable::GetFunctionsCount() const {
    return uint32_t(sizeof(aTheFunctions) / sizeof(aTheFunctions[0])) - 1;
}

uint32_t AIScriptAPI_HashTable::GetConstantsCount() const {
    return uint32_t(sizeof(aTheConstants) / sizeof(aTheConstants[0])) - 1;
}

AIScriptAPI_HashTable oAIScriptAPI_HashTable;

}  // namespace EngineCore
}  // namespace Tarvex
