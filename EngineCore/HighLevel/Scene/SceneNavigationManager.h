// SceneNavigationManager: a scene's navigation mesh: nodes on a regular
// horizontal grid (spacing = precision), each linked to up to eight grid
// neighbours, grouped into clusters (connected components), with a lookup
// table of grid columns that finds the node nearest to any point.
//
// Promises:
//  - After Remesh or Load, nodes are sorted by x, then z, then descending y;
//    every neighbour index is below the node count or kNone; the lookup
//    entries split the node array in order; every node's cluster names the
//    one list that holds it. Load checks all of it and remeshes (with a
//    warning) a file that breaks it, so no index read from a file reaches a
//    query unchecked.
//  - Queries take any index: one at or past the node or cluster count answers
//    none or false. FindPath keeps its open list and heap-position table
//    between searches, so a search allocates only while they grow.
//  - Everything allocates under memory tag "Navigation". Main thread only.
#pragma once

#include <cstdint>

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Box.h"
#include "EngineCore/LowLevel/Core/Ray3.h"
#include "EngineCore/LowLevel/Core/Vector3.h"

namespace Tarvex {
namespace EngineCore {

class File;
class Object;
class Scene;

class SceneNavigationManager {
public:
    static constexpr uint32_t kNone = 0xFFFFFFFFu;
    static constexpr uint8_t kFileVersion = 6;
    // Node flag bits.
    enum NodeFlag : uint16_t { kNodeBorder = 0x0001, kNodeOccupied = 0x0100, kNodeDisabled = 0x0200 };
    static constexpr uint8_t kNodeSelected = 0x01;

    struct Node {
        uint16_t iFlags = 0;
        uint8_t iSelection = 0;
        uint8_t iSearchTag = 0;
        uint32_t iCluster = kNone;
        float fTotalCost = 0.0f;
        float fCostSoFar = 0.0f;
        float fEstimate = 0.0f;
        uint32_t iParent = kNone;
        Vector3 vPosition;
        uint32_t aNeighbours[8] = {kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone};
    };
    // One grid column: its x, its first node and its node count.
    struct LookupEntry {
        float fX = 0.0f;
        uint32_t iFirst = 0;
        uint32_t iCount = 0;
    };
    using NodeArray = Array<Node, kMemTagNavigation>;
    using IndexArray = Array<uint32_t, kMemTagNavigation>;

    SceneNavigationManager() = default;
    SceneNavigationManager(const SceneNavigationManager&) = delete;
    SceneNavigationManager& operator=(const SceneNavigationManager&) = delete;

    void SetScene(Scene* scene) { pScene = scene; }
    Scene* GetScene() const { return pScene; }
    float GetPrecision() const { return fPrecision; }
    // A change of 1e-6 or more empties the mesh as Clear does.
    void SetPrecision(float precision);
    // Empties nodes, lookup, clusters and open list; resets the search tags.
    void Clear();

    // The scene file's navigation section body.
    bool Load(File& file);
    bool Save(File& file) const;

    // ---- Editing (rebuild through Remesh) ----
    bool Add(Object* object);
    bool Remove(Object* object);
    bool RemoveSelection();
    bool Remesh();
    // Appends a node at `position` (no links); Remesh makes it part of the mesh.
    void AddNode(const Vector3& position);
    void Copy(const SceneNavigationManager& other);

    // ---- Nodes ----
    uint32_t GetNodeCount() const { return aNodes.GetCount(); }
    // The node, or null past the count.
    const Node* GetNode(uint32_t index) const { return index < aNodes.GetCount() ? &aNodes[index] : nullptr; }
    Node* GetNode(uint32_t index) { return index < aNodes.GetCount() ? &aNodes[index] : nullptr; }
    const NodeArray& GetNodes() const { return aNodes; }
    uint32_t GetClusterCount() const { return aClusters.GetCount(); }
    const IndexArray* GetCluster(uint32_t index) const {
        return index < aClusters.GetCount() ? &aClusters[index] : nullptr;
    }
    uint32_t GetLookupEntryCount() const { return aLookup.GetCount(); }
    const LookupEntry& GetLookupEntry(uint32_t index) const { return aLookup[index]; }
    // Sets or clears the disabled bit of every node inside the box (faces included).
    void EnableNodesInBox(const Box& box, bool enable);

    // ---- Queries ----
    uint32_t FindNearestNode(const Vector3& point) const;
    uint32_t FindNearestNodeInCluster(const Vector3& point, uint32_t cluster) const;
    uint32_t FindRandomNode() const;
    uint32_t FindRandomNodeInCluster(uint32_t cluster) const;
    bool FindNearestPoint(const Vector3& point, Vector3& out) const;
    // The surface normal at a node; (0, 1, 0) for a flat node or a bad index.
    Vector3 GetNodeNormalVector(uint32_t node) const;
    // True when every neighbour index is none or below the count; `repair`
    // sets the others to none and recomputes those nodes' border bits.
    bool CheckIntegrity(bool repair);
    bool LaunchRay(const Ray3&) const { return false; }
    bool BuildLODs() { return true; }
    uint32_t ComputeSystemMemoryUsed() const;

    // Appends the nodes from `to` back to `from` (target first) and answers
    // true, or answers false and leaves `path` as it was. An index at or past
    // the node count answers false.
    bool FindPath(uint32_t from, uint32_t to, Array<uint32_t, kMemTagDefault>& path);
    uint8_t GetOpenTag() const { return iOpenTag; }
    uint8_t GetClosedTag() const { return iClosedTag; }

private:
    void BuildLookupTable();
    void BuildClusterTable();
    // Whether what Load read names only nodes that exist, in order.
    bool CheckLoadedTables() const;
    void RefreshBorder(Node& node) const;
    // Casts a vertical segment through (x, z) at the object's shape.
    bool HitShape(Object* object, float x, float z, float top, float length, float& y) const;
    // Logs a step (debug category) and refreshes the editor.
    void LogStep(const char* text) const;
    // Heap of FindPath: entry 0 has one child, entry k >= 1 has 2k and 2k + 1.
    void HeapSwap(uint32_t a, uint32_t b);
    void HeapSiftUp(uint32_t j, bool equalRises);
    uint32_t HeapPop();

    Scene* pScene = nullptr;
    NodeArray aNodes;
    Array<LookupEntry, kMemTagNavigation> aLookup;
    Array<IndexArray, kMemTagNavigation> aClusters;
    float fPrecision = 1.0f;
    IndexArray aOpen;       // node indices
    IndexArray aHeapIndex;  // per node: its place in aOpen while open
    uint8_t iOpenTag = 2;
    uint8_t iClosedTag = 3;
};

}  // namespace EngineCore
}  // namespace Tarvex
