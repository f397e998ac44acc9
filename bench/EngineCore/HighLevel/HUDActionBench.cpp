// HUD actions: one frame step of 1,000 running actions, each fading one
// component along a linear curve, against a plain loop that applies the same
// factor to the same components. HeapAllocations counts engine allocations
// per steady frame (it must stay 0). Goal: at most 2x the plain loop.
#include <benchmark/benchmark.h>

#include <vector>

#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "bench/BenchRatios.h"

namespace {

namespace HUDActionBenchNS = Tarvex::EngineCore;

constexpr int kHUDActionBenchCount = 1000;
constexpr float kHUDActionBenchFrame = 0.001f;
// Long enough that no fade completes during a run.
constexpr float kHUDActionBenchMilliseconds = 1.0e9f;

HUDActionBenchNS::HUDTree* HUDActionBenchTree(std::vector<HUDActionBenchNS::HUDElement*>& elements) {
    auto* tree = new HUDActionBenchNS::HUDTree();
    for (int i = 0; i < kHUDActionBenchCount; ++i) {
        HUDActionBenchNS::HUDElement* e = tree->CreateElement(HUDActionBenchNS::HUDElement::kTypeLabel, nullptr);
        e->SetOpacity(0);
        elements.push_back(e);
        HUDActionBenchNS::HUDAction* a = tree->CreateAction(nullptr);
        a->BeginCommand(HUDActionBenchNS::HUDAction::kCommandTypeInterpolateOpacity);
        a->PushReferenceArgument(HUDActionBenchNS::HUDReference::To(e));
        a->PushNumberArgument(255.0f);
        a->PushNumberArgument(1.0f);
        a->PushNumberArgument(kHUDActionBenchMilliseconds);
        a->EndCommand();
        tree->CallAction(a);
    }
    tree->RunOneFrame(kHUDActionBenchFrame);  // the first frame may size the lists
    return tree;
}

void BM_HUDActionFrameStep(benchmark::State& state) {
    std::vector<HUDActionBenchNS::HUDElement*> elements;
    HUDActionBenchNS::HUDTree* tree = HUDActionBenchTree(elements);
    int64_t allocations = 0;
    for (auto _ : state) {
        const int64_t before = HUDActionBenchNS::Memory::GetAllocCount();
        tree->RunOneFrame(kHUDActionBenchFrame);
        allocations += HUDActionBenchNS::Memory::GetAllocCount() - before;
    }
    state.counters["HeapAllocations"] = double(allocations) / double(state.iterations());
    state.counters["Running"] = double(tree->GetRunningActions().GetCount());
    tree->Release();
}
BENCHMARK(BM_HUDActionFrameStep);

// The reference: the same factor and write per component, without byte code.
void BM_HUDActionFrameStepReference(benchmark::State& state) {
    std::vector<HUDActionBenchNS::HUDElement*> elements;
    HUDActionBenchNS::HUDTree* tree = HUDActionBenchTree(elements);
    std::vector<float> elapsed(elements.size(), kHUDActionBenchFrame);
    const float d = kHUDActionBenchMilliseconds * 0.001f;
    for (auto _ : state) {
        for (size_t i = 0; i < elements.size(); ++i) {
            HUDActionBenchNS::HUDElement* e = elements[i];
            const float t1 = elapsed[i] + kHUDActionBenchFrame;
            const float f = HUDActionBenchNS::HUDAction::ComputeDeltaFactor(1, elapsed[i], t1, d);
            elapsed[i] = t1;
            e->SetOpacity(uint8_t(int32_t((255.0f - float(e->iOpacity)) * f + float(e->iOpacity))));
        }
        benchmark::ClobberMemory();
    }
    tree->Release();
}
BENCHMARK(BM_HUDActionFrameStepReference);

}  // namespace

// The ratio table's rows.
TVX_BENCH_ROW(AtMost("BM_HUDActionFrameStep", "BM_HUDActionFrameStepReference", 2.0));
