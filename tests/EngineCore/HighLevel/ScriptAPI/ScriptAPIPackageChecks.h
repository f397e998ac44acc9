// Checks every script package takes, on the convention issue's test host:
//
// - CheckPackageTable: the package's Lua table in a game's state holds
//   exactly the registry's rows (each a function) and constants (each with
//   its listed value), nothing else.
// - SweepSource: Lua text that calls each listed function with each of its
//   arguments replaced in turn by nil, a table, a function, NaN, +-inf, -1,
//   2^32, a 64 KB string, a stale key and a handle of every other kind the
//   host can make; a call must not raise an error (unless its row may), and
//   when the replaced argument is the function's handle, it must give the
//   listed failure results exactly. The text fails, with one line per
//   failure, when any call does not.
//
// Packages add their rows to the tables in ScriptAPIPackageChecksTest.cpp.
#pragma once

#include <gtest/gtest.h>

#include <set>
#include <string>

extern "C" {
#include <lua.h>
}

#include "EngineCore/HighLevel/ScriptAPI/ScriptAPIPackage.h"

namespace Tarvex {
namespace EngineCore {
namespace ScriptAPITesting {

inline void CheckPackageTable(lua_State* L, const ScriptAPIPackage& package) {
    SCOPED_TRACE(package.GetName());
    lua_getglobal(L, package.GetName());
    ASSERT_TRUE(lua_istable(L, -1));
    const int table = lua_gettop(L);
    std::set<std::string> listed;
    for (uint32_t i = 0; i < package.GetFunctionsCount(); ++i) {
        const char* name = package.GetFunctionAt(i)->pName;
        listed.insert(name);
        lua_getfield(L, table, name);
        EXPECT_TRUE(lua_isfunction(L, -1)) << name;
        lua_pop(L, 1);
    }
    for (uint32_t i = 0; i < package.GetConstantsCount(); ++i) {
        const ScriptAPIConstant* c = package.GetConstantAt(i);
        listed.insert(c->pName);
        lua_getfield(L, table, c->pName);
        if (c->iKind == ScriptAPIConstant::kKindNumber) {
            EXPECT_EQ(lua_type(L, -1), LUA_TNUMBER) << c->pName;
            EXPECT_EQ(lua_tonumber(L, -1), lua_Number(c->oValue.fNumber)) << c->pName;
        } else {
            EXPECT_EQ(lua_type(L, -1), LUA_TSTRING) << c->pName;
            if (lua_type(L, -1) == LUA_TSTRING) EXPECT_STREQ(lua_tostring(L, -1), c->oValue.pText) << c->pName;
        }
        lua_pop(L, 1);
    }
    lua_pushnil(L);
    while (lua_next(L, table) != 0) {
        const bool named = lua_type(L, -2) == LUA_TSTRING;
        EXPECT_TRUE(named && listed.count(lua_tostring(L, -2))) << (named ? lua_tostring(L, -2) : "(a key that is no name)");
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
}

// One function of the sweep.
struct SweepCall {
    const char* name;       // "table.getAt"
    const char* arguments;  // Lua expressions of a valid call: "T(), 0"
    int handle;             // the position of its handle argument (from 1), 0 for none
    uint32_t handleKind;    // the kind that handle takes
    const char* failure;    // Lua expressions of its results when the handle fails: "nil"; "" for none
    bool mayRaise;          // the row may raise Lua errors (Lua's own library)
};

// `handles`: Lua expressions of a handle of each kind the host can make, as
// "{kind, expression}, ..." ("{2, host.other()}, {3, host.user()}").
template <size_t N>
std::string SweepSource(const SweepCall (&calls)[N], const std::string& handles) {
    std::string lua =
        "local function pack(...) return {n = select('#', ...), ...} end\n"
        "local fails = ''\n"
        "local bad = {{'nil', nil}, {'a table', {}}, {'a function', function() end}, {'NaN', 0/0},\n"
        "  {'inf', 1/0}, {'-inf', -1/0}, {'-1', -1}, {'2^32', 2^32}, {'64 KB', string.rep('x', 65536)},\n"
        "  {'a stale key', host.userdata(1000000)}}\n"
        "local kinds = {" + handles + "}\n"
        "for i = 1, #kinds do bad[#bad + 1] = {'a handle of kind ' .. kinds[i][1], kinds[i][2], kinds[i][1]} end\n"
        "local function same(a, b) return a == b or (a ~= a and b ~= b) end\n"
        "local function sweep(name, f, args, handle, kind, failure, mayRaise)\n"
        "  for k = 1, args.n do\n"
        "    for v = 1, #bad do\n"
        "      if not (k == handle and bad[v][3] == kind) then\n"
        "        local a = {}\n"
        "        for i = 1, args.n do a[i] = args[i] end\n"
        "        a[k] = bad[v][2]\n"
        "        local r = pack(pcall(f, unpack(a, 1, args.n)))\n"
        "        local where = name .. ', argument ' .. k .. ' ' .. bad[v][1] .. ': '\n"
        "        if not r[1] then\n"
        "          if not mayRaise then fails = fails .. where .. tostring(r[2]) .. '\\n' end\n"
        "        elseif k == handle and failure then\n"
        "          local ok = r.n - 1 == failure.n\n"
        "          for i = 1, failure.n do ok = ok and same(r[i + 1], failure[i]) end\n"
        "          if not ok then fails = fails .. where .. 'not the failure results\\n' end\n"
        "        end\n"
        "      end\n"
        "    end\n"
        "  end\n"
        "end\n";
    for (const SweepCall& c : calls) {
        const std::string name = c.name;
        const std::string package = name.substr(0, name.find('.')), function = name.substr(name.find('.') + 1);
        lua += "sweep('" + name + "', " + package + "['" + function + "'], pack(" + c.arguments + "), " +
               std::to_string(c.handle) + ", " + std::to_string(c.handleKind) + ", " +
               (c.failure[0] || c.handle ? "pack(" + std::string(c.failure) + ")" : std::string("nil")) + ", " +
               (c.mayRaise ? "true" : "false") + ")\n";
    }
    lua += "if fails ~= '' then error(fails, 0) end\n";
    return lua;
}

}  // namespace ScriptAPITesting
}  // namespace EngineCore
}  // namespace Tarvex
