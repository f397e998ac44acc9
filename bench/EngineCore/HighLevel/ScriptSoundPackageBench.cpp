// The cost of sound.isPlaying(o, 0) from a loop in byte code made as tvqluac
// -b makes it (lua_dump), inside one AI handler call, beside the same number
// of calls of an empty C function registered the same way and given the same
// two arguments. The object has a sound controller whose bank holds sound 0,
// playing on a device that only answers, so the call walks the whole way to
// the device query. Each run makes as many handler calls of 1000 as fill the
// minimum time. Items are calls.
#include <benchmark/benchmark.h>

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/ScriptAPI/AIScriptAPI_Sound.h"
#include "EngineCore/HighLevel/Sound/SoundBank.h"
#include "EngineCore/HighLevel/Sound/SoundController.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/KernelSoundDevice.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "bench/AIBenchObjectLoop.h"
#include "bench/AIBenchWorld.h"
#include "bench/BenchRatios.h"

namespace {

namespace TvxSoundPackageBench {

using namespace Tarvex::EngineCore;

// Every channel it hands out plays until the end of the run.
class AnsweringSoundDevice : public KernelSoundDevice {
public:
    static KernelSubsystem* Create() { return new AnsweringSoundDevice(); }
    using KernelSoundDevice::Update;
    void Update(const Vector3&, const Vector3&, const Vector3&) override {}
    void Reset() override {}
    bool IsInitialized() const override { return true; }
    int32_t PlaySound(Resource*, float, bool, float, const Vector3*, float, float, float) override { return 1; }
    bool IsChannelPlaying(int32_t c) const override { return c == 1; }
    bool IsChannelPaused(int32_t) const override { return false; }
};

class AnswerSound : public Resource {
public:
    AnswerSound() : Resource(kTypeSound) {}
    bool Load() override { return true; }
    bool Reload() override { return true; }
    bool Save() override { return false; }
};

// The kernel first, on the answering device; the bench world replaces the
// kernel's AI context afterwards. The device creator is put back at the end.
class SoundPackageBenchKernel {
public:
    SoundPackageBenchKernel() {
        Kernel& k = *Kernel::GetInstance();
        k.SetSubsystemCreator(Kernel::kSlotSoundDevice, &AnsweringSoundDevice::Create);
        k.InstallEngineSubsystems();
        k.Init(Kernel::kModePlayer);
    }
    ~SoundPackageBenchKernel() {
        Log::SetOutputFile(nullptr);
        Kernel& k = *Kernel::GetInstance();
        k.Shutdown();
        k.SetSubsystemCreator(Kernel::kSlotSoundDevice, nullptr);
    }
};

class SoundPackageBenchGame : private SoundPackageBenchKernel, public AIBenchWorld {
public:
    SoundPackageBenchGame() {
        ObjectFactory* factory = Object::GetFactory();
        object = factory ? factory->CreateObject(uint32_t(0), 0) : nullptr;
        if (!object || !object->CreateSoundController() || !SoundBank::Create(&bank)) return;
        AnswerSound* sound = new AnswerSound();
        bank->SetSound(0, sound);
        sound->Release();
        object->GetSoundController()->SetSoundBank(bank);
        object->GetSoundController()->PlaySound(0, 1.0f, true, 1.0f);
        started = loop.Start(*this, object, &oAIScriptAPI_Sound);
    }
    ~SoundPackageBenchGame() override {
        loop.Stop();
        if (object) object->Release();
        if (bank) bank->Release();
    }
    // Installs the loop of `body` and runs it once; false when it does not run.
    bool SetLoop(const char* body) { return started && loop.SetLoop(body) && loop.Run(); }

    AIBenchObjectLoop loop;
    bool started = false;
    Object* object = nullptr;
    SoundBank* bank = nullptr;
};

void BM_ScriptCallEmptyFunctionTwoArguments(benchmark::State& state) {
    SoundPackageBenchGame game;
    if (!game.SetLoop("bench.empty(o, 0)")) {
        state.SkipWithError("the loop does not run");
        return;
    }
    game.loop.Measure(state);
}

void BM_ScriptSoundIsPlaying(benchmark::State& state) {
    SoundPackageBenchGame game;
    // The sound must be found playing, or the loop measures a failed look-up.
    if (!game.SetLoop("benchPlaying = sound.isPlaying(o, 0)")) {
        state.SkipWithError("the loop does not run");
        return;
    }
    lua_State* L = game.stack.GetLuaState();
    lua_getglobal(L, "benchPlaying");
    const bool playing = lua_toboolean(L, -1) != 0;
    lua_pop(L, 1);
    if (!playing || !game.SetLoop("sound.isPlaying(o, 0)")) {
        state.SkipWithError("sound.isPlaying did not reach the playing sound");
        return;
    }
    game.loop.Measure(state);
}

BENCHMARK(BM_ScriptCallEmptyFunctionTwoArguments);
BENCHMARK(BM_ScriptSoundIsPlaying);

}  // namespace TvxSoundPackageBench

}  // namespace

// The ratio table's rows.
TVX_BENCH_ROW(AtMost("BM_ScriptSoundIsPlaying", "BM_ScriptCallEmptyFunctionTwoArguments", 3.0));
