/*
 * Routes the graphics device's resource and program operations to their OpenGL bodies, and keeps
 * the program slots those bodies fill. Most calls test the driver number first and reach the `_GL`
 * function only when it is OpenGL; otherwise they answer false or do nothing. Capabilities come
 * first: until detection has filled `caps`, the fixed-program gates and the occlusion-query
 * creation refuse. Compiled fragment programs live in a keyed cache and in fixed slots, and
 * releasing them also takes their size off the shader memory count. Created object names are kept
 * in lists, one per kind, which the matching destroy calls are given again.
 */
#include "EngineCore/LowLevel/Graphics/GFXDevice.h"

#include <cstring>

#include "EngineCore/LowLevel/Core/Memory.h"

#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceCapsGL.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceDriverGL.h"

namespace Tarvex {
namespace EngineCore {

// Zeroes the plain records, which have no initialisers of their own. Zero has a meaning in each: a
// capability is absent, and a slot with handle 0 is not created. Without this the gates and slot
// tests would read indeterminate values.
GFXDevice::GFXDevice() {
    std::memset(&caps, 0, sizeof(caps));
    std::memset(fixedFragmentPrograms, 0, sizeof(fixedFragmentPrograms));
    std::memset(fixedVertexPrograms, 0, sizeof(fixedVertexPrograms));
}

// A driver number other than OpenGL answers false and leaves `caps` as it was, so the driver must
// be chosen before detection.
bool GFXDevice::DetectCaps(bool failsafe) {
    switch (driver) {
        case kDriverOpenGL:
            return DetectCaps_GL(failsafe);
        default:
            return false;
    }
}

bool GFXDevice::DetectCaps_GL(bool failsafe) {
    // The answer is held in `ok` so that the refresh below runs after detection has worked on
    // `caps`, and runs on failure too.
    const bool ok = GFXDeviceGL_DetectCaps(caps, nullptr, failsafe);
    RefreshHardwareCaps();
    return ok;
}

bool GFXDevice::CreateFragmentProgram(uint32_t key) { return IsOpenGL() && CreateFragmentProgram_GL(key); }

bool GFXDevice::CompileFragmentProgram(FragmentProgram& program, const char* text) {
    return IsOpenGL() && CompileFragmentProgram_GL(program, text);
}

bool GFXDevice::DestroyFragmentProgram(uint32_t handle) { return IsOpenGL() && DestroyFragmentProgram_GL(handle); }

// Empties the cache and the compiled fixed slots. The answers of the single releases are ignored,
// so the records are cleared whatever the driver says.
bool GFXDevice::DestroyFragmentPrograms() {
    for (uint32_t i = 0; i < fragmentPrograms.GetCount(); ++i) {
        FragmentProgram& program = fragmentPrograms.GetValueAt(i);
        DestroyFragmentProgram(program.handle);
        // The length is read from the cache entry, so this loop has to finish before `RemoveAll`
        // drops the entries.
        Memory::RemoveDeviceAlloc(kMemTagShaders, program.length);
    }
    fragmentPrograms.RemoveAll();
    // With the failed keys forgotten, a generated program that did not compile may be tried again,
    // unlike a failed fixed slot.
    failedFragmentPrograms.RemoveAll();
    for (FragmentProgram& slot : fixedFragmentPrograms) {
        // Handle 0 has nothing to release. The failure mark is not a program name and must survive
        // here, or the next create call would compile the failed program again.
        if (slot.handle == 0 || slot.handle == kFailedProgram) continue;
        DestroyFragmentProgram(slot.handle);
        Memory::RemoveDeviceAlloc(kMemTagShaders, slot.length);
        // Back to handle 0: the slot counts as not created, and a second call neither releases it
        // nor subtracts its length twice.
        std::memset(&slot, 0, sizeof(slot));
    }
    return true;
}

// Compiles nothing itself; it only returns slots to the not-created state. Fragment slots with
// handles 5, failed and 0 become 0, failed and 0 after the destroy call, then 0, 0 and 0 after the
// loop below.
bool GFXDevice::ReloadShaders() {
    DestroyVertexPrograms();
    DestroyFragmentPrograms();
    // Reloading is the one way to try a failed fixed program again.
    for (VertexProgram& slot : fixedVertexPrograms)
        if (slot.handle == kFailedProgram) slot.handle = 0;
    for (FragmentProgram& slot : fixedFragmentPrograms)
        if (slot.handle == kFailedProgram) slot.handle = 0;
    return true;
}

// The instruction limit is the caller's, the rest is shared. With 24 texture instructions, 128 ALU
// instructions and version code 14, a request for 16 passes and one for 32 fails.
bool GFXDevice::HasFilteredShadowPrograms(int32_t minTexInstructions) const {
    return caps.fragmentPrograms && caps.fpMaxAluInstructions >= 128 && caps.fpMaxTexInstructions >= minTexInstructions &&
           caps.glVersion >= 14;
}

// Includes both conditions of `HasEffectPrograms` and adds instruction limits and OpenGL 1.4, so a
// device may run the plain effects yet refuse these. Version code 13 fails even with ample limits.
bool GFXDevice::HasDepthEffectPrograms() const {
    return caps.fragmentPrograms && caps.rectangleTextures && caps.fpMaxAluInstructions >= 64 &&
           caps.fpMaxTexInstructions >= 16 && caps.glVersion >= 14;
}

// The fixed create operations: gate, then the operation's slots in order.
bool GFXDevice::CreateFragmentProgramLuminance() {
    // A closed gate answers false before any slot is touched, so nothing is marked failed.
    // Rectangle textures are required because the RECT variant belongs to the same range, and the
    // answer covers both variants.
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
    // First and last are the same slot, so the range holds one program. There is no RECT variant,
    // hence no test for rectangle textures.
    return IsOpenGL() && caps.fragmentPrograms && CreateFixedFragmentPrograms_GL(kFixedCSMShadow2, kFixedCSMShadow2);
}
bool GFXDevice::CreateFragmentProgramCSMShadow3() {
    return IsOpenGL() && caps.fragmentPrograms && CreateFixedFragmentPrograms_GL(kFixedCSMShadow3, kFixedCSMShadow3);
}
bool GFXDevice::CreateFragmentProgramCSMShadow4() {
    return IsOpenGL() && caps.fragmentPrograms && CreateFixedFragmentPrograms_GL(kFixedCSMShadow4, kFixedCSMShadow4);
}
bool GFXDevice::CreateFragmentProgramCSMShadow4_PCF4() {
    // The four-cascade filtered variants differ in their gate: 16 texture instructions here, 32
    // for PCF8. A driver may therefore offer this one alone.
    return IsOpenGL() && HasFilteredShadowPrograms(16) && CreateFixedFragmentPrograms_GL(kFixedCSMShadow4PCF4, kFixedCSMShadow4PCF4);
}
bool GFXDevice::CreateFragmentProgramCSMShadow4_PCF8() {
    return IsOpenGL() && HasFilteredShadowPrograms(32) && CreateFixedFragmentPrograms_GL(kFixedCSMShadow4PCF8, kFixedCSMShadow4PCF8);
}
bool GFXDevice::CreateFragmentProgramDepthBlend() {
    // The two slots are the ends of a range, and slots between them are compiled too. Reordering
    // the slot enumeration would change what this call builds.
    return IsOpenGL() && HasEffectPrograms() && CreateFixedFragmentPrograms_GL(kFixedDepthBlend2D2D, kFixedDepthBlendRECTRECT);
}
bool GFXDevice::CreateFragmentProgramDistortion() {
    return IsOpenGL() && HasEffectPrograms() && CreateFixedFragmentPrograms_GL(kFixedDistortion2D, kFixedDistortionRECT);
}
bool GFXDevice::CreateFragmentProgramSSAO() {
    // Uses the stricter depth gate, as does the depth outline.
    return IsOpenGL() && HasDepthEffectPrograms() && CreateFixedFragmentPrograms_GL(kFixedSSAO2D, kFixedSSAORECT);
}
bool GFXDevice::CreateFragmentProgramDepthOutline() {
    return IsOpenGL() && HasDepthEffectPrograms() && CreateFixedFragmentPrograms_GL(kFixedDepthOutline2D, kFixedDepthOutlineRECT);
}
bool GFXDevice::CreateFragmentProgramOcean() {
    return IsOpenGL() && caps.fragmentPrograms && CreateFixedFragmentPrograms_GL(kFixedOcean, kFixedOcean);
}

// ---- Buffer objects ----

bool GFXDevice::CreateHardwareVertexBuffer(uint32_t& name, uint8_t, uint32_t byteSize,
                                           uint8_t usage) {
    // The vertex format is ignored; a buffer object needs only its size and usage. The name list
    // given here must be the one the destroy call uses.
    return IsOpenGL() &&
           CreateHardwareBuffer_GL(GL_ARRAY_BUFFER_ARB, aVertexBufferNames, name, byteSize, usage);
}

bool GFXDevice::UpdateHardwareVertexBuffer(uint32_t name, uint32_t offset, uint32_t size,
                                           const void* data, uint8_t lockOption) {
    // Only lock option 1 becomes a discard; any other value keeps the contents outside the written
    // range.
    return IsOpenGL() &&
           UpdateHardwareBuffer_GL(GL_ARRAY_BUFFER_ARB, name, offset, size, data, lockOption == 1);
}

void GFXDevice::DestroyHardwareVertexBuffer(uint32_t name) {
    if (IsOpenGL()) DestroyHardwareBuffer_GL(aVertexBufferNames, name);
}

bool GFXDevice::CreateHardwareIndexBuffer(uint32_t& name, uint8_t, uint32_t byteSize,
                                          uint8_t usage) {
    return IsOpenGL() && CreateHardwareBuffer_GL(GL_ELEMENT_ARRAY_BUFFER_ARB, aIndexBufferNames,
                                                 name, byteSize, usage);
}

bool GFXDevice::UpdateHardwareIndexBuffer(uint32_t name, uint32_t offset, uint32_t size,
                                          const void* data, uint8_t) {
    // Index buffers are never discarded: draws may still read the old indices.
    return IsOpenGL() &&
           UpdateHardwareBuffer_GL(GL_ELEMENT_ARRAY_BUFFER_ARB, name, offset, size, data, false);
}

void GFXDevice::DestroyHardwareIndexBuffer(uint32_t name) {
    if (IsOpenGL()) DestroyHardwareBuffer_GL(aIndexBufferNames, name);
}

// ---- Textures and render buffers ----

bool GFXDevice::CreateHardwareTexture2D(uint32_t& name, uint8_t format, uint16_t width,
                                        uint16_t height, uint8_t mipCount, uint8_t usage,
                                        const uint8_t* data, uint8_t dataFormat,
                                        uint32_t& pixelBuffer, uint32_t borderColor) {
    return IsOpenGL() && CreateHardwareTexture2D_GL(name, format, width, height, mipCount, usage,
                                                    data, dataFormat, pixelBuffer, borderColor);
}

// Separate from the overload that takes a row length, which serves the resources' hardware-object
// interface. The signed level here leaves room for -1.
bool GFXDevice::UpdateHardwareTexture2D(uint32_t name, int32_t level, uint16_t x, uint16_t y,
                                        uint16_t width, uint16_t height, const uint8_t* data,
                                        uint8_t dataFormat, uint32_t pixelBuffer) {
    return IsOpenGL() && UpdateHardwareTexture2D_GL(name, level, x, y, width, height, data,
                                                    dataFormat, pixelBuffer);
}

// The caller hands back the upload buffer with the texture, as the device's lists hold only
// texture names and targets.
void GFXDevice::DestroyHardwareTexture2D(uint32_t name, uint32_t pixelBuffer) {
    if (IsOpenGL()) DestroyHardwareTexture2D_GL(name, pixelBuffer);
}

bool GFXDevice::CreateHardwareRenderBuffer(uint32_t& name, uint8_t format, uint16_t width,
                                           uint16_t height) {
    return IsOpenGL() && CreateHardwareRenderBuffer_GL(name, format, width, height);
}

void GFXDevice::DestroyHardwareRenderBuffer(uint32_t name) {
    if (IsOpenGL()) DestroyHardwareRenderBuffer_GL(name);
}

// Searches the name list and reads the target at the same index, so both vectors must grow and
// shrink together. With names 4 and 9, name 9 gives the second target. It asks no driver, so it
// works whatever the driver number.
uint32_t GFXDevice::GetTexture2DTarget(uint32_t name) const {
    for (size_t i = 0; i < aTexture2DNames.size(); ++i)
        if (aTexture2DNames[i] == name) return aTexture2DTargets[i];
    return 0;
}

// The compiler does not check the 6 in `faces[6]`, since the parameter is a plain pointer: a
// non-null array must really have six entries.
bool GFXDevice::CreateHardwareTextureCUBE(uint32_t& name, uint8_t format, uint16_t edge, uint8_t mipCount,
                                          const uint8_t* const faces[6], uint8_t dataFormat) {
    return IsOpenGL() && CreateHardwareTextureCUBE_GL(name, format, edge, mipCount, faces, dataFormat);
}

bool GFXDevice::UpdateHardwareTextureCUBE(uint32_t name, int32_t level, uint16_t x, uint16_t y, uint16_t width,
                                          uint16_t height, const uint8_t* const faces[6], uint8_t dataFormat) {
    return IsOpenGL() && UpdateHardwareTextureCUBE_GL(name, level, x, y, width, height, faces, dataFormat);
}

void GFXDevice::DestroyHardwareTextureCUBE(uint32_t name) {
    if (IsOpenGL()) DestroyHardwareTextureCUBE_GL(name);
}

// ---- Render to a pixel buffer ----

bool GFXDevice::EnableRenderToPBuffer(GFXPBuffer* pbuffer) { return IsOpenGL() && EnableRenderToPBuffer_GL(pbuffer); }

bool GFXDevice::DisableRenderToPBuffer() { return IsOpenGL() && DisableRenderToPBuffer_GL(); }

// ---- Draw ----

// ---- Render to texture ----

bool GFXDevice::EnableRenderToTexture(GFXTexture* color, GFXTexture* depth) {
    // Reported before the driver test, so an observer also sees calls that are then refused. The
    // zeros only fill the unused number arguments ahead of the two pointers.
    ReportCall(GFXDrawCall::kEnableRenderToTexture, 0, 0, 0.0f, 0.0f, 0.0f, 0.0f, color, depth);
    return IsOpenGL() && EnableRenderToTexture_GL(color, depth);
}

bool GFXDevice::DisableRenderToTexture() {
    ReportCall(GFXDrawCall::kDisableRenderToTexture);
    return IsOpenGL() && DisableRenderToTexture_GL();
}

// ---- Occlusion queries ----

bool GFXDevice::CreateOcclusionQuery(uint32_t& query) {
    // Tested before the driver, leaving `query` unwritten. The other query calls do not repeat
    // this test, so callers should go on only after a true answer.
    if (!caps.occlusionQueries) return false;
    return IsOpenGL() && CreateOcclusionQuery_GL(query);
}

void GFXDevice::DestroyOcclusionQuery(uint32_t query) {
    if (IsOpenGL()) DestroyOcclusionQuery_GL(query);
}

bool GFXDevice::BeginOcclusionQuery(uint32_t query) {
    return IsOpenGL() && BeginOcclusionQuery_GL(query);
}

void GFXDevice::EndOcclusionQuery(uint32_t query) {
    if (IsOpenGL()) EndOcclusionQuery_GL(query);
}

// False can simply mean that the result is not ready yet, so callers ask again later and read
// `sampleCount` only after true.
bool GFXDevice::CheckOcclusionQuery(uint32_t query, uint32_t& sampleCount) {
    return IsOpenGL() && CheckOcclusionQuery_GL(query, sampleCount);
}

}  // namespace EngineCore
}  // namespace Tarvex
