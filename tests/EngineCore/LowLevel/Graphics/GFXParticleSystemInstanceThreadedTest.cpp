// Emitters handed to the kernel's particle updater thread while the main
// thread plays, pauses, stops, moves and tunes them (as scripts do); emitters destroyed with their jobs
// queued, and the updater destroyed under queued jobs. Run under TSan.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Math.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSceneQueries.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystem.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystemInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystemUpdater.h"

namespace Tarvex {
namespace EngineCore {
namespace {

using Instance = GFXParticleSystemInstance;

TEST(GFXParticleSystemInstanceThreaded, ThousandEmittersRunOnTheUpdaterWhileTheMainThreadSteersThem) {
    Kernel& kernel = *Kernel::GetInstance();
    for (uint32_t s = 0; s < Kernel::kSlotCount; ++s) kernel.SetSubsystemCreator(Kernel::Slot(s), nullptr);
    kernel.SetSubsystemCreator(Kernel::kSlotParticleUpdater, &GFXParticleSystemUpdater::Create);
    ASSERT_TRUE(kernel.Init(Kernel::kModePlayer));
    ASSERT_NE(kernel.GetParticleUpdater(), nullptr);
    GFXParticleSceneQueries* previousQueries = GFXParticleSceneQueries::Get();
    GFXParticleSceneQueries::Set(nullptr);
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
    GFXParticleSceneQueries::Set(previousQueries);
    kernel.SetSubsystemCreator(Kernel::kSlotParticleUpdater, nullptr);
    Log::Init();
}

}  // namespace
}  // namespace EngineCore
}  // namespace Tarvex
