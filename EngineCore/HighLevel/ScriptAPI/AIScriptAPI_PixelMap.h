// AIScriptAPI_PixelMap: the script package "pixelmap".
//
// Its functions and constants are rows of the static tables in its source file,
// each table ending with a row of zeros; the counts are the rows before it. Rows
// join the tables with the engine parts they drive. A pixel map handle (kind 15)
// holds a reference on its map until the handler ends, so a map let go by
// everything else during the handler stays readable through it. One static
// instance, oAIScriptAPI_PixelMap, lives for the whole run of the program;
// its functions run on the main thread, inside a game's AI call.
#pragma once

#include "EngineCore/HighLevel/ScriptAPI/ScriptAPIPackage.h"

struct lua_State;

namespace Tarvex {
namespace EngineCore {

class AIScriptAPI_PixelMap : public ScriptAPIPackage {
public:
    const char* GetName() const override { return "pixelmap"; }
    uint32_t GetFunctionsCount() const override;
    uint32_t GetConstantsCount() const override;
    const ScriptAPIFunction* GetFunctionAt(uint32_t index) const override { return &aTheFunctions[index]; }
    const ScriptAPIConstant* GetConstantAt(uint32_t index) const override { return &aTheConstants[index]; }

    static const ScriptAPIFunction aTheFunctions[];
    static const ScriptAPIConstant aTheConstants[];
};

extern AIScriptAPI_PixelMap oAIScriptAPI_PixelMap;

}  // namespace EngineCore
}  // namespace Tarvex
