// object.rotate, object.translate, this.getObject (ai.getLinkedObject) and
// the variables' accessors this.V in the state whose compiler is on go
// through LuaJIT's FFI and hand any call they do not expect to the C
// functions. Each call below runs in a loop long enough to be compiled, once
// in that state and once in a state whose compiler is off (which keeps the C
// functions); the results of every call, the objects' transforms after it
// and the log lines must be the same bit for bit in both.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "EngineCore/HighLevel/AI/AIStack.h"
#include "EngineCore/HighLevel/AI/AIVariable.h"
#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "EngineCore/LowLevel/Core/Transform.h"

#include "tests/EngineCore/HighLevel/ScriptAPI/ScriptAPITestHost.h"

namespace Tarvex {
namespace EngineCore {
namespace ScriptAPITesting {
namespace {

// Each case is Lua text run inside one handler call (so its handles are
// numbered from 1 again) that returns the function the loop calls; host
// objects 1 and 2 are the ones moved.
const struct {
    const char* name;
    const char* setup;
} kCases[] = {
    {"rotate", "local o = host.object(1) return function() return object.rotate(o, 10, 20, 30, 0) end"},
    {"rotate in parent space", "local o = host.object(1) return function() return object.rotate(o, 1, 2, 3, 1) end"},
    {"rotate in local space", "local o = host.object(2) return function() return object.rotate(o, 3, 2, 1, 2) end"},
    {"translate", "local o = host.object(1) return function() return object.translate(o, 1, 2, 3, 0) end"},
    {"translate in local space",
     "local o = host.object(2) return function() return object.translate(o, 0.1, 0.2, 0.3, 2) end"},
    {"space 7, 1.5, -1, NaN, inf, huge",
     "local o = host.object(1) return function() object.rotate(o, 1, 1, 1, 7) object.translate(o, 1, 1, 1, 1.5) "
     "object.rotate(o, 1, 1, 1, -1) object.translate(o, 1, 1, 1, 0/0) object.rotate(o, 1, 1, 1, 1/0) "
     "return object.translate(o, 1, 1, 1, 1e300) end"},
    {"space as a string", "local o = host.object(1) return function() return object.rotate(o, 1, 2, 3, '1') end"},
    {"nil handle", "return function() return object.rotate(nil, 1, 2, 3, 0), object.translate(nil, 1, 2, 3, 0) end"},
    {"number as handle",
     "return function() return object.rotate(1, 1, 2, 3, 0), object.translate(3, 1, 2, 3, 0) end"},
    {"string as handle",
     "return function() return object.rotate('x', 1, 2, 3, 0), object.translate('1', 1, 2, 3, 0) end"},
    {"table as handle",
     "local t = {} return function() return object.rotate(t, 1, 2, 3, 0), object.translate(t, 1, 2, 3, 0) end"},
    {"user handle", "local u = host.user() return function() return object.rotate(u, 1, 2, 3, 0) end"},
    {"unknown light userdata",
     "local a, b = host.userdata(7), host.userdata(77) "
     "return function() return object.rotate(a, 1, 2, 3, 0), object.translate(b, 1, 2, 3, 0) end"},
    {"destroyed object's handle",
     "local g = host.other() host.destroy(g) "
     "return function() return object.rotate(g, 1, 2, 3, 0), object.translate(g, 1, 2, 3, 0) end"},
    {"handle of an earlier call", "kept = host.object(2) return function() return 0 end"},
    {"handle of an earlier call, used",
     "return function() return object.rotate(kept, 1, 2, 3, 0), object.translate(kept, 1, 2, 3, 0) end"},
    {"NaN and infinities",
     "local o = host.object(1) return function() object.rotate(o, 0/0, 1, 1, 0) object.rotate(o, 1, 1/0, 1, 0) "
     "object.translate(o, 1, 1, -1/0, 0) return object.translate(o, 1e39, 0, 0, 0) end"},
    {"missing arguments",
     "local o = host.object(1) return function() object.rotate() object.translate(o) object.rotate(o, 1) "
     "return object.translate(o, 1, 2, 3) end"},
    {"strings for numbers",
     "local o = host.object(1) return function() object.rotate(o, '1', 2, 3, 0) "
     "return object.translate(o, 1, 'abc', 3, 0) end"},
    {"booleans for numbers",
     "local o = host.object(2) return function() return object.translate(o, true, 2, 3, 0) end"},
    {"too many arguments",
     "local o = host.object(1) return function() object.rotate(o, 1, 2, 3, 0, 9, 'x') "
     "return object.translate(o, 1, 2, 3, 0, {}, nil, 4) end"},
    {"handles past 64",
     "local h for i = 1, 70 do h = host.object(2) end "
     "return function() return object.rotate(h, 1, 2, 3, 0), object.translate(h, 1, 2, 3, 0) end"},
    // Each call makes a handle: past the 64th the C function makes them.
    {"getObject", "return function() return this.getObject() end"},
    {"getObject with arguments", "return function() return this.getObject(1, 'x', nil) end"},
    {"ai.getLinkedObject", "return function() return ai.getLinkedObject() end"},
    {"the handle getObject made, used",
     "return function() local o = this.getObject() return object.translate(o, 1, 0, 0, 0) end"},
    // this.V of the host's number nK (starting at 5), string sName and boolean bOn.
    {"this.V read", "return function() return this.nK() end"},
    {"this.V counted", "return function() return this.nK(this.nK() + 1) end"},
    {"this.V given NaN, infinities, huge, tiny, -0",
     "local i = 0 local v = {0/0, 1/0, -1/0, 1e300, -0.0, 1e-320} "
     "return function() i = i + 1 return this.nK(v[i % 6 + 1]), this.nK() end"},
    {"this.V given a string, a boolean, a table",
     "return function() local a, b = pcall(this.nK, '7') local c, d = pcall(this.nK, true) "
     "local e, f = pcall(this.nK, {}) return tostring(a) .. tostring(b), tostring(c) .. tostring(d) .. tostring(e) "
     ".. tostring(f) end"},
    {"this.V given nil, two arguments",
     "return function() local a, b = pcall(this.nK, nil) return tostring(a) .. ' ' .. tostring(b), this.nK(3, 4) "
     "end"},
    {"this.V of a string",
     "local i = 0 return function() i = i + 1 if i % 2 == 0 then return this.sName('t' .. i) end "
     "return this.sName(), this.sName(5) end"},
    {"this.V of a boolean", "local i = 0 return function() i = i + 1 return this.bOn(i % 3 == 0), this.bOn() end"},
};

// The driver around a case: calls its function 120 times (past the
// compiler's hot loop count) keeping up to two results of each call, then
// writes the calls' results to __transcript, one line per run of equal ones.
const char kDriver[] = R"(
local function count(...) return select('#', ...), ... end
local ns, as, bs = {}, {}, {}
local ok, err = pcall(function()
    for i = 1, 120 do
        local n, a, b = count(run())
        ns[i], as[i], bs[i] = n, a, b
    end
end)
local function describe(v)
    local t = type(v)
    if t == 'userdata' then return 'handle ' .. tostring(host.key(v)) .. ' kind ' .. tostring(host.kind(v)) end
    if t == 'table' or t == 'function' then return t end
    return t .. ' ' .. tostring(v)
end
local out, last, from = '', nil, 1
for i = 1, 121 do
    local d = ns[i] and (ns[i] .. ': ' .. describe(as[i]) .. ', ' .. describe(bs[i]))
    if d ~= last then
        if last then out = out .. from .. '-' .. (i - 1) .. ' ' .. last .. '\n' end
        last, from = d, i
    end
end
if not ok then out = out .. 'error ' .. tostring(err) .. '\n' end
__transcript = out
)";

std::string Bits(float f) {
    char text[24];
    std::snprintf(text, sizeof text, "%a", double(f));
    return text;
}

std::string Placement(const Object* object) {
    if (!object) return "gone";
    const Transform& t = const_cast<Object*>(object)->GetTransform();
    const Vector3 p = t.GetTranslation(kParentSpace);
    const Quaternion q = t.GetRotation(kParentSpace);
    return Bits(p.x) + " " + Bits(p.y) + " " + Bits(p.z) + " / " + Bits(q.x) + " " + Bits(q.y) + " " + Bits(q.z) +
           " " + Bits(q.w);
}

// One game run outside the framework's own fixture, so that two can run in
// one test: with `compilerOff`, an AIStack made before the game's takes the
// process's one compiling state, and the game's state keeps its compiler off.
class PlacementRun : public ScriptAPITestHost {
public:
    explicit PlacementRun(bool compilerOff) : bCompilerOff(compilerOff) {}
    void TestBody() override {}

    // The transcript of every case: results, placements, log lines.
    std::vector<std::string> Transcript() {
        std::vector<std::string> lines;
        if (bCompilerOff) oFirst = std::make_unique<AIStack>();
        SetUp();
        AIVariable five;
        five.SetNumberValue(5.0f);
        AddVariable("nK", AIVariable::kTypeNumber, &five);
        AddVariable("sName", AIVariable::kTypeString);
        AddVariable("bOn", AIVariable::kTypeBoolean);
        Start();
        NewSceneObject();  // host.object(1)
        NewSceneObject();  // 2
        EXPECT_EQ(game->GetAIStack()->IsCompiling(), !bCompilerOff);
        lua_State* L = game->GetAIStack()->GetLuaState();
        // The compiling state's accessors are the FFI's Lua functions.
        lua_getglobal(L, "Host");
        lua_getfield(L, -1, "nK");
        EXPECT_EQ(lua_iscfunction(L, -1) != 0, bCompilerOff);
        lua_pop(L, 2);
        for (const auto& c : kCases) {
            LoggedLines().clear();
            const std::string text = std::string("local run = (function() ") + c.setup + " end)()\n" + kDriver;
            lines.push_back(std::string("== ") + c.name + (Run(text) ? "" : " failed: " + lastError));
            lua_getglobal(L, "__transcript");
            lines.push_back(lua_isstring(L, -1) ? lua_tostring(L, -1) : "no transcript");
            lua_pop(L, 1);
            for (Object* object : testObjects) lines.push_back(Placement(object));
            for (const LoggedLine& line : LoggedLines())
                lines.push_back("log " + std::to_string(line.level) + " " + std::to_string(line.category) + " " +
                                line.text);
        }
        TearDown();
        oFirst.reset();
        return lines;
    }

private:
    bool bCompilerOff;
    std::unique_ptr<AIStack> oFirst;
};

TEST(PlacementByFFITest, CallsAnswerAsInAStateWithoutTheCompiler) {
    const std::vector<std::string> compiled = PlacementRun(false).Transcript();
    const std::vector<std::string> interpreted = PlacementRun(true).Transcript();
    ASSERT_EQ(compiled.size(), interpreted.size());
    for (size_t i = 0; i < compiled.size(); ++i) EXPECT_EQ(compiled[i], interpreted[i]) << "line " << i;
    // The table reached what it was meant to: moved objects, handles past 64.
    std::string all;
    for (const std::string& line : compiled) all += line + "\n";
    EXPECT_NE(all.find("handle 65 kind"), std::string::npos) << all;
    EXPECT_EQ(all.find("failed"), std::string::npos) << all;
    EXPECT_EQ(all.find("error"), std::string::npos) << all;
}

}  // namespace
}  // namespace ScriptAPITesting
}  // namespace EngineCore
}  // namespace Tarvex
