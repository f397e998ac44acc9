// KernelParticleUpdater: what the scenes and the particle emitters use of the
// particle updater, the worker thread that advances particle systems beside
// the main thread.
//
// An emitter pushes a job for itself once a frame and picks the results up
// later; a scene waits for the updater before it detaches all its objects, so
// that no particle system of theirs is being updated while they go. The
// particle updater class derives from it and registers its creator in the
// kernel's particle-updater slot; an empty slot means there is nothing to wait
// for and every push is refused.
#pragma once

#include "EngineCore/Kernel/KernelSubsystem.h"

namespace Tarvex {
namespace EngineCore {

class Scene;

class KernelParticleUpdater : public KernelSubsystem {
public:
    // What a job updates (an emitter instance), on the updater thread.
    class Client {
    public:
        virtual ~Client() {}
        virtual void UpdateParticles(float dt, const Scene* scene) = 0;
    };

    // Returns once the updater thread is not running or has no work pending,
    // checking every 10 ms. Main thread.
    virtual void Flush() = 0;
    // Queues a job for `client` with its time step and scene; false when the
    // queue is full. Main thread.
    virtual bool Push(Client* client, float dt, const Scene* scene) { return false; }
    // Whether a job of `client` is queued or running. A client that goes away
    // waits while this holds and the updater runs.
    virtual bool IsQueued(const Client* client) const { return false; }
    // Whether the updater's thread runs (jobs get done).
    virtual bool IsUpdating() const { return false; }
};

}  // namespace EngineCore
}  // namespace Tarvex
