// AIScriptAPI_User: the script package "user".
//
// Its functions and constants are rows of the static tables in its source file,
// each table ending with a row of zeros; the counts are the rows before it. Rows
// join the tables with the engine parts they drive. One static instance,
// oAIScriptAPI_User, lives for the whole run of the program.
#pragma once

#include "EngineCore/HighLevel/ScriptAPI/ScriptAPIPackage.h"

namespace Tarvex {
namespace EngineCore {

class AIScriptAPI_User : public ScriptAPIPackage {
public:
    const char* GetName() const override { return "user"; }
    uint32_t GetFunctionsCount() const override;
    uint32_t GetConstantsCount() const override;
    const ScriptAPIFunction* GetFunctionAt(uint32_t index) const override { return &aTheFunctions[index]; }
    const ScriptAPIConstant* GetConstantAt(uint32_t index) const override { return &aTheConstants[index]; }

    static const ScriptAPIFunction aTheFunctions[];
    static const ScriptAPIConstant aTheConstants[];
};

extern AIScriptAPI_User oAIScriptAPI_User;

}  // namespace EngineCore
}  // namespace Tarvex
