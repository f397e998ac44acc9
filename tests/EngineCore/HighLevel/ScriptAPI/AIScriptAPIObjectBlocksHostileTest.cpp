// The sfx, sensor and navigation packages against hostile scripts: every row
// swept with wrong types, NaN, infinities, stale keys and handles of other
// kinds (the listed failure results when the handle fails, never an error),
// and NaN or infinite points, angles, radii and sizes that must leave the
// emitters, trails, sensors, nodes and objects exactly as they were.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "EngineCore/HighLevel/Object/ObjectSensorAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectSfxAttributes.h"
#include "EngineCore/HighLevel/ScriptAPI/AIScriptAPI_Navigation.h"
#include "EngineCore/HighLevel/ScriptAPI/AIScriptAPI_Sensor.h"
#include "EngineCore/HighLevel/ScriptAPI/AIScriptAPI_Sfx.h"
#include "EngineCore/HighLevel/Scene/NAVController.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneNavigationManager.h"
#include "tests/EngineCore/HighLevel/Object/ObjectGraphicsDoubles.h"
#include "tests/EngineCore/HighLevel/ScriptAPI/ScriptAPIPackageChecks.h"
#include "tests/EngineCore/HighLevel/ScriptAPI/ScriptAPITestHost.h"

namespace Tarvex {
namespace EngineCore {
namespace ScriptAPITesting {
namespace {

// Runs scripts that call the sfx, sensor and navigation packages on one fully equipped object and
// its scene, then checks the engine's state and log from C++. MakeWorld has to come first in a
// test: it starts the host, builds a mesh of three nodes and the object, and registers the Lua
// globals O and S that the script texts use. The sweep test turns the table of calls below into
// one script and asks that it runs and logs nothing. The number test takes a byte snapshot of the
// object and the nodes and compares it again after each call.
constexpr uint32_t kO = AIStack::kHandleObject, kS = AIStack::kHandleScene;

// O() is an object with one emitter, one trail, one sensor and a controller on
// the mesh; S() the scene.
const SweepCall kObjectBlockSweep[] = {
    {"sfx.getParticleEmitterCount", "O()", 1, kO, "0", false},
    {"sfx.startParticleEmitterAt", "O(), 0", 1, kO, "", false},
    {"sfx.startAllParticleEmitters", "O()", 1, kO, "", false},
    {"sfx.stopParticleEmitterAt", "O(), 0", 1, kO, "", false},
    {"sfx.stopAllParticleEmitters", "O()", 1, kO, "", false},
    {"sfx.pauseParticleEmitterAt", "O(), 0", 1, kO, "", false},
    {"sfx.pauseAllParticleEmitters", "O()", 1, kO, "", false},
    {"sfx.setParticleEmitterTranslationAt", "O(), 0, 1, 2, 3, 0", 1, kO, "", false},
    {"sfx.setParticleEmitterRotationAt", "O(), 0, 1, 2, 3, 1", 1, kO, "", false},
    {"sfx.setParticleEmitterUniformScaleAt", "O(), 0, 1", 1, kO, "", false},
    {"sfx.setParticleEmitterGenerationRateAt", "O(), 0, 1", 1, kO, "", false},
    {"sfx.setParticleEmitterLifeTimeFactorAt", "O(), 0, 1", 1, kO, "", false},
    {"sfx.getTrailCount", "O()", 1, kO, "0", false},
    {"sfx.setTrailAnchor0At", "O(), 0, 1, 2, 3, 0", 1, kO, "", false},
    {"sfx.setTrailAnchor1At", "O(), 0, 1, 2, 3, 1", 1, kO, "", false},
    {"sfx.startTrailAt", "O(), 0", 1, kO, "", false},
    {"sfx.pauseTrailAt", "O(), 0", 1, kO, "", false},
    {"sfx.stopTrailAt", "O(), 0", 1, kO, "", false},
    {"sfx.startAllTrails", "O()", 1, kO, "", false},
    {"sfx.pauseAllTrails", "O()", 1, kO, "", false},
    {"sfx.stopAllTrails", "O()", 1, kO, "", false},
    {"sfx.setParticleEmitterPositionAt", "O(), 0, 1, 2, 3", 1, kO, "", false},
    {"sfx.setParticleEmitterOrientationAt", "O(), 0, 1, 2, 3", 1, kO, "", false},
    {"sfx.playParticleEmitterAt", "O(), 0", 1, kO, "", false},
    {"sensor.getCount", "O()", 1, kO, "0", false},
    {"sensor.setActiveAt", "O(), 0, true", 1, kO, "", false},
    {"sensor.isActiveAt", "O(), 0", 1, kO, "false", false},
    {"sensor.setAllActive", "O(), true", 1, kO, "", false},
    {"sensor.add", "O(), 1", 1, kO, "false", false},
    {"sensor.getIDAt", "O(), 0", 1, kO, "nil", false},
    {"sensor.setIDAt", "O(), 0, 3", 1, kO, "", false},
    {"sensor.getShapeTypeAt", "O(), 0", 1, kO, "nil", false},
    {"sensor.setSphereCenterAt", "O(), 0, 1, 2, 3, 0", 1, kO, "", false},
    {"sensor.setSphereRadiusAt", "O(), 0, 2", 1, kO, "", false},
    {"sensor.getSphereCenterAt", "O(), 0, 0", 1, kO, "nil, nil, nil", false},
    {"sensor.getSphereRadiusAt", "O(), 0", 1, kO, "nil", false},
    {"sensor.setBoxCenterAt", "O(), 0, 1, 2, 3, 1", 1, kO, "", false},
    {"sensor.setBoxSizeAt", "O(), 0, 1, 2, 3", 1, kO, "", false},
    {"sensor.getBoxCenterAt", "O(), 0, 0", 1, kO, "nil, nil, nil", false},
    {"sensor.getBoxSizeAt", "O(), 0", 1, kO, "nil, nil, nil", false},
    {"navigation.setTargetNode", "O(), 1", 1, kO, "false", false},
    {"navigation.setAcceleration", "O(), 2", 1, kO, "", false},
    {"navigation.setSpeedLimit", "O(), 2", 1, kO, "", false},
    {"navigation.setHeightOffset", "O(), 1", 1, kO, "", false},
    {"navigation.getNode", "O()", 1, kO, "nil", false},
    {"navigation.getTargetNode", "O()", 1, kO, "nil", false},
    {"navigation.getTargetNodeDistance", "O()", 1, kO, "0", false},
    {"navigation.getSpeed", "O()", 1, kO, "0", false},
    {"navigation.getVelocity", "O()", 1, kO, "0, 0, 0", false},
    {"navigation.setRandomTargetNode", "O()", 1, kO, "false", false},
    {"navigation.setNearestTargetNode", "O(), host.other()", 1, kO, "false", false},
    {"navigation.setNearestNode", "O(), host.other()", 1, kO, "false", false},
    {"navigation.setPathMaxLength", "O(), 5", 1, kO, "", false},
    {"navigation.enableNodesInBox", "S(), 0, 0, 0, 1, 1, 1, true", 1, kS, "", false},
    {"navigation.enableNode", "S(), 0, true", 1, kS, "", false},
    {"navigation.getNodeTranslation", "S(), 0", 1, kS, "nil, nil, nil", false},
    {"navigation.isNodeOnBorder", "S(), 0", 1, kS, "false", false},
    {"navigation.isNodeEnabled", "S(), 0", 1, kS, "false", false},
    // Last: they take the sensors away.
    {"sensor.removeAt", "O(), 0", 1, kO, "", false},
    {"sensor.removeAll", "O()", 1, kO, "", false},
};

class ObjectBlocksHostileTest : public ScriptAPITestHost {
protected:
    // Returns void because the ASSERT macros leave the enclosing function with a plain return. The
    // emitter, trail and sensor made here are the first of their kind on the object, so index 0 in
    // the script calls refers to them.
    void MakeWorld() {
        Start();
        SceneNavigationManager* mesh = scene->GetNavigationManager();
        ASSERT_NE(mesh, nullptr);
        // Starting from an empty mesh lets the nodes added next be numbered 0, 1 and 2, at x = 0,
        // 1 and 2. Node 1 is therefore where the object is placed, and it is also the controller's
        // current node.
        mesh->Clear();
        for (float x : {0.0f, 1.0f, 2.0f}) mesh->AddNode(Vector3(x, 0.0f, 0.0f));
        ASSERT_TRUE(mesh->Remesh());
        subject = NewSceneObject(Object::kTypeSfx | Object::kTypeSensor);
        subject->GetTransform().SetTranslation(Vector3(1.0f, 0.0f, 0.0f), kGlobalSpace);
        ASSERT_NE(subject->GetSfxAttributes()->CreateParticleEmitter(nullptr), nullptr);
        ASSERT_NE(subject->GetSfxAttributes()->CreatePolygonTrail(nullptr), nullptr);
        uint32_t index = 0;
        ASSERT_TRUE(subject->GetSensorAttributes()->CreateSensor(index));
        ASSERT_TRUE(subject->CreateNAVController());
        subject->GetNAVController()->SetCurrentNode(1);
        // A lambda can only become a lua_CFunction if it captures nothing, so the scene reaches it
        // through a static. The assignment is separate from the declaration because a static's
        // initializer runs only once, while every call of MakeWorld has its own scene to store.
        static Scene* level = nullptr;
        level = scene;
        lua_State* L = game->GetAIStack()->GetLuaState();
        lua_register(L, "S", [](lua_State* S) { return ScriptAPIHelpers::PushScene(S, level); });
        // Calls host.object(1), which is the subject as the first object made with NewSceneObject,
        // each time a script evaluates O(). The lua_call leaves its single result on top of the
        // stack, and returning 1 hands back just that value, not the host table below it.
        lua_register(L, "O", [](lua_State* S) {
            lua_getglobal(S, "host");
            lua_getfield(S, -1, "object");
            lua_pushnumber(S, 1);
            lua_call(S, 1, 1);
            return 1;
        });
        LoggedLines().clear();  // the mesh logs its build steps
    }
    // Everything the hostile calls could reach, as bytes.
    std::string Snapshot() const {
        std::string bytes;
        // Raw bytes make the comparison stricter than float equality: -0.0 written over 0.0 would
        // show, although the two compare equal as floats. A NaN that was already there would still
        // match itself, which it never does with the == operator.
        auto add = [&bytes](const void* p, size_t n) { bytes.append(static_cast<const char*>(p), n); };
        const ObjectParticleEmitter* e = subject->GetSfxAttributes()->GetParticleEmitterAt(0);
        add(&e->vTranslation, sizeof e->vTranslation);
        add(&e->qRotation, sizeof e->qRotation);
        add(&e->fUniformScale, sizeof e->fUniformScale);
        add(&e->fLifeTimeFactor, sizeof e->fLifeTimeFactor);
        add(&e->fGenerationRateFactor, sizeof e->fGenerationRateFactor);
        add(subject->GetSfxAttributes()->GetPolygonTrailAt(0)->avAnchors, sizeof(Vector3) * 2);
        // Takes the whole struct, so the ID, the shape type and the sizes are covered without
        // naming them. A field added to ObjectSensor later is compared as well.
        add(subject->GetSensorAttributes()->GetSensorAt(0), sizeof(ObjectSensor));
        // The local copy gives the lambda an address to read from; the height offset below is
        // handled the same way.
        const Vector3 at = subject->GetTransform().GetTranslation(kParentSpace);
        add(&at, sizeof at);
        const float y = subject->GetNAVController()->GetYOffset();
        add(&y, sizeof y);
        const SceneNavigationManager* mesh = scene->GetNavigationManager();
        // Adds two bytes per node, six for the three nodes of MakeWorld. This is the part of the
        // snapshot that watches over the enableNodesInBox calls.
        for (uint32_t i = 0; i < mesh->GetNodeCount(); ++i) add(&mesh->GetNode(i)->iFlags, sizeof(uint16_t));
        return bytes;
    }

    // As a member it is in place before SetUp runs and lasts until after TearDown, and it is
    // destroyed before the ScriptAPITestHost base.
    Doubles::UseDoubles doubles;
    // Null until MakeWorld sets it. Snapshot dereferences it, its attribute blocks and its
    // controller without checks, so it may only be called after MakeWorld has succeeded.
    Object* subject = nullptr;
};

TEST_F(ObjectBlocksHostileTest, PackageTablesAndArgumentSweep) {
    MakeWorld();
    lua_State* L = game->GetAIStack()->GetLuaState();
    // The casts give the braced list a single element type; without one the compiler cannot deduce
    // the list that the loop runs over.
    for (const ScriptAPIPackage* package : {static_cast<const ScriptAPIPackage*>(&oAIScriptAPI_Sfx),
                                            static_cast<const ScriptAPIPackage*>(&oAIScriptAPI_Sensor),
                                            static_cast<const ScriptAPIPackage*>(&oAIScriptAPI_Navigation)})
        CheckPackageTable(L, *package);
    // The extra pairs couple a handle kind with an expression that yields a live handle of that
    // kind, such as 4 with the scene. They supply the handles of the wrong kind for each row.
    EXPECT_TRUE(Run(SweepSource(kObjectBlockSweep, "{2, host.other()}, {3, host.user()}, {4, S()}"))) << lastError;
    // MakeWorld ends by emptying the log, so anything found here came from the table checks or the
    // sweep. Each line becomes a failure of its own, which puts its text into the test output.
    for (const LoggedLine& line : LoggedLines()) ADD_FAILURE() << line.text;
}

TEST_F(ObjectBlocksHostileTest, NonFiniteNumbersChangeNothing) {
    MakeWorld();
    // V stands for the hostile number and moves between coordinates, so that a check of x alone
    // would not pass. In the last row an infinite V opens the box from (-1, -1, -1) to (5, 1,
    // infinity), which encloses all three nodes; only refusing the number keeps them enabled.
    const char* const calls[] = {
        "sfx.setParticleEmitterTranslationAt(O(), 0, V, 0, 0, 0)",
        "sfx.setParticleEmitterTranslationAt(O(), 0, 0, 0, V, 2)",
        "sfx.setParticleEmitterPositionAt(O(), 0, 0, V, 0)",
        "sfx.setParticleEmitterRotationAt(O(), 0, V, 0, 0, 1)",
        "sfx.setParticleEmitterRotationAt(O(), 0, 0, 0, V, 0)",
        "sfx.setParticleEmitterOrientationAt(O(), 0, 0, V, 0)",
        "sfx.setTrailAnchor0At(O(), 0, V, 0, 0, 0)",
        "sfx.setTrailAnchor1At(O(), 0, 0, 0, V, 1)",
        "sensor.setSphereCenterAt(O(), 0, V, 0, 0, 0)",
        "sensor.setSphereCenterAt(O(), 0, 0, V, 0, 2)",
        "sensor.setSphereRadiusAt(O(), 0, V)",
        "sensor.setBoxCenterAt(O(), 0, 0, 0, V, 1)",
        "sensor.setBoxSizeAt(O(), 0, V, 1, 1)",
        "sensor.setBoxSizeAt(O(), 0, 1, 1, V)",
        "navigation.setHeightOffset(O(), V)",
        "navigation.enableNodesInBox(S(), V, -1, -1, 5, 1, 1, false)",
        "navigation.enableNodesInBox(S(), -1, -1, -1, 5, 1, V, false)",
    };
    // One baseline serves all 17 calls with 3 values each, 51 runs in total. It is not renewed, so
    // a call that does change something also makes the runs after it fail; look at the first
    // failure reported.
    const std::string before = Snapshot();
    // Lua divides in floating point, so these expressions give NaN, plus infinity and minus
    // infinity.
    for (const char* value : {"0/0", "1/0", "-1/0"})
        for (const char* call : calls) {
            // Builds a chunk such as "local V = 1/0 sensor.setSphereRadiusAt(O(), 0, V)". V is
            // local, so no value carries over into the next run.
            ASSERT_TRUE(Run(std::string("local V = ") + value + " " + call)) << lastError;
            EXPECT_EQ(Snapshot(), before) << call << " with " << value;
        }
    // The numbers of the lists and the clamps read hostile values safely too.
    ASSERT_TRUE(Run("sfx.setParticleEmitterUniformScaleAt(O(), 0, 1/0) "
                    "sensor.setIDAt(O(), 0/0, 0/0) sensor.add(O(), 0/0) "
                    "navigation.setTargetNode(O(), 0/0) navigation.enableNode(S(), 1/0, false)"))
        << lastError;
    EXPECT_EQ(subject->GetSfxAttributes()->GetParticleEmitterAt(0)->fUniformScale, 1.0f);
    EXPECT_EQ(subject->GetSensorAttributes()->GetSensorAt(0)->iID, 0u);
    // MakeWorld made sensor 0, so the sensor added with a NaN type is at index 1 and must have
    // shape type 0. That call is meant to add a sensor, which is why this group runs after the
    // snapshot loop.
    EXPECT_EQ(subject->GetSensorAttributes()->GetSensorAt(1)->iShapeType, 0u);
    for (const LoggedLine& line : LoggedLines()) ADD_FAILURE() << line.text;
}

}  // namespace
}  // namespace ScriptAPITesting
}  // namespace EngineCore
}  // namespace Tarvex
