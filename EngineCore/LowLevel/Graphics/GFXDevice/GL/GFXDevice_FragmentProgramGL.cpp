// The OpenGL bodies of the fragment program operations: compiling ARB
// fragment program texts, the generated per-material programs and the fixed
// effect, shadow and ocean programs.
#include <cstring>

#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceDriverGL.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceProgramGL.h"
#include "EngineCore/LowLevel/Graphics/GFXFragmentProgramGenerator.h"

namespace Tarvex {
namespace EngineCore {

// Turns fragment program texts into OpenGL programs and keeps them in two places: a cache by key
// for generated programs and an array of slots for the fixed ones. Both creators write the text
// into a stack buffer, hand it to the shared compile step, then log the counts and book the
// program's length as device memory. Failures are remembered too, in a table of failed keys or as
// a marker in the slot's handle, so that later calls do not compile the same text again.
bool GFXDevice::CompileFragmentProgram_GL(FragmentProgram& program, const char* text) {
    if (!glDriver.glGenProgramsARB || !glDriver.glBindProgramARB || !glDriver.glProgramStringARB ||
        !glDriver.glGetProgramivARB || !glDriver.glDeleteProgramsARB || !text)
        return false;
    GLuint name = 0;
    bool underNativeLimits = false;
    const bool compiled = CompileProgramARB_GL(GL_FRAGMENT_PROGRAM_ARB, text, Log::kRendering, "Fragment",
                                               "Fragment Program under native limits", name, underNativeLimits);
    // Stored before the outcome is known. On failure the name is deleted below while the handle
    // still holds it, so callers must discard or overwrite the handle.
    program.handle = name;
    // A program that compiles but exceeds the native limits is treated as a failure.
    if (compiled && underNativeLimits) {
        static const GLenum kQueries[7] = {GL_PROGRAM_ALU_INSTRUCTIONS_ARB, GL_PROGRAM_TEX_INSTRUCTIONS_ARB,
                                           GL_PROGRAM_TEX_INDIRECTIONS_ARB, GL_PROGRAM_TEMPORARIES_ARB,
                                           GL_PROGRAM_PARAMETERS_ARB,       GL_PROGRAM_ATTRIBS_ARB,
                                           GL_PROGRAM_LENGTH_ARB};
        // Paired by position with kQueries: a change to one array needs the same change in the
        // other.
        uint16_t* const fields[7] = {&program.aluInstructions, &program.texInstructions, &program.texIndirections,
                                     &program.temporaries,     &program.parameters,      &program.attributes,
                                     &program.length};
        for (int i = 0; i < 7; ++i) {
            GLint value = 0;
            // The query answers for the program bound to the target, so the new program must still
            // be bound here.
            glDriver.glGetProgramivARB(GL_FRAGMENT_PROGRAM_ARB, kQueries[i], &value);
            *fields[i] = uint16_t(value);
        }
        return true;
    }
    glDriver.glBindProgramARB(GL_FRAGMENT_PROGRAM_ARB, 0);
    glDriver.glDeleteProgramsARB(1, &name);
    return false;
}

// True means that a new program was compiled and cached by this call. False also covers a key that
// is already cached, so it does not by itself signal an error.
bool GFXDevice::CreateFragmentProgram_GL(uint32_t key) {
    if (!caps.fragmentPrograms) return false;
    // A cached or failed key is answered without generating anything: a failed
    // key would otherwise be compiled and logged again on every draw.
    if (fragmentPrograms.GetValue(key) || failedFragmentPrograms.GetValue(key)) return false;

    char buffer[kFragmentProgramTextSize];
    GFXProgramText text(buffer, sizeof(buffer));
    FragmentProgram program;
    std::memset(&program, 0, sizeof(program));
    if (!GFXFragmentProgram_Generate(key, text)) {
        Log::WarningF(Log::kRendering, "Fragment program %#.8x does not fit its text buffer", key);
        failedFragmentPrograms.Add(key, 1);
        return false;
    }
    if (!CompileFragmentProgram_GL(program, text.GetText())) {
        failedFragmentPrograms.Add(key, 1);
        return false;
    }
    Log::MessageF(Log::kRendering,
                  "Created fragment program : %#.8x (ALUIns:%d, TEXIns:%d, TEXInd:%d, Par:%d, Att:%d, Tmp:%d)", key,
                  program.aluInstructions, program.texInstructions, program.texIndirections, program.parameters,
                  program.attributes, program.temporaries);
    // Booked before the cache insertion, so the failure branch has to take the same length back.
    Memory::AddDeviceAlloc(kMemTagShaders, program.length);
    if (!fragmentPrograms.Add(key, program)) {
        // Out of memory for the cache entry: the program could never be found.
        Memory::RemoveDeviceAlloc(kMemTagShaders, program.length);
        // The key is not put in the failed table here, so a later call may try it again.
        DestroyFragmentProgram_GL(program.handle);
        return false;
    }
    return true;
}

// Deletes the OpenGL name only; the booked memory is left to the caller. Zero and the failure
// marker are not names of programs and are passed over, and the answer is true in either case.
bool GFXDevice::DestroyFragmentProgram_GL(uint32_t handle) {
    if (handle != 0 && handle != kFailedProgram && glDriver.glDeleteProgramsARB) {
        const GLuint name = handle;
        glDriver.glDeleteProgramsARB(1, &name);
    }
    return true;
}

// Fills the slots from first to last, both included, and stops at the first failure. Slots
// finished earlier keep their programs, and a repeated call skips them.
bool GFXDevice::CreateFixedFragmentPrograms_GL(uint32_t first, uint32_t last) {
    for (uint32_t slot = first; slot <= last; ++slot) {
        FragmentProgram& program = fixedFragmentPrograms[slot];
        // A slot that failed once is not retried; the whole range answers false from then on.
        if (program.handle == kFailedProgram) return false;
        if (program.handle != 0) continue;
        char buffer[kFixedFragmentProgramTextSize];
        GFXProgramText text(buffer, sizeof(buffer));
        if (!GFXFixedFragmentProgram_Write(slot, text) || !CompileFragmentProgram_GL(program, text.GetText())) {
            // Replaces the handle of the deleted program, which the next call would otherwise take
            // for a finished slot.
            program.handle = kFailedProgram;
            return false;
        }
        Log::MessageF(Log::kRendering,
                      "Created fragment program : %s (ALUIns:%d, TEXIns:%d, TEXInd:%d, Par:%d, Att:%d, Tmp:%d)",
                      GFXFixedFragmentProgram_GetName(slot), program.aluInstructions, program.texInstructions,
                      program.texIndirections, program.parameters, program.attributes, program.temporaries);
        Memory::AddDeviceAlloc(kMemTagShaders, program.length);
    }
    return true;
}

}  // namespace EngineCore
}  // namespace Tarvex
