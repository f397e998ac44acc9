/*
 * Drives an AIController through adding, removing, running, saving, loading, copying and resource
 * searches, and checks the outcome against a trace of Lua handler names or against exact bytes.
 * The fixture installs a resource factory, makes three models whose handlers log their own names,
 * and puts an object with a controller into a fake world. Tests add instances, step frames and
 * compare Trace(), which grows until it is cleared, so they clear it between phases. Saved bytes
 * pass through in-memory files, and loading turns the names in them back into models.
 */
#include "EngineCore/HighLevel/AI/AIController.h"

#include <gtest/gtest.h>

#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Resource/ResourceContext.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "tests/EngineCore/HighLevel/AI/AIRuntimeTestSupport.h"

namespace Tarvex {
namespace EngineCore {
namespace AIRuntimeTesting {
namespace {

using Bytes = std::vector<uint8_t>;
using Strings = std::vector<std::string>;

// A resource factory holding the AI models "Walker", "Guard" and
// "Levels/Sentry", and a world to run them in.
class AIControllerTest : public ::testing::Test {
protected:
    // Keeps the factory installed in ResourceContext for its own lifetime. As a fixture member it
    // is built before SetUp runs, so Make can already create resources there.
    struct FactoryScope {
        FactoryScope() {
            factory = TVX_NEW(ResourceFactory, kMemTagDefault);
            ResourceContext::SetFactory(factory);
        }
        // The context is cleared before the factory is deleted, so it never points at a freed
        // factory.
        ~FactoryScope() {
            ResourceContext::SetFactory(nullptr);
            TVX_DELETE(factory);
        }
        ResourceFactory* factory;
    };

    // GoogleTest builds a new fixture for each test, so a test may replace a model's handlers
    // without affecting the others.
    void SetUp() override {
        walker = Make("Walker");
        guard = Make("Guard");
        sentry = Make("Levels/Sentry");
        object = world.AddObject(1, 1);
    }
    // Builds the handlers' Lua source from the model's Lua name, so a trace entry tells which
    // model ran. For "Levels/Sentry" the entries read "Sentry.onInit", without the folder.
    ModelPtr Make(const char* name) {
        // The cast is unchecked; it relies on the resource being requested as kTypeAIModel.
        ModelPtr model(static_cast<AIModel*>(
            factories.factory->CreatePersistantResource(Resource::kTypeAIModel, String(name))));
        const std::string lua = model->GetLuaName().GetBuffer();
        for (const char* h : {"onInit", "onActivate", "onDeactivate", "onEnterFrame"})
            AddHandler(model.get(), h,
                       ("function " + lua + "." + h + "() test.log('" + lua + "." + h + "') end").c_str());
        // An instance without an override shows this 1, so tests of overrides use other numbers
        // (4, 7, 9) to tell the two apart.
        AddNumberVariable(model.get(), "nValue", 1.0f);
        return model;
    }
    // Returns a copy of the bytes, because the buffer belongs to the local file and goes away with
    // it. A fatal ASSERT cannot be used in a function that returns a value, hence EXPECT.
    static Bytes Saved(const AIController& controller) {
        File file;
        file.OpenForSaveInMemory(true);
        EXPECT_TRUE(controller.Save(file));
        const Buffer& b = file.GetStream();
        return Bytes(b.GetData(), b.GetData() + b.GetSize());
    }
    // Passes Load's result on without checking it, since some callers expect a failure.
    static bool LoadInto(AIController& controller, const Bytes& bytes) {
        File file;
        file.OpenForLoadFromMemory(bytes.data(), uint32_t(bytes.size()), true);
        return controller.Load(file);
    }

    // Members are destroyed in reverse order of declaration: the model pointers go first, then the
    // world, then the factory. Keep this order when adding members.
    FactoryScope factories;  // outlives the world and the models
    FakeWorld world;
    ModelPtr walker, guard, sentry;
    FakeObject* object = nullptr;
};

// A model can have one instance per controller: adding it again, or adding null, returns null and
// leaves the count alone.
TEST_F(AIControllerTest, AddsEachModelOnce) {
    AIController& c = object->controller;
    AIInstance* first = c.AddAIInstance(walker.get());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetObject(), AsObject(object));
    EXPECT_EQ(c.AddAIInstance(walker.get()), nullptr);
    EXPECT_EQ(c.AddAIInstance(nullptr), nullptr);
    EXPECT_EQ(c.GetAIInstanceCount(), 1u);
    c.AddAIInstance(guard.get());
    c.RemoveAIInstanceAt(2);  // the count: nothing
    EXPECT_EQ(c.GetAIInstanceCount(), 2u);
    // Removal by model closes the gap: Guard moves from index 1 to 0.
    c.RemoveAIInstance(walker.get());
    ASSERT_EQ(c.GetAIInstanceCount(), 1u);
    EXPECT_EQ(c.GetAIInstanceAt(0)->GetModel(), guard.get());
}

// An instance's call state (its first 64 bytes) is one cache line: the
// frame's walk reads it as one.
TEST_F(AIControllerTest, InstancesStartACacheLine) {
    AIController& c = object->controller;
    // One aligned address could be chance, so three instances are checked.
    for (AIModel* model : {walker.get(), guard.get(), sentry.get()}) {
        const AIInstance* instance = c.AddAIInstance(model);
        ASSERT_NE(instance, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(instance) % 64, 0u);
    }
}

// An instance spends its first frame on onInit and onActivate; onEnterFrame starts with the
// second. Two frames therefore give three entries for Walker and none for the disabled Guard.
TEST_F(AIControllerTest, FramesAndActivation) {
    AIController& c = object->controller;
    c.AddAIInstance(walker.get());
    c.AddAIInstance(guard.get())->Enable(false);
    c.RunOneFrame(0.0f);
    c.RunOneFrame(0.0f);
    EXPECT_EQ(Trace(), (Strings{"Walker.onInit", "Walker.onActivate", "Walker.onEnterFrame"}));
    Trace().clear();
    // The disabled one still hears about activation (and initialises for it).
    c.OnObjectActivate();
    c.OnObjectDeactivate();
    EXPECT_EQ(Trace(), (Strings{"Walker.onActivate", "Guard.onInit", "Guard.onActivate", "Walker.onDeactivate",
                               "Guard.onDeactivate"}));
    Trace().clear();
    // After Reinit the next frame counts as a first one again, so it has no onEnterFrame. Guard
    // stays silent because it is still disabled.
    c.Reinit();
    c.RunOneFrame(0.0f);
    EXPECT_EQ(Trace(), (Strings{"Walker.onInit", "Walker.onActivate"}));
}

TEST_F(AIControllerTest, AnInstanceMayRemoveItselfWhileRunning) {
    // A lambda passed as a Lua C function cannot capture, so it reaches the controller through a
    // static.
    static AIController* controller;
    controller = &object->controller;
    lua_register(world.stack.GetLuaState(), "removeSelf", [](lua_State*) {
        controller->RemoveAIInstanceAt(0);
        return 0;
    });
    AddHandler(guard.get(), "onEnterFrame", nullptr);
    guard->GetHandlers().GetValue("onEnterFrame")->SetAsEmpty(false);
    guard->GetHandlers().GetValue("onEnterFrame")->SetScript(
        NewScript("function Guard.onEnterFrame() test.log('bye') removeSelf() test.log('still safe') end"));
    // The script is reached through the handler, so this has to follow SetScript.
    guard->GetHandlers().GetValue("onEnterFrame")->GetScript()->Release();
    // Idle's onLoop would normally follow onEnterFrame in the same frame; its absence from the
    // trace shows that the removed instance's frame stopped.
    AddState(guard.get(), "Idle", nullptr, TraceBody("Guard", "Idle_onLoop").c_str(), nullptr);
    SetInitialState(guard.get(), "Idle");
    object->controller.AddAIInstance(guard.get());
    object->controller.AddAIInstance(walker.get());
    // This frame only initialises both instances; the handler that removes its own instance first
    // runs in the next one.
    object->controller.RunOneFrame(0.0f);
    Trace().clear();
    object->controller.RunOneFrame(0.0f);
    // Its frame stops after the handler; the next instance moved into its place.
    EXPECT_EQ(Trace(), (Strings{"bye", "still safe"}));
    ASSERT_EQ(object->controller.GetAIInstanceCount(), 1u);
    EXPECT_EQ(object->controller.GetAIInstanceAt(0)->GetModel(), walker.get());
}

// The first instance is removed (by its own handler, which attaches another
// model, or by the owner): the next frames run the new first instance, never
// the removed one.
TEST_F(AIControllerTest, ARemovedFirstInstanceIsNotRunAgain) {
    static AIController* controller;
    static AIModel* replacement;
    controller = &object->controller;
    replacement = walker.get();
    // Removing before adding leaves Walker at index 0, the very place the running instance had.
    lua_register(world.stack.GetLuaState(), "replaceSelf", [](lua_State*) {
        controller->RemoveAIInstanceAt(0);
        controller->AddAIInstance(replacement);
        return 0;
    });
    guard->GetHandlers().GetValue("onEnterFrame")->SetScript(
        NewScript("function Guard.onEnterFrame() test.log('Guard leaves') replaceSelf() end"));
    guard->GetHandlers().GetValue("onEnterFrame")->GetScript()->Release();
    AIController& c = object->controller;
    c.AddAIInstance(guard.get());
    c.RunOneFrame(0.0f);  // initialises
    Trace().clear();
    // Frame 1 logs "Guard leaves", frame 2 initialises Walker and frame 3 runs its onEnterFrame.
    // An instance added during a frame thus waits for the next one; otherwise onEnterFrame would
    // appear twice.
    for (int frame = 0; frame < 3; ++frame) c.RunOneFrame(0.0f);
    EXPECT_EQ(Trace(), (Strings{"Guard leaves", "Walker.onInit", "Walker.onActivate", "Walker.onEnterFrame"}));
    ASSERT_EQ(c.GetAIInstanceCount(), 1u);
    EXPECT_EQ(c.GetAIInstanceAt(0)->GetModel(), walker.get());
    // The owner removes the first between frames: the second runs in its place.
    c.AddAIInstance(guard.get());
    c.RemoveAIInstance(walker.get());
    Trace().clear();
    c.RunOneFrame(0.0f);
    EXPECT_EQ(Trace(), (Strings{"Guard.onInit", "Guard.onActivate"}));
    // Emptied and filled again by the owner between frames.
    c.RemoveAllAIInstances();
    // Running a frame while the list is empty checks that nothing kept from earlier frames is run,
    // before Sentry takes index 0.
    c.RunOneFrame(0.0f);
    c.AddAIInstance(sentry.get());
    Trace().clear();
    c.RunOneFrame(0.0f);
    EXPECT_EQ(Trace(), (Strings{"Sentry.onInit", "Sentry.onActivate"}));
}

// Fixes the saved layout byte for byte, so a change to the format shows up here even if saving and
// loading still agree with each other.
TEST_F(AIControllerTest, SectionBytes) {
    AIController empty;
    // The four length bytes, low byte first, count only what follows them: the version and the
    // instance count, so 2.
    EXPECT_EQ(Saved(empty), (Bytes{2, 0, 0, 0, 3, 0}));

    AIController& c = object->controller;
    c.AddAIInstance(walker.get());
    AIInstance* g = c.AddAIInstance(guard.get());
    g->GetOverrides().AddEmpty(String("nValue"));
    g->GetOverrides().GetValue("nValue")->SetNumberValue(4.0f);
    const Bytes bytes = Saved(c);
    // The 46 is 2 for version and count, 10 for Walker's name, 5 for its section, 9 for Guard's
    // name and 20 for its section. That last body is 16: count 1, name 4 + 6, type 1, number 4.
    const Bytes expected = {
        46, 0, 0, 0, 3, 2,                       // section, version 3, two instances
        6, 0, 0, 0, 'W', 'a', 'l', 'k', 'e', 'r',  // name
        1, 0, 0, 0, 0,                           // its section: no overrides
        5, 0, 0, 0, 'G', 'u', 'a', 'r', 'd',
        16, 0, 0, 0, 1, 6, 0, 0, 0, 'n', 'V', 'a', 'l', 'u', 'e',  // one override
        1, 0x00, 0x00, 0x80, 0x40};                                 // the number 4
    EXPECT_EQ(bytes, expected);

    FakeObject* copy = world.AddObject(1, 2);
    EXPECT_TRUE(LoadInto(copy->controller, bytes));
    ASSERT_EQ(copy->controller.GetAIInstanceCount(), 2u);
    AIInstance* loaded = copy->controller.GetAIInstanceAt(1);
    // Overrides reach the variables when the instance initialises, so this has to come before
    // GetVariable.
    loaded->Initialize();
    EXPECT_EQ(loaded->GetVariable("nValue")->GetNumberValue(), 4.0f);
    EXPECT_EQ(Saved(copy->controller), bytes);
}

// An entry with an empty name has no body: an instance of a nameless model
// must not write one, or the entries after it could not be read.
TEST_F(AIControllerTest, NamelessModelSavesNoBody) {
    ModelPtr nameless = NewModel("");
    AIController& c = object->controller;
    c.AddAIInstance(nameless.get());
    c.AddAIInstance(walker.get());
    const Bytes bytes = Saved(c);
    // The 21 is 2 for version and count, 4 for the empty name's length, 10 for Walker's name and 5
    // for its section. The count still says 2, though loading yields one instance.
    EXPECT_EQ(bytes, (Bytes{21, 0, 0, 0, 3, 2, 0, 0, 0, 0,          // empty name, nothing else
                            6, 0, 0, 0, 'W', 'a', 'l', 'k', 'e', 'r', 1, 0, 0, 0, 0}));
    FakeObject* other = world.AddObject(1, 2);
    EXPECT_TRUE(LoadInto(other->controller, bytes));
    ASSERT_EQ(other->controller.GetAIInstanceCount(), 1u);
    EXPECT_EQ(other->controller.GetAIInstanceAt(0)->GetModel(), walker.get());
}

TEST_F(AIControllerTest, OlderSectionsAndMissingModels) {
    LogRecorder log;
    // Version 1: names only.
    const Bytes v1 = {20, 0, 0, 0, 1, 2, 6, 0, 0, 0, 'W', 'a', 'l', 'k', 'e', 'r', 5, 0, 0, 0, 'G', 'u', 'a', 'r', 'd'};
    // Names without bodies leave no overrides, so nValue keeps the model's 1.
    EXPECT_TRUE(LoadInto(object->controller, v1));
    ASSERT_EQ(object->controller.GetAIInstanceCount(), 2u);
    object->controller.GetAIInstanceAt(0)->Initialize();
    EXPECT_EQ(object->controller.GetAIInstanceAt(0)->GetVariable("nValue")->GetNumberValue(), 1.0f);

    // Version 2: two override lists per body; an unknown model and an empty name
    // are skipped and the rest still reads.
    File file;
    file.OpenForSaveInMemory(true);
    file.BeginWriteSection();
    // Four entries are announced, yet only Sentry becomes an instance.
    file << uint8_t(2) << uint8_t(4) << String("Ghost");
    file.BeginWriteSection();
    file << uint8_t(0) << uint8_t(0);
    file.EndWriteSection();
    file << String("");
    file << String("Sentry");  // found under the pack name
    file.BeginWriteSection();
    AIVariable seven;
    seven.SetNumberValue(7.0f);
    // The first list is empty and the second holds the override, so both have to be read to find
    // the 7.
    file << uint8_t(0) << uint8_t(1) << String("nValue");
    seven.Save(file);
    file.EndWriteSection();
    file << String("Nobody");
    // This body lacks even the two counts; for an unknown model the section is passed over, not
    // parsed.
    file.BeginWriteSection();
    file.EndWriteSection();
    file.EndWriteSection();
    const Buffer& b = file.GetStream();
    FakeObject* other = world.AddObject(1, 2);
    // Set before loading, so that "Sentry" can be found as "Levels/Sentry".
    world.packName = "Levels/";
    EXPECT_TRUE(LoadInto(other->controller, Bytes(b.GetData(), b.GetData() + b.GetSize())));
    ASSERT_EQ(other->controller.GetAIInstanceCount(), 1u);
    AIInstance* s = other->controller.GetAIInstanceAt(0);
    EXPECT_EQ(s->GetModel(), sentry.get());
    s->Initialize();
    EXPECT_EQ(s->GetVariable("nValue")->GetNumberValue(), 7.0f);
    // One warning each for Ghost and Nobody; the empty name and Sentry add none.
    EXPECT_EQ(log.CountWarnings("Cannot load Resource"), 2u);

    AIController nothing;
    const Bytes none;
    // With no bytes there is not even a section length to read, so loading fails.
    EXPECT_FALSE(LoadInto(nothing, none));
}

// Copy takes over models and overrides but not run state: the source Walker is initialised and
// disabled, its copy is uninitialised and enabled.
TEST_F(AIControllerTest, CopiesKeepTheOverrides) {
    AIController& c = object->controller;
    c.AddAIInstance(guard.get());
    AIInstance* w = c.AddAIInstance(walker.get());
    w->GetOverrides().AddEmpty(String("nValue"));
    w->GetOverrides().GetValue("nValue")->SetNumberValue(9.0f);
    c.RunOneFrame(0.0f);
    w->Enable(false);

    FakeObject* other = world.AddObject(1, 2);
    // Copy replaces what the target held: Sentry is gone afterwards and two instances remain, not
    // three.
    other->controller.AddAIInstance(sentry.get());
    EXPECT_TRUE(other->controller.Copy(&c));
    // A null source is refused and leaves the instances just copied in place.
    EXPECT_FALSE(other->controller.Copy(nullptr));
    ASSERT_EQ(other->controller.GetAIInstanceCount(), 2u);
    AIInstance* a = other->controller.GetAIInstanceAt(0);
    AIInstance* b = other->controller.GetAIInstanceAt(1);
    EXPECT_EQ(a->GetModel(), guard.get());
    EXPECT_EQ(b->GetModel(), walker.get());
    EXPECT_FALSE(b->IsInitialized());
    EXPECT_TRUE(b->IsEnabled());
    EXPECT_EQ(b->GetObject(), AsObject(other));
    b->Initialize();
    EXPECT_EQ(b->GetVariable("nValue")->GetNumberValue(), 9.0f);
}

// The search returns true only when it adds something to the list, not when it merely finds a
// reference.
TEST_F(AIControllerTest, ReferencedResources) {
    Array<ResourceRef, kMemTagDefault> refs;
    AIController& c = object->controller;
    EXPECT_FALSE(c.SearchReferencedResources(Resource::kTypeAll, refs, false));
    c.AddAIInstance(walker.get());
    c.AddAIInstance(guard.get());
    EXPECT_TRUE(c.SearchReferencedResources(Resource::kTypeAIModel, refs, false));
    ASSERT_EQ(refs.GetCount(), 2u);
    EXPECT_EQ(refs[0].GetName(), "Walker");
    EXPECT_FALSE(c.SearchReferencedResources(Resource::kTypeAIModel, refs, false));  // already listed
    Array<ResourceRef, kMemTagDefault> textures;
    EXPECT_FALSE(c.SearchReferencedResources(Resource::kTypeTexture, textures, false));
    EXPECT_EQ(textures.GetCount(), 0u);
}

}  // namespace
}  // namespace AIRuntimeTesting
}  // namespace EngineCore
}  // namespace Tarvex
