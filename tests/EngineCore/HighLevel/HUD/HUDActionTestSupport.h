// Support for the HUD action tests: arguments written as short calls and a
// helper that appends one whole command through the builders.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/LowLevel/Core/Log.h"

namespace Tarvex {
namespace EngineCore {
namespace HUDTesting {

// The kind says which one of the fields counts; the others keep their defaults. The text is only a
// pointer, so the string must live until Emit has pushed it.
struct Arg {
    enum Kind { kBoolean, kNumber, kString, kReference, kRuntime } kind = kBoolean;
    bool boolean = false;
    float number = 0.0f;
    const char* text = nullptr;
    HUDReference reference;
    uint8_t runtime = 0;
};
// These helpers set the kind together with its field, so a list such as {R(e), N(255)} reads in
// the order the command takes its arguments.
inline Arg B(bool v) { Arg a; a.kind = Arg::kBoolean; a.boolean = v; return a; }
inline Arg N(float v) { Arg a; a.kind = Arg::kNumber; a.number = v; return a; }
inline Arg S(const char* v) { Arg a; a.kind = Arg::kString; a.text = v; return a; }
inline Arg R(const HUDReference& v) { Arg a; a.kind = Arg::kReference; a.reference = v; return a; }
// Takes pointers to tree objects and turns them into handles; a ready HUDReference goes to the
// overload above.
template <typename T>
Arg R(const T* object) { return R(HUDReference::To(object)); }
// Stores the ID alone, as the value is looked up when the command runs.
inline Arg RT(uint8_t id) { Arg a; a.kind = Arg::kRuntime; a.runtime = id; return a; }

// Appends one command: opcode, arguments, end marker.
inline void Emit(HUDAction* action, uint8_t opcode, std::initializer_list<Arg> args = {}) {
    action->BeginCommand(opcode);
    for (const Arg& a : args) {
        switch (a.kind) {
            case Arg::kBoolean: action->PushBooleanArgument(a.boolean); break;
            case Arg::kNumber: action->PushNumberArgument(a.number); break;
            case Arg::kString: action->PushStringArgument(a.text); break;
            case Arg::kReference: action->PushReferenceArgument(a.reference); break;
            case Arg::kRuntime: action->PushCommandRuntimeArgument(a.runtime); break;
        }
    }
    // Ending the command locks the action against further pushes until the next BeginCommand, so
    // several calls of Emit line up whole commands one after another.
    EXPECT_TRUE(action->EndCommand());
}

// Returns a copy, so the result stays valid when the action's byte code is cleared or grows.
inline std::vector<uint8_t> Bytes(const HUDAction* action) {
    const Buffer& b = action->oByteCode.GetBuffer();
    return std::vector<uint8_t>(b.GetData(), b.GetData() + b.GetSize());
}

}  // namespace HUDTesting
}  // namespace EngineCore
}  // namespace Tarvex
