// The navigation mesh: rebuild (cleaning, links, borders, lookup, clusters),
// point queries, the section format with its damaged forms, and the path
// search, against hand-made cases and the answers of
// navigation_reference.py (tests/data/navigation/reference.txt).
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "EngineCore/HighLevel/Scene/SceneNavigationManager.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "tests/EngineCore/HighLevel/Scene/WorldFileTestSupport.h"
#include "tests/Support/LogLines.h"

namespace Tarvex {
namespace EngineCore {
namespace {

using Nav = SceneNavigationManager;
using Path = Array<uint32_t, kMemTagDefault>;
using WorldTesting::Writer;
constexpr uint32_t kNone = Nav::kNone;

// Remesh sorts the nodes and may drop some, so an index used after this call refers to the rebuilt
// mesh and not to the position in the given list.
void Build(Nav& nav, const std::vector<Vector3>& points, float precision = 1.0f) {
    nav.SetPrecision(precision);
    for (const Vector3& p : points) nav.AddNode(p);
    ASSERT_TRUE(nav.Remesh());
}

// A w x h block at precision 1, y = 0: node index = x * h + z.
void Block(Nav& nav, int w, int h) {
    std::vector<Vector3> points;
    for (int x = 0; x < w; ++x)
        for (int z = 0; z < h; ++z) points.emplace_back(float(x), 0.0f, float(z));
    // The index rule holds because the rebuild orders nodes by x and then by z. In a 3 x 3 block
    // the point (1, 0, 1) is node 1 * 3 + 1 = 4.
    Build(nav, points);
}

std::vector<uint8_t> Saved(const Nav& nav) {
    File file;
    EXPECT_TRUE(file.OpenForSaveInMemory(true));
    EXPECT_TRUE(nav.Save(file));
    // The data belongs to the file's stream, so it is copied into the vector before the file goes
    // out of scope.
    const uint8_t* d = static_cast<const uint8_t*>(file.GetStream().GetData());
    return std::vector<uint8_t>(d, d + file.GetStream().GetSize());
}

// False means either that the memory stream did not open or that the section was refused. Tests of
// damaged input look at the mesh afterwards and not only at this result.
bool LoadBytes(Nav& nav, const std::vector<uint8_t>& bytes) {
    File file;
    if (!file.OpenForLoadFromMemory(bytes.data(), uint32_t(bytes.size()), true)) return false;
    return nav.Load(file);
}

// ---------------------------------------------------------------------------
// Rebuild

TEST(SceneNavigation, CleaningKeepsOnlyNodesWithHeadroom) {
    // Each case puts a second node straight below the one at height 0. A gap of 1.5 is too small
    // and the lower node is removed; at 1.6 both stay.
    const struct {
        float below;
        uint32_t nodes;
    } cases[] = {{1.5f, 1}, {1.6f, 2}, {3.0f, 2}};
    for (const auto& c : cases) {
        Nav nav;
        Build(nav, {Vector3(0, -c.below, 0), Vector3(0, 0, 0)});
        EXPECT_EQ(nav.GetNodeCount(), c.nodes) << c.below;
        EXPECT_EQ(nav.GetNode(0)->vPosition.y, 0.0f) << "the higher node comes first";
    }
}

TEST(SceneNavigation, LinksNeedAStepBelowThePrecision) {
    // The limit is strict: at precision 1 a step of 1.0 gives no link, while 0.99 does.
    const struct {
        float step;
        bool linked;
    } cases[] = {{1.0f, false}, {0.99f, true}, {0.0f, true}};
    for (const auto& c : cases) {
        Nav nav;
        Build(nav, {Vector3(0, 0, 0), Vector3(1, c.step, 0)});
        // Slot 2 points towards +x and slot 3 towards -x, so a link shows up once from each end.
        EXPECT_EQ(nav.GetNode(0)->aNeighbours[2], c.linked ? 1u : kNone) << c.step;
        EXPECT_EQ(nav.GetNode(1)->aNeighbours[3], c.linked ? 0u : kNone) << c.step;
        // Clusters follow the links: without one, each node is a cluster of its own.
        EXPECT_EQ(nav.GetClusterCount(), c.linked ? 1u : 2u);
    }
}

TEST(SceneNavigation, SlotsBordersAndLookup) {
    Nav nav;
    Block(nav, 3, 3);
    const Nav::Node& centre = *nav.GetNode(4);
    // The centre is at (1, 0, 1). Slots 0 to 3 are the straight links -z, +z, +x, -x, giving nodes
    // 3, 5, 7, 1. Slots 4 to 7 are the diagonals (+x -z), (+x +z), (-x -z), (-x +z), giving 6, 8,
    // 0, 2. Code that swaps two slots breaks this list.
    const uint32_t expected[8] = {3, 5, 7, 1, 6, 8, 0, 2};
    for (uint32_t s = 0; s < 8; ++s) EXPECT_EQ(centre.aNeighbours[s], expected[s]) << s;
    EXPECT_EQ(centre.iFlags & Nav::kNodeBorder, 0);
    for (uint32_t corner : {0u, 2u, 6u, 8u}) EXPECT_NE(nav.GetNode(corner)->iFlags & Nav::kNodeBorder, 0);
    ASSERT_EQ(nav.GetLookupEntryCount(), 3u);
    // The lookup has one entry per x column, holding its first node and its node count. Three
    // columns of three nodes start at 0, 3 and 6.
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(nav.GetLookupEntry(i).iFirst, 3 * i);
        EXPECT_EQ(nav.GetLookupEntry(i).iCount, 3u);
    }

    // A plus sign: the centre has its four straight links only, and no border.
    Nav plus;
    Build(plus, {Vector3(1, 0, 0), Vector3(0, 0, 1), Vector3(1, 0, 1), Vector3(2, 0, 1), Vector3(1, 0, 2)});
    // After sorting by x and then z the order is (0, 1), (1, 0), (1, 1), (1, 2), (2, 1), so the
    // centre is node 2.
    const Nav::Node& middle = *plus.GetNode(2);
    // All four diagonals are missing and the node is still not a border, so the flag depends on
    // the straight links alone.
    for (uint32_t s = 4; s < 8; ++s) EXPECT_EQ(middle.aNeighbours[s], kNone);
    EXPECT_EQ(middle.iFlags & Nav::kNodeBorder, 0);
    EXPECT_NE(plus.GetNode(0)->iFlags & Nav::kNodeBorder, 0) << "a node missing its +x link";
}

TEST(SceneNavigation, NearestNodeQueries) {
    Nav nav;
    // Columns at x = 0 and 1; a two-storey stack at (1, 0, 0).
    Build(nav, {Vector3(0, 0, 0), Vector3(0, 0, 1), Vector3(1, 0, 0), Vector3(1, 5, 0), Vector3(1, 0, 1)});
    ASSERT_EQ(nav.GetNodeCount(), 5u);
    // Comparing positions keeps these checks independent of how the two storeys at (1, 0) are
    // ordered.
    auto at = [&](uint32_t i) { return nav.GetNode(i)->vPosition; };
    EXPECT_EQ(at(nav.FindNearestNode(Vector3(0.5f, 0, 0))).x, 1.0f) << "a tie between columns takes the second";
    EXPECT_EQ(at(nav.FindNearestNode(Vector3(0.4f, 0, 0.9f))).x, 0.0f);
    EXPECT_EQ(at(nav.FindNearestNode(Vector3(0.4f, 0, 0.9f))).z, 1.0f);
    // Within a column the height decides between storeys: from y = 1 the floor is 1 away and the
    // upper node 4, from y = 4 it is the other way round. A z of -3, well outside the column, must
    // not upset the choice.
    for (float z : {-3.0f, 0.0f, 0.2f}) {
        EXPECT_EQ(at(nav.FindNearestNode(Vector3(1, 1, z))).y, 0.0f) << z;
        EXPECT_EQ(at(nav.FindNearestNode(Vector3(1, 4, z))).y, 5.0f) << z;
    }
    // Passing kNone as the cluster searches the whole mesh, while an index equal to the cluster
    // count is out of range and finds nothing.
    EXPECT_EQ(nav.FindNearestNodeInCluster(Vector3(1, 4, 0), kNone), nav.FindNearestNode(Vector3(1, 4, 0)));
    EXPECT_EQ(nav.FindNearestNodeInCluster(Vector3(0, 0, 0), nav.GetClusterCount()), kNone);
    // The upper node is 5 above its neighbours, so it has no links and sits alone in its cluster.
    // A query from the far floor corner must still return it, because nodes of other clusters do
    // not count.
    const uint32_t upper = nav.FindNearestNode(Vector3(1, 5, 0));
    EXPECT_EQ(nav.FindNearestNodeInCluster(Vector3(0, 0, 0), nav.GetNode(upper)->iCluster), upper);

    Vector3 out;
    // Projecting (0.3, 0.2) onto the diagonal from (0, 0) to (1, 1) gives (0.3 + 0.2) / 2 = 0.25
    // on both axes. That point is about 0.07 away, nearer than the straight links at 0.2 and 0.3.
    ASSERT_TRUE(nav.FindNearestPoint(Vector3(0.3f, 0, 0.2f), out));
    EXPECT_FLOAT_EQ(out.x, 0.25f);
    EXPECT_FLOAT_EQ(out.z, 0.25f) << "the nearest point of the diagonal link";
}

TEST(SceneNavigation, EmptyMeshAnswersNone) {
    Nav nav;
    // Filled with 7 beforehand to show that a failed FindNearestPoint leaves the output untouched.
    Vector3 out(7, 7, 7);
    EXPECT_EQ(nav.FindNearestNode(Vector3()), kNone);
    EXPECT_EQ(nav.FindNearestNodeInCluster(Vector3(), 0), kNone);
    EXPECT_EQ(nav.FindRandomNode(), kNone);
    EXPECT_EQ(nav.FindRandomNodeInCluster(0), kNone);
    EXPECT_EQ(nav.FindRandomNodeInCluster(kNone), kNone);
    EXPECT_FALSE(nav.FindNearestPoint(Vector3(), out));
    EXPECT_EQ(out.x, 7.0f);
    Path path;
    EXPECT_FALSE(nav.FindPath(0, 1, path));
}

TEST(SceneNavigation, RandomNodesStayInTheirCluster) {
    Nav nav;
    Build(nav, {Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(5, 0, 0), Vector3(6, 0, 0), Vector3(7, 0, 0)});
    // The gap between x = 1 and x = 5 splits the row into cluster 0 with two nodes and cluster 1
    // with three.
    ASSERT_EQ(nav.GetClusterCount(), 2u);
    // The picks are random, so many draws are made to give a node from the wrong cluster a chance
    // to appear.
    for (int i = 0; i < 50; ++i) {
        const uint32_t k = nav.FindRandomNodeInCluster(1);
        ASSERT_LT(k, nav.GetNodeCount());
        EXPECT_EQ(nav.GetNode(k)->iCluster, 1u);
        EXPECT_LT(nav.FindRandomNode(), nav.GetNodeCount());
    }
    EXPECT_EQ(nav.FindRandomNodeInCluster(2), kNone);
}

TEST(SceneNavigation, NormalsAndBoxes) {
    Nav line;
    // A single row has no neighbours along x, yet the middle node must still get an exact upward
    // normal.
    Build(line, {Vector3(0, 0, -1), Vector3(0, 0, 0), Vector3(0, 0, 1)});
    const Vector3 n = line.GetNodeNormalVector(1);
    EXPECT_EQ(n.x, 0.0f);
    EXPECT_EQ(n.y, 1.0f);
    EXPECT_EQ(n.z, 0.0f);

    Nav slope;  // rising along +x: the normal leans towards -x
    std::vector<Vector3> points;
    for (int x = 0; x < 3; ++x)
        for (int z = 0; z < 3; ++z) points.emplace_back(float(x), 0.5f * float(x), float(z));
    // The rise of 0.5 per step stays below the precision of 1, so the slope is linked throughout
    // and the centre, node 4, has neighbours on all sides. The surface normal is about (-0.45,
    // 0.89, 0), which the loose bounds below leave room for.
    Build(slope, points);
    const Vector3 s = slope.GetNodeNormalVector(4);
    EXPECT_LT(s.x, -0.1f);
    EXPECT_GT(s.y, 0.8f);
    EXPECT_NEAR(s.z, 0.0f, 1e-6f);

    // The box takes in x 0 and 1 with z 0 and 1. All four of those nodes lie on its faces, so an
    // exclusive test would find none.
    slope.EnableNodesInBox(Box(Vector3(0, 0, 0), Vector3(1, 0.5f, 1)), false);
    int disabled = 0;
    for (const Nav::Node& node : slope.GetNodes()) disabled += (node.iFlags & Nav::kNodeDisabled) != 0;
    EXPECT_EQ(disabled, 4) << "faces count as inside";
    slope.EnableNodesInBox(Box(Vector3(-9, -9, -9), Vector3(9, 9, 9)), true);
    for (const Nav::Node& node : slope.GetNodes()) EXPECT_EQ(node.iFlags & Nav::kNodeDisabled, 0);
}

TEST(SceneNavigation, RemeshSortsAnyOrderAndTolerance) {
    // Jittered points inside the tolerance of their grid point: a comparison
    // that is not a strict order must still sort inside the array.
    std::vector<Vector3> points;
    // Both x and z follow from i % 20, so the 400 points share 20 columns and three heights: 60
    // places with six or seven points each. The jitter runs from -0.09 to 0.09, so two points of
    // one place differ by at most 0.18 on an axis.
    for (int i = 0; i < 400; ++i) {
        const float j = (i % 7 - 3) * 0.03f;
        points.emplace_back(float(i % 20) + j, float(i % 3) * 2.0f, float((i * 7) % 20) - j);
    }
    Nav nav;
    Build(nav, points);
    const float e = 0.25f;
    for (uint32_t i = 1; i < nav.GetNodeCount(); ++i) {
        const Vector3& a = nav.GetNode(i - 1)->vPosition;
        const Vector3& b = nav.GetNode(i)->vPosition;
        // Neighbours may be out of order only within the tolerance: x must not fall by more than
        // e, and where x counts as equal z must not either. Heights are left out of this check.
        EXPECT_FALSE(a.x > b.x + e || (std::fabs(a.x - b.x) <= e && a.z > b.z + e)) << i;
    }
    EXPECT_TRUE(nav.CheckIntegrity(false));
}

// ---------------------------------------------------------------------------
// Section

// A version-v section of n nodes given as (flags, x, y, z, links...).
struct FileNode {
    uint16_t flags;
    Vector3 p;
    std::vector<uint32_t> links;  // 8 (4 read below version 4)
    uint32_t cluster;
};

// Writes exactly what it is given without checking it, which is how the damaged sections are made.
// The layout grows with the version: the lookup comes with 2, the precision with 3, eight links
// instead of four with 4, and the clusters with 6.
std::vector<uint8_t> Section(uint8_t v, float precision, const std::vector<FileNode>& nodes,
                             const std::vector<std::array<uint32_t, 3>>& lookup,
                             const std::vector<std::vector<uint32_t>>& clusters) {
    Writer w;
    w.u8(v);
    if (v > 2) w.f32(precision);
    w.u32(uint32_t(nodes.size()));
    for (const FileNode& n : nodes) {
        w.u16(n.flags).f32(n.p.x).f32(n.p.y).f32(n.p.z);
        // A short link list is filled up with kNone, so the cases need to spell out only the slots
        // that matter.
        for (uint32_t s = 0; s < (v > 3 ? 8u : 4u); ++s) w.u32(s < n.links.size() ? n.links[s] : kNone);
        if (v > 5) w.u32(n.cluster);
    }
    if (v > 1) {
        w.u32(uint32_t(lookup.size()));
        // A lookup entry is the x of the column as a float, then its first node and its node
        // count.
        for (const auto& e : lookup) w.f32(float(e[0])).u32(e[1]).u32(e[2]);
    }
    if (v > 5) {
        w.u32(uint32_t(clusters.size()));
        for (const auto& c : clusters) {
            w.u32(uint32_t(c.size()));
            for (uint32_t i : c) w.u32(i);
        }
    }
    return w.b;
}

TEST(SceneNavigation, SectionRoundTripIsByteExact) {
    Nav nav;
    Block(nav, 4, 3);
    nav.GetNode(5)->iFlags |= Nav::kNodeDisabled;
    const std::vector<uint8_t> first = Saved(nav);
    Nav back;
    ASSERT_TRUE(LoadBytes(back, first));
    EXPECT_EQ(back.GetNode(5)->iFlags & Nav::kNodeDisabled, 0) << "disabled nodes come back enabled";
    // The disabled bit does not survive a load, so it is cleared in the source too. Otherwise the
    // two saved sections would be compared from different states.
    nav.GetNode(5)->iFlags &= uint16_t(~Nav::kNodeDisabled);
    EXPECT_EQ(Saved(back), Saved(nav));
    EXPECT_EQ(back.GetClusterCount(), 1u);
    EXPECT_EQ(back.GetPrecision(), 1.0f);
}

TEST(SceneNavigation, VersionThreeIsRebuilt) {
    // A 2 x 2 block with four links each and a stale disabled bit.
    const std::vector<FileNode> nodes = {{0x0200, Vector3(0, 0, 0), {kNone, 1, 2, kNone}, 0},
                                         {0x0001, Vector3(0, 0, 1), {0, kNone, 3, kNone}, 0},
                                         {0x0200, Vector3(1, 0, 0), {kNone, 3, kNone, 0}, 0},
                                         {0x0001, Vector3(1, 0, 1), {2, kNone, kNone, 1}, 0}};
    Nav nav;
    ::Tarvex::Testing::LogLines log;
    // The lookup says that column x = 0 starts at node 0 and column x = 1 at node 2, with two
    // nodes each. No clusters are passed because version 3 does not store them.
    ASSERT_TRUE(LoadBytes(nav, Section(3, 1.0f, nodes, {{0, 0, 2}, {1, 2, 2}}, {})));
    ASSERT_EQ(nav.GetNodeCount(), 4u);
    // Slots 4 to 7 do not exist in a version 3 section, so a diagonal found here can only come
    // from the rebuild.
    EXPECT_EQ(nav.GetNode(0)->aNeighbours[5], 3u) << "diagonal link";
    EXPECT_EQ(nav.GetNode(3)->aNeighbours[6], 0u);
    EXPECT_EQ(nav.GetClusterCount(), 1u);
    for (const Nav::Node& n : nav.GetNodes()) EXPECT_EQ(n.iFlags & Nav::kNodeDisabled, 0);
    EXPECT_EQ(::Tarvex::Testing::LogLines::Count("Navigation mesh updated : 4 nodes"), 1);
}

TEST(SceneNavigation, DamagedSectionsAreRemeshed) {
    // The undamaged cluster list: all three nodes of the line in one cluster.
    const std::vector<std::vector<uint32_t>> one = {{0, 1, 2}};
    // Three nodes along z with correct straight links. The first argument goes into slot 4 of the
    // middle node and the second becomes the cluster of the last node; kNone and 0 leave the line
    // intact.
    auto line = [](uint32_t badLink, uint32_t badCluster) {
        return std::vector<FileNode>{{1, Vector3(0, 0, 0), {kNone, 1, kNone, kNone}, 0},
                                     {1, Vector3(0, 0, 1), {0, 2, kNone, kNone, badLink}, 0},
                                     {1, Vector3(0, 0, 2), {1, kNone, kNone, kNone}, badCluster}};
    };
    // Each row breaks one rule: a link to node 99 of 3, a cluster 7 of 1, a list naming node 5000,
    // node 2 in no list, node 1 covered by no lookup entry, a lookup count far beyond the nodes,
    // and a cluster count larger than the lists that follow.
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"neighbour", Section(6, 1, line(99, 0), {{0, 0, 3}}, one)},
        {"cluster of a node", Section(6, 1, line(kNone, 7), {{0, 0, 3}}, one)},
        {"cluster list", Section(6, 1, line(kNone, 0), {{0, 0, 3}}, {{0, 1, 5000}})},
        {"node in no list", Section(6, 1, line(kNone, 0), {{0, 0, 3}}, {{0, 1}})},
        {"lookup gap", Section(6, 1, line(kNone, 0), {{0, 0, 1}, {0, 2, 1}}, one)},
        {"lookup overrun", Section(6, 1, line(kNone, 0), {{0, 0, 0xFFFFFFF0u}}, one)},
        {"cluster count", Section(6, 1, line(kNone, 0), {{0, 0, 3}}, {{0}, {1}, {2}, {}, {}, {}, {}, {}})},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> bytes = c.bytes;
        // Eight lists were written and the last five are empty, each only a 4 byte count. Cutting
        // 8 bytes removes two of them, so the section announces eight lists and holds six.
        if (std::string(c.what) == "cluster count") bytes.resize(bytes.size() - 8);  // count says more than there is
        Nav nav;
        ::Tarvex::Testing::LogLines log;
        // The return value is left aside here: what counts is that the mesh was rebuilt from the
        // node positions and is usable.
        LoadBytes(nav, bytes);
        EXPECT_EQ(::Tarvex::Testing::LogLines::Count("rebuilding the mesh"), 1) << c.what;
        ASSERT_EQ(nav.GetNodeCount(), 3u) << c.what;
        EXPECT_TRUE(nav.CheckIntegrity(false)) << c.what;
        EXPECT_EQ(nav.GetClusterCount(), 1u) << c.what;
        // The rebuild works out the links afresh, so the bad index 99 is gone from slot 4 as well.
        EXPECT_EQ(nav.GetNode(1)->aNeighbours[4], kNone) << c.what;
        Path path;
        EXPECT_TRUE(nav.FindPath(0, 2, path)) << c.what;
    }
}

TEST(SceneNavigation, CutAndOversizedSectionsFailCleanly) {
    Nav source;
    Block(source, 3, 3);
    const std::vector<uint8_t> whole = Saved(source);
    // In the version 6 layout that Section writes, 1, 5 and 9 end after the version, the precision
    // and the node count. 40 falls inside the first node, which takes 50 bytes. The last two cut
    // into the cluster lists, which take 44 bytes for nine nodes in one cluster.
    for (size_t cut : {size_t(1), size_t(5), size_t(9), size_t(40), whole.size() - 30, whole.size() - 1}) {
        Nav nav;
        ::Tarvex::Testing::LogLines log;
        // Some cuts leave enough to rebuild from and others do not, so the test asks only for a
        // consistent mesh, possibly empty, and a logged message.
        LoadBytes(nav, std::vector<uint8_t>(whole.begin(), whole.begin() + cut));
        EXPECT_TRUE(nav.CheckIntegrity(false)) << cut;
        EXPECT_GE(::Tarvex::Testing::LogLines::Count("Navigation mesh : "), 1) << cut;
    }
    Writer huge;
    // Announces 268435456 nodes with no node data behind the count. The load must refuse it and
    // leave the mesh empty.
    huge.u8(6).f32(1).u32(0x10000000u);
    Nav nav;
    EXPECT_FALSE(LoadBytes(nav, huge.b));
    EXPECT_EQ(nav.GetNodeCount(), 0u);
}

// ---------------------------------------------------------------------------
// Path search

TEST(SceneNavigationPath, CornerToCornerTakesTheDiagonals) {
    Nav nav;
    Block(nav, 3, 3);
    Path path;
    // An entry that is already there shows that FindPath appends. The new part runs from the
    // target back to the start: 8, 4, 0.
    path.Add(77);
    ASSERT_TRUE(nav.FindPath(0, 8, path));
    ASSERT_EQ(path.GetCount(), 4u);
    EXPECT_EQ(path[0], 77u) << "appended after what was there";
    EXPECT_EQ(path[1], 8u);
    EXPECT_EQ(path[2], 4u);
    EXPECT_EQ(path[3], 0u);
    // Two diagonal steps at 14 each. The cost stays on the node after the search, so it can be
    // read here.
    EXPECT_EQ(nav.GetNode(8)->fCostSoFar, 28.0f);

    Path same;
    // Start equal to target is a success that adds nothing to the path, unlike an index out of
    // range, which fails.
    EXPECT_TRUE(nav.FindPath(4, 4, same));
    EXPECT_EQ(same.GetCount(), 0u);
    EXPECT_FALSE(nav.FindPath(0, 9, same));
    EXPECT_FALSE(nav.FindPath(kNone, 0, same));
}

TEST(SceneNavigationPath, DisabledNodes) {
    Nav nav;
    Build(nav, {Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(2, 0, 0)});
    nav.GetNode(1)->iFlags |= Nav::kNodeDisabled;
    Path path;
    path.Add(5);
    EXPECT_FALSE(nav.FindPath(0, 2, path)) << "reachable only through a disabled node";
    // A failed search leaves the path as it was, here with only the 5 put in beforehand.
    EXPECT_EQ(path.GetCount(), 1u);
    EXPECT_TRUE(nav.FindPath(1, 2, path)) << "a disabled start is still expanded";
    // The earlier 5 plus nodes 2 and 1: the start belongs to the path even when it is disabled.
    EXPECT_EQ(path.GetCount(), 3u);
    EXPECT_FALSE(nav.FindPath(0, 1, path)) << "nor is a disabled target entered";
}

TEST(SceneNavigationPath, TagsWrapOnThe126thSearch) {
    Nav nav;
    Block(nav, 4, 4);
    Path path;
    // Each search raises both tags by 2, which marks nodes of earlier searches as unvisited
    // without touching them. From a start of 2 and 3, 125 searches lead to 252 and 253.
    for (int i = 1; i <= 125; ++i) {
        // FindPath appends, so the path is emptied to keep the count below about the last search
        // only.
        path.RemoveAll(false);
        ASSERT_TRUE(nav.FindPath(0, 15, path));
    }
    EXPECT_EQ(nav.GetOpenTag(), 252);
    EXPECT_EQ(nav.GetClosedTag(), 253);
    path.RemoveAll(false);
    ASSERT_TRUE(nav.FindPath(0, 15, path));
    EXPECT_EQ(nav.GetOpenTag(), 2);
    EXPECT_EQ(nav.GetClosedTag(), 3);
    // The wrapped search must still find the full diagonal 15, 10, 5, 0.
    EXPECT_EQ(path.GetCount(), 4u);
    // Wrapping also has to reset the tags stored on the nodes. A leftover high tag would match
    // again once the counter climbed back to it, and that node would look visited.
    for (const Nav::Node& n : nav.GetNodes()) EXPECT_LE(n.iSearchTag, 3);
    nav.Clear();
    EXPECT_EQ(nav.GetOpenTag(), 2);
}

// ---------------------------------------------------------------------------
// The reference model's answers

TEST(SceneNavigationReference, MatchesTheReferenceModel) {
    std::ifstream in(std::string(TVX_SOURCE_DIR) + "/tests/data/navigation/reference.txt");
    ASSERT_TRUE(in.good());
    std::string word;
    int cases = 0;
    // A case holds the precision and the input points, the nodes to disable, the expected nodes
    // with flags, cluster and eight links, the clusters, and the paths. The labels in between are
    // read and skipped; only "case" and "end" are checked, and they catch a reader that has lost
    // its place.
    while (in >> word) {
        ASSERT_EQ(word, "case");
        int id = 0;
        float precision = 0;
        uint32_t count = 0;
        in >> id >> word >> precision >> word >> count;
        SCOPED_TRACE("case " + std::to_string(id));
        Nav nav;
        nav.SetPrecision(precision);
        for (uint32_t i = 0; i < count; ++i) {
            Vector3 p;
            in >> p.x >> p.y >> p.z;
            nav.AddNode(p);
        }
        ASSERT_TRUE(nav.Remesh());
        uint32_t disabled = 0;
        in >> word >> disabled;
        // These indices refer to the rebuilt mesh and are only kept for now. They are applied
        // after the node comparison, since setting the bit earlier would change the flags being
        // compared.
        std::vector<uint32_t> off(disabled);
        for (uint32_t& k : off) in >> k;
        uint32_t nodes = 0;
        in >> word >> nodes;
        ASSERT_EQ(nav.GetNodeCount(), nodes);
        for (uint32_t i = 0; i < nodes; ++i) {
            Vector3 p;
            int flags = 0;
            // Read as a wide signed number so that both -1 and large unsigned values parse. The
            // cast turns -1 into 0xFFFFFFFF.
            long long cluster = 0;
            in >> p.x >> p.y >> p.z >> flags >> cluster;
            const Nav::Node& n = *nav.GetNode(i);
            EXPECT_EQ(n.vPosition.x, p.x) << i;
            EXPECT_EQ(n.vPosition.y, p.y) << i;
            EXPECT_EQ(n.vPosition.z, p.z) << i;
            EXPECT_EQ(n.iFlags, flags) << i;
            EXPECT_EQ(n.iCluster, uint32_t(cluster)) << i;
            for (uint32_t s = 0; s < 8; ++s) {
                long long link = 0;
                in >> link;
                EXPECT_EQ(n.aNeighbours[s], uint32_t(link)) << i << " slot " << s;
            }
        }
        uint32_t clusters = 0;
        in >> word >> clusters;
        ASSERT_EQ(nav.GetClusterCount(), clusters);
        for (uint32_t k = 0; k < clusters; ++k) {
            uint32_t length = 0;
            in >> length;
            // The lengths must match before the members are compared, or the loop below could
            // index past the end of the cluster.
            ASSERT_EQ(nav.GetCluster(k)->GetCount(), length);
            for (uint32_t i = 0; i < length; ++i) {
                uint32_t index = 0;
                in >> index;
                EXPECT_EQ((*nav.GetCluster(k))[i], index) << k << ":" << i;
            }
        }
        // Disabled only now, so the searches below avoid these nodes while the checks above saw
        // the mesh as rebuilt.
        for (uint32_t k : off) nav.GetNode(k)->iFlags |= Nav::kNodeDisabled;
        uint32_t paths = 0;
        in >> word >> paths;
        for (uint32_t q = 0; q < paths; ++q) {
            uint32_t from = 0, to = 0, length = 0;
            int ok = 0;
            in >> from >> to >> ok >> length;
            Path path;
            // A path that should fail is tested too: the expected result is then 0, and the length
            // after it says what the path must hold.
            EXPECT_EQ(nav.FindPath(from, to, path), ok != 0) << from << " -> " << to;
            EXPECT_EQ(path.GetCount(), length) << from << " -> " << to;
            for (uint32_t i = 0; i < length; ++i) {
                uint32_t index = 0;
                in >> index;
                // The index is read even when the path found is too short, because skipping it
                // would shift the rest of the file. Only the comparison is guarded.
                if (i < path.GetCount()) EXPECT_EQ(path[i], index) << from << " -> " << to << " at " << i;
            }
        }
        in >> word;
        ASSERT_EQ(word, "end");
        ++cases;
    }
    // Without this count an empty file would pass, as the loop would never run.
    EXPECT_EQ(cases, 12);
}

}  // namespace
}  // namespace EngineCore
}  // namespace Tarvex
