// The spectrum transform against a direct DFT, its refusals, and the sample
// iterator's reading of widths, stereo frames and channels.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "EngineCore/LowLevel/Core/FFTransform.h"

using namespace Tarvex::EngineCore;

namespace {

std::vector<uint8_t> Pcm16(const std::vector<int16_t>& samples) {
    std::vector<uint8_t> bytes;
    for (int16_t s : samples) {
        bytes.push_back(uint8_t(uint16_t(s) & 0xFF));
        bytes.push_back(uint8_t(uint16_t(s) >> 8));
    }
    return bytes;
}

// The transform written plainly: every group's angle from the bit reversal of
// its first index, found by a loop and a division. Butterflies, permutation
// and scaling as the transform does them, so the outputs must agree bit for bit.
std::vector<float> PlainTransform(const std::vector<int16_t>& samples, bool realPart) {
    const uint32_t n = uint32_t(samples.size());
    uint32_t nu = 0;
    while ((1u << nu) < n) ++nu;
    std::vector<float> re(samples.begin(), samples.end()), im(n, 0.0f);
    const float* sines = FFTransform::GetSineTable();
    const float* cosines = FFTransform::GetCosineTable();
    auto reverse = [](uint32_t v, uint32_t bits) {
        uint32_t r = 0;
        for (uint32_t b = 0; b < bits; ++b, v >>= 1) r = (r << 1) | (v & 1u);
        return r;
    };
    uint32_t half = n / 2;
    for (uint32_t stage = 0; stage < nu; ++stage, half /= 2) {
        for (uint32_t first = 0; first < n; first += 2 * half) {
            const uint32_t index = uint32_t(uint64_t(reverse(first / half, nu)) * 8192u / n);
            const float c = index < 2048 ? cosines[index] : -sines[index - 2048];
            const float s = index < 2048 ? sines[index] : cosines[index - 2048];
            for (uint32_t k = first; k < first + half; ++k) {
                const uint32_t b = k + half;
                const float tr = c * re[b] + s * im[b];
                const float ti = c * im[b] - s * re[b];
                re[b] = re[k] - tr;
                im[b] = im[k] - ti;
                re[k] += tr;
                im[k] += ti;
            }
        }
    }
    for (uint32_t k = 0; k < n; ++k) {
        const uint32_t r = reverse(k, nu);
        if (r > k) std::swap(re[k], re[r]), std::swap(im[k], im[r]);
    }
    std::vector<float> out(n / 2);
    for (uint32_t k = 0; k < n / 2; ++k) {
        if (realPart) {
            out[k] = re[k] * (2.0f / float(n));
            continue;
        }
        const float squared = re[k] * re[k] + im[k] * im[k];
        uint32_t bits;
        std::memcpy(&bits, &squared, sizeof bits);
        bits = 0x5F375A84u - (bits >> 1);
        float y;
        std::memcpy(&y, &bits, sizeof y);
        const float magnitude = 1.0f / (y * (1.5f - 0.5f * squared * y * y));
        out[k] = k == 0 ? magnitude / float(n) : magnitude * (2.0f / float(n));
    }
    return out;
}

TEST(FFTSampleIter, ReadsEachLayout) {
    const std::vector<uint8_t> bytes = Pcm16({1000, -2, 300, -32768, 7, 8});
    struct Case {
        int32_t width;
        bool stereo;
        int32_t channel;
        int32_t count;
        std::vector<float> first;
    };
    const Case cases[] = {
        {2, false, 2, 6, {1000, -2, 300, -32768}},
        {2, true, 2, 3, {1000, 300, 7}},
        {2, true, 1, 3, {-2, -32768, 8}},
        {1, false, 3, 12, {-24, 3, -2, -1}},  // low and high bytes of 1000 (0x03E8), then of -2
        {3, false, 2, 4, {-1, -1, -1, -1}},
    };
    for (const Case& c : cases) {
        FFTSampleIter it;
        it.Set(bytes.data(), int32_t(bytes.size()), c.width, c.stereo, c.channel);
        EXPECT_EQ(it.GetSampleCount(), c.count) << c.width << c.stereo << c.channel;
        for (float expected : c.first) EXPECT_EQ(it.Next(), expected) << c.width << c.stereo << c.channel;
    }
    FFTSampleIter empty;
    empty.Set(nullptr, 100, 2, false, 2);
    EXPECT_EQ(empty.GetSampleCount(), 0);
    EXPECT_EQ(empty.Next(), 0.0f);
    // Reads stop at the block's end, even through the second channel.
    FFTSampleIter tail;
    tail.Set(bytes.data(), 4, 2, false, 1);
    EXPECT_EQ(tail.Next(), -2.0f);
    EXPECT_EQ(tail.Next(), 0.0f);
    EXPECT_EQ(tail.GetOffset(), 2);
}

TEST(FFTransform, MatchesADirectTransform) {
    for (int32_t n : {2, 8, 64, 1024, 2048}) {
        std::vector<int16_t> samples(static_cast<size_t>(n));
        uint32_t seed = 12345u + uint32_t(n);
        for (int16_t& s : samples) {
            seed = seed * 1664525u + 1013904223u;
            s = int16_t(seed >> 16);
        }
        const std::vector<uint8_t> bytes = Pcm16(samples);
        FFTransform transform;
        ASSERT_TRUE(transform.Init(11025, 2048));
        for (bool realPart : {true, false}) {
            FFTSampleIter it;
            it.Set(bytes.data(), int32_t(bytes.size()), 2, false, 2);
            ASSERT_TRUE(transform.fftTransformMag(it, realPart));
            EXPECT_EQ(transform.GetLength(), n);
            double worst = 0.0;
            for (int32_t k = 0; k < n / 2; ++k) {
                double re = 0.0, im = 0.0;
                for (int32_t i = 0; i < n; ++i) {
                    const double a = -2.0 * M_PI * double(k) * i / n;
                    re += samples[size_t(i)] * std::cos(a);
                    im += samples[size_t(i)] * std::sin(a);
                }
                const double expected = realPart ? 2.0 * re / n
                                                 : (k == 0 ? 1.0 : 2.0) * std::sqrt(re * re + im * im) / n;
                worst = std::max(worst, std::fabs(transform.GetOutput()[k] - expected));
            }
            // The twiddles come from quarter-turn tables of 2048 steps and the
            // magnitude from one Newton step: a small share of full scale.
            EXPECT_LT(worst, realPart ? 40.0 : 120.0) << n << (realPart ? " real" : " magnitude");
        }
    }
}

// Every size from 2 to the capacity, both modes, a loud and a quiet block: the
// same bits as the plain transform.
TEST(FFTransform, GivesThePlainTransformsBits) {
    FFTransform transform;
    ASSERT_TRUE(transform.Init(11025, 2048));
    for (int32_t n = 2; n <= 2048; n *= 2)
        for (int16_t amplitude : {int16_t(32767), int16_t(3)}) {
            std::vector<int16_t> samples(static_cast<size_t>(n));
            uint32_t seed = 777u + uint32_t(n);
            for (int16_t& s : samples) {
                seed = seed * 1664525u + 1013904223u;
                s = int16_t(int32_t(seed >> 16) % (amplitude + 1));
            }
            const std::vector<uint8_t> bytes = Pcm16(samples);
            for (bool realPart : {true, false}) {
                FFTSampleIter it;
                it.Set(bytes.data(), int32_t(bytes.size()), 2, false, 2);
                ASSERT_TRUE(transform.fftTransformMag(it, realPart));
                const std::vector<float> expected = PlainTransform(samples, realPart);
                ASSERT_EQ(std::memcmp(transform.GetOutput(), expected.data(), expected.size() * sizeof(float)), 0)
                    << n << (realPart ? " real" : " magnitude") << " amplitude " << amplitude;
            }
        }
}

TEST(FFTransform, RefusesWhatItCannotHold) {
    const std::vector<uint8_t> bytes = Pcm16(std::vector<int16_t>(64, 5));
    FFTSampleIter it;
    FFTransform none;
    it.Set(bytes.data(), 128, 2, false, 2);
    EXPECT_FALSE(none.fftTransformMag(it, true));  // never initialised
    FFTransform zero;
    ASSERT_TRUE(zero.Init(8000, 0));
    EXPECT_FALSE(zero.fftTransformMag(it, true));
    FFTransform small;
    ASSERT_TRUE(small.Init(8000, 32));
    EXPECT_FALSE(small.fftTransformMag(it, true));  // 64 samples, capacity 32
    FFTransform t;
    ASSERT_TRUE(t.Init(8000, 64));
    it.Set(bytes.data(), 2 * 48, 2, false, 2);
    EXPECT_FALSE(t.fftTransformMag(it, true));  // 48 is not a power of two
    it.Set(bytes.data(), 0, 2, false, 2);
    EXPECT_FALSE(t.fftTransformMag(it, true));
    it.Set(bytes.data(), 128, 2, false, 2);
    EXPECT_TRUE(t.fftTransformMag(it, true));
    EXPECT_FLOAT_EQ(t.GetOutput()[0], 10.0f);  // 2 x mean of a constant 5
}

TEST(FFTransform, SharedTablesHoldAQuarterTurn) {
    FFTransform t;
    const float* sines = FFTransform::GetSineTable();
    const float* cosines = FFTransform::GetCosineTable();
    EXPECT_EQ(sines[0], 0.0f);
    EXPECT_EQ(cosines[0], 1.0f);
    EXPECT_NEAR(sines[1024], std::sqrt(0.5), 1e-6);
    EXPECT_NEAR(sines[2047], std::sin(2047 * M_PI / 4096), 1e-6);
}

}  // namespace
