/*
 * Checks how an engine object keeps its attribute blocks, controllers, parent link and scene link
 * consistent, and in which order it passes events on. The fixture boots a kernel for each test and
 * makes objects through its factory; the caller then owes a Release for the reference it got. Most
 * order checks swap real blocks for recording ones, run an operation, and compare the strings they
 * logged with an exact list. The later tests add an AI model whose script handlers log to a list
 * of their own, and blocks can be pointed at that list to show how the two interleave.
 */
#include "EngineCore/HighLevel/Object/Object.h"

#include <functional>
#include <vector>

#include "EngineCore/EditionLevel/Object/ObjectEditionData.h"
#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/Animation/AnimController.h"
#include "EngineCore/HighLevel/Object/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectGroupAttributes.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneFactory.h"
#include "EngineCore/LowLevel/Resource/ResourceContext.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "tests/EngineCore/HighLevel/AI/AIRuntimeTestSupport.h"
#include "tests/EngineCore/HighLevel/Animation/AnimTestSupport.h"
#include "tests/EngineCore/HighLevel/Object/ObjectTestSupport.h"

namespace Tarvex {
namespace EngineCore {
namespace ObjectTesting {
namespace {

using ObjectTest = ObjectFixture;

// New() passes type 0 and id 0, so these are the values an object has before any block,
// controller, parent or scene is attached.
TEST_F(ObjectTest, NewObjectDefaults) {
    Object* o = New();
    EXPECT_EQ(o->GetType(), 0u);
    EXPECT_EQ(o->GetFlags(), 0u);
    EXPECT_EQ(o->GetRuntimeState(), uint32_t(Object::kStateActive));
    EXPECT_EQ(o->GetRefCount(), 1u);
    EXPECT_EQ(o->GetID(), 0u);
    EXPECT_EQ(o->GetSectorIndex(), 0xFFFFFFFFu);
    EXPECT_EQ(o->fActivationDistance, 100.0f);
    EXPECT_EQ(o->fClippingInDistance, 100.0f);
    EXPECT_EQ(o->fClippingOutDistance, 125.0f);
    EXPECT_EQ(o->fClippingFadeTime, 0.5f);
    EXPECT_EQ(o->fClippingFadeTimer, 0.0f);
    EXPECT_EQ(o->fClippingOpacity, 0.0f);
    EXPECT_EQ(o->GetTransform().GetFlags(), 0x001F0002u);
    EXPECT_EQ(o->GetModel(), nullptr);
    EXPECT_EQ(o->GetParent(), nullptr);
    EXPECT_EQ(o->GetScene(), nullptr);
    EXPECT_EQ(o->GetEditionData(), nullptr);  // player mode: no name
    EXPECT_STREQ(o->GetName(), "");
    for (uint32_t i = 0; i < Object::kBlockCount; ++i) EXPECT_EQ(o->GetAttributesAt(i), nullptr);
    o->Release();
}

class ObjectEditorTest : public ObjectFixture {
protected:
    // The mode is set in the constructor because the fixture's SetUp, which runs after
    // construction, passes eMode to the kernel's Init.
    ObjectEditorTest() { eMode = Kernel::kModeEditor; }
};

TEST_F(ObjectEditorTest, EditorObjectsCarryEditionData) {
    Object* o = New();
    ASSERT_NE(o->GetEditionData(), nullptr);
    EXPECT_EQ(o->GetEditionData()->GetToolBits(), 0x1FF);
    EXPECT_STREQ(o->GetName(), "Unknown");
    o->Release();
}

// A type is a bit mask, and bit i stands for the block in slot i. 0x12 is bits 1 and 4, group and
// shape; 0x201 adds bits 0 and 9, camera and projector. Creating skips the slots already filled,
// and destroying goes from the lowest bit up, whatever order the blocks were made in.
TEST_F(ObjectTest, CreateAndDestroyAttributes) {
    // The table must be changed before New, since the blocks are constructed from it while the
    // object is created.
    UseRecordingBlocks(Object::kTypeAll);
    Object* o = New(Object::kTypeShape);
    ObjectAttributes* shape = o->GetAttributesAt(4);
    BlockTrace().clear();
    o->CreateAttributes(0x12);  // the shape is there: only the group is made
    EXPECT_EQ(o->GetType(), 0x12u);
    EXPECT_EQ(o->GetAttributesAt(4), shape);
    EXPECT_EQ(BlockTrace(), (Strings{"group.create"}));
    EXPECT_EQ(o->GetAttributesAt(1)->GetOwner(), o);

    o->CreateAttributes(0x201);
    // Drops the two create entries, so that the list below holds only what the destruction logs.
    BlockTrace().clear();
    o->DestroyAttributes(Object::kTypeAll);
    EXPECT_EQ(o->GetType(), 0u);
    EXPECT_EQ(BlockTrace(), (Strings{"camera.destroy", "group.destroy", "shape.destroy", "projector.destroy"}));
    o->Release();
}

// The walks over shapes read the shape block from the object's first line, a
// second pointer beside its slot: every way a block comes or goes keeps the two
// the same.
TEST_F(ObjectTest, TheShapeBlockPointerFollowsItsSlot) {
    Object* o = New();
    Object* shaped = New(Object::kTypeShape | Object::kTypeLight);
    Object* unshaped = New(Object::kTypeCamera);
    File record;
    ASSERT_TRUE(record.OpenForSaveInMemory(true));
    ASSERT_TRUE(shaped->Save(record));
    const std::vector<uint8_t> bytes(record.GetStream().GetData(), record.GetStream().GetData() + record.GetSize());
    // One way to change the blocks of the same object, with whether a shape block must be there
    // afterwards.
    struct Step {
        const char* what;
        std::function<void()> run;
        bool shape;
    };
    // The order matters, as each step starts from what the one before left. The failed allocation
    // needs the slot emptied by "destroyed", and each copy from the camera needs a shape block
    // from the step before it, or there would be nothing to take away.
    const Step steps[] = {
        {"created", [&] { o->CreateAttributes(Object::kTypeShape | Object::kTypeGroup); }, true},
        {"another kind destroyed", [&] { o->DestroyAttributes(Object::kTypeGroup); }, true},
        {"destroyed", [&] { o->DestroyAttributes(Object::kTypeShape); }, false},
        {"failed to allocate",
         [&] {
             // The failure is armed around this one call and switched off with -1 at once, so that
             // the later steps can allocate again.
             Memory::SetFailAfter(0);
             o->CreateAttributes(Object::kTypeShape);
             Memory::SetFailAfter(-1);
         },
         false},
        {"copied from a shape", [&] { ASSERT_TRUE(o->CopyAttributes(shaped)); }, true},
        {"copied from a camera", [&] { ASSERT_TRUE(o->CopyAttributes(unshaped)); }, false},
        {"read from a record", [&] { ASSERT_TRUE(o->LoadFromMemory(bytes.data(), uint32_t(bytes.size()))); }, true},
        {"copied whole from a camera", [&] { ASSERT_TRUE(o->Copy(unshaped, false)); }, false},
        {"all destroyed", [&] {
             // The copy from the camera left no shape, so one is made first for the destruction to
             // remove.
             o->CreateAttributes(Object::kTypeShape);
             o->DestroyAttributes(Object::kTypeAll);
         },
         false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        // An ASSERT that fails inside a step returns from its lambda only; the checks below still
        // run and report under the step's name.
        step.run();
        EXPECT_EQ(o->GetShapeBlock(), o->GetAttributesAt(4));
        // Equal pointers alone would also pass if both were null when a block should exist, so
        // presence is checked separately.
        EXPECT_EQ(o->GetShapeBlock() != nullptr, step.shape);
        EXPECT_EQ(o->GetShapeAttributes(), o->GetAttributesAt(4));
    }
    for (Object* each : {o, shaped, unshaped}) each->Release();
}

// A null entry in the constructor table costs the object that one kind: its type bit stays clear,
// an error is logged, and the other kinds asked for are still made. TearDown reinstalls the
// engine's constructors, so the gap does not reach the next test.
TEST_F(ObjectTest, AKindNotBuiltFailsAsAnAllocationDoes) {
    ObjectAttributes::SetConstructor(3, nullptr);  // sfx
    Object* o = New(Object::kTypeSfx | Object::kTypeCamera);
    EXPECT_EQ(o->GetType(), uint32_t(Object::kTypeCamera));
    EXPECT_EQ(LogRecorder::Count("Cannot create the sfx attributes"), 1);
    // An allocation that fails leaves the bit clear as well.
    Memory::SetFailAfter(0);
    // The camera made earlier must survive the failed light, so the type ends as it was.
    o->CreateAttributes(Object::kTypeLight);
    Memory::SetFailAfter(-1);
    EXPECT_EQ(o->GetType(), uint32_t(Object::kTypeCamera));
    o->Release();
}

// Copy replaces the target's controllers, blocks, status flags and local translation, while its
// id, parent link and reference count stay its own.
TEST_F(ObjectTest, CopyTakesControllersAndBlocksButNotIdentity) {
    Object* parent = New(Object::kTypeGroup);
    Object* target = New(0, 7);
    parent->GetGroupAttributes()->AddSubObject(target, false);
    // The count is now 3: one from New, one from the parent's group, and this one.
    target->AddRef();  // a third holder
    Object* source = New(Object::kTypeLight, 9);
    source->CreateAIController();
    // The parent flag is left out at the source, so finding it on the target after the copy proves
    // that the target kept its own.
    source->SetFlags(0xFFFFFFFF & ~uint32_t(Object::kFlagHasParent));
    source->GetTransform().SetTranslation(Vector3(1, 2, 3), kParentSpace);

    ASSERT_TRUE(target->Copy(source, false));
    EXPECT_NE(target->GetAIController(), nullptr);
    // The controller must belong to the target; a pointer shared with the source would still name
    // the source here.
    EXPECT_EQ(target->GetAIController()->GetObject(), target);
    EXPECT_EQ(target->GetType(), uint32_t(Object::kTypeLight));
    EXPECT_EQ(target->GetID(), 7u);
    EXPECT_EQ(target->GetParent(), parent);
    EXPECT_EQ(target->GetRefCount(), 3u);
    EXPECT_TRUE(target->GetFlags() & Object::kFlagHasParent);
    EXPECT_EQ(target->GetFlags() & Object::kStatusFlags, uint32_t(Object::kStatusFlags));
    EXPECT_EQ(target->GetTransform().GetTranslation(kParentSpace), Vector3(1, 2, 3));
    EXPECT_EQ(target->GetTransform().GetParent(), &parent->GetTransform());  // its own link stays

    // Copying from an object with nothing attached must also take away what the target has: the
    // controller, its flag and the light block.
    Object* bare = New();
    ASSERT_TRUE(target->Copy(bare, false));
    EXPECT_EQ(target->GetAIController(), nullptr);
    EXPECT_FALSE(target->GetFlags() & Object::kFlagHasAIController);
    EXPECT_EQ(target->GetType(), 0u);

    // A standalone copy of a member does not take the member's parent link.
    Object* copy = factory->CreateObject(target, 0);
    EXPECT_EQ(copy->GetTransform().GetParent(), nullptr);
    EXPECT_FALSE(copy->GetFlags() & Object::kFlagHasParent);

    // The target is listed twice, for New and for AddRef. The group's reference goes with the
    // parent, which is why the used count can reach zero.
    for (Object* o : {copy, bare, source, target, target, parent}) o->Release();
    EXPECT_EQ(factory->GetUsedCount(), 0u);
}

// Setting the same parent again takes no second reference, so the child's count is 1 from New plus
// 1 from the link.
TEST_F(ObjectTest, ParentLinksCountOnce) {
    UseRecordingBlocks(Object::kTypeCamera);
    Object* parent = New();
    Object* child = New(Object::kTypeCamera);
    child->SetParent(parent, false);
    child->SetParent(parent, false);
    EXPECT_EQ(child->GetRefCount(), 2u);
    EXPECT_TRUE(child->GetFlags() & Object::kFlagHasParent);
    EXPECT_TRUE(parent->IsAncestorOf(child));
    EXPECT_FALSE(child->IsAncestorOf(parent));
    // An object does not count as its own ancestor.
    EXPECT_FALSE(child->IsAncestorOf(child));

    Object* grandchild = New();
    grandchild->SetParent(child, false);
    // The ancestor check climbs through the child, not just one level.
    EXPECT_TRUE(parent->IsAncestorOf(grandchild));
    grandchild->SetParent(nullptr, false);  // the caller's reference stays
    grandchild->Release();

    child->Release();  // the parent's reference is the last
    // Read while the child is still alive through its parent's reference, so that its end shows as
    // exactly one fewer.
    const uint32_t used = factory->GetUsedCount();
    BlockTrace().clear();
    // Unlinking drops the last reference and destroys the child within this call, so the pointer
    // must not be used afterwards. The trace shows the block being told of the change before it is
    // destroyed.
    child->SetParent(nullptr, false);
    EXPECT_EQ(BlockTrace(), (Strings{"camera.OnObjectParentChanged", "camera.destroy"}));
    EXPECT_EQ(factory->GetUsedCount(), used - 1);
    parent->Release();
}

TEST_F(ObjectTest, SceneLinksHoldOneReference) {
    UseRecordingBlocks(Object::kTypeCamera | Object::kTypeLight);
    Object* o = New(Object::kTypeCamera | Object::kTypeLight);
    int sceneStandIn = 0;  // the object only keeps the pointer
    Scene* scene = reinterpret_cast<Scene*>(&sceneStandIn);
    BlockTrace().clear();
    o->SetScene(scene);
    // Setting the same scene again does nothing: no further reference and no second round of
    // events, as the count and the trace show.
    o->SetScene(scene);
    EXPECT_EQ(o->GetRefCount(), 2u);
    // Every block hears that the scene will change before the first one hears that it has.
    EXPECT_EQ(BlockTrace(), (Strings{"camera.OnObjectSceneWillChange", "light.OnObjectSceneWillChange",
                                     "camera.OnObjectSceneChanged", "light.OnObjectSceneChanged"}));
    o->SetScene(nullptr);
    EXPECT_EQ(o->GetRefCount(), 1u);
    EXPECT_EQ(o->GetScene(), nullptr);
    o->Release();
}

// The blocks run in type-bit order, then the controllers in each operation's
// order; the AI controller's place shows through its scripts' trace, which the
// recording blocks share here.
class ObjectFanOutTest : public ObjectFixture {
protected:
    // The kernel comes first, because the model is made by the resource factory. Each handler only
    // logs its own name, so onInit adds "ai.onInit" to the trace.
    void SetUp() override {
        ObjectFixture::SetUp();
        world = std::make_unique<AIRuntimeTesting::FakeWorld>();
        ResourceFactory* resources = ResourceContext::GetFactory();
        ASSERT_NE(resources, nullptr);
        model = AIRuntimeTesting::ModelPtr(static_cast<AIModel*>(
            resources->CreatePersistantResource(Resource::kTypeAIModel, String("Walker"))));
        for (const char* h : {"onInit", "onEnterFrame"})
            AIRuntimeTesting::AddHandler(
                model.get(), h, (std::string("function Walker.") + h + "() test.log('ai." + h + "') end").c_str());
    }
    // Undoes SetUp in reverse: the model and the world go while the kernel they were made under
    // still runs.
    void TearDown() override {
        model.reset();
        world.reset();
        ObjectFixture::TearDown();
    }
    // Blocks and scripts write to one list.
    static Strings& Trace() { return AIRuntimeTesting::Trace(); }

    std::unique_ptr<AIRuntimeTesting::FakeWorld> world;
    AIRuntimeTesting::ModelPtr model;
};

TEST_F(ObjectFanOutTest, EventsReachBlocksInBitOrderThenControllers) {
    UseRecordingBlocks(Object::kTypeAll);
    // 0x3FF sets all ten type bits, so there is a block in every slot.
    Object* o = New(0x3FF);
    ASSERT_TRUE(o->CreateAIController());
    ASSERT_NE(o->GetAIController()->AddAIInstance(model.get()), nullptr);
    Strings all;
    for (uint32_t i = 0; i < Object::kBlockCount; ++i) all.push_back(KindName(i));
    // Builds the expected list for one event, for example "camera.OnObjectUpdate",
    // "group.OnObjectUpdate" and so on up to the projector.
    const auto each = [&](const char* event) {
        Strings out;
        for (const std::string& k : all) out.push_back(k + "." + event);
        return out;
    };

    // The frame: the AI controller, then the sfx block alone.
    BlockTraceSink() = &Trace();
    Trace().clear();
    // The first frame only initialises the script; onEnterFrame starts with the second. Two frames
    // are needed to see both.
    o->RunOneFrame(0.1f, nullptr);
    o->RunOneFrame(0.1f, nullptr);
    // Sends the blocks back to BlockTrace(), which the event checks below read without script
    // entries in between.
    BlockTraceSink() = nullptr;
    EXPECT_EQ(Trace(), (Strings{"ai.onInit", "sfx.OnObjectRunOneFrame", "ai.onEnterFrame", "sfx.OnObjectRunOneFrame"}));

    const struct {
        void (Object::*call)();
        const char* event;
    } events[] = {
        {&Object::OnModelChanged, "OnObjectModelChanged"},   {&Object::OnSceneWillChange, "OnObjectSceneWillChange"},
        {&Object::OnSceneChanged, "OnObjectSceneChanged"},   {&Object::OnUpdate, "OnObjectUpdate"},
        {&Object::Reinit, "OnObjectReinit"},                 {&Object::OnParentChanged, "OnObjectParentChanged"},
    };
    for (const auto& e : events) {
        BlockTrace().clear();
        (o->*e.call)();
        // The bounds pass put in front for a parent change does not follow bit order, and it asks
        // eight of the ten kinds: the camera and the collider are left out.
        Strings expected = each(e.event);
        // OnParentChanged first brings the bounds up to date.
        if (std::string(e.event) == "OnObjectParentChanged")
            expected.insert(expected.begin(), {"shape.ComputeBoundingBox", "occluder.ComputeBoundingBox",
                                               "group.ComputeBoundingBox", "sensor.ComputeBoundingBox",
                                               "light.ComputeBoundingBox", "reflector.ComputeBoundingBox",
                                               "projector.ComputeBoundingBox", "sfx.ComputeBoundingBox"});
        EXPECT_EQ(BlockTrace(), expected) << e.event;
    }

    // A scene change and a reinit each restart the AI: it initialises again
    // at its next frame.
    for (void (Object::*restart)() : {&Object::OnSceneChanged, &Object::Reinit}) {
        // The event calls above have already restarted the AI, so this frame uses up that pending
        // initialisation. Without it, the onInit seen below could not be credited to the restart
        // under test.
        o->RunOneFrame(0.1f, nullptr);
        Trace().clear();
        (o->*restart)();
        o->RunOneFrame(0.1f, nullptr);
        // The sfx block runs in this frame too, but logs to BlockTrace(), so the script entry
        // stands alone.
        EXPECT_EQ(Trace(), (Strings{"ai.onInit"}));
    }
    o->Release();
}

// The frame a scene's walk runs for an object with its AI controller alone
// does what RunOneFrame does, also when a handler gives the object an sfx
// block during the frame (it runs after the scripts, that same frame). The
// walk answers from its packed columns while the object stays where it was
// in the scene's table, and from the object once a handler moved it there
// (here by removing an object before it: another object then holds its
// position).
TEST_F(ObjectFanOutTest, AnAIOnlyFrameRunsWhatItsScriptsAdd) {
    UseRecordingBlocks(Object::kTypeSfx);
    // Static, because the function given to Lua must be a plain function pointer: a lambda
    // converts to one only without captures, and it can still reach static locals.
    static Object* target;
    static Object* doomed;
    lua_register(world->stack.GetLuaState(), "addSfx", [](lua_State*) {
        // The removal comes before the new block, so in the moved case the object has already
        // changed position when its type changes. Clearing doomed keeps a later call from removing
        // it twice.
        if (doomed) doomed->GetScene()->RemoveObject(doomed);
        doomed = nullptr;
        target->CreateAttributes(Object::kTypeSfx);
        return 0;
    });
    // Logs before it calls addSfx, so the trace places the block's creation after the handler's
    // start.
    AIRuntimeTesting::AddHandler(model.get(), "onEnterFrame",
                                 "function Walker.onEnterFrame() test.log('ai.onEnterFrame') addSfx() end");
    Scene* scene = Scene::GetFactory()->GetScene(String("Walk"));
    ASSERT_NE(scene, nullptr);
    // Alone means in no scene and owned by the test. The other two sit between neighbours in the
    // scene's table, and only the last loses the one in front during the frame.
    enum Where { kAlone, kInScene, kMovedInScene };
    const struct {
        const char* name;
        Where where;
        void (*run)(Object*);
    } frames[] = {
        {"RunOneFrame", kAlone, [](Object* o) { o->RunOneFrame(0.1f, nullptr); }},
        {"RunOneFrameOnlyAI", kAlone, [](Object* o) { o->RunOneFrameOnlyAI(0.1f); }},
        {"the scene's walk", kInScene, [](Object* o) { o->GetScene()->RunOneFrame(0.1f); }},
        {"the scene's walk, moved", kMovedInScene, [](Object* o) { o->GetScene()->RunOneFrame(0.1f); }},
    };
    for (const auto& frame : frames) {
        Object* before = frame.where == kAlone ? nullptr : scene->CreateObject(uint32_t(0));
        Object* o = frame.where == kAlone ? New(0) : scene->CreateObject(uint32_t(0));
        Object* after = frame.where == kAlone ? nullptr : scene->CreateObject(uint32_t(0));
        ASSERT_NE(o, nullptr);
        target = o;
        doomed = nullptr;
        ASSERT_TRUE(o->CreateAIController());
        ASSERT_NE(o->GetAIController()->AddAIInstance(model.get()), nullptr);
        // The precondition of the whole case: with no blocks and just an AI controller, the object
        // qualifies for the short frame.
        EXPECT_TRUE(Object::RunsOnlyAI(o->GetFlags(), o->GetType()));
        BlockTraceSink() = &Trace();
        Trace().clear();
        frame.run(o);  // initialises
        // Set for the moved case only; elsewhere doomed stays null and the handler just adds the
        // block.
        if (frame.where == kMovedInScene) doomed = before;
        frame.run(o);
        BlockTraceSink() = nullptr;
        // The new block gets its frame call right after its creation, in the second frame, and has
        // no entry from the first.
        EXPECT_EQ(Trace(), (Strings{"ai.onInit", "ai.onEnterFrame", "sfx.create", "sfx.OnObjectRunOneFrame"}))
            << frame.name;
        // The sfx bit in the type now rules the short frame out, so later frames must take the
        // full path.
        EXPECT_FALSE(Object::RunsOnlyAI(o->GetFlags(), o->GetType()));
        if (frame.where == kAlone) {
            o->Release();
        } else {
            // A null here in the moved case shows that the handler really removed the neighbour.
            // That is also why only the unmoved case removes it below.
            EXPECT_EQ(doomed, nullptr) << frame.name;
            if (frame.where == kInScene) scene->RemoveObject(before);
            scene->RemoveObject(o);
            scene->RemoveObject(after);
        }
    }
    scene->Release();
}

// The animation controller poses the object (here its joints) before the AI
// controller runs its scripts, so that they see this frame's pose.
TEST_F(ObjectFanOutTest, AnimationPosesBeforeScriptsRun) {
    // Must be set before CreateMeshInstance, so that the shape gets the joint-recording instance
    // the cast below expects. The fixture does not reset it, so the test clears it at its end.
    ObjectMeshInstance::SetCreator(&AnimTesting::JointMeshInstance::Construct);
    AnimTesting::TestSkeleton skeleton;
    skeleton.Add("Hips", Vector3());
    AnimBank* bank = AnimTesting::NewBank();
    AnimClip* clip = AnimTesting::NewClip();
    AnimTesting::Translate(clip, "Hips", 0, Vector3(1, 0, 0));
    bank->SetClip(0, clip);
    clip->Release();

    Object* o = New(Object::kTypeShape);
    Doubles::TestMesh* mesh = new Doubles::TestMesh("Body");
    ASSERT_TRUE(o->GetShapeAttributes()->CreateMeshInstance(mesh));
    mesh->Release();
    auto* instance = dynamic_cast<AnimTesting::JointMeshInstance*>(o->GetShapeAttributes()->GetMeshInstance());
    ASSERT_NE(instance, nullptr);
    instance->joints.skeleton = &skeleton;
    // Joints and scripts write to one list, which is what makes their order comparable.
    instance->joints.trace = &Trace();
    instance->DrawnAgo(0.0f);
    ASSERT_TRUE(o->CreateAnimController());
    o->GetAnimController()->SetAnimBank(bank);
    bank->Release();
    ASSERT_TRUE(o->CreateAIController());
    ASSERT_NE(o->GetAIController()->AddAIInstance(model.get()), nullptr);

    Trace().clear();
    o->RunOneFrame(0.1f, nullptr);
    o->RunOneFrame(0.1f, nullptr);
    // The pose comes first in both frames, including the one in which the script only initialises.
    EXPECT_EQ(Trace(), (Strings{"anim.joints", "ai.onInit", "anim.joints", "ai.onEnterFrame"}));
    o->Release();
    ObjectMeshInstance::SetCreator(nullptr);
}

}  // namespace
}  // namespace ObjectTesting
}  // namespace EngineCore
}  // namespace Tarvex
