// The maths paths run every frame for every object: matrix products, Transform
// updates over a scene tree, and frustum tests over bounding boxes and spheres.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "EngineCore/LowLevel/Core/Frustum.h"
#include "EngineCore/LowLevel/Core/Matrix44.h"
#include "EngineCore/LowLevel/Core/Transform.h"
#include "bench/BenchRatios.h"

using namespace Tarvex::EngineCore;

namespace {

// The seed fixes the sequence, so two calls with the same n and seed return equal matrices. The
// product row and its scalar reference both ask for 1024 with seed 1 and so multiply the same
// inputs.
std::vector<Matrix44> RandomPlacements(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    std::vector<Matrix44> out(n);
    for (Matrix44& m : out) {
        // The fourth component falls between 1 and 3, so the length is at least 1 and Normalize
        // never has a near-zero quaternion to divide by.
        Quaternion q(u(rng), u(rng), u(rng), u(rng) + 2.0f);
        q.Normalize();
        // The uneven scale keeps these from being pure rotations, whose inverse would be a mere
        // transpose; as no factor is zero, SetInverse has an invertible matrix to work on.
        m.CreateTransfo(Vector3(u(rng) * 10, u(rng) * 10, u(rng) * 10), q, Vector3(1.1f, 0.9f, 1.0f));
    }
    return out;
}

// The plain formula the product implements, for comparison.
Matrix44 ScalarProduct(const Matrix44& a, const Matrix44& b) {
    Matrix44 r;
    // Row i of b is combined with column j of a, so in row-by-column terms this is b times a. The
    // brackets fix the order of the float additions, and another grouping could round differently.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = ((b.m[i][0] * a.m[0][j] + b.m[i][1] * a.m[1][j]) + b.m[i][2] * a.m[2][j]) +
                        b.m[i][3] * a.m[3][j];
    return r;
}

void BM_MathMatrix44Product(benchmark::State& state) {
    const std::vector<Matrix44> ms = RandomPlacements(1024, 1);
    std::vector<Matrix44> out(ms.size());
    for (auto _ : state) {
        // Neighbours are multiplied into a separate array, so no product feeds the next. 1024
        // matrices give 1023 products, which is why the item count below uses size minus one.
        for (size_t i = 0; i + 1 < ms.size(); ++i) out[i] = ms[i] * ms[i + 1];
        benchmark::DoNotOptimize(out.data());
        // Together with the escaped pointer above, this makes the compiler treat the results as
        // read, so the stores can't be dropped.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(ms.size() - 1));
}
BENCHMARK(BM_MathMatrix44Product);

void BM_MathMatrix44ProductScalarReference(benchmark::State& state) {
    const std::vector<Matrix44> ms = RandomPlacements(1024, 1);
    std::vector<Matrix44> out(ms.size());
    for (auto _ : state) {
        for (size_t i = 0; i + 1 < ms.size(); ++i) out[i] = ScalarProduct(ms[i], ms[i + 1]);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(ms.size() - 1));
}
// The ratio row at the end of the file names both product benchmarks as strings, so renaming
// either function means changing it there too.
BENCHMARK(BM_MathMatrix44ProductScalarReference);

void BM_MathMatrix44Invert(benchmark::State& state) {
    const std::vector<Matrix44> ms = RandomPlacements(1024, 2);
    std::vector<Matrix44> out(ms.size());
    for (auto _ : state) {
        for (size_t i = 0; i < ms.size(); ++i) out[i].SetInverse(ms[i]);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(ms.size()));
}
BENCHMARK(BM_MathMatrix44Invert);

// A scene tree of n nodes: each node's parent is one of the 8 before it in a
// breadth-first layout (fan-out 8, about 5 levels for 10k nodes).
std::vector<std::unique_ptr<Transform>> MakeTree(int n) {
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    std::vector<std::unique_ptr<Transform>> nodes;
    nodes.reserve(n);
    for (int i = 0; i < n; ++i) {
        auto t = std::make_unique<Transform>();
        t->SetTranslation(Vector3(u(rng) * 5, u(rng) * 5, u(rng) * 5), kParentSpace);
        t->SetRotation(Quaternion(u(rng), u(rng), u(rng), 2.0f), kParentSpace);
        // Nodes 1 to 8 hang from node 0, 9 to 16 from node 1, and node 9999 climbs through 1249,
        // 156, 19 and 2 to 0. A parent's index is always lower than its child's, and the update
        // loops rely on that.
        if (i > 0) t->SetParent(nodes[(i - 1) / 8].get(), false);
        nodes.push_back(std::move(t));
    }
    // Index order brings parents up to date before their children, so the timed loops don't start
    // with the backlog of building the tree.
    for (auto& t : nodes) t->Update();
    return nodes;
}

// Every node moves (as animated objects do), then the tree is brought up to date.
void BM_MathTransformUpdateTree(benchmark::State& state) {
    const int n = int(state.range(0));
    auto nodes = MakeTree(n);
    const Quaternion spin = Quaternion().SetAxisAngle(Vector3(0, 1, 0), 0.001f);
    for (auto _ : state) {
        // All rotations come before the first update, so the pass below meets each node with its
        // own move and its ancestors' already made, and calls Update at most once per node.
        for (auto& t : nodes) t->Rotate(spin, kLocalSpace);
        for (auto& t : nodes)
            if (!t->IsUpToDate()) t->Update();
        benchmark::DoNotOptimize(nodes.back()->GetGlobalMatrix().m[3][0]);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * n);
}
BENCHMARK(BM_MathTransformUpdateTree)->Arg(10000);

// Only the root moves: every node must see it and rebuild from the new placement.
void BM_MathTransformUpdateTreeRootMoved(benchmark::State& state) {
    const int n = int(state.range(0));
    auto nodes = MakeTree(n);
    for (auto _ : state) {
        // Node 0 is the one node without a parent. The shift adds up over the iterations, so the
        // tree is never back at a placement it has just had.
        nodes[0]->Translate(Vector3(0.01f, 0, 0), kParentSpace);
        // Going forward matters here: a node is asked only after its parent has had its chance to
        // rebuild.
        for (auto& t : nodes)
            if (!t->IsUpToDate()) t->Update();
        benchmark::DoNotOptimize(nodes.back()->GetGlobalMatrix().m[3][0]);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * n);
}
BENCHMARK(BM_MathTransformUpdateTreeRootMoved)->Arg(10000);

// Nothing moved: the per-frame cost of asking.
void BM_MathTransformUpToDateTree(benchmark::State& state) {
    const int n = int(state.range(0));
    auto nodes = MakeTree(n);
    for (auto _ : state) {
        int stale = 0;
        // Adding up the answers gives each call a used result, and as nothing is updated here, the
        // loop times the query alone.
        for (auto& t : nodes) stale += t->IsUpToDate() ? 0 : 1;
        benchmark::DoNotOptimize(stale);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * n);
}
BENCHMARK(BM_MathTransformUpToDateTree)->Arg(10000);

// Both frustum benchmarks call this, so boxes and spheres are tested against the same volume.
Frustum MakeFrustum() {
    Matrix44 proj, camera, view;
    proj.CreatePersp(0.8f, 0.6f, 1.0f, 500.0f);
    camera.CreateLookAt(Vector3(0, 20, 0), Vector3(100, 0, 100), Vector3(0, 1, 0));
    // CreateLookAt aims +Z; the camera looks down -Z, so turn it a half turn about Y.
    camera.Rotate(Quaternion(0, 1, 0, 0));
    // The view takes world space to camera space, the inverse of the camera's placement. It must
    // be taken after the half turn, or the frustum would face away from the target.
    view.SetInverse(camera);
    Frustum f;
    f.Setup(view, proj);
    return f;
}

void BM_MathFrustumBoxes(benchmark::State& state) {
    const int n = int(state.range(0));
    std::mt19937 rng(4);
    std::uniform_real_distribution<float> pos(-500.0f, 500.0f), size(0.5f, 20.0f);
    std::vector<Box> boxes(n);
    for (Box& b : boxes) {
        // Centres spread over 500 units each way in X and Z but only 50 in Y, which makes a flat,
        // wide scene around the camera.
        const Vector3 c(pos(rng), pos(rng) * 0.1f, pos(rng));
        // Half extents are positive, so the first corner stays below the second on each axis; the
        // sides run from 1 to 40 units.
        const Vector3 h(size(rng), size(rng), size(rng));
        b = Box(c - h, c + h);
    }
    const Frustum f = MakeFrustum();
    int64_t counts[3] = {0, 0, 0};
    for (auto _ : state) {
        int total = 0;
        for (const Box& b : boxes) total += f.Intersect(b);
        benchmark::DoNotOptimize(total);
    }
    // The tally is taken after the timed loop so that it costs the figure nothing. Intersect's
    // answer is the array index, so it must stay within 0 to 2, in the order the counters below
    // name.
    for (const Box& b : boxes) ++counts[f.Intersect(b)];
    state.counters["outside"] = double(counts[0]);
    state.counters["crossing"] = double(counts[1]);
    state.counters["inside"] = double(counts[2]);
    state.SetItemsProcessed(int64_t(state.iterations()) * n);
}
BENCHMARK(BM_MathFrustumBoxes)->Arg(100000);

void BM_MathFrustumSpheres(benchmark::State& state) {
    const int n = int(state.range(0));
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> pos(-500.0f, 500.0f), size(0.5f, 20.0f);
    std::vector<Sphere> spheres(n);
    // Centres use the same ranges as the boxes, and the radius takes the range of a box's half
    // extent, so the two scenes are alike in spread and scale.
    for (Sphere& s : spheres) s = Sphere(Vector3(pos(rng), pos(rng) * 0.1f, pos(rng)), size(rng));
    const Frustum f = MakeFrustum();
    for (auto _ : state) {
        int total = 0;
        for (const Sphere& s : spheres) total += f.Intersect(s);
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * n);
}
BENCHMARK(BM_MathFrustumSpheres)->Arg(100000);

}  // namespace

// The ratio table's rows.
TVX_BENCH_ROW(Figure("BM_MathMatrix44Product", "BM_MathMatrix44ProductScalarReference"));
