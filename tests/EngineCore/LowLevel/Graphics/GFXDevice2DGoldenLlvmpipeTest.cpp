// 2D drawing against golden frames on llvmpipe (256 x 256, software path):
// the line, the shapes filled, outlined, textured and with gradients, a turned
// rectangle under a viewport ratio of 0.75, the four viewport rotations, and
// aligned text in a font whose glyph cells the test draws itself.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "EngineCore/LowLevel/Graphics/GFXFont.h"
#include "GoldenImage.h"
#include "LlvmpipeDeviceFixture.h"

using namespace Tarvex::EngineCore;
using namespace TarvexTest;
using Tarvex::EngineCore::Vector2;

namespace {

constexpr int kSize = 256;
const GFXColor kGrey(0x404040FFu), kBlack(0x000000FFu);

class GFXDevice2DGoldenLlvmpipeTest : public LlvmpipeDeviceFixture {
protected:
    void SetUp() override {
        if (!Start(kSize, kSize, false)) GTEST_SKIP() << "no GL-capable SDL video driver here";
    }
    void Golden(const char* name, size_t minColours) {
        ExpectGoldenFrame(ReadFrame(), kSize, kSize, name, minColours, "the drawing is missing");
    }
    bool Shape(int kind, const Vector2& a, const Vector2& b, bool filled, GFXColor c0, GFXColor c1,
               const GFXTexture* texture = nullptr, float angle = 0.0f, uint8_t mode = 0) {
        switch (kind) {
            case 0:
                return device->Draw2DRectangle(a, b, angle, filled, 0, c0, c1, mode, false, texture, 0, 0, 0, 0, 0, 0,
                                               1, 1, 1, 1);
            case 1:
                return device->Draw2DRoundRectangle(a, b, angle, filled, 0, c0, c1, mode, false, texture, 0, 0, 0, 0,
                                                    0, 0, 1, 1, 1, 1, 0.08f);
            default:
                return device->Draw2DEllipsoid(a, b, angle, filled, 0, c0, c1, mode, false, texture, 0, 0, 0, 0, 0, 0,
                                               1, 1, 1, 1);
        }
    }
    // A 16 x 16 checker of two colours over 8 x 8 texels each.
    GFXTexture* Checker() {
        return MakeTexture(16, 16, [](int x, int y) {
            return ((x / 8 + y / 8) % 2) ? Texel{255, 255, 255, 255} : Texel{40, 160, 40, 255};
        });
    }
};

TEST_F(GFXDevice2DGoldenLlvmpipeTest, ARedToBlueLineCrossesTheFrame) {
    ClearFrame(kBlack);
    ASSERT_TRUE(device->Draw2DBegin());
    device->Draw2DLine(Vector2(-1, -1), Vector2(1, 1), 0, GFXColor(128, 0, 0, 255), GFXColor(0, 0, 128, 255), 0);
    device->Draw2DEnd();
    Golden("2d_line", 50);
}

TEST_F(GFXDevice2DGoldenLlvmpipeTest, ShapesFilledOutlinedTexturedAndWithGradients) {
    ClearFrame(kGrey);
    GFXTexture* checker = Checker();
    // Columns: rectangle, round rectangle, ellipse. The top row is filled (the
    // middle one with a red-to-blue gradient, the others textured), the
    // bottom row outlined; half-transparent ovals over the bottom right blend.
    const float xs[3][2] = {{-0.95f, -0.35f}, {-0.3f, 0.3f}, {0.35f, 0.95f}};
    const GFXColor red(128, 0, 0, 255), blue(0, 0, 128, 255), yellow(128, 128, 0, 255);
    ASSERT_TRUE(device->Draw2DBegin());
    for (int kind = 0; kind < 3; ++kind) {
        const Vector2 top0(xs[kind][0], 0.1f), top1(xs[kind][1], 0.9f);
        const Vector2 bottom0(xs[kind][0], -0.9f), bottom1(xs[kind][1], -0.1f);
        if (kind == 1)
            EXPECT_TRUE(Shape(kind, top0, top1, true, red, blue));
        else
            EXPECT_TRUE(Shape(kind, top0, top1, true, GFXColor(0x808080FFu), GFXColor(0x808080FFu), checker));
        EXPECT_TRUE(Shape(kind, bottom0, bottom1, false, yellow, yellow));
    }
    EXPECT_TRUE(Shape(2, Vector2(0.45f, -0.7f), Vector2(0.85f, -0.3f), true, GFXColor(0, 128, 128, 128),
                      GFXColor(0, 128, 128, 128)));
    EXPECT_TRUE(Shape(1, Vector2(0.55f, -0.8f), Vector2(0.75f, -0.2f), true, GFXColor(64, 64, 64, 255),
                      GFXColor(64, 64, 64, 255), nullptr, 0.0f, 2));  // additive
    device->Draw2DEnd();
    Golden("2d_shapes", 8);
}

TEST_F(GFXDevice2DGoldenLlvmpipeTest, ATurnedRectangleKeepsItsRightAnglesUnderAWideViewport) {
    // The viewport is 256 x 192 pixels: a ratio of 0.75.
    target->SetViewport(0.0f, 0.0f, 1.0f, 0.75f);
    ClearFrame(kGrey);
    ASSERT_TRUE(device->Draw2DBegin());
    ASSERT_FLOAT_EQ(device->GetInputs().aspectRatio, 0.75f);
    const float angle = 30.0f * 3.14159265f / 180.0f;
    EXPECT_TRUE(Shape(0, Vector2(-0.5f, -0.3f), Vector2(0.5f, 0.3f), true, GFXColor(128, 96, 0, 255),
                      GFXColor(128, 96, 0, 255), nullptr, angle));
    // The corners on screen, in pixels: the edges meet square and the long
    // edge is turned by 30 degrees in the sense of the z rotation.
    const Matrix44 model = device->GetInputs().modelMatrix;
    auto pixel = [&](float x, float y) {
        const Vector3 p = model.TransformVector34(Vector3(x, y, 0.0f));
        return Vector2((p.x + 1.0f) * 0.5f * kSize, (p.y + 1.0f) * 0.5f * kSize * 0.75f);
    };
    const Vector2 a = pixel(-0.5f, -0.3f), b = pixel(0.5f, -0.3f), d = pixel(-0.5f, 0.3f);
    const float ex = b.x - a.x, ey = b.y - a.y, fx = d.x - a.x, fy = d.y - a.y;
    EXPECT_NEAR((ex * fx + ey * fy) / std::sqrt((ex * ex + ey * ey) * (fx * fx + fy * fy)), 0.0f, 1e-4);
    Quaternion turn;
    turn.SetAngles(0.0f, 0.0f, angle);
    Matrix44 rotation;
    rotation.CreateTransfo(Vector3(0.0f, 0.0f, 0.0f), turn);
    const Vector3 axis = rotation.TransformVector33(Vector3(1.0f, 0.0f, 0.0f));
    EXPECT_NEAR(std::atan2(ey, ex), std::atan2(axis.y, axis.x), 1e-4);
    EXPECT_NEAR(std::fabs(std::atan2(ey, ex)) * 180.0f / 3.14159265f, 30.0f, 1e-2);
    device->Draw2DEnd();
    target->SetViewport(0.0f, 0.0f, 1.0f, 1.0f);
    Golden("2d_turned_rectangle", 2);
}

TEST_F(GFXDevice2DGoldenLlvmpipeTest, TheViewportRotationsTurnTheLeftHalf) {
    // One quadrant per rotation: 0 and 180 on the top row, 90 and -90 below.
    // Each draws the rectangle from (-1, -1) to (0, 1), and a small red mark
    // at its lower left to show the turn.
    ClearFrame(kBlack);
    struct Turn {
        int16_t degrees;
        float x, y;
    };
    for (const Turn& t : {Turn{0, 0.0f, 0.5f}, Turn{180, 0.5f, 0.5f}, Turn{90, 0.0f, 0.0f}, Turn{-90, 0.5f, 0.0f}}) {
        target->SetViewport(t.x, t.y, 0.5f, 0.5f);
        device->SetViewportRotation(t.degrees);
        ASSERT_TRUE(device->Draw2DBegin());
        EXPECT_TRUE(Shape(0, Vector2(-1, -1), Vector2(0, 1), true, GFXColor(0x808080FFu), GFXColor(0x808080FFu)));
        EXPECT_TRUE(Shape(0, Vector2(-0.9f, -0.9f), Vector2(-0.6f, -0.6f), true, GFXColor(128, 0, 0, 255),
                          GFXColor(128, 0, 0, 255)));
        device->Draw2DEnd();
    }
    device->SetViewportRotation(0);
    target->SetViewport(0.0f, 0.0f, 1.0f, 1.0f);
    // Rotation 180 covers the quadrant's right half.
    EXPECT_GT(ReadPixel(3 * kSize / 4 + 32, 3 * kSize / 4).r, 200);
    EXPECT_LT(ReadPixel(3 * kSize / 4 - 32, 3 * kSize / 4).r, 50);
    Golden("2d_viewport_rotations", 3);
}

// A proportional font drawn by the test: glyph g's cell holds a box as wide as
// its width byte says, with rows lit after the bits of g, on transparent texels.
class GFXDevice2DTextGoldenTest : public GFXDevice2DGoldenLlvmpipeTest {
protected:
    static constexpr int kCell = 8;
    static uint8_t WidthByte(int g) { return uint8_t(g == ' ' ? 96 : 128 + (g % 4) * 32); }
    void SetUp() override {
        GFXDevice2DGoldenLlvmpipeTest::SetUp();
        if (IsSkipped()) return;
        GFXTexture* texture = MakeTexture(16 * kCell, 16 * kCell, [](int x, int y) {
            // Cell row 0 is the texture's top.
            const int g = (15 - y / kCell) * 16 + x / kCell, cx = x % kCell, cy = y % kCell;
            const int widthTexels = WidthByte(g) * kCell / 255;
            const bool lit = g != ' ' && cx < widthTexels - 1 && cy >= 1 && cy < 7 &&
                             (cx == 0 || ((g >> (cy - 1)) & 1));
            return lit ? Texel{255, 255, 255, 255} : Texel{0, 0, 0, 0};
        });
        ASSERT_TRUE(GFXFont::Create(&font));
        font->SetTexture(texture);
        for (int g = 0; g < 256; ++g) font->SetGlyphWidth(uint8_t(g), float(WidthByte(g)) / 255.0f + 1e-4f);
    }
    void TearDown() override {
        if (font) font->Release();
        GFXDevice2DGoldenLlvmpipeTest::TearDown();
    }
    GFXFont* font = nullptr;
};

TEST_F(GFXDevice2DTextGoldenTest, CentredRightAlignedAndJustifiedText) {
    for (int g = 0; g < 256; ++g) ASSERT_EQ(font->GetGlyphWidth(uint8_t(g)), WidthByte(g));
    ClearFrame(kBlack);
    const char* text = "left over words fill a line and more words follow";
    struct Box {
        float bottom, top;
        uint8_t alignment;
        GFXColor color;
        uint16_t cursor;
    };
    ASSERT_TRUE(device->Draw2DBegin());
    for (const Box& box : {Box{0.38f, 0.98f, 0, GFXColor(128, 128, 128, 255), 0xFFFF},
                           Box{-0.3f, 0.3f, 2, GFXColor(128, 128, 0, 255), 5},
                           Box{-0.98f, -0.38f, 3, GFXColor(0, 128, 128, 255), 0xFFFF}}) {
        SCOPED_TRACE(int(box.alignment));
        EXPECT_TRUE(device->Draw2DText(Vector2(-0.9f, box.bottom), Vector2(0.9f, box.top), 0, text, font, 0,
                                       box.color, box.color, 0, false, 0.2f, box.alignment, 4, false, 0.05f, 0.02f,
                                       box.cursor, GFXColor(128, 0, 0, 255), 0, 0, 0, 0, 0, 0, false));
    }
    device->Draw2DEnd();
    Golden("2d_text", 4);
}

}  // namespace
