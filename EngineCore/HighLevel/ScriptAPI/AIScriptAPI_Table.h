// AIScriptAPI_Table: the script package "table": scripts read and change the
// AI table (an array of AIVariable) behind a table handle (kind 8).
//
// Elements are stored and read back by the one value rule of ScriptAPIHelpers.
// Positions count from 0; indexes are clamped to 0..4294967295 and compared
// with the count, so an index out of range is no error: the function pushes
// nil or does nothing. A handle that does not resolve takes each function's
// failure path; nothing is logged but a refused reserve. swap, reverse and
// shuffle move elements whole (nothing is copied or released).
//
// Its functions are rows of the static table in its source file, which ends
// with a row of zeros; the count is the rows before it. One static instance,
// oAIScriptAPI_Table, lives for the whole run of the program. Main thread only.
#pragma once

#include "EngineCore/HighLevel/AI/AIVariable.h"
#include "EngineCore/HighLevel/ScriptAPI/ScriptAPIPackage.h"

namespace Tarvex {
namespace EngineCore {

class AIScriptAPI_Table : public ScriptAPIPackage {
public:
    // The most elements reserve grows a table to: a script's request past it is
    // refused with a warning, before anything is allocated.
    static constexpr uint32_t kMaxReservedElements = 1u << 24;

    const char* GetName() const override { return "table"; }
    uint32_t GetFunctionsCount() const override;
    uint32_t GetConstantsCount() const override;
    const ScriptAPIFunction* GetFunctionAt(uint32_t index) const override { return &aTheFunctions[index]; }
    const ScriptAPIConstant* GetConstantAt(uint32_t index) const override { return &aTheConstants[index]; }

    // For each position i in turn, exchanges element i with element j, the
    // integer part of draw() * (count - 0.000001) in single precision (0 when
    // not positive), clamped below the count: draw() may give 1.
    static void Shuffle(AIVariable::Table& table, float (*draw)());
    // Makes room for `more` elements past the count: the capacity becomes
    // exactly count + more when it is smaller. True when there is room; false
    // when the allocation fails, or with a warning past kMaxReservedElements.
    static bool Reserve(AIVariable::Table& table, uint32_t more);

    static const ScriptAPIFunction aTheFunctions[];
    static const ScriptAPIConstant aTheConstants[];
};

extern AIScriptAPI_Table oAIScriptAPI_Table;

}  // namespace EngineCore
}  // namespace Tarvex
