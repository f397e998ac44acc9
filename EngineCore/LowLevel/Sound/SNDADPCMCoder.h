// SNDADPCMCoder: the voice byte format and its 4-bit IMA ADPCM coder.
//
// Format: a 4-byte block header (0x55, step index 0..88, predictor as signed
// 16-bit little-endian) before the first data byte and before every 256th data
// byte after it; two codes per data byte, the first sample in the high nibble.
// The block count runs over the whole stream, kept in the State.
//
// Hostile input is safe: a header's step index is limited to the table, every
// read stays inside the bytes given, and a byte that is not a key mark where a
// header is due makes the decoder look for one at every following byte.
// Plain functions over caller state; no allocation, any thread.
#pragma once

#include <cstdint>

namespace Tarvex {
namespace EngineCore {

class Buffer;

class SNDADPCMCoder {
public:
    static constexpr uint8_t kKeyMark = 0x55;
    static constexpr uint32_t kHeaderBytes = 4;
    static constexpr int32_t kMaxStepIndex = 88;

    struct State {
        int16_t predictor = 0;
        uint8_t stepIndex = 0;
        uint8_t blockCounter = 0;  // data bytes of the current block, modulo 256
        bool headerRead = false;   // decoder: a header was taken, its first data byte not yet
    };

    static const int8_t kIndexTable[16];
    static const int16_t kStepTable[89];

    // The coder step: applies `code` to the state; the new predictor.
    static int16_t Step(State& state, uint8_t code) {
        const int32_t step = kStepTable[state.stepIndex];
        int32_t index = int32_t(state.stepIndex) + kIndexTable[code & 15];
        state.stepIndex = uint8_t(index < 0 ? 0 : index > kMaxStepIndex ? kMaxStepIndex : index);
        const int32_t difference = ((step * (code & 7)) >> 2) + (step >> 3);
        int32_t p = (code & 8) ? state.predictor - difference : state.predictor + difference;
        p = p < -32768 ? -32768 : p > 32767 ? 32767 : p;
        state.predictor = int16_t(p);
        return state.predictor;
    }
    // The code for target sample `v`, with the coder step applied.
    static uint8_t Choose(State& state, int32_t v) {
        int32_t difference = v - state.predictor;
        uint8_t code = 0;
        if (difference < 0) {
            code = 8;
            difference = -difference;
        }
        int32_t magnitude = (4 * difference) / kStepTable[state.stepIndex];
        code |= uint8_t(magnitude > 7 ? 7 : magnitude);
        Step(state, code);
        return code;
    }

    // Decodes from `bytes` (size bytes) at most `maxSamples` samples (even)
    // into `out`. `consumed` receives the bytes used (headers included),
    // `peak` grows to the largest magnitude written. With
    // `stopBeforeLateHeader`, a header met with 8 or fewer samples left is
    // counted as consumed unread and decoding stops there. The samples written.
    static uint32_t Decode(const uint8_t* bytes, uint32_t size, uint32_t maxSamples, State& state, int16_t* out,
                           uint32_t& consumed, uint16_t& peak, bool stopBeforeLateHeader);
    // Codes `count` samples, appending headers and data bytes to `out`; an odd
    // last sample takes a byte of its own with a low nibble of 0. False when
    // memory is short.
    static bool Encode(const int16_t* samples, uint32_t count, State& state, Buffer& out);

    // The automatic gain of a block, 16.16, from its peak magnitude (at least
    // 2048): about 1.26 at 2048, 2.8 at 8912, below 1.0 from 29486 on.
    static int32_t BlockGain(uint32_t peak);
    // (sample x gain) >> 16, saturated to the 16-bit range.
    static int16_t ApplyGain(int32_t sample, int32_t gain) {
        const int64_t v = (int64_t(sample) * gain) >> 16;
        return int16_t(v > 32767 ? 32767 : v < -32768 ? -32768 : v);
    }
    // In-place complex radix-2 transform of `n` complex values (2n floats); sign
    // +1 forward, -1 inverse, unscaled. `n` must be a power of two.
    static void FastFourierTransform(float* data, uint32_t n, int sign);
};

}  // namespace EngineCore
}  // namespace Tarvex
