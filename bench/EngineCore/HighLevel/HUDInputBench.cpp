// The HUD's input pass over a tree of 1,000 components nested three deep (10
// containers of 9 containers of 10 buttons) with the cursor moving every
// frame: the whole pass (UpdateFromInput) and its hit test alone
// (FindUnderCursorElement), against a plain walk of the same tree by the same
// rule: at each level the topmost sibling under the point, the point taken
// into a container's space and the search gone down into that container only.
// Both sides skip the containers the point is not in (a flat loop over all
// 1,000 rectangles, the reference before, read 0.12: far more work than the
// engine does). The walk is checked to find, at every point of the path, the
// component the engine finds, and most points to go down to a button.
// Timed (load 3 to 8): the walk 15 to 17 ns, the hit test 66 to 75 ns (it
// also checks each component it tests for being shown, taken by the mouse and
// opaque, places its centre by its origin, and searches the registry for the
// one it keeps), the pass 121 to 137 ns (it also snapshots the devices,
// routes the events and queues the AI's): 4.3 to 4.8x and 7.3 to 8.6x the
// walk. perf of the hit test: the candidate tests of the two levels 71%, the
// registry search 12%; of the pass: the hit test 59%, the device snapshot 9%.
// They were 139 ns and 208 ns (7.3 to 7.7x and 11.5 to 13.6x) before the
// registry's search went by quarters, the origin's offset was inlined and the
// current game was known without a dynamic_cast. Goals: the hit test within
// 7x the walk, the pass within 12x (the walk's branches are as hard to
// foresee as the engine's, its instructions fewer: the timed ratios swing
// with the load). On a shared machine some CPUs run the hit test at 120 ns
// and the walk at 24 ns while others run them at 71 and 16 (taskset): 5.0x
// and 4.5x on one CPU, but up to 7.7x when the two sides land on CPUs of
// different speeds. The counter
// "liveBlocks" is the change of the engine heap's live blocks over the run (0:
// nothing kept).
#include <benchmark/benchmark.h>

#include <vector>

#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/KernelInputDevice.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "bench/BenchRatios.h"
#include "bench/EngineCore/HighLevel/HUDBenchSpread.h"

using namespace Tarvex::EngineCore;

namespace {

using TarvexBench::HUDBenchSpread;

constexpr int kTop = 10, kMiddle = 9, kLeaves = 10;  // 10 + 90 + 900 = 1,000
constexpr int kPath = 64;
// Sizes of the top-level containers (in the root's space) and of the
// components inside containers (in their container's space, 2 wide).
constexpr float kTopExtent = 1.5f, kInnerExtent = 2.0f;

// A mouse and keyboard that are handled, the cursor where the bench puts it.
class BenchInputDevice : public KernelInputDevice {
public:
    static KernelSubsystem* Create() { return new BenchInputDevice(); }
    void SetViewportRotation(int16_t) override {}
    bool IsInitialized() const override { return true; }
    bool IsKeyboardHandled() const override { return true; }
    bool IsMouseHandled() const override { return true; }
    bool IsMousePosInsideWindow() const override { return true; }
    Vector2 GetMousePos() const override { return vPosition; }
    Vector2 vPosition;
};

// The cursor's path, over the top-level containers: each of its points is in
// one, and most go down to a button.
Vector2 PathPoint(int i) { return Vector2(HUDBenchSpread(i, -0.6f, 0.6f), HUDBenchSpread(i + 11, -0.6f, 0.6f)); }

// The kernel with the bench device and a game made current (without a user:
// no ray and no AI events, the components only).
struct BenchInputKernel {
    BenchInputKernel() {
        Log::SetMessageCallback([](int32_t, const char*) {});
        Log::SetWarningCallback([](int32_t, const char*) {});
        Kernel& k = *Kernel::GetInstance();
        k.SetSubsystemCreator(Kernel::kSlotInputDevice, &BenchInputDevice::Create);
        k.InstallEngineSubsystems();
        k.Init(Kernel::kModePlayer);
        device = static_cast<BenchInputDevice*>(k.GetInputDevice());
        game = new Game();
        k.SetCurrentGame(game);
    }
    ~BenchInputKernel() {
        Kernel& k = *Kernel::GetInstance();
        k.SetCurrentGame(nullptr);
        game->Release();
        k.Shutdown();
        k.SetSubsystemCreator(Kernel::kSlotInputDevice, nullptr);
        Log::SetMessageCallback(nullptr);
        Log::SetWarningCallback(nullptr);
    }
    BenchInputDevice* device = nullptr;
    Game* game = nullptr;
};

// Places each component by its index among those of its level (by its index
// among all of them, every top-level container was at the same place).
void Place(HUDElement* e, int n, float extent) {
    e->vPosition = Vector2(HUDBenchSpread(n, -0.6f, 0.6f), HUDBenchSpread(n + 7, -0.6f, 0.6f));
    e->vSize = Vector2(HUDBenchSpread(n + 3, 0.3f, 1.0f) * extent, HUDBenchSpread(n + 5, 0.3f, 1.0f) * extent);
    e->iFlags |= HUDElement::kFlagActive | HUDElement::kFlagFocusable;
}

// The bench's tree in `tree`; the components in the order they were made.
std::vector<HUDElement*> BuildTree(HUDTree* tree) {
    std::vector<HUDElement*> made;
    for (int a = 0; a < kTop; ++a) {
        HUDElement* top = tree->CreateElement(HUDElement::kTypeContainer, nullptr);
        Place(top, a, kTopExtent);
        made.push_back(top);
        for (int b = 0; b < kMiddle; ++b) {
            HUDElement* middle = tree->CreateElement(HUDElement::kTypeContainer, nullptr);
            Place(middle, a * kMiddle + b, kInnerExtent);
            top->ContainerAddChild(middle);
            made.push_back(middle);
            for (int c = 0; c < kLeaves; ++c) {
                HUDElement* leaf = tree->CreateElement(HUDElement::kTypeButton, nullptr);
                Place(leaf, (a * kMiddle + b) * kLeaves + c, kInnerExtent);
                middle->ContainerAddChild(leaf);
                made.push_back(leaf);
            }
        }
    }
    return made;
}

// The same tree as plain records, in the order made: each component's centre
// and size in its parent's space, and the list of its children.
struct PlainNode {
    float x, y, w, h;
};

struct PlainTree {
    PlainTree() {
        for (int a = 0; a < kTop; ++a) {
            const int top = Add(a, kTopExtent);
            for (int b = 0; b < kMiddle; ++b) {
                const int middle = Add(a * kMiddle + b, kInnerExtent);
                children[size_t(top)].push_back(middle);
                for (int c = 0; c < kLeaves; ++c) {
                    const int leaf = Add((a * kMiddle + b) * kLeaves + c, kInnerExtent);  // Add grows `children`: before the list is named
                    children[size_t(middle)].push_back(leaf);
                }
            }
            roots.push_back(top);
        }
    }
    int Add(int n, float extent) {
        nodes.push_back({HUDBenchSpread(n, -0.6f, 0.6f), HUDBenchSpread(n + 7, -0.6f, 0.6f),
                         HUDBenchSpread(n + 3, 0.3f, 1.0f) * extent, HUDBenchSpread(n + 5, 0.3f, 1.0f) * extent});
        children.emplace_back();
        return int(nodes.size()) - 1;
    }
    // The topmost of `list` under p: equal z-orders, so the last one drawn.
    int Topmost(const std::vector<int>& list, const Vector2& p) const {
        for (size_t i = list.size(); i-- > 0;) {
            const PlainNode& r = nodes[size_t(list[i])];
            const float hw = r.w * 0.5f, hh = r.h * 0.5f;
            if (p.x >= r.x - hw && p.x <= r.x + hw && p.y >= r.y - hh && p.y <= r.y + hh) return list[i];
        }
        return -1;
    }
    // The component under p, or -1: down through the containers hit only.
    int Find(Vector2 p) const {
        int found = Topmost(roots, p);
        while (found >= 0 && !children[size_t(found)].empty()) {
            const PlainNode& r = nodes[size_t(found)];
            p = Vector2((p.x - r.x) * 2.0f / r.w, (p.y - r.y) * 2.0f / r.h);
            const int child = Topmost(children[size_t(found)], p);
            if (child < 0) break;
            found = child;
        }
        return found;
    }
    std::vector<PlainNode> nodes;
    std::vector<std::vector<int>> children;
    std::vector<int> roots;
};

void BM_HUDUpdateFromInput(benchmark::State& state) {
    BenchInputKernel bench;
    if (!bench.device) return state.SkipWithError("no input device");
    HUDTree* tree = new HUDTree();
    BuildTree(tree);
    int frame = 0;
    tree->UpdateFromInput();  // the first pass sizes the queues
    const int64_t blocks = Memory::GetAllocCount();
    for (auto _ : state) {
        bench.device->vPosition = PathPoint(frame++ % kPath);
        tree->UpdateFromInput();
        benchmark::DoNotOptimize(tree->GetUnderCursorElement());
    }
    state.counters["liveBlocks"] = double(Memory::GetAllocCount() - blocks);
    state.SetItemsProcessed(state.iterations());
    tree->Release();
}
BENCHMARK(BM_HUDUpdateFromInput);

// The pass's hit test alone, at the same points.
void BM_HUDHitTest(benchmark::State& state) {
    BenchInputKernel bench;
    HUDTree* tree = new HUDTree();
    BuildTree(tree);
    int frame = 0;
    for (auto _ : state) {
        uint32_t sub = 0;
        int32_t item = -1;
        benchmark::DoNotOptimize(tree->FindUnderCursorElement(PathPoint(frame++ % kPath), sub, item));
    }
    state.SetItemsProcessed(state.iterations());
    tree->Release();
}
BENCHMARK(BM_HUDHitTest);

// Reference: the plain walk of the same tree at the same points.
void BM_HUDTreeWalkReference(benchmark::State& state) {
    const PlainTree plain;
    {
        // The walk must find what the engine finds, or it measures other work.
        BenchInputKernel bench;
        HUDTree* tree = new HUDTree();
        const std::vector<HUDElement*> made = BuildTree(tree);
        int differ = 0, hits = 0;
        for (int i = 0; i < kPath; ++i) {
            uint32_t sub = 0;
            int32_t item = -1;
            const HUDElement* engine = tree->FindUnderCursorElement(PathPoint(i), sub, item);
            const int found = plain.Find(PathPoint(i));
            differ += engine != (found < 0 ? nullptr : made[size_t(found)]);
            hits += found >= 0 && plain.children[size_t(found)].empty();
        }
        tree->Release();
        if (differ) return state.SkipWithError("the walk finds other components than the engine");
        // Most points must reach a button, or both sides skip the deepest level.
        if (hits < kPath / 2) return state.SkipWithError("the path hits too few buttons");
    }
    int frame = 0;
    for (auto _ : state) benchmark::DoNotOptimize(plain.Find(PathPoint(frame++ % kPath)));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HUDTreeWalkReference);

}  // namespace

// The ratio table's rows.
TVX_BENCH_ROW(AtMost("BM_HUDUpdateFromInput", "BM_HUDTreeWalkReference", 12.0));
TVX_BENCH_ROW(AtMost("BM_HUDHitTest", "BM_HUDTreeWalkReference", 7.0));
