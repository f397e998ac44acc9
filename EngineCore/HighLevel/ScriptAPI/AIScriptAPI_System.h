// AIScriptAPI_System: the script package "system".
//
// Its functions and constants are rows of the static tables in its source file,
// each table ending with a row of zeros; the counts are the rows before it. Rows
// join the tables with the engine parts they drive. One static instance,
// oAIScriptAPI_System, lives for the whole run of the program.
#pragma once

#include <ctime>

#include "EngineCore/HighLevel/ScriptAPI/ScriptAPIPackage.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice.h"

namespace Tarvex {
namespace EngineCore {

class AIScriptAPI_System : public ScriptAPIPackage {
public:
    const char* GetName() const override { return "system"; }
    uint32_t GetFunctionsCount() const override;
    uint32_t GetConstantsCount() const override;
    const ScriptAPIFunction* GetFunctionAt(uint32_t index) const override { return &aTheFunctions[index]; }
    const ScriptAPIConstant* GetConstantAt(uint32_t index) const override { return &aTheConstants[index]; }

    static const ScriptAPIFunction aTheFunctions[];
    static const ScriptAPIConstant aTheConstants[];

    // The clock the date rows read: false when it has no answer. Null restores
    // the system clock (tests set their own instants).
    using Clock = bool (*)(time_t& now);
    static void SetClock(Clock clock);
    // getGPUCapability's answer from a device's flags (false above 10).
    static bool HasGPUCapability(const GFXDevice::Caps& caps, bool multisampledWindow, double capability);
};

extern AIScriptAPI_System oAIScriptAPI_System;

}  // namespace EngineCore
}  // namespace Tarvex
