// The spectrum transform against a direct DFT, spectra known in closed form,
// energy and inversion, its refusals, and the sample iterator's reading of
// widths, stereo frames and channels.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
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

// Runs the transform over 16-bit samples; the first n/2 outputs.
std::vector<float> Transform(FFTransform& transform, const std::vector<int16_t>& samples, bool realPart) {
    const std::vector<uint8_t> bytes = Pcm16(samples);
    FFTSampleIter it;
    it.Set(bytes.data(), int32_t(bytes.size()), 2, false, 2);
    EXPECT_TRUE(transform.fftTransformMag(it, realPart));
    return std::vector<float>(transform.GetOutput(), transform.GetOutput() + samples.size() / 2);
}

// n samples of a cos(2 pi m i / n + phase), rounded.
std::vector<int16_t> Tone(int32_t n, int32_t m, double amplitude, double phase) {
    std::vector<int16_t> samples(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i)
        samples[size_t(i)] = int16_t(std::lround(amplitude * std::cos(2.0 * M_PI * m * i / n + phase)));
    return samples;
}

// Spectra known in closed form: each case's bins, in both modes, within the
// tables' and the rounding's error (a small share of full scale).
TEST(FFTransform, GivesKnownSpectra) {
    struct Case {
        const char* name;
        std::vector<int16_t> samples;
        int32_t bin;            // the one bin that holds the signal; -1: every bin
        double realPart;        // 2 Re(X_bin) / n
        double magnitude;       // the magnitude mode's value at that bin
    };
    const int32_t n = 256;
    std::vector<int16_t> impulse(n, 0);
    impulse[0] = 12800;
    const Case cases[] = {
        {"constant", std::vector<int16_t>(n, 1000), 0, 2000.0, 1000.0},
        {"cosine at bin 5", Tone(n, 5, 10000.0, 0.0), 5, 10000.0, 10000.0},
        {"sine at bin 17", Tone(n, 17, 10000.0, -M_PI / 2), 17, 0.0, 10000.0},
        {"cosine at bin 127", Tone(n, 127, 3000.0, 0.0), 127, 3000.0, 3000.0},
        {"impulse", impulse, -1, 2.0 * 12800 / n, 2.0 * 12800 / n},
    };
    FFTransform transform;
    ASSERT_TRUE(transform.Init(11025, 2048));
    for (const Case& c : cases) {
        const std::vector<float> real = Transform(transform, c.samples, true);
        const std::vector<float> magnitude = Transform(transform, c.samples, false);
        for (int32_t k = 0; k < n / 2; ++k) {
            const bool held = c.bin < 0 || k == c.bin;
            // The magnitude mode halves bin 0 (it has no mirror bin).
            const double expectedMagnitude = !held ? 0.0 : (c.bin < 0 && k == 0) ? c.magnitude / 2 : c.magnitude;
            EXPECT_NEAR(real[size_t(k)], held ? c.realPart : 0.0, 2.0) << c.name << ", bin " << k;
            // The magnitude's square root is one Newton step from an estimate: within 0.2 %.
            EXPECT_NEAR(magnitude[size_t(k)], expectedMagnitude, 2.0 + 0.002 * expectedMagnitude)
                << c.name << ", bin " << k;
        }
    }
}

// Sums of squares agree on both sides (Parseval), with the Nyquist bin, which
// the transform does not report, taken from the samples; and an even signal,
// whose spectrum is real, comes back from the real-part mode alone.
TEST(FFTransform, KeepsEnergyAndInvertsAnEvenSignal) {
    FFTransform transform;
    ASSERT_TRUE(transform.Init(11025, 2048));
    for (int32_t n : {16, 256, 2048}) {
        std::vector<int16_t> samples(static_cast<size_t>(n));
        uint32_t seed = 99u + uint32_t(n);
        for (int16_t& s : samples) {
            seed = seed * 1664525u + 1013904223u;
            s = int16_t(int32_t(seed >> 16) % 20000);
        }
        double energy = 0.0, nyquist = 0.0;
        for (int32_t i = 0; i < n; ++i) {
            energy += double(samples[size_t(i)]) * samples[size_t(i)];
            nyquist += (i % 2 ? -1.0 : 1.0) * samples[size_t(i)];
        }
        const std::vector<float> magnitude = Transform(transform, samples, false);
        // |X_0| = n m_0 and |X_k| = n m_k / 2 for 0 < k < n/2.
        double spectral = std::pow(double(n) * magnitude[0], 2) + nyquist * nyquist;
        for (int32_t k = 1; k < n / 2; ++k) spectral += 2.0 * std::pow(n * double(magnitude[size_t(k)]) / 2, 2);
        EXPECT_NEAR(spectral / n / energy, 1.0, 4e-3) << n;  // squares of magnitudes within 0.2 %

        // x_i = x_(n-i), with no Nyquist content: the real part is the whole spectrum.
        std::vector<int16_t> even(static_cast<size_t>(n), 0);
        for (int32_t m : {1, 3, n / 8, n / 2 - 1}) {
            const std::vector<int16_t> tone = Tone(n, m, 1000.0 + m, 0.0);
            for (int32_t i = 0; i < n; ++i) even[size_t(i)] = int16_t(even[size_t(i)] + tone[size_t(i)]);
        }
        const std::vector<float> real = Transform(transform, even, true);
        double worst = 0.0;
        for (int32_t i = 0; i < n; ++i) {
            double x = real[0] / 2;  // 2 X_0 / n, where the inverse takes X_0 / n
            for (int32_t k = 1; k < n / 2; ++k) x += real[size_t(k)] * std::cos(2.0 * M_PI * k * i / n);
            worst = std::max(worst, std::fabs(x - even[size_t(i)]));
        }
        EXPECT_LT(worst, 2.0) << n;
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
