// Running particle emitters with a seeded generator and main-thread updates:
// emission rate and capacity, life, terrain collisions in world and object
// space, spin, empty systems, the play/pause/stop protocol, records and
// reference searches.
#include <gtest/gtest.h>

#include <cmath>

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/KernelParticleUpdater.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Math.h"
#include "EngineCore/LowLevel/Core/Transform.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSceneQueries.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystem.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystemInstance.h"
#include "EngineCore/LowLevel/Resource/ResourceContext.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "EngineCore/LowLevel/Resource/ResourceRef.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "ParticleTestSupport.h"
#include "RecordingHardwareObjects.h"

namespace Tarvex {
namespace EngineCore {
namespace {

using Instance = GFXParticleSystemInstance;
using Testing::FlatTerrain;  // flat ground at height 0, no colliders

class GFXParticleSystemInstanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(Kernel::GetInstance()->GetParticleUpdater(), nullptr);  // updates run here
        previousQueries = GFXParticleSceneQueries::Get();
        GFXParticleSceneQueries::Set(nullptr);
        Math::SetRandomSeed(1234);
        ResourceContext::SetFactory(&factory);
        system = static_cast<GFXParticleSystem*>(factory.CreateGenericResource(Resource::kTypeParticleSystem));
        system->SetName(String("fx"));
        system->SetSystemUseAutoStart(true);
        system->SetParticleInitialSpeed(0.0f);
        system->SetParticleLifeTimeRandom(0.0f);
        system->SetParticleLifeTime(1.0f);  // 255: about 32 s
    }
    void TearDown() override {
        system->Release();
        ResourceContext::SetFactory(nullptr);
        GFXParticleSceneQueries::Set(previousQueries);
    }
    // An instance on the system, its arrays built, paused: the back array is
    // then driven by hand through CreateOneParticle and UpdateParticles.
    void Prepare(Instance& instance) {
        instance.SetParticleSystem(system);
        instance.Pause();
        instance.RunOneFrame(0.0f, nullptr);
        ASSERT_EQ(instance.GetCapacity(), system->GetMaxCount());
        ASSERT_EQ(instance.GetBackCount(), 0);
    }
    GFXParticle& Add(Instance& instance, Vector3 at, Vector3 velocity) {
        instance.CreateOneParticle();
        GFXParticle& p = instance.GetBackParticles()[instance.GetBackCount() - 1];
        p.vPosition = at;
        p.vVelocity = velocity;
        p.iGravity = 0;
        return p;
    }

    ResourceFactory factory;
    GFXParticleSystem* system = nullptr;
    GFXParticleSceneQueries* previousQueries = nullptr;
    FlatTerrain flat;
};

TEST_F(GFXParticleSystemInstanceTest, EmissionFollowsTheRateUntilTheArraysAreFull) {
    system->SetParticleMaxCount(128);
    system->SetParticleGenerationRate(128.5f / 255.0f);  // byte 128: 64.25 particles a second
    system->SetParticleInitialyAlive(1.5f / 255.0f);     // byte 1: no start-up delay, none alive
    Instance instance;
    instance.SetParticleSystem(system);
    EXPECT_FALSE(instance.RunOneFrame(0.1f, nullptr));  // builds the arrays
    EXPECT_EQ(instance.GetLiveCount(), 0);
    // Each update emits from the time gathered before it: after 1 s of it,
    // 64 periods of 1/64.25 s have passed.
    for (int frame = 0; frame < 11; ++frame) instance.RunOneFrame(0.1f, nullptr);
    EXPECT_EQ(instance.GetLiveCount(), 64);
    for (int frame = 0; frame < 20; ++frame) instance.RunOneFrame(0.1f, nullptr);
    EXPECT_EQ(instance.GetLiveCount(), 128);
    EXPECT_EQ(instance.GetBackCount(), 128);

    // The box covers the particles (all at the emitter's origin here).
    EXPECT_EQ(instance.oParticlesBox.vMin, Vector3(0, 0, 0));
    EXPECT_EQ(instance.oParticlesBox.vMax, Vector3(0, 0, 0));
}

TEST_F(GFXParticleSystemInstanceTest, ParticlesAgeCollideAndSpin) {
    system->SetParticleLifeTime(16.5f / 255.0f);  // byte 16: 2 s
    Instance instance;
    Prepare(instance);
    {  // life byte 16 dies once its age passes 16: after 2 s of updates
        Add(instance, Vector3(), Vector3());
        ASSERT_EQ(instance.GetBackParticles()[0].iLife, 16);
        for (int i = 0; i < 8; ++i) instance.UpdateParticles(0.25f, nullptr);
        EXPECT_EQ(instance.GetBackCount(), 1);  // age 16
        instance.UpdateParticles(0.25f, nullptr);
        EXPECT_EQ(instance.GetBackCount(), 0);
    }
    system->SetParticleLifeTime(1.0f);
    GFXParticleSceneQueries::Set(&flat);
    {  // into flat ground: ends on it and slides, or dies
        system->SetSystemUseCollisionsWithTerrain(true);
        GFXParticle& p = Add(instance, Vector3(0, 0.1f, 0), Vector3(1, -3, 0));
        instance.UpdateParticles(0.1f, nullptr);
        ASSERT_EQ(instance.GetBackCount(), 1);
        EXPECT_EQ(p.vPosition.y, 0.0f);
        EXPECT_EQ(p.vVelocity, Vector3(1, 0, 0));
        system->SetSystemDestroyParticleOnCollision(true);
        p.vVelocity = Vector3(1, -3, 0);
        instance.UpdateParticles(0.1f, nullptr);
        EXPECT_EQ(instance.GetBackCount(), 0);
        system->SetSystemDestroyParticleOnCollision(false);
    }
    {  // object space: the object stands 10 up, the ground is at world height 0
        Transform object;
        object.SetTranslation(Vector3(0, 10, 0), kGlobalSpace);
        instance.pObjectTransform = &object;
        system->SetSystemUseObjectTransform(true);
        GFXParticle& p = Add(instance, Vector3(0, -9.9f, 0), Vector3(0, -3, 0));
        instance.UpdateParticles(0.1f, nullptr);
        ASSERT_EQ(instance.GetBackCount(), 1);
        EXPECT_NEAR(p.vPosition.y, -10.0f, 1e-5f);  // world height 0, in the object's space
        EXPECT_EQ(p.vVelocity, Vector3(0, 0, 0));
        instance.UpdateParticles(3.0f, nullptr);  // another particle's life passes
        instance.pObjectTransform = nullptr;
        system->SetSystemUseObjectTransform(false);
        system->SetSystemUseCollisionsWithTerrain(false);
        while (instance.GetBackCount()) instance.UpdateParticles(100.0f, nullptr);
    }
    {  // spin: a particle without its own speed loses one unit per update
        system->SetParticleRotationSpeed(0.5f);
        GFXParticle& p = Add(instance, Vector3(), Vector3());
        p.iRotation = 5;
        p.iRotationSpeed = 0;
        instance.UpdateParticles(0.01f, nullptr);
        EXPECT_EQ(p.iRotation, 4);
        p.iRotation = 0;
        instance.UpdateParticles(0.01f, nullptr);
        EXPECT_EQ(p.iRotation, 65534);  // wraps within 0..65534
        p.iRotationSpeed = 100;
        instance.UpdateParticles(0.5f, nullptr);
        EXPECT_EQ(p.iRotation, (65534 + int(100 * 0.5f * 128 / 127.0f)) % 65535);
        system->SetParticleRotationSpeed(0.0f);
        p.iRotation = 7;
        instance.UpdateParticles(0.5f, nullptr);
        EXPECT_EQ(p.iRotation, 7);  // a system without spin leaves angles alone
    }
}

TEST_F(GFXParticleSystemInstanceTest, PlayPauseAndStopFollowTheFrameProtocol) {
    system->SetParticleMaxCount(100);
    system->SetParticleInitialyAlive(0.5f);  // 127: 49 alive after a restart
    system->SetParticleGenerationRate(0.0f);
    {  // a maximum of 0: no arrays and nothing to show, every frame
        system->SetParticleMaxCount(0);
        Instance empty;
        empty.SetParticleSystem(system);
        for (int i = 0; i < 3; ++i) EXPECT_FALSE(empty.RunOneFrame(0.1f, nullptr));
        EXPECT_EQ(empty.GetParticles(), nullptr);
        system->SetParticleMaxCount(100);
    }
    Instance instance;
    instance.SetParticleSystem(system);
    EXPECT_TRUE(instance.RunOneFrame(0.1f, nullptr));
    EXPECT_EQ(instance.GetLiveCount(), 49);

    // Stop then Play before the next frame: that frame restarts with the
    // initially alive share.
    instance.Stop();
    EXPECT_EQ(instance.GetLiveCount(), 0);
    instance.Play();
    EXPECT_TRUE(instance.RunOneFrame(0.1f, nullptr));
    EXPECT_EQ(instance.GetLiveCount(), 49);

    // Stop, a frame, then Play: the restart happened while paused, so nothing
    // is alive and emission starts from an empty clock.
    instance.Stop();
    EXPECT_FALSE(instance.RunOneFrame(0.1f, nullptr));
    instance.Play();
    EXPECT_FALSE(instance.RunOneFrame(0.1f, nullptr));
    EXPECT_EQ(instance.GetLiveCount(), 0);

    // A paused instance keeps moving its live particles and emits none.
    system->SetParticleGenerationRate(1.0f);
    system->SetParticleInitialSpeed(0.5f);
    for (int i = 0; i < 5; ++i) instance.RunOneFrame(0.1f, nullptr);
    const uint16_t live = instance.GetLiveCount();
    ASSERT_GT(live, 0);
    const Vector3 before = instance.GetParticles()[0].vPosition;
    instance.Pause();
    instance.RunOneFrame(0.1f, nullptr);
    EXPECT_LE(instance.GetLiveCount(), live);
    EXPECT_NE(instance.GetParticles()[0].vPosition, before);

    // A system without auto start stops a new instance until Play.
    system->SetSystemUseAutoStart(false);
    Instance manual;
    manual.SetParticleSystem(system);
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(manual.RunOneFrame(0.1f, nullptr));
    manual.Play();  // restarted while paused: emission alone fills it
    for (int i = 0; i < 3; ++i) manual.RunOneFrame(0.1f, nullptr);
    EXPECT_GT(manual.GetLiveCount(), 0);
    EXPECT_LT(manual.GetLiveCount(), 49);
}

TEST_F(GFXParticleSystemInstanceTest, RecordsAndReferences) {
    factory.AddPersistantResource(system);  // findable under its name
    auto record = [](const char* name, Vector3 t, Quaternion q) {
        File file;
        EXPECT_TRUE(file.OpenForSaveInMemory(true));
        EXPECT_TRUE(file.BeginWriteSection());
        file << uint8_t(1) << String(name) << t << q;
        file.EndWriteSection();
        const Buffer& s = file.GetStream();
        return std::vector<uint8_t>(s.GetData(), s.GetData() + s.GetSize());
    };
    auto load = [](Instance& instance, const std::vector<uint8_t>& bytes) {
        File file;
        EXPECT_TRUE(file.OpenForLoadFromMemory(bytes.data(), uint32_t(bytes.size()), true));
        return instance.Load(file);
    };
    Instance instance;
    // A missing system: false, translation and rotation still read.
    EXPECT_FALSE(load(instance, record("gone", Vector3(1, 2, 3), Quaternion(0, 0, 1, 0))));
    EXPECT_EQ(instance.GetSystem(), nullptr);
    EXPECT_EQ(instance.vTranslation, Vector3(1, 2, 3));
    EXPECT_EQ(instance.qRotation, Quaternion(0, 0, 1, 0));

    const std::vector<uint8_t> bytes = record("fx", Vector3(4, 5, 6), Quaternion(0, 0, 0, 1));
    ASSERT_TRUE(load(instance, bytes));
    EXPECT_EQ(instance.GetSystem(), system);
    File out;
    ASSERT_TRUE(out.OpenForSaveInMemory(true));
    ASSERT_TRUE(instance.Save(out));
    const Buffer& saved = out.GetStream();
    EXPECT_EQ(std::vector<uint8_t>(saved.GetData(), saved.GetData() + saved.GetSize()), bytes);

    Array<ResourceRef, kMemTagDefault> list;
    EXPECT_TRUE(instance.SearchReferencedResources(Resource::kTypeParticleSystem, list, false));
    EXPECT_FALSE(instance.SearchReferencedResources(Resource::kTypeAll, list, false));
    EXPECT_FALSE(instance.SearchReferencedResources(Resource::kTypeTexture, list, false));
    EXPECT_EQ(list.GetCount(), 1u);
}

TEST_F(GFXParticleSystemInstanceTest, TheIsosurfaceFollowsTheSystemsFlag) {
    system->SetParticleMaxCount(8);
    system->SetParticleInitialyAlive(1.0f);
    system->SetParticleGenerationRate(0.0f);
    {  // flag clear: nothing is made
        Instance instance;
        instance.SetParticleSystem(system);
        EXPECT_TRUE(instance.RunOneFrame(0.1f, nullptr));
        EXPECT_TRUE(instance.RunOneFrame(0.1f, nullptr));
        EXPECT_FALSE(instance.GetIsosurface().IsCreated());
        EXPECT_EQ(instance.GetIsosurface().GetVertexBuffer(), nullptr);
    }
    {  // flag set: the update builds the surface and the frame uploads it
        Testing::RecordingHardwareObjects device;
        system->SetSystemGenerateIsosurface(true);
        system->SetParticleSize0(1.0f);
        system->SetParticleSize1(1.0f);
        Instance instance;
        instance.SetParticleSystem(system);
        instance.RunOneFrame(0.1f, nullptr);
        ASSERT_TRUE(instance.GetIsosurface().IsCreated());
        instance.RunOneFrame(0.01f, nullptr);
        ASSERT_NE(instance.GetIsosurface().GetVertexBuffer(), nullptr);
        EXPECT_GT(instance.GetIsosurface().GetVertexBuffer()->GetUsedVertexCount(), 0u);
        // A new maximum count rebuilds the arrays and the surface with them.
        system->SetParticleMaxCount(4);
        instance.RunOneFrame(0.1f, nullptr);
        EXPECT_EQ(instance.GetCapacity(), 4);
        EXPECT_TRUE(instance.GetIsosurface().IsCreated());
        system->SetSystemGenerateIsosurface(false);
    }
}

}  // namespace
}  // namespace EngineCore
}  // namespace Tarvex
