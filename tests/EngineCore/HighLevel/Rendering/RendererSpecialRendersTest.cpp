// The special renders: tiles of the view, pictures of any size into pixel
// buffers, cube faces and panoramas. A pass slot of the test's own records
// what each camera pass saw (tile rectangle, field of view, rotation,
// viewport); afterwards everything the render changed must be as before.
#include <cmath>
#include <cstring>
#include <vector>

#include "EngineCore/HighLevel/Object/ObjectGroupAttributes.h"
#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelBuffer.h"
#include "tests/EngineCore/HighLevel/Rendering/RendererTestSupport.h"

namespace Tarvex {
namespace EngineCore {
namespace RendererTesting {
namespace {

using K = GFXDrawCall;

// One pass as RecordSpecialPass saw it. The values are copies, because the special renders put the
// camera and the target back before they return, so a pointer to either would show only the
// restored state.
struct SeenPass {
    float tile[4];
    float fov;
    Quaternion rotation;
    float viewport[4];
    bool effectsOn;
};

// A pass slot is a plain function with no room for a test's own data, so the record lives in a
// static that the tests here share. It has to be emptied before each render that is counted from
// zero: SetUp does that per test, the loops per case.
std::vector<SeenPass>& SeenPasses() {
    static std::vector<SeenPass> passes;
    return passes;
}

// Takes the shapes slot of the renderer. The viewport and effect state come from the target bound
// on the device, so one must be bound whenever a pass runs.
bool RecordSpecialPass(Renderer& renderer, Object* camera, bool) {
    ObjectCameraAttributes* a = camera->GetCameraAttributes();
    GFXRenderTarget* t = nullptr;
    renderer.GetDevice()->GetRenderTarget(t);
    SeenPass p{{a->afViewTile[0], a->afViewTile[1], a->afViewTile[2], a->afViewTile[3]},
               a->fFieldOfView,
               camera->GetTransform().GetRotation(kParentSpace),
               {t->GetViewportX(), t->GetViewportY(), t->GetViewportWidth(), t->GetViewportHeight()},
               t->IsFSFXSupportOn()};
    SeenPasses().push_back(p);
    t->EnableFSFXSupport(false);  // so a pass sees it on only when the render turned it on again
    return true;
}

class RendererSpecialRendersTest : public RendererFixture {
protected:
    // The base SetUp runs first because the renderer and the target come from it. The viewport is
    // an odd one on purpose: with a full one, a render that reset it instead of restoring it would
    // still pass ExpectRestored.
    void SetUp() override {
        RendererFixture::SetUp();
        SeenPasses().clear();
        renderer->SetPassSlot(Renderer::kSlotShapes, &RecordSpecialPass);
        camera = AddCamera(true);
        target->SetViewport(0.1f, 0.2f, 0.5f, 0.4f);
    }
    // The tile is held both by the camera and by the device inputs, so both are checked for the
    // whole view; a leftover in either could crop a later render.
    void ExpectRestored() {
        EXPECT_FLOAT_EQ(target->GetViewportX(), 0.1f);
        EXPECT_FLOAT_EQ(target->GetViewportY(), 0.2f);
        EXPECT_FLOAT_EQ(target->GetViewportWidth(), 0.5f);
        EXPECT_FLOAT_EQ(target->GetViewportHeight(), 0.4f);
        const float* tile = camera->GetCameraAttributes()->afViewTile;
        EXPECT_EQ(tile[0], 0.0f);
        EXPECT_EQ(tile[1], 0.0f);
        EXPECT_EQ(tile[2], 1.0f);
        EXPECT_EQ(tile[3], 1.0f);
        EXPECT_EQ(device->GetInputs().tileOffset, Vector2(0.0f, 0.0f));
        EXPECT_EQ(device->GetInputs().tileScale, Vector2(1.0f, 1.0f));
    }
    // The last two values are the far corner, not a size: the right half of the view is (0.5, 0,
    // 1, 1).
    static void ExpectTile(const SeenPass& p, float x0, float y0, float x1, float y1) {
        EXPECT_FLOAT_EQ(p.tile[0], x0);
        EXPECT_FLOAT_EQ(p.tile[1], y0);
        EXPECT_FLOAT_EQ(p.tile[2], x1);
        EXPECT_FLOAT_EQ(p.tile[3], y1);
    }
    // Turned alike (q and -q are the same turn).
    static void ExpectSameTurn(const Quaternion& a, const Quaternion& b) {
        // For unit quaternions the dot product is the cosine of half the angle between them. A
        // tolerance of 1e-5 therefore lets through about 0.009 radians, half a degree.
        EXPECT_NEAR(std::fabs(a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w), 1.0f, 1e-5f);
    }
    // The size counts pixels, at three bytes each in this format. The caller owns the buffer and
    // must release it. ASSERT_TRUE cannot be used in a function that returns a value, so a failed
    // Create is reported and the test goes on.
    GFXPixelBuffer* Buffer(uint32_t pixels) {
        GFXPixelBuffer* b = nullptr;
        EXPECT_TRUE(GFXPixelBuffer::Create(pixels, GFXPixelBuffer::kFormatRGB, &b));
        return b;
    }
    Object* camera = nullptr;
};

TEST_F(RendererSpecialRendersTest, TileDrawsTheSubRectangleAndPutsEverythingBack) {
    ASSERT_TRUE(renderer->DrawTile(scene, 0.25f, 0.5f, 0.75f, 1.0f, true));
    ASSERT_EQ(SeenPasses().size(), 1u);
    ExpectTile(SeenPasses()[0], 0.25f, 0.5f, 0.75f, 1.0f);
    // The pass gets the full width of the target, although SetUp left the viewport at half of it.
    EXPECT_FLOAT_EQ(SeenPasses()[0].viewport[2], 1.0f);
    ExpectRestored();
    // Without an active camera: nothing drawn.
    scene->SetActiveCamera(nullptr);
    EXPECT_FALSE(renderer->DrawTile(scene, 0.0f, 0.0f, 0.5f, 0.5f, true));
    // Still the 1 of the first call, so the refused render ran no pass.
    EXPECT_EQ(SeenPasses().size(), 1u);
}

TEST_F(RendererSpecialRendersTest, LargePicturesAreDrawnInTilesOfTheTargetsSize) {
    struct Case {
        uint32_t w, h;
        std::vector<std::vector<float>> tiles;
    };
    // The target is 1024 x 768, so a tile spans 1024 / 1500 = 0.683 of this picture's width and
    // 768 / 700 = 1.097 of its height. Rectangles may run past 1, which keeps the scale equal in
    // all tiles.
    const float x = 1024.0f / 1500.0f, y = 768.0f / 700.0f;
    // Tiles go column by column: y advances before x. A width of 1500 needs two columns of 1024, a
    // height of 700 one row of 768.
    const Case cases[] = {
        {2048, 1536, {{0, 0, 0.5f, 0.5f}, {0, 0.5f, 0.5f, 1}, {0.5f, 0, 1, 0.5f}, {0.5f, 0.5f, 1, 1}}},
        // Each tile covers 1024 x 768 pixels of the picture; the second is cut.
        {1500, 700, {{0, 0, x, y}, {x, 0, 2 * x, y}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.w);
        SeenPasses().clear();
        // One pixel more than needed: it must stay as it was.
        GFXPixelBuffer* b = Buffer(c.w * c.h + 1);
        // The guard pixel starts right after the picture, for 1500 x 700 at byte 1500 * 700 * 3 =
        // 3150000. A cut tile that copied its full width or height could run into it.
        uint8_t* guard = const_cast<uint8_t*>(b->GetData()) + size_t(c.w) * c.h * 3;
        std::memset(guard, 0xAB, 3);
        EXPECT_TRUE(renderer->DrawToPixelBuffer(scene, c.w, c.h, b));
        ASSERT_EQ(SeenPasses().size(), c.tiles.size());
        for (size_t i = 0; i < c.tiles.size(); ++i) {
            const std::vector<float>& t = c.tiles[i];
            ExpectTile(SeenPasses()[i], t[0], t[1], t[2], t[3]);
            EXPECT_FLOAT_EQ(SeenPasses()[i].viewport[2], 1.0f);
        }
        EXPECT_EQ(guard[0], 0xAB);
        EXPECT_EQ(guard[2], 0xAB);
        ExpectRestored();
        b->Release();
    }
}

TEST_F(RendererSpecialRendersTest, TileCopyStopsAtThePicturesEdges) {
    // Tiles of 4 x 2 into a picture of 6 x 3 (one byte per pixel).
    struct Case {
        // These count whole tiles, not pixels: the tile lands at column 4 * i, row 2 * j. For (1,
        // 0) only 2 of its 4 columns fit, so AB goes to index 4 and EF to 6 + 4 = 10.
        uint32_t i, j;
        const char* expected;  // the picture, rows from 0, '.' untouched
    };
    const Case cases[] = {
        {0, 0, "ABCD..EFGH........"},
        {1, 0, "....AB....EF......"},
        {0, 1, "............ABCD.."},
        {1, 1, "................AB"},
        {2, 0, ".................."},  // wholly outside
    };
    const uint8_t tile[8] = {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H'};
    for (const Case& c : cases) {
        // 18 cells and the terminator, which the copy must leave alone for the string comparison
        // to work.
        char picture[19] = "..................";
        Renderer::CopyPixelTile(tile, 4, 2, reinterpret_cast<uint8_t*>(picture), 6, 3, c.i, c.j, 1);
        EXPECT_STREQ(picture, c.expected) << c.i << ", " << c.j;
    }
}

TEST_F(RendererSpecialRendersTest, PictureThatFitsIsDrawnOnceInACorner) {
    GFXPixelBuffer* b = Buffer(800 * 600);
    renderer->DrawToPixelBuffer(scene, 800, 600, b);
    ASSERT_EQ(SeenPasses().size(), 1u);
    // Both sides come to 0.78125 of the target, and the tile stays the whole view, so the picture
    // is shrunk into the corner rather than cropped.
    EXPECT_FLOAT_EQ(SeenPasses()[0].viewport[2], 800.0f / 1024.0f);
    EXPECT_FLOAT_EQ(SeenPasses()[0].viewport[3], 600.0f / 768.0f);
    ExpectTile(SeenPasses()[0], 0, 0, 1, 1);
    ExpectRestored();
    b->Release();
}

TEST_F(RendererSpecialRendersTest, EmptyOrTooSmallDestinations) {
    WarningCounter warnings;
    GFXPixelBuffer* b = Buffer(100);
    // An empty picture is a success without a pass, even when its other side is larger than the
    // target.
    EXPECT_TRUE(renderer->DrawToPixelBuffer(scene, 0, 5000, b));
    EXPECT_FALSE(renderer->DrawToPixelBuffer(scene, 11, 10, b));
    EXPECT_FALSE(renderer->DrawToPixelBuffer(scene, 0x10000u, 0x10000u, b));  // 2^32 pixels, not 0
    EXPECT_FALSE(renderer->DrawToPixelBuffer(scene, 1, 1, nullptr));
    // One warning for each refusal: 110 pixels into a buffer of 100, 2^32 pixels, and no buffer.
    // The empty picture adds none.
    EXPECT_EQ(warnings.Count("too small"), 3u);
    EXPECT_TRUE(SeenPasses().empty());
    device->SetRenderTarget(nullptr);
    EXPECT_FALSE(renderer->DrawToPixelBuffer(scene, 10, 10, b));
    device->SetRenderTarget(target);
    b->Release();
}

TEST_F(RendererSpecialRendersTest, BloomRemakesTheEffectBuffersBeforeEachTile) {
    for (float exposure : {0.0f, 1.0f}) {
        SCOPED_TRACE(exposure);
        SeenPasses().clear();
        scene->SetBloomExposure(exposure);
        // Needed in each round, since the recording pass leaves the support switched off.
        target->EnableFSFXSupport(true);
        GFXPixelBuffer* b = Buffer(2048 * 768);
        EXPECT_TRUE(renderer->DrawToPixelBuffer(scene, 2048, 768, b));
        ASSERT_EQ(SeenPasses().size(), 2u);
        // Only the second tile tells: the first sees the support switched on above, while the
        // second sees it on only if the renderer enabled it again after the recording pass turned
        // it off.
        EXPECT_EQ(SeenPasses()[1].effectsOn, exposure > 0.0f);
        b->Release();
    }
}

TEST_F(RendererSpecialRendersTest, CubeFacesTurnTheCameraAndPutItBack) {
    // The camera under a turned parent, itself turned within it.
    Object* parent = scene->CreateObject(Object::kTypeGroup);
    parent->GetTransform().SetRotation(Quaternion().SetAngles(0.3f, 0.2f, 0.1f), kGlobalSpace);
    parent->GetGroupAttributes()->AddSubObject(camera, true);
    const Quaternion turned = Quaternion().SetAngles(0.1f, -0.4f, 0.0f);
    camera->GetTransform().SetRotation(turned, kParentSpace);
    camera->GetCameraAttributes()->fFieldOfView = 0.5f;
    camera->Update(true);
    // A copy, so it keeps the placement from before the renders. The update above comes first so
    // that the new rotations are in the matrix.
    const Matrix44 placed = camera->GetTransform().GetGlobalMatrix();
    const float angles[6][3] = {{0, 0, 0}, {0, 1.5707964f, 0}, {0, 3.1415927f, 0}, {0, -1.5707964f, 0},
                                {1.5707964f, 0, 0}, {-1.5707964f, 0, 0}};
    for (uint32_t face = 0; face < 6; ++face) {
        SCOPED_TRACE(face);
        SeenPasses().clear();
        EXPECT_TRUE(renderer->DrawCubeFace(scene, face, true));
        ASSERT_EQ(SeenPasses().size(), 1u);
        const Quaternion expected = Quaternion().SetAngles(angles[face][0], angles[face][1], angles[face][2]);
        // The face's turn replaces the camera's own rotation within its parent; it is not added to
        // it.
        ExpectSameTurn(SeenPasses()[0].rotation, expected);
        // A quarter of pi, 45 degrees to each side of the axis, so six faces of 90 degrees close
        // the cube.
        EXPECT_FLOAT_EQ(SeenPasses()[0].fov, 0.7853982f);
        ExpectSameTurn(camera->GetTransform().GetRotation(kParentSpace), turned);
        EXPECT_FLOAT_EQ(camera->GetCameraAttributes()->fFieldOfView, 0.5f);
        const Matrix44& now = camera->GetTransform().GetGlobalMatrix();
        for (int r = 0; r < 4; ++r)
            for (int k = 0; k < 4; ++k) EXPECT_NEAR(now.m[r][k], placed.m[r][k], 1e-5f) << r << k;
        ExpectRestored();
    }
    SeenPasses().clear();
    // Faces are 0 to 5. The first number past them is refused before a pass runs or the camera
    // turns.
    EXPECT_FALSE(renderer->DrawCubeFace(scene, 6, true));
    EXPECT_TRUE(SeenPasses().empty());
    ExpectSameTurn(camera->GetTransform().GetRotation(kParentSpace), turned);
}

TEST_F(RendererSpecialRendersTest, PanoramaDrawsFourQuartersIntoOnePicture) {
    const Quaternion turned = Quaternion().SetAngles(0.0f, 0.7f, 0.0f);
    camera->GetTransform().SetRotation(turned, kParentSpace);
    camera->GetCameraAttributes()->fFieldOfView = 0.5f;
    recorder.calls.clear();
    EXPECT_TRUE(renderer->DrawPanoramic(scene, false));
    ASSERT_EQ(SeenPasses().size(), 4u);
    for (uint32_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_FLOAT_EQ(SeenPasses()[i].viewport[0], 0.25f * float(i));
        EXPECT_FLOAT_EQ(SeenPasses()[i].viewport[2], 0.25f);
        // A quarter is 256 x 768 pixels, three times as high as wide. With 45 degrees to each
        // side, half its height spans atan(3), about 1.249 radians.
        EXPECT_FLOAT_EQ(SeenPasses()[i].fov, std::atan(4.0f * 768.0f / 1024.0f));
    }
    // Only the first quarter clears.
    std::vector<uint32_t> clears;
    // The begin-scene call carries its clear flag in i0. A clear in a later quarter could wipe the
    // quarters already drawn.
    for (const Recorded& r : recorder.calls)
        if (r.kind == K::kBeginScene) clears.push_back(r.i0);
    EXPECT_EQ(clears, (std::vector<uint32_t>{1, 0, 0, 0}));
    ExpectSameTurn(camera->GetTransform().GetRotation(kParentSpace), turned);
    EXPECT_FLOAT_EQ(camera->GetCameraAttributes()->fFieldOfView, 0.5f);
    ExpectRestored();
}

}  // namespace
}  // namespace RendererTesting
}  // namespace EngineCore
}  // namespace Tarvex
