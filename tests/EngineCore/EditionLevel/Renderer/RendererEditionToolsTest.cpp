// The transform tools in the overlay's frame through the recording device:
// which tool the mode and option choose, the clear that puts it over the
// scene, the handles X, Y, Z with their head colours, the handle matrices of
// a turned tool, the scale tool's centre cube, the road point tool, and no
// tool for the active camera.
#include <vector>

#include "EngineCore/EditionLevel/Object/ObjectEditionData.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "tests/EngineCore/EditionLevel/Renderer/EditionOverlayTestSupport.h"

namespace Tarvex {
namespace EngineCore {
namespace ToolDrawingTest {

using OverlayTesting::Call;
using OverlayTesting::ExpectModelRow;
using Kind = GFXDrawCall;
using M = SceneEditionManager;

constexpr uint32_t kShaft = 0x404040FFu;  // emissive
constexpr uint32_t kRed = 0x800000FFu, kGreen = 0x008000FFu, kBlue = 0x000080FFu;
constexpr uint32_t kYellow = 0x808000FFu, kDarkGrey = 0x404040FFu;

class RendererEditionToolsTest : public OverlayTesting::OverlayFixture {
protected:
    // The draws after the frame's last clear: the tool's.
    std::vector<Call> ToolDraws() const {
        std::vector<Call> out;
        int clear = -1;
        for (size_t i = 0; i < calls.calls.size(); ++i)
            if (calls.calls[i].kind == Kind::kClear) clear = int(i);
        if (clear < 0) return out;
        for (size_t i = size_t(clear) + 1; i < calls.calls.size(); ++i)
            if (calls.calls[i].kind == Kind::kDraw) out.push_back(calls.calls[i]);
        return out;
    }
    // The head colours of the handles (every second draw).
    static std::vector<uint32_t> Heads(const std::vector<Call>& draws, size_t handles) {
        std::vector<uint32_t> out;
        for (size_t h = 0; h < handles && 2 * h + 1 < draws.size(); ++h) {
            EXPECT_EQ(draws[2 * h].emissive, kShaft) << h;
            out.push_back(draws[2 * h + 1].diffuse);
        }
        return out;
    }
};

TEST_F(RendererEditionToolsTest, ToolsAndHeadColours) {
    Object* box = Shape(BoxMesh());
    box->GetEditionData()->SetToolBits(0x1FF);
    editor->ToggleObjectSelection(box);
    const struct {
        const char* name;
        uint16_t bits;
        uint32_t mode, option;
        float rayY;  // the mouse ray down -Z at this height: 0 centre, 1.0 the Y handle
        size_t draws;
        std::vector<uint32_t> heads;
    } cases[] = {
        {"no tool", 0x1FF, M::kToolNone, M::kToolOptionNone, 5, 0, {}},
        {"translation", 0x1FF, M::kToolTranslation, M::kToolOptionNone, 5, 6, {kRed, kGreen, kBlue}},
        {"translation, Y highlighted", 0x1FF, M::kToolTranslation, M::kToolOptionNone, 0.8f, 6,
         {kRed, kYellow, kBlue}},
        {"no Y move bit", 0x1FD, M::kToolTranslation, M::kToolOptionNone, 0.8f, 6, {kRed, kDarkGrey, kBlue}},
        {"rotation", 0x1FF, M::kToolRotation, M::kToolOptionNone, 5, 6, {kRed, kGreen, kBlue}},
        {"scale, centre picked", 0x1FF, M::kToolScaling, M::kToolOptionNone, 0, 7, {kYellow, kYellow, kYellow}},
        {"gravity: X and Z only", 0x1FF, M::kToolTranslation, M::kToolOptionGravity, 5, 4, {kRed, kBlue}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        box->GetEditionData()->SetToolBits(c.bits);
        editor->ComputeToolConstraints();
        editor->SetMouseRay(Ray3(Vector3(0, c.rayY, 0), Vector3(0, c.rayY, -100)));
        editor->SetToolOption(c.option);
        editor->SetToolMode(c.mode);
        ASSERT_TRUE(Frame());
        const int clear = calls.IndexOf(Kind::kClear);
        ASSERT_GE(clear, 0);  // whatever the mode
        EXPECT_EQ(calls.calls[size_t(clear)].i0, 0x6u);  // depth and stencil
        const std::vector<Call> draws = ToolDraws();
        ASSERT_EQ(draws.size(), c.draws);
        EXPECT_EQ(Heads(draws, c.heads.size()), c.heads);
        for (const Call& d : draws) {
            EXPECT_TRUE(d.depthTest && d.depthWrite);
            EXPECT_EQ(d.dirLights, 1u);  // the default light
        }
        if (c.mode == M::kToolScaling) {
            // The centre cube last, dark grey, 0.15 s on each side.
            const float s = editor->GetToolScale();
            EXPECT_EQ(draws.back().diffuse, kDarkGrey);
            ExpectModelRow(draws.back().model, 0, 0.15f * s, 0, 0);
            ExpectModelRow(draws.back().model, 3, 0, 0, -10);
        }
    }
}

TEST_F(RendererEditionToolsTest, HandlesFollowATurnedTool) {
    // Each handle's +Z (row 2) lies along its tool axis scaled by s, its
    // origin at the tool; the axes of a turned tool are those of a transform
    // turned alike.
    Quaternion q;
    q.SetAxisAngle(Vector3(1, 1, 0), 0.7f);
    Transform turned;
    turned.SetRotation(q, kGlobalSpace);
    const Vector3 axes[3] = {turned.ComputeGlobalXAxis(), turned.ComputeGlobalYAxis(), turned.ComputeGlobalZAxis()};
    const Vector3 at(1, 2, -3);
    const float s = 2.0f;
    calls.calls.clear();
    ASSERT_TRUE(overlay->DrawRotationTool(at, q, s, M::kAxisNone, true, true, true));
    const std::vector<Call> draws = calls.Of(Kind::kDraw);
    ASSERT_EQ(draws.size(), 6u);
    for (int h = 0; h < 3; ++h) {
        SCOPED_TRACE(h);
        const Vector3 z = axes[h] * s;
        ExpectModelRow(draws[2 * h + 1].model, 2, z.x, z.y, z.z);
        ExpectModelRow(draws[2 * h + 1].model, 3, at.x, at.y, at.z);
        EXPECT_EQ(draws[2 * h].model.m[2][0], draws[2 * h + 1].model.m[2][0]);  // shaft and head together
    }
    // The translation arrow is thin: 0.1 s across, s along.
    calls.calls.clear();
    ASSERT_TRUE(overlay->DrawTranslationTool(at, Quaternion(), s, M::kAxisNone, true, true, true));
    const std::vector<Call> arrows = calls.Of(Kind::kDraw);
    ASSERT_EQ(arrows.size(), 6u);
    ExpectModelRow(arrows[1].model, 2, s, 0, 0);       // X: +Z turned onto +X
    ExpectModelRow(arrows[1].model, 1, 0, 0.1f * s, 0);
    ExpectModelRow(arrows[3].model, 2, 0, s, 0);       // Y
    ExpectModelRow(arrows[5].model, 2, 0, 0, s);       // Z
}

TEST_F(RendererEditionToolsTest, RoadPointsAndTheActiveCamera) {
    ASSERT_TRUE(scene->CreateTerrain());
    Terrain* terrain = scene->GetTerrain();
    uint32_t layer = 0, road = 0;
    ASSERT_TRUE(terrain->AddRoadLayer(layer));
    ASSERT_TRUE(terrain->AddRoadLayerCurveAt(layer, road));
    terrain->AddRoadLayerCurvePointAt(layer, road, Vector3(2, 0, -8));
    editor->SetSelectionFilter(M::kSelectTerrainRoadPoints);
    editor->SetTerrainRoadPointSelected(M::EncodeTerrainRoadPoint(layer, road, 0), true);
    editor->SetToolMode(M::kToolRotation);
    ASSERT_TRUE(Frame());
    EXPECT_GE(calls.IndexOf(Kind::kClear), 0);
    EXPECT_TRUE(ToolDraws().empty());  // a road point only moves
    editor->SetToolMode(M::kToolTranslation);
    ASSERT_TRUE(Frame());
    const std::vector<Call> draws = ToolDraws();
    ASSERT_EQ(draws.size(), 6u);
    ExpectModelRow(draws[1].model, 3, 2, 0, -8);
    ExpectModelRow(draws[5].model, 2, 0, 0, editor->GetToolScale());  // world axes

    // The active camera selected: no clear, no tool.
    editor->SetSelectionFilter(M::kSelectAllObjects);
    camera->CreateEditionData();
    editor->ToggleObjectSelection(camera);
    ASSERT_EQ(editor->GetLastSelectedObject(Object::kTypeAll, false), camera);
    ASSERT_TRUE(Frame());
    EXPECT_EQ(calls.IndexOf(Kind::kClear), -1);
}

}  // namespace ToolDrawingTest
}  // namespace EngineCore
}  // namespace Tarvex
