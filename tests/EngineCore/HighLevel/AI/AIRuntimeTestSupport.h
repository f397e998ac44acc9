// Doubles for the AI runtime tests: a world that stands in for the kernel and
// its current game (objects, users and scenes holding AI controllers), script
// packages "test" and "ai" that record what scripts do, a log recorder, and
// helpers that build AI models from Lua source text.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/AI/AIGameContext.h"
#include "EngineCore/HighLevel/AI/AIInstance.h"
#include "EngineCore/HighLevel/AI/AIKernelContext.h"
#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/AI/AIObjectResolver.h"
#include "EngineCore/HighLevel/AI/AIStack.h"
#include "EngineCore/HighLevel/AI/MessageManager.h"
#include "EngineCore/HighLevel/ScriptAPI/ScriptAPI.h"
#include "EngineCore/HighLevel/ScriptAPI/ScriptAPIPackage.h"
#include "EngineCore/HighLevel/Scripting/Script.h"
#include "EngineCore/LowLevel/Core/Log.h"

namespace Tarvex {
namespace EngineCore {
namespace AIRuntimeTesting {

// Collects log lines while alive.
class LogRecorder {
public:
    // The callbacks are plain functions without captures, so they reach the recorder through
    // pCurrent, which is set before they are installed. Only one recorder may be alive at a time:
    // a second would take over the lines, and its end would stop the recording for both.
    LogRecorder() {
        pCurrent = this;
        Log::SetMessageCallback([](int32_t, const char* t) { pCurrent->messages.push_back(t); });
        Log::SetWarningCallback([](int32_t, const char* t) { pCurrent->warnings.push_back(t); });
        Log::SetErrorCallback([](int32_t, const char* t) { pCurrent->errors.push_back(t); });
    }
    // The callbacks go first and the pointer last, so none of them can run with pCurrent null.
    ~LogRecorder() {
        Log::SetMessageCallback(nullptr);
        Log::SetWarningCallback(nullptr);
        Log::SetErrorCallback(nullptr);
        pCurrent = nullptr;
    }
    // Looks for a part of a line, while HasMessage wants the complete text.
    size_t CountWarnings(const std::string& part) const { return Count(warnings, part); }
    size_t CountErrors(const std::string& part) const { return Count(errors, part); }
    bool HasMessage(const std::string& text) const {
        for (const std::string& m : messages)
            if (m == text) return true;
        return false;
    }
    std::vector<std::string> messages, warnings, errors;

private:
    // Counts lines, not hits: a line that holds the part twice adds 1, and an empty part matches
    // every line.
    static size_t Count(const std::vector<std::string>& lines, const std::string& part) {
        size_t n = 0;
        for (const std::string& line : lines) n += line.find(part) != std::string::npos;
        return n;
    }
    static inline LogRecorder* pCurrent = nullptr;
};

// What the scripts of a test did, in order.
inline std::vector<std::string>& Trace() {
    // One list for the whole process, written by both script packages, so their entries stand in
    // the order of the calls. FakeWorld clears it when it is made.
    static std::vector<std::string> trace;
    return trace;
}

// Package "test": log(text) appends to the trace; argc(...) appends "argc:N";
// fail() raises an error; num(handle) gives a handle's number; tick() counts;
// three constants.
class TestPackage : public ScriptAPIPackage {
public:
    const char* GetName() const override { return "test"; }
    // Must equal the number of rows before the null row in Functions(). GetFunctionAt does not
    // check its index, so a new function needs its row and a higher count here.
    uint32_t GetFunctionsCount() const override { return 5; }
    uint32_t GetConstantsCount() const override { return 3; }
    const ScriptAPIFunction* GetFunctionAt(uint32_t i) const override { return &Functions()[i]; }
    const ScriptAPIConstant* GetConstantAt(uint32_t i) const override { return &Constants()[i]; }

    static int Log(lua_State* L) {
        // A missing argument, or one that is neither text nor a number, raises a Lua error here,
        // and nothing is appended.
        Trace().push_back(luaL_checkstring(L, 1));
        return 0;
    }
    static int Argc(lua_State* L) {
        // On entry the stack holds just the arguments, and a nil that was passed counts:
        // test.argc(1, nil) appends "argc:2".
        Trace().push_back("argc:" + std::to_string(lua_gettop(L)));
        return 0;
    }
    // luaL_error does not return. It puts the position of the calling Lua code, where known, in
    // front of the message, so look for the text as part of a line.
    static int Fail(lua_State* L) { return luaL_error(L, "failed on purpose"); }
    static int Tick(lua_State*) {
        ++Ticks();
        return 0;
    }
    // Returned by reference so that a test can set it to 0. Unlike the trace, it is not cleared by
    // a new FakeWorld and carries over from one test to the next.
    static uint64_t& Ticks() {
        static uint64_t ticks = 0;
        return ticks;
    }
    // The number of a handle (a light userdata).
    static int Num(lua_State* L) {
        // An argument that is not a userdata gives a null pointer and so the number 0.
        lua_pushnumber(L, lua_Number(reinterpret_cast<uintptr_t>(lua_touserdata(L, 1))));
        return 1;
    }
    static const ScriptAPIFunction* Functions() {
        static const ScriptAPIFunction rows[] = {{"log", Log, "", "sText", "", 0},
                                                 {"argc", Argc, "", "...", "", 0},
                                                 {"fail", Fail, "", "", "", 0},
                                                 {"num", Num, "", "h", "", 0},
                                                 {"tick", Tick, "", "", "", 0},
                                                 {nullptr, nullptr, nullptr, nullptr, nullptr, 0}};
        return rows;
    }
    static const ScriptAPIConstant* Constants() {
        // Three constants and a zeroed row to end the table. It is filled on the first call, and
        // the name in row 0 then serves as the mark that this is done.
        static ScriptAPIConstant rows[4] = {};
        if (!rows[0].pName) {
            rows[0].pName = "kAnswer";
            rows[0].iKind = ScriptAPIConstant::kKindNumber;
            rows[0].oValue.fNumber = 42.0f;
            rows[1].pName = "kName";
            rows[1].iKind = ScriptAPIConstant::kKindText;
            rows[1].oValue.pText = "text";
            rows[2].pName = "kOdd";
            // No value is set for this row, so oValue keeps the zeros of the static initialiser.
            rows[2].iKind = 7;
        }
        return rows;
    }
};

// Package "ai": the functions the generated glue calls; each records its name
// and argument count ("ai.sendEvent:3").
class FakeAIPackage : public ScriptAPIPackage {
public:
    const char* GetName() const override { return "ai"; }
    uint32_t GetFunctionsCount() const override { return 9; }
    uint32_t GetConstantsCount() const override { return 0; }
    const ScriptAPIFunction* GetFunctionAt(uint32_t i) const override { return &Functions()[i]; }
    const ScriptAPIConstant* GetConstantAt(uint32_t) const override { return nullptr; }

    // Each value of Which makes a separate C function, which is how one body can tell which name
    // it was called under. Which indexes names, so that list and the rows of Functions() must keep
    // the same order.
    template <int Which>
    static int Record(lua_State* L) {
        static const char* const names[] = {"getLinkedObject", "getLinkedUser", "sendEvent",
                                            "postEvent", "sendStateChange", "postStateChange",
                                            "set", "setBaseVariable", "changeState"};
        std::string entry = std::string("ai.") + names[Which] + ":" + std::to_string(lua_gettop(L));
        // Index 6 is "set": its first argument is added too, so ai.set("nLife", 3) records
        // "ai.set:2:nLife". A number in that place passes lua_isstring as well.
        if (Which == 6 && lua_isstring(L, 1)) entry += std::string(":") + lua_tostring(L, 1);
        Trace().push_back(entry);
        // No results are returned, so a script that uses the value of such a call, even of
        // getLinkedObject, gets nil.
        return 0;
    }
    static const ScriptAPIFunction* Functions() {
        static const ScriptAPIFunction rows[] = {
            {"getLinkedObject", Record<0>, "", "", "", 1}, {"getLinkedUser", Record<1>, "", "", "", 1},
            {"sendEvent", Record<2>, "", "", "", 1},       {"postEvent", Record<3>, "", "", "", 1},
            {"sendStateChange", Record<4>, "", "", "", 1}, {"postStateChange", Record<5>, "", "", "", 1},
            {"set", Record<6>, "", "", "", 1},             {"setBaseVariable", Record<7>, "", "", "", 1},
            {"changeState", Record<8>, "", "", "", 1},     {nullptr, nullptr, nullptr, nullptr, nullptr, 0}};
        return rows;
    }
};

struct FakeObject {
    uint32_t scene = 0;
    uint32_t id = 0;
    // When false, GetActiveObjectAIController gives null for the object, while GetObject still
    // finds it.
    bool active = true;
    AIController controller;
};
struct FakeUser {
    uint32_t id = 0;
    AIController controller;
};
struct FakeScene {
    uint32_t id = 0;
    std::vector<uint32_t> users;
};

// These casts only make handles: there is no real Object, GamePlayer or Scene behind them, so
// nothing may use their members. FakeWorld casts them back to read the ids.
inline Object* AsObject(FakeObject* o) { return reinterpret_cast<Object*>(o); }
inline GamePlayer* AsUser(FakeUser* u) { return reinterpret_cast<GamePlayer*>(u); }
inline Scene* AsScene(FakeScene* s) { return reinterpret_cast<Scene*>(s); }

// The kernel, its current game and the object layer, all in one; installed
// while alive. Objects, users and scenes are owned by the test.
class FakeWorld : public AIKernelContext, public AIGameContext, public AIObjectResolver {
public:
    // The packages are registered before LoadAPI so that the stack finds them in the API. Clearing
    // the trace lets each world start without entries of an earlier test.
    FakeWorld() {
        api.RegisterPackage(&aiPackage);
        api.RegisterPackage(&testPackage);
        stack.LoadAPI(&api);
        AIKernelContext::Install(this);
        AIVariable::SetObjectResolver(this);
        Trace().clear();
    }
    // This body runs before the members are destroyed, so the controllers, messages and stack go
    // with no kernel or resolver installed and cannot call back into a world that is half gone.
    ~FakeWorld() override {
        AIKernelContext::Install(nullptr);
        AIVariable::SetObjectResolver(nullptr);
        if (lastErrorScript) lastErrorScript->Release();
    }

    // The world owns the object, and the pointer stays good until the world ends: the vector holds
    // pointers, so its growth does not move the controller. Ids must differ within a scene, since
    // the lookups take the first match.
    FakeObject* AddObject(uint32_t scene, uint32_t id) {
        FakeObject* o = new FakeObject;
        o->scene = scene;
        o->id = id;
        o->controller.SetObject(AsObject(o));
        objects.emplace_back(o);
        return o;
    }
    // Puts the user in no scene. For GetLocalUserInScene, a test also lists the id in a FakeScene
    // and sets localUser.
    FakeUser* AddUser(uint32_t id) {
        FakeUser* u = new FakeUser;
        u->id = id;
        u->controller.SetUser(AsUser(u));
        users.emplace_back(u);
        return u;
    }

    // AIKernelContext
    AIGameContext* GetCurrentGame() override { return hasGame ? this : nullptr; }
    const String& GetPackName() override { return packName; }
    void SetLastAIErrorScript(Script* script) override {
        // The new script gains its reference before the old one loses its own, so setting the same
        // script again cannot free it. Null just drops the one held.
        if (script) script->AddRef();
        if (lastErrorScript) lastErrorScript->Release();
        lastErrorScript = script;
    }
    uint32_t GetUserID(const GamePlayer* user) override {
        return reinterpret_cast<const FakeUser*>(user)->id;
    }
    uint32_t GetSceneID(const Scene* scene) override { return reinterpret_cast<const FakeScene*>(scene)->id; }

    // AIGameContext
    AIStack* GetAIStack() override { return &stack; }
    MessageManager* GetMessageManager() override { return &messages; }
    AIController* GetActiveObjectAIController(uint32_t sceneID, uint32_t objectID) override {
        for (auto& o : objects)
            if (o->id == objectID && o->scene == sceneID) return o->active ? &o->controller : nullptr;
        return nullptr;
    }
    AIController* GetUserAIController(uint32_t userID) override {
        for (auto& u : users)
            if (u->id == userID) return &u->controller;
        return nullptr;
    }
    // On false, userID is left as it was. With localUser 7, a scene with users {3, 7} gives true
    // and 7, and one with {3} gives false.
    bool GetLocalUserInScene(uint32_t sceneID, uint32_t& userID) override {
        for (const FakeScene& s : scenes)
            if (s.id == sceneID)
                for (uint32_t u : s.users)
                    if (u == localUser) {
                        userID = u;
                        return true;
                    }
        return false;
    }

    // AIObjectResolver
    Object* GetObject(uint32_t sceneID, uint32_t objectID) const override {
        for (auto& o : objects)
            if (o->id == objectID && o->scene == sceneID) return AsObject(o.get());
        return nullptr;
    }
    // The reverse of GetObject. The pointer must come from AsObject and must not be null.
    void GetObjectIdentifiers(const Object* object, uint32_t& sceneID, uint32_t& objectID) const override {
        const FakeObject* o = reinterpret_cast<const FakeObject*>(object);
        sceneID = o->scene;
        objectID = o->id;
    }

    // Members are destroyed from last to first. The packages stand before the API, and the API
    // before the stack, because each is used by what comes after it.
    FakeAIPackage aiPackage;
    TestPackage testPackage;
    ScriptAPI api;
    AIStack stack;
    MessageManager messages;
    // Destroyed before the stack: their instances release models the stack holds too.
    std::vector<std::unique_ptr<FakeObject>> objects;
    std::vector<std::unique_ptr<FakeUser>> users;
    std::vector<FakeScene> scenes;
    uint32_t localUser = 0;
    // Set to false to act as a kernel without a current game.
    bool hasGame = true;
    String packName;
    // Holds a reference of its own, given back when replaced or when the world ends.
    Script* lastErrorScript = nullptr;
};

// ---- Models from source text ----

inline Script* NewScript(const char* source) {
    // The caller owns the reference that Create gives. A failed Create returns null.
    Script* script = nullptr;
    if (!Script::Create(&script)) return nullptr;
    script->SetSourceText(String(source));
    return script;
}

// A model named `name` (its Lua name and namespace follow from it). Released by
// the caller (ModelPtr does it).
struct ModelDeleter {
    // Gives back only the reference this pointer holds: a model that the stack or an instance also
    // holds lives on.
    void operator()(AIModel* m) const {
        if (m) m->Release();
    }
};
using ModelPtr = std::unique_ptr<AIModel, ModelDeleter>;

// Made without a resource factory, so no work folder is needed. The reference from Create passes
// to the ModelPtr.
inline ModelPtr NewModel(const char* name) {
    AIModel* model = nullptr;
    AIModel::Create(&model);
    model->SetName(String(name));
    return ModelPtr(model);
}

// A handler whose body script is `source` (null: no script, marked empty).
inline void AddHandler(AIModel* model, const char* handler, const char* source, uint8_t flags = 0) {
    // Goes straight to the table, so the name check and the script template of AIModel::AddHandler
    // are not used. The source must therefore define the whole Lua function itself, as in
    // "function Mover.onBump(n) ... end".
    model->GetHandlers().AddEmpty(String(handler));
    AIHandler* h = model->GetHandlers().GetValue(handler);
    // Flags from the caller are kept: kFlagCustom with a null source gives kFlagCustom and
    // kFlagEmpty together.
    h->SetFlags(flags | (source ? 0 : AIHandler::kFlagEmpty));
    if (source) {
        Script* s = NewScript(source);
        h->SetScript(s);
        // The handler keeps its own reference, so the one from NewScript is dropped here. Without
        // this the script would never be freed.
        s->Release();
    }
}

// Unlike AddHandler, this has no case for null: a source must be given.
inline void AddFunction(AIModel* model, const char* function, const char* source) {
    model->GetFunctions().AddEmpty(String(function));
    Script* s = NewScript(source);
    model->GetFunctions().GetValue(function)->SetScript(s);
    s->Release();
}

// A state whose callbacks are the sources given (null: no script, marked empty).
inline void AddState(AIModel* model, const char* state, const char* onEnter, const char* onLoop,
                     const char* onLeave) {
    model->GetStates().AddEmpty(String(state));
    AIState* s = model->GetStates().GetValue(state);
    // Must follow the values of AIState::Callback, since the loop casts the index to it: 0 is
    // onEnter, 1 onLoop and 2 onLeave.
    const char* sources[3] = {onEnter, onLoop, onLeave};
    for (uint32_t i = 0; i < 3; ++i) {
        const AIState::Callback c = AIState::Callback(i);
        if (!sources[i]) {
            s->SetScriptAsEmpty(c, true);
            continue;
        }
        Script* script = NewScript(sources[i]);
        s->SetScript(c, script);
        script->Release();
    }
}

// The state must have been added already. A failed ASSERT leaves only this helper, so the test
// goes on without an initial state. The model keeps the name and not the position, so states added
// later do no harm.
inline void SetInitialState(AIModel* model, const char* state) {
    uint32_t index;
    ASSERT_TRUE(model->GetStates().SearchIndex(state, index));
    model->SetStateAsInitial(index);
}

inline void AddNumberVariable(AIModel* model, const char* name, float value) {
    ASSERT_TRUE(model->AddVariable(String(name)));
    // The table is in key order, so the new variable need not be the last one and its position has
    // to be looked up.
    uint32_t index;
    ASSERT_TRUE(model->GetVariables().SearchIndex(name, index));
    model->SetVariableNumberInitValue(index, value);
}

// A handler body that logs "<handler>" to the trace.
inline std::string TraceBody(const std::string& table, const std::string& function) {
    // TraceBody("Mover", "onHit") gives "function Mover.onHit() test.log('onHit') end". The names
    // are pasted in unchanged, so the function name must not hold a quote.
    return "function " + table + "." + function + "() test.log('" + function + "') end";
}

}  // namespace AIRuntimeTesting
}  // namespace EngineCore
}  // namespace Tarvex
