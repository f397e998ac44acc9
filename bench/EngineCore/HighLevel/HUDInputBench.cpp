// The HUD's input pass: one UpdateFromInput of a tree of 1,000 components
// nested three deep (10 containers of 9 containers of 10 buttons) with the
// cursor moving every frame, against a plain loop of the same point-in-
// rectangle test over 1,000 flat rectangles. The counter "liveBlocks" is the
// change of the engine heap's live blocks over the run (0: nothing kept).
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

Vector2 PathPoint(int i) { return Vector2(HUDBenchSpread(i, -0.95f, 0.95f), HUDBenchSpread(i + 11, -0.95f, 0.95f)); }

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

// Places each component by its index among all of them.
void Place(HUDElement* e, int n, float extent) {
    e->vPosition = Vector2(HUDBenchSpread(n, -0.6f, 0.6f), HUDBenchSpread(n + 7, -0.6f, 0.6f));
    e->vSize = Vector2(HUDBenchSpread(n + 3, 0.3f, 1.0f) * extent, HUDBenchSpread(n + 5, 0.3f, 1.0f) * extent);
    e->iFlags |= HUDElement::kFlagActive | HUDElement::kFlagFocusable;
}

void BM_HUDUpdateFromInput(benchmark::State& state) {
    BenchInputKernel bench;
    if (!bench.device) return state.SkipWithError("no input device");
    HUDTree* tree = new HUDTree();
    int n = 0;
    for (int a = 0; a < kTop; ++a) {
        HUDElement* top = tree->CreateElement(HUDElement::kTypeContainer, nullptr);
        Place(top, n++, 1.0f);
        for (int b = 0; b < kMiddle; ++b) {
            HUDElement* middle = tree->CreateElement(HUDElement::kTypeContainer, nullptr);
            Place(middle, n++, 1.5f);
            top->ContainerAddChild(middle);
            for (int c = 0; c < kLeaves; ++c) {
                HUDElement* leaf = tree->CreateElement(HUDElement::kTypeButton, nullptr);
                Place(leaf, n++, 1.5f);
                middle->ContainerAddChild(leaf);
            }
        }
    }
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

// Reference: the topmost of 1,000 flat rectangles under the moving point.
void BM_HUDUpdateFromInputFlatReference(benchmark::State& state) {
    struct Rect {
        float x0, y0, x1, y1;
        uint8_t z;
    };
    std::vector<Rect> rects;
    for (int n = 0; n < kTop * (1 + kMiddle * (1 + kLeaves)); ++n) {
        const float x = HUDBenchSpread(n, -0.6f, 0.6f), y = HUDBenchSpread(n + 7, -0.6f, 0.6f);
        const float w = HUDBenchSpread(n + 3, 0.3f, 1.0f), h = HUDBenchSpread(n + 5, 0.3f, 1.0f);
        rects.push_back({x - w * 0.5f, y - h * 0.5f, x + w * 0.5f, y + h * 0.5f, uint8_t(127)});
    }
    int frame = 0;
    for (auto _ : state) {
        const Vector2 p = PathPoint(frame++ % kPath);
        const Rect* best = nullptr;
        for (const Rect& r : rects)
            if ((!best || r.z >= best->z) && p.x >= r.x0 && p.x <= r.x1 && p.y >= r.y0 && p.y <= r.y1) best = &r;
        benchmark::DoNotOptimize(best);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HUDUpdateFromInputFlatReference);

}  // namespace

// The ratio table's rows.
TVX_BENCH_ROW(AtMost("BM_HUDUpdateFromInput", "BM_HUDUpdateFromInputFlatReference", 3.0));
