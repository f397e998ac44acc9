// GLRecorder: a recording OpenGL entry table for tests of the graphics device.
//
// Every entry of glDriver records its call (name and arguments as numbers; the
// float vectors that matrix, light, material, fog, combiner, generation and
// program-parameter calls pass are appended after their scalar arguments) and
// answers queries from a scripted driver: strings, integers, floats, program
// and query limits chosen by the test. Install() fills the whole table through
// the engine's own fill functions, so the extension groups follow the scripted
// extension string exactly as they would on a real driver.
//
// One recorder is active at a time (tests run on one thread); Install resets the
// script and the call list.
#pragma once

#include <cstdint>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceDriverGL.h"

namespace TarvexTest {

struct GLCall {
    std::string name;
    std::vector<double> args;

    GLCall() = default;
    GLCall(std::string n, std::vector<double> a = {}) : name(std::move(n)), args(std::move(a)) {}
    bool operator==(const GLCall& o) const { return name == o.name && args == o.args; }
};

std::ostream& operator<<(std::ostream& out, const GLCall& call);

struct GLScript {
    // Answers of glGetString; a missing key answers null.
    std::map<GLenum, std::string> strings;
    std::map<GLenum, GLint> integers;
    std::map<GLenum, std::vector<GLfloat>> floats;
    // glGetProgramivARB answers, keyed by (target, name).
    std::map<std::pair<GLenum, GLenum>, GLint> programLimits;
    GLint queryCounterBits = 32;
    // The next name glGenBuffersARB / glGenQueriesARB hand out (0: none, stays 0).
    GLuint nextName = 1;
    // glGetBufferParameterivARB answers, keyed by parameter.
    std::map<GLenum, GLint> bufferParameters;
    // glGetQueryObjectuivARB answers.
    bool queryAvailable = true;
    GLuint queryResult = 0;
    // Per-query answers: a listed name answers its own result; one in
    // queriesNotReady is never available.
    std::map<GLuint, GLuint> queryResults;
    std::set<GLuint> queriesNotReady;
    // How many more names glGenQueriesARB hands out (negative: no limit).
    int queryNamesLeft = -1;
    // What glCheckFramebufferStatusEXT answers when `framebuffers` is off;
    // any non-zero status also makes glGenFramebuffersEXT hand out names.
    GLenum framebufferStatus = 0;
    // What glGetError answers.
    GLenum error = GL_NO_ERROR;
    // Frame buffer objects that work: glGenFramebuffersEXT hands out names
    // and every frame buffer is complete. Off: see framebufferStatus.
    bool framebuffers = false;
};

class GLRecorder {
public:
    // Installs the recording table; `extensions` null scripts a null extension string.
    static void Install(const char* vendor, const char* version, const char* extensions);
    static GLScript& Script();
    // Refills the extension entries from the current script.
    static void RebindExtensions();

    static std::vector<GLCall>& Calls();
    static void ClearCalls() { Calls().clear(); }
    // The recorded calls whose name is one of `names`.
    static std::vector<GLCall> CallsNamed(std::initializer_list<const char*> names);

    // Looks a recording entry up by name (the table's fill functions use it).
    static void* Lookup(const char* name);

    // Every extension name the engine tests, and a Mesa-like full-featured string.
    static const char* FullExtensions();
};

}  // namespace TarvexTest
