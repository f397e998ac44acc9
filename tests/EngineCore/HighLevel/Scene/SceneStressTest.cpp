/*
 * Puts a scene under a long random load and under a concurrent wait, and checks that its
 * bookkeeping holds. The first test fills a scene with 5000 objects, mixes creation, removal,
 * tagging, grouping and kind changes with frames, and has ExpectConsistent compare the object list
 * with the identifier lookup and the kind tables now and then. The second blocks a bulk removal in
 * a busy particle updater and watches from another thread that the object stays attached.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>

#include "tests/EngineCore/HighLevel/Scene/SceneTestSupport.h"

namespace Tarvex {
namespace EngineCore {
namespace SceneTesting {
namespace {

using SceneStressTest = SceneFixture;

// Every table agrees with the objects: each listed object names this scene
// under its key, and each kind table holds exactly the objects of its kind.
void ExpectConsistent(const Scene* scene) {
    uint32_t kinds[Object::kBlockCount] = {};
    for (uint32_t i = 0; i < scene->GetObjectCount(); ++i) {
        const Object* o = scene->GetObjectAt(i);
        ASSERT_EQ(o->GetScene(), scene);
        ASSERT_EQ(scene->GetObject(o->GetID()), o);
        // An object of several kinds counts in each of them: a light that is also a shape adds one
        // to two tables.
        for (uint32_t k = 0; k < Object::kBlockCount; ++k) kinds[k] += o->HasType(1u << k) ? 1 : 0;
    }
    for (uint32_t k = 0; k < Object::kBlockCount; ++k) ASSERT_EQ(scene->GetKindTable(k).GetCount(), kinds[k]);
}

TEST_F(SceneStressTest, FiveThousandObjectsThroughAThousandFrames) {
    Scene* scene = scenes->GetScene("Stress");
    std::mt19937 random(77);
    const uint32_t kinds[] = {0, Object::kTypeLight, Object::kTypeShape, Object::kTypeGroup, Object::kTypeSensor,
                              Object::kTypeLight | Object::kTypeShape};
    auto pick = [&](uint32_t n) { return uint32_t(random() % n); };
    auto anyObject = [&]() -> Object* {
        return scene->GetObjectCount() ? scene->GetObjectAt(pick(scene->GetObjectCount())) : nullptr;
    };
    for (uint32_t i = 0; i < 5000; ++i) {
        Object* o = scene->CreateObject(kinds[pick(6)]);
        o->GetTransform().SetTranslation(Vector3(float(pick(200)) - 100, 0, float(pick(200)) - 100), kGlobalSpace);
        if (pick(4) == 0) o->SetFlags(o->GetFlags() | Object::kFlagDistanceActivation);
    }
    EXPECT_GT(factory->GetUsedCount(), 4095u);  // the pool is full: the rest came from the heap
    Object* camera = scene->CreateObject(Object::kTypeCamera);
    scene->SetActiveCamera(camera);
    uint32_t tag = 0;
    for (int frame = 0; frame < 1000; ++frame) {
        for (int op = 0; op < 8; ++op) {
            // Drawn anew for each operation, because the one before may have destroyed the object
            // it worked on.
            Object* o = anyObject();
            if (!o) break;
            switch (pick(7)) {
                case 0: scene->CreateObject(kinds[pick(6)]); break;
                case 1:
                    if (o != camera) scene->RemoveObject(o);
                    break;
                // Only 64 tags are in use, so after the first 64 an addition may meet a tag that
                // is still set, and a removal may name one that is not.
                case 2: scene->AddObjectTag(String(tag++ % 64, 10), o->GetID()); break;
                case 3: scene->RemoveObjectTag(String(pick(64), 10)); break;
                case 4: {
                    Object* g = anyObject();
                    // The check rules out only adding a group to itself; the draws can still offer
                    // a group to one of its own members.
                    if (g && g->GetGroupAttributes() && g != o && o != camera)
                        g->GetGroupAttributes()->AddSubObject(o, pick(2) == 0);
                    break;
                }
                case 5:
                    if (Object* parent = o->GetParent()) parent->GetGroupAttributes()->RemoveSubObject(o, true);
                    break;
                default: o->CreateAttributes(kinds[pick(6)]); break;
            }
        }
        scene->RunOneFrame(0.016f);
        if (frame % 250 == 0) ExpectConsistent(scene);
    }
    ExpectConsistent(scene);
    scene->Clear();
    EXPECT_EQ(scene->GetObjectCount(), 0u);
    scene->Release();
    EXPECT_EQ(factory->GetUsedCount(), 0u);
}

// The particle updater stays busy on another thread for a moment: the bulk
// removal waits for it before it detaches anything.
class SceneThreadedTest : public SceneFixture {
protected:
    void RegisterDevices() override {
        SceneFixture::RegisterDevices();
        // Comes after the base call, which fills the same slot with the plain double.
        kernel().SetSubsystemCreator(Kernel::kSlotParticleUpdater, &BusyParticleUpdater::Create);
    }
};

TEST_F(SceneThreadedTest, RemoveAllObjectsWaitsForTheParticleUpdater) {
    Scene* scene = scenes->GetScene("Threaded");
    Object* o = scene->CreateObject(Object::kTypeShape);
    // The extra reference keeps the object readable after the removal and makes the count 2 while
    // the scene still holds it.
    o->AddRef();
    BusyParticleUpdater::Polls() = 0;
    // Set only now, because a flush while busy would block the calling thread, and no worker runs
    // yet to end it.
    BusyParticleUpdater::Busy() = true;
    std::atomic<bool> detachedWhileBusy{false};
    std::thread worker([&] {
        // Once the removal waits in the updater's flush (at most ten seconds on).
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (BusyParticleUpdater::Polls().load() == 0 && std::chrono::steady_clock::now() < end) Thread::Sleep(1);
        detachedWhileBusy = o->GetRefCount() != 2;  // still held by the scene and us
        BusyParticleUpdater::Busy() = false;
    });
    EXPECT_TRUE(scene->RemoveAllObjects());
    worker.join();
    EXPECT_FALSE(detachedWhileBusy.load());
    // A removal that never flushed would leave this at 0; the worker's time limit keeps such a run
    // from hanging.
    EXPECT_GT(BusyParticleUpdater::Polls().load(), 0);
    EXPECT_EQ(o->GetScene(), nullptr);
    o->Release();
    scene->Release();
}

}  // namespace
}  // namespace SceneTesting
}  // namespace EngineCore
}  // namespace Tarvex
