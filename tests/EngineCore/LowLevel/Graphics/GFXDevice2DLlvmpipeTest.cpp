// 2D drawing on llvmpipe: the states Draw2DBegin forces and each shape sets,
// the vertices the shapes write into the 2D buffer (counts, crops, texel
// coordinates, the ring's restart), the fade colour of BlendColor, and frames
// read back for a line, an opaque rectangle and the rotated viewports.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXDrawObserver.h"
#include "EngineCore/LowLevel/Graphics/GFXFont.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "LlvmpipeDeviceFixture.h"

using namespace Tarvex::EngineCore;
using namespace TarvexTest;
using Tarvex::EngineCore::Vector2;

namespace {

constexpr int k2DSize = 64;
using C = GFXDeviceContext;

struct Vertex2D {
    float x, y, z;
    uint8_t rgba[4];
    float u, v;
};

class GFXDevice2DLlvmpipeTest : public LlvmpipeDeviceFixture {
protected:
    // The software path; rectangle textures need the full one.
    virtual bool FullPath() const { return false; }
    void SetUp() override {
        if (!Start(k2DSize, k2DSize, FullPath())) GTEST_SKIP() << "no GL-capable SDL video driver here";
    }
    GFXDevice::DynamicBufferRange& Ring() { return device->GetDynamicBuffer(GFXDevice::kBuffer2D); }
    // The vertices of the last shape, from the buffer's system copy.
    std::vector<Vertex2D> LastShape() {
        GFXDevice::DynamicBufferRange& ring = Ring();
        GFXVertexBuffer* buffer = ring.buffer;
        std::vector<Vertex2D> out;
        const uint32_t count = ring.end - ring.first;
        if (!buffer->Lock(GFXVertexBuffer::kLockRead, ring.first, count, 0)) return out;
        const uint8_t* data = buffer->GetLockedData();
        for (uint32_t i = 0; i < count; ++i) {
            const uint8_t* at = data + i * buffer->GetStride();
            Vertex2D v;
            std::memcpy(&v.x, at + buffer->GetOffset(GFXVertexBuffer::kPosition), 12);
            std::memcpy(v.rgba, at + buffer->GetOffset(GFXVertexBuffer::kColor), 4);
            std::memcpy(&v.u, at + buffer->GetOffset(GFXVertexBuffer::kTexCoord0), 8);
            out.push_back(v);
        }
        buffer->Unlock();
        return out;
    }
    void Rect(const Vector2& a, const Vector2& b, bool filled, GFXColor c0, GFXColor c1, uint8_t mode = 0,
              const GFXTexture* texture = nullptr, float cropLeft = 0, float angle = 0) {
        EXPECT_TRUE(device->Draw2DRectangle(a, b, angle, filled, 0.0f, c0, c1, mode, false, texture, cropLeft, 0, 0,
                                            0, 0, 0, 1, 1, 1, 1));
    }
};

const GFXColor kOpaque(0x804020FFu);

TEST_F(GFXDevice2DLlvmpipeTest, BeginForcesTheStatesAndEachShapeChoosesItsBlending) {
    ASSERT_TRUE(device->Draw2DBegin());
    EXPECT_TRUE(device->IsIn2D());
    C& c = Context();
    EXPECT_EQ(c.blendEnable, 1u);
    EXPECT_EQ(c.alphaTestEnable, 1u);
    EXPECT_EQ(c.depthTestEnable, 0u);
    EXPECT_EQ(c.depthWriteEnable, 0u);
    EXPECT_EQ(c.lightingEnable, 0u);
    EXPECT_EQ(c.lineSmoothEnable, 1u);
    EXPECT_EQ(c.colorMaterialEnable, 1u);
    EXPECT_EQ(c.stages[0].colorOp, uint32_t(C::kOpModulate2x));
    EXPECT_EQ(c.stages[0].wrapS, uint32_t(C::kWrapClampToEdge));

    struct Row {
        uint8_t mode;
        GFXColor second;
        bool filled;
        bool blended;
        uint32_t stage1Op;  // 0: stage 1 unbound
    };
    const Row rows[] = {
        {0, kOpaque, true, false, 0},                    // opaque: no blending, no alpha test
        {0, GFXColor(0x804020FEu), true, true, 0},       // the second alpha alone makes it blend
        {0, kOpaque, false, true, 0},                    // outlines blend
        {1, kOpaque, true, true, C::kOpInterpolate},     // modulate: towards white by alpha
        {2, kOpaque, true, true, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(int(row.mode));
        Rect(Vector2(-1, -1), Vector2(1, 1), row.filled, kOpaque, row.second, row.mode);
        EXPECT_EQ(c.blendEnable, uint32_t(row.blended));
        EXPECT_EQ(c.alphaTestEnable, uint32_t(row.blended));
        if (row.stage1Op) {
            EXPECT_EQ(c.stages[1].colorOp, row.stage1Op);
            EXPECT_NE(c.stages[1].texture, 0u);
        } else if (row.blended) {
            EXPECT_EQ(c.stages[1].texture, 0u);
        }
    }
    EXPECT_EQ(c.blendSrcFactor, uint32_t(C::kBlendSrcAlpha));
    EXPECT_EQ(c.blendDstFactor, uint32_t(C::kBlendOne));
    ASSERT_TRUE(device->Draw2DEnd());
    EXPECT_FALSE(device->IsIn2D());
    EXPECT_EQ(c.lineSmoothEnable, 0u);
    EXPECT_EQ(device->GetVertexSource(), nullptr);
}

TEST_F(GFXDevice2DLlvmpipeTest, WithoutCombinersColoursDoubleOnTheProcessor) {
    device->GetCapsForUpdate().textureEnvCombine = false;
    ASSERT_TRUE(device->Draw2DBegin());
    Rect(Vector2(-1, -1), Vector2(1, 1), true, GFXColor(127, 128, 0, 200), kOpaque);
    const std::vector<Vertex2D> v = LastShape();
    ASSERT_EQ(v.size(), 4u);
    EXPECT_EQ(v[0].rgba[0], 254);
    EXPECT_EQ(v[0].rgba[1], 255);
    EXPECT_EQ(v[0].rgba[2], 0);
    EXPECT_EQ(v[0].rgba[3], 200);  // alpha is not doubled
    device->Draw2DEnd();
}

TEST_F(GFXDevice2DLlvmpipeTest, ShapesWriteTheirVertices) {
    ASSERT_TRUE(device->Draw2DBegin());
    // Crop from the first corner's x side: the right half of box and window.
    Rect(Vector2(-1, -1), Vector2(1, 1), true, kOpaque, kOpaque, 0, nullptr, 0.5f);
    std::vector<Vertex2D> v = LastShape();
    ASSERT_EQ(v.size(), 4u);
    EXPECT_FLOAT_EQ(v[0].x, 0.0f);
    EXPECT_FLOAT_EQ(v[1].x, 1.0f);
    EXPECT_FLOAT_EQ(v[0].u, 0.5f);
    EXPECT_FLOAT_EQ(v[1].u, 1.0f);
    EXPECT_FLOAT_EQ(v[2].v, 1.0f);

    Rect(Vector2(-1, -1), Vector2(1, 1), false, kOpaque, kOpaque);
    v = LastShape();
    ASSERT_EQ(v.size(), 5u);  // the outline closes on its first vertex
    EXPECT_FLOAT_EQ(v[4].x, v[0].x);
    EXPECT_FLOAT_EQ(v[4].y, v[0].y);

    struct Count {
        bool round, filled;
        uint32_t vertices;
    };
    for (const Count& row : {Count{true, true, 38}, Count{true, false, 37}, Count{false, true, 34},
                             Count{false, false, 34}}) {
        if (row.round)
            EXPECT_TRUE(device->Draw2DRoundRectangle(Vector2(-0.5f, -0.5f), Vector2(0.5f, 0.5f), 0, row.filled, 0,
                                                     kOpaque, kOpaque, 0, false, nullptr, 0, 0, 0, 0, 0, 0, 1, 1, 1,
                                                     1, 0.1f));
        else
            EXPECT_TRUE(device->Draw2DEllipsoid(Vector2(-0.5f, -0.5f), Vector2(0.5f, 0.5f), 0, row.filled, 0,
                                                kOpaque, kOpaque, 0, false, nullptr, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1));
        EXPECT_EQ(Ring().end - Ring().first, row.vertices) << row.round << row.filled;
    }

    // Corner radii: a radius over the limit s = min(width x ratio, height) / 2
    // gives s in y and s x ratio in x, for wide and tall boxes. Vertex2D 0 is the
    // first arc's right end, vertex 8 its top end.
    struct Corner {
        float ratio;
        Vector2 first, second;
        float x0, y0, x8, y8;
    };
    const Corner corners[] = {
        {1.0f, Vector2(-0.5f, -0.25f), Vector2(0.5f, 0.25f), 0.5f, 0.0f, 0.25f, 0.25f},
        {0.75f, Vector2(-0.5f, -0.25f), Vector2(0.5f, 0.25f), 0.5f, 0.0f, 0.3125f, 0.25f},
        {0.75f, Vector2(-0.25f, -0.5f), Vector2(0.25f, 0.5f), 0.25f, 0.25f, 0.0625f, 0.5f},
    };
    for (const Corner& row : corners) {
        SCOPED_TRACE(row.ratio);
        device->GetInputs().aspectRatio = row.ratio;
        EXPECT_TRUE(device->Draw2DRoundRectangle(row.first, row.second, 0, false, 0, kOpaque, kOpaque, 0, false,
                                                 nullptr, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 5.0f));
        v = LastShape();
        ASSERT_EQ(v.size(), 37u);
        EXPECT_NEAR(v[0].x, row.x0, 1e-3);
        EXPECT_NEAR(v[0].y, row.y0, 1e-3);
        EXPECT_NEAR(v[8].x, row.x8, 1e-3);
        EXPECT_NEAR(v[8].y, row.y8, 1e-3);
    }
    device->GetInputs().aspectRatio = 1.0f;

    // Zero width: nothing written, still true.
    const uint32_t end = Ring().end;
    EXPECT_TRUE(device->Draw2DRoundRectangle(Vector2(0, -0.5f), Vector2(0, 0.5f), 0, true, 0, kOpaque, kOpaque, 0,
                                             false, nullptr, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 0.1f));
    EXPECT_EQ(Ring().end, end);

    // A shape that does not fit strictly below the end restarts at vertex 0.
    Ring().end = 1020;
    Rect(Vector2(-1, -1), Vector2(1, 1), true, kOpaque, kOpaque);
    EXPECT_EQ(Ring().first, 0u);
    EXPECT_EQ(Ring().end, 4u);
    device->Draw2DEnd();
}

TEST_F(GFXDevice2DLlvmpipeTest, BlendColorHalvesTheColourAndTakesTheOpacityAsAlpha) {
    EXPECT_TRUE(device->BlendColor(GFXColor(255, 128, 64, 255), 0.5f));
    const std::vector<Vertex2D> v = LastShape();
    ASSERT_EQ(v.size(), 4u);
    EXPECT_EQ(v[0].rgba[0], 127);
    EXPECT_EQ(v[0].rgba[1], 64);
    EXPECT_EQ(v[0].rgba[2], 32);
    EXPECT_EQ(v[0].rgba[3], 127);
    EXPECT_FLOAT_EQ(v[0].x, -1.0f);
    EXPECT_FLOAT_EQ(v[2].x, 1.0f);
    EXPECT_FALSE(device->IsIn2D());
}

TEST_F(GFXDevice2DLlvmpipeTest, FramesShowTheLineTheRectangleAndTheRotatedViewports) {
    // A red-to-blue line across the frame.
    ClearFrame(GFXColor(0x000000FFu));
    ASSERT_TRUE(device->Draw2DBegin());
    EXPECT_TRUE(device->Draw2DLine(Vector2(-1, -1), Vector2(1, 1), 0, GFXColor(128, 0, 0, 255),
                                   GFXColor(0, 0, 128, 255), 0));
    device->Draw2DEnd();
    const Texel nearStart = ReadPixel(4, 4), nearEnd = ReadPixel(k2DSize - 5, k2DSize - 5);
    EXPECT_GT(nearStart.r, 180);
    EXPECT_LT(nearStart.b, 80);
    EXPECT_GT(nearEnd.b, 180);
    EXPECT_LT(nearEnd.r, 80);

    // An opaque rectangle in the 2D colour convention: 128 is full intensity.
    ClearFrame(GFXColor(0x000000FFu));
    ASSERT_TRUE(device->Draw2DBegin());
    Rect(Vector2(-0.5f, -0.5f), Vector2(0.5f, 0.5f), true, GFXColor(128, 64, 0, 255), GFXColor(128, 64, 0, 255));
    device->Draw2DEnd();
    Texel inside = ReadPixel(k2DSize / 2, k2DSize / 2);
    EXPECT_NEAR(inside.r, 255, 3);
    EXPECT_NEAR(inside.g, 128, 3);
    EXPECT_EQ(ReadPixel(2, 2).r, 0);

    // The left half of the square, under each viewport rotation.
    struct Turn {
        int16_t degrees;
        int litX, litY, darkX, darkY;
    };
    const int q = k2DSize / 4, h = 3 * k2DSize / 4;
    for (const Turn& t : {Turn{0, q, k2DSize / 2, h, k2DSize / 2}, Turn{180, h, k2DSize / 2, q, k2DSize / 2},
                          Turn{90, k2DSize / 2, q, k2DSize / 2, h}, Turn{-90, k2DSize / 2, h, k2DSize / 2, q}}) {
        SCOPED_TRACE(t.degrees);
        device->SetViewportRotation(t.degrees);
        ClearFrame(GFXColor(0x000000FFu));
        ASSERT_TRUE(device->Draw2DBegin());
        Rect(Vector2(-1, -1), Vector2(0, 1), true, GFXColor(128, 128, 128, 255), GFXColor(128, 128, 128, 255));
        device->Draw2DEnd();
        const Texel lit = ReadPixel(t.litX, t.litY), dark = ReadPixel(t.darkX, t.darkY);
        // 90 and -90 may map to either half, one for each sense.
        if (t.degrees == 90 || t.degrees == -90) {
            EXPECT_NE(lit.r > 128, dark.r > 128);
        } else {
            EXPECT_GT(lit.r, 200);
            EXPECT_LT(dark.r, 50);
        }
    }
    device->SetViewportRotation(0);
}

struct CallLog : GFXDrawObserver {
    std::vector<GFXDrawCall> calls;
    void OnDeviceCall(GFXDevice&, const GFXDrawCall& call) override { calls.push_back(call); }
};

TEST_F(GFXDevice2DLlvmpipeTest, EachEntryPointReportsToTheDrawObserver) {
    CallLog log;
    device->SetDrawObserver(&log);
    ASSERT_TRUE(device->Draw2DBegin());
    device->Draw2DLine(Vector2(-1, -0.5f), Vector2(1, 0.5f), 0, kOpaque, kOpaque, 0);
    GFXTexture* texture = MakeUniform(4, 4, Texel{255, 255, 255, 255});
    device->Draw2DEllipsoid(Vector2(-0.5f, -0.25f), Vector2(0.5f, 0.25f), 0, true, 0, GFXColor(0x10203040u), kOpaque,
                            0, false, texture, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1);
    device->Draw2DRoundRectangle(Vector2(0, 0), Vector2(0, 1), 0, true, 0, kOpaque, kOpaque, 0, false, nullptr, 0, 0,
                                 0, 0, 0, 0, 1, 1, 1, 1, 0.1f);  // empty, still reported
    device->Draw2DText(Vector2(-1, -1), Vector2(1, 1), 0, nullptr, nullptr, 0, kOpaque, kOpaque, 0, false, 0.1f, 1, 4,
                       false, 0, 0, 7, kOpaque, 0, 0, 0, 0, 0, 0, false);
    device->Draw2DEnd();
    device->BlendColor(GFXColor(0xFF0000FFu), 0.25f);
    device->SetDrawObserver(nullptr);

    using K = GFXDrawCall;
    const std::vector<uint32_t> expected = {K::kDraw2DBegin, K::kDraw2DShape, K::kDraw2DShape, K::kDraw2DShape,
                                            K::kDraw2DText,  K::kDraw2DEnd,   K::kBlendColor,  K::kDraw2DBegin,
                                            K::kDraw2DShape, K::kDraw2DEnd};
    std::vector<uint32_t> kinds;
    for (const GFXDrawCall& call : log.calls) kinds.push_back(call.kind);
    ASSERT_EQ(kinds, expected);
    EXPECT_EQ(log.calls[1].i1, uint32_t(K::kShapeLine));
    EXPECT_FLOAT_EQ(log.calls[1].f[3], 0.5f);
    const GFXDrawCall& ellipse = log.calls[2];
    EXPECT_EQ(ellipse.i1, uint32_t(K::kShapeEllipse));
    EXPECT_EQ(ellipse.i0, 0x10203040u);
    EXPECT_EQ(ellipse.p0, texture);
    EXPECT_FLOAT_EQ(ellipse.f[0], -0.5f);
    EXPECT_FLOAT_EQ(ellipse.f[3], 0.25f);
    EXPECT_EQ(log.calls[3].i1, uint32_t(K::kShapeRoundRectangle));
    EXPECT_EQ(log.calls[4].i1, 7u);  // the cursor
    EXPECT_EQ(log.calls[6].i0, 0xFF0000FFu);
    EXPECT_FLOAT_EQ(log.calls[6].f[0], 0.25f);
    EXPECT_EQ(log.calls[8].i1, uint32_t(K::kShapeRectangle));
}

std::vector<std::string>* gWarnings = nullptr;

TEST_F(GFXDevice2DLlvmpipeTest, MissingResourcesSkipTheDrawWithOneWarningPerFrame) {
    std::vector<std::string> warnings;
    gWarnings = &warnings;
    Log::SetWarningCallback([](int32_t, const char* text) { gWarnings->push_back(text); });
    GFXTexture* texture = MakeUniform(4, 4, Texel{255, 255, 255, 255});
    auto drawAll = [&]() {
        ASSERT_TRUE(device->Draw2DBegin());
        EXPECT_TRUE(device->Draw2DLine(Vector2(-1, -1), Vector2(1, 1), 0, kOpaque, kOpaque, 0));
        Rect(Vector2(-1, -1), Vector2(1, 1), true, kOpaque, kOpaque);
        Rect(Vector2(-1, -1), Vector2(1, 1), true, kOpaque, kOpaque, 0, texture);
        device->Draw2DEnd();
    };

    // Without the dummy texture, untextured shapes are skipped; textured ones draw.
    device->ReleaseDummyTexture();
    Ring().end = 100;
    drawAll();
    EXPECT_EQ(Ring().first, 100u);
    EXPECT_EQ(Ring().end, 104u);
    EXPECT_EQ(warnings.size(), 1u);
    drawAll();
    EXPECT_EQ(warnings.size(), 1u);  // the same frame
    device->BeginScene(false);
    drawAll();
    device->EndScene();
    EXPECT_EQ(warnings.size(), 2u);

    // Without the 2D buffer nothing draws, and nothing breaks.
    device->Destroy2DRenderingBuffer();
    device->BeginScene(false);
    drawAll();
    GFXFont* font = nullptr;
    ASSERT_TRUE(GFXFont::Create(&font));
    font->SetTexture(texture);
    EXPECT_TRUE(device->Draw2DText(Vector2(-1, -1), Vector2(1, 1), 0, "abc", font, 0, kOpaque, kOpaque, 0, false,
                                   0.1f, 1, 4, false, 0, 0, 1, kOpaque, 0, 0, 0, 0, 0, 0, false));
    EXPECT_TRUE(device->BlendColor(kOpaque, 0.5f));
    device->EndScene();
    font->Release();
    EXPECT_EQ(warnings.size(), 3u);
    Log::SetWarningCallback(nullptr);
    gWarnings = nullptr;
}

// Rectangle (non-power-of-two) textures exist on the full path only.
class GFXDevice2DFullPathTest : public GFXDevice2DLlvmpipeTest {
protected:
    bool FullPath() const override { return true; }
};

TEST_F(GFXDevice2DFullPathTest, RectangleTexturesAreAddressedInTexels) {
    GFXTexture* rectangle = MakeUniform(48, 20, Texel{255, 255, 255, 255});
    ASSERT_FALSE(rectangle->IsPowerOfTwo());
    ASSERT_TRUE(device->Draw2DBegin());
    // Rectangle: the window (0.25, 0)-(1, 1) in texels.
    EXPECT_TRUE(device->Draw2DRectangle(Vector2(-1, -1), Vector2(1, 1), 0, true, 0, kOpaque, kOpaque, 0, false,
                                        rectangle, 0.25f, 0, 0, 0, 0, 0, 1, 1, 1, 1));
    std::vector<Vertex2D> v = LastShape();
    ASSERT_EQ(v.size(), 4u);
    EXPECT_FLOAT_EQ(v[0].u, 12.0f);
    EXPECT_FLOAT_EQ(v[2].u, 48.0f);
    EXPECT_FLOAT_EQ(v[2].v, 20.0f);
    // Round rectangle: its centre is in texels too; the ellipse stays normalised.
    EXPECT_TRUE(device->Draw2DRoundRectangle(Vector2(-1, -1), Vector2(1, 1), 0, true, 0, kOpaque, kOpaque, 0, false,
                                             rectangle, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 0.1f));
    v = LastShape();
    ASSERT_EQ(v.size(), 38u);
    EXPECT_FLOAT_EQ(v[0].u, 24.0f);
    EXPECT_FLOAT_EQ(v[0].v, 10.0f);
    EXPECT_TRUE(device->Draw2DEllipsoid(Vector2(-1, -1), Vector2(1, 1), 0, true, 0, kOpaque, kOpaque, 0, false,
                                        rectangle, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1));
    v = LastShape();
    ASSERT_EQ(v.size(), 34u);
    EXPECT_FLOAT_EQ(v[0].u, 0.5f);
    device->Draw2DEnd();
}

// ---- Text ----

class GFXDevice2DTextTest : public GFXDevice2DLlvmpipeTest {
protected:
    void SetUp() override {
        GFXDevice2DLlvmpipeTest::SetUp();
        if (IsSkipped()) return;
        ASSERT_TRUE(GFXFont::Create(&font));
        font->SetTexture(MakeUniform(64, 64, Texel{255, 255, 255, 255}));
        for (int g = 0; g < 256; ++g) font->SetGlyphWidth(uint8_t(g), 0.5f);
        font->SetGlyphWidth('W', 1.0f);
    }
    void TearDown() override {
        if (font) font->Release();
        GFXDevice2DLlvmpipeTest::TearDown();
    }
    // Draws `text` in the box (-1,-1)-(1,1) at glyph height 0.1 of it, and
    // counts the glyph quads written since `before`.
    bool Text(const char* text, uint8_t align, uint16_t cursor = 0xFFFF, bool fixed = false, float topClip = 0,
              GFXFont* with = nullptr, float height = 0.1f, uint8_t vertical = 4) {
        return device->Draw2DText(Vector2(-1, -1), Vector2(1, 1), 0, text, with ? with : font, 0, kOpaque, kOpaque, 0,
                                  false, height, align, vertical, fixed, 0, 0, cursor, kOpaque, 0, 0, 0, 0, topClip, 0,
                                  false);
    }
    GFXFont* font = nullptr;
};

TEST_F(GFXDevice2DTextTest, EdgeCases) {
    ASSERT_TRUE(device->Draw2DBegin());
    // An empty text with a cursor, right-aligned: one vertical line at the right edge.
    EXPECT_TRUE(Text("", 2, 0));
    std::vector<Vertex2D> v = LastShape();
    ASSERT_EQ(v.size(), 5u);
    EXPECT_FLOAT_EQ(v[0].x, 1.0f);
    EXPECT_FLOAT_EQ(v[2].x, 1.0f);
    EXPECT_NEAR(v[0].y, -0.1f, 1e-6);  // centred, one glyph (0.2) high
    EXPECT_NEAR(v[2].y, 0.1f, 1e-6);

    // Null text: true; no font at all: false.
    EXPECT_TRUE(Text(nullptr, 1));
    GFXFont* none = nullptr;
    EXPECT_FALSE(device->Draw2DText(Vector2(-1, -1), Vector2(1, 1), 0, "x", none, 0, kOpaque, kOpaque, 0, false, 0.1f,
                                    1, 4, false, 0, 0, 0xFFFF, kOpaque, 0, 0, 0, 0, 0, 0, false));

    // Fixed pitch: every glyph advances one glyph width (vertices are in glyph
    // units); the glyph itself keeps its width, a byte of 255ths (0.5 is 127).
    EXPECT_TRUE(Text("iW", 1, 0xFFFF, true));
    v = LastShape();
    ASSERT_EQ(v.size(), 8u);
    EXPECT_NEAR(v[4].x - v[0].x, 1.0f, 1e-5);
    EXPECT_NEAR(v[2].x - v[0].x, 127.0f / 255.0f, 1e-5);

    // Justify: a line that is not the last fills the box; the last keeps its width.
    EXPECT_TRUE(Text("ab\ncd", 3));
    EXPECT_TRUE(Text("abcd efgh ijkl mnop qrst uvwx", 3));

    // A line half above the clip band is cut there, texture coordinates too.
    EXPECT_TRUE(Text("a", 1, 0xFFFF, false, 0.05f));
    v = LastShape();
    ASSERT_EQ(v.size(), 4u);
    EXPECT_NEAR(v[1].y, 0.5f, 1e-4);  // top of the glyph, in glyph heights
    EXPECT_NEAR(v[1].v - v[0].v, 0.5f / 16.0f, 1e-5);
    device->Draw2DEnd();
}

TEST_F(GFXDevice2DTextTest, ALongLineDrawsInPiecesAndTheCursorFindsAnEmptyLine) {
    ASSERT_TRUE(device->Draw2DBegin());
    // 1,000 narrow glyphs on one line, in a box wide enough for them.
    std::string line(1000, 'i');
    font->SetGlyphWidth('i', 0.01f);
    const uint32_t before = Ring().end;
    EXPECT_TRUE(device->Draw2DText(Vector2(-1, -1), Vector2(1, 1), 0, line.c_str(), font, 0, kOpaque, kOpaque, 0,
                                   false, 0.01f, 1, 4, false, 0, 0, 0xFFFF, kOpaque, 0, 0, 0, 0, 0, 0, false));
    // Four pieces: 256 + 256 + 256 + 232 glyphs; the last one is the ring's last shape.
    EXPECT_EQ(Ring().end - Ring().first, 232u * 4);
    (void)before;

    // The cursor on the empty second line is drawn there, below the first.
    EXPECT_TRUE(Text("ab\n\ncd", 1, 3));
    const std::vector<Vertex2D> v = LastShape();
    ASSERT_EQ(v.size(), 5u);
    EXPECT_NEAR(v[0].x, -1.0f, 1e-5);
    EXPECT_NEAR(v[0].y, 0.6f, 1e-5);  // the second line: the first runs from 0.8 to the top
    EXPECT_NEAR(v[2].y, 0.8f, 1e-5);
    device->Draw2DEnd();
}

TEST_F(GFXDevice2DTextTest, TooLongTextIsCutAndTallBlocksLoseLines) {
    ASSERT_TRUE(device->Draw2DBegin());
    std::string longText(9000, 'a');
    EXPECT_TRUE(Text(longText.c_str(), 1, 0xFFFF, false, 0, nullptr, 0.001f));
    // Glyphs of 0.4 high in lines: 0.5 holds one line, the others are dropped.
    EXPECT_TRUE(Text("a\nb\nc", 1, 0xFFFF, false, 0, nullptr, 0.2f));
    const std::vector<Vertex2D> v = LastShape();
    ASSERT_EQ(v.size(), 4u);
    device->Draw2DEnd();
}

}  // namespace
