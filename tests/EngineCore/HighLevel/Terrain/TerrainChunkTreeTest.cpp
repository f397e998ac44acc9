// The terrain quadtree: building over chunk grids, the tree record (fixtures
// from test_chunk_tree_records.py), damaged records, modified flags, sectors,
// generated node meshes and the height and normal queries.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "EngineCore/HighLevel/Object/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Scene/SceneSectorManager.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "EngineCore/HighLevel/Terrain/TerrainChunkTree.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "tests/EngineCore/HighLevel/Scene/SceneTestSupport.h"
#include "tests/EngineCore/HighLevel/Terrain/TerrainRecordBytes.h"
#include "tests/EngineCore/HighLevel/Terrain/TerrainTreeTestSupport.h"

namespace Tarvex {
namespace EngineCore {
namespace SceneTesting {
namespace {

// The tests use this value as the parent of a root and as a chunk index that must match no node.
constexpr uint32_t kNone = Tree::kNone;

// ---------------------------------------------------------------- building

TEST_F(TerrainChunkTreeTest, BuildOverGrids) {
    // Node counts follow from whole quadtrees over square blocks: 4x4 chunks give 16 leaves, 4
    // inner nodes and 1 root, so 21 nodes in 3 levels. 8x4 gives two such trees, and 3x2 gives one
    // 2x2 tree of 5 nodes, with the third column left out.
    const struct {
        const char* what;
        uint32_t C, R;
        // Grid cells that get no chunk. A hole still costs a leaf: 2x2 with cell 3 skipped keeps
        // its 5 nodes.
        std::set<uint32_t> skip;
        uint32_t nodes, depth;
        // Indices of the root nodes. The trees lie one after another in the node list, so the
        // second root of 8x4 comes right after nodes 0 to 20.
        std::vector<uint32_t> roots;
    } cases[] = {
        {"4x4", 4, 4, {}, 21, 3, {0}},
        {"8x4", 8, 4, {}, 42, 3, {0, 21}},
        {"3x2", 3, 2, {}, 5, 2, {0}},
        {"1x1", 1, 1, {}, 1, 1, {0}},
        {"three chunks on 2x2", 2, 2, {3}, 5, 2, {0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(scene->CreateTerrain());
        // The pointer is fetched again after each CreateTerrain, because the fixture's member
        // still names the terrain of the previous case.
        terrain = scene->GetTerrain();
        MakeGrid(c.C, c.R, 32.0f, c.skip);
        // Cleared after the grid is made, so that the messages examined below come from this
        // case's Build.
        rec.messages.clear();
        ASSERT_TRUE(tree().Build(terrain));
        EXPECT_EQ(tree().GetNodeCount(), c.nodes);
        EXPECT_EQ(tree().GetTotalDepth(), c.depth);
        ASSERT_EQ(tree().GetRootCount(), c.roots.size());
        for (uint32_t r = 0; r < c.roots.size(); ++r) EXPECT_EQ(tree().GetRootAt(r), c.roots[r]);
        const std::string built = "Terrain quadtree built : " + std::to_string(c.nodes) +
                                  " nodes (total depth : " + std::to_string(c.depth) + ")";
        std::vector<std::string> logged;
        for (const std::string& m : rec.messages)
            if (m.find("Terrain quadtree") != std::string::npos) logged.push_back(m);
        // Comparing whole lists checks the text and also that Build logs a single quadtree line.
        EXPECT_EQ(logged, std::vector<std::string>{built});
        // Every node: a leaf of an existing chunk holds its object and box; an
        // inner node has four children that point back, and its box is their union.
        for (uint32_t i = 0; i < tree().GetNodeCount(); ++i) {
            const Tree::Node& n = tree().GetNodeAt(i);
            // Equality, not a bit test: a fresh node has its mesh pending and none of the
            // map-unavailable bits set.
            EXPECT_EQ(n.iFlags, uint32_t(Tree::kFlagMeshOutOfDate));
            if (n.IsLeaf()) {
                EXPECT_EQ(n.iLevel, 0);
                // The leaf of a hole carries an index that is not below the chunk count, so the
                // index must be compared with the count before it is used to fetch a chunk.
                if (n.iChunk < terrain->GetChunkCount()) {
                    EXPECT_EQ(n.pObject, terrain->GetChunkAt(n.iChunk)->GetObject());
                    EXPECT_EQ(n.oBox.vMax.y, terrain->GetChunkAt(n.iChunk)->vBoxMax.y);
                } else {
                    EXPECT_EQ(n.pObject, nullptr) << "a grid cell without a chunk";
                    EXPECT_EQ(n.oBox.vMax.x, 0.0f);
                }
                continue;
            }
            ASSERT_NE(n.pObject, nullptr);
            EXPECT_TRUE(n.pObject->HasType(Object::kTypeShape));
            for (uint32_t child : n.aChildren) {
                ASSERT_LT(child, tree().GetNodeCount());
                EXPECT_EQ(tree().GetNodeAt(child).iParent, i);
            }
            // Levels count upwards from the leaves: in the 4x4 tree the leaves are 0, the four
            // inner nodes 1 and the root 2.
            EXPECT_EQ(n.iLevel, tree().GetNodeAt(n.aChildren[0]).iLevel + 1);
            // An inner node's object stands at the middle of its box in X but at height 0,
            // whatever the box's Y range. The 4x4 root spans 0 to 128, so its object is at X 64.
            const Vector3 at = n.pObject->GetTransform().GetTranslation(kGlobalSpace);
            EXPECT_FLOAT_EQ(at.x, (n.oBox.vMin.x + n.oBox.vMax.x) / 2);
            EXPECT_FLOAT_EQ(at.y, 0.0f);
        }
    }
}

// Pins the numbering that later tests rely on when they name nodes by constant, such as node 6 for
// chunk 4. A change in build order breaks those tests as well as the saved record's bytes.
TEST_F(TerrainChunkTreeTest, BuildOrderAndCoverage) {
    MakeGrid(4, 4);
    ASSERT_TRUE(tree().Build(terrain));
    const Tree::Node& root = tree().GetNodeAt(0);
    EXPECT_EQ(root.iParent, kNone);
    // Four siblings take consecutive indices: the root's children are 1 to 4, and node 1's are 5
    // to 8.
    for (uint32_t c = 0; c < 4; ++c) EXPECT_EQ(root.aChildren[c], c + 1);
    // A chunk's index is row * 4 + column, and the row changes first among siblings: child 1 is
    // row 1, column 0, so chunk 4, and child 2 is row 0, column 1, so chunk 1.
    const uint32_t chunks[] = {0, 4, 1, 5};  // rows then columns of the first 2x2 block
    for (uint32_t k = 0; k < 4; ++k) {
        EXPECT_EQ(tree().GetNodeAt(1).aChildren[k], 5 + k);
        EXPECT_EQ(tree().GetNodeAt(5 + k).iChunk, chunks[k]);
        EXPECT_TRUE(tree().GetNodeAt(5 + k).sLightMapName.IsEmpty()) << "leaves get no light name from Build";
    }
    EXPECT_STREQ(tree().GetNodeAt(6).sAlbedoMapName.GetBuffer(), "a4");
    EXPECT_EQ(root.oBox.vMax.x, 128.0f);
    EXPECT_EQ(root.oBox.vMax.y, 23.0f);

    // 8x4: the second root covers columns [4, 8).
    ASSERT_TRUE(scene->CreateTerrain());
    terrain = scene->GetTerrain();
    MakeGrid(8, 4);
    ASSERT_TRUE(tree().Build(terrain));
    // Four columns of 32 end at 128, where the second tree's box starts, so the two roots meet
    // without gap or overlap.
    EXPECT_EQ(tree().GetNodeAt(0).oBox.vMax.x, 128.0f);
    EXPECT_EQ(tree().GetNodeAt(21).oBox.vMin.x, 128.0f);
    EXPECT_EQ(tree().GetNodeAt(21).oBox.vMax.x, 256.0f);

    // 3x2: the third column has no node.
    ASSERT_TRUE(scene->CreateTerrain());
    terrain = scene->GetTerrain();
    MakeGrid(3, 2);
    ASSERT_TRUE(tree().Build(terrain));
    // In a grid 3 wide, the third column holds chunks 0 * 3 + 2 = 2 and 1 * 3 + 2 = 5, so no leaf
    // may name either.
    for (uint32_t i = 0; i < tree().GetNodeCount(); ++i) {
        EXPECT_NE(tree().GetNodeAt(i).iChunk, 2u);
        EXPECT_NE(tree().GetNodeAt(i).iChunk, 5u);
    }

    // Building again replaces the tree.
    ASSERT_TRUE(terrain->RebuildChunkTree());
    // Five nodes and not ten: the earlier nodes are dropped before the new ones are added.
    EXPECT_EQ(tree().GetNodeCount(), 5u);
    EXPECT_EQ(tree().GetRootCount(), 1u);
}

TEST_F(TerrainChunkTreeTest, NothingToBuild) {
    EXPECT_FALSE(tree().Build(nullptr));
    EXPECT_FALSE(tree().Build(terrain)) << "no chunks";
    EXPECT_EQ(tree().GetNodeCount(), 0u);
    EXPECT_EQ(tree().GetTotalDepth(), 0);
    // An empty tree answers 0 and never reads a chunk.
    EXPECT_EQ(tree().GetVertexHeight(1, 1, true), 0.0f);
    // A zero vector marks the lack of an answer; flat ground would give a Y of 1.
    EXPECT_EQ(tree().GetVertexNormal(1, 1, false).y, 0.0f);
}

// ---------------------------------------------------------------- record

TEST_F(TerrainChunkTreeTest, RecordRoundTrip) {
    MakeGrid(4, 4);
    ASSERT_TRUE(tree().Build(terrain));
    const std::vector<uint8_t> built = Save();
    // Comparing with a fixture catches a mistake that Save and Load share, which a round trip
    // alone would let through.
    EXPECT_EQ(built, Fixture("built_v18.rec")) << "the record as the layout gives it";

    File file;
    ASSERT_TRUE(OpenBytes(file, built));
    // The warnings are what tells a real load from a rebuild: a refused record also makes Load
    // return true and leaves the same 21 nodes, but it logs a warning.
    rec.warnings.clear();
    ASSERT_TRUE(tree().Load(file, 35, terrain));
    EXPECT_TRUE(rec.warnings.empty());
    // Load must consume exactly its own bytes, since whatever follows in a larger file is read
    // from this position.
    EXPECT_EQ(file.GetPosition(), file.GetSize());
    EXPECT_EQ(tree().GetNodeCount(), 21u);
    EXPECT_EQ(tree().GetTotalDepth(), 3);
    // Leaves take all three names from their chunks when loaded.
    EXPECT_STREQ(tree().GetNodeAt(6).sLightMapName.GetBuffer(), "l4");
    EXPECT_STREQ(tree().GetNodeAt(6).sAlbedoMapName.GetBuffer(), "a4");
    // The root's mesh is built at once; the others wait for the level of detail.
    EXPECT_EQ(tree().GetNodeAt(0).iFlags & Tree::kFlagMeshOutOfDate, 0u);
    EXPECT_NE(InstanceOf(0), nullptr);
    // Node 1 keeps its pending flag after the load, in contrast with the root, whose mesh now
    // exists.
    EXPECT_EQ(tree().GetNodeAt(1).iFlags, uint32_t(Tree::kFlagMeshOutOfDate));

    // Saved again: the same bytes but for the root's cleared mesh flag.
    std::vector<uint8_t> again = Save();
    // The sizes must match before the byte at offset 14 is read and changed below.
    ASSERT_EQ(again.size(), built.size());
    // Offset 14 is the low byte of node 0's flags: 2 bytes of root count, 2 for the single root
    // index, 2 of node count, then 4 each for the node's parent and chunk.
    EXPECT_EQ(again[2 + 2 + 2 + 8], 0x00);
    again[2 + 2 + 2 + 8] = 0x02;
    EXPECT_EQ(again, built);
}

TEST_F(TerrainChunkTreeTest, RecordVersionsFlagsAndBoxes) {
    // The grid has to suit the fixtures, since the leaves refer to chunks by index and a record
    // that does not fit the terrain is replaced by a rebuilt tree.
    MakeGrid(4, 4);
    // The light name entered the tree record with version 18: read as version 17, an inner node
    // has its albedo name but an empty light name.
    const struct {
        const char* file;
        uint8_t version;
        const char* innerLight;
    } names[] = {{"named_v17.rec", 17, ""}, {"named_v18.rec", 18, "tl1"}};
    for (const auto& c : names) {
        SCOPED_TRACE(c.file);
        ASSERT_TRUE(LoadFixture(c.file, c.version));
        EXPECT_EQ(tree().GetNodeCount(), 21u);
        EXPECT_STREQ(tree().GetNodeAt(1).sAlbedoMapName.GetBuffer(), "ta1");
        EXPECT_STREQ(tree().GetNodeAt(1).sLightMapName.GetBuffer(), c.innerLight);
    }

    rec.warnings.clear();
    ASSERT_TRUE(LoadFixture("flags_box_v18.rec", 18));
    EXPECT_TRUE(rec.warnings.empty());
    EXPECT_EQ(tree().GetNodeAt(6).iFlags, 0x03u) << "a leaf";
    EXPECT_EQ(tree().GetNodeAt(2).iFlags, 0x03u) << "an inner node";
    // Load keeps the stored box even where it disagrees with the chunks, here 5 instead of 128.
    // Save recomputes it, so the value does not survive a load and save.
    EXPECT_EQ(tree().GetNodeAt(0).oBox.vMax.x, 5.0f) << "the box as read";
    const std::vector<uint8_t> saved = Save();
    File file;
    ASSERT_TRUE(OpenBytes(file, saved));
    // The types and order mirror the start of the record. Reading one root index is right only
    // because this tree has one root; each further root would shift the later fields by 2 bytes.
    uint16_t roots, root, nodes;
    uint32_t parent, chunk, flags;
    Vector3 mn, mx;
    file >> roots >> root >> nodes >> parent >> chunk >> flags >> mn >> mx;
    EXPECT_EQ(mn.x, 0.0f) << "saved as the union of the children";
    EXPECT_EQ(mx.x, 128.0f);
    EXPECT_EQ(mx.y, 23.0f);
}

// A record that fails the checks does not fail the load: Load logs one warning, builds the tree
// from the terrain's chunks and returns true. Callers therefore get a usable tree, but lose
// whatever names the record held.
TEST_F(TerrainChunkTreeTest, DamagedRecordsAreRebuilt) {
    MakeGrid(4, 4);
    const char* damaged[] = {"damaged_child_range.rec", "damaged_cycle.rec",       "damaged_two_parents.rec",
                             "damaged_root_parent.rec", "damaged_chunk_range.rec", "damaged_node_count.rec"};
    for (const char* name : damaged) {
        SCOPED_TRACE(name);
        rec.warnings.clear();
        rec.messages.clear();
        EXPECT_TRUE(LoadFixture(name, 18));
        EXPECT_EQ(rec.CountWarnings("Terrain quadtree : damaged record"), 1u);
        EXPECT_EQ(rec.warnings.size(), 1u);
        EXPECT_EQ(tree().GetNodeCount(), 21u) << "the tree Build makes";
        EXPECT_EQ(tree().GetRootCount(), 1u);
        // The root's third child is node 3 in Build's numbering, which shows that the links too
        // come from the rebuild.
        EXPECT_EQ(tree().GetNodeAt(0).aChildren[2], 3u);
    }
    // Cut anywhere, the record is refused the same way.
    const std::vector<uint8_t> whole = Fixture("built_v18.rec");
    // The cuts fall inside different fields: 1 splits the root count, 5 splits the node count, and
    // 40 leaves 10 of the 12 bytes of the first node's box maximum. The last one drops only the
    // final byte.
    for (size_t cut : {size_t(0), size_t(1), size_t(5), size_t(40), whole.size() - 1}) {
        SCOPED_TRACE(cut);
        std::vector<uint8_t> part(whole.begin(), whole.begin() + long(cut));
        File file;
        ASSERT_TRUE(part.empty() || OpenBytes(file, part));
        if (part.empty()) continue;
        rec.warnings.clear();
        EXPECT_TRUE(tree().Load(file, 18, terrain));
        EXPECT_EQ(rec.warnings.size(), 1u);
        EXPECT_EQ(tree().GetNodeCount(), 21u);
    }
}

TEST_F(TerrainChunkTreeTest, EmptyAndOversizedTrees) {
    MakeGrid(1, 1);
    // An empty record loads as an empty tree.
    TerrainTesting::Bytes empty;
    // With no roots there are no root indices, so the whole record is the two 16-bit counts, both
    // zero.
    empty.u16(0).u16(0);
    File file;
    ASSERT_TRUE(OpenBytes(file, empty.b));
    EXPECT_TRUE(tree().Load(file, 35, terrain));
    // A rebuild over the 1x1 grid would give one node, so zero shows that the empty record was
    // accepted as it stands.
    EXPECT_EQ(tree().GetNodeCount(), 0u);
    EXPECT_EQ(tree().GetTotalDepth(), 0);

    // 32768 × 2 chunks give 16384 roots of 5 nodes: too many for the record,
    // which is written empty with a warning.
    ASSERT_TRUE(scene->CreateTerrain());
    terrain = scene->GetTerrain();
    for (uint32_t i = 0; i < 65536; ++i) {
        uint32_t at;
        ASSERT_TRUE(terrain->AddChunk(at));
        // Index i maps to column i % 32768 and row i / 32768, giving unit-sized chunks in two
        // rows.
        const float x = float(i % 32768), z = float(i / 32768);
        terrain->SetChunkBoundingBoxAt(at, Box(Vector3(x, 0, z), Vector3(x + 1, 1, z + 1)));
    }
    ASSERT_TRUE(terrain->RebuildChunkTree());
    // 16384 * 5 = 81920 nodes can exist in memory, but the record's node count is 16 bits wide and
    // ends at 65535.
    ASSERT_EQ(tree().GetNodeCount(), 81920u);
    rec.warnings.clear();
    // The result is the same four zero bytes as the empty record above, so it loads again as an
    // empty tree and not as a damaged one.
    EXPECT_EQ(Save(), std::vector<uint8_t>({0, 0, 0, 0}));
    EXPECT_EQ(rec.warnings.size(), 1u);
}

// ---------------------------------------------------------------- maintenance

TEST_F(TerrainChunkTreeTest, ModifiedFlagsReachTheLeafAndItsAncestors) {
    MakeGrid(4, 4);
    ASSERT_TRUE(tree().Build(terrain));
    // Every node starts with the map-unavailable bits set and the mesh bit clear, so that both
    // kinds of change show: geometry edits set a bit, map edits clear one.
    for (uint32_t i = 0; i < tree().GetNodeCount(); ++i) tree().GetNodeAt(i).iFlags = Tree::kFlagsUnavailable;

    // Chunk 4 is node 6, under node 1 under the root.
    terrain->SetChunkGeometryModifiedFlagAt(4, true);
    // The chunk's flag is only a signal: it is passed on to the tree and reset within the same
    // call, so it cannot be polled afterwards.
    EXPECT_EQ(terrain->GetChunkAt(4)->iFlags, 0u) << "cleared at once";
    for (uint32_t i = 0; i < tree().GetNodeCount(); ++i) {
        const bool onPath = i == 6 || i == 1 || i == 0;
        EXPECT_EQ((tree().GetNodeAt(i).iFlags & Tree::kFlagMeshOutOfDate) != 0, onPath) << i;
    }

    // The name is set before the flag is raised, so that the chunk already holds the new name when
    // the change reaches its leaf.
    terrain->SetChunkAlbedoMapNameAt(4, String("fresh"));
    terrain->SetChunkAlbedoMapModifiedFlagAt(4, true);
    EXPECT_EQ(terrain->GetChunkAt(4)->iFlags, 0u);
    EXPECT_STREQ(tree().GetNodeAt(6).sAlbedoMapName.GetBuffer(), "fresh");
    EXPECT_EQ(tree().GetNodeAt(6).iFlags & Tree::kFlagAlbedoUnavailable, 0u);
    // Inner nodes cover the changed chunk as well, so the bit must clear along the whole path,
    // here nodes 6, 1 and 0, while the sibling node 2 keeps its own.
    EXPECT_EQ(tree().GetNodeAt(1).iFlags & Tree::kFlagAlbedoUnavailable, 0u);
    EXPECT_NE(tree().GetNodeAt(2).iFlags & Tree::kFlagAlbedoUnavailable, 0u) << "not an ancestor";
    EXPECT_NE(tree().GetNodeAt(6).iFlags & Tree::kFlagNormalUnavailable, 0u) << "other maps untouched";

    terrain->SetChunkLightMapNameAt(4, String("lit"));
    terrain->SetChunkLightMapModifiedFlagAt(4, true);
    EXPECT_STREQ(tree().GetNodeAt(6).sLightMapName.GetBuffer(), "lit");
    EXPECT_EQ(tree().GetNodeAt(0).iFlags & Tree::kFlagLightUnavailable, 0u);

    // Clearing a flag does not reach the tree; a chunk past the count does nothing.
    terrain->SetChunkNormalMapModifiedFlagAt(4, false);
    EXPECT_NE(tree().GetNodeAt(6).iFlags & Tree::kFlagNormalUnavailable, 0u);
    // There are 16 chunks, so index 99 has no chunk and no leaf; the call must return without
    // touching either.
    terrain->SetChunkNormalMapModifiedFlagAt(99, true);
}

TEST_F(TerrainChunkTreeTest, NodesArePlacedInTheirSectors) {
    MakeGrid(4, 4);
    ASSERT_TRUE(tree().Build(terrain));
    SceneSectorManager* sectors = scene->GetSectorManager();
    ASSERT_EQ(sectors->GetTerrain(), terrain) << "the scene connects its terrain";
    // The depth limit has to be set before Sectorize, which uses it while dividing the scene.
    sectors->SetMaxDepth(2);
    ASSERT_TRUE(sectors->Sectorize());  // places the nodes through the terrain
    ASSERT_GT(sectors->GetSectorCount(), 1u);
    for (uint32_t i = 0; i < tree().GetNodeCount(); ++i) {
        const Tree::Node& n = tree().GetNodeAt(i);
        // A node's sector is chosen from the node's box, so an inner node belongs to a sector that
        // suits its whole area and not just its centre.
        EXPECT_EQ(n.pObject->GetSectorIndex(), sectors->FindBestSector(n.oBox)) << i;
    }
    EXPECT_EQ(tree().GetNodeAt(0).pObject->GetSectorIndex(), 0u) << "the root spans the terrain";
    // A 32-wide leaf fits in a smaller sector, so it must have moved out of sector 0, where the
    // root stays.
    EXPECT_NE(tree().GetNodeAt(5).pObject->GetSectorIndex(), 0u);
    scene->DestroyTerrain();
    // The manager outlives the terrain, so its pointer has to be cleared when the terrain is
    // destroyed.
    EXPECT_EQ(sectors->GetTerrain(), nullptr);
}

// ---------------------------------------------------------------- meshes

TEST_F(TerrainChunkTreeTest, NodeMeshLayout) {
    // 33 samples per side match the 33 vertices per side of a leaf's mesh, so each leaf vertex
    // falls on a sample and its height can be checked exactly.
    MakeGrid(2, 2, 32.0f, {}, 33);
    ASSERT_TRUE(tree().Build(terrain));
    ASSERT_EQ(terrain->GetChunkSize(), 32);
    // n is the number of quads along a side, u the vertices along a side, and w the 1089 grid
    // vertices, after which the skirt vertices start.
    const uint32_t n = 32, u = 33, w = u * u;
    for (uint32_t node : {0u, 1u}) {
        SCOPED_TRACE(node);
        ASSERT_TRUE(tree().BuildNodeMesh(node));
        EXPECT_EQ(tree().GetNodeAt(node).iFlags & Tree::kFlagMeshOutOfDate, 0u);
        GFXMeshInstance* instance = InstanceOf(node);
        ASSERT_NE(instance, nullptr);
        EXPECT_EQ(instance->GetFlags() & GFXMeshInstance::kFlagOccluder, 1u);
        ASSERT_NE(tree().GetTerrainMaterial(), nullptr);
        EXPECT_EQ(instance->GetGFXMaterialAt(0), tree().GetTerrainMaterial());
        GFXMeshSubset* subset = instance->GetGFXMesh()->GetSubsetAt(0);
        // 1089 grid vertices plus four skirts of 33 make 1221.
        EXPECT_EQ(subset->GetVB()->GetVertexCount(), 1221u);
        EXPECT_EQ(subset->GetVB()->GetVertexFormat(), GFXVertexBuffer::kFormatPNT0);
        // 6 * 32 * 32 = 6144 indices for the grid and 4 * 6 * 32 = 768 for the skirts make 6912.
        // All nodes have the same counts, whatever their width.
        EXPECT_EQ(subset->GetIB()->GetIndexCount(), 6912u);
        EXPECT_EQ(instance->GetGFXMesh()->GetRefCount(), 1u) << "only the instance holds the mesh";
    }
    // The 64-wide root steps by 2 over [-32, 32]; a 32-wide leaf by 1 over [-16, 16].
    const struct {
        // Positions are relative to the node's object at the centre of its box, so they run from
        // minus half the width to plus half. The step is the width over 32: 64 / 32 = 2 for the
        // root.
        uint32_t node;
        float lo, step;
    } frames[] = {{0, -32.0f, 2.0f}, {1, -16.0f, 1.0f}};
    for (const auto& f : frames) {
        SCOPED_TRACE(f.node);
        const TreeVertex* V = VerticesOf(f.node);
        ASSERT_NE(V, nullptr);
        EXPECT_EQ(V[0].p[0], f.lo);
        EXPECT_EQ(V[0].p[2], f.lo);
        // Vertex (i, j) is at index j * u + i, so neighbours along Z are 1 apart and neighbours
        // along X are u apart.
        EXPECT_EQ(V[1].p[2], f.lo + f.step) << "i runs along Z";
        EXPECT_EQ(V[u].p[0], f.lo + f.step) << "j runs along X";
        EXPECT_EQ(V[w - 1].p[0], -f.lo);
        EXPECT_EQ(V[w - 1].p[2], -f.lo);
        // v(0, n) has UV (0, 1), v(n, 0) has (1, 0).
        EXPECT_EQ(V[n * u].uv[0], 0.0f);
        EXPECT_EQ(V[n * u].uv[1], 1.0f);
        EXPECT_EQ(V[n].uv[0], 1.0f);
        EXPECT_EQ(V[n].uv[1], 0.0f);
        // Normals are the map's (flat: up).
        EXPECT_NEAR(V[5].n[1], 1.0f, 1e-6f);
    }
    // Leaf 1 is chunk 0 (object at (16, 0, 16)): its grid reads the chunk's samples.
    const TreeVertex* L = VerticesOf(1);
    EXPECT_EQ(L[0].p[1], 0.0f);
    EXPECT_EQ(L[5].p[1], 5.0f) << "sample (0, 5)";
    // The test ramp is 100 * a + b + chunk index, with a along X and b along Z. Sample (2, 3) of
    // chunk 0 is therefore 203; swapped axes would give 302.
    EXPECT_EQ(L[2 * u + 3].p[1], 203.0f) << "sample (2, 3)";

    const uint16_t* I = IndicesOf(1);
    ASSERT_NE(I, nullptr);
    // One quad is two triangles that share the diagonal from 0 to 34, both wound so that they face
    // up.
    const uint16_t grid[] = {0, 1, uint16_t(1 + u), uint16_t(1 + u), uint16_t(u), 0};
    EXPECT_EQ(std::vector<uint16_t>(I, I + 6), std::vector<uint16_t>(std::begin(grid), std::end(grid)));
    // The skirts' indices follow the grid's, 6 * n for each skirt. Their vertices likewise start
    // at w, w + u, w + 2u and w + 3u.
    const uint32_t s = 6 * n * n;
    // Each entry is the first quad of a skirt, joining two edge vertices to the two below them.
    // The skirts on opposite sides are wound in opposite orders, so that with the grid facing up
    // each skirt faces outwards.
    const std::vector<std::vector<uint16_t>> skirts = {
        {0, uint16_t(w + 1), uint16_t(w), uint16_t(w + 1), 0, uint16_t(u)},
        {uint16_t(n), uint16_t(w + u), uint16_t(w + u + 1), uint16_t(w + u + 1), uint16_t(n + u), uint16_t(n)},
        {0, uint16_t(w + 2 * u), uint16_t(w + 2 * u + 1), uint16_t(w + 2 * u + 1), 1, 0},
        {uint16_t(n * u), uint16_t(w + 3 * u + 1), uint16_t(w + 3 * u), uint16_t(n * u + 1), uint16_t(w + 3 * u + 1),
         uint16_t(n * u)},
    };
    for (uint32_t k = 0; k < 4; ++k)
        EXPECT_EQ(std::vector<uint16_t>(I + s + k * 6 * n, I + s + k * 6 * n + 6), skirts[k]) << "skirt " << k;
    // Every index names a vertex and every vertex is named (the buffers are not
    // zero-filled first: each slot is written), the draw range spanning them all.
    std::vector<bool> named(1221, false);
    for (uint32_t i = 0; i < 6912; ++i) {
        // This must stop the test before the next line uses the index as a position in the vector.
        ASSERT_LT(I[i], 1221u);
        named[I[i]] = true;
    }
    EXPECT_EQ(std::count(named.begin(), named.end(), false), 0);
    const GFXIndexBuffer* ib = InstanceOf(1)->GetGFXMesh()->GetSubsetAt(0)->GetIB();
    EXPECT_EQ(ib->GetMinIndex(), 0u);
    EXPECT_EQ(ib->GetMaxIndex(), 1220u);
}

TEST_F(TerrainChunkTreeTest, SkirtsAndWideNodes) {
    // One 50-wide chunk: the step is 1 and the mesh covers the middle 32.
    MakeGrid(1, 1, 50.0f, {}, 3);
    TerrainGeometryMap& map = terrain->GetChunkAt(0)->oGeometryMap;
    map.Clear(3.0f, Vector3(0, 1, 0));  // 3 above the terrain's lowest point (box Y 0)
    ASSERT_TRUE(tree().Build(terrain));
    ASSERT_TRUE(tree().BuildNodeMesh(0));
    const TreeVertex* V = VerticesOf(0);
    ASSERT_NE(V, nullptr);
    // The step is a whole number, 50 / 32 = 1, so the mesh reaches from -16 to 16 and leaves 9
    // units of the chunk uncovered on each side.
    EXPECT_EQ(V[0].p[0], -16.0f);
    EXPECT_EQ(V[1088].p[0], 16.0f);
    const uint32_t w = 33 * 33;
    EXPECT_EQ(V[0].p[1], 3.0f);
    // Hanging 10 below a height of 3 would reach -7, so the skirt is held at the terrain's minimum
    // of 0.
    for (uint32_t k = 0; k < 4 * 33; ++k) EXPECT_EQ(V[w + k].p[1], 0.0f) << "the skirt stops at the lowest point";
    // A skirt under a high edge hangs 10 below it.
    map.Clear(25.0f, Vector3(0, 1, 0));
    ASSERT_TRUE(tree().BuildNodeMesh(0));
    // The rebuild gives the node new vertices, so the earlier pointer must not be used again.
    V = VerticesOf(0);
    EXPECT_EQ(V[w].p[1], 15.0f);
    EXPECT_EQ(V[w].uv[0], 0.0f);
    // A skirt vertex takes the texture coordinates of the edge vertex above it, so the skirt
    // continues the colour at the edge.
    EXPECT_EQ(V[w + 33].uv[0], 1.0f) << "skirt 1 at maximum Z";
    EXPECT_EQ(V[w + 33].p[2], 16.0f);
    EXPECT_EQ(V[w + 3 * 33].p[0], 16.0f) << "skirt 3 at maximum X";
}

// The fill boxes the vertices as it writes them and hands the box to the mesh,
// and the index range to the index buffer; both must be what the mesh and the
// buffer find reading the vertices and indices back, bit for bit, for every
// node (roots, inner nodes, leaves) of each terrain shape.
TEST_F(TerrainChunkTreeTest, NodeMeshVolumesMatchTheWalkedVertices) {
    const float nan = std::nanf("");
    const struct Shape {
        const char* name;
        uint32_t columns, rows;
        float width;
        std::set<uint32_t> holes;  // chunks left out
        uint8_t samples;
        float (*height)(uint32_t chunk, uint8_t a, uint8_t b);  // null: MakeGrid's ramp
        float nanAt;  // a sample (chunk 0, a = b = nanAt) made NaN; negative: none
    } shapes[] = {
        {"ramp", 2, 2, 32.0f, {}, 33, nullptr, -1},
        {"flat", 2, 2, 32.0f, {}, 33, [](uint32_t, uint8_t, uint8_t) { return 3.0f; }, -1},
        {"steep", 4, 2, 32.0f, {}, 17,
         [](uint32_t c, uint8_t a, uint8_t b) { return float(a * a) * 400.0f - float(b) * 900.0f + float(c); }, -1},
        {"hole", 2, 2, 32.0f, {3}, 9, nullptr, -1},
        {"wide, edges inside", 1, 1, 50.0f, {}, 5, nullptr, -1},
        {"coarse map", 2, 1, 32.0f, {}, 2, nullptr, -1},
        {"past the mesh start", 2, 2, 32.0f, {}, 9,
         [](uint32_t c, uint8_t a, uint8_t b) { return 2e7f + float(a * 16 + b + c) * 4.0f; }, -1},
        {"signed zeros and NaN", 2, 2, 32.0f, {}, 9,
         [](uint32_t c, uint8_t a, uint8_t b) { return (a + b + c) % 2 ? -0.0f : 0.0f; }, 2},
    };
    // Values are compared as raw bytes because float equality would call -0.0 and 0.0 equal and a
    // NaN unequal to itself, and the last shape contains both.
    auto bits = [](const auto& value) {
        std::string out(sizeof(value), '\0');
        std::memcpy(&out[0], &value, sizeof(value));
        return out;
    };
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.name);
        ASSERT_TRUE(scene->CreateTerrain());
        terrain = scene->GetTerrain();
        MakeGrid(shape.columns, shape.rows, shape.width, shape.holes, shape.samples);
        // The loop runs over the chunks that exist and not over columns * rows, since a hole
        // leaves one fewer.
        for (uint32_t c = 0; c < terrain->GetChunkCount(); ++c) {
            TerrainGeometryMap& map = terrain->GetChunkAt(c)->oGeometryMap;
            for (uint8_t a = 0; shape.height && a < shape.samples; ++a)
                for (uint8_t b = 0; b < shape.samples; ++b) map.SetHeight(a, b, shape.height(c, a, b));
            if (c == 0 && shape.nanAt >= 0) map.SetHeight(uint8_t(shape.nanAt), uint8_t(shape.nanAt), nan);
        }
        ASSERT_TRUE(tree().Build(terrain));
        for (uint32_t node = 0; node < tree().GetNodeCount(); ++node) {
            SCOPED_TRACE(node);
            if (!tree().BuildNodeMesh(node)) continue;  // a leaf over a hole shows nothing
            GFXMesh* mesh = InstanceOf(node)->GetGFXMesh();
            // The volumes handed over by the fill are copied first, because ComputeBoundingVolumes
            // overwrites them in the mesh.
            const std::string handedBox = bits(mesh->GetBoundingBox()), handedSphere = bits(mesh->GetBoundingSphere()),
                              handedSubsetBox = bits(mesh->GetSubsetAt(0)->GetBoundingBox());
            mesh->ComputeBoundingVolumes();
            EXPECT_EQ(handedSubsetBox, bits(mesh->GetSubsetAt(0)->GetBoundingBox()));
            EXPECT_EQ(handedBox, bits(mesh->GetBoundingBox()));
            EXPECT_EQ(handedSphere, bits(mesh->GetBoundingSphere()));
            GFXIndexBuffer* ib = mesh->GetSubsetAt(0)->GetIB();
            const uint32_t handedMin = ib->GetMinIndex(), handedMax = ib->GetMaxIndex();
            // Unlocking after a read-write lock makes the buffer work out its index range again,
            // so the handed range has to be saved before this.
            ASSERT_TRUE(ib->Lock(GFXIndexBuffer::kLockReadWrite, 0, 0, GFXIndexBuffer::kLockOptionNone));
            ib->Unlock();  // a static buffer reads its range back
            EXPECT_EQ(handedMin, ib->GetMinIndex());
            EXPECT_EQ(handedMax, ib->GetMaxIndex());
        }
    }
}

TEST_F(TerrainChunkTreeTest, DestroyAndFailedBuilds) {
    MakeGrid(2, 2);
    ASSERT_TRUE(tree().Build(terrain));
    ASSERT_TRUE(tree().BuildNodeMesh(0));
    GFXMesh* old = InstanceOf(0)->GetGFXMesh();
    ASSERT_NE(old, nullptr);

    // Out of memory: the old mesh stays, the flag clears, nothing leaks.
    tree().GetNodeAt(0).iFlags |= Tree::kFlagMeshOutOfDate;
    const int64_t allocations = Memory::GetAllocCount();
    Memory::SetFailAfter(0);
    const bool built = tree().BuildNodeMesh(0);
    // Allocation is restored before the checks, which may allocate themselves.
    Memory::SetFailAfter(-1);
    EXPECT_FALSE(built);
    EXPECT_EQ(Memory::GetAllocCount(), allocations);
    EXPECT_EQ(InstanceOf(0)->GetGFXMesh(), old);
    // The flag clears on failure as well, so a clear flag does not prove that the mesh matches the
    // terrain.
    EXPECT_EQ(tree().GetNodeAt(0).iFlags & Tree::kFlagMeshOutOfDate, 0u);

    tree().DestroyNodeMesh(0);
    // Destroying the mesh empties the instance but keeps it, and raises the flag so that the mesh
    // counts as pending again.
    EXPECT_EQ(InstanceOf(0)->GetGFXMesh(), nullptr);
    EXPECT_NE(tree().GetNodeAt(0).iFlags & Tree::kFlagMeshOutOfDate, 0u);

    // The host's per-chunk switch: chunk 1 is node 3.
    tree().EditionNeedsChunkMeshToBeLoaded(1, true);
    EXPECT_NE(InstanceOf(3)->GetGFXMesh(), nullptr);
    tree().EditionNeedsChunkMeshToBeLoaded(1, false);
    EXPECT_EQ(InstanceOf(3)->GetGFXMesh(), nullptr);
    tree().EditionNeedsChunkMeshToBeLoaded(77, true);  // no such leaf
    tree().EditionNeedsChunkMeshToBeLoaded(kNone, true);
    // Node 0's mesh was destroyed above, so a null here shows that neither of the two calls built
    // one for it.
    EXPECT_EQ(InstanceOf(0)->GetGFXMesh(), nullptr) << "kNone names no inner node";

    // A leaf without a chunk has nothing to show.
    ASSERT_TRUE(scene->CreateTerrain());
    terrain = scene->GetTerrain();
    MakeGrid(2, 2, 32.0f, {3});
    ASSERT_TRUE(tree().Build(terrain));
    // Cell 3 is row 1, column 1, the root's last child, so its leaf is node 4.
    EXPECT_FALSE(tree().BuildNodeMesh(4));
    EXPECT_EQ(tree().GetNodeAt(4).iFlags & Tree::kFlagMeshOutOfDate, 0u);
}

// ---------------------------------------------------------------- queries

TEST_F(TerrainChunkTreeTest, HeightAndNormalQueries) {
    MakeGrid(2, 2, 32.0f, {}, 3);
    ASSERT_TRUE(tree().Build(terrain));
    // The box minimum reads chunk 0's sample 0.
    EXPECT_EQ(tree().GetVertexHeight(0, 0, false), 0.0f);
    EXPECT_EQ(tree().GetVertexHeight(0, 0, true), 0.0f);
    // Nearest and interpolated agree on sample points: chunk 3 sample (1, 2).
    const float x = 32 + 16, z = 32 + 32;
    // Three samples over 32 units lie 16 apart. Chunk 3 starts at (32, 32), so x = 48 is sample 1
    // and z = 64 sample 2, which the ramp puts at 100 + 2 + 3.
    EXPECT_EQ(tree().GetVertexHeight(x, z, false), 100.0f + 2 + 3);
    EXPECT_FLOAT_EQ(tree().GetVertexHeight(x, z, true), 100.0f + 2 + 3);
    // The normal comes from the map's stored normals, which point up, and not from the slope of
    // the ramp.
    EXPECT_NEAR(tree().GetVertexNormal(x, z, false).y, 1.0f, 1e-6f);
    EXPECT_NEAR(tree().GetVertexNormal(x, z, true).y, 1.0f, 1e-6f);
    // NaN reads the corner sample.
    EXPECT_EQ(tree().GetVertexHeight(std::nanf(""), std::nanf(""), false), 0.0f);

    // The terrain answers inside its box only.
    float h = -1;
    EXPECT_TRUE(terrain->GetHeight(x, z, h));
    EXPECT_FLOAT_EQ(h, 105.0f);
    h = -1;
    EXPECT_FALSE(terrain->GetHeight(-1, 5, h));
    // A NaN coordinate must count as outside here, although the tree itself answers it with a
    // corner sample.
    EXPECT_FALSE(terrain->GetHeight(std::nanf(""), 5, h));
    EXPECT_EQ(h, -1.0f) << "left alone outside";
    Vector3 normal;
    // (64, 64) is the far corner of the box, so the maximum edge counts as inside.
    EXPECT_TRUE(terrain->GetHeightAndNormal(64, 64, h, normal));
    EXPECT_NEAR(normal.y, 1.0f, 1e-6f);

    // A map without samples answers 0.
    ASSERT_TRUE(scene->CreateTerrain());
    terrain = scene->GetTerrain();
    // A map size of 0 leaves nothing to index, so each query has to check for samples before it
    // reads one.
    MakeGrid(1, 1, 32.0f, {}, 0);
    ASSERT_TRUE(tree().Build(terrain));
    EXPECT_EQ(tree().GetVertexHeight(5, 5, false), 0.0f);
    EXPECT_EQ(tree().GetVertexNormal(5, 5, false).y, 0.0f);
    EXPECT_EQ(tree().GetVertexHeight(5, 5, true), 0.0f);
}

TEST_F(TerrainChunkTreeTest, FarEdgeStaysInsideTheMap) {
    // 100 wide over 3 columns: the chunk width drops to 33, so the far edge is
    // past 1 inside the last chunk; the sample must be the map's last one.
    MakeGrid(3, 1, 100.0f / 3.0f, {}, 65);
    ASSERT_EQ(tree().Build(terrain), true);
    // The width is cut to a whole number, 33.33 to 33, so the last chunk is taken to start at 66.
    // The far edge is then 34 / 33 = 1.03 of the way across, which times 64 gives 65.9, past the
    // last index, 64.
    ASSERT_EQ(tree().GetChunkWorldSize(), 33u);
    const Box& box = terrain->GetBoundingBox();
    // Both indices are held at 64 in chunk 2, so the ramp gives 6400 + 64 + 2 = 6466.
    EXPECT_EQ(tree().GetVertexHeight(box.vMax.x, box.vMax.z, false), 100.0f * 64 + 64 + 2);
    EXPECT_EQ(tree().GetVertexHeight(box.vMax.x, box.vMin.z, false), 100.0f * 64 + 2);
    EXPECT_FLOAT_EQ(tree().GetVertexHeight(box.vMax.x, box.vMax.z, true), 100.0f * 64 + 64 + 2);
    // A chunk removed after the build answers 0.
    terrain->RemoveChunkAt(2);
    // The tree is not rebuilt by the removal: its last leaf still names chunk 2 while only two
    // chunks remain, so queries must compare the index with the current count.
    EXPECT_EQ(tree().GetVertexHeight(box.vMax.x, box.vMax.z, false), 0.0f);
    EXPECT_EQ(tree().GetVertexNormal(box.vMax.x, box.vMax.z, false).y, 0.0f);
}

}  // namespace
}  // namespace SceneTesting
}  // namespace EngineCore
}  // namespace Tarvex
