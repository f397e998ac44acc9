// One pass's set-up with a material: blending and alpha test, material
// colours, the unit configurations and the vertex streams, as written into the
// current context.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "EngineCore/LowLevel/Graphics/GFXDeviceContextTestSupport.h"
#include "EngineCore/LowLevel/Graphics/GFXLight.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXTextureClip.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "EngineCore/LowLevel/Graphics/RecordingHardwareObjects.h"
#include "Support/LogLines.h"

using namespace Tarvex::EngineCore;
using C = GFXDeviceContext;
using M = GFXDeviceMaterialState;

namespace {

// Checks how a device turns a material, per-draw inputs and capabilities into blending, colours,
// unit configurations and vertex streams. A test changes a copy of the material and the inputs
// behind in(), runs one or more set-up steps, and reads the result from the context or from the
// device's configurations. The rows of a table share one device, so whatever a row does not set
// carries over from the row before. Buffers and textures from the helpers belong to the fixture,
// which releases them once the device has let go of its references.
class GFXDevicePassSetupTest : public TarvexTest::GFXDeviceContextTest {
protected:
    void SetUp() override {
        TarvexTest::GFXDeviceContextTest::SetUp();
        device.SetInitialized(true);
        // The set-up steps take no context argument but write into the current one. Pointing it at
        // the fixture's context lets the tests read the fields directly.
        pCurrentGFXDeviceContext = &context;
        material.present = true;
        material.flags = M::kDepthWrite;
        in().depthWrite = true;
        // A new device's colour overrides are opaque black at full weight; the
        // renderer resets them before its draws.
        device.ResetMaterialOverrides();
        sun.type = GFXLight::kDirectional;
        sun.vector = Vector3(0, 0, -1);
        sun.color = GFXColor(0xFFFFFFFFu);
        lamp.color = GFXColor(0x808080FFu);
        lamp.vector = Vector3(1, 2, 3);
        lamp.inverseRange = 0.5f;
    }
    void TearDown() override {
        // Overrides and sources hold references of the device, so they are cleared before the
        // fixture gives up its own.
        device.ResetMaterialOverrides();
        device.SetVertexSource(nullptr);
        device.SetColorSource(nullptr);
        for (GFXVertexBuffer* b : buffers) b->Release();
        for (GFXTexture* t : textures) t->Release();
        TarvexTest::GFXDeviceContextTest::TearDown();
    }
    // Returns a reference, so an assignment through in() changes the device itself.
    GFXDevice::InputDatas& in() { return device.GetInputs(); }
    // Makes a 4x4 texture with the byte 200 throughout. The 64 bytes allow four per texel, which
    // is also enough for RGB. The fixture keeps the reference, so a test must not release the
    // result.
    GFXTexture* Texture(uint8_t format) {
        GFXTexture* t = nullptr;
        EXPECT_TRUE(GFXTexture::CreateEmpty(&t));
        std::vector<uint8_t> texels(4 * 4 * 4, 200);
        EXPECT_TRUE(t->CreateFromMemory(format, 0, 4, 4, texels.data(), 1, false, 0));
        textures.push_back(t);
        return t;
    }
    // The vertices are left unfilled; a test that needs their contents locks the buffer itself.
    // The fixture owns the reference.
    GFXVertexBuffer* Buffer(uint8_t format, uint32_t count) {
        GFXVertexBuffer* b = nullptr;
        EXPECT_TRUE(GFXVertexBuffer::Create(format, GFXVertexBuffer::kUsageStatic, count, &b));
        buffers.push_back(b);
        return b;
    }
    // Empties both lists first, so the counts are exact and not added to those of an earlier call.
    // The same light object may be entered twice: Lights(2, 0) adds sun two times and counts as
    // two lights.
    void Lights(int dir, int point) {
        in().passDirLights.RemoveAll(false);
        in().passPointLights.RemoveAll(false);
        for (int i = 0; i < dir; ++i) in().passDirLights.Add(&sun);
        for (int i = 0; i < point; ++i) in().passPointLights.Add(&lamp);
    }

    Tarvex::EngineCore::Testing::RecordingHardwareObjects hardware;
    M material;
    // Members and not locals of Lights(), because the device's lists keep their addresses after
    // that helper returns.
    GFXLight sun, lamp;
    std::vector<GFXVertexBuffer*> buffers;
    std::vector<GFXTexture*> textures;
};

// Each row gives one reason to blend, test or do neither. Reduced opacity, additive blending,
// fresnel opacity, an additional light pass, and alpha in the base map under mode 0 turn blending
// on; mode 1 tests instead, and mode 2 does neither.
TEST_F(GFXDevicePassSetupTest, BlendingAndAlphaTest) {
    GFXTexture* rgba = Texture(GFXTexture::kFormatRGBA);
    GFXTexture* rgb = Texture(GFXTexture::kFormatRGB);
    struct Case {
        const char* name;
        bool hasMaterial;
        uint8_t opacity;
        float multiplier;
        // The alpha mode sits from bit 28 upwards: 1u << 28 is mode 1, 2u << 28 is mode 2, and
        // neither bit means mode 0.
        uint32_t flags;
        GFXTexture* base;
        bool extraPass;
        bool blend;
        // Compared only in rows that blend; the zeros elsewhere are fillers.
        uint32_t src, dst;
        // Depth writing follows the material's kDepthWrite flag, with one exception: the
        // additional light pass has the flag set and still expects no depth writing. The additive
        // and fresnel rows simply lack the flag.
        bool alphaTest, depthWrite;
        // The material opacity is 255 in all rows, so the final opacity equals the multiplier,
        // also where blending has another cause.
        float finalOpacity;
    } cases[] = {
        {"no material", false, 255, 1, 0, nullptr, false, false, 0, 0, false, true, 1.0f},
        {"opaque", true, 255, 1, M::kDepthWrite, nullptr, false, false, 0, 0, false, true, 1.0f},
        {"half mesh opacity", true, 255, 0.5f, M::kDepthWrite, nullptr, false, true, 4, 5, true, true, 0.5f},
        {"additive opaque", true, 255, 1, M::kAdditiveBlending, nullptr, false, true, 1, 1, false, false, 1.0f},
        {"additive half", true, 255, 0.5f, M::kAdditiveBlending, nullptr, false, true, 4, 1, true, false, 0.5f},
        {"alpha mode 0 blends", true, 255, 1, M::kDepthWrite, rgba, false, true, 4, 5, true, true, 1.0f},
        {"alpha mode 1 tests", true, 255, 1, M::kDepthWrite | (1u << 28), rgba, false, false, 0, 0, true, true, 1.0f},
        {"alpha mode 2 neither", true, 255, 1, M::kDepthWrite | (2u << 28), rgba, false, false, 0, 0, false, true, 1.0f},
        {"no alpha in the base", true, 255, 1, M::kDepthWrite, rgb, false, false, 0, 0, false, true, 1.0f},
        {"additional light pass", true, 255, 1, M::kDepthWrite, nullptr, true, true, 4, 1, true, false, 1.0f},
        {"fresnel opacity", true, 255, 1, M::kFresnelOpacity, nullptr, false, true, 4, 5, true, false, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, state left by the previous row could satisfy the checks of the next one.
        context.Reset();
        M m = material;
        m.present = c.hasMaterial;
        m.opacity = c.opacity;
        // A byte threshold that reaches the context as a fraction: 51 / 255 = 0.2.
        m.opacityThreshold = 51;
        m.flags = c.flags;
        // Kind and pointer change together, so a row without a base map has neither.
        m.mapKind[0] = c.base ? M::kMapTexture : M::kMapNone;
        m.map[0] = c.base;
        device.SetMaterialState(m);
        in().opacityMultiplier = c.multiplier;
        in().additionalLightPass = c.extraPass;
        device.SetupRS_AlphaBlending();
        EXPECT_FLOAT_EQ(device.GetFinalOpacity(), c.finalOpacity);
        EXPECT_EQ(context.blendEnable, c.blend ? 1u : 0u);
        if (c.blend) {
            EXPECT_EQ(context.blendSrcFactor, c.src);
            EXPECT_EQ(context.blendDstFactor, c.dst);
        }
        EXPECT_EQ(context.alphaTestEnable, c.alphaTest ? 1u : 0u);
        if (c.alphaTest) {
            EXPECT_EQ(context.alphaFunc, uint32_t(C::kCompareGreater));
            EXPECT_FLOAT_EQ(context.alphaRef, 51.0f / 255.0f);
        }
        // The row without a material leaves the depth write state unchecked.
        if (c.hasMaterial) EXPECT_EQ(context.depthWriteEnable, c.depthWrite ? 1u : 0u);
    }
}

// The first half covers how diffuse and shininess are converted, the second where emission and
// ambient end up, and the last part what happens with no material.
TEST_F(GFXDevicePassSetupTest, MaterialColours) {
    struct Case {
        const char* name;
        bool combiners;
        uint8_t diffuse;
        uint8_t shininess;
        // Without combiners the colour is doubled and capped at 255: 127 becomes 254, while 128
        // would become 256 and is sent as 255. With combiners it passes unchanged.
        uint8_t sentDiffuse;
        // About half the material's byte, and at least 1: 254 gives 127, 255 gives 128, and 0
        // still gives 1. Fixed-function GL accepts shininess up to 128.
        int32_t sentShininess;
    } cases[] = {
        {"combiners keep 127", true, 127, 0, 127, 1},       {"doubling 127", false, 127, 1, 254, 1},
        {"doubling 128", false, 128, 2, 255, 1},            {"shininess 254", true, 10, 254, 10, 127},
        {"shininess 255", true, 10, 255, 10, 128},
    };
    // With a light in the pass the current colour is the diffuse one; the unlit case further down
    // expects the emissive colour there.
    Lights(1, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        context.Reset();
        device.GetCapsForUpdate().textureEnvCombine = c.combiners;
        M m = material;
        // Alpha is an odd value out, to show that the doubling leaves it alone; doubled it would
        // be 154.
        m.diffuse = GFXColor(c.diffuse, c.diffuse, c.diffuse, 77);
        m.shininess = c.shininess;
        device.SetMaterialState(m);
        device.SetupRS_Material();
        EXPECT_EQ(context.diffuseColor, GFXColor(c.sentDiffuse, c.sentDiffuse, c.sentDiffuse, 77));
        EXPECT_EQ(context.currentColor, context.diffuseColor);
        EXPECT_EQ(context.shininess, c.sentShininess);
        // The ambient share travels inside the emissive colour, so the context's own ambient stays
        // zero and is not counted twice.
        EXPECT_EQ(context.ambientColor, GFXColor(0u));
    }

    // Emission: emissive plus scene ambient times material ambient; an
    // override of weight 255 replaces the emissive colour, alpha included.
    device.GetCapsForUpdate().textureEnvCombine = true;
    Lights(0, 0);
    M m = material;
    m.emissive = GFXColor(10, 20, 30, 0);
    m.ambient = GFXColor(255, 128, 0, 255);
    in().ambientColor = GFXColor(100, 100, 100, 255);
    device.SetMaterialState(m);
    device.SetupRS_Material();
    // Red is 10 + 100 * 255 / 255 = 110, green 20 + 100 * 128 / 255 = 70 after rounding down, and
    // blue 30 + 0 = 30.
    EXPECT_EQ(context.emissiveColor, GFXColor(110, 70, 30, 255));
    EXPECT_EQ(context.currentColor, context.emissiveColor);
    in().emissiveOverride = GFXColor(1, 2, 3, 255);
    // A black override at full weight removes the ambient term. Otherwise the scene ambient would
    // still be added and red would be 101 instead of 1.
    in().ambientOverride = GFXColor(0, 0, 0, 255);
    device.SetupRS_Material();
    EXPECT_EQ(context.emissiveColor, GFXColor(1, 2, 3, 255));

    // Without material, unlit: flat grey.
    M none;
    device.SetMaterialState(none);
    context.Reset();
    // The light lists are still empty from Lights(0, 0), which this unlit case relies on.
    device.SetupRS_Material();
    EXPECT_EQ(context.currentColor, GFXColor(0x808080FFu));
    EXPECT_EQ(context.shadeMode, uint32_t(C::kShadeFlat));
}

// The first half finds where skinning moves from the vertex program to the processor; the second
// shows which unit counts the lights of a pass.
TEST_F(GFXDevicePassSetupTest, SkinningChoiceAndLightCounts) {
    GFXVertexBuffer* skinned = Buffer(GFXVertexBuffer::kFormatPNT0WJ, 4);
    device.SetVertexSource(skinned);
    // One more than the 64 joints that the table finds to be the limit. The vector has its full
    // size from the start, so the addresses put into the device's list stay valid.
    std::vector<Matrix44> joints(65);
    struct Case {
        // The vertex program skins when programs are on, there are at most 64 joints and at least
        // 225 local parameters. 224 is one too few for 64 joints, 65 joints fail even with 2048
        // parameters, and without programs 10 joints fail as well.
        uint32_t joints;
        int32_t localParameters;
        bool programs;
        bool inProgram;
    } cases[] = {{64, 224, true, false}, {64, 225, true, true}, {65, 2048, true, false}, {10, 2048, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.joints << " joints, " << c.localParameters);
        device.GetCapsForUpdate().vpMaxLocalParameters = c.localParameters;
        in().useVertexPrograms = c.programs;
        in().skinningMatrices.RemoveAll(false);
        for (uint32_t j = 0; j < c.joints; ++j) in().skinningMatrices.Add(&joints[j]);
        device.SetupVPUConfig();
        EXPECT_TRUE(device.IsSkinnedDraw());
        EXPECT_EQ(device.IsSkinningInVertexProgram(), c.inProgram);
        // Skinned on the processor, the vertices need no weights in the program, so the
        // configuration has to say 0 although the source has them.
        EXPECT_EQ(device.GetVPUConfig().weights, c.inProgram ? skinned->GetSkinningMaxWeights() : 0);
    }
    // Makes the draws below unskinned and drops the addresses into the local vector.
    in().skinningMatrices.RemoveAll(false);

    // Two lights without per-pixel lighting: the vertex unit counts them, the
    // fragment unit does not.
    in().useFragmentPrograms = true;
    in().perPixelLightingAllowed = true;
    for (int dir : {1, 2}) {
        // Two lights in total both times: one directional and one point light, then two
        // directional ones.
        Lights(dir, 2 - dir);
        device.SetMaterialState(material);
        device.SetupVPUConfig();
        device.SetupFPUConfig();
        EXPECT_EQ(device.GetVPUConfig().dirLights, dir);
        EXPECT_EQ(device.GetVPUConfig().pointLights, 2 - dir);
        EXPECT_EQ(device.GetFPUConfig().dirLights, 0);
        EXPECT_EQ(device.GetFPUConfig().pointLights, 0);
        // The lights and the inputs stay as they are; this flag alone makes the fragment unit
        // count the lights.
        M perPixel = material;
        perPixel.flags |= M::kPerPixelDynLighting;
        device.SetMaterialState(perPixel);
        device.SetupFPUConfig();
        EXPECT_EQ(device.GetFPUConfig().dirLights, dir);
        EXPECT_EQ(device.GetFPUConfig().pointLights, 2 - dir);
        perPixel.diffuse = perPixel.specular = GFXColor(0x000000FFu);  // black: never per pixel
        device.SetMaterialState(perPixel);
        device.SetupFPUConfig();
        // The light is still in the pass list, so the zero comes from the black diffuse and
        // specular colours.
        EXPECT_EQ(device.GetFPUConfig().dirLights, 0);
    }
}

// An effect type whose needs are not met falls back to type 1. Type 2 needs an effect map, type 3
// needs per-vertex colours, and alpha mode 2 needs fragment programs; a type such as 9 goes
// through unchanged.
TEST_F(GFXDevicePassSetupTest, EffectTypeFallBacks) {
    GFXTexture* base = Texture(GFXTexture::kFormatRGBA);
    GFXTexture* effect = Texture(GFXTexture::kFormatRGB);
    device.GetCapsForUpdate().maxTextureUnits = 4;
    struct Case {
        const char* name;
        uint8_t type;
        bool effectMap, vertexColors, fragmentPrograms;
        uint8_t alphaMode;
        uint8_t combineType;
    } cases[] = {
        {"type 2 with effect", 2, true, false, true, 0, 2},
        {"type 2 without effect", 2, false, false, true, 0, 1},
        {"type 3 without vertex colours", 3, true, false, true, 0, 1},
        {"type 3 with vertex colours", 3, true, true, true, 0, 3},
        {"alpha mode 2 without programs", 6, true, false, false, 2, 1},
        {"alpha mode 2 with programs", 6, true, false, true, 2, 6},
        {"type 9 stays", 9, true, false, true, 0, 9},
    };
    // The main buffer carries no colours, so they can only come from this separate source, which a
    // row attaches or leaves out.
    GFXVertexBuffer* colours = Buffer(GFXVertexBuffer::kFormatC, 4);
    device.SetVertexSource(Buffer(GFXVertexBuffer::kFormatPNT0, 4));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        M m = material;
        m.effectType = c.type;
        // m is a new copy of the material in each round, so modes of earlier rows do not pile up
        // in these bits.
        m.flags |= uint32_t(c.alphaMode) << 28;
        m.mapKind[0] = M::kMapTexture;
        m.map[0] = base;
        m.mapKind[1] = c.effectMap ? M::kMapTexture : M::kMapNone;
        m.map[1] = c.effectMap ? effect : nullptr;
        device.SetMaterialState(m);
        device.SetColorSource(c.vertexColors ? colours : nullptr);
        in().useFragmentPrograms = c.fragmentPrograms;
        in().useVertexPrograms = true;
        // Has to run before SetupFPUConfig, which keeps type 3 only if per-vertex colours were
        // found.
        device.SetupVPU_Streams();  // decides the per-vertex colours
        device.SetupFPUConfig();
        EXPECT_EQ(device.GetFPUConfig().combineType, c.combineType);
        // Follows the alpha mode alone: it is 1 even in the row without programs, where the type
        // itself falls back to 1.
        EXPECT_EQ(device.GetFPUConfig().baseAlphaMasksEffect, c.alphaMode == 2 ? 1 : 0);
    }
}

// Vertices skinned on the processor are written into a shared ring, and the streams must point at
// the part this draw wrote. Colours are not copied there and keep coming from their own buffer.
TEST_F(GFXDevicePassSetupTest, ProcessorSkinnedStreamsComeFromTheSkinningRing) {
    // Room for 64 vertices, so both draws of 10 fit one behind the other.
    ASSERT_TRUE(device.CreateSkinningBuffer(64));
    GFXVertexBuffer* mesh = Buffer(GFXVertexBuffer::kFormatPNT0T1WJ, 10);
    GFXVertexBuffer* colours = Buffer(GFXVertexBuffer::kFormatC, 10);
    ASSERT_TRUE(mesh->Lock(GFXVertexBuffer::kLockWrite, 0, 0, 0));
    // Position, normal and two coordinate pairs take 12 + 12 + 8 + 8 = 40 bytes, so the weights
    // start at byte 40; 255 is full weight.
    for (uint32_t v = 0; v < 10; ++v) mesh->GetLockedData()[v * mesh->GetStride() + 40] = 255;  // weight 0
    mesh->Unlock();
    Matrix44 identity;
    in().skinningMatrices.Add(&identity);
    device.SetVertexSource(mesh);
    device.SetColorSource(colours);
    device.SetMaterialState(material);
    // Forces skinning on the processor, since a single joint would otherwise be within the
    // program's limit.
    in().useVertexPrograms = false;
    // Two draws: the second is written behind the first.
    ASSERT_TRUE(device.SetupVPU());
    ASSERT_TRUE(device.SetupVPU());
    const GFXVertexBuffer* ring = device.GetDynamicBuffer(GFXDevice::kBufferSkinning).buffer;
    // This is where the latest draw starts: the first filled vertices 0 to 9, the second 10 to 19.
    EXPECT_EQ(device.GetDynamicBuffer(GFXDevice::kBufferSkinning).first, 10u);
    // A stream names the buffer's device object when it has one, else its system copy.
    auto from = [&](uint32_t stream, const GFXVertexBuffer* b) {
        return b->GetDeviceHandle() ? context.streamBuffer[stream] == b->GetDeviceHandle()
                                    : context.streamPointer[stream] == b->GetSystemData();
    };
    EXPECT_TRUE(from(C::kStreamPosition, ring));
    EXPECT_TRUE(from(C::kStreamNormal, ring));
    // Ten vertices of 44 bytes put the second draw at byte 440. Its normals follow 12 bytes later
    // at 452, and its first coordinates 28 bytes after the position, at 468.
    EXPECT_EQ(context.streamOffset[C::kStreamPosition], 10u * 44u);
    EXPECT_EQ(context.streamOffset[C::kStreamNormal], 10u * 44u + 12u);
    EXPECT_EQ(context.streamOffset[C::kStreamTexCoord0], 10u * 44u + 28u);
    EXPECT_EQ(context.streamStride[C::kStreamPosition], 44u);
    // The ring has one coordinate set, and the weights were used already.
    EXPECT_TRUE(context.streamPointer[C::kStreamTexCoord1] == nullptr && context.streamBuffer[C::kStreamTexCoord1] == 0);
    EXPECT_TRUE(context.streamPointer[C::kStreamWeights] == nullptr && context.streamBuffer[C::kStreamWeights] == 0);
    EXPECT_TRUE(from(C::kStreamColor, colours));
    // The colours were not moved into the ring, so their offset must not be shifted by the ring's
    // start vertex.
    EXPECT_EQ(context.streamOffset[C::kStreamColor], 0u);
    // In fixed-function GL this lets the vertex colour feed the material while lighting is on.
    EXPECT_EQ(context.colorMaterialEnable, 1u);

    // Clears what was decided for this draw, so the next one does not inherit skinning or vertex
    // colours.
    device.PostDrawCleanup();
    EXPECT_FALSE(device.IsSkinnedDraw());
    EXPECT_FALSE(device.UsesPerVertexColors());
    EXPECT_EQ(context.colorMaterialEnable, 0u);
    in().skinningMatrices.RemoveAll(false);
}

// No ring was made beforehand, so SetupVPU has to try it. When that fails it returns false, which
// tells the caller to leave out the draw.
TEST_F(GFXDevicePassSetupTest, ASkinnedDrawWithoutASkinningBufferIsSkipped) {
    Tarvex::Testing::LogLines log;
    GFXVertexBuffer* mesh = Buffer(GFXVertexBuffer::kFormatPNT0WJ, 4);
    device.SetVertexSource(mesh);
    device.SetMaterialState(material);
    Matrix44 identity;
    in().skinningMatrices.Add(&identity);
    // The ring cannot be made: no stream may point into it.
    Tarvex::EngineCore::Memory::SetFailAfter(0);
    // Both results are stored first and checked later, so the test macros do not run while
    // allocations are failing.
    const bool first = device.SetupVPU(), second = device.SetupVPU();
    Tarvex::EngineCore::Memory::SetFailAfter(-1);
    EXPECT_FALSE(first);
    EXPECT_FALSE(second);
    // Two failed draws but a single log line, so a lasting shortage does not fill the log once per
    // draw.
    EXPECT_EQ(log.Count("skinning buffer could not be created"), 1);
    in().skinningMatrices.RemoveAll(false);
}

TEST_F(GFXDevicePassSetupTest, ClipFramesFollowTheSceneTime) {
    GFXTextureClip* clip = nullptr;
    ASSERT_TRUE(GFXTextureClip::Create(&clip));
    std::vector<GFXTexture*> frames;
    for (int i = 0; i < 4; ++i) {
        GFXTexture* t = Texture(GFXTexture::kFormatRGB);
        clip->AddTexture(t);
        frames.push_back(t);
    }
    M m = material;
    m.mapKind[0] = M::kMapClip;
    m.map[0] = clip;
    m.filteringMode = 2;
    device.SetMaterialState(m);
    device.GetCapsForUpdate().hardwareRendering = true;
    // The four frames pass once per second: the fraction of the time multiplied by 4 and rounded
    // down. 2.3 gives 1.2 and so frame 1, 2.99 gives 3.96 and so frame 3, 7.5 gives frame 2.
    struct Case {
        float time;
        int frame;
    } cases[] = {{2.3f, 1}, {2.99f, 3}, {0.0f, 0}, {7.5f, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.time);
        // The material is not set again, because the frame is picked when SetupBaseTexture runs.
        device.SetSceneTime(c.time);
        ASSERT_TRUE(device.SetupBaseTexture(0));
        EXPECT_EQ(context.stages[0].texture, frames[c.frame]->GetDeviceHandle());
    }
    // Single-level textures never get a mipmapped filter.
    EXPECT_EQ(context.stages[0].minFilter, uint32_t(C::kMinLinear));

    // A clip with no frames leaves nothing to pick from, so the set-up has to report failure.
    GFXTextureClip* empty = nullptr;
    ASSERT_TRUE(GFXTextureClip::Create(&empty));
    m.map[0] = empty;
    device.SetMaterialState(m);
    EXPECT_FALSE(device.SetupBaseTexture(0));  // binds nothing: the stage keeps its texture
    // frames[2] was bound by the last row of the table, at time 7.5.
    EXPECT_EQ(context.stages[0].texture, frames[2]->GetDeviceHandle());
    // A map whose resource is not of its kind binds nothing either.
    m.mapKind[0] = M::kMapRenderMap;
    m.map[0] = frames[0];
    device.SetMaterialState(m);
    EXPECT_FALSE(device.SetupBaseTexture(0));
    // Takes the clips out of the device's material state before they are released.
    device.SetMaterialState(material);
    empty->Release();
    clip->Release();
}

}  // namespace
