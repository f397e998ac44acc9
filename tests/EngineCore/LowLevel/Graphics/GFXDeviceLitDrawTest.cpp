// The lit mesh draw on the recording GL table: how lights split over passes,
// the pre-lit unlit pass, the fall-back of the light limits when a pass is
// refused, and the projector passes (blending, stage matrices, skipping,
// the material put back).
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "EngineCore/LowLevel/Graphics/GFXDeviceContextTestSupport.h"
#include "EngineCore/LowLevel/Graphics/GFXLight.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "EngineCore/LowLevel/Graphics/RecordingHardwareObjects.h"
#include "Support/LogLines.h"

using namespace Tarvex::EngineCore;
using TarvexTest::GLCall;
using TarvexTest::GLRecorder;
using Tarvex::Testing::LogLines;
using C = GFXDeviceContext;
using M = GFXDeviceMaterialState;

namespace {

// Draws a small mesh against a GL table that records calls, and checks what the device sent
// instead of a picture. The fixture's Draw clears the recording, draws once and cuts the call list
// at each draw call into Pass records, which the tests compare in order. GL light switches and
// lowered light limits outlast a draw, so the fixture remembers the switches between draws and
// Fresh restores the limits. The projector fixture builds on this with a material, a map and
// matrices, and its tests also read the device context, which shows the state of the last pass
// drawn.
std::string Joined() {
    std::string all;
    for (const std::string& line : LogLines::Lines()) all += line + "\n";
    return all;
}

// What one drawn pass drew with: the lights on in GL (those sent by an
// earlier pass stay on) and, when they changed, its blend factors, polygon
// offset and emission.
struct Pass {
    int lights = 0;
    // Raw call arguments, empty if the pass sent no such call. If it sent several, the last one is
    // kept.
    std::vector<double> blend, offset, emission;
};

// Holds one three-vertex mesh, an opaque white material state and eight white lights, of which 0
// to 3 are directional and 4 to 7 are point lights.
class GFXDeviceLitDrawTest : public TarvexTest::GFXDeviceContextTest {
protected:
    void SetUp() override {
        TarvexTest::GFXDeviceContextTest::SetUp();
        device.SetInitialized(true);
        // The fixture's context is made current by setting the pointer itself, so no real GL
        // context is needed.
        pCurrentGFXDeviceContext = &context;
        device.ResetMaterialOverrides();
        ASSERT_TRUE(GFXVertexBuffer::Create(GFXVertexBuffer::kFormatPNT0, GFXVertexBuffer::kUsageDynamic, 3, &mesh));
        device.SetVertexSource(mesh);
        // A state without this flag counts as no material, and the device then draws nothing.
        material.present = true;
        material.flags = M::kDepthWrite;
        material.diffuse = GFXColor(0xFFFFFFFFu);
        device.SetMaterialState(material);
        for (GFXLight& l : lights) l.color = GFXColor(0xFFFFFFFFu);
        for (int i = 0; i < 4; ++i) lights[i].type = GFXLight::kDirectional, lights[i].vector = Vector3(0, 0, -1);
        for (int i = 4; i < 8; ++i) lights[i].vector = Vector3(float(i), 0, 0), lights[i].inverseRange = 0.5f;
        LogLines::Clear();  // the recorder's start-up lines
    }
    // Materials and buffers are taken off the device before they are released, and the base
    // fixture goes last because the device is still in use until then.
    void TearDown() override {
        device.ResetMaterialOverrides();
        device.SetMaterial(nullptr);
        device.SetVertexSource(nullptr);
        device.SetColorSource(nullptr);
        if (mesh) mesh->Release();
        if (colors) colors->Release();
        TarvexTest::GFXDeviceContextTest::TearDown();
    }
    GFXDevice::InputDatas& in() { return device.GetInputs(); }
    // Back to one lit, opaque mesh without lights.
    void Fresh() {
        device.ResetMaterialOverrides();
        device.SetVertexSource(mesh);
        device.SetColorSource(nullptr);
        device.SetMaterialState(material);
        in().dirLights.RemoveAll(false);
        in().pointLights.RemoveAll(false);
        in().useVertexPrograms = false;
        // Refused passes lower these limits for later draws too, so each case starts again from 3
        // directional lights, 3 point lights and 6 in all.
        device.maxDirLightsPerPass = device.maxPointLightsPerPass = 3;
        device.maxLightsPerPass = 6;
        LogLines::Clear();
    }
    // At most four of each kind, since directional lights are taken from index 0 and point lights
    // from index 4.
    void AddLights(int dir, int point) {
        for (int i = 0; i < dir; ++i) device.AddLight(&lights[i]);
        for (int i = 0; i < point; ++i) device.AddLight(&lights[4 + i]);
    }
    // Draws and splits what was sent at each draw call.
    std::vector<Pass> Draw(bool expected = true, float opacity = 1.0f, float bias = 0.0f) {
        // Drops what the set-up sent, so that the passes hold only the calls of this draw.
        GLRecorder::ClearCalls();
        EXPECT_EQ(device.Draw(false, false, GFXDevice::kDrawPassFull, opacity, bias, 1.0f), expected);
        // One record is open from the start and collects the state sent ahead of the first draw
        // call. Each draw call closes the current record and opens the next.
        std::vector<Pass> passes(1);
        for (const GLCall& c : GLRecorder::Calls()) {
            Pass& p = passes.back();
            if (c.name == "glDrawArrays" || c.name == "glDrawElements" || c.name == "glDrawRangeElementsEXT") {
                // Lights are counted at the draw call, when all switches for the pass have been
                // seen. With GL_LIGHTING off the count is 0, even if single lights are still on.
                p.lights = 0;
                if (lightingOn)
                    for (bool on : lightOn) p.lights += on ? 1 : 0;
                // Growing the vector can move its records, so p must not be used after this within
                // the same turn.
                passes.emplace_back();
            } else if ((c.name == "glEnable" || c.name == "glDisable") && !c.args.empty()) {
                const bool on = c.name == "glEnable";
                if (c.args[0] == GL_LIGHTING) lightingOn = on;
                if (c.args[0] >= GL_LIGHT0 && c.args[0] <= GL_LIGHT7) lightOn[int(c.args[0]) - GL_LIGHT0] = on;
            } else if (c.name == "glBlendFunc")
                p.blend = c.args;
            else if (c.name == "glPolygonOffset")
                p.offset = c.args;
            else if (c.name == "glMaterialfv" && c.args.at(1) == GL_EMISSION)
                p.emission = c.args;
        }
        // If nothing was drawn, the only record goes here and the answer is empty.
        passes.pop_back();  // what followed the last draw
        return passes;
    }

    // GL's lighting switches as the recorded calls left them.
    bool lightingOn = false;
    // Kept from one Draw to the next, because a switch that the device leaves as it was does not
    // show up in the new recording.
    bool lightOn[8] = {};
    GFXVertexBuffer* mesh = nullptr;
    GFXVertexBuffer* colors = nullptr;
    M material;
    GFXLight lights[8];
    Tarvex::EngineCore::Testing::RecordingHardwareObjects hardware;
    LogLines log;
};

TEST_F(GFXDeviceLitDrawTest, LightsSplitOverPasses) {
    struct Case {
        const char* name;
        int dir, point;
        // Runs after the lights are added and may be null when the case needs no change.
        std::function<void()> set;
        std::vector<int> lightsPerPass;  // empty: nothing drawn
    } cases[] = {
        {"no vertex source", 0, 1, [this] { device.SetVertexSource(nullptr); }, {}},
        {"no material", 0, 1, [this] { device.SetMaterialState(M()); }, {}},
        {"opacity 0", 0, 1,
         [this] {
             M m = material;
             m.opacity = 0;
             device.SetMaterialState(m);
         },
         {}},
        {"opacity override to 0", 0, 1,
         [this] { in().opacityOverride = Vector2(0.0f, 1.0f); }, {}},
        {"no lights", 0, 0, nullptr, {0}},
        {"three and three", 3, 3, nullptr, {6}},
        {"four point lights", 0, 4, nullptr, {3, 1}},
        {"four directional and one point", 4, 1, nullptr, {4, 1}},
        {"black diffuse and specular", 1, 2,
         [this] {
             // With diffuse and specular both black no light could add anything, so the mesh is
             // drawn once with its lights off.
             M m = material;
             m.diffuse = GFXColor(0x000000FFu);
             m.specular = GFXColor(0x000000FFu);
             device.SetMaterialState(m);
         },
         {0}},
        {"black diffuse overridden white", 1, 0,
         [this] {
             M m = material;
             m.diffuse = GFXColor(0x000000FFu);
             device.SetMaterialState(m);
             // The override decides, not the material's own black, so the light counts again and
             // is drawn.
             in().diffuseOverride = GFXColor(0xFFFFFFFFu);
         },
         {1}},
        {"pre-lit receiver with vertex colours", 1, 0,
         [this] {
             // The baked vertex colours go down first in a pass without lights, and the light is
             // added in a second one: 0, then 1.
             M m = material;
             m.flags |= M::kPreLightingReceiver;
             device.SetMaterialState(m);
             GFXVertexBuffer::Create(GFXVertexBuffer::kFormatC, GFXVertexBuffer::kUsageDynamic, 3, &colors);
             device.SetColorSource(colors);
         },
         {0, 1}},
        {"pre-lit receiver with vertex programs", 1, 0,
         [this] {
             M m = material;
             m.flags |= M::kPreLightingReceiver;
             device.SetMaterialState(m);
             GFXVertexBuffer::Create(GFXVertexBuffer::kFormatC, GFXVertexBuffer::kUsageDynamic, 3, &colors);
             device.SetColorSource(colors);
             // With vertex programs in use the same receiver needs no separate unlit pass, and the
             // one light is drawn in the first.
             device.GetCapsForUpdate().vertexPrograms = true;
             in().useVertexPrograms = true;
             // GL answers -1 here when a program string was accepted, so the device takes its
             // programs as loaded.
             GLRecorder::Script().integers[GL_PROGRAM_ERROR_POSITION_ARB] = -1;
         },
         {1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh();
        AddLights(c.dir, c.point);
        if (c.set) c.set();
        std::vector<int> got;
        // Draw expects true from the device in all these cases, so having nothing to draw counts
        // as success and not as a failure.
        for (const Pass& p : Draw()) got.push_back(p.lights);
        // Four directional lights and one point light give 4 and 1: three directional with the
        // point light, then the directional light left over by the limit of 3.
        EXPECT_EQ(got, c.lightsPerPass);
        // The flag for added light passes is set back by the end of the draw, or the next mesh
        // would be drawn as such a pass.
        EXPECT_FALSE(in().additionalLightPass);
        EXPECT_EQ(LogLines::Count("Falling back"), 0);
        if (colors) colors->Release();
        // Cleared so that neither the next case nor TearDown releases the buffer again.
        colors = nullptr;
    }
}

TEST_F(GFXDeviceLitDrawTest, LaterPassesAddOnlyTheLights) {
    // Four point lights with a limit of 3 make two passes of 3 and 1.
    AddLights(0, 4);
    in().emissiveOverride = GFXColor(0x204060FFu);
    const std::vector<Pass> passes = Draw(true, 1.0f, 2.0f);
    ASSERT_EQ(passes.size(), 2u);
    // A bias of 2 arrives in GL as -2. The second pass uses -3, one step nearer, so that its
    // surface does not fight the first over equal depth.
    EXPECT_EQ(passes[0].offset, (std::vector<double>{-2, -2}));
    EXPECT_EQ(passes[1].offset, (std::vector<double>{-3, -3}));
    // The second pass is added on top of the first, so anything but light in it would be counted
    // twice. That is why its emission must be black.
    EXPECT_EQ(passes[1].blend, (std::vector<double>{GL_SRC_ALPHA, GL_ONE}));
    // The arguments are the face, the parameter name and four colour values, so red, green and
    // blue are at 2 to 4.
    ASSERT_EQ(passes[1].emission.size(), 6u);
    for (int i = 2; i < 5; ++i) EXPECT_EQ(passes[1].emission[i], 0.0) << i;  // black emission
    // The caller's overrides come back.
    EXPECT_EQ(in().emissiveOverride.GetValue(), 0x204060FFu);
    // The test sets no ambient override, so one left by the second pass would show up here.
    EXPECT_EQ(in().ambientOverride.GetValue(), 0u);
}

TEST_F(GFXDeviceLitDrawTest, RefusedPassesLowerTheLimits) {
    // Every pass refused: the limits walk down to 1/1/1, one warning a step.
    AddLights(3, 3);
    // One bit for each pass attempt, with bit 0 as the first. With all of them set, no attempt
    // goes through.
    device.SetRefusedPassAttempts(~0ull);
    EXPECT_TRUE(Draw(false).empty());
    const char* warnings[] = {"Falling back to max 2 point light(s) per pass",
                              "Falling back to max 1 point light(s) per pass",
                              "Falling back to max 2 directional light(s) per pass",
                              "Falling back to max 1 directional light(s) per pass",
                              "Falling back to max 1 light(s) per pass"};
    // Point lights step from 3 to 2 to 1, then directional lights do the same, and last the total
    // drops to 1 in one step: 2 + 2 + 1 warnings.
    ASSERT_EQ(LogLines::Lines().size(), 5u) << Joined();
    for (int i = 0; i < 5; ++i) EXPECT_EQ(LogLines::Lines()[i], warnings[i]);
    EXPECT_EQ(device.maxDirLightsPerPass, 1u);
    EXPECT_EQ(device.maxPointLightsPerPass, 1u);
    EXPECT_EQ(device.maxLightsPerPass, 1u);

    // The limits stay lowered: six lights now take six passes, each once.
    device.SetRefusedPassAttempts(0);
    LogLines::Clear();
    const std::vector<Pass> passes = Draw();
    // Three directional and three point lights, now one to a pass.
    ASSERT_EQ(passes.size(), 6u);
    for (const Pass& p : passes) EXPECT_EQ(p.lights, 1);
    EXPECT_TRUE(LogLines::Lines().empty());
}

TEST_F(GFXDeviceLitDrawTest, ARefusedLaterPassCarriesOnWithoutDrawingTwice) {
    AddLights(0, 4);
    device.SetRefusedPassAttempts(1u << 1);  // the second pass, once
    const std::vector<Pass> passes = Draw();
    ASSERT_EQ(passes.size(), 2u);
    // The three lights already drawn are not sent again. Starting over under the new limit of 2
    // would have given passes of 2 and 2.
    EXPECT_EQ(passes[0].lights, 3);
    EXPECT_EQ(passes[1].lights, 1);
    EXPECT_EQ(passes[1].blend, (std::vector<double>{GL_SRC_ALPHA, GL_ONE}));
    EXPECT_EQ(LogLines::Count("Falling back to max 2 point light(s) per pass"), 1);
    // The limit drops from 3 to 2 although the refused pass had a single light, because the step
    // is taken from the limit and not from the pass.
    EXPECT_EQ(device.maxPointLightsPerPass, 2u);
}

// ---- Projectors ----

class GFXDeviceProjectorDrawTest : public GFXDeviceLitDrawTest {
protected:
    // The base set-up comes first, as it prepares the device that gets the projector material. A
    // real material then replaces the plain state, so that a test can see whether it is put back.
    void SetUp() override {
        GFXDeviceLitDrawTest::SetUp();
        ASSERT_TRUE(device.CreateProjectorMaterial());
        ASSERT_TRUE(GFXMaterial::Create(&own));
        device.SetMaterial(own);
        ASSERT_TRUE(GFXTexture::CreateEmpty(&map));
        ASSERT_TRUE(map->CreateColor32(4, 4, GFXTexture::kUsageStatic, 0, nullptr, GFXTexture::kFormatRGBA, false));
        placement.m[3][0] = 1.0f, placement.m[3][1] = 2.0f, placement.m[3][2] = -3.0f;
        // Entries off the diagonal make a product depend on the order of its factors, so matrices
        // multiplied the wrong way round fail the comparison.
        placement.m[0][1] = 0.25f;
        // With row vectors the -1 at [2][3] and the 0 at [3][3] make w equal to -z, as in a
        // perspective projection.
        projection.m[0][0] = 2.0f, projection.m[1][1] = 1.5f, projection.m[2][3] = -1.0f, projection.m[3][3] = 0.0f;
        model.m[3][0] = -0.5f, model.m[1][2] = 0.3f;
        device.SetModelMatrix(&model, nullptr);
    }
    void TearDown() override {
        // The material leaves the device before the projector material and the test's own are
        // released. The base fixture is torn down last.
        device.SetMaterial(nullptr);
        device.ResetMaterialOverrides();
        device.ReleaseProjectorMaterial();
        if (own) own->Release();
        if (map) map->Release();
        own = nullptr;
        map = nullptr;
        GFXDeviceLitDrawTest::TearDown();
    }
    void AddProjector(uint8_t blend, float clipMin = 1.0f, float clipMax = 5.0f) {
        device.AddProjector(&placement, &projection, clipMin, clipMax, M::kMapTexture, map,
                            GFXColor(0x80C0FF40u), blend);
    }

    GFXMaterial* own = nullptr;
    GFXTexture* map = nullptr;
    Matrix44 placement, projection, model;
};

}  // namespace

TEST_F(GFXDeviceProjectorDrawTest, BlendModes) {
    struct Case {
        uint8_t mode;
        uint32_t src, dst;
    } cases[] = {{0, C::kBlendSrcAlpha, C::kBlendInvSrcAlpha},
                 {1, C::kBlendZero, C::kBlendSrcColor},
                 {2, C::kBlendSrcAlpha, C::kBlendOne},
                 {9, C::kBlendSrcAlpha, C::kBlendOne}};  // as the additive pass left them
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.mode));
        // Records stay in the list after a draw, so without this the second case would draw three
        // passes.
        in().projectors.RemoveAll(false);
        AddProjector(c.mode);
        // The mesh and then its projector pass. The context is read afterwards and so shows the
        // blending of the projector.
        EXPECT_EQ(Draw().size(), 2u);
        EXPECT_EQ(context.blendEnable, 1u);
        EXPECT_EQ(context.blendSrcFactor, c.src);
        EXPECT_EQ(context.blendDstFactor, c.dst);
    }
}

// Row-vector products in double precision: a * b applies a first.
using D = std::vector<std::vector<double>>;
// Doubles keep the rounding of the expected products far below the 1e-5 allowed further down.
D ToD(const Matrix44& m) {
    D d(4, std::vector<double>(4));
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) d[r][c] = m.m[r][c];
    return d;
}
// Element (r, c) is row r of a times column c of b, for 4 by 4 matrices only.
D Mul(const D& a, const D& b) {
    D d(4, std::vector<double>(4, 0.0));
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            for (int k = 0; k < 4; ++k) d[r][c] += a[r][k] * b[k][c];
    return d;
}

TEST_F(GFXDeviceProjectorDrawTest, StageMatricesProjectTheMapAndTheDepthWindow) {
    struct Case {
        // One over the length of the clip range: 1 / (5 - 1) = 0.25. Equal ends give 0 in place of
        // a division by zero.
        float clipMin, clipMax, scale;
    } cases[] = {{1.0f, 5.0f, 0.25}, {2.0f, 2.0f, 0.0}};  // an empty range scales by 0
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clipMax);
        in().projectors.RemoveAll(false);
        AddProjector(0, c.clipMin, c.clipMax);
        ASSERT_EQ(Draw().size(), 2u);
        // Halves x and y and adds half of w, so that after the division by w the range -1 to 1
        // becomes 0 to 1, as a texture lookup needs.
        const D bias = {{0.5, 0, 0, 0}, {0, 0.5, 0, 0}, {0, 0, 1, 0}, {0.5, 0.5, 0, 1}};
        const D window = {{1, 0, 0, 0}, {0, c.scale, 0, 0}, {0, 0, 1, 0}, {0, c.clipMin, 0, 1}};
        Quaternion q;
        // A quarter turn about x brings depth from z into y, the one axis that the window matrix
        // scales.
        q.SetAngles(3.14159265358979f / 2.0f, 0.0f, 0.0f);
        Matrix44 rx;
        rx.CreateTransfo(Vector3(0, 0, 0), q);
        // Both stages start with model and placement, which take a vertex into the projector's
        // space. Stage 0 goes on through the projection, while stage 1 leaves it out so that depth
        // stays linear.
        const D expected[2] = {Mul(Mul(Mul(ToD(model), ToD(placement)), ToD(projection)), bias),
                               Mul(Mul(Mul(ToD(model), ToD(placement)), ToD(rx)), window)};
        for (int stage = 0; stage < 2; ++stage) {
            SCOPED_TRACE(stage);
            const C::Stage& st = context.stages[stage];
            EXPECT_EQ(st.textureMatrixEnable, 1u);
            // Coordinates are generated from the vertex position, so the mesh's own texture
            // coordinates play no part in the projection.
            EXPECT_EQ(st.texGenMode, uint32_t(C::kTexGenEyeLinear));
            for (int r = 0; r < 4; ++r)
                for (int k = 0; k < 4; ++k) EXPECT_NEAR(st.textureMatrix.m[r][k], expected[stage][r][k], 1e-5);
        }
        // Stage 1 shows the depth window, stage 0 the projected map.
        EXPECT_EQ(context.stages[1].texture, device.GetProjectorWindowTexture()->GetDeviceHandle());
        EXPECT_EQ(context.stages[0].texture, map->GetDeviceHandle());
    }
}

TEST_F(GFXDeviceProjectorDrawTest, ARefusedRecordIsSkippedAndTheMaterialComesBack) {
    // A value of its own, so that the opacity read at the end shows the state came from this
    // material again.
    own->iOpacity = 200;
    const uint32_t ownRefs = own->GetRefCount();
    AddProjector(1);
    AddProjector(2);
    // Attempt 0 is the mesh, 1 the first projector and 2 the second, so bit 1 refuses the record
    // with mode 1.
    device.SetRefusedPassAttempts(1u << 1);  // the first projector's pass
    EXPECT_EQ(Draw().size(), 2u);
    // Mode 1 would have left kBlendSrcColor here.
    EXPECT_EQ(context.blendDstFactor, uint32_t(C::kBlendOne));  // the second record's add
    // A refused projector pass is dropped in silence, whereas a refused light pass lowers a limit
    // and logs it.
    EXPECT_TRUE(LogLines::Lines().empty()) << Joined();
    EXPECT_EQ(device.GetMaterial(), own);
    // Swapping materials during the draw must leave no reference behind on either of them.
    EXPECT_EQ(own->GetRefCount(), ownRefs);
    EXPECT_EQ(device.GetProjectorMaterial()->GetRefCount(), 1u);
    EXPECT_EQ(device.GetMaterialState().opacity, 200);
    EXPECT_FALSE(in().additionalLightPass);
    // The overrides are left as the last projector pass set them.
    EXPECT_EQ(in().baseMapOverride, map);
    // The projector colour 0x80C0FF40 with its alpha set to FF.
    EXPECT_EQ(in().emissiveOverride.GetValue(), 0x80C0FFFFu);
}

TEST_F(GFXDeviceProjectorDrawTest, WithoutTheProjectorMaterialProjectorsAreSkipped) {
    // TearDown makes the same call again, so it has to stand having nothing left to release.
    device.ReleaseProjectorMaterial();
    AddProjector(0);
    EXPECT_EQ(Draw().size(), 1u);
    // A second draw, to show that the warning is logged once and not with each draw.
    EXPECT_EQ(Draw().size(), 1u);
    EXPECT_EQ(LogLines::Count("projectors are not drawn"), 1);
}
