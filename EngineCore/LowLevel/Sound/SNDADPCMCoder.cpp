/*
 * Turns 16-bit samples into 4-bit codes and back, and holds a gain curve and a Fourier transform
 * beside them. The two coding directions meet in Step: the encoder runs it on each code it picks,
 * so both sides walk through the same predictor and step index. The caller keeps the State from
 * call to call, which lets the decoder take a stream in pieces. The gain and the transform use no
 * State.
 */
#include "EngineCore/LowLevel/Sound/SNDADPCMCoder.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "EngineCore/LowLevel/Core/Buffer.h"

namespace Tarvex {
namespace EngineCore {

const int8_t SNDADPCMCoder::kIndexTable[16] = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};

const int16_t SNDADPCMCoder::kStepTable[89] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,    28,
    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,   118,
    130,   143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,   494,
    544,   598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,
    2272,  2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,
    9493,  10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

// Each turn of the loop takes a header, a run of data bytes inside a block, or a single byte where
// a block starts. It needs room for two samples, as a data byte yields two. Bytes not used are
// left out of `consumed`, so the caller must pass them again with what follows.
uint32_t SNDADPCMCoder::Decode(const uint8_t* bytes, uint32_t size, uint32_t maxSamples, State& state,
                               int16_t* out, uint32_t& consumed, uint16_t& peak, bool stopBeforeLateHeader) {
    uint32_t pos = 0, written = 0;
    while (written + 2 <= maxSamples && pos < size) {
        if (state.headerRead) {
            // The block's first data byte.
            state.headerRead = false;
            state.blockCounter = 1;
        } else if (state.blockCounter == 0 && bytes[pos] == kKeyMark) {
            if (pos + kHeaderBytes > size) break;  // the rest of the header has not come
            if (!(stopBeforeLateHeader && maxSamples - written <= 8)) {
                const int32_t index = int8_t(bytes[pos + 1]);
                state.stepIndex = uint8_t(index < 0 ? 0 : index > kMaxStepIndex ? kMaxStepIndex : index);
                state.predictor = int16_t(uint16_t(bytes[pos + 2] | (uint16_t(bytes[pos + 3]) << 8)));
                pos += kHeaderBytes;
                state.headerRead = true;
                continue;
            }
            // Too few samples left in this pass: the header is passed over unread.
            pos += kHeaderBytes;
            // Marked as taken, so the next call reads the following byte as data; predictor and
            // step index go on from the last sample.
            state.headerRead = true;
            break;
        } else if (state.blockCounter != 0) {
            // Inside a block: the data bytes up to its end go in one run.
            const uint32_t run = std::min(std::min(256u - state.blockCounter, size - pos), (maxSamples - written) / 2);
            int32_t low = 0, high = 0;
            int16_t* o = out + written;
            for (uint32_t k = 0; k < run; ++k) {
                const uint8_t byte = bytes[pos + k];
                const int16_t a = Step(state, uint8_t(byte >> 4));
                const int16_t b = Step(state, uint8_t(byte & 15));
                o[2 * k] = a;
                o[2 * k + 1] = b;
                low = std::min<int32_t>(low, std::min(a, b));
                high = std::max<int32_t>(high, std::max(a, b));
            }
            // A sample of -32768 gives 32768, which the unsigned 16-bit peak can still hold.
            const uint32_t magnitude = uint32_t(std::max(-low, high));
            if (magnitude > peak) peak = uint16_t(std::min<uint32_t>(magnitude, 65535u));
            // The counter wraps in eight bits: 1 after the first byte plus a run of 255 makes 256,
            // stored as 0, and a header is due again.
            state.blockCounter = uint8_t(state.blockCounter + run);
            pos += run;
            written += 2 * run;
            continue;
        }
        // (A byte that is not a key mark where a header is due leaves the
        // counter at 0: the next byte is tested again.)
        const uint8_t byte = bytes[pos++];
        for (uint8_t code : {uint8_t(byte >> 4), uint8_t(byte & 15)}) {
            const int16_t sample = Step(state, code);
            out[written++] = sample;
            const uint16_t magnitude = uint16_t(sample < 0 ? -int32_t(sample) : sample);
            if (magnitude > peak) peak = magnitude;
        }
    }
    consumed = pos;
    return written;
}

bool SNDADPCMCoder::Encode(const int16_t* samples, uint32_t count, State& state, Buffer& out) {
    // Headers, data bytes and an odd byte, at most.
    const uint64_t most = uint64_t(count) / 2 + 1 + (uint64_t(count) / 512 + 2) * kHeaderBytes;
    // Reserved before the first sample is coded, so a false result leaves the state as it was. For
    // 1000 samples `most` is 501 + 3 x 4 = 513 bytes.
    if (!out.Reserve(uint32_t(uint64_t(out.GetSize()) + most))) return false;
    uint8_t high = 0;
    bool pending = false;
    for (uint32_t i = 0; i < count; ++i) {
        if (!pending) {
            // The header records the state from before the block's first sample, which is where
            // the decoder has to start.
            if (state.blockCounter == 0) {
                const uint8_t header[kHeaderBytes] = {kKeyMark, state.stepIndex, uint8_t(uint16_t(state.predictor)),
                                                      uint8_t(uint16_t(state.predictor) >> 8)};
                out.AddData(kHeaderBytes, header);
            }
            // Counted at the high nibble, so an odd last sample counts as a whole data byte.
            state.blockCounter = uint8_t(state.blockCounter + 1);
            high = Choose(state, samples[i]);
            pending = true;
        } else {
            const uint8_t byte = uint8_t(high << 4 | Choose(state, samples[i]));
            out.AddData(1, &byte);
            pending = false;
        }
    }
    if (pending) {
        const uint8_t byte = uint8_t(high << 4);
        out.AddData(1, &byte);
    }
    return true;
}

// With t = x / 65536 this is 6t / (t x t + 1) - t / 5 in fixed point. A peak of 2048 gives x =
// 15060, square 3460, quotient 85828, less 3011: 82817, or about 1.26. The shifted product passes
// 32 bits even there, hence the 64-bit steps.
int32_t SNDADPCMCoder::BlockGain(uint32_t peak) {
    if (peak < 2048) peak = 2048;
    const int64_t x = int64_t(double(peak) * 7.353680610656738);
    const int64_t square = (x * x) >> 16;
    const int64_t quotient = ((6 * x) << 16) / (square + 65536);
    return int32_t(quotient - ((x * 0x3333) >> 16));
}

void SNDADPCMCoder::FastFourierTransform(float* data, uint32_t n, int sign) {
    const uint64_t count = uint64_t(n) * 2;
    // Bit reversal, over 1-based pairs as the recurrence is written.
    uint64_t j = 1;
    for (uint64_t i = 1; i < count; i += 2) {
        // Swapping only when j is ahead of i moves each pair once; a second swap would undo the
        // first.
        if (j > i) {
            std::swap(data[j - 1], data[i - 1]);
            std::swap(data[j], data[i]);
        }
        // Adds one to j with the carry running from the top bit down. For n = 4, j goes 1, 5, 3,
        // 7, so only the second and third values change places.
        uint64_t m = n;
        while (m >= 2 && j > m) {
            j -= m;
            m >>= 1;
        }
        j += m;
    }
    // Danielson-Lanczos passes with the trigonometric recurrence.
    for (uint64_t span = 2; count > span;) {
        const uint64_t step = span << 1;
        const double theta = sign * (6.28318530717959 / double(span));
        const double half = std::sin(0.5 * theta);
        // This is cos(theta) - 1, written through the half angle to keep its precision when theta
        // is small.
        const float wpr = float(-2.0 * half * half);
        const float wpi = float(std::sin(theta));
        float wr = 1.0f, wi = 0.0f;
        for (uint64_t m = 1; m < span; m += 2) {
            for (uint64_t i = m; i <= count; i += step) {
                const uint64_t k = i + span;
                const float tr = wr * data[k - 1] - wi * data[k];
                const float ti = wr * data[k] + wi * data[k - 1];
                // The far value is written first, while the near one still holds its old value.
                data[k - 1] = data[i - 1] - tr;
                data[k] = data[i] - ti;
                data[i - 1] += tr;
                data[i] += ti;
            }
            // The old real part is kept because the imaginary update below needs it after wr has
            // changed.
            const float t = wr;
            wr = t * wpr - wi * wpi + wr;
            wi = wi * wpr + t * wpi + wi;
        }
        span = step;
    }
}

}  // namespace EngineCore
}  // namespace Tarvex
