// The offscreen llvmpipe fixture of the vertex program tests, with the full
// path forced, a seam on the program entries (counting loads and deletions,
// breaking texts that hold a marker, faking the native-limits answer) and a
// probe that runs one vertex through a bound vertex program into a 1x1 float
// target and reads back one of its outputs.
#pragma once

#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "EngineCore/LowLevel/Graphics/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceDriverGL.h"
#include "Platform/GL/GLContext.h"
#include "Support/LogLines.h"

namespace VertexProgramTesting {

using Tarvex::EngineCore::GFXDevice;
using Tarvex::EngineCore::glDriver;

// Tests call Probe with a vertex program, one vertex and the name of a fragment input, and get
// four floats back: the vertex is drawn as a point over the single pixel, a small program from
// Reader copies the input into the colour, and glReadPixels fetches it. SetUp swaps three entries
// of the shared glDriver table for wrappers that use the one object from TheSeam and forward to
// the saved pointers; TearDown puts the entries back. The probe's own programs are loaded and
// deleted through the saved pointers, so they never change the counters.
struct Seam {
    PFNGLPROGRAMSTRINGARBPROC realProgramString = nullptr;
    PFNGLDELETEPROGRAMSARBPROC realDeletePrograms = nullptr;
    PFNGLGETPROGRAMIVARBPROC realGetProgramiv = nullptr;
    int vertexLoads = 0;
    int deletions = 0;
    // Not owned: the text must outlive the loads it should break. Null breaks nothing.
    const char* breakMarker = nullptr;
    bool overNativeLimits = false;
};
// GL entries are plain function pointers with no room for a context argument, so the wrappers find
// their state here.
inline Seam& TheSeam() {
    static Seam seam;
    return seam;
}

inline void GLAPIENTRY SeamProgramString(GLenum target, GLenum format, GLsizei length, const void* text) {
    Seam& s = TheSeam();
    // GL passes a length and does not promise a terminating zero, so the copy goes by length.
    const std::string source(static_cast<const char*>(text), size_t(length));
    // Counted before the marker test, so a load that is then broken counts too; fragment programs
    // do not.
    if (target == GL_VERTEX_PROGRAM_ARB) ++s.vertexLoads;
    if (target == GL_VERTEX_PROGRAM_ARB && s.breakMarker && source.find(s.breakMarker) != std::string::npos) {
        // The header is valid and the instruction is not, so the real driver rejects the text and
        // sets its own error state. The size less 1 leaves out the terminating zero.
        static const char kBroken[] = "!!ARBvp1.0\nNOT_AN_INSTRUCTION r0;\nEND";
        s.realProgramString(target, format, GLsizei(sizeof(kBroken) - 1), kBroken);
        return;
    }
    s.realProgramString(target, format, length, text);
}
inline void GLAPIENTRY SeamDeletePrograms(GLsizei n, const GLuint* names) {
    // Counts names, not calls: one call with n = 3 adds 3.
    TheSeam().deletions += n;
    TheSeam().realDeletePrograms(n, names);
}
inline void GLAPIENTRY SeamGetProgramiv(GLenum target, GLenum name, GLint* value) {
    // The real query runs first and only the native-limits answer is then overwritten, so other
    // queries pass through unchanged.
    TheSeam().realGetProgramiv(target, name, value);
    if (name == GL_PROGRAM_UNDER_NATIVE_LIMITS_ARB && TheSeam().overNativeLimits) *value = 0;
}

// Immediate-mode entries the engine's table does not carry.
struct ImmediateEntries {
    PFNGLVERTEXATTRIB4FVARBPROC vertexAttrib = nullptr;
    PFNGLMULTITEXCOORD4FVARBPROC multiTexCoord = nullptr;
    void(GLAPIENTRY* normal)(const GLfloat*) = nullptr;
    void(GLAPIENTRY* color)(const GLfloat*) = nullptr;
    void(GLAPIENTRY* vertex)(const GLfloat*) = nullptr;
    PFNGLISPROGRAMARBPROC isProgram = nullptr;
};

// One vertex's inputs.
struct Vertex {
    // With w at 1 the translation part of a matrix takes effect; with w at 0 it would drop out.
    float position[4] = {0, 0, 0, 1};
    float normal[3] = {0, 0, 1};
    float texcoord[3][4] = {{0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}};
    float color[4] = {1, 1, 1, 1};
    float weights[4] = {0, 0, 0, 0};
    float indices[4] = {0, 0, 0, 0};
    float tangent[4] = {1, 0, 0, 1};
};

class VertexProgramFixture : public ::testing::Test {
protected:
    void SetUp() override {
        window = Tarvex::Platform::GLContext::CreateWindow("VertexProgramFixture", 64, 64,
                                                           Tarvex::Platform::GLContext::Attributes(), true);
        if (!window) GTEST_SKIP() << "no GL-capable SDL video driver here";
        glContext = Tarvex::Platform::GLContext::Create(window);
        ASSERT_NE(glContext, nullptr);
        ASSERT_TRUE(Tarvex::EngineCore::GFXDeviceDriverGL_InitCore(false));
        ASSERT_TRUE(Tarvex::EngineCore::GFXDeviceDriverGL_InitExtensions(false));
        // The variable belongs to the whole process, so TearDown unsets it to keep it from later
        // tests.
        setenv("TVQ_GL_FULL_PATH", "1", 1);
        device.SetDriver(GFXDevice::kDriverOpenGL);
        ASSERT_TRUE(device.DetectCaps(false));
        ASSERT_TRUE(device.GetCaps().vertexPrograms);
        Seam& s = TheSeam();
        // The real entries must be saved before the wrappers go in. Saved afterwards, each wrapper
        // would forward to itself without end.
        s = Seam();
        s.realProgramString = glDriver.glProgramStringARB;
        s.realDeletePrograms = glDriver.glDeleteProgramsARB;
        s.realGetProgramiv = glDriver.glGetProgramivARB;
        glDriver.glProgramStringARB = SeamProgramString;
        glDriver.glDeleteProgramsARB = SeamDeletePrograms;
        glDriver.glGetProgramivARB = SeamGetProgramiv;
        gl.vertexAttrib = reinterpret_cast<PFNGLVERTEXATTRIB4FVARBPROC>(SDL_GL_GetProcAddress("glVertexAttrib4fvARB"));
        gl.multiTexCoord =
            reinterpret_cast<PFNGLMULTITEXCOORD4FVARBPROC>(SDL_GL_GetProcAddress("glMultiTexCoord4fvARB"));
        gl.normal = reinterpret_cast<decltype(gl.normal)>(SDL_GL_GetProcAddress("glNormal3fv"));
        gl.color = reinterpret_cast<decltype(gl.color)>(SDL_GL_GetProcAddress("glColor4fv"));
        gl.vertex = reinterpret_cast<decltype(gl.vertex)>(SDL_GL_GetProcAddress("glVertex4fv"));
        gl.isProgram = reinterpret_cast<PFNGLISPROGRAMARBPROC>(SDL_GL_GetProcAddress("glIsProgramARB"));
        ASSERT_TRUE(gl.vertexAttrib && gl.multiTexCoord && gl.normal && gl.color && gl.vertex && gl.isProgram);
        log.Clear();
    }
    void TearDown() override {
        // This comes before the seam is reset, because ReleaseProbe deletes its readers through
        // realDeletePrograms, and before the context is destroyed, because it makes GL calls.
        if (glContext) {
            device.DestroyVertexPrograms();
            ReleaseProbe();
        }
        Seam& s = TheSeam();
        // TearDown also runs after a skipped or failed SetUp. A null pointer then means the
        // wrappers were not installed, and the table entry is left as it is.
        if (s.realProgramString) glDriver.glProgramStringARB = s.realProgramString;
        if (s.realDeletePrograms) glDriver.glDeleteProgramsARB = s.realDeletePrograms;
        if (s.realGetProgramiv) glDriver.glGetProgramivARB = s.realGetProgramiv;
        s = Seam();
        unsetenv("TVQ_GL_FULL_PATH");
        Tarvex::Platform::GLContext::Destroy(glContext);
        Tarvex::Platform::GLContext::DestroyWindow(window);
    }

    // Makes the float target and the read-out programs on first use.
    void MakeProbe() {
        // A nonzero framebuffer name doubles as the "already made" flag.
        if (framebuffer) return;
        glDriver.glGenTextures(1, &colorTexture);
        glDriver.glBindTexture(GL_TEXTURE_2D, colorTexture);
        // The default minifying filter wants mipmaps, and a texture with level 0 alone would be
        // incomplete under it.
        glDriver.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        // A float format keeps values below 0 and above 1, which a normalised one would clamp.
        glDriver.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F_ARB, 1, 1, 0, GL_RGBA, GL_FLOAT, nullptr);
        glDriver.glGenFramebuffersEXT(1, &framebuffer);
        glDriver.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, framebuffer);
        glDriver.glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, colorTexture,
                                           0);
        ASSERT_EQ(glDriver.glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT), GLenum(GL_FRAMEBUFFER_COMPLETE_EXT));
        glDriver.glBindTexture(GL_TEXTURE_2D, 0);
    }
    void ReleaseProbe() {
        for (auto& entry : readers) s_DeleteProgram(entry.second);
        readers.clear();
        if (framebuffer) {
            glDriver.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
            glDriver.glDeleteFramebuffersEXT(1, &framebuffer);
            glDriver.glDeleteTextures(1, &colorTexture);
            // Zero names let a later MakeProbe build the target again.
            framebuffer = colorTexture = 0;
        }
    }
    static void s_DeleteProgram(GLuint name) { TheSeam().realDeletePrograms(1, &name); }

    // A fragment program writing `source` ("fragment.texcoord[2]") as colour.
    GLuint Reader(const std::string& source) {
        // One program is kept per source text. A hit binds nothing, whereas a miss leaves the new
        // program bound, so Probe binds the result itself.
        for (auto& entry : readers)
            if (entry.first == source) return entry.second;
        const std::string text = "!!ARBfp1.0\nMOV result.color, " + source + ";\nEND";
        GLuint name = 0;
        glDriver.glGenProgramsARB(1, &name);
        glDriver.glBindProgramARB(GL_FRAGMENT_PROGRAM_ARB, name);
        TheSeam().realProgramString(GL_FRAGMENT_PROGRAM_ARB, GL_PROGRAM_FORMAT_ASCII_ARB, GLsizei(text.size()),
                                    text.c_str());
        readers.emplace_back(source, name);
        return name;
    }

    // Runs `v` through vertex program `program` (its local parameters and the
    // GL state already set) and reads `source` back.
    std::vector<float> Probe(GLuint program, const Vertex& v, const std::string& source) {
        MakeProbe();
        glDriver.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, framebuffer);
        glDriver.glViewport(0, 0, 1, 1);
        glDriver.glDisable(GL_DEPTH_TEST);
        glDriver.glDisable(GL_CULL_FACE);
        glDriver.glDisable(GL_BLEND);
        // The viewport maps x from -1..1 to 0..1, and a point 4 wide reaches 2 to each side, so a
        // vertex anywhere inside the clip volume covers the pixel centre at 0.5.
        glDriver.glPointSize(4.0f);
        // If the point is clipped away, the result reads -7 in all four channels instead of a
        // plausible 0.
        glDriver.glClearColor(-7, -7, -7, -7);
        glDriver.glClear(GL_COLOR_BUFFER_BIT);
        glDriver.glEnable(GL_VERTEX_PROGRAM_ARB);
        glDriver.glBindProgramARB(GL_VERTEX_PROGRAM_ARB, program);
        glDriver.glEnable(GL_FRAGMENT_PROGRAM_ARB);
        // Reader may create and load a program, which GL forbids between glBegin and glEnd, so it
        // has to run before them.
        glDriver.glBindProgramARB(GL_FRAGMENT_PROGRAM_ARB, Reader(source));
        glDriver.glBegin(GL_POINTS);
        gl.normal(v.normal);
        for (int i = 0; i < 3; ++i) gl.multiTexCoord(GL_TEXTURE0_ARB + i, v.texcoord[i]);
        gl.color(v.color);
        // The program under test must read weights, indices and tangent from generic attributes 1,
        // 5 and 6. Attributes 2, 3 and 8 to 10 may share storage with the normal, colour and
        // texcoords set above.
        gl.vertexAttrib(1, v.weights);
        gl.vertexAttrib(5, v.indices);
        gl.vertexAttrib(6, v.tangent);
        // The position comes last because it emits the vertex with whatever attributes are current
        // at that moment.
        gl.vertex(v.position);
        glDriver.glEnd();
        std::vector<float> out(4, 0.0f);
        glDriver.glReadPixels(0, 0, 1, 1, GL_RGBA, GL_FLOAT, out.data());
        glDriver.glDisable(GL_VERTEX_PROGRAM_ARB);
        glDriver.glDisable(GL_FRAGMENT_PROGRAM_ARB);
        glDriver.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
        // GL holds an error until it is asked for, so one raised before Probe, such as by a failed
        // load, also shows up here.
        EXPECT_EQ(glDriver.glGetError(), GLenum(GL_NO_ERROR));
        return out;
    }

    // Loads a row-major 4x4 matrix into a GL matrix stack.
    static void LoadMatrix(GLenum mode, const float (&m)[4][4]) {
        float columnMajor[16];
        // GL expects columns one after another: the x translation m[0][3] lands in
        // columnMajor[12].
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) columnMajor[c * 4 + r] = m[r][c];
        glDriver.glMatrixMode(mode);
        glDriver.glLoadMatrixf(columnMajor);
    }
    // Writes to the vertex program bound now, so the test binds it first. Local parameters belong
    // to the program object and survive the rebinding in Probe.
    static void SetLocal(uint32_t index, const float* value) {
        glDriver.glProgramLocalParameter4fvARB(GL_VERTEX_PROGRAM_ARB, index, value);
    }

    int Count(const std::string& text) const { return Tarvex::Testing::LogLines::Count(text); }

    SDL_Window* window = nullptr;
    Tarvex::Platform::GLContext* glContext = nullptr;
    GFXDevice device;
    Tarvex::Testing::LogLines log;
    ImmediateEntries gl;
    GLuint framebuffer = 0, colorTexture = 0;
    std::vector<std::pair<std::string, GLuint>> readers;
};

}  // namespace VertexProgramTesting
