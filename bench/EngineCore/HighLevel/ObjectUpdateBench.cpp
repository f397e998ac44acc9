// Object::Update over a static hierarchy of 10,010 objects (10 groups of 10
// groups of 99 members) against a bare recursive walk that reads the same
// transform and state bits, and the forced update of the whole hierarchy.
#include <benchmark/benchmark.h>

#include <vector>

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Object/ObjectGroupAttributes.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "bench/BenchRatios.h"

using namespace Tarvex::EngineCore;

namespace {

// Builds a settled tree of grouped objects and times walks over it from its top-level groups.
// Hierarchy starts the kernel, creates the objects and keeps the top groups in roots; its
// destructor releases those before it shuts the kernel down. Each benchmark makes its own
// Hierarchy ahead of the timed loop, skips when roots is empty because there was no factory, and
// ORs the walk results into a value given to DoNotOptimize, so the work is not discarded.
struct Hierarchy {
    Hierarchy() {
        Kernel& k = *Kernel::GetInstance();
        k.InstallEngineSubsystems();
        k.Init(Kernel::kModePlayer);
        ObjectFactory* factory = Object::GetFactory();
        if (!factory) return;
        for (int a = 0; a < 10; ++a) {
            Object* top = factory->CreateObject(uint32_t(Object::kTypeGroup), 0);
            top->GetTransform().SetTranslation(Vector3(float(a) * 10.0f, 0, 0), kParentSpace);
            for (int b = 0; b < 10; ++b) {
                Object* middle = factory->CreateObject(uint32_t(Object::kTypeGroup), 0);
                middle->GetTransform().SetTranslation(Vector3(0, float(b), 0), kParentSpace);
                top->GetGroupAttributes()->AddSubObject(middle, false);
                // Drops the creation reference once the group has the child, so the tree below
                // hangs on its groups alone. Only top keeps its reference, which roots carries to
                // the destructor.
                middle->Release();
                for (int c = 0; c < 99; ++c) {
                    Object* leaf = factory->CreateObject(uint32_t(0), 0);
                    leaf->GetTransform().SetTranslation(Vector3(0, 0, float(c)), kParentSpace);
                    middle->GetGroupAttributes()->AddSubObject(leaf, false);
                    leaf->Release();
                }
            }
            // Settles the new translations before any timing, so the static walks start with
            // nothing left to recompute.
            top->Update(true);
            roots.push_back(top);
        }
    }
    ~Hierarchy() {
        for (Object* o : roots) o->Release();
        Log::SetOutputFile(nullptr);
        Kernel::GetInstance()->Shutdown();
    }
    std::vector<Object*> roots;
};

// Reads what Update reads to find that nothing changed, and nothing else.
bool BareWalk(Object* o) {
    bool changed = !o->GetTransform().IsUpToDate();
    if (o->HasType(Object::kTypeGroup)) {
        // The cast is unchecked and relies on the HasType test above it.
        const auto* group = static_cast<const ObjectGroupAttributes*>(o->GetAttributesAt(1));
        // The |= evaluates its right side even when changed is already true, so the walk goes on
        // through the remaining children instead of stopping at the first change.
        for (uint32_t i = 0; i < group->GetSubObjectCount(); ++i) changed |= BareWalk(group->GetSubObjectAt(i));
    }
    changed |= (o->GetRuntimeState() & Object::kStateBoundsOutOfDate) != 0;
    return changed;
}

// From the inside out: 1 + 99 = 100 for a middle group with its leaves, 1 + 10 * 100 = 1,001 for a
// top group, and ten of those make 10,010.
constexpr int64_t kUpdateObjects = 10 * (1 + 10 * (1 + 99));

void BM_ObjectUpdateStatic(benchmark::State& state) {
    Hierarchy h;
    if (h.roots.empty()) return state.SkipWithError("no object factory");
    for (auto _ : state) {
        bool changed = false;
        for (Object* o : h.roots) changed |= o->Update(false);
        benchmark::DoNotOptimize(changed);
    }
    state.SetItemsProcessed(state.iterations() * kUpdateObjects);
}
BENCHMARK(BM_ObjectUpdateStatic);

void BM_ObjectUpdateStaticBareWalkReference(benchmark::State& state) {
    Hierarchy h;
    if (h.roots.empty()) return state.SkipWithError("no object factory");
    for (auto _ : state) {
        bool changed = false;
        for (Object* o : h.roots) changed |= BareWalk(o);
        benchmark::DoNotOptimize(changed);
    }
    state.SetItemsProcessed(state.iterations() * kUpdateObjects);
}
BENCHMARK(BM_ObjectUpdateStaticBareWalkReference);

// Every transform recomputed, every block told, every box rebuilt.
void BM_ObjectUpdateAllDirty(benchmark::State& state) {
    Hierarchy h;
    if (h.roots.empty()) return state.SkipWithError("no object factory");
    for (auto _ : state) {
        bool changed = false;
        // Passing true repeats the full work in each iteration, although nothing moves between
        // them.
        for (Object* o : h.roots) changed |= o->Update(true);
        benchmark::DoNotOptimize(changed);
    }
    state.SetItemsProcessed(state.iterations() * kUpdateObjects);
}
BENCHMARK(BM_ObjectUpdateAllDirty);

}  // namespace

// The ratio table's rows.
TVX_BENCH_ROW(Figure("BM_ObjectUpdateStatic", "BM_ObjectUpdateStaticBareWalkReference"));
