// The inverse FFT of the ocean beside a textbook radix-2 transform on
// std::complex<float> (bit-reversal permutation, then butterflies with
// precomputed twiddles, rows then columns), N = 64 to 512.
#include <benchmark/benchmark.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

#include "EngineCore/LowLevel/Core/IFFTransform.h"
#include "bench/BenchRatios.h"

using namespace Tarvex::EngineCore;

namespace {

// Times IFFTransform::Execute against a plain in-place radix-2 transform over the same n × n grid,
// which a fixed seed makes repeatable. The engine's side is given its source once. The textbook
// side overwrites its work array, so it reloads the grid in every iteration, and that copy is part
// of its time. It then runs Line over each row with stride 1 and over each column with stride n.
std::vector<Vector2> Grid(int n) {
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> d(-1, 1);
    std::vector<Vector2> g(size_t(n) * n);
    for (Vector2& v : g) v = Vector2(d(rng), d(rng));
    return g;
}

void BM_IFFTransformExecute(benchmark::State& state) {
    const int n = int(state.range(0));
    const std::vector<Vector2> grid = Grid(n);
    IFFTransform t;
    t.Initialize(n);
    t.SetSource(grid.data());
    for (auto _ : state) {
        t.Execute();
        benchmark::DoNotOptimize(t.GetData());
    }
}
BENCHMARK(BM_IFFTransformExecute)->RangeMultiplier(2)->Range(64, 512);

// Needs n to be a power of two and tw to hold n / 2 factors. The result is not divided by n.
void Line(std::complex<float>* x, int n, int stride, const std::vector<std::complex<float>>& tw) {
    // j follows i with its bits reversed, by adding one from the top bit down: for n = 8 it runs
    // 4, 2, 6, 1, 5, 3, 7.
    for (int i = 1, j = 0; i < n; ++i) {
        int bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        // Swapping only when i < j exchanges each pair once; a second swap would undo the first.
        if (i < j) std::swap(x[i * stride], x[j * stride]);
    }
    for (int len = 2; len <= n; len <<= 1) {
        // One table serves all stages: for n = 8 and len = 4 the step is 2, so tw[0] and tw[2] are
        // used.
        const int step = n / len;
        for (int i = 0; i < n; i += len)
            for (int k = 0; k < len / 2; ++k) {
                const std::complex<float> u = x[(i + k) * stride];
                const std::complex<float> v = x[(i + k + len / 2) * stride] * tw[size_t(k) * step];
                x[(i + k) * stride] = u + v;
                x[(i + k + len / 2) * stride] = u - v;
            }
    }
}

void BM_TextbookComplexIFFT(benchmark::State& state) {
    const int n = int(state.range(0));
    const std::vector<Vector2> grid = Grid(n);
    std::vector<std::complex<float>> tw(size_t(n) / 2);
    // The positive angle makes this the inverse transform.
    for (int k = 0; k < n / 2; ++k) tw[size_t(k)] = std::polar(1.0f, float(2.0 * M_PI * k / n));
    std::vector<std::complex<float>> work(size_t(n) * n);
    for (auto _ : state) {
        for (size_t i = 0; i < work.size(); ++i) work[i] = std::complex<float>(grid[i].x, grid[i].y);
        for (int r = 0; r < n; ++r) Line(work.data() + size_t(r) * n, n, 1, tw);
        for (int k = 0; k < n; ++k) Line(work.data() + k, n, n, tw);
        benchmark::DoNotOptimize(work.data());
    }
}
BENCHMARK(BM_TextbookComplexIFFT)->RangeMultiplier(2)->Range(64, 512);

}  // namespace

// The ratio table's rows.
TVX_BENCH_ROW(Figure("BM_IFFTransformExecute/64", "BM_TextbookComplexIFFT/64"));
TVX_BENCH_ROW(Figure("BM_IFFTransformExecute/128", "BM_TextbookComplexIFFT/128"));
TVX_BENCH_ROW(Figure("BM_IFFTransformExecute/256", "BM_TextbookComplexIFFT/256"));
TVX_BENCH_ROW(Figure("BM_IFFTransformExecute/512", "BM_TextbookComplexIFFT/512"));
