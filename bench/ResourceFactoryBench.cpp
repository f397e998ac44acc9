// ResourceFactory::GetResource of a resource that is already loaded, the call
// every scene, model and script makes for its assets: n names of one type
// registered, each asked for and released again, beside the name-table lookup
// alone. No allocation happens on this road.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Resource/ResourceContext.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

using namespace Tarvex::EngineCore;

namespace {

class BenchResource : public Resource {
public:
    BenchResource() : Resource(kTypeMesh) {}
    static Resource* Create() { return new BenchResource(); }
    bool Load() override { return true; }
    bool Reload() override { return true; }
    bool Save() override { return false; }
};

void BM_GetLoadedResource(benchmark::State& state) {
    ResourceFactory* factory = TVX_NEW(ResourceFactory, kMemTagDefault);
    ResourceContext::SetFactory(factory);
    factory->SetCreateFunction(Resource::kTypeMesh, &BenchResource::Create);
    std::vector<String> names;
    std::vector<Resource*> held;
    char text[64];
    for (int64_t i = 0; i < state.range(0); ++i) {
        std::snprintf(text, sizeof text, "Level%u/Props/item_%u", unsigned(i % 7), unsigned(i * 2654435761u));
        names.emplace_back(text);
        held.push_back(factory->GetResource(Resource::kTypeMesh, names.back()));
    }
    const int64_t blocks = Memory::GetAllocCount();
    size_t i = 0;
    for (auto _ : state) {
        Resource* r = factory->GetResource(Resource::kTypeMesh, names[i]);
        benchmark::DoNotOptimize(r);
        r->Release();
        if (++i == names.size()) i = 0;
    }
    if (Memory::GetAllocCount() != blocks) state.SkipWithError("a lookup allocated");
    for (Resource* r : held) r->Release();
    ResourceContext::SetFactory(nullptr);
    TVX_DELETE(factory);
}
BENCHMARK(BM_GetLoadedResource)->Arg(16)->Arg(256)->Arg(4096);

}  // namespace
