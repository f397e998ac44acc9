// Per-draw set-up without a material: viewport, texture-coordinate generation
// and texture matrices, wrap and filter codes, the lightmap and dummy stages,
// matrices, fill, culling, fog and lights, as written into the current context.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "EngineCore/LowLevel/Graphics/GFXDeviceContextTestSupport.h"
#include "EngineCore/LowLevel/Graphics/GFXLight.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/RecordingHardwareObjects.h"

using namespace Tarvex::EngineCore;
using C = GFXDeviceContext;

namespace {

// Each test sets inputs through in(), calls one or two set-up methods of the device, then reads
// the outcome from the fixture's context instead of drawing. Tables of cases drive most tests,
// with SCOPED_TRACE naming the row that failed. Because the context and the device inputs live for
// the whole test, a row must reset or overwrite whatever an earlier row could have left behind.
class GFXDeviceSetupTest : public TarvexTest::GFXDeviceContextTest {
protected:
    // The base set-up has to run first. The context is then made current because the set-up
    // methods write to the current context, and the tests compare against that same object.
    void SetUp() override {
        TarvexTest::GFXDeviceContextTest::SetUp();
        device.SetInitialized(true);
        pCurrentGFXDeviceContext = &context;
    }
    GFXDevice::InputDatas& in() { return device.GetInputs(); }
    // Row vector (u, v, 0, 1) through the stage's texture matrix.
    std::pair<double, double> TexMatrixApply(uint32_t stage, double u, double v) const {
        const Matrix44& m = context.stages[stage].textureMatrix;
        // Points are row vectors, so the translation sits in row 3. Row 2 drops out because the
        // third component is 0, and there is no divide by w, which is enough for the affine
        // matrices tested here.
        return {u * m.m[0][0] + v * m.m[1][0] + m.m[3][0], u * m.m[0][1] + v * m.m[1][1] + m.m[3][1]};
    }
    // Evaluates a generation plane at a point with an implied w of 1. Callers may pass a
    // four-element array, since the parameter is just a pointer and the fourth element is not
    // read.
    static double PlaneDot(const Vector4& plane, const double p[3]) {
        return plane.x * p[0] + plane.y * p[1] + plane.z * p[2] + plane.w;
    }
    Tarvex::EngineCore::Testing::RecordingHardwareObjects hardware;
};

// Fills the first three columns, with row 3 as the translation, and leaves the fourth column as
// the Matrix44 constructor set it. The result has shear and uneven scale, so code that wrongly
// assumes a pure rotation gives visibly different numbers.
Matrix44 RandomAffine(std::mt19937& random) {
    std::uniform_real_distribution<float> unit(-2.0f, 2.0f);
    Matrix44 m;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c) m.m[r][c] = unit(random);
    return m;
}

// p (row vector, w = 1) through a 4x4 matrix, in double.
void Transform(const Matrix44& m, const double in[4], double out[4]) {
    // in and out must be different arrays, because out is written while in is still being read for
    // the later columns.
    for (int c = 0; c < 4; ++c) out[c] = in[0] * m.m[0][c] + in[1] * m.m[1][c] + in[2] * m.m[2][c] + in[3] * m.m[3][c];
}

TEST_F(GFXDeviceSetupTest, ViewportAndAspectRatio) {
    // The viewport fractions scale the target size: on 200x100, (0.5, 0.25, 0.5, 0.5) gives x 100,
    // y 25, width 100, height 50. The aspect ratio is height over width, 50 / 100 = 0.5, and a
    // turn of 90 or -90 degrees inverts it to 2. A negative start ends at 0, and a zero width or a
    // ratio such as 5 / 1000 = 0.005 falls back to 1.
    struct Case {
        uint16_t width, height;
        float vx, vy, vw, vh;
        int16_t rotation;
        uint32_t x, y, w, h;
        float aspect;
    } cases[] = {
        {200, 100, 0, 0, 1, 1, 0, 0, 0, 200, 100, 0.5f},
        {200, 100, 0, 0, 1, 1, 90, 0, 0, 200, 100, 2.0f},
        {200, 100, 0, 0, 1, 1, -90, 0, 0, 200, 100, 2.0f},
        {200, 100, 0, 0, 1, 1, 180, 0, 0, 200, 100, 0.5f},
        {200, 100, 0.5f, 0.25f, 0.5f, 0.5f, 0, 100, 25, 100, 50, 0.5f},
        {200, 100, -0.5f, 0, 0, 1, 0, 0, 0, 0, 100, 1.0f},  // width 0
        {1000, 5, 0, 0, 1, 1, 0, 0, 0, 1000, 5, 1.0f},       // ratio below 0.01
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " rot " << c.rotation << " w " << c.vw);
        GFXRenderTarget* target = nullptr;
        ASSERT_TRUE(GFXRenderTarget::CreateForContext(&device, nullptr, nullptr, c.width, c.height, &target));
        target->SetViewport(c.vx, c.vy, c.vw, c.vh);
        ASSERT_TRUE(device.SetRenderTarget(target));
        in().viewportRotation = c.rotation;
        device.SetupViewport();
        const C& current = *C::GetCurrent();
        EXPECT_EQ(current.viewportX, c.x);
        EXPECT_EQ(current.viewportY, c.y);
        EXPECT_EQ(current.viewportWidth, c.w);
        EXPECT_EQ(current.viewportHeight, c.h);
        EXPECT_FLOAT_EQ(in().aspectRatio, c.aspect);
        // The target is taken off the device before this row gives up its reference, so the next
        // row starts without a bound target.
        device.SetRenderTarget(nullptr);
        target->Release();
    }
}

TEST_F(GFXDeviceSetupTest, WrapAndFilterCodes) {
    // Filtering code 0 is nearest, 1 linear with the nearest mip, 2 linear between mips, 3 and 4
    // nearest and linear without mips. noMips strips the mip part, so code 2 becomes plain linear.
    // Without hardware rendering, the minification and magnification filters both drop to nearest,
    // and code 2 still picks a mip where mips are allowed.
    struct Case {
        uint8_t addressing, filtering;
        bool hardware, noMips;
        uint32_t wrap, minFilter, magFilter;
    } cases[] = {
        {0, 0, true, false, C::kWrapRepeat, C::kMinNearestMipNearest, C::kMagNearest},
        {1, 0, true, true, C::kWrapClampToEdge, C::kMinNearest, C::kMagNearest},
        {2, 1, true, false, C::kWrapMirroredRepeat, C::kMinLinearMipNearest, C::kMagLinear},
        {0, 1, true, true, C::kWrapRepeat, C::kMinLinear, C::kMagLinear},
        {0, 2, true, false, C::kWrapRepeat, C::kMinLinearMipLinear, C::kMagLinear},
        {0, 2, true, true, C::kWrapRepeat, C::kMinLinear, C::kMagLinear},  // render and pixel maps
        {0, 3, true, false, C::kWrapRepeat, C::kMinNearest, C::kMagNearest},
        {0, 4, true, false, C::kWrapRepeat, C::kMinLinear, C::kMagLinear},
        {0, 2, false, false, C::kWrapRepeat, C::kMinNearestMipNearest, C::kMagNearest},  // software renderer
        {0, 1, false, true, C::kWrapRepeat, C::kMinNearest, C::kMagNearest},
        {0, 4, false, false, C::kWrapRepeat, C::kMinNearest, C::kMagNearest},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.addressing) << "/" << int(c.filtering) << " hw " << c.hardware
                                        << " noMips " << c.noMips);
        // Without the reset, values from the row before could satisfy the checks even if the call
        // wrote nothing.
        context.Reset();
        device.GetCapsForUpdate().hardwareRendering = c.hardware;
        // The anisotropy level is expected in the stage whatever the filter code, including the
        // nearest and software rows.
        in().anisotropyLevel = 4;
        device.SetupTextureAddressingAndFiltering(c.addressing, c.filtering, 1, c.noMips);
        EXPECT_EQ(context.stages[1].wrapS, c.wrap);
        EXPECT_EQ(context.stages[1].wrapT, c.wrap);
        EXPECT_EQ(context.stages[1].minFilter, c.minFilter);
        EXPECT_EQ(context.stages[1].magFilter, c.magFilter);
        EXPECT_EQ(context.stages[1].maxAnisotropy, 4u);
        // Writing stage 1 has to raise the number of stages in use to at least 2, the index plus
        // one.
        EXPECT_GE(context.stageCount, 2u);
    }
    // Unknown modes change nothing.
    context.Reset();
    // A copy, not a reference, so that the comparison below sees the state from before the call.
    // Codes 3 and 5 are each one past the last value in the table above.
    const C::Stage before = context.stages[0];
    device.SetupTextureAddressingAndFiltering(3, 5, 0, false);
    EXPECT_EQ(context.stages[0].wrapS, before.wrapS);
    EXPECT_EQ(context.stages[0].minFilter, before.minFilter);
}

TEST_F(GFXDeviceSetupTest, TextureMatrices) {
    GFXTextureMappingModifier animated;
    // The flags choose which waves take part, here just the U offset and the V scale. They combine
    // with the static arguments: offset 0.5 + 0.25 = 0.75 is added to U, and scale 2 * 3 = 6
    // multiplies V.
    animated.flags = GFXTextureMappingModifier::kOffsetU | GFXTextureMappingModifier::kScaleV;
    animated.offsetU.fBase = 0.25f;  // constant waves: base + amplitude
    animated.scaleV.fBase = 3.0f;
    struct Case {
        const char* name;
        const GFXTextureMappingModifier* modifier;
        Vector2 offset, scale;
        // x and y are the centre of rotation and z is the angle in radians. Any non-zero angle
        // switches to the order of the rotating path: the tiny-angle row gives 2 * (0.3 + 0.5 -
        // 0.25) + 0.25 = 1.35, where the same scale and offset without an angle give 1.1.
        Vector3 rotation;
        bool matrix;
        double u, v, expectU, expectV;
    } cases[] = {
        {"identity", nullptr, {0, 0}, {1, 1}, {0, 0, 0}, false, 0, 0, 0, 0},
        {"scale and offset", nullptr, {0.5f, 0}, {2, 1}, {0, 0, 0}, true, 0.3, 0.7, 2 * 0.3 + 0.5, 0.7},
        // A tiny angle scales the offset too: 2(u + 0.5 - c) + c.
        {"tiny angle", nullptr, {0.5f, 0}, {2, 1}, {0.25f, 0, 1e-5f}, true, 0.3, 0.0, 2 * (0.3 + 0.5 - 0.25) + 0.25, 0},
        {"quarter turn", nullptr, {0, 0}, {1, 1}, {0, 0, float(M_PI / 2)}, true, 1.0, 0.0, 0.0, -1.0},
        {"animated waves", &animated, {0.5f, 0}, {1, 2}, {0, 0, 0}, true, 0.1, 0.1, 0.1 + 0.75, 0.1 * 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        context.Reset();
        device.SetupTextureMappingModifier(c.modifier, c.offset, c.scale, c.rotation, 2);
        EXPECT_EQ(context.stages[2].textureMatrixEnable, c.matrix ? 1u : 0u);
        // The device keeps its own per-stage flag beside the context state, and the two must
        // agree.
        EXPECT_EQ(device.GetStageTexMatrixFlags()[2], c.matrix ? 1 : 0);
        if (c.matrix) {
            const auto uv = TexMatrixApply(2, c.u, c.v);
            EXPECT_NEAR(uv.first, c.expectU, 1e-5);
            EXPECT_NEAR(uv.second, c.expectV, 1e-5);
        }
    }
}

TEST_F(GFXDeviceSetupTest, CoordinateGeneration) {
    std::mt19937 random(108);
    in().modelMatrix = RandomAffine(random);
    in().viewMatrix = RandomAffine(random);
    in().projMatrix.CreatePersp(1.0f, 0.6f, 0.5f, 100.0f);
    in().tileScale = Vector2(0.5f, 0.25f);
    in().tileOffset = Vector2(0.1f, 0.2f);
    const double p[4] = {0.3, -1.2, 2.5, 1.0};
    double world[4], eye[4], clip[4];
    // The reference is built step by step in double, from object to world to eye to clip space,
    // while the device has to fold the same chain into planes.
    Transform(in().modelMatrix, p, world);
    Transform(in().viewMatrix, world, eye);
    Transform(in().projMatrix, eye, clip);
    // Maps clip coordinates to tiled screen coordinates before the perspective divide, which is
    // why the offsets are multiplied by clip w. With clip x 0 and w 2, x becomes (0 + 1) * 0.5 +
    // 0.2 = 0.7, and dividing by 2 gives 0.35, the same as 0.5 * 0.5 + 0.1.
    const double screen[4] = {(0.5 * clip[0] + 0.5 * clip[3]) * 0.5 + 0.1 * clip[3],
                              (0.5 * clip[1] + 0.5 * clip[3]) * 0.25 + 0.2 * clip[3], clip[2], clip[3]};
    struct Case {
        uint8_t kind;
        uint32_t mode;
        uint8_t vertexMode;
        // Values from 20 up index the projected screen coordinates, and -1 marks the sphere map
        // row, whose planes are not compared. For example, 11 stands for p[1], which is -1.2.
        int s, t;             // expected coordinates: index into world (0..2) or object (10..12)
    } cases[] = {
        {GFXTextureMappingModifier::kSphere, C::kTexGenSphereMap, 1, -1, -1},
        {GFXTextureMappingModifier::kWorldXY, C::kTexGenObjectLinear, 2, 0, 1},
        {GFXTextureMappingModifier::kWorldYZ, C::kTexGenObjectLinear, 2, 1, 2},
        {GFXTextureMappingModifier::kWorldXZ, C::kTexGenObjectLinear, 2, 0, 2},
        {GFXTextureMappingModifier::kObjectXY, C::kTexGenObjectLinear, 2, 10, 11},
        {GFXTextureMappingModifier::kObjectYZ, C::kTexGenObjectLinear, 2, 11, 12},
        {GFXTextureMappingModifier::kObjectXZ, C::kTexGenObjectLinear, 2, 10, 12},
        {GFXTextureMappingModifier::kScreenProjection, C::kTexGenEyeLinear, 3, 20, 21},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.kind));
        context.Reset();
        GFXTextureMappingModifier modifier;
        modifier.kind = c.kind;
        device.SetupTextureMappingModifier(&modifier, Vector2(0, 0), Vector2(1, 1), Vector3(0, 0, 0), 0);
        EXPECT_EQ(context.stages[0].texGenMode, c.mode);
        EXPECT_EQ(device.GetStageTexGenModes()[0], c.vertexMode);
        EXPECT_EQ(context.stages[0].textureMatrixEnable, 0u);  // flags 0: no matrix
        auto expected = [&](int which) {
            return which >= 20 ? screen[which - 20] : which >= 10 ? p[which - 10] : world[which];
        };
        if (c.s < 0) continue;
        // The planes are applied to the object-space point in every compared row. World
        // coordinates therefore need the model matrix inside the planes, and the screen projection
        // needs model, view, projection and tiling combined.
        EXPECT_NEAR(PlaneDot(context.stages[0].texGenPlanes[0], p), expected(c.s), 1e-4);
        EXPECT_NEAR(PlaneDot(context.stages[0].texGenPlanes[1], p), expected(c.t), 1e-4);
        if (c.kind == GFXTextureMappingModifier::kScreenProjection) {
            // The projection also needs the third and fourth planes, as the divide by w happens
            // after the coordinates are generated.
            EXPECT_NEAR(PlaneDot(context.stages[0].texGenPlanes[2], p), screen[2], 1e-3);
            EXPECT_NEAR(PlaneDot(context.stages[0].texGenPlanes[3], p), screen[3], 1e-4);
        }
    }
}

TEST_F(GFXDeviceSetupTest, LightMapAndDummyStages) {
    GFXTexture* lightMap = nullptr;
    ASSERT_TRUE(GFXTexture::CreateEmpty(&lightMap));
    ASSERT_TRUE(lightMap->CreateColor32(8, 8, 0, 0, nullptr, 3, false));
    EXPECT_FALSE(device.SetupLightMapTexture(0));  // no lightmap: nothing bound
    EXPECT_EQ(context.stages[0].texture, 0u);
    device.SetLightMap(lightMap);
    // The offset of 0.5 has to reach the stage's texture matrix, which is why u = 0.25 comes out
    // as 0.75 below.
    device.SetLightMapMappingModifier(Vector2(0.5f, 0.0f), Vector2(1.0f, 1.0f));
    ASSERT_TRUE(device.SetupLightMapTexture(0));
    EXPECT_EQ(context.stages[0].texture, lightMap->GetDeviceHandle());
    EXPECT_EQ(context.stages[0].wrapS, C::kWrapClampToEdge);
    EXPECT_EQ(context.stages[0].minFilter, C::kMinLinear);
    EXPECT_EQ(context.stages[0].textureMatrixEnable, 1u);
    EXPECT_NEAR(TexMatrixApply(0, 0.25, 0.0).first, 0.75, 1e-6);

    // The dummy stage cannot be set up until CreateDummyTexture has succeeded; the same call works
    // right after it.
    EXPECT_FALSE(device.SetupDummyTexture(1));
    ASSERT_TRUE(device.CreateDummyTexture());
    ASSERT_TRUE(device.SetupDummyTexture(1));
    EXPECT_NE(context.stages[1].texture, 0u);
    EXPECT_EQ(context.stages[1].minFilter, C::kMinNearest);
    EXPECT_EQ(context.stages[1].wrapT, C::kWrapRepeat);
    EXPECT_EQ(context.stageCount, 2u);
    // Clears the device's lightmap before the test's reference goes away, so the device does not
    // point at a texture being released.
    device.SetLightMap(nullptr);
    lightMap->Release();
}

// ---- Render states ----

TEST_F(GFXDeviceSetupTest, MatricesAndFill) {
    in().projMatrix.CreatePersp(1.0f, 0.7f, 1.0f, 50.0f);
    in().flipY = true;
    device.SetupRS_Matrices();
    for (int c = 0; c < 4; ++c) {
        // flipY negates the first three entries of row 1, the row that eye-space y multiplies,
        // which mirrors the picture vertically. The entry that feeds clip w keeps its sign, and
        // row 2 stays untouched.
        EXPECT_EQ(context.projMatrix.m[1][c], c < 3 ? -in().projMatrix.m[1][c] : in().projMatrix.m[1][c]);
        EXPECT_EQ(context.projMatrix.m[2][c], in().projMatrix.m[2][c]);
    }
    // Wireframe turns the polygon offset on even when its value is 0. In solid mode an offset as
    // small as 5e-7 counts as zero and leaves it off, while -2 is passed through unchanged.
    struct Case {
        bool wireframe;
        float offset;
        uint32_t fill;
        bool offsetOn;
        float sent;
    } cases[] = {{true, 0.0f, C::kFillWireframe, true, 0.0f},
                 {false, 0.0f, C::kFillSolid, false, 0.0f},
                 {false, 5e-7f, C::kFillSolid, false, 0.0f},
                 {false, -2.0f, C::kFillSolid, true, -2.0f}};
    for (const Case& c : cases) {
        in().wireframe = c.wireframe;
        in().depthOffset = c.offset;
        device.SetupRS_FillMode();
        EXPECT_EQ(context.fillMode, c.fill);
        EXPECT_EQ(context.polygonOffsetEnable, c.offsetOn ? 1u : 0u);
        EXPECT_EQ(context.polygonOffset, c.sent);
    }
}

TEST_F(GFXDeviceSetupTest, CullingAndNormalisation) {
    // Mirroring, flipY and reverse each swap the culled face, so two together cancel out.
    // Double-sided geometry switches culling off unless reverse is set, which culls front faces.
    // Normalisation is expected where the matrix, with the sign change of flipY counted in, is not
    // a unit scale: mirroring plus flipY cancels and needs none, scale 2 needs it, and vertex
    // programs suppress it.
    struct Case {
        const char* name;
        float scale;  // uniform; negative mirrors X only
        bool flipY, reverse, doubleSided, programs;
        bool cull;
        uint32_t face;
        bool normalize;
    } cases[] = {
        {"plain", 1, false, false, false, false, true, C::kCullBack, false},
        {"mirrored", -1, false, false, false, false, true, C::kCullFront, true},
        {"mirrored, flip Y", -1, true, false, false, false, true, C::kCullBack, false},
        {"flip Y", 1, true, false, false, false, true, C::kCullFront, true},
        {"reverse", 1, false, true, false, false, true, C::kCullFront, false},
        {"double sided", 1, false, false, true, false, false, C::kCullBack, false},
        {"double sided, reverse", 1, false, true, true, false, true, C::kCullFront, false},
        {"scale 2", 2, false, false, false, false, true, C::kCullBack, true},
        {"scale 2 with programs", 2, false, false, false, true, true, C::kCullBack, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh matrix per row keeps the scale of the row before out of this one. The mirrored
        // rows change just the X entry and rely on the constructor for the rest.
        Matrix44 m;
        if (c.scale < 0)
            m.m[0][0] = -1.0f;
        else
            m.m[0][0] = m.m[1][1] = m.m[2][2] = c.scale;
        in().modelMatrix = m;
        in().flipY = c.flipY;
        in().reverseCulling = c.reverse;
        in().useVertexPrograms = c.programs;
        device.SetupRS_CullModeFor(c.doubleSided);
        EXPECT_EQ(context.cullEnable, c.cull ? 1u : 0u);
        EXPECT_EQ(context.cullFace, c.face);
        EXPECT_EQ(context.normalizeEnable, c.normalize ? 1u : 0u);
    }
}

TEST_F(GFXDeviceSetupTest, Fog) {
    // Fog needs both the switch and a non-zero density, and height fog needs vertex programs as
    // well. An additional light pass keeps fog on but replaces the fog colour with black, although
    // the input colour is the same in all rows. The colour of the rows with fog off is not
    // compared.
    struct Case {
        const char* name;
        bool enabled;
        float density;
        bool height, programs, extraPass;
        bool on;
        uint32_t color;
    } cases[] = {
        {"off", false, 0.5f, false, false, false, false, 0},
        {"zero density", true, 0.0f, false, false, false, false, 0},
        {"height fog without programs", true, 0.5f, true, false, false, false, 0},
        {"height fog with programs", true, 0.5f, true, true, false, true, 0x336699FFu},
        {"plain", true, 0.5f, false, false, false, true, 0x336699FFu},
        {"additional light pass", true, 0.5f, false, false, true, true, 0x000000FFu},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        context.Reset();
        in().fogEnabled = c.enabled;
        in().fogDensity = c.density;
        in().heightFog = c.height;
        in().useVertexPrograms = c.programs;
        in().additionalLightPass = c.extraPass;
        in().fogColor = GFXColor(0x336699FFu);
        in().fogStart = 2.0f;
        in().fogEnd = 20.0f;
        device.SetupRS_Fog();
        EXPECT_EQ(context.fogEnable, c.on ? 1u : 0u);
        if (!c.on) continue;
        EXPECT_EQ(context.fogColor, GFXColor(c.color));
        EXPECT_EQ(context.fogDensity, 0.5f);
        EXPECT_EQ(context.fogStart, 2.0f);
        EXPECT_EQ(context.fogEnd, 20.0f);
    }
}

TEST_F(GFXDeviceSetupTest, LightsGoToObjectSpace) {
    std::mt19937 random(109);
    // The matrix is not orthogonal, so the round trip below works out only if the lights go
    // through its true inverse; a transpose would fail.
    Matrix44 model = RandomAffine(random);
    device.SetModelMatrix(&model, nullptr);
    GFXLight sun, lamp;
    sun.type = GFXLight::kDirectional;
    // The light shines down, while the context stores the direction toward the light, so (0, 1, 0)
    // is expected back in world space. The y of exactly 1 also means that the object-space vector
    // was not rescaled to unit length.
    sun.vector = Vector3(0, -1, 0);
    sun.color = GFXColor(0xFF0000FFu);
    lamp.vector = Vector3(3, 4, 5);
    lamp.inverseRange = 0.1f;
    lamp.color = GFXColor(0x00FF00FFu);

    // With both light lists empty, lighting must be switched off and not just left with no lights.
    device.SetupRS_Lights();
    EXPECT_EQ(context.lightingEnable, 0u);
    in().passDirLights.Add(&sun);
    in().passPointLights.Add(&lamp);
    device.SetupRS_Lights();
    device.SetupRS_Lights();  // again: the lists are rebuilt, not appended to
    EXPECT_EQ(context.lightingEnable, 1u);
    ASSERT_EQ(context.dirLights.GetCount(), 1u);
    ASSERT_EQ(context.pointLights.GetCount(), 1u);
    // Back to world space through the model matrix: the direction toward the
    // light and the lamp's position.
    const Vector3 toLight = model.TransformVector33(context.dirLights[0].direction);
    EXPECT_NEAR(toLight.y, 1.0f, 1e-4);
    EXPECT_NEAR(toLight.x, 0.0f, 1e-4);
    const Vector3 position = model.TransformVector34(context.pointLights[0].position);
    EXPECT_NEAR(position.x, 3.0f, 1e-4);
    EXPECT_NEAR(position.z, 5.0f, 1e-4);
    EXPECT_EQ(context.pointLights[0].attenuation, 0.1f);
    EXPECT_EQ(context.dirLights[0].color, sun.color);
}

}  // namespace
