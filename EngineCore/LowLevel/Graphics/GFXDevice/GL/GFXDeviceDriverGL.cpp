/*
 * Fills the process-wide table of OpenGL entry points by name and answers questions about
 * extensions. The header's X-macro lists drive both fill steps, so the table's fields and the
 * lookups that fill them come from the same lists. The core step has to run first, because the
 * extension step and the extension queries read the driver's extension string through the core
 * glGetString entry.
 */
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceDriverGL.h"

#include <cstring>

#include "EngineCore/LowLevel/Core/Log.h"
#include "Platform/GL/GLContext.h"

namespace Tarvex {
namespace EngineCore {

GFXDeviceDriverGL glDriver = {};

namespace {

constexpr const char* kDriverDashLine = "--------------------------------------------";

GLProcLookup LookupOrDefault(GLProcLookup lookup) {
    return lookup ? lookup : &Platform::GLContext::GetProcAddress;
}

template <typename T>
void Bind(T& entry, GLProcLookup lookup, const char* name) {
    // T is deduced from the table field, so the untyped lookup result takes that field's own
    // function pointer type.
    entry = reinterpret_cast<T>(lookup(name));
}

}  // namespace

bool GFXDeviceDriverGL_InitCore(bool, GLProcLookup lookup) {
    lookup = LookupOrDefault(lookup);
    bool complete = true;
// A missing entry does not stop the pass, so one run warns about each gap and leaves those fields
// null.
#define TVX_GL_BIND_CORE(name)                                                              \
    Bind(glDriver.name, lookup, #name);                                                     \
    if (!glDriver.name) {                                                                   \
        Log::WarningF(Log::kRendering, "GL core entry point missing : %s", #name);          \
        complete = false;                                                                   \
    }
    TVX_GL_CORE_ENTRIES(TVX_GL_BIND_CORE)
#undef TVX_GL_BIND_CORE
    return complete;
}

bool GFXDeviceDriverGL_InitExtensions(bool, GLProcLookup lookup) {
    lookup = LookupOrDefault(lookup);
// Clearing comes before the glGetString test, so even the early return leaves no pointers from a
// previous fill.
#define TVX_GL_CLEAR_ENTRY(name, type) glDriver.name = nullptr;
#define TVX_GL_CLEAR_GROUP(ext, logged, list) list(TVX_GL_CLEAR_ENTRY)
    TVX_GL_EXTENSION_GROUPS(TVX_GL_CLEAR_GROUP)
#undef TVX_GL_CLEAR_GROUP
#undef TVX_GL_CLEAR_ENTRY
    if (!glDriver.glGetString) return true;
    Log::Message(Log::kRendering, kDriverDashLine);
    const char* extensions = reinterpret_cast<const char*>(glDriver.glGetString(GL_EXTENSIONS));
#define TVX_GL_BIND_EXT(name, type) Bind(glDriver.name, lookup, #name);
#define TVX_GL_BIND_GROUP(ext, logged, list)                                                 \
    if (GLExtensionListContains(extensions, ext)) {                                          \
        if (logged) Log::Message(Log::kRendering, "Binding GL functions for extension : " ext); \
        list(TVX_GL_BIND_EXT)                                                                \
    }
    TVX_GL_EXTENSION_GROUPS(TVX_GL_BIND_GROUP)
#undef TVX_GL_BIND_GROUP
#undef TVX_GL_BIND_EXT
    return true;
}

bool GLExtensionListContains(const char* extensions, const char* name) {
    if (!extensions || !name || !*name) return false;
    const size_t length = std::strlen(name);
    // Searching GL_ARB_shadow in "GL_ARB_shadow_ambient GL_ARB_shadow" first hits offset 0, where
    // p[13] is '_', so the scan resumes at 13 and accepts the hit at 22.
    for (const char* p = extensions; (p = std::strstr(p, name)) != nullptr; p += length) {
        // The start test comes first so that p[-1] is not read before the string.
        const bool startsWord = p == extensions || p[-1] == ' ';
        const bool endsWord = p[length] == ' ' || p[length] == '\0';
        if (startsWord && endsWord) return true;
    }
    return false;
}

bool QueryGLExtension(const char* name) {
    const char* extensions =
        glDriver.glGetString ? reinterpret_cast<const char*>(glDriver.glGetString(GL_EXTENSIONS)) : nullptr;
    if (GLExtensionListContains(extensions, name)) {
        Log::MessageF(Log::kDebug, "GL Extension Found : %s", name);
        return true;
    }
    // A null name also ends up here, and must not reach %s.
    Log::FileOnlyWarningF(Log::kDebug, "GL Extension Not Found : %s", name ? name : "");
    return false;
}

bool QueryWGLExtension(const char* name, void*) {
    Log::FileOnlyWarningF(Log::kDebug, "WGL Extension Not Found : %s", name ? name : "");
    return false;
}

void glRealCheckError() {
    if (!glDriver.glGetError) return;
    const GLenum code = glDriver.glGetError();
    // GL_INVALID_ENUM, 0x500, prints as 0x00000500.
    if (code != 0) Log::WarningF(Log::kRendering, "OpenGL error : %#.8x", unsigned(code));
}

}  // namespace EngineCore
}  // namespace Tarvex
