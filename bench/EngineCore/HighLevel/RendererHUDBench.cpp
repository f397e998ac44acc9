// The HUD pass on llvmpipe (offscreen SDL): RendererHUDDrawing::Draw of a tree
// of 500 opaque top-level boxes, against the same 500 boxes drawn with bare
// Draw2DRectangle calls between Draw2DBegin and Draw2DEnd; both wait for the
// frame (glFinish). Goal: the HUD at most 1.5 times the bare calls, and
// HeapAllocations (engine allocations per frame after the first) 0.
#include <benchmark/benchmark.h>

#include <vector>

#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/HighLevel/Rendering/RendererHUDDrawing.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "bench/OffscreenGLDevice.h"
#include "bench/BenchRatios.h"

using namespace Tarvex::EngineCore;

namespace {

constexpr int kHUDBoxes = 500;

struct HUDWorld {
    HUDWorld() {
        Kernel& k = *Kernel::GetInstance();
        Log::SetOutputFile(nullptr);
        k.InstallEngineSubsystems();
        k.Init(Kernel::kModePlayer);
        if (!gl.Start("RendererHUDBench", 512, 384)) return;
        k.SetMainRenderTarget(gl.target);
        renderer = new Renderer(gl.device);
        hud = dynamic_cast<RendererHUDDrawing*>(renderer->GetHUDManager());
        tree = new HUDTree();
        // A 25 x 20 grid of small opaque boxes over HUD space.
        for (int i = 0; i < kHUDBoxes; ++i) {
            HUDElement* e = tree->CreateElement(HUDElement::kTypeContainer, nullptr);
            if (!e) return;
            e->vPosition = Vector2(-0.96f + 0.08f * float(i % 25), -0.95f + 0.1f * float(i / 25));
            e->vSize = Vector2(0.07f, 0.09f);
            e->oBackgroundColor = GFXColor(uint8_t(i * 7), uint8_t(i * 3), 0x40, 0xFF);
            e->oBorderColor = GFXColor(0u);
            boxes.push_back(e);
        }
    }
    ~HUDWorld() {
        if (tree) tree->Release();
        delete renderer;
        Kernel::GetInstance()->SetMainRenderTarget(nullptr);
        Kernel::GetInstance()->Shutdown();
    }
    bool Ready() const { return hud && int(boxes.size()) == kHUDBoxes; }

    TarvexBench::OffscreenGLDevice gl;
    Renderer* renderer = nullptr;
    RendererHUDDrawing* hud = nullptr;
    HUDTree* tree = nullptr;
    std::vector<HUDElement*> boxes;
};

void BM_RendererHUDDraw(benchmark::State& state) {
    HUDWorld w;
    if (!w.Ready()) return state.SkipWithError("no offscreen GL device");
    w.hud->QueueTree(w.tree);
    w.hud->Draw();  // the first frame grows the queues
    int64_t allocations = 0;
    for (auto _ : state) {
        const int64_t before = Memory::GetAllocCount();
        w.hud->QueueTree(w.tree);
        w.hud->Draw();
        allocations += Memory::GetAllocCount() - before;
        glDriver.glFinish();
    }
    state.counters["HeapAllocations"] = double(allocations) / double(state.iterations());
    state.SetItemsProcessed(int64_t(state.iterations()) * kHUDBoxes);
}
BENCHMARK(BM_RendererHUDDraw)->Unit(benchmark::kMicrosecond);

// The reference: the same boxes, straight to the device.
void BM_RendererHUDDrawBareRectangles(benchmark::State& state) {
    HUDWorld w;
    if (!w.Ready()) return state.SkipWithError("no offscreen GL device");
    GFXDevice& d = *w.gl.device;
    for (auto _ : state) {
        if (d.Draw2DBegin()) {
            for (const HUDElement* e : w.boxes) {
                const Vector2 half = e->vSize * 0.5f;
                d.Draw2DRectangle(e->vPosition - half, e->vPosition + half, 0.0f, true, 0.0f, e->oBackgroundColor,
                                  e->oBackgroundColor, 0, true, nullptr, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f,
                                  1.0f, 1, 1);
            }
            d.Draw2DEnd();
        }
        glDriver.glFinish();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kHUDBoxes);
}
BENCHMARK(BM_RendererHUDDrawBareRectangles)->Unit(benchmark::kMicrosecond);

}  // namespace

// The ratio table's rows.
TVX_BENCH_ROW(AtMost("BM_RendererHUDDraw", "BM_RendererHUDDrawBareRectangles", 1.5));
