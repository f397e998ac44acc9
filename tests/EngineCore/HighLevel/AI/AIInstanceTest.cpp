#include "EngineCore/HighLevel/AI/AIInstance.h"

#include <gtest/gtest.h>

#include "EngineCore/LowLevel/Core/File.h"
#include "tests/EngineCore/HighLevel/AI/AIRuntimeTestSupport.h"

namespace Tarvex {
namespace EngineCore {
namespace AIRuntimeTesting {
namespace {

using Strings = std::vector<std::string>;

// "Walker": every engine event and a state machine Idle <-> Run, each callback
// logging its name.
class AIInstanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        model = NewModel("Walker");
        for (const char* h : {"onInit", "onActivate", "onDeactivate", "onEnterFrame"})
            AddHandler(model.get(), h, TraceBody("Walker", h).c_str());
        AddHandler(model.get(), "onFail", "function Walker.onFail() test.fail() end", AIHandler::kFlagCustom);
        AddState(model.get(), "Idle", TraceBody("Walker", "Idle_onEnter").c_str(),
                 TraceBody("Walker", "Idle_onLoop").c_str(), TraceBody("Walker", "Idle_onLeave").c_str());
        AddState(model.get(), "Run", TraceBody("Walker", "Run_onEnter").c_str(), nullptr,
                 "function Walker.Run_onLeave() test.log('Run_onLeave') test.fail() end");
        AddState(model.get(), "Bad", "function Walker.Bad_onEnter() test.fail() end", nullptr, nullptr);
        SetInitialState(model.get(), "Idle");
        AddNumberVariable(model.get(), "nSpeed", 2.0f);
        AddNumberVariable(model.get(), "nLife", 10.0f);
        object = world.AddObject(1, 1);
        instance = object->controller.AddAIInstance(model.get());
        ASSERT_NE(instance, nullptr);
    }
    std::string CurrentState() const {
        const int32_t s = instance->GetCurrentState();
        return s < 0 ? "" : model->GetStates().GetKeyAt(uint32_t(s)).GetBuffer();
    }

    FakeWorld world;
    ModelPtr model;
    FakeObject* object = nullptr;
    AIInstance* instance = nullptr;
};

TEST_F(AIInstanceTest, FirstRunThenFrames) {
    EXPECT_FALSE(instance->IsInitialized());
    EXPECT_EQ(CurrentState(), "");  // the controller enters no state; nothing ran yet
    EXPECT_TRUE(Trace().empty());
    instance->RunOneFrame();
    EXPECT_EQ(Trace(), (Strings{"onInit", "onActivate", "Idle_onEnter"}));
    Trace().clear();
    instance->RunOneFrame();
    instance->RunOneFrame();
    EXPECT_EQ(Trace(), (Strings{"onEnterFrame", "Idle_onLoop", "onEnterFrame", "Idle_onLoop"}));

    // A user's instance gets no onActivate.
    FakeUser* user = world.AddUser(3);
    AIInstance* mine = user->controller.AddAIInstance(model.get());
    Trace().clear();
    mine->RunOneFrame();
    EXPECT_EQ(Trace(), (Strings{"onInit", "Idle_onEnter"}));
}

TEST_F(AIInstanceTest, CustomOrEmptyEngineHandlersAreNotCalled) {
    model->GetHandlers().GetValue("onEnterFrame")->SetAsCustom(true);
    model->GetHandlers().GetValue("onInit")->SetAsEmpty(true);
    instance->RunOneFrame();
    instance->RunOneFrame();
    EXPECT_EQ(Trace(), (Strings{"onActivate", "Idle_onEnter", "Idle_onLoop"}));
    // Called by name (as a message does), a custom handler runs.
    EXPECT_TRUE(instance->CallHandler("onEnterFrame", 0, nullptr));
    EXPECT_FALSE(instance->CallHandler("onNothing", 0, nullptr));
    EXPECT_FALSE(instance->CallHandler("onFail", 0, nullptr));
    EXPECT_FALSE(instance->CallHandler(nullptr, 0, nullptr));
}

// Engine handlers are found once per change of the model's handler table:
// handlers removed, added or moved after the first frames take effect at once.
TEST_F(AIInstanceTest, HandlerTableEditsAfterFirstFramesTakeEffect) {
    instance->RunOneFrame();
    instance->RunOneFrame();
    Trace().clear();
    // Removed: the function stays in the model's Lua table but is no longer an
    // engine handler. "onA" sorts first (shorter) and moves every other
    // handler up the table: onEnterFrame's old place now holds onDeactivate.
    model->RemoveHandler(String("onEnterFrame"));
    AddHandler(model.get(), "onA", TraceBody("Walker", "onA").c_str());
    instance->RunOneFrame();
    EXPECT_EQ(Trace(), (Strings{"Idle_onLoop"}));
    AddHandler(model.get(), "onB", nullptr);
    AddHandler(model.get(), "onEnterFrame", TraceBody("Walker", "onEnterFrame").c_str());
    Trace().clear();
    instance->RunOneFrame();
    EXPECT_EQ(Trace(), (Strings{"onEnterFrame", "Idle_onLoop"}));
    // Another instance of the model sees the same table.
    AIInstance* second = world.AddObject(2, 1)->controller.AddAIInstance(model.get());
    second->RunOneFrame();
    model->RemoveAllHandlers();
    Trace().clear();
    instance->RunOneFrame();
    second->RunOneFrame();
    instance->OnObjectDeactivate();
    EXPECT_EQ(Trace(), (Strings{"Idle_onLoop", "Idle_onLoop"}));
}

// The frame's onEnterFrame call (written inline) looks the handler up every
// time: a script's replacement between two instances' frames is the one the
// next instance runs, and a replacement that raises for one instance is
// reported once and leaves the next instance's frame running.
TEST_F(AIInstanceTest, FrameHandlersFollowScriptReplacements) {
    LogRecorder log;
    AIInstance* second = world.AddObject(2, 1)->controller.AddAIInstance(model.get());
    for (AIInstance* each : {instance, second}) each->RunOneFrame();
    Trace().clear();
    instance->RunOneFrame();
    ASSERT_TRUE(world.stack.RunCommand("Walker.onEnterFrame = function() test.log('replaced') end"));
    second->RunOneFrame();
    EXPECT_EQ(Trace(), (Strings{"onEnterFrame", "Idle_onLoop", "replaced", "Idle_onLoop"}));
    ASSERT_TRUE(world.stack.RunCommand(
        "nFrames = 0 Walker.onEnterFrame = function() nFrames = nFrames + 1 "
        "if nFrames == 1 then test.fail() end test.log('frame ' .. nFrames) end"));
    Trace().clear();
    for (AIInstance* each : {instance, second}) each->RunOneFrame();
    EXPECT_EQ(Trace(), (Strings{"Idle_onLoop", "frame 2", "Idle_onLoop"}));
    EXPECT_EQ(log.CountErrors("failed on purpose"), 1u) << testing::PrintToString(log.errors);
}

TEST_F(AIInstanceTest, StateChanges) {
    // Undeclared: false, and an uninitialised instance stays so.
    EXPECT_FALSE(instance->CallState("Fly", 0, nullptr));
    EXPECT_FALSE(instance->IsInitialized());
    // A change asked of an instance that never ran initialises it first.
    EXPECT_TRUE(instance->CallState("Run", 0, nullptr));
    EXPECT_EQ(Trace(), (Strings{"onInit", "onActivate", "Idle_onEnter", "Idle_onLeave", "Run_onEnter"}));
    Trace().clear();
    EXPECT_TRUE(instance->CallState("Run", 0, nullptr));  // the current one: nothing runs
    EXPECT_TRUE(Trace().empty());
    // Run's onLeave fails: false, and Run stays current.
    EXPECT_FALSE(instance->CallState("Idle", 0, nullptr));
    EXPECT_EQ(CurrentState(), "Run");
    // An onEnter that fails: false with the new state current.
    instance->GetModel()->GetStates().GetValue("Run")->SetOnLeaveScriptAsEmpty(true);
    EXPECT_FALSE(instance->CallState("Bad", 0, nullptr));
    EXPECT_EQ(CurrentState(), "Bad");
}

TEST_F(AIInstanceTest, ReinitRestoresValuesAndRunsOnInitAgain) {
    instance->RunOneFrame();
    instance->GetVariable("nLife")->SetNumberValue(1.0f);
    instance->CallState("Run", 0, nullptr);
    Trace().clear();
    instance->Reinit();
    EXPECT_EQ(instance->GetVariable("nLife")->GetNumberValue(), 1.0f);  // nothing runs yet
    instance->RunOneFrame();
    EXPECT_EQ(instance->GetVariable("nLife")->GetNumberValue(), 10.0f);
    EXPECT_EQ(Trace(), (Strings{"Run_onLeave", "onInit", "onActivate", "Idle_onEnter"}));
    EXPECT_EQ(CurrentState(), "Idle");
    EXPECT_EQ(instance->GetVariable("nSpeed")->GetNumberValue(), 2.0f);
    EXPECT_EQ(instance->GetVariable("nNone"), nullptr);
}

// A position with a name finds what the name finds, and only when the
// model's variable there bears that very name; an instance without a model
// finds nothing.
TEST_F(AIInstanceTest, VariableAtAPositionIsTheOneOfItsName) {
    AIInstance bare;
    EXPECT_EQ(bare.GetVariableAt(0, "nLife", 5), nullptr);
    instance->RunOneFrame();
    // Key order: nLife (0), then nSpeed (1).
    AIVariable* life = instance->GetVariable("nLife");
    AIVariable* speed = instance->GetVariable("nSpeed");
    ASSERT_NE(life, nullptr);
    ASSERT_NE(speed, nullptr);
    const struct {
        uint32_t index;
        const char* name;
        uint32_t length;
        AIVariable* expected;
    } kCases[] = {
        {0, "nLife", 5, life},      {1, "nSpeed", 6, speed},   {1, "nLife", 5, nullptr},
        {0, "nSpeed", 6, nullptr},  {0, "nLif", 4, nullptr},   {0, "nLifeX", 6, nullptr},
        {0, "nLife", 4, nullptr},   {0, "", 0, nullptr},       {2, "nLife", 5, nullptr},
        {0xFFFFFFFFu, "nLife", 5, nullptr}, {0, nullptr, 0, nullptr},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(instance->GetVariableAt(c.index, c.name, c.length), c.expected)
            << c.index << " " << (c.name ? c.name : "(null)") << " " << c.length;

    // A variable added to the model after the values were built moves the
    // others' positions: a position still finds what its name finds (the
    // same slot), one past the values nothing.
    AddNumberVariable(model.get(), "nA", 1.0f);  // sorts first
    EXPECT_EQ(instance->GetVariableAt(1, "nLife", 5), instance->GetVariable("nLife"));
    EXPECT_EQ(instance->GetVariableAt(2, "nSpeed", 6), nullptr);
    EXPECT_EQ(instance->GetVariable("nSpeed"), nullptr);
    EXPECT_EQ(instance->GetVariableAt(0, "nA", 2), instance->GetVariable("nA"));
}

TEST_F(AIInstanceTest, NestedCallsStopAtSixteen) {
    static AIInstance* target;
    target = instance;
    lua_register(world.stack.GetLuaState(), "nest", [](lua_State* L) {
        AIVariable depth;
        depth.SetNumberValue(float(lua_tonumber(L, 1)));
        lua_pushboolean(L, target->CallFunction("Nest", 1, &depth));
        return 1;
    });
    AddFunction(model.get(), "Nest",
                "function Walker.Nest(n) test.log(tostring(n)) "
                "if not nest(n + 1) then test.log('refused at ' .. (n + 1)) end end");
    instance->Initialize();
    Trace().clear();
    AIVariable one;
    one.SetNumberValue(1.0f);
    EXPECT_TRUE(instance->CallFunction("Nest", 1, &one));
    ASSERT_EQ(Trace().size(), 17u);
    EXPECT_EQ(Trace()[15], "16");
    EXPECT_EQ(Trace()[16], "refused at 17");
    EXPECT_EQ(AIInstance::GetRunningInstanceDepth(), 0);
    EXPECT_EQ(AIInstance::GetRunningInstance(), nullptr);

    for (uint32_t i = 0; i < AIInstance::kMaxRunningInstances; ++i)
        EXPECT_TRUE(AIInstance::PushRunningInstance(instance));
    EXPECT_FALSE(AIInstance::PushRunningInstance(instance));
    EXPECT_FALSE(instance->CallHandler("onEnterFrame", 0, nullptr));
    for (uint32_t i = 0; i < AIInstance::kMaxRunningInstances; ++i) AIInstance::PopRunningInstance();
    AIInstance::PopRunningInstance();  // empty: nothing
    EXPECT_FALSE(AIInstance::PushRunningInstance(nullptr));
    // No current game: nothing begins.
    world.hasGame = false;
    EXPECT_FALSE(instance->CallBegin());
}

TEST_F(AIInstanceTest, RecordsAndCopies) {
    File file;
    ASSERT_TRUE(file.OpenForSaveInMemory(true));
    EXPECT_TRUE(instance->Save(file));
    ASSERT_EQ(file.GetStream().GetSize(), 1u);
    EXPECT_EQ(file.GetStream().GetData()[0], 0);

    instance->GetOverrides().AddEmpty(String("nLife"));
    instance->GetOverrides().GetValue("nLife")->SetNumberValue(50.0f);
    File saved;
    ASSERT_TRUE(saved.OpenForSaveInMemory(true));
    instance->Save(saved);
    const Buffer bytes = saved.GetStream();

    FakeObject* other = world.AddObject(1, 2);
    AIInstance* loaded = other->controller.AddAIInstance(model.get());
    File in;
    ASSERT_TRUE(in.OpenForLoadFromMemory(bytes.GetData(), bytes.GetSize(), true));
    EXPECT_TRUE(loaded->Load(in, 3));
    loaded->Initialize();
    EXPECT_EQ(loaded->GetVariable("nLife")->GetNumberValue(), 50.0f);

    // Below version 3 a body holds two lists; a repeated name stops the read.
    File old;
    old.OpenForSaveInMemory(true);
    old << uint8_t(1) << String("nSpeed") ;
    AIVariable five;
    five.SetNumberValue(5.0f);
    five.Save(old);
    old << uint8_t(2) << String("nLife");
    five.Save(old);
    old << String("nLife");
    five.Save(old);
    const Buffer oldBytes = old.GetStream();
    FakeObject* third = world.AddObject(1, 3);
    AIInstance* fromOld = third->controller.AddAIInstance(model.get());
    File oldIn;
    oldIn.OpenForLoadFromMemory(oldBytes.GetData(), oldBytes.GetSize(), true);
    EXPECT_FALSE(fromOld->Load(oldIn, 2));
    EXPECT_EQ(fromOld->GetOverrides().GetCount(), 2u);

    // Copy takes the overrides only.
    instance->RunOneFrame();
    instance->CallState("Run", 0, nullptr);
    EXPECT_TRUE(instance->Copy(fromOld));
    EXPECT_FALSE(instance->Copy(nullptr));
    EXPECT_TRUE(instance->IsInitialized());
    EXPECT_EQ(CurrentState(), "Run");
    EXPECT_EQ(instance->GetVariable("nSpeed")->GetNumberValue(), 2.0f);
    instance->Reinit();
    instance->RunOneFrame();
    EXPECT_EQ(instance->GetVariable("nSpeed")->GetNumberValue(), 5.0f);
}

}  // namespace
}  // namespace AIRuntimeTesting
}  // namespace EngineCore
}  // namespace Tarvex
