// Taking objects out of a scene one by one: what every read between the
// removals sees (counts, positions, look-ups by identifier, the packed
// entries, the walks, the dynamics table) against a plain sorted list that shifts its tail at each
// removal, for removals in several orders mixed with reads, additions, a
// frame and put-backs; and the cost of taking n objects out, which grows
// with n, not n^2.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <utility>
#include <vector>

#include "EngineCore/HighLevel/Dynamics/DYNController.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "tests/EngineCore/HighLevel/Scene/SceneTestSupport.h"
#include "tests/Support/GrowthRatio.h"
#include "tests/Support/ThreadStopwatch.h"

namespace Tarvex {
namespace EngineCore {
namespace SceneTesting {
namespace {

// One step of a case: take out the object at a position of the list, read
// by position, add a new object, put back the object taken out last, or run
// a frame.
enum class Op { kRemoveAt, kReadAt, kAdd, kAddRuntime, kPutBack, kFrame };
struct Step {
    Op op;
    uint32_t at;  // kRemoveAt, kReadAt: a position, taken modulo the count
};

class SceneObjectRemovalTest : public SceneFixture {
protected:
    void SetUp() override {
        SceneFixture::SetUp();
        scene = scenes->GetScene("Removal");
    }
    void TearDown() override {
        for (Object* o : out) o->Release();
        if (scene) scene->Release();
        SceneFixture::TearDown();
    }
    // The scene holds what the model holds, read every way the scene answers.
    void ExpectSame(const char* when) {
        SCOPED_TRACE(when);
        ASSERT_EQ(scene->GetObjectCount(), model.size());
        for (uint32_t i = 0; i < model.size(); ++i) {
            ASSERT_EQ(scene->GetObjectAt(i), model[i].second) << "position " << i;
            ASSERT_EQ(scene->GetObject(model[i].first), model[i].second);
            ASSERT_TRUE(scene->GetObjectArrays().Matches(i, model[i].second)) << "position " << i;
        }
        EXPECT_EQ(scene->GetObjectAt(uint32_t(model.size())), nullptr);
        EXPECT_EQ(scene->GetObjectArrays().GetCount(), model.size());
        SceneObjectIterator it;
        scene->InitIterator(it, Object::kTypeAll);
        for (const auto& entry : model) ASSERT_EQ(it.GetNextObject(), entry.second);
        EXPECT_EQ(it.GetNextObject(), nullptr);
        for (Object* o : out) EXPECT_EQ(scene->GetObject(o->GetID()), nullptr);
        // The dynamics table: the objects with a rigid-body controller, in
        // identifier order.
        std::vector<std::pair<uint32_t, Object*>> bodies;
        for (const auto& entry : model)
            if (entry.second->GetDynamicsController()) bodies.push_back(entry);
        const Scene::DynamicsTable& dynamics = scene->GetDynamicsTable();
        ASSERT_EQ(dynamics.GetCount(), bodies.size());
        for (uint32_t i = 0; i < bodies.size(); ++i) {
            ASSERT_EQ(dynamics.GetKeyAt(i), bodies[i].first) << "body " << i;
            ASSERT_EQ(dynamics.GetValueAt(i), bodies[i].second) << "body " << i;
            ASSERT_EQ(dynamics.GetObject(bodies[i].first), bodies[i].second);
        }
        for (Object* o : out) EXPECT_EQ(dynamics.GetObject(o->GetID()), nullptr);
    }
    void Insert(Object* o) {
        const std::pair<uint32_t, Object*> entry(o->GetID(), o);
        model.insert(std::lower_bound(model.begin(), model.end(), entry), entry);
    }
    void Run(const std::vector<Step>& steps) {
        for (const Step& step : steps) {
            switch (step.op) {
                case Op::kRemoveAt: {
                    if (model.empty()) break;
                    const uint32_t at = step.at % uint32_t(model.size());
                    Object* o = model[at].second;
                    o->AddRef();  // kept for a put-back
                    ASSERT_TRUE(scene->RemoveObject(o));
                    model.erase(model.begin() + at);
                    out.push_back(o);
                    // What a script reads without a position.
                    ASSERT_EQ(scene->GetObjectCount(), model.size());
                    ASSERT_EQ(scene->GetObject(o->GetID()), nullptr);
                    ASSERT_FALSE(scene->RemoveObject(o));  // gone already: refused, logged
                    break;
                }
                case Op::kReadAt:
                    if (model.empty()) break;
                    ASSERT_EQ(scene->GetObjectAt(step.at % uint32_t(model.size())),
                              model[step.at % model.size()].second);
                    break;
                case Op::kAdd: {
                    Object* o = Add(scene);
                    if (++added % 2) ASSERT_TRUE(o->CreateDYNController());
                    Insert(o);
                    break;
                }
                case Op::kAddRuntime: {
                    Object* o = factory->CreateObject(uint32_t(0), nextRuntime++);
                    ASSERT_TRUE(scene->AddObject(o));
                    o->Release();
                    Insert(o);
                    break;
                }
                case Op::kPutBack: {
                    if (out.empty()) break;
                    Object* o = out.back();
                    out.pop_back();
                    ASSERT_TRUE(scene->RestoreObject(o));  // under its own identifier
                    o->Release();
                    Insert(o);
                    break;
                }
                case Op::kFrame:
                    scene->RunOneFrame(0.01f);
                    break;
            }
        }
    }

    Scene* scene = nullptr;
    std::vector<std::pair<uint32_t, Object*>> model;  // by identifier, as the table
    std::vector<Object*> out;                          // taken out, one reference each
    uint32_t nextRuntime = Scene::kRuntimeIDBit | 0x100u;
    uint32_t added = 0;  // kAdd steps: every other object gets a rigid-body controller
};

TEST_F(SceneObjectRemovalTest, EveryReadBetweenRemovalsSeesAShiftedTable) {
    constexpr uint32_t kTableObjects = 40;
    std::mt19937 random(7);
    auto removals = [&](uint32_t count, auto position) {
        std::vector<Step> steps;
        for (uint32_t i = 0; i < count; ++i) steps.push_back({Op::kRemoveAt, position(i)});
        return steps;
    };
    auto randomly = [&](uint32_t) { return uint32_t(random()); };
    std::vector<Step> interleaved;
    for (uint32_t i = 0; i < 60; ++i) {
        interleaved.push_back({Op::kRemoveAt, uint32_t(random())});
        if (i % 3 == 0) interleaved.push_back({Op::kReadAt, uint32_t(random())});
        if (i % 4 == 1) interleaved.push_back({Op::kAdd, 0});
        if (i % 5 == 2) interleaved.push_back({Op::kAddRuntime, 0});
        if (i % 6 == 3) interleaved.push_back({Op::kPutBack, 0});
        if (i % 9 == 4) interleaved.push_back({Op::kFrame, 0});
    }
    std::vector<Step> readEach;
    for (uint32_t i = 0; i < kTableObjects; ++i) {
        readEach.push_back({Op::kRemoveAt, 0});
        readEach.push_back({Op::kReadAt, i * 7});
    }
    struct Case {
        const char* name;
        std::vector<Step> steps;
        bool checkEachStep;  // every read after each step, or only at the end
    };
    const Case cases[] = {
        {"oldest first", removals(kTableObjects, [](uint32_t) { return 0u; }), false},
        {"newest first", removals(kTableObjects, [](uint32_t i) { return kTableObjects - 1 - i; }), false},
        {"every other, then the rest", removals(kTableObjects, [](uint32_t i) { return i < kTableObjects / 2 ? i : 0u; }),
         false},
        {"random", removals(kTableObjects / 2, randomly), false},
        {"random, read after each", removals(kTableObjects / 2, randomly), true},
        {"oldest first, a read by position after each", readEach, false},
        {"mixed with additions, put-backs and frames", interleaved, false},
        {"mixed, read after each", interleaved, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (uint32_t i = 0; i < kTableObjects; ++i) {
            Object* o = Add(scene, i % 3 ? 0u : uint32_t(Object::kTypeShape));
            if (i % 2) ASSERT_TRUE(o->CreateDYNController());
            Insert(o);
        }
        ExpectSame("filled");
        for (size_t s = 0; s < c.steps.size(); ++s) {
            Run({c.steps[s]});
            if (c.checkEachStep) ExpectSame("after a step");
        }
        ExpectSame("at the end");
        // The next identifier follows the last one held, not a place left behind.
        scene->ComputeNextValidObjectID();
        EXPECT_EQ(scene->GetNextObjectID(), model.empty() ? 1u : model.back().first + 1);
        // Emptying the scene releases every object held exactly once.
        for (Object* o : out) o->Release();
        out.clear();
        scene->RemoveAllObjects();
        model.clear();
        EXPECT_EQ(scene->GetObjectCount(), 0u);
        EXPECT_EQ(factory->GetUsedCount(), 0u);
    }
}

// n objects taken out one by one, oldest first or in random order, cost about
// n look-ups: four times the objects about four times the time (each removal
// moved the table's tail and its seven packed columns, n^2 / 2 entries in all).
// Objects with rigid bodies (a controller whose ODE body and geometry are
// built) also leave the dynamics table, which shifted its tail at each
// removal too: 20,000 against 80,000 bodies gave ratios near 15.
TEST_F(SceneObjectRemovalTest, RemovingObjectsOneByOneGrowsLinearly) {
    struct Case {
        const char* name;
        bool shuffled;
        bool bodies;
        size_t objects;  // the smaller count; the larger is four times it
    };
    const Case cases[] = {
        {"oldest first", false, false, 4000},
        {"random order", true, false, 4000},
        {"rigid bodies, oldest first", false, true, 20000},
        {"rigid bodies, random order", true, true, 20000},
    };
    std::vector<Object*> objects;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto removeAll = [&](size_t n) {
            objects.clear();
            for (size_t i = 0; i < n; ++i) {
                Object* o = Add(scene);
                objects.push_back(o);
                if (!c.bodies) continue;
                if (!o->CreateDYNController()) {
                    ADD_FAILURE() << "no controller";
                    return 0.0;
                }
                o->GetDYNController()->CreateSphereBody(0.5f);
                o->GetDynamicsController()->UpdateBeforeODE();  // builds the body, as a step would
                if (!o->GetDynamicsController()->GetBody()) {
                    ADD_FAILURE() << "no body";
                    return 0.0;
                }
            }
            if (c.bodies) EXPECT_EQ(scene->GetDynamicsTable().GetCount(), n);
            if (c.shuffled) std::shuffle(objects.begin(), objects.end(), std::mt19937(3));
            Tarvex::Testing::EvictCaches();
            const Tarvex::Testing::ThreadStopwatch stopwatch;
            for (Object* o : objects) scene->RemoveObject(o);
            const double seconds = stopwatch.Seconds();
            EXPECT_EQ(scene->GetObjectCount(), 0u);
            EXPECT_EQ(scene->GetDynamicsTable().GetCount(), 0u);
            EXPECT_EQ(factory->GetUsedCount(), 0u);
            return seconds;
        };
        // Linear stays near 4, quadratic near 16 (a worse figure is measured again).
        EXPECT_LT(Tarvex::Testing::GrowthRatio(removeAll, c.objects, 3), 8.0);
    }
}

}  // namespace
}  // namespace SceneTesting
}  // namespace EngineCore
}  // namespace Tarvex
