// ScriptAPIPackage: one package of native functions and constants that scripts
// see as a global table ("object", "hud", "math", ...).
//
// A package describes itself through this interface and two static tables, its
// function rows and its constant rows, each ended by a row of zeros after the
// counted rows. The AI stack installs every registered package in each Lua state
// it opens (AIStack::LoadAPI). The documentation texts of a row are never read
// at run time.
#pragma once

#include <cstdint>

extern "C" {
#include <lua.h>
}

namespace Tarvex {
namespace EngineCore {

struct ScriptAPIFunction {
    const char* pName;
    lua_CFunction pFunction;
    const char* pReturns;
    const char* pArguments;
    const char* pHelp;
    uint32_t iFlag;  // 1: internal, deprecated or alias (registered all the same)
};

struct ScriptAPIConstant {
    enum Kind : uint32_t { kKindNumber = 1, kKindText = 2 };
    const char* pName;
    uint32_t iKind;
    float fNumber;        // kind 1
    const char* pText;    // kind 2
    uint32_t iFlag;
};

class ScriptAPIPackage {
public:
    virtual ~ScriptAPIPackage() = default;
    virtual const char* GetName() const = 0;
    virtual const char* GetDescription() const { return ""; }
    virtual uint32_t GetFunctionsCount() const = 0;
    virtual uint32_t GetConstantsCount() const = 0;
    // Rows by index; the index must be below the count.
    virtual const ScriptAPIFunction* GetFunctionAt(uint32_t index) const = 0;
    virtual const ScriptAPIConstant* GetConstantAt(uint32_t index) const = 0;
};

}  // namespace EngineCore
}  // namespace Tarvex
