// GFXParticleSystemInstance: one running particle emitter on a scene object.
// It reads every setting from its GFXParticleSystem and owns the particles:
// it emits them from the system's shape, moves, ages, recolours, resizes,
// spins and collides them, and keeps a world-space box around them.
//
// The particles live in two arrays of the same size: the front array, always
// complete and drawn, and the back array the update works on. An update runs
// on the main thread (synchronous systems, collider collisions, or no particle
// updater in the kernel) or as a job of the particle updater thread; the frame
// protocol copies between the arrays so that the front array is never written
// while the updater works.
//
// Threads: the state flags are one atomic word. Play, Pause and Stop change
// their bits with fetch-or and fetch-and; the update sets the finished bit
// with release as its last act, and the main thread reads it with acquire
// before it touches the back array. While an update is pending the updater
// thread owns the back array, its count, the emission clock and the
// isosurface. The update reads the emitter's placement and factors, and the
// owner's transform with its parents, from a copy taken on the main thread as
// the frame hands the update over (and by Reinit), so the owner and the
// scripts may change the public fields and move the object at any time; an
// update called outside that protocol (no update pending, on the owner's
// thread) takes the copy itself. Every wait
// (Reinit, DestroyParticleList, destruction) ends as soon as the job is
// finished, or neither queued nor running (a destroyed updater drops its
// jobs), so nothing hangs.
#pragma once

#include <atomic>
#include <cstdint>

#include "EngineCore/Kernel/KernelParticleUpdater.h"
#include "EngineCore/LowLevel/Core/TransformSnapshot.h"
#include "EngineCore/LowLevel/Graphics/GFXParticle.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleIsosurface.h"
#include "EngineCore/LowLevel/Graphics/ObjectParticleEmitter.h"

namespace Tarvex {
namespace EngineCore {

class GFXParticleSystem;

class GFXParticleSystemInstance : public ObjectParticleEmitter, public KernelParticleUpdater::Client {
public:
    static constexpr uint8_t kRecordVersion = 1;
    enum StateFlag : uint32_t {
        kStatePaused = 2,
        kStateRestart = 4,
        kStateUpdating = 8,
        kStateUpdated = 16,
    };

    // The effects block's creator: a new instance without system, or null.
    static ObjectParticleEmitter* Construct();

    GFXParticleSystemInstance();
    // Waits for a pending update, frees the particles and the isosurface and
    // releases the system.
    ~GFXParticleSystemInstance() override;

    // Another system (or none) replaces the current one; one without auto
    // start stops the instance.
    void SetParticleSystem(Resource* particleSystem) override;
    void Play() override { iState.fetch_and(~uint32_t(kStatePaused), std::memory_order_acq_rel); }
    void Pause() override { iState.fetch_or(kStatePaused, std::memory_order_acq_rel); }
    // Drops the particles at once; the next frame restarts the emitter.
    void Stop() override;
    // Restarts the emitter: empty arrays, and the initially alive share unless
    // paused.
    void Reinit() override;
    // The frame protocol; true when the front array holds a particle.
    bool RunOneFrame(float frameTime, Scene* scene) override;
    // One update of the back array; the updater thread's job.
    void UpdateParticles(float dt, const Scene* scene) override;
    bool Save(File& file) const override;
    bool Load(File& file) override;
    bool SearchReferencedResources(Resource::Type type, Array<ResourceRef, kMemTagDefault>& list,
                                   bool onlyModified) const override;

    // Appends one new particle to the back array (which must have room).
    void CreateOneParticle();
    // The emission step of an update.
    void CreateSomeParticles(float dt);
    bool CreateParticleList();
    void DestroyParticleList();
    // Recomputes the box from 17 particles; faces moving inward go only the
    // share `blend` of the way.
    void UpdateBoundingBox(float blend);
    // The isosurface, when the system asks for one (true without).
    bool CreateIsosurface();
    void DestroyIsosurface();

    GFXParticleSystem* GetSystem() const;
    uint32_t GetStateFlags() const { return iState.load(std::memory_order_acquire); }
    bool IsPaused() const override { return (GetStateFlags() & kStatePaused) != 0; }
    uint16_t GetCapacity() const { return iCapacity; }
    uint16_t GetLiveCount() const { return iDisplayedParticleCount; }
    const GFXParticle* GetParticles() const { return aParticles; }
    uint16_t GetBackCount() const { return iBackCount; }
    GFXParticle* GetBackParticles() { return pBack; }
    float GetPendingTime() const { return fPendingTime; }
    const GFXParticleIsosurface& GetIsosurface() const { return oIsosurface; }

    // The fast sine of the emitter shapes, for angles in -pi..pi.
    static float FastSin(float a);
    static float FastCos(float a);

private:
    // Waits while an update is pending and not finished, unless its job is
    // gone; a job that was dropped hands the back array back.
    void WaitForUpdate();
    // Copies the public placement and factors, and the owner's transform, for
    // the next update. Main thread, with no update pending.
    void TakeSettings();
    // Takes a finished update's results into the front array.
    void TakeUpdate(float blend);
    void CopyBackToFront();
    // A position in world space through `owner` (object-space systems; null
    // leaves it as it is).
    static Vector3 ToWorld(const Vector3& p, const Transform* owner);

    // What the update reads of the public fields (see TakeSettings).
    struct Settings {
        Vector3 vTranslation;
        Quaternion qRotation;
        float fGenerationRateFactor = 1.0f;
        float fUniformScale = 1.0f;
        float fLifeTimeFactor = 1.0f;
        // pObjectTransform and its parents (Get is null without an owner).
        TransformSnapshot oOwner;
    };

    std::atomic<uint32_t> iState{0};
    Settings oSettings;
    GFXParticle* aParticles = nullptr;
    uint16_t iCapacity = 0;
    float fAccumulator = 0.0f;
    float fDelay = 0.0f;
    GFXParticle* pBack = nullptr;
    uint16_t iBackCount = 0;
    float fPendingTime = 0.0f;
    GFXParticleIsosurface oIsosurface;
};

}  // namespace EngineCore
}  // namespace Tarvex
