#include "EngineCore/LowLevel/Graphics/GFXParticleSystemUpdater.h"

#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/ThreadMutex.h"

namespace Tarvex {
namespace EngineCore {

KernelSubsystem* GFXParticleSystemUpdater::Create() { return new GFXParticleSystemUpdater(true); }

GFXParticleSystemUpdater::GFXParticleSystemUpdater(bool start) {
    aJobs = static_cast<Job*>(TVX_MALLOC(sizeof(Job) * kQueueCapacity, kMemTagDefault));
    iCapacity = aJobs ? kQueueCapacity : 0;
    if (start) Start();
}

GFXParticleSystemUpdater::~GFXParticleSystemUpdater() {
    // Woken as the worker ends (its idle pause is kIdleMilliseconds), not at a
    // kWaitMilliseconds poll: that poll was 10 ms of every shut-down.
    RequestStop();
    while (!WaitUntilStopped(kDestroyWaitMilliseconds)) {
    }
    // The queued jobs are dropped: their clients stop waiting, since the thread is gone.
    oMutex.Lock();
    iCount.store(0, std::memory_order_release);
    oMutex.Unlock();
    if (aJobs) TVX_FREE(aJobs, sizeof(Job) * kQueueCapacity);
    aJobs = nullptr;
}

bool GFXParticleSystemUpdater::Push(Client* client, float dt, const Scene* scene) {
    if (!client || iCount.load(std::memory_order_acquire) >= iCapacity) return false;
    oMutex.Lock();
    const uint32_t count = iCount.load(std::memory_order_relaxed);
    const bool room = count < iCapacity;
    if (room) {
        // The slot is written before the count that publishes it.
        aJobs[(iHead.load(std::memory_order_relaxed) + count) % iCapacity] = Job{client, scene, dt};
        iCount.store(count + 1, std::memory_order_release);
    }
    oMutex.Unlock();
    return room;
}

bool GFXParticleSystemUpdater::IsQueued(const Client* client) const {
    oMutex.Lock();
    bool queued = false;
    const uint32_t count = iCount.load(std::memory_order_relaxed), head = iHead.load(std::memory_order_relaxed);
    for (uint32_t i = 0; i < count && !queued; ++i) queued = aJobs[(head + i) % iCapacity].client == client;
    oMutex.Unlock();
    return queued;
}

void GFXParticleSystemUpdater::Flush() {
    while (IsRunning() && iCount.load(std::memory_order_acquire) != 0) Thread::Sleep(kWaitMilliseconds);
}

int32_t GFXParticleSystemUpdater::Run() {
    while (!IsStopRequested()) {
        if (iCount.load(std::memory_order_acquire) == 0) {
            Thread::Sleep(kIdleMilliseconds);
            continue;
        }
        // The head job stays queued while it runs, without the lock.
        const Job job = aJobs[iHead.load(std::memory_order_acquire)];
        job.client->UpdateParticles(job.dt, job.scene);
        oMutex.Lock();
        const uint32_t count = iCount.load(std::memory_order_relaxed);
        if (count) {
            iHead.store((iHead.load(std::memory_order_relaxed) + 1) % iCapacity, std::memory_order_release);
            iCount.store(count - 1, std::memory_order_release);
        }
        oMutex.Unlock();
        Thread::Sleep(0);
    }
    return 0;
}

}  // namespace EngineCore
}  // namespace Tarvex
