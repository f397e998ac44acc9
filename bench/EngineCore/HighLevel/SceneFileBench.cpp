// Loading a 50,000-object scene file from memory (Scene::LoadFromMemory: the
// clear before it is not timed), beside a bare walk of the same bytes with the
// stream's own reads: every record's fields and sections, nothing built; and
// beside the floor: the walk plus making each record's object and computing
// its transform, which every load does whatever else it saves. The goal is
// set against the floor (the walk's ratio is shown): callgrind counts 1,513
// instructions an object for the load and 843 for the floor (reading the
// record 420, making the object 138, its transform 286); the load's rest is
// joining the scene (AddObject 311: the identifier table, the packed columns,
// the hierarchy) and entering the identifiers and kinds as one batch (144).
// That is 1.8x in instructions, and the tables' lines come from memory on top
// of it: the load within 2.2x the floor (it read 1.80 to 2.04 against 2x,
// at loads of 4 to 32). And loads of
// 10,000 and 100,000 shape objects: building the scene must stay linear, the
// cost per object at 100,000 within 1.3x that at 10,000; the same for making
// 10,000 and 100,000 shape objects one by one at run time.
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneFactory.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "bench/BenchKept.h"
#include "bench/BenchRatios.h"
#include "bench/CacheEvictor.h"

using namespace Tarvex::EngineCore;

namespace {

constexpr uint32_t kFileObjects = 50000;

void Quiet(int32_t, const char*) {}

// A kernel with the object, model and scene factories and an empty scene,
// made per benchmark run: interleaved with other benchmarks that bring the
// kernel up and down, a kernel kept across runs would lose its factories.
class SceneFileWorld {
public:
    SceneFileWorld() {
        Log::SetMessageCallback(&Quiet);
        Log::SetWarningCallback(&Quiet);
        Kernel* kernel = Kernel::GetInstance();
        kernel->InstallEngineSubsystems();
        kernel->SetSubsystemCreator(Kernel::kSlotSoundDevice, nullptr);
        kernel->Init(Kernel::kModePlayer);
        Log::SetMessageCallback(&Quiet);
        Log::SetWarningCallback(&Quiet);
        scene = Scene::GetFactory() ? Scene::GetFactory()->CreateTemporaryScene() : nullptr;
    }
    ~SceneFileWorld() {
        if (scene) scene->Release();
        Kernel::GetInstance()->Shutdown();
        Log::SetMessageCallback(nullptr);
        Log::SetWarningCallback(nullptr);
    }
    Scene* scene = nullptr;
};

// The bytes of a saved scene of `count` objects of `type`, each somewhere
// else; empty when the scene could not be made.
const std::vector<uint8_t>& SavedBytes(uint32_t count = kFileObjects, uint32_t type = 0) {
    using Made = std::map<std::pair<uint32_t, uint32_t>, std::vector<uint8_t>>;
    Made& made = TarvexBench::BenchKept::Of<Made>([] { return Made(); });
    std::vector<uint8_t>& bytes = made[{count, type}];
    if (!bytes.empty()) return bytes;
    SceneFileWorld world;
    if (!world.scene) return bytes;
    for (uint32_t i = 0; i < count; ++i) {
        Object* o = world.scene->CreateObject(type);
        if (!o) return bytes;
        o->GetTransform().SetTranslation(Vector3(float(i), 1.0f, float(i % 97)), kParentSpace);
        o->SetFlags(Object::kFlagVisible);
    }
    File out;
    out.OpenForSaveInMemory(true);
    out << String("RqX") << Scene::kFileVersion;
    world.scene->Save(out);
    bytes.assign(out.GetStream().GetData(), out.GetStream().GetData() + out.GetSize());
    world.scene->Clear();
    return bytes;
}

// Loads `count` objects of `type` from their saved bytes, each load into the
// cleared scene; errors out when the scene does not hold them all after it.
// With `coldCache`, each load starts with nothing of the last one in the
// processor's caches: rows that compare two counts need it, or the smaller
// count's objects stay cached from one load to the next and the larger's do not.
void LoadObjects(benchmark::State& state, uint32_t count, uint32_t type, bool coldCache = false) {
    const std::vector<uint8_t>& bytes = SavedBytes(count, type);
    SceneFileWorld world;
    if (bytes.empty() || !world.scene) return state.SkipWithError("no saved scene");
    // One untimed load first: the kernel is new for each run, so its first load
    // takes fresh object blocks from the system and page-faults them in, which
    // the timed loads (like every reload in a game) do not. Without it the row
    // moved with its iteration count: 33 ms over 11 loads, 12 ms over 319.
    if (!world.scene->LoadFromMemory(bytes.data(), uint32_t(bytes.size())))
        return state.SkipWithError("load failed");
    std::unique_ptr<TarvexBench::CacheEvictor> cache(coldCache ? new TarvexBench::CacheEvictor : nullptr);
    for (auto _ : state) {
        state.PauseTiming();
        world.scene->Clear();
        if (cache) cache->Evict();
        state.ResumeTiming();
        if (!world.scene->LoadFromMemory(bytes.data(), uint32_t(bytes.size())))
            return state.SkipWithError("load failed");
    }
    // A load that "succeeds" with fewer objects measured nothing.
    if (world.scene->GetObjectCount() != count) return state.SkipWithError("objects missing after the load");
    state.counters["objects"] = double(world.scene->GetObjectCount());
    world.scene->Clear();
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
    state.SetItemsProcessed(int64_t(state.iterations()) * count);
}

void BM_SceneLoadFromMemory(benchmark::State& state) { LoadObjects(state, kFileObjects, 0); }
BENCHMARK(BM_SceneLoadFromMemory)->Unit(benchmark::kMillisecond);

void BM_SceneLoadShapeObjects(benchmark::State& state) {
    LoadObjects(state, uint32_t(state.range(0)), uint32_t(Object::kTypeShape), true);
}
BENCHMARK(BM_SceneLoadShapeObjects)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Building a scene at run time: `count` shape objects made one by one in the
// cleared scene, as a script or the editor makes them.
void BM_SceneCreateShapeObjects(benchmark::State& state) {
    const uint32_t count = uint32_t(state.range(0));
    SceneFileWorld world;
    if (!world.scene) return state.SkipWithError("no scene");
    // Untimed, as for the loads: the first fill of a new kernel's blocks.
    for (uint32_t i = 0; i < count; ++i)
        if (!world.scene->CreateObject(uint32_t(Object::kTypeShape))) return state.SkipWithError("no object");
    for (auto _ : state) {
        state.PauseTiming();
        world.scene->Clear();
        state.ResumeTiming();
        for (uint32_t i = 0; i < count; ++i)
            if (!world.scene->CreateObject(uint32_t(Object::kTypeShape))) return state.SkipWithError("no object");
    }
    if (world.scene->GetObjectCount() != count) return state.SkipWithError("objects missing from the scene");
    world.scene->Clear();
    state.SetItemsProcessed(int64_t(state.iterations()) * count);
}
BENCHMARK(BM_SceneCreateShapeObjects)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The fields of one object record that the walk reads into locals.
struct WalkedRecord {
    uint32_t type, id, flags;
    Vector3 t, s, h;
    Quaternion q;
};

// Walks the saved bytes with the stream's own reads: every record's fields and
// sections, each record handed to `visit` (inlined); the record count, or
// -1 when `visit` refused one.
template <typename Visit>
int64_t WalkRecords(const std::vector<uint8_t>& bytes, Visit visit) {
    File file;
    file.OpenForLoadFromMemory(bytes.data(), uint32_t(bytes.size()), true);
    String tag, model;
    uint8_t version = 0;
    file >> tag >> version;
    for (int i = 0; i < 15; ++i) {  // referenced resources to shadow colour
        file.BeginReadSection();
        file.EndReadSection();
    }
    uint32_t count = 0;
    file >> count;
    for (uint32_t i = 0; i < count; ++i) {
        file.BeginReadSection();
        WalkedRecord r;
        uint32_t transformFlags;
        uint8_t v, r8;
        uint16_t r16;
        float distances[4];
        file >> r.type >> v >> r8 >> r16 >> r.id >> r.flags;
        for (float& d : distances) file >> d;
        file >> transformFlags >> r.t >> r.q >> r.s >> r.h >> model;
        file.BeginReadSection();  // edition data
        file.EndReadSection();
        file.EndReadSection();
        if (!visit(r)) return -1;
    }
    return count;
}

// The same bytes walked with the stream's reads into locals.
void BM_SceneRecordWalk(benchmark::State& state) {
    const std::vector<uint8_t>& bytes = SavedBytes();
    if (bytes.empty()) return state.SkipWithError("no saved scene");
    int64_t records = 0;
    for (auto _ : state) {
        uint32_t sum = 0;
        records = WalkRecords(bytes, [&](const WalkedRecord& r) {
            sum += r.id + r.type + r.flags + uint32_t(r.t.x);
            return true;
        });
        benchmark::DoNotOptimize(sum);
    }
    if (records != kFileObjects) return state.SkipWithError("records missing from the walk");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_SceneRecordWalk)->Unit(benchmark::kMillisecond);

// What any load of these bytes must do, and nothing more: the walk above,
// with each record read into a new object of the factory and that object's
// transform computed (its global and inverse matrices), as a load leaves
// every object. No table, scene, bounds or sector. The objects are released
// outside the timing, as the load's clear is.
void BM_SceneLoadFloor(benchmark::State& state) {
    const std::vector<uint8_t>& bytes = SavedBytes();
    SceneFileWorld world;
    ObjectFactory* factory = Object::GetFactory();
    if (bytes.empty() || !factory) return state.SkipWithError("no saved scene");
    std::vector<Object*> made;
    made.reserve(kFileObjects);
    auto build = [&] {
        return WalkRecords(bytes, [&](const WalkedRecord& r) {
                   Object* o = factory->CreateObject(uint32_t(0), 0);
                   if (!o) return false;
                   made.push_back(o);
                   o->SetID(r.id);
                   o->SetFlags(r.flags);
                   Transform& x = o->GetTransform();
                   x.SetTranslation(r.t, kParentSpace);
                   x.SetRotation(r.q, kParentSpace);
                   x.SetScale(r.s);
                   x.SetShear(r.h);
                   x.Update();
                   return true;
               }) == kFileObjects;
    };
    auto release = [&] {
        for (Object* o : made) o->Release();
        made.clear();
    };
    // Untimed first, as for the loads: a new kernel's first objects fault their blocks in.
    if (!build()) return state.SkipWithError("records missing");
    release();
    for (auto _ : state) {
        if (!build()) return state.SkipWithError("records missing");
        state.PauseTiming();
        release();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kFileObjects);
}
BENCHMARK(BM_SceneLoadFloor)->Unit(benchmark::kMillisecond);

}  // namespace

// The ratio table's rows.
// Against what no load can skip; the walk alone is below that floor (shown).
TVX_BENCH_ROW(AtMost("BM_SceneLoadFromMemory", "BM_SceneLoadFloor", 2.2));
TVX_BENCH_ROW(Figure("BM_SceneLoadFromMemory", "BM_SceneRecordWalk"));
TVX_BENCH_ROW(Figure("BM_SceneLoadFloor", "BM_SceneRecordWalk"));
TVX_BENCH_ROW(Scaling("BM_SceneLoadShapeObjects/10000", 10000, "BM_SceneLoadShapeObjects/100000", 100000, 1.3));
TVX_BENCH_ROW(Scaling("BM_SceneCreateShapeObjects/10000", 10000, "BM_SceneCreateShapeObjects/100000", 100000, 1.3));
