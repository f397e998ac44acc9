// Lua's own string functions in a game's state: the package holds exactly its
// rows, strings have no methods, gsub and gfind keep their older behaviour,
// the rows' forwarders reach the same functions, and numbers keep their "."
// whatever the environment's locale.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <set>
#include <string>

#include "EngineCore/HighLevel/ScriptAPI/AIScriptAPI_String.h"
#include "tests/EngineCore/HighLevel/AI/AIRuntimeTestSupport.h"

namespace Tarvex {
namespace EngineCore {
namespace AIRuntimeTesting {
namespace {

class StringLibraryTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(world.api.RegisterPackage(&oAIScriptAPI_String));
        ASSERT_TRUE(world.stack.LoadAPI(&world.api));
    }
    // Runs `chunk`; true when it ran without an error.
    bool Run(const std::string& chunk) { return world.stack.RunCommand(chunk.c_str()); }
    // The text a chunk's `test.log` wrote last ("<error>" when it failed).
    std::string Logged(const std::string& chunk) {
        Trace().clear();
        if (!Run(chunk)) return "<error>";
        return Trace().empty() ? "<none>" : Trace().back();
    }
    FakeWorld world;
};

TEST_F(StringLibraryTest, ThePackageHoldsExactlyItsRows) {
    std::set<std::string> rows;
    for (uint32_t i = 0; i < oAIScriptAPI_String.GetFunctionsCount(); ++i)
        rows.insert(oAIScriptAPI_String.GetFunctionAt(i)->pName);
    ASSERT_EQ(rows.size(), 27u);
    std::string names;
    for (const std::string& row : rows) names += row + " ";
    EXPECT_EQ(Logged("local t = {} for k, v in pairs(string) do assert(type(v) == 'function') t[#t + 1] = k end "
                     // the test's state has no table package: sorted by hand
                     "for i = 2, #t do local j = i while j > 1 and t[j] < t[j - 1] do t[j], t[j - 1] = t[j - 1], t[j] "
                     "j = j - 1 end end "
                     "local s = '' for i = 1, #t do s = s .. t[i] .. ' ' end test.log(s)"),
              names);
    // Strings have no methods; the library's own global is gone with its extras.
    EXPECT_FALSE(Run("return ('x'):len()"));
    EXPECT_EQ(Logged("test.log(tostring(getmetatable('x')))"), "nil");
    EXPECT_EQ(Logged("test.log(tostring(string.match) .. tostring(string.gmatch))"), "nilnil");
    // The rows bound to the library are its functions, not the forwarders.
    EXPECT_EQ(Logged("test.log(string.sub('hello', 2, 3) .. string.format('%d|%5.2f', 7, 1.5) .. string.upper('a') "
                     ".. string.len('abc') .. string.rep('ab', 2) .. string.char(65) .. string.byte('A'))"),
              "el7| 1.50A3ababA65");
}

TEST_F(StringLibraryTest, GsubAndGfindKeepTheirOlderResults) {
    EXPECT_EQ(Logged("local s, n = string.gsub('hello world', 'o', function() end) test.log(s .. n)"),
              "hell wrld2");
    EXPECT_EQ(Logged("local s = string.gsub('abc', '%w', function(c) if c == 'b' then return false end "
                     "return string.upper(c) end) test.log(s)"),
              "AC");
    EXPECT_EQ(Logged("test.log((string.gsub('abc', 'b', function() return 5 end)))"), "a5c");
    EXPECT_EQ(Logged("test.log((string.gsub('abc', '(b)', '[%1]', 1)))"), "a[b]c");
    EXPECT_EQ(Logged("local ok, e = pcall(string.gsub, 'abc', 'b', {b = 'x'}) test.log(tostring(ok) .. ' ' .. e)"),
              "false bad argument #3 to 'gsub' (string or function expected)");
    EXPECT_EQ(Logged("local s = '' for w in string.gfind('a b', '%a') do s = s .. w .. ';' end test.log(s)"),
              "a;b;");
}

// Callers that take a row's C function reach the same library functions.
TEST_F(StringLibraryTest, RowForwardersCallTheLibrary) {
    lua_State* L = world.stack.GetLuaState();
    auto row = [](const char* name) {
        for (uint32_t i = 0; i < oAIScriptAPI_String.GetFunctionsCount(); ++i)
            if (std::string(oAIScriptAPI_String.GetFunctionAt(i)->pName) == name)
                return oAIScriptAPI_String.GetFunctionAt(i)->pFunction;
        return lua_CFunction(nullptr);
    };
    lua_settop(L, 0);
    lua_pushcfunction(L, row("sub"));
    lua_pushliteral(L, "hello");
    lua_pushnumber(L, 2);
    ASSERT_EQ(lua_pcall(L, 2, LUA_MULTRET, 0), 0);
    ASSERT_EQ(lua_gettop(L), 1);
    EXPECT_STREQ(lua_tostring(L, 1), "ello");
    lua_settop(L, 0);
    lua_pushcfunction(L, row("gsub"));
    lua_pushliteral(L, "aXa");
    lua_pushliteral(L, "a");
    lua_pushliteral(L, "b");
    ASSERT_EQ(lua_pcall(L, 3, LUA_MULTRET, 0), 0);
    ASSERT_EQ(lua_gettop(L), 2);
    EXPECT_STREQ(lua_tostring(L, 1), "bXb");
    EXPECT_EQ(lua_tonumber(L, 2), 2);
    lua_settop(L, 0);

    // In a state without the library a forwarder pushes nothing.
    lua_State* bare = luaL_newstate();
    lua_pushcfunction(bare, row("len"));
    lua_pushliteral(bare, "abc");
    EXPECT_EQ(lua_pcall(bare, 1, LUA_MULTRET, 0), 0);
    EXPECT_EQ(lua_gettop(bare), 0);
    lua_close(bare);
}

// Nothing in the engine sets the C locale from the environment.
TEST_F(StringLibraryTest, NumbersKeepTheirPointUnderAnyLocale) {
    const char* old = std::getenv("LANG");
    const std::string saved = old ? old : "";
    setenv("LANG", "fr_FR.UTF-8", 1);
    setenv("LC_ALL", "fr_FR.UTF-8", 1);
    ASSERT_TRUE(world.stack.Reinit());
    EXPECT_EQ(Logged("test.log(string.format('%.1f', 1.5) .. ' ' .. tostring(2.5))"), "1.5 2.5");
    EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
    unsetenv("LC_ALL");
    if (old)
        setenv("LANG", saved.c_str(), 1);
    else
        unsetenv("LANG");
}

}  // namespace
}  // namespace AIRuntimeTesting
}  // namespace EngineCore
}  // namespace Tarvex
