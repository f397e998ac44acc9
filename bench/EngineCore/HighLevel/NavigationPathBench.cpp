// The navigation mesh's path search on a 256 x 256 grid with 20% of the nodes
// disabled, beside a textbook A* over the same links and costs (std::vector
// open set under std::priority_queue, closed flags cleared per search). Both
// run the same corner-to-corner style queries on the same mesh.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <queue>
#include <vector>

#include "EngineCore/HighLevel/Scene/SceneNavigationManager.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "bench/BenchKept.h"
#include "bench/BenchRatios.h"

using namespace Tarvex::EngineCore;

namespace {

constexpr int kSide = 256;

struct Grid {
    SceneNavigationManager nav;
    std::vector<std::pair<uint32_t, uint32_t>> queries;
    Grid() {
        Log::SetMessageCallback([](int32_t, const char*) {});
        for (int x = 0; x < kSide; ++x)
            for (int z = 0; z < kSide; ++z) nav.AddNode(Vector3(float(x), 0.0f, float(z)));
        nav.Remesh();
        Log::SetMessageCallback(nullptr);
        uint32_t seed = 12345;
        auto next = [&seed]() { return seed = seed * 1103515245u + 12345u, (seed >> 8) & 0xFFFFFF; };
        const uint32_t n = nav.GetNodeCount();
        for (uint32_t i = 0; i < n; ++i)
            if (next() % 5 == 0) nav.GetNode(i)->iFlags |= SceneNavigationManager::kNodeDisabled;
        // Far pairs of enabled nodes in one cluster, reachable or not.
        while (queries.size() < 16) {
            const uint32_t a = next() % (n / 8), b = n - 1 - next() % (n / 8);
            if (!(nav.GetNode(a)->iFlags & SceneNavigationManager::kNodeDisabled) &&
                !(nav.GetNode(b)->iFlags & SceneNavigationManager::kNodeDisabled))
                queries.emplace_back(a, b);
        }
    }
};

Grid& TheGrid() {
    return TarvexBench::BenchKept::Of<Grid>([] { return Grid(); });
}

// Textbook A*: g and f per node, a closed flag, a heap of (f, node) with lazy
// deletion; stops when the target is popped.
bool TextbookAStar(const SceneNavigationManager& nav, uint32_t from, uint32_t to, std::vector<uint32_t>& path) {
    const uint32_t n = nav.GetNodeCount();
    std::vector<float> g(n, INFINITY);
    std::vector<uint32_t> parent(n, SceneNavigationManager::kNone);
    std::vector<char> closed(n, 0);
    using Entry = std::pair<float, uint32_t>;
    std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> open;
    const Vector3 target = nav.GetNode(to)->vPosition;
    auto h = [&](uint32_t k) {
        const Vector3& p = nav.GetNode(k)->vPosition;
        return 10.0f * (std::fabs(p.x - target.x) + std::fabs(p.z - target.z));
    };
    g[from] = 0;
    open.emplace(h(from), from);
    static const float kCost[8] = {10, 10, 10, 10, 14, 14, 14, 14};
    while (!open.empty()) {
        const uint32_t c = open.top().second;
        open.pop();
        if (closed[c]) continue;
        closed[c] = 1;
        if (c == to) {
            for (uint32_t k = to; k != SceneNavigationManager::kNone; k = parent[k]) path.push_back(k);
            return true;
        }
        const SceneNavigationManager::Node& node = *nav.GetNode(c);
        for (int s = 0; s < 8; ++s) {
            const uint32_t m = node.aNeighbours[s];
            if (m == SceneNavigationManager::kNone || closed[m] ||
                (nav.GetNode(m)->iFlags & SceneNavigationManager::kNodeDisabled))
                continue;
            const float cost = g[c] + kCost[s];
            if (cost < g[m]) {
                g[m] = cost;
                parent[m] = c;
                open.emplace(cost + h(m), m);
            }
        }
    }
    return false;
}

void BM_NavigationFindPath(benchmark::State& state) {
    Grid& grid = TheGrid();
    Array<uint32_t, kMemTagDefault> path;
    size_t q = 0;
    for (auto _ : state) {
        const auto& pair = grid.queries[q++ % grid.queries.size()];
        path.RemoveAll(false);
        benchmark::DoNotOptimize(grid.nav.FindPath(pair.first, pair.second, path));
    }
}
BENCHMARK(BM_NavigationFindPath);

void BM_NavigationTextbookAStar(benchmark::State& state) {
    Grid& grid = TheGrid();
    std::vector<uint32_t> path;
    size_t q = 0;
    for (auto _ : state) {
        const auto& pair = grid.queries[q++ % grid.queries.size()];
        path.clear();
        benchmark::DoNotOptimize(TextbookAStar(grid.nav, pair.first, pair.second, path));
    }
}
BENCHMARK(BM_NavigationTextbookAStar);

}  // namespace

// The ratio table's rows.
TVX_BENCH_ROW(Figure("BM_NavigationFindPath", "BM_NavigationTextbookAStar"));
