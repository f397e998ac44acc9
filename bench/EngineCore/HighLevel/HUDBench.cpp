// HUD trees: placing the corners of 1,000 components four levels deep against
// the same arithmetic inline over a flat array of parent links; and building a
// tree of 200 components against allocating and registering the records with
// no sorting, tagging or kind set-up.
#include <benchmark/benchmark.h>

#include <vector>

#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "bench/BenchRatios.h"
#include "bench/EngineCore/HighLevel/HUDBenchSpread.h"

using namespace Tarvex::EngineCore;

namespace {

using TarvexBench::HUDBenchSpread;

constexpr int kFanOut = 10;  // 10 x 10 x 10 leaves at depth 4

// A tree whose leaves sit four levels deep, and its leaves.
HUDTree* DeepTree(std::vector<HUDElement*>& leaves) {
    HUDTree* tree = new HUDTree();
    int n = 0;
    auto place = [&n](HUDElement* e) {
        e->vPosition = Vector2(HUDBenchSpread(n, -0.5f, 0.5f), HUDBenchSpread(n + 7, -0.5f, 0.5f));
        e->vSize = Vector2(HUDBenchSpread(n + 3, 0.2f, 1.0f), HUDBenchSpread(n + 5, 0.2f, 1.0f));
        e->kOrigin = uint8_t(n % 9);
        ++n;
        return e;
    };
    for (int a = 0; a < kFanOut; ++a) {
        HUDElement* top = place(tree->CreateElement(HUDElement::kTypeContainer, nullptr));
        for (int b = 0; b < kFanOut; ++b) {
            HUDElement* middle = place(tree->CreateElement(HUDElement::kTypeContainer, nullptr));
            top->ContainerAddChild(middle);
            for (int c = 0; c < kFanOut; ++c) {
                HUDElement* low = place(tree->CreateElement(HUDElement::kTypeContainer, nullptr));
                middle->ContainerAddChild(low);
                HUDElement* leaf = place(tree->CreateElement(HUDElement::kTypeLabel, nullptr));
                low->ContainerAddChild(leaf);
                leaves.push_back(leaf);
            }
        }
    }
    return tree;
}

const Vector2 kCorners[4] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}};

void BM_HUDLocalToGlobalCorners(benchmark::State& state) {
    std::vector<HUDElement*> leaves;
    HUDTree* tree = DeepTree(leaves);
    for (auto _ : state) {
        float sum = 0.0f;
        for (const HUDElement* leaf : leaves)
            for (const Vector2& corner : kCorners) {
                const Vector2 g = leaf->LocalToGlobal(corner, 0.75f);
                sum += g.x + g.y;
            }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(leaves.size()) * 4);
    tree->Release();
}
BENCHMARK(BM_HUDLocalToGlobalCorners);

// Reference: the same placements copied into a flat array with parent
// indices, converted by the same arithmetic inline.
void BM_HUDLocalToGlobalCornersFlatReference(benchmark::State& state) {
    struct Node {
        float x, y, w, h, ox, oy;
        int parent;
    };
    std::vector<HUDElement*> leaves;
    HUDTree* tree = DeepTree(leaves);
    std::vector<Node> nodes;
    std::vector<int> leafNodes;
    for (const HUDElement* leaf : leaves) {
        // The chain from the top, so that parents come first.
        const HUDElement* chain[4];
        int depth = 0;
        for (const HUDElement* e = leaf; e; e = e->GetParent()) chain[depth++] = e;
        int parent = -1;
        for (int k = depth - 1; k >= 0; --k) {
            const HUDElement* e = chain[k];
            const Vector2 o = e->GetPostionOffsetDependingOfOrigin();
            nodes.push_back({e->vPosition.x, e->vPosition.y, e->vSize.x, e->vSize.y, o.x, o.y, parent});
            parent = int(nodes.size()) - 1;
        }
        leafNodes.push_back(parent);
    }
    for (auto _ : state) {
        float sum = 0.0f;
        for (int leaf : leafNodes)
            for (const Vector2& corner : kCorners) {
                Vector2 q = corner;
                for (int i = leaf; i >= 0; i = nodes[i].parent) {
                    const Node& n = nodes[i];
                    q.x = n.x + n.w * n.ox * 0.5f + n.w * q.x * 0.5f;
                    q.y = n.y + n.h * n.oy * 0.5f + n.h * q.y * 0.5f;
                }
                sum += q.x + q.y;
            }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(leafNodes.size()) * 4);
    tree->Release();
}
BENCHMARK(BM_HUDLocalToGlobalCornersFlatReference);

constexpr int kBuildCount = 200;

// 40 containers holding four components each, every fifth one at another
// z-order, then the whole tree released.
void BM_HUDBuildTree(benchmark::State& state) {
    for (auto _ : state) {
        HUDTree* tree = new HUDTree();
        HUDElement* box = nullptr;
        for (int i = 0; i < kBuildCount; ++i) {
            if (i % 5 == 0) {
                box = tree->CreateElement(HUDElement::kTypeContainer, nullptr);
                continue;
            }
            HUDElement* e = tree->CreateElement(HUDElement::kTypeLabel, nullptr);
            box->ContainerAddChild(e);
        }
        benchmark::DoNotOptimize(tree);
        tree->Release();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kBuildCount);
}
BENCHMARK(BM_HUDBuildTree);

// Reference: the records allocated, constructed and registered by
// identifier, listed unsorted, then destroyed and freed.
void BM_HUDBuildTreeRecordsReference(benchmark::State& state) {
    for (auto _ : state) {
        IntegerHashTable64<HUDElement*> registry;
        Array<HUDElement*> list;
        for (int i = 0; i < kBuildCount; ++i) {
            HUDElement* e = TVX_NEW(HUDElement, kMemTagDefault, HUDTree::NewObjectID());
            registry.Add(e->GetID(), e);
            list.Add(e);
        }
        benchmark::DoNotOptimize(registry);
        for (HUDElement* e : list) TVX_DELETE(e);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kBuildCount);
}
BENCHMARK(BM_HUDBuildTreeRecordsReference);

}  // namespace

// The ratio table's rows.
TVX_BENCH_ROW(Figure("BM_HUDLocalToGlobalCorners", "BM_HUDLocalToGlobalCornersFlatReference"));
TVX_BENCH_ROW(Figure("BM_HUDBuildTree", "BM_HUDBuildTreeRecordsReference"));
