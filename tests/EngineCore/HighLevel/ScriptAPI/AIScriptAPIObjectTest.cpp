// The "object" package's identity, hierarchy, controller, AI-model, event,
// visibility and bounds rows from scripts: good arguments, wrong types and
// failing handles (neutral results, nothing logged), and the ownership of
// re-parented objects under ASan.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "EngineCore/HighLevel/Object/ObjectGroupAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectLightAttributes.h"
#include "EngineCore/LowLevel/Core/FileUtils.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "tests/EngineCore/HighLevel/ScriptAPI/ScriptAPITestHost.h"

namespace Tarvex {
namespace EngineCore {
namespace ScriptAPITesting {
namespace {

// Drives the object package from Lua and checks both the values the scripts get back and the
// engine objects behind them. SetUp prepares the host's AI model with two variables and an event
// handler before a test calls Start. Tests then create objects with NewSceneObject, and scripts
// reach them in order of creation as host.object(1), host.object(2) and so on, so inserting an
// object renumbers those after it. ExpectCases takes rows of function, arguments and expected
// results, while Run executes free script text. The log is checked too: bad handles must leave it
// empty, whereas unsupported event arguments must each log one error.
class ObjectPackageTest : public ScriptAPITestHost {
protected:
    void SetUp() override {
        ScriptAPITestHost::SetUp();
        AddVariable("name", AIVariable::kTypeString);
        AddVariable("target", AIVariable::kTypeObject);
        // The handler appends the number of arguments it received and a bar to the global events,
        // so a call with two arguments adds "2|". Arguments dropped on the way show up as a lower
        // number.
        AIRuntimeTesting::AddHandler(HostModel(), "onEvt",
                                     "function Host.onEvt(...) events = (events or '') .. select('#', ...) .. '|' end",
                                     AIHandler::kFlagCustom);
    }
};

TEST_F(ObjectPackageTest, IdentityKindsAndControllers) {
    Start();
    Object* camera = NewSceneObject(Object::kTypeCamera);               // host.object(1)
    Object* group = NewSceneObject(Object::kTypeGroup);                 // 2
    // Has both type bits, to show that a mask needs only one bit in common with the object.
    Object* both = NewSceneObject(Object::kTypeCamera | Object::kTypeGroup);  // 3
    NewSceneObject(Object::kTypeLight);                                 // 4
    Object* loose = game->CreateRuntimeObject(nullptr, kNextRuntimeID); // 5: in no scene
    // Added by hand because NewSceneObject would place the object in the scene. Being in this list
    // is what makes it host.object(5).
    testObjects.push_back(loose);
    ASSERT_TRUE(camera && group && both && loose);
    // The raw string is split to insert the host's ID, which is what getHashCode must return; nil
    // gives 0. Two arguments that both name no object count as equal. In isKindOf, mask 3 fits the
    // camera, the group and the object with both types but not the light, which answers to 4, even
    // when passed as the string "4". Mask 0 fits the plain object and not the camera, while
    // 2147483647 fits the plain object but not nil.
    ExpectCases(R"({
        {"object.getHashCode", {ai.getLinkedObject()}, {)" + std::to_string(hostObject->GetID()) + R"(}},
        {"object.getHashCode", {NIL}, {0}},
        {"object.isEqualTo", {ai.getLinkedObject(), ai.getLinkedObject()}, {true}},
        {"object.isEqualTo", {NIL, host.userdata(77)}, {true}},
        {"object.isEqualTo", {ai.getLinkedObject(), host.other()}, {false}},
        {"object.isKindOf", {host.other(), 2147483647}, {true}},
        {"object.isKindOf", {host.other(), 0}, {true}},
        {"object.isKindOf", {host.object(1), 0}, {false}},
        {"object.isKindOf", {host.object(1), 3}, {true}},
        {"object.isKindOf", {host.object(2), 3}, {true}},
        {"object.isKindOf", {host.object(3), 3}, {true}},
        {"object.isKindOf", {host.object(4), 3}, {false}},
        {"object.isKindOf", {host.object(4), "4"}, {true}},
        {"object.isKindOf", {NIL, 2147483647}, {false}},
        {"object.hasController", {ai.getLinkedObject(), 1}, {true}},
        {"object.hasController", {ai.getLinkedObject(), 0}, {true}},
        {"object.hasController", {ai.getLinkedObject(), 2}, {false}},
        {"object.hasController", {ai.getLinkedObject(), 6}, {false}},
        {"object.hasController", {host.other(), 0}, {false}},
        {"object.hasController", {host.user(), 1}, {false}},
        {"object.getScene", {ai.getLinkedObject()}, {HANDLE(4)}},
        {"object.getScene", {NIL}, {NIL}},
        {"object.getParent", {ai.getLinkedObject()}, {NIL}},
        {"object.getModelName", {ai.getLinkedObject()}, {""}},
        {"object.getModelName", {5}, {""}},
        {"object.isActive", {ai.getLinkedObject()}, {true}},
        {"object.isActive", {NIL}, {false}},
    })");
    // In no scene: a scene handle all the same, one that names nothing.
    ASSERT_TRUE(Run("local s = object.getScene(host.object(5)) assert(s ~= nil and host.kind(s) == nil)")) << lastError;
    // Covers the rows with nil, a number or a user handle as well: they return their neutral
    // result without logging.
    EXPECT_TRUE(LoggedLines().empty());
}

TEST_F(ObjectPackageTest, SetParentMovesOwnershipAndKeepsThePlacementAsAsked) {
    Start();
    Object* parent = NewSceneObject();  // host.object(1), a dummy
    Object* child = NewSceneObject();   // 2
    Object* far = NewSceneObject();     // 3
    // Needed by the isVisible rows at the end of the test, which expect true before the parent is
    // hidden.
    for (Object* o : {parent, child, far}) o->SetFlags(o->GetFlags() | Object::kFlagVisible);
    parent->GetTransform().SetTranslation(Vector3(10, 0, 0), kParentSpace);
    child->GetTransform().SetTranslation(Vector3(1, 2, 3), kParentSpace);
    parent->Update(true);
    child->Update(true);

    // Keeping the global placement, then the parent-space one.
    ASSERT_TRUE(Run("object.setParent(host.object(2), host.object(1), true)")) << lastError;
    EXPECT_EQ(child->GetParent(), parent);
    // The parent began as a plain object; receiving its first member is what gave it the group
    // type.
    EXPECT_TRUE(parent->GetType() & Object::kTypeGroup);
    child->Update(true);
    Vector3 global = child->GetTransform().GetTranslation(kGlobalSpace);
    // Keeping the global place at x = 1 under a parent at x = 10 means a parent-space x of 1 - 10
    // = -9.
    EXPECT_NEAR(global.x, 1, 1e-5);
    EXPECT_NEAR(global.z, 3, 1e-5);
    ASSERT_TRUE(Run("object.setParent(host.object(2), nil, false)")) << lastError;
    EXPECT_EQ(child->GetParent(), nullptr);
    EXPECT_FALSE(parent->GetType() & Object::kTypeGroup);  // its last member taken away
    // Read after detaching with false, which keeps the parent-space numbers, so x is about -9.
    // Attached again with false, the child keeps that number and comes out at 10 - 9 = 1 globally.
    const Vector3 local = child->GetTransform().GetTranslation(kParentSpace);
    ASSERT_TRUE(Run("object.setParent(host.object(2), host.object(1), false)")) << lastError;
    child->Update(true);
    EXPECT_EQ(child->GetTransform().GetTranslation(kParentSpace).x, local.x);
    EXPECT_NEAR(child->GetTransform().GetTranslation(kGlobalSpace).x, 10 + local.x, 1e-5);
    ExpectCases(R"({
        {"object.getParent", {host.object(2)}, {HANDLE(2, host.object(1))}},
        {"object.isKindOf", {host.object(1), object.kTypeGroup}, {true}},
    })");

    // Itself as parent: nothing changes. Its own member as parent: refused,
    // the object left detached, the member with an empty group block.
    ASSERT_TRUE(Run("object.setParent(host.object(2), host.object(2), true)")) << lastError;
    EXPECT_EQ(child->GetParent(), parent);
    ASSERT_TRUE(Run("object.setParent(host.object(1), host.object(2), true)")) << lastError;
    EXPECT_EQ(parent->GetParent(), nullptr);
    // The earlier link must survive the refusal. Had both moves held, each object would be the
    // parent of the other and a walk up the parents would never end.
    EXPECT_EQ(child->GetParent(), parent);
    ASSERT_NE(child->GetGroupAttributes(), nullptr);
    EXPECT_EQ(child->GetGroupAttributes()->GetSubObjectCount(), 0u);

    // A parent in another scene takes the object there.
    Scene* other = ReferencedScene("Other");
    // The object leaves its first scene before it enters the other one. The child is still under
    // the old parent at this point, so the next call has to change both its parent and its scene.
    scene->RemoveObject(far);
    ASSERT_TRUE(other->AddObject(far));
    ASSERT_TRUE(Run("object.setParent(host.object(2), host.object(3), true)")) << lastError;
    EXPECT_EQ(child->GetParent(), far);
    EXPECT_EQ(child->GetScene(), other);

    // Hidden with its parent, its own flag kept.
    ExpectCases(R"({
        {"object.isVisible", {host.object(2)}, {true}},
        {"object.setVisible", {host.object(3), false}, {}},
        {"object.isVisible", {host.object(2)}, {false}},
        {"object.isVisible", {host.object(3)}, {false}},
        {"object.setVisible", {NIL, false}, {}},
        {"object.isVisible", {NIL}, {false}},
    })");
    // Only the parent's flag was cleared. The false that isVisible gave for the child therefore
    // came from the parent, and showing the parent again needs no change to the child.
    EXPECT_TRUE(child->GetFlags() & Object::kFlagVisible);
    EXPECT_TRUE(LoggedLines().empty());
}

TEST_F(ObjectPackageTest, RandomReParentingStaysClean) {
    Start();
    std::vector<Object*> objects;
    for (int i = 0; i < 20; ++i) objects.push_back(NewSceneObject());
    // The fixed seed and the bare modulo give the same moves on every run and platform; the
    // standard fixes the output of mt19937 but not that of its distributions.
    std::mt19937 random(7);
    // Random moves in calls of a hundred, then every object detached again.
    auto round = [&](int moves) {
        std::string text;
        for (int i = 0; i < moves; ++i) {
            // The object is 1 to 20 and the parent 0 to 20, so an object can be drawn as its own
            // parent or be put under one of its own descendants.
            const int a = 1 + int(random() % 20), b = int(random() % 21);  // 0: no parent
            text += "object.setParent(host.object(" + std::to_string(a) + "), host.object(" + std::to_string(b) +
                    "), " + (random() % 2 ? "true" : "false") + ") ";
            // Runs the collected calls after every hundredth move and after the last one: once for
            // 100 moves, at i = 99 where both conditions hold, and ten times for 1000.
            if (i % 100 == 99 || i == moves - 1) {
                ASSERT_TRUE(Run(text)) << lastError;
                text.clear();
            }
        }
        for (Object* o : objects) {
            int depth = 0;  // never under itself, however deep
            // Among 20 objects the longest chain has 19 ancestors. The depth limit in the loop
            // condition ends the walk at 21 if there is a cycle, so the test fails instead of
            // hanging.
            for (const Object* p = o->GetParent(); p && depth <= 20; p = p->GetParent()) ++depth;
            EXPECT_LE(depth, 19);
        }
        ASSERT_TRUE(Run("for i = 1, 20 do object.setParent(host.object(i), nil, true) end")) << lastError;
        // A refused move leaves an empty group block, as specified; none has members.
        for (Object* o : objects) {
            if (!(o->GetType() & Object::kTypeGroup)) continue;
            EXPECT_EQ(o->GetGroupAttributes()->GetSubObjectCount(), 0u);
            // Removes the empty blocks because their number depends on which moves were refused,
            // and they would disturb the allocation counts compared below.
            o->DestroyAttributes(Object::kTypeGroup);
        }
        // Collects the scripts' garbage so that the allocation count does not depend on when Lua
        // would have done so.
        game->GetAIStack()->CallGC();
    };
    // A warm-up, so that memory which is allocated once and then kept is already part of the
    // baseline.
    round(100);
    const int64_t blocks = Memory::GetAllocCount();
    round(1000);
    // The second round makes ten times as many moves, so a single block leaked per move would add
    // about 1000. The margin of 4 allows for small variations only.
    EXPECT_NEAR(double(Memory::GetAllocCount()), double(blocks), 4.0);
    for (Object* o : objects) {
        EXPECT_EQ(o->GetParent(), nullptr);
        game->DestroyRuntimeObject(o->GetID(), false);
    }
    // The objects were destroyed just above, so the list must not keep pointers to them.
    testObjects.clear();
}

TEST_F(ObjectPackageTest, BoundsDistanceAndClipping) {
    Start();
    Object* light = NewSceneObject(Object::kTypeLight);  // host.object(1): a point light of range 1
    light->GetLightAttributes()->SetType(ObjectLightAttributes::kTypePoint);
    light->GetTransform().SetTranslation(Vector3(3, 4, 0), kParentSpace);
    // The box reaches 1 from the light at (3, 4, 0) on each axis, from (2, 3, -1) to (4, 5, 1).
    // The distance to the linked object at the origin is the root of 9 + 16, which is 5. With a
    // failing handle the centre and the minimum are the largest float, and the maximum is the
    // smallest positive normal float, not a negative one; the distance is nil. F32 rounds the
    // expected number to float precision.
    ExpectCases(R"({
        {"object.getBoundingSphereRadius", {host.object(1)}, {F32(0.8660254)}},
        {"object.getBoundingSphereCenter", {host.object(1)}, {3, 4, 0}},
        {"object.getBoundingBoxMin", {host.object(1)}, {2, 3, -1}},
        {"object.getBoundingBoxMax", {host.object(1)}, {4, 5, 1}},
        {"object.getBoundingSphereRadius", {NIL}, {0}},
        {"object.getBoundingSphereCenter", {NIL}, {F32(3.4028235e38), F32(3.4028235e38), F32(3.4028235e38)}},
        {"object.getBoundingBoxMin", {host.user()}, {F32(3.4028235e38), F32(3.4028235e38), F32(3.4028235e38)}},
        {"object.getBoundingBoxMax", {NIL}, {F32(1.1754944e-38), F32(1.1754944e-38), F32(1.1754944e-38)}},
        {"object.getDistanceToObject", {host.object(1), ai.getLinkedObject()}, {5}},
        {"object.getDistanceToObject", {host.object(1), NIL}, {NIL}},
        {"object.enableDistanceClipping", {host.object(1), true}, {}},
        {"object.setDistanceClippingThresholds", {host.object(1), 30, 20}, {}},
        {"object.setDistanceClippingFadeTime", {host.object(1), "2"}, {}},
        {"object.enableDistanceClipping", {NIL, true}, {}},
    })");
    EXPECT_TRUE(light->GetFlags() & Object::kFlagDistanceClipping);
    // The two thresholds are stored in the order given, even though the in distance of 30 is
    // larger than the out distance of 20.
    EXPECT_EQ(light->fClippingInDistance, 30.0f);
    EXPECT_EQ(light->fClippingOutDistance, 20.0f);
    // The script passed the string "2", which is read as a number.
    EXPECT_EQ(light->fClippingFadeTime, 2.0f);
    EXPECT_TRUE(light->IsUpToDate(true));
    light->GetTransform().SetTranslation(Vector3(0, 0, 0), kParentSpace);
    // Moving the light makes its bounds out of date, and no Update follows. The next row shows
    // that reading the box refreshes it: the maximum is (1, 1, 1), where the old one was (4, 5,
    // 1).
    EXPECT_FALSE(light->IsUpToDate(false));
    ExpectCases(R"({ {"object.getBoundingBoxMax", {host.object(1)}, {1, 1, 1}} })");
    EXPECT_TRUE(LoggedLines().empty());
}

TEST_F(ObjectPackageTest, AIModelsVariablesAndEvents) {
    // A model the scripts can add, saved where the resource factory finds it.
    ASSERT_TRUE(FileUtils::CreateDirectory(String(Path("Resources/").c_str())));
    ASSERT_TRUE(FileUtils::CreateDirectory(String(Path("Resources/AIModels/").c_str())));
    AIModel* other = nullptr;
    ASSERT_TRUE(AIModel::Create(&other));
    other->SetName(String("Other"));
    // The result is kept so that the model is released before the assertion, which would leave the
    // function on failure.
    const bool saved = other->Save();
    other->Release();
    ASSERT_TRUE(saved);
    Start();
    // An unset string variable reads as an empty string, while an unknown variable or model gives
    // nil. Adding "Other" a second time returns true but the count stays 1, and removing a model
    // the object does not have changes nothing. The index -1 reads the first name, whereas 1, past
    // the end, gives an empty string.
    ExpectCases(R"({
        {"object.getAIModelCount", {ai.getLinkedObject()}, {1}},
        {"object.getAIModelNameAt", {ai.getLinkedObject(), 0}, {"Host"}},
        {"object.getAIModelNameAt", {ai.getLinkedObject(), 1}, {""}},
        {"object.hasAIModel", {ai.getLinkedObject(), "Host"}, {true}},
        {"object.hasAIModel", {ai.getLinkedObject(), "Nope"}, {false}},
        {"object.getAIVariable", {ai.getLinkedObject(), "Host", "name"}, {""}},
        {"object.getAIVariable", {ai.getLinkedObject(), "Host", "missing"}, {NIL}},
        {"object.getAIVariable", {ai.getLinkedObject(), "Nope", "name"}, {NIL}},
        {"object.addAIModel", {host.other(), "Missing"}, {false}},
        {"object.addAIModel", {host.other(), "Other"}, {true}},
        {"object.addAIModel", {host.other(), "Other"}, {true}},
        {"object.getAIModelCount", {host.other()}, {1}},
        {"object.getAIModelNameAt", {host.other(), -1}, {"Other"}},
        {"object.removeAIModel", {host.other(), "Nope"}, {}},
        {"object.getAIModelCount", {host.other()}, {1}},
        {"object.removeAIModel", {host.other(), "Other"}, {}},
        {"object.getAIModelCount", {host.other()}, {0}},
        {"object.addAIModel", {NIL, "Other"}, {false}},
        {"object.getAIModelCount", {NIL}, {0}},
    })");
    // An object variable whose object is gone reads nil.
    ASSERT_TRUE(Run("this.target(host.other())")) << lastError;
    game->DestroyRuntimeObject(otherObject->GetID(), false);
    // The object is gone, so the fixture must not keep a pointer to it.
    otherObject = nullptr;
    ExpectCases(R"({ {"object.getAIVariable", {ai.getLinkedObject(), "Host", "target"}, {NIL}} })");

    // Events: typed arguments; a table logged with or without the prefix; a user handle dropped.
    LoggedLines().clear();
    // Of the four arguments sent, the table and the user handle are dropped, leaving 1 and 2, so
    // the handler adds "2|". The posted event loses its table and keeps the 3, which gives "1|".
    ASSERT_TRUE(Run("object.sendEvent(ai.getLinkedObject(), 'Host', 'onEvt', 1, {}, host.user(), 2) "
                    "object.postEvent(ai.getLinkedObject(), 0, 'Host', 'onEvt', {}, 3)"))
        << lastError;
    game->GetMessageManager()->FlushAIMessages();
    EXPECT_EQ(TakeLog("events"), "2|");
    // A posted event waits even with a delay of 0: the first flush delivered only the sent one. It
    // takes this update to release it and another flush to deliver it.
    game->GetMessageManager()->UpdateAIPendingMessages(0.01f);
    game->GetMessageManager()->FlushAIMessages();
    EXPECT_EQ(TakeLog("events"), "1|");
    EXPECT_EQ(CountLogged(LoggedLine::kError, Log::kScripting,
                          "object.sendEvent ( ) : Unsupported argument : please contact support (because it should be)"),
              1);
    EXPECT_EQ(CountLogged(LoggedLine::kError, Log::kScripting,
                          "object.sendEvent ( ) : Unsupported handle argument type : only use object handles"),
              1);
    // This is the line from postEvent, which has no prefix. The line from sendEvent ends in the
    // same words, so a count of 1 relies on whole lines being compared.
    EXPECT_EQ(CountLogged(LoggedLine::kError, Log::kScripting,
                          "Unsupported argument : please contact support (because it should be)"),
              1);
}

}  // namespace
}  // namespace ScriptAPITesting
}  // namespace EngineCore
}  // namespace Tarvex
