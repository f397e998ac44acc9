// Polygon trail drawing on the recording GL table: segment colours over the
// life, narrowing, strips and breaks, the texture seam of a wrapped ring, the
// trail buffer as a ring, and trails longer than the buffer or with more
// breaks than one lock holds.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "EngineCore/LowLevel/Core/Matrix44.h"
#include "EngineCore/LowLevel/Graphics/GFXDeviceContextTestSupport.h"
#include "EngineCore/LowLevel/Graphics/GFXPolygonTrail.h"
#include "EngineCore/LowLevel/Graphics/GFXPolygonTrailInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "Support/LogLines.h"

using namespace TarvexTest;
using Tarvex::EngineCore::GFXPolygonTrail;
using Tarvex::EngineCore::GFXPolygonTrailInstance;
using Tarvex::EngineCore::GFXVertexBuffer;
using Tarvex::EngineCore::Matrix44;
using Tarvex::EngineCore::Vector3;
using Tarvex::Testing::LogLines;
using Segment = GFXPolygonTrailInstance::Segment;

namespace {

// A ring of `n` segments across x = i, from (i, 0, 0) to (i, 2, 0).
std::vector<Segment> Ring(uint32_t n, float age = 0.0f) {
    std::vector<Segment> ring(n);
    for (uint32_t i = 0; i < n; ++i) ring[i] = Segment{false, age, {Vector3(float(i), 0, 0), Vector3(float(i), 2, 0)}};
    return ring;
}

class GFXDeviceTrailsTest : public GFXDeviceContextTest {
protected:
    void SetUp() override {
        GFXDeviceContextTest::SetUp();
        Tarvex::EngineCore::pCurrentGFXDeviceContext = &context;
        ASSERT_TRUE(device.CreateTrailBuffer(2048));
        ASSERT_TRUE(GFXPolygonTrail::Create(&trail));
        trail->SetSegmentLifeTime(1.0f);
        Matrix44 identity;
        device.SetViewMatrix(&identity);
        device.SetModelMatrix(&identity, &identity);
        device.DrawTrailBegin();
    }
    void TearDown() override {
        device.DrawTrailEnd();
        device.DestroyTrailBuffer();
        trail->Release();
        GFXDeviceContextTest::TearDown();
    }
    GFXVertexBuffer* Buffer() { return device.GetDynamicBuffer(GFXDevice::kBufferTrail).buffer; }
    const uint8_t* At(uint32_t vertex, GFXVertexBuffer::Component c) {
        GFXVertexBuffer* vb = Buffer();
        return vb->GetSystemData() + vertex * vb->GetStride() + vb->GetOffset(c);
    }
    Vector3 Position(uint32_t vertex) {
        Vector3 v;
        std::memcpy(&v, At(vertex, GFXVertexBuffer::kPosition), 12);
        return v;
    }
    std::vector<int> Color(uint32_t vertex) {
        const uint8_t* c = At(vertex, GFXVertexBuffer::kColor);
        return {c[0], c[1], c[2], c[3]};
    }
    float V(uint32_t vertex) {
        float uv[2];
        std::memcpy(uv, At(vertex, GFXVertexBuffer::kTexCoord0), 8);
        return uv[1];
    }
    uint32_t First() { return device.GetDynamicBuffer(GFXDevice::kBufferTrail).first; }
    uint32_t Append() { return device.GetDynamicBuffer(GFXDevice::kBufferTrail).end; }
    Calls Draw(const std::vector<Segment>& ring, uint32_t first, uint32_t count, float opacity = 1.0f) {
        GLRecorder::ClearCalls();
        EXPECT_TRUE(device.DrawTrailRing(*trail, ring.data(), uint32_t(ring.size()), first, count, opacity));
        return GLRecorder::CallsNamed({"glDrawArrays"});
    }
    Calls Draw(const std::vector<Segment>& ring) { return Draw(ring, 0, uint32_t(ring.size())); }
    static GLCall Strip(uint32_t first, uint32_t count) { return {"glDrawArrays", {GL_TRIANGLE_STRIP, double(first), double(count)}}; }

    GFXPolygonTrail* trail = nullptr;
};

TEST_F(GFXDeviceTrailsTest, ColoursOverTheLife) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float m = 128.0f * (1.0f / 255.0f);
    const struct {
        uint32_t start, middle, end;
        float middleTime;  // fraction, stored x 255 truncated
        float life, age, opacity;
        std::vector<int> rgba;
    } cases[] = {
        // Opaque red, green and blue keys with middle time 128, in single precision.
        {0xFF0000FFu, 0x00FF00FFu, 0x0000FFFFu, 128.5f / 255.0f, 1.0f, 0.0f, 1.0f, {255, 0, 0, 255}},
        {0xFF0000FFu, 0x00FF00FFu, 0x0000FFFFu, 128.5f / 255.0f, 1.0f, m / 2, 1.0f, {127, 127, 0, 254}},
        {0xFF0000FFu, 0x00FF00FFu, 0x0000FFFFu, 128.5f / 255.0f, 1.0f, m, 1.0f, {0, 255, 0, 255}},
        {0xFF0000FFu, 0x00FF00FFu, 0x0000FFFFu, 128.5f / 255.0f, 1.0f, 1.0f, 1.0f, {0, 0, 252, 252}},
        {0xFF0000FFu, 0x00FF00FFu, 0x0000FFFFu, 128.5f / 255.0f, 1.0f, 5.0f, 1.0f, {0, 0, 252, 252}},
        // Opacity scales the alpha: 0 gives 0, past 1 saturates, NaN gives 0
        // (a flat 128 comes out 127: the two truncating steps).
        {0x808080FFu, 0x808080FFu, 0x808080FFu, 0.5f, 1.0f, 0.25f, 0.0f, {127, 127, 127, 0}},
        {0x80808080u, 0x80808080u, 0x80808080u, 0.5f, 1.0f, 0.25f, 3.0f, {127, 127, 127, 255}},
        {0x808080FFu, 0x808080FFu, 0x808080FFu, 0.5f, 1.0f, 0.25f, nan, {127, 127, 127, 0}},
        // Life 0 ages every segment fully; with middle time 255 that is the end colour.
        {0xFF0000FFu, 0x00FF00FFu, 0x0000FF40u, 1.0f, 0.0f, 0.0f, 1.0f, {0, 0, 255, 64}},
        {0xFF0000FFu, 0x00FF00FFu, 0x0000FF40u, 1.0f, 1.0f, 1.0f, 1.0f, {0, 0, 255, 64}},
        {0xFF0000FFu, 0x00FF00FFu, 0x0000FF40u, 1.0f, 1.0f, nan, 1.0f, {0, 0, 255, 64}},
        // Middle time 0: from the middle colour straight towards the end.
        {0xFF0000FFu, 0x00FF00FFu, 0x0000FFFFu, 0.0f, 1.0f, 0.0f, 1.0f, {0, 255, 0, 255}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.start << " " << c.end << std::dec << " age " << c.age
                                        << " life " << c.life << " opacity " << c.opacity);
        trail->SetSegmentStartColor(GFXColor(c.start));
        trail->SetSegmentMiddleColor(GFXColor(c.middle));
        trail->SetSegmentEndColor(GFXColor(c.end));
        trail->SetSegmentMiddleTime(c.middleTime);
        trail->SetSegmentLifeTime(c.life);
        // One segment writes its pair and draws nothing.
        EXPECT_TRUE(Draw(Ring(1, c.age), 0, 1, c.opacity).empty());
        EXPECT_EQ(Color(First()), c.rgba);
        EXPECT_EQ(Color(First() + 1), c.rgba);
    }
}

TEST_F(GFXDeviceTrailsTest, NarrowingTowardsTheEndOfLife) {
    const struct {
        float spacing, age;
        float y0, y1;
    } cases[] = {{1.0f, 1.0f, 0, 2}, {0.0f, 1.0f, 1, 1}, {0.0f, 0.0f, 0, 2}, {0.0f, 0.5f, 0.5f, 1.5f},
                 {0.5f, 1.0f, 0.5f, 1.5f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.spacing << " " << c.age);
        trail->SetSegmentEndSpacing(c.spacing);
        Draw(Ring(1, c.age));
        EXPECT_NEAR(Position(First()).y, c.y0, 1e-6f);
        EXPECT_NEAR(Position(First() + 1).y, c.y1, 1e-6f);
    }
}

TEST_F(GFXDeviceTrailsTest, StripsBreaksAndTheTextureAlongTheTrail) {
    std::vector<Segment> ring = Ring(4);
    EXPECT_EQ(Draw(ring), (Calls{Strip(0, 8)}));
    EXPECT_EQ(Append(), 8u);
    // Without wrapping V runs over the trail once: n / count.
    for (uint32_t k = 0; k < 8; ++k) EXPECT_FLOAT_EQ(V(k), float(k / 2) / 4.0f);
    // A pause marks segment 1: two strips, no triangle bridging the gap.
    ring[1].bBreak = true;
    EXPECT_EQ(Draw(ring), (Calls{Strip(8, 4), Strip(12, 4)}));
    // A break on the last segment: one strip.
    ring[1].bBreak = false;
    ring[3].bBreak = true;
    EXPECT_EQ(Draw(ring), (Calls{Strip(16, 8)}));
    // Blending follows the trail.
    trail->SetUseAdditiveBlending(true);
    Draw(ring);
    EXPECT_EQ(context.blendDstFactor, uint32_t(GFXDeviceContext::kBlendOne));
    trail->SetUseAdditiveBlending(false);
    Draw(ring);
    EXPECT_EQ(context.blendDstFactor, uint32_t(GFXDeviceContext::kBlendInvSrcAlpha));
}

TEST_F(GFXDeviceTrailsTest, AWrappedRingClosesTheTextureAtTheSeam) {
    trail->SetUseTextureWrapping(true);
    const std::vector<Segment> ring = Ring(4);
    // Records 2, 3, then the seam (record 0 with V = 1), then 0 (V = 0) and 1.
    EXPECT_EQ(Draw(ring, 2, 4), (Calls{Strip(0, 10)}));
    const float vs[10] = {0.5f, 0.5f, 0.75f, 0.75f, 1, 1, 0, 0, 0.25f, 0.25f};
    for (uint32_t k = 0; k < 10; ++k) EXPECT_FLOAT_EQ(V(k), vs[k]) << k;
    EXPECT_EQ(Position(4).x, 0.0f);
    EXPECT_EQ(Position(4).x, Position(6).x);
    EXPECT_EQ(Position(5).y, Position(7).y);
    // A ring that does not wrap has no seam pair.
    EXPECT_EQ(Draw(ring, 0, 4), (Calls{Strip(10, 8)}));
}

TEST_F(GFXDeviceTrailsTest, TheBufferIsARing) {
    EXPECT_EQ(Draw(Ring(10)), (Calls{Strip(0, 20)}));
    // 2 x 1012 + 2 + 20 = 2046 fits behind; 2 x 1013 + 2 + 20 = 2048 restarts.
    EXPECT_EQ(Draw(Ring(1012)), (Calls{Strip(20, 2024)}));
    EXPECT_EQ(Draw(Ring(10)), (Calls{Strip(0, 20)}));
    EXPECT_EQ(Draw(Ring(1013)), (Calls{Strip(0, 2026)}));
    // A trail of one segment leaves the append position where it was.
    Draw(Ring(1));
    EXPECT_EQ(Append(), 2026u);
}

TEST_F(GFXDeviceTrailsTest, LongTrailsAndManyBreaksGoInPieces) {
    // 1,500 segments with 400 breaks: past the buffer and past one lock's
    // break list. Every strip is drawn, in order, and the pieces repeat the
    // pair they cut through, so the triangles are those of the whole trail.
    std::vector<Segment> ring = Ring(1500);
    std::vector<uint32_t> runs;  // pairs per strip
    uint32_t run = 0, breaks = 0;
    for (uint32_t i = 0; i < ring.size(); ++i) {
        const uint32_t k = i % 15;
        ring[i].bBreak = k == 0 || k == 4 || k == 8 || k == 11;
        ++run;
        if (ring[i].bBreak) runs.push_back(run), run = 0, ++breaks;
    }
    if (run) runs.push_back(run);
    ASSERT_EQ(breaks, 400u);
    uint32_t expectedTriangles = 0;
    for (uint32_t r : runs) expectedTriangles += 2 * r - 2;

    const Calls draws = Draw(ring);
    uint32_t triangles = 0;
    for (const GLCall& d : draws) {
        ASSERT_EQ(d.args[0], double(GL_TRIANGLE_STRIP));
        ASSERT_LE(d.args[1] + d.args[2], 2048.0);
        if (d.args[2] > 2) triangles += uint32_t(d.args[2]) - 2;
    }
    EXPECT_EQ(triangles, expectedTriangles);
    EXPECT_GE(draws.size(), runs.size());

    // No breaks: 1,500 segments in two pieces sharing a pair.
    for (Segment& s : ring) s.bBreak = false;
    const Calls whole = Draw(ring);
    ASSERT_EQ(whole.size(), 2u);
    EXPECT_EQ(whole[0], Strip(0, 2048));
    EXPECT_EQ(whole[1], Strip(0, 2 * 1500 - 2048 + 2));
    // The second piece starts with the last pair of the first.
    EXPECT_EQ(Position(0).x, 1023.0f);
    EXPECT_EQ(Position(2).x, 1024.0f);
}

TEST_F(GFXDeviceTrailsTest, NothingToDrawAndBadRings) {
    const std::vector<Segment> ring = Ring(4);
    EXPECT_TRUE(Draw(ring, 0, 0).empty());
    EXPECT_TRUE(device.DrawTrail(nullptr, 1.0f));
    GFXPolygonTrailInstance empty;
    EXPECT_TRUE(device.DrawTrail(&empty, 1.0f));
    LogLines log;
    EXPECT_TRUE(Draw(ring, 4, 1).empty());
    EXPECT_TRUE(Draw(ring, 0, 5).empty());
    EXPECT_EQ(log.Count("inconsistent"), 2);
    device.DestroyTrailBuffer();
    EXPECT_TRUE(Draw(ring).empty());
    EXPECT_TRUE(Draw(ring).empty());
    EXPECT_EQ(log.Count("trail buffer"), 1);
}

}  // namespace
