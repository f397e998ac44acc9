/*
 * Checks how a driver's vendor, version, extension string and limits become GFXDevice::Caps, with
 * the recorder standing in as the driver. The detection tests install the driver strings first,
 * then script the limits, then detect and compare. The fixture routes log output two ways: lines
 * that reach the callbacks are collected in memory, and a temporary file receives the warnings
 * meant for the file alone. The remaining tests cover whole-word extension matching, the binding
 * of entry points by extension, the refusal by other back ends and the logging helpers.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceCapsGL.h"
#include "EngineCore/LowLevel/Graphics/GLRecorder.h"

using Tarvex::EngineCore::GFXDevice;
using Tarvex::EngineCore::GFXDeviceGL_DetectCaps;
using Tarvex::EngineCore::glDriver;
using Tarvex::EngineCore::Log;
using TarvexTest::GLRecorder;

namespace {

// Points at the running fixture's lines. The log callbacks are lambdas without captures, so they
// can reach the fixture only through a global.
std::vector<std::string>* gLines = nullptr;
// The log file of the running test: warnings for the file alone reach only it.
std::FILE* gLogFile = nullptr;

// Whether the log file holds the text since it was last emptied.
bool InLogFile(const std::string& text) {
    if (!gLogFile) return false;
    // The logger writes through this same stream, so pending output is flushed and the position
    // moved before reading; C requires this when switching from writing to reading.
    std::fflush(gLogFile);
    std::rewind(gLogFile);
    std::string all;
    char buffer[4096];
    // The whole file is joined before the search, so a text that straddles two 4096-byte chunks is
    // still found.
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, gLogFile)) > 0;) all.append(buffer, n);
    // Returns to the end so that later log lines are appended and do not overwrite earlier ones.
    std::fseek(gLogFile, 0, SEEK_END);
    return all.find(text) != std::string::npos;
}

void EmptyLogFile() {
    // Truncating does not move the stream position. Without the rewind, the next write would land
    // at the old offset and leave a gap of zero bytes in front of it.
    if (gLogFile && ftruncate(fileno(gLogFile), 0) == 0) std::rewind(gLogFile);
}

// Scripts the limits of a capable hardware driver.
void ScriptHardwareLimits() {
    auto& s = GLRecorder::Script();
    // Most limits differ from one another, so a value stored in the wrong field is noticed, such
    // as 3000 vertices against 6000 indices.
    s.integers = {{GL_MAX_TEXTURE_UNITS_ARB, 4},       {GL_MAX_LIGHTS, 8},
                  {GL_MAX_TEXTURE_SIZE, 4096},         {GL_POINT_SIZE_MAX, 64},
                  {GL_MAX_ELEMENTS_VERTICES, 3000},    {GL_MAX_ELEMENTS_INDICES, 6000},
                  {GL_MAX_CUBE_MAP_TEXTURE_SIZE, 2048}, {GL_MAX_RECTANGLE_TEXTURE_SIZE_ARB, 1024},
                  {GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, 16}, {GL_MAX_DRAW_BUFFERS_ARB, 4},
                  {GL_MAX_TEXTURE_COORDS_ARB, 8},      {GL_MAX_TEXTURE_IMAGE_UNITS_ARB, 16}};
    s.floats[GL_LINE_WIDTH_RANGE] = {1.0f, 10.0f};
    // Both program targets get the same limits, with each native limit equal to its plain one. A
    // test can then lower a single entry and see its effect alone.
    for (GLenum target : {GLenum(GL_VERTEX_PROGRAM_ARB), GLenum(GL_FRAGMENT_PROGRAM_ARB)}) {
        for (GLenum name : {GL_MAX_PROGRAM_INSTRUCTIONS_ARB, GL_MAX_PROGRAM_NATIVE_INSTRUCTIONS_ARB,
                            GL_MAX_PROGRAM_TEX_INSTRUCTIONS_ARB, GL_MAX_PROGRAM_NATIVE_TEX_INSTRUCTIONS_ARB,
                            GL_MAX_PROGRAM_TEX_INDIRECTIONS_ARB, GL_MAX_PROGRAM_NATIVE_TEX_INDIRECTIONS_ARB,
                            GL_MAX_PROGRAM_ALU_INSTRUCTIONS_ARB, GL_MAX_PROGRAM_NATIVE_ALU_INSTRUCTIONS_ARB})
            s.programLimits[{target, name}] = 1024;
        for (GLenum name : {GL_MAX_PROGRAM_TEMPORARIES_ARB, GL_MAX_PROGRAM_NATIVE_TEMPORARIES_ARB,
                            GL_MAX_PROGRAM_ATTRIBS_ARB, GL_MAX_PROGRAM_NATIVE_ATTRIBS_ARB,
                            GL_MAX_PROGRAM_ADDRESS_REGISTERS_ARB, GL_MAX_PROGRAM_NATIVE_ADDRESS_REGISTERS_ARB})
            s.programLimits[{target, name}] = 16;
        s.programLimits[{target, GL_MAX_PROGRAM_PARAMETERS_ARB}] = 256;
        s.programLimits[{target, GL_MAX_PROGRAM_NATIVE_PARAMETERS_ARB}] = 256;
        // Deliberately above the parameter limit of 256, so that the bound placed on local
        // parameters becomes visible.
        s.programLimits[{target, GL_MAX_PROGRAM_LOCAL_PARAMETERS_ARB}] = 512;
        s.programLimits[{target, GL_MAX_PROGRAM_ENV_PARAMETERS_ARB}] = 96;
    }
}

struct CapsCase {
    const char* label;
    const char* vendor;
    const char* version;
    const char* extensions;  // null: the driver answers no extension string
    bool failsafe;
    bool fullPath;  // TVQ_GL_FULL_PATH=1
    bool expectDetected;
    // Runs on the detected capabilities and the lines caught by the callbacks. It is null for rows
    // where detection is refused and there is nothing to inspect.
    std::function<void(const GFXDevice::Caps&, const std::vector<std::string>& log)> check;
};

// Sees only what went through the callbacks. Text written to the file alone has to be looked up
// with InLogFile.
bool Logged(const std::vector<std::string>& log, const std::string& text) {
    for (const std::string& line : log)
        if (line.find(text) != std::string::npos) return true;
    return false;
}

class GFXDeviceCapsGLTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Set before the callbacks are registered, because they use the pointer without testing
        // it.
        gLines = &lines;
        gLogFile = std::tmpfile();
        Log::SetOutputFile(gLogFile);
        Log::SetMessageCallback([](int32_t, const char* t) { gLines->push_back(t); });
        Log::SetWarningCallback([](int32_t, const char* t) { gLines->push_back(t); });
    }
    void TearDown() override {
        // The callbacks are detached before gLines is cleared, and the logger lets go of the file
        // before it is closed, so no log line can meet a null pointer or a closed stream. The
        // environment variable belongs to the whole process and would otherwise reach later tests.
        Log::SetMessageCallback(nullptr);
        Log::SetWarningCallback(nullptr);
        unsetenv("TVQ_GL_FULL_PATH");
        Log::SetOutputFile(nullptr);
        if (gLogFile) std::fclose(gLogFile);
        gLogFile = nullptr;
        gLines = nullptr;
    }
    std::vector<std::string> lines;
};

// Must stay above the two strings derived from it below, since variables in one file are
// initialised in the order of their definition.
const char* const kFull = GLRecorder::FullExtensions();

// Every extension but the border-clamp ones.
std::string WithoutBorderClamp() {
    std::string s = kFull;
    // The trailing space is erased with the name, so the neighbouring names stay separated by one
    // space. If the name were not found, erase would throw, so the full list has to contain it
    // followed by a space.
    s.erase(s.find("GL_ARB_texture_border_clamp "), std::strlen("GL_ARB_texture_border_clamp "));
    return s;
}
std::string WithoutVertexPrograms() {
    std::string s = kFull;
    s.erase(s.find("GL_ARB_vertex_program "), std::strlen("GL_ARB_vertex_program "));
    return s;
}
// Kept at namespace scope because the table of cases stores their c_str() pointers, which need the
// strings to stay alive.
const std::string kNoBorderClamp = WithoutBorderClamp();
const std::string kNoVertexPrograms = WithoutVertexPrograms();

// The software path gives fixed answers whatever the driver offers: version 11 although the
// strings say 4.1 or 4.5, and two texture units although four are scripted.
void ExpectSoftwarePath(const GFXDevice::Caps& c, const std::vector<std::string>& log) {
    EXPECT_EQ(c.glVersion, 11);
    EXPECT_EQ(c.maxTextureUnits, 2);
    EXPECT_FALSE(c.vertexPrograms);
    EXPECT_FALSE(c.fragmentPrograms);
    EXPECT_FALSE(c.framebufferObjects);
    EXPECT_FALSE(c.vertexBufferObjects);
    EXPECT_FALSE(c.hardwareRendering);
    EXPECT_FALSE(c.rangeElements);
    EXPECT_TRUE(c.multitexture);
    EXPECT_TRUE(c.textureEnvCombine);
    // Both places are searched because found extensions reach the callbacks while missing ones go
    // to the file alone.
    EXPECT_FALSE(Logged(log, "GL Extension") || InLogFile("GL Extension")) << "the software path tests no extension";
}

}  // namespace

// Each row is a complete driver description with its own check, run on a new device. Scripted
// limits are the same for all rows, so differences come from the strings, the failsafe argument
// and the environment setting.
TEST_F(GFXDeviceCapsGLTest, DetectsPathsVendorsVersionsAndExtensions) {
    const CapsCase cases[] = {
        {"version 1.0 is refused", "NVIDIA Corporation", "1.0.2", kFull, false, false, false, nullptr},
        {"no version string is refused", "NVIDIA Corporation", nullptr, kFull, false, false, false, nullptr},
        {"version 2.1", "NVIDIA Corporation", "2.1 NVIDIA", kFull, false, false, true,
         [](const GFXDevice::Caps& c, auto&) { EXPECT_EQ(c.glVersion, 21); }},
        {"version 4.1 counts as the newest", "NVIDIA Corporation", "4.1.0", kFull, false, false, true,
         [](const GFXDevice::Caps& c, auto&) { EXPECT_EQ(c.glVersion, 32); }},
        {"ATI is tested before NVIDIA", "ATI and NVIDIA", "2.1", kFull, false, false, true,
         [](const GFXDevice::Caps& c, auto&) { EXPECT_EQ(c.vendor, 2); }},
        {"Apple whatever the renderer", "Apple Computer, Inc.", "2.1", kFull, false, false, true,
         [](const GFXDevice::Caps& c, auto&) { EXPECT_EQ(c.vendor, 1); }},
        {"no vendor string", nullptr, "2.1", kFull, false, false, true,
         [](const GFXDevice::Caps& c, auto&) { EXPECT_EQ(c.vendor, 0); }},
        {"Microsoft's renderer takes the software path", "Microsoft Corporation", "4.1", kFull, false, false,
         true, [](const GFXDevice::Caps& c, auto& log) {
             EXPECT_EQ(c.vendor, 6);
             ExpectSoftwarePath(c, log);
         }},
        {"Mesa's software renderer takes the software path", "Mesa/X.org", "4.5 (Compatibility Profile)", kFull,
         false, false, true,
         [](const GFXDevice::Caps& c, auto& log) {
             EXPECT_EQ(c.vendor, 3);
             ExpectSoftwarePath(c, log);
         }},
        {"the full-path setting forces the hardware path", "Mesa/X.org", "4.5 (Compatibility Profile)", kFull,
         false, true, true,
         [](const GFXDevice::Caps& c, auto& log) {
             EXPECT_EQ(c.vendor, 3);
             // The same driver strings gave 11 on the software path. Here 4.5 is read and held at
             // 32, the newest version told apart, just as for 4.1.
             EXPECT_EQ(c.glVersion, 32);
             EXPECT_TRUE(c.hardwareRendering);
             EXPECT_TRUE(c.vertexPrograms);
             EXPECT_TRUE(c.fragmentPrograms);
             EXPECT_TRUE(c.framebufferObjects);
             // Four is the scripted limit, which shows that the driver was really asked, while the
             // software path reports a fixed two.
             EXPECT_EQ(c.maxTextureUnits, 4);
             EXPECT_TRUE(Logged(log, "TVQ_GL_FULL_PATH"));
             EXPECT_TRUE(Logged(log, "GL Extension Found : GL_ARB_multitexture"));
         }},
        {"failsafe on hardware", "NVIDIA Corporation", "2.1", kFull, true, false, true,
         [](const GFXDevice::Caps& c, auto&) {
             // Failsafe switches these features off even though the extension list and limits
             // offer them. The basic texturing features and vertex buffers checked at the end stay
             // on.
             EXPECT_FALSE(c.rectangleTextures);
             EXPECT_FALSE(c.anisotropicFiltering);
             EXPECT_EQ(c.maxTextureAnisotropy, 1);
             EXPECT_FALSE(c.depthTextures);
             EXPECT_FALSE(c.vertexPrograms);
             EXPECT_FALSE(c.fragmentPrograms);
             EXPECT_FALSE(c.framebufferObjects);
             EXPECT_FALSE(c.multisample);
             EXPECT_FALSE(c.rangeElements);
             EXPECT_TRUE(c.multitexture);
             EXPECT_TRUE(c.textureEnvCombine);
             EXPECT_TRUE(c.cubeMaps);
             EXPECT_TRUE(c.vertexBufferObjects);
         }},
        {"ATI 1.3: no buffer objects, no range draws", "ATI Technologies", "1.3.4", kFull, false, false, true,
         [](const GFXDevice::Caps& c, auto&) {
             // Major and minor digits form the number, so 1.3.4 gives 13 and the last part is
             // ignored.
             EXPECT_EQ(c.glVersion, 13);
             EXPECT_FALSE(c.vertexBufferObjects);
             EXPECT_FALSE(c.rangeElements);
             // The scripted limit is 3000, but it is not reported when range draws are off.
             EXPECT_EQ(c.maxElementsVertices, 0);
         }},
        {"no border clamp: no mipmapping", "NVIDIA Corporation", "2.1", kNoBorderClamp.c_str(), false, false, true,
         [](const GFXDevice::Caps& c, auto& log) {
             EXPECT_FALSE(c.borderClamp);
             // Mipmapping depends on border clamping, so losing that one extension turns both off.
             EXPECT_FALSE(c.mipmapping);
             // What the driver lacks is the log file's, not the terminal's.
             EXPECT_TRUE(InLogFile("GL Extension Not Found : GL_SGIS_texture_border_clamp"));
             EXPECT_FALSE(Logged(log, "GL Extension Not Found"));
         }},
        {"fragment programs need vertex programs", "NVIDIA Corporation", "2.1", kNoVertexPrograms.c_str(), false,
         false, true,
         [](const GFXDevice::Caps& c, auto&) {
             EXPECT_FALSE(c.vertexPrograms);
             // The extension list still names fragment programs; they are dropped only because
             // vertex programs are missing. Their limits stay 0 although 1024 is scripted.
             EXPECT_FALSE(c.fragmentPrograms);
             EXPECT_FALSE(c.fragmentProgramShadow);
             EXPECT_EQ(c.fpMaxInstructions, 0);
         }},
        {"GL_ARB_shadow_ambient is not GL_ARB_shadow", "NVIDIA Corporation", "2.1", "GL_ARB_shadow_ambient", false,
         false, true, [](const GFXDevice::Caps& c, auto&) { EXPECT_FALSE(c.shadowCompare); }},
        {"a null extension string: every extension flag off", "NVIDIA Corporation", "2.1", nullptr, false, false,
         true,
         [](const GFXDevice::Caps& c, auto&) {
             EXPECT_FALSE(c.multitexture);
             // One unit remains, because OpenGL has a texture unit even without multitexturing.
             EXPECT_EQ(c.maxTextureUnits, 1);
             EXPECT_FALSE(c.textureEnvCombine || c.textureEnvAdd || c.rangeElements || c.edgeClamp);
             EXPECT_FALSE(c.borderClamp || c.mipmapping || c.mirroredRepeat || c.textureCompression);
             EXPECT_FALSE(c.cubeMaps || c.rectangleTextures || c.textureLodBias || c.pixelBufferObjects);
             EXPECT_FALSE(c.vertexBufferObjects || c.vertexPrograms || c.fragmentPrograms);
             EXPECT_FALSE(c.gpuProgramParameters || c.depthTextures || c.shadowCompare);
             EXPECT_FALSE(c.fragmentProgramShadow || c.generateMipmap || c.framebufferObjects);
             EXPECT_FALSE(c.anisotropicFiltering || c.occlusionQueries || c.drawBuffers || c.multisample);
             EXPECT_FALSE(c.pixelBuffers || c.textureEnvCrossbar);
         }},
    };
    for (const CapsCase& k : cases) {
        SCOPED_TRACE(k.label);
        // Both log stores are emptied so that a check cannot be satisfied, or broken, by lines
        // from an earlier row.
        lines.clear();
        EmptyLogFile();
        // Set or removed for every row, so neither the row before nor the environment of the test
        // run decides which path is taken.
        if (k.fullPath)
            setenv("TVQ_GL_FULL_PATH", "1", 1);
        else
            unsetenv("TVQ_GL_FULL_PATH");
        GLRecorder::Install(k.vendor, k.version, k.extensions);
        ScriptHardwareLimits();
        GFXDevice device;
        device.SetDriver(GFXDevice::kDriverOpenGL);
        EXPECT_EQ(device.DetectCaps(k.failsafe), k.expectDetected);
        if (k.check) k.check(device.GetCaps(), lines);
    }
}

// Native limits of 0 mean the driver would run vertex programs in software, if at all.
TEST_F(GFXDeviceCapsGLTest, UnusableNativeVertexLimitsTurnProgramsOff) {
    GLRecorder::Install("NVIDIA Corporation", "2.1", kFull);
    ScriptHardwareLimits();
    // One zero is enough: the plain limit for temporaries stays at 16 and all other native limits
    // remain usable.
    GLRecorder::Script().programLimits[{GL_VERTEX_PROGRAM_ARB, GL_MAX_PROGRAM_NATIVE_TEMPORARIES_ARB}] = 0;
    GFXDevice::Caps caps;
    ASSERT_TRUE(GFXDeviceGL_DetectCaps(caps, nullptr, false));
    EXPECT_FALSE(caps.vertexPrograms);
    // Fragment programs go too, since they need vertex programs. The limits checked next read 0,
    // so no leftover numbers suggest usable programs.
    EXPECT_FALSE(caps.fragmentPrograms);
    EXPECT_EQ(caps.vpMaxInstructions, 0);
    EXPECT_EQ(caps.vpMaxLocalParameters, 0);
}

TEST_F(GFXDeviceCapsGLTest, LimitsTakeTheSmallerOfEachLimitAndItsNativeCounterpart) {
    GLRecorder::Install("NVIDIA Corporation", "2.1", kFull);
    ScriptHardwareLimits();
    auto& limits = GLRecorder::Script().programLimits;
    // The plain limit stays at 1024, so the smaller value is min(1024, 500) = 500. The next line
    // does the same for fragment texture indirections, min(1024, 4) = 4.
    limits[{GL_VERTEX_PROGRAM_ARB, GL_MAX_PROGRAM_NATIVE_INSTRUCTIONS_ARB}] = 500;
    limits[{GL_FRAGMENT_PROGRAM_ARB, GL_MAX_PROGRAM_NATIVE_TEX_INDIRECTIONS_ARB}] = 4;
    GFXDevice::Caps caps;
    ASSERT_TRUE(GFXDeviceGL_DetectCaps(caps, nullptr, false));
    EXPECT_EQ(caps.vpMaxInstructions, 500);
    EXPECT_EQ(caps.vpMaxParameters, 256);
    EXPECT_EQ(caps.vpMaxLocalParameters, 256) << "bounded by the parameter limit";
    // The scripted 96 is already below the parameter limit of 256, so it passes through unchanged.
    EXPECT_EQ(caps.vpMaxEnvParameters, 96);
    EXPECT_EQ(caps.fpMaxTexIndirections, 4);
    EXPECT_EQ(caps.fpMaxTextureImageUnits, 16);
    EXPECT_EQ(caps.maxElementsVertices, 3000);
    EXPECT_EQ(caps.maxElementsIndices, 6000);
    // The driver answers with a range of 1 to 10, and the upper end is what counts.
    EXPECT_FLOAT_EQ(caps.maxLineWidth, 10.0f);
    EXPECT_TRUE(caps.occlusionQueries);
    EXPECT_STREQ(caps.rendererName, "Recording renderer");
    EXPECT_STREQ(caps.versionString, "2.1");
}

TEST_F(GFXDeviceCapsGLTest, LongDriverStringsAreCutTo63Characters) {
    // 104 characters in all, so the copy keeps the four leading ones and 59 of the x's. Detection
    // must still read the version from the front.
    const std::string version = "2.1 " + std::string(100, 'x');
    GLRecorder::Install("NVIDIA Corporation", version.c_str(), kFull);
    ScriptHardwareLimits();
    GFXDevice::Caps caps;
    ASSERT_TRUE(GFXDeviceGL_DetectCaps(caps, nullptr, false));
    EXPECT_EQ(std::string(caps.versionString), version.substr(0, 63));
}

TEST_F(GFXDeviceCapsGLTest, ExtensionGroupsAreBoundOnlyWhenNamed) {
    // The second name starts with GL_ARB_occlusion_query, so a plain substring search would
    // wrongly bind the query functions.
    GLRecorder::Install("NVIDIA Corporation", "2.1", "GL_ARB_multitexture GL_ARB_occlusion_query_extra");
    EXPECT_NE(glDriver.glActiveTextureARB, nullptr);
    EXPECT_EQ(glDriver.glGenQueriesARB, nullptr) << "a longer name is not the extension";
    EXPECT_EQ(glDriver.glBindProgramARB, nullptr);
    // Installing again without extensions must clear the pointers bound before. glGetString is
    // part of core OpenGL and stays bound regardless.
    GLRecorder::Install("NVIDIA Corporation", "2.1", nullptr);
    EXPECT_EQ(glDriver.glActiveTextureARB, nullptr);
    EXPECT_NE(glDriver.glGetString, nullptr);
}

// A match needs a space or the end of the list on both sides. In the third row the first hit, at
// offset 0, is followed by an underscore, so the search has to go on to the real name at offset
// 22.
TEST(GLExtensionList, MatchesWholeWordsOnly) {
    using Tarvex::EngineCore::GLExtensionListContains;
    struct Case {
        const char* list;
        const char* name;
        bool found;
    } cases[] = {
        {"GL_ARB_shadow", "GL_ARB_shadow", true},
        {"GL_ARB_shadow_ambient", "GL_ARB_shadow", false},
        {"GL_ARB_shadow_ambient GL_ARB_shadow", "GL_ARB_shadow", true},
        {"XGL_ARB_shadow GL_EXT_bgra", "GL_ARB_shadow", false},
        {"GL_EXT_bgra GL_ARB_shadow ", "GL_ARB_shadow", true},
        {nullptr, "GL_ARB_shadow", false},
        {"GL_ARB_shadow", nullptr, false},
        {"GL_ARB_shadow", "", false},
    };
    // Null pointers are replaced in the failure message because streaming a null char pointer is
    // undefined behaviour.
    for (const Case& c : cases)
        EXPECT_EQ(GLExtensionListContains(c.list, c.name), c.found)
            << (c.list ? c.list : "(null)") << " / " << (c.name ? c.name : "(null)");
}

TEST(GFXDeviceDispatch, OnlyTheOpenGLBackEndDetects) {
    // A working driver is installed, so only the selected back end can explain the refusal. The
    // empty call list shows that it comes before any question to the driver.
    GLRecorder::Install("NVIDIA Corporation", "2.1", GLRecorder::FullExtensions());
    for (uint32_t driver : {0u, 2u, 3u, 4u, 5u, 6u}) {
        GFXDevice device;
        device.SetDriver(driver);
        EXPECT_FALSE(device.DetectCaps(false)) << driver;
        EXPECT_TRUE(GLRecorder::Calls().empty()) << driver;
    }
}

TEST_F(GFXDeviceCapsGLTest, ExtensionQueriesAndErrorCheckLogWhatTheyFind) {
    // Holds a longer name beginning with GL_ARB_shadow, so the query below has to report that
    // extension as missing.
    GLRecorder::Install("NVIDIA Corporation", "2.1", "GL_EXT_bgra GL_ARB_shadow_ambient");
    EXPECT_TRUE(Tarvex::EngineCore::QueryGLExtension("GL_EXT_bgra"));
    EXPECT_FALSE(Tarvex::EngineCore::QueryGLExtension("GL_ARB_shadow"));
    EXPECT_FALSE(Tarvex::EngineCore::QueryGLExtension(nullptr));
    // A null extension list counts as an empty one: the extension is reported missing and the log
    // names it.
    EXPECT_FALSE(Tarvex::EngineCore::QueryWGLExtension("WGL_ARB_pbuffer", nullptr));
    EXPECT_TRUE(Logged(lines, "GL Extension Found : GL_EXT_bgra"));
    EXPECT_TRUE(InLogFile("GL Extension Not Found : GL_ARB_shadow"));
    EXPECT_TRUE(InLogFile("WGL Extension Not Found : WGL_ARB_pbuffer"));
    EXPECT_FALSE(Logged(lines, "Not Found")) << "a missing extension is for the log file alone";

    // Drops the lines of the queries above, so the comparisons below see only what the error check
    // logs, which is nothing while no error is pending.
    lines.clear();
    Tarvex::EngineCore::glRealCheckError();
    EXPECT_TRUE(lines.empty());
    GLRecorder::Script().error = GL_INVALID_ENUM;
    Tarvex::EngineCore::glRealCheckError();
    // The error code is written as eight hexadecimal digits, so GL_INVALID_ENUM, 0x0500, appears
    // padded with zeros.
    EXPECT_EQ(lines, std::vector<std::string>({"OpenGL error : 0x00000500"}));
}
