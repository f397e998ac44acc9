/*
 * Checks the static maths helpers: the two random generators, the angle constants, start-up
 * logging, spline evaluation, polygon area and the overlap of oriented boxes. The generators keep
 * their state between calls and between tests, so a test that depends on particular draws seeds
 * first. Expected random values come from the recurrence x * 16807 mod (2^31 - 1), worked out
 * independently here, forwards in the threaded test and backwards in PreviousState. The geometry
 * and spline tests use small inputs whose results can be worked out by hand.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Math.h"
#include "EngineCore/LowLevel/Core/MathConstants.h"

using namespace Tarvex::EngineCore;

namespace {

// The state before y: y * 16807^-1 mod (2^31 - 1).
int32_t PreviousState(int64_t y) {
    // The modulus is prime, so by Fermat's little theorem 16807^(m - 2) is the inverse of 16807.
    // The loop builds that power by repeated squaring; both factors stay below 2^31, so each
    // product fits in 64 bits. For y = 16807 the result is 1.
    const int64_t m = 2147483647;
    int64_t inv = 1, base = 16807, e = m - 2;
    while (e > 0) {
        if (e & 1) inv = inv * base % m;
        base = base * base % m;
        e >>= 1;
    }
    return static_cast<int32_t>(y * inv % m);
}

std::vector<std::string> gMessages;
void OnMathMessage(int32_t, const char* text) { gMessages.push_back(text); }

}  // namespace

TEST(MathRandom, ParkMillerSequenceFromSeedOne) {
    Math::SetRandomSeed(1);
    EXPECT_EQ(randlcg(), 16807);
    EXPECT_EQ(randlcg(), 282475249);
    EXPECT_EQ(randlcg(), 1622650073);

    Math::SetRandomSeed(1);
    // Rand advances the same state as randlcg and divides it by 2^31, so reseeding with 1 replays
    // the sequence above as fractions.
    EXPECT_FLOAT_EQ(Math::Rand(), 16807.0f / 2147483648.0f);
    EXPECT_NEAR(16807.0f / 2147483648.0f, 7.826369e-6f, 1e-12f);
    EXPECT_EQ(Math::Rand(), 282475249.0f / 2147483648.0f);
}

// The expected state is the seed's residue modulo 2^31 - 1, with 0 replaced by 1, because a state
// of 0 would stay 0 for good. INT32_MIN, for example, is -1 modulo 2^31 - 1 and so becomes
// 2147483646.
TEST(MathRandom, SeedsAreFoldedIntoTheGeneratorsDomain) {
    // Any script integer lands in 1..2147483646 and the next step stays positive.
    const struct {
        int32_t seed;
        int32_t state;
    } cases[] = {
        {0, 1},
        {1, 1},
        {2147483646, 2147483646},
        {2147483647, 1},  // the modulus itself
        {-1, 2147483646},
        {-2147483647, 1},
        {INT32_MIN, 2147483646},
        {-5, 2147483642},
    };
    for (const auto& c : cases) {
        Math::SetRandomSeed(c.seed);
        EXPECT_EQ(Math::GetRandomSeed(), c.state) << c.seed;
        const int32_t next = randlcg();
        EXPECT_GE(next, 1) << c.seed;
        EXPECT_LE(next, 2147483646) << c.seed;
    }
}

TEST(MathRandom, StepEdges) {
    Math::SetRandomSeed(2147483646);
    // 2147483646 is -1 modulo 2^31 - 1, so one step gives -16807, that is 2147483647 - 16807.
    EXPECT_EQ(randlcg(), 2147466840);

    // States from 2147483584 up convert to exactly 1.0; the results stay in (0, 1].
    Math::SetRandomSeed(PreviousState(2147483584));
    EXPECT_EQ(Math::Rand(), 1.0f);
    Math::SetRandomSeed(PreviousState(2147483583));
    EXPECT_LT(Math::Rand(), 1.0f);
    Math::SetRandomSeed(12345);
    for (int i = 0; i < 10000; ++i) {
        const float r = Math::Rand();
        ASSERT_GT(r, 0.0f);
        ASSERT_LE(r, 1.0f);
    }
}

TEST(MathRandom, GaussianRangeAndSeeds) {
    Math::SetGaussianRandomSeed(7);
    // With a spread of 0 the centre comes back exactly, whatever is drawn.
    EXPECT_EQ(Math::GaussianRand(3.5f, 0.0f), 3.5f);

    Math::SetGaussianRandomSeed(99);
    int nearCentre = 0;
    for (int i = 0; i < 20000; ++i) {
        const float g = Math::GaussianRand(10.0f, 2.0f);
        ASSERT_GE(g, 8.0f - 1e-5f);
        ASSERT_LE(g, 12.0f + 1e-5f);
        if (std::fabs(g - 10.0f) < 1.0f) ++nearCentre;
    }
    // A uniform draw over 8..12 would put about 10000 of the 20000 values within 1 of the centre,
    // so the bound of 13333 tells the two shapes apart.
    EXPECT_GT(nearCentre, 20000 * 2 / 3);  // bell-shaped: most draws near the centre

    // 0 behaves as 1 for both generators.
    Math::SetGaussianRandomSeed(0);
    const float a = Math::GaussianRand(0.0f, 1.0f);
    Math::SetGaussianRandomSeed(1);
    EXPECT_EQ(Math::GaussianRand(0.0f, 1.0f), a);
}

// The generator has full period, so these 80000 successive states are distinct. Two threads
// stepping from the same state would return a value twice and leave the end of the sequence
// undrawn, which the comparison shows.
TEST(MathRandomThreaded, ConcurrentDrawsNeitherLoseNorRepeatStates) {
    constexpr int kThreads = 4, kDraws = 20000;
    Math::SetRandomSeed(424242);
    std::vector<int32_t> expected;
    int32_t x = 424242;
    for (int i = 0; i < kThreads * kDraws; ++i) {
        x = static_cast<int32_t>(int64_t(x) * 16807 % 2147483647);
        expected.push_back(x);
    }
    std::vector<std::vector<int32_t>> drawn(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&drawn, t] {
            // Each thread appends to its own vector, and the outer vector is sized beforehand, so
            // the collecting needs no lock.
            for (int i = 0; i < kDraws; ++i) drawn[t].push_back(randlcg());
        });
    for (auto& th : threads) th.join();
    std::vector<int32_t> all;
    for (auto& d : drawn) all.insert(all.end(), d.begin(), d.end());
    // The interleaving of the threads is arbitrary, so both lists are sorted and compared as sets
    // of states, not as sequences.
    std::sort(all.begin(), all.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(all, expected);

    // The bell-shaped generator is shared alike; it must stay within its range.
    std::vector<std::thread> gauss;
    for (int t = 0; t < kThreads; ++t)
        gauss.emplace_back([] {
            for (int i = 0; i < 5000; ++i) {
                const float g = Math::GaussianRand(0.0f, 1.0f);
                if (g < -1.0001f || g > 1.0001f) ADD_FAILURE() << g;
            }
        });
    for (auto& th : gauss) th.join();
}

// The degrees factors are the single-precision values every angle has been
// converted with: the same bits keep every converted angle as it was.
TEST(MathConstants, DegreesFactorsKeepTheirBits) {
    const std::pair<float, uint32_t> factors[] = {{Math_k_fDegreesToRadians, 0x3C8EFA35u},
                                                  {Math_k_fRadiansToDegrees, 0x42652EE1u}};
    for (const auto& f : factors) {
        uint32_t bits;
        // Copying the bytes is the defined way to read a float's bits; reading through a cast
        // pointer would break the aliasing rule.
        std::memcpy(&bits, &f.first, sizeof bits);
        EXPECT_EQ(bits, f.second) << f.first;
    }
    EXPECT_EQ(180.0f * Math_k_fDegreesToRadians, 3.14159274f);
    EXPECT_EQ(Math_k_fPi * Math_k_fRadiansToDegrees, 180.0f);
}

TEST(MathUtils, InitRecordsFeaturesAndLogs) {
    gMessages.clear();
    Log::SetMessageCallback(OnMathMessage);
    EXPECT_TRUE(Math::Init());
    // The callback is removed right after Init, so later log output does not reach gMessages.
    Log::SetMessageCallback(nullptr);
    EXPECT_TRUE(Math::SupportSSE_NotInline());
    EXPECT_FALSE(Math::SupportVFP_NotInline());
    ASSERT_FALSE(gMessages.empty());
    EXPECT_EQ(gMessages[0], "SSE Processor detected. Using fast math function");
    EXPECT_GE(Math::GetRandomSeed(), 1);
}

TEST(MathSpline, SegmentsOnZeroOneTwoThree) {
    const struct {
        float t, catmull, bezier, bspline;
    } cases[] = {
        {0.0f, 1.0f, 0.0f, 0.0f},
        {0.5f, 1.5f, 1.5f, -1.0f},  // B-spline checked separately below
        {1.0f, 2.0f, 3.0f, 1.9166667f},
        {2.0f, 2.0f, 3.0f, 1.9166667f},  // clamped to 1
        {-1.0f, 1.0f, 0.0f, 0.0f},      // clamped to 0
        {NAN, 1.0f, 0.0f, 0.0f},        // NaN counts as 0
    };
    for (const auto& c : cases) {
        EXPECT_FLOAT_EQ(Math::EvaluateCatmullRom(0, 1, 2, 3, c.t), c.catmull) << c.t;
        EXPECT_FLOAT_EQ(Math::EvaluateBezier(0, 1, 2, 3, c.t), c.bezier) << c.t;
        // A negative entry marks a row without a B-spline expectation.
        if (c.bspline >= 0.0f) {
            EXPECT_NEAR(Math::EvaluateBSpline(0, 1, 2, 3, c.t), c.bspline, 1e-6f) << c.t;
        }
    }
    // Catmull-Rom passes exactly through p1 and p2; the B-spline misses p3.
    EXPECT_EQ(Math::EvaluateCatmullRom(0.3f, -7.1f, 4.9f, 2.0f, 0.0f), -7.1f);
    EXPECT_EQ(Math::EvaluateCatmullRom(0.3f, -7.1f, 4.9f, 2.0f, 1.0f), 4.9f);
}

TEST(MathSpline, ArrayFormsFollowTheCurveGrouping) {
    const float v[7] = {0, 1, 2, 3, 4, 5, 6};
    EXPECT_EQ(Math::EvaluateBezier(v, 0, 0.5f), 0.0f);
    EXPECT_EQ(Math::EvaluateBezier(nullptr, 3, 0.5f), 0.0f);
    EXPECT_EQ(Math::EvaluateBezier(v, 1, 0.7f), 0.0f);
    EXPECT_FLOAT_EQ(Math::EvaluateBezier(v, 2, 0.25f), 0.25f);
    // Seven points make two cubic groups, 0..3 and 3..6. At t = 0.5 the first ends and the second
    // begins, so the result is v[3].
    EXPECT_FLOAT_EQ(Math::EvaluateBezier(v, 7, 0.5f), 3.0f);  // the shared end point of two groups
    EXPECT_FLOAT_EQ(Math::EvaluateBezier(v, 7, 1.0f), 6.0f);
    // The parameter is spread evenly over the six intervals between the points, so i / 6 lands on
    // point i.
    for (uint32_t i = 0; i < 7; ++i)
        EXPECT_NEAR(Math::EvaluateCatmullRom(v, 7, i / 6.0f), v[i], 1e-5f) << i;
    EXPECT_FLOAT_EQ(Math::EvaluateBSpline(v, 4, 0.0f), 0.0f);
}

// The area is unsigned: the reversed winding gives the same 4. The tilted rectangle has sides
// sqrt(2) and 3, so measuring its projection on the XY plane would give 3 instead. Fewer than
// three points give 0.
TEST(MathGeometry, PolygonArea) {
    const float square[] = {0, 0, 0, 2, 0, 0, 2, 2, 0, 0, 2, 0};
    const float reversed[] = {0, 2, 0, 2, 2, 0, 2, 0, 0, 0, 0, 0};
    const float tilted[] = {0, 0, 0, 1, 0, 1, 1, 3, 1, 0, 3, 0};  // 3 x sqrt(2)
    EXPECT_FLOAT_EQ(Math::Calculate3DPolygonArea(square, 4), 4.0f);
    EXPECT_FLOAT_EQ(Math::Calculate3DPolygonArea(reversed, 4), 4.0f);
    EXPECT_NEAR(Math::Calculate3DPolygonArea(tilted, 4), 3.0f * std::sqrt(2.0f), 1e-5f);
    EXPECT_EQ(Math::Calculate3DPolygonArea(square, 0), 0.0f);
    EXPECT_EQ(Math::Calculate3DPolygonArea(square, 1), 0.0f);
    EXPECT_EQ(Math::Calculate3DPolygonArea(square, 2), 0.0f);
}

TEST(MathGeometry, OrientedBoxes) {
    const float half[3] = {0.5f, 0.5f, 0.5f};
    const float axes[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    const float origin[3] = {0, 0, 0};
    const float s = std::sqrt(0.5f);
    const float turned[9] = {s, s, 0, -s, s, 0, 0, 0, 1};  // 45 degrees about Z
    const struct {
        float centre[3];
        const float* bAxes;
        bool overlap;
    } cases[] = {
        {{1.0f, 0, 0}, axes, true},  // touching faces
        {{1.0001f, 0, 0}, axes, false},
        {{0, 0, -1.0f}, axes, true},
        {{0.9f, 0.9f, 0.9f}, axes, true},
        {{1.2f, 0, 0}, turned, true},  // the turned corner reaches 0.5 + 0.707 > 1.2
        {{1.25f, 0, 0}, turned, false},
        {{0.8f, 0.8f, 0}, turned, true},
        {{1.0f, 1.0f, 0}, turned, false},  // separated along B's first axis
    };
    for (const auto& c : cases)
        EXPECT_EQ(Math::TestOBBIntersection(half, origin, axes, half, c.centre, c.bAxes), c.overlap)
            << c.centre[0] << ", " << c.centre[1] << ", " << c.centre[2];
}
