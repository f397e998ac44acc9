// AIScriptAPI_HashTable: the script package "hashtable": scripts read and change
// the AI hash table (string keys, AIVariable values) behind a hash table handle
// (kind 11).
//
// Keys are read as strings (a number in its Lua form) and kept in the table's
// order: shorter keys first, then by bytes; positions index that order, so they
// shift as keys come and go. Values are stored and read back by the one value
// rule of ScriptAPIHelpers. add only inserts and set only updates. A handle that
// does not resolve takes each function's failure path; nothing is logged.
//
// Its functions are rows of the static table in its source file, which ends
// with a row of zeros; the count is the rows before it. One static instance,
// oAIScriptAPI_HashTable, lives for the whole run of the program. Main thread only.
#pragma once

#include "EngineCore/HighLevel/ScriptAPI/ScriptAPIPackage.h"

namespace Tarvex {
namespace EngineCore {

class AIScriptAPI_HashTable : public ScriptAPIPackage {
public:
    const char* GetName() const override { return "hashtable"; }
    uint32_t GetFunctionsCount() const override;
    uint32_t GetConstantsCount() const override;
    const ScriptAPIFunction* GetFunctionAt(uint32_t index) const override { return &aTheFunctions[index]; }
    const ScriptAPIConstant* GetConstantAt(uint32_t index) const override { return &aTheConstants[index]; }

    static const ScriptAPIFunction aTheFunctions[];
    static const ScriptAPIConstant aTheConstants[];
};

extern AIScriptAPI_HashTable oAIScriptAPI_HashTable;

}  // namespace EngineCore
}  // namespace Tarvex
