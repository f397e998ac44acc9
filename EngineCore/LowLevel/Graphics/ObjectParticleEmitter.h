// ObjectParticleEmitter: a running particle emitter attached to an object, as
// the effects block drives it.
//
// The graphics resources' particle system instance class implements it
// (beside which it lives, below the block that drives it) and registers a
// creator with SetCreator; until one is registered no emitter can be made and
// the effects block skips emitter records (with a warning). The fields below
// are the ones the block and the scripts read and write; the emitter keeps the
// particle system's reference. Play, Pause and Stop only change state flags
// (safe while the emitter's updater works): a stopped emitter is paused and
// starts again from empty after Play. Emitters live in the counted heap and
// are destroyed through the virtual destructor.
// Main thread only (the emitter may hand work to its own updater thread).
#pragma once

#include <cstddef>
#include <cstdint>

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Box.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "EngineCore/LowLevel/Core/Vector3.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderable.h"
#include "EngineCore/LowLevel/Resource/Resource.h"
#include "EngineCore/LowLevel/Resource/ResourceRef.h"

namespace Tarvex {
namespace EngineCore {

class File;
class Scene;
class Transform;

class ObjectParticleEmitter : public GFXRenderable {
public:
    // Makes a new empty emitter, or answers null when memory runs out.
    using Creator = ObjectParticleEmitter* (*)();

    // Null empties the slot.
    static void SetCreator(Creator creator);
    static Creator GetCreator();
    // A new empty emitter; null without a creator or memory.
    static ObjectParticleEmitter* Create();

    // The particle system resource (type 14), or null.
    Resource* GetParticleSystem() const { return pParticleSystem; }
    // Gives the emitter its particle system, keeping one reference.
    virtual void SetParticleSystem(Resource* particleSystem) = 0;
    // Resets the particles to their starting state.
    virtual void Reinit() = 0;
    // Advances one frame; true when there are particles to show.
    virtual bool RunOneFrame(float frameTime, Scene* scene) = 0;
    // The emitter record: one section with a version byte, the particle
    // system's name, the translation and the rotation. Save is false only when
    // the section cannot be begun; Load always consumes the section and is true
    // only when the named particle system was found.
    virtual bool Save(File& file) const = 0;
    virtual bool Load(File& file) = 0;
    // Adds the particle system and its own references; false without one.
    virtual bool SearchReferencedResources(Resource::Type type, Array<ResourceRef, kMemTagDefault>& list,
                                           bool onlyModified) const = 0;

    // Clears the paused state.
    virtual void Play() = 0;
    virtual void Pause() = 0;
    // Pauses and drops every particle; the next frame restarts the emitter.
    virtual void Stop() = 0;
    virtual bool IsPaused() const = 0;
    bool IsPlaying() const { return !IsPaused(); }

    // The owning object's transform, through which the emitter places itself.
    // The main thread reads it; an update on the updater thread reads the copy
    // the frame handed over with its job.
    Transform* pObjectTransform = nullptr;
    // Relative to the object, in its local space.
    Vector3 vTranslation;
    Quaternion qRotation;
    uint16_t iDisplayedParticleCount = 0;
    // Multiplies the particle system's generation rate (0..1).
    float fGenerationRateFactor = 1.0f;
    // Multiplies the particle system's particle size (0 and above).
    float fUniformScale = 1.0f;
    // Divides the particles' ageing (0.0001 and above): 2 lives twice as long.
    float fLifeTimeFactor = 1.0f;
    // The box of the particles, global, kept current while the emitter runs.
    Box oParticlesBox;

    static void* operator new(size_t size) noexcept {
        return Memory::OptimizedMalloc(size, kMemTagDefault, __FILE__, __LINE__);
    }
    static void operator delete(void* block, size_t size) noexcept { Memory::OptimizedFree(block, size); }
    static void* operator new[](size_t) = delete;
    static void operator delete[](void*) = delete;

protected:
    Resource* pParticleSystem = nullptr;
};

}  // namespace EngineCore
}  // namespace Tarvex
