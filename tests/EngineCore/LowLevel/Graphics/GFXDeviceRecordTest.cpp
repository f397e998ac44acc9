// The device record: render targets, matrices, sources, overrides, lights,
// shadow slots, the scene protocol and the built-in resources, on the
// recording GL table and the recording hardware objects.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <vector>

#include "EngineCore/LowLevel/Core/Math.h"
#include "EngineCore/LowLevel/Graphics/GFXFont.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXLight.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXDeviceContextTestSupport.h"
#include "EngineCore/LowLevel/Graphics/RecordingHardwareObjects.h"
#include "Support/LogLines.h"
#include "Support/MemoryCounters.h"

using namespace Tarvex::EngineCore;
using Tarvex::EngineCore::Testing::RecordingHardwareObjects;
using TarvexTest::GLRecorder;

namespace {

// Exercises the state a device keeps between calls: what setting, resetting, switching target or
// ending a scene retains, and which references are taken and given back. The tests call the device
// directly and compare its input record, reference counts, recorded hardware calls and log lines
// with exact values. The helpers hand their one reference to the caller, so a test releases what
// it made, and a count of 1 means that the device has let go. SetUp marks the device as
// initialised because Reset() leaves an uninitialised one untouched.
class GFXDeviceRecordTest : public TarvexTest::GFXDeviceContextTest {
protected:
    void SetUp() override {
        TarvexTest::GFXDeviceContextTest::SetUp();
        device.SetInitialized(true);
    }
    // Window and GL context may be null here, since nothing is shown. The caller owns the returned
    // reference.
    GFXRenderTarget* MakeTarget(uint16_t w, uint16_t h) {
        GFXRenderTarget* t = nullptr;
        EXPECT_TRUE(GFXRenderTarget::CreateForContext(&device, nullptr, nullptr, w, h, &t));
        return t;
    }
    // The caller releases the buffer; this fixture keeps no list of what it made.
    GFXVertexBuffer* MakeBuffer(uint8_t format, uint32_t count) {
        GFXVertexBuffer* b = nullptr;
        EXPECT_TRUE(GFXVertexBuffer::Create(format, GFXVertexBuffer::kUsageDynamic, count, &b));
        return b;
    }
    GFXTexture* MakeTexture() {
        GFXTexture* t = nullptr;
        EXPECT_TRUE(GFXTexture::CreateEmpty(&t));
        EXPECT_TRUE(t->CreateColor32(4, 4, GFXTexture::kUsageStatic, 0, nullptr, GFXTexture::kFormatRGBA, false));
        return t;
    }
    RecordingHardwareObjects hardware;
};

// Relies on a new Matrix44 being the identity. The translation goes into the fourth row, the
// layout the device's view and inverse matrices are checked against.
Matrix44 RecordTranslation(float x, float y, float z) {
    Matrix44 m;
    m.m[3][0] = x, m.m[3][1] = y, m.m[3][2] = z;
    return m;
}

// Setting the same target again must not disturb a draw in preparation, while another target drops
// its vertex source, lights and skinning matrices.
TEST_F(GFXDeviceRecordTest, RenderTargetSwitchKeepsOrDropsThePerDrawInputs) {
    GFXRenderTarget* a = MakeTarget(64, 32);
    GFXRenderTarget* b = MakeTarget(16, 16);
    GFXVertexBuffer* vb = MakeBuffer(GFXVertexBuffer::kFormatPNT0, 3);
    GFXLight light;
    light.color = GFXColor(0x00000100u);  // blue 1 only: added

    struct Case {
        const char* name;
        bool sameTarget;
    } cases[] = {{"same target", true}, {"other target", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(device.SetRenderTarget(a));
        device.SetVertexSource(vb);
        device.AddLight(&light);
        // Only the number of entries matters, so the address of a matrix that lives in the
        // device's own record will do.
        device.GetInputs().skinningMatrices.Add(&device.GetInputs().modelMatrix);
        EXPECT_TRUE(device.SetRenderTarget(c.sameTarget ? a : b));
        GFXVertexBuffer* source = nullptr;
        device.GetVertexSource(source);
        EXPECT_EQ(source, c.sameTarget ? vb : nullptr);
        // The light keeps its default type and is filed with the point lights.
        EXPECT_EQ(device.GetInputs().pointLights.GetCount(), c.sameTarget ? 1u : 0u);
        EXPECT_EQ(device.GetInputs().skinningMatrices.GetCount(), c.sameTarget ? 1u : 0u);
        EXPECT_EQ(GFXDeviceContext::GetCurrent(), (c.sameTarget ? a : b)->GetDeviceContext());
        // One reference is the test's, the second the device's as long as vb is its source.
        EXPECT_EQ(vb->GetRefCount(), c.sameTarget ? 2u : 1u);
        device.SetVertexSource(nullptr);
        // Empties the lists, so that the next row starts counting from zero.
        device.Reset();
    }
    // The device held a before it took b, so a count of 1 shows that the switch returned the
    // reference.
    EXPECT_EQ(a->GetRefCount(), 1u);
    EXPECT_EQ(b->GetRefCount(), 2u);  // the device's
    // A null target is accepted: it gives back the last reference and leaves no current context.
    EXPECT_TRUE(device.SetRenderTarget(nullptr));
    EXPECT_EQ(GFXDeviceContext::GetCurrent(), nullptr);
    EXPECT_EQ(b->GetRefCount(), 1u);
    a->Release();
    b->Release();
    vb->Release();
}

// Several small rules on one device, in sequence. The order matters for the view matrix, where the
// failing case is compared with the position stored by the one before.
TEST_F(GFXDeviceRecordTest, RecordEdgeCases) {
    GFXDevice::InputDatas& in = device.GetInputs();

    // Lights: red, green and blue decide, alpha does not.
    GFXLight dark, blue, sun;
    // Red, green and blue are zero and the low byte is alpha, so this light is refused. The next
    // one has a blue of 1, the smallest step above black.
    dark.color = GFXColor(0x000000FFu);
    blue.color = GFXColor(0x00000100u);
    sun.color = GFXColor(0xFFFFFFFFu);
    sun.type = GFXLight::kDirectional;
    device.AddLight(&dark);
    device.AddLight(&blue);
    device.AddLight(&sun);
    EXPECT_EQ(in.pointLights.GetCount(), 1u);
    EXPECT_EQ(in.dirLights.GetCount(), 1u);

    // The inverse model matrix is zero until set, then computed when not given.
    EXPECT_EQ(in.inverseModelMatrix.m[0][0], 0.0f);
    EXPECT_EQ(in.inverseModelMatrix.m[3][3], 0.0f);
    const Matrix44 model = RecordTranslation(1, 2, 3);
    device.SetModelMatrix(&model, nullptr);
    // Given no inverse, the device computes one: moving by (1, 2, 3) is undone by (-1, -2, -3).
    EXPECT_EQ(in.inverseModelMatrix.m[3][0], -1.0f);
    EXPECT_EQ(in.inverseModelMatrix.m[3][2], -3.0f);

    // A view matrix that cannot be split keeps the axes and the previous position.
    const Matrix44 view = RecordTranslation(5, 0, 0);
    device.SetViewMatrix(&view);
    // The viewer stands at the reverse of the view translation, as the axes are not turned here.
    EXPECT_FLOAT_EQ(in.viewPosition.x, -5.0f);
    Matrix44 degenerate = RecordTranslation(1, 1, 1);
    degenerate.m[3][3] = 0.0f;
    // Changes the first row as well, so an X axis taken from this matrix could no longer read (1,
    // 0).
    degenerate.m[0][0] = 0.0f, degenerate.m[0][1] = 1.0f;
    device.SetViewMatrix(&degenerate);
    Matrix44 stored;
    device.GetViewMatrix(&stored);
    // The matrix itself is stored even though no axes or position could be derived from it.
    EXPECT_EQ(stored, degenerate);
    EXPECT_FLOAT_EQ(in.viewPosition.x, -5.0f);
    EXPECT_EQ(in.viewAxisX.x, 1.0f);
    EXPECT_EQ(in.viewAxisX.y, 0.0f);

    // The lightmap modifier: only non-zero values set their bit.
    device.SetLightMapMappingModifier(Vector2(0.0f, 2.0f), Vector2(1.0f, 0.0f));
    // The zero U offset and zero V scale leave their bits clear.
    EXPECT_EQ(in.lightMapModifier.flags, GFXTextureMappingModifier::kOffsetV | GFXTextureMappingModifier::kScaleU);
    EXPECT_EQ(in.lightMapModifier.offsetV.fBase, 2.0f);
    // NaN compares unequal to zero in C++, so a plain test for non-zero would set the offset bit.
    // The result of 0 also shows that bits from the earlier call are replaced and not added to.
    device.SetLightMapMappingModifier(Vector2(NAN, 0.0f), Vector2(0.0f, 0.0f));
    EXPECT_EQ(in.lightMapModifier.flags, 0);

    // Shadow slots: four of them, the rest refused.
    GFXTexture* texture = MakeTexture();
    // The first and last valid slots, the first refused one, and the largest value a byte can
    // hold.
    for (uint8_t slot : {uint8_t(0), uint8_t(3), uint8_t(4), uint8_t(255)}) {
        SCOPED_TRACE(int(slot));
        const bool valid = slot < 4;
        EXPECT_EQ(device.SetShadowColorTexture(slot, texture), valid);
        EXPECT_EQ(device.SetShadowDepthTexture(slot, texture), valid);
        EXPECT_EQ(device.SetShadowSplitDistance(slot, 10.0f), valid);
        EXPECT_EQ(device.SetShadowMatrix(slot, &model), valid);
        // Starts out non-null, so a null afterwards proves that the getter wrote it for a refused
        // slot.
        GFXTexture* got = texture;
        device.GetShadowColorTexture(slot, got);
        EXPECT_EQ(got, valid ? texture : nullptr);
    }
    // The test's own reference plus colour and depth in two valid slots: 1 + 2 * 2 = 5. The getter
    // added none.
    EXPECT_EQ(texture->GetRefCount(), 5u);
    // Slot 1 was not set, so it shows the initial distance.
    EXPECT_EQ(in.shadowSplitDistances[1], FLT_MAX);
    device.Reset();
    EXPECT_EQ(texture->GetRefCount(), 1u);
    texture->Release();
}

// Three calls clear different things. Reset keeps the map overrides, EndScene drops them but keeps
// projectors and colour overrides, and ResetMaterialOverrides clears the colours as well.
TEST_F(GFXDeviceRecordTest, OverridesSurviveWhatTheirRulesSay) {
    GFXDevice::InputDatas& in = device.GetInputs();
    GFXTexture* base = MakeTexture();
    device.SetMaterialOverriddenBaseMap(base, 1);
    device.SetMaterialOverriddenBaseMap(base, 5);
    EXPECT_EQ(in.baseMapOverrideKind, 1);  // the same resource keeps its kind
    // The repeated call took no second reference: one is the test's, one the device's.
    EXPECT_EQ(base->GetRefCount(), 2u);

    const Matrix44 identity;
    device.AddProjector(&identity, &identity, 0.0f, 1.0f, 1, base, GFXColor(0xFFFFFFFFu), 2);
    in.emissiveOverride = GFXColor(0x11223344u);
    device.Reset();  // keeps map overrides
    EXPECT_EQ(in.baseMapOverride, base);

    device.EndScene();  // drops map overrides, keeps projectors and colour overrides
    EXPECT_EQ(in.baseMapOverride, nullptr);
    EXPECT_EQ(in.baseMapOverrideKind, 0);
    EXPECT_EQ(in.projectors.GetCount(), 1u);
    EXPECT_EQ(in.emissiveOverride, GFXColor(0x11223344u));
    // The projector added above is still listed with this texture, yet the count is back to 1, so
    // the projector list holds no counted reference.
    EXPECT_EQ(base->GetRefCount(), 1u);

    device.ResetMaterialOverrides();
    // The alpha of a colour override is its weight, so zero leaves the material's colour in force.
    EXPECT_EQ(in.emissiveOverride, GFXColor(0u));
    // Scale and the other two differ after a reset: the scale is marked as set for both coordinate
    // sets, while offset and rotation are not.
    EXPECT_TRUE(in.uvScaleSet[0] && in.uvScaleSet[1]);
    EXPECT_FALSE(in.uvOffsetSet[0] || in.uvRotationSet[1]);
    base->Release();
}

// Reset reports success here although it clears nothing, so its return value does not tell whether
// the record was emptied.
TEST_F(GFXDeviceRecordTest, ResetBeforeInitialisationDoesNothing) {
    GFXVertexBuffer* vb = MakeBuffer(GFXVertexBuffer::kFormatPNT0, 3);
    device.SetInitialized(false);
    device.SetVertexSource(vb);
    EXPECT_TRUE(device.Reset());
    GFXVertexBuffer* source = nullptr;
    device.GetVertexSource(source);
    EXPECT_EQ(source, vb);
    // Reset did not give the reference back, so it is dropped by hand before the buffer is
    // released.
    device.SetVertexSource(nullptr);
    vb->Release();
}

// A device without a chosen driver has nothing to forward these calls to, so they must answer
// false. This needs a local device, as the fixture's is already prepared.
TEST_F(GFXDeviceRecordTest, DispatchersAnswerFalseBeforeADriverIsChosen) {
    GFXDevice fresh;
    uint32_t name = 7, count = 0;
    EXPECT_FALSE(fresh.CreateHardwareVertexBuffer(name, 1, 64, 0));
    EXPECT_FALSE(fresh.CreateHardwareIndexBuffer(name, 2, 64, 0));
    uint32_t aux = 0;
    EXPECT_FALSE(fresh.CreateHardwareTexture2D(name, 3, 4, 4, 1, 0, nullptr, 3, aux, 0));
    EXPECT_FALSE(fresh.UpdateHardwareTexture2D(1, uint8_t(0), 0, 0, 4, 4, 8, nullptr, 3, 0));
    EXPECT_FALSE(fresh.CreateHardwareRenderBuffer(name, 15, 4, 4));
    EXPECT_FALSE(fresh.EnableRenderToTexture(nullptr, nullptr));
    EXPECT_FALSE(fresh.DisableRenderToTexture());
    EXPECT_FALSE(fresh.CreateOcclusionQuery(name));
    EXPECT_FALSE(fresh.BeginOcclusionQuery(1));
    EXPECT_FALSE(fresh.CheckOcclusionQuery(1, count));
    EXPECT_FALSE(fresh.CreateFragmentProgram(256));
    EXPECT_FALSE(fresh.DisableRenderToPBuffer());
    EXPECT_FALSE(fresh.IsInitialized());
    EXPECT_FALSE(fresh.GetHardwareCaps().initialized);
}

TEST_F(GFXDeviceRecordTest, OcclusionQueryWithoutTheCapabilityNeverReachesTheDriver) {
    device.GetCapsForUpdate().occlusionQueries = false;
    // Forgets the calls made during set-up, so the empty list below speaks for the query alone.
    GLRecorder::ClearCalls();
    uint32_t query = 0;
    EXPECT_FALSE(device.CreateOcclusionQuery(query));
    EXPECT_EQ(query, 0u);
    EXPECT_TRUE(GLRecorder::Calls().empty());
}

// ---- Built-in resources ----

TEST_F(GFXDeviceRecordTest, ProjectorTexturesAreByteExact) {
    ASSERT_TRUE(device.CreateProjectorMaterial());
    ASSERT_NE(device.GetProjectorMaskTexture(), nullptr);
    ASSERT_NE(device.GetProjectorFadeTexture(), nullptr);
    // Points at entries of hardware.calls, so the checks come before the release further down,
    // which might record more.
    std::vector<const RecordingHardwareObjects::Call*> made;
    for (const auto& c : hardware.calls)
        if (c.name == "CreateTexture2D") made.push_back(&c);
    ASSERT_EQ(made.size(), 2u);
    // The mask is full in rows 1 to 6 and zero in the first and last. The fade has the same zero
    // rows and in between falls by 32 per row, from 191 to 31.
    const int fadeRows[8] = {0, 191, 159, 127, 95, 63, 31, 0};
    for (int row = 0; row < 8; ++row) {
        SCOPED_TRACE(row);
        // Eight texels of four bytes: all channels of a row, alpha included, hold the same value.
        for (int byte = 0; byte < 32; ++byte) {
            EXPECT_EQ(made[0]->bytes.at(row * 32 + byte), row == 0 || row == 7 ? 0 : 255);
            EXPECT_EQ(made[1]->bytes.at(row * 32 + byte), fadeRows[row]);
        }
    }
    // The window texture is the mask under another getter, which fits the two textures created
    // above.
    EXPECT_EQ(device.GetProjectorWindowTexture(), device.GetProjectorMaskTexture());

    // The material the projector passes draw with.
    GFXMaterial* m = device.GetProjectorMaterial();
    ASSERT_NE(m, nullptr);
    // The getter adds no reference; the device is the sole owner.
    EXPECT_EQ(m->GetRefCount(), 1u);
    for (GFXColor c : {m->oEmissive, m->oAmbient, m->oDiffuse, m->oSpecular}) EXPECT_EQ(c.GetValue(), 0u);
    // The projector material must not write depth.
    EXPECT_EQ(m->GetFlags() & GFXMaterial::kFlagDepthWrite, 0u);
    EXPECT_EQ(m->GetTextureEffectType(), 2);
    EXPECT_EQ(m->GetTextureAddressingMode(), 1);
    EXPECT_EQ(m->GetTextureFilteringMode(), 1);
    ASSERT_NE(m->GetBaseMapModifier(), nullptr);
    ASSERT_NE(m->GetEffectMapModifier(), nullptr);
    EXPECT_EQ(m->GetBaseMapModifier()->iGenerationMode, 5);
    EXPECT_EQ(m->GetEffectMapModifier()->iGenerationMode, 4);

    device.ReleaseProjectorMaterial();
    EXPECT_EQ(device.GetProjectorMaskTexture(), nullptr);
    EXPECT_EQ(device.GetProjectorFadeTexture(), nullptr);
    EXPECT_EQ(device.GetProjectorMaterial(), nullptr);
}

// Follows the reference counts through setting, repeating, replacing and clearing the font, and
// through the end of a device.
TEST_F(GFXDeviceRecordTest, DefaultFontIsACountedReference) {
    GFXFont* a = nullptr;
    GFXFont* b = nullptr;
    ASSERT_TRUE(GFXFont::Create(&a));
    ASSERT_TRUE(GFXFont::Create(&b));
    // Preset to a font, so the null afterwards shows that the getter wrote it. Having no font set
    // is not an error: the call still returns true.
    GFXFont* got = a;
    EXPECT_TRUE(device.GetDefaultFont(got));
    EXPECT_EQ(got, nullptr);
    EXPECT_TRUE(device.SetDefaultFont(a));
    EXPECT_TRUE(device.SetDefaultFont(a));  // the same font again takes no second reference
    EXPECT_EQ(a->GetRefCount(), 2u);
    device.GetDefaultFont(got);
    EXPECT_EQ(got, a);
    EXPECT_TRUE(device.SetDefaultFont(b));
    // Replacing the font returns the reference to the old one. The count drops to 1 although got
    // still points at a, so getting the font added none.
    EXPECT_EQ(a->GetRefCount(), 1u);
    EXPECT_EQ(b->GetRefCount(), 2u);
    EXPECT_TRUE(device.SetDefaultFont(nullptr));
    EXPECT_EQ(b->GetRefCount(), 1u);
    // The device drops its reference when it goes.
    {
        GFXDevice other;
        other.SetDefaultFont(a);
        EXPECT_EQ(a->GetRefCount(), 2u);
    }
    EXPECT_EQ(a->GetRefCount(), 1u);
    a->Release();
    b->Release();
}

// Replays the generator from the same seed and recomputes each texel. One random number is used
// per texel, in order, so a single extra one would shift all that follow.
TEST_F(GFXDeviceRecordTest, NoiseTexelsFollowTheGenerator) {
    Math::SetRandomSeed(1234);
    ASSERT_TRUE(device.CreateNoiseTexture());
    Math::SetRandomSeed(1234);
    const RecordingHardwareObjects::Call* made = nullptr;
    for (const auto& c : hardware.calls)
        if (c.name == "CreateTexture2D") made = &c;
    ASSERT_NE(made, nullptr);
    ASSERT_EQ(made->bytes.size(), 64u * 64u * 4u);
    for (uint32_t i = 0; i < 64 * 64; ++i) {
        const float a = Math::Rand() * 6.2831855f;
        // Cosine and sine map from -1..1 to 0..254, since 1 gives 127 + 127 = 254 and -1 gives 0;
        // the fraction is cut off. Cosine goes to the first and third byte, sine to the second and
        // fourth.
        const int b0 = int(std::cos(a) * 127.0f + 127.0f), b1 = int(std::sin(a) * 127.0f + 127.0f);
        ASSERT_EQ(made->bytes[i * 4 + 0], b0) << i;
        ASSERT_EQ(made->bytes[i * 4 + 1], b1) << i;
        ASSERT_EQ(made->bytes[i * 4 + 2], b0) << i;
        ASSERT_EQ(made->bytes[i * 4 + 3], b1) << i;
    }
    device.ReleaseNoiseTexture();
}

TEST_F(GFXDeviceRecordTest, QuadBuffersGetCoordinatesForWholeQuadsOnly) {
    struct Case {
        bool quads;
        // Of 10 vertices, quads of 4 fit twice and fill 8, while quads made from two triangles
        // take 6 vertices and fit once.
        uint32_t filled;
    } cases[] = {{true, 8}, {false, 6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.quads);
        device.GetCapsForUpdate().quadPrimitives = c.quads;
        ASSERT_TRUE(device.CreateParticleBuffer(10));
        const GFXVertexBuffer* b = device.GetDynamicBuffer(GFXDevice::kBufferParticle).buffer;
        ASSERT_NE(b, nullptr);
        // Serves both layouts. The first four entries are the corners of a quad; as triangles, the
        // last two repeat corners 0 and 2 to complete the second one.
        const float expected[6][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}, {1, 1}};
        for (uint32_t v = 0; v < 10; ++v) {
            float uv[2];
            std::memcpy(uv, b->GetSystemData() + v * b->GetStride() + b->GetOffset(GFXVertexBuffer::kTexCoord0),
                        sizeof(uv));
            const uint32_t corner = v % (c.quads ? 4 : 6);
            // Vertices left over after the last whole quad keep zero coordinates.
            EXPECT_EQ(uv[0], v < c.filled ? expected[corner][0] : 0.0f) << v;
            EXPECT_EQ(uv[1], v < c.filled ? expected[corner][1] : 0.0f) << v;
        }
        // The next round has to build the buffer afresh under the other capability.
        device.DestroyParticleBuffer();
    }
}

// Asking for less or the same keeps the buffer; one vertex more replaces it with one of exactly
// the size asked for, with nothing added in reserve.
TEST_F(GFXDeviceRecordTest, SkinningBufferGrowsOnlyWhenTooSmall) {
    ASSERT_TRUE(device.CreateSkinningBuffer(100));
    const GFXVertexBuffer* first = device.GetDynamicBuffer(GFXDevice::kBufferSkinning).buffer;
    struct Step {
        uint32_t asked;
        uint32_t count;
        bool same;
    } steps[] = {{50, 100, true}, {100, 100, true}, {101, 101, false}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.asked);
        EXPECT_TRUE(device.CheckSkinningBuffer(s.asked));
        const GFXVertexBuffer* now = device.GetDynamicBuffer(GFXDevice::kBufferSkinning).buffer;
        EXPECT_EQ(now->GetVertexCount(), s.count);
        EXPECT_EQ(now->GetVertexFormat(), GFXVertexBuffer::kFormatPNCT0T1);
        // A replaced buffer could land at the old address, so the pointer is compared only where
        // it must be the same; the vertex count shows the growth.
        if (s.same) EXPECT_EQ(now, first);
    }
}

TEST_F(GFXDeviceRecordTest, BuiltInResourcesComeAndGoWithoutLeaks) {
    // Taken before the first resource is made, so the comparison at the end covers the whole life
    // of the set.
    Tarvex::Testing::MemoryCounters counters;
    ASSERT_TRUE(device.CreateBuiltInResources());
    GFXTexture* dummy = nullptr;
    EXPECT_TRUE(device.GetDummyTexture(dummy));
    EXPECT_EQ(dummy->GetWidth(), 8);
    // Indexed by the DynamicBuffer value, as is the table of formats; both have to keep the order
    // of that enumeration.
    const uint32_t counts[] = {1024, 65536, 65536, 2048, 65536, 1024};
    const uint8_t formats[] = {6, 8, 6, 6, 6, 5};
    Tarvex::Testing::LogLines log;
    for (uint8_t b = 0; b < GFXDevice::kDynamicBufferCount; ++b) {
        SCOPED_TRACE(int(b));
        // A reference to the device's own pointer and not a copy: CanUseDynamicBuffer may create
        // the buffer, and the checks after it have to see the new value.
        GFXVertexBuffer* const& buffer = device.GetDynamicBuffer(GFXDevice::DynamicBuffer(b)).buffer;
        // The particle and grass buffers wait for the first draw that asks for them.
        const bool onFirstUse = b == GFXDevice::kBufferParticle || b == GFXDevice::kBufferGrass;
        EXPECT_EQ(buffer == nullptr, onFirstUse);
        EXPECT_TRUE(device.CanUseDynamicBuffer(GFXDevice::DynamicBuffer(b)));
        ASSERT_NE(buffer, nullptr);
        EXPECT_EQ(buffer->GetVertexCount(), counts[b]);
        EXPECT_EQ(buffer->GetVertexFormat(), formats[b]);
        if (onFirstUse) {
            // Made with its quads' coordinates, as at start-up before: the
            // second corner of the first quad is (1, 0).
            float uv[2];
            std::memcpy(uv, buffer->GetSystemData() + buffer->GetStride() + buffer->GetOffset(GFXVertexBuffer::kTexCoord0),
                        sizeof(uv));
            EXPECT_EQ(uv[0], 1.0f);
            EXPECT_EQ(uv[1], 0.0f);
        }
    }
    EXPECT_EQ(log.Count("could not be created"), 0);
    device.ReleaseBuiltInResources();
    // A released dummy texture makes the getter fail instead of handing out the old pointer.
    EXPECT_FALSE(device.GetDummyTexture(dummy));
    counters.ExpectUnchanged();
}

// The built-in resources were not created here, and the trail buffer is not one of those made on
// first use. Both questions are answered false, but the log gets one line.
TEST_F(GFXDeviceRecordTest, AMissingDynamicBufferWarnsOnce) {
    Tarvex::Testing::LogLines log;
    EXPECT_FALSE(device.CanUseDynamicBuffer(GFXDevice::kBufferTrail));
    EXPECT_FALSE(device.CanUseDynamicBuffer(GFXDevice::kBufferTrail));
    EXPECT_EQ(log.Count("trail buffer could not be created"), 1);
}

}  // namespace
