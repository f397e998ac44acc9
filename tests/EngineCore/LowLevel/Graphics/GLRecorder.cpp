/*
 * Stands in for an OpenGL driver, keeping a script of answers, a list of recorded calls and a
 * table from entry name to function as state shared by the whole file. BuildEntries first gives
 * each entry a generic recorder, then replaces those that pass float vectors, answer queries or
 * handle object names. Install resets the script and lets the engine fill its own table through
 * Lookup, so later engine calls land in these functions. They first append a GLCall, and the
 * scripted ones then answer from the script. Nothing is locked, and Install has to run before
 * Lookup can find an entry.
 */
#include "EngineCore/LowLevel/Graphics/GLRecorder.h"

#include <cstring>
#include <type_traits>

namespace TarvexTest {

using Tarvex::EngineCore::GFXDeviceDriverGL;
using Tarvex::EngineCore::glDriver;

namespace {

GLScript gScript;
std::vector<GLCall> gCalls;
// Kept outside GLScript, so it outranks the script: while it is set, a GL_EXTENSIONS string added
// through Script() is still answered with null. Only Install changes it.
bool gNullExtensions = false;
// Filled once and then reused by later Install calls, as the function addresses do not change
// between tests.
std::map<std::string, void*> gEntries;

// Turns any scalar or pointer argument into a number. A pointer is recorded as its address, so a
// buffer offset passed as a pointer comes out as the offset itself: (void*)12 is recorded as 12.
template <typename T>
double ToArg(T value) {
    // Has to be decided at compile time, because a direct conversion from a pointer to double does
    // not compile.
    if constexpr (std::is_pointer_v<T>)
        return double(reinterpret_cast<uintptr_t>(value));
    else
        return double(value);
}

// A null vector adds nothing, so such a call is recorded with its scalar arguments alone.
// Otherwise count values are read, whatever the pname: the callers that pass 4 need four readable
// floats even where GL itself would use one.
void AppendFloats(std::vector<double>& args, const GLfloat* values, int count) {
    if (!values) return;
    for (int i = 0; i < count; ++i) args.push_back(values[i]);
}

// The generic recorder: one static function per entry, named at install time.
template <auto Member>
struct Rec;
// Matches a pointer to a data member that is itself a function pointer, and takes the return and
// argument types from it. Call therefore has the signature of the entry it stands in for, apart
// from any calling convention.
template <typename R, typename... A, R (*GFXDeviceDriverGL::*Member)(A...)>
struct Rec<Member> {
    // A member pointer cannot yield its own spelling, so BuildEntries sets this before the entry
    // is used; until then calls would be recorded under an empty name.
    static inline const char* name = "";
    static R Call(A... args) {
        gCalls.push_back(GLCall(name, {ToArg(args)...}));
        // Entries that return something answer a zero value: 0, false or null. One that needs a
        // real answer has to get a function of its own in BuildEntries.
        if constexpr (!std::is_void_v<R>) return R();
    }
};

// Entries that pass float vectors: the vector's values follow the arguments.
void RecLoadMatrixf(const GLfloat* m) {
    gCalls.push_back(GLCall("glLoadMatrixf"));
    AppendFloats(gCalls.back().args, m, 16);
}
void RecMultMatrixf(const GLfloat* m) {
    gCalls.push_back(GLCall("glMultMatrixf"));
    AppendFloats(gCalls.back().args, m, 16);
}
void RecLightfv(GLenum light, GLenum pname, const GLfloat* v) {
    gCalls.push_back(GLCall("glLightfv", {double(light), double(pname)}));
    AppendFloats(gCalls.back().args, v, 4);
}
void RecLightModelfv(GLenum pname, const GLfloat* v) {
    gCalls.push_back(GLCall("glLightModelfv", {double(pname)}));
    AppendFloats(gCalls.back().args, v, 4);
}
void RecMaterialfv(GLenum face, GLenum pname, const GLfloat* v) {
    gCalls.push_back(GLCall("glMaterialfv", {double(face), double(pname)}));
    AppendFloats(gCalls.back().args, v, 4);
}
void RecFogfv(GLenum pname, const GLfloat* v) {
    gCalls.push_back(GLCall("glFogfv", {double(pname)}));
    AppendFloats(gCalls.back().args, v, 4);
}
void RecTexEnvfv(GLenum target, GLenum pname, const GLfloat* v) {
    gCalls.push_back(GLCall("glTexEnvfv", {double(target), double(pname)}));
    AppendFloats(gCalls.back().args, v, 4);
}
void RecTexGenfv(GLenum coord, GLenum pname, const GLfloat* v) {
    gCalls.push_back(GLCall("glTexGenfv", {double(coord), double(pname)}));
    AppendFloats(gCalls.back().args, v, 4);
}
void RecProgramLocalParameter4fvARB(GLenum target, GLuint index, const GLfloat* v) {
    gCalls.push_back(GLCall("glProgramLocalParameter4fvARB", {double(target), double(index)}));
    AppendFloats(gCalls.back().args, v, 4);
}
void RecProgramLocalParameters4fvEXT(GLenum target, GLuint index, GLsizei count, const GLfloat* v) {
    gCalls.push_back(GLCall("glProgramLocalParameters4fvEXT", {double(target), double(index), double(count)}));
    // The recorded length depends on count: for count 3 there are 3 scalars followed by 12 floats,
    // 15 arguments in all.
    AppendFloats(gCalls.back().args, v, 4 * count);
}

// Scripted queries.
const GLubyte* FakeGetString(GLenum name) {
    gCalls.push_back(GLCall("glGetString", {double(name)}));
    if (name == GL_EXTENSIONS && gNullExtensions) return nullptr;
    auto it = gScript.strings.find(name);
    // The pointer leads into the script's own string, so it holds only until that string is
    // changed or Install resets the script.
    return it == gScript.strings.end() ? nullptr : reinterpret_cast<const GLubyte*>(it->second.c_str());
}
// Writes a single value, also for names where GL returns several; a name that is not scripted
// answers 0.
void FakeGetIntegerv(GLenum name, GLint* out) {
    gCalls.push_back(GLCall("glGetIntegerv", {double(name)}));
    auto it = gScript.integers.find(name);
    *out = it == gScript.integers.end() ? 0 : it->second;
}
void FakeGetFloatv(GLenum name, GLfloat* out) {
    gCalls.push_back(GLCall("glGetFloatv", {double(name)}));
    auto it = gScript.floats.find(name);
    if (it == gScript.floats.end()) {
        out[0] = 0.0f;
        return;
    }
    // Copies as many values as the script lists, so the caller's array must be at least that long.
    for (size_t i = 0; i < it->second.size(); ++i) out[i] = it->second[i];
}
void FakeGetProgramivARB(GLenum target, GLenum name, GLint* out) {
    gCalls.push_back(GLCall("glGetProgramivARB", {double(target), double(name)}));
    auto it = gScript.programLimits.find({target, name});
    *out = it == gScript.programLimits.end() ? 0 : it->second;
}
void FakeGetQueryivARB(GLenum target, GLenum name, GLint* out) {
    gCalls.push_back(GLCall("glGetQueryivARB", {double(target), double(name)}));
    *out = gScript.queryCounterBits;
}

// Object names: generated from the script's counter; deletions record the name.
void FakeGenBuffersARB(GLsizei n, GLuint* out) {
    gCalls.push_back(GLCall("glGenBuffersARB", {double(n)}));
    // The counter is shared with textures, queries and frame buffers, so names are unique across
    // these kinds: from 1, two textures get 1 and 2 and the next buffer gets 3. At 0 it stays at
    // 0, which plays a driver that hands out no names.
    for (GLsizei i = 0; i < n; ++i) out[i] = gScript.nextName ? gScript.nextName++ : 0;
}
void FakeGenTextures(GLsizei n, GLuint* out) {
    gCalls.push_back(GLCall("glGenTextures", {double(n)}));
    for (GLsizei i = 0; i < n; ++i) out[i] = gScript.nextName ? gScript.nextName++ : 0;
}
void FakeDeleteTextures(GLsizei n, const GLuint* names) {
    gCalls.push_back(GLCall("glDeleteTextures", {double(n)}));
    // The deleted names follow the count, so a test can tell which objects went: deleting 5 and 6
    // records 2, 5, 6.
    for (GLsizei i = 0; i < n; ++i) gCalls.back().args.push_back(names[i]);
}
void FakeDeleteBuffersARB(GLsizei n, const GLuint* names) {
    gCalls.push_back(GLCall("glDeleteBuffersARB", {double(n)}));
    for (GLsizei i = 0; i < n; ++i) gCalls.back().args.push_back(names[i]);
}
void FakeGetBufferParameterivARB(GLenum target, GLenum name, GLint* out) {
    gCalls.push_back(GLCall("glGetBufferParameterivARB", {double(target), double(name)}));
    auto it = gScript.bufferParameters.find(name);
    *out = it == gScript.bufferParameters.end() ? 0 : it->second;
}
void FakeGenQueriesARB(GLsizei n, GLuint* out) {
    gCalls.push_back(GLCall("glGenQueriesARB", {double(n)}));
    for (GLsizei i = 0; i < n; ++i) {
        // Read before the decrement, so the last permitted name is still handed out. With
        // queryNamesLeft 2 and nextName 1, asking for three gives 1, 2 and 0. A negative limit is
        // never decremented and so never runs out.
        const bool left = gScript.queryNamesLeft != 0;
        if (gScript.queryNamesLeft > 0) --gScript.queryNamesLeft;
        out[i] = left && gScript.nextName ? gScript.nextName++ : 0;
    }
}
void FakeDeleteQueriesARB(GLsizei n, const GLuint* names) {
    gCalls.push_back(GLCall("glDeleteQueriesARB", {double(n)}));
    for (GLsizei i = 0; i < n; ++i) gCalls.back().args.push_back(names[i]);
}
void FakeGetQueryObjectuivARB(GLuint query, GLenum name, GLuint* out) {
    gCalls.push_back(GLCall("glGetQueryObjectuivARB", {double(query), double(name)}));
    const auto own = gScript.queryResults.find(query);
    // Any other name is taken as a request for the result, which is answered at once even for a
    // query listed as not ready. Availability needs both the global switch and the query's absence
    // from queriesNotReady.
    if (name == GL_QUERY_RESULT_AVAILABLE_ARB)
        *out = GLuint(gScript.queryAvailable && !gScript.queriesNotReady.count(query));
    else
        *out = own != gScript.queryResults.end() ? own->second : gScript.queryResult;
}

void FakeGenFramebuffersEXT(GLsizei n, GLuint* out) {
    gCalls.push_back(GLCall("glGenFramebuffersEXT", {double(n)}));
    // A scripted failure status also yields names, so that the engine can get as far as the
    // completeness check and meet that status there.
    const bool names = gScript.framebuffers || gScript.framebufferStatus != 0;
    for (GLsizei i = 0; i < n; ++i) out[i] = names && gScript.nextName ? gScript.nextName++ : 0;
}
GLenum FakeCheckFramebufferStatusEXT(GLenum target) {
    gCalls.push_back(GLCall("glCheckFramebufferStatusEXT", {double(target)}));
    return gScript.framebuffers ? GLenum(GL_FRAMEBUFFER_COMPLETE_EXT) : gScript.framebufferStatus;
}

GLenum FakeGetError() {
    gCalls.push_back(GLCall("glGetError"));
    // The error is not cleared by reading it, unlike in GL, so a loop that reads until GL_NO_ERROR
    // would not end while one is scripted.
    return gScript.error;
}

// Order matters: the macros enter a generic recorder under every listed name, and the assignments
// after them overwrite some of the same keys. Run the other way round, the generic versions would
// win and the float values and scripted answers would be lost.
void BuildEntries() {
    gEntries.clear();
// Sets the recorded name and the table key from the same token, so CallsNamed finds a call under
// the name the engine looked up.
#define TVX_REC_CORE(n)                                                 \
    Rec<&GFXDeviceDriverGL::n>::name = #n;                              \
    gEntries[#n] = reinterpret_cast<void*>(&Rec<&GFXDeviceDriverGL::n>::Call);
// The type is dropped because Rec deduces the signature from the member itself.
#define TVX_REC_EXT(n, type) TVX_REC_CORE(n)
#define TVX_REC_GROUP(ext, logged, list) list(TVX_REC_EXT)
    TVX_GL_CORE_ENTRIES(TVX_REC_CORE)
    TVX_GL_EXTENSION_GROUPS(TVX_REC_GROUP)
#undef TVX_REC_GROUP
#undef TVX_REC_EXT
#undef TVX_REC_CORE
    gEntries["glLoadMatrixf"] = reinterpret_cast<void*>(&RecLoadMatrixf);
    // These functions record a name written out by hand, which has to equal the key here for
    // CallsNamed to find the calls.
    gEntries["glMultMatrixf"] = reinterpret_cast<void*>(&RecMultMatrixf);
    gEntries["glLightfv"] = reinterpret_cast<void*>(&RecLightfv);
    gEntries["glLightModelfv"] = reinterpret_cast<void*>(&RecLightModelfv);
    gEntries["glMaterialfv"] = reinterpret_cast<void*>(&RecMaterialfv);
    gEntries["glFogfv"] = reinterpret_cast<void*>(&RecFogfv);
    gEntries["glTexEnvfv"] = reinterpret_cast<void*>(&RecTexEnvfv);
    gEntries["glTexGenfv"] = reinterpret_cast<void*>(&RecTexGenfv);
    gEntries["glProgramLocalParameter4fvARB"] = reinterpret_cast<void*>(&RecProgramLocalParameter4fvARB);
    gEntries["glProgramLocalParameters4fvEXT"] = reinterpret_cast<void*>(&RecProgramLocalParameters4fvEXT);
    gEntries["glGetString"] = reinterpret_cast<void*>(&FakeGetString);
    gEntries["glGetIntegerv"] = reinterpret_cast<void*>(&FakeGetIntegerv);
    gEntries["glGetFloatv"] = reinterpret_cast<void*>(&FakeGetFloatv);
    gEntries["glGetProgramivARB"] = reinterpret_cast<void*>(&FakeGetProgramivARB);
    gEntries["glGetQueryivARB"] = reinterpret_cast<void*>(&FakeGetQueryivARB);
    gEntries["glGetError"] = reinterpret_cast<void*>(&FakeGetError);
    gEntries["glGenFramebuffersEXT"] = reinterpret_cast<void*>(&FakeGenFramebuffersEXT);
    gEntries["glCheckFramebufferStatusEXT"] = reinterpret_cast<void*>(&FakeCheckFramebufferStatusEXT);
    gEntries["glGenTextures"] = reinterpret_cast<void*>(&FakeGenTextures);
    gEntries["glDeleteTextures"] = reinterpret_cast<void*>(&FakeDeleteTextures);
    gEntries["glGenBuffersARB"] = reinterpret_cast<void*>(&FakeGenBuffersARB);
    gEntries["glDeleteBuffersARB"] = reinterpret_cast<void*>(&FakeDeleteBuffersARB);
    gEntries["glGetBufferParameterivARB"] = reinterpret_cast<void*>(&FakeGetBufferParameterivARB);
    gEntries["glGenQueriesARB"] = reinterpret_cast<void*>(&FakeGenQueriesARB);
    gEntries["glDeleteQueriesARB"] = reinterpret_cast<void*>(&FakeDeleteQueriesARB);
    gEntries["glGetQueryObjectuivARB"] = reinterpret_cast<void*>(&FakeGetQueryObjectuivARB);
}

}  // namespace

// Gives failure messages a readable call. Numbers use the stream's default precision of six
// digits, so 1234567 shows as 1.23457e+06 although the comparison uses the full value.
std::ostream& operator<<(std::ostream& out, const GLCall& call) {
    out << call.name << "(";
    for (size_t i = 0; i < call.args.size(); ++i) out << (i ? ", " : "") << call.args[i];
    return out << ")";
}

void* GLRecorder::Lookup(const char* name) {
    auto it = gEntries.find(name);
    return it == gEntries.end() ? nullptr : it->second;
}

void GLRecorder::Install(const char* vendor, const char* version, const char* extensions) {
    if (gEntries.empty()) BuildEntries();
    // Done before the engine fills its table, because the extension groups are chosen from the
    // scripted strings. The reset also means that a null version or extensions argument simply
    // leaves its key out.
    gScript = GLScript();
    // A null pointer must not reach std::string, so an empty string stands in and the next line
    // erases it, which makes the query answer null rather than empty.
    gScript.strings[GL_VENDOR] = vendor ? vendor : "";
    if (!vendor) gScript.strings.erase(GL_VENDOR);
    gScript.strings[GL_RENDERER] = "Recording renderer";
    if (version) gScript.strings[GL_VERSION] = version;
    gNullExtensions = extensions == nullptr;
    if (extensions) gScript.strings[GL_EXTENSIONS] = extensions;
    Tarvex::EngineCore::GFXDeviceDriverGL_InitCore(false, &GLRecorder::Lookup);
    RebindExtensions();
}

void GLRecorder::RebindExtensions() {
    Tarvex::EngineCore::GFXDeviceDriverGL_InitExtensions(false, &GLRecorder::Lookup);
    // Filling the table can itself make GL calls; dropping them lets a test start from an empty
    // list.
    gCalls.clear();
}

// Live reference: changed answers take effect at the next query, but a changed extension string
// reaches the table only after RebindExtensions.
GLScript& GLRecorder::Script() { return gScript; }

// The list itself, not a copy; a reference to one of its elements may dangle once another call is
// recorded.
std::vector<GLCall>& GLRecorder::Calls() { return gCalls; }

// Returns copies in the order of the calls, not of names, so they survive ClearCalls. A name
// listed twice would return its calls twice.
std::vector<GLCall> GLRecorder::CallsNamed(std::initializer_list<const char*> names) {
    std::vector<GLCall> out;
    for (const GLCall& c : gCalls)
        for (const char* n : names)
            if (c.name == n) out.push_back(c);
    return out;
}

const char* GLRecorder::FullExtensions() {
    // The pieces join into one string, so each but the last must end in a space; without it two
    // names would run together and neither would be found.
    return "GL_ARB_multitexture GL_ARB_texture_env_combine GL_ARB_texture_env_add GL_EXT_draw_range_elements "
           "GL_EXT_texture_edge_clamp GL_ARB_texture_border_clamp GL_ARB_texture_mirrored_repeat "
           "GL_ARB_texture_compression GL_EXT_texture_compression_s3tc GL_ARB_texture_cube_map "
           "GL_ARB_texture_rectangle GL_EXT_texture_lod_bias GL_ARB_pixel_buffer_object "
           "GL_ARB_vertex_buffer_object GL_ARB_vertex_program GL_ARB_fragment_program "
           "GL_EXT_gpu_program_parameters GL_ARB_depth_texture GL_ARB_shadow GL_ARB_fragment_program_shadow "
           "GL_SGIS_generate_mipmap GL_EXT_framebuffer_object GL_EXT_framebuffer_blit "
           "GL_EXT_texture_filter_anisotropic GL_ARB_occlusion_query GL_ARB_draw_buffers GL_ARB_multisample "
           "GL_EXT_bgra GL_ARB_texture_float GL_ARB_texture_env_crossbar";
}

}  // namespace TarvexTest
