// The shadow receiver passes on the recording GL table: which cascaded-shadow
// program a receiver gets, its parameters, culling of mirrored receivers, the
// stage set-ups and what the end calls undo.
#include <gtest/gtest.h>

#include <functional>

#include "EngineCore/LowLevel/Graphics/GFXDeviceContextTestSupport.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "EngineCore/LowLevel/Graphics/RecordingHardwareObjects.h"
#include "Support/LogLines.h"

using namespace Tarvex::EngineCore;
using TarvexTest::GLRecorder;
using C = GFXDeviceContext;

namespace {

// One past the last fixed program, so it can't name a real one. The tests expect it from
// GetLastShadowProgram() when the texture stages, not a program, drew the receiver.
constexpr uint32_t kNone = kFixedFragmentProgramCount;

// Each test starts with four texture units, fragment programs enabled, a three-vertex mesh as
// vertex source and four 64x64 textures in no slot. A test picks its path by how many of these it
// puts into the depth slots.
class GFXDeviceShadowPassTest : public TarvexTest::GFXDeviceContextTest {
protected:
    void SetUp() override {
        TarvexTest::GFXDeviceContextTest::SetUp();
        device.SetInitialized(true);
        pCurrentGFXDeviceContext = &context;
        GFXDevice::Caps& c = device.GetCapsForUpdate();
        c.maxTextureUnits = 4;
        c.fragmentPrograms = true;
        c.fpMaxAluInstructions = 128;
        c.fpMaxTexInstructions = 64;
        c.glVersion = 20;
        c.depthTextures = c.shadowCompare = true;
        // GL reports -1 here when a program string had no error. Together with the native-limits
        // answer of 1 below, the recorder thus lets program loading succeed.
        GLRecorder::Script().integers[GL_PROGRAM_ERROR_POSITION_ARB] = -1;
        GLRecorder::Script().programLimits[{GL_FRAGMENT_PROGRAM_ARB, GL_PROGRAM_UNDER_NATIVE_LIMITS_ARB}] = 1;
        device.GetInputs().useFragmentPrograms = true;
        ASSERT_TRUE(device.CreateDummyTexture());
        ASSERT_TRUE(GFXVertexBuffer::Create(GFXVertexBuffer::kFormatPNT0, GFXVertexBuffer::kUsageDynamic, 3, &mesh));
        device.SetVertexSource(mesh);
        for (GFXTexture*& t : maps) {
            ASSERT_TRUE(GFXTexture::CreateEmpty(&t));
            ASSERT_TRUE(t->CreateColor32(64, 64, GFXTexture::kUsageStatic, 0, nullptr, GFXTexture::kFormatRGBA, false));
        }
    }
    // The device's slots are emptied before the fixture releases the textures and the mesh, so no
    // slot is left naming an object whose last reference has just gone.
    void TearDown() override {
        for (uint8_t s = 0; s < 4; ++s) device.SetShadowDepthTexture(s, nullptr), device.SetShadowColorTexture(s, nullptr);
        device.SetVertexSource(nullptr);
        device.ReleaseDummyTexture();
        if (mesh) mesh->Release();
        for (GFXTexture* t : maps) t->Release();
        TarvexTest::GFXDeviceContextTest::TearDown();
    }
    // Fills slots 0 to count - 1 and clears the rest, so a smaller count after a larger one leaves
    // no old map behind: DepthMaps(2) after DepthMaps(4) empties slots 2 and 3.
    void DepthMaps(int count) {
        for (uint8_t s = 0; s < 4; ++s) device.SetShadowDepthTexture(s, s < count ? maps[s] : nullptr);
    }
    // Counts the draws recorded since the last GLRecorder::ClearCalls(), through whichever of the
    // three GL entry points they went.
    int Draws() {
        return int(GLRecorder::CallsNamed({"glDrawArrays", "glDrawElements", "glDrawRangeElementsEXT"}).size());
    }

    GFXVertexBuffer* mesh = nullptr;
    // Plain colour textures that stand in for depth maps; maps[0] is also the colour texture of
    // the soft pass. Their width of 64 shows up in the texel sizes that ProgramParameters expects.
    GFXTexture* maps[4] = {};
    Tarvex::EngineCore::Testing::RecordingHardwareObjects hardware;
    Tarvex::Testing::LogLines log;
};

}  // namespace

// Each row changes one thing from a common starting point of scale 0.5, eight samples and roomy
// limits. With four maps, a filtered program that doesn't fit falls back to a smaller one: 16
// texture instructions still allow four samples, while 64 arithmetic instructions allow neither
// filtered program.
TEST_F(GFXDeviceShadowPassTest, ReceiverPrograms) {
    struct Case {
        const char* name;
        int maps;
        // Runs after the common settings are restored, so its change wins. Null means the row uses
        // them as they are.
        std::function<void(GFXDevice&)> set;
        bool stagesOnly;
        uint32_t program;
    } cases[] = {
        {"two cascades", 2, nullptr, false, kFixedCSMShadow2},
        {"three cascades", 3, nullptr, false, kFixedCSMShadow3},
        {"one map", 1, nullptr, false, kNone},
        {"four, no filter scale", 4, [](GFXDevice& d) { d.SetShadowPCFScale(0.0f); }, false, kFixedCSMShadow4},
        {"four, eight samples", 4, nullptr, false, kFixedCSMShadow4PCF8},
        {"four, four samples", 4, [](GFXDevice& d) { d.SetShadowPCFSamples(4); }, false, kFixedCSMShadow4PCF4},
        {"four, two samples", 4, [](GFXDevice& d) { d.SetShadowPCFSamples(2); }, false, kFixedCSMShadow4},
        {"four, eight samples refused", 4, [](GFXDevice& d) { d.GetCapsForUpdate().fpMaxTexInstructions = 16; },
         false, kFixedCSMShadow4PCF4},
        {"four, no filtered programs", 4, [](GFXDevice& d) { d.GetCapsForUpdate().fpMaxAluInstructions = 64; },
         false, kFixedCSMShadow4},
        {"stages forced", 2, nullptr, true, kNone},
        {"no fragment programs", 2, [](GFXDevice& d) { d.GetInputs().useFragmentPrograms = false; }, false, kNone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        device.ReloadShaders();  // the fixed programs are made once, then only answered
        // The device is shared by all rows, so whatever a row may have changed is put back first.
        // Without this, the filter scale of 0 from the fourth row would stay and the fifth would
        // get the unfiltered program.
        device.GetCapsForUpdate().fpMaxTexInstructions = 64;
        device.GetCapsForUpdate().fpMaxAluInstructions = 128;
        device.GetInputs().useFragmentPrograms = true;
        device.SetShadowPCFScale(0.5f);
        device.SetShadowPCFSamples(8);
        DepthMaps(c.maps);
        if (c.set) c.set(device);
        ASSERT_TRUE(device.DrawShadowBegin());
        // Drops the calls made by DrawShadowBegin(), so the single draw counted below belongs to
        // DrawShadow().
        GLRecorder::ClearCalls();
        ASSERT_TRUE(device.DrawShadow(c.stagesOnly));
        EXPECT_EQ(Draws(), 1);
        EXPECT_EQ(device.GetLastShadowProgram(), c.program);
        for (int s = 0; s < c.maps; ++s) {
            EXPECT_EQ(context.stages[s].texGenMode, uint32_t(C::kTexGenEyeLinear)) << s;
            // The programs compare by themselves and read the raw depths.
            EXPECT_EQ(context.stages[s].depthCompareEnable, c.program == kNone ? 1u : 0u) << s;
        }
        EXPECT_TRUE(device.DrawShadowEnd());
        // The stage path switched the depth comparison on, so the end call has to switch it off or
        // later users of these units would inherit it.
        for (int s = 0; s < c.maps; ++s) EXPECT_EQ(context.stages[s].depthCompareEnable, 0u) << s;
    }
}

TEST_F(GFXDeviceShadowPassTest, ProgramParameters) {
    DepthMaps(4);
    device.SetShadowAmbient(GFXColor(0x336699FFu));
    for (uint8_t s = 0; s < 4; ++s) device.SetShadowSplitDistance(s, 10.0f * float(s + 1));
    struct Case {
        // The inverse range is 1 / (clip - fade): 1 / (60 - 20) = 0.025. When both distances are
        // 50 the expected value is 0, not the result of a division by zero.
        float fade, clip, inverseRange;
    } cases[] = {{20.0f, 60.0f, 0.025f}, {50.0f, 50.0f, 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fade);
        device.SetShadowFadeDistance(c.fade);
        device.SetShadowClipDistance(c.clip);
        ASSERT_TRUE(device.DrawShadowBegin());
        ASSERT_TRUE(device.DrawShadow(false));
        ASSERT_EQ(device.GetLastShadowProgram(), uint32_t(kFixedCSMShadow4PCF8));
        const Vector4* p = context.fragmentParams;
        // The colour is packed with red in the top byte, so 0x33 = 51 gives 51 / 255 = 0.2 and
        // blue 0x99 = 153 gives 0.6.
        EXPECT_FLOAT_EQ(p[0].x, 0x33 / 255.0f);
        EXPECT_FLOAT_EQ(p[0].z, 0x99 / 255.0f);
        EXPECT_EQ(p[0].w, 1.0f);
        EXPECT_EQ(p[1], Vector4(10.0f, 20.0f, 30.0f, 40.0f));
        EXPECT_EQ(p[2].x, c.fade);
        EXPECT_FLOAT_EQ(p[2].y, c.inverseRange);
        // Offsets are in texture coordinates of the 64-texel maps: one texel is 1 / 64 = 0.015625,
        // half a texel 0.0078125.
        EXPECT_FLOAT_EQ(p[3].x, 0.5f / 64.0f);
        EXPECT_EQ(p[3].y, 2.0f);
        EXPECT_EQ(p[3].z, -1.0f);
        EXPECT_FLOAT_EQ(p[3].w, 1.0f / 64.0f);
        device.DrawShadowEnd();
    }
}

TEST_F(GFXDeviceShadowPassTest, PassStatesAndCulling) {
    // Nothing in slot 0: no pass, nothing drawn.
    EXPECT_FALSE(device.DrawShadowBegin());
    GLRecorder::ClearCalls();
    // Drawing without a pass counts as success, so the result alone doesn't tell a caller that
    // anything was drawn.
    EXPECT_TRUE(device.DrawShadow(false));
    EXPECT_EQ(Draws(), 0);

    // A single map has no cascade program, so the stages do the work and their set-up can be
    // checked.
    DepthMaps(1);
    ASSERT_TRUE(device.DrawShadowBegin());
    EXPECT_EQ(context.blendEnable, 1u);
    // Zero times the source plus the source colour times the destination multiplies what is
    // already in the frame: a shadow value of 0.5 halves it, and white leaves it alone.
    EXPECT_EQ(context.blendSrcFactor, uint32_t(C::kBlendZero));
    EXPECT_EQ(context.blendDstFactor, uint32_t(C::kBlendSrcColor));
    EXPECT_EQ(context.depthWriteEnable, 0u);
    EXPECT_EQ(context.polygonOffsetEnable, 1u);
    // The receiver is drawn again over its own surface; a negative offset pulls it towards the
    // viewer so that the two don't fight over depth.
    EXPECT_EQ(context.polygonOffset, -1.0f);
    // A light-space map takes its border past its edges.
    EXPECT_EQ(context.stages[0].wrapS, uint32_t(C::kWrapClampToBorder));
    EXPECT_EQ(context.stages[0].wrapT, uint32_t(C::kWrapClampToBorder));
    // Stage 1 lifts the shadow to the ambient colour through the white texture.
    EXPECT_EQ(context.stages[1].colorOp, uint32_t(C::kOpAdd));
    EXPECT_EQ(context.stages[1].colorArg1, uint32_t(C::kArgConstant));
    GFXTexture* white = nullptr;
    device.GetDummyTexture(white);
    EXPECT_EQ(context.stages[1].texture, white->GetDeviceHandle());

    // A negative x scale mirrors the model and reverses the winding of its triangles, so the faces
    // to cull are then the front ones.
    struct Case {
        float xScale;
        uint32_t cull;
    } cases[] = {{1.0f, C::kCullBack}, {-1.0f, C::kCullFront}};
    for (const Case& c : cases) {
        Matrix44 model;
        model.m[0][0] = c.xScale;
        device.SetModelMatrix(&model, nullptr);
        // Both models are drawn within one pass, so the cull face has to be chosen for each draw
        // and not once in DrawShadowBegin().
        ASSERT_TRUE(device.DrawShadow(false));
        EXPECT_EQ(context.cullFace, c.cull) << c.xScale;
        EXPECT_EQ(context.cullEnable, 1u);
    }
    device.DrawShadowEnd();
}

TEST_F(GFXDeviceShadowPassTest, SoftPass) {
    EXPECT_FALSE(device.DrawSoftShadowBegin());  // no colour texture in slot 0
    // Only the colour slot is filled: the soft pass needs no depth map.
    device.SetShadowColorTexture(0, maps[0]);
    ASSERT_TRUE(device.DrawSoftShadowBegin());
    EXPECT_EQ(context.stages[0].texture, maps[0]->GetDeviceHandle());
    // The screen-sized texture clamps to its edge texels: a border read by the
    // filter at the frame's outermost pixels would darken them.
    EXPECT_EQ(context.stages[0].wrapS, uint32_t(C::kWrapClampToEdge));
    EXPECT_EQ(context.stages[0].wrapT, uint32_t(C::kWrapClampToEdge));
    Matrix44 model;
    model.m[3][0] = 2.0f;
    device.SetModelMatrix(&model, nullptr);
    GLRecorder::ClearCalls();
    ASSERT_TRUE(device.DrawSoftShadow());
    EXPECT_EQ(Draws(), 1);
    // Normalised coordinates: the bias onto 0..1 after view and projection
    // (identity here), then the model's translation first.
    const Matrix44& m = context.stages[0].textureMatrix;
    EXPECT_EQ(m.m[0][0], 0.5f);
    // Translations sit in row 3. The model moves x by 2, which the bias halves and shifts: 2 * 0.5
    // + 0.5 = 1.5. The y entry has no translation and keeps the bare 0.5.
    EXPECT_EQ(m.m[3][0], 0.5f + 2.0f * 0.5f);
    EXPECT_EQ(m.m[3][1], 0.5f);
    EXPECT_TRUE(device.DrawSoftShadowEnd());
}
