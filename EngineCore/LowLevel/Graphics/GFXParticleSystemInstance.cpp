/*
 * Simulates and shows the particles of one emitter with two arrays: the front one is displayed
 * while the next step is worked out in the back one. Each frame RunOneFrame takes over a finished
 * update, copies the front to the back, snapshots the placement into oSettings and then runs
 * UpdateParticles itself or queues it on the kernel's updater. Two bits in iState pass ownership:
 * while kStateUpdating is set without kStateUpdated, the back array, its count and oSettings
 * belong to the job. Code that frees or refills them must call WaitForUpdate first.
 */
#include "EngineCore/LowLevel/Graphics/GFXParticleSystemInstance.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Math.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/Transform.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSceneQueries.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystem.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "EngineCore/LowLevel/Resource/ResourceRef.h"

namespace Tarvex {
namespace EngineCore {

namespace {
constexpr uint32_t kInstanceMaxNameLength = 1024;
constexpr float kInstancePi = 3.14159265f;
constexpr float kInstanceEpsilon = 1e-6f;
constexpr uint32_t kBoxSamples = 16;

// Null when there is no kernel; RunOneFrame then updates on its own thread.
KernelParticleUpdater* Updater() {
    Kernel* kernel = Kernel::GetInstance();
    return kernel ? kernel->GetParticleUpdater() : nullptr;
}

// q v q^-1 for a unit quaternion.
Vector3 Turn(const Quaternion& q, const Vector3& v) {
    const Quaternion r = q * Quaternion(v.x, v.y, v.z, 0.0f) * q.GetConjugate();
    return Vector3(r.x, r.y, r.z);
}

bool IsTurned(const Quaternion& q) {
    // q and -q are the same rotation, so w is compared by magnitude: both (0,0,0,1) and (0,0,0,-1)
    // count as not turned.
    return std::fabs(q.x) >= kInstanceEpsilon || std::fabs(q.y) >= kInstanceEpsilon || std::fabs(q.z) >= kInstanceEpsilon ||
           std::fabs(std::fabs(q.w) - 1.0f) >= kInstanceEpsilon;
}

// The velocity without its part along the unit normal: the particle slides.
Vector3 Slide(const Vector3& velocity, const Vector3& normal) { return velocity - normal * velocity.Dot(normal); }

// c moves toward c2 by (c2 - c) x w / 255, per channel, in integers.
GFXColor Blend(GFXColor a, GFXColor b, float fraction) {
    // Written as a negated test so that a NaN fraction gives the first colour.
    if (!(fraction >= 1e-6f)) return a;
    if (fraction > 0.999999f) return b;
    const int32_t w = int32_t(fraction * 255.0f);
    const uint32_t av = a.GetValue(), bv = b.GetValue();
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const int32_t c = int32_t((av >> shift) & 0xFF), c2 = int32_t((bv >> shift) & 0xFF);
        // The division truncates toward zero, so the result stays between c and c2 and cannot
        // spill into the next channel. With fraction 0.5, w is 127 and a channel going from 255 to
        // 34 becomes 255 - 110 = 145.
        out |= uint32_t(c + (c2 - c) * w / 255) << shift;
    }
    return GFXColor(out);
}
}  // namespace

float GFXParticleSystemInstance::FastSin(float a) {
    // A parabola through the zeros and peaks of the sine, which the next line corrects. It holds
    // for -pi..pi only, so callers must fold their angles first. For pi/6 the parabola gives
    // 0.5556 and the correction brings it to 0.5.
    const float s1 = 1.2732395f * a - 0.4052847f * a * std::fabs(a);
    return s1 + 0.225f * (s1 * std::fabs(s1) - s1);
}

float GFXParticleSystemInstance::FastCos(float a) {
    a += kInstancePi / 2.0f;
    // The shift by a quarter turn can leave the range FastSin accepts. For a = pi it gives 3pi/2,
    // folded to -pi/2, and the result is -1.
    if (a > kInstancePi) a -= 2.0f * kInstancePi;
    return FastSin(a);
}

ObjectParticleEmitter* GFXParticleSystemInstance::Construct() { return new GFXParticleSystemInstance(); }

GFXParticleSystemInstance::GFXParticleSystemInstance() {
    vTranslation = Vector3(0.0f, 0.0f, 0.0f);
    qRotation = Quaternion(0.0f, 0.0f, 0.0f, 1.0f);
    oParticlesBox = Box(Vector3(0.0f, 0.0f, 0.0f), Vector3(0.0f, 0.0f, 0.0f));
}

GFXParticleSystemInstance::~GFXParticleSystemInstance() {
    // Waits for a pending job, so it has to come before the system is released: the job reads the
    // system's settings.
    DestroyParticleList();
    DestroyIsosurface();
    if (pParticleSystem) pParticleSystem->Release();
    pParticleSystem = nullptr;
}

GFXParticleSystem* GFXParticleSystemInstance::GetSystem() const {
    return static_cast<GFXParticleSystem*>(pParticleSystem);
}

void GFXParticleSystemInstance::SetParticleSystem(Resource* particleSystem) {
    if (particleSystem == pParticleSystem) return;
    // GetSystem casts pParticleSystem without a check and relies on this test.
    if (particleSystem && particleSystem->GetType() != Resource::kTypeParticleSystem) {
        Log::Warning(Log::kRendering, "Not a particle system resource");
        return;
    }
    if (pParticleSystem) pParticleSystem->Release();
    pParticleSystem = particleSystem;
    if (!particleSystem) return;
    particleSystem->AddRef();
    // A system without auto-start leaves the emitter stopped. The opposite case does not clear an
    // earlier pause.
    if (!GetSystem()->HasSystemFlag(GFXParticleSystem::kFlagAutoStart)) Stop();
}

void GFXParticleSystemInstance::Stop() {
    // The restart bit makes the next RunOneFrame call Reinit, which creates no particles while the
    // paused bit is set. The displayed count is zeroed here so that the particles vanish at once.
    iState.fetch_or(kStatePaused | kStateRestart, std::memory_order_acq_rel);
    iDisplayedParticleCount = 0;
}

void GFXParticleSystemInstance::WaitForUpdate() {
    for (;;) {
        const uint32_t state = iState.load(std::memory_order_acquire);
        // Nothing to wait for when no job was handed out or the job has finished. A finished job
        // keeps both bits, and its result is still there for TakeUpdate.
        if (!(state & kStateUpdating) || (state & kStateUpdated)) return;
        KernelParticleUpdater* updater = Updater();
        if (!updater || !updater->IsUpdating() || !updater->IsQueued(this)) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The job is gone without running (its updater was destroyed): the back
    // array is ours again. A job that finished set its bit before it left.
    if (!(iState.load(std::memory_order_acquire) & kStateUpdated))
        iState.fetch_and(~uint32_t(kStateUpdating), std::memory_order_acq_rel);
}

bool GFXParticleSystemInstance::CreateParticleList() {
    const GFXParticleSystem* system = GetSystem();
    const uint16_t count = system ? system->GetMaxCount() : 0;
    if (count) {
        // One block holds both arrays, front first. With a count of 128, the front is 0..127 and
        // the back is 128..255. A count of 0 allocates nothing and returns false.
        aParticles = static_cast<GFXParticle*>(
            Memory::OptimizedMalloc(sizeof(GFXParticle) * 2 * count, kMemTagDefault, __FILE__, __LINE__));
        if (!aParticles) Log::Error(Log::kNone, "Not enougth memory to allocate particles");
    }
    iCapacity = aParticles ? count : 0;
    pBack = aParticles ? aParticles + count : nullptr;
    return aParticles != nullptr;
}

void GFXParticleSystemInstance::DestroyParticleList() {
    // The job may still be writing to the back half of the block. iCapacity must also keep its
    // value until the free, which needs the allocated size.
    WaitForUpdate();
    if (aParticles) Memory::OptimizedFree(aParticles, sizeof(GFXParticle) * 2 * iCapacity);
    aParticles = nullptr;
    pBack = nullptr;
    iCapacity = 0;
    iDisplayedParticleCount = 0;
    iBackCount = 0;
    // Clears a finished but untaken result too, since the array it lived in is gone.
    iState.fetch_and(~uint32_t(kStateUpdating | kStateUpdated), std::memory_order_acq_rel);
}

bool GFXParticleSystemInstance::CreateIsosurface() {
    const GFXParticleSystem* system = GetSystem();
    // A system that needs no isosurface counts as success, so that RunOneFrame goes on to Reinit.
    if (!system || !system->HasSystemFlag(GFXParticleSystem::kFlagIsosurface)) return true;
    return oIsosurface.Create();
}

void GFXParticleSystemInstance::DestroyIsosurface() {
    // UpdateParticles writes to the isosurface from the job.
    WaitForUpdate();
    oIsosurface.Destroy();
}

Vector3 GFXParticleSystemInstance::ToWorld(const Vector3& p, const Transform* owner) {
    Vector3 world = p;
    if (owner) owner->LocalToGlobal(world, true, true, true, true);
    return world;
}

// Estimates the box from slot 0 and 16 random picks instead of visiting every particle. The stored
// box grows at once but shrinks gradually, which evens out the jumps between samples.
void GFXParticleSystemInstance::UpdateBoundingBox(float blend) {
    const GFXParticleSystem* system = GetSystem();
    // Main thread, no update pending: the owner's own transform.
    const Transform* owner =
        system && system->HasSystemFlag(GFXParticleSystem::kFlagObjectSpace) ? pObjectTransform : nullptr;
    Box box;
    const uint16_t live = aParticles ? iDisplayedParticleCount : 0;
    // With nothing alive the box shrinks to the emitter's own point, taken through the owner's
    // transform whether or not the particles live in object space.
    if (!live) {
        Vector3 at = vTranslation;
        if (pObjectTransform) pObjectTransform->LocalToGlobal(at, true, true, true, true);
        oParticlesBox = Box(at, at);
        return;
    }
    box.vMin = box.vMax = ToWorld(aParticles[0].vPosition, owner);
    for (uint32_t s = 0; s < kBoxSamples; ++s) {
        // Clamped: with one or two live particles the sample stays inside.
        float pick = Math::Rand() * float(live - 2 > 0 ? live - 2 : 0) + 1.0f;
        // With 10 live particles and a draw of 0.5, the pick is 0.5 x 8 + 1 = 5. With one live
        // particle the pick is 1, and the clamp brings it back to slot 0.
        uint32_t index = pick > 0.0f ? uint32_t(pick) : 0;
        if (index >= live) index = live - 1u;
        box.Extend(ToWorld(aParticles[index].vPosition, owner));
    }
    // True only for NaN, which would otherwise spread into the stored box. A blend of 1 adopts the
    // new box outright.
    if (!(blend == blend)) blend = 1.0f;
    for (int axis = 0; axis < 3; ++axis) {
        float& low = oParticlesBox.vMin[axis];
        float& high = oParticlesBox.vMax[axis];
        const float newLow = box.vMin[axis], newHigh = box.vMax[axis];
        // With low at 0 and a blend of 0.1, a new low of 2 moves it to 0.2, while a new low of -3
        // is taken immediately.
        low = newLow > low ? low + (newLow - low) * blend : newLow;
        high = newHigh < high ? high + (newHigh - high) * blend : newHigh;
    }
}

void GFXParticleSystemInstance::CopyBackToFront() {
    if (aParticles && iBackCount) std::memcpy(aParticles, pBack, sizeof(GFXParticle) * iBackCount);
    iDisplayedParticleCount = iBackCount;
}

void GFXParticleSystemInstance::TakeUpdate(float blend) {
    // The copy comes first because the box is measured on the front array. The bits are cleared
    // last, which frees the back array for the next update.
    CopyBackToFront();
    UpdateBoundingBox(blend);
    oIsosurface.UpdateVB();
    iState.fetch_and(~uint32_t(kStateUpdating | kStateUpdated), std::memory_order_acq_rel);
}

void GFXParticleSystemInstance::TakeSettings() {
    // The job works from this copy, so the owner can move the emitter while an update is running.
    // It must be called only when no job is pending.
    oSettings.vTranslation = vTranslation;
    oSettings.qRotation = qRotation;
    oSettings.fGenerationRateFactor = fGenerationRateFactor;
    oSettings.fUniformScale = fUniformScale;
    oSettings.fLifeTimeFactor = fLifeTimeFactor;
    if (!oSettings.oOwner.Take(pObjectTransform))
        Log::Error(Log::kNone, "Not enough memory to copy a particle emitter's object placement");
}

void GFXParticleSystemInstance::Reinit() {
    // The code below resets the back count and writes new particles into the back array, so no job
    // may be using them.
    WaitForUpdate();
    TakeSettings();
    const GFXParticleSystem* system = GetSystem();
    fAccumulator = 0.0f;
    // An emitter that starts with particles goes on creating without delay. One that starts empty
    // must first gather a random delay plus one period in fAccumulator.
    fDelay = system && system->GetInitiallyAlive() > 0 ? 0.0f : Math::Rand();
    iDisplayedParticleCount = 0;
    iBackCount = 0;
    fPendingTime = 0.0f;
    if (system && aParticles && !IsPaused()) {
        // A byte of 128 with a capacity of 128 gives 64.25, so 64 particles are alive at the
        // start.
        const uint32_t alive = uint32_t(float(system->GetInitiallyAlive()) / 255.0f * float(iCapacity));
        for (uint32_t i = 0; i < alive && iBackCount < iCapacity; ++i) CreateOneParticle();
        CopyBackToFront();
    }
    // A blend of 1 drops what is left of the old box, so it does not shrink slowly from where the
    // emitter used to be.
    UpdateBoundingBox(1.0f);
    iState.fetch_and(~uint32_t(kStateRestart), std::memory_order_acq_rel);
}

void GFXParticleSystemInstance::CreateOneParticle() {
    const GFXParticleSystem* system = GetSystem();
    // Appends at the end of the back array. It may run inside the job, so the placement comes from
    // oSettings and not from the emitter's own fields.
    if (!system || !pBack || iBackCount >= iCapacity) return;
    GFXParticle& p = pBack[iBackCount];
    const float p0 = system->GetEmitterParam(0), p1 = system->GetEmitterParam(1);
    const Vector3 e = oSettings.vTranslation;
    Vector3 position = e, direction;
    auto angle = [] { return 2.0f * kInstancePi * Math::Rand() - kInstancePi; };
    switch (system->GetEmitterType()) {
        case GFXParticleSystem::kEmitterCone: {
            // Parameter 0 is the widest angle from the -z axis and phi turns around that axis. A
            // theta of 0 gives straight -z.
            const float theta = p0 * Math::Rand(), phi = angle();
            // theta may leave -pi..pi with a large parameter: fold it back.
            const float t = std::remainder(theta, 2.0f * kInstancePi);
            direction = Vector3(FastSin(t) * FastSin(phi), FastSin(t) * FastCos(phi), -FastCos(t));
            break;
        }
        case GFXParticleSystem::kEmitterDisc:
        case GFXParticleSystem::kEmitterRing: {
            const float r = system->GetEmitterType() == GFXParticleSystem::kEmitterDisc ? p1 * Math::Rand() : p1;
            const float phi = angle();
            // Parameter 0 tilts the direction and parameter 1 is the radius. At -pi/2 the sine is
            // -1 and the cosine 0, so particles head inward to the centre in the plane of the
            // circle.
            const float t = std::remainder(p0, 2.0f * kInstancePi);
            position = e + Vector3(r * FastCos(phi), r * FastSin(phi), 0.0f);
            direction = Vector3(FastCos(phi) * FastSin(t), FastSin(phi) * FastSin(t), -FastCos(t));
            break;
        }
        case GFXParticleSystem::kEmitterSphere: {
            const float phi = angle(), lambda = angle();
            // The two angles pick a point on a sphere of radius p1 around the emitter.
            position = e + Vector3(FastCos(phi) * FastCos(lambda), FastSin(phi) * FastCos(lambda), FastSin(lambda)) * p1;
            direction = position * p0;
            break;
        }
        default:  // points, and shapes this engine does not know
            direction = Vector3(2.0f * Math::Rand() - 1.0f, 2.0f * Math::Rand() - 1.0f, 2.0f * Math::Rand() - 1.0f);
            break;
    }
    p.fAge = 0.0f;
    // The random share only shortens the life. With both bytes at 128 and a draw of 0.5, this
    // gives 0.502 x 0.749 x 255, truncated to 95. Age grows by 8 per unit of time at a life factor
    // of 1, so such a particle lasts about 11.9.
    p.iLife = uint8_t(float(system->GetLifeTime()) / 255.0f *
                      (1.0f - float(system->GetLifeTimeRandom()) / 255.0f * Math::Rand()) * 255.0f);
    p.iGravity = int8_t(float(system->GetGravity()) / 127.0f *
                        (1.0f - float(system->GetGravityRandom()) / 255.0f * Math::Rand()) * 127.0f);
    // A speed byte of 255 without spread gives the top speed of 8.
    const float speed = float(system->GetInitialSpeed()) / 255.0f *
                        (1.0f - float(system->GetInitialSpeedRandom()) / 255.0f * Math::Rand()) * 8.0f;
    const float length2 = direction.GetSquaredLength();
    // Brings the direction to unit length before applying the speed. A direction too short or not
    // finite gives a particle at rest instead of a division by zero.
    p.vVelocity = length2 > 1e-10f && std::isfinite(length2) ? direction * (speed / std::sqrt(length2))
                                                              : Vector3(0.0f, 0.0f, 0.0f);
    p.oColor = system->GetColor(0);
    // Between half and full size. The factor stays with the particle for life, so UpdateParticles
    // can recompute the size at each step and keep the proportions between particles.
    p.iSizeFactor = uint8_t((0.5f * Math::Rand() + 0.5f) * 255.0f);
    p.fSize = float(p.iSizeFactor) * system->GetSize(0) / 255.0f;
    if (float(system->GetRotationSpeed()) / 255.0f > kInstanceEpsilon) {
        p.iRotation = uint16_t(Math::Rand() * 65535.0f);
        // The spread lowers the magnitude from 127: a byte of 128 and a draw of 0.5 give 95. The
        // sign is drawn separately, so particles spin both ways.
        const int32_t magnitude =
            int32_t((1.0f - float(system->GetRotationSpeedRandom()) / 255.0f * Math::Rand()) * 127.0f);
        const float sign = 2.0f * Math::Rand() - 1.0f;
        p.iRotationSpeed = int8_t(sign > 0.0f ? magnitude : (sign < 0.0f ? -magnitude : 0));
    } else {
        p.iRotation = 0;
        p.iRotationSpeed = 0;
    }
    if (IsTurned(oSettings.qRotation)) {
        // The emitter's rotation turns the offset from its origin, hence the subtraction of e
        // before and the addition after.
        position = e + Turn(oSettings.qRotation, position - e);
        p.vVelocity = Turn(oSettings.qRotation, p.vVelocity);
    }
    const Transform* owner = oSettings.oOwner.Get();
    // World-space particles are converted once, at birth, and no longer follow the owner.
    // Object-space particles stay in the owner's space and are converted where a world position is
    // needed.
    if (owner && !system->HasSystemFlag(GFXParticleSystem::kFlagObjectSpace)) {
        owner->LocalToGlobal(position, true, true, true, true);
        owner->LocalToGlobal(p.vVelocity, false, true, false, true);
    }
    p.vPosition = position;
    ++iBackCount;
}

void GFXParticleSystemInstance::CreateSomeParticles(float dt) {
    const GFXParticleSystem* system = GetSystem();
    if (!system) return;
    const float rate = float(system->GetGenerationRate()) / 255.0f * oSettings.fGenerationRateFactor;
    if (iBackCount < iCapacity && rate > kInstanceEpsilon) {
        // The time between two particles: a rate byte of 128, a factor of 1 and a capacity of 128
        // make about 64.25 particles per unit of time, a period of about 0.0156.
        const float period = 1.0f / (rate * float(iCapacity));
        while (fAccumulator - fDelay > period && iBackCount < iCapacity) {
            CreateOneParticle();
            fAccumulator -= period;
        }
    }
    // Added after the loop, so the time of this step yields particles in the next one.
    fAccumulator += dt;
}

void GFXParticleSystemInstance::UpdateParticles(float dt, const Scene* scene) {
    // A job reads what the frame handed over with it; a call outside the frame
    // protocol runs on the owner's thread and takes it now.
    if (!(iState.load(std::memory_order_acquire) & kStateUpdating)) TakeSettings();
    const GFXParticleSystem* system = GetSystem();
    if (!system || !pBack) {
        // The bit must be set even when there was nothing to do, or the owner would go on treating
        // the job as unfinished.
        iState.fetch_or(kStateUpdated, std::memory_order_release);
        return;
    }
    // Pausing stops new particles only; those already in the back array go on ageing and moving
    // below.
    if (!(iState.load(std::memory_order_acquire) & kStatePaused)) CreateSomeParticles(dt);

    const GFXParticleSceneQueries* queries = GFXParticleSceneQueries::Get();
    float friction = float(system->GetFriction()) / 127.0f * dt * 16.0f;
    // Held to -1..1, so one long step cannot take away more than the whole velocity and reverse
    // it. A negative friction speeds particles up.
    if (friction < -1.0f) friction = -1.0f;
    if (friction > 1.0f) friction = 1.0f;
    const bool terrain = queries && system->HasSystemFlag(GFXParticleSystem::kFlagTerrainCollisions) &&
                         queries->HasTerrain(scene);
    const bool colliders = queries && system->HasSystemFlag(GFXParticleSystem::kFlagColliderCollisions) &&
                           queries->HasColliders(scene);
    const bool destroy = system->HasSystemFlag(GFXParticleSystem::kFlagDestroyOnCollision);
    const Transform* owner =
        system->HasSystemFlag(GFXParticleSystem::kFlagObjectSpace) ? oSettings.oOwner.Get() : nullptr;
    // A rotation speed byte of 128 gives 129 and 255 gives 257. Zero switches the spin off for the
    // whole system.
    const int32_t spinUnits = int32_t(system->GetRotationSpeed()) * 257 / 255;  // floor(share x 257)
    const float spinStep = dt * float(spinUnits) / 127.0f;
    const float sizeMultiplier = system->GetScale() * oSettings.fUniformScale;
    // A life factor of 2 halves the ageing, so particles live twice as long.
    const float ageStep = 8.0f * dt / oSettings.fLifeTimeFactor;
    const float t1Share = float(system->GetTime1()) / 255.0f, t2Share = float(system->GetTime2()) / 255.0f;
    const GFXColor colors[4] = {system->GetColor(0), system->GetColor(1), system->GetColor(2), system->GetColor(3)};
    const float sizes[4] = {system->GetSize(0), system->GetSize(1), system->GetSize(2), system->GetSize(3)};

    // Held for the whole loop, which therefore must not return early past the unlock below.
    if (colliders) queries->LockColliders(scene);
    // The index advances at the end of the body, and only for a particle that survived.
    for (uint32_t i = 0; i < iBackCount;) {
        GFXParticle& p = pBack[i];
        bool dead = false;
        p.fAge += ageStep;
        // The negated comparison also removes a particle whose age has become NaN.
        if (!(p.fAge <= float(p.iLife))) dead = true;

        if (!dead && colliders) {
            const Vector3 d = p.vVelocity * dt;
            const float length = d.GetLength();
            // A particle that hardly moves has no usable direction, and dividing by its length
            // would fail at zero.
            if (length > kInstanceEpsilon) {
                Vector3 origin = p.vPosition, direction = d / length, normal;
                if (owner) {
                    owner->LocalToGlobal(origin, true, true, true, true);
                    owner->LocalToGlobal(direction, false, true, false, false);
                }
                if (queries->CastColliderRay(scene, origin, direction, length, normal)) {
                    if (destroy) {
                        dead = true;
                    } else if (owner) {
                        // The normal belongs to world space, so an object-space velocity is
                        // carried there, loses its part along the normal and is carried back.
                        Vector3 velocity = p.vVelocity;
                        owner->LocalToGlobal(velocity, false, true, true, true);
                        velocity = Slide(velocity, normal);
                        owner->GlobalToLocal(velocity, false, true, true, true);
                        p.vVelocity = velocity;
                    } else {
                        // A velocity of (3, -4, 0) on a normal of (0, 1, 0) becomes (3, 0, 0).
                        p.vVelocity = Slide(p.vVelocity, normal);
                    }
                }
            }
        }
        if (!dead) {
            // Runs after the collider test, which checked this same path and may have redirected
            // the velocity.
            p.vPosition += p.vVelocity * dt;
            // A gravity of 127 changes the velocity by about 3.97 per unit of time; a positive
            // value pulls toward -y.
            if (p.iGravity) p.vVelocity.y -= float(p.iGravity) * dt / 32.0f;
            // Friction grows with age: a step value of 0.2 takes 10% of the velocity at half life
            // and almost nothing from a new particle.
            if (std::fabs(friction) > kInstanceEpsilon)
                p.vVelocity -= p.vVelocity * (p.iLife ? p.fAge / float(p.iLife) : 1.0f) * friction;
        }
        if (!dead && terrain) {
            // Tested after the move, so a particle that has just sunk below the surface is put
            // back on it in the same step.
            Vector3 world = ToWorld(p.vPosition, owner), normal;
            float height = 0.0f;
            if (queries->GetTerrainHeightAndNormal(scene, world, height, normal) && height > world.y) {
                if (destroy) {
                    dead = true;
                } else if (owner) {
                    // The terrain answers in world space: the particle is put
                    // on it there and carried back into the object's space.
                    world.y = height;
                    owner->GlobalToLocal(world, true, true, true, true);
                    p.vPosition = world;
                    Vector3 velocity = p.vVelocity;
                    owner->LocalToGlobal(velocity, false, true, true, true);
                    velocity = Slide(velocity, normal);
                    owner->GlobalToLocal(velocity, false, true, true, true);
                    p.vVelocity = velocity;
                } else {
                    p.vPosition.y = height;
                    p.vVelocity = Slide(p.vVelocity, normal);
                }
            }
        }
        if (dead) {
            // The last particle fills the gap, which makes removal cheap but does not keep the
            // order of the array.
            if (i + 1 < iBackCount) p = pBack[iBackCount - 1];
            --iBackCount;
            continue;  // the particle moved into this slot is processed next
        }

        // Colour and size over the life, in three segments.
        const float life = float(p.iLife), t1 = t1Share * life, t2 = t2Share * life;
        int first;
        float fraction;
        if (p.fAge < t1) {
            first = 0;
            fraction = p.fAge / t1;
        } else if (p.fAge >= t2) {
            first = 2;
            // With a second time byte of 255, t2 equals the life and the segment has no length, so
            // the end values apply.
            fraction = life > t2 ? (p.fAge - t2) / (life - t2) : 1.0f;
        } else {
            first = 1;
            fraction = t2 > t1 ? (p.fAge - t1) / (t2 - t1) : 1.0f;
        }
        if (!(fraction >= 0.0f)) fraction = 0.0f;
        if (fraction > 1.0f) fraction = 1.0f;
        p.oColor = Blend(colors[first], colors[first + 1], fraction);
        const float s0 = sizes[first], s1 = sizes[first + 1];
        // Halfway through the middle segment the default sizes 1.0 and 0.5 give 0.75. A size
        // factor of 191 and a multiplier of 1 then make about 0.56.
        p.fSize = float(p.iSizeFactor) * sizeMultiplier * (s0 + fraction * (s1 - s0)) / 255.0f;

        if (spinUnits) {
            // Not negative here, so truncation is the floor.
            float units = std::fabs(float(p.iRotationSpeed)) * spinStep;
            if (!(units >= 0.0f)) units = 0.0f;
            if (units > 65535.0f) units = std::fmod(std::floor(units), 65535.0f);  // whole turns change nothing
            int32_t step = int32_t(units);
            // A short frame can truncate to 0, which would hold a slow spin still.
            if (!step) step = 1;
            int32_t angle = int32_t(p.iRotation) + (p.iRotationSpeed > 0 ? step : -step);
            angle %= 65535;
            // The remainder keeps the sign of the angle: 2 minus a step of 4 gives -2, which wraps
            // to 65533.
            if (angle < 0) angle += 65535;
            p.iRotation = uint16_t(angle);
        }
        ++i;
    }
    if (colliders) queries->UnlockColliders(scene);

    if (system->HasSystemFlag(GFXParticleSystem::kFlagIsosurface))
        oIsosurface.Update(pBack, iBackCount, oParticlesBox);
    // Must stay the last access to the instance. The release order makes the finished particles
    // visible to the owner, which may copy or free the array as soon as it sees the bit.
    iState.fetch_or(kStateUpdated, std::memory_order_release);
}

bool GFXParticleSystemInstance::RunOneFrame(float frameTime, Scene* scene) {
    const GFXParticleSystem* system = GetSystem();
    if (!system) {
        DestroyParticleList();
        DestroyIsosurface();
        return false;
    }
    // A changed maximum count needs new arrays, so the emitter starts over with them. A count of 0
    // allocates nothing and comes through here each frame.
    if (!aParticles || iCapacity != system->GetMaxCount()) {
        DestroyParticleList();
        DestroyIsosurface();
        if (CreateParticleList() && CreateIsosurface()) Reinit();
        return iDisplayedParticleCount != 0;
    }
    // Checked before a finished update is taken, so that particles from before the restart are not
    // shown again.
    if (GetStateFlags() & kStateRestart) {
        Reinit();
        return iDisplayedParticleCount != 0;
    }
    uint32_t state = GetStateFlags();
    if ((state & kStateUpdating) && (state & kStateUpdated)) TakeUpdate(frameTime);
    // Time adds up over frames in which a job is still running, and the next update covers all of
    // it.
    fPendingTime += frameTime;
    state = GetStateFlags();
    if (state & kStateUpdating) {
        // A job dropped by a destroyed updater never finishes: take the back
        // array back instead of waiting for it forever.
        KernelParticleUpdater* updater = Updater();
        if (!updater || !updater->IsUpdating()) WaitForUpdate();
        state = GetStateFlags();
        if (state & kStateUpdated) TakeUpdate(frameTime);
        // The job is still at work, so the front array stays on show unchanged.
        if (GetStateFlags() & kStateUpdating) return iDisplayedParticleCount != 0;
    }
    if ((state & kStatePaused) && !iDisplayedParticleCount) {
        // Time spent stopped is dropped, or the first update after it would cover the whole pause.
        fPendingTime = 0.0f;
        return false;
    }
    // Start the next update on a copy of what is shown.
    if (iDisplayedParticleCount) std::memcpy(pBack, aParticles, sizeof(GFXParticle) * iDisplayedParticleCount);
    iBackCount = iDisplayedParticleCount;
    // The settings and the back array must be ready before the bit is set and the job pushed,
    // since the job may start at once. With the bit set, UpdateParticles does not take the
    // settings itself.
    TakeSettings();
    iState.fetch_or(kStateUpdating, std::memory_order_acq_rel);
    KernelParticleUpdater* updater = Updater();
    // Collider collisions are always worked out on this thread, as is an update when no updater
    // exists.
    const bool now = !updater || system->HasSystemFlag(GFXParticleSystem::kFlagSynchronousUpdate) ||
                     system->HasSystemFlag(GFXParticleSystem::kFlagColliderCollisions);
    if (now) {
        UpdateParticles(fPendingTime, scene);
        fPendingTime = 0.0f;
        // An update made in place is shown in the same frame; a queued one is shown in a later
        // frame.
        TakeUpdate(frameTime);
    } else if (updater->Push(this, fPendingTime, scene)) {
        fPendingTime = 0.0f;
    } else {
        // The updater refused the job, so the back array returns to the owner. fPendingTime is
        // kept and the next frame tries again with a longer step.
        iState.fetch_and(~uint32_t(kStateUpdating), std::memory_order_acq_rel);
    }
    return iDisplayedParticleCount != 0;
}

bool GFXParticleSystemInstance::Save(File& file) const {
    if (!file.BeginWriteSection()) return false;
    // Load reads these fields in the same order. An emitter without a system is stored with an
    // empty name.
    file << kRecordVersion << (pParticleSystem ? pParticleSystem->GetName() : String()) << vTranslation << qRotation;
    file.EndWriteSection();
    return true;
}

bool GFXParticleSystemInstance::Load(File& file) {
    if (!file.BeginReadSection()) return false;
    uint8_t version = 0;
    String name;
    file >> version;
    const bool named = file.GetSecureString(name, kInstanceMaxNameLength) && !file.HasError();
    Resource* system = nullptr;
    if (named && !name.IsEmpty()) {
        ResourceFactory* factory = Resource::GetFactory();
        system = factory ? factory->GetPackResource(Resource::kTypeParticleSystem, name) : nullptr;
    }
    // When the system is not found the emitter keeps the one it had. The placement is still read
    // below, but the result is false.
    if (system) {
        SetParticleSystem(system);
        system->Release();  // the instance's own reference stays
    }
    Vector3 translation;
    Quaternion rotation;
    file >> translation >> rotation;
    // The placement is assigned only if both values were read, so a short record does not leave
    // half of it changed.
    if (!file.HasError()) {
        vTranslation = translation;
        qRotation = rotation;
    } else {
        Log::Warning(Log::kLoadSave, "Particle emitter record is cut short");
    }
    file.EndReadSection();
    // SetParticleSystem may turn the resource down, so the result depends on whether it was really
    // adopted.
    return system != nullptr && pParticleSystem == system;
}

bool GFXParticleSystemInstance::SearchReferencedResources(Resource::Type type,
                                                          Array<ResourceRef, kMemTagDefault>& list,
                                                          bool onlyModified) const {
    const GFXParticleSystem* system = GetSystem();
    if (!system) return false;
    bool added = false;
    if ((type == Resource::kTypeParticleSystem || type == Resource::kTypeAll) &&
        (!onlyModified || system->HasBeenModified()))
        added = ResourceRef::AddIfNotPresent(list, ResourceRef(Resource::kTypeParticleSystem, system->GetName()));
    // Asked even when the system itself was not added: its texture may be wanted, or modified, on
    // its own.
    added |= system->SearchReferencedResources(type, list, onlyModified, false);
    return added;
}

}  // namespace EngineCore
}  // namespace Tarvex
