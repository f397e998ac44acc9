// Per-frame vertex streaming of grass and trails against memcpy of the bytes
// each writes (the draws run on a device without a GL context, so the draw
// call itself is a no-op and the figure is the vertex writing):
// - DrawGrass of 16,384 blades (one full batch of quads) with processor wind,
//   and without wind;
// - DrawTrail of a 1,000-segment trail (with texture wrapping on a wrapped
//   ring, so the seam pair is written too).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "EngineCore/LowLevel/Core/Matrix44.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXEntityAnchor.h"
#include "EngineCore/LowLevel/Graphics/GFXPolygonTrail.h"
#include "EngineCore/LowLevel/Graphics/GFXPolygonTrailInstance.h"
#include "bench/BenchRatios.h"

using namespace Tarvex::EngineCore;

namespace {

constexpr uint32_t kBlades = 16384;
constexpr uint32_t kSegments = 1000;

std::vector<GFXEntityAnchor> Meadow() {
    std::vector<GFXEntityAnchor> anchors(kBlades);
    for (uint32_t i = 0; i < kBlades; ++i) {
        GFXEntityAnchor& a = anchors[i];
        const float turn = float(i % 17) * 0.37f;
        a.oTransform.m[0][0] = 0.3f * std::cos(turn), a.oTransform.m[0][2] = 0.3f * std::sin(turn);
        a.oTransform.m[1][1] = 0.8f + float(i % 5) * 0.05f;
        a.oTransform.m[2][0] = -std::sin(turn), a.oTransform.m[2][2] = std::cos(turn);
        a.oTransform.m[3][0] = float(i % 128) * 0.5f, a.oTransform.m[3][2] = float(i / 128) * 0.5f;
        a.oColor = GFXColor(uint8_t(100 + i % 50), 200, 80, 255);
    }
    return anchors;
}

void BM_DrawGrass(benchmark::State& state) {
    GFXDevice device;
    device.GetCapsForUpdate().quadPrimitives = true;
    device.CreateGrassBuffer(65536);
    device.SetSceneTime(12.5f);
    const std::vector<GFXEntityAnchor> anchors = Meadow();
    const float amplitude = state.range(0) ? 0.2f : 0.0f;
    device.DrawGrassBegin();
    for (auto _ : state) device.DrawGrass(anchors.data(), kBlades, nullptr, 0.5f, amplitude, 1.3f);
    device.DrawGrassEnd();
    state.SetItemsProcessed(int64_t(state.iterations()) * kBlades);
}
BENCHMARK(BM_DrawGrass)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

// The reference: the vertex range one batch writes (four vertices of 24
// bytes a blade).
void BM_GrassBytesMemcpyReference(benchmark::State& state) {
    const size_t bytes = size_t(kBlades) * 4 * 24;
    std::vector<uint8_t> from(bytes, 1), to(bytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kBlades);
}
BENCHMARK(BM_GrassBytesMemcpyReference)->Unit(benchmark::kMicrosecond);

void BM_DrawTrail(benchmark::State& state) {
    GFXDevice device;
    device.CreateTrailBuffer(2048);
    GFXPolygonTrail* trail = nullptr;
    GFXPolygonTrail::Create(&trail);
    trail->SetUseTextureWrapping(true);
    trail->SetSegmentStartColor(GFXColor(0xFF4020FFu));
    trail->SetSegmentMiddleColor(GFXColor(0x40FF20C0u));
    trail->SetSegmentEndColor(GFXColor(0x2040FF00u));
    trail->SetSegmentMiddleTime(0.4f);
    trail->SetSegmentEndSpacing(0.2f);
    trail->SetSegmentLifeTime(2.0f);
    // A ring of 1,200 records whose 1,000 live ones wrap past its end.
    std::vector<GFXPolygonTrailInstance::Segment> ring(1200);
    for (uint32_t i = 0; i < ring.size(); ++i)
        ring[i] = {false, float(i % kSegments) * 0.002f, {Vector3(float(i), 0, 0), Vector3(float(i), 1, 0.5f)}};
    Matrix44 identity;
    device.SetViewMatrix(&identity);
    device.SetModelMatrix(&identity, &identity);
    device.DrawTrailBegin();
    for (auto _ : state) device.DrawTrailRing(*trail, ring.data(), uint32_t(ring.size()), 700, kSegments, 0.9f);
    device.DrawTrailEnd();
    state.SetItemsProcessed(int64_t(state.iterations()) * kSegments);
    trail->Release();
}
BENCHMARK(BM_DrawTrail)->Unit(benchmark::kMicrosecond);

// The reference: the vertices a 1,000-segment trail writes (two of 24 bytes
// a segment, and the seam pair).
void BM_TrailBytesMemcpyReference(benchmark::State& state) {
    const size_t bytes = size_t(2 * kSegments + 2) * 24;
    std::vector<uint8_t> from(bytes, 1), to(bytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kSegments);
}
BENCHMARK(BM_TrailBytesMemcpyReference)->Unit(benchmark::kMicrosecond);

}  // namespace

// The ratio table's rows.
TVX_BENCH_ROW(Figure("BM_DrawGrass/1", "BM_GrassBytesMemcpyReference"));
TVX_BENCH_ROW(Figure("BM_DrawGrass/0", "BM_GrassBytesMemcpyReference"));
TVX_BENCH_ROW(Figure("BM_DrawTrail", "BM_TrailBytesMemcpyReference"));
