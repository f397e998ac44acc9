// AIScriptAPI_Network: the script package "network": authentication, the
// local network search, server creation and the choice of the current server,
// through the kernel's network operations and its network infos (which the
// host's network manager publishes once per frame). Ports keep the low 16 bits
// of their signed 32-bit value.
//
// Its functions and constants are rows of the static tables in its source file,
// each table ending with a row of zeros; the counts are the rows before it. Rows
// join the tables with the engine parts they drive. One static instance,
// oAIScriptAPI_Network, lives for the whole run of the program.
#pragma once

#include "EngineCore/HighLevel/ScriptAPI/ScriptAPIPackage.h"

namespace Tarvex {
namespace EngineCore {

class AIScriptAPI_Network : public ScriptAPIPackage {
public:
    const char* GetName() const override { return "network"; }
    uint32_t GetFunctionsCount() const override;
    uint32_t GetConstantsCount() const override;
    const ScriptAPIFunction* GetFunctionAt(uint32_t index) const override { return &aTheFunctions[index]; }
    const ScriptAPIConstant* GetConstantAt(uint32_t index) const override { return &aTheConstants[index]; }

    static const ScriptAPIFunction aTheFunctions[];
    static const ScriptAPIConstant aTheConstants[];
};

extern AIScriptAPI_Network oAIScriptAPI_Network;

}  // namespace EngineCore
}  // namespace Tarvex
