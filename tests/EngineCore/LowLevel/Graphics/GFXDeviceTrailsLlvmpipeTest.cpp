// Trails and curves on llvmpipe (offscreen SDL video driver), through an
// orthographic projection of one unit a pixel: a textured, wrapping trail with
// a break and three curve types against their golden images, and one trail
// beside one emitter over black, checked with probes.
#include <gtest/gtest.h>

#include <vector>

#include "EngineCore/LowLevel/Core/Matrix44.h"
#include "EngineCore/LowLevel/Graphics/GFXCurve.h"
#include "EngineCore/LowLevel/Graphics/GFXParticle.h"
#include "EngineCore/LowLevel/Graphics/GFXPolygonTrail.h"
#include "EngineCore/LowLevel/Graphics/GFXPolygonTrailInstance.h"
#include "EngineCore/LowLevel/Graphics/GoldenImage.h"
#include "EngineCore/LowLevel/Graphics/LlvmpipeDeviceFixture.h"

using namespace TarvexTest;
using Tarvex::EngineCore::Curve3;
using Tarvex::EngineCore::GFXCurve;
using Tarvex::EngineCore::GFXParticle;
using Tarvex::EngineCore::GFXPolygonTrail;
using Tarvex::EngineCore::GFXPolygonTrailInstance;
using Tarvex::EngineCore::Matrix44;
using Tarvex::EngineCore::Vector2;
using Tarvex::EngineCore::Vector3;
using Segment = GFXPolygonTrailInstance::Segment;

namespace {

// One unit a pixel makes the size tie world to pixels: x = 0 falls at pixel 32, so the checks
// write their places as 32 plus the world coordinate.
constexpr int kTrailsSize = 64;

// Each test calls Open first, draws into the scene it began, reads the pixels back and then ends
// the scene itself.
class GFXDeviceTrailsLlvmpipeTest : public LlvmpipeDeviceFixture {
protected:
    // False means the device could not start; the caller must then skip, since neither the trail
    // nor the scene exists.
    bool Open() {
        if (!Start(kTrailsSize, kTrailsSize, false)) return false;
        Matrix44 projection, identity;
        projection.CreateOrtho(Vector2(-32, -32), Vector2(32, 32), -100.0f, 100.0f);
        device->SetProjMatrix(&projection);
        device->SetViewMatrix(&identity);
        device->SetModelMatrix(&identity, &identity);
        // A fatal ASSERT would not compile here, because gtest allows it only in functions
        // returning void.
        EXPECT_TRUE(GFXPolygonTrail::Create(&trail));
        ClearFrame(GFXColor(0, 0, 0, 255));
        device->BeginScene(false);
        return true;
    }
    // Runs after a skipped test too, where Open returned before creating the trail, hence the null
    // check. The trail goes before the base class tears down its own part.
    void TearDown() override {
        if (trail) trail->Release();
        trail = nullptr;
        LlvmpipeDeviceFixture::TearDown();
    }
    GFXPolygonTrail* trail = nullptr;
};

TEST_F(GFXDeviceTrailsLlvmpipeTest, ATexturedWrappingTrailWithABreak) {
    if (!Open()) GTEST_SKIP() << "no GL-capable SDL video driver here";
    // Bands across V, brighter towards the top of the texture.
    trail->SetTexture(MakeTexture(8, 16, [](int x, int y) {
        const bool band = (y / 2) % 2 == 0;
        // The largest values are 100 + 9 * 15 = 235 and 60 + 20 * 7 = 200, so neither cast wraps.
        return Texel{uint8_t(band ? 255 : 120), uint8_t(100 + 9 * y), uint8_t(60 + 20 * x), 255};
    }));
    trail->SetUseTextureWrapping(true);
    trail->SetSegmentStartColor(GFXColor(0xFFFFFFFFu));
    trail->SetSegmentMiddleColor(GFXColor(0xFFC080FFu));
    // Alpha drops to 0x60 at the end of life, so the old left end is also the more transparent
    // one.
    trail->SetSegmentEndColor(GFXColor(0x8040FF60u));
    trail->SetSegmentMiddleTime(0.5f);
    // At full age a segment shrinks about its centre to a quarter of its length: the oldest, 30
    // units from y = -14 to 16, is drawn from -2.75 to 4.75.
    trail->SetSegmentEndSpacing(0.25f);
    trail->SetSegmentLifeTime(1.0f);
    // 12 records, 10 live from record 7: the ring wraps after record 11.
    // Oldest on the left; a pause after the fourth live segment.
    std::vector<Segment> ring(12);
    // Live segments fill records 7 to 11, then 0 to 4; 5 and 6 stay outside the range drawn. Ages
    // fall from 1.0 to 0.1 as x runs from -27 to 27, and the break lands on record 10, just ahead
    // of the wrap.
    for (uint32_t n = 0; n < 10; ++n) {
        const uint32_t r = (7 + n) % 12;
        const float x = -27.0f + 6.0f * float(n), wave = float(n % 3) * 2.0f;
        ring[r] = Segment{n == 3, 1.0f - float(n) * 0.1f, {Vector3(x, -14 + wave, 0), Vector3(x + 1, 16 + wave, 0)}};
    }
    EXPECT_TRUE(device->DrawTrailBegin());
    EXPECT_TRUE(device->DrawTrailRing(*trail, ring.data(), 12, 7, 10, 1.0f));
    EXPECT_TRUE(device->DrawTrailEnd());
    ExpectGoldenFrame(ReadFrame(), kTrailsSize, kTrailsSize, "trail_wrapping_break", 30, "the ribbon is missing");
    // The break leaves the gap between the fourth and fifth segments black.
    const Texel gap = ReadPixel(32 - 27 + 6 * 3 + 3, 32);
    // The probe is at x = -6, midway between the segments starting at -9 and -3. The channels are
    // unsigned, so a sum of 0 means each one is 0.
    EXPECT_EQ(gap.r + gap.g + gap.b, 0);
    device->EndScene();
}

TEST_F(GFXDeviceTrailsLlvmpipeTest, ThreeCurveTypes) {
    if (!Open()) GTEST_SKIP() << "no GL-capable SDL video driver here";
    // Colours are packed as RGBA; the Bezier's end colour has alpha 0x80, so that curve also fades
    // along its length.
    const struct {
        Curve3::Type type;
        float y;
        uint32_t start, end;
    } curves[] = {{Curve3::kTypePolyLine, 18, 0xFF2020FFu, 0xFFFF20FFu},
                  {Curve3::kTypeBezier, 0, 0x20FF20FFu, 0x20FFFF80u},
                  {Curve3::kTypeCatmullRom, -18, 0x4040FFFFu, 0xFF40FFFFu}};
    EXPECT_TRUE(device->DrawCurveBegin());
    for (const auto& c : curves) {
        // A fresh curve each time, so no points carry over from the previous type.
        GFXCurve curve;
        curve.SetType(c.type);
        // The points zigzag 5 units either side of c.y, from x = -28 to 26. With rows 18 apart,
        // the point bands (13 to 23, -5 to 5, -23 to -13) stay separate.
        for (int i = 0; i < 7; ++i) curve.AddPoint(Vector3(-28.0f + 9.0f * float(i), c.y + float((i % 2) * 10 - 5), 0));
        curve.SetStartColor(GFXColor(c.start));
        curve.SetEndColor(GFXColor(c.end));
        EXPECT_TRUE(device->DrawCurve(curve, false, 1.0f));
    }
    EXPECT_TRUE(device->DrawCurveEnd());
    ExpectGoldenFrame(ReadFrame(), kTrailsSize, kTrailsSize, "curves_three_types", 20, "the curves are missing");
    device->EndScene();
}

TEST_F(GFXDeviceTrailsLlvmpipeTest, OneTrailAndOneEmitterOverBlack) {
    if (!Open()) GTEST_SKIP() << "no GL-capable SDL video driver here";
    // Three equal keys and an end spacing of 1 give the same ribbon at whatever age, so the probes
    // don't depend on the life time, which is not set here.
    trail->SetSegmentStartColor(GFXColor(0xFF0000FFu));
    trail->SetSegmentMiddleColor(GFXColor(0xFF0000FFu));
    trail->SetSegmentEndColor(GFXColor(0xFF0000FFu));
    trail->SetSegmentEndSpacing(1.0f);
    // A red ribbon from x = -28 to -8, y = -10 to 10.
    std::vector<Segment> ring;
    for (int i = 0; i < 5; ++i)
        ring.push_back(Segment{false, 0.0f, {Vector3(-28.0f + 5.0f * float(i), -10, 0), Vector3(-28.0f + 5.0f * float(i), 10, 0)}});
    EXPECT_TRUE(device->DrawTrailBegin());
    EXPECT_TRUE(device->DrawTrailRing(*trail, ring.data(), 5, 0, 5, 1.0f));
    EXPECT_TRUE(device->DrawTrailEnd());
    // A green particle of half side 6 at (16, 0).
    GFXParticle p{};
    p.vPosition = Vector3(16, 0, 0);
    p.fSize = 6.0f;
    p.oColor = GFXColor(0x00FF00FFu);
    EXPECT_TRUE(device->DrawParticlesBegin());
    EXPECT_TRUE(device->DrawParticles(&p, 1, nullptr, false, false, 1.0f, false, false));
    EXPECT_TRUE(device->DrawParticlesEnd());
    // The first four probes lie inside the shapes, the last three outside: between ribbon and
    // particle, beyond the ribbon's edge at 10, and beyond the particle's at 6. Both shapes are
    // symmetric about y = 0, so the results hold whichever way the rows run. The alpha in want is
    // not compared.
    const struct {
        int x, y;
        Texel want;
    } probes[] = {{32 - 18, 32, {255, 0, 0, 0}}, {32 - 27, 32 + 8, {255, 0, 0, 0}}, {32 + 16, 32, {0, 255, 0, 0}},
                  {32 + 20, 32 - 4, {0, 255, 0, 0}}, {32, 32, {0, 0, 0, 0}}, {32 - 18, 32 + 14, {0, 0, 0, 0}},
                  {32 + 16, 32 + 9, {0, 0, 0, 0}}};
    for (const auto& probe : probes) {
        const Texel t = ReadPixel(probe.x, probe.y);
        EXPECT_NEAR(t.r, probe.want.r, 3) << probe.x << "," << probe.y;
        EXPECT_NEAR(t.g, probe.want.g, 3) << probe.x << "," << probe.y;
        EXPECT_NEAR(t.b, probe.want.b, 3) << probe.x << "," << probe.y;
    }
    device->EndScene();
}

}  // namespace
