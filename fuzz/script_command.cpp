// Feeds arbitrary script source text to AIStack::RunCommand, as a downloaded
// game's scripts would run: with the script packages' base library, a low
// memory limit and a short time limit. The state lives across inputs (as a
// game's does) and starts again every few hundred of them.
//
// LuaJIT's compiled loops that allocate nothing cannot be stopped by the time
// limit (see AIStack), so the compiler is off here: every runaway input is
// stopped instead of hanging the run.
#include <string>

extern "C" {
#include <luajit.h>
}

#include "EngineCore/External/LUA/LUAMemoryWrapper.h"
#include "EngineCore/HighLevel/AI/AIStack.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "FuzzTarget.h"

using namespace Tarvex::EngineCore;

namespace {

constexpr uint32_t kMemoryLimitMB = 64;
constexpr uint32_t kTimeLimitMs = 50;
constexpr int kInputsPerState = 256;

AIStack& Stack() {
    static AIStack* stack = [] {
        LUAMemoryWrapper_Init();
        Log::SetMessageCallback([](int32_t, const char*) {});
        Log::SetWarningCallback([](int32_t, const char*) {});
        AIStack::SetDefaultLimits(kMemoryLimitMB, kTimeLimitMs);
        return new AIStack();
    }();
    return *stack;
}

}  // namespace

TVX_FUZZ_TARGET(script_command) {
    static int inputs = 0;
    AIStack& stack = Stack();
    if (inputs++ % kInputsPerState == 0) stack.Reinit();
    if (lua_State* state = stack.GetLuaState()) luaJIT_setmode(state, 0, LUAJIT_MODE_ENGINE | LUAJIT_MODE_OFF);
    const std::string text(reinterpret_cast<const char*>(data), size);  // zero bytes end it early
    stack.RunCommand(text.c_str());
    stack.Reset();
    // The state must still run a command after whatever the input did.
    if (!stack.RunCommand("local x = 1 + 1")) {
        stack.Reset();
        if (stack.GetLuaState() && !stack.RunCommand("return")) __builtin_trap();
    }
    stack.Reset();
    return 0;
}
