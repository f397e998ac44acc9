// SceneNavigationManager: the path search, a best-first search over the links
// with a binary min-heap on the total cost. It stops when the target is first
// reached, so the path is the first one found, not always the shortest.
//
// Each open node's place in the heap is kept in aHeapIndex, so a decrease of
// its cost finds it at once; the heap's layout and tie rules decide the
// answer and stay as they are (entry 0 has the single child 1).
#include <cmath>

#include "EngineCore/HighLevel/Scene/SceneNavigationManager.h"

namespace Tarvex {
namespace EngineCore {

inline void SceneNavigationManager::HeapSwap(uint32_t a, uint32_t b) {
    const uint32_t na = aOpen[a], nb = aOpen[b];
    aOpen[a] = nb;
    aOpen[b] = na;
    aHeapIndex[nb] = a;
    aHeapIndex[na] = b;
}

// Raises entry j while its parent costs more (or as much, with `equalRises`).
inline void SceneNavigationManager::HeapSiftUp(uint32_t j, bool equalRises) {
    while (j > 0) {
        const uint32_t parent = j / 2;
        const float pc = aNodes[aOpen[parent]].fTotalCost, jc = aNodes[aOpen[j]].fTotalCost;
        if (equalRises ? !(pc >= jc) : !(jc < pc)) break;
        HeapSwap(j, parent);
        j = parent;
    }
}

inline uint32_t SceneNavigationManager::HeapPop() {
    const uint32_t front = aOpen[0];
    const uint32_t count = aOpen.GetCount();
    if (count >= 2) {
        aOpen[0] = aOpen[count - 1];
        aHeapIndex[aOpen[0]] = 0;
    }
    aOpen.RemoveAt(count - 1);
    const uint32_t size = count - 1;
    uint32_t i = 0;
    for (;;) {
        uint32_t s = i;
        const uint32_t c1 = 2 * i, c2 = 2 * i + 1;
        if (c1 < size && aNodes[aOpen[c1]].fTotalCost <= aNodes[aOpen[s]].fTotalCost) s = c1;
        if (c2 < size && aNodes[aOpen[c2]].fTotalCost <= aNodes[aOpen[s]].fTotalCost) s = c2;
        if (s == i) break;
        HeapSwap(i, s);
        i = s;
    }
    return front;
}

bool SceneNavigationManager::FindPath(uint32_t from, uint32_t to, Array<uint32_t, kMemTagDefault>& path) {
    const uint32_t n = aNodes.GetCount();
    if (from >= n || to >= n) return false;
    if (from == to) return true;
    if (aHeapIndex.GetCount() < n && aHeapIndex.AddEmpty(n - aHeapIndex.GetCount(), false) == aHeapIndex.kInvalidIndex)
        return false;

    if (uint32_t(iClosedTag) + 2 >= 255) {
        for (Node& node : aNodes) node.iSearchTag = 0;
        iOpenTag = 2;
        iClosedTag = 3;
    } else {
        iOpenTag = uint8_t(iOpenTag + 2);
        iClosedTag = uint8_t(iClosedTag + 2);
    }
    const uint8_t open = iOpenTag, closed = iClosedTag;
    Node* nodes = aNodes.GetItems();
    const Vector3 target = nodes[to].vPosition;

    Node& start = nodes[from];
    start.fTotalCost = start.fCostSoFar = start.fEstimate = 0.0f;
    start.iParent = kNone;
    aOpen.RemoveAll(false);
    aOpen.Add(from);
    aHeapIndex[from] = 0;

    static const float kStepCost[8] = {10, 10, 10, 10, 14, 14, 14, 14};
    for (;;) {
        if (aOpen.IsEmpty()) return false;
        const uint32_t current = HeapPop();
        Node& c = nodes[current];
        c.iSearchTag = closed;
        for (uint32_t slot = 0; slot < 8; ++slot) {
            const uint32_t m = c.aNeighbours[slot];
            if (m >= n) continue;  // none, or a stale index
            Node& node = nodes[m];
            if (node.iSearchTag == closed || (node.iFlags & kNodeDisabled)) continue;
            const float g = c.fCostSoFar + kStepCost[slot];
            if (node.iSearchTag == open) {
                if (g < node.fCostSoFar) {
                    node.iParent = current;
                    node.fCostSoFar = g;
                    node.fTotalCost = g + node.fEstimate;
                    HeapSiftUp(aHeapIndex[m], false);
                }
                continue;
            }
            const uint32_t j = aOpen.Add(m);
            if (j == aOpen.kInvalidIndex) return false;
            aHeapIndex[m] = j;
            node.fCostSoFar = g;
            node.iParent = current;
            node.fEstimate = 10.0f * (std::fabs(node.vPosition.x - target.x) + std::fabs(node.vPosition.z - target.z));
            node.fTotalCost = node.fEstimate + node.fCostSoFar;
            HeapSiftUp(j, true);
            node.iSearchTag = open;
        }
        if (nodes[to].iSearchTag == open) break;
    }

    // Target first, start last; a parent chain longer than the mesh is not one.
    const uint32_t before = path.GetCount();
    uint32_t k = to;
    for (uint32_t steps = 0; k != kNone && steps <= n; ++steps) {
        path.Add(k);
        if (k == from) return true;
        k = nodes[k].iParent < n ? nodes[k].iParent : kNone;
    }
    path.RemoveAt(before, path.GetCount() - before);
    return false;
}

}  // namespace EngineCore
}  // namespace Tarvex
