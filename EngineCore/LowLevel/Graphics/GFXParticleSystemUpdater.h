// GFXParticleSystemUpdater: the worker thread that advances particle emitters
// off the main thread. Emitters push one job per frame (their instance, its
// time step and scene) into a ring of 256 jobs allocated once; the thread runs
// them in push order, each without the lock, and a job leaves the ring only
// once its update has returned, so an empty ring means no update runs.
//
// Threads: the main thread pushes, flushes and asks IsQueued; the updater
// thread runs and removes jobs. The count and the head are atomics (acquire
// and release), a slot is written before the count that publishes it, and
// every change of them takes the mutex. The waits (Flush, an emitter's
// IsQueued loop) end as soon as the job is gone or the thread no longer runs,
// so dropping the queued jobs at destruction leaves no one waiting forever.
#pragma once

#include <atomic>
#include <cstdint>

#include "EngineCore/Kernel/KernelParticleUpdater.h"
#include "EngineCore/LowLevel/Core/Thread.h"

namespace Tarvex {
namespace EngineCore {

class GFXParticleSystemUpdater : public KernelParticleUpdater, public Thread {
public:
    static constexpr uint32_t kQueueCapacity = 256;
    static constexpr uint32_t kIdleMilliseconds = 1;
    static constexpr uint32_t kWaitMilliseconds = 10;

    // The creator the kernel's particle-updater slot uses (started).
    static KernelSubsystem* Create();
    // Allocates the ring (capacity 0 when that fails: every push is refused)
    // and, with `start`, starts the thread.
    explicit GFXParticleSystemUpdater(bool start = true);
    // Stops the thread after the job in progress; the queued jobs are dropped
    // without running.
    ~GFXParticleSystemUpdater() override;

    bool Push(Client* client, float dt, const Scene* scene) override;
    bool IsQueued(const Client* client) const override;
    bool IsUpdating() const override { return IsRunning(); }
    void Flush() override;
    uint32_t GetQueuedCount() const { return iCount.load(std::memory_order_acquire); }
    uint32_t GetCapacity() const { return iCapacity; }

    static void* operator new(size_t size) noexcept { return KernelSubsystem::operator new(size); }
    static void operator delete(void* block, size_t size) noexcept { KernelSubsystem::operator delete(block, size); }

protected:
    int32_t Run() override;

private:
    struct Job {
        Client* client;
        const Scene* scene;
        float dt;
    };

    Job* aJobs = nullptr;
    uint32_t iCapacity = 0;
    std::atomic<uint32_t> iCount{0};
    std::atomic<uint32_t> iHead{0};
    mutable Thread::Mutex oMutex;
};

}  // namespace EngineCore
}  // namespace Tarvex
