// The "navigation" package from scripts on a two-cluster mesh: a new
// controller, targets inside and outside the cluster, the searches, speed,
// height and path settings, placing an object on its nearest node, and the
// scene's node rows with node numbers at and past the count.
#include <gtest/gtest.h>

#include <cmath>

#include "EngineCore/HighLevel/Scene/NAVController.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneNavigationManager.h"
#include "tests/EngineCore/HighLevel/ScriptAPI/ScriptAPITestHost.h"

namespace Tarvex {
namespace EngineCore {
namespace ScriptAPITesting {
namespace {

// Each test calls MakeMesh() first, which starts the game and builds the mesh and the two objects.
// Scripts then act through host.object(n), and the tests check the results on the mesh and the
// controller directly.
class NavigationPackageTest : public ScriptAPITestHost {
protected:
    // The scene's mesh: nodes 0, 1, 2 at x = 0, 1, 2 form one cluster, nodes 3
    // and 4 at x = 10, 11 another (z = 0, y = 0). __scene() pushes a handle of
    // the scene. host.object(1) has a controller, host.object(2) none.
    void MakeMesh() {
        // The scene is used on the next line, so the game has to be running by then.
        Start();
        mesh = scene->GetNavigationManager();
        ASSERT_NE(mesh, nullptr);
        // Removes whatever nodes the mesh has, so that the ones added below are numbered from 0.
        mesh->Clear();
        // Nodes are numbered in the order they are added. Neighbours 1 apart are linked, while the
        // gap of 8 between x = 2 and x = 10 separates the clusters.
        for (float x : {0.0f, 1.0f, 2.0f, 10.0f, 11.0f}) mesh->AddNode(Vector3(x, 0.0f, 0.0f));
        // The cluster numbers compared below are read only after this rebuild.
        ASSERT_TRUE(mesh->Remesh());
        ASSERT_EQ(mesh->GetNodeCount(), 5u);
        // The tests on targets rest on this split, so a change in how nodes are linked fails here
        // and not in a later, less clear check.
        ASSERT_EQ(mesh->GetNode(0)->iCluster, mesh->GetNode(2)->iCluster);
        ASSERT_NE(mesh->GetNode(2)->iCluster, mesh->GetNode(3)->iCluster);
        // The order of creation fixes the script numbers: this object is host.object(1), and the
        // one made after the controller is host.object(2), which is testObjects[1].
        walker = NewSceneObject();
        ASSERT_TRUE(walker->CreateNAVController());
        NewSceneObject();
        // lua_register takes a plain function pointer, so the lambda cannot capture the scene and
        // reads it from a static. The assignment is a separate statement because a static
        // initializer runs once only, while each test has its own scene.
        static Scene* level = nullptr;
        level = scene;
        lua_register(game->GetAIStack()->GetLuaState(), "__scene",
                     [](lua_State* L) { return ScriptAPIHelpers::PushScene(L, level); });
        LoggedLines().clear();  // the mesh logs its build steps
    }
    // Dereferences without a check, so it may be used only after MakeMesh() has given the walker
    // its controller.
    NAVController& Controller() { return *walker->GetNAVController(); }
    // Only x varies, and y and z stay 0 like those of the nodes, so the nearest node depends on x
    // alone.
    void Place(Object* object, float x) {
        object->GetTransform().SetTranslation(Vector3(x, 0.0f, 0.0f), kGlobalSpace);
        object->Update(true);
    }

    SceneNavigationManager* mesh = nullptr;
    Object* walker = nullptr;
};

TEST_F(NavigationPackageTest, ANewControllerAndFailingHandles) {
    MakeMesh();
    // A fresh controller stands on no node and has no target, so both read as nil and the numbers
    // as 0. An object without a controller, nil, an unknown handle and a user handle all give the
    // same kind of empty answer.
    ExpectCases(R"({
        {"navigation.getNode", {host.object(1)}, {NIL}},
        {"navigation.getTargetNode", {host.object(1)}, {NIL}},
        {"navigation.getSpeed", {host.object(1)}, {0}},
        {"navigation.getTargetNodeDistance", {host.object(1)}, {0}},
        {"navigation.getVelocity", {host.object(1)}, {0, 0, 0}},
        {"navigation.getNode", {host.object(2)}, {NIL}},
        {"navigation.getSpeed", {host.object(2)}, {0}},
        {"navigation.getVelocity", {NIL}, {0, 0, 0}},
        {"navigation.getTargetNode", {host.userdata(1000000)}, {NIL}},
        {"navigation.setTargetNode", {host.object(2), 0}, {false}},
        {"navigation.setRandomTargetNode", {host.object(2)}, {false}},
        {"navigation.setNearestTargetNode", {host.object(2), host.other()}, {false}},
        {"navigation.setNearestNode", {host.user(), host.other()}, {false}},
        {"navigation.setSpeedLimit", {host.object(2), 1}, {}},
    })");
    // A failed setter must not create a controller as a side effect; only a successful
    // setNearestNode does that.
    EXPECT_EQ(testObjects[1]->GetNAVController(), nullptr);
    // Failing handles are silent: any line in the log is reported as a failure together with its
    // text.
    for (const LoggedLine& line : LoggedLines()) ADD_FAILURE() << line.text;
}

// On no node the controller has no cluster: no node can be its target.
TEST_F(NavigationPackageTest, WithoutACurrentNodeNothingBecomesTheTarget) {
    MakeMesh();
    Place(otherObject, 1.0f);
    // The other object stands exactly on node 1, so a nearest node does exist. The calls fail only
    // because the controller has no current node.
    ExpectCases(R"({
        {"navigation.setTargetNode", {host.object(1), 1}, {false}},
        {"navigation.setRandomTargetNode", {host.object(1)}, {false}},
        {"navigation.setNearestTargetNode", {host.object(1), host.other()}, {false}},
        {"navigation.getTargetNode", {host.object(1)}, {NIL}},
    })");
}

TEST_F(NavigationPackageTest, TargetsStayInTheCluster) {
    MakeMesh();
    Place(otherObject, 0.2f);
    // From x = 0.2 the controller lands on node 0. Node 3 is in the other cluster and is refused.
    // Node 5 equals the node count and 1/0 is infinite, so both are refused and the target stays
    // 2. The number -1 is read as 0, a valid node, so the target becomes 0. A refused call leaves
    // the earlier target in place.
    ExpectCases(R"({
        {"navigation.setNearestNode", {host.object(1), host.other()}, {true}},
        {"navigation.getNode", {host.object(1)}, {0}},
        {"navigation.setTargetNode", {host.object(1), 3}, {false}},
        {"navigation.getTargetNode", {host.object(1)}, {NIL}},
        {"navigation.setTargetNode", {host.object(1), 2}, {true}},
        {"navigation.setTargetNode", {host.object(1), 2}, {true}},
        {"navigation.getTargetNode", {host.object(1)}, {2}},
        {"navigation.setTargetNode", {host.object(1), 5}, {false}},
        {"navigation.setTargetNode", {host.object(1), 1/0}, {false}},
        {"navigation.getTargetNode", {host.object(1)}, {2}},
        {"navigation.setTargetNode", {host.object(1), -1}, {true}},
        {"navigation.getTargetNode", {host.object(1)}, {0}},
        {"navigation.setNearestTargetNode", {host.object(1), NIL}, {false}},
        {"navigation.getTargetNode", {host.object(1)}, {0}},
    })");
    // The nearest node of the cluster to an object beside the other cluster.
    Place(otherObject, 9.0f);
    // At x = 9 the nearest node of the whole mesh is node 3, at a distance of 1, but the search is
    // limited to the controller's cluster and gives node 2, at a distance of 7.
    ExpectCases(R"({
        {"navigation.setNearestTargetNode", {host.object(1), host.other()}, {true}},
        {"navigation.getTargetNode", {host.object(1)}, {2}},
        {"navigation.setRandomTargetNode", {host.object(1)}, {true}},
    })");
    // The random choice can differ between runs, so only its range is checked: nodes 0 to 2 form
    // the cluster.
    const uint32_t target = Controller().GetTargetNode();
    EXPECT_LE(target, 2u);
    // Choosing targets does not move the controller off the node it stands on.
    EXPECT_EQ(Controller().GetCurrentNode(), 0u);
}

TEST_F(NavigationPackageTest, SpeedHeightAndPathSettings) {
    MakeMesh();
    Place(otherObject, 0.0f);
    // Puts the walker on node 0 at height 0, so that the y column below shows the height offset
    // alone.
    ASSERT_TRUE(Run("assert(navigation.setNearestNode(host.object(1), host.other()))")) << lastError;
    // The rows build on each other: each changes one setting, and the other columns carry on from
    // the row before. A negative or NaN speed limit becomes 0, while acceleration and path length
    // keep negative values. The starting path length is the largest float. Setting the height
    // offset to 2 twice leaves y at 2 and not 4, so the offset replaces the old one.
    const struct {
        const char* call;
        float limit, acceleration, height, pathLength, y;
    } cases[] = {
        {"navigation.setSpeedLimit(o, -3)", 0.0f, 1.0f, 0.0f, 3.4028235e38f, 0.0f},
        {"navigation.setSpeedLimit(o, 0/0)", 0.0f, 1.0f, 0.0f, 3.4028235e38f, 0.0f},
        {"navigation.setSpeedLimit(o, 4)", 4.0f, 1.0f, 0.0f, 3.4028235e38f, 0.0f},
        {"navigation.setAcceleration(o, -3)", 4.0f, -3.0f, 0.0f, 3.4028235e38f, 0.0f},
        {"navigation.setHeightOffset(o, 2)", 4.0f, -3.0f, 2.0f, 3.4028235e38f, 2.0f},
        {"navigation.setHeightOffset(o, 2)", 4.0f, -3.0f, 2.0f, 3.4028235e38f, 2.0f},
        {"navigation.setHeightOffset(o, 0.5)", 4.0f, -3.0f, 0.5f, 3.4028235e38f, 0.5f},
        {"navigation.setPathMaxLength(o, 2.5)", 4.0f, -3.0f, 0.5f, 2.5f, 0.5f},
        {"navigation.setPathMaxLength(o, -1)", 4.0f, -3.0f, 0.5f, -1.0f, 0.5f},
        {"navigation.setSpeedLimit(host.object(2), 9)", 4.0f, -3.0f, 0.5f, -1.0f, 0.5f},
    };
    for (const auto& c : cases) {
        // Each Run() is a chunk of its own, so the local `o` has to be declared again for every
        // call.
        ASSERT_TRUE(Run(std::string("local o = host.object(1) ") + c.call)) << lastError;
        EXPECT_EQ(Controller().GetSpeedLimit(), c.limit) << c.call;
        EXPECT_EQ(Controller().GetAcceleration(), c.acceleration) << c.call;
        EXPECT_EQ(Controller().GetYOffset(), c.height) << c.call;
        EXPECT_EQ(Controller().GetPathMaxLength(), c.pathLength) << c.call;
        // The last row addresses the object without a controller, and the walker's values must
        // stay as they were.
        EXPECT_EQ(walker->GetTransform().GetTranslation(kGlobalSpace).y, c.y) << c.call;
    }
}

// An object without a controller is given one and stood on the node nearest
// to the other object, raised by nothing.
TEST_F(NavigationPackageTest, SetNearestNodeMakesTheController) {
    MakeMesh();
    Object* bare = testObjects[1];
    Place(otherObject, 10.4f);
    // With nil as the other object the call fails before it makes a controller, as the check after
    // it confirms.
    ExpectCases(R"({
        {"navigation.setNearestNode", {host.object(2), NIL}, {false}},
    })");
    EXPECT_EQ(bare->GetNAVController(), nullptr);
    // At x = 10.4 node 3 is 0.4 away and node 4 is 0.6 away, so node 3 is taken. A second call
    // finds the controller already there and gives the same node. Node 4 shares the cluster and
    // can be the target.
    ExpectCases(R"({
        {"navigation.setNearestNode", {host.object(2), host.other()}, {true}},
        {"navigation.getNode", {host.object(2)}, {3}},
        {"navigation.setNearestNode", {host.object(2), host.other()}, {true}},
        {"navigation.getNode", {host.object(2)}, {3}},
        {"navigation.setTargetNode", {host.object(2), 4}, {true}},
    })");
    ASSERT_NE(bare->GetNAVController(), nullptr);
    EXPECT_NE(bare->GetFlags() & Object::kFlagHasNavController, 0u);
    // The object is moved onto the node itself, x = 10, and not to the 10.4 of the object it was
    // compared with.
    EXPECT_EQ(bare->GetTransform().GetTranslation(kGlobalSpace), Vector3(10.0f, 0.0f, 0.0f));
    // An empty mesh has no nearest node.
    mesh->Clear();
    // host.object(1) already has a controller and the other object is valid, so the empty mesh is
    // what makes this fail.
    ExpectCases(R"({
        {"navigation.setNearestNode", {host.object(1), host.other()}, {false}},
    })");
}

TEST_F(NavigationPackageTest, SceneNodeRows) {
    MakeMesh();
    // Node -1 is read as node 0, while 5, the node count, is out of range and gives three nils or
    // false. Passing 0 to enableNode enables the node, since 0 counts as true in Lua. Enabling an
    // out-of-range node or using a user handle changes nothing.
    ExpectCases(R"({
        {"navigation.getNodeTranslation", {__scene(), 3}, {10, 0, 0}},
        {"navigation.getNodeTranslation", {__scene(), -1}, {0, 0, 0}},
        {"navigation.getNodeTranslation", {__scene(), 5}, {NIL, NIL, NIL}},
        {"navigation.getNodeTranslation", {host.other(), 0}, {NIL, NIL, NIL}},
        {"navigation.getNodeTranslation", {NIL, 0}, {NIL, NIL, NIL}},
        {"navigation.isNodeOnBorder", {__scene(), 0}, {true}},
        {"navigation.isNodeOnBorder", {__scene(), 5}, {false}},
        {"navigation.isNodeEnabled", {__scene(), 5}, {false}},
        {"navigation.isNodeEnabled", {__scene(), 1}, {true}},
        {"navigation.enableNode", {__scene(), 1, false}, {}},
        {"navigation.isNodeEnabled", {__scene(), 1}, {false}},
        {"navigation.enableNode", {__scene(), 1, 0}, {}},
        {"navigation.isNodeEnabled", {__scene(), 1}, {true}},
        {"navigation.enableNode", {__scene(), 5, false}, {}},
        {"navigation.enableNode", {host.user(), 1, false}, {}},
        {"navigation.isNodeEnabled", {__scene(), 1}, {true}},
    })");
    // Corners in either order on each axis; nodes on a face are inside.
    const struct {
        const char* call;
        // The state of all five nodes after the call, carried over from row to row. The third row
        // leaves out the last argument, which disables. The fourth box is a single point and
        // catches only node 3 at x = 10. A NaN corner or a handle that is not a scene changes
        // nothing.
        bool enabled[5];
    } cases[] = {
        {"navigation.enableNodesInBox(s, 2, 1, 1, 0, -1, -1, false)", {false, false, false, true, true}},
        {"navigation.enableNodesInBox(s, 0, -1, -1, 2, 1, 1, true)", {true, true, true, true, true}},
        {"navigation.enableNodesInBox(s, 0, -1, -1, 2, 1, 1)", {false, false, false, true, true}},
        {"navigation.enableNodesInBox(s, 10, 0, 0, 10, 0, 0, false)", {false, false, false, false, true}},
        {"navigation.enableNodesInBox(s, -100, -1, -1, 100, 1, 1, 1)", {true, true, true, true, true}},
        {"navigation.enableNodesInBox(s, 0/0, -1, -1, 100, 1, 1, false)", {true, true, true, true, true}},
        {"navigation.enableNodesInBox(host.other(), 0, -1, -1, 100, 1, 1, false)", {true, true, true, true, true}},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(Run(std::string("local s = __scene() ") + c.call)) << lastError;
        // All five nodes are compared, so a box that also touches nodes outside it is caught.
        for (uint32_t i = 0; i < 5; ++i)
            EXPECT_EQ((mesh->GetNode(i)->iFlags & SceneNavigationManager::kNodeDisabled) == 0, c.enabled[i])
                << c.call << " node " << i;
    }
}

}  // namespace
}  // namespace ScriptAPITesting
}  // namespace EngineCore
}  // namespace Tarvex
