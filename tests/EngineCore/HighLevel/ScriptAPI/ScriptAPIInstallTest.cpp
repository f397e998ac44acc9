// The packages' tables as ScriptAPI::InstallPackages builds them in a Lua
// state: every name a script can reach holds what the plain way of building
// them gives (luaL_openlib's rounds of functions, then the constants, one row
// after the other), in the engine's 32 packages and in a small package whose
// rows share names; the globals keep every other key and gain none; a global
// of a package's name that is not a table stops the installation.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <string>

#include <lua.hpp>

#include "EngineCore/HighLevel/ScriptAPI/AIScriptAPI.h"
#include "EngineCore/HighLevel/ScriptAPI/ScriptAPIPackage.h"

namespace Tarvex {
namespace EngineCore {
namespace {

// What the AI stack did before the tables were sized: the rows of a package
// as luaL_openlib registers them, then each constant set in turn.
int InstallPlainly(lua_State* L) {
    const ScriptAPI* api = static_cast<const ScriptAPI*>(lua_touserdata(L, 1));
    for (uint32_t p = 0; p < api->GetPackageCount(); ++p) {
        const ScriptAPIPackage* package = api->GetPackageAt(p);
        const char* name = package->GetName();
        if (!name || !*name) continue;
        luaL_Reg rows[1100];
        uint32_t n = 0;
        for (uint32_t i = 0; i < package->GetFunctionsCount() && n < 1099; ++i) {
            const ScriptAPIFunction* f = package->GetFunctionAt(i);
            if (f && f->pName && f->pFunction) rows[n++] = {f->pName, f->pFunction};
        }
        rows[n] = {nullptr, nullptr};
        luaL_openlib(L, name, rows, 0);
        lua_pop(L, 1);
        lua_getfield(L, LUA_GLOBALSINDEX, name);
        for (uint32_t i = 0; i < package->GetConstantsCount(); ++i) {
            const ScriptAPIConstant* c = package->GetConstantAt(i);
            if (c->iKind == ScriptAPIConstant::kKindNumber)
                lua_pushnumber(L, lua_Number(c->oValue.fNumber));
            else if (c->iKind == ScriptAPIConstant::kKindText && c->oValue.pText)
                lua_pushstring(L, c->oValue.pText);
            else
                lua_pushnil(L);
            lua_setfield(L, -2, c->pName);
        }
        package->CompleteTable(L);
        lua_pop(L, 1);
    }
    return 0;
}

int InstallSized(lua_State* L) {
    static_cast<const ScriptAPI*>(lua_touserdata(L, 1))->InstallPackages(L);
    return 0;
}

// A state with the base library, as the AI stack opens it.
lua_State* NewBaseState() {
    lua_State* L = luaL_newstate();
    lua_pushcfunction(L, luaopen_base);
    lua_call(L, 0, 0);
    return L;
}

// Every key of the table at `index` (strings only; anything else by its type)
// with its value as text: C functions by address, numbers by their bits.
std::map<std::string, std::string> Describe(lua_State* L, int index) {
    std::map<std::string, std::string> out;
    if (index < 0 && index > LUA_REGISTRYINDEX) index += lua_gettop(L) + 1;  // relative: made absolute
    lua_pushnil(L);
    while (lua_next(L, index) != 0) {
        std::string key = lua_type(L, -2) == LUA_TSTRING ? lua_tostring(L, -2)
                                                         : std::string("<") + luaL_typename(L, -2) + ">";
        std::string value = luaL_typename(L, -1);
        if (lua_iscfunction(L, -1)) {
            char text[32];
            std::snprintf(text, sizeof text, " %p", reinterpret_cast<void*>(lua_tocfunction(L, -1)));
            value += text;
        } else if (lua_type(L, -1) == LUA_TNUMBER) {
            const double number = lua_tonumber(L, -1);
            uint64_t bits;
            std::memcpy(&bits, &number, sizeof bits);
            value += " " + std::to_string(bits);
        } else if (lua_type(L, -1) == LUA_TSTRING) {
            value += std::string(" ") + lua_tostring(L, -1);
        }
        out[key] = value;
        lua_pop(L, 1);
    }
    return out;
}

// The packages' tables and the globals built both ways agree name for name.
void ExpectSameTables(const ScriptAPI& api) {
    lua_State* plain = NewBaseState();
    lua_State* sized = NewBaseState();
    const std::map<std::string, std::string> before = Describe(sized, LUA_GLOBALSINDEX);
    ASSERT_EQ(lua_cpcall(plain, InstallPlainly, const_cast<ScriptAPI*>(&api)), 0) << lua_tostring(plain, -1);
    ASSERT_EQ(lua_cpcall(sized, InstallSized, const_cast<ScriptAPI*>(&api)), 0) << lua_tostring(sized, -1);
    EXPECT_EQ(lua_gettop(sized), 0);
    const std::map<std::string, std::string> globals = Describe(sized, LUA_GLOBALSINDEX);
    for (const auto& entry : before) EXPECT_EQ(globals.count(entry.first), 1u) << entry.first;
    EXPECT_EQ(globals.count("<userdata>"), 0u);  // nothing left of the growing
    EXPECT_EQ(globals.size(), Describe(plain, LUA_GLOBALSINDEX).size());
    for (uint32_t p = 0; p < api.GetPackageCount(); ++p) {
        const char* name = api.GetPackageAt(p)->GetName();
        SCOPED_TRACE(name);
        lua_getfield(plain, LUA_GLOBALSINDEX, name);
        lua_getfield(sized, LUA_GLOBALSINDEX, name);
        ASSERT_TRUE(lua_istable(sized, -1));
        EXPECT_EQ(Describe(sized, -1), Describe(plain, -1));
        // require finds the same table.
        lua_getfield(sized, LUA_REGISTRYINDEX, "_LOADED");
        lua_getfield(sized, -1, name);
        EXPECT_TRUE(lua_rawequal(sized, -1, -3));
        lua_settop(sized, 0);
        lua_settop(plain, 0);
    }
    lua_close(plain);
    lua_close(sized);
}

TEST(ScriptAPIInstall, EveryPackageNameAndRowReachesWhatItDidBefore) {
    AIScriptAPI api;
    ASSERT_TRUE(api.IsComplete());
    ExpectSameTables(api);
}

int InstallRowA(lua_State*) { return 0; }
int InstallRowB(lua_State*) { return 0; }

// Rows that share names: a constant and a function, two functions, a constant
// of no known kind over a function, two constants, a row without a function.
class SharedNamesPackage : public ScriptAPIPackage {
public:
    explicit SharedNamesPackage(const char* name) : pName(name) {}
    const char* GetName() const override { return pName; }
    uint32_t GetFunctionsCount() const override { return 5; }
    uint32_t GetConstantsCount() const override { return 4; }
    const ScriptAPIFunction* GetFunctionAt(uint32_t index) const override { return &kFunctions[index]; }
    const ScriptAPIConstant* GetConstantAt(uint32_t index) const override { return &kConstants[index]; }

private:
    static const ScriptAPIFunction kFunctions[6];
    static const ScriptAPIConstant kConstants[5];
    const char* pName;
};

const ScriptAPIFunction SharedNamesPackage::kFunctions[6] = {
    {"f", &InstallRowA, "", "", "", 0}, {"g", &InstallRowA, "", "", "", 0}, {"g", &InstallRowB, "", "", "", 0},
    {"h", &InstallRowA, "", "", "", 0}, {"none", nullptr, "", "", "", 0},   {nullptr, nullptr, nullptr, nullptr, nullptr, 0},
};

ScriptAPIConstant MakeConstant(const char* name, uint32_t kind, float number, const char* text) {
    ScriptAPIConstant c{};
    c.pName = name;
    c.iKind = kind;
    if (kind == ScriptAPIConstant::kKindText)
        c.oValue.pText = text;
    else
        c.oValue.fNumber = number;
    return c;
}

const ScriptAPIConstant SharedNamesPackage::kConstants[5] = {
    MakeConstant("f", ScriptAPIConstant::kKindNumber, 3.0f, nullptr),
    MakeConstant("h", 7, 0.0f, nullptr),
    MakeConstant("k", ScriptAPIConstant::kKindText, 0.0f, "text"),
    MakeConstant("k", ScriptAPIConstant::kKindNumber, 5.0f, nullptr),
    MakeConstant(nullptr, 0, 0.0f, nullptr),
};

TEST(ScriptAPIInstall, RowsThatShareANameEndAsTheLastOneSetThem) {
    SharedNamesPackage first("shared"), again("shared"), other("other");
    ScriptAPI api;
    ASSERT_TRUE(api.RegisterPackage(&first));
    ASSERT_TRUE(api.RegisterPackage(&other));
    ASSERT_TRUE(api.RegisterPackage(&again));  // fills the table of the first
    ExpectSameTables(api);

    lua_State* L = NewBaseState();
    ASSERT_EQ(lua_cpcall(L, InstallSized, &api), 0);
    lua_getfield(L, LUA_GLOBALSINDEX, "shared");
    const std::map<std::string, std::string> rows = Describe(L, -1);
    EXPECT_EQ(rows.size(), 3u);  // f, g, k
    lua_getfield(L, -1, "f");
    EXPECT_EQ(lua_tonumber(L, -1), 3.0);
    lua_getfield(L, -2, "g");
    EXPECT_EQ(lua_tocfunction(L, -1), &InstallRowB);
    lua_getfield(L, -3, "h");
    EXPECT_TRUE(lua_isnil(L, -1));
    lua_getfield(L, -4, "k");
    EXPECT_EQ(lua_tonumber(L, -1), 5.0);
    lua_close(L);
}

TEST(ScriptAPIInstall, AGlobalOfAPackageNameThatIsNoTableStopsIt) {
    SharedNamesPackage package("print");
    ScriptAPI api;
    ASSERT_TRUE(api.RegisterPackage(&package));
    lua_State* L = NewBaseState();
    ASSERT_NE(lua_cpcall(L, InstallSized, &api), 0);
    EXPECT_NE(std::strstr(lua_tostring(L, -1), "name conflict for module 'print'"), nullptr) << lua_tostring(L, -1);
    lua_close(L);
}

}  // namespace
}  // namespace EngineCore
}  // namespace Tarvex
