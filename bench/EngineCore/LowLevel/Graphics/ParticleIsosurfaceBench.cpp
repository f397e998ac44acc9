// The particle isosurface update (field over the 32^3 grid, then marching
// cubes) with 64, 256 and 1,024 particles, against a plain loop evaluating the
// same field and normal over the same grid.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "EngineCore/LowLevel/Graphics/GFXParticle.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleIsosurface.h"
#include "bench/BenchRatios.h"

using namespace Tarvex::EngineCore;

namespace {

// Both benchmarks build their particles here. The generator starts from the fixed seed 7 on each
// call, so the same count gives the surface update and the plain loop the same cloud. The box
// starts inside out, its low corner at 1e9 and its high one at -1e9, so that the first point
// extended sets both corners; with a count of 0 it would stay inverted.
std::vector<GFXParticle> Cloud(int count, Box& box) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> at(-4.0f, 4.0f);
    std::vector<GFXParticle> particles(size_t(count), GFXParticle{});
    box = Box(Vector3(1e9f, 1e9f, 1e9f), Vector3(-1e9f, -1e9f, -1e9f));
    for (GFXParticle& p : particles) {
        p.vPosition = Vector3(at(rng), at(rng), at(rng));
        p.fSize = 0.3f;
        p.oColor = GFXColor(255, 255, 255, 200);
        box.Extend(p.vPosition);
    }
    return particles;
}

void BM_ParticleIsosurfaceUpdate(benchmark::State& state) {
    Box box;
    const std::vector<GFXParticle> particles = Cloud(int(state.range(0)), box);
    GFXParticleIsosurface iso;
    // There is no return here: after SkipWithError the range loop below runs no passes.
    if (!iso.Create()) state.SkipWithError("no memory");
    for (auto _ : state) {
        iso.Update(particles.data(), uint32_t(particles.size()), box);
        benchmark::DoNotOptimize(iso.GetVertexList().GetCount());
    }
    // Items are grid samples, not particles, so the rate falls as the particle count grows.
    state.SetItemsProcessed(int64_t(state.iterations()) * GFXParticleIsosurface::kSampleCount);
}
BENCHMARK(BM_ParticleIsosurfaceUpdate)->Arg(64)->Arg(256)->Arg(1024)->Unit(benchmark::kMillisecond);

// The reference: the same field, straight from the particle records.
void BM_PlainFieldLoopReference(benchmark::State& state) {
    Box box;
    const std::vector<GFXParticle> particles = Cloud(int(state.range(0)), box);
    const float m = GFXParticleIsosurface::kMargin;
    const Vector3 low = box.vMin - Vector3(m, m, m);
    // The widened box is cut into 32 steps a side, not 31, so the last sample lies one step short
    // of the far face: for a side of 10 the step is 0.3125 and sample 31 sits at 9.6875.
    const Vector3 step = (box.vMax + Vector3(m, m, m) - low) / 32.0f;
    std::vector<float> values(32768), normals(3 * 32768);
    for (auto _ : state) {
        size_t s = 0;
        // The innermost axis runs fastest, so s is i * 1024 + j * 32 + k: cell (1, 2, 3) is sample
        // 1091.
        for (int i = 0; i < 32; ++i)
            for (int j = 0; j < 32; ++j)
                for (int k = 0; k < 32; ++k, ++s) {
                    const Vector3 at = low + Vector3(i * step.x, j * step.y, k * step.z);
                    float v = 0, nx = 0, ny = 0, nz = 0;
                    for (const GFXParticle& p : particles) {
                        const Vector3 d = at - p.vPosition;
                        const float d2 = d.GetSquaredLength();
                        // A sample within 0.001 of a particle gets nothing from it, which keeps
                        // the divisions by d2 and its root finite.
                        if (d2 < 1e-6f) continue;
                        const float term = p.oColor.GetAlpha() / 255.0f * p.fSize / d2;
                        v += term;
                        // Dividing by the distance once more turns d into a unit direction scaled
                        // by the term. With alpha 200, size 0.3 and distance 2, term is about
                        // 0.0588 and f about 0.0294. The summed normal is left unnormalized.
                        const float f = term / std::sqrt(d2);
                        nx += d.x * f;
                        ny += d.y * f;
                        nz += d.z * f;
                    }
                    values[s] = v;
                    normals[3 * s] = nx;
                    normals[3 * s + 1] = ny;
                    normals[3 * s + 2] = nz;
                }
        benchmark::DoNotOptimize(values.data());
        benchmark::DoNotOptimize(normals.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 32768);
}
// The counts must match those of the update benchmark, since the ratio rows pair the two by the
// suffix each Arg adds to the name.
BENCHMARK(BM_PlainFieldLoopReference)->Arg(64)->Arg(256)->Arg(1024)->Unit(benchmark::kMillisecond);

}  // namespace

// The ratio table's rows.
TVX_BENCH_ROW(Figure("BM_ParticleIsosurfaceUpdate/64", "BM_PlainFieldLoopReference/64"));
TVX_BENCH_ROW(Figure("BM_ParticleIsosurfaceUpdate/256", "BM_PlainFieldLoopReference/256"));
TVX_BENCH_ROW(Figure("BM_ParticleIsosurfaceUpdate/1024", "BM_PlainFieldLoopReference/1024"));
