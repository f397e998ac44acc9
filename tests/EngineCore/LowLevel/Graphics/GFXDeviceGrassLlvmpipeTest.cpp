// Grass drawing on llvmpipe (offscreen SDL video driver): the alpha test cuts
// blades out with neither colour nor depth, a patch of 100 textured blades in
// the wind against its golden image, and the grass program's wind read back
// from the graphics processor against the processor's.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "EngineCore/LowLevel/Core/Matrix44.h"
#include "EngineCore/LowLevel/Graphics/GFXEntityAnchor.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GoldenImage.h"
#include "EngineCore/LowLevel/Graphics/LlvmpipeDeviceFixture.h"

using namespace TarvexTest;
using Tarvex::EngineCore::GFXEntityAnchor;
using Tarvex::EngineCore::GFXVertexBuffer;
using Tarvex::EngineCore::Matrix44;
using Tarvex::EngineCore::Vector2;
using Tarvex::EngineCore::Vector3;

namespace {

// Draws grass through a real GL driver and judges what arrives: single pixels, a whole frame, or
// vertex positions. Each test starts the device, or is skipped where no GL driver is available,
// places the camera, and draws between BeginScene and EndScene. Frame contents are read before
// EndScene. The wind test draws the same blades on both paths, copies the corners moved by the
// processor, and then runs the unmoved corners through the grass program with a probe that turns
// window depth back into coordinates.
constexpr int kGrassSize = 64;

// Scales sit on the diagonal and the position in the fourth row, as row vectors need. The entries
// not set here keep the anchor's defaults. A blade is centred on its position in x and rises from
// it in y, so one at (0, -10) of size 20 by 20 covers -10 to 10 both ways.
GFXEntityAnchor Anchor(Vector3 at, float width, float height, GFXColor color) {
    GFXEntityAnchor a;
    a.oTransform.m[0][0] = width;
    a.oTransform.m[1][1] = height;
    a.oTransform.m[3][0] = at.x, a.oTransform.m[3][1] = at.y, a.oTransform.m[3][2] = at.z;
    a.oColor = color;
    return a;
}

class GFXDeviceGrassLlvmpipeTest : public LlvmpipeDeviceFixture {
protected:
    // One unit a pixel, x and y across the frame, depth along z.
    void PlaceCamera() {
        Matrix44 projection, identity;
        projection.CreateOrtho(Vector2(-32, -32), Vector2(32, 32), -100.0f, 100.0f);
        device->SetProjMatrix(&projection);
        device->SetViewMatrix(&identity);
        device->SetModelMatrix(&identity, &identity);
    }
    // A complete begin, draw and end, so each call leaves grass mode again. The default amplitude
    // of 0 means no wind.
    void Grass(const std::vector<GFXEntityAnchor>& anchors, GFXTexture* texture, float alphaReference,
               float amplitude = 0.0f, float speed = 0.0f) {
        EXPECT_TRUE(device->DrawGrassBegin());
        EXPECT_TRUE(device->DrawGrass(anchors.data(), uint32_t(anchors.size()), texture, alphaReference, amplitude,
                                      speed));
        EXPECT_TRUE(device->DrawGrassEnd());
    }
};

TEST_F(GFXDeviceGrassLlvmpipeTest, TheAlphaTestLeavesNeitherColourNorDepth) {
    if (!Start(kGrassSize, kGrassSize, false)) GTEST_SKIP() << "no GL-capable SDL video driver here";
    PlaceCamera();
    // The alpha tested is texel times vertex alpha. 200/255 squared is 0.615 and passes 0.5;
    // 128/255 is 0.502 and fails 0.6; 100/255 is 0.392 and fails 0.5. The last case shows that the
    // comparison is strict, as alpha 0 fails against a reference of 0.
    const struct {
        uint8_t texelAlpha, vertexAlpha;
        float reference;
        bool drawn;
    } cases[] = {{255, 255, 0.5f, true}, {200, 200, 0.5f, true}, {128, 255, 0.6f, false}, {255, 100, 0.5f, false},
                 {0, 255, 0.0f, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.texelAlpha) << " " << int(c.vertexAlpha) << " " << c.reference);
        GFXTexture* texture = MakeUniform(8, 8, {255, 255, 255, c.texelAlpha});
        ClearFrame(GFXColor(0, 0, 0, 255));
        device->BeginScene(false);
        // A red blade in front, then a green one behind it at the same place.
        Grass({Anchor(Vector3(0, -10, 50), 20, 20, GFXColor(255, 0, 0, c.vertexAlpha))}, texture, c.reference);
        // Opaque and without a texture, so it passes the alpha test itself. Whether it shows
        // depends only on the depth the red blade left.
        Grass({Anchor(Vector3(0, -10, -50), 20, 20, GFXColor(0, 255, 0, 255))}, nullptr, 0.5f);
        // The middle of the frame, where both blades lie.
        const Texel t = ReadPixel(32, 32);
        device->EndScene();
        if (c.drawn) {
            // Loose bounds, because a blade that passes with alpha below 1 may be blended with
            // what is behind it.
            EXPECT_GT(t.r, 100);
            EXPECT_LT(t.g, 100);
        } else {
            // Exact values: a cut-out blade may leave no trace of red, and no depth that would
            // hide the green one.
            EXPECT_EQ(t.r, 0);
            EXPECT_EQ(t.g, 255);
        }
    }
}

TEST_F(GFXDeviceGrassLlvmpipeTest, APatchOfHundredBladesInTheWind) {
    if (!Start(kGrassSize, kGrassSize, false)) GTEST_SKIP() << "no GL-capable SDL video driver here";
    PlaceCamera();
    // A blade shape: opaque inside a triangle narrowing upwards, darker at the root.
    GFXTexture* blade = MakeTexture(16, 16, [](int x, int y) {
        // Row 0 is opaque over all 16 texels, row 8 over texels 4 to 11, and row 14 over 7 and 8.
        // Row 15 is empty, since 2x - 15 is odd and never 0.
        const bool inside = std::abs(2 * x - 15) <= 15 - y;
        return Texel{uint8_t(120 + 8 * y), 255, uint8_t(60 + 4 * y), uint8_t(inside ? 255 : 0)};
    });
    std::vector<GFXEntityAnchor> patch;
    // Blades stand 6 apart and are 5 wide, but the rows are 5 apart and 9 tall, so each row
    // overlaps the next and depth decides what shows. Row 0 is nearest. The patch spans about -30
    // to 30 across and -30 to 24 up, inside the frame before the wind moves it, and the colours
    // end at 235 and 240, within a byte.
    for (int i = 0; i < 10; ++i)
        for (int j = 0; j < 10; ++j)
            patch.push_back(Anchor(Vector3(-27.0f + 6.0f * float(i), -30.0f + 5.0f * float(j), float(-j)), 5.0f,
                                   9.0f, GFXColor(uint8_t(100 + 15 * i), uint8_t(150 + 10 * j), 80, 255)));
    ClearFrame(GFXColor(0, 0, 0, 255));
    device->BeginScene(false);
    device->SetSceneTime(1.25f);  // after BeginScene, which reads the device timer
    Grass(patch, blade, 0.5f, 1.5f, 0.8f);
    ExpectGoldenFrame(ReadFrame(), kGrassSize, kGrassSize, "grass_patch", 40, "the blades are missing");
    device->EndScene();
}

// Runs one vertex through the bound grass program into a 1 x 1 float target
// and reads its object-space position back through the window depth (the
// projection's third row picks one coordinate, scaled by 0.01).
class GrassProgramProbe {
public:
    // Needs a current GL context. The target holds floats, so the depth is not rounded to 8 bits,
    // and the fragment program writes that depth as the colour. Returns false when an entry point
    // is missing or the framebuffer is incomplete.
    bool Open() {
        vertex = reinterpret_cast<void(GLAPIENTRY*)(GLfloat, GLfloat, GLfloat)>(SDL_GL_GetProcAddress("glVertex3f"));
        texCoord = reinterpret_cast<void(GLAPIENTRY*)(GLenum, GLfloat, GLfloat)>(
            SDL_GL_GetProcAddress("glMultiTexCoord2fARB"));
        if (!vertex || !texCoord) return false;
        glDriver.glGenTextures(1, &color);
        glDriver.glBindTexture(GL_TEXTURE_2D, color);
        // The default minifying filter expects mipmaps, and without them this one-level texture
        // would be incomplete.
        glDriver.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glDriver.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F_ARB, 1, 1, 0, GL_RGBA, GL_FLOAT, nullptr);
        glDriver.glGenFramebuffersEXT(1, &framebuffer);
        glDriver.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, framebuffer);
        glDriver.glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, color, 0);
        static const char kReader[] = "!!ARBfp1.0\nMOV result.color, fragment.position.z;\nEND";
        glDriver.glGenProgramsARB(1, &reader);
        glDriver.glBindProgramARB(GL_FRAGMENT_PROGRAM_ARB, reader);
        // The length leaves out the terminating zero, which is not part of the program text.
        glDriver.glProgramStringARB(GL_FRAGMENT_PROGRAM_ARB, GL_PROGRAM_FORMAT_ASCII_ARB, GLsizei(sizeof(kReader) - 1),
                                    kReader);
        return glDriver.glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT) == GL_FRAMEBUFFER_COMPLETE_EXT;
    }
    void Close() {
        // Unbound before it is deleted, so that drawing goes back to the default framebuffer.
        glDriver.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
        if (framebuffer) glDriver.glDeleteFramebuffersEXT(1, &framebuffer);
        if (color) glDriver.glDeleteTextures(1, &color);
        if (reader) glDriver.glDeleteProgramsARB(1, &reader);
    }
    // Draws the vertex three times, once for each coordinate. Viewport, matrices and point size
    // stay changed afterwards, behind the device's back, so call this only once the device has
    // finished drawing.
    Vector3 Position(GLuint program, const Vector3& p, float u, float v) {
        float out[3];
        for (int k = 0; k < 3; ++k) {
            float pick[16] = {0};  // column-major
            // Row 2, column k: clip z becomes 0.01 times coordinate k. Rows 0 and 1 stay zero, so
            // the point lands in the middle of the target wherever the vertex is. Coordinates must
            // stay within 100 of zero or the point is clipped.
            pick[2 + 4 * k] = 0.01f;
            pick[15] = 1.0f;
            const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
            glDriver.glMatrixMode(GL_PROJECTION);
            glDriver.glLoadMatrixf(pick);
            glDriver.glMatrixMode(GL_MODELVIEW);
            glDriver.glLoadMatrixf(identity);
            glDriver.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, framebuffer);
            glDriver.glViewport(0, 0, 1, 1);
            // States left by earlier drawing would spoil the reading: blending would mix the depth
            // with the background, and the alpha test could reject it.
            glDriver.glDisable(GL_DEPTH_TEST);
            glDriver.glDisable(GL_BLEND);
            glDriver.glDisable(GL_ALPHA_TEST);
            glDriver.glPointSize(4.0f);
            // The background lies well away from the depths expected here, about 0.445 to 0.555
            // for coordinates up to 11, so a point that was not drawn shows up as a wrong
            // position.
            glDriver.glClearColor(-7, -7, -7, -7);
            glDriver.glClear(GL_COLOR_BUFFER_BIT);
            glDriver.glEnable(GL_VERTEX_PROGRAM_ARB);
            glDriver.glBindProgramARB(GL_VERTEX_PROGRAM_ARB, program);
            glDriver.glEnable(GL_FRAGMENT_PROGRAM_ARB);
            glDriver.glBindProgramARB(GL_FRAGMENT_PROGRAM_ARB, reader);
            glDriver.glBegin(GL_POINTS);
            // Must come before the vertex call, which sends the vertex with whatever texture
            // coordinate is current.
            texCoord(GL_TEXTURE0_ARB, u, v);
            vertex(p.x, p.y, p.z);
            glDriver.glEnd();
            float rgba[4] = {0};
            glDriver.glReadPixels(0, 0, 1, 1, GL_RGBA, GL_FLOAT, rgba);
            // Undoes the projection and the mapping of -1..1 to 0..1. A coordinate of 2.5 gives
            // clip z 0.025 and depth 0.5125, and 0.0125 / 0.005 is 2.5 again.
            out[k] = (rgba[0] - 0.5f) / 0.005f;
        }
        glDriver.glDisable(GL_VERTEX_PROGRAM_ARB);
        glDriver.glDisable(GL_FRAGMENT_PROGRAM_ARB);
        glDriver.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
        return Vector3(out[0], out[1], out[2]);
    }

private:
    void(GLAPIENTRY* vertex)(GLfloat, GLfloat, GLfloat) = nullptr;
    void(GLAPIENTRY* texCoord)(GLenum, GLfloat, GLfloat) = nullptr;
    GLuint color = 0, framebuffer = 0, reader = 0;
};

TEST_F(GFXDeviceGrassLlvmpipeTest, ProgramWindMatchesProcessorWind) {
    if (!Start(kGrassSize, kGrassSize, true)) GTEST_SKIP() << "no GL-capable SDL video driver here";
    if (!device->GetCaps().vertexPrograms) GTEST_SKIP() << "no vertex programs";
    PlaceCamera();
    // Tall blades in a light wind: the program's short series stays within a
    // thousandth of the blade height of the processor's sine and cosine.
    const float height = 10.0f, amplitude = 0.05f;
    const std::vector<GFXEntityAnchor> blades = {Anchor(Vector3(0.3f, 0, -1.2f), 1, height, GFXColor(0xFFFFFFFFu)),
                                                 Anchor(Vector3(2.5f, 1, 7.0f), 2, height, GFXColor(0xFFFFFFFFu)),
                                                 Anchor(Vector3(-4.0f, 0, 0.5f), 1, height, GFXColor(0xFFFFFFFFu))};
    // The buffer is made by the first grass draw.
    auto corner = [&](uint32_t vertex) {
        const GFXVertexBuffer* buffer = device->GetDynamicBuffer(GFXDevice::kBufferGrass).buffer;
        Vector3 v;
        std::memcpy(&v, buffer->GetSystemData() + vertex * buffer->GetStride() +
                            buffer->GetOffset(GFXVertexBuffer::kPosition), 12);
        return v;
    };
    device->BeginScene(true);
    device->SetSceneTime(0.9f);
    // The first pass lets the processor move the corners, so the buffer itself holds the swayed
    // positions.
    device->SetUseVertexPrograms(false);
    Grass(blades, nullptr, 0.0f, amplitude, 1.7f);
    const uint32_t onProcessor = device->GetDynamicBuffer(GFXDevice::kBufferGrass).first;
    std::vector<Vector3> swayed;
    // Three blades of four corners. They are copied out now, before the second draw writes to the
    // same buffer.
    for (uint32_t k = 0; k < 12; ++k) swayed.push_back(corner(onProcessor + k));

    device->SetUseVertexPrograms(true);
    EXPECT_TRUE(device->DrawGrassBegin());
    EXPECT_TRUE(device->DrawGrass(blades.data(), uint32_t(blades.size()), nullptr, 0.0f, amplitude, 1.7f));
    // Read before DrawGrassEnd, while the context still has the grass program set. A 0 here means
    // that the batch was drawn without one, and nothing could be compared.
    const GLuint program = GLuint(Context().vertexProgram);
    const uint32_t onProgram = device->GetDynamicBuffer(GFXDevice::kBufferGrass).first;
    EXPECT_TRUE(device->DrawGrassEnd());
    device->EndScene();
    ASSERT_NE(program, 0u);

    GrassProgramProbe probe;
    ASSERT_TRUE(probe.Open());
    // In corner order: bottom left, bottom right, top right, top left. The v coordinate is 0 at
    // the root and 1 at the tip.
    static const float kUV[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (uint32_t k = 0; k < 12; ++k) {
        SCOPED_TRACE(k);
        // The second pass left these corners unmoved, so any sway in the probe's result comes from
        // the program. The tolerance below is 0.01 for blades 10 high.
        const Vector3 straight = corner(onProgram + k);
        const Vector3 got = probe.Position(program, straight, kUV[k % 4][0], kUV[k % 4][1]);
        EXPECT_NEAR(got.x, swayed[k].x, 1e-3f * height);
        EXPECT_NEAR(got.y, swayed[k].y, 1e-3f * height);
        EXPECT_NEAR(got.z, swayed[k].z, 1e-3f * height);
        // Corners 0 and 1 of each blade are its roots. Their height must match exactly, as neither
        // path may move them in the buffer.
        if (k % 4 < 2) EXPECT_EQ(straight.y, swayed[k].y);  // roots stay put
    }
    probe.Close();
}

}  // namespace
