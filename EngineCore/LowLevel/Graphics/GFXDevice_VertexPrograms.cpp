// GFXDevice: program keys, the vertex program cache and its dispatchers.
#include <cstring>

#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice.h"

namespace Tarvex {
namespace EngineCore {

namespace {
// Turns any nonzero field into exactly one bit, so a field holding 2 cannot spill into the
// neighbouring bit of the key.
inline uint32_t Flag(uint8_t field, uint32_t bit) { return uint32_t(field != 0) << bit; }
}  // namespace

// Each field owns fixed bits: weights 0 to 2, light counts 3 to 6, the four texture stages 9 to
// 20, single flags in the rest. Two configs that agree after masking share one key, so a new field
// needs bits of its own.
uint32_t GFXDevice::GetVertexProgramID(const VPUConfig& c) const {
    if (!caps.vertexPrograms) return 0;
    uint32_t key = (c.weights & 7u) | (uint32_t(c.dirLights & 3u) << 3) | (uint32_t(c.pointLights & 3u) << 5) |
                   Flag(c.vertexColorLighting, 7) | Flag(c.perPixelLighting, 8) | Flag(c.normalMapping, 21) |
                   Flag(c.lightMapping, 22) | Flag(c.vertexAlpha, 23) | Flag(c.heightFog, 24) |
                   Flag(c.secondUV, 25) | Flag(c.fresnel, 26) | Flag(c.shadowMaps, 27);
    for (uint32_t s = 0; s < 4; ++s)
        key |= (uint32_t(c.texGen[s] & 3u) << (9 + 3 * s)) | Flag(c.texMatrix[s], 11 + 3 * s);
    return key;
}

uint32_t GFXDevice::GetFragmentProgramID(const FPUConfig& c) const {
    if (!caps.fragmentPrograms) return 0;
    // combineType goes in unmasked and has bits 0 to 7 to itself; a larger value would run into
    // the vertexColor flag at bit 8.
    return uint32_t(c.combineType) | Flag(c.vertexColor, 8) | Flag(c.fog, 9) | (uint32_t(c.dirLights & 3u) << 10) |
           (uint32_t(c.pointLights & 3u) << 12) | Flag(c.specularMap, 14) | Flag(c.normalMap, 15) |
           Flag(c.sharpLighting, 16) | Flag(c.specularLighting, 17) | Flag(c.normalMapBaseUV, 18) |
           Flag(c.specularMapBaseUV, 19) | Flag(c.reserved20, 20) | Flag(c.lightMap, 21) |
           Flag(c.normalMapAlpha, 22) | Flag(c.baseAlphaMasksEffect, 23) | Flag(c.fresnelOpacity, 24) |
           Flag(c.fresnelColor, 25) | Flag(c.fresnelInverse, 26) | Flag(c.reserved27, 27) |
           Flag(c.effectFactorActive, 28) | Flag(c.normalMapFactorActive, 29);
}

// On a driver other than OpenGL the && stops before the _GL call and the result is false; the
// other dispatchers below work the same way.
bool GFXDevice::CreateVertexProgram(uint32_t key) { return IsOpenGL() && CreateVertexProgram_GL(key); }

bool GFXDevice::CompileVertexProgram(VertexProgram& program, const char* text) {
    return IsOpenGL() && CompileVertexProgram_GL(program, text);
}

bool GFXDevice::DestroyVertexProgram(uint32_t handle) { return IsOpenGL() && DestroyVertexProgram_GL(handle); }

void GFXDevice::DestroyVertexPrograms() {
    for (uint32_t i = 0; i < vertexPrograms.GetCount(); ++i) {
        const VertexProgram& program = vertexPrograms.GetValueAt(i);
        Memory::RemoveDeviceAlloc(kMemTagShaders, program.length);
        DestroyVertexProgram(program.handle);
    }
    for (VertexProgram& slot : fixedVertexPrograms) {
        // An empty slot and one marked kFailedProgram hold no program to release. The failed one
        // is left as it is, so its mark outlives this call.
        if (slot.handle == 0 || slot.handle == kFailedProgram) continue;
        Memory::RemoveDeviceAlloc(kMemTagShaders, slot.length);
        DestroyVertexProgram(slot.handle);
        // Zeroed only after length and handle were used; the zero handle makes a second call skip
        // the slot.
        std::memset(&slot, 0, sizeof(slot));
    }
    // Keep the arrays' capacity: the programs come back on their next use.
    vertexPrograms.RemoveAll(false);
    failedVertexPrograms.RemoveAll(false);
}

bool GFXDevice::CreateVertexProgramGrass() { return IsOpenGL() && CreateFixedVertexProgram_GL(kFixedVertexGrass); }
bool GFXDevice::CreateVertexProgramOcean() { return IsOpenGL() && CreateFixedVertexProgram_GL(kFixedVertexOcean); }
bool GFXDevice::CreateVertexProgramBlur3U() { return IsOpenGL() && CreateFixedVertexProgram_GL(kFixedVertexBlur3U); }
bool GFXDevice::CreateVertexProgramBlur3V() { return IsOpenGL() && CreateFixedVertexProgram_GL(kFixedVertexBlur3V); }

}  // namespace EngineCore
}  // namespace Tarvex
