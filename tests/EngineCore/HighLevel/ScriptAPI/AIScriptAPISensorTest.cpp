// The "sensor" package from scripts: adding sensors (and the block with the
// first), removing them (and the block with the last), identifiers, shapes,
// activity, spheres and boxes in each space; and, end to end, a sensor added
// by script that the scene's sweep and sensor rays find.
#include <gtest/gtest.h>

#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/Object/ObjectSensorAttributes.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "tests/EngineCore/HighLevel/ScriptAPI/ScriptAPITestHost.h"

namespace Tarvex {
namespace EngineCore {
namespace ScriptAPITesting {
namespace {

// Runs tables of script calls against scene objects and compares each result, then looks at the
// same objects from C++ to confirm what was stored. Each test calls Start() before any script
// runs, and all but the last make the object that scripts reach as host.object(1). Rows of a table
// run top to bottom on shared state, so a getter's expected value often comes from a setter some
// rows above, and moving a row can change later results. The last test uses the host's own two
// objects and runs whole frames, so that the scene itself finds the sensors.
class SensorPackageTest : public ScriptAPITestHost {};

TEST_F(SensorPackageTest, AddGivesTheBlockAndANewSensor) {
    Start();
    Object* object = NewSceneObject();  // host.object(1), no sensors yet
    // Three refused adds leave the count at 0, then four adds bring it to 4. The kind is not
    // checked against the named shapes: 3 reads back as 3 and -1 as 255, its low byte. A negative
    // index reads the first sensor, so -1 gives kind 2. The shape getters do not look at the kind
    // either: the new box answers with size 0 and also with radius 1.
    ExpectCases(R"({
        {"sensor.getCount", {host.object(1)}, {0}},
        {"sensor.getIDAt", {host.object(1), 0}, {NIL}},
        {"sensor.add", {NIL, sensor.kShapeTypeBox}, {false}},
        {"sensor.add", {host.userdata(1000000), 2}, {false}},
        {"sensor.add", {host.user(), 2}, {false}},
        {"sensor.add", {host.object(1), sensor.kShapeTypeBox}, {true}},
        {"sensor.getCount", {host.object(1)}, {1}},
        {"sensor.getShapeTypeAt", {host.object(1), 0}, {2}},
        {"sensor.getIDAt", {host.object(1), 0}, {0}},
        {"sensor.isActiveAt", {host.object(1), 0}, {true}},
        {"sensor.getBoxSizeAt", {host.object(1), 0}, {0, 0, 0}},
        {"sensor.getSphereRadiusAt", {host.object(1), 0}, {1}},
        {"sensor.add", {host.object(1), -1}, {true}},
        {"sensor.getShapeTypeAt", {host.object(1), 1}, {255}},
        {"sensor.add", {host.object(1), 3}, {true}},
        {"sensor.getShapeTypeAt", {host.object(1), 2}, {3}},
        {"sensor.add", {host.object(1), sensor.kShapeTypeSphere}, {true}},
        {"sensor.getShapeTypeAt", {host.object(1), -1}, {2}},
        {"sensor.getShapeTypeAt", {host.object(1), 3}, {1}},
        {"sensor.getCount", {host.object(1)}, {4}},
        {"sensor.getCount", {host.other()}, {0}},
        {"sensor.getCount", {NIL}, {0}},
    })");
    // The type bit and the block pointer have to agree, so both are checked here and again after
    // removal.
    EXPECT_NE(object->GetType() & Object::kTypeSensor, 0u);
    ASSERT_NE(object->GetSensorAttributes(), nullptr);
    EXPECT_EQ(object->GetSensorAttributes()->GetSensorAt(0)->iType, 2u) << "the kind the scene tests";
    // Refused handles show up only as false, 0 or NIL; none of them writes to the log.
    EXPECT_TRUE(LoggedLines().empty());
}

TEST_F(SensorPackageTest, RemovingTheLastSensorRemovesTheBlock) {
    Start();
    Object* object = NewSceneObject();
    ASSERT_TRUE(Run("local o = host.object(1) assert(sensor.add(o, 1) and sensor.add(o, 2))")) << lastError;
    // Index 2 equals the count, so nothing is removed. Index -1 is taken as 0: the sensor of kind
    // 1 goes, the one of kind 2 moves down to index 0, and removing that one empties the list.
    ExpectCases(R"({
        {"sensor.removeAt", {host.object(1), 2}, {}},
        {"sensor.getCount", {host.object(1)}, {2}},
        {"sensor.removeAt", {host.object(1), -1}, {}},
        {"sensor.getCount", {host.object(1)}, {1}},
        {"sensor.getShapeTypeAt", {host.object(1), 0}, {2}},
        {"sensor.removeAt", {host.object(1), 0}, {}},
        {"sensor.getCount", {host.object(1)}, {0}},
    })");
    EXPECT_EQ(object->GetType() & Object::kTypeSensor, 0u);
    EXPECT_EQ(object->GetSensorAttributes(), nullptr);
    // A new add makes a fresh block; removeAll takes it away again.
    ExpectCases(R"({
        {"sensor.add", {host.object(1), 1}, {true}},
        {"sensor.getCount", {host.object(1)}, {1}},
        {"sensor.getShapeTypeAt", {host.object(1), 0}, {1}},
        {"sensor.add", {host.object(1), 1}, {true}},
        {"sensor.removeAll", {host.object(1)}, {}},
        {"sensor.getCount", {host.object(1)}, {0}},
        {"sensor.removeAll", {host.object(1)}, {}},
    })");
    // The second removeAll above met an object without a block and changed nothing.
    EXPECT_EQ(object->GetType() & Object::kTypeSensor, 0u);
    // A block that holds no sensor goes with removeAt, whatever the index.
    object->CreateAttributes(Object::kTypeSensor);
    // The block is made from C++ because sensor.add brings a sensor along with it, so a script add
    // cannot leave an empty one.
    ASSERT_NE(object->GetSensorAttributes(), nullptr);
    // With two sensors present, the out-of-range index 2 removed nothing; here the count is 0, so
    // the block goes although index 5 names no sensor.
    ASSERT_TRUE(Run("sensor.removeAt(host.object(1), 5)")) << lastError;
    EXPECT_EQ(object->GetSensorAttributes(), nullptr);
}

TEST_F(SensorPackageTest, IdentifiersAndActivity) {
    Start();
    NewSceneObject();
    ASSERT_TRUE(Run("local o = host.object(1) assert(sensor.add(o, 1) and sensor.add(o, 1))")) << lastError;
    // Identifiers keep one byte: 300 becomes 300 - 256 = 44, and 256 becomes 0. Fractions are cut
    // (7.9 gives 7), -5 gives 0 rather than wrapping to 251, and infinity gives 255. Activity
    // follows Lua truth, where only nil and false count as false, so 0 and "yes" switch a sensor
    // on. Past the end, the identifier reads NIL but the activity reads false.
    ExpectCases(R"({
        {"sensor.setIDAt", {host.object(1), 0, 300}, {}},
        {"sensor.getIDAt", {host.object(1), 0}, {44}},
        {"sensor.setIDAt", {host.object(1), 0, 256}, {}},
        {"sensor.getIDAt", {host.object(1), 0}, {0}},
        {"sensor.setIDAt", {host.object(1), 1, 7.9}, {}},
        {"sensor.setIDAt", {host.object(1), 0, -5}, {}},
        {"sensor.getIDAt", {host.object(1), 0}, {0}},
        {"sensor.getIDAt", {host.object(1), 1}, {7}},
        {"sensor.setIDAt", {host.object(1), 0, 1/0}, {}},
        {"sensor.getIDAt", {host.object(1), 0}, {255}},
        {"sensor.setIDAt", {host.object(1), 2, 9}, {}},
        {"sensor.getIDAt", {host.object(1), 2}, {NIL}},
        {"sensor.setActiveAt", {host.object(1), 0, NIL}, {}},
        {"sensor.isActiveAt", {host.object(1), 0}, {false}},
        {"sensor.setActiveAt", {host.object(1), 0, 0}, {}},
        {"sensor.isActiveAt", {host.object(1), 0}, {true}},
        {"sensor.setActiveAt", {host.object(1), 0, false}, {}},
        {"sensor.isActiveAt", {host.object(1), 0}, {false}},
        {"sensor.isActiveAt", {host.object(1), 2}, {false}},
        {"sensor.setAllActive", {host.object(1), false}, {}},
        {"sensor.isActiveAt", {host.object(1), 1}, {false}},
        {"sensor.setAllActive", {host.object(1), "yes"}, {}},
        {"sensor.isActiveAt", {host.object(1), 0}, {true}},
        {"sensor.isActiveAt", {host.object(1), 1}, {true}},
        {"sensor.isActiveAt", {host.other(), 0}, {false}},
        {"sensor.isActiveAt", {NIL, 0}, {false}},
    })");
    EXPECT_TRUE(LoggedLines().empty());
}

// The object stands at (10, 0, 0) without rotation, scale or parent.
TEST_F(SensorPackageTest, SpheresAndBoxesInEachSpace) {
    Start();
    Object* object = NewSceneObject();
    // With only this offset, global x is local x plus 10, and parent space matches global space.
    object->GetTransform().SetTranslation(Vector3(10.0f, 0.0f, 0.0f), kGlobalSpace);
    ASSERT_TRUE(Run("local o = host.object(1) assert(sensor.add(o, 1) and sensor.add(o, 2))")) << lastError;
    // A global centre of x = 10 is stored as local 0. Space 9 is taken as local, so (1, 2, 3) is
    // stored unchanged, and reading it with space -1 gives the global (11, 2, 3). A negative
    // radius is kept as given, while a box side of -2 reads back as 2. Setting the size leaves the
    // box centre where it was.
    ExpectCases(R"({
        {"sensor.setSphereCenterAt", {host.object(1), 0, 10, 0, 0, object.kGlobalSpace}, {}},
        {"sensor.getSphereCenterAt", {host.object(1), 0, object.kLocalSpace}, {0, 0, 0}},
        {"sensor.getSphereCenterAt", {host.object(1), 0, object.kGlobalSpace}, {10, 0, 0}},
        {"sensor.getSphereCenterAt", {host.object(1), 0, object.kParentSpace}, {10, 0, 0}},
        {"sensor.setSphereCenterAt", {host.object(1), 0, 1, 2, 3, 9}, {}},
        {"sensor.getSphereCenterAt", {host.object(1), 0, -1}, {11, 2, 3}},
        {"sensor.getSphereRadiusAt", {host.object(1), 0}, {1}},
        {"sensor.setSphereRadiusAt", {host.object(1), 0, -2.5}, {}},
        {"sensor.getSphereRadiusAt", {host.object(1), 0}, {-2.5}},
        {"sensor.getSphereCenterAt", {host.object(1), 0, 2}, {1, 2, 3}},
        {"sensor.getSphereCenterAt", {host.object(1), 2, 2}, {NIL, NIL, NIL}},
        {"sensor.getSphereRadiusAt", {host.object(1), 2}, {NIL}},

        {"sensor.setBoxCenterAt", {host.object(1), 1, 11, 1, 1, object.kGlobalSpace}, {}},
        {"sensor.getBoxCenterAt", {host.object(1), 1, object.kLocalSpace}, {1, 1, 1}},
        {"sensor.setBoxSizeAt", {host.object(1), 1, 2, 4, 6}, {}},
        {"sensor.getBoxCenterAt", {host.object(1), 1, object.kLocalSpace}, {1, 1, 1}},
        {"sensor.getBoxCenterAt", {host.object(1), 1, object.kGlobalSpace}, {11, 1, 1}},
        {"sensor.getBoxSizeAt", {host.object(1), 1}, {2, 4, 6}},
        {"sensor.setBoxSizeAt", {host.object(1), 1, -2, 4, 6}, {}},
        {"sensor.getBoxSizeAt", {host.object(1), 1}, {2, 4, 6}},
        {"sensor.getBoxCenterAt", {host.object(1), 1, 2}, {1, 1, 1}},
        {"sensor.getBoxSizeAt", {host.object(1), 2}, {NIL, NIL, NIL}},
        {"sensor.getBoxCenterAt", {host.object(1), 2, 2}, {NIL, NIL, NIL}},
        {"sensor.getBoxCenterAt", {NIL, 0, 2}, {NIL, NIL, NIL}},
        {"sensor.getSphereCenterAt", {host.other(), 0, 2}, {NIL, NIL, NIL}},
    })");
    // The corners of the sized box, and the sphere centre shared with the box minimum.
    const ObjectSensorAttributes* sensors = object->GetSensorAttributes();
    // The last size set above had a negative side, so positive sides are set again before the
    // corners are compared.
    ASSERT_TRUE(Run("sensor.setBoxSizeAt(host.object(1), 1, 2, 4, 6)")) << lastError;
    // Centre (1, 1, 1) minus half the size, (1, 2, 3), gives this corner; adding the half gives
    // the other.
    EXPECT_EQ(sensors->GetSensorAt(1)->vFirst, Vector3(0.0f, -1.0f, -2.0f));
    EXPECT_EQ(sensors->GetSensorAt(1)->vSecond, Vector3(2.0f, 3.0f, 4.0f));
    // The sensor is a box, yet the sphere getter answers with vFirst, here in local space.
    ExpectCases(R"({
        {"sensor.getSphereCenterAt", {host.object(1), 1, 2}, {0, -1, -2}},
    })");
    EXPECT_TRUE(LoggedLines().empty());
}

// Sensors added by script, one on an object that moves in: the scene's sweep
// raises onSensorCollision only once they meet, and a sensor ray hits it.
TEST_F(SensorPackageTest, ScriptSensorsMeetInTheSceneAndOnRays) {
    // The handler logs the identifier of the other sensor, which turns a contact into a log line
    // the test can count.
    AIRuntimeTesting::AddHandler(HostModel(), "onSensorCollision",
                                 "function Host.onSensorCollision(own, other, otherID) "
                                 "log.message('sensor hit by ' .. otherID) end");
    Start();
    lua_State* L = game->GetAIStack()->GetLuaState();
    // A lambda must capture nothing to serve as a Lua C function, so the scene reaches it through
    // a static, set again on each run.
    static Scene* level = nullptr;
    level = scene;
    lua_register(L, "__scene", [](lua_State* S) { return ScriptAPIHelpers::PushScene(S, level); });
    hostObject->GetTransform().SetTranslation(Vector3(0.0f, 0.0f, 0.0f), kGlobalSpace);
    otherObject->GetTransform().SetTranslation(Vector3(10.0f, 0.0f, 0.0f), kGlobalSpace);
    // Only the other object's sensor gets 9; the host's own keeps the initial 0. A logged 9
    // therefore proves that the handler was given the other side's identifier.
    ASSERT_TRUE(Run("local me, other = this.getObject(), host.other() "
                    "assert(sensor.add(me, sensor.kShapeTypeSphere) and sensor.add(other, sensor.kShapeTypeSphere)) "
                    "sensor.setIDAt(other, 0, 9)"))
        << lastError;
    // Each comparison adds 0 or 1, so this counts the matching lines logged so far.
    const auto hitsBy9 = [] {
        int n = 0;
        for (const LoggedLine& line : LoggedLines()) n += line.text == "sensor hit by 9";
        return n;
    };
    game->RunOneFrame();
    kernel().SetCurrentGame(game);  // the frame leaves the kernel without a current game
    EXPECT_EQ(hitsBy9(), 0) << "10 apart";
    // The other object comes close: the host's handler hears of the other's sensor.
    otherObject->GetTransform().SetTranslation(Vector3(1.0f, 0.0f, 0.0f), kGlobalSpace);
    otherObject->Update(true);
    // Both spheres keep the initial radius 1, so they touch up to a distance of 2: at 10 they were
    // apart, at 1 they overlap.
    game->RunOneFrame();
    game->RunOneFrame();
    kernel().SetCurrentGame(game);
    // A lower bound rather than an exact count, since two frames have run and the contact may be
    // reported in both.
    EXPECT_GE(hitsBy9(), 1);
    // The ray starts at (1, 0, -10) and runs 20 units along +z. It enters the other object's
    // sphere at z = -1, after 9 units, and only grazes the host's at z = 0, after 10, so the
    // other's sensor comes first. ANY leaves the second result open.
    ExpectCases(R"({
        {"scene.getFirstHitSensor", {__scene(), 1, 0, -10, 0, 0, 1, 20}, {HANDLE(2, host.other()), ANY, 9}},
    })");
}

}  // namespace
}  // namespace ScriptAPITesting
}  // namespace EngineCore
}  // namespace Tarvex
