// TerrainChunkTree: the level-of-detail quadtree over a terrain's chunk grid.
// Leaves stand for chunks (and share the chunk's scene object); each inner
// node stands for a square block of 2×2, 4×4... chunks and owns a shape object
// that carries a coarse mesh of that block, generated here (BuildNodeMesh):
// the same grid of chunk-size cells for every node, with a skirt hanging from
// its edges to hide the cracks between nodes of different levels.
//
// Promises:
// - The tree is rebuilt from the chunk grid (Build) or read from the terrain
//   block's tree record (Load). Load checks the record against the bytes it
//   has, the node and chunk counts and the tree's shape (parents, children,
//   roots, no cycles); a record failing any check is discarded with a warning
//   and the tree is built from the chunks instead.
// - Every reader of a leaf's chunk checks the index against the terrain's
//   chunk count: a grid cell without a chunk gives a leaf with no object and
//   a zero box, and the queries answer 0 there.
// - Node indices are positions in the node array; kNone marks no node.
//   Callers pass indices below the node count (asserted).
// - The tree holds one reference on each node object and texture, and on the
//   terrain material shared by every node mesh. Nodes and arrays use memory
//   tag 0.
// - Level of detail (Update, TerrainChunkTree_LOD.cpp): every frame the nodes
//   whose screen size passes the threshold are refined; the chosen ones are
//   the active nodes, sorted visible and near first. Once the active array has
//   grown to the chunk count, an update allocates nothing.
// - Node textures (TerrainChunkTree_Textures.cpp) stream in at most one per
//   update: roots at once from the packs, others read ahead or downloaded into
//   the client cache (one file at a time); until they arrive an active node
//   borrows its nearest ready ancestor's. Map names come from files and
//   scripts: a name that fails the resource name rule is refused (marked
//   unavailable, one warning) before any path or request is made. Textures
//   whose pack entries share a CRC are loaded once (the table holds no
//   references; each node slot holds one).
// Main thread only.
#pragma once

#include <cstdint>

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Box.h"
#include "EngineCore/LowLevel/Core/Frustum.h"
#include "EngineCore/LowLevel/Core/IntegerHashTable.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/Vector2.h"
#include "EngineCore/LowLevel/Core/Vector3.h"

namespace Tarvex {
namespace EngineCore {

class File;
class GFXMaterial;
class GFXTexture;
class Object;
class Terrain;
class TerrainChunk;

class TerrainChunkTree {
public:
    static constexpr uint32_t kNone = 0xFFFFFFFFu;
    // Counts and root indices are 16-bit in the record.
    static constexpr uint32_t kMaxRecordNodes = 0xFFFF;
    // Levels are 8-bit: deeper chains are refused by Load.
    static constexpr uint32_t kMaxDepth = 255;
    static constexpr uint8_t kFirstVersionWithInnerLightName = 18;
    // A skirt hangs this far below its edge (never below the terrain's lowest point).
    static constexpr float kSkirtDepth = 10.0f;
    // Terrain quality (kernel option 9): 4 keeps textures on every level;
    // larger values act as 4.
    static constexpr uint8_t kMaxTerrainQuality = 4;
    static constexpr float kMinScreenSizeDistance = 1e-6f;

    enum NodeFlag : uint32_t {
        kFlagMeshOutOfDate = 0x02,
        kFlagAlbedoUnavailable = 0x04,
        kFlagNormalUnavailable = 0x08,
        kFlagLightUnavailable = 0x10,
        kFlagsUnavailable = 0x1C,
    };

    // What every update reads of an active node comes first, so that it
    // shares the node's first cache line.
    // The tree keeps its own copy of each box and the children for the walk:
    // a host that writes a node's box takes it into account with
    // UpdateBoundingVolumes.
    struct Node {
        uint32_t iFlags = kFlagMeshOutOfDate;
        uint8_t iLevel = 0;
        Object* pObject = nullptr;  // one reference
        Box oBox;
        GFXTexture* pAlbedoTexture = nullptr;  // one reference each
        GFXTexture* pNormalTexture = nullptr;
        GFXTexture* pLightTexture = nullptr;
        uint32_t iParent = kNone;
        uint32_t aChildren[4] = {kNone, kNone, kNone, kNone};
        uint32_t iChunk = kNone;  // a leaf's chunk; kNone on an inner node
        String sAlbedoMapName;
        String sNormalMapName;
        String sLightMapName;
        uint32_t iAlbedoCRC = 0;
        uint32_t iNormalCRC = 0;
        uint32_t iLightCRC = 0;

        bool IsLeaf() const { return iChunk != kNone; }
    };

    // One node chosen for drawing this frame, with the textures it shows (its
    // own or an ancestor's, no references held) and their UV mapping: first
    // components along world Z, second along world X.
    struct ActiveNode {
        uint32_t iNode = kNone;
        float fSquaredDistance = 0.0f;
        bool bInFrustum = false;
        GFXTexture* pAlbedoTexture = nullptr;
        GFXTexture* pNormalTexture = nullptr;
        GFXTexture* pLightTexture = nullptr;
        Vector2 vUVOffset{0.0f, 0.0f};
        Vector2 vUVScale{1.0f, 1.0f};
    };
    // A texture shared by node slots whose files have the same CRC.
    struct TextureInfo {
        GFXTexture* pTexture = nullptr;  // no reference of its own
        uint32_t iUseCount = 0;
    };

    // An empty tree with its shared terrain material (none without a resource factory).
    TerrainChunkTree();
    ~TerrainChunkTree();
    TerrainChunkTree(const TerrainChunkTree&) = delete;
    TerrainChunkTree& operator=(const TerrainChunkTree&) = delete;

    // Replaces the tree by one built from the terrain's chunk grid: blocks of
    // min(C, R)² chunks laid along the longer side. False (tree empty) when
    // the terrain is null or has no chunks.
    bool Build(Terrain* terrain);
    // Replaces the tree by the record's (terrain block `version`), building
    // the root meshes; a damaged record is discarded (warning) for Build's
    // tree. False only when neither gives a tree.
    bool Load(File& file, uint8_t version, Terrain* terrain);
    // Writes the record, each inner box refreshed as its children's union. A
    // tree of more than 65535 nodes writes an empty record, with a warning.
    bool Save(File& file);

    // Places every node object in the scene's sector holding the node's box.
    void UpdateNodesSectors();
    // Applies the chunks' modified flags to their leaves and the ancestors,
    // clearing them on the chunks.
    void UpdateModificationFlags();
    // Recomputes inner boxes as the union of their children's.
    void UpdateBoundingVolumes();
    // Recomputes the node levels; returns the total depth.
    uint8_t UpdateLevels();
    // Releases and frees every node (roots and active nodes are not touched).
    void DestroyNodes();

    // ---- Node meshes ----
    // Generates the node's grid mesh and shows it on the node object with the
    // terrain material; clears flag 0x02 even on failure (no retry until it is
    // set again). False when the mesh could not be made (the old one stays).
    bool BuildNodeMesh(uint32_t node);
    // Takes the mesh off the node object; sets flag 0x02.
    void DestroyNodeMesh(uint32_t node);
    // Builds (needed) or drops the mesh of the first leaf of `chunk`.
    void EditionNeedsChunkMeshToBeLoaded(uint32_t chunk, bool needed);

    // ---- Queries (world x, z; callers keep them inside the terrain box) ----
    float GetVertexHeight(float x, float z, bool interpolate) const;
    Vector3 GetVertexNormal(float x, float z, bool interpolate) const;

    // ---- Level of detail ----
    // Chooses the active nodes for the camera (nothing without a terrain or
    // camera), builds their missing meshes, points them at the best textures
    // loaded so far, obtains at most one texture and sets the loading progress.
    void Update(Object* camera);
    // -1 when a is drawn first (in the frustum, then nearer), 1 when b is, 0 otherwise.
    static int NodeSortFunc(const void* a, const void* b);
    // Drops the meshes and textures of the node and everything below it.
    void UnloadResourcesRecursive(uint32_t node);
    // Something outside the tree changed a node object's mesh: the next
    // unloads look at every node again.
    void ForgetUnloadedMarks();
    uint32_t GetActiveNodeCount() const { return aActiveNodes.GetCount(); }
    const ActiveNode& GetActiveNodeAt(uint32_t index) const { return aActiveNodes[index]; }
    // For hosts and tests that adjust what the next draw shows (the next Update replaces it).
    ActiveNode& GetActiveNodeAt(uint32_t index) { return aActiveNodes[index]; }
    uint32_t GetActiveNodeCapacity() const { return aActiveNodes.GetCapacity(); }

    // ---- Node textures ----
    // Tries to obtain the node's missing textures; true when one was obtained.
    bool LoadNodeTextures(uint32_t node);
    // Lends the active node its nearest ready ancestor's textures; returns the
    // coarsest eligible ancestor still missing its own, or kNone.
    uint32_t ChooseBestTexturesAndUVsForActiveNode(uint32_t activeNode);
    void RememberTextureWithCrc32(uint32_t crc, GFXTexture* texture);
    void ForgetTextureWithCrc32(uint32_t crc);
    GFXTexture* SearchForTextureWithSameCrc32(uint32_t crc) const;
    uint32_t GetTextureTableCount() const { return oTextureTable.GetCount(); }
    // The use count registered under a CRC (0 when none).
    uint32_t GetTextureUseCount(uint32_t crc) const;
    void UnloadNodeAlbedoTexture(uint32_t node);
    void UnloadNodeNormalTexture(uint32_t node);
    void UnloadNodeLightTexture(uint32_t node);
    // Host renaming: a new name unloads that texture and clears its mark.
    void SetNodeAlbedoMapNameAt(uint32_t node, const String& name);
    void SetNodeNormalMapNameAt(uint32_t node, const String& name);
    void SetNodeLightMapNameAt(uint32_t node, const String& name);
    // Unloads the textures of nodes that carry none at the current quality or
    // are marked unavailable.
    void HandleVisualQualityChange();
    // Whether the node carries textures at the current terrain quality.
    bool CarriesTextures(uint32_t node) const;
    uint8_t GetTerrainQuality() const { return iTerrainQuality; }
    const String& GetPendingDownloadName() const { return sPendingDownloadName; }

    // ---- Fields ----
    Terrain* GetTerrain() const { return pTerrain; }
    uint32_t GetNodeCount() const { return aNodes.GetCount(); }
    const Node& GetNodeAt(uint32_t node) const { return *aNodes[node]; }
    Node& GetNodeAt(uint32_t node) { return *aNodes[node]; }
    uint32_t GetRootCount() const { return aRoots.GetCount(); }
    uint32_t GetRootAt(uint32_t index) const { return aRoots[index]; }
    uint8_t GetTotalDepth() const { return iTotalDepth; }
    uint32_t GetColumnCount() const { return iColumns; }
    uint32_t GetRowCount() const { return iRows; }
    uint32_t GetChunkWorldSize() const { return iChunkWorldSize; }
    const Box& GetTerrainBox() const { return oTerrainBox; }
    void SetTerrainBox(const Box& box) { oTerrainBox = box; }
    GFXMaterial* GetTerrainMaterial() const { return pMaterial; }
    float GetNodeScreenSizeThreshold() const { return fNodeScreenSizeThreshold; }
    void SetNodeScreenSizeThreshold(float t) { fNodeScreenSizeThreshold = t; }
    float GetLoadingProgress() const { return fLoadingProgress; }

private:
    struct RecordNode;
    enum Map : uint8_t { kAlbedo = 0, kNormal = 1, kLight = 2 };
    // One map of a node: its name, texture, CRC and unavailable mark.
    static String& MapName(Node& node, Map map);
    static GFXTexture*& MapTexture(Node& node, Map map);
    static uint32_t& MapCRC(Node& node, Map map);
    static uint32_t MapFlag(Map map);
    static bool IsNamed(const String& name) { return name.GetCharCount() > 0; }
    static bool TexturesReady(const Node& node);
    void UnloadNodeTexture(uint32_t node, Map map);
    void SetNodeMapNameAt(uint32_t node, Map map, const String& name);
    bool LoadNodeTexturesFromPack(Node& node);
    bool LoadNodeTexturesReadAhead(Node& node);
    bool LoadNodeTexturesDownload(Node& node);
    // Walks below a node that passes the threshold, queueing the nodes chosen.
    void RefineRecursive(uint32_t node);
    // The node got a mesh or texture: it and its ancestors are no longer unloaded.
    void MarkLoaded(uint32_t node);
    // Whether the node and its subtree are known to hold no mesh or texture of
    // the tree's (false while the marks are not sized to the nodes).
    bool IsMarkedUnloaded(uint32_t node) const { return node < aUnloadedMarks.GetCount() && aUnloadedMarks[node]; }
    void SetUnloadedMark(uint32_t node, bool unloaded) {
        if (node < aUnloadedMarks.GetCount()) aUnloadedMarks[node] = unloaded ? 1 : 0;
    }
    // Queues a chosen node in walk order (Update sorts and fills the active nodes).
    void AppendActiveNode(uint32_t node);
    // A box's centre and diagonal length: what a node's screen size is made of.
    struct WalkMeasure {
        Vector3 vCentre;
        float fDiagonal;
    };
    // What the level-of-detail walk reads of a node, packed apart from the
    // large nodes so that the walk stays in a few cache lines: the measures
    // of its four children, lane by lane (one pass of four lanes tests them
    // all, in the arithmetic of one test), and the children (kNone on a leaf,
    // whose measures are zeros).
    struct WalkNode {
        float aChildX[4];
        float aChildY[4];
        float aChildZ[4];
        float aChildDiagonal[4];
        uint32_t aChildren[4];
    };
    // The screen size for the camera of this update, 0 to 1.
    float ComputeScreenSize(const WalkMeasure& measure) const;
    // Which of an inner node's children pass the threshold: bit c for child c.
    uint32_t PassingChildren(const WalkNode& node) const;
    static WalkMeasure MakeWalkMeasure(const Node& node);
    WalkNode MakeWalkNode(const Node& node) const;
    // Refills the walk nodes and root measures from the nodes when they are
    // out of date (after a build, a load or new inner boxes); allocates only
    // when the tree grew. False when memory ran out (then there are none).
    bool RefreshWalkNodes();

    // Forgets every node, root and active node.
    void Clear();
    // Copies the terrain's box, counts and threshold.
    void TakeTerrainGrid(Terrain* terrain);
    // A new node appended to the array, or kNone.
    uint32_t AppendNode();
    // False when a node could not be allocated.
    bool BuildRecursive(uint32_t node, uint32_t r0, uint32_t r1, uint32_t c0, uint32_t c1);
    // Brings a node object's transform, group members and bounds up to date.
    static void RefreshNodeObject(Object* object);
    uint8_t UpdateNodeLevelRecursive(uint32_t node);
    void UpdateBoundingVolumesRecursive(uint32_t node);
    void UpdateModificationFlagsRecursive(uint32_t node);
    // The chunk of a leaf, or null (inner node, or no chunk at that index).
    TerrainChunk* GetLeafChunk(const Node& node) const;
    // Checks a parsed record against the tree's rules; false with the reason.
    bool CheckRecord(const Array<RecordNode, kMemTagDefault>& nodes, const Array<uint32_t, kMemTagDefault>& roots,
                     uint32_t chunkCount, const char*& reason) const;
    // The grid cell of world coordinate p along X (or Z) and the position
    // inside it, clamped to [0, 1] (NaN reads as 0).
    void LocateAxis(float p, bool alongX, uint32_t& cell, float& f) const;
    // The chunk of a grid cell, or null (no terrain, or past the chunk count).
    const TerrainChunk* ChunkAt(uint32_t column, uint32_t row) const;
    // The chunk under (x, z) and the position inside it; null when there is none.
    const TerrainChunk* Locate(float x, float z, float& fx, float& fz) const;
    // The nearest sample of the chunk's map at (fx, fz): 0 and a zero normal
    // for no chunk or an empty map.
    static void SampleAt(const TerrainChunk* chunk, float fx, float fz, float& height, Vector3& normal);
    void SampleNearest(float x, float z, float& height, Vector3& normal) const;

    Terrain* pTerrain = nullptr;  // not owned
    Box oTerrainBox;
    uint32_t iColumns = 0;
    uint32_t iRows = 0;
    uint32_t iChunkWorldSize = 0;
    Array<uint32_t, kMemTagDefault> aRoots;
    Array<Node*, kMemTagDefault> aNodes;  // owned
    Array<ActiveNode, kMemTagDefault> aActiveNodes;
    // Parallel to aNodes once refreshed; emptied (out of date) wherever node
    // boxes or children change: DestroyNodes and UpdateBoundingVolumes.
    Array<WalkNode, kMemTagDefault> aWalkNodes;
    // The roots' own measures, parallel to aRoots while the walk nodes are
    // (roots change only with the nodes).
    Array<WalkMeasure, kMemTagDefault> aRootMeasures;
    // Run-time only, one per node once an update has sized them (emptied with
    // the nodes): 1 when the node and its subtree hold no mesh or texture of
    // the tree's, so an unload can stop there. Packed apart from the nodes:
    // every update reads the marks of the children of each coarse node drawn,
    // which as a field of those large nodes cost a cache line each.
    Array<uint8_t, kMemTagDefault> aUnloadedMarks;
    // The chosen nodes in walk order, then sorted by a key that compares as
    // NodeSortFunc does: sorting these small entries gives the active nodes
    // the order sorting them would. Each entry is one word, the key in the
    // high half (compared alone) and the node in the low half: the walk
    // appends and the sort moves whole words, never a value read back from
    // the halves of a struct stored a moment before (a stall on each).
    Array<uint64_t, kMemTagDefault> aActiveOrder;
    IntegerHashTable<TextureInfo, kMemTagDefault> oTextureTable;
    uint32_t iTextureLoadInterval = 1;
    uint32_t iUpdatesSinceLastTextureLoad = 0;
    Vector3 vCameraPosition;
    Frustum oCameraFrustum;
    float fCameraScreenSizeFactor = 0.0f;
    float fLoadingProgress = 0.0f;
    float fNodeScreenSizeThreshold = 0.5f;
    String sPendingDownloadName;
    GFXMaterial* pMaterial = nullptr;  // one reference
    uint8_t iTerrainQuality = 0;
    uint8_t iTotalDepth = 0;
};

}  // namespace EngineCore
}  // namespace Tarvex
