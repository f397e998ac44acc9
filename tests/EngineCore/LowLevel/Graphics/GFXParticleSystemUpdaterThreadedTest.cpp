// The particle updater: its ring of jobs, the order they run in, Flush, and
// destruction with jobs queued; then many emitters pushing, going away while
// queued, and the updater destroyed mid-queue. Run under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "EngineCore/LowLevel/Core/Thread.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystemUpdater.h"

using namespace Tarvex::EngineCore;

namespace {

// An emitter standing in: records its updates, and waits for its jobs before
// it goes, as an emitter instance does.
struct Emitter : KernelParticleUpdater::Client {
    explicit Emitter(int id, const GFXParticleSystemUpdater* updater = nullptr) : id(id), updater(updater) {}
    ~Emitter() override {
        if (updater)
            while (updater->IsQueued(this) && updater->IsUpdating()) Thread::Sleep(1);
    }
    void UpdateParticles(float dt, const Scene*) override {
        entered.store(true);
        if (hold) while (hold->load()) std::this_thread::yield();
        if (sleepMilliseconds) std::this_thread::sleep_for(std::chrono::milliseconds(sleepMilliseconds));
        if (log) {
            std::lock_guard<std::mutex> lock(*logLock);
            log->push_back(id);
        }
        updates.fetch_add(1);
        done.store(true);
    }
    int id;
    const GFXParticleSystemUpdater* updater;
    std::atomic<bool>* hold = nullptr;
    int sleepMilliseconds = 0;
    std::vector<int>* log = nullptr;
    std::mutex* logLock = nullptr;
    std::atomic<int> updates{0};
    std::atomic<bool> done{false};
    std::atomic<bool> entered{false};
};

template <typename Condition>
bool WaitFor(Condition condition, double seconds = 10.0) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::yield();
    }
    return true;
}

}  // namespace

TEST(ParticleUpdaterThreaded, TheRingFillsAt256) {
    auto updater = std::make_unique<GFXParticleSystemUpdater>(false);
    Emitter e(0);
    for (uint32_t i = 0; i < GFXParticleSystemUpdater::kQueueCapacity; ++i) ASSERT_TRUE(updater->Push(&e, 0.01f, nullptr));
    EXPECT_FALSE(updater->Push(&e, 0.01f, nullptr));
    EXPECT_FALSE(updater->Push(nullptr, 0.01f, nullptr));
    EXPECT_TRUE(updater->IsQueued(&e));
    // Without a running thread Flush returns at once, and destruction drops the jobs.
    updater->Flush();
    updater.reset();
    EXPECT_EQ(e.updates.load(), 0);
}

TEST(ParticleUpdaterThreaded, JobsRunInPushOrderAcrossTheWrap) {
    GFXParticleSystemUpdater updater(true);
    std::vector<int> log;
    std::mutex logLock;
    std::vector<std::unique_ptr<Emitter>> emitters;
    for (int i = 0; i < 300; ++i) {
        emitters.push_back(std::make_unique<Emitter>(i, &updater));
        emitters.back()->log = &log;
        emitters.back()->logLock = &logLock;
    }
    std::atomic<bool> hold{true};
    emitters[0]->hold = &hold;
    // The first job holds the thread: 255 more fill the ring behind it.
    int pushed = 0;
    while (pushed < 256) ASSERT_TRUE(updater.Push(emitters[pushed++].get(), 0.01f, nullptr));
    EXPECT_FALSE(updater.Push(emitters[pushed].get(), 0.01f, nullptr));
    hold.store(false);
    while (pushed < 300)
        if (updater.Push(emitters[pushed].get(), 0.01f, nullptr)) ++pushed;
    updater.Flush();
    ASSERT_EQ(log.size(), 300u);
    for (int i = 0; i < 300; ++i) EXPECT_EQ(log[i], i);
}

TEST(ParticleUpdaterThreaded, FlushWaitsForTheLastUpdate) {
    GFXParticleSystemUpdater updater(true);
    ASSERT_TRUE(WaitFor([&] { return updater.IsRunning(); }));
    const auto start = std::chrono::steady_clock::now();
    updater.Flush();  // empty: at once
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
    Emitter slow(1, &updater), last(2, &updater);
    slow.sleepMilliseconds = 30;
    last.sleepMilliseconds = 30;
    ASSERT_TRUE(updater.Push(&slow, 0.02f, nullptr));
    ASSERT_TRUE(updater.Push(&last, 0.02f, nullptr));
    updater.Flush();
    EXPECT_TRUE(last.done.load());
    EXPECT_EQ(updater.GetQueuedCount(), 0u);
    EXPECT_FALSE(updater.IsQueued(&last));
}

TEST(ParticleUpdaterThreaded, DestructionStopsAfterTheJobInProgress) {
    auto updater = std::make_unique<GFXParticleSystemUpdater>(true);
    std::atomic<bool> hold{true};
    Emitter first(0), rest(1);
    first.hold = &hold;
    ASSERT_TRUE(updater->Push(&first, 0.01f, nullptr));
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(updater->Push(&rest, 0.01f, nullptr));
    ASSERT_TRUE(WaitFor([&] { return first.entered.load(); }));  // the first job is in progress
    // The job ends once the destruction has asked the worker to stop (the
    // destructor cannot finish before then: it waits for the job).
    const GFXParticleSystemUpdater* dying = updater.get();
    std::thread release([&] {
        WaitFor([&] { return dying->IsStopRequested(); });
        hold.store(false);
    });
    updater.reset();
    release.join();
    EXPECT_EQ(first.updates.load(), 1);
    EXPECT_EQ(rest.updates.load(), 0);  // discarded
}

TEST(ParticleUpdaterThreaded, ManyEmittersComeAndGo) {
    auto updater = std::make_unique<GFXParticleSystemUpdater>(true);
    std::vector<std::unique_ptr<Emitter>> emitters;
    for (int i = 0; i < 50; ++i) emitters.push_back(std::make_unique<Emitter>(i, updater.get()));
    uint32_t x = 1;
    int pushed = 0;
    while (pushed < 10000) {
        x = x * 1664525u + 1013904223u;
        const size_t i = (x >> 8) % emitters.size();
        if (updater->Push(emitters[i].get(), 0.016f, nullptr)) ++pushed;
        // Now and then an emitter goes while its jobs are queued, and a new one comes.
        if ((x >> 20) % 97 == 0) emitters[i] = std::make_unique<Emitter>(int(i), updater.get());
        if (pushed == 9000) {
            // The updater goes mid-queue: the waits end with its thread.
            std::thread destroy([&] { updater.reset(); });
            destroy.join();
            for (auto& e : emitters) e->updater = nullptr;  // its thread is gone: nothing to wait for
            updater = std::make_unique<GFXParticleSystemUpdater>(true);
            for (auto& e : emitters) e = std::make_unique<Emitter>(e->id, updater.get());
            ++pushed;
        }
    }
    updater->Flush();
    EXPECT_EQ(updater->GetQueuedCount(), 0u);
    emitters.clear();
}
