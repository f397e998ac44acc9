// The "debug" package: a line-drawing call kept for old scripts (it draws
// nothing) and the engine's total of allocated bytes.
#include "EngineCore/HighLevel/ScriptAPI/AIScriptAPI_Debug.h"

#include "EngineCore/HighLevel/ScriptAPI/ScriptAPIHelpers.h"
#include "EngineCore/LowLevel/Core/Memory.h"

namespace Tarvex {
namespace EngineCore {

namespace {

using H = ScriptAPIHelpers;

int debug_drawLine(lua_State*) { return 0; }

// The whole count: a 32-bit total would wrap at 4 GiB.
int debug_getTotalMemoryUsed(lua_State* L) { return H::PushNumber(L, double(Memory::GetAllocSize())); }

}  // namespace

const ScriptAPIFunction AIScriptAPI_Debug::aTheFunctions[] = {
    {"drawLine", &debug_drawLine, "", "x1, y1, z1, x2, y2, z2, r, g, b, a", "", 0},
    {"getTotalMemoryUsed", &debug_getTotalMemoryUsed, "nBytes", "", "", 0},
    {nullptr, nullptr, nullptr, nullptr, nullptr, 0},
};

const ScriptAPIConstant AIScriptAPI_Debug::aTheConstants[] = {
    {nullptr, 0, {0.0f}, 0},
};

uint32_t AIScriptAPI_Debug::GetFunctionsCount() const {
    return uint32_t(sizeof(aTheFunctions) / sizeof(aTheFunctions[0])) - 1;
}

uint32_t AIScriptAPI_Debug::GetConstantsCount() const {
    return uint32_t(sizeof(aTheConstants) / sizeof(aTheConstants[0])) - 1;
}

AIScriptAPI_Debug oAIScriptAPI_Debug;

}  // namespace EngineCore
}  // namespace Tarvex
