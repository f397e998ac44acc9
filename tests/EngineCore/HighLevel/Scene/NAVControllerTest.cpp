// The navigation controller walking objects over a scene's mesh: targets and
// clusters, acceleration and limits, carrying distance over node ends, the
// height offset, stale node indices, copies and the object record section.
#include <gtest/gtest.h>

#include "EngineCore/HighLevel/Scene/NAVController.h"
#include "EngineCore/HighLevel/Scene/SceneNavigationManager.h"
#include "tests/EngineCore/HighLevel/Scene/SceneTestSupport.h"
#include "tests/Support/LogLines.h"

namespace Tarvex {
namespace EngineCore {
namespace {

using Nav = SceneNavigationManager;

// Each test gets the scene "Walk" and builds its own mesh in it with Line, Grid or AddNode and
// Remesh, then walks an object made by Walker. Line and Grid place nodes 1 m apart, so a position
// along x can be read directly as a distance walked.
class NAVControllerTest : public SceneTesting::SceneFixture {
protected:
    void SetUp() override {
        SceneFixture::SetUp();
        scene = scenes->GetScene("Walk");
        ASSERT_NE(scene->GetNavigationManager(), nullptr);
    }
    // Both scenes are released before the base fixture is torn down. `other` stays null except in
    // the test that needs a second mesh.
    void TearDown() override {
        scene->Release();
        if (other) other->Release();
        SceneFixture::TearDown();
    }
    // A straight line of nodes at x = 0, 1, ... (z = 0, y = 0); node i is at x = i.
    static void Line(Scene* s, int count) {
        Nav* nav = s->GetNavigationManager();
        nav->Clear();
        for (int i = 0; i < count; ++i) nav->AddNode(Vector3(float(i), 0.0f, 0.0f));
        // A failed ASSERT returns from this helper only; the calling test would go on with the bad
        // mesh.
        ASSERT_TRUE(nav->Remesh());
    }
    // Nodes are added column by column, so node (x, z) has index x * h + z. In a 10 x 100 grid,
    // node 500 is at x = 5, z = 0.
    static void Grid(Scene* s, int w, int h) {
        Nav* nav = s->GetNavigationManager();
        nav->Clear();
        for (int x = 0; x < w; ++x)
            for (int z = 0; z < h; ++z) nav->AddNode(Vector3(float(x), 0.0f, float(z)));
        ASSERT_TRUE(nav->Remesh());
    }
    // EXPECT is used because gtest's ASSERT macros need a function that returns void. The
    // controller is reached through its object, so it must not be used once that object is
    // removed.
    NAVController* Walker(Scene* s) {
        Object* o = s->CreateObject(uint32_t(0));
        EXPECT_TRUE(o->CreateNAVController());
        return o->GetNAVController();
    }
    static Vector3 At(NAVController* c) { return c->GetObject()->GetTransform().ComputeGlobalTranslation(); }

    Scene* scene = nullptr;
    Scene* other = nullptr;
};

TEST_F(NAVControllerTest, WalksToTheTargetAndStops) {
    Line(scene, 5);
    NAVController* c = Walker(scene);
    c->SetCurrentNode(0);
    ASSERT_TRUE(c->SetTargetNode(4));
    EXPECT_NE(scene->GetNavigationManager()->GetNode(0)->iFlags & Nav::kNodeOccupied, 0);
    c->SetAcceleration(100.0f);
    // The bound of 40 frames ends the loop if the walker never arrives. Arrival shows as a cleared
    // target, one frame after the last node is reached.
    for (int i = 0; i < 40 && c->GetTargetNode() != NAVController::kNone; ++i) c->RunOneFrame(0.1f);
    EXPECT_EQ(c->GetCurrentNode(), 4u);
    EXPECT_EQ(c->GetTargetNode(), NAVController::kNone);
    EXPECT_EQ(c->GetSpeed(), 0.0f);
    // The walker may stop short, since the frame in which the path runs out does not move it. Here
    // the speed is 5 and then 10 m/s, giving x = 0.5, 1.5, 2.5 and 3.5; the next frame would pass
    // node 4, so x stays 3.5. The tolerance is one node spacing.
    EXPECT_NEAR(At(c).x, 4.0f, 1.0f + 1e-4f);
    // Only the node stood on stays occupied.
    const Nav* nav = scene->GetNavigationManager();
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(nav->GetNode(i)->iFlags & Nav::kNodeOccupied, 0) << i;
    EXPECT_NE(nav->GetNode(4)->iFlags & Nav::kNodeOccupied, 0);
}

TEST_F(NAVControllerTest, TargetsOfOtherClustersAreRefused) {
    Nav* nav = scene->GetNavigationManager();
    // The 4 m gap between x = 1 and x = 5 leaves node 2 in a cluster of its own, while nodes 0 and
    // 1 are connected.
    for (float x : {0.0f, 1.0f, 5.0f}) nav->AddNode(Vector3(x, 0, 0));
    ASSERT_TRUE(nav->Remesh());
    NAVController* c = Walker(scene);
    c->SetCurrentNode(0);
    EXPECT_FALSE(c->SetTargetNode(2));
    EXPECT_EQ(c->GetTargetNode(), NAVController::kNone);
    // The mesh has nodes 0 to 2, so an index outside it is refused like an unreachable one.
    EXPECT_FALSE(c->SetTargetNode(99));
    EXPECT_TRUE(c->SetTargetNode(1));
    EXPECT_TRUE(c->SetTargetNode(1)) << "already the target";
}

TEST_F(NAVControllerTest, AccelerationAndLimits) {
    Line(scene, 20);
    const struct {
        float limit;
        float speedAfterThree;
        bool moves;
    } cases[] = {{10.0f, 0.15f, true}, {0.1f, 0.1f, true}, {-1.0f, -1.0f, false}, {0.0f, 0.0f, false}};
    for (const auto& k : cases) {
        NAVController* c = Walker(scene);
        c->SetCurrentNode(0);
        ASSERT_TRUE(c->SetTargetNode(19));
        c->SetSpeedLimit(k.limit);
        for (int i = 1; i <= 3; ++i) {
            c->RunOneFrame(0.1f);
            // Only the limit of 10 leaves the speed rising in every frame; the others cap it
            // early.
            if (k.limit == 10.0f) EXPECT_NEAR(c->GetSpeed(), 0.05f * float(i), 1e-6f) << i;
        }
        EXPECT_NEAR(c->GetSpeed(), k.speedAfterThree, 1e-6f) << k.limit;
        EXPECT_EQ(At(c).x > 0.0f, k.moves) << k.limit;
        scene->RemoveObject(c->GetObject());
    }
}

TEST_F(NAVControllerTest, PathMaximumLength) {
    Line(scene, 6);
    NAVController* c = Walker(scene);
    c->SetCurrentNode(0);
    // With no length allowed, the first frame pulls the target back from node 5 to node 0, and the
    // second finds the walker already there and clears it.
    c->SetPathMaxLength(0.0f);
    ASSERT_TRUE(c->SetTargetNode(5));
    c->RunOneFrame(0.1f);
    EXPECT_EQ(c->GetTargetNode(), 0u) << "the path shrinks to the current node";
    c->RunOneFrame(0.1f);
    EXPECT_EQ(c->GetTargetNode(), NAVController::kNone);
    EXPECT_EQ(At(c).x, 0.0f);

    // A length of 1.5 m lies between the 1 m to node 1 and the 2 m to node 2.
    c->SetPathMaxLength(1.5f);
    ASSERT_TRUE(c->SetTargetNode(5));
    c->RunOneFrame(0.1f);
    EXPECT_EQ(c->GetTargetNode(), 1u) << "the first node after the current one";
}

TEST_F(NAVControllerTest, DistanceCarriesOverNodeEnds) {
    Line(scene, 6);
    NAVController* c = Walker(scene);
    c->SetCurrentNode(0);
    ASSERT_TRUE(c->SetTargetNode(5));
    // Half of 1000 * 0.15 is 75, cut to 10. The speed is updated before the move, so the first
    // frame already covers 10 * 0.15 = 1.5 m.
    c->SetAcceleration(1000.0f);  // the limit of 10 m/s at once
    c->RunOneFrame(0.15f);        // 1.5 m: past node 1, half way to node 2
    EXPECT_EQ(c->GetCurrentNode(), 1u);
    EXPECT_EQ(c->GetNextNode(), 2u);
    EXPECT_EQ(c->GetPreviousNode(), 0u);
    EXPECT_NEAR(c->GetProgress(), 0.5f, 1e-5f);
    EXPECT_NEAR(At(c).x, 1.5f, 1e-5f);
    EXPECT_NEAR(c->GetVelocity().x, 10.0f, 1e-3f);
    EXPECT_NEAR(c->GetTargetDistance(), 3.5f, 1e-5f);
    c->RunOneFrame(0.25f);  // 2.5 m more: over nodes 2 and 3, right at node 4
    EXPECT_EQ(c->GetCurrentNode(), 3u);
    EXPECT_EQ(c->GetNextNode(), 4u);
    // Landing exactly on a node does not step onto it: the walker stays on the segment from node 3
    // to node 4 with progress 1, and a later frame moves on.
    EXPECT_NEAR(c->GetProgress(), 1.0f, 1e-6f);
    EXPECT_NEAR(At(c).x, 4.0f, 1e-5f);
    c->RunOneFrame(0.25f);  // the path runs out inside the frame: no move
    // From x = 4, another 2.5 m would reach 6.5, beyond node 5. The current node becomes the last
    // one although the position stays behind, and the target is cleared only in the frame after.
    EXPECT_EQ(c->GetCurrentNode(), 5u);
    EXPECT_NEAR(At(c).x, 4.0f, 1e-5f);
    c->RunOneFrame(0.25f);
    EXPECT_EQ(c->GetTargetNode(), NAVController::kNone);
}

TEST_F(NAVControllerTest, HeightOffset) {
    Line(scene, 3);
    NAVController* c = Walker(scene);
    c->SetYOffset(2.0f);
    c->SetCurrentNode(1);
    EXPECT_EQ(At(c).y, 2.0f);
    // A new offset takes effect at once, without a frame, and replaces the old one: y is 3, not 2
    // + 3.
    c->SetYOffset(3.0f);
    EXPECT_EQ(At(c).y, 3.0f);
    EXPECT_EQ(At(c).x, 1.0f);
}

TEST_F(NAVControllerTest, StaleNodesMakeItStand) {
    other = scenes->GetScene("Big");
    Grid(other, 10, 100);
    NAVController* source = Walker(other);
    source->SetCurrentNode(500);
    ASSERT_TRUE(source->SetTargetNode(600));

    Grid(scene, 10, 10);
    NAVController* c = Walker(scene);
    ::Tarvex::Testing::LogLines log;
    // The copy takes the node indices as they are. Index 500 is valid among the source's 1000
    // nodes but not among the 100 here, and this shows only when a frame runs.
    ASSERT_TRUE(c->GetObject()->CopyControllers(source->GetObject()));
    EXPECT_EQ(c->GetCurrentNode(), 500u);
    const Vector3 before = At(c);
    for (int i = 0; i < 5; ++i) c->RunOneFrame(0.1f);
    EXPECT_EQ(c->GetCurrentNode(), NAVController::kNone);
    EXPECT_EQ(c->GetTargetNode(), NAVController::kNone);
    EXPECT_EQ(At(c).x, before.x);
    // Five frames log one line, because the first one drops the stale node and leaves nothing to
    // report.
    EXPECT_EQ(::Tarvex::Testing::LogLines::Count("is not in the navigation mesh"), 1);

    // A mesh reloaded smaller under a walking controller.
    c->SetCurrentNode(99);
    ASSERT_TRUE(c->SetTargetNode(0));
    c->RunOneFrame(0.1f);
    // The mesh shrinks from 100 nodes to 3 while the controller still holds an index near 99, so
    // the next frame has to let go of it.
    Line(scene, 3);
    c->RunOneFrame(0.1f);
    EXPECT_EQ(c->GetCurrentNode(), NAVController::kNone);
    c->GetObject()->Reinit();
}

TEST_F(NAVControllerTest, CopyReinitAndRecord) {
    Line(scene, 4);
    NAVController* a = Walker(scene);
    a->SetAcceleration(3.0f);
    a->SetSpeedLimit(4.0f);
    a->SetCurrentNode(1);
    ASSERT_TRUE(a->SetTargetNode(3));

    Object* b = scene->CreateObject(uint32_t(0));
    ASSERT_TRUE(b->CopyControllers(a->GetObject()));
    ASSERT_NE(b->GetNAVController(), nullptr);
    EXPECT_NE(b->GetFlags() & Object::kFlagHasNavController, 0u);
    EXPECT_EQ(b->GetNAVController()->GetAcceleration(), 3.0f);
    EXPECT_EQ(b->GetNAVController()->GetSpeedLimit(), 4.0f);
    EXPECT_EQ(b->GetNAVController()->GetTargetNode(), 3u);

    // Reinit keeps the controller on its object but sets the acceleration back from 3 to its
    // default of 1, forgets the path and frees node 1.
    a->GetObject()->Reinit();
    EXPECT_EQ(a->GetCurrentNode(), NAVController::kNone);
    EXPECT_EQ(a->GetAcceleration(), 1.0f);
    EXPECT_EQ(scene->GetNavigationManager()->GetNode(1)->iFlags & Nav::kNodeOccupied, 0);

    // The record keeps the flag and an empty section; a section with data is passed over.
    File out;
    ASSERT_TRUE(out.OpenForSaveInMemory(true));
    ASSERT_TRUE(a->GetObject()->Save(out));
    Object* back = factory->CreateObject(uint32_t(0), 0);
    ASSERT_TRUE(back->LoadFromMemory(out.GetStream().GetData(), out.GetStream().GetSize()));
    EXPECT_NE(back->GetNAVController(), nullptr);
    EXPECT_NE(back->GetFlags() & Object::kFlagHasNavController, 0u);
    back->Release();

    b->DestroyNAVController();
    EXPECT_EQ(b->GetFlags() & Object::kFlagHasNavController, 0u);
}

TEST_F(NAVControllerTest, SectionWithDataIsSkipped) {
    File out;
    ASSERT_TRUE(out.OpenForSaveInMemory(true));
    ASSERT_TRUE(out.BeginWriteSection());
    out << uint32_t(1234) << 5.0f;
    ASSERT_TRUE(out.EndWriteSection());
    // This value marks the end of the section. If Load left the eight bytes of data unread, the
    // read below would return 1234 instead.
    out << uint32_t(0xABCDEF01u);
    File in;
    ASSERT_TRUE(in.OpenForLoadFromMemory(out.GetStream().GetData(), out.GetStream().GetSize(), true));
    NAVController c;
    EXPECT_TRUE(c.Load(in));
    uint32_t after = 0;
    in >> after;
    EXPECT_EQ(after, 0xABCDEF01u);
}

}  // namespace
}  // namespace EngineCore
}  // namespace Tarvex
