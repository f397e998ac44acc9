// ScriptAPIPackage: the abstract base of every script package: its Lua name and
// its static tables of functions and constants, through which the AI stack
// installs the package in a game's Lua state.
//
// Each package is one static instance of a class AIScriptAPI_<Name> that exists
// for the whole run of the program; the registry (AIScriptAPI) keeps its
// address. GetFunctionAt and GetConstantAt take an index below the matching
// count; the rows past the counts are the tables' terminating rows.
#pragma once

#include <cstdint>

#include "EngineCore/HighLevel/ScriptAPI/ScriptAPIConstant.h"
#include "EngineCore/HighLevel/ScriptAPI/ScriptAPIFunction.h"

namespace Tarvex {
namespace EngineCore {

class String;

class ScriptAPIPackage {
public:
    virtual ~ScriptAPIPackage() {}

    virtual const char* GetName() const = 0;
    virtual const char* GetDescription() const { return ""; }
    virtual uint32_t GetFunctionsCount() const = 0;
    virtual uint32_t GetConstantsCount() const = 0;
    virtual const ScriptAPIFunction* GetFunctionAt(uint32_t index) const = 0;
    virtual const ScriptAPIConstant* GetConstantAt(uint32_t index) const = 0;

    // Called by the AI stack while it installs the package in a game's state,
    // inside protected code, with the package's table on top of the stack, after
    // the function rows and the constants: a package may put functions of its
    // own making in place of rows (the string package puts Lua's string library
    // there). Leaves the stack as it found it; may raise Lua errors. The default
    // does nothing.
    virtual void CompleteTable(lua_State* /*state*/) const {}

    // Kept for the documentation tools; writes nothing.
    void BuildHTMLDocumentation(String&) const {}
};

}  // namespace EngineCore
}  // namespace Tarvex
