// Wave: a periodic function of time (constant, sine, triangle, square, two
// sawtooths, a noisy sine) scaled by an amplitude and offset by a base.
//
// HUD elements modulate size, opacity and luminance with it; the file stream
// saves it field by field, so the field order is part of the file formats.
// A plain record: one operation, no allocation.
#pragma once

#include <cmath>
#include <cstdint>

namespace Tarvex {
namespace EngineCore {

struct Wave {
    enum ShapeType : uint8_t {
        kConstant = 0,
        kSinus = 1,
        kTriangle = 2,
        kSquare = 3,
        kSawtooth = 4,
        kSawtoothInv = 5,
        kSinusNoise = 6,
    };

    uint8_t iType = kConstant;
    uint8_t iSpare8 = 0;    // carried in files, not used here
    uint16_t iSpare16 = 0;  // carried in files, not used here
    float fBase = 0.0f;
    float fAmplitude = 0.0f;
    float fPhase = 0.0f;      // in periods
    float fFrequency = 0.0f;  // periods per unit of time

    // w(fmod(t * frequency + phase, 1)) * amplitude + base; an unknown shape has
    // w = 0. A negative argument gives a phase in (-1, 0], where the triangle
    // leaves [-1, 1].
    float Evaluate(float t) const {
        const float x = t * fFrequency + fPhase;
        const float a = static_cast<float>(std::fmod(static_cast<double>(x), 1.0));
        float w;
        switch (iType) {
            case kConstant: w = 1.0f; break;
            case kSinus: w = std::sin(6.2831855f * a); break;
            case kTriangle: w = a < 0.5f ? 4.0f * a - 1.0f : 3.0f - 4.0f * a; break;
            case kSquare: w = a < 0.5f ? 1.0f : -1.0f; break;
            case kSawtooth: w = a; break;
            case kSawtoothInv: w = 1.0f - a; break;
            case kSinusNoise:
                w = std::sin(6.2831855f * a) * std::sin(12.566371f * a) * std::sin(62.831856f * a);
                break;
            default: w = 0.0f; break;
        }
        return w * fAmplitude + fBase;
    }
};

}  // namespace EngineCore
}  // namespace Tarvex
