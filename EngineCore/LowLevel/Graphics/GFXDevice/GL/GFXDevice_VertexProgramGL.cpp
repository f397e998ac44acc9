// The OpenGL bodies of the vertex program operations: compiling ARB vertex
// program texts, the generated per-key programs and the four fixed programs.
#include <cstring>
#include <new>

#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceDriverGL.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceProgramGL.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexProgramGenerator.h"

namespace Tarvex {
namespace EngineCore {

// On success the program holds a live OpenGL name and its resource counts, and nothing stays bound
// to the vertex target. A missing entry point or a null text returns before the program is
// touched, so its handle keeps the caller's value; a failed compile sets it to 0.
bool GFXDevice::CompileVertexProgram_GL(VertexProgram& program, const char* text) {
    if (!glDriver.glGenProgramsARB || !glDriver.glBindProgramARB || !glDriver.glProgramStringARB ||
        !glDriver.glGetProgramivARB || !glDriver.glDeleteProgramsARB || !text)
        return false;
    GLuint name = 0;
    bool underNativeLimits = false;
    const bool compiled = CompileProgramARB_GL(GL_VERTEX_PROGRAM_ARB, text, Log::kDebug, "Vertex",
                                               "Vertex Program under native limits ", name, underNativeLimits);
    program.handle = name;
    // The target is unbound before the name is deleted. OpenGL ignores a delete of name 0, so this
    // path also serves a compile that never got a name.
    if (!compiled) {
        glDriver.glBindProgramARB(GL_VERTEX_PROGRAM_ARB, 0);
        glDriver.glDeleteProgramsARB(1, &name);
        program.handle = 0;
        return false;
    }
    // Over the native limits the driver still runs the program (slowly).
    static const GLenum kQueries[5] = {GL_PROGRAM_INSTRUCTIONS_ARB, GL_PROGRAM_TEMPORARIES_ARB,
                                       GL_PROGRAM_PARAMETERS_ARB, GL_PROGRAM_ATTRIBS_ARB, GL_PROGRAM_LENGTH_ARB};
    uint16_t* const fields[5] = {&program.instructions, &program.temporaries, &program.parameters,
                                 &program.attributes, &program.length};
    // These queries take a target, not a name: they read the program bound at that moment, so the
    // unbinding has to come after the loop.
    for (int i = 0; i < 5; ++i) {
        GLint value = 0;
        glDriver.glGetProgramivARB(GL_VERTEX_PROGRAM_ARB, kQueries[i], &value);
        *fields[i] = uint16_t(value);
    }
    glDriver.glBindProgramARB(GL_VERTEX_PROGRAM_ARB, 0);
    return true;
}

// kFailedProgram is a marker and not an OpenGL name, so it is accepted but never passed to the
// driver. Only 0, meaning no program, answers false.
bool GFXDevice::DestroyVertexProgram_GL(uint32_t handle) {
    if (handle == 0) return false;
    if (handle != kFailedProgram && glDriver.glDeleteProgramsARB) {
        const GLuint name = handle;
        glDriver.glDeleteProgramsARB(1, &name);
    }
    return true;
}

// True means that this call added a new cache entry. False covers a key that is already cached as
// well as a failure, so the result alone does not tell whether a program exists for the key.
bool GFXDevice::CreateVertexProgram_GL(uint32_t key) {
    if (!caps.vertexPrograms) return false;
    // A failed key is answered at once: it would otherwise be generated,
    // compiled and logged again on every pass that uses it.
    if (vertexPrograms.GetValue(key) || failedVertexPrograms.GetValue(key)) return false;
    // The text buffer is allocated at the first use and kept for later keys. A failed allocation
    // does not mark the key as failed, so the next request tries again.
    if (!vertexProgramText) {
        vertexProgramText.reset(new (std::nothrow) char[kVertexProgramTextSize]);
        if (!vertexProgramText) {
            Log::ErrorF(Log::kNone, "Not enougth memory to allocate %u bytes", kVertexProgramTextSize);
            return false;
        }
    }

    const int32_t units = caps.maxTextureUnits;
    const int32_t locals = caps.vpMaxLocalParameters;
    if ((key & GFXVertexProgramKey::kWeightsMask) && GFXVertexProgram_GetBoneCount(key, units, locals) == 0) {
        Log::WarningF(Log::kDebug, "Vertex program %#.8x skins with no room for a palette (%d parameters)", key,
                      locals);
        failedVertexPrograms.Add(key, 1);
        return false;
    }
    GFXProgramText text(vertexProgramText.get(), kVertexProgramTextSize);
    uint32_t bones = 0;
    if (!GFXVertexProgram_Generate(key, units, locals, text, bones)) {
        Log::WarningF(Log::kDebug, "Vertex program %#.8x does not fit its text buffer", key);
        failedVertexPrograms.Add(key, 1);
        return false;
    }
    VertexProgram program;
    std::memset(&program, 0, sizeof(program));
    if (!CompileVertexProgram_GL(program, text.GetText())) {
        failedVertexPrograms.Add(key, 1);
        return false;
    }
    // The compile step fills the five queried counts but not the bone count, which only the
    // generator knows.
    program.bones = uint16_t(bones);
    Log::MessageF(Log::kRendering, "Created vertex program %d : %#.8x (Ins:%d, Par:%d, Tmp:%d, Mat:%d)",
                  int(program.handle), key, program.instructions, program.parameters, program.temporaries,
                  int(bones));
    Memory::AddDeviceAlloc(kMemTagShaders, program.length);
    if (!vertexPrograms.Add(key, program)) {
        // Out of memory for the cache entry: the program could never be found.
        Memory::RemoveDeviceAlloc(kMemTagShaders, program.length);
        DestroyVertexProgram_GL(program.handle);
        // The key is not put among the failed ones: a later request generates and compiles it
        // again.
        return false;
    }
    return true;
}

// The handle of a slot has three states: 0 is not tried yet, kFailedProgram is tried and refused,
// anything else is a live program. Unlike the keyed programs, one that already exists answers
// true. The slot must be a valid index, as it is used unchecked.
bool GFXDevice::CreateFixedVertexProgram_GL(uint32_t slot) {
    if (!caps.vertexPrograms) return false;
    VertexProgram& program = fixedVertexPrograms[slot];
    if (program.handle == kFailedProgram) return false;
    if (program.handle != 0) return true;
    if (!CompileVertexProgram_GL(program, GFXFixedVertexProgram_GetText(slot))) {
        // The compile leaves 0 here, which would read as not tried; the marker stops later calls
        // from compiling the same text again.
        program.handle = kFailedProgram;
        return false;
    }
    Log::MessageF(Log::kRendering, "Created vertex program : %s", GFXFixedVertexProgram_GetName(slot));
    Memory::AddDeviceAlloc(kMemTagShaders, program.length);
    return true;
}

}  // namespace EngineCore
}  // namespace Tarvex
