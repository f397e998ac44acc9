// What holds hostile scripts: nested coroutines and C recursion, byte code from
// outside, runaway calls and memory. Each case must fail the call (or refuse the
// chunk) with its log line, and leave a state that runs the next command.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <cstdio>
#include <random>
#include <string>
#include <thread>

#include "EngineCore/HighLevel/AI/AIStack.h"

extern "C" {
#include <lualib.h>
}

#include "EngineCore/LowLevel/Core/LinkedScriptByteCodeSource.h"
#include "tests/EngineCore/HighLevel/AI/AIRuntimeTestSupport.h"

namespace Tarvex {
namespace EngineCore {
namespace AIRuntimeTesting {
namespace {

// The Lua error a failed command left on the stack ("" when none).
std::string LastError(AIStack& stack) {
    lua_State* L = stack.GetLuaState();
    const char* text = lua_gettop(L) > 0 ? lua_tostring(L, -1) : nullptr;
    std::string error = text ? text : "";
    lua_settop(L, 0);
    return error;
}

std::string Dump(const char* source) {
    lua_State* compiler = luaL_newstate();
    std::string dumped;
    if (luaL_loadstring(compiler, source) == 0)
        lua_dump(compiler, [](lua_State*, const void* p, size_t n, void* out) {
            static_cast<std::string*>(out)->append(static_cast<const char*>(p), n);
            return 0;
        }, &dumped);
    lua_close(compiler);
    return dumped;
}

// A scratch file holding `bytes`, removed with the object.
struct ScratchFile {
    explicit ScratchFile(const std::string& bytes) {
        const int fd = mkstemp(path);
        if (fd >= 0) {
            ok = write(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size());
            close(fd);
        }
    }
    ~ScratchFile() { std::remove(path); }
    char path[32] = "/tmp/tvx-guard-XXXXXX";
    bool ok = false;
};

class Linked : public LinkedScriptByteCodeSource {
public:
    std::string name, bytes;
    bool FindLinkedScriptByteCode(const String& n, const uint8_t*& b, uint32_t& size) const override {
        if (name != n.GetBuffer()) return false;
        b = reinterpret_cast<const uint8_t*>(bytes.data());
        size = uint32_t(bytes.size());
        return true;
    }
};

class AIStackGuardsTest : public ::testing::Test {
protected:
    AIInstance* Instance(AIModel* model) {
        FakeUser* user = world.AddUser(uint32_t(world.users.size() + 1));
        return user->controller.AddAIInstance(model);
    }
    // The state still works: a command runs and sees the packages.
    bool StillWorks() {
        Trace().clear();
        return world.stack.RunCommand("test.log('alive')") && Trace() == std::vector<std::string>{"alive"};
    }
    FakeWorld world;
};

TEST_F(AIStackGuardsTest, NestedCoroutinesAndCRecursionFailTheCall) {
    LogRecorder log;
    AIStack& stack = world.stack;
    const struct {
        const char* name;
        const char* source;
        const char* error;  // part of the Lua error; null: the call succeeds
    } cases[] = {
        {"resume", "local function g() return coroutine.resume(coroutine.create(g)) end g()",
         "coroutines nested deeper than 100"},
        {"wrap", "local function g() return coroutine.wrap(g)() end g()", "coroutines nested deeper than 100"},
        // The script catches the limit's error itself: no crash, and the call goes on.
        {"wrap under pcall", "local function f() return select(2, pcall(coroutine.wrap(f))) end f()", nullptr},
        {"print through __tostring",
         "local mt = {} mt.__tostring = function(t) print(t) return '' end print(setmetatable({}, mt))",
         "overflow"},
        {"coroutines each deep in print",
         "local mt = {} local function g(n) if n > 0 then local co = coroutine.create(g) "
         "assert(coroutine.resume(co, n - 1)) end print(setmetatable({}, mt)) end "
         "mt.__tostring = function(t) print(t) return '' end g(60)",
         ""},
        {"load with a reader that loads",
         "local function f() return load(function() f() return nil end) end f()", nullptr},
        {"fifty nested coroutines are fine",
         "local function g(n) if n == 0 then return 7 end "
         "local ok, v = coroutine.resume(coroutine.create(g), n - 1) return v end assert(g(50) == 7)",
         nullptr},
        {"a resume after the limit works again", "assert(coroutine.wrap(function() return 3 end)() == 3)",
         nullptr},
    };
    for (const auto& c : cases) {
        const bool ok = stack.RunCommand(c.source);
        const std::string error = LastError(stack);
        if (c.error) {
            EXPECT_FALSE(ok) << c.name;
            EXPECT_NE(error.find(c.error), std::string::npos) << c.name << ": " << error;
        } else {
            EXPECT_TRUE(ok) << c.name << ": " << error;
        }
        EXPECT_TRUE(StillWorks()) << c.name;
    }
    EXPECT_TRUE(log.errors.empty());
}

TEST_F(AIStackGuardsTest, ScriptsLoadTextChunksOnly) {
    AIStack& stack = world.stack;
    const struct {
        const char* name;
        const char* source;
    } cases[] = {
        {"loadstring", "local f, m = loadstring('\\27LJ\\2\\0') assert(f == nil) test.log(m)"},
        {"loadstring asking for binary", "local f, m = loadstring('\\27LJ\\2\\0', 'x', 'b') assert(f == nil) test.log(m)"},
        {"load", "local f, m = load('\\27LJ\\2\\0', 'x', 'bt') assert(f == nil) test.log(m)"},
        {"load from a reader",
         "local s = '\\27LJ\\2\\0' local f, m = load(function() local r = s s = nil return r end) "
         "assert(f == nil) test.log(m)"},
        {"text still loads", "assert(loadstring('return 1 + 1')() == 2 and load('return 3')() == 3)"},
        {"loadfile of an absolute path", "local f, m = loadfile('/etc/hostname') assert(f == nil and m)"},
        {"loadfile without a name", "local f, m = loadfile() assert(f == nil and m)"},
        {"dofile of an absolute path", "assert(not pcall(dofile, '/etc/hostname'))"},
        {"dofile of a parent path", "assert(not pcall(dofile, '../x.lua'))"},
    };
    for (const auto& c : cases) {
        Trace().clear();
        EXPECT_TRUE(stack.RunCommand(c.source)) << c.name << ": " << LastError(stack);
        // Lua's refusal names the mode.
        for (const std::string& message : Trace()) EXPECT_NE(message.find("mode"), std::string::npos) << c.name;
    }
    // Binary chunks through RunCommand itself are refused too.
    const std::string binary = Dump("x = 1");
    ASSERT_FALSE(binary.empty());
    EXPECT_FALSE(stack.RunCommand(binary.c_str()));
    LastError(stack);
    EXPECT_TRUE(StillWorks());
}

TEST_F(AIStackGuardsTest, ByteCodeFilesAreRefusedLinkedByteCodeRuns) {
    const std::string binary = Dump("function Player.onInit() test.log('from byte code') end");
    const std::string text = "function Player.onInit() test.log('from the chunk file') end";
    const struct {
        const char* name;
        std::string file;
        bool linked;
        bool loads;
        std::vector<std::string> trace;
    } cases[] = {
        {"text chunk file", text, false, true, {"from the chunk file"}},
        {"binary chunk file", binary, false, false, {"from text"}},
        {"linked byte code", binary, true, true, {"from byte code"}},
    };
    for (const auto& c : cases) {
        LogRecorder log;
        FakeWorld fresh;
        ModelPtr model = NewModel("Player");
        AddHandler(model.get(), "onInit", "function Player.onInit() test.log('from text') end");
        Script* script = model->GetHandlers().GetValue("onInit")->GetScript();
        Linked linked;
        linked.name = script->GetName().GetBuffer();
        linked.bytes = c.file;
        if (c.linked) Script::SetLinkedByteCodeSource(&linked);
        ScratchFile file(c.file);
        ASSERT_TRUE(file.ok);
        EXPECT_EQ(script->LoadByteCode(String(file.path)), c.loads) << c.name;
        Script::SetLinkedByteCodeSource(nullptr);
        EXPECT_EQ(log.CountWarnings("holds byte code, which is refused"), c.loads ? 0u : 1u) << c.name;
        FakeUser* user = fresh.AddUser(1);
        user->controller.AddAIInstance(model.get())->Initialize();
        EXPECT_EQ(Trace(), c.trace) << c.name;
    }
}

// Random byte changes of a text and of a binary chunk through the resource and
// the stack: refused, failing or running, never crashing.
TEST_F(AIStackGuardsTest, MutatedChunksNeverCrash) {
    LogRecorder log;
    const char* source = "local t = {1, 2, 3} Player = Player or {} Player.n = t[1] + t[2] return t[3]";
    const std::string originals[] = {source, Dump(source)};
    std::mt19937 random(1234);
    ModelPtr model = NewModel("Player");
    Script* script = NewScript("");
    world.stack.SetTimeLimit(200);
    int refused = 0, binary = 0;
    for (const std::string& original : originals) {
        for (int i = 0; i < 1000; ++i) {
            std::string bytes = original;
            const int changes = 1 + int(random() % 4);
            for (int k = 0; k < changes; ++k) bytes[random() % bytes.size()] ^= char(1 + random() % 255);
            binary += bytes[0] == 0x1B;
            ScratchFile file(bytes);
            ASSERT_TRUE(file.ok);
            if (!script->LoadByteCode(String(file.path))) {
                ++refused;
                continue;
            }
            world.stack.RunScript(script, model.get());
            lua_settop(world.stack.GetLuaState(), 0);
        }
    }
    script->Release();
    EXPECT_EQ(refused, binary);  // every mutant that still starts like a binary chunk
    EXPECT_GT(binary, 900);
    EXPECT_TRUE(StillWorks());
}

// Opens LuaJIT's "jit" library in the stack's state, as a script's host might:
// the compiler is on there already (see AIStack), and opening it again must
// not undo what lets the time limit reach compiled loops.
void SwitchCompilerOn(AIStack& stack) {
    lua_State* L = stack.GetLuaState();
    lua_pushcfunction(L, luaopen_jit);
    lua_call(L, 0, 0);
    lua_settop(L, 0);
}

TEST_F(AIStackGuardsTest, RunawayCallsAreStoppedAndNamed) {
    AIStack& stack = world.stack;
    stack.SetTimeLimit(150);
    const struct {
        const char* name;
        const char* handler;
        bool compiler;
    } cases[] = {
        {"empty endless loop", "while true do end", false},
        {"numeric loop", "local x = 0 for i = 1, 1e15 do x = x + i end", false},
        {"loop calling a C function", "while true do test.tick() end", false},
        {"loop caught by pcall again and again", "while true do pcall(function() while true do end end) end", false},
        {"coroutines", "local co = coroutine.wrap(function() while true do end end) co()", false},
        // The state compiles (see AIStack); compiled code leaves its trace
        // where the watchdog flags a profiler sample, and the hook stops it
        // there, allocating or not.
        {"compiled loop growing a table", "local t = {} local i = 0 while true do i = i + 1 t[i] = {i} end",
         true},
        {"compiled loop writing a table in place", "local t = {0} while true do t[1] = t[1] + 1 end", false},
        {"compiled loop with a sunk table", "local n = 0 while true do local t = {n} n = t[1] + 1 end", false},
        {"compiled tail recursion", "local function f(n) return f(n + 1) end f(0)", false},
        {"compiled float loop", "local x = 0.5 while true do x = x * 1.0000001 + 0.1 end", false},
    };
    EXPECT_TRUE(stack.IsCompiling());
    for (const auto& c : cases) {
        LogRecorder log;
        if (c.compiler) SwitchCompilerOn(stack);
        ModelPtr model = NewModel("Runner");
        AddHandler(model.get(), "onRun", (std::string("function Runner.onRun() ") + c.handler + " end").c_str());
        AIInstance* instance = Instance(model.get());
        instance->Initialize();
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(instance->CallHandler("onRun", 0, nullptr)) << c.name;
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_LT(seconds, 5.0) << c.name;
        EXPECT_EQ(log.CountWarnings("Script 'Runner.onRun' stopped: it ran past the time limit (150 ms)"), 1u)
            << c.name;
        lua_settop(stack.GetLuaState(), 0);
        EXPECT_TRUE(StillWorks()) << c.name;
        stack.UnregisterAllAIModels();
    }
    EXPECT_TRUE(stack.Reinit());
    // Commands are named as such; without a limit nothing is watched.
    {
        LogRecorder log;
        EXPECT_FALSE(stack.RunCommand("while true do test.tick() end"));
        EXPECT_EQ(log.CountWarnings("Script '(command)' stopped"), 1u);
        stack.SetTimeLimit(0);
        EXPECT_TRUE(stack.RunCommand("for i = 1, 100000 do test.tick() end"));
        EXPECT_EQ(log.CountWarnings("stopped"), 1u);
    }
}

// LuaJIT's profiler can write back a hook mask it read before the watchdog's
// hook was set, losing the hook. Here a C function the runaway loop calls
// waits in C for the hook, and removes it the first three times: the watchdog
// sets it again each time, and the fourth one stops the call as usual. With
// a 1 s limit the watchdog wakes every 250 ms, but signals again every 100 ms
// once past the limit: the call is stopped about 300 ms after the limit,
// well before the 750 ms after which it would be logged as compiled code that
// cannot be stopped (and that line, from the watchdog's thread, would race
// with the recorder).
int gLostHooks = 0;

int LoseHook(lua_State* L) {
    // Not a timing: a bound so that a watchdog that never comes back fails
    // the count below instead of hanging the test. The waits are system calls,
    // where ThreadSanitizer hands over the signals it holds back.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (lua_gethookmask(L) == 0) {
        if (std::chrono::steady_clock::now() > giveUp) return luaL_error(L, "the hook never came back");
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (gLostHooks < 3) {
        lua_sethook(L, nullptr, 0, 0);
        ++gLostHooks;
    }
    return 0;
}

TEST_F(AIStackGuardsTest, LostTimeLimitHookIsSetAgain) {
    AIStack& stack = world.stack;
    stack.SetTimeLimit(1000);
    lua_register(stack.GetLuaState(), "lose_hook", &LoseHook);
    gLostHooks = 0;
    LogRecorder log;
    EXPECT_FALSE(stack.RunCommand("while true do lose_hook() end"));
    EXPECT_EQ(gLostHooks, 3);
    EXPECT_EQ(log.CountWarnings("Script '(command)' stopped: it ran past the time limit (1000 ms)"), 1u);
    EXPECT_EQ(log.CountWarnings("cannot be stopped"), 0u);
    lua_settop(stack.GetLuaState(), 0);
    EXPECT_TRUE(StillWorks());
}

// LuaJIT's profiler timer is the process's: any thread that does not block
// SIGPROF takes it, and a system call there fails with EINTR. The compiling
// state sets it so far out that it never fires; SIGPROF comes from the
// watchdog alone, raised on the main thread.
TEST_F(AIStackGuardsTest, ProfilerTimerIsNotArmedToSample) {
    EXPECT_TRUE(world.stack.IsCompiling());
    itimerval timer;
    ASSERT_EQ(getitimer(ITIMER_PROF, &timer), 0);
    const bool off = timer.it_interval.tv_sec == 0 && timer.it_interval.tv_usec == 0;
    EXPECT_TRUE(off || timer.it_interval.tv_sec >= 24 * 3600) << timer.it_interval.tv_sec << " s";
}

// The watchdog's thread keeps SIGPROF (LuaJIT's profiler) off its waits, as
// the engine's workers do: read from the thread's /proc entry, found by name.
TEST_F(AIStackGuardsTest, WatchdogThreadBlocksTheProfilerSignal) {
    world.stack.SetTimeLimit(150);
    int found = 0;
    DIR* tasks = opendir("/proc/self/task");
    ASSERT_NE(tasks, nullptr);
    while (const dirent* entry = readdir(tasks)) {
        const std::string dir = std::string("/proc/self/task/") + entry->d_name;
        FILE* comm = std::fopen((dir + "/comm").c_str(), "r");
        if (!comm) continue;
        char name[32] = {};
        const bool named = std::fgets(name, sizeof name, comm) &&
                           std::strncmp(name, AIStackWatchdog::kThreadName, std::strlen(AIStackWatchdog::kThreadName)) == 0;
        std::fclose(comm);
        if (!named) continue;
        FILE* status = std::fopen((dir + "/status").c_str(), "r");
        if (!status) continue;
        char line[256];
        unsigned long long blocked = 0;
        while (std::fgets(line, sizeof line, status))
            if (std::sscanf(line, "SigBlk: %llx", &blocked) == 1) break;
        std::fclose(status);
        ++found;
        EXPECT_NE(blocked & (1ull << (SIGPROF - 1)), 0u) << std::hex << blocked;
    }
    closedir(tasks);
    EXPECT_EQ(found, 1);
}

// The frame's handler, called in a row from where it was found last, is
// stopped and named like any other call when it runs away on one frame; the
// frames before and after it run as usual.
TEST_F(AIStackGuardsTest, FrameHandlerThatRunsAwayInARowIsStopped) {
    AIStack& stack = world.stack;
    stack.SetTimeLimit(150);
    LogRecorder log;
    ModelPtr model = NewModel("Runner");
    AddHandler(model.get(), "onEnterFrame",
               "function Runner.onEnterFrame() frames = (frames or 0) + 1 test.log('frame ' .. frames) "
               "if frames == 3 then while true do end end end");
    AIInstance* instance = Instance(model.get());
    instance->Initialize();
    Trace().clear();
    for (int frame = 0; frame < 5; ++frame) instance->RunOneFrame();
    EXPECT_EQ(Trace(), (std::vector<std::string>{"frame 1", "frame 2", "frame 3", "frame 4", "frame 5"}));
    EXPECT_EQ(log.CountWarnings("Script 'Runner.onEnterFrame' stopped: it ran past the time limit (150 ms)"), 1u);
    EXPECT_EQ(log.CountErrors("script time limit reached (150 ms)"), 1u);
}

// With the compiler on, a loop compiled into machine code that allocates
// nothing never comes back to the hook or the allocator: it cannot be stopped,
// and the watchdog names it.
TEST_F(AIStackGuardsTest, CompiledLoopThatCannotBeStoppedIsNamed) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            Log::SetWarningCallback([](int32_t, const char* text) {
                if (std::strstr(text, "Script '(command)' runs past the time limit (100 ms) in compiled code, "
                                      "which cannot be stopped"))
                    _exit(3);
            });
            AIStack stack;
            stack.SetTimeLimit(100);
            SwitchCompilerOn(stack);
            stack.RunCommand("while true do end");
            _exit(1);  // stopped after all: the note on compiled loops is out of date
        },
        ::testing::ExitedWithCode(3), "");
}

TEST_F(AIStackGuardsTest, MemoryLimitFailsTheCallAndTheNextOneWorks) {
    AIStack& stack = world.stack;
    stack.SetMemoryLimit(32);
    EXPECT_EQ(stack.GetMemoryLimit(), 32u);
    const char* cases[] = {
        "local t = {} local i = 0 while true do i = i + 1 t[i] = i end",
        "local t = {} while true do t[#t + 1] = {} end",
        "local s = 'x' while true do s = s .. s end",
        "G = {} local i = 0 while true do i = i + 1 G[i] = function() return i end end",
    };
    for (const char* source : cases) {
        LogRecorder log;
        EXPECT_FALSE(stack.RunCommand(source)) << source;
        EXPECT_NE(LastError(stack).find("not enough memory"), std::string::npos) << source;
        EXPECT_EQ(log.CountWarnings("Script memory limit reached (32 MB)"), 1u) << source;
        ASSERT_TRUE(stack.RunCommand("G = nil collectgarbage('collect')"));
        EXPECT_LT(stack.GetMemoryUsed(), size_t(8) << 20) << source;
        EXPECT_TRUE(StillWorks()) << source;
    }
}

}  // namespace
}  // namespace AIRuntimeTesting
}  // namespace EngineCore
}  // namespace Tarvex
