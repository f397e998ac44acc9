// GFXFixedFragmentPrograms: the literal ARB fragment program texts of the
// full-screen effects, the cascaded shadow receivers and the ocean surface,
// one per fixed program slot of the device.
//
// The 2D variant samples a power-of-two texture with coordinates 0..1, the
// RECT variant a rectangle texture in texels. Texts are built into the caller's
// bounded writer; nothing is allocated.
#pragma once

#include <cstdint>

#include "EngineCore/LowLevel/Graphics/GFXProgramText.h"

namespace Tarvex {
namespace EngineCore {

enum GFXFixedFragmentProgram : uint32_t {
    kFixedLuminance2D,
    kFixedLuminanceRECT,
    kFixedMonochrome2D,
    kFixedMonochromeRECT,
    kFixedContrast2D,
    kFixedContrastRECT,
    kFixedBlur3U2D,
    kFixedBlur3URECT,
    kFixedBlur3V2D,
    kFixedBlur3VRECT,
    kFixedSobelU2D,
    kFixedSobelURECT,
    kFixedSobelV2D,
    kFixedSobelVRECT,
    kFixedByPass2D,
    kFixedByPassRECT,
    kFixedHiPass2D,
    kFixedHiPassRECT,
    kFixedDepthBlend2D2D,
    kFixedDepthBlendRECT2D,
    kFixedDepthBlend2DRECT,
    kFixedDepthBlendRECTRECT,
    kFixedDistortion2D,
    kFixedDistortionRECT,
    kFixedCSMShadow2,
    kFixedCSMShadow3,
    kFixedCSMShadow4,
    kFixedCSMShadow4PCF4,
    kFixedCSMShadow4PCF8,
    kFixedSSAO2D,
    kFixedSSAORECT,
    kFixedDepthOutline2D,
    kFixedDepthOutlineRECT,
    kFixedOcean,
    kFixedFragmentProgramCount
};

// The variant's name as the creation log line prints it ("Luminance 2D"...).
const char* GFXFixedFragmentProgram_GetName(uint32_t slot);

// Writes the variant's text (ending with "END"); false for an unknown slot or
// when the text did not fit.
bool GFXFixedFragmentProgram_Write(uint32_t slot, GFXProgramText& out);

// A buffer size that holds every fixed text.
constexpr uint32_t kFixedFragmentProgramTextSize = 8192;

}  // namespace EngineCore
}  // namespace Tarvex
