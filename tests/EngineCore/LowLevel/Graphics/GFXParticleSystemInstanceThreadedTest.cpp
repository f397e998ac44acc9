// Emitters handed to the kernel's particle updater thread while the main
// thread plays, pauses, stops, moves and tunes them (as scripts do); emitters destroyed with their jobs
// queued, and the updater destroyed under queued jobs; emitters whose object
// moves while their particles update. Run under TSan.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Math.h"
#include "EngineCore/LowLevel/Core/Transform.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSceneQueries.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystem.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystemInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystemUpdater.h"
#include "ParticleTestSupport.h"

namespace Tarvex {
namespace EngineCore {
namespace {

using Instance = GFXParticleSystemInstance;
using Testing::FlatTerrain;

// The kernel with its particle updater alone, and the scene queries the test sets.
class GFXParticleSystemInstanceThreaded : public ::testing::Test {
protected:
    void SetUp() override {
        for (uint32_t s = 0; s < Kernel::kSlotCount; ++s) kernel.SetSubsystemCreator(Kernel::Slot(s), nullptr);
        kernel.SetSubsystemCreator(Kernel::kSlotParticleUpdater, &GFXParticleSystemUpdater::Create);
        ASSERT_TRUE(kernel.Init(Kernel::kModePlayer));
        ASSERT_NE(kernel.GetParticleUpdater(), nullptr);
        previousQueries = GFXParticleSceneQueries::Get();
        GFXParticleSceneQueries::Set(nullptr);
    }
    void TearDown() override {
        kernel.Shutdown();
        GFXParticleSceneQueries::Set(previousQueries);
        kernel.SetSubsystemCreator(Kernel::kSlotParticleUpdater, nullptr);
        Log::Init();
    }

    Kernel& kernel = *Kernel::GetInstance();
    GFXParticleSceneQueries* previousQueries = nullptr;
    FlatTerrain lowGround{-100.0f};  // below every particle: asked, never hit
};

TEST_F(GFXParticleSystemInstanceThreaded, ThousandEmittersRunOnTheUpdaterWhileTheMainThreadSteersThem) {
    Math::SetRandomSeed(99);

    GFXParticleSystem* system = nullptr;
    ASSERT_TRUE(GFXParticleSystem::Create(&system));
    system->SetSystemUseAutoStart(true);
    system->SetParticleMaxCount(16);
    system->SetParticleGenerationRate(1.0f);
    system->SetParticleInitialyAlive(0.25f);

    constexpr int kInstances = 1000;
    constexpr int kFrames = 500;
    std::vector<std::unique_ptr<Instance>> instances;
    for (int i = 0; i < kInstances; ++i) {
        instances.emplace_back(new Instance());
        instances.back()->SetParticleSystem(system);
    }
    int lostStops = 0;
    for (int frame = 0; frame < kFrames; ++frame) {
        for (int i = 0; i < kInstances; ++i) {
            Instance* instance = instances[size_t(i)].get();
            if (!instance) continue;
            instance->RunOneFrame(0.016f, nullptr);
            switch ((frame * 7 + i) % 23) {
                case 0: instance->Pause(); break;
                case 5: instance->Play(); break;
                case 11:
                    instance->Stop();
                    lostStops += (instance->GetStateFlags() & 6u) != 6u;
                    break;
                case 17:  // placement and factors change while a job may run
                    instance->vTranslation = Vector3(float(frame % 5), 1.0f, 0.0f);
                    instance->qRotation = Quaternion(0.0f, 0.7071068f, 0.0f, 0.7071068f);
                    instance->fGenerationRateFactor = 0.5f;
                    instance->fUniformScale = 2.0f;
                    instance->fLifeTimeFactor = float(1 + frame % 3);
                    break;
                default: break;
            }
        }
        // Emitters destroyed while their jobs may be queued or running.
        if (frame % 50 == 25) {
            for (int i = frame % 7; i < kInstances; i += 97) instances[size_t(i)].reset();
        }
    }
    EXPECT_EQ(lostStops, 0);

    // A stopped emitter is empty and paused after its next frame.
    Instance* survivor = nullptr;
    for (auto& instance : instances)
        if (instance) survivor = instance.get();
    ASSERT_NE(survivor, nullptr);
    survivor->Stop();
    survivor->RunOneFrame(0.016f, nullptr);
    EXPECT_EQ(survivor->GetLiveCount(), 0);
    EXPECT_TRUE(survivor->IsPaused());

    // The updater goes with jobs still queued; the emitters it leaves behind
    // neither hang nor lose their arrays' ownership.
    for (auto& instance : instances)
        if (instance) instance->RunOneFrame(0.016f, nullptr);
    kernel.Shutdown();
    for (auto& instance : instances)
        if (instance) instance->RunOneFrame(0.016f, nullptr);  // updates on this thread now
    instances.clear();
    system->Release();
}

// A script moves the object (and its parent) every frame while the updater
// emits particles where the object is (a world-space system) and collides
// object-space particles with the terrain: the updates read the placement
// handed over with their job, never the object's transform itself. Each
// world-space particle stays where it was emitted, at one frame's position
// (k, k, k) of the object, whole and not torn between two frames.
TEST_F(GFXParticleSystemInstanceThreaded, TheObjectMovesWhileItsParticlesUpdate) {
    GFXParticleSceneQueries::Set(&lowGround);
    Math::SetRandomSeed(7);

    GFXParticleSystem* systems[2] = {};
    for (GFXParticleSystem*& system : systems) {
        ASSERT_TRUE(GFXParticleSystem::Create(&system));
        system->SetSystemUseAutoStart(true);
        system->SetParticleMaxCount(16);
        system->SetParticleGenerationRate(1.0f);
        system->SetParticleInitialyAlive(0.25f);
        system->SetParticleInitialSpeed(0.0f);
        system->SetParticleGravity(0.0f);
        system->SetParticleLifeTime(1.0f);
        system->SetParticleLifeTimeRandom(0.0f);
    }
    systems[1]->SetSystemUseObjectTransform(true);
    systems[1]->SetSystemUseCollisionsWithTerrain(true);

    Transform parent, object;
    ASSERT_TRUE(object.SetParent(&parent, false));
    std::vector<std::unique_ptr<Instance>> instances;
    for (int i = 0; i < 16; ++i) {
        instances.emplace_back(new Instance());
        instances.back()->SetParticleSystem(systems[i % 2]);
        instances.back()->pObjectTransform = &object;
    }
    constexpr int kFrames = 300;
    for (int frame = 0; frame < kFrames; ++frame) {
        for (auto& instance : instances) instance->RunOneFrame(0.016f, nullptr);
        // The script's moves, while the jobs just pushed may run.
        const float k = float(frame + 1);
        parent.SetTranslation(Vector3(k, k, k), kGlobalSpace);
        object.SetRotation(Quaternion(0.0f, std::sin(k), 0.0f, std::cos(k)), kParentSpace);
    }
    kernel.GetParticleUpdater()->Flush();
    int checked = 0;
    for (int i = 0; i < 16; i += 2) {
        Instance& instance = *instances[size_t(i)];
        instance.RunOneFrame(0.016f, nullptr);  // takes the finished update
        for (uint16_t p = 0; p < instance.GetLiveCount(); ++p) {
            const Vector3& at = instance.GetParticles()[p].vPosition;
            EXPECT_EQ(at.x, at.y);
            EXPECT_EQ(at.x, at.z);
            EXPECT_EQ(at.x, std::floor(at.x));
            ++checked;
        }
    }
    EXPECT_GT(checked, 0);

    kernel.Shutdown();
    instances.clear();
    for (GFXParticleSystem* system : systems) system->Release();
}

}  // namespace
}  // namespace EngineCore
}  // namespace Tarvex
