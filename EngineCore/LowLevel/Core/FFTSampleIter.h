// FFTSampleIter: reads successive samples out of a byte block for the spectrum
// transform: signed 8-bit (width 1) or signed 16-bit little-endian (width 2)
// samples, mono or interleaved stereo; any other width reads every sample as -1.
//
// Promises: never reads outside [data, data + size); a read past the end answers
// 0 and leaves the offset where it was. The block is borrowed, not owned.
#pragma once

#include <cstdint>

namespace Tarvex {
namespace EngineCore {

class FFTSampleIter {
public:
    // Points the iterator at a new block and rewinds it. `channel` 1 reads the
    // second sample of each frame, any other value the first.
    void Set(const void* data, int32_t size, int32_t width, bool stereo, int32_t channel) {
        pData = static_cast<const uint8_t*>(data);
        iSize = size;
        iWidth = width;
        bStereo = stereo;
        iChannel = channel;
        iOffset = 0;
    }
    void Rewind() { iOffset = 0; }

    // The samples the block holds (0 without data); frames for interleaved stereo.
    int32_t GetSampleCount() const {
        if (!pData || iSize <= 0) return 0;
        const int32_t width = iWidth > 0 ? iWidth : 1;
        const int32_t count = iSize / width;
        return bStereo ? count / 2 : count;
    }

    // The next sample as a float of its integer value; advances the offset.
    float Next() {
        const int32_t width = iWidth > 0 ? iWidth : 1;
        const int32_t step = bStereo ? 2 * width : width;
        const int32_t at = iOffset + (iChannel == 1 ? width : 0);
        if (!pData || iOffset < 0 || at < 0 || at > iSize - width) return 0.0f;
        iOffset += step;
        switch (iWidth) {
            case 1: return float(int8_t(pData[at]));
            case 2: return float(int16_t(uint16_t(pData[at] | (uint16_t(pData[at + 1]) << 8))));
            default: return -1.0f;
        }
    }

    int32_t GetOffset() const { return iOffset; }

private:
    const uint8_t* pData = nullptr;
    int32_t iChannel = 3;
    int32_t iSize = 0;
    int32_t iWidth = 0;
    bool bStereo = false;
    int32_t iOffset = 0;
};

}  // namespace EngineCore
}  // namespace Tarvex
