// Moving projectors: Object::Update(true) on 1,000 projector objects (the
// transform, the frustum rebuilt from the inverse global matrix, the box of
// the eight frustum corners) against the same update of 1,000 cameras, whose
// update also rebuilds a frustum (the reference).
#include <benchmark/benchmark.h>

#include <vector>

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Object/ObjectProjectorAttributes.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "bench/BenchRatios.h"

using namespace Tarvex::EngineCore;

namespace {

struct Field {
    explicit Field(uint32_t type) {
        Kernel& k = *Kernel::GetInstance();
        k.InstallEngineSubsystems();
        k.Init(Kernel::kModePlayer);
        ObjectFactory* factory = Object::GetFactory();
        if (!factory) return;
        for (int i = 0; i < 1000; ++i) {
            Object* o = factory->CreateObject(type, 0);
            if (!o) break;
            if (ObjectProjectorAttributes* p = o->GetProjectorAttributes()) p->UpdateProjectionMatrix();
            objects.push_back(o);
        }
    }
    ~Field() {
        for (Object* o : objects) o->Release();
        Log::SetOutputFile(nullptr);
        Kernel::GetInstance()->Shutdown();
    }
    void Run(benchmark::State& state) {
        float step = 0.0f;
        for (auto _ : state) {
            step += 0.01f;
            for (size_t i = 0; i < objects.size(); ++i) {
                objects[i]->GetTransform().SetTranslation(Vector3(float(i), step, 0.0f), kParentSpace);
                objects[i]->Update(false);
            }
            benchmark::DoNotOptimize(objects.back()->GetBoundingBox());
        }
        state.SetItemsProcessed(state.iterations() * int64_t(objects.size()));
    }
    std::vector<Object*> objects;
};

void BM_ObjectProjectorMoveUpdate(benchmark::State& state) {
    Field field(Object::kTypeProjector);
    field.Run(state);
}
BENCHMARK(BM_ObjectProjectorMoveUpdate);

void BM_ObjectCameraMoveUpdateReference(benchmark::State& state) {
    Field field(Object::kTypeCamera);
    field.Run(state);
}
BENCHMARK(BM_ObjectCameraMoveUpdateReference);

}  // namespace

// The ratio table's rows.
TVX_BENCH_ROW(Figure("BM_ObjectProjectorMoveUpdate", "BM_ObjectCameraMoveUpdateReference"));
