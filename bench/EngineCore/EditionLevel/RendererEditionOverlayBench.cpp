// The editor overlay's debug queue on llvmpipe (SDL's offscreen video driver,
// 256 x 256): 10,000 lines queued and drawn by one overlay Draw, against the
// same 10,000 model matrices drawn directly with GFXDevice::Draw of the unit
// line mesh (material, sources and depth set once). Both wait for the frame
// with glFinish. Goal: at most 1.5x. HeapAllocations counts the engine heap's
// allocations per overlay frame after the first and must stay 0.
#include <benchmark/benchmark.h>

#include <vector>

#include "EngineCore/EditionLevel/Renderer/RendererEditionOverlay.h"
#include "EngineCore/EditionLevel/Scene/SceneEditionManager.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneFactory.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "bench/EngineCore/EditionLevel/EditionOverlayBenchWorld.h"
#include "bench/BenchRatios.h"

using namespace Tarvex::EngineCore;

namespace {

constexpr int kLines = 10000;
const GFXColor kGreen(0x00FF00FFu);

struct OverlayBench : TarvexBench::EditionOverlayBenchWorld {
    OverlayBench() : EditionOverlayBenchWorld("OverlayBench") { ready = Start(); }
    // Line i of the frame: short segments spread over the view.
    static void Line(int i, Vector3& a, Vector3& b) {
        const float x = float(i % 100) * 0.2f - 10.0f, y = float(i / 100) * 0.2f - 10.0f;
        a = Vector3(x, y, 0.0f);
        b = Vector3(x + 0.15f, y + 0.1f, 0.0f);
    }
};

void BM_OverlayQueuedLines(benchmark::State& state) {
    OverlayBench b;
    if (!b.ReadyFor(state)) return;
    OverlayBench::RunFrames(state, [&b] {
        Vector3 p, q;
        for (int i = 0; i < kLines; ++i) {
            OverlayBench::Line(i, p, q);
            b.overlay->QueryDraw3DLine(p, q, kGreen);
        }
        b.overlay->Draw(b.scene, b.camera);
    });
    state.SetItemsProcessed(int64_t(state.iterations()) * kLines);
}
BENCHMARK(BM_OverlayQueuedLines)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OverlayQueuedLinesReference(benchmark::State& state) {
    OverlayBench b;
    if (!b.ReadyFor(state)) return;
    GFXDevice& device = *b.gl.device;
    std::vector<Matrix44> models(kLines);
    for (int i = 0; i < kLines; ++i) {
        Vector3 p, q;
        OverlayBench::Line(i, p, q);
        RendererDrawQueue::DrawQuery line;
        line.vA = p;
        line.vB = q;
        RendererDrawQueue::ComputeModelMatrix(line, models[i]);
    }
    GFXMaterial* material = b.overlay->GetMaterial(RendererEditionOverlay::kMaterialQuery);
    const GFXMeshSubset* subset = b.overlay->GetMesh(RendererEditionOverlay::kMeshLine)->GetSubsetAt(0);
    for (auto _ : state) {
        material->oEmissive = kGreen;
        device.SetMaterial(material);
        device.SetColorBufferAcces(true);
        device.SetDepthBufferAcces(false, false);
        device.SetPrimitiveType(subset->GetPrimitiveType());
        device.SetVertexSource(subset->GetVB());
        device.SetIndexSource(subset->GetIB());
        device.SetColorSource(nullptr);
        for (int i = 0; i < kLines; ++i) {
            device.SetModelMatrix(&models[i], nullptr);
            device.Draw(false, false, GFXDevice::kDrawPassFull, 1.0f, 0.0f, 1.0f);
        }
        glDriver.glFinish();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kLines);
}
BENCHMARK(BM_OverlayQueuedLinesReference)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

// The ratio table's rows.
TVX_BENCH_ROW(AtMost("BM_OverlayQueuedLines", "BM_OverlayQueuedLinesReference", 1.5));
