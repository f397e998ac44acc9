// The compile step shared by the OpenGL vertex and fragment program
// operations: loading an ARB program text into a new program object.
#pragma once

#include <cstdint>
#include <cstring>

#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceDriverGL.h"

namespace Tarvex {
namespace EngineCore {

// Generates a program object (its name in `name`), binds it to `target` and
// loads `text` into it. When the driver reports an error position, logs
// "<kind> Program Compilation error (...)" in `category` and returns false,
// the program still bound and left for the caller to delete. Otherwise logs
// `overLimitsWarning` when the program is over the native limits, sets
// `underNativeLimits` and returns true, the program still bound.
inline bool CompileProgramARB_GL(GLenum target, const char* text, int32_t category, const char* kind,
                                 const char* overLimitsWarning, GLuint& name, bool& underNativeLimits) {
    glDriver.glGenProgramsARB(1, &name);
    glDriver.glBindProgramARB(target, name);
    glDriver.glProgramStringARB(target, GL_PROGRAM_FORMAT_ASCII_ARB, GLsizei(std::strlen(text)), text);

    GLint errorPosition = -1;
    GLint native = -1;
    glDriver.glGetIntegerv(GL_PROGRAM_ERROR_POSITION_ARB, &errorPosition);
    glDriver.glGetProgramivARB(target, GL_PROGRAM_UNDER_NATIVE_LIMITS_ARB, &native);
    if (errorPosition != -1) {
        const char* error = reinterpret_cast<const char*>(glDriver.glGetString(GL_PROGRAM_ERROR_STRING_ARB));
        Log::WarningF(category, "%s Program Compilation error (%#.8x) : \"%s\" (line %d)", kind, name,
                      error ? error : "", int(errorPosition));
        return false;
    }
    underNativeLimits = native == 1;
    if (!underNativeLimits) Log::Warning(category, overLimitsWarning);
    return true;
}

}  // namespace EngineCore
}  // namespace Tarvex
