/*
 * Checks which GL calls GFXDeviceContext makes, with which arguments and in what order, by
 * comparing recorded calls with expected lists. Setters change cached values and mark them dirty;
 * ApplyChanges turns marked states into calls and clears the marks it has served. Reset marks
 * everything, so a test of single changes first drains the marks with Settle, then writes a few
 * states and looks at one Apply. An apply runs from matrices through the state table and lights to
 * the texture stages, and ends by selecting unit 0 again. Further tests cover clearing, switching
 * contexts and the conditions under which nothing may be sent.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXDeviceContextTestSupport.h"

using namespace TarvexTest;
using Tarvex::EngineCore::Log;
using Tarvex::EngineCore::Vector3;
using C = GFXDeviceContext;

namespace {

// What an apply sends for a visited stage that has no texture: texture 0 is bound and all three
// targets are switched off. The cast is needed because unit is not a constant, and an int to
// double conversion inside braces would be rejected as narrowing.
Calls UnboundStage(int unit) {
    return {{"glActiveTextureARB", {double(GL_TEXTURE0 + unit)}},
            {"glBindTexture", {GL_TEXTURE_2D, 0}},
            {"glDisable", {GL_TEXTURE_2D}},
            {"glDisable", {GL_TEXTURE_RECTANGLE_ARB}},
            {"glDisable", {GL_TEXTURE_CUBE_MAP}}};
}

}  // namespace

// After Reset the next apply sends the whole state table but stencil and fog
// range, identity matrices, no viewport, and unbinds every texture unit.
TEST_F(GFXDeviceContextTest, ApplyAfterResetSendsEveryState) {
    // The comparison is exact, order included. Two units are unbound because Reset leaves
    // stageCount at 2, and no light call appears because lighting is off. Parameters go out even
    // where their feature is disabled, such as the blend factors after glDisable(GL_BLEND).
    const Calls expected = Join({
        MatrixCalls(),
        {{"glDisable", {GL_BLEND}},
         {"glBlendFunc", {GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA}},
         {"glDisable", {GL_ALPHA_TEST}},
         {"glAlphaFunc", {GL_GREATER, 0}},
         {"glDisable", {GL_COLOR_MATERIAL}},
         {"glColorMask", {1, 1, 1, 1}},
         {"glDisable", {GL_CULL_FACE}},
         {"glCullFace", {GL_BACK}},
         {"glDisable", {GL_DEPTH_TEST}},
         {"glDepthFunc", {GL_LEQUAL}},
         {"glDepthMask", {0}},
         {"glDisable", {GL_FOG}},
         {"glFogf", {GL_FOG_DENSITY, 0}},
         {"glFogfv", {GL_FOG_COLOR, 0, 0, 0, 1}},
         {"glDisable", {GL_LIGHTING}},
         {"glDisable", {GL_NORMALIZE}},
         {"glDisable", {GL_POLYGON_OFFSET_LINE}},
         {"glDisable", {GL_POLYGON_OFFSET_FILL}},
         {"glDisable", {GL_POLYGON_OFFSET_POINT}},
         {"glPolygonOffset", {0, 0}},
         {"glLineWidth", {1}},
         {"glDisable", {GL_LINE_SMOOTH}},
         {"glShadeModel", {GL_FLAT}},
         {"glPolygonMode", {GL_FRONT_AND_BACK, GL_FILL}},
         {"glColor4ub", {255, 255, 255, 255}},
         {"glMaterialfv", {GL_FRONT_AND_BACK, GL_EMISSION, 0, 0, 0, 0}},
         {"glMaterialfv", {GL_FRONT_AND_BACK, GL_AMBIENT, 0, 0, 0, 0}},
         {"glMaterialfv", {GL_FRONT_AND_BACK, GL_DIFFUSE, 1, 1, 1, 1}},
         {"glMaterialfv", {GL_FRONT_AND_BACK, GL_SPECULAR, 0, 0, 0, 0}},
         {"glMateriali", {GL_FRONT_AND_BACK, GL_SHININESS, 64}}},
        UnboundStage(0),
        UnboundStage(1),
        {{"glActiveTextureARB", {GL_TEXTURE0}}},
    });
    EXPECT_EQ(Apply(), expected);
    // stageCount is how many stages the next apply has to visit. The apply brings it down to zero,
    // and a write to a stage raises it again.
    EXPECT_EQ(context.stageCount, 0u);
    // Stencil and fog range stay marked: no back end sends them.
    EXPECT_EQ(context.dirtyStates, uint32_t(C::kDirtyStencilTestEnable | C::kDirtyStencilWriteEnable));
    // Of the second word only the line smoothing bit is served by an apply; all its other bits
    // stay set.
    EXPECT_EQ(context.dirtyStates2, ~uint32_t(C::kDirty2LineSmoothEnable));
}

TEST_F(GFXDeviceContextTest, WritersMarkOnlyChangesAndApplySendsOnlyMarkedStates) {
    struct Case {
        const char* label;
        // A plain function pointer is enough since the lambdas capture nothing; the context comes
        // in as the argument.
        void (*write)(GFXDeviceContext&);
        Calls sent;  // between the always-sent states and the stages
    };
    // Where one GL call carries two values, changing either sends both, the other from the cache:
    // the destination factor set to one gives glBlendFunc(GL_SRC_ALPHA, GL_ONE). The redundant row
    // writes the very values that Reset leaves, so nothing is marked.
    const Case cases[] = {
        {"a redundant write sends nothing",
         [](GFXDeviceContext& c) {
             c.SetBlendEnable(false);
             c.SetDepthFunc(C::kCompareLessEqual);
             c.SetAlphaRef(0.0f);
         },
         {}},
        {"the destination factor alone sends both factors",
         [](GFXDeviceContext& c) { c.SetBlendDstFactor(C::kBlendOne); },
         {{"glBlendFunc", {GL_SRC_ALPHA, GL_ONE}}}},
        {"alphaRef alone sends the cached function",
         [](GFXDeviceContext& c) { c.SetAlphaRef(0.5f); },
         {{"glAlphaFunc", {GL_GREATER, 0.5}}}},
        {"only bit 0x1000000: the current colour and nothing else of the table",
         [](GFXDeviceContext& c) { c.dirtyStates |= C::kDirtyCurrentColor; },
         {}},
        {"a source factor without translation sends nothing",
         [](GFXDeviceContext& c) { c.SetBlendSrcFactor(C::kBlendSrcColor); },
         {}},
        {"polygon offset on: line, fill and point",
         [](GFXDeviceContext& c) { c.SetPolygonOffsetEnable(true); },
         {{"glEnable", {GL_POLYGON_OFFSET_LINE}},
          {"glEnable", {GL_POLYGON_OFFSET_FILL}},
          {"glEnable", {GL_POLYGON_OFFSET_POINT}}}},
        {"stencil states are marked but never sent",
         [](GFXDeviceContext& c) { c.SetStencilTestEnable(true); },
         {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.label);
        // Reset takes back the values of the previous row but marks everything; Settle then uses
        // up those marks, so only the row's own write is pending.
        context.Reset();
        Settle();
        k.write(context);
        // Settle has left no stage to visit, so the texture part shrinks to the final selection of
        // unit 0.
        const Calls expected = Join({MatrixCalls(), k.sent, AlwaysSentStates(), {{"glActiveTextureARB", {GL_TEXTURE0}}}});
        EXPECT_EQ(Apply(), expected);
        // The stencil bits are masked out because no apply clears them. All other bits must be
        // gone, also in the row whose blend factor has no translation: its mark is used up
        // although no call was made.
        EXPECT_EQ(context.dirtyStates & ~uint32_t(C::kDirtyStencilTestEnable | C::kDirtyStencilWriteEnable), 0u);
    }
}

TEST_F(GFXDeviceContextTest, EmissiveSpecularAndFogColoursAreScaledBytes) {
    Settle();
    // Alpha is not taken from these colours: the 7 here is sent as 0, and the fog colour's 0 below
    // is sent as 1. The other channels are divided by 255, so 51 becomes 0.2.
    context.SetEmissiveColor(GFXColor(255, 128, 0, 7));
    context.SetFogColor(GFXColor(0, 51, 255, 0));
    context.SetAmbientColor(GFXColor(10, 20, 30, 40));
    const Calls calls = Apply();
    // Emission falls inside the group of always-sent states, after the current colour and before
    // ambient and diffuse. The group is therefore taken apart by index instead of being joined
    // whole.
    const Calls expected = Join({MatrixCalls(),
                                 {{"glFogfv", {GL_FOG_COLOR, 0, B(51), B(255), 1}}},
                                 {{"glColor4ub", {255, 255, 255, 255}},
                                  {"glMaterialfv", {GL_FRONT_AND_BACK, GL_EMISSION, B(255), B(128), 0, 0}}},
                                 {AlwaysSentStates(GFXColor(0xFFFFFFFFu), GFXColor(10, 20, 30, 40))[1],
                                  AlwaysSentStates()[2]},
                                 {{"glActiveTextureARB", {GL_TEXTURE0}}}});
    EXPECT_EQ(calls, expected);
}

namespace {

// At namespace scope so that the warning callback, a lambda without captures, can reach it.
std::vector<std::string> gApplyWarnings;

// The enabled count is the number of lights of both kinds, limited to eight: 4 directional and 5
// point lights make 9, of which 8 are sent and a warning is given.
struct LightCase {
    const char* label;
    int directional;
    int point;
    int enabled;  // GL_LIGHT0.. enabled, in order
    bool warns;
};

}  // namespace

TEST_F(GFXDeviceContextTest, LightsUseConsecutiveNumbersAndDisableTheRest) {
    const LightCase cases[] = {
        {"two directional and one point", 2, 1, 3, false},
        {"eight lights disable none", 5, 3, 8, false},
        {"nine lights: eight are sent, with a warning", 4, 5, 8, true},
    };
    Log::SetWarningCallback([](int32_t, const char* t) { gApplyWarnings.push_back(t); });
    for (const LightCase& k : cases) {
        SCOPED_TRACE(k.label);
        GFXDeviceContext ctx;  // a fresh context: the overflow warning is once per context
        // Without a device ApplyChanges would send nothing at all.
        ctx.device = &device;
        ctx.Reset();
        ctx.SetLightingEnable(true);
        for (int i = 0; i < k.directional; ++i) ctx.dirLights.Add({GFXColor(0xFF0000FFu), Vector3(0, 0, 1)});
        for (int i = 0; i < k.point; ++i) ctx.pointLights.Add({GFXColor(0x00FF00FFu), Vector3(1, 2, 3), 0.25f});
        // Cleared once per case and not between the two applies, so the second size check would
        // see 2 if the warning were repeated.
        gApplyWarnings.clear();
        GLRecorder::ClearCalls();
        ctx.ApplyChanges();
        std::vector<double> enabled, disabled;
        for (const GLCall& call : GLRecorder::Calls()) {
            // The empty check has to come first, as calls such as glLoadIdentity have no
            // arguments. The range drops enables of other states; glLightfv also passes it, which
            // is why the names are compared as well.
            if (call.args.empty() || call.args[0] < GL_LIGHT0 || call.args[0] > GL_LIGHT7) continue;
            if (call.name == "glEnable") enabled.push_back(call.args[0] - GL_LIGHT0);
            if (call.name == "glDisable") disabled.push_back(call.args[0] - GL_LIGHT0);
        }
        std::vector<double> wantEnabled, wantDisabled;
        // Splits the numbers 0 to 7 at the enabled count. With 3 lights, 0 to 2 must be enabled
        // and 3 to 7 disabled, in rising order.
        for (int i = 0; i < 8; ++i) (i < k.enabled ? wantEnabled : wantDisabled).push_back(i);
        EXPECT_EQ(enabled, wantEnabled);
        EXPECT_EQ(disabled, wantDisabled);
        EXPECT_EQ(gApplyWarnings.size(), k.warns ? 1u : 0u);
        // A second apply sends the lights again but does not warn again.
        ctx.ApplyChanges();
        EXPECT_EQ(gApplyWarnings.size(), k.warns ? 1u : 0u);
    }
    // The callback is process-wide, so it is taken off again to keep later tests from filling the
    // list.
    Log::SetWarningCallback(nullptr);
}

// One directional and one point light under fixed-function lighting.
TEST_F(GFXDeviceContextTest, LightParametersFoldTheMaterialDiffuseIn) {
    Settle();
    context.SetLightingEnable(true);
    context.SetDiffuseColor(GFXColor(255, 128, 255, 255));
    context.dirLights.Add({GFXColor(255, 255, 0, 0), Vector3(0, 0, 1)});
    context.pointLights.Add({GFXColor(0, 255, 255, 0), Vector3(1, 2, 3), 0.5f});
    // Cuts the light calls out of the whole apply. They begin with glLightModeli and end at the
    // first texture unit selection, which follows them directly.
    const Calls lights = [&] {
        Apply();
        Calls out;
        bool inLights = false;
        for (const GLCall& c : GLRecorder::Calls()) {
            if (c.name == "glLightModeli") inLights = true;
            if (c.name == "glActiveTextureARB") inLights = false;
            if (inLights) out.push_back(c);
        }
        return out;
    }();
    // Each channel is the light's colour times the material's diffuse. Green is 255/255 * 128/255,
    // about 0.502; red and blue come to 1 where the light has that colour. Rounding the product to
    // float below matches the precision of the recorded value.
    const double r = B(255) * B(255), g = B(255) * B(128);
    // Directional lights take the first numbers, point lights follow, and the remaining ones are
    // disabled. The last element of the position is 0 for a direction and 1 for a point. The point
    // light's 0.5 turns up three times: as the alpha of its diffuse colour and as linear and
    // quadratic attenuation.
    const Calls expected = {
        {"glLightModeli", {GL_LIGHT_MODEL_LOCAL_VIEWER, 0}},
        {"glLightModelfv", {GL_LIGHT_MODEL_AMBIENT, 1, 1, 1, 0}},
        {"glEnable", {GL_LIGHT0}},
        {"glLightfv", {GL_LIGHT0, GL_DIFFUSE, double(float(r)), double(float(g)), 0, 0}},
        {"glLightfv", {GL_LIGHT0, GL_POSITION, 0, 0, 1, 0}},
        {"glLightfv", {GL_LIGHT0, GL_AMBIENT, 0, 0, 0, 0}},
        {"glLightfv", {GL_LIGHT0, GL_SPECULAR, 1, 1, 1, 0}},
        {"glLightf", {GL_LIGHT0, GL_CONSTANT_ATTENUATION, 1}},
        {"glLightf", {GL_LIGHT0, GL_LINEAR_ATTENUATION, 0}},
        {"glLightf", {GL_LIGHT0, GL_QUADRATIC_ATTENUATION, 0}},
        {"glEnable", {GL_LIGHT1}},
        {"glLightfv", {GL_LIGHT1, GL_DIFFUSE, 0, double(float(g)), double(float(r)), 0.5}},
        {"glLightfv", {GL_LIGHT1, GL_POSITION, 1, 2, 3, 1}},
        {"glLightfv", {GL_LIGHT1, GL_AMBIENT, 0, 0, 0, 0}},
        {"glLightfv", {GL_LIGHT1, GL_SPECULAR, 1, 1, 1, 0}},
        {"glLightf", {GL_LIGHT1, GL_CONSTANT_ATTENUATION, 1}},
        {"glLightf", {GL_LIGHT1, GL_LINEAR_ATTENUATION, 0.5}},
        {"glLightf", {GL_LIGHT1, GL_QUADRATIC_ATTENUATION, 0.5}},
        {"glDisable", {GL_LIGHT2}}, {"glDisable", {GL_LIGHT3}}, {"glDisable", {GL_LIGHT4}},
        {"glDisable", {GL_LIGHT5}}, {"glDisable", {GL_LIGHT6}}, {"glDisable", {GL_LIGHT7}},
    };
    EXPECT_EQ(lights, expected);
}

TEST_F(GFXDeviceContextTest, TexturelessStageKeepsItsBitsUntilATextureIsBound) {
    Settle();
    // stageCount becomes the written stage plus one, so stage 0 is visited again too, although
    // nothing about it has changed.
    context.SetStageColorOp(1, C::kOpModulate);
    EXPECT_EQ(context.stageCount, 2u);
    EXPECT_EQ(Apply(), Join({MatrixCalls(), AlwaysSentStates(), UnboundStage(0), UnboundStage(1),
                             {{"glActiveTextureARB", {GL_TEXTURE0}}}}));
    // Had the mark been cleared here, the operation would be lost, since binding a texture later
    // would not send it.
    EXPECT_NE(context.stages[1].dirtyStates & C::kStageColorOp, 0u);

    context.SetStageTexture(1, 42, true, false);
    const Calls calls = Apply();
    const Calls combiner = GLRecorder::CallsNamed({"glTexEnvi"});
    // Only the presence of the call is checked: other combiner states of this stage were waiting
    // for a texture as well and go out with it.
    EXPECT_NE(std::find(combiner.begin(), combiner.end(), GLCall("glTexEnvi", {GL_TEXTURE_ENV, GL_COMBINE_RGB, GL_MODULATE})),
              combiner.end());
    EXPECT_EQ(context.stages[1].dirtyStates & C::kStageColorOp, 0u);
}

// Follows one textured stage through a complete apply. The bind comes first, then all targets are
// disabled and the texture's own one is enabled, so a target left on by an earlier texture can't
// win. After that come the texture matrix, combiners, coordinate generation and samplers.
TEST_F(GFXDeviceContextTest, TexturedStageGolden) {
    Settle();
    context.SetStageTexture(0, 7, true, false);
    // One code becomes two calls, GL_MODULATE and an RGB scale of 2. The sending order is fixed
    // and does not follow the setters: the wrap mode is written after the filters but sent before
    // them.
    context.SetStageColorOp(0, C::kOpModulate2x);
    context.SetStageColorArg1(0, C::kArgTexture);
    context.SetStageMinFilter(0, C::kMinLinearMipLinear);
    context.SetStageMagFilter(0, C::kMagLinear);
    context.SetStageWrapS(0, C::kWrapClampToEdge);
    // The factor belongs to the context, not to a stage, and is sent as each textured stage's
    // environment colour, here 1, 0, 0, 1.
    context.SetTextureFactor(GFXColor(255, 0, 0, 255));
    // Settle left stage 0's other bits set (it had no texture), so they go too.
    const Calls expected = Join({
        MatrixCalls(),
        AlwaysSentStates(),
        {{"glActiveTextureARB", {GL_TEXTURE0}},
         {"glBindTexture", {GL_TEXTURE_2D, 7}},
         {"glDisable", {GL_TEXTURE_2D}},
         {"glDisable", {GL_TEXTURE_RECTANGLE_ARB}},
         {"glDisable", {GL_TEXTURE_CUBE_MAP}},
         {"glEnable", {GL_TEXTURE_2D}},
         {"glMatrixMode", {GL_TEXTURE}},
         {"glLoadIdentity", {}},
         {"glTexEnvi", {GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE}},
         {"glTexEnvfv", {GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, B(255), 0, 0, B(255)}},
         {"glTexEnvi", {GL_TEXTURE_ENV, GL_COMBINE_RGB, GL_MODULATE}},
         {"glTexEnvi", {GL_TEXTURE_ENV, GL_RGB_SCALE, 2}},
         {"glTexEnvi", {GL_TEXTURE_ENV, GL_SOURCE0_RGB, GL_PREVIOUS}},
         {"glTexEnvi", {GL_TEXTURE_ENV, GL_SOURCE1_RGB, GL_TEXTURE}},
         {"glTexEnvi", {GL_TEXTURE_ENV, GL_SOURCE2_RGB, GL_PREVIOUS}},
         {"glTexEnvi", {GL_TEXTURE_ENV, GL_COMBINE_ALPHA, GL_REPLACE}},
         {"glTexEnvi", {GL_TEXTURE_ENV, GL_SOURCE0_ALPHA, GL_PREVIOUS}},
         {"glTexEnvi", {GL_TEXTURE_ENV, GL_SOURCE1_ALPHA, GL_PREVIOUS}},
         {"glTexEnvi", {GL_TEXTURE_ENV, GL_SOURCE2_ALPHA, GL_PREVIOUS}},
         {"glDisable", {GL_TEXTURE_GEN_S}},
         {"glDisable", {GL_TEXTURE_GEN_T}},
         {"glDisable", {GL_TEXTURE_GEN_R}},
         {"glDisable", {GL_TEXTURE_GEN_Q}},
         {"glTexParameteri", {GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE}},
         {"glTexParameteri", {GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT}},
         {"glTexParameteri", {GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR}},
         {"glTexParameteri", {GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR}}},
        // The new texture factor reaches every stage's combiner.
        UnboundStage(1),
        {{"glActiveTextureARB", {GL_TEXTURE0}}},
    });
    EXPECT_EQ(Apply(), expected);

    // Nothing marked: no stage is visited again.
    EXPECT_EQ(Apply(), QuietApply());
}

TEST_F(GFXDeviceContextTest, BoundFragmentProgramDefersTheCombiners) {
    // Bound before Settle, so that the stage's initial marks are used up and the colour operation
    // written later is the only combiner state pending.
    context.SetStageTexture(0, 7, true, false);
    Settle();
    context.fragmentProgram = 3;
    context.SetStageColorOp(0, C::kOpAdd);
    Apply();
    EXPECT_TRUE(GLRecorder::CallsNamed({"glTexEnvi", "glTexEnvfv"}).empty());
    // The mark has to survive while the fragment program is bound, or the operation would never
    // reach GL once the program is gone.
    EXPECT_NE(context.stages[0].dirtyStates & C::kStageColorOp, 0u);

    // A direct assignment marks nothing, and the last apply left no stage to visit.
    context.fragmentProgram = 0;
    context.SetStageMagFilter(0, C::kMagLinear);  // any stage write brings stage 0 back into the apply
    Apply();
    const Calls combiner = GLRecorder::CallsNamed({"glTexEnvi"});
    // The environment mode and the scale go along with the operation. The scale of 1 matters
    // because a doubling operation before it would have left 2. The sources are not sent again, as
    // Settle already delivered them.
    EXPECT_EQ(combiner, Calls({{"glTexEnvi", {GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE}},
                               {"glTexEnvi", {GL_TEXTURE_ENV, GL_COMBINE_RGB, GL_ADD}},
                               {"glTexEnvi", {GL_TEXTURE_ENV, GL_RGB_SCALE, 1}}}));
}

// Without mipmapping a filter code is reduced to a plain one. In these rows linear wins if either
// half of the code is linear, so nearest with linear between levels becomes GL_LINEAR; only
// nearest in both halves gives GL_NEAREST.
TEST_F(GFXDeviceContextTest, SamplerCodesFollowTheCapabilities) {
    struct Case {
        uint32_t code;
        bool mipmapping;
        GLenum expected;
    } cases[] = {
        {C::kMinNearestMipLinear, false, GL_LINEAR},
        {C::kMinNearestMipNearest, false, GL_NEAREST},
        {C::kMinLinearMipNearest, false, GL_LINEAR},
        {C::kMinNearestMipLinear, true, GL_NEAREST_MIPMAP_LINEAR},
        {C::kMinLinearMipNearest, true, GL_LINEAR_MIPMAP_NEAREST},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.code);
        device.GetCapsForUpdate().mipmapping = k.mipmapping;
        context.Reset();
        context.SetStageTexture(0, 9, true, false);
        context.SetStageMinFilter(0, k.code);
        Apply();
        // Keeps the loop from passing silently when no minification filter is sent at all.
        bool found = false;
        for (const GLCall& c : GLRecorder::CallsNamed({"glTexParameteri"}))
            if (c.args[1] == GL_TEXTURE_MIN_FILTER) {
                EXPECT_EQ(c.args[2], double(k.expected));
                found = true;
            }
        EXPECT_TRUE(found);
    }
}

// glClear obeys the write masks, so they are set before it: colour fully open, depth closed. The
// push and pop around them restore the masks and clear values, which keeps GL in step with the
// cached states. The viewport is sent before the push and so stays in force.
TEST_F(GFXDeviceContextTest, ColorOnlyClearWriteProtectsDepth) {
    context.viewportWidth = 320;
    context.viewportHeight = 200;
    context.viewportX = 4;
    GLRecorder::ClearCalls();
    context.Clear(true, false, false, GFXColor(255, 0, 51, 255));
    const Calls expected = {
        {"glViewport", {4, 0, 320, 200}},
        {"glPushAttrib", {GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT}},
        {"glColorMask", {1, 1, 1, 1}},
        {"glDepthMask", {0}},
        {"glClearColor", {B(255), 0, B(51), B(255)}},
        {"glClearDepth", {1}},
        {"glClear", {GL_COLOR_BUFFER_BIT}},
        {"glPopAttrib", {}},
    };
    EXPECT_EQ(GLRecorder::Calls(), expected);
}

TEST_F(GFXDeviceContextTest, SetCurrentResetsBothContextsAndTheSameContextSendsNothing) {
    ASSERT_TRUE(GFXDeviceContext::SetCurrent(&context));
    EXPECT_EQ(GFXDeviceContext::GetCurrent(), &context);
    GLRecorder::ClearCalls();
    EXPECT_TRUE(GFXDeviceContext::SetCurrent(&context));
    EXPECT_TRUE(GLRecorder::Calls().empty());

    // Switching away resets, applies and flushes the old context first.
    GFXDeviceContext other;
    // The old context gets a change that is never applied by hand, so the zero below shows that
    // the switch itself reset it.
    other.device = &device;
    context.SetBlendEnable(true);
    ASSERT_TRUE(GFXDeviceContext::SetCurrent(&other));
    EXPECT_EQ(context.blendEnable, 0u);
    EXPECT_EQ(GLRecorder::CallsNamed({"glFlush"}).size(), 1u);
    EXPECT_EQ(GFXDeviceContext::GetCurrent(), &other);
    // The context that is now current is a local variable, so the global pointer must be cleared
    // before it goes out of scope.
    Tarvex::EngineCore::pCurrentGFXDeviceContext = nullptr;
}

TEST_F(GFXDeviceContextTest, OtherBackEndsDoNothing) {
    for (uint32_t driver : {0u, 2u, 3u, 4u, 5u, 9u}) {
        SCOPED_TRACE(driver);
        // The driver number is static and thus shared by all contexts, not a property of this one.
        GFXDeviceContext::eDeviceDriver = driver;
        GLRecorder::ClearCalls();
        context.ApplyChanges();
        context.Clear(true, true, true, GFXColor(0u));
        context.Flush(true);
        context.DrawPrimitive(GL_TRIANGLES, 0, 3);
        EXPECT_FALSE(context.BeginScene());
        EXPECT_FALSE(context.EndScene());
        EXPECT_FALSE(GFXDeviceContext::SetCurrent(&context));
        // The recorder is cleared once per driver, so this single check covers every call made
        // above it.
        EXPECT_TRUE(GLRecorder::Calls().empty());
    }
}

TEST_F(GFXDeviceContextTest, ApplyWithoutADeviceSendsNothing) {
    // Neither given a device nor reset, so it has no stage to visit either.
    GFXDeviceContext bare;
    GLRecorder::ClearCalls();
    bare.ApplyChanges();
    EXPECT_TRUE(GLRecorder::Calls().empty());
    EXPECT_EQ(bare.stageCount, 0u);
}

// Reset empties the light list but keeps its memory, so refilling it up to the old size needs no
// new allocation. The parameter written below has to be forgotten, while the current colour and
// fog start are carried over.
TEST_F(GFXDeviceContextTest, ResetKeepsCurrentColorFogRangeAndLightStorage) {
    context.SetCurrentColor(GFXColor(1, 2, 3, 4));
    context.SetFogStart(5.0f);
    for (int i = 0; i < 6; ++i) context.dirLights.Add({GFXColor(0xFFFFFFFFu), Vector3(0, 0, 1)});
    const uint32_t capacity = context.dirLights.GetCapacity();
    context.SetVertexParam(3, {1, 2, 3, 4});
    context.Reset();
    EXPECT_EQ(context.currentColor, GFXColor(1, 2, 3, 4));
    EXPECT_EQ(context.fogStart, 5.0f);
    EXPECT_EQ(context.dirLights.GetCount(), 0u);
    EXPECT_EQ(context.dirLights.GetCapacity(), capacity);
    EXPECT_EQ(context.vertexParamFirst, C::kNoParam);
    EXPECT_EQ(context.stageCount, 2u);
    EXPECT_EQ(context.dirtyStates, 0xFFFFFFFFu);
}

TEST_F(GFXDeviceContextTest, TextureCoordinateGenerationModes) {
    using Tarvex::EngineCore::Vector4;
    // One plane per coordinate in the order S, T, R, Q, with all numbers different so that a
    // swapped plane shows.
    const Vector4 planes[4] = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16}};
    struct Case {
        uint32_t mode;
        Calls sent;
    };
    // Object-linear generation serves S and T only and switches R and Q off, whereas eye-linear
    // uses all four planes. Sphere mapping sends no plane, although planes are set for every row.
    const Case cases[] = {
        {C::kTexGenSphereMap,
         {{"glEnable", {GL_TEXTURE_GEN_S}},
          {"glTexGeni", {GL_S, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP}},
          {"glEnable", {GL_TEXTURE_GEN_T}},
          {"glTexGeni", {GL_T, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP}},
          {"glDisable", {GL_TEXTURE_GEN_R}},
          {"glDisable", {GL_TEXTURE_GEN_Q}}}},
        {C::kTexGenObjectLinear,
         {{"glEnable", {GL_TEXTURE_GEN_S}},
          {"glTexGeni", {GL_S, GL_TEXTURE_GEN_MODE, GL_OBJECT_LINEAR}},
          {"glTexGenfv", {GL_S, GL_OBJECT_PLANE, 1, 2, 3, 4}},
          {"glEnable", {GL_TEXTURE_GEN_T}},
          {"glTexGeni", {GL_T, GL_TEXTURE_GEN_MODE, GL_OBJECT_LINEAR}},
          {"glTexGenfv", {GL_T, GL_OBJECT_PLANE, 5, 6, 7, 8}},
          {"glDisable", {GL_TEXTURE_GEN_R}},
          {"glDisable", {GL_TEXTURE_GEN_Q}}}},
        {C::kTexGenEyeLinear,
         {{"glEnable", {GL_TEXTURE_GEN_S}},
          {"glTexGeni", {GL_S, GL_TEXTURE_GEN_MODE, GL_EYE_LINEAR}},
          {"glTexGenfv", {GL_S, GL_EYE_PLANE, 1, 2, 3, 4}},
          {"glEnable", {GL_TEXTURE_GEN_T}},
          {"glTexGeni", {GL_T, GL_TEXTURE_GEN_MODE, GL_EYE_LINEAR}},
          {"glTexGenfv", {GL_T, GL_EYE_PLANE, 5, 6, 7, 8}},
          {"glEnable", {GL_TEXTURE_GEN_R}},
          {"glTexGeni", {GL_R, GL_TEXTURE_GEN_MODE, GL_EYE_LINEAR}},
          {"glTexGenfv", {GL_R, GL_EYE_PLANE, 9, 10, 11, 12}},
          {"glEnable", {GL_TEXTURE_GEN_Q}},
          {"glTexGeni", {GL_Q, GL_TEXTURE_GEN_MODE, GL_EYE_LINEAR}},
          {"glTexGenfv", {GL_Q, GL_EYE_PLANE, 13, 14, 15, 16}}}},
        {33, {}},  // no translation: generation stays as it was
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.mode);
        context.Reset();
        // A texture is needed, because a stage without one sends only its unbinding and keeps its
        // marks.
        context.SetStageTexture(0, 5, true, false);
        Settle();
        context.SetStageTexGenPlanes(0, planes);
        context.SetStageTexGenMode(0, k.mode);
        Apply();
        // Filtering on glEnable and glDisable also catches the four target switches of the visited
        // stage, which come before the generation calls. No other toggles can appear, since Settle
        // used up the rest.
        EXPECT_EQ(GLRecorder::CallsNamed({"glTexGeni", "glTexGenfv", "glEnable", "glDisable"}),
                  Join({{{"glDisable", {GL_TEXTURE_2D}},
                         {"glDisable", {GL_TEXTURE_RECTANGLE_ARB}},
                         {"glDisable", {GL_TEXTURE_CUBE_MAP}},
                         {"glEnable", {GL_TEXTURE_2D}}},
                        k.sent}));
        // Cleared for the mode without translation too, so it is not tried again at the next
        // apply.
        EXPECT_EQ(context.stages[0].dirtyStates & C::kStageTexGenMode, 0u);
    }
}

// Eye planes follow the model-view current when they are sent, so a stage
// generating eye-linear coordinates sends its generation again at every apply,
// and only while it does: after another mode or a reset, an apply with nothing
// changed sends no generation state.
TEST_F(GFXDeviceContextTest, EyePlanesGoAgainOnlyWhileAStageIsEyeLinear) {
    using Tarvex::EngineCore::Vector4;
    const Vector4 planes[4] = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16}};
    auto generation = [] {
        Calls sent;
        for (const GLCall& c : GLRecorder::Calls()) {
            // The four generation enums are consecutive, so a range test is enough. Calls without
            // arguments are ruled out before the first one is read.
            const bool toggle = (c.name == "glEnable" || c.name == "glDisable") && !c.args.empty() &&
                                c.args[0] >= GL_TEXTURE_GEN_S && c.args[0] <= GL_TEXTURE_GEN_Q;
            if (toggle || c.name == "glTexGeni" || c.name == "glTexGenfv") sent.push_back(c);
        }
        return sent;
    };
    struct Case {
        const char* label;
        // Has to be std::function, since the lambdas capture the fixture and so don't convert to a
        // function pointer.
        std::function<void()> after;  // run once the stage is eye-linear and applied
        bool sentAgain;
    };
    const Case cases[] = {
        {"kept", [] {}, true},
        {"switched to sphere map", [this] { context.SetStageTexGenMode(1, C::kTexGenSphereMap); }, false},
        {"switched off", [this] { context.SetStageTexGenMode(1, C::kTexGenNone); }, false},
        {"reset",
         [this] {
             context.Reset();
             // The texture is bound again so that the silence comes from the mode being gone and
             // not from a stage without a texture.
             context.SetStageTexture(1, 5, true, false);
         },
         false},
        {"reset, then eye-linear again",
         [this] {
             context.Reset();
             context.SetStageTexture(1, 5, true, false);
             // The planes are not set again, yet the checks below expect their old values: Reset
             // keeps them.
             context.SetStageTexGenMode(1, C::kTexGenEyeLinear);
         },
         true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.label);
        context.Reset();
        context.SetStageTexture(1, 5, true, false);
        context.SetStageTexGenPlanes(1, planes);
        context.SetStageTexGenMode(1, C::kTexGenEyeLinear);
        Settle();
        k.after();
        // Delivers whatever the case has just changed, so the apply after it has nothing marked
        // and shows only what is repeated by itself.
        Settle();
        Apply();
        const Calls sent = generation();
        if (!k.sentAgain) {
            EXPECT_EQ(sent, Calls());
            continue;
        }
        // Four coordinates with three calls each: enable, mode, plane. Index 2 is therefore the
        // plane of S and index 11 that of Q.
        ASSERT_EQ(sent.size(), 12u);
        EXPECT_EQ(sent[2], GLCall("glTexGenfv", {GL_S, GL_EYE_PLANE, 1, 2, 3, 4}));
        EXPECT_EQ(sent[11], GLCall("glTexGenfv", {GL_Q, GL_EYE_PLANE, 13, 14, 15, 16}));
    }
}

TEST_F(GFXDeviceContextTest, StageTargetsTextureMatrixAndOptionalSamplers) {
    GFXDevice::Caps& caps = device.GetCapsForUpdate();
    // Both samplers depend on these capabilities; TexturedStageGolden leaves them alone and
    // expects neither.
    caps.anisotropicFiltering = true;
    caps.shadowCompare = true;
    Tarvex::EngineCore::Matrix44 scale;
    scale.m[0][0] = 2.0f;
    struct Case {
        const char* label;
        bool powerOfTwo, cube, depthCompare;
        GLenum target;
        // Only the end of the sampler calls is compared, as wrap modes and filters come before it.
        // With depth comparison off a single call sets the mode to none; with it on, the function
        // and the depth texture mode follow.
        Calls samplerTail;
    };
    const Case cases[] = {
        {"a rectangle texture", false, false, false, GL_TEXTURE_RECTANGLE_ARB,
         {{"glTexParameteri", {GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_MAX_ANISOTROPY_EXT, 4}},
          {"glTexParameteri", {GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_COMPARE_MODE, GL_NONE}}}},
        {"a cube map compared as depth", true, true, true, GL_TEXTURE_CUBE_MAP,
         {{"glTexParameteri", {GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MAX_ANISOTROPY_EXT, 4}},
          {"glTexParameteri", {GL_TEXTURE_CUBE_MAP, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_R_TO_TEXTURE}},
          {"glTexParameteri", {GL_TEXTURE_CUBE_MAP, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL}},
          {"glTexParameteri", {GL_TEXTURE_CUBE_MAP, GL_DEPTH_TEXTURE_MODE, GL_INTENSITY}}}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.label);
        context.Reset();
        Settle();
        context.SetStageTexture(0, 3, k.powerOfTwo, k.cube);
        context.SetStageMaxAnisotropy(0, 4);
        context.SetStageDepthCompareEnable(0, k.depthCompare);
        context.SetStageTextureMatrix(0, &scale);
        Apply();
        EXPECT_EQ(GLRecorder::CallsNamed({"glBindTexture"}), Calls({{"glBindTexture", {double(k.target), 3}}}));
        const Calls matrix = GLRecorder::CallsNamed({"glLoadMatrixf"});
        // The first two loads belong to the matrices that every apply sends, and the third is the
        // texture matrix. A stage without one gets glLoadIdentity instead, so the count would then
        // be 2.
        ASSERT_EQ(matrix.size(), 3u);
        EXPECT_EQ(matrix[2], GLCall("glLoadMatrixf", {2, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}));
        const Calls samplers = GLRecorder::CallsNamed({"glTexParameteri"});
        // Must stop the test on failure: stepping back from the end by more elements than there
        // are would give an invalid iterator.
        ASSERT_GE(samplers.size(), k.samplerTail.size());
        EXPECT_EQ(Calls(samplers.end() - k.samplerTail.size(), samplers.end()), k.samplerTail);
    }
}
