// The scene overlays: the grid read from the recorded GL calls, the terrain
// gizmos (chunk boxes, the material-layer mask preview and its reused colour
// buffers, roads) read from the queue they fill, the sector boxes, the
// navigation mesh's point runs, the default light, and the creator's mode.
#include <cstring>

#include "EngineCore/HighLevel/Object/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Scene/SceneNavigationManager.h"
#include "EngineCore/HighLevel/Scene/SceneSectorManager.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "EngineCore/HighLevel/Terrain/TerrainMaterialLayer.h"
#include "EngineCore/HighLevel/Terrain/TerrainRoadLayer.h"
#include "EngineCore/LowLevel/Core/Curve3.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "tests/EngineCore/EditionLevel/Renderer/EditionOverlayTestSupport.h"
#include "tests/EngineCore/HighLevel/Scene/SceneWalledGround.h"

namespace Tarvex {
namespace EngineCore {
namespace {

using OverlayTesting::Call;
using TarvexTest::GLCall;
using TarvexTest::GLRecorder;
using Query = RendererDrawQueue::DrawQuery;

class RendererEditionOverlaySceneTest : public OverlayTesting::OverlayFixture {
protected:
    // A terrain of chunks of `cells` cells, each chunk's object a shape of `mesh`.
    Terrain& MakeTerrain(uint8_t cells, uint32_t chunks, GFXMesh* mesh) {
        EXPECT_TRUE(scene->CreateTerrain());
        Terrain& terrain = *scene->GetTerrain();
        terrain.SetChunkSize(cells);
        for (uint32_t i = 0; i < chunks; ++i) {
            uint32_t index = 0;
            EXPECT_TRUE(terrain.AddChunk(index));
            Object* o = factory->CreateObject(Object::kTypeShape, 0);
            if (mesh) EXPECT_TRUE(o->GetShapeAttributes()->CreateMeshInstance(mesh));
            terrain.GetChunkAt(index)->SetObject(o);
            terrain.GetChunkAt(index)->vBoxMin = Vector3(float(i), 0, 0);
            terrain.GetChunkAt(index)->vBoxMax = Vector3(float(i) + 1, 1, 1);
        }
        return terrain;
    }
    // The records of the 3D queue of one kind and colour.
    size_t Queued(uint32_t kind, uint32_t color) const {
        size_t n = 0;
        const RendererDrawQueue& q = overlay->GetQueue();
        for (uint32_t i = 0; i < q.Get3DCount(); ++i)
            n += q.Get3DAt(i).iKind == kind && q.Get3DAt(i).oColor.GetValue() == color;
        return n;
    }
    // The point runs drawn: (point size, point count) per DrawPoints.
    static std::vector<std::pair<int, int>> PointRuns() {
        std::vector<std::pair<int, int>> runs;
        int size = 0;
        bool inPoints = false;
        for (const GLCall& c : GLRecorder::CallsNamed({"glPointSize", "glBegin", "glVertex3f", "glEnd"})) {
            if (c.name == "glPointSize" && c.args[0] != 1.0) size = int(c.args[0]);
            if (c.name == "glBegin") {
                inPoints = c.args[0] == GL_POINTS;
                if (inPoints) runs.push_back({size, 0});
            }
            if (c.name == "glVertex3f" && inPoints) ++runs.back().second;
            if (c.name == "glEnd") inPoints = false;
        }
        return runs;
    }
};

TEST_F(RendererEditionOverlaySceneTest, TheGridFollowsItsDisplayBits) {
    GFXDeviceInputDatas& in = device->GetInputs();
    in.colorWrite = false;
    in.fogEnabled = true;
    GLRecorder::ClearCalls();
    overlay->DrawGrid(scene);  // bit clear: nothing drawn, nothing changed
    EXPECT_TRUE(GLRecorder::Calls().empty());
    EXPECT_FALSE(in.colorWrite);
    EXPECT_TRUE(in.fogEnabled);

    auto redSegments = [] {
        size_t red = 0;
        for (const GLCall& c : GLRecorder::CallsNamed({"glColor4f"}))
            red += c.args[0] == 1.0 && c.args[1] == 0.0 && c.args[2] == 0.0;
        return red;
    };
    editor->SetGridCellSize(2.0f);
    editor->SetGridCellCount(5);
    editor->SetDisplayFilter(SceneEditionManager::kShowGrid);
    overlay->DrawGrid(scene);
    EXPECT_EQ(GLRecorder::CallsNamed({"glBegin"}), std::vector<GLCall>({GLCall("glBegin", {GL_LINES})}));
    EXPECT_EQ(redSegments(), 0u);
    EXPECT_TRUE(in.colorWrite && in.depthTest && in.depthWrite);
    EXPECT_FALSE(in.fogEnabled);
    GLRecorder::ClearCalls();
    editor->AddDisplayFilter(SceneEditionManager::kShowGridAxes);
    overlay->DrawGrid(scene);
    EXPECT_GT(redSegments(), 0u);
}

TEST_F(RendererEditionOverlaySceneTest, SelectedChunksQueueTheirBoxCorners) {
    MakeTerrain(16, 3, nullptr);
    editor->SetTerrainChunkSelected(0, true, true);
    editor->SetTerrainChunkSelected(2, true, true);
    editor->SetTerrainChunkSelected(7, true, true);  // names no chunk
    EXPECT_FALSE(overlay->DrawTerrainGizmos(scene));
    const RendererDrawQueue& q = overlay->GetQueue();
    ASSERT_EQ(q.Get3DCount(), 2u);
    EXPECT_EQ(q.Get3DAt(1).iKind, uint32_t(RendererDrawQueue::kBoxCorners));
    EXPECT_EQ(q.Get3DAt(1).oColor.GetValue(), 0x218851FFu);
    EXPECT_EQ(q.Get3DAt(1).vA.x, 2.0f);
}

TEST_F(RendererEditionOverlaySceneTest, TheMaskPreviewWritesInsideItsReusedBuffers) {
    GFXMesh* box = BoxMesh();  // 24 vertices: far fewer than the mask reaches
    Terrain& terrain = MakeTerrain(16, 3, box);
    uint32_t layerIndex = 0;
    ASSERT_TRUE(terrain.AddMaterialLayer(layerIndex));
    TerrainMaterialLayer& layer = *terrain.GetMaterialLayerAt(layerIndex);
    // Resolution 64 on a 16-cell chunk: cells up to vertex 31 + 17 x 31.
    for (uint32_t chunk : {0u, 1u}) {
        ASSERT_TRUE(layer.oMaskMaps.AddEmpty(chunk));
        uint32_t at = 0;
        ASSERT_TRUE(layer.oMaskMaps.SearchIndex(chunk, at));
        TerrainMaskMap& mask = layer.oMaskMaps.GetValueAt(at);
        ASSERT_TRUE(mask.SetSize(64));
        mask.SetValue(2, 0, 10);
        mask.SetValue(3, 1, 200);  // the last of the four cells of vertex 1 wins
    }
    editor->SetPaintMode(4);
    editor->SetTerrainMaterialLayerSelected(layerIndex, true);
    for (uint32_t chunk : {0u, 2u, 1u}) editor->SetTerrainChunkSelected(chunk, true, true);  // 2 has no mask

    ASSERT_TRUE(Frame());
    ASSERT_EQ(overlay->GetColorBufferCount(), 2u);
    GFXVertexBuffer* first = overlay->GetColorBufferAt(0);
    ASSERT_EQ(first->GetVertexCount(), 24u);
    ASSERT_TRUE(first->Lock(GFXVertexBuffer::kLockRead, 0, 0, 0));
    const uint8_t* bytes = first->GetLockedData();
    EXPECT_EQ(bytes[1 * first->GetStride()], 100);
    EXPECT_EQ(bytes[1 * first->GetStride() + 3], 100);
    first->Unlock();
    EXPECT_EQ(calls.DrawsIn(0x000000C0u).size(), 2u * box->GetSubsetCount());

    // One chunk next frame: the list keeps its two buffers and reuses the first.
    editor->ClearTerrainChunkSelection();
    editor->SetTerrainChunkSelected(0, true, true);
    ASSERT_TRUE(Frame());
    EXPECT_EQ(overlay->GetColorBufferCount(), 2u);
    EXPECT_EQ(overlay->GetColorBufferAt(0), first);

    // The chunk's mesh changes its vertex count: the buffer is made again.
    GFXMesh* sphere = nullptr;
    ASSERT_TRUE(GFXMesh::Create(&sphere));
    owned.push_back(sphere);
    ASSERT_TRUE(GFXMeshGenerator::GetInstance().GenerateSphere(sphere->CreateSubset(), Vector3(), 1, 8));
    ASSERT_TRUE(terrain.GetChunkAt(0)->GetObject()->GetShapeAttributes()->CreateMeshInstance(sphere));
    ASSERT_TRUE(Frame());
    const uint32_t count = sphere->GetSubsetAt(0)->GetVB()->GetVertexCount();
    ASSERT_NE(count, 24u);
    EXPECT_EQ(overlay->GetColorBufferAt(0)->GetVertexCount(), count);

    // Paint modes other than 4 show no preview.
    editor->SetPaintMode(1);
    ASSERT_TRUE(Frame());
    EXPECT_TRUE(calls.DrawsIn(0x000000C0u).empty());
}

TEST_F(RendererEditionOverlaySceneTest, RoadsQueueOutlinesPolygonsCentresAndPoints) {
    Terrain& terrain = MakeTerrain(16, 1, nullptr);
    uint32_t layerIndex = 0, single = 0, pair = 0;
    ASSERT_TRUE(terrain.AddRoadLayer(layerIndex));
    TerrainRoadLayer& layer = *terrain.GetRoadLayerAt(layerIndex);
    ASSERT_TRUE(layer.AddCurve(single));
    ASSERT_TRUE(layer.AddCurve(pair));
    layer.GetCurveAt(single)->AddPoint(Vector3(50, 0, 50));
    layer.GetCurveAt(pair)->AddPoint(Vector3(0, 0, 0));
    layer.GetCurveAt(pair)->AddPoint(Vector3(0, 0, 10));
    editor->SetTerrainRoadPointSelected(SceneEditionManager::EncodeTerrainRoadPoint(layerIndex, pair, 1), true);
    editor->SetTerrainRoadPointSelected(SceneEditionManager::EncodeTerrainRoadPoint(layerIndex, pair, 9), true);

    // No road layer selected: no road and no road point.
    overlay->DrawTerrainGizmos(scene);
    EXPECT_EQ(overlay->GetQueue().Get3DCount(), 0u);

    editor->SetTerrainRoadLayerSelected(layerIndex, true);
    overlay->DrawTerrainGizmos(scene);
    using Q = RendererDrawQueue;
    EXPECT_EQ(Queued(Q::kLine, 0x8080807Fu), 8u);   // cross lines, none at the road's end
    EXPECT_EQ(Queued(Q::kLine, 0x808022FFu), 16u);  // both edges
    EXPECT_EQ(Queued(Q::kLine, 0x802280FFu), 1u);   // control polygon
    EXPECT_EQ(Queued(Q::kLine, 0x228080FFu), 8u);   // centre line
    EXPECT_EQ(Queued(Q::kSphere, 0x8022807Fu), 3u); // one + two control points
    EXPECT_EQ(Queued(Q::kSphere, 0x800000FFu), 1u); // the selected point that exists
    // The first cross line spans the width (2) each side of the start, across +Z.
    const Query& cross = overlay->GetQueue().Get3DAt(1);  // after the one-point road's sphere
    ASSERT_EQ(cross.oColor.GetValue(), 0x8080807Fu);
    EXPECT_NEAR(cross.vA.x, -2.0f, 1e-4f);
    EXPECT_NEAR(cross.vB.x, 2.0f, 1e-4f);
}

TEST_F(RendererEditionOverlaySceneTest, SectorsShownFollowTheSelection) {
    GFXMesh* box = BoxMesh();
    Terrain& terrain = MakeTerrain(16, 1, nullptr);
    SceneTesting::WalledGround ground;
    SceneSectorManager& sectors = *scene->GetSectorManager();
    sectors.SetTerrain(&ground);
    sectors.SetMaxDepth(3);
    ASSERT_TRUE(sectors.Sectorize());
    uint32_t leaves = 0;
    for (uint32_t i = 0; i < sectors.GetSectorCount(); ++i)
        leaves += sectors.GetSector(i)->iFirstChild == SceneSectorManager::kNone;
    ASSERT_GT(leaves, 1u);
    Object* a = Shape(box);
    a->SetSectorIndex(1);
    terrain.GetChunkAt(0)->GetObject()->SetSectorIndex(2);
    editor->SetDisplayFilter(SceneEditionManager::kShowSectors);

    struct Case {
        const char* name;
        bool chunk, object;
        size_t draws;
    };
    for (const Case& c : {Case{"nothing selected", false, false, leaves}, Case{"object", false, true, 1},
                          Case{"chunk and object", true, true, 1}}) {
        SCOPED_TRACE(c.name);
        editor->ClearTerrainChunkSelection();
        editor->ClearObjectSelection(true);
        if (c.chunk) editor->SetTerrainChunkSelected(0, true, true);
        if (c.object) editor->ToggleObjectSelection(a);
        ASSERT_TRUE(Frame());
        const std::vector<Call> draws = calls.DrawsIn(0x008000FFu);
        ASSERT_EQ(draws.size(), c.draws);
        EXPECT_EQ(draws[0].opacity, 51u);
        EXPECT_FALSE(draws[0].depthWrite);
        // The box of the sector drawn: its centre and size.
        const uint32_t shown = c.chunk ? 2 : c.object ? 1 : 0;
        if (c.chunk || c.object) {
            const Box& b = sectors.GetSector(shown)->oBox;
            EXPECT_NEAR(draws[0].model.m[3][0], (b.vMin.x + b.vMax.x) * 0.5f, 1e-3f);
            EXPECT_NEAR(draws[0].model.m[0][0], b.vMax.x - b.vMin.x, 1e-3f);
        }
    }
    GFXMaterial* green = overlay->GetMaterial(RendererEditionOverlay::kMaterialEmissiveGreen);
    EXPECT_EQ(green->iOpacity, 255u);
    EXPECT_TRUE(green->GetFlags() & GFXMaterial::kFlagDepthWrite);
    sectors.SetTerrain(nullptr);
}

TEST_F(RendererEditionOverlaySceneTest, NavigationNodesDrawInRunsOfSixtyFour) {
    SceneNavigationManager& nav = *scene->GetNavigationManager();
    editor->SetDisplayFilter(SceneEditionManager::kShowNavigation);
    GLRecorder::ClearCalls();
    ASSERT_TRUE(Frame());
    EXPECT_TRUE(PointRuns().empty());  // no nodes: no call

    for (int i = 0; i < 65; ++i) nav.AddNode(Vector3(float(i), 0, 0));
    for (int i = 0; i < 65; ++i) nav.GetNode(i)->iSelection = SceneNavigationManager::kNodeSelected;
    nav.GetNode(0)->iFlags = SceneNavigationManager::kNodeDisabled;  // selected and disabled: pass 1 only
    nav.AddNode(Vector3(0, 0, 1));
    nav.GetNode(65)->iFlags = SceneNavigationManager::kNodeBorder;
    nav.AddNode(Vector3(0, 0, 2));
    nav.GetNode(66)->iFlags = SceneNavigationManager::kNodeBorder | SceneNavigationManager::kNodeOccupied;
    GLRecorder::ClearCalls();
    ASSERT_TRUE(Frame());
    const std::vector<std::pair<int, int>> expected = {{5, 64}, {5, 1}, {7, 1}, {3, 0}, {3, 0}, {5, 1}};
    EXPECT_EQ(PointRuns(), expected);
}

TEST_F(RendererEditionOverlaySceneTest, TheDefaultLightNeedsADrawnScene) {
    RendererEditionOverlay fresh;
    fresh.SetRenderer(renderer);
    GFXLight kept;
    kept.type = GFXLight::kDirectional;
    kept.color = GFXColor(0x808080FFu);
    device->AddLight(&kept);
    const uint32_t before = device->GetInputs().dirLights.GetCount();
    fresh.SetupDefaultLight();  // no scene drawn yet
    EXPECT_EQ(device->GetInputs().dirLights.GetCount(), before);
    ASSERT_TRUE(fresh.Draw(scene, camera));
    fresh.SetupDefaultLight();
    ASSERT_EQ(device->GetInputs().dirLights.GetCount(), 1u);
    EXPECT_EQ(device->GetInputs().dirLights[0], &fresh.GetDefaultLight());
    EXPECT_EQ(device->GetInputs().ambientColor.GetValue(), 0x000000FFu);
}

// In player mode no overlay is made, even with the creator registered.
class RendererEditionOverlayPlayerTest : public RendererTesting::RendererFixture {};

TEST_F(RendererEditionOverlayPlayerTest, NoOverlayInThePlayer) {
    EXPECT_EQ(RendererManagerCreators::Get().edition, &RendererEditionOverlay::Create);
    EXPECT_EQ(renderer->GetEditionManager(), nullptr);
    EXPECT_EQ(RendererEditionOverlay::Create(), nullptr);
    EXPECT_EQ(scene->GetEditionManager(), nullptr);
}

}  // namespace
}  // namespace EngineCore
}  // namespace Tarvex
