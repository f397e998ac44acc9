// SoundController::RunOneFrame over 1,000 objects playing 8 sounds each, against
// a bare loop making the same device queries over a packed array of the 8,000
// channels. The device only counts: what is measured is the controllers' walk.
#include <benchmark/benchmark.h>

#include <vector>

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Sound/SoundBank.h"
#include "EngineCore/HighLevel/Sound/SoundController.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/KernelSoundDevice.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "bench/BenchRatios.h"

using namespace Tarvex::EngineCore;

namespace {

class CountingSoundDevice : public KernelSoundDevice {
public:
    static KernelSubsystem* Create() { return new CountingSoundDevice(); }
    using KernelSoundDevice::Update;
    void Update(const Vector3&, const Vector3&, const Vector3&) override {}
    void Reset() override {}
    bool IsInitialized() const override { return true; }
    int32_t PlaySound(Resource*, float, bool, float, const Vector3*, float, float, float) override {
        return iNext++;
    }
    bool IsChannelPlaying(int32_t c) const override {
        ++iQueries;
        return c >= 0;
    }
    bool IsChannelPaused(int32_t) const override {
        ++iQueries;
        return false;
    }
    int32_t iNext = 8;
    mutable uint64_t iQueries = 0;
};

class BenchSound : public Resource {
public:
    BenchSound() : Resource(kTypeSound) {}
    bool Load() override { return true; }
    bool Reload() override { return true; }
    bool Save() override { return false; }
};

struct SoundScene {
    SoundScene() {
        Kernel& k = *Kernel::GetInstance();
        k.SetSubsystemCreator(Kernel::kSlotSoundDevice, &CountingSoundDevice::Create);
        k.InstallEngineSubsystems();
        k.Init(Kernel::kModePlayer);
        device = k.GetSoundDevice();
        SoundBank::Create(&bank);
        for (uint32_t id = 0; id < 8; ++id) {
            BenchSound* sound = new BenchSound();
            bank->SetSound(id * 3, sound);  // identifiers 0..21: dense and sparse ones
            sound->Release();
        }
        ObjectFactory* factory = Object::GetFactory();
        for (int i = 0; i < 1000; ++i) {
            Object* o = factory->CreateObject(uint32_t(0), 0u);
            o->CreateSoundController();
            o->GetSoundController()->SetSoundBank(bank);
            for (uint32_t id = 0; id < 8; ++id) {
                o->GetSoundController()->PlaySound(id * 3, 1.0f, false, 0.0f);
                channels.push_back(o->GetSoundController()->GetChannel(id * 3));
            }
            objects.push_back(o);
        }
    }
    ~SoundScene() {
        for (Object* o : objects) o->Release();
        bank->Release();
        Log::SetOutputFile(nullptr);
        Kernel::GetInstance()->Shutdown();
        // Creators survive Shutdown: the rows after this one get the engine's
        // own sound device again, not this double (whose Init fails).
        Kernel::GetInstance()->SetSubsystemCreator(Kernel::kSlotSoundDevice, nullptr);
    }
    KernelSoundDevice* device = nullptr;
    SoundBank* bank = nullptr;
    std::vector<Object*> objects;
    std::vector<int32_t> channels;
};

void BM_SoundControllerRunOneFrame(benchmark::State& state) {
    SoundScene scene;
    for (auto _ : state)
        for (Object* o : scene.objects) benchmark::DoNotOptimize(o->GetSoundController()->RunOneFrame(0.016f));
}
BENCHMARK(BM_SoundControllerRunOneFrame);

// The same queries, one per channel, over the channels packed in one array.
void BM_SoundControllerRunOneFrameBareReference(benchmark::State& state) {
    SoundScene scene;
    KernelSoundDevice* device = scene.device;
    std::vector<int32_t>& channels = scene.channels;
    for (auto _ : state) {
        for (int32_t& c : channels)
            if (c >= 0 && !device->IsChannelPlaying(c) && !device->IsChannelPaused(c)) c = -1;
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_SoundControllerRunOneFrameBareReference);

}  // namespace

// The ratio table's rows.
TVX_BENCH_ROW(Figure("BM_SoundControllerRunOneFrame", "BM_SoundControllerRunOneFrameBareReference"));
