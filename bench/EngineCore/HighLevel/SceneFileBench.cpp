// Loading a 50,000-object scene file from memory (Scene::LoadFromMemory: the
// clear before it is not timed), beside a bare walk of the same bytes with the
// stream's own reads: every record's fields and sections, nothing built.
// Goal: the load within 3x the walk, and at least 100 MB/s.
#include <benchmark/benchmark.h>

#include <vector>

#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneFactory.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"

using namespace Tarvex::EngineCore;

namespace {

constexpr uint32_t kFileObjects = 50000;

void Quiet(int32_t, const char*) {}

// A kernel with the object, model and scene factories, and the bytes of a
// saved scene of kFileObjects plain objects, each somewhere else.
class SavedScene {
public:
    SavedScene() {
        Log::SetMessageCallback(&Quiet);
        Log::SetWarningCallback(&Quiet);
        Kernel* kernel = Kernel::GetInstance();
        kernel->InstallEngineSubsystems();
        kernel->SetSubsystemCreator(Kernel::kSlotSoundDevice, nullptr);
        kernel->Init(Kernel::kModePlayer);
        Log::SetMessageCallback(&Quiet);
        Log::SetWarningCallback(&Quiet);
        scene = Scene::GetFactory()->CreateTemporaryScene();
        for (uint32_t i = 0; i < kFileObjects; ++i) {
            Object* o = scene->CreateObject(uint32_t(0));
            o->GetTransform().SetTranslation(Vector3(float(i), 1.0f, float(i % 97)), kParentSpace);
            o->SetFlags(Object::kFlagVisible);
        }
        File out;
        out.OpenForSaveInMemory(true);
        out << String("RqX") << Scene::kFileVersion;
        scene->Save(out);
        bytes.assign(out.GetStream().GetData(), out.GetStream().GetData() + out.GetSize());
        scene->Clear();
    }
    ~SavedScene() {
        scene->Release();
        Kernel::GetInstance()->Shutdown();
        Log::SetMessageCallback(nullptr);
        Log::SetWarningCallback(nullptr);
    }
    Scene* scene = nullptr;
    std::vector<uint8_t> bytes;
};

SavedScene& Saved() {
    static SavedScene saved;
    return saved;
}

void BM_SceneLoadFromMemory(benchmark::State& state) {
    SavedScene& saved = Saved();
    for (auto _ : state) {
        state.PauseTiming();
        saved.scene->Clear();
        state.ResumeTiming();
        benchmark::DoNotOptimize(saved.scene->LoadFromMemory(saved.bytes.data(), uint32_t(saved.bytes.size())));
    }
    state.counters["objects"] = double(saved.scene->GetObjectCount());
    saved.scene->Clear();
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(saved.bytes.size()));
}
BENCHMARK(BM_SceneLoadFromMemory)->Unit(benchmark::kMillisecond);

// The same bytes walked with the stream's reads into locals.
void BM_SceneRecordWalk(benchmark::State& state) {
    SavedScene& saved = Saved();
    for (auto _ : state) {
        File file;
        file.OpenForLoadFromMemory(saved.bytes.data(), uint32_t(saved.bytes.size()), true);
        String tag, model;
        uint8_t version = 0;
        file >> tag >> version;
        for (int i = 0; i < 15; ++i) {  // referenced resources to shadow colour
            file.BeginReadSection();
            file.EndReadSection();
        }
        uint32_t count = 0, sum = 0;
        file >> count;
        for (uint32_t i = 0; i < count; ++i) {
            file.BeginReadSection();
            uint32_t type, id, flags, transformFlags;
            uint8_t v, r8;
            uint16_t r16;
            float distances[4];
            Vector3 t, s, h;
            Quaternion q;
            file >> type >> v >> r8 >> r16 >> id >> flags;
            for (float& d : distances) file >> d;
            file >> transformFlags >> t >> q >> s >> h >> model;
            file.BeginReadSection();  // edition data
            file.EndReadSection();
            sum += id + type + flags + uint32_t(t.x);
            file.EndReadSection();
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(saved.bytes.size()));
}
BENCHMARK(BM_SceneRecordWalk)->Unit(benchmark::kMillisecond);

}  // namespace
