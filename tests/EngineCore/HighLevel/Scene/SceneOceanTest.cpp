// The ocean: its spectrum, the grid Create builds and refuses, the update
// (origin snap, scrolling, calm seas, far cameras), the point queries at the
// edges and the settings section with its damaged forms.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "EngineCore/HighLevel/Scene/SceneOcean.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "Platform/Random/PlatformRandom.h"
#include "tests/Support/LogLines.h"

namespace Tarvex {
namespace EngineCore {
namespace {

using Platform::PlatformRandom;

// Copies the stream's contents, so the result can be compared, cut short or kept after the file is
// gone.
std::vector<uint8_t> Bytes(File& f) {
    const uint8_t* d = static_cast<const uint8_t*>(f.GetStream().GetData());
    return std::vector<uint8_t>(d, d + f.GetStream().GetSize());
}

TEST(SceneOceanSpectrum, CutAndSeeds) {
    // Wave vector and wind point the same way here and in the next check, so the zero does not
    // come from their direction. The short wave vector, about 0.07 long, gives exactly nothing.
    EXPECT_EQ(SceneOcean::PhillipsSpectrum(Vector2(0.05f, 0.05f), Vector2(1, 1), 2, 1), 0.0f);
    EXPECT_GT(SceneOcean::PhillipsSpectrum(Vector2(0.5f, 0.5f), Vector2(3, 3), 2, 1), 0.0f);
    EXPECT_EQ(SceneOcean::PhillipsSpectrum(Vector2(0.5f, 0.5f), Vector2(0, 0), 2, 1), 0.0f) << "no wind, no waves";
    auto spectrum = [](uint32_t seed) {
        // Seeding comes before Create, which draws the random numbers for the spectrum. A draw in
        // between would shift the sequence.
        PlatformRandom::SetSeed(seed);
        SceneOcean o;
        o.vWind = Vector2(4, 4);
        EXPECT_TRUE(o.Create(16, 1.0f, 20.0f, false));
        // The spectrum holds two floats per grid point, so 16 * 16 points give 512 floats. They
        // are copied because `o` ends with the lambda.
        return std::vector<float>(reinterpret_cast<const float*>(o.GetInitialSpectrum()),
                                  reinterpret_cast<const float*>(o.GetInitialSpectrum()) + 2 * 16 * 16);
    };
    EXPECT_EQ(spectrum(5), spectrum(5));
    EXPECT_NE(spectrum(5), spectrum(6));
    for (int i = 0; i < 1000; ++i) ASSERT_TRUE(std::isfinite(SceneOcean::GaussianRandom()));
}

TEST(SceneOceanCreate, SizesAndGrid) {
    // 0, 3 and 100 are not powers of two, while 2048 is one but too large. A grid of 1 is
    // accepted. NAN needs its own row because it compares false with everything, so a plain `unit
    // <= 0` test would let it through.
    const struct {
        uint16_t n;
        float unit;
        bool ok;
    } cases[] = {{0, 1, false}, {3, 1, false}, {100, 1, false}, {2048, 1, false}, {1, 1, true},
                 {8, 0, false}, {8, -1, false}, {8, NAN, false}, {256, 1, true}, {512, 1, true}};
    for (const auto& c : cases) {
        SceneOcean o;
        ::Tarvex::Testing::LogLines log;
        EXPECT_EQ(o.Create(c.n, c.unit, 4.0f, true), c.ok) << c.n << " " << c.unit;
        EXPECT_EQ(o.Exists(), c.ok);
        // The log capture is made anew for each case, so the count covers this refusal alone and
        // must be exactly one.
        if (!c.ok) EXPECT_EQ(::Tarvex::Testing::LogLines::Count("Ocean : refusing"), 1) << c.n;
        if (c.ok && c.n >= 256) EXPECT_EQ(o.UsesWideIndices(), c.n == 512);
    }
    SceneOcean o;
    ASSERT_TRUE(o.Create(8, 2.0f, 4.0f, false));
    // H = 3.5, Q = 1.75: t = -3.5 is the far ring, |t| <= 1.75 unit spacing.
    const struct {
        uint32_t a;
        float x, u;
    } columns[] = {{0, 2.0f * (2 * -50000.0f + 1.75f), -50000.0f / 7}, {1, 2.0f * (2 * -2.5f + 1.75f), -2.5f / 7},
                   {3, 2.0f * -0.5f, -0.5f / 7},                         {7, 2.0f * (2 * 50000.0f - 1.75f), 50000.0f / 7}};
    for (const auto& c : columns) {
        // The x column is the major index and z the minor one. With b = 3, t is -0.5 and z is -1
        // throughout. The texture axes are swapped: y follows x, and x follows z.
        const uint32_t v = c.a * 8 + 3;
        EXPECT_FLOAT_EQ(o.GetVertexPosition(v).x, c.x) << c.a;
        EXPECT_FLOAT_EQ(o.GetVertexPosition(v).z, 2.0f * -0.5f) << c.a;
        EXPECT_FLOAT_EQ(o.GetVertexTexCoord(v).y, c.u) << c.a;
        EXPECT_FLOAT_EQ(o.GetVertexTexCoord(v).x, -0.5f / 7) << c.a;
        EXPECT_EQ(o.GetVertexPosition(v).y, 0.0f);
    }
    // Two triangles share the diagonal from 0 to 9. Adding 1 steps along z and adding 8 steps
    // along x.
    const uint32_t first[6] = {0, 1, 9, 9, 8, 0};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(o.GetIndices()[i], first[i]);
    EXPECT_EQ(o.GetIndices().GetCount(), 7u * 7u * 6u);
    // Creation leaves the colour white; the fog colour comes with an update, as the fixed path
    // test below checks.
    EXPECT_EQ(o.GetVertexColor(9), 0xFFFFFFFFu);
}

TEST(SceneOceanUpdate, OriginScrollAndCalmSea) {
    SceneOcean o;
    o.vWind = Vector2(0, 0);  // calm: a flat spectrum
    ASSERT_TRUE(o.Create(16, 1.0f, 4.0f, true));
    for (uint32_t v = 0; v < o.GetVertexCount(); ++v) ASSERT_EQ(o.GetVertexPosition(v).y, 0.0f);
    const Vector3 camera(-2.5f, 10.0f, 3.75f);
    o.Update(0.1f, &camera, nullptr);
    EXPECT_EQ(o.vOrigin.x, -2.0f) << "the snap goes toward zero";
    EXPECT_EQ(o.vOrigin.z, 3.0f);
    const uint8_t* t = o.GetNormalMapTexels();
    ASSERT_NE(t, nullptr);
    // A component of 0 is stored as 128 and 1 as 255, so a flat sea reads 128, 128, 255 with the
    // up direction in the third byte.
    EXPECT_EQ(t[0], 128);
    EXPECT_EQ(t[1], 128);
    EXPECT_EQ(t[2], 255);
    EXPECT_NEAR(o.GetHeightAtPoint(-2.0f, 3.0f), 0.0f, 1e-3f);
    // A mean height other than zero tells a point outside the square, which returns 10, from one
    // that merely returns 0.
    o.vOrigin.y = 10.0f;
    EXPECT_EQ(o.GetHeightAtPoint(-2.0f + 8.0f, 3.0f), 10.0f) << "on the edge: outside";
    const Vector3 n = o.GetNormalAtPoint(-2.0f + 8.0f, 3.0f);
    EXPECT_EQ(n.y, 1.0f);
    // The last grid points lie at 15 - 8 = 7, so 7.9 is past them on both axes but still inside
    // the edge at 8.
    EXPECT_NEAR(o.GetHeightAtPoint(-2.0f + 7.9f, 3.0f + 7.9f), 10.0f, 1e-3f) << "the last unit stays inside";

    // 1e12 is beyond the range of a 32-bit integer, so a snap through such a conversion would have
    // no valid result.
    const Vector3 far(1e12f, 0.0f, -1e12f);
    o.Update(0.1f, &far, nullptr);
    EXPECT_TRUE(std::isfinite(o.vOrigin.x));
    const Vector3 bad(NAN, 0.0f, 0.0f);
    const float before = o.GetVertexPosition(17).y;
    o.Update(0.1f, &bad, nullptr);
    // NaN is unequal even to itself, so this also fails if the bad camera position gets into the
    // heights.
    EXPECT_EQ(o.GetVertexPosition(17).y, before);

    // A scene file may give a denormal unit size: its inverse is infinite, so
    // the grid's scroll is no number; the sea stays where it is, finite.
    SceneOcean tiny;
    ASSERT_TRUE(tiny.Create(16, 1e-40f, 4.0f, true));
    // The two cameras reach different bad values: 0 times infinity is not a number, while 0.5 and
    // -0.25 times infinity are infinite.
    for (const Vector3& at : {Vector3(0.0f, 3.0f, 0.0f), Vector3(0.5f, 3.0f, -0.25f)}) {
        tiny.Update(0.1f, &at, nullptr);
        for (uint32_t v = 0; v < tiny.GetVertexCount(); ++v)
            ASSERT_TRUE(std::isfinite(tiny.GetVertexPosition(v).y)) << v;
    }
}

// Inside the square the height is the mean height plus the waves, outside
// (the edge included) the mean height alone.
TEST(SceneOceanUpdate, HeightIsTheMeanHeightPlusTheWaves) {
    SceneOcean o;
    ASSERT_TRUE(o.Create(16, 2.0f, 4.0f, true));
    const Vector3 camera(0.0f, 10.0f, 0.0f);
    o.Update(0.5f, &camera, nullptr);
    // The 16 x 16 grid of unit 2 spans -16..16: grid point (a, b) is sampled
    // at x = 2a - 16, z = 2b - 16.
    const float wave = o.GetVertexPosition(9 * 16 + 10).y;
    // A zero wave would make the sums below hold without testing anything.
    ASSERT_NE(wave, 0.0f);
    for (float mean : {0.0f, 3.0f, -2.5f}) {
        SCOPED_TRACE(mean);
        // No update follows, so the height query has to add the mean height itself when it is
        // called.
        o.vOrigin.y = mean;
        // The point (2, 4) falls exactly on a = 9, b = 10, since 2 * 9 - 16 = 2 and 2 * 10 - 16 =
        // 4, so the query must return that vertex's own wave.
        EXPECT_FLOAT_EQ(o.GetHeightAtPoint(2.0f, 4.0f), mean + wave);
        EXPECT_EQ(o.GetHeightAtPoint(16.0f, 4.0f), mean);
        EXPECT_EQ(o.GetHeightAtPoint(1e6f, -1e6f), mean);
    }
}

TEST(SceneOceanUpdate, WavesMoveAndFixedPathColours) {
    // A fixed seed gives the same waves on each run, which the limits below depend on.
    PlatformRandom::SetSeed(1);
    SceneOcean o;
    o.vWind = Vector2(6, 2);
    ASSERT_TRUE(o.Create(32, 1.0f, 16.0f, false));
    const Vector3 camera(0.0f, 5.0f, 0.0f);
    o.Update(0.5f, &camera, nullptr);
    float lo = 1e9f, hi = -1e9f;
    for (uint32_t v = 0; v < o.GetVertexCount(); ++v) {
        lo = std::fmin(lo, o.GetVertexPosition(v).y);
        hi = std::fmax(hi, o.GetVertexPosition(v).y);
    }
    EXPECT_GT(hi - lo, 0.1f);
    EXPECT_LE(hi, 1.0f + 1e-5f) << "half the amplitude at most";
    // Vertex 33 is row 1, column 1. The mask drops the lowest byte, alpha, and compares the colour
    // alone.
    EXPECT_EQ(o.GetVertexColor(33) & 0xFFFFFF00u, o.iUnderwaterFogColor & 0xFFFFFF00u);
    EXPECT_EQ(o.GetNormalAtPoint(0.5f, 0.5f).y, 1.0f) << "the fixed path has no normals";
}

TEST(SceneOceanSection, RoundTripAndDamage) {
    SceneOcean o;
    o.vOrigin = Vector3(1, 5, 2);
    o.iGridSize = 64;
    o.fFresnelBias = 0.5f;
    File out;
    ASSERT_TRUE(out.OpenForSaveInMemory(true));
    ASSERT_TRUE(o.Save(out, true, String("Foam")));
    const std::vector<uint8_t> bytes = Bytes(out);
    // Four bytes of size, 83 of fixed settings and the four letters of the name make 91. The
    // stored size leaves itself out, hence 87 below.
    ASSERT_EQ(bytes.size(), 4u + 83u + 4u);
    uint32_t body = 0;
    std::memcpy(&body, bytes.data(), 4);
    EXPECT_EQ(body, 87u);
    float bias = 0;
    std::memcpy(&bias, bytes.data() + 4 + 75, 4);
    EXPECT_EQ(bias, 0.5f);

    SceneOcean back;
    bool exists = false;
    String name;
    File in;
    ASSERT_TRUE(in.OpenForLoadFromMemory(bytes.data(), uint32_t(bytes.size()), true));
    ASSERT_TRUE(back.Load(in, exists, name));
    EXPECT_TRUE(exists);
    EXPECT_EQ(name, String("Foam"));
    EXPECT_EQ(back.iGridSize, 64);
    EXPECT_EQ(back.vOrigin.y, 5.0f);
    // Saving the loaded settings again and comparing bytes covers the whole section, including
    // fields not checked one by one above.
    File again;
    ASSERT_TRUE(again.OpenForSaveInMemory(true));
    ASSERT_TRUE(back.Save(again, true, name));
    EXPECT_EQ(Bytes(again), bytes);

    // Short bodies and names running past the body keep the settings.
    for (size_t cut : {size_t(40), size_t(83 + 4 - 1)}) {
        // A cut of 40 ends inside the 83 fixed bytes. A cut of 86 keeps them all but loses the
        // name's last letter.
        std::vector<uint8_t> damaged(bytes.begin(), bytes.begin() + 4 + cut);
        const uint32_t size = uint32_t(cut);
        // The size is rewritten to match the cut, so the section agrees with the file's length and
        // the fault lies in the body being too short for its contents.
        std::memcpy(damaged.data(), &size, 4);
        SceneOcean kept;
        ::Tarvex::Testing::LogLines log;
        File d;
        ASSERT_TRUE(d.OpenForLoadFromMemory(damaged.data(), uint32_t(damaged.size()), true));
        EXPECT_FALSE(kept.Load(d, exists, name)) << cut;
        // The saved size was 64 and a new object starts with 128. At a cut of 86 the 64 is still
        // readable, so Load must not apply fields before the name has been checked too.
        EXPECT_EQ(kept.iGridSize, 128) << cut;
        EXPECT_EQ(::Tarvex::Testing::LogLines::Count("Ocean : damaged settings section"), 1) << cut;
    }
    // A section of size zero is the shortest form: the size can be read, but no body follows. It
    // counts as damaged, not as a request for defaults.
    const std::vector<uint8_t> empty = {0, 0, 0, 0};
    File e;
    ASSERT_TRUE(e.OpenForLoadFromMemory(empty.data(), 4, true));
    SceneOcean none;
    ::Tarvex::Testing::LogLines log;
    EXPECT_FALSE(none.Load(e, exists, name));
    EXPECT_EQ(::Tarvex::Testing::LogLines::Count("Ocean : damaged settings section"), 1);
}

}  // namespace
}  // namespace EngineCore
}  // namespace Tarvex
