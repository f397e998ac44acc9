// GFXColor: a colour in one 32-bit value, red in the most significant byte and
// alpha in the least (0xRRGGBBAA), passed by value.
//
// Files store it as that value little-endian, so its bytes on disk are alpha,
// blue, green, red; the file stream reads and writes it, hence its place in
// the core. Plain value: no allocation, no state beyond the word.
#pragma once

#include <cstdint>

namespace Tarvex {
namespace EngineCore {

class GFXColor {
public:
    constexpr GFXColor() = default;  // 0: transparent black
    constexpr explicit GFXColor(uint32_t rgba) : iValue(rgba) {}
    constexpr GFXColor(uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha)
        : iValue(uint32_t(red) << 24 | uint32_t(green) << 16 | uint32_t(blue) << 8 | alpha) {}

    constexpr uint32_t GetValue() const { return iValue; }
    void SetValue(uint32_t rgba) { iValue = rgba; }
    constexpr uint8_t GetRed() const { return uint8_t(iValue >> 24); }
    constexpr uint8_t GetGreen() const { return uint8_t(iValue >> 16); }
    constexpr uint8_t GetBlue() const { return uint8_t(iValue >> 8); }
    constexpr uint8_t GetAlpha() const { return uint8_t(iValue); }

    constexpr bool operator==(const GFXColor& o) const { return iValue == o.iValue; }
    constexpr bool operator!=(const GFXColor& o) const { return iValue != o.iValue; }

private:
    uint32_t iValue = 0;
};

static_assert(sizeof(GFXColor) == 4, "a colour is one 32-bit word");

}  // namespace EngineCore
}  // namespace Tarvex
