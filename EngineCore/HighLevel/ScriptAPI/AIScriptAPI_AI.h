// AIScriptAPI_AI: the script package "ai".
//
// Its functions and constants are rows of the static tables in its source file,
// each table ending with a row of zeros; the counts are the rows before it. Rows
// join the tables with the engine parts they drive. One static instance,
// oAIScriptAPI_AI, lives for the whole run of the program.
//
// Beside its rows it makes the accessors of a model's variables (this.V) that
// the AI stack puts in a model's table: each answers as ai.set("V", ...) does,
// errors included, and keeps V's position among the model's variables, so
// that the running instance's variable is found without searching the names.
#pragma once

#include <cstdint>

#include "EngineCore/HighLevel/ScriptAPI/ScriptAPIPackage.h"

namespace Tarvex {
namespace EngineCore {

class AIModel;

class AIScriptAPI_AI : public ScriptAPIPackage {
public:
    const char* GetName() const override { return "ai"; }
    uint32_t GetFunctionsCount() const override;
    uint32_t GetConstantsCount() const override;
    const ScriptAPIFunction* GetFunctionAt(uint32_t index) const override { return &aTheFunctions[index]; }
    const ScriptAPIConstant* GetConstantAt(uint32_t index) const override { return &aTheConstants[index]; }

    static const ScriptAPIFunction aTheFunctions[];
    static const ScriptAPIConstant aTheConstants[];

    // ---- A model's variable accessors ----
    // True when `function` is this package's ai.set: a model registered while
    // Lua's ai.set is still it may hold the accessors below (a script's own
    // ai.set is called through the generated glue instead, as it always was).
    static bool IsSetFunction(lua_CFunction function);
    // Pushes this.V for the variable `name` (`length` bytes), at `index` among
    // the variables of `model`: a C closure (in a Lua function, see
    // InstallByFFI) that reads, or given exactly one
    // argument writes, the running instance's V as ai.set("V", ...) does. An
    // instance whose model has another variable at `index` (one of a model
    // that borrowed the accessor, or whose variables changed since) finds V by
    // its name, as ai.set does. May raise a memory error: protected code only.
    static void PushVariableAccessor(lua_State* L, const AIModel* model, uint32_t index, const char* name,
                                     uint32_t length);

    // ---- ai.getLinkedObject and this.V through LuaJIT's FFI (a state whose compiler is on) ----
    // Replaces ai.getLinkedObject by a Lua function that makes the handle
    // through FFI (which compiled code calls directly) while the call has
    // fewer than 64 handles, and calls the C function otherwise; and makes
    // every accessor pushed after it (PushVariableAccessor) a Lua function
    // around the C closure, which reads a number variable, or writes one
    // number to it, through FFI and hands every other call to the C closure.
    // False when it could not (what was not replaced stays C functions).
    static bool InstallByFFI(lua_State* L);
    // Whether the value at `index` is ai.getLinkedObject's replacement (a
    // model's getObject may then hold it, as it holds the C function).
    static bool IsLinkedObjectByFFI(lua_State* L, int index);
};

extern AIScriptAPI_AI oAIScriptAPI_AI;

}  // namespace EngineCore
}  // namespace Tarvex
