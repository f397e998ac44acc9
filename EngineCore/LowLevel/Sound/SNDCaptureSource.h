// SNDCaptureSource: where the sound device's capture road reads the microphone's
// samples once per frame: the OpenAL capture device in the engine, or a source
// that a tool or a test attaches to feed chosen blocks. Signed 16-bit mono at
// the device's capture frequency.
// Main thread only (the device's update).
#pragma once

#include <cstdint>

namespace Tarvex {
namespace EngineCore {

class SNDCaptureSource {
public:
    virtual ~SNDCaptureSource() = default;
    // Samples ready to be read now.
    virtual uint32_t GetAvailableSamples() = 0;
    // Reads `count` samples, no more than GetAvailableSamples answered.
    virtual void ReadSamples(int16_t* samples, uint32_t count) = 0;
};

}  // namespace EngineCore
}  // namespace Tarvex
