// The effect passes' parameters: blend states per blend type, the c0-c3 of
// every pass with its degenerate divisors, blur offsets, quad corners, the 2D
// ring reservation and the scaled colour of a colour pass.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "EngineCore/LowLevel/Graphics/GFXDeviceContextTestSupport.h"
#include "EngineCore/LowLevel/Graphics/GFXSfxParameters.h"

using namespace Tarvex::EngineCore;
using namespace Tarvex::EngineCore::GFXSfx;

namespace {

// EXPECT_FLOAT_EQ allows four units in the last place and fails on NaN. The checks are non-fatal,
// so a bad vector reports each of its wrong components.
void ExpectVector(const Vector4& got, const Vector4& want, const std::string& what) {
    EXPECT_FLOAT_EQ(got.x, want.x) << what;
    EXPECT_FLOAT_EQ(got.y, want.y) << what;
    EXPECT_FLOAT_EQ(got.z, want.z) << what;
    EXPECT_FLOAT_EQ(got.w, want.w) << what;
}

const float kNaN = std::numeric_limits<float>::quiet_NaN();

using SfxBlendTest = TarvexTest::GFXDeviceContextTest;

}  // namespace

TEST_F(SfxBlendTest, BlendTypesSetTheirFactors) {
    struct Case {
        uint32_t type;
        float factor;
        bool on;
        uint32_t source, destination;  // checked when on
    };
    // Replace stays off at a factor of 1 or 2 and blends with 4 and 0 at 0.5. NaN, which fails any
    // ordered comparison, is expected to blend as 0.5 does. Modulate expects 0 and 2 at both 1.0
    // and 0.2, so its pair does not depend on the factor.
    const Case cases[] = {
        {kBlendReplace, 1.0f, false, 0, 0}, {kBlendReplace, 2.0f, false, 0, 0}, {kBlendReplace, 0.5f, true, 4, 0},
        {kBlendMix, 1.0f, false, 0, 0},     {kBlendMix, 0.5f, true, 4, 5},      {kBlendModulate, 1.0f, true, 0, 2},
        {kBlendModulate, 0.2f, true, 0, 2}, {kBlendModulate2X, 1.0f, true, 3, 2}, {kBlendAdd, 1.0f, true, 4, 1},
        {kBlendAdd, kNaN, true, 4, 1},      {kBlendReplace, kNaN, true, 4, 0},
    };
    for (const Case& c : cases) {
        context.Reset();
        // Start from the opposite of the expected state, so a call that leaves the enable flag
        // alone fails whichever way the case goes.
        context.SetBlendEnable(!c.on);
        SetupAlphaBlending(context, c.type, c.factor);
        EXPECT_EQ(context.blendEnable, uint32_t(c.on)) << c.type << " at " << c.factor;
        if (c.on) {
            EXPECT_EQ(context.blendSrcFactor, c.source) << c.type;
            EXPECT_EQ(context.blendDstFactor, c.destination) << c.type;
        }
    }
    // Type 7 changes nothing.
    context.Reset();
    // The pair 1 and 6 belongs to no row of the table, so a write by type 7 would show. Settle
    // comes before the call so that Apply is judged on that call alone.
    context.SetBlendEnable(true);
    context.SetBlendSrcFactor(1);
    context.SetBlendDstFactor(6);
    Settle();
    SetupAlphaBlending(context, 7, 0.5f);
    EXPECT_EQ(context.blendEnable, 1u);
    EXPECT_EQ(context.blendSrcFactor, 1u);
    EXPECT_EQ(context.blendDstFactor, 6u);
    EXPECT_EQ(Apply(), TarvexTest::QuietApply());
}

TEST(SfxParameters, EveryPassWritesItsParameters) {
    struct Case {
        const char* name;
        Params params;
        // Vectors a row leaves out are value-initialised and still compared, so a pass is also
        // held to what it puts in the registers it does not use.
        Vector4 c[4];
    };
    const GFXColor orange(255, 128, 0, 255);
    // For distances 2 and 50 this is -48 / 100 = -0.48, the same as 1/50 - 1/2. Added to the 0.5
    // that stands before it in the rows, it gives 0.02 = 1/50.
    const float b = (2.0f - 50.0f) / (2.0f * 50.0f);
    // The Distortion rows pin its ranges: speed 20 counts as 10 (10 * 2 pi = 62.83) and -3 as 0,
    // frequency 0.05 as 0.1 and 5000 as 1000, strength 2 as 1 and -1 as 0. In DepthBlend a focus
    // of 0.25 gives 1 / (2 * 0.25 * 0.75) = 2.667; a focus of 1 makes that divisor 0, and the
    // expected result is 0, not infinity.
    const Case cases[] = {
        {"Monochrome", Monochrome(0.7f, 0.1f, 0.2f, 0.3f), {Vector4(0.1f, 0.2f, 0.3f, 0.7f)}},
        {"Contrast", Contrast(1.5f), {Vector4(0.5f, 0.5f, 0.5f, 0.5f), Vector4(1.5f, 1.5f, 1.5f, 1.5f)}},
        {"Luminance", Luminance(0.4f), {Vector4(0.299f, 0.587f, 0.114f, 0.4f)}},
        {"ByPass", ByPass(0.6f), {Vector4(0, 0, 0, 0.6f)}},
        {"Distortion speed 20, frequency 0.05, strength 2",
         Distortion(2.0f, 20.0f, 0.05f, 0.5f, 640, 480),
         {Vector4(0.1f, 0.1f, 0.5f * 62.831856f, 1.0f), Vector4(2, -1, 1, 5), Vector4(640, 480, 0, 0)}},
        {"Distortion speed 1, frequency 5000, strength -1", Distortion(-1.0f, 1.0f, 5000.0f, 2.0f, 64, 32),
         {Vector4(1000, 1000, 2.0f * 6.2831855f, 0), Vector4(2, -1, 1, 5), Vector4(64, 32, 0, 0)}},
        {"Distortion speed -3", Distortion(0.5f, -3.0f, 0.3f, 9.0f, 1, 1),
         {Vector4(0.3f, 0.3f, 0, 0.5f), Vector4(2, -1, 1, 5), Vector4(1, 1, 0, 0)}},
        {"DepthOutline", DepthOutline(orange, 0.8f, 0.25f, 2.0f, 50.0f),
         {Vector4(1.0f, 128.0f / 255.0f, 0, 0.8f), Vector4(0.5f, b, 0.25f, 4.0f)}},
        {"DepthOutline with zero divisors", DepthOutline(orange, 0.8f, 0.0f, 0.0f, 50.0f),
         {Vector4(1.0f, 128.0f / 255.0f, 0, 0.8f), Vector4(0, 0, 0, 0)}},
        {"HiPass", HiPass(0.9f, 0.6f, 0.3f), {Vector4(0.6f, 0.6f, 0.6f, 0.9f), Vector4(0.299f, 0.587f, 0.114f, 0.3f)}},
        {"Blur", Blur(0.5f), {Vector4(0.3f, 0.2f, 0.1f, 0.05f), Vector4(0.5f, 0.5f, 0.5f, 0.5f)}},
        {"SobelU plain", Sobel(0.7f, true, false, 256, 128),
         {Vector4(-1, 2, -1, 0.7f), Vector4(-1.0f / 256, 0, 1.0f / 256, 0), Vector4(0.5f, 0.1f, 1, 0)}},
        {"SobelV plain", Sobel(0.7f, false, false, 256, 128),
         {Vector4(-1, 2, -1, 0.7f), Vector4(-1.0f / 128, 0, 1.0f / 128, 0), Vector4(0.5f, 0.1f, 1, 0)}},
        {"SobelU rectangle", Sobel(0.7f, true, true, 640, 480),
         {Vector4(-1, 2, -1, 0.7f), Vector4(-1, 0, 1, 0), Vector4(0.5f, 0.1f, 1, 0)}},
        {"SobelV of height 0", Sobel(0.7f, false, false, 256, 0),
         {Vector4(-1, 2, -1, 0.7f), Vector4(0, 0, 0, 0), Vector4(0.5f, 0.1f, 1, 0)}},
        {"DepthBlend", DepthBlend(0.9f, 2.0f, 50.0f, 10.0f, 0.25f, 640, 480, 512, 256),
         {Vector4(0.1f, 10, 0, 0.9f), Vector4(1.0f / (2 * 0.25f * 0.75f), 0.25f, 1, 0.9f), Vector4(640, 480, 512, 256),
          Vector4(0.5f, b, 1.0f / 48.0f, 0)}},
        {"DepthBlend with zero range and focus 1", DepthBlend(0.9f, 5.0f, 5.0f, 0.0f, 1.0f, 1, 1, 1, 1),
         {Vector4(0, 0, 0, 0.9f), Vector4(0, 1, 1, 0.9f), Vector4(1, 1, 1, 1), Vector4(0.2f, 0, 0, 0)}},
        {"SSAO", SSAO(orange, 0.6f, 4.0f, 2.0f, 50.0f),
         {Vector4(1.0f, 128.0f / 255.0f, 0, 0.6f), Vector4(0.5f, b, 4.0f, 0.25f)}},
        {"SSAO of radius 0", SSAO(orange, 0.6f, 0.0f, 2.0f, 50.0f),
         {Vector4(1.0f, 128.0f / 255.0f, 0, 0.6f), Vector4(0.5f, b, 0, 0)}},
    };
    for (const Case& c : cases)
        for (int i = 0; i < 4; ++i) ExpectVector(c.params.c[i], c.c[i], std::string(c.name) + " c" + std::to_string(i));
}

TEST(SfxParameters, NoDivisionOrConversionOfANonFiniteValue) {
    const float inf = std::numeric_limits<float>::infinity();
    // Divisors as small as 5e-7 of either sign count as zero, and infinite or NaN ones give 0 too.
    for (float d : {0.0f, -0.0f, 5e-7f, -5e-7f, kNaN, inf, -inf}) EXPECT_EQ(SafeReciprocal(d), 0.0f) << d;
    EXPECT_FLOAT_EQ(SafeReciprocal(-4.0f), -0.25f);
    const Params p = DepthBlend(1, kNaN, inf, kNaN, kNaN, 1, 1, 1, 1);
    // Only an infinity fails here. A NaN merely copied into a register is accepted, while the two
    // checks below want the reciprocals of NaN to be 0.
    for (const Vector4& c : p.c)
        for (float v : {c.x, c.y, c.z, c.w}) EXPECT_TRUE(std::isfinite(v) || std::isnan(v));
    EXPECT_EQ(p.c[0].x, 0.0f);
    EXPECT_EQ(p.c[3].x, 0.0f);
    // NaN lands on the lower bounds: 0.1 for the frequency, 0 for speed and strength.
    EXPECT_EQ(Distortion(kNaN, kNaN, kNaN, 1, 1, 1).c[0], Vector4(0.1f, 0.1f, 0, 0));
    EXPECT_EQ(Distortion(1, 5, 1, inf, 1, 1).c[0].z, 0.0f);
}

TEST(SfxParameters, BlurOffsetsQuadsAndTheRing) {
    // The offsets are 0.75, 1.75 and 2.75 texels, divided by the width along U or the height along
    // V. Rectangle textures take them undivided, and a size of 0 gives 0.
    ExpectVector(BlurOffsets(true, false, 256, 64), Vector4(0.75f / 256, 1.75f / 256, 2.75f / 256, 0), "U plain");
    ExpectVector(BlurOffsets(false, false, 256, 64), Vector4(0.75f / 64, 1.75f / 64, 2.75f / 64, 0), "V plain");
    ExpectVector(BlurOffsets(true, true, 640, 480), Vector4(0.75f, 1.75f, 2.75f, 0), "U rectangle");
    ExpectVector(BlurOffsets(true, false, 0, 64), Vector4(0, 0, 0, 0), "width 0");

    float u = 0, v = 0;
    QuadCorner(true, 640, 480, u, v);
    EXPECT_EQ(u, 640.0f);
    EXPECT_EQ(v, 480.0f);
    QuadCorner(false, 256, 256, u, v);
    EXPECT_EQ(u, 1.0f);
    EXPECT_EQ(v, 1.0f);

    // The start is kept while start + 4 stays below the size: 1019 + 4 = 1023 is kept, 1020 + 4 =
    // 1024 begins again at 0.
    EXPECT_EQ(QuadStart(0, 1024), 0u);
    EXPECT_EQ(QuadStart(1016, 1024), 1016u);
    EXPECT_EQ(QuadStart(1019, 1024), 1019u);
    EXPECT_EQ(QuadStart(1020, 1024), 0u);  // 1020 + 4 reaches the end
    // In 32 bits 0xFFFFFFFE + 4 wraps round to 2, which would look as if it fitted.
    EXPECT_EQ(QuadStart(0xFFFFFFFEu, 1024), 0u);
}

TEST(SfxParameters, ColourPassScalesEachChannel) {
    struct Case {
        GFXColor color;
        float opacity;
        GFXColor expected;
    };
    // Products are cut, not rounded, and held to 0..255: 255 * 0.5 = 127.5 gives 127, and 200 * 3
    // = 600 gives 255. Alpha is scaled like the colours, and a NaN opacity gives 0.
    const Case cases[] = {
        {GFXColor(255, 128, 0, 255), 0.5f, GFXColor(127, 64, 0, 127)},
        {GFXColor(255, 128, 0, 255), 1.0f, GFXColor(255, 128, 0, 255)},
        {GFXColor(200, 100, 50, 10), 3.0f, GFXColor(255, 255, 150, 30)},
        {GFXColor(200, 100, 50, 10), -1.0f, GFXColor(0, 0, 0, 0)},
        {GFXColor(200, 100, 50, 10), kNaN, GFXColor(0, 0, 0, 0)},
        {GFXColor(200, 100, 50, 10), std::numeric_limits<float>::infinity(), GFXColor(255, 255, 255, 255)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ScaledColor(c.color, c.opacity).GetValue(), c.expected.GetValue()) << c.opacity;
}
