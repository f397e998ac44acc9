// The scene's packed arrays against the objects they copy: random edits made
// from inside the frame walk (moves, re-parenting, hiding, kind, controller
// and AI instance changes, destruction and creation) must leave every entry equal to what its
// object says, at every step.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <sstream>

#include "EngineCore/HighLevel/Object/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectLightAttributes.h"
#include "tests/EngineCore/HighLevel/Scene/SceneTestSupport.h"

namespace Tarvex {
namespace EngineCore {
namespace SceneTesting {
namespace {

// An sfx block that runs the test's step whenever its object runs its frame:
// the edits then happen in the middle of the scene's walk.
class SteppingBlock : public ObjectAttributes {
public:
    static std::function<void(Object*)>& Step() {
        static std::function<void(Object*)> step;
        return step;
    }
    static ObjectAttributes* Construct() { return new SteppingBlock(); }
    bool Load(File&, uint8_t) override { return true; }
    bool Save(File&) const override { return true; }
    bool ComputeBoundingBox(Box&) const override { return false; }
    void OnObjectRunOneFrame(float) override {
        if (Step()) Step()(GetOwner());
    }
};

// Where the first entry disagrees with its object, or empty.
std::string Disagreement(const Scene& scene) {
    const SceneObjectArrays& packed = scene.GetObjectArrays();
    if (packed.GetCount() != scene.GetObjectCount()) return "entry count differs from the object count";
    for (uint32_t i = 0; i < scene.GetObjectCount(); ++i) {
        const Object* o = scene.GetObjectAt(i);
        if (packed.Matches(i, o)) continue;
        std::ostringstream out;
        out << "entry " << i << " (object " << o->GetID() << "): type " << packed.GetType(i) << "/" << o->GetType()
            << " flags " << packed.GetFlags(i) << "/" << o->GetFlags() << " state " << packed.GetState(i) << "/"
            << o->GetRuntimeState() << " box min x " << packed.GetBox(i).vMin.x << "/" << o->GetBoundingBox().vMin.x
            << " AI controller " << packed.GetController(i) << "/" << o->GetAIController() << " sole instance "
            << packed.GetSoleInstance(i) << "/"
            << (o->GetAIController() ? o->GetAIController()->GetSoleInstance() : nullptr);
        return out.str();
    }
    return std::string();
}

class SceneObjectArraysTest : public SceneFixture {
protected:
    void SetUp() override {
        SceneFixture::SetUp();
        ObjectAttributes::SetConstructor(3, &SteppingBlock::Construct);
        scene = scenes->GetScene("Packed");
        ASSERT_NE(scene, nullptr);
    }
    void TearDown() override {
        SteppingBlock::Step() = nullptr;
        scene->Release();
        SceneFixture::TearDown();
    }
    Scene* scene = nullptr;
};

TEST_F(SceneObjectArraysTest, RandomEditsInTheMiddleOfFramesKeepEveryEntryEqualToItsObject) {
    constexpr int kSteps = 10000;
    constexpr uint32_t kSteppers = 4;
    std::mt19937 rng(92);
    auto pick = [&](uint32_t n) { return uint32_t(rng() % n); };
    auto anywhere = [&]() {
        std::uniform_real_distribution<float> d(-60.0f, 60.0f);
        return Vector3(d(rng), d(rng), d(rng));
    };
    const uint32_t kinds[] = {0u, Object::kTypeLight, Object::kTypeGroup, Object::kTypeSensor,
                              Object::kTypeLight | Object::kTypeSensor};
    const uint32_t toggles[] = {Object::kFlagVisible, Object::kFlagDistanceActivation, Object::kFlagFrustumActivation,
                                Object::kFlagDistanceClipping, Object::kFlagTemporary};

    Object* camera = scene->CreateObject(Object::kTypeCamera);
    camera->GetCameraAttributes()->ComputeMatrices(1.0f, 0);
    scene->SetActiveCamera(camera);
    // Instances of these come and go (with no game they run no script).
    const ModelPtr models[2] = {NewModel("First"), NewModel("Second")};
    for (uint32_t i = 0; i < kSteppers; ++i) scene->CreateObject(Object::kTypeSfx);
    for (int i = 0; i < 40; ++i) scene->CreateObject(kinds[pick(5)]);

    // Objects other than the camera and the stepping objects.
    auto victim = [&]() -> Object* {
        for (int tries = 0; tries < 8; ++tries) {
            Object* o = scene->GetObjectAt(pick(scene->GetObjectCount()));
            if (o != camera && !o->HasType(Object::kTypeSfx)) return o;
        }
        return nullptr;
    };
    int steps = 0;
    std::string failure;
    SteppingBlock::Step() = [&](Object*) {
        if (steps >= kSteps || !failure.empty()) return;
        ++steps;
        Object* o = victim();
        const uint32_t action = pick(10);
        if (o) switch (action) {
                case 0:  // move
                    o->GetTransform().SetTranslation(anywhere(), kGlobalSpace);
                    o->Update(true);
                    break;
                case 1: {  // re-parent: into a group, or out of its group
                    Object* group = victim();
                    if (o->GetParent()) {
                        o->GetParent()->GetGroupAttributes()->RemoveSubObject(o, true);
                    } else if (group && group != o && group->HasType(Object::kTypeGroup) && !o->IsAncestorOf(group)) {
                        group->GetGroupAttributes()->AddSubObject(o, true);
                        group->Update(true);
                    }
                    break;
                }
                case 2:  // hide, show, or another activation setting
                    o->SetFlags(o->GetFlags() ^ toggles[pick(5)]);
                    break;
                case 3:  // destroy
                    scene->RemoveObject(o);
                    break;
                case 4:  // re-create
                    scene->CreateObject(kinds[pick(5)]);
                    break;
                case 5:  // another kind
                    if (o->HasType(Object::kTypeLight)) o->DestroyAttributes(Object::kTypeLight);
                    else o->CreateAttributes(Object::kTypeLight);
                    o->Update(true);
                    break;
                case 6:  // a controller
                    if (o->GetSoundController()) o->DestroySoundController();
                    else o->CreateSoundController();
                    break;
                case 7:  // the bounds marked out of date, then settled
                    o->SetRuntimeState(o->GetRuntimeState() | Object::kStateBoundsOutOfDate);
                    if (pick(2)) o->UpdateBoundingBox();
                    break;
                case 8: {  // the AI controller or its instances, which the walk runs from its entry
                    AIController* c = o->GetAIController();
                    const uint32_t change = pick(3);
                    if (!c) o->CreateAIController();
                    else if (change == 0) o->DestroyAIController();
                    else if (change == 1) c->AddAIInstance(models[pick(2)].get());  // one already there: no change
                    else c->RemoveAIInstanceAt(pick(c->GetAIInstanceCount() + 1));
                    break;
                }
                default:  // the camera moves: activation changes
                    camera->GetTransform().SetTranslation(anywhere(), kGlobalSpace);
                    camera->Update(true);
                    break;
            }
        const std::string where = Disagreement(*scene);
        if (!where.empty()) failure = "step " + std::to_string(steps) + ", action " + std::to_string(action) + ": " + where;
    };
    for (int frame = 0; steps < kSteps && failure.empty() && frame < 20 * kSteps; ++frame) {
        scene->RunOneFrame(0.016f);
        // Between frames too: the walk's own activation writes.
        if (failure.empty()) failure = Disagreement(*scene);
    }
    EXPECT_EQ(failure, "");
    EXPECT_EQ(steps, kSteps);
    // The view search answers from the entries what the objects answer.
    const Frustum& view = camera->GetCameraAttributes()->oFrustum;
    Scene::ObjectList found;
    scene->SearchAllObjectsInFrustum(Object::kTypeAll, view, found);
    Scene::ObjectList expected;
    for (uint32_t i = 0; i < scene->GetObjectCount(); ++i)
        if (scene->GetObjectAt(i)->IsInFrustum(view)) expected.Add(scene->GetObjectAt(i));
    ASSERT_EQ(found.GetCount(), expected.GetCount());
    for (uint32_t i = 0; i < found.GetCount(); ++i) EXPECT_EQ(found[i], expected[i]);
}

// A batch's entries over room that held others (a scene cleared and loaded
// again keeps its columns' storage): each entry is one of nothing until its
// object writes it, none left with what an earlier object wrote there.
TEST_F(SceneObjectArraysTest, ResetOverUsedRoomGivesEntriesOfNothing) {
    SceneObjectArrays arrays;
    for (uint32_t i = 0; i < 3; ++i) {
        Object* o = scene->CreateObject(Object::kTypeCamera);
        ASSERT_NE(o, nullptr);
        o->GetTransform().SetTranslation(Vector3(5.0f + float(i), 6.0f, 7.0f), kGlobalSpace);
        o->SetFlags(Object::kFlagVisible);
        o->Update(true);
        ASSERT_TRUE(o->CreateAIController());
        ASSERT_TRUE(arrays.Insert(i, o));
        ASSERT_NE(arrays.GetBox(i).vMin.x, 0.0f);
        ASSERT_NE(arrays.GetController(i), nullptr);
    }
    arrays.RemoveAll(false);
    ASSERT_TRUE(arrays.Reserve(3));
    arrays.ResetTo(3);
    ASSERT_EQ(arrays.GetCount(), 3u);
    const Box noBox;
    const Sphere noSphere;
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(std::memcmp(&arrays.GetBox(i), &noBox, sizeof(Box)), 0) << i;
        EXPECT_EQ(std::memcmp(&arrays.GetSphere(i), &noSphere, sizeof(Sphere)), 0) << i;
        EXPECT_EQ(arrays.GetType(i), 0u) << i;
        EXPECT_EQ(arrays.GetFlags(i), 0u) << i;
        EXPECT_EQ(arrays.GetState(i), 0u) << i;
        EXPECT_EQ(arrays.GetController(i), nullptr) << i;
    }
}

}  // namespace
}  // namespace SceneTesting
}  // namespace EngineCore
}  // namespace Tarvex
