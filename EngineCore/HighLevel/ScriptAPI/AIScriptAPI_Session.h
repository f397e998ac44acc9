// AIScriptAPI_Session: the script package "session": the status and name of
// the current session, read from the kernel's network infos. A session handle
// (kind 10) holds the session's key, never a pointer.
//
// Its functions and constants are rows of the static tables in its source file,
// each table ending with a row of zeros; the counts are the rows before it. Rows
// join the tables with the engine parts they drive. One static instance,
// oAIScriptAPI_Session, lives for the whole run of the program.
#pragma once

#include "EngineCore/HighLevel/ScriptAPI/ScriptAPIPackage.h"

namespace Tarvex {
namespace EngineCore {

class AIScriptAPI_Session : public ScriptAPIPackage {
public:
    const char* GetName() const override { return "session"; }
    uint32_t GetFunctionsCount() const override;
    uint32_t GetConstantsCount() const override;
    const ScriptAPIFunction* GetFunctionAt(uint32_t index) const override { return &aTheFunctions[index]; }
    const ScriptAPIConstant* GetConstantAt(uint32_t index) const override { return &aTheConstants[index]; }

    static const ScriptAPIFunction aTheFunctions[];
    static const ScriptAPIConstant aTheConstants[];
};

extern AIScriptAPI_Session oAIScriptAPI_Session;

}  // namespace EngineCore
}  // namespace Tarvex
