// SceneEnvironment: the settings of a scene's surroundings that the renderer
// reads each frame: fog, the ambient and shadow ambient colours, the
// full-screen effects (bloom, colour levels, saturation, contrast, monochrome,
// screen-space ambient occlusion, depth outline), the background colour and
// its texture mapping, and the visibility thresholds by which per-pixel
// effects and dynamic shadows are dropped.
//
// Promises:
//  - A new environment holds the values a built scene has; Reset puts the
//    values a cleared scene has, leaving the contrast, SSAO, depth outline and
//    background mapping as they are.
//  - The setters clamp: a value not above the low bound (NaN included) stores
//    the low bound, anything else at most the high bound. Fields without a
//    setter are written directly by the scene script package.
//  - Each section reader reads one whole section and never changes a field
//    its section (of that file version) does not carry; values from files are
//    stored as read, without the clamps. A damaged section is logged and
//    skipped. The background texture and sky box, which need resources, are
//    the scene's (Scene_File.cpp).
// Colours are 32-bit words, red in the top byte, alpha in the lowest.
// Main thread only.
#pragma once

#include <cstdint>

#include "EngineCore/LowLevel/Core/Vector2.h"

namespace Tarvex {
namespace EngineCore {

class File;

struct SceneEnvironment {
    enum Component : uint32_t { kMaster = 0, kRed = 1, kGreen = 2, kBlue = 3, kDistance = 4 };
    // Wrap modes of the background texture (not stored in files).
    enum Wrap : uint8_t { kWrapRepeat = 0, kWrapClamp = 1 };

    // Fog.
    float fFogDensity = 0.0f;
    uint32_t iFogColor = 0x7F7F7FFFu;
    uint8_t iFogFlags = 1;
    float fFogParameter = 0.0f;
    // Bloom.
    float fBloomExposure = 0.0f;
    float fBloomThreshold = 0.7f;
    float fBloomKernelSize = 1.0f;
    float fBloomColoring = 0.5f;
    float fBloomMotionBlur = 0.25f;
    // Master, red, green, blue (and distance).
    float afLevels[4] = {0.0f, 1.0f, 1.0f, 1.0f};
    float afSaturation[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float fContrast = 0.0f;
    float afMonochrome[4] = {0.0f, 1.0f, 1.0f, 1.0f};
    float afSSAO[5] = {0.0f, 0.0f, 0.0f, 0.0f, 0.3f};
    float afDepthOutline[5] = {0.0f, 0.0f, 0.0f, 0.0f, 0.1f};
    // Lighting.
    uint32_t iAmbientColor = 0x808080FFu;
    uint32_t iShadowAmbientColor = 0x7F7F7FFFu;
    // Background.
    uint32_t iBackgroundColor = 0x8C80A0FFu;
    Vector2 vBackgroundUVOffset = Vector2(0.0f, 0.0f);
    Vector2 vBackgroundUVScale = Vector2(1.0f, 1.0f);
    uint8_t iBackgroundWrapU = kWrapClamp;
    uint8_t iBackgroundWrapV = kWrapClamp;
    // Visibility: thresholds 1 to 4, then the screen sizes and distances.
    float afVisibilityThresholds[4] = {0.025f, 0.05f, 0.05f, 0.2f};
    float fPerPixelLightingMinScreenSize = 0.03f;
    float fSpecularLightingMinScreenSize = 0.02f;
    float fSpecularLightingFadeScreenSize = 0.05f;
    float fNormalMappingMinScreenSize = 0.03f;
    float fNormalMappingFadeScreenSize = 0.05f;
    float fDynamicShadowsFadeDistance = 900.0f;
    float fDynamicShadowsMaxDistance = 1000.0f;

    // The values of a cleared scene (see the header).
    void Reset();

    // ---- Clamped setters ----
    static float Clamp(float value, float low, float high) {
        return !(value > low) ? low : (value < high ? value : high);
    }
    void SetBloomExposure(float v) { fBloomExposure = Clamp(v, 0.0f, 3.0f); }
    void SetBloomThreshold(float v) { fBloomThreshold = Clamp(v, 0.0f, 1.0f); }
    void SetBloomKernelSize(float v) { fBloomKernelSize = Clamp(v, 1.0f, 3.0f); }
    void SetBloomColoring(float v) { fBloomColoring = Clamp(v, 0.0f, 1.0f); }
    void SetBloomMotionBlur(float v) { fBloomMotionBlur = Clamp(v, 0.0f, 1.0f); }
    // Master 0..1; red, green and blue 0..2.
    void SetLevels(Component c, float v) {
        if (c <= kBlue) afLevels[c] = Clamp(v, 0.0f, c == kMaster ? 1.0f : 2.0f);
    }
    void SetSaturation(Component c, float v) {
        if (c <= kBlue) afSaturation[c] = Clamp(v, 0.0f, 1.0f);
    }
    void SetContrastMaster(float v) { fContrast = Clamp(v, -1.0f, 100.0f); }
    void SetMonochrome(Component c, float v) {
        if (c <= kBlue) afMonochrome[c] = Clamp(v, 0.0f, 1.0f);
    }
    void SetSSAO(Component c, float v) {
        if (c <= kDistance) afSSAO[c] = Clamp(v, 0.0f, 1.0f);
    }
    void SetDepthOutline(Component c, float v) {
        if (c <= kDistance) afDepthOutline[c] = Clamp(v, 0.0f, 1.0f);
    }

    // ---- Sections of the scene file (v: the file's version) ----
    bool SaveVisibilitySettings(File& file) const;
    bool LoadVisibilitySettings(File& file, uint8_t v);
    bool SaveFogSettings(File& file) const;
    bool LoadFogSettings(File& file, uint8_t v);
    bool SaveLevelsSettings(File& file) const;
    bool LoadLevelsSettings(File& file, uint8_t v);
    bool SaveSaturationSettings(File& file) const;
    bool LoadSaturationSettings(File& file, uint8_t v);
    // Contrast, then two floats written as 1 and dropped on reading.
    bool SaveContrastSettings(File& file) const;
    bool LoadContrastSettings(File& file, uint8_t v);
    bool SaveBloomSettings(File& file) const;
    bool LoadBloomSettings(File& file, uint8_t v);
    bool SaveMonochromeSettings(File& file) const;
    bool LoadMonochromeSettings(File& file, uint8_t v);
    bool SaveSSAOSettings(File& file) const;
    bool LoadSSAOSettings(File& file, uint8_t v);
    bool SaveDepthOutlineSettings(File& file) const;
    bool LoadDepthOutlineSettings(File& file, uint8_t v);
    bool SaveAmbientSettings(File& file) const;
    bool LoadAmbientSettings(File& file, uint8_t v);
    bool SaveShadowSettings(File& file) const;
    bool LoadShadowSettings(File& file, uint8_t v);

    // Enters a section whose body lies within the data; false, logged with
    // `what`, when it cannot (the stream is then at the data's end or past the
    // cut section).
    static bool EnterSection(File& file, const char* what);
};

}  // namespace EngineCore
}  // namespace Tarvex
