// The terrain quadtree's level of detail and streamed node textures: the
// active nodes for a camera, their order and the loading progress, textures
// from the packs, read ahead or downloaded (with a scripted cache), sharing by
// CRC, borrowing an ancestor's, the quality option and refused names.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <map>
#include <thread>

#include "EngineCore/HighLevel/Object/ObjectCameraAttributes.h"
#include "EngineCore/LowLevel/Core/FileManager.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "tests/EngineCore/HighLevel/Terrain/TerrainTreeTestSupport.h"
#include "tests/EngineCore/LowLevel/Graphics/RecordingHardwareObjects.h"

namespace Tarvex {
namespace EngineCore {
namespace SceneTesting {
namespace {

// Marks "no such node" both in the results of the tree and in ActiveIndexOf below.
constexpr uint32_t kNoNode = Tree::kNone;
const std::string kTextures = std::string(TVX_SOURCE_DIR) + "/tests/data/textures/";

// A cache host: status per cache name (missing: not cached), and the files added.
struct CacheHost {
    // The callback is a static function, so the host comes in through the data pointer. Every
    // query is logged before the lookup, which lets tests prove that a file was not even asked
    // for. Here -1 stands for not cached, a fraction for a running download and 1 for complete.
    static float Status(const String& name, void* data) {
        auto* host = static_cast<CacheHost*>(data);
        host->asked.push_back(name.GetBuffer());
        auto it = host->status.find(name.GetBuffer());
        return it == host->status.end() ? -1.0f : it->second;
    }
    // Only records the request. It does not touch the status, so a test moves the download along
    // by writing to the status map itself.
    static void Add(const String& name, const String& url, const String& post, bool streamed, void* data) {
        static_cast<CacheHost*>(data)->added.push_back({name.GetBuffer(), url.GetBuffer(), post.GetBuffer(), streamed});
    }
    struct Added {
        std::string name, url, post;
        bool streamed;
        // Lets EXPECT_EQ compare a whole request, address and flags included, in one check.
        bool operator==(const Added& o) const {
            return name == o.name && url == o.url && post == o.post && streamed == o.streamed;
        }
    };
    std::map<std::string, float> status;
    std::vector<std::string> asked;
    std::vector<Added> added;
};

// Adds to the chunk tree fixture a camera, a private work directory for texture files and a
// recording graphics device. Tests typically build a grid, name the node maps, place the camera
// with Look and then call the tree's Update by hand.
class TerrainLevelOfDetailTest : public TerrainChunkTreeTest {
protected:
    // The base set-up runs first because the scene used below comes from it. mkdtemp writes the
    // final name into its argument, so the pattern has to be a writable array and not a string
    // literal.
    void SetUp() override {
        TerrainChunkTreeTest::SetUp();
        char pattern[] = "/tmp/tvx-tree-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        workDir = std::string(pattern) + "/";
        kernel().SetWorkPath(String(workDir.c_str()));
        camera = scene->CreateObject(uint32_t(Object::kTypeCamera));
        ASSERT_NE(camera, nullptr);
    }
    // Cache hosts are locals of the test bodies and are gone by now, so the callbacks that point
    // to them are cleared before anything else is torn down. The directory is deleted last, when
    // the work path no longer refers to it.
    void TearDown() override {
        kernel().SetCacheAddFileCallback(nullptr, nullptr);
        kernel().SetCacheGetFileStatusCallback(nullptr, nullptr);
        kernel().SetOption(Kernel::kOptionTerrainsQuality, 0, false);
        TerrainChunkTreeTest::TearDown();
        kernel().SetWorkPath(String());
        (void)std::system(("rm -rf '" + workDir + "'").c_str());
    }
    // Copies a sample file under the new name but keeps the source's extension: "q" becomes q.tga
    // by default, and "ra" from rgba32.dds becomes ra.dds.
    void PlaceTexture(const std::string& name, const char* source = "rgba32.tga") {
        const std::string ext = std::string(source).substr(std::string(source).rfind('.'));
        const std::string dir = workDir + "Resources/Textures/";
        (void)std::system(("mkdir -p '" + dir + "'").c_str());
        (void)std::system(("cp '" + kTextures + source + "' '" + dir + name + ext + "'").c_str());
    }
    // Moves the camera and refreshes it by hand, as no frame runs here. Position and field of view
    // are set before the two updates so that the frustum and the screen size factor are current
    // when the tree reads them.
    void Look(const Vector3& at, float fieldOfView = 0.3839724f) {
        camera->GetTransform().SetTranslation(at, kGlobalSpace);
        camera->GetCameraAttributes()->fFieldOfView = fieldOfView;
        camera->Update(true);
        camera->GetCameraAttributes()->OnObjectUpdate();
    }
    // Names every node's maps (empty by default: textures ready).
    void NameAll(const char* albedo = "", const char* normal = "", const char* light = "") {
        for (uint32_t i = 0; i < tree().GetNodeCount(); ++i) {
            tree().SetNodeAlbedoMapNameAt(i, String(albedo));
            tree().SetNodeNormalMapNameAt(i, String(normal));
            tree().SetNodeLightMapNameAt(i, String(light));
        }
    }
    // Sorted by node index for comparison with a literal list, so this loses the drawing order;
    // tests that care about order read GetActiveNodeAt directly.
    std::vector<uint32_t> Active() {
        std::vector<uint32_t> out;
        for (uint32_t j = 0; j < tree().GetActiveNodeCount(); ++j) out.push_back(tree().GetActiveNodeAt(j).iNode);
        std::sort(out.begin(), out.end());
        return out;
    }
    // Returns the position in the active list, not a node index, or kNoNode when the node is not
    // drawn.
    uint32_t ActiveIndexOf(uint32_t node) {
        for (uint32_t j = 0; j < tree().GetActiveNodeCount(); ++j)
            if (tree().GetActiveNodeAt(j).iNode == node) return j;
        return kNoNode;
    }
    // The caller receives a reference of its own and releases it at the end of the test.
    GFXTexture* Texture(const char* name) {
        return static_cast<GFXTexture*>(Resource::GetFactory()->GetResource(Resource::kTypeTexture, String(name)));
    }
    // Gives the node a texture in every slot (one reference each).
    void Give(uint32_t node, GFXTexture* t) {
        // Three references are added, one for each slot, which the tree gives up when it unloads
        // the node. A slot may already hold the same texture; releasing it first is fine because
        // the caller's own reference keeps the count above zero.
        Tree::Node& n = tree().GetNodeAt(node);
        for (GFXTexture** slot : {&n.pAlbedoTexture, &n.pNormalTexture, &n.pLightTexture}) {
            if (*slot) (*slot)->Release();
            t->AddRef();
            *slot = t;
        }
    }
    bool HasMesh(uint32_t node) {
        GFXMeshInstance* instance = InstanceOf(node);
        return instance && instance->GetGFXMesh();
    }
    // Checks the active nodes of the last update, in order, against a plain
    // recursive walk over the full nodes with the same measure and sort;
    // returns the ties between neighbours in that order.
    size_t ExpectAPlainWalksNodes(float threshold) {
        const ObjectCameraAttributes& lens = *camera->GetCameraAttributes();
        const Vector3 eye = camera->GetTransform().GetTranslation(kGlobalSpace);
        // The measure is the box diagonal over the distance, times the lens factor, clamped to
        // 0..1. A diagonal of 10 at distance 50 with factor 1 gives 0.2 and fails a threshold of
        // 0.5. Threshold 0 passes every node, and 1.5 passes none because of the clamp. A NaN
        // counts as 0.
        auto passes = [&](uint32_t i) {
            const Box& b = tree().GetNodeAt(i).oBox;
            const float d = (b.GetCenter() - eye).GetLength();
            // Very close to the box centre the measure is 0 and not huge, which also avoids
            // dividing by zero.
            const float m = (d >= Tree::kMinScreenSizeDistance ? (b.vMax - b.vMin).GetLength() / d : 0.0f) *
                            lens.fScreenSizeFactor;
            return !((m > 0.0f ? std::min(m, 1.0f) : 0.0f) < threshold);
        };
        std::vector<Tree::ActiveNode> expected;
        // The sort distance runs to the node object's position when there is one, and to the box
        // centre otherwise. It is thus not always the distance used for the measure.
        auto draw = [&](uint32_t i) {
            const Tree::Node& n = tree().GetNodeAt(i);
            Tree::ActiveNode a;
            a.iNode = i;
            const Vector3 at = n.pObject ? n.pObject->GetTransform().GetTranslation(kGlobalSpace) : n.oBox.GetCenter();
            a.fSquaredDistance = (at - eye).GetSquaredLength();
            a.bInFrustum = lens.oFrustum.Intersect(n.oBox) != 0;
            expected.push_back(a);
        };
        // Returns false for a node that does not pass, leaving it to the caller to draw it. A
        // passing node walks its children and is drawn itself only if none of them passes.
        std::function<bool(uint32_t)> walk = [&](uint32_t i) {
            if (!passes(i)) return false;
            const Tree::Node& n = tree().GetNodeAt(i);
            // In the loop below, the walk is the left operand of the "or", so all four children
            // are visited even after one has passed.
            bool refined[4] = {false, false, false, false}, any = false;
            if (!n.IsLeaf())
                for (int k = 0; k < 4; ++k) any = (refined[k] = walk(n.aChildren[k])) || any;
            if (!any) draw(i);
            // Once a child has been refined, its siblings that did not pass are drawn as they are,
            // so the parent's area is covered without drawing the parent as well.
            for (int k = 0; any && k < 4; ++k)
                if (!refined[k]) draw(n.aChildren[k]);
            return true;
        };
        // A root that fails has no parent to draw it, so it is drawn here; each root's area is
        // therefore covered at any distance.
        for (uint32_t r = 0; r < tree().GetRootCount(); ++r)
            if (!walk(tree().GetRootAt(r))) draw(tree().GetRootAt(r));
        // std::sort does not promise to keep equal elements in their input order, so the order in
        // which the walk adds nodes can decide where ties end up.
        std::sort(expected.begin(), expected.end(),
                  [](const Tree::ActiveNode& a, const Tree::ActiveNode& b) { return Tree::NodeSortFunc(&a, &b) < 0; });

        EXPECT_EQ(tree().GetActiveNodeCount(), expected.size());
        // Stops here because the loop below indexes both lists by the expected size.
        if (tree().GetActiveNodeCount() != expected.size()) return 0;
        size_t ties = 0;
        for (uint32_t j = 0; j < expected.size(); ++j) {
            const Tree::ActiveNode& got = tree().GetActiveNodeAt(j);
            EXPECT_EQ(got.iNode, expected[j].iNode) << "position " << j;
            // Exact float equality is intended: both sides are meant to do the same arithmetic,
            // and a small difference could swap neighbours in the sort.
            EXPECT_EQ(got.fSquaredDistance, expected[j].fSquaredDistance) << "position " << j;
            EXPECT_EQ(got.bInFrustum, expected[j].bInFrustum) << "position " << j;
            // Compares neighbours in the sorted list, starting from the second; a result of 0
            // means that neither sorts before the other.
            ties += j > 0 && Tree::NodeSortFunc(&expected[j - 1], &expected[j]) == 0;
        }
        return ties;
    }
    Testing::RecordingHardwareObjects device;  // textures need a current device
    std::string workDir;
    Object* camera = nullptr;
};

// ---------------------------------------------------------------- active nodes

TEST_F(TerrainLevelOfDetailTest, ActiveNodesForTheCamera) {
    // Sixteen chunks give 21 nodes: root 0, inner nodes 1 to 4 and leaves 5 to 20. The grid spans
    // 128 units a side, so (64, 64) is above its middle.
    MakeGrid(4, 4);
    ASSERT_TRUE(tree().Build(terrain));
    NameAll();
    std::vector<uint32_t> leaves;
    for (uint32_t i = 5; i < 21; ++i) leaves.push_back(i);
    // An empty node list means that the exact choice is not compared in the loop; the near case,
    // which comes last, is examined after it.
    const struct {
        const char* what;
        float threshold;
        Vector3 at;
        float fov;
        std::vector<uint32_t> active;
    } cases[] = {
        {"threshold 0", 0.0f, Vector3(64, 300, 64), 0.3839724f, leaves},
        {"threshold 1.5", 1.5f, Vector3(64, 20, 64), 0.3839724f, {0}},
        {"camera at the root's centre", 0.5f, Vector3(64, 11.5f, 64), 0.3839724f, {0}},
        {"no field of view", 0.5f, Vector3(64, 100, 64), 0.0f, {0}},
        {"near: the root refined", 0.5f, Vector3(16, 30, 16), 0.3839724f, {}},
    };
    // The same tree serves all the cases, so each update also has to undo the choice made for the
    // previous camera.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        terrain->SetNodeScreenSizeThreshold(c.threshold);
        Look(c.at, c.fov);
        tree().Update(camera);
        if (!c.active.empty()) EXPECT_EQ(Active(), c.active);
        EXPECT_EQ(tree().GetLoadingProgress(), 1.0f) << "every texture ready";
    }
    // Near the first chunk the root is refined: nothing drawn twice, all covered.
    std::vector<uint32_t> near = Active();
    EXPECT_GT(near.size(), 1u);
    EXPECT_EQ(std::count(near.begin(), near.end(), 0u), 0);
    // Active nodes do not overlap, so there can be no more of them than leaves, here 16.
    EXPECT_LE(tree().GetActiveNodeCapacity(), 16u) << "reserved to the chunk count";
}

// Compares two ways of drawing the root alone. If the root itself does not pass, its subtree is
// left untouched; if it passes but no child does, the subtree's meshes and textures are released.
TEST_F(TerrainLevelOfDetailTest, CoarseNodesUnloadTheirSubtrees) {
    MakeGrid(4, 4);
    ASSERT_TRUE(tree().Build(terrain));
    NameAll();
    PlaceTexture("shared");
    GFXTexture* t = Texture("shared");
    ASSERT_NE(t, nullptr);
    terrain->SetNodeScreenSizeThreshold(0.5f);

    // The root does not pass: the subtrees keep what they had.
    ASSERT_TRUE(tree().BuildNodeMesh(1));
    ASSERT_TRUE(tree().BuildNodeMesh(5));
    Give(5, t);
    // From this height the root falls below the threshold, so the walk does not go into its
    // children, and what was built for nodes 1 and 5 stays.
    Look(Vector3(64, 1000, 64));
    tree().Update(camera);
    EXPECT_EQ(Active(), std::vector<uint32_t>{0});
    EXPECT_TRUE(HasMesh(0)) << "active nodes get their meshes";
    EXPECT_TRUE(HasMesh(1));
    EXPECT_TRUE(HasMesh(5));
    EXPECT_EQ(tree().GetNodeAt(5).pAlbedoTexture, t);

    // The root passes, no child does: drawn itself, the subtrees unloaded.
    Look(Vector3(64, 300, 64));
    tree().Update(camera);
    EXPECT_EQ(Active(), std::vector<uint32_t>{0});
    EXPECT_FALSE(HasMesh(1));
    EXPECT_FALSE(HasMesh(5));
    EXPECT_NE(tree().GetNodeAt(5).iFlags & Tree::kFlagMeshOutOfDate, 0u);
    EXPECT_EQ(tree().GetNodeAt(5).pNormalTexture, nullptr);
    // The three references that Give added to node 5 are gone, and the test's own is the one left.
    EXPECT_EQ(t->GetRefCount(), 1u);
    t->Release();

    // Refined again the leaves get meshes, and coarse again they lose them.
    terrain->SetNodeScreenSizeThreshold(0.0f);
    // The camera has not moved; threshold 0 alone is enough to make every leaf active again.
    tree().Update(camera);
    EXPECT_TRUE(HasMesh(5));
    terrain->SetNodeScreenSizeThreshold(0.5f);
    tree().Update(camera);
    EXPECT_EQ(Active(), std::vector<uint32_t>{0});
    EXPECT_FALSE(HasMesh(5));
    EXPECT_FALSE(HasMesh(1));
}

// An unloaded subtree drawn again gets its meshes back, also when its nodes'
// flags were written meanwhile (hosts write them through GetNodeAt): the
// unload is remembered by the tree, not read back from the flags.
TEST_F(TerrainLevelOfDetailTest, UnloadedSubtreeDrawnAgainGetsItsMeshes) {
    MakeGrid(4, 4);
    ASSERT_TRUE(tree().Build(terrain));
    Look(Vector3(64, 300, 64));
    terrain->SetNodeScreenSizeThreshold(0.0f);
    tree().Update(camera);
    ASSERT_TRUE(HasMesh(5));
    terrain->SetNodeScreenSizeThreshold(0.5f);
    tree().Update(camera);
    ASSERT_EQ(Active(), std::vector<uint32_t>{0});
    ASSERT_FALSE(HasMesh(5));

    // Wipes the out-of-date marks that the unload has just set, so that the flags no longer tell
    // which meshes are missing.
    for (uint32_t i = 0; i < tree().GetNodeCount(); ++i) tree().GetNodeAt(i).iFlags = 0;
    tree().Update(camera);  // still coarse
    terrain->SetNodeScreenSizeThreshold(0.0f);
    tree().Update(camera);
    for (uint32_t node : Active()) EXPECT_TRUE(HasMesh(node)) << node;
    EXPECT_TRUE(HasMesh(5));
}

TEST_F(TerrainLevelOfDetailTest, NoRootsNoCameraAndOrder) {
    MakeGrid(1, 1);
    TerrainTesting::Bytes empty;
    // Two zero counts make a valid record of a tree without nodes. Progress must then read 1, not
    // the result of dividing by no nodes.
    empty.u16(0).u16(0);
    File file;
    ASSERT_TRUE(OpenBytes(file, empty.b));
    ASSERT_TRUE(tree().Load(file, 35, terrain));
    Look(Vector3(0, 10, 0));
    tree().Update(camera);
    EXPECT_EQ(tree().GetActiveNodeCount(), 0u);
    EXPECT_EQ(tree().GetLoadingProgress(), 1.0f);

    // A null camera changes nothing.
    ASSERT_TRUE(tree().Build(terrain));
    tree().Update(camera);
    ASSERT_EQ(tree().GetActiveNodeCount(), 1u);
    const float progress = tree().GetLoadingProgress();
    tree().Update(nullptr);
    EXPECT_EQ(tree().GetActiveNodeCount(), 1u);
    EXPECT_EQ(tree().GetLoadingProgress(), progress);

    // Visible first, then nearer.
    Tree::ActiveNode inside, outside;
    // Visibility outranks distance: a visible node 100 units away, squared distance 10000, sorts
    // before a hidden one at distance 1.
    inside.bInFrustum = true;
    inside.fSquaredDistance = 100.0f * 100.0f;
    outside.fSquaredDistance = 1.0f;
    EXPECT_EQ(Tree::NodeSortFunc(&inside, &outside), -1);
    EXPECT_EQ(Tree::NodeSortFunc(&outside, &inside), 1);
    Tree::ActiveNode farther = inside;
    farther.fSquaredDistance *= 2;
    EXPECT_EQ(Tree::NodeSortFunc(&inside, &farther), -1);
    EXPECT_EQ(Tree::NodeSortFunc(&inside, &inside), 0);
}

// The chosen nodes and their order, node by node, against a plain walk over
// the same boxes (refine a passing node's children that pass, draw the rest)
// sorted by NodeSortFunc, ties included, for a table of cameras.
TEST_F(TerrainLevelOfDetailTest, ChosenNodesAndOrderMatchAPlainWalk) {
    // 64 chunks over 256 units a side give a tree of four levels, so (128, 128) is the middle,
    // where nodes on opposite sides are equally far away.
    MakeGrid(8, 8);
    ASSERT_TRUE(tree().Build(terrain));
    NameAll();
    const struct {
        const char* what;
        float threshold;
        Vector3 at;
    } cases[] = {
        {"above the middle (ties by symmetry)", 0.5f, Vector3(128, 120, 128)},
        {"low over a corner", 0.5f, Vector3(10, 15, 10)},
        {"outside the grid, looking away", 0.3f, Vector3(-200, 40, 300)},
        {"inside a chunk box", 0.2f, Vector3(70, 4, 200)},
        {"far above: the root alone", 0.5f, Vector3(128, 5000, 128)},
        {"threshold 0: every leaf", 0.0f, Vector3(128, 60, 20)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        terrain->SetNodeScreenSizeThreshold(c.threshold);
        Look(c.at);
        tree().Update(camera);

        const size_t ties = ExpectAPlainWalksNodes(c.threshold);
        // The label decides whether this check runs: the word "ties" in it demands at least one
        // tie, so renaming that case would switch the check off.
        if (std::string(c.what).find("ties") != std::string::npos) EXPECT_GT(ties, 0u) << "the case shows ties";
    }
}

// The same check over grids of several roots (blocks laid along the longer
// side; 1 × 1 blocks make every root a leaf), with the camera in the middle
// of a root's or a root's first child's box: a node at no distance measures
// 0, whichever of the four tested together it is.
TEST_F(TerrainLevelOfDetailTest, ChosenNodesOverSeveralRootsMatchAPlainWalk) {
    // 12 × 4 chunks are split into three blocks of 4 × 4, and 3 × 1 into three single chunks.
    const struct {
        uint32_t columns, rows, roots;
    } grids[] = {{12, 4, 3}, {3, 1, 3}};
    for (const auto& g : grids) {
        SCOPED_TRACE(std::to_string(g.columns) + " x " + std::to_string(g.rows));
        // The terrain is reused for both grids, so the chunks of the first must go before the
        // second is made.
        terrain->RemoveAllChunks();
        MakeGrid(g.columns, g.rows);
        ASSERT_TRUE(tree().Build(terrain));
        ASSERT_EQ(tree().GetRootCount(), g.roots);
        NameAll();
        // These references point into the tree's nodes and hold only until the next Build, which
        // is why they are taken anew for each grid.
        const Box& last = tree().GetNodeAt(tree().GetRootAt(g.roots - 1)).oBox;
        const Tree::Node& middle = tree().GetNodeAt(tree().GetRootAt(1));
        // Where the middle root is a leaf it has no children to look up, so its own centre is used
        // and the two centre cases share one position.
        const Vector3 firstChild =
            middle.IsLeaf() ? middle.oBox.GetCenter() : tree().GetNodeAt(middle.aChildren[0]).oBox.GetCenter();
        const struct {
            const char* what;
            float threshold;
            Vector3 at;
        } cases[] = {
            {"low over the last root", 0.5f, Vector3(last.vMax.x - 5, 12, last.vMax.z - 5)},
            {"at the middle root's centre", 0.5f, middle.oBox.GetCenter()},
            {"at its first child's centre", 0.3f, firstChild},
            {"threshold 0: every leaf", 0.0f, Vector3(0, 30, 0)},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            terrain->SetNodeScreenSizeThreshold(c.threshold);
            Look(c.at);
            tree().Update(camera);
            ExpectAPlainWalksNodes(c.threshold);
        }
    }
}

// The update keeps what its walk reads of the nodes apart from them: after a
// rebuild over taller chunks (the same node count) and after the leaves' boxes
// shrink and the inner boxes are recomputed, it chooses what the nodes say.
TEST_F(TerrainLevelOfDetailTest, ChosenNodesFollowRebuiltTreesAndNewBoxes) {
    MakeGrid(8, 8);
    ASSERT_TRUE(tree().Build(terrain));
    terrain->SetNodeScreenSizeThreshold(0.5f);
    Look(Vector3(40, 90, 40));
    tree().Update(camera);
    ExpectAPlainWalksNodes(0.5f);
    const std::vector<uint32_t> before = Active();

    // Raises the top of each chunk to 400 and leaves the rest of its box alone. The node count
    // stays the same, so a rebuild that kept old box data would not be given away by its size.
    for (uint32_t i = 0; i < terrain->GetChunkCount(); ++i) {
        const Box b = Box(terrain->GetChunkAt(i)->vBoxMin, terrain->GetChunkAt(i)->vBoxMax);
        terrain->SetChunkBoundingBoxAt(i, Box(b.vMin, Vector3(b.vMax.x, 400.0f, b.vMax.z)));
    }
    ASSERT_TRUE(tree().Build(terrain));
    tree().Update(camera);
    ExpectAPlainWalksNodes(0.5f);
    const std::vector<uint32_t> taller = Active();
    EXPECT_NE(taller, before) << "taller boxes refine further";

    // Shrinks each leaf to a thousandth of its extent, anchored at its lower corner. Writing
    // through GetNodeAt does not reach the inner nodes; UpdateBoundingVolumes must follow before
    // the next update.
    for (uint32_t i = 0; i < tree().GetNodeCount(); ++i) {
        Box& b = tree().GetNodeAt(i).oBox;
        if (tree().GetNodeAt(i).IsLeaf()) b = Box(b.vMin, b.vMin + (b.vMax - b.vMin) * 0.001f);
    }
    tree().UpdateBoundingVolumes();
    tree().Update(camera);
    ExpectAPlainWalksNodes(0.5f);
    EXPECT_NE(Active(), taller) << "smaller leaves and so ancestors refine less";
}

// ---------------------------------------------------------------- textures

TEST_F(TerrainLevelOfDetailTest, RootsLoadAtOnceOneTexturePerUpdate) {
    // Two chunks side by side: two roots, each a leaf.
    MakeGrid(2, 1);
    ASSERT_TRUE(tree().Build(terrain));
    ASSERT_EQ(tree().GetRootCount(), 2u);
    NameAll();
    tree().SetNodeAlbedoMapNameAt(0, String("r0"));
    tree().SetNodeAlbedoMapNameAt(1, String("r1"));
    // No file of this name is placed, so the map can only end up marked as unavailable.
    tree().SetNodeNormalMapNameAt(1, String("missing"));
    PlaceTexture("r0");
    PlaceTexture("r1");
    // No measure reaches 1.5, so both roots are drawn as they are, and the test is about their
    // textures alone.
    terrain->SetNodeScreenSizeThreshold(1.5f);
    Look(Vector3(0, 50, 16));

    tree().Update(camera);
    ASSERT_EQ(tree().GetActiveNodeCount(), 2u);
    // Which root comes first depends on visibility and distance, so it is read from the tree and
    // not assumed.
    const uint32_t first = tree().GetActiveNodeAt(0).iNode, second = tree().GetActiveNodeAt(1).iNode;
    EXPECT_NE(tree().GetNodeAt(first).pAlbedoTexture, nullptr) << "the first drawn loads first";
    EXPECT_EQ(tree().GetNodeAt(second).pAlbedoTexture, nullptr) << "one texture per update";
    // One of the two active nodes has everything it needs: 1 / 2 = 0.5. A map marked as
    // unavailable counts as settled, which is why progress reaches 1 after the next update despite
    // the missing file.
    EXPECT_EQ(tree().GetLoadingProgress(), 0.5f);
    EXPECT_EQ(tree().GetTextureTableCount(), 0u) << "roots do not use the table";

    tree().Update(camera);
    EXPECT_NE(tree().GetNodeAt(1).pAlbedoTexture, nullptr);
    EXPECT_NE(tree().GetNodeAt(1).iFlags & Tree::kFlagNormalUnavailable, 0u) << "a missing root map is marked";
    EXPECT_EQ(tree().GetLoadingProgress(), 1.0f);
    EXPECT_EQ(tree().GetActiveNodeAt(0).pAlbedoTexture, tree().GetNodeAt(first).pAlbedoTexture);
}

// A node that is not a root loads in two steps: the first call starts reading its files and
// returns false, and later calls make one texture each and return true. False comes back again
// when nothing is left to make.
TEST_F(TerrainLevelOfDetailTest, ReadAheadThenOneTexturePerCall) {
    MakeGrid(2, 2);
    ASSERT_TRUE(tree().Build(terrain));
    NameAll();
    const uint32_t leaf = 5 - 1;  // node 4: chunk 3
    tree().SetNodeAlbedoMapNameAt(leaf, String("ra"));
    tree().SetNodeNormalMapNameAt(leaf, String("rn"));
    tree().SetNodeLightMapNameAt(leaf, String("r"));  // one character is a name
    for (const char* n : {"ra", "rn", "r"}) PlaceTexture(n, "rgba32.dds");
    FileManager* files = kernel().GetFileManager();
    ASSERT_NE(files, nullptr);
    const std::string base = workDir + "Resources/Textures/";

    EXPECT_FALSE(tree().LoadNodeTextures(leaf)) << "the first call reads ahead";
    // The worker may finish at any moment, so both a read in progress and a finished one count as
    // started.
    for (const char* n : {"ra", "rn", "r"}) {
        const String path((base + n + ".dds").c_str());
        EXPECT_TRUE(files->IsFilePreloading(path) || files->GetPreloadedFile(path)) << n;
    }
    // One deadline of ten seconds covers this wait and the later one for the bad file, so a read
    // that hangs fails the test and does not block it.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (const char* n : {"ra", "rn", "r"}) {
        const String path((base + n + ".dds").c_str());
        while (files->IsFilePreloading(path) && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            files->Update();  // the frame publishes what the worker read
        }
    }
    const Tree::Node& node = tree().GetNodeAt(leaf);
    EXPECT_TRUE(tree().LoadNodeTextures(leaf));
    // The maps are made in the order albedo, normal, light, one for each of the three calls.
    EXPECT_NE(node.pAlbedoTexture, nullptr);
    EXPECT_EQ(node.pNormalTexture, nullptr) << "one texture per call";
    EXPECT_TRUE(tree().LoadNodeTextures(leaf));
    EXPECT_TRUE(tree().LoadNodeTextures(leaf));
    EXPECT_NE(node.pLightTexture, nullptr);
    EXPECT_FALSE(tree().LoadNodeTextures(leaf)) << "nothing left";
    EXPECT_EQ(tree().GetTextureTableCount(), 0u) << "files outside packs have CRC 0: never shared";

    // An empty name is ready; a file that cannot become a texture is marked.
    tree().SetNodeNormalMapNameAt(3, String());
    tree().SetNodeAlbedoMapNameAt(3, String("bad"));
    PlaceTexture("bad", "bad_tag.dds");
    // Again the first call only starts the read; the mark is expected from the second call, once
    // the contents have turned out to be unusable.
    EXPECT_FALSE(tree().LoadNodeTextures(3));
    const String bad((base + "bad.dds").c_str());
    while (files->IsFilePreloading(bad) && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        files->Update();
    }
    EXPECT_FALSE(tree().LoadNodeTextures(3));
    EXPECT_NE(tree().GetNodeAt(3).iFlags & Tree::kFlagAlbedoUnavailable, 0u);
}

TEST_F(TerrainLevelOfDetailTest, TexturesSharedByCrc) {
    MakeGrid(2, 2);
    ASSERT_TRUE(tree().Build(terrain));
    PlaceTexture("s");
    GFXTexture* t = Texture("s");
    ASSERT_NE(t, nullptr);
    // Two node slots registered under one CRC share one entry.
    for (uint32_t node : {1u, 2u}) {
        Tree::Node& n = tree().GetNodeAt(node);
        // The slot needs a reference of its own because unloading the node releases it. The CRC
        // table adds none, as the final count of 1 shows.
        t->AddRef();
        n.pAlbedoTexture = t;
        n.iAlbedoCRC = 0xC0FFEEu;
        // The second call with the same CRC and texture raises the entry's use count to 2 and does
        // not add another entry.
        tree().RememberTextureWithCrc32(0xC0FFEEu, t);
    }
    EXPECT_EQ(tree().SearchForTextureWithSameCrc32(0xC0FFEEu), t);
    EXPECT_EQ(tree().GetTextureUseCount(0xC0FFEEu), 2u);
    // Each unload takes one use off the entry; the entry itself disappears with the last one.
    tree().UnloadNodeAlbedoTexture(1);
    EXPECT_EQ(tree().GetTextureUseCount(0xC0FFEEu), 1u);
    tree().UnloadNodeAlbedoTexture(2);
    EXPECT_EQ(tree().GetTextureTableCount(), 0u);
    EXPECT_EQ(t->GetRefCount(), 1u) << "the table held no reference";
    // CRC 0 is never registered.
    tree().RememberTextureWithCrc32(0, t);
    EXPECT_EQ(tree().GetTextureTableCount(), 0u);
    EXPECT_EQ(tree().SearchForTextureWithSameCrc32(0), nullptr);
    // Forgetting CRC 0 or a CRC that was not registered must simply do nothing.
    tree().ForgetTextureWithCrc32(0);
    tree().ForgetTextureWithCrc32(77);
    t->Release();
}

TEST_F(TerrainLevelOfDetailTest, BorrowingAnAncestorsTextures) {
    MakeGrid(2, 2);
    ASSERT_TRUE(tree().Build(terrain));
    // No file is named "x", so the other nodes cannot get an albedo map of their own and have to
    // borrow one.
    NameAll("x");
    PlaceTexture("ta");
    tree().SetNodeAlbedoMapNameAt(0, String("ta"));
    tree().SetNodeNormalMapNameAt(0, String());
    tree().SetNodeLightMapNameAt(0, String());
    // A root needs no separate read-ahead call: its texture is there after a single call.
    ASSERT_TRUE(tree().LoadNodeTextures(0));
    terrain->SetNodeScreenSizeThreshold(0.0f);
    Look(Vector3(32, 100, 32));
    tree().Update(camera);
    // Node 3 is chunk 1: X [32, 64], Z [0, 32] under the root's X [0, 64], Z [0, 64].
    const uint32_t j = ActiveIndexOf(3);
    ASSERT_NE(j, kNoNode);
    const Tree::ActiveNode& a = tree().GetActiveNodeAt(j);
    EXPECT_EQ(a.pAlbedoTexture, tree().GetNodeAt(0).pAlbedoTexture);
    EXPECT_EQ(a.pLightTexture, nullptr) << "an empty light name lends none";
    EXPECT_FLOAT_EQ(a.vUVOffset.x, 0.0f);
    EXPECT_FLOAT_EQ(a.vUVOffset.y, 0.5f);
    // Node 3 is 32 units wide and the root 64, so it uses half of the root's texture in each
    // direction: 32 / 64 = 0.5. The offset selects its quarter.
    EXPECT_FLOAT_EQ(a.vUVScale.x, 0.5f);
    EXPECT_FLOAT_EQ(a.vUVScale.y, 0.5f);

    // On a 4x4 grid, leaf 5 sits under node 1 under the root: the result is
    // the coarsest eligible ancestor still missing.
    ASSERT_TRUE(scene->CreateTerrain());
    // The fixture's pointer still refers to the earlier terrain, so it is fetched again before the
    // new grid is made.
    terrain = scene->GetTerrain();
    MakeGrid(4, 4);
    ASSERT_TRUE(tree().Build(terrain));
    NameAll("y");
    kernel().SetOption(Kernel::kOptionTerrainsQuality, 4, false);  // every level carries textures
    terrain->SetNodeScreenSizeThreshold(0.0f);
    Look(Vector3(64, 300, 64));
    tree().Update(camera);
    const uint32_t k = ActiveIndexOf(5);
    ASSERT_NE(k, kNoNode);
    // The update may already have marked the missing "y" on these nodes. Marked ancestors are
    // skipped, so the flags are cleared to make nodes 0 to 4 eligible again.
    for (uint32_t i = 0; i < 5; ++i) tree().GetNodeAt(i).iFlags &= ~uint32_t(Tree::kFlagsUnavailable);
    EXPECT_EQ(tree().ChooseBestTexturesAndUVsForActiveNode(k), 0u) << "neither ancestor ready";
    // With an empty albedo name, and empty normal and light names from NameAll, the root has
    // nothing left to load. It counts as ready, and node 1 becomes the next ancestor to load.
    tree().SetNodeAlbedoMapNameAt(0, String());
    EXPECT_EQ(tree().ChooseBestTexturesAndUVsForActiveNode(k), 1u) << "the root lends, node 1 is next";
    tree().GetNodeAt(1).iFlags |= Tree::kFlagAlbedoUnavailable;
    EXPECT_EQ(tree().ChooseBestTexturesAndUVsForActiveNode(k), kNoNode) << "a marked ancestor is skipped";
}

TEST_F(TerrainLevelOfDetailTest, QualityOption) {
    MakeGrid(4, 4);
    ASSERT_TRUE(tree().Build(terrain));
    NameAll();
    PlaceTexture("q");
    GFXTexture* t = Texture("q");
    ASSERT_NE(t, nullptr);
    terrain->SetNodeScreenSizeThreshold(1.5f);  // only the root is drawn: nothing else unloads
    Look(Vector3(64, 300, 64));
    // Fills every slot of the 21 nodes directly, without the loader, so that what is missing
    // afterwards was removed by the quality change.
    auto giveAll = [&] {
        for (uint32_t i = 0; i < tree().GetNodeCount(); ++i) Give(i, t);
    };
    auto loaded = [&] {
        std::vector<uint32_t> out;
        for (uint32_t i = 0; i < tree().GetNodeCount(); ++i)
            if (tree().GetNodeAt(i).pAlbedoTexture) out.push_back(i);
        return out;
    };
    // The update makes the tree take in quality 4 before the textures are handed out; the next
    // option change is then a real step from 4 to 0.
    kernel().SetOption(Kernel::kOptionTerrainsQuality, 4, false);
    tree().Update(camera);
    giveAll();
    // 4 -> 0: inner non-root nodes at level 1 lose theirs.
    kernel().SetOption(Kernel::kOptionTerrainsQuality, 0, false);
    tree().Update(camera);
    // The root and the leaves 5 to 20 keep their textures; only the inner nodes 1 to 4 lose them.
    std::vector<uint32_t> expected = {0};
    for (uint32_t i = 5; i < 21; ++i) expected.push_back(i);
    EXPECT_EQ(loaded(), expected);
    // 0 -> 4: only the marked lose theirs.
    giveAll();
    // A single marked map is enough: node 7 loses its albedo texture although the light map
    // carries the mark, which leaves 21 - 1 = 20 nodes.
    tree().GetNodeAt(7).iFlags |= Tree::kFlagLightUnavailable;
    kernel().SetOption(Kernel::kOptionTerrainsQuality, 4, false);
    tree().Update(camera);
    EXPECT_EQ(loaded().size(), 20u);
    EXPECT_EQ(tree().GetNodeAt(7).pAlbedoTexture, nullptr);
    // Above 4 acts as 4 (no modulo by zero).
    for (uint32_t q : {5u, 255u}) {
        kernel().SetOption(Kernel::kOptionTerrainsQuality, q, false);
        tree().Update(camera);
        // The tree reports the option as it was set; the limit of 4 applies only where the value
        // is used to choose levels.
        EXPECT_EQ(tree().GetTerrainQuality(), q);
        for (uint32_t i = 0; i < tree().GetNodeCount(); ++i) EXPECT_TRUE(tree().CarriesTextures(i));
    }
    // Destroying the nodes gives back every reference handed out by Give, so only the test's own
    // is left.
    tree().DestroyNodes();
    EXPECT_EQ(t->GetRefCount(), 1u);
    t->Release();
}

// With a data URL set, files go through the cache, and one pending name is shared by the whole
// tree. Until that download ends, other nodes wait. The steps build on each other through the
// host's status map, so their order matters.
TEST_F(TerrainLevelOfDetailTest, DownloadsOneFileAtATime) {
    MakeGrid(2, 2);
    terrain->SetDatasURL(String("http://example.invalid/game"));
    ASSERT_TRUE(tree().Build(terrain));
    NameAll();
    tree().SetNodeAlbedoMapNameAt(1, String("da"));
    tree().SetNodeAlbedoMapNameAt(2, String("db"));
    CacheHost host;
    kernel().SetCacheAddFileCallback(&CacheHost::Add, &host);
    kernel().SetCacheGetFileStatusCallback(&CacheHost::Status, &host);
    const std::string cached = "Resources/Textures/da.dds";

    // Not cached: requested once, with the address under the data URL.
    EXPECT_FALSE(tree().LoadNodeTextures(1));
    ASSERT_EQ(host.added.size(), 1u);
    // The cache name is the path under the work directory, and the address is the data URL, a
    // slash and that same path. Nothing is posted and the file is not streamed.
    EXPECT_EQ(host.added[0], (CacheHost::Added{cached, "http://example.invalid/game/Resources/Textures/da.dds", "", false}));
    EXPECT_STREQ(tree().GetPendingDownloadName().GetBuffer(), "da.dds");
    // Downloading: it waits, and so does a second node.
    host.status[cached] = 0.5f;
    EXPECT_FALSE(tree().LoadNodeTextures(1));
    EXPECT_FALSE(tree().LoadNodeTextures(2));
    EXPECT_EQ(host.added.size(), 1u);
    // The second node must not even ask for the status of its file while the first download is
    // pending.
    EXPECT_EQ(std::count(host.asked.begin(), host.asked.end(), "Resources/Textures/db.dds"), 0);
    // Complete: the texture, and the pending name empties.
    PlaceTexture("da");
    // The file has to be in place before the status says complete, because the next call makes the
    // texture from it.
    host.status[cached] = 1.0f;
    EXPECT_TRUE(tree().LoadNodeTextures(1));
    EXPECT_NE(tree().GetNodeAt(1).pAlbedoTexture, nullptr);
    EXPECT_TRUE(tree().GetPendingDownloadName().IsEmpty());

    // Failed: marked.
    EXPECT_FALSE(tree().LoadNodeTextures(2));
    // The call before this one made the request. The status is still -1, which means "not cached"
    // before a request but "failed" after one, so this call marks the map and frees the pending
    // name.
    EXPECT_FALSE(tree().LoadNodeTextures(2));
    EXPECT_NE(tree().GetNodeAt(2).iFlags & Tree::kFlagAlbedoUnavailable, 0u);
    EXPECT_TRUE(tree().GetPendingDownloadName().IsEmpty());

    // Complete but not a texture: marked once, never asked again.
    tree().SetNodeAlbedoMapNameAt(3, String("nofile"));
    // Reports the file as complete although none was placed, so making the texture has to fail.
    host.status["Resources/Textures/nofile.dds"] = 1.0f;
    rec.warnings.clear();
    EXPECT_FALSE(tree().LoadNodeTextures(3));
    EXPECT_NE(tree().GetNodeAt(3).iFlags & Tree::kFlagAlbedoUnavailable, 0u);
    EXPECT_EQ(rec.CountWarnings("cannot be used"), 1u);
    // The number of queries is noted here to show that a marked map causes no further question to
    // the cache.
    const size_t asked = host.asked.size();
    EXPECT_FALSE(tree().LoadNodeTextures(3));
    EXPECT_EQ(host.asked.size(), asked);
    EXPECT_TRUE(tree().GetPendingDownloadName().IsEmpty());

    // The update empties a pending name the cache reports complete.
    tree().SetNodeAlbedoMapNameAt(4, String("dc"));
    EXPECT_FALSE(tree().LoadNodeTextures(4));
    host.status["Resources/Textures/dc.dds"] = 1.0f;
    Look(Vector3(0, 1000, 0));
    // Only the root is drawn now, so node 4 is not asked for its textures; the pending name must
    // be cleared by the update itself.
    terrain->SetNodeScreenSizeThreshold(1.5f);
    tree().Update(camera);
    EXPECT_TRUE(tree().GetPendingDownloadName().IsEmpty());

    // Without a cache: the kernel warns, and the second call marks the map.
    kernel().SetCacheAddFileCallback(nullptr, nullptr);
    kernel().SetCacheGetFileStatusCallback(nullptr, nullptr);
    tree().SetNodeNormalMapNameAt(1, String("dn"));
    rec.warnings.clear();
    EXPECT_FALSE(tree().LoadNodeTextures(1));
    // The first call without a cache only makes the request, and the kernel warns about it. The
    // map is not marked yet, as its failure shows only when the status is asked for on the second
    // call.
    EXPECT_EQ(tree().GetNodeAt(1).iFlags & Tree::kFlagNormalUnavailable, 0u);
    EXPECT_FALSE(rec.warnings.empty());
    EXPECT_FALSE(tree().LoadNodeTextures(1));
    EXPECT_NE(tree().GetNodeAt(1).iFlags & Tree::kFlagNormalUnavailable, 0u);
}

// A map name becomes part of a path and of an address, so a name that climbs out of the texture
// folder, is absolute or contains a backslash must be rejected before a file or the cache is
// touched.
TEST_F(TerrainLevelOfDetailTest, UnsafeNamesAreRefusedBeforeAnyRequest) {
    MakeGrid(2, 2);
    ASSERT_TRUE(tree().Build(terrain));
    NameAll();
    CacheHost host;
    kernel().SetCacheAddFileCallback(&CacheHost::Add, &host);
    kernel().SetCacheGetFileStatusCallback(&CacheHost::Status, &host);
    FileManager* files = kernel().GetFileManager();
    // The empty URL takes the way through local files and the other one the way through the cache;
    // both must refuse the name.
    for (const char* url : {"", "http://example.invalid/"}) {
        terrain->SetDatasURL(String(url));
        for (const char* name : {"../x", "/etc/x", "a\\b"}) {
            SCOPED_TRACE(std::string(url) + " " + name);
            tree().SetNodeAlbedoMapNameAt(1, String(name));
            // Both a root and a node below it are tried, since roots load at once while other
            // nodes read ahead or download.
            tree().SetNodeAlbedoMapNameAt(0, String(name));
            rec.warnings.clear();
            EXPECT_FALSE(tree().LoadNodeTextures(1));
            EXPECT_FALSE(tree().LoadNodeTextures(0));
            EXPECT_NE(tree().GetNodeAt(1).iFlags & Tree::kFlagAlbedoUnavailable, 0u);
            EXPECT_NE(tree().GetNodeAt(0).iFlags & Tree::kFlagAlbedoUnavailable, 0u);
            // One warning for each node, in every round. The count starts from zero each time, so
            // a mark left over from the previous name could not satisfy it.
            EXPECT_EQ(rec.CountWarnings("refused"), 2u);
            EXPECT_TRUE(host.asked.empty());
            EXPECT_TRUE(host.added.empty());
            EXPECT_TRUE(tree().GetPendingDownloadName().IsEmpty());
            const std::string path = workDir + "Resources/Textures/" + name + ".dds";
            EXPECT_FALSE(files->IsFilePreloading(String(path.c_str())));
            // Emptying the names ends the round, so the next name is set on nodes that have
            // nothing to load.
            tree().SetNodeAlbedoMapNameAt(1, String());
            tree().SetNodeAlbedoMapNameAt(0, String());
        }
    }
}

// A changed albedo map makes the leaf's texture stale and also those of its ancestors, which cover
// the same ground. Siblings and the other map kinds keep theirs.
TEST_F(TerrainLevelOfDetailTest, AlbedoChangeUnloadsTheLeafAndItsAncestors) {
    MakeGrid(4, 4);
    ASSERT_TRUE(tree().Build(terrain));
    NameAll("keep");
    PlaceTexture("m");
    GFXTexture* t = Texture("m");
    ASSERT_NE(t, nullptr);
    for (uint32_t i = 0; i < tree().GetNodeCount(); ++i) Give(i, t);
    // The new name is set before the flag, so that by the time the flag unloads the textures the
    // leaf already has the name to load next.
    terrain->SetChunkAlbedoMapNameAt(4, String("fresh"));
    terrain->SetChunkAlbedoMapModifiedFlagAt(4, true);  // node 6, under 1, under 0
    for (uint32_t i = 0; i < tree().GetNodeCount(); ++i) {
        const bool onPath = i == 6 || i == 1 || i == 0;
        EXPECT_EQ(tree().GetNodeAt(i).pAlbedoTexture == nullptr, onPath) << i;
        EXPECT_NE(tree().GetNodeAt(i).pNormalTexture, nullptr) << i;
    }
    // Only the leaf takes the new name; its ancestors lose the texture but keep the name they had.
    EXPECT_STREQ(tree().GetNodeAt(1).sAlbedoMapName.GetBuffer(), "keep");
    EXPECT_STREQ(tree().GetNodeAt(6).sAlbedoMapName.GetBuffer(), "fresh");
    tree().DestroyNodes();
    // Counts the references of both the slots emptied by the change and those emptied by
    // DestroyNodes; a missed or doubled release in either would show here.
    EXPECT_EQ(t->GetRefCount(), 1u);
    t->Release();
}

}  // namespace
}  // namespace SceneTesting
}  // namespace EngineCore
}  // namespace Tarvex
