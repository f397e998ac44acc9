// A capture platform part for the video and vision tests: it "starts" (unless
// told to refuse) and supplies a 320 × 240 image of a known pattern; tests may
// replace the image at any time, from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "EngineCore/LowLevel/Video/VIDDeviceThread.h"

namespace Tarvex {
namespace EngineCore {
namespace Testing {

class TestCapturePart : public VIDDeviceThread {
public:
    std::atomic<bool> refuseStart{false};
    std::atomic<int> starts{0};
    std::atomic<int> stops{0};

    // Pixel (x, y) of a pattern image: red x, green y, blue x + y (low bytes).
    static std::vector<uint8_t> Pattern(uint16_t width, uint16_t height) {
        std::vector<uint8_t> p(size_t(width) * height * 3);
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x) {
                uint8_t* px = &p[(size_t(y) * width + x) * 3];
                px[0] = uint8_t(x);
                px[1] = uint8_t(y);
                px[2] = uint8_t(x + y);
            }
        return p;
    }
    bool Supply(uint16_t width, uint16_t height) {
        const std::vector<uint8_t> p = Pattern(width, height);
        return StoreImage(width, height, p.data());
    }

protected:
    bool InternalCaptureStart() override {
        ++starts;
        if (refuseStart) return false;
        return Supply(320, 240);
    }
    void InternalCaptureStop() override { ++stops; }
};

}  // namespace Testing
}  // namespace EngineCore
}  // namespace Tarvex
