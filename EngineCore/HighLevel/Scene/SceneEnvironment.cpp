/*
 * Moves the environment's settings between memory and the scene file, one section per group, and
 * puts back the values of a cleared scene. Savers run their body inside WriteSection; loaders open
 * the section through EnterSection, check with Holds that the bytes are there, then read into the
 * fields. Nothing in a section's body says which group it is, so the loaders must be called in the
 * order the savers were. A damaged section leaves its fields as they were and its loader still
 * returns true, so one bad group does not stop the load.
 */
#include "EngineCore/HighLevel/Scene/SceneEnvironment.h"

#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"

namespace Tarvex {
namespace EngineCore {

namespace {

void WriteFloats(File& file, const float* values, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) file << values[i];
}

// Whether the open section still holds `bytes`; logged when it does not, and
// then nothing of it is stored.
bool Holds(File& file, uint32_t bytes, const char* what) {
    if (file.GetSectionBytesLeft() >= bytes) return true;
    Log::WarningF(Log::kLoadSave, "Corrupted %s section in scene file: %u bytes for %u", what,
                  file.GetSectionBytesLeft(), bytes);
    return false;
}

// All or nothing: the whole run is checked before the first value is stored, so a short section
// cannot leave half an array changed. Four floats need 16 bytes; with 12 left the array stays as
// it was.
void ReadFloats(File& file, float* values, uint32_t count, const char* what) {
    if (!Holds(file, 4 * count, what)) return;
    for (uint32_t i = 0; i < count; ++i) file >> values[i];
}

// A section body that is read only when not empty.
template <typename Body>
bool ReadNonEmpty(File& file, const char* what, Body body) {
    // No section is open when EnterSection fails, hence no EndReadSection on this path; true lets
    // the caller go on to the next section.
    if (!SceneEnvironment::EnterSection(file, what)) return true;
    // An empty body is accepted without a warning; running the reader on it would have Holds log
    // it as corrupted.
    if (file.GetCurrentSectionSize() != 0) body();
    file.EndReadSection();
    return true;
}

template <typename Body>
bool WriteSection(File& file, Body body) {
    if (!file.BeginWriteSection()) return false;
    body();
    return file.EndWriteSection();
}

}  // namespace

// These are not the member initialisers over again: fog and shadow ambient become 0x80 grey
// instead of 0x7F, and the background's blue 0x8C instead of 0xA0.
void SceneEnvironment::Reset() {
    fFogDensity = 0.0f;
    iFogColor = 0x808080FFu;
    iFogFlags = 1;
    fFogParameter = 0.0f;
    fBloomExposure = 0.0f;
    fBloomThreshold = 0.7f;
    fBloomKernelSize = 1.0f;
    fBloomColoring = 0.5f;
    fBloomMotionBlur = 0.25f;
    const float levels[4] = {0.0f, 1.0f, 1.0f, 1.0f};
    for (uint32_t i = 0; i < 4; ++i) {
        afLevels[i] = levels[i];
        afSaturation[i] = 0.0f;
        afMonochrome[i] = levels[i];
    }
    iAmbientColor = 0x808080FFu;
    iShadowAmbientColor = 0x808080FFu;
    iBackgroundColor = 0x8C808CFFu;
    const float thresholds[4] = {0.025f, 0.05f, 0.05f, 0.2f};
    for (uint32_t i = 0; i < 4; ++i) afVisibilityThresholds[i] = thresholds[i];
    fPerPixelLightingMinScreenSize = 0.03f;
    fSpecularLightingMinScreenSize = 0.02f;
    fSpecularLightingFadeScreenSize = 0.05f;
    fNormalMappingMinScreenSize = 0.03f;
    fNormalMappingFadeScreenSize = 0.05f;
    fDynamicShadowsFadeDistance = 900.0f;
    fDynamicShadowsMaxDistance = 1000.0f;
}

bool SceneEnvironment::EnterSection(File& file, const char* what) {
    if (file.GetSectionBytesLeft() < 4) {
        uint32_t none;
        file >> none;  // flags the stream: the data ends here
        Log::WarningF(Log::kLoadSave, "Scene file ends before its %s section", what);
        return false;
    }
    // Measured before the section is opened, while the count still covers the surrounding data;
    // the 4 is the section's size word. With 20 bytes left a body may claim up to 16, and one
    // claiming 17 is refused.
    const uint32_t left = file.GetSectionBytesLeft() - 4;
    if (!file.BeginReadSection()) return false;  // no memory to open it: there is nothing to end
    if (file.GetCurrentSectionSize() > left) {
        Log::WarningF(Log::kLoadSave, "Corrupted %s section in scene file", what);
        // The section was opened, so it must be ended here: on false the callers do not end it.
        file.EndReadSection();
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Visibility: read whatever its size.

bool SceneEnvironment::SaveVisibilitySettings(File& file) const {
    // The order is the file format and must match the pointer table in LoadVisibilitySettings. The
    // full layout is written whatever the file's version, so that version must be above 27 or the
    // last values are ignored on loading.
    return WriteSection(file, [&] {
        WriteFloats(file, afVisibilityThresholds, 4);
        file << fPerPixelLightingMinScreenSize << fSpecularLightingMinScreenSize << fSpecularLightingFadeScreenSize
             << fNormalMappingMinScreenSize << fNormalMappingFadeScreenSize << fDynamicShadowsFadeDistance
             << fDynamicShadowsMaxDistance;
    });
}

bool SceneEnvironment::LoadVisibilitySettings(File& file, uint8_t v) {
    if (!EnterSection(file, "visibility")) return true;
    // Later versions appended values: 2 floats up to version 13, 4 up to 25, 8 in 26, 9 in 27 and
    // 11 from 28. The tests run upwards, so the last that holds wins. Version 26 thus needs 32
    // bytes and ends at fNormalMappingMinScreenSize; the fade size after it and the two distances
    // keep their values.
    uint32_t n = 2;
    if (v > 13) n = 4;
    if (v > 25) n = 8;
    if (v > 26) n = 9;
    if (v > 27) n = 11;
    if (Holds(file, 4 * n, "visibility")) {
        float* fields[11] = {&afVisibilityThresholds[0],       &afVisibilityThresholds[1],
                             &afVisibilityThresholds[2],       &afVisibilityThresholds[3],
                             &fPerPixelLightingMinScreenSize,  &fSpecularLightingMinScreenSize,
                             &fSpecularLightingFadeScreenSize, &fNormalMappingMinScreenSize,
                             &fNormalMappingFadeScreenSize,    &fDynamicShadowsFadeDistance,
                             &fDynamicShadowsMaxDistance};
        for (uint32_t i = 0; i < n; ++i) file >> *fields[i];
    }
    file.EndReadSection();
    return true;
}

// ---------------------------------------------------------------------------
// Fog, levels, saturation, contrast, bloom, monochrome, SSAO, depth outline.

bool SceneEnvironment::SaveFogSettings(File& file) const {
    return WriteSection(file, [&] { file << fFogDensity << iFogColor << iFogFlags << fFogParameter; });
}

bool SceneEnvironment::LoadFogSettings(File& file, uint8_t v) {
    return ReadNonEmpty(file, "fog", [&] {
        // From version 21 the body is 13 bytes: density 4, colour 4, flags 1, parameter 4. Before
        // that it ends after the colour, and flags and parameter stay as they are.
        if (!Holds(file, v > 20 ? 13 : 8, "fog")) return;
        file >> fFogDensity >> iFogColor;
        if (v > 20) file >> iFogFlags >> fFogParameter;
    });
}

bool SceneEnvironment::SaveLevelsSettings(File& file) const {
    return WriteSection(file, [&] { WriteFloats(file, afLevels, 4); });
}
bool SceneEnvironment::LoadLevelsSettings(File& file, uint8_t) {
    return ReadNonEmpty(file, "levels", [&] { ReadFloats(file, afLevels, 4, "levels"); });
}

bool SceneEnvironment::SaveSaturationSettings(File& file) const {
    return WriteSection(file, [&] { WriteFloats(file, afSaturation, 4); });
}
bool SceneEnvironment::LoadSaturationSettings(File& file, uint8_t) {
    return ReadNonEmpty(file, "saturation", [&] { ReadFloats(file, afSaturation, 4, "saturation"); });
}

bool SceneEnvironment::SaveContrastSettings(File& file) const {
    return WriteSection(file, [&] { file << fContrast << 1.0f << 1.0f; });
}
bool SceneEnvironment::LoadContrastSettings(File& file, uint8_t) {
    if (!EnterSection(file, "contrast")) return true;
    // The 12 bytes are required though one float is kept, so a section with just the contrast
    // changes nothing. An empty section is logged here, where ReadNonEmpty would pass over it.
    if (Holds(file, 12, "contrast")) file >> fContrast;  // the two floats after it are dropped
    file.EndReadSection();
    return true;
}

bool SceneEnvironment::SaveBloomSettings(File& file) const {
    return WriteSection(file, [&] {
        file << fBloomExposure << fBloomThreshold << fBloomKernelSize << fBloomColoring << fBloomMotionBlur;
    });
}
bool SceneEnvironment::LoadBloomSettings(File& file, uint8_t v) {
    return ReadNonEmpty(file, "bloom", [&] {
        // Seeded with the current values so that what the file lacks is written back unchanged:
        // version 20 reads 4 floats and fBloomMotionBlur gets its own value again. Versions up to
        // 14 carry 3, from 25 on 5.
        float bloom[5] = {fBloomExposure, fBloomThreshold, fBloomKernelSize, fBloomColoring, fBloomMotionBlur};
        ReadFloats(file, bloom, v > 24 ? 5 : (v > 14 ? 4 : 3), "bloom");
        fBloomExposure = bloom[0];
        fBloomThreshold = bloom[1];
        fBloomKernelSize = bloom[2];
        fBloomColoring = bloom[3];
        fBloomMotionBlur = bloom[4];
    });
}

bool SceneEnvironment::SaveMonochromeSettings(File& file) const {
    return WriteSection(file, [&] { WriteFloats(file, afMonochrome, 4); });
}
bool SceneEnvironment::LoadMonochromeSettings(File& file, uint8_t) {
    return ReadNonEmpty(file, "monochrome", [&] { ReadFloats(file, afMonochrome, 4, "monochrome"); });
}

bool SceneEnvironment::SaveSSAOSettings(File& file) const {
    return WriteSection(file, [&] { WriteFloats(file, afSSAO, 5); });
}
bool SceneEnvironment::LoadSSAOSettings(File& file, uint8_t) {
    return ReadNonEmpty(file, "SSAO", [&] { ReadFloats(file, afSSAO, 5, "SSAO"); });
}

bool SceneEnvironment::SaveDepthOutlineSettings(File& file) const {
    return WriteSection(file, [&] { WriteFloats(file, afDepthOutline, 5); });
}
bool SceneEnvironment::LoadDepthOutlineSettings(File& file, uint8_t) {
    return ReadNonEmpty(file, "depth outline", [&] { ReadFloats(file, afDepthOutline, 5, "depth outline"); });
}

// ---------------------------------------------------------------------------
// Ambient and shadow ambient colours.

bool SceneEnvironment::SaveAmbientSettings(File& file) const {
    return WriteSection(file, [&] { file << iAmbientColor; });
}
bool SceneEnvironment::LoadAmbientSettings(File& file, uint8_t) {
    return ReadNonEmpty(file, "ambient", [&] {
        if (Holds(file, 4, "ambient")) file >> iAmbientColor;
    });
}

bool SceneEnvironment::SaveShadowSettings(File& file) const {
    return WriteSection(file, [&] { file << iShadowAmbientColor; });
}
bool SceneEnvironment::LoadShadowSettings(File& file, uint8_t) {
    return ReadNonEmpty(file, "shadow", [&] {
        if (Holds(file, 4, "shadow")) file >> iShadowAmbientColor;
    });
}

}  // namespace EngineCore
}  // namespace Tarvex
