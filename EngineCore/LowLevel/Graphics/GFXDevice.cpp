#include "EngineCore/LowLevel/Graphics/GFXDevice.h"

#include <cstring>

#include "EngineCore/LowLevel/Core/Memory.h"

#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceCapsGL.h"

namespace Tarvex {
namespace EngineCore {

GFXDevice::GFXDevice() {
    std::memset(&caps, 0, sizeof(caps));
    std::memset(fixedFragmentPrograms, 0, sizeof(fixedFragmentPrograms));
}

bool GFXDevice::DetectCaps(bool failsafe) {
    switch (driver) {
        case kDriverOpenGL:
            return DetectCaps_GL(failsafe);
        default:
            return false;
    }
}

bool GFXDevice::DetectCaps_GL(bool failsafe) { return GFXDeviceGL_DetectCaps(caps, nullptr, failsafe); }

bool GFXDevice::CreateFragmentProgram(uint32_t key) { return IsOpenGL() && CreateFragmentProgram_GL(key); }

bool GFXDevice::CompileFragmentProgram(FragmentProgram& program, const char* text) {
    return IsOpenGL() && CompileFragmentProgram_GL(program, text);
}

bool GFXDevice::DestroyFragmentProgram(uint32_t handle) { return IsOpenGL() && DestroyFragmentProgram_GL(handle); }

bool GFXDevice::DestroyFragmentPrograms() {
    for (uint32_t i = 0; i < fragmentPrograms.GetCount(); ++i) {
        FragmentProgram& program = fragmentPrograms.GetValueAt(i);
        DestroyFragmentProgram(program.handle);
        Memory::RemoveDeviceAlloc(kMemTagShaders, program.length);
    }
    fragmentPrograms.RemoveAll();
    failedFragmentPrograms.RemoveAll();
    for (FragmentProgram& slot : fixedFragmentPrograms) {
        if (slot.handle == 0 || slot.handle == kFailedProgram) continue;
        DestroyFragmentProgram(slot.handle);
        Memory::RemoveDeviceAlloc(kMemTagShaders, slot.length);
        std::memset(&slot, 0, sizeof(slot));
    }
    return true;
}

bool GFXDevice::ReloadShaders() { return DestroyFragmentPrograms(); }

bool GFXDevice::HasFilteredShadowPrograms(int32_t minTexInstructions) const {
    return caps.fragmentPrograms && caps.fpMaxAluInstructions >= 128 && caps.fpMaxTexInstructions >= minTexInstructions &&
           caps.glVersion >= 14;
}

bool GFXDevice::HasDepthEffectPrograms() const {
    return caps.fragmentPrograms && caps.rectangleTextures && caps.fpMaxAluInstructions >= 64 &&
           caps.fpMaxTexInstructions >= 16 && caps.glVersion >= 14;
}

// The fixed create operations: gate, then the operation's slots in order.
bool GFXDevice::CreateFragmentProgramLuminance() {
    return IsOpenGL() && HasEffectPrograms() && CreateFixedFragmentPrograms_GL(kFixedLuminance2D, kFixedLuminanceRECT);
}
bool GFXDevice::CreateFragmentProgramMonochrome() {
    return IsOpenGL() && HasEffectPrograms() && CreateFixedFragmentPrograms_GL(kFixedMonochrome2D, kFixedMonochromeRECT);
}
bool GFXDevice::CreateFragmentProgramContrast() {
    return IsOpenGL() && HasEffectPrograms() && CreateFixedFragmentPrograms_GL(kFixedContrast2D, kFixedContrastRECT);
}
bool GFXDevice::CreateFragmentProgramBlur3U() {
    return IsOpenGL() && HasEffectPrograms() && CreateFixedFragmentPrograms_GL(kFixedBlur3U2D, kFixedBlur3URECT);
}
bool GFXDevice::CreateFragmentProgramBlur3V() {
    return IsOpenGL() && HasEffectPrograms() && CreateFixedFragmentPrograms_GL(kFixedBlur3V2D, kFixedBlur3VRECT);
}
bool GFXDevice::CreateFragmentProgramSobelU() {
    return IsOpenGL() && HasEffectPrograms() && CreateFixedFragmentPrograms_GL(kFixedSobelU2D, kFixedSobelURECT);
}
bool GFXDevice::CreateFragmentProgramSobelV() {
    return IsOpenGL() && HasEffectPrograms() && CreateFixedFragmentPrograms_GL(kFixedSobelV2D, kFixedSobelVRECT);
}
bool GFXDevice::CreateFragmentProgramByPass() {
    return IsOpenGL() && HasEffectPrograms() && CreateFixedFragmentPrograms_GL(kFixedByPass2D, kFixedByPassRECT);
}
bool GFXDevice::CreateFragmentProgramHiPass() {
    return IsOpenGL() && HasEffectPrograms() && CreateFixedFragmentPrograms_GL(kFixedHiPass2D, kFixedHiPassRECT);
}
bool GFXDevice::CreateFragmentProgramCSMShadow2() {
    return IsOpenGL() && caps.fragmentPrograms && CreateFixedFragmentPrograms_GL(kFixedCSMShadow2, kFixedCSMShadow2);
}
bool GFXDevice::CreateFragmentProgramCSMShadow3() {
    return IsOpenGL() && caps.fragmentPrograms && CreateFixedFragmentPrograms_GL(kFixedCSMShadow3, kFixedCSMShadow3);
}
bool GFXDevice::CreateFragmentProgramCSMShadow4() {
    return IsOpenGL() && caps.fragmentPrograms && CreateFixedFragmentPrograms_GL(kFixedCSMShadow4, kFixedCSMShadow4);
}
bool GFXDevice::CreateFragmentProgramCSMShadow4_PCF4() {
    return IsOpenGL() && HasFilteredShadowPrograms(16) && CreateFixedFragmentPrograms_GL(kFixedCSMShadow4PCF4, kFixedCSMShadow4PCF4);
}
bool GFXDevice::CreateFragmentProgramCSMShadow4_PCF8() {
    return IsOpenGL() && HasFilteredShadowPrograms(32) && CreateFixedFragmentPrograms_GL(kFixedCSMShadow4PCF8, kFixedCSMShadow4PCF8);
}
bool GFXDevice::CreateFragmentProgramDepthBlend() {
    return IsOpenGL() && HasEffectPrograms() && CreateFixedFragmentPrograms_GL(kFixedDepthBlend2D2D, kFixedDepthBlendRECTRECT);
}
bool GFXDevice::CreateFragmentProgramDistortion() {
    return IsOpenGL() && HasEffectPrograms() && CreateFixedFragmentPrograms_GL(kFixedDistortion2D, kFixedDistortionRECT);
}
bool GFXDevice::CreateFragmentProgramSSAO() {
    return IsOpenGL() && HasDepthEffectPrograms() && CreateFixedFragmentPrograms_GL(kFixedSSAO2D, kFixedSSAORECT);
}
bool GFXDevice::CreateFragmentProgramDepthOutline() {
    return IsOpenGL() && HasDepthEffectPrograms() && CreateFixedFragmentPrograms_GL(kFixedDepthOutline2D, kFixedDepthOutlineRECT);
}
bool GFXDevice::CreateFragmentProgramOcean() {
    return IsOpenGL() && caps.fragmentPrograms && CreateFixedFragmentPrograms_GL(kFixedOcean, kFixedOcean);
}

uint32_t GFXDevice::GetStageCount() const {
    const int32_t units = caps.maxTextureUnits;
    return units <= 0 ? 0u : units > 8 ? 8u : uint32_t(units);
}

}  // namespace EngineCore
}  // namespace Tarvex
