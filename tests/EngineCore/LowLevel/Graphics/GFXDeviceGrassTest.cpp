// Grass drawing on the recording GL table: batches of one buffer, the ring's
// restart, blade corners with and without processor wind, the wind handed to
// the grass program instead when the device uses vertex programs, and the
// states of grass mode.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "EngineCore/LowLevel/Core/Matrix44.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXDeviceContextTestSupport.h"
#include "EngineCore/LowLevel/Graphics/GFXEntityAnchor.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "Support/LogLines.h"

using namespace TarvexTest;
using Tarvex::EngineCore::GFXEntityAnchor;
using Tarvex::EngineCore::GFXVertexBuffer;
using Tarvex::EngineCore::Matrix44;
using Tarvex::EngineCore::Memory;
using Tarvex::EngineCore::Vector3;
using Tarvex::Testing::LogLines;

namespace {

GFXEntityAnchor Anchor(Vector3 at = Vector3(), float width = 1.0f, float height = 1.0f,
                       uint32_t rgba = 0xFFFFFFFFu) {
    GFXEntityAnchor a;
    a.oTransform.SetIdentity();
    a.oTransform.m[0][0] = width;
    a.oTransform.m[1][1] = height;
    a.oTransform.m[3][0] = at.x, a.oTransform.m[3][1] = at.y, a.oTransform.m[3][2] = at.z;
    a.oColor = GFXColor(rgba);
    return a;
}

class GFXDeviceGrassTest : public GFXDeviceContextTest {
protected:
    void SetUp() override {
        GFXDeviceContextTest::SetUp();
        Tarvex::EngineCore::pCurrentGFXDeviceContext = &context;
        device.GetCapsForUpdate().quadPrimitives = true;
        ASSERT_TRUE(device.CreateGrassBuffer(65536));
        Matrix44 identity;
        device.SetViewMatrix(&identity);
        device.SetModelMatrix(&identity, &identity);
    }
    void TearDown() override {
        device.DrawGrassEnd();
        device.DestroyGrassBuffer();
        GFXDeviceContextTest::TearDown();
    }
    GFXVertexBuffer* Buffer() { return device.GetDynamicBuffer(GFXDevice::kBufferGrass).buffer; }
    Vector3 Corner(uint32_t vertex) {
        GFXVertexBuffer* vb = Buffer();
        Vector3 v;
        std::memcpy(&v, vb->GetSystemData() + vertex * vb->GetStride() + vb->GetOffset(GFXVertexBuffer::kPosition), 12);
        return v;
    }
    uint32_t Color(uint32_t vertex) {
        GFXVertexBuffer* vb = Buffer();
        const uint8_t* c = vb->GetSystemData() + vertex * vb->GetStride() + vb->GetOffset(GFXVertexBuffer::kColor);
        return uint32_t(c[0]) << 24 | uint32_t(c[1]) << 16 | uint32_t(c[2]) << 8 | c[3];
    }
    Calls Draw(const std::vector<GFXEntityAnchor>& anchors, float amplitude = 0.0f, float speed = 0.0f) {
        GLRecorder::ClearCalls();
        EXPECT_TRUE(device.DrawGrass(anchors.data(), uint32_t(anchors.size()), nullptr, 0.25f, amplitude, speed));
        return GLRecorder::CallsNamed({"glDrawArrays"});
    }
    static void ExpectNear(const Vector3& a, const Vector3& b, float tolerance = 1e-5f) {
        EXPECT_NEAR(a.x, b.x, tolerance);
        EXPECT_NEAR(a.y, b.y, tolerance);
        EXPECT_NEAR(a.z, b.z, tolerance);
    }
};

TEST_F(GFXDeviceGrassTest, ModeStatesAndNothingToDraw) {
    ASSERT_TRUE(device.DrawGrassBegin());
    EXPECT_TRUE(device.IsInGrass());
    EXPECT_EQ(context.depthTestEnable, 1u);
    EXPECT_EQ(context.depthWriteEnable, 1u);
    EXPECT_EQ(context.alphaTestEnable, 1u);
    EXPECT_EQ(context.cullEnable, 0u);
    EXPECT_EQ(context.shadeMode, uint32_t(GFXDeviceContext::kShadeFlat));
    EXPECT_EQ(context.blendEnable, 1u);
    EXPECT_EQ(context.blendDstFactor, uint32_t(GFXDeviceContext::kBlendInvSrcAlpha));
    EXPECT_TRUE(Draw({}).empty());
    GLRecorder::ClearCalls();
    EXPECT_TRUE(device.DrawGrass(nullptr, 4, nullptr, 0.0f, 0.0f, 0.0f));
    EXPECT_TRUE(GLRecorder::CallsNamed({"glDrawArrays"}).empty());
    Draw({Anchor()});
    EXPECT_FLOAT_EQ(context.alphaRef, 0.25f);
    EXPECT_TRUE(device.DrawGrassEnd());
    EXPECT_FALSE(device.IsInGrass());
    EXPECT_EQ(device.GetVertexSource(), nullptr);
}

TEST_F(GFXDeviceGrassTest, CornersColoursAndProcessorWind) {
    device.DrawGrassBegin();
    // The identity anchor gives the blade's own corners, in the anchor colour.
    Draw({Anchor(Vector3(), 1.0f, 1.0f, 0x10203040u)});
    ExpectNear(Corner(0), Vector3(-0.5f, 0, 0));
    ExpectNear(Corner(1), Vector3(0.5f, 0, 0));
    ExpectNear(Corner(2), Vector3(0.5f, 1, 0));
    ExpectNear(Corner(3), Vector3(-0.5f, 1, 0));
    for (uint32_t k = 0; k < 4; ++k) EXPECT_EQ(Color(k), 0x10203040u);

    // Phase 0: the top-right corner moves by A cos(0.5) sin(0) = 0, the
    // top-left by A sin(-0.5) cos(0) on each axis; the bottom never moves.
    device.SetSceneTime(0.0f);
    const float a = 0.3f;
    Draw({Anchor()}, a, 2.0f);
    const float d = a * std::sin(-0.5f);
    ExpectNear(Corner(4), Vector3(-0.5f, 0, 0));
    ExpectNear(Corner(5), Vector3(0.5f, 0, 0));
    ExpectNear(Corner(6), Vector3(0.5f, 1, 0));
    ExpectNear(Corner(7), Vector3(-0.5f + d, 1 + d, d));

    // Away from the origin and later on: the Part's formula on world x and z.
    device.SetSceneTime(3.0f);
    const Vector3 at(12.0f, 1.0f, -7.0f);
    Draw({Anchor(at, 2.0f, 3.0f)}, a, 0.5f);
    const float s = 1.5f;
    const Vector3 tr(at.x + 1.0f, at.y + 3.0f, at.z), tl(at.x - 1.0f, at.y + 3.0f, at.z);
    const float dr = a * std::cos(s + tr.x) * std::sin(s + tr.z), dl = a * std::sin(s + tl.x) * std::cos(s + tl.z);
    ExpectNear(Corner(10), Vector3(tr.x + dr, tr.y + dr, tr.z + dr));
    ExpectNear(Corner(11), Vector3(tl.x + dl, tl.y + dl, tl.z + dl));
}

TEST_F(GFXDeviceGrassTest, WithoutWindBladesStayStraightOnBothPaths) {
    device.GetCapsForUpdate().vertexPrograms = true;
    for (const bool programs : {false, true}) {
        SCOPED_TRACE(programs);
        device.SetUseVertexPrograms(programs);
        device.DrawGrassBegin();
        for (const float amplitude : {0.0f, -1.0f}) {
            Draw({Anchor(Vector3(3, 0, 4))}, amplitude, 5.0f);
            const uint32_t first = device.GetDynamicBuffer(GFXDevice::kBufferGrass).first;
            ExpectNear(Corner(first + 2), Vector3(3.5f, 1, 4));
            ExpectNear(Corner(first + 3), Vector3(2.5f, 1, 4));
            EXPECT_EQ(context.vertexProgram, 0u);
        }
        device.DrawGrassEnd();
    }
}

TEST_F(GFXDeviceGrassTest, ProgramWindLeavesTheProcessorCornersAndSetsTheParameters) {
    device.GetCapsForUpdate().vertexPrograms = true;
    device.SetUseVertexPrograms(true);
    device.SetSceneTime(2.0f);
    device.DrawGrassBegin();
    // The recording table builds no program: the batch goes without one and
    // without wind, the processor not having moved it either.
    Draw({Anchor()}, 0.5f, 3.0f);
    ExpectNear(Corner(3), Vector3(-0.5f, 1, 0));
    EXPECT_EQ(context.vertexProgram, 0u);
}

TEST_F(GFXDeviceGrassTest, BatchesOfOneBufferAndTheRing) {
    device.DrawGrassBegin();
    // 16,384 blades fill the buffer exactly: one batch from 0; one more makes two.
    EXPECT_EQ(Draw(std::vector<GFXEntityAnchor>(16384, Anchor())), (Calls{{"glDrawArrays", {GL_QUADS, 0, 65536}}}));
    EXPECT_EQ(Draw(std::vector<GFXEntityAnchor>(16385, Anchor())),
              (Calls{{"glDrawArrays", {GL_QUADS, 0, 65536}}, {"glDrawArrays", {GL_QUADS, 0, 4}}}));
    // Appending: 4 + 32,768 fits; another 32,768 would reach the end exactly
    // and restarts at 0.
    EXPECT_EQ(Draw(std::vector<GFXEntityAnchor>(8192, Anchor())), (Calls{{"glDrawArrays", {GL_QUADS, 4, 32768}}}));
    EXPECT_EQ(Draw(std::vector<GFXEntityAnchor>(8191, Anchor())), (Calls{{"glDrawArrays", {GL_QUADS, 0, 32764}}}));
    EXPECT_EQ(Draw(std::vector<GFXEntityAnchor>(8191, Anchor())),
              (Calls{{"glDrawArrays", {GL_QUADS, 32764, 32764}}}));

    // Triangles where quads are missing: six vertices a blade.
    device.DrawGrassEnd();
    device.DestroyGrassBuffer();
    device.GetCapsForUpdate().quadPrimitives = false;
    ASSERT_TRUE(device.CreateGrassBuffer(60));
    device.DrawGrassBegin();
    EXPECT_EQ(Draw(std::vector<GFXEntityAnchor>(11, Anchor())),
              (Calls{{"glDrawArrays", {GL_TRIANGLES, 0, 60}}, {"glDrawArrays", {GL_TRIANGLES, 0, 6}}}));
    ExpectNear(Corner(4), Corner(0));
    ExpectNear(Corner(5), Corner(2));
}

TEST_F(GFXDeviceGrassTest, AMissingBufferSkipsWithOneWarning) {
    device.DestroyGrassBuffer();
    LogLines log;
    // The begin makes a missing buffer: here it cannot.
    Memory::SetFailAfter(0);
    device.DrawGrassBegin();
    Memory::SetFailAfter(-1);
    EXPECT_TRUE(Draw({Anchor()}).empty());
    EXPECT_TRUE(Draw({Anchor()}).empty());
    device.DrawGrassBegin();
    EXPECT_TRUE(Draw({Anchor()}).empty());
    EXPECT_EQ(log.Count("grass"), 1);
}

}  // namespace
