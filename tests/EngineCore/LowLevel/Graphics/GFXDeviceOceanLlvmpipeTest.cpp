// The ocean draw on llvmpipe: what it leaves in the device context on the
// program path and on the fixed-function fall-back, and golden images (within
// 3 per channel) of an ocean plane over a checker refraction map on both.
// Set TVX_WRITE_GOLDEN=1 to rewrite the images in tests/data/golden.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <string>
#include <vector>

#include "EngineCore/LowLevel/Graphics/GFXOceanParameters.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "GoldenImage.h"
#include "LlvmpipeDeviceFixture.h"

using namespace Tarvex::EngineCore;
using namespace TarvexTest;

namespace {

// Draws an ocean plane through a real GL device and judges it in two ways: by the state DrawOcean
// leaves in the device context, and by the pixels it leaves in the frame. Each test calls Open,
// which starts the device and builds the maps and the plane, then PlaceScene, which needs that
// plane as its vertex source, then Draw. The flag given to Open picks between the program path and
// the software path. A replaceable driver entry lets one test break a program's text, so the
// fall-back can be checked on a device that does support programs.
constexpr int kOceanSize = 64;
using C = GFXDeviceContext;

// glProgramStringARB through the test: texts holding gBreakMarker fail.
PFNGLPROGRAMSTRINGARBPROC gRealProgramString = nullptr;
const char* gBreakMarker = nullptr;
// Installed in the driver table in place of the real entry, so it needs the GL calling convention.
// The text comes with a length and need not end in a null, so the string is built from both.
void GLAPIENTRY BreakingProgramString(GLenum target, GLenum format, GLsizei length, const void* text) {
    const std::string source(static_cast<const char*>(text), size_t(length));
    if (gBreakMarker && source.find(gBreakMarker) != std::string::npos) {
        static const char kBroken[] = "!!ARBfp1.0\nNOT_AN_INSTRUCTION r0;\nEND";
        // The length leaves out the array's closing null, which is not part of the program text.
        gRealProgramString(target, format, GLsizei(sizeof(kBroken) - 1), kBroken);
        return;
    }
    gRealProgramString(target, format, length, text);
}

class GFXDeviceOceanLlvmpipeTest : public LlvmpipeDeviceFixture {
protected:
    // Returns false only when the device cannot start, which the tests turn into a skip. Problems
    // with the plane are reported as failures instead.
    bool Open(bool fullPath) {
        if (!Start(kOceanSize, kOceanSize, fullPath)) return false;
        // Over 64 texels red runs 0 to 252 and green 128 to 191, so neither wraps in a byte, and a
        // mirrored or shifted lookup changes the colour on either axis.
        reflection = MakeTexture(64, 64, [](int x, int y) {
            return Texel{uint8_t(x * 4), uint8_t(128 + y), 220, 255};
        });
        refraction = MakeTexture(64, 64, [](int x, int y) {
            const bool on = ((x / 8) + (y / 8)) % 2 == 0;
            return on ? Texel{240, 240, 240, 255} : Texel{20, 40, 30, 255};
        });
        normalMap = MakeUniform(64, 64, {128, 128, 128, 255});
        foamMap = MakeUniform(16, 16, {255, 255, 255, 255});
        // A 3 x 3 plane of 8 x 8 cells at y = 0, as a triangle list.
        const int n = 8;
        // Two unindexed triangles for each of the 64 cells make 384 vertices.
        EXPECT_TRUE(GFXVertexBuffer::Create(GFXVertexBuffer::kFormatPNT0, GFXVertexBuffer::kUsageStatic, n * n * 6,
                                            &plane));
        EXPECT_TRUE(plane->Lock(GFXVertexBuffer::kLockWrite, 0, 0, 0));
        uint8_t* at = plane->GetLockedData();
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) {
                // Counter-clockwise seen from above: front faces.
                const int corners[6][2] = {{0, 0}, {1, 1}, {1, 0}, {0, 0}, {0, 1}, {1, 1}};
                for (const auto& c : corners) {
                    // The corner offset takes i + c[0] from 0 to 8, so x runs from -1.5 to 1.5 and
                    // neighbouring cells compute identical shared edges.
                    const float x = -1.5f + 3.0f * float(i + c[0]) / n, z = -1.5f + 3.0f * float(j + c[1]) / n;
                    // Position, upward normal, then texture coordinates from 0 to 1 across the
                    // whole plane.
                    const float vertex[8] = {x, 0.0f, z, 0.0f, 1.0f, 0.0f, float(i + c[0]) / n, float(j + c[1]) / n};
                    std::memcpy(at, vertex, sizeof(vertex));
                    // Steps by the buffer's own stride rather than by the 32 bytes written, so the
                    // layout decides where the next vertex starts.
                    at += plane->GetStride();
                }
            }
        plane->Unlock();
        return true;
    }
    // The plane is unbound before its reference is dropped, so the device is not left pointing at
    // it. The null checks cover a test that was skipped before these existed.
    void TearDown() override {
        if (device) device->SetVertexSource(nullptr);
        if (plane) plane->Release();
        plane = nullptr;
        LlvmpipeDeviceFixture::TearDown();
    }
    // Camera at the origin looking down -z; the plane one unit below, 1.5 to
    // 4.5 units ahead.
    void PlaceScene() {
        // The view, and all of the model matrix but its translation, stay as constructed: the
        // scene relies on a default Matrix44 being the identity.
        Matrix44 projection, view, model;
        projection.CreatePersp(0.6f, 0.6f, 0.1f, 100.0f);
        model.m[3][1] = -1.0f;
        model.m[3][2] = -3.0f;
        device->SetProjMatrix(&projection);
        device->SetViewMatrix(&view);
        device->SetModelMatrix(&model, nullptr);
        device->SetVertexSource(plane);
        // The plane is a plain triangle list, so an index source must not be bound.
        device->SetIndexSource(nullptr);
    }
    bool Draw(GFXColor surface = GFXColor(20, 60, 90, 128), float amplitude = 1.0f) {
        // The parameter test finds these numbers again: 2 and 3 are the last inputs of
        // GFXOcean::Vertex, the two 0.05 values land in fragment parameter 3, and 2, 0.1 and 10 in
        // fragment parameter 2. The final flag is wireframe.
        return device->DrawOcean(surface, reflection, refraction, normalMap, 2.0f, foamMap, 3.0f, amplitude, 0.05f,
                                 0.05f, 2.0f, 0.1f, 10.0f, false);
    }
    void CompareGolden(const char* name) {
        ExpectGoldenFrame(ReadFrame(), kOceanSize, kOceanSize, name, 21, "the surface is missing");
    }

    GFXTexture* reflection = nullptr;
    GFXTexture* refraction = nullptr;
    GFXTexture* normalMap = nullptr;
    GFXTexture* foamMap = nullptr;
    // The one resource this class releases itself.
    GFXVertexBuffer* plane = nullptr;
};

TEST_F(GFXDeviceOceanLlvmpipeTest, ProgramPathParametersAndStages) {
    if (!Open(true)) GTEST_SKIP() << "no GL-capable SDL video driver here";
    ASSERT_TRUE(device->GetCaps().fragmentPrograms && device->GetCaps().vertexPrograms);
    // Set above 16 so that the stage check below proves the draw applies its own cap instead of
    // passing on the device limit.
    device->GetCapsForUpdate().maxTextureAnisotropy = 32;
    GFXTexture* mipmapped = MakeTexture(64, 64, [](int, int) { return Texel{128, 128, 128, 255}; }, 0);
    ASSERT_GT(mipmapped->GetMipLevelCount(), 1);
    // Only the normal map gets mip levels, so only stage 2 may use the trilinear filter.
    normalMap = mipmapped;
    PlaceScene();
    // Values other than 0 and 1, so a draw that ignored the offset or scale would not match the
    // expected vertex parameters.
    device->SetTileOffsetAndScale(Vector2(0.25f, 0.5f), Vector2(2.0f, 3.0f));

    struct Case {
        const char* what;
        GFXColor surface;
        float amplitude;
        float heightScale;  // local 8.w
        float surfaceWeight;  // fragment local 1.w
    };
    // The surface weight falls as the colour's alpha rises: alpha 255 gives 0 and alpha 0 gives 1.
    // Amplitudes of 0 and -1 share the small value 0.001, while 0.5 gives 4.
    const Case cases[] = {
        {"opaque colour, amplitude 0", GFXColor(20, 60, 90, 255), 0.0f, 0.001f, 0.0f},
        {"clear colour, amplitude -1", GFXColor(20, 60, 90, 0), -1.0f, 0.001f, 1.0f},
        {"amplitude 0.5", GFXColor(20, 60, 90, 255), 0.5f, 4.0f, 0.0f},
    };
    for (const Case& c : cases) {
        ClearFrame(GFXColor(0x000000FFu));
        ASSERT_TRUE(Draw(c.surface, c.amplitude)) << c.what;
        const C& context = Context();
        EXPECT_EQ(context.vertexProgram, device->GetFixedVertexProgram(kFixedVertexOcean).handle) << c.what;
        EXPECT_EQ(context.fragmentProgram, device->GetFixedFragmentProgram(kFixedOcean).handle) << c.what;
        // Without this, the comparison above would also pass if the program had failed to load and
        // both handles were 0.
        EXPECT_NE(context.fragmentProgram, 0u);
        Matrix44 model, view, projection;
        device->GetModelMatrix(&model);
        device->GetViewMatrix(&view);
        device->GetProjMatrix(&projection);
        const GFXOcean::VertexParams v = GFXOcean::Vertex(model, view, projection, Vector2(0.25f, 0.5f),
                                                          Vector2(2.0f, 3.0f), c.amplitude, 2.0f, 3.0f);
        // Compared exactly, since the expected values come from the same GFXOcean code with the
        // same inputs. Parameter 8 is then checked against literal numbers, so an error inside
        // that code shows as well.
        for (int k = 0; k < 10; ++k) EXPECT_EQ(context.vertexParams[k], v.local[k]) << c.what << " local " << k;
        EXPECT_FLOAT_EQ(context.vertexParams[8].w, c.heightScale) << c.what;
        // The first three components are the model translation set in PlaceScene.
        EXPECT_EQ(context.vertexParams[8], Vector4(0, -1, -3, c.heightScale)) << c.what;
        EXPECT_EQ(context.fragmentParams[0], Vector4(0, 0, 0, 1)) << c.what;
        EXPECT_FLOAT_EQ(context.fragmentParams[1].w, c.surfaceWeight) << c.what;
        EXPECT_EQ(context.fragmentParams[2], Vector4(2.0f, 0.1f, 10.0f, 1)) << c.what;
        EXPECT_EQ(context.fragmentParams[3], Vector4(0.05f, 0.05f, 0, 1)) << c.what;

        // Stages: mirrored screen maps, repeated tiled maps, trilinear only
        // with mip levels, anisotropy capped at 16.
        const uint32_t minFilters[4] = {C::kMinLinear, C::kMinLinear, C::kMinLinearMipLinear, C::kMinLinear};
        for (uint32_t s = 0; s < 4; ++s) {
            const C::Stage& st = context.stages[s];
            // Stages 0 and 1 hold the reflection and refraction maps, 2 and 3 the normal and foam
            // maps.
            const uint32_t wrap = s < 2 ? C::kWrapMirroredRepeat : C::kWrapRepeat;
            EXPECT_EQ(st.wrapS, wrap) << s;
            EXPECT_EQ(st.wrapT, wrap) << s;
            EXPECT_EQ(st.minFilter, minFilters[s]) << s;
            EXPECT_EQ(st.magFilter, uint32_t(C::kMagLinear)) << s;
            EXPECT_EQ(st.maxAnisotropy, 16u) << s;
            EXPECT_TRUE(st.isPowerOfTwo);
        }
        EXPECT_EQ(context.stages[2].texture, mipmapped->GetDeviceHandle());
        // Blending stays off even for the clear colour; the surface alpha acts through the
        // fragment parameter instead.
        EXPECT_EQ(context.blendEnable, 0u);
        EXPECT_EQ(context.depthWriteEnable, 1u);
        EXPECT_EQ(context.depthTestEnable, 1u);
    }

    // A null map binds no texture; the draw still happens.
    EXPECT_TRUE(device->DrawOcean(GFXColor(0u), nullptr, refraction, nullptr, 1, nullptr, 1, 1, 0, 0, 1, 0, 1, true));
    EXPECT_EQ(Context().stages[0].texture, 0u);
    EXPECT_EQ(Context().stages[2].texture, 0u);
    EXPECT_EQ(Context().stages[1].texture, refraction->GetDeviceHandle());
    EXPECT_TRUE(device->GetInputs().wireframe);
    // GL keeps an error until it is read, so this one check also covers the draws in the loop.
    EXPECT_EQ(glDriver.glGetError(), GLenum(GL_NO_ERROR));
}

// The fixed-function projection of stage 0 and its combiner.
void ExpectFallBack(const C& context, const char* what) {
    EXPECT_EQ(context.vertexProgram, 0u) << what;
    EXPECT_EQ(context.fragmentProgram, 0u) << what;
    const C::Stage& st = context.stages[0];
    EXPECT_EQ(st.texGenMode, uint32_t(C::kTexGenEyeLinear)) << what;
    EXPECT_EQ(st.textureMatrixEnable, 1u) << what;
    // Turns t into 1 - t: with -1 on the diagonal and 1 in the translation row, 0.25 becomes 0.75.
    Matrix44 flip;
    flip.m[1][1] = -1.0f;
    flip.m[3][1] = 1.0f;
    EXPECT_TRUE(st.textureMatrix == flip) << what;
    // Interpolation gives arg0 * arg2 + arg1 * (1 - arg2), so the primary colour is both one of
    // the two inputs and the source of the weight.
    EXPECT_EQ(st.colorOp, uint32_t(C::kOpInterpolate)) << what;
    EXPECT_EQ(st.colorArg0, uint32_t(C::kArgTexture)) << what;
    EXPECT_EQ(st.colorArg1, uint32_t(C::kArgPrimaryColor)) << what;
    EXPECT_EQ(st.colorArg2, uint32_t(C::kArgPrimaryColor)) << what;
    EXPECT_EQ(st.alphaOp, uint32_t(C::kOpReplace)) << what;
    EXPECT_EQ(st.alphaArg0, uint32_t(C::kArgPrimaryColor)) << what;
}

TEST_F(GFXDeviceOceanLlvmpipeTest, FallBackWithoutUsableOceanPrograms) {
    if (!Open(true)) GTEST_SKIP() << "no GL-capable SDL video driver here";
    PlaceScene();
    // Fragment programs not in use.
    device->SetUseFragmentPrograms(false);
    // The draw must still succeed: losing the programs changes the path, not the result of the
    // call.
    ASSERT_TRUE(Draw());
    ExpectFallBack(Context(), "fragment programs off");
    // An ocean program that does not compile.
    device->SetUseFragmentPrograms(true);
    // Saved before the swap, because the replacement forwards to it.
    gRealProgramString = glDriver.glProgramStringARB;
    glDriver.glProgramStringARB = BreakingProgramString;
    gBreakMarker = "vReflectionUVs";
    ASSERT_TRUE(Draw());
    glDriver.glProgramStringARB = gRealProgramString;
    gBreakMarker = nullptr;
    ExpectFallBack(Context(), "ocean program broken");
}

TEST_F(GFXDeviceOceanLlvmpipeTest, GoldenImageOnThePrograms) {
    if (!Open(true)) GTEST_SKIP() << "no GL-capable SDL video driver here";
    PlaceScene();
    ClearFrame(GFXColor(0x101010FFu));
    ASSERT_TRUE(Draw());
    CompareGolden("ocean_programs");
}

TEST_F(GFXDeviceOceanLlvmpipeTest, GoldenImageOnTheSoftwarePath) {
    if (!Open(false)) GTEST_SKIP() << "no GL-capable SDL video driver here";
    // If the programs were still available here, the image would come from the program path and
    // the test would prove nothing about the software one.
    ASSERT_FALSE(device->GetCaps().fragmentPrograms);
    PlaceScene();
    ClearFrame(GFXColor(0x101010FFu));
    ASSERT_TRUE(Draw());
    ExpectFallBack(Context(), "software path");
    CompareGolden("ocean_software");
}

}  // namespace
