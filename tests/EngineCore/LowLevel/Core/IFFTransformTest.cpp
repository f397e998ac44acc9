// The inverse FFT: sizes it takes, the sign pattern of the shifted centre,
// agreement with a double-precision DFT of the same formula, and the
// rescaling of the real part.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "EngineCore/LowLevel/Core/IFFTransform.h"

namespace Tarvex {
namespace EngineCore {
namespace {

TEST(IFFTransform, SidesThatArePowersOfTwo) {
    const struct {
        int32_t n;
        bool ok;
    } cases[] = {{0, false}, {3, false}, {6, false}, {-4, false}, {1, true}, {2, true}, {256, true}};
    for (const auto& c : cases) {
        IFFTransform t;
        EXPECT_EQ(t.Initialize(c.n), c.ok) << c.n;
        if (c.ok) {
            EXPECT_EQ(t.GetFFTResolution(), c.n);
            EXPECT_NE(t.GetData(), nullptr);
        }
    }
    // Before Initialize each operation refuses, and both getters report -1.
    IFFTransform fresh;
    EXPECT_FALSE(fresh.Execute());
    EXPECT_FALSE(fresh.Normalize(0.0f));
    EXPECT_FALSE(fresh.SetSource(nullptr));
    EXPECT_EQ(fresh.GetFFTResolution(), -1);
    EXPECT_EQ(fresh.GetMaximalValue(), -1.0f);
    ASSERT_TRUE(fresh.Initialize(4));
    EXPECT_FALSE(fresh.Execute()) << "no source yet";
}

TEST(IFFTransform, DeltasGiveSignPatterns) {
    for (int32_t n : {1, 2, 8, 32}) {
        std::vector<Vector2> grid(size_t(n) * n);
        IFFTransform t;
        ASSERT_TRUE(t.Initialize(n));
        // The source is set once, yet the grid is changed below and executed again. Execute
        // therefore reads the caller's memory, which must stay alive and in place.
        ASSERT_TRUE(t.SetSource(grid.data()));
        // A lone 1 in cell 0 transforms to 1 everywhere, so the output is just the sign pattern:
        // -1 where r + k is even and 1 where it is odd.
        grid[0] = Vector2(1, 0);
        ASSERT_TRUE(t.Execute());
        for (int32_t r = 0; r < n; ++r)
            for (int32_t k = 0; k < n; ++k)
                ASSERT_NEAR(t.GetValue(r, k), (r + k) % 2 == 0 ? -1.0f : 1.0f, 1e-5f) << n << " " << r << "," << k;
        // For a side of 1 the centre cell is cell 0 itself, so there is no second pattern to test.
        if (n < 2) continue;
        grid[0] = Vector2(0, 0);
        // The centre cell contributes (-1)^(r+k), which cancels the sign pattern and leaves -1
        // everywhere. For n = 2 it is index 1 * 2 + 1 = 3.
        grid[size_t(n / 2) * n + n / 2] = Vector2(1, 0);
        ASSERT_TRUE(t.Execute());
        for (int32_t i = 0; i < n * n; ++i) ASSERT_NEAR(t.GetData()[i], -1.0f, 1e-5f) << n << " at " << i;
    }
}

TEST(IFFTransform, MatchesADoublePrecisionTransform) {
    // The fixed seed gives the same grids on each run.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    for (int32_t n : {2, 4, 16, 64}) {
        std::vector<Vector2> grid(size_t(n) * n);
        for (Vector2& v : grid) v = Vector2(value(rng), value(rng));
        IFFTransform t;
        ASSERT_TRUE(t.Initialize(n));
        ASSERT_TRUE(t.SetSource(grid.data()));
        ASSERT_TRUE(t.Execute());
        std::vector<double> expected(size_t(n) * n);
        double peak = 0;
        for (int32_t r = 0; r < n; ++r)
            for (int32_t k = 0; k < n; ++k) {
                double re = 0;
                for (int32_t p = 0; p < n; ++p)
                    for (int32_t q = 0; q < n; ++q) {
                        const double a = 2.0 * M_PI * double(p * r + q * k) / n;
                        const Vector2& s = grid[size_t(p) * n + q];
                        // Only the real part of the product is summed, because the transform
                        // outputs one float per cell. The sum is not divided by n * n.
                        re += s.x * std::cos(a) - s.y * std::sin(a);
                    }
                const double v = ((r + k) % 2 == 0 ? -1.0 : 1.0) * re;
                expected[size_t(r) * n + k] = v;
                peak = std::max(peak, std::fabs(v));
            }
        // The undivided sums grow with the side, so the tolerance is a fraction of the largest
        // expected value.
        for (size_t i = 0; i < expected.size(); ++i)
            ASSERT_NEAR(t.GetData()[i], expected[i], 1e-4 * peak) << n << " at " << i;
    }
}

TEST(IFFTransform, Normalize) {
    IFFTransform t;
    ASSERT_TRUE(t.Initialize(2));
    std::vector<Vector2> zeros(4);
    ASSERT_TRUE(t.SetSource(zeros.data()));
    ASSERT_TRUE(t.Execute());
    // An argument of 0 makes Normalize use the peak it tracks itself. All-zero data must give the
    // middle value 0.5 and not a division by zero.
    ASSERT_TRUE(t.Normalize(0.0f));
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(t.GetData()[i], 0.5f);
    EXPECT_EQ(t.GetMaximalValue(), 0.0f);

    const struct {
        float in, out;
    } table[] = {{-2, 0}, {0, 0.5f}, {2, 1}, {3, 1}};
    // GetData is writable, so the inputs are placed directly. With a bound of 2 each becomes v / 2
    // * 0.5 + 0.5: -2 gives 0, 0 gives 0.5, and 3 would give 1.25 but is clamped to 1.
    for (int i = 0; i < 4; ++i) t.GetData()[i] = table[i].in;
    ASSERT_TRUE(t.Normalize(2.0f));
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(t.GetData()[i], table[i].out) << table[i].in;
    // An explicit bound leaves the tracked peak as it was.
    EXPECT_EQ(t.GetMaximalValue(), 0.0f);

    // Peaks 4, then 2: the second still divides by about 4.
    for (float peak : {4.0f, 2.0f}) {
        t.GetData()[0] = peak;
        t.GetData()[1] = -peak;
        t.GetData()[2] = t.GetData()[3] = 0;
        ASSERT_TRUE(t.Normalize(0.0f));
    }
    // 2 / 4 * 0.5 + 0.5 is 0.75; dividing by the second frame's own peak of 2 would give 1.
    EXPECT_NEAR(t.GetData()[0], 0.75f, 1e-5f);
    EXPECT_NEAR(t.GetMaximalValue(), 4.0f, 0);
}

}  // namespace
}  // namespace EngineCore
}  // namespace Tarvex
