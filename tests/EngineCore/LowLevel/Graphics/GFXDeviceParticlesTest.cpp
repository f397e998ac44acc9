// Particle drawing on the recording GL table: quad corners facing the camera
// or up, rotation, vertex alpha under the opacity, the particle buffer used as
// a ring (append or restart), blending per call and batches past the buffer.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "EngineCore/LowLevel/Core/Matrix44.h"
#include "EngineCore/LowLevel/Graphics/GFXDeviceContextTestSupport.h"
#include "EngineCore/LowLevel/Graphics/GFXParticle.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "Support/LogLines.h"

using namespace TarvexTest;
using Tarvex::EngineCore::GFXParticle;
using Tarvex::EngineCore::GFXVertexBuffer;
using Tarvex::EngineCore::Matrix44;
using Tarvex::EngineCore::Vector3;

namespace {

// Checks the vertices and draw calls that DrawParticles produces, using a recording GL table
// instead of real rendering. Draw clears the record, issues one call and returns its glDrawArrays
// entries, while Corner and Alpha read the written vertices back from the particle buffer's system
// memory. Successive draws append to that buffer, so the vertex numbers in a test depend on every
// draw before them. The ring test replaces the large buffer from SetUp with small ones, where the
// point of restart can be worked out by hand.
GFXParticle Particle(Vector3 at, float size, uint32_t rgba, uint16_t rotation = 0) {
    GFXParticle p{};
    p.vPosition = at;
    p.fSize = size;
    p.oColor = GFXColor(rgba);
    p.iRotation = rotation;
    return p;
}

class GFXDeviceParticlesTest : public GFXDeviceContextTest {
protected:
    void SetUp() override {
        GFXDeviceContextTest::SetUp();
        Tarvex::EngineCore::pCurrentGFXDeviceContext = &context;
        // Chosen before the buffer is created; the ring test likewise changes it only while no
        // buffer exists.
        device.GetCapsForUpdate().quadPrimitives = true;
        // 65,536 vertices hold 16,384 quads, so the tests that do not replace this buffer never
        // reach its end.
        ASSERT_TRUE(device.CreateParticleBuffer(65536));
        Matrix44 identity;
        identity.SetIdentity();
        device.SetViewMatrix(&identity);
        device.SetModelMatrix(&identity, &identity);
    }
    void TearDown() override {
        // Two of the tests finish with drawing still begun, so it is ended here before the buffer
        // goes.
        device.DrawParticlesEnd();
        device.DestroyParticleBuffer();
        GFXDeviceContextTest::TearDown();
    }
    // Looked up on each call, because the ring test destroys and recreates the buffer.
    GFXVertexBuffer* Buffer() { return device.GetDynamicBuffer(GFXDevice::kBufferParticle).buffer; }
    // The index counts from the start of the buffer, not from the latest draw. The 12 bytes are
    // the three position floats.
    Vector3 Corner(uint32_t vertex) {
        GFXVertexBuffer* vb = Buffer();
        Vector3 v;
        std::memcpy(&v, vb->GetSystemData() + vertex * vb->GetStride() + vb->GetOffset(GFXVertexBuffer::kPosition), 12);
        return v;
    }
    uint8_t Alpha(uint32_t vertex) {
        GFXVertexBuffer* vb = Buffer();
        // Alpha is the fourth byte of the vertex colour.
        return vb->GetSystemData()[vertex * vb->GetStride() + vb->GetOffset(GFXVertexBuffer::kColor) + 3];
    }
    // The draws one call issues.
    Calls Draw(const std::vector<GFXParticle>& ps, bool additive = false, float opacity = 1.0f, bool facingUp = false,
               bool rotate = false) {
        // Cleared first so that the result holds only this call's draws.
        GLRecorder::ClearCalls();
        EXPECT_TRUE(device.DrawParticles(ps.data(), uint32_t(ps.size()), nullptr, additive, false, opacity,
                                         facingUp, rotate));
        return GLRecorder::CallsNamed({"glDrawArrays"});
    }
    static void ExpectNear(const Vector3& a, const Vector3& b) {
        EXPECT_NEAR(a.x, b.x, 1e-3f);
        EXPECT_NEAR(a.y, b.y, 1e-3f);
        EXPECT_NEAR(a.z, b.z, 1e-3f);
    }
};

TEST_F(GFXDeviceParticlesTest, CornersFacingUpOrTheCameraAndTurned) {
    ASSERT_TRUE(device.DrawParticlesBegin());
    EXPECT_TRUE(device.IsInParticles());
    EXPECT_EQ(Draw({Particle(Vector3(0, 0, 0), 1.0f, 0xFFFFFFFFu)}, false, 1.0f, true),
              (Calls{{"glDrawArrays", {GL_QUADS, 0, 4}}}));
    // The size is half a side: size 1 around the origin gives corners at -1 and 1, all at y = 0.
    ExpectNear(Corner(0), Vector3(-1, 0, -1));
    ExpectNear(Corner(1), Vector3(-1, 0, 1));
    ExpectNear(Corner(2), Vector3(1, 0, 1));
    ExpectNear(Corner(3), Vector3(1, 0, -1));

    // Facing the camera (identity view): right X, up Y. Rotation 0 with
    // rotation on is the unturned quad; 16384 units turn about a quarter.
    Draw({Particle(Vector3(5, 0, 0), 2.0f, 0xFFFFFFFFu)});
    // The three draws follow the 4 vertices above, so they fill 4 to 7, 8 to 11 and 12 to 15.
    Draw({Particle(Vector3(5, 0, 0), 2.0f, 0xFFFFFFFFu, 0)}, false, 1.0f, false, true);
    Draw({Particle(Vector3(5, 0, 0), 2.0f, 0xFFFFFFFFu, 16384)}, false, 1.0f, false, true);
    for (uint32_t k = 0; k < 4; ++k) ExpectNear(Corner(8 + k), Corner(4 + k));
    // Centre 5 less the half side 2 gives x = 3, and 0 less 2 gives y = -2.
    ExpectNear(Corner(4), Vector3(3, -2, 0));
    // From the centre (5, 0), taking away U = (0, 2) and V = (-2, 0) leaves (7, -2).
    ExpectNear(Corner(12), Vector3(7, -2, 0));  // (-U - V) with U = Y, V = -X
    EXPECT_TRUE(device.DrawParticlesEnd());
    EXPECT_FALSE(device.IsInParticles());
}

TEST_F(GFXDeviceParticlesTest, VertexAlphaFollowsTheOpacityAndBlendingIsPerCall) {
    // Comparisons with NaN are false, so a clamp made only of comparisons could let it through; it
    // must count as opacity 0.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The opacity is held to 0 to 1 before it scales the alpha: 2 acts as 1 and keeps 255, 0.5
    // takes 128 to 64, and -1 gives 0.
    const struct {
        uint8_t alpha;
        float opacity;
        uint8_t drawn;
    } cases[] = {{255, 2.0f, 255}, {128, 0.5f, 64}, {100, 1.0f, 100}, {200, -1.0f, 0}, {200, nan, 0}};
    device.DrawParticlesBegin();
    // Every draw appends one quad, so the first vertex to check moves on by 4 each time.
    uint32_t vertex = 0;
    for (const auto& c : cases) {
        // The alpha is the lowest byte of the packed colour, and the constant leaves that byte
        // free.
        Draw({Particle(Vector3(), 1.0f, 0x10203000u | c.alpha)}, false, c.opacity);
        for (uint32_t k = 0; k < 4; ++k) EXPECT_EQ(Alpha(vertex + k), c.drawn) << int(c.alpha) << " " << c.opacity;
        vertex += 4;
    }
    Draw({Particle(Vector3(), 1.0f, 0xFFFFFFFFu)}, true);
    EXPECT_EQ(context.blendDstFactor, uint32_t(GFXDeviceContext::kBlendOne));
    // Going back to normal blending shows that an additive call does not carry over into the next
    // one.
    Draw({Particle(Vector3(), 1.0f, 0xFFFFFFFFu)}, false);
    EXPECT_EQ(context.blendDstFactor, uint32_t(GFXDeviceContext::kBlendInvSrcAlpha));
    // Nothing to draw is not an error, and draws nothing.
    GLRecorder::ClearCalls();
    // The count is 5 but the array is null: the missing array alone must be enough to draw
    // nothing.
    EXPECT_TRUE(device.DrawParticles(nullptr, 5, nullptr, false, false, 1.0f, false, false));
    EXPECT_TRUE(Draw({}).empty());
}

TEST_F(GFXDeviceParticlesTest, TheBufferIsARingAndLargeArraysGoInBatches) {
    const std::vector<GFXParticle> two(2, Particle(Vector3(), 1.0f, 0xFFFFFFFFu));
    const std::vector<GFXParticle> one(1, Particle(Vector3(), 1.0f, 0xFFFFFFFFu));
    // The buffer from SetUp is far too large to wrap with a few particles, so each block below
    // makes its own.
    device.DestroyParticleBuffer();
    {  // 12 vertices: after 8, four more fill it exactly, so they restart at 0
        ASSERT_TRUE(device.CreateParticleBuffer(12));
        device.DrawParticlesBegin();
        EXPECT_EQ(Draw(two), (Calls{{"glDrawArrays", {GL_QUADS, 0, 8}}}));
        EXPECT_EQ(Draw(one), (Calls{{"glDrawArrays", {GL_QUADS, 0, 4}}}));
        // The restart left 4 vertices in use, and 4 more end at 8, short of 12, so this draw
        // appends.
        EXPECT_EQ(Draw(one), (Calls{{"glDrawArrays", {GL_QUADS, 4, 4}}}));
        device.DrawParticlesEnd();
        device.DestroyParticleBuffer();
    }
    {  // 13 vertices: one left free after them, so they append
        ASSERT_TRUE(device.CreateParticleBuffer(13));
        device.DrawParticlesBegin();
        Draw(two);
        EXPECT_EQ(Draw(one), (Calls{{"glDrawArrays", {GL_QUADS, 8, 4}}}));
        device.DrawParticlesEnd();
        device.DestroyParticleBuffer();
    }
    {  // 65,535 particles in a buffer of 16,384 quads: four batches
        ASSERT_TRUE(device.CreateParticleBuffer(65536));
        device.DrawParticlesBegin();
        std::vector<GFXParticle> many(65535, Particle(Vector3(1, 2, 3), 0.5f, 0x808080FFu));
        // 65,535 particles need 262,140 vertices, which is three full buffers of 65,536 and a rest
        // of 65,532. Every full batch uses up the buffer, so each one starts at 0.
        EXPECT_EQ(Draw(many), (Calls{{"glDrawArrays", {GL_QUADS, 0, 65536}},
                                     {"glDrawArrays", {GL_QUADS, 0, 65536}},
                                     {"glDrawArrays", {GL_QUADS, 0, 65536}},
                                     {"glDrawArrays", {GL_QUADS, 0, 65532}}}));
    }
    {  // triangles where quads are missing: six vertices a particle
        device.DrawParticlesEnd();
        device.DestroyParticleBuffer();
        device.GetCapsForUpdate().quadPrimitives = false;
        ASSERT_TRUE(device.CreateParticleBuffer(64));
        device.DrawParticlesBegin();
        // Two particles of six vertices each go out in one draw of 12.
        EXPECT_EQ(Draw(two), (Calls{{"glDrawArrays", {GL_TRIANGLES, 0, 12}}}));
        // The second triangle is vertices 3 to 5. It repeats corners 0 and 2 of the first, the
        // diagonal along which the quad is split.
        EXPECT_EQ(Corner(4), Corner(0));
        EXPECT_EQ(Corner(5), Corner(2));
    }
}

}  // namespace
