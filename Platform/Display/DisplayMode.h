// DisplayMode: one display size as the player offers it for full screen: width
// then height in pixels, each 16-bit. The graphics device's own DisplayMode is
// this record. Plain value, relocatable, no state beyond the two sides.
#pragma once

#include <cstdint>

namespace Tarvex {
namespace Platform {

struct DisplayMode {
    uint16_t width = 0;
    uint16_t height = 0;

    bool operator==(const DisplayMode& other) const { return width == other.width && height == other.height; }
    bool operator!=(const DisplayMode& other) const { return !(*this == other); }
};

static_assert(sizeof(DisplayMode) == 4, "two 16-bit sides");

// A mode as the system lists it, before the choice of the modes usable for OpenGL.
struct DisplayModeInfo {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t bitsPerPixel = 0;
    uint32_t refreshRate = 0;  // Hz; 0 when the system does not say
};

}  // namespace Platform
}  // namespace Tarvex
