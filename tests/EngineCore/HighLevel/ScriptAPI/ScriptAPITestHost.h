// ScriptAPITestHost: a running game in which script package functions are
// called for real: the kernel's packages in the game's Lua state, a scene
// "Level" that the default user is in, and a runtime object in it whose AI
// model "Host" runs Lua text inside a handler call, so that the running
// instance is set and handles are live.
//
// Case tables. RunCases (or ExpectCases) evaluates a Lua table of cases inside
// one call of the host's handler and calls each case's function there:
//     { {"math.clamp", {5, 10, 0}, {10}},
//       {"ai.set", {"missing"}, {ERR("Invalid attribute name")}} }
// A case is { "table.function" (or "this.V" for the host model's own
// forwarders), {arguments}, {expected results} }; a name of three parts
// ("hud.x.y") is not supported. The results must be exactly as many as
// expected and each one equal in type and value (numbers bit for bit, NaN
// equal to NaN). Special values, in both tables:
//   NIL                nil (a Lua table cannot hold nil in the middle)
//   ANY                any one result
//   ERR("text")        the call raises an error whose message is "text"
//   HANDLE(kind)       a handle that resolves, of that kind
//   HANDLE(kind, h)    the same, naming the same engine object as handle h
//   F32(x)             x rounded to a 32-bit float (a number, evaluated at once)
//   NEAR(x, tolerance) a number within the tolerance of x
// and the helpers of the global table "host" (see InstallHostPackage):
//   host.kind(h), host.key(h), host.userdata(n) (a light userdata of value
//   n), host.full() (a full userdata), host.destroy(h) (destroys a runtime
//   object at once), host.other() (a handle of the second runtime object),
//   host.user() (a handle of the default user), host.object(i) (a handle of
//   the i-th object made by NewSceneObject after Start, from 1).
// Cases run in order in the same call, so handles made by earlier cases (or
// while the table was evaluated) stay valid; a failed case does not stop the
// run. Each failure is one line: "#index name: what".
//
// Log lines are recorded with their level and category (Logged, CountLogged)
// and still reach LogLines.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/AI/AIInstance.h"
#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/AI/AIStack.h"
#include "EngineCore/HighLevel/ScriptAPI/ScriptAPIHelpers.h"
#include "tests/EngineCore/HighLevel/Game/GameWorldTestSupport.h"
#include "tests/Support/LogLines.h"

namespace Tarvex {
namespace EngineCore {
namespace ScriptAPITesting {

// One log line as the engine wrote it.
struct LoggedLine {
    enum Level { kMessage, kWarning, kError };
    Level level;
    int32_t category;
    std::string text;
    bool operator==(const LoggedLine& o) const {
        return level == o.level && category == o.category && text == o.text;
    }
};

inline std::vector<LoggedLine>& LoggedLines() {
    static std::vector<LoggedLine> lines;
    return lines;
}

class ScriptAPITestHost : public GameTesting::GameWorldFixture {
protected:
    static constexpr uint32_t kNextRuntimeID = 0x80000000u;

    void SetUp() override {
        GameWorldFixture::SetUp();
        LoggedLines().clear();
        Log::SetMessageCallback(&RecordMessage);
        Log::SetWarningCallback(&RecordWarning);
        Log::SetErrorCallback(&RecordError);
        hostModel = AIRuntimeTesting::NewModel("Host");
        AIRuntimeTesting::AddHandler(hostModel.get(), "onRun",
                                     "function Host.onRun() __hostRun() end", AIHandler::kFlagCustom);
    }
    void TearDown() override {
        if (game) {
            game->Stop();
            kernel().SetCurrentGame(nullptr);
        }
        Log::SetMessageCallback(nullptr);
        Log::SetWarningCallback(nullptr);
        Log::SetErrorCallback(nullptr);
        GameWorldFixture::TearDown();
        hostModel.reset();
    }

    // ---- The host model's variables (before the first run) ----
    // Adds a variable of the type (AIVariable::Type) to the host model; the
    // instance made at the first run starts with `initial` when given.
    void AddVariable(const char* name, uint8_t type, const AIVariable* initial = nullptr) {
        ASSERT_EQ(hostObject, nullptr) << "variables are added before the first run";
        AIModel* model = hostModel.get();
        ASSERT_TRUE(model->AddVariable(String(name)));
        uint32_t index = 0;
        ASSERT_TRUE(model->GetVariables().SearchIndex(name, index));
        model->SetVariableType(index, type);
        if (initial) hostInitials.emplace_back(name, *initial);
    }

    // ---- Running ----
    // Starts the game, the scene and the host object (and its second object
    // and the user's instance) on first use.
    void Start() {
        if (hostObject) return;
        ASSERT_TRUE(game->Run());
        kernel().SetCurrentGame(game);
        scene = ReferencedScene("Level");
        ASSERT_NE(scene, nullptr);
        game->SetCurrentPlayerScene(scene);
        hostObject = NewSceneObject();
        otherObject = NewSceneObject();
        ASSERT_NE(hostObject, nullptr);
        ASSERT_NE(otherObject, nullptr);
        ASSERT_TRUE(hostObject->CreateAIController());
        objectInstance = hostObject->GetAIController()->AddAIInstance(hostModel.get());
        ASSERT_NE(objectInstance, nullptr);
        GamePlayer* user = game->GetDefaultPlayer();
        ASSERT_NE(user, nullptr);
        userInstance = user->GetAIController()->AddAIInstance(hostModel.get());
        ASSERT_NE(userInstance, nullptr);
        // Per-instance initial values: the first call builds the values from them.
        for (AIInstance* instance : {objectInstance, userInstance})
            for (const auto& initial : hostInitials)
                ASSERT_TRUE(instance->GetOverrides().Add(String(initial.first.c_str()), initial.second));
        lua_State* L = game->GetAIStack()->GetLuaState();
        InstallHostPackage(L);
        // A first call of each instance initialises it and registers the
        // model: the lines that logs are not the test's.
        lua_pushstring(L, "");
        lua_setglobal(L, "__hostSource");
        objectInstance->CallHandler("onRun", 0, nullptr);
        userInstance->CallHandler("onRun", 0, nullptr);
        LoggedLines().clear();
    }
    // A runtime object, active, in the scene, with the blocks of `type`; the
    // test's own objects (made after Start) are host.object(1), (2)...
    Object* NewSceneObject(uint32_t type = 0) {
        Object* object = game->CreateRuntimeObject(nullptr, kNextRuntimeID);
        if (!object) return nullptr;
        if (type) object->CreateAttributes(type);
        EXPECT_TRUE(scene->AddObject(object));
        object->SetRuntimeState(Object::kStateActive);
        if (otherObject) testObjects.push_back(object);
        return object;
    }

    // Runs the Lua text inside a call of the host's handler on the object's
    // instance (or the user's); false when the text fails (its message in
    // lastError).
    bool Run(const std::string& source, bool asUser = false) {
        Start();
        if (!hostObject) return false;
        lua_State* L = game->GetAIStack()->GetLuaState();
        lua_pushlstring(L, source.data(), source.size());
        lua_setglobal(L, "__hostSource");
        pendingCases = false;
        lastError.clear();
        runOK = false;
        (asUser ? userInstance : objectInstance)->CallHandler("onRun", 0, nullptr);
        return runOK;
    }
    // Runs the case table (Lua text evaluating to it); the failures.
    std::vector<std::string> RunCases(const std::string& cases, bool asUser = false) {
        failures.clear();
        if (!Run("return " + cases, asUser) && failures.empty())
            failures.push_back("the case table failed: " + lastError);
        if (runOK && !pendingCases) failures.push_back("the text is not a case table");
        return failures;
    }
    void ExpectCases(const std::string& cases, bool asUser = false) {
        for (const std::string& failure : RunCases(cases, asUser)) ADD_FAILURE() << failure;
    }

    // ---- The log ----
    static int CountLogged(LoggedLine::Level level, int32_t category, const std::string& text) {
        int n = 0;
        for (const LoggedLine& line : LoggedLines()) n += line == LoggedLine{level, category, text};
        return n;
    }

    AIModel* HostModel() { return hostModel.get(); }

    AIRuntimeTesting::ModelPtr hostModel;
    Scene* scene = nullptr;
    Object* hostObject = nullptr;
    Object* otherObject = nullptr;
    AIInstance* objectInstance = nullptr;
    AIInstance* userInstance = nullptr;
    std::vector<Object*> testObjects;  // NewSceneObject's after Start (not owned)
    std::string lastError;
    std::vector<std::string> failures;

private:
    static ScriptAPITestHost*& Current() {
        static ScriptAPITestHost* current = nullptr;
        return current;
    }
    static void Record(LoggedLine::Level level, int32_t category, const char* text) {
        LoggedLines().push_back({level, category, text});
        ::Tarvex::Testing::LogLines::Lines().push_back(text);
    }
    static void RecordMessage(int32_t c, const char* t) { Record(LoggedLine::kMessage, c, t); }
    static void RecordWarning(int32_t c, const char* t) { Record(LoggedLine::kWarning, c, t); }
    static void RecordError(int32_t c, const char* t) { Record(LoggedLine::kError, c, t); }

    // ---- The helpers scripts see ----
    void InstallHostPackage(lua_State* L) {
        Current() = this;
        lua_register(L, "__hostRun", &HostRun);
        lua_register(L, "F32", &F32);
        lua_register(L, "ERR", &Err);
        lua_register(L, "HANDLE", &HandleOf);
        lua_register(L, "NEAR", &Near);
        lua_newtable(L);
        lua_setglobal(L, "NIL");
        lua_newtable(L);
        lua_setglobal(L, "ANY");
        static const luaL_Reg host[] = {{"kind", &Kind},         {"key", &Key},       {"userdata", &Userdata},
                                        {"full", &Full},         {"destroy", &Destroy}, {"other", &Other},
                                        {"user", &User},         {"object", &TestObject},
                                        {nullptr, nullptr}};
        luaL_register(L, "host", host);
        lua_pop(L, 1);
    }
    static int HostRun(lua_State* L) {
        ScriptAPITestHost* self = Current();
        lua_getglobal(L, "__hostSource");
        size_t size = 0;
        const char* text = lua_tolstring(L, -1, &size);
        if (luaL_loadbuffer(L, text ? text : "", size, "=host") != 0 || lua_pcall(L, 0, 1, 0) != 0) {
            self->lastError = lua_isstring(L, -1) ? lua_tostring(L, -1) : "error";
            return 0;
        }
        self->runOK = true;
        if (lua_istable(L, -1)) {
            self->pendingCases = true;
            self->RunCaseTable(L, lua_gettop(L));
        }
        return 0;
    }
    static int F32(lua_State* L) {
        lua_pushnumber(L, double(float(lua_tonumber(L, 1))));
        return 1;
    }
    static int Err(lua_State* L) {
        lua_newtable(L);
        lua_pushvalue(L, 1);
        lua_setfield(L, -2, "__err");
        return 1;
    }
    static int HandleOf(lua_State* L) {
        lua_newtable(L);
        lua_pushvalue(L, 1);
        lua_setfield(L, -2, "__kind");
        if (lua_gettop(L) >= 3) {
            lua_pushvalue(L, 2);
            lua_setfield(L, -2, "__same");
        }
        return 1;
    }
    static int Near(lua_State* L) {
        lua_newtable(L);
        lua_pushvalue(L, 1);
        lua_setfield(L, -2, "__near");
        lua_pushvalue(L, 2);
        lua_setfield(L, -2, "__tolerance");
        return 1;
    }
    static int Kind(lua_State* L) {
        const AIStack::Handle* h = ScriptAPIHelpers::LookUpHandle(L, 1);
        if (!h) return 0;
        lua_pushnumber(L, h->iKind);
        return 1;
    }
    static int Key(lua_State* L) {
        lua_pushnumber(L, double(reinterpret_cast<uintptr_t>(lua_touserdata(L, 1))));
        return 1;
    }
    static int Userdata(lua_State* L) {
        lua_pushlightuserdata(L, reinterpret_cast<void*>(uintptr_t(lua_tonumber(L, 1))));
        return 1;
    }
    static int Full(lua_State* L) {
        lua_newuserdata(L, 8);
        return 1;
    }
    static int Destroy(lua_State* L) {
        Object* object = ScriptAPIHelpers::ReadObject(L, 1);
        if (!object) return 0;
        ScriptAPITestHost* self = Current();
        if (object == self->otherObject) self->otherObject = nullptr;
        for (Object*& o : self->testObjects)
            if (o == object) o = nullptr;
        self->game->DestroyRuntimeObject(object->GetID(), false);
        return 0;
    }
    static int Other(lua_State* L) { return ScriptAPIHelpers::PushObject(L, Current()->otherObject); }
    static int TestObject(lua_State* L) {
        const std::vector<Object*>& objects = Current()->testObjects;
        const double i = lua_tonumber(L, 1);
        const bool listed = i >= 1 && i <= double(objects.size());
        return ScriptAPIHelpers::PushObject(L, listed ? objects[size_t(i) - 1] : nullptr);
    }
    static int User(lua_State* L) { return ScriptAPIHelpers::PushUser(L, Current()->game->GetDefaultPlayer()); }

    // ---- The runner ----
    // The highest integer key of the table at `index` (its count, holes
    // included); NIL marks a nil in the middle.
    static int Count(lua_State* L, int index) {
        int n = 0;
        lua_pushnil(L);
        while (lua_next(L, index) != 0) {
            if (lua_type(L, -2) == LUA_TNUMBER && lua_tonumber(L, -2) > n) n = int(lua_tonumber(L, -2));
            lua_pop(L, 1);
        }
        return n;
    }
    static bool IsGlobal(lua_State* L, int index, const char* name) {
        lua_getglobal(L, name);
        const bool same = lua_rawequal(L, index, -1) != 0;
        lua_pop(L, 1);
        return same;
    }
    static std::string Describe(lua_State* L, int index) {
        char text[64];
        switch (lua_type(L, index)) {
            case LUA_TNIL:
                return "nil";
            case LUA_TBOOLEAN:
                return lua_toboolean(L, index) ? "true" : "false";
            case LUA_TNUMBER:
                std::snprintf(text, sizeof text, "%.17g", double(lua_tonumber(L, index)));
                return text;
            case LUA_TSTRING: {
                size_t size = 0;
                const char* s = lua_tolstring(L, index, &size);
                return "\"" + std::string(s, size < 80 ? size : 80) + (size > 80 ? "...\"" : "\"");
            }
            case LUA_TLIGHTUSERDATA: {
                const AIStack::Handle* h = ScriptAPIHelpers::LookUpHandle(L, index);
                std::snprintf(text, sizeof text, "handle %llu (%s%u)",
                              static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(lua_touserdata(L, index))),
                              h ? "kind " : "unresolved ", h ? h->iKind : 0u);
                return text;
            }
            default:
                return lua_typename(L, lua_type(L, index));
        }
    }
    // Whether the actual value (at `actual`) matches the expectation (at `expected`).
    static bool Matches(lua_State* L, int actual, int expected) {
        if (IsGlobal(L, expected, "ANY")) return true;
        if (IsGlobal(L, expected, "NIL")) return lua_isnil(L, actual);
        if (lua_istable(L, expected)) {
            lua_getfield(L, expected, "__near");
            lua_getfield(L, expected, "__tolerance");
            if (lua_isnumber(L, -2)) {
                const double target = lua_tonumber(L, -2), tolerance = lua_tonumber(L, -1);
                lua_pop(L, 2);
                return lua_type(L, actual) == LUA_TNUMBER && std::fabs(lua_tonumber(L, actual) - target) <= tolerance;
            }
            lua_pop(L, 2);
            lua_getfield(L, expected, "__kind");
            const bool isHandle = !lua_isnil(L, -1);
            const uint32_t kind = uint32_t(lua_tonumber(L, -1));
            lua_pop(L, 1);
            if (!isHandle) return false;
            const AIStack::Handle* h = ScriptAPIHelpers::LookUpHandle(L, actual);
            if (!h || h->iKind != kind) return false;
            lua_getfield(L, expected, "__same");
            bool same = true;
            if (!lua_isnil(L, -1)) {
                const AIStack::Handle* other = ScriptAPIHelpers::LookUpHandle(L, lua_gettop(L));
                same = other && other->pObject == h->pObject;
            }
            lua_pop(L, 1);
            return same;
        }
        if (lua_type(L, actual) != lua_type(L, expected)) return false;
        if (lua_type(L, actual) == LUA_TNUMBER) {
            const double a = lua_tonumber(L, actual), e = lua_tonumber(L, expected);
            return (std::isnan(a) && std::isnan(e)) || std::memcmp(&a, &e, sizeof a) == 0;
        }
        return lua_rawequal(L, actual, expected) != 0;
    }
    // Pushes the function a case names ("pkg.fn"); nil when there is none.
    static void PushFunction(lua_State* L, const std::string& name) {
        const size_t dot = name.find('.');
        lua_getglobal(L, name.substr(0, dot).c_str());
        if (dot == std::string::npos || !lua_istable(L, -1)) {
            lua_pop(L, 1);
            lua_pushnil(L);
            return;
        }
        lua_getfield(L, -1, name.substr(dot + 1).c_str());
        lua_remove(L, -2);
    }
    void RunCaseTable(lua_State* L, int cases) {
        const int count = Count(L, cases);
        for (int c = 1; c <= count; ++c) {
            const int base = lua_gettop(L);
            lua_rawgeti(L, cases, c);
            const int entry = base + 1;
            lua_rawgeti(L, entry, 1);
            const std::string name = lua_isstring(L, -1) ? lua_tostring(L, -1) : "?";
            const std::string where = "#" + std::to_string(c) + " " + name + ": ";
            lua_rawgeti(L, entry, 2);
            const int args = base + 3;
            lua_rawgeti(L, entry, 3);
            const int expected = base + 4;
            if (!lua_istable(L, args) || !lua_istable(L, expected)) {
                failures.push_back(where + "a case is {name, {arguments}, {results}}");
                lua_settop(L, base);
                continue;
            }
            PushFunction(L, name);
            if (!lua_isfunction(L, -1)) {
                failures.push_back(where + "no such function");
                lua_settop(L, base);
                continue;
            }
            const int argCount = Count(L, args);
            for (int a = 1; a <= argCount; ++a) {
                lua_rawgeti(L, args, a);
                if (IsGlobal(L, lua_gettop(L), "NIL")) {
                    lua_pop(L, 1);
                    lua_pushnil(L);
                }
            }
            const int first = base + 5;
            const int status = lua_pcall(L, argCount, LUA_MULTRET, 0);
            const int got = lua_gettop(L) - first + 1;
            const int want = Count(L, expected);
            lua_rawgeti(L, expected, 1);
            std::string expectedError;
            if (lua_istable(L, -1)) {
                lua_getfield(L, -1, "__err");
                if (lua_isstring(L, -1)) expectedError = lua_tostring(L, -1);
                lua_pop(L, 1);
            }
            lua_pop(L, 1);
            if (status != 0 || !expectedError.empty()) {
                const std::string message = status != 0 && lua_isstring(L, -1) ? lua_tostring(L, -1) : "";
                if (status == 0)
                    failures.push_back(where + "expected the error \"" + expectedError + "\", got no error");
                else if (message != expectedError)
                    failures.push_back(where + "error \"" + message + "\"" +
                                       (expectedError.empty() ? "" : ", expected \"" + expectedError + "\""));
                lua_settop(L, base);
                continue;
            }
            if (got != want)
                failures.push_back(where + std::to_string(got) + " results, expected " + std::to_string(want));
            for (int r = 1; r <= got && r <= want; ++r) {
                lua_rawgeti(L, expected, r);
                if (!Matches(L, first + r - 1, lua_gettop(L)))
                    failures.push_back(where + "result " + std::to_string(r) + " is " + Describe(L, first + r - 1) +
                                       ", expected " + Describe(L, lua_gettop(L)));
                lua_pop(L, 1);
            }
            lua_settop(L, base);
        }
    }

    std::vector<std::pair<std::string, AIVariable>> hostInitials;
    bool runOK = false;
    bool pendingCases = false;
};

}  // namespace ScriptAPITesting
}  // namespace EngineCore
}  // namespace Tarvex
