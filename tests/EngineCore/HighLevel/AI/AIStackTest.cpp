#include "EngineCore/HighLevel/AI/AIStack.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>

extern "C" {
#include <lualib.h>
}

#include "EngineCore/HighLevel/AI/AIStackProtected.h"
#include "EngineCore/HighLevel/AI/ScriptErrorLog.h"
#include "EngineCore/HighLevel/ScriptAPI/AIScriptAPI_AI.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/LinkedScriptByteCodeSource.h"
#include "tests/EngineCore/HighLevel/AI/AIRuntimeTestSupport.h"

namespace Tarvex {
namespace EngineCore {
namespace AIRuntimeTesting {
namespace {

// Reads a global of the world's state as text ("nil" when absent).
std::string Global(AIStack& stack, const char* expression) {
    const std::string command = std::string("test.log(tostring(") + expression + "))";
    Trace().clear();
    if (!stack.RunCommand(command.c_str())) return "<error>";
    return Trace().empty() ? "<none>" : Trace().back();
}

class AIStackTest : public ::testing::Test {
protected:
    // Runs a handler of an instance of `model` on a fresh user.
    AIInstance* Instance(AIModel* model) {
        FakeUser* user = world.AddUser(uint32_t(world.users.size() + 1));
        return user->controller.AddAIInstance(model);
    }
    FakeWorld world;
};

TEST_F(AIStackTest, PackagesAndTheBaseLibrary) {
    AIStack& stack = world.stack;
    EXPECT_EQ(Global(stack, "type(test.log)"), "function");
    EXPECT_EQ(Global(stack, "test.kAnswer"), "42");
    EXPECT_EQ(Global(stack, "test.kName"), "text");
    EXPECT_EQ(Global(stack, "test.kOdd"), "nil");
    EXPECT_EQ(Global(stack, "type(ai.sendEvent)"), "function");  // flagged rows too
    EXPECT_EQ(Global(stack, "type(coroutine)"), "table");
    EXPECT_EQ(Global(stack, "string"), "nil");  // package names stay free for the engine
    EXPECT_EQ(Global(stack, "io"), "nil");
    EXPECT_EQ(Global(stack, "os"), "nil");

    // An empty registry changes nothing and is remembered as such.
    AIStack bare;
    ScriptAPI empty;
    EXPECT_TRUE(bare.LoadAPI(&empty));
    EXPECT_TRUE(bare.RunCommand("assert(test == nil and ai == nil)"));
}

TEST_F(AIStackTest, RunCommandResults) {
    LogRecorder log;
    AIStack& stack = world.stack;
    lua_State* L = stack.GetLuaState();
    lua_pushnumber(L, 1);
    EXPECT_TRUE(stack.RunCommand(""));
    EXPECT_TRUE(stack.RunCommand(nullptr));
    EXPECT_EQ(lua_gettop(L), 1);  // untouched
    EXPECT_FALSE(stack.RunCommand("this is not lua"));
    EXPECT_EQ(log.warnings.size(), 1u);
    EXPECT_FALSE(stack.RunCommand("test.fail()"));
    EXPECT_FALSE(stack.RunCommand("error('runtime')"));
    EXPECT_EQ(log.warnings.size(), 1u);  // run-time errors are not logged
    EXPECT_TRUE(log.errors.empty());
}

TEST_F(AIStackTest, ReinitDropsScriptGlobalsAndKeepsPackages) {
    LogRecorder log;
    AIStack& stack = world.stack;
    ModelPtr model = NewModel("Player");
    AddHandler(model.get(), "onInit", TraceBody("Player", "onInit").c_str());
    Instance(model.get())->Initialize();
    ASSERT_TRUE(stack.IsAIModelRegistered(model.get()));
    ASSERT_TRUE(stack.RunCommand("gScore = 12"));
    EXPECT_TRUE(stack.Reinit());
    EXPECT_EQ(Global(stack, "gScore"), "nil");
    EXPECT_EQ(Global(stack, "Player"), "nil");
    EXPECT_EQ(Global(stack, "test.kAnswer"), "42");
    EXPECT_EQ(stack.GetRegisteredAIModelCount(), 0u);
    EXPECT_TRUE(log.HasMessage("Unregistered AIModel 'Player'"));
    EXPECT_TRUE(log.HasMessage("Unregistered All AIModels"));

    // Never while scripts run: the state would be freed under them.
    static AIStack* current;
    current = &stack;
    lua_register(stack.GetLuaState(), "reinit", [](lua_State* L) {
        lua_pushboolean(L, current->Reinit());
        return 1;
    });
    EXPECT_EQ(Global(stack, "reinit()"), "false");
    EXPECT_EQ(log.CountWarnings("while scripts run"), 1u);
}

TEST_F(AIStackTest, ModelTablesHandlersAndThis) {
    LogRecorder log;
    ModelPtr player = NewModel("Player");
    AddHandler(player.get(), "onInit",
               "function Player.onInit() test.log(tostring(this == Player)) end");
    AddNumberVariable(player.get(), "nLife", 3.0f);
    AddState(player.get(), "Idle", nullptr, nullptr, nullptr);
    AIInstance* a = Instance(player.get());
    AIInstance* b = Instance(player.get());
    a->Initialize();
    b->Initialize();
    EXPECT_EQ(Trace(), (std::vector<std::string>{"true", "true"}));
    EXPECT_EQ(world.stack.GetRegisteredAIModelCount(), 1u);  // once for both instances
    EXPECT_TRUE(log.HasMessage("Registered AIModel 'Player'"));
    EXPECT_EQ(world.stack.GetAIInstance(), b);

    // The generated glue passes every argument on, nils included; getObject
    // and getUser are the package's functions themselves, given what the
    // caller gives.
    Trace().clear();
    ASSERT_TRUE(world.stack.RunCommand(
        "Player.sendEvent(1, nil, 3) Player.postEvent(nil, nil) Player.sendStateChange('Idle', nil, 2) "
        "Player.postStateChange(1, nil) Player.nLife(1, nil, 3) Player.Idle(nil, 2) "
        "Player.setBaseVariable('nLife', nil) Player.getObject(1) Player.getUser()"));
    EXPECT_EQ(Trace(), (std::vector<std::string>{"ai.sendEvent:3", "ai.postEvent:2", "ai.sendStateChange:3",
                                                "ai.postStateChange:2", "ai.set:4:nLife", "ai.sendStateChange:3",
                                                "ai.setBaseVariable:2", "ai.getLinkedObject:1",
                                                "ai.getLinkedUser:0"}));
}

// A model's getObject and getUser are the "ai" functions of the registry's
// package; one that a script replaced before the model registered is called
// through the glue (with no argument), as the glue always called it.
TEST_F(AIStackTest, ModelGettersAreThePackageFunctionsUnlessReplaced) {
    ModelPtr player = NewModel("Player");
    ModelPtr guard = NewModel("Enemies/Guard");
    // A handler apiece: the first call registers the model.
    AddHandler(player.get(), "onInit", "function Player.onInit() end");
    AddHandler(guard.get(), "onInit", "function Guard.onInit() end");
    Instance(player.get())->Initialize();
    EXPECT_EQ(Global(world.stack, "Player.getObject == ai.getLinkedObject"), "true");
    EXPECT_EQ(Global(world.stack, "Player.getUser == ai.getLinkedUser"), "true");

    ASSERT_TRUE(world.stack.RunCommand(
        "ai.getLinkedUser = function(...) test.log('own:' .. select('#', ...)) return 7 end"));
    Instance(guard.get())->Initialize();
    EXPECT_EQ(Global(world.stack, "Enemies.Guard.getObject == ai.getLinkedObject"), "true");
    EXPECT_EQ(Global(world.stack, "Enemies.Guard.getUser(1, 2)"), "7");
    EXPECT_EQ(Trace(), (std::vector<std::string>{"own:0", "7"}));
    // Registered earlier, Player holds the package's function: a later
    // replacement is not called through it.
    EXPECT_EQ(Global(world.stack, "select('#', Player.getUser(1))"), "0");
    EXPECT_EQ(Trace(), (std::vector<std::string>{"ai.getLinkedUser:1", "0"}));
}

// With the "ai" package's own ai.set, a model's this.V reads and writes
// the running instance's V as ai.set("V", ...) does: by type, with its
// errors, whichever model's table the accessor is taken from (two models
// may hold the same name at different positions, or the same position). A
// script's ai.set set before a model registers is called through the glue;
// one set after is not, as for this.getUser.
TEST_F(AIStackTest, VariableAccessorsAnswerForTheRunningInstance) {
    static ScriptAPI api;  // outlives the stack, which keeps it for Reinit
    if (api.GetPackageCount() == 0) {
        api.RegisterPackage(&oAIScriptAPI_AI);
        api.RegisterPackage(&world.testPackage);
    }
    world.stack.LoadAPI(&api);
    const char* const kRun =
        "local ok, r = pcall(gStep) test.log(ok and tostring(r) or 'error: ' .. tostring(r))";
    const auto model = [&](const char* name, std::initializer_list<std::pair<const char*, float>> numbers,
                           const char* text) {
        ModelPtr m = NewModel(name);
        AddHandler(m.get(), "onRun", (std::string("function ") + name + ".onRun() " + kRun + " end").c_str());
        for (const auto& n : numbers) AddNumberVariable(m.get(), n.first, n.second);
        if (text) {
            EXPECT_TRUE(m->AddVariable(String("sName")));
            uint32_t index;
            EXPECT_TRUE(m->GetVariables().SearchIndex("sName", index));
            m->SetVariableType(index, AIVariable::kTypeString);
            m->SetVariableStringInitValue(index, String(text));
        }
        return m;
    };
    // Positions in key order: Hero nA 0, nLife 1, sName 2; Guard nX 0, nY 1,
    // nLife 2, sName 3; Twin nA 0, nLife 1.
    ModelPtr hero = model("Hero", {{"nA", 1}, {"nLife", 10}}, "hero");
    ModelPtr guard = model("Guard", {{"nX", 5}, {"nY", 6}, {"nLife", 20}}, "guard");
    ModelPtr twin = model("Twin", {{"nA", 2}, {"nLife", 30}}, nullptr);
    AIInstance* h = Instance(hero.get());
    AIInstance* h2 = Instance(hero.get());
    AIInstance* g = Instance(guard.get());
    AIInstance* t = Instance(twin.get());
    ASSERT_TRUE(world.stack.RunCommand("gStep = function() return 0 end"));
    for (AIInstance* i : {h, h2, g, t}) ASSERT_TRUE(i->CallHandler("onRun", 0, nullptr));  // registers
    ASSERT_TRUE(world.stack.IsAIModelRegistered(twin.get()));

    const auto step = [&](AIInstance* instance, const std::string& body) {
        Trace().clear();
        if (!world.stack.RunCommand(("gStep = function() return " + body + " end").c_str())) return std::string("?");
        instance->CallHandler("onRun", 0, nullptr);
        return Trace().size() == 1 ? Trace()[0] : std::string("<") + std::to_string(Trace().size()) + " lines>";
    };
    const struct {
        AIInstance* instance;
        const char* body;
        const char* expected;
    } kCases[] = {
        {h, "this.nLife()", "10"},
        {h, "this.nLife(12)", "12"},
        {h2, "this.nLife()", "10"},  // each instance its own values
        {h, "this.nLife('x')", "12"},  // not a number: unchanged
        {h, "this.nLife('13')", "13"},
        {h, "this.nLife(true)", "13"},
        {h, "this.nLife(1, 2)", "13"},  // not exactly one argument: a read
        {h, "this.nLife(nil)", "13"},
        {h, "this.sName()", "hero"},
        {h, "this.sName(7)", "7"},
        {h, "this.sName({})", "7"},
        {h, "this.nA(this.nLife())", "13"},
        {g, "this.nLife()", "20"},
        {g, "Hero.nLife()", "20"},  // Hero's position 1 is Guard's nY: found by name
        {g, "Hero.nLife(21)", "21"},
        {g, "Hero.sName()", "guard"},
        {g, "Hero.nA()", "error: Invalid attribute name"},
        {t, "Hero.nLife()", "30"},  // the same name at the same position
        {t, "Hero.nA(3)", "3"},
        {t, "Hero.sName()", "error: Invalid attribute name"},  // past Twin's variables
        {h, "Guard.nLife()", "13"},  // Guard's position 2 is Hero's sName: by name
        {h, "Guard.nX()", "error: Invalid attribute name"},
        {h, "Twin.nA()", "13"},
        {h2, "this.nA()", "1"},
        {h, "this.nLife()", "13"},  // no other instance wrote it
        {g, "this.nLife()", "21"},
    };
    for (const auto& c : kCases) {
        const char* who = c.instance == h ? "hero" : c.instance == h2 ? "hero 2" : c.instance == g ? "guard" : "twin";
        EXPECT_EQ(step(c.instance, c.body), c.expected) << who << ": " << c.body;
    }
    // A number whose bits as a double would read as another type (a NaN of
    // another payload) still reaches the script as a number, read and written.
    const uint32_t kWideNaN = 0xFFFFFFFFu;
    float wideNaN;
    std::memcpy(&wideNaN, &kWideNaN, sizeof wideNaN);
    g->GetVariable("nX")->SetNumberValue(wideNaN);
    EXPECT_EQ(step(g, "type(this.nX())"), "number");
    EXPECT_EQ(step(g, "this.nX() ~= this.nX()"), "true");
    EXPECT_EQ(step(g, "type(this.nX(this.nX()))"), "number");
    // Without a running instance: ai.set's error.
    EXPECT_EQ(Global(world.stack, "select(2, pcall(Hero.nLife))"), "Invalid ai reference");
    EXPECT_EQ(Global(world.stack, "select(2, pcall(Hero.nLife, 4))"), "Invalid ai reference");

    // Saved and restored, an instance reads its overrides through the accessor.
    h->GetOverrides().AddEmpty(String("nLife"));
    h->GetOverrides().GetValue("nLife")->SetNumberValue(50.0f);
    File saved;
    ASSERT_TRUE(saved.OpenForSaveInMemory(true));
    ASSERT_TRUE(h->Save(saved));
    const Buffer bytes = saved.GetStream();
    AIInstance* restored = Instance(hero.get());
    File in;
    ASSERT_TRUE(in.OpenForLoadFromMemory(bytes.GetData(), bytes.GetSize(), true));
    ASSERT_TRUE(restored->Load(in, 3));
    ASSERT_TRUE(restored->Initialize());
    EXPECT_EQ(step(restored, "this.nLife()"), "50");
    EXPECT_EQ(step(restored, "this.nLife(51)"), "51");
    EXPECT_EQ(restored->GetVariable("nLife")->GetNumberValue(), 51.0f);
    EXPECT_EQ(step(h, "this.nLife()"), "13");

    // A variable the model dropped after it registered: unknown, as by name.
    hero->RemoveVariable(String("nA"));
    EXPECT_EQ(step(h2, "this.nA()"), "error: Invalid attribute name");

    // ai.set replaced: a model registered after it calls the replacement
    // through the glue; the others keep their accessors.
    ASSERT_TRUE(world.stack.RunCommand("ai.set = function(...) test.log('own:' .. select('#', ...)) return 0 end"));
    ModelPtr late = model("Late", {{"nLife", 40}}, nullptr);
    AIInstance* l = Instance(late.get());
    ASSERT_TRUE(l->Initialize());
    Trace().clear();
    ASSERT_TRUE(world.stack.RunCommand("gStep = function() return this.nLife(4) end"));
    l->CallHandler("onRun", 0, nullptr);
    EXPECT_EQ(Trace(), (std::vector<std::string>{"own:2", "0"}));
    EXPECT_EQ(step(t, "this.nLife()"), "30");
}

TEST_F(AIStackTest, NamespacedModels) {
    ModelPtr boss = NewModel("Enemies/Boss");
    ModelPtr grunt = NewModel("Enemies/Grunt");
    // Defined inside the namespace table, run later among the globals.
    AddHandler(boss.get(), "onInit",
               "function Boss.onInit() test.log(tostring(this == Enemies.Boss)) end");
    AddHandler(grunt.get(), "onInit", "function Grunt.onInit() test.log('grunt') end");
    Instance(boss.get())->Initialize();
    Instance(grunt.get())->Initialize();
    EXPECT_EQ(Trace(), (std::vector<std::string>{"true", "grunt"}));
    EXPECT_EQ(Global(world.stack, "type(Enemies.Boss.onInit) .. type(Enemies.Grunt.onInit)"), "functionfunction");
    EXPECT_EQ(Global(world.stack, "Boss"), "nil");

    // Registered anew: a new model table inside the same namespace table.
    world.stack.RunCommand("Enemies.marker = 1 Enemies.Boss.extra = 1");
    world.stack.UnregisterAIModel(boss.get());
    EXPECT_TRUE(world.stack.RegisterAIModel(boss.get()));
    EXPECT_EQ(Global(world.stack, "Enemies.marker"), "1");
    EXPECT_EQ(Global(world.stack, "Enemies.Boss.extra"), "nil");
}

// The frame's handler runs with "this" its model's table, whether the model
// lies in a namespace table or among the globals, and whether values were
// left on the Lua stack before the frame (they are dropped first).
TEST_F(AIStackTest, FrameHandlersRunInTheirModelsTable) {
    struct Case {
        const char* model;
        const char* table;
        int leftOnStack;
    };
    const Case cases[] = {
        {"Plain", "Plain", 0},
        {"Plain", "Plain", 3},
        {"Enemies/Guard", "Enemies.Guard", 0},
        {"Enemies/Guard", "Enemies.Guard", 2},
    };
    lua_State* L = world.stack.GetLuaState();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.model) + " with " + std::to_string(c.leftOnStack) + " values left");
        ModelPtr model = NewModel(c.model);
        const std::string name = std::string(c.model).substr(std::string(c.model).rfind('/') + 1);
        AddHandler(model.get(), "onEnterFrame",
                   ("function " + name + ".onEnterFrame() test.log(tostring(this == " + c.table + ")) end").c_str());
        AIInstance* instance = Instance(model.get());
        instance->RunOneFrame();  // initialises it
        Trace().clear();
        for (int frame = 0; frame < 3; ++frame) {
            for (int i = 0; i < c.leftOnStack; ++i) lua_pushinteger(L, i);
            instance->RunOneFrame();
            EXPECT_EQ(lua_gettop(L), 0) << frame;
        }
        EXPECT_EQ(Trace(), (std::vector<std::string>{"true", "true", "true"}));
    }
}

TEST_F(AIStackTest, ReRegistrationWithoutNamespaceReusesTheTable) {
    LogRecorder log;
    ModelPtr model = NewModel("Player");
    AddHandler(model.get(), "onInit", TraceBody("Player", "onInit").c_str());
    ASSERT_TRUE(world.stack.RegisterAIModel(model.get()));
    EXPECT_FALSE(world.stack.RegisterAIModel(model.get()));  // already registered
    EXPECT_EQ(log.CountWarnings("Failed Registering AIModel 'Player'"), 1u);
    world.stack.RunCommand("Player.extra = 5");
    world.stack.UnregisterAIModel(model.get());
    world.stack.UnregisterAIModel(model.get());  // absent: nothing
    EXPECT_TRUE(world.stack.RegisterAIModel(model.get()));
    EXPECT_EQ(Global(world.stack, "Player.extra"), "5");
}

// Names the handlers' body scripts as a model file's are, so that Lua's
// messages carry "Model_Handler_name:line".
void NameHandlerBodies(AIModel* model, std::initializer_list<const char*> handlers) {
    for (const char* handler : handlers)
        model->GetHandlers().GetValue(handler)->GetScript()->SetName(
            AIModel::BodyScriptName(model->GetName(), "_Handler_", String(handler)));
}

// A model one of whose bodies fails is reported once, errors first, and not
// tried again at every call: its other bodies still run. A new state tries
// it once more.
TEST_F(AIStackTest, FailingBodyKeepsTheModelUnregisteredAndIsReportedOnce) {
    static int64_t now = 0;
    ScriptErrorLog::SetClock([] { return now; });  // forgets what earlier tests reported
    LogRecorder log;
    ModelPtr model = NewModel("Broken");
    AddHandler(model.get(), "onInit", "function Broken.onInit( test.log('x') end");
    AddHandler(model.get(), "onEnterFrame", "error('while defining')");
    AddHandler(model.get(), "onHit", TraceBody("Broken", "onHit").c_str());
    NameHandlerBodies(model.get(), {"onInit", "onEnterFrame", "onHit"});
    AIInstance* instance = Instance(model.get());
    instance->Initialize();
    const uint32_t withFailure = model->GetRefCount();
    EXPECT_FALSE(world.stack.IsAIModelRegistered(model.get()));
    EXPECT_TRUE(world.stack.HasAIModelFailed(model.get()));
    EXPECT_EQ(log.CountWarnings("Failed Registering AIModel 'Broken'"), 1u);
    EXPECT_EQ(log.CountErrors("Unable to load buffer"), 1u);
    // Each failure names the model, the handler, the chunk's line and Lua's
    // message, as an error.
    EXPECT_EQ(log.CountErrors("LUA Error ! Unable to load buffer: Broken.onInit: Broken_Handler_onInit:1: "), 1u);
    EXPECT_EQ(log.CountErrors("Broken.onEnterFrame: Broken_Handler_onEnterFrame:1: while defining"), 1u);
    EXPECT_EQ(log.errors.size(), 2u) << testing::PrintToString(log.errors);
    ASSERT_NE(world.lastErrorScript, nullptr);
    EXPECT_STREQ(world.lastErrorScript->GetSourceText().GetBuffer(), "error('while defining')");
    // Frames and calls later, even past the quiet second: nothing more, and
    // the body that loaded runs.
    now += 10 * ScriptErrorLog::kQuietMilliseconds;
    Trace().clear();
    for (int frame = 0; frame < 5; ++frame) instance->RunOneFrame();
    EXPECT_TRUE(instance->CallHandler("onHit", 0, nullptr));
    EXPECT_EQ(Trace(), std::vector<std::string>{"onHit"});
    EXPECT_EQ(log.CountWarnings("Failed Registering AIModel 'Broken'"), 1u);
    EXPECT_EQ(log.errors.size(), 2u) << testing::PrintToString(log.errors);
    // A new state: one more try, and one more report. The state holds one
    // reference on the failed model until then.
    ASSERT_TRUE(world.stack.Reinit());
    EXPECT_FALSE(world.stack.HasAIModelFailed(model.get()));
    EXPECT_EQ(model->GetRefCount(), withFailure - 1);
    instance->RunOneFrame();
    instance->RunOneFrame();
    EXPECT_EQ(log.CountWarnings("Failed Registering AIModel 'Broken'"), 2u);
    EXPECT_EQ(log.errors.size(), 4u) << testing::PrintToString(log.errors);
    EXPECT_EQ(model->GetRefCount(), withFailure);
    ScriptErrorLog::SetClock(nullptr);
}

// A handler that raises is reported with where it failed, once a second at
// most for the same text however often it runs; the call still fails.
TEST_F(AIStackTest, RaisingHandlersAreReportedWithTheirLine) {
    static int64_t now = 0;
    ScriptErrorLog::SetClock([] { return now; });
    LogRecorder log;
    ModelPtr model = NewModel("Hero");
    AddHandler(model.get(), "onEnterFrame", "function Hero.onEnterFrame ( )\n  local t = nil\n  t.x = 1\nend");
    AddHandler(model.get(), "onHit", "function Hero.onHit ( n )\n  error ( 'hit ' .. n )\nend");
    NameHandlerBodies(model.get(), {"onEnterFrame", "onHit"});
    AIInstance* instance = Instance(model.get());
    instance->Initialize();
    const std::string indexing =
        "Hero.onEnterFrame: Hero_Handler_onEnterFrame:3: attempt to index local 't' (a nil value)";
    for (int frame = 0; frame < 5; ++frame) instance->RunOneFrame();
    EXPECT_EQ(log.CountErrors(indexing), 1u) << testing::PrintToString(log.errors);
    EXPECT_EQ(log.errors.size(), 1u);
    EXPECT_EQ(log.warnings.size(), 0u);
    now += ScriptErrorLog::kQuietMilliseconds;
    instance->RunOneFrame();
    EXPECT_EQ(log.CountErrors(indexing), 2u);
    // Distinct texts each have their line; the slow path (a string argument) too.
    AIVariable arguments[1];
    arguments[0].SetNumberValue(1);
    EXPECT_FALSE(instance->CallHandler("onHit", 1, arguments));
    arguments[0].SetStringValue("two");
    EXPECT_FALSE(instance->CallHandler("onHit", 1, arguments));
    EXPECT_EQ(log.CountErrors("Hero.onHit: Hero_Handler_onHit:2: hit 1"), 1u);
    EXPECT_EQ(log.CountErrors("Hero.onHit: Hero_Handler_onHit:2: hit two"), 1u);
    ScriptErrorLog::SetClock(nullptr);
}

TEST(ScriptErrorLog, NamesTheBodyAndCutsLongTexts) {
    char body[32];
    const struct {
        const char* model;
        const char* script;
        const char* body;
    } cases[] = {
        {"DemoMain", "DemoMain_Handler_onInit", "onInit"},
        {"M", "M_State_idle_onEnter", "idle_onEnter"},
        {"M", "Other_Handler_x", "Other_Handler_x"},
        {"M", "M_", "M_"},
        {nullptr, "Loose", "Loose"},
    };
    for (const auto& c : cases) {
        ScriptErrorLog::BodyOfScript(c.model, c.script, body, sizeof body);
        EXPECT_STREQ(body, c.body) << c.script;
    }
    static int64_t now = 0;
    ScriptErrorLog::SetClock([] { return now; });
    LogRecorder log;
    const std::string huge(3 * ScriptErrorLog::kTextSize, 'x');
    EXPECT_TRUE(ScriptErrorLog::Report("", "M", "f", huge.c_str()));
    EXPECT_FALSE(ScriptErrorLog::Report("", "M", "f", huge.c_str()));
    ASSERT_EQ(log.errors.size(), 1u);
    EXPECT_EQ(log.errors[0].size(), ScriptErrorLog::kTextSize - 1);
    // More distinct texts than it remembers: the oldest is forgotten first.
    for (uint32_t i = 0; i <= ScriptErrorLog::kRecentCount; ++i) {
        ++now;
        EXPECT_TRUE(ScriptErrorLog::Report("", "M", "f", std::to_string(i).c_str()));
    }
    EXPECT_FALSE(ScriptErrorLog::Report("", "M", "f", std::to_string(ScriptErrorLog::kRecentCount).c_str()));
    EXPECT_TRUE(ScriptErrorLog::Report("", "M", "f", "0"));
    ScriptErrorLog::SetClock(nullptr);
}

TEST_F(AIStackTest, BrokenScriptTablesFailWithALogLine) {
    LogRecorder log;
    ModelPtr player = NewModel("Player");
    AddHandler(player.get(), "onEnterFrame", TraceBody("Player", "onEnterFrame").c_str());
    ModelPtr boss = NewModel("Enemies/Boss");
    AddHandler(boss.get(), "onEnterFrame", "function Boss.onEnterFrame() test.log('boss') end");
    AIInstance* p = Instance(player.get());
    AIInstance* b = Instance(boss.get());
    p->Initialize();
    b->Initialize();
    EXPECT_TRUE(p->CallHandler("onEnterFrame", 0, nullptr));
    EXPECT_TRUE(b->CallHandler("onEnterFrame", 0, nullptr));

    // Values of every other kind than a table stand in for one, those whose
    // tags lie next to a table's included.
    const char* breakers[] = {"Player = nil", "Player = 5", "Enemies = nil", "Enemies = 'x'",
                              "Enemies = {} ", "setmetatable(_G, {__index = function() error('no') end}) Player = nil",
                              "Player = false", "Player = true", "Player = print", "Player = coroutine.create(print)",
                              "Player = newproxy()", "Enemies = function() end"};
    for (const char* breaker : breakers) {
        log.warnings.clear();
        ASSERT_TRUE(world.stack.RunCommand(breaker)) << breaker;
        AIInstance* broken = std::string(breaker).find("Enemies") != std::string::npos ? b : p;
        EXPECT_FALSE(broken->CallHandler("onEnterFrame", 0, nullptr)) << breaker;
        EXPECT_EQ(log.CountWarnings("Cannot call 'onEnterFrame'"), 1u) << breaker;
        EXPECT_TRUE(log.errors.empty()) << breaker;
        // A fresh state registers both models again at their next call.
        EXPECT_TRUE(world.stack.Reinit());
        EXPECT_TRUE(p->CallHandler("onEnterFrame", 0, nullptr));
        EXPECT_TRUE(b->CallHandler("onEnterFrame", 0, nullptr));
    }
    // A finalizer that raises during a collection does not escape either.
    ASSERT_TRUE(world.stack.RunCommand(
        "local p = newproxy(true) getmetatable(p).__gc = function() error('in gc') end p = nil"));
    world.stack.CallGC();
    EXPECT_TRUE(log.errors.empty());
    EXPECT_TRUE(p->CallHandler("onEnterFrame", 0, nullptr));
}

// The common call remembers names by where they come from and finds the model
// table and the handler anew on every call: what scripts replace takes effect.
TEST_F(AIStackTest, CallsFollowReplacedTablesFunctionsAndReusedNameBuffers) {
    LogRecorder log;
    ModelPtr player = NewModel("Player");
    AddHandler(player.get(), "onEnterFrame", "function Player.onEnterFrame() test.log('one') end");
    AIInstance* p = Instance(player.get());
    p->Initialize();
    Trace().clear();
    EXPECT_TRUE(p->CallHandler("onEnterFrame", 0, nullptr));
    ASSERT_TRUE(world.stack.RunCommand("function Player.onEnterFrame() test.log('two') end"));
    EXPECT_TRUE(p->CallHandler("onEnterFrame", 0, nullptr));
    ASSERT_TRUE(world.stack.RunCommand(
        "Player = {} function Player.onEnterFrame() test.log('three ' .. tostring(this == Player)) end"));
    EXPECT_TRUE(p->CallHandler("onEnterFrame", 0, nullptr));
    EXPECT_EQ(Trace(), (std::vector<std::string>{"one", "two", "three true"}));
    EXPECT_TRUE(log.warnings.empty());

    ASSERT_TRUE(world.stack.RunCommand("Player.onEnterFrame = nil"));
    EXPECT_FALSE(p->CallHandler("onEnterFrame", 0, nullptr));
    EXPECT_TRUE(log.warnings.empty());  // a missing handler is no log line
    ASSERT_TRUE(world.stack.RunCommand("Player = nil"));
    EXPECT_FALSE(p->CallHandler("onEnterFrame", 0, nullptr));
    EXPECT_EQ(log.CountWarnings("Cannot call 'onEnterFrame'"), 1u);

    // One buffer holding different names in turn.
    ASSERT_TRUE(world.stack.RunCommand(
        "Player = {} function Player.a() test.log('a') end function Player.b() test.log('b') end"));
    char name[4] = "a";
    Trace().clear();
    EXPECT_TRUE(p->CallFunction(name, 0, nullptr));
    name[0] = 'b';
    EXPECT_TRUE(p->CallFunction(name, 0, nullptr));
    name[0] = 'c';
    EXPECT_FALSE(p->CallFunction(name, 0, nullptr));
    name[0] = 'a';
    EXPECT_TRUE(p->CallFunction(name, 0, nullptr));
    EXPECT_EQ(Trace(), (std::vector<std::string>{"a", "b", "a"}));
    EXPECT_TRUE(log.errors.empty());

    // A script that removed "this" gets it back on the next call.
    ASSERT_TRUE(world.stack.RunCommand("this = nil collectgarbage()"));
    Trace().clear();
    ASSERT_TRUE(world.stack.RunCommand("function Player.a() test.log(tostring(this == Player)) end"));
    EXPECT_TRUE(p->CallFunction("a", 0, nullptr));
    // Replaced by another value: the call sets it back and leaves the stack empty.
    ASSERT_TRUE(world.stack.RunCommand("this = 5"));
    EXPECT_TRUE(p->CallFunction("a", 0, nullptr));
    EXPECT_EQ(lua_gettop(world.stack.GetLuaState()), 0);
    EXPECT_EQ(Trace(), (std::vector<std::string>{"true", "true"}));

    // Argument counts on both sides of what the raw call takes.
    ASSERT_TRUE(world.stack.RunCommand("function Player.n(...) test.log(tostring(select('#', ...))) end"));
    AIVariable args[16];
    for (AIVariable& a : args) a.SetNumberValue(1.0f);
    Trace().clear();
    for (uint8_t count : {uint8_t(10), uint8_t(11), uint8_t(12), uint8_t(16)})
        EXPECT_TRUE(p->CallFunction("n", count, args));
    EXPECT_EQ(Trace(), (std::vector<std::string>{"10", "11", "12", "16"}));
    EXPECT_EQ(lua_gettop(world.stack.GetLuaState()), 0);
}

// Instance calls in a row, as frames and events make them, while scripts
// replace, remove and break what the calls look up: each call reaches the
// handler the script table holds at that moment, with "this" and the arguments
// right, and the engine's own edits (a reloaded state, a re-registered model, a
// handler taken out of the model) are honoured.
TEST_F(AIStackTest, InstanceCallsInARowFollowEveryChange) {
    LogRecorder log;
    const char* kArgs =
        "local s = '' for i = 1, select('#', ...) do local v = (select(i, ...)) "
        "s = s .. ' ' .. (type(v) == 'userdata' and ('h' .. test.num(v)) or tostring(v)) end ";
    ModelPtr player = NewModel("Player");
    AddHandler(player.get(), "onHit",
               (std::string("function Player.onHit(...) ") + kArgs +
                "test.log('Player ' .. tostring(this == Player) .. s) end")
                   .c_str(),
               AIHandler::kFlagCustom);
    ModelPtr boss = NewModel("Enemies/Boss");
    AddHandler(boss.get(), "onHit",
               (std::string("function Boss.onHit(...) ") + kArgs +
                "test.log('Boss ' .. tostring(this == Enemies.Boss) .. s) end")
                   .c_str(),
               AIHandler::kFlagCustom);
    AIInstance* p = Instance(player.get());
    AIInstance* b = Instance(boss.get());
    world.AddObject(2, 44);
    AIVariable mixed[4];
    mixed[0].SetNumberValue(2.5f);
    mixed[1].SetBooleanValue(false);
    mixed[2].SetObjectIDs(2, 44);
    mixed[3].SetObjectIDs(2, 45);  // no such object: nil
    AIVariable text;
    text.SetStringValue("hi");

    struct Case {
        const char* label;
        const char* script;  // run before the call, may be null
        bool intoBoss;
        uint8_t argumentCount;
        const AIVariable* arguments;
        bool ok;
        std::vector<std::string> trace;
    };
    const Case cases[] = {
        {"arguments", nullptr, false, 4, mixed, true, {"Player true 2.5 false h1 nil"}},
        {"the same again", nullptr, false, 4, mixed, true, {"Player true 2.5 false h1 nil"}},
        {"another model", nullptr, true, 1, mixed, true, {"Boss true 2.5"}},
        {"a string argument", nullptr, false, 1, &text, true, {"Player true hi"}},
        {"back to the namespace", nullptr, true, 0, nullptr, true, {"Boss true"}},
        {"handler replaced", "function Player.onHit(n) test.log('new ' .. tostring(this == Player) .. ' ' .. n) end",
         false, 1, mixed, true, {"new true 2.5"}},
        {"this replaced by a script", "this = Enemies", false, 1, mixed, true, {"new true 2.5"}},
        {"this removed by a script", "this = nil", false, 1, mixed, true, {"new true 2.5"}},
        {"this made false by a script", "this = false", false, 1, mixed, true, {"new true 2.5"}},
        {"this made a function by a script", "this = Player.onHit", false, 1, mixed, true, {"new true 2.5"}},
        {"handler that changes this", "function Player.onHit() test.log(tostring(this == Player)) this = 1 end",
         false, 0, nullptr, true, {"true"}},
        {"after it", nullptr, false, 0, nullptr, true, {"true"}},
        {"model table replaced", "Player = { onHit = function() test.log('table ' .. tostring(this == Player)) end }",
         false, 0, nullptr, true, {"table true"}},
        {"handler removed", "Player.onHit = nil", false, 0, nullptr, false, {}},
        {"handler only behind a metatable", "setmetatable(Player, {__index = {onHit = function() test.log('x') end}})",
         false, 0, nullptr, false, {}},
        {"handler back", "function Player.onHit() test.log('back') end", false, 0, nullptr, true, {"back"}},
        {"namespace replaced", "Enemies = { Boss = { onHit = function() test.log('boss ' .. tostring(this == Enemies.Boss)) end } }",
         true, 0, nullptr, true, {"boss true"}},
        {"handler error", "function Enemies.Boss.onHit() test.fail() end", true, 0, nullptr, false, {}},
        {"after the error", "function Enemies.Boss.onHit() test.log('boss again') end", true, 0, nullptr, true,
         {"boss again"}},
        {"other model after the error", nullptr, false, 0, nullptr, true, {"back"}},
    };
    lua_State* L = world.stack.GetLuaState();
    for (const Case& c : cases) {
        if (c.script) ASSERT_TRUE(world.stack.RunCommand(c.script)) << c.label;
        Trace().clear();
        AIInstance* target = c.intoBoss ? b : p;
        EXPECT_EQ(target->CallHandler("onHit", c.argumentCount, c.arguments), c.ok) << c.label;
        EXPECT_EQ(Trace(), c.trace) << c.label;
        EXPECT_EQ(world.stack.GetAIInstance(), target) << c.label;
        if (c.ok) EXPECT_EQ(lua_gettop(L), 0) << c.label;
    }
    // A missing handler is no log line; a script error is one error, naming where.
    ASSERT_EQ(log.errors.size(), 1u);
    EXPECT_NE(log.errors[0].find("Boss.onHit: "), std::string::npos) << log.errors[0];
    EXPECT_TRUE(log.warnings.empty());

    // A reloaded state registers the models again, from their bodies.
    ASSERT_TRUE(world.stack.Reinit());
    Trace().clear();
    EXPECT_TRUE(p->CallHandler("onHit", 1, mixed));
    EXPECT_TRUE(b->CallHandler("onHit", 0, nullptr));
    EXPECT_EQ(Trace(), (std::vector<std::string>{"Player true 2.5", "Boss true"}));

    // A model registered again with another body runs the new one.
    world.stack.UnregisterAIModel(player.get());
    AddHandler(player.get(), "onEnterFrame", "function Player.onEnterFrame() test.log('frame') end");
    Script* body = NewScript("function Player.onHit() test.log('reloaded ' .. tostring(this == Player)) end");
    player->GetHandlers().GetValue("onHit")->SetScript(body);
    body->Release();
    Trace().clear();
    EXPECT_TRUE(p->CallHandler("onHit", 0, nullptr));
    p->RunOneFrame();
    EXPECT_EQ(Trace(), (std::vector<std::string>{"reloaded true", "frame"}));

    // A built-in handler taken out of the model is not called, though its
    // function is still in the script table.
    player->GetHandlers().Remove(String("onEnterFrame"));
    Trace().clear();
    p->RunOneFrame();
    EXPECT_TRUE(Trace().empty());
    EXPECT_EQ(Global(world.stack, "type(Player.onEnterFrame)"), "function");
}

// Where slots are read in place, the handler call tells tables and nil by
// them, on a new state too: the call tests in this file then try that path,
// not only the calls into Lua.
TEST_F(AIStackTest, TypesAreToldInPlaceWhereSlotsAreRead) {
    EXPECT_EQ(world.stack.TellsTypesInPlace(), ScriptStackSlots::IsActive());
    ASSERT_TRUE(world.stack.Reinit());
    EXPECT_EQ(world.stack.TellsTypesInPlace(), ScriptStackSlots::IsActive());
}

// Calls into the same model in a row read the model's table, "this" and the
// handler where they were found before (where tables are read in place), and
// push the handler kept from the last call: every change a script makes
// between two calls is still seen, errors are reported as before, and the
// time limit still stops a runaway handler. The same cases run with every
// look-up asked of Lua.
TEST_F(AIStackTest, CallsInARowReadInPlaceFollowEveryChange) {
    EXPECT_EQ(world.stack.ReadsTablesInPlace(), ScriptStackSlots::IsActive());
    EXPECT_EQ(ScriptTableSlots::Layout().IsActive(), ScriptStackSlots::IsActive());
    // Every report is seconds after the last: the same error twice is logged twice.
    static int64_t now = 0;
    ScriptErrorLog::SetClock([] { return now += 2000; });
    for (const bool inPlace : {true, false}) {
        ASSERT_TRUE(world.stack.Reinit());
        if (!inPlace) AIStackAccess::StopReadingTablesInPlace(world.stack);
        EXPECT_EQ(world.stack.ReadsTablesInPlace(), inPlace && ScriptStackSlots::IsActive());
        LogRecorder log;
        ModelPtr player = NewModel("Player");
        AddHandler(player.get(), "onHit", "function Player.onHit() test.log('one ' .. tostring(this == Player)) end",
                   AIHandler::kFlagCustom);
        ModelPtr other = NewModel("Other");
        AddHandler(other.get(), "onHit", "function Other.onHit() test.log('other ' .. tostring(this == Other)) end",
                   AIHandler::kFlagCustom);
        AIInstance* instances[3] = {Instance(player.get()), Instance(player.get()), Instance(other.get())};
        struct Case {
            const char* label;
            const char* script;  // run before the call, may be null
            int target;          // two instances of Player, one of Other
            bool ok;
            std::vector<std::string> trace;
            size_t errors, warnings;
        };
        const Case cases[] = {
            {"first call", nullptr, 0, true, {"one true"}, 0, 0},
            {"again", nullptr, 0, true, {"one true"}, 0, 0},
            {"another instance", nullptr, 1, true, {"one true"}, 0, 0},
            {"handler replaced", "function Player.onHit() test.log('two ' .. tostring(this == Player)) end", 0, true,
             {"two true"}, 0, 0},
            {"handler replaced by the handler",
             "function Player.onHit() test.log('a') Player.onHit = function() test.log('b') end end", 0, true,
             {"a"}, 0, 0},
            {"the next object runs the new one", nullptr, 1, true, {"b"}, 0, 0},
            {"globals grown", "for i = 1, 600 do _G['gGrown' .. i] = i end", 0, true, {"b"}, 0, 0},
            {"model table grown", "for i = 1, 100 do Player['f' .. i] = i end", 1, true, {"b"}, 0, 0},
            {"model table replaced, same handler",
             "function Player.onHit() test.log('three ' .. tostring(this == Player)) end", 0, true,
             {"three true"}, 0, 0},
            {"", "Player = {onHit = Player.onHit}", 0, true, {"three true"}, 0, 0},
            {"another model between", nullptr, 2, true, {"other true"}, 0, 0},
            {"back", nullptr, 0, true, {"three true"}, 0, 0},
            {"this replaced", "this = 5", 0, true, {"three true"}, 0, 0},
            {"this removed", "this = nil", 1, true, {"three true"}, 0, 0},
            {"handler made false", "Player.onHit = false", 0, false, {}, 1, 0},
            {"again", nullptr, 0, false, {}, 1, 0},
            {"handler removed", "Player.onHit = nil", 0, false, {}, 0, 0},
            {"handler that fails on demand",
             "function Player.onHit() if gFail then test.fail() end test.log('four') end", 0, true, {"four"}, 0, 0},
            {"again", nullptr, 1, true, {"four"}, 0, 0},
            {"its error", "gFail = true", 0, false, {}, 1, 0},
            {"the next object's", nullptr, 1, false, {}, 1, 0},
            {"after it", "gFail = false", 0, true, {"four"}, 0, 0},
            {"model table removed", "Player = nil", 0, false, {}, 0, 1},
            {"model table back", "Player = {onHit = function() test.log('five ' .. tostring(this == Player)) end}", 1,
             true, {"five true"}, 0, 0},
            {"again", nullptr, 0, true, {"five true"}, 0, 0},
        };
        lua_State* L = world.stack.GetLuaState();
        for (const Case& c : cases) {
            if (c.script) ASSERT_TRUE(world.stack.RunCommand(c.script)) << c.label;
            Trace().clear();
            log.errors.clear();
            log.warnings.clear();
            EXPECT_EQ(instances[c.target]->CallHandler("onHit", 0, nullptr), c.ok) << c.label << inPlace;
            EXPECT_EQ(Trace(), c.trace) << c.label << inPlace;
            EXPECT_EQ(log.CountErrors("Player.onHit"), c.errors) << c.label << inPlace;
            EXPECT_EQ(log.warnings.size(), c.warnings) << c.label << inPlace;
            // A failed call leaves Lua's message alone on the stack.
            EXPECT_EQ(lua_gettop(L), c.errors) << c.label << inPlace;
            lua_settop(L, 0);
        }
        EXPECT_EQ(Global(world.stack, "type(this)"), "table");

        // Two handlers of one model in turn, named by literals as the frame's
        // calls name them: each call runs its own, and a replaced one is seen.
        ASSERT_TRUE(world.stack.RunCommand("function Player.onA() test.log('a') end "
                                           "function Player.onB() test.log('b') end"));
        const struct {
            const char* script;
            const char* handler;
            const char* logged;
        } turns[] = {{nullptr, "onA", "a"}, {nullptr, "onB", "b"}, {nullptr, "onA", "a"},
                     {"function Player.onA() test.log('a2') end", "onA", "a2"}, {nullptr, "onB", "b"},
                     {nullptr, "onA", "a2"}};
        for (const auto& turn : turns) {
            if (turn.script) ASSERT_TRUE(world.stack.RunCommand(turn.script));
            Trace().clear();
            EXPECT_TRUE(world.stack.CallInstanceFunction(instances[0], player.get(), player->GetLuaNamespaces(),
                                                         player->GetLuaName().GetBuffer(), turn.handler, 0, nullptr,
                                                         true));
            EXPECT_EQ(Trace(), std::vector<std::string>{turn.logged}) << turn.handler << inPlace;
        }

        // The time limit stops a handler read in place like any other.
        world.stack.SetTimeLimit(150);
        ASSERT_TRUE(world.stack.RunCommand("function Player.onHit() while gSpin do end test.log('six') end"));
        EXPECT_TRUE(instances[0]->CallHandler("onHit", 0, nullptr));
        EXPECT_TRUE(instances[1]->CallHandler("onHit", 0, nullptr));
        ASSERT_TRUE(world.stack.RunCommand("gSpin = true"));
        log.warnings.clear();
        EXPECT_FALSE(instances[0]->CallHandler("onHit", 0, nullptr));
        EXPECT_EQ(log.CountWarnings("Script 'Player.onHit' stopped: it ran past the time limit (150 ms)"), 1u);
        lua_settop(L, 0);
        ASSERT_TRUE(world.stack.RunCommand("gSpin = false"));
        Trace().clear();
        EXPECT_TRUE(instances[1]->CallHandler("onHit", 0, nullptr));
        EXPECT_EQ(Trace(), (std::vector<std::string>{"six"}));
        world.stack.SetTimeLimit(0);
        world.stack.UnregisterAllAIModels();
    }
    ScriptErrorLog::SetClock(nullptr);
}

// A handler field that holds something other than a function: nil is no
// handler (no log line), any other value is called and fails as Lua says.
TEST_F(AIStackTest, HandlerFieldsThatAreNotFunctions) {
    LogRecorder log;
    ModelPtr player = NewModel("Player");
    AddHandler(player.get(), "onHit", "function Player.onHit() test.log('hit') end", AIHandler::kFlagCustom);
    AIInstance* p = Instance(player.get());
    EXPECT_TRUE(p->CallHandler("onHit", 0, nullptr));
    const struct {
        const char* script;
        size_t errors;
    } cases[] = {
        {"Player.onHit = nil", 0}, {"Player.onHit = false", 1}, {"Player.onHit = 0", 1}, {"Player.onHit = {}", 1},
    };
    for (const auto& c : cases) {
        log.errors.clear();
        ASSERT_TRUE(world.stack.RunCommand(c.script)) << c.script;
        Trace().clear();
        EXPECT_FALSE(p->CallHandler("onHit", 0, nullptr)) << c.script;
        EXPECT_TRUE(Trace().empty()) << c.script;
        EXPECT_EQ(log.CountErrors("Player.onHit"), c.errors) << c.script;
        EXPECT_TRUE(log.warnings.empty()) << c.script;
    }
    ASSERT_TRUE(world.stack.RunCommand("function Player.onHit() test.log('back') end"));
    Trace().clear();
    EXPECT_TRUE(p->CallHandler("onHit", 0, nullptr));
    EXPECT_EQ(Trace(), (std::vector<std::string>{"back"}));
}

TEST_F(AIStackTest, CallFunctionArguments) {
    LogRecorder log;
    AIStack& stack = world.stack;
    ASSERT_TRUE(stack.RunCommand(
        "function show(...) local t = '' for i = 1, select('#', ...) do local v = (select(i, ...)) "
        "t = t .. (type(v) == 'userdata' and ('h' .. test.num(v)) or tostring(v)) .. ' ' end test.log(t) end"));
    FakeObject* object = world.AddObject(2, 44);
    AIVariable args[5];
    args[0].SetNumberValue(2.5f);
    args[1].SetStringValue("text");
    args[2].SetBooleanValue(false);
    args[3].SetObjectIDs(2, 44);
    args[4].SetObjectIDs(2, 45);  // no such object: nil
    const AIStack::Namespaces none;
    Trace().clear();
    stack.SetupAIInstance(nullptr);
    EXPECT_TRUE(stack.CallFunction(none, nullptr, "show", 5, args));
    EXPECT_EQ(Trace(), (std::vector<std::string>{"2.5 text false h1 nil "}));
    const AIStack::Handle* handle = stack.GetTemporaryHandle(1);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(handle->iKind, uint32_t(AIStack::kHandleObject));
    EXPECT_EQ(handle->pObject, AsObject(object));
    EXPECT_FALSE(stack.CallFunction(none, nullptr, "missing", 0, nullptr));
    ASSERT_TRUE(stack.RunCommand("Model = {}"));
    EXPECT_FALSE(stack.CallFunction(none, "Model", "missing", 0, nullptr));
    EXPECT_TRUE(log.warnings.empty());  // a missing function is no log line
}

// Calls with strings, calls into another table than "this", and more names
// than the stack anchors all take the general path with the same results.
TEST_F(AIStackTest, EveryKindOfCallSetsThisAndPassesArguments) {
    ModelPtr player = NewModel("Player");
    AddHandler(player.get(), "onSay",
               "function Player.onSay(s, n) test.log(tostring(this == Player) .. ' ' .. s .. ' ' .. n) end",
               AIHandler::kFlagCustom);
    AIInstance* instance = Instance(player.get());
    AIVariable args[2];
    args[0].SetStringValue("hello");
    args[1].SetNumberValue(3.0f);
    EXPECT_TRUE(instance->CallHandler("onSay", 2, args));
    EXPECT_EQ(Trace(), (std::vector<std::string>{"true hello 3"}));

    // Prepared for Player, then a global function: "this" is Player all the same.
    ASSERT_TRUE(world.stack.RunCommand("function whoIsThis() test.log(tostring(this == Player)) end"));
    world.stack.RunCommand("this = nil");
    world.stack.SetupAIInstance(instance);
    const AIStack::Namespaces none;
    Trace().clear();
    EXPECT_TRUE(world.stack.CallFunction(none, nullptr, "whoIsThis", 0, nullptr));
    EXPECT_EQ(Trace(), (std::vector<std::string>{"true"}));

    std::string table = "Many = {} ";
    for (int i = 0; i < 600; ++i) table += "function Many.f" + std::to_string(i) + "(n) test.log(n) end ";
    ASSERT_TRUE(world.stack.RunCommand(table.c_str()));
    Trace().clear();
    for (int i = 0; i < 600; ++i) {
        AIVariable n;
        n.SetNumberValue(float(i));
        EXPECT_TRUE(world.stack.CallFunction(none, "Many", ("f" + std::to_string(i)).c_str(), 1, &n));
    }
    ASSERT_EQ(Trace().size(), 600u);
    EXPECT_EQ(Trace()[599], "599");
}

TEST_F(AIStackTest, TemporaryHandlesRestartWithEveryCall) {
    AIStack& stack = world.stack;
    int a, b;
    stack.SetupAIInstance(nullptr);
    EXPECT_EQ(stack.CreateTemporaryHandle(AIStack::kHandleScene, &a), 1u);
    EXPECT_EQ(stack.CreateTemporaryHandle(AIStack::kHandleObject, &b), 2u);
    EXPECT_EQ(stack.CreateTemporaryHandle(AIStack::kHandleObject, &b), 3u);  // same object, new number
    EXPECT_EQ(stack.GetTemporaryHandle(3)->pObject, &b);
    EXPECT_EQ(stack.GetTemporaryHandle(0), nullptr);
    EXPECT_EQ(stack.GetTemporaryHandle(4), nullptr);
    stack.Reinit();  // handles survive a new state
    EXPECT_EQ(stack.GetTemporaryHandleCount(), 3u);
    stack.Reset();
    EXPECT_EQ(stack.GetTemporaryHandle(1), nullptr);
    EXPECT_EQ(stack.CreateTemporaryHandle(AIStack::kHandleUser, &a), 1u);
    stack.SetupAIInstance(nullptr);
    EXPECT_EQ(stack.GetTemporaryHandleCount(), 0u);

    AIStack::Handle* h = reinterpret_cast<AIStack::Handle*>(uintptr_t(0xbeef));
    stack.AddCallstackDescr(1, h, ':');
    stack.AddCallstackDescr(2, 1.5f, ',');
    stack.AddCallstackDescr(3, "name", ' ');
    EXPECT_STREQ(stack.GetCallstackDescr().GetBuffer(), ":1:0xbeef,2,1.500000 3 name");
    stack.ClearCallstackDescr();
    EXPECT_TRUE(stack.GetCallstackDescr().IsEmpty());
}

// A handle key pushed by the stack is the light userdata of its number, the
// same value lua_pushlightuserdata makes, whether it is written in place (the
// stack's own state, after a new state too) or pushed by Lua (a coroutine's
// state); no handle is nil.
TEST_F(AIStackTest, HandleKeysArePushedAsLuaWouldPushThem) {
    AIStack& stack = world.stack;
    for (int round = 0; round < 2; ++round) {
        lua_State* main = stack.GetLuaState();
        lua_State* thread = lua_newthread(main);
        for (lua_State* L : {main, thread}) {
            for (uint32_t number : {1u, 2u, 77u, 0xFFFFFFFEu}) {
                SCOPED_TRACE(std::to_string(round) + (L == main ? " main " : " thread ") + std::to_string(number));
                const int top = lua_gettop(L);
                stack.PushHandleKey(L, number);
                lua_pushlightuserdata(L, reinterpret_cast<void*>(uintptr_t(number)));
                ASSERT_EQ(lua_gettop(L), top + 2);
                EXPECT_EQ(lua_type(L, top + 1), LUA_TLIGHTUSERDATA);
                EXPECT_EQ(lua_touserdata(L, top + 1), reinterpret_cast<void*>(uintptr_t(number)));
                EXPECT_TRUE(lua_rawequal(L, top + 1, top + 2));
                lua_settop(L, top);
            }
            stack.PushHandleKey(L, AIStack::kInvalidHandle);
            EXPECT_TRUE(lua_isnil(L, -1));
            lua_pop(L, 1);
        }
        lua_settop(main, 0);
        ASSERT_TRUE(stack.Reinit());
    }
}

// A variable that releases its container makes the handles to it resolve to
// none, whether it changes type, is assigned over or is destroyed; handles to
// anything else stay.
TEST_F(AIStackTest, ReleasedContainersLeaveNoLiveHandle) {
    AIStack& stack = world.stack;
    stack.SetupAIInstance(nullptr);
    int other = 0;
    stack.ForgetHandleObject(&other);  // no handle live: nothing to search
    EXPECT_EQ(stack.GetTemporaryHandleCount(), 0u);

    AIVariable table, hash, xml, kept;
    table.SetType(AIVariable::kTypeTable);
    hash.SetType(AIVariable::kTypeHashTable);
    xml.SetType(AIVariable::kTypeXML);
    kept.SetType(AIVariable::kTypeTable);
    auto* inner = TVX_NEW(AIVariable, kMemTagDefault);
    inner->SetType(AIVariable::kTypeTable);
    const uint32_t hTable = stack.CreateTemporaryHandle(AIStack::kHandleTable, table.GetTableValue());
    const uint32_t hHash = stack.CreateTemporaryHandle(AIStack::kHandleHashTable, hash.GetHashTableValue());
    const uint32_t hXML = stack.CreateTemporaryHandle(AIStack::kHandleXML, xml.GetXMLValue());
    const uint32_t hKept = stack.CreateTemporaryHandle(AIStack::kHandleTable, kept.GetTableValue());
    const uint32_t hInner = stack.CreateTemporaryHandle(AIStack::kHandleTable, inner->GetTableValue());
    const uint32_t hOther = stack.CreateTemporaryHandle(AIStack::kHandleObject, &other);

    table.SetNumberValue(1.0f);        // SetType
    hash = AIVariable();               // assignment
    xml.SetStringValue("text");
    TVX_DELETE(inner);                 // destruction
    for (uint32_t h : {hTable, hHash, hXML, hInner}) {
        ASSERT_NE(stack.GetTemporaryHandle(h), nullptr);
        EXPECT_EQ(stack.GetTemporaryHandle(h)->iKind, 0u) << h;
        EXPECT_EQ(stack.GetTemporaryHandle(h)->pObject, nullptr) << h;
    }
    EXPECT_EQ(stack.GetTemporaryHandle(hKept)->pObject, kept.GetTableValue());
    EXPECT_EQ(stack.GetTemporaryHandle(hOther)->pObject, &other);

    // Without a current game nothing is searched, and nothing fails.
    world.hasGame = false;
    kept.SetType(AIVariable::kTypeNil);
    EXPECT_NE(stack.GetTemporaryHandle(hKept)->pObject, nullptr);
    world.hasGame = true;
}

TEST_F(AIStackTest, GarbageCollectorFigures) {
    AIStack& stack = world.stack;
    stack.RunCommand("junk = {} for i = 1, 20000 do junk[i] = {i} end");
    const int full = stack.GetGCCount();
    stack.RunCommand("junk = nil");
    stack.CallGC();
    const int after = stack.GetGCCount();
    EXPECT_GT(full, after);
    EXPECT_GT(after, 0);
    // The default pause doubles what a full collection leaves.
    EXPECT_EQ(stack.GetGCThreshold(), after * 2);
}

// The frame's collection runs only after the state has allocated since the last one.
TEST_F(AIStackTest, FrameCollectionSkipsAStateThatAllocatedNothing) {
    AIStack& stack = world.stack;
    ASSERT_TRUE(stack.RunCommand("kept = {} for i = 1, 20000 do local t = { i, tostring(i) } end"));
    EXPECT_TRUE(stack.CallGCIfAllocated());
    const int collected = stack.GetGCCount();
    EXPECT_FALSE(stack.CallGCIfAllocated());
    EXPECT_FALSE(stack.CallGCIfAllocated());

    // New garbage: collected by the next frame's call.
    ASSERT_TRUE(stack.RunCommand("for i = 1, 20000 do local t = { i } end"));
    ASSERT_GT(stack.GetGCCount(), collected);
    EXPECT_TRUE(stack.CallGCIfAllocated());
    EXPECT_LE(stack.GetGCCount(), collected);
    EXPECT_FALSE(stack.CallGCIfAllocated());

    // A finalizer runs within the collection: what it makes belongs to that one.
    ASSERT_TRUE(stack.RunCommand(
        "local p = newproxy(true) getmetatable(p).__gc = function() made = { 1, 2, 3 } end p = nil"));
    EXPECT_TRUE(stack.CallGCIfAllocated());
    EXPECT_FALSE(stack.CallGCIfAllocated());
    lua_State* state = stack.GetLuaState();
    lua_getglobal(state, "made");
    EXPECT_TRUE(lua_istable(state, -1));
    lua_pop(state, 1);

    // A fresh state starts with a collection of its own.
    ASSERT_TRUE(stack.Reinit());
    EXPECT_FALSE(stack.CallGCIfAllocated());
}

// Byte code wins over source text; namespaced chunks run in their namespace.
TEST_F(AIStackTest, RunScriptPrefersTheChunkFile) {
    // A ".lub" file holds a text chunk (tvqluac writes source for packs); it
    // takes the place of the source text.
    char path[] = "/tmp/tvx-airun-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    const std::string chunk = "function Player.onInit() test.log('from the chunk file') end";
    ASSERT_EQ(write(fd, chunk.data(), chunk.size()), ssize_t(chunk.size()));
    close(fd);

    ModelPtr model = NewModel("Player");
    AddHandler(model.get(), "onInit", "function Player.onInit() test.log('from text') end");
    Script* script = model->GetHandlers().GetValue("onInit")->GetScript();
    ASSERT_TRUE(script->LoadByteCode(String(path)));
    std::remove(path);
    Instance(model.get())->Initialize();
    EXPECT_EQ(Trace(), (std::vector<std::string>{"from the chunk file"}));
}

}  // namespace
}  // namespace AIRuntimeTesting
}  // namespace EngineCore
}  // namespace Tarvex
