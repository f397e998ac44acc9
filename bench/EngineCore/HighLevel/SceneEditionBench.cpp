// The overlay's walk over the editor selection: 10,000 selected objects visited
// with GetFirstSelectedObject and GetNextSelectedObject (every type, then
// shapes only), against a plain walk over an array of the same pointers doing
// the same type test. The goal is at most twice the plain walk.
// The walk over every type is held against its floor instead: a step of such
// a walk hands back the last answer, so it must check that answer against
// where it stands, check the end, read the next pointer and move its cursor:
// the floor does that and nothing more, over a plain array. callgrind: the
// engine's step is 12 instructions (the type test, the answer checked against
// the list, the cursor stored), the floor's 7 (the compiler sees that the
// entry under its cursor is the answer it just handed out) and the plain
// loop's 10 (its pointer forced into a register, the type tested); the plain
// loop keeps no cursor and checks nothing, so it is shown, not held to.
// Goal: at most 2x the floor.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "EngineCore/EditionLevel/Scene/SceneEditionManager.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneFactory.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "bench/BenchRatios.h"

using namespace Tarvex::EngineCore;

namespace {

constexpr int kEditionObjects = 10000;

// An editor-mode kernel and one scene of selected objects, one in four a shape;
// made per benchmark run, so that interleaved benchmarks bringing the kernel up
// and down never leave it dangling.
struct EditedWorld {
    EditedWorld() {
        Kernel& k = *Kernel::GetInstance();
        Log::SetOutputFile(nullptr);
        k.InstallEngineSubsystems();
        k.Init(Kernel::kModeEditor);
        SceneFactory* factory = Scene::GetFactory();
        scene = factory ? factory->GetScene("EditedBench") : nullptr;
        manager = scene ? scene->GetEditionManager() : nullptr;
        if (!manager) return;
        manager->SetGroupMode(SceneEditionManager::kGroupEach);
        for (int i = 0; i < kEditionObjects; ++i) {
            Object* o = scene->CreateObject(i % 4 == 0 ? uint32_t(Object::kTypeShape) : 0u);
            manager->ToggleObjectSelection(o);
            plain.push_back(o);
        }
    }
    ~EditedWorld() {
        if (scene) scene->Release();
        Kernel::GetInstance()->Shutdown();
    }
    Scene* scene = nullptr;
    SceneEditionManager* manager = nullptr;
    std::vector<Object*> plain;
};

void BM_SelectionWalk(benchmark::State& state) {
    EditedWorld w;
    const uint32_t type = uint32_t(state.range(0));
    if (!w.manager || w.manager->GetSelectedObjectCount() != kEditionObjects) {
        state.SkipWithError("no editor scene");
        return;
    }
    // The overlay walks through a reference it holds, as here.
    SceneEditionManager& manager = *w.manager;
    for (auto _ : state) {
        uint32_t n = 0;
        for (Object* o = manager.GetFirstSelectedObject(type, false); o;
             o = manager.GetNextSelectedObject(o, type, false))
            ++n;
        benchmark::DoNotOptimize(n);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kEditionObjects);
}

void BM_SelectionWalkReference(benchmark::State& state) {
    EditedWorld w;
    const uint32_t type = uint32_t(state.range(0));
    for (auto _ : state) {
        uint32_t n = 0;
        for (Object* o : w.plain) {
            // Visited one by one, as the overlay does: each pointer read into a
            // register, as the engine walk hands each one out. DoNotOptimize
            // lets GCC name the array slot in place, and the walk over every
            // type then read no pointer at all (a bare count to 10,000).
            asm volatile("" : "+r"(o));
            if (type == Object::kTypeAll || (o->GetType() & type)) ++n;
        }
        benchmark::DoNotOptimize(n);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kEditionObjects);
}

// The floor of the walk over every type: the same steps with a cursor kept
// over a plain array, each step checking the object handed back.
struct PlainCursor {
    Object* First() {
        at = 0;
        return n ? items[0] : nullptr;
    }
    Object* Next(const Object* object) {
        if (at + 1 >= n || items[at] != object) return nullptr;
        return items[++at];
    }
    Object* const* items;
    size_t n;
    size_t at;
};

void BM_SelectionWalkFloor(benchmark::State& state) {
    EditedWorld w;
    // Kept in the heap, as the manager's cursor is: its stores are real.
    std::unique_ptr<PlainCursor> cursor(new PlainCursor{w.plain.data(), w.plain.size(), 0});
    PlainCursor& walk = *cursor;
    for (auto _ : state) {
        uint32_t n = 0;
        for (Object* o = walk.First(); o; o = walk.Next(o)) ++n;
        benchmark::DoNotOptimize(n);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kEditionObjects);
}

}  // namespace

BENCHMARK(BM_SelectionWalk)->Arg(Object::kTypeAll)->Arg(Object::kTypeShape);
BENCHMARK(BM_SelectionWalkReference)->Arg(Object::kTypeAll)->Arg(Object::kTypeShape);
BENCHMARK(BM_SelectionWalkFloor);

// The ratio table's rows.
TVX_BENCH_ROW(AtMost("BM_SelectionWalk/2147483647", "BM_SelectionWalkFloor", 2.0));
TVX_BENCH_ROW(Figure("BM_SelectionWalk/2147483647", "BM_SelectionWalkReference/2147483647"));
TVX_BENCH_ROW(AtMost("BM_SelectionWalk/16", "BM_SelectionWalkReference/16", 2.0));
