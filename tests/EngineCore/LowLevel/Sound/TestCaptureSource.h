// A microphone for tests: the sound device's capture road reads, at each
// update, the next block the test queued.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <deque>
#include <vector>

#include "EngineCore/LowLevel/Sound/SNDCaptureSource.h"

namespace SoundTest {

class TestCaptureSource : public Tarvex::EngineCore::SNDCaptureSource {
public:
    void Queue(std::vector<int16_t> block) { aBlocks.push_back(std::move(block)); }
    uint32_t GetAvailableSamples() override { return aBlocks.empty() ? 0 : uint32_t(aBlocks.front().size()); }
    void ReadSamples(int16_t* samples, uint32_t count) override {
        if (aBlocks.empty()) return;
        std::memcpy(samples, aBlocks.front().data(), count * sizeof(int16_t));
        aBlocks.pop_front();
    }
    std::deque<std::vector<int16_t>> aBlocks;
};

// `count` samples of amplitude x cos(2 pi f i / rate + phase), rounded.
inline std::vector<int16_t> Cosine(size_t count, double amplitude, double frequency, double rate, double phase = 0.0) {
    std::vector<int16_t> out(count);
    for (size_t i = 0; i < count; ++i) {
        const double v = std::round(amplitude * std::cos(2.0 * M_PI * frequency * double(i) / rate + phase));
        out[i] = int16_t(v > 32767 ? 32767 : v < -32768 ? -32768 : v);
    }
    return out;
}

}  // namespace SoundTest
