// Curve drawing on the recording GL table: what draws nothing, the vertex
// count and sampling of each curve type, the colour and alpha gradient, the
// curve buffer as a ring, and curves longer than the buffer.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "EngineCore/LowLevel/Core/Matrix44.h"
#include "EngineCore/LowLevel/Graphics/GFXCurve.h"
#include "EngineCore/LowLevel/Graphics/GFXDeviceContextTestSupport.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

using namespace TarvexTest;
using Tarvex::EngineCore::Curve3;
using Tarvex::EngineCore::GFXCurve;
using Tarvex::EngineCore::GFXVertexBuffer;
using Tarvex::EngineCore::Matrix44;
using Tarvex::EngineCore::Vector3;

namespace {

// The x coordinate equals the point's index, so a vertex read back shows which point it came from;
// point 4 is (4, 1, -2). Colours are written as red, green, blue, alpha, so 0xFFFFFF00 is
// transparent white.
GFXCurve MakeCurve(Curve3::Type type, uint32_t points, uint32_t start = 0xFFFFFFFFu, uint32_t end = 0xFFFFFFFFu) {
    GFXCurve c;
    c.SetType(type);
    for (uint32_t i = 0; i < points; ++i) c.AddPoint(Vector3(float(i), float(i % 3), -float(i) * 0.5f));
    c.SetStartColor(GFXColor(start));
    c.SetEndColor(GFXColor(end));
    return c;
}

// Keeps a curve buffer of 1024 vertices and an open DrawCurveBegin section around each test.
// TearDown closes the section before it destroys the buffer.
class GFXDeviceCurvesTest : public GFXDeviceContextTest {
protected:
    void SetUp() override {
        GFXDeviceContextTest::SetUp();
        // Curve drawing goes through the current context, so the fixture's own is installed before
        // the device is used. The base TearDown clears the pointer again.
        Tarvex::EngineCore::pCurrentGFXDeviceContext = &context;
        ASSERT_TRUE(device.CreateCurveBuffer(1024));
        Matrix44 identity;
        device.SetViewMatrix(&identity);
        device.SetModelMatrix(&identity, &identity);
        ASSERT_TRUE(device.DrawCurveBegin());
    }
    void TearDown() override {
        device.DrawCurveEnd();
        device.DestroyCurveBuffer();
        GFXDeviceContextTest::TearDown();
    }
    // Finds a component in the buffer's system memory copy: vertex times stride plus the
    // component's offset. The pointer must not be kept beyond the buffer's lifetime.
    const uint8_t* At(uint32_t vertex, GFXVertexBuffer::Component c) {
        GFXVertexBuffer* vb = device.GetDynamicBuffer(GFXDevice::kBufferCurve).buffer;
        return vb->GetSystemData() + vertex * vb->GetStride() + vb->GetOffset(c);
    }
    Vector3 Position(uint32_t vertex) {
        Vector3 v;
        std::memcpy(&v, At(vertex, GFXVertexBuffer::kPosition), 12);
        return v;
    }
    // Colours are stored as bytes with red first and alpha last.
    int Alpha(uint32_t vertex) { return At(vertex, GFXVertexBuffer::kColor)[3]; }
    int Red(uint32_t vertex) { return At(vertex, GFXVertexBuffer::kColor)[0]; }
    // DrawCurve returns true even when it draws nothing, so the recorded draws, not the result,
    // tell whether anything was drawn.
    Calls Draw(const GFXCurve& curve, float alphaFactor = 1.0f, bool additive = false) {
        GLRecorder::ClearCalls();
        EXPECT_TRUE(device.DrawCurve(curve, additive, alphaFactor));
        return GLRecorder::CallsNamed({"glDrawArrays"});
    }
    uint32_t First() { return device.GetDynamicBuffer(GFXDevice::kBufferCurve).first; }
    static GLCall Strip(uint32_t first, uint32_t count) {
        return {"glDrawArrays", {GL_LINE_STRIP, double(first), double(count)}};
    }
};

// A poly-line uses its own points. The other known types take four steps per segment plus the
// final vertex, 4 * (n - 1) + 1: 2 points give 5, 3 give 9 and 10 give 37.
TEST_F(GFXDeviceCurvesTest, WhatDrawsAndHowManyVertices) {
    EXPECT_TRUE(device.IsInCurves());
    EXPECT_EQ(context.lineWidth, 1.0f);
    EXPECT_EQ(context.depthTestEnable, 1u);
    // Nothing is drawn when both end alphas are 0; an alpha of 1 at one end is enough to draw the
    // whole curve.
    const struct {
        Curve3::Type type;
        uint32_t points;
        uint32_t start, end;
        uint32_t vertices;  // 0: nothing drawn
    } cases[] = {
        {Curve3::kTypePolyLine, 1, 0xFFFFFFFFu, 0xFFFFFFFFu, 0},
        {Curve3::kTypeBezier, 1, 0xFFFFFFFFu, 0xFFFFFFFFu, 0},
        {Curve3::kTypePolyLine, 5, 0xFFFFFF00u, 0x00000000u, 0},  // both ends transparent
        {Curve3::kTypePolyLine, 5, 0xFFFFFF00u, 0x00000001u, 5},
        {Curve3::kTypeBSpline, 2, 0xFFFFFFFFu, 0xFFFFFFFFu, 5},
        {Curve3::kTypeBezier, 3, 0xFFFFFFFFu, 0xFFFFFFFFu, 9},
        {Curve3::kTypeCatmullRom, 10, 0xFFFFFFFFu, 0xFFFFFFFFu, 37},
        {Curve3::Type(7), 10, 0xFFFFFFFFu, 0xFFFFFFFFu, 0},  // unknown type
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.type) << " " << c.points);
        const Calls draws = Draw(MakeCurve(c.type, c.points, c.start, c.end));
        if (!c.vertices) {
            EXPECT_TRUE(draws.empty());
            continue;
        }
        ASSERT_EQ(draws.size(), 1u);
        EXPECT_EQ(draws[0], Strip(First(), c.vertices));
    }
}

TEST_F(GFXDeviceCurvesTest, SamplesPositionsAndGradient) {
    // A Bezier of 3 points: 9 vertices at t = 0, 1/9, ... 8/9.
    const GFXCurve bezier = MakeCurve(Curve3::kTypeBezier, 3);
    Draw(bezier);
    for (uint32_t i = 0; i < 9; ++i) {
        // The parameter is i divided by the vertex count, so the last sample is 8/9 and stops
        // short of the curve's end.
        const Vector3 want = bezier.Evaluate(float(i) / 9.0f), got = Position(First() + i);
        EXPECT_FLOAT_EQ(got.x, want.x) << i;
        EXPECT_FLOAT_EQ(got.y, want.y) << i;
        EXPECT_FLOAT_EQ(got.z, want.z) << i;
    }
    // A poly-line from opaque to transparent white: its own points, alphas
    // 255, 191, 127, 63 (one step short of the end); a factor of 0 keeps the
    // start alpha while the colour still runs.
    const GFXCurve line = MakeCurve(Curve3::kTypePolyLine, 4, 0xFFFFFFFFu, 0xFFFFFF00u);
    // Alpha falls by 255 / 4 * factor per vertex and is truncated: 255 - 63.75 = 191.25 gives 191.
    // A factor of 2 reaches 0 at the third vertex, and the fourth is clamped there instead of
    // wrapping.
    const struct {
        float factor;
        int alphas[4];
    } cases[] = {{1.0f, {255, 191, 127, 63}}, {0.0f, {255, 255, 255, 255}}, {2.0f, {255, 127, 0, 0}}};
    for (const auto& c : cases) {
        Draw(line, c.factor);
        for (uint32_t i = 0; i < 4; ++i) {
            EXPECT_EQ(Alpha(First() + i), c.alphas[i]) << c.factor << " " << i;
            EXPECT_EQ(Red(First() + i), 255) << i;
            EXPECT_EQ(Position(First() + i).x, float(i));
        }
    }
    Draw(line, 1.0f, true);
    EXPECT_EQ(context.blendDstFactor, uint32_t(GFXDeviceContext::kBlendOne));
    // Drawing again without the additive flag shows that the blend factor is set per draw and does
    // not stick.
    Draw(line, 1.0f, false);
    EXPECT_EQ(context.blendDstFactor, uint32_t(GFXDeviceContext::kBlendInvSrcAlpha));
}

TEST_F(GFXDeviceCurvesTest, TheRingAndLongCurvesInPieces) {
    // 1,000 vertices, then 24 more would reach the end exactly: they restart
    // at 0; 999 then fit behind them.
    EXPECT_EQ(Draw(MakeCurve(Curve3::kTypePolyLine, 1000)), (Calls{Strip(0, 1000)}));
    EXPECT_EQ(Draw(MakeCurve(Curve3::kTypePolyLine, 24)), (Calls{Strip(0, 24)}));
    // 24 + 999 = 1023 stays one below the buffer size, so this strip needs no restart.
    EXPECT_EQ(Draw(MakeCurve(Curve3::kTypePolyLine, 999)), (Calls{Strip(24, 999)}));
    // A Catmull-Rom of 400 points: 1,597 vertices in two strips sharing the
    // boundary vertex.
    const GFXCurve long_ = MakeCurve(Curve3::kTypeCatmullRom, 400);
    // The first strip holds vertices 0 to 1023. The second repeats vertex 1023 so that the line
    // has no gap, which makes 1597 - 1023 = 574 vertices.
    EXPECT_EQ(Draw(long_), (Calls{Strip(0, 1024), Strip(0, 1597 - 1023)}));
    // The second strip has overwritten the start of the buffer, so slot 0 now holds vertex 1023
    // and slot 573 the last one, 1596.
    const Vector3 boundary = long_.Evaluate(1023.0f / 1597.0f), got = Position(0);
    EXPECT_FLOAT_EQ(got.x, boundary.x);
    EXPECT_FLOAT_EQ(got.z, boundary.z);
    const Vector3 last = long_.Evaluate(1596.0f / 1597.0f), end = Position(1597 - 1023 - 1);
    EXPECT_FLOAT_EQ(end.x, last.x);
}

}  // namespace
