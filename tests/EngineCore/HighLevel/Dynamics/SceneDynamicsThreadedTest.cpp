// Fast ray casts from a second thread (as the particle updater makes them)
// while the main thread builds, moves and removes static geometry and steps.
#include <atomic>
#include <thread>

#include "tests/EngineCore/HighLevel/Dynamics/DynamicsTestSupport.h"

namespace Tarvex {
namespace EngineCore {
namespace DynamicsTesting {
namespace {

class SceneDynamicsThreadedTest : public DynamicsFixture {};

TEST_F(SceneDynamicsThreadedTest, FastCastsWhileGeometryChanges) {
    BufferMesh* mesh = NewMesh("Tile");
    mesh->AddFloor(2, 0, 2);
    TestController* ball = AddBody(Vector3(0, 3, 0));
    std::atomic<bool> stop{false};
    std::atomic<int> casts{0}, hits{0};
    std::thread caster([&] {
        // Bounded in count as well as by the main thread's end.
        for (int i = 0; i < 200000 && !stop.load(); ++i) {
            Vector3 normal;
            dynamics->LockObjectGeometry();
            const bool hit = dynamics->LaunchRayOnObjectStaticGeomFast(Vector3(float(i % 9) - 4, 5, 0),
                                                                       Vector3(0, -1, 0), 10, normal);
            dynamics->UnlockObjectGeometry();
            casts.fetch_add(1);
            if (hit) hits.fetch_add(1);
        }
    });
    std::vector<Object*> tiles;
    for (int round = 0; round < 60; ++round) {
        tiles.push_back(AddCollider(mesh, Vector3(float(round % 5) * 2 - 4, 0, 0)));
        for (Object* t : tiles) {
            t->GetTransform().SetTranslation(Vector3(float((round + 1) % 5) * 2 - 4, 0, 0), kGlobalSpace);
            t->Update(true);
        }
        if (tiles.size() > 4) {
            scene->RemoveObject(tiles.front());
            tiles.erase(tiles.begin());
        }
        scene->RunOneFrame(1.0f / 60.0f);
    }
    stop.store(true);
    caster.join();
    EXPECT_GT(casts.load(), 0);
    EXPECT_TRUE(std::isfinite(ball->Position().y));
    for (Object* t : tiles) scene->RemoveObject(t);
    EXPECT_EQ(dynamics->GetObjectGeomTable().GetCount(), 0u);
}

}  // namespace
}  // namespace DynamicsTesting
}  // namespace EngineCore
}  // namespace Tarvex
