// TerrainChunkTree: construction, the tree record and maintenance. Node
// meshes and the queries are in TerrainChunkTree_Mesh.cpp.
#include "EngineCore/HighLevel/Terrain/TerrainChunkTree.h"

#include <algorithm>
#include <cassert>
#include <cmath>

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Object/ObjectRefresh.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneSectorManager.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "EngineCore/HighLevel/Terrain/TerrainChunk.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

namespace Tarvex {
namespace EngineCore {

// One node as the record holds it, before the tree's rules are checked.
struct TerrainChunkTree::RecordNode {
    // kNone marks a root.
    uint32_t iParent = kNone;
    // kNone marks an inner node. Otherwise it is the leaf's chunk index, and the box, names and
    // children below keep their defaults.
    uint32_t iChunk = kNone;
    uint32_t iFlags = 0;
    Box oBox;
    String sAlbedo;
    String sNormal;
    String sLight;
    // Indices into the same array of records, meaningful for inner nodes alone.
    uint32_t aChildren[4] = {kNone, kNone, kNone, kNone};
};

namespace {

// The smallest node record: parent, chunk index and flags.
constexpr uint32_t kLeafRecordBytes = 12;

// Gives 0 at or past the end, so the unsigned subtraction cannot wrap.
uint32_t TreeBytesLeft(const File& file) {
    return file.GetPosition() < file.GetSize() ? file.GetSize() - file.GetPosition() : 0;
}

Box Union(const Box& a, const Box& b) {
    return Box(Vector3(std::min(a.vMin.x, b.vMin.x), std::min(a.vMin.y, b.vMin.y), std::min(a.vMin.z, b.vMin.z)),
               Vector3(std::max(a.vMax.x, b.vMax.x), std::max(a.vMax.y, b.vMax.y), std::max(a.vMax.z, b.vMax.z)));
}

// A new shape object for an inner node, placed at its box's centre in X and Z.
Object* CreateNodeObject(const Box& box) {
    // The result is null without a factory or when creation fails, and a node may live without an
    // object. Otherwise the node takes over the reference, which DestroyNodes releases.
    ObjectFactory* factory = Object::GetFactory();
    Object* object = factory ? factory->CreateObject(Object::kTypeShape, 0) : nullptr;
    if (object)
        object->GetTransform().SetTranslation(
            Vector3((box.vMin.x + box.vMax.x) * 0.5f, 0.0f, (box.vMin.z + box.vMax.z) * 0.5f), kGlobalSpace);
    return object;
}

}  // namespace

void TerrainChunkTree::RefreshNodeObject(Object* object) {
    if (!object) return;
    RefreshObjectHierarchy(object);
}

TerrainChunkTree::TerrainChunkTree() {
    for (Plane& plane : oCameraFrustum.aPlanes) plane = Plane(0.0f, 1.0f, 0.0f, 0.0f);
    // One material shared by every node mesh: it casts and receives dynamic
    // shadows and receives the baked light map (pre-lighting type 2).
    if (ResourceFactory* factory = Resource::GetFactory()) {
        Resource* temporary = factory->CreateTemporaryResource(Resource::kTypeMaterial);
        pMaterial = dynamic_cast<GFXMaterial*>(temporary);
        // The cast failed on a resource of another type, so its reference is given back. The tree
        // then runs with a null material.
        if (!pMaterial && temporary) temporary->Release();
    }
    if (pMaterial) {
        pMaterial->SetDynLightingShadowCaster(true);
        pMaterial->SetDynLightingShadowReceiver(true);
        pMaterial->SetPreLightingReceiver(true);
        pMaterial->SetPreLightingType(GFXMaterial::kPreLightingType2);
    }
}

// Nodes are destroyed while the shared material is still held, and its reference goes last.
TerrainChunkTree::~TerrainChunkTree() {
    Clear();
    if (pMaterial) pMaterial->Release();
    pMaterial = nullptr;
}

// Build and Load both begin with this, so either can run on a tree already in use. Roots are
// indices into aNodes and have to go along with the nodes. The terrain pointer and the grid values
// stay as they were.
void TerrainChunkTree::Clear() {
    aRoots.RemoveAll(true);
    aActiveNodes.RemoveAll(true);
    DestroyNodes();
    iTotalDepth = 0;
}

void TerrainChunkTree::DestroyNodes() {
    // Every entry is dereferenced, so aNodes must not hold null pointers when this runs.
    for (Node* node : aNodes) {
        // Each node owns one reference to its object: a leaf added one to the chunk's object, an
        // inner node holds the one from creation.
        if (node->pObject) node->pObject->Release();
        for (GFXTexture* texture : {node->pAlbedoTexture, node->pNormalTexture, node->pLightTexture})
            if (texture) texture->Release();
        TVX_DELETE(node);
    }
    aNodes.RemoveAll(true);
    aWalkNodes.RemoveAll(true);
    aRootMeasures.RemoveAll(true);
    aUnloadedMarks.RemoveAll(true);
    oTextureTable.RemoveAll(true);  // it holds no references
}

// Copies the grid values that later steps work from, so it has to run before BuildRecursive, which
// needs iColumns to number the chunks. `terrain` must not be null; both callers test it first.
void TerrainChunkTree::TakeTerrainGrid(Terrain* terrain) {
    oTerrainBox = terrain->GetBoundingBox();
    iColumns = terrain->GetColumnCount();
    iRows = terrain->GetRowCount();
    // A box from -512 to 512 with 8 columns gives 128. The conversion below drops the fraction, so
    // 99.9 becomes 99. The upper bound is tested first because converting a float beyond the range
    // of uint32_t is undefined; 4294967040 (0xFFFFFF00) is the largest float below 2^32.
    const float width = iColumns ? std::fabs(oTerrainBox.vMax.x - oTerrainBox.vMin.x) / float(iColumns) : 0.0f;
    // Whole world units; NaN and negative widths count as 0.
    iChunkWorldSize = width >= 4294967040.0f ? 0xFFFFFF00u : width > 0.0f ? uint32_t(width) : 0u;
    fNodeScreenSizeThreshold = terrain->GetNodeScreenSizeThreshold();
}

// Nodes refer to each other by index, so the index is what callers get. On failure kNone comes
// back and nothing is left behind.
uint32_t TerrainChunkTree::AppendNode() {
    Node* node = TVX_NEW(Node, kMemTagDefault);
    if (!node) return kNone;
    const uint32_t index = aNodes.Add(node);
    if (index == aNodes.kInvalidIndex) {
        // The array did not take the pointer, so nothing else would free the node.
        TVX_DELETE(node);
        return kNone;
    }
    return index;
}

// Null for an inner node, for a tree without a terrain, and for a grid cell that has no chunk.
TerrainChunk* TerrainChunkTree::GetLeafChunk(const Node& node) const {
    return pTerrain && node.IsLeaf() ? pTerrain->GetChunkAt(node.iChunk) : nullptr;
}

// ---------------------------------------------------------------- building

bool TerrainChunkTree::Build(Terrain* terrain) {
    Clear();
    pTerrain = terrain;
    if (!terrain || terrain->GetChunkCount() == 0) return false;
    TakeTerrainGrid(terrain);
    const uint32_t C = iColumns, R = iRows;
    if (C == 0 || R == 0) {
        Log::Warning(Log::kNone, "Terrain quadtree : the terrain has no chunk grid (compute its bounding box first)");
        return false;
    }
    // The grid is cut into square blocks as wide as its shorter side, each with its own root. With
    // 4 columns and 12 rows, m is 4 and k is 3, so the roots cover rows 0 to 3, 4 to 7 and 8 to
    // 11.
    const uint32_t m = std::min(C, R);
    const uint32_t k = std::max(C, R) / m;
    for (uint32_t i = 0; i < k; ++i) {
        const uint32_t root = AppendNode();
        if (root == kNone) continue;  // that block stays undrawn
        if (aRoots.Add(root) == aRoots.kInvalidIndex) {
            TVX_DELETE(aNodes[root]);
            // The node was appended just now and is the last entry, so removing it shifts no other
            // index.
            aNodes.RemoveAt(root);
            continue;
        }
        bool built;
        if (k == 1)
            built = BuildRecursive(root, 0, m, 0, m);
        else if (R > C)
            built = BuildRecursive(root, i * m, i * m + m, 0, m);
        else
            built = BuildRecursive(root, 0, m, i * m, i * m + m);
        // A failed block can contain inner nodes without children, which the recursive walks could
        // not handle, so the whole tree is dropped.
        if (!built) {
            Log::Error(Log::kNone, "Not enougth memory to build the terrain quadtree");
            Clear();
            return false;
        }
    }
    UpdateLevels();
    Log::MessageF(Log::kNone, "Terrain quadtree built : %d nodes (total depth : %d)", int(aNodes.GetCount()),
                  int(iTotalDepth));
    return true;
}

// Covers the half-open ranges [r0, r1) and [c0, c1), splitting both in the middle until a single
// cell remains. Children are ordered low rows and low columns, high rows and low columns, low rows
// and high columns, then high and high. A 4 by 4 block thus makes 1 + 4 + 16 = 21 nodes. False
// means that a node could not be allocated.
bool TerrainChunkTree::BuildRecursive(uint32_t index, uint32_t r0, uint32_t r1, uint32_t c0, uint32_t c1) {
    if (r0 + 1 < r1 || c0 + 1 < c1) {
        const uint32_t rm = r0 + (r1 - r0) / 2, cm = c0 + (c1 - c0) / 2;
        uint32_t children[4];
        // All four siblings are created before any is linked or split, so a node has either four
        // children or none, and their indices are consecutive.
        for (uint32_t& child : children) {
            child = AppendNode();
            if (child == kNone) return false;
            aNodes[child]->iParent = index;
        }
        // aNodes holds pointers to separately allocated nodes, so this reference stays valid while
        // the recursive calls below grow the array.
        Node& node = *aNodes[index];
        for (int c = 0; c < 4; ++c) node.aChildren[c] = children[c];
        if (!BuildRecursive(children[0], r0, rm, c0, cm) || !BuildRecursive(children[1], rm, r1, c0, cm) ||
            !BuildRecursive(children[2], r0, rm, cm, c1) || !BuildRecursive(children[3], rm, r1, cm, c1))
            return false;
        // The children's boxes are complete only after the recursion, and the node object is
        // placed from the finished union.
        node.oBox = aNodes[children[0]]->oBox;
        for (int c = 1; c < 4; ++c) node.oBox = Union(node.oBox, aNodes[children[c]]->oBox);
        node.pObject = CreateNodeObject(node.oBox);
        return true;
    }
    Node& node = *aNodes[index];
    // Cells are numbered row by row: row 2, column 3 of an 8-column grid is chunk 19. It must be
    // set before GetLeafChunk, which looks the chunk up by it.
    node.iChunk = r0 * iColumns + c0;
    // A grid cell without a chunk (scattered chunks): no object, a zero box.
    if (TerrainChunk* chunk = GetLeafChunk(node)) {
        node.pObject = chunk->GetObject();
        // The chunk keeps its own reference; this one belongs to the node and is released in
        // DestroyNodes.
        if (node.pObject) node.pObject->AddRef();
        node.oBox = Box(chunk->vBoxMin, chunk->vBoxMax);
        node.sAlbedoMapName = chunk->sAlbedoTextureName;
        node.sNormalMapName = chunk->sNormalTextureName;
    }
    return true;
}

// Counts levels from the leaves up: in a 4 by 4 block the leaves get 0, their parents 1 and the
// root 2. The level comes from the first child, but all four are visited because each subtree
// needs its own levels set.
uint8_t TerrainChunkTree::UpdateNodeLevelRecursive(uint32_t index) {
    Node& node = *aNodes[index];
    if (node.IsLeaf()) {
        node.iLevel = 0;
        return 0;
    }
    uint8_t first = 0;
    for (int c = 0; c < 4; ++c) {
        const uint8_t level = UpdateNodeLevelRecursive(node.aChildren[c]);
        if (c == 0) first = level;
    }
    node.iLevel = uint8_t(first + 1);
    return node.iLevel;
}

uint8_t TerrainChunkTree::UpdateLevels() {
    for (uint32_t root : aRoots) UpdateNodeLevelRecursive(root);
    // Depth counts levels rather than steps, so a top level of 2 gives 3. An empty tree gives 0.
    iTotalDepth = aRoots.IsEmpty() || aNodes.IsEmpty() ? 0 : uint8_t(aNodes[0]->iLevel + 1);
    return iTotalDepth;
}

// Works from the bottom up, since a parent's box is the union of boxes that must already be
// current. Leaf boxes are taken as they stand and are not read again from the chunks.
void TerrainChunkTree::UpdateBoundingVolumesRecursive(uint32_t index) {
    Node& node = *aNodes[index];
    if (node.IsLeaf()) return;
    for (uint32_t child : node.aChildren) UpdateBoundingVolumesRecursive(child);
    node.oBox = aNodes[node.aChildren[0]]->oBox;
    for (int c = 1; c < 4; ++c) node.oBox = Union(node.oBox, aNodes[node.aChildren[c]]->oBox);
}

void TerrainChunkTree::UpdateBoundingVolumes() {
    for (uint32_t root : aRoots) UpdateBoundingVolumesRecursive(root);
    aWalkNodes.RemoveAll(false);
}

// ---------------------------------------------------------------- the record

bool TerrainChunkTree::Save(File& file) {
    if (aNodes.GetCount() > kMaxRecordNodes) {
        Log::WarningF(Log::kLoadSave,
                      "Terrain quadtree : %u nodes cannot be saved (at most %u): an empty tree is written, "
                      "rebuild it after loading",
                      aNodes.GetCount(), kMaxRecordNodes);
        // Zero roots and zero nodes still form a complete record, so a reader stays in step with
        // what follows in the stream.
        file << uint16_t(0) << uint16_t(0);
        return true;
    }
    // Brings the inner boxes up to date with the leaves before they are written.
    UpdateBoundingVolumes();
    file << uint16_t(aRoots.GetCount());
    for (uint32_t root : aRoots) file << uint16_t(root);
    file << uint16_t(aNodes.GetCount());
    for (const Node* node : aNodes) {
        file << node->iParent << node->iChunk << node->iFlags;
        // A leaf ends after 12 bytes, because Load takes its box and texture names from the chunk.
        if (node->IsLeaf()) continue;
        file << node->oBox.vMin << node->oBox.vMax << node->sAlbedoMapName << node->sNormalMapName;
        file << node->sLightMapName;  // every block version written now carries it
        for (uint32_t child : node->aChildren) file << child;
    }
    return true;
}

// Checks the links in passes that build on each other: the first proves the parent and child
// indices in range, so the later ones can follow them without testing again. On failure `reason`
// names the broken rule; on success it is left untouched, which matters because Load tests
// `reason` and not the return value.
bool TerrainChunkTree::CheckRecord(const Array<RecordNode, kMemTagDefault>& nodes,
                                   const Array<uint32_t, kMemTagDefault>& roots, uint32_t chunkCount,
                                   const char*& reason) const {
    const uint32_t count = nodes.GetCount();
    for (uint32_t i = 0; i < count; ++i) {
        const RecordNode& n = nodes[i];
        if (n.iParent != kNone && n.iParent >= count) return reason = "a parent index is out of range", false;
        if (n.iChunk != kNone) {
            if (n.iChunk >= chunkCount) return reason = "a leaf names a chunk that does not exist", false;
            // A leaf has no stored children, so there are no child links to check.
            continue;
        }
        for (uint32_t child : n.aChildren) {
            if (child >= count) return reason = "a child index is out of range", false;
            // Each child points back: a node listed under a parent it does not name is refused.
            if (nodes[child].iParent != i) return reason = "a child is listed under a node that is not its parent", false;
        }
    }
    // Each non-root is listed exactly once among its parent's children.
    for (uint32_t i = 0; i < count; ++i) {
        const RecordNode& n = nodes[i];
        if (n.iParent == kNone) continue;
        const RecordNode& p = nodes[n.iParent];
        if (p.iChunk != kNone) return reason = "a node's parent is a leaf", false;
        // The first pass lets a child through that its parent lists twice, since both entries
        // point back correctly. The count of 2 is caught here.
        int listed = 0;
        for (uint32_t child : p.aChildren) listed += child == i;
        if (listed != 1) return reason = "a node is not listed once among its parent's children", false;
    }
    // The roots are exactly the parentless nodes, each listed once.
    uint32_t parentless = 0;
    for (uint32_t i = 0; i < count; ++i) parentless += nodes[i].iParent == kNone;
    // Equal counts, together with the checks below that each root is parentless and distinct,
    // prove that both sets are the same.
    if (parentless != roots.GetCount()) return reason = "the roots are not the parentless nodes", false;
    for (uint32_t r = 0; r < roots.GetCount(); ++r) {
        if (roots[r] >= count) return reason = "a root index is out of range", false;
        if (nodes[roots[r]].iParent != kNone) return reason = "a root has a parent", false;
        for (uint32_t s = 0; s < r; ++s)
            if (roots[s] == roots[r]) return reason = "a root is listed twice", false;
    }
    // Every parent chain reaches a root within the level range (no cycles).
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t at = i, steps = 0;
        // Two nodes naming each other as parent would keep this loop running forever without the
        // step limit. The limit also bounds how deep the recursive walks over a loaded tree can
        // go.
        while (nodes[at].iParent != kNone) {
            at = nodes[at].iParent;
            if (++steps > kMaxDepth || steps > count) return reason = "a parent chain does not reach a root", false;
        }
    }
    return true;
}

// Reads everything into temporary arrays and creates nodes only once CheckRecord has accepted the
// links, because the recursive methods follow indices without testing them. A damaged record leads
// to a rebuild, so true can also mean that the tree came from the chunks.
bool TerrainChunkTree::Load(File& file, uint8_t version, Terrain* terrain) {
    Clear();
    pTerrain = terrain;
    if (terrain) TakeTerrainGrid(terrain);
    // Without a terrain the count is 0, so a record with any leaf is refused.
    const uint32_t chunkCount = terrain ? terrain->GetChunkCount() : 0;

    const char* reason = nullptr;
    Array<uint32_t, kMemTagDefault> roots;
    Array<RecordNode, kMemTagDefault> records;
    uint16_t rootCount = 0, nodeCount = 0;
    file >> rootCount;
    // The root indices take 2 bytes each and the node count behind them 2 more: 3 roots need 8
    // bytes.
    if (file.HasError() || uint32_t(rootCount) * 2 + 2 > TreeBytesLeft(file)) {
        reason = "the root count does not fit in the record";
    } else if (rootCount && roots.AddEmpty(rootCount, true) == roots.kInvalidIndex) {
        reason = "out of memory";
    } else {
        for (uint32_t r = 0; r < rootCount; ++r) {
            uint16_t root = 0;
            file >> root;
            roots[r] = root;
        }
        file >> nodeCount;
        // Only a lower bound, as inner nodes are longer than 12 bytes. It keeps a damaged count
        // from causing a large allocation; the check after each node catches the rest.
        if (file.HasError() || uint32_t(nodeCount) * kLeafRecordBytes > TreeBytesLeft(file))
            reason = "the node count does not fit in the record";
        else if (nodeCount && records.AddEmpty(nodeCount, true) == records.kInvalidIndex)
            reason = "out of memory";
    }
    for (uint32_t i = 0; !reason && i < records.GetCount(); ++i) {
        RecordNode& n = records[i];
        file >> n.iParent >> n.iChunk >> n.iFlags;
        // The chunk index decides how much of the node follows, exactly as the leaf test does in
        // Save.
        if (n.iChunk == kNone) {
            file >> n.oBox.vMin >> n.oBox.vMax >> n.sAlbedo >> n.sNormal;
            if (version >= kFirstVersionWithInnerLightName) file >> n.sLight;
            for (uint32_t& child : n.aChildren) file >> child;
        }
        if (file.HasError()) reason = "the record is cut short";
    }
    if (!reason) CheckRecord(records, roots, chunkCount, reason);
    if (reason) {
        Log::WarningF(Log::kLoadSave, "Terrain quadtree : damaged record (%s): the tree is rebuilt from the chunks",
                      reason);
        // The stream stays wherever reading stopped. Without a terrain, Build returns false.
        return Build(terrain);
    }

    // All slots are made up front so that node i matches record i, which keeps the stored parent
    // and child indices valid.
    if (aNodes.AddEmpty(records.GetCount(), true) == aNodes.kInvalidIndex ||
        (!roots.IsEmpty() && aRoots.AddEmpty(roots.GetCount(), true) == aRoots.kInvalidIndex)) {
        // No node has been created yet, so the slots are dropped without going through
        // DestroyNodes, which would dereference them.
        aNodes.RemoveAll(true);
        Log::Error(Log::kNone, "Not enougth memory to load the terrain quadtree");
        return false;
    }
    for (uint32_t r = 0; r < roots.GetCount(); ++r) aRoots[r] = roots[r];
    for (uint32_t i = 0; i < records.GetCount(); ++i) {
        Node* node = TVX_NEW(Node, kMemTagDefault);
        aNodes[i] = node;
        if (!node) {
            // DestroyNodes dereferences every entry, so the slots from i on, which have no node
            // yet, are cut off before Clear.
            aNodes.RemoveAt(i, aNodes.GetCount() - i);
            Clear();
            Log::Error(Log::kNone, "Not enougth memory to load the terrain quadtree");
            return false;
        }
        RecordNode& n = records[i];
        node->iParent = n.iParent;
        node->iChunk = n.iChunk;
        // Meshes are not in the record, so each one is marked for building. Clearing the
        // unavailable flags drops what an earlier session noted about missing textures.
        node->iFlags = (n.iFlags | kFlagMeshOutOfDate) & ~uint32_t(kFlagsUnavailable);
        if (node->IsLeaf()) {
            TerrainChunk* chunk = GetLeafChunk(*node);
            node->pObject = chunk->GetObject();
            if (node->pObject) node->pObject->AddRef();
            node->oBox = Box(chunk->vBoxMin, chunk->vBoxMax);
            // The chunk's names and box win, as the record stores neither for leaves.
            node->sAlbedoMapName = chunk->sAlbedoTextureName;
            node->sNormalMapName = chunk->sNormalTextureName;
            node->sLightMapName = chunk->sLightTextureName;
        } else {
            node->oBox = n.oBox;
            node->sAlbedoMapName = n.sAlbedo;
            node->sNormalMapName = n.sNormal;
            node->sLightMapName = n.sLight;
            for (int c = 0; c < 4; ++c) node->aChildren[c] = n.aChildren[c];
            // The object is placed at the centre of the box, so oBox has to be filled in first.
            node->pObject = CreateNodeObject(node->oBox);
            RefreshNodeObject(node->pObject);
        }
    }
    // Levels are not stored and are derived again from the links.
    UpdateLevels();
    // Roots are drawn first and their textures come at once.
    for (uint32_t root : aRoots) {
        BuildNodeMesh(root);
        LoadNodeTextures(root);
    }
    return true;
}

// ---------------------------------------------------------------- maintenance

void TerrainChunkTree::UpdateNodesSectors() {
    // Does nothing until the terrain belongs to a scene that has a sector manager.
    Scene* scene = pTerrain ? pTerrain->GetScene() : nullptr;
    SceneSectorManager* sectors = scene ? scene->GetSectorManager() : nullptr;
    if (!sectors) return;
    for (const Node* node : aNodes)
        if (node->pObject) sectors->UpdateObject(node->pObject, &node->oBox);
}

void TerrainChunkTree::UpdateModificationFlags() {
    for (uint32_t root : aRoots) UpdateModificationFlagsRecursive(root);
}

// Descends to the leaves, as only they stand for chunks. A changed leaf passes the chunk's flags
// on to itself and then to each ancestor: in a 4 by 4 block, one geometry change marks three
// nodes, namely the leaf, its parent and the root.
void TerrainChunkTree::UpdateModificationFlagsRecursive(uint32_t index) {
    Node& node = *aNodes[index];
    if (!node.IsLeaf()) {
        for (uint32_t c = 0; c < 4; ++c) UpdateModificationFlagsRecursive(aNodes[index]->aChildren[c]);
        return;
    }
    TerrainChunk* chunk = GetLeafChunk(node);
    if (!chunk) return;
    // A copy, taken because the calls below clear the chunk's flags while the rest of the method
    // still needs to know what changed.
    const uint32_t flags = chunk->iFlags & TerrainChunk::kFlagsModified;
    if (!flags) return;
    const bool G = flags & TerrainChunk::kFlagGeometryModified, A = flags & TerrainChunk::kFlagAlbedoMapModified,
               N = flags & TerrainChunk::kFlagNormalMapModified, L = flags & TerrainChunk::kFlagLightMapModified;
    // Cleared through the terrain so that the next update does not handle the same edit again.
    if (G) pTerrain->SetChunkGeometryModifiedFlagAt(node.iChunk, false);
    if (A) pTerrain->SetChunkAlbedoMapModifiedFlagAt(node.iChunk, false);
    if (N) pTerrain->SetChunkNormalMapModifiedFlagAt(node.iChunk, false);
    if (L) pTerrain->SetChunkLightMapModifiedFlagAt(node.iChunk, false);

    if (G) node.iFlags |= kFlagMeshOutOfDate;
    if (A) {
        // The unload runs while the node still has its old name. The new name may differ, so an
        // earlier failure to load no longer counts and the flag is cleared.
        UnloadNodeAlbedoTexture(index);
        node.sAlbedoMapName = chunk->sAlbedoTextureName;
        node.iFlags &= ~uint32_t(kFlagAlbedoUnavailable);
    }
    if (N) {
        UnloadNodeNormalTexture(index);
        node.sNormalMapName = chunk->sNormalTextureName;
        node.iFlags &= ~uint32_t(kFlagNormalUnavailable);
    }
    if (L) {
        UnloadNodeLightTexture(index);
        node.sLightMapName = chunk->sLightTextureName;
        node.iFlags &= ~uint32_t(kFlagLightUnavailable);
    }
    // The ancestors keep their names: their textures load again from them.
    for (uint32_t at = node.iParent; at != kNone; at = aNodes[at]->iParent) {
        Node& a = *aNodes[at];
        if (G) a.iFlags |= kFlagMeshOutOfDate;
        if (A) {
            a.iFlags &= ~uint32_t(kFlagAlbedoUnavailable);
            UnloadNodeAlbedoTexture(at);
        }
        if (N) {
            a.iFlags &= ~uint32_t(kFlagNormalUnavailable);
            UnloadNodeNormalTexture(at);
        }
        if (L) {
            a.iFlags &= ~uint32_t(kFlagLightUnavailable);
            UnloadNodeLightTexture(at);
        }
    }
}

}  // namespace EngineCore
}  // namespace Tarvex
