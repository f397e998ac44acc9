// The fixed-function combiners of every texture effect type and every
// fall-back, read back from the stages of the current context.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>

#include "EngineCore/LowLevel/Graphics/GFXDeviceContextTestSupport.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/RecordingHardwareObjects.h"
#include "Support/LogLines.h"

using namespace Tarvex::EngineCore;
using C = GFXDeviceContext;

namespace {

// Fixture that gives the device one texture per role and maps each device handle to a letter, so
// Stages() can print a whole set-up as one short string. Base and effect map are installed as
// material overrides here, while the light map is only created: a test that wants it must call
// SetLightMap itself.
class GFXDeviceCombinersTest : public TarvexTest::GFXDeviceContextTest {
protected:
    void SetUp() override {
        TarvexTest::GFXDeviceContextTest::SetUp();
        device.SetInitialized(true);
        // SetupFPU_FFP is given no context, so the one the tests read afterwards has to be the
        // current one.
        pCurrentGFXDeviceContext = &context;
        ASSERT_TRUE(device.CreateDummyTexture());
        base = MakeTexture();
        effect = MakeTexture();
        lightMap = MakeTexture();
        GFXTexture* dummy = nullptr;
        device.GetDummyTexture(dummy);
        names[base->GetDeviceHandle()] = "B";
        names[effect->GetDeviceHandle()] = "E";
        names[lightMap->GetDeviceHandle()] = "L";
        names[dummy->GetDeviceHandle()] = "D";
        device.SetMaterialOverriddenBaseMap(base, 1);
        device.SetMaterialOverriddenEffectMap(effect, 1);
    }
    // The device is detached from the textures before the fixture drops its own references to
    // them.
    void TearDown() override {
        device.ResetMaterialOverrides();
        device.SetLightMap(nullptr);
        base->Release();
        effect->Release();
        lightMap->Release();
        TarvexTest::GFXDeviceContextTest::TearDown();
    }
    // The caller owns the returned reference and has to Release it. The checks are EXPECT because
    // gtest's ASSERT macros can't be used in a function that returns a value.
    GFXTexture* MakeTexture() {
        GFXTexture* t = nullptr;
        EXPECT_TRUE(GFXTexture::CreateEmpty(&t));
        EXPECT_TRUE(t->CreateColor32(4, 4, 0, 0, nullptr, 3, false));
        return t;
    }
    // Each textured stage as "texture:colour/alpha".
    std::string Stages() {
        // Both tables are read with at(), so an operation or argument that isn't listed throws and
        // fails the test instead of printing a wrong letter.
        static const std::map<uint32_t, std::string> ops = {{C::kOpModulate, "M"},      {C::kOpModulate2x, "M2"},
                                                            {C::kOpAdd, "ADD"},        {C::kOpInterpolate, "LERP"},
                                                            {C::kOpReplace, "REP"},    {C::kOpBumpEnv, "BUMP"}};
        static const std::map<uint32_t, std::string> args = {{C::kArgPrimaryColor, "P"}, {C::kArgPrevious, "V"},
                                                             {C::kArgConstant, "K"},     {C::kArgTexture, "T"},
                                                             {C::kArgTexture0, "T0"},    {C::kArgTexture1, "T1"}};
        std::ostringstream out;
        for (uint32_t s = 0; s < C::kMaxStages; ++s) {
            const C::Stage& st = context.stages[s];
            if (st.texture == 0) continue;
            // The space depends on the stage number, not on what was printed before: a texture on
            // stage 1 with stage 0 empty gives a string that begins with a space.
            out << (s ? " " : "") << names[st.texture] << ":" << ops.at(st.colorOp);
            // Bump stages print no colour arguments, only the alpha half, as in "E:BUMP/REP(V)".
            // Of the others, replace shows one argument, interpolate three and the rest two.
            if (st.colorOp != C::kOpBumpEnv) {
                out << "(" << args.at(st.colorArg0);
                if (st.colorOp != C::kOpReplace) out << "," << args.at(st.colorArg1);
                if (st.colorOp == C::kOpInterpolate) out << "," << args.at(st.colorArg2);
                out << ")";
            }
            out << "/" << ops.at(st.alphaOp) << "(" << args.at(st.alphaArg0);
            if (st.alphaOp != C::kOpReplace) out << "," << args.at(st.alphaArg1);
            out << ")";
        }
        return out.str();
    }

    Tarvex::EngineCore::Testing::RecordingHardwareObjects hardware;
    GFXTexture* base = nullptr;
    GFXTexture* effect = nullptr;
    GFXTexture* lightMap = nullptr;
    std::map<uint32_t, std::string> names;
};

struct Caps {
    int units;
    bool combine, add, crossbar, threeUnit;
};
constexpr Caps kFullCaps{4, true, true, true, true};
constexpr Caps kNoCrossbar3{3, true, true, false, true};
constexpr Caps kTwoUnits{2, true, true, false, false};
constexpr Caps kNoAdd{4, true, false, true, true};

TEST_F(GFXDeviceCombinersTest, EveryRowAndFallBack) {
    // Ends in a space because it is put in front of the next stage. Behind it the first material
    // stage takes its colour from V, the light map's result, where it would otherwise take P.
    const std::string lm = "L:ADD(P,T)/REP(P) ";
    struct Case {
        uint8_t type;
        bool lightMapping;
        Caps caps;
        // The type is passed by reference and comes back as the one really set up. Type 3 on two
        // units, for example, returns 1 and leaves just the base map stage.
        uint8_t finalType;
        std::string stages;
    } cases[] = {
        {0, false, kFullCaps, 0, "D:M2(P,T)/M(K,T)"},
        {0, true, kFullCaps, 0, lm + "D:M2(V,T)/M(K,T)"},
        {1, false, kFullCaps, 1, "B:M2(P,T)/M(K,T)"},
        {1, true, kFullCaps, 1, lm + "B:M2(V,T)/M(K,T)"},
        {1, true, kNoAdd, 1, "B:M2(P,T)/M(K,T)"},
        {2, false, kFullCaps, 2, "B:M(P,T)/M(K,T) E:M2(V,T)/REP(V)"},
        {2, true, kNoCrossbar3, 2, lm + "B:M(V,T)/M(K,T) E:M2(V,T)/REP(V)"},
        {2, true, kTwoUnits, 1, lm + "B:M2(V,T)/M(K,T)"},
        {3, false, kFullCaps, 3, "B:LERP(T0,T1,P)/REP(T0) E:M2(V,P)/M(V,K)"},
        {3, false, kNoCrossbar3, 3, "B:REP(T)/REP(T) E:LERP(V,T,P)/REP(V) D:M2(V,P)/M(V,K)"},
        {3, false, kTwoUnits, 1, "B:M2(P,T)/M(K,T)"},
        {3, true, kFullCaps, 1, lm + "B:M2(V,T)/M(K,T)"},
        {4, false, kFullCaps, 4, "B:LERP(T1,T0,T1)/REP(T0) E:M2(V,P)/M(V,K)"},
        {4, false, kNoCrossbar3, 4, "B:REP(T)/REP(T) E:LERP(T,V,T)/REP(V) D:M2(V,P)/M(V,K)"},
        {4, false, kTwoUnits, 1, "B:M2(P,T)/M(K,T)"},
        {5, false, kFullCaps, 5, "D:REP(P)/REP(K) B:M2(V,T)/M(T,V) E:BUMP/REP(V)"},
        {5, true, kFullCaps, 5, lm + "B:M2(V,T)/M(T,V) E:BUMP/REP(V)"},
        {5, false, kTwoUnits, 1, "B:M2(P,T)/M(K,T)"},
        {6, false, kFullCaps, 6, "B:ADD(T0,T1)/REP(T0) E:M2(V,P)/M(V,K)"},
        {7, false, kNoCrossbar3, 7, "B:REP(T)/REP(T) E:ADD(T,V)/REP(V) D:M2(V,P)/M(V,K)"},
        {6, true, kFullCaps, 1, lm + "B:M2(V,T)/M(K,T)"},
        {6, false, kNoAdd, 1, "B:M2(P,T)/M(K,T)"},
        {7, false, kTwoUnits, 1, "B:M2(P,T)/M(K,T)"},
    };
    // Set once for all rows, so the lightMapping flag alone decides whether an "L" stage appears.
    device.SetLightMap(lightMap);
    // 0.5 * 255 is 127.5, which is cut to the alpha of 127 expected in the texture factor below.
    device.SetFinalOpacity(0.5f);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << int(c.type) << " lightmap " << c.lightMapping << " units "
                                        << c.caps.units << " crossbar " << c.caps.crossbar);
        // Without this, stages filled by the previous row could show up in the string of a shorter
        // one.
        context.Reset();
        GFXDevice::Caps& caps = device.GetCapsForUpdate();
        caps.maxTextureUnits = c.caps.units;
        caps.textureEnvCombine = c.caps.combine;
        caps.textureEnvAdd = c.caps.add;
        caps.textureEnvCrossbar = c.caps.crossbar;
        caps.threeUnitEffects = c.caps.threeUnit;
        uint8_t type = c.type;
        EXPECT_TRUE(device.SetupFPU_FFP(type, c.lightMapping, 0.25f));
        EXPECT_EQ(type, c.finalType);
        EXPECT_EQ(Stages(), c.stages);
        EXPECT_EQ(context.textureFactor, GFXColor(0, 0, 0, 127));
        // Tests the final type, since type 5 on two units falls back to 1 and has no bump stage.
        // The argument 0.25 fills the diagonal and its negative the other two elements.
        if (c.finalType == 5) {
            const float* m = context.stages[2].bumpMatrix;  // the effect map comes third
            EXPECT_EQ(m[0], 0.25f);
            EXPECT_EQ(m[1], -0.25f);
            EXPECT_EQ(m[2], -0.25f);
            EXPECT_EQ(m[3], 0.25f);
        }
    }
}

TEST_F(GFXDeviceCombinersTest, BaseMapAloneWithoutCombinersKeepsTheStageOperations) {
    device.GetCapsForUpdate().textureEnvCombine = false;
    uint8_t type = 1;
    device.SetupFPU_FFP(type, false, 1.0f);
    EXPECT_EQ(Stages(), "B:REP(V)/REP(V)");  // the reset operations, untouched
}

// Light mapping is asked for, yet the base map reads P and not V, just as in the row without a
// light map.
TEST_F(GFXDeviceCombinersTest, ALightMapThatDoesNotBindLeavesTheBaseMapOnStageZero) {
    uint8_t type = 1;
    device.SetupFPU_FFP(type, true, 1.0f);  // no lightmap texture set
    EXPECT_EQ(Stages(), "B:M2(P,T)/M(K,T)");
}

TEST_F(GFXDeviceCombinersTest, UnusedStagesAreClearedAndUnknownTypesClearAll) {
    Tarvex::Testing::LogLines log;
    device.GetCapsForUpdate().maxTextureUnits = 4;
    // Not a power of two, and a cube map: both flags differ from their cleared values, so the
    // checks below show that they are reset along with the handle.
    context.SetStageTexture(2, 99, false, true);
    context.SetStageTexture(3, 98, false, false);
    uint8_t type = 1;
    device.SetupFPU_FFP(type, false, 1.0f);
    EXPECT_EQ(context.stages[2].texture, 0u);
    EXPECT_TRUE(context.stages[2].isPowerOfTwo);
    EXPECT_FALSE(context.stages[2].isCube);
    EXPECT_EQ(context.stages[3].texture, 0u);
    EXPECT_EQ(context.stages[0].texture, base->GetDeviceHandle());

    // One past the last type in the table above. The type comes back unchanged, the base map bound
    // by the first call goes too, and the message is logged once over both calls.
    type = 8;
    device.SetupFPU_FFP(type, false, 1.0f);
    EXPECT_EQ(type, 8);
    EXPECT_EQ(Stages(), "");
    EXPECT_EQ(log.Count("FFP : Material texture combinaison not currently supported"), 1);
}

}  // namespace
