// ScriptAPIConstant: one row of a script package's constant table: the Lua name,
// the kind (1 number, 2 text), the value word and a flag. A table ends with a
// row whose every field is 0.
#pragma once

#include <cstdint>

namespace Tarvex {
namespace EngineCore {

struct ScriptAPIConstant {
    enum Kind : uint32_t { kKindNumber = 1, kKindText = 2 };
    enum Flag : uint32_t { kFlagNone = 0, kFlagInternal = 1 };  // internal or deprecated

    const char* pName;
    uint32_t iKind;
    union {
        float fNumber;       // kind 1
        const char* pText;   // kind 2
    } oValue;
    uint32_t iFlag;
};

}  // namespace EngineCore
}  // namespace Tarvex
