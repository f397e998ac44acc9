// The particle updater's push-and-run throughput against a bare ring of the
// same size under std::mutex, drained by a plain std::thread the same way
// (the job leaves the ring after it ran; the worker yields between jobs).
#include <benchmark/benchmark.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "EngineCore/LowLevel/Graphics/GFXParticleSystemUpdater.h"
#include "bench/BenchRatios.h"

using namespace Tarvex::EngineCore;

namespace {

// Hands 2000 near-empty jobs per iteration to the engine's updater, then to a hand-written ring,
// and lets each queue drain before the iteration ends. The same counting client serves as the job
// in both, so the time is spent on queueing, locking and hand-over rather than on particle work.
// Both report iterations times kJobs as items, which keeps their rates comparable.
constexpr int kJobs = 2000;

struct Counter : KernelParticleUpdater::Client {
    std::atomic<int> runs{0};
    void UpdateParticles(float, const Scene*) override { runs.fetch_add(1, std::memory_order_relaxed); }
};

void BM_ParticleUpdaterPushAndRun(benchmark::State& state) {
    GFXParticleSystemUpdater updater(true);
    Counter client;
    for (auto _ : state) {
        // Only an accepted push advances the count; a refused one is retried at once, so exactly
        // 2000 jobs go in.
        for (int pushed = 0; pushed < kJobs;)
            if (updater.Push(&client, 0.016f, nullptr)) ++pushed;
        updater.Flush();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kJobs);
}
BENCHMARK(BM_ParticleUpdaterPushAndRun)->Unit(benchmark::kMillisecond)->UseRealTime();

// The reference ring.
struct BareRing {
    static constexpr uint32_t kCapacity = 256;
    KernelParticleUpdater::Client* slots[kCapacity];
    std::atomic<uint32_t> count{0};
    uint32_t head = 0;
    std::mutex lock;
    std::atomic<bool> stop{false};
};

void BM_BareMutexRingReference(benchmark::State& state) {
    BareRing ring;
    Counter client;
    std::thread worker([&ring] {
        while (!ring.stop.load(std::memory_order_acquire)) {
            if (ring.count.load(std::memory_order_acquire) == 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            // The job runs outside the lock while its slot is still counted, so the producer
            // cannot overwrite it.
            ring.slots[ring.head]->UpdateParticles(0.016f, nullptr);
            {
                std::lock_guard<std::mutex> guard(ring.lock);
                // Head and count change under one lock because the producer derives its slot from
                // their sum: head 250 with count 10 gives slot 260 % 256 = 4, and after a pop 251
                // + 9 gives 4 again.
                ring.head = (ring.head + 1) % BareRing::kCapacity;
                ring.count.fetch_sub(1, std::memory_order_release);
            }
            std::this_thread::yield();
        }
    });
    for (auto _ : state) {
        for (int pushed = 0; pushed < kJobs;) {
            // Checking without the lock is enough: only this thread raises count, so it can only
            // fall before the write.
            if (ring.count.load(std::memory_order_acquire) >= BareRing::kCapacity) continue;
            std::lock_guard<std::mutex> guard(ring.lock);
            ring.slots[(ring.head + ring.count.load(std::memory_order_relaxed)) % BareRing::kCapacity] = &client;
            ring.count.fetch_add(1, std::memory_order_release);
            ++pushed;
        }
        // Count falls after a job has run, so zero means that all of them finished, not merely
        // that they were taken.
        while (ring.count.load(std::memory_order_acquire) != 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ring.stop.store(true);
    worker.join();
    state.SetItemsProcessed(int64_t(state.iterations()) * kJobs);
}
BENCHMARK(BM_BareMutexRingReference)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

// The ratio table's rows.
TVX_BENCH_ROW(Figure("BM_ParticleUpdaterPushAndRun", "BM_BareMutexRingReference"));
