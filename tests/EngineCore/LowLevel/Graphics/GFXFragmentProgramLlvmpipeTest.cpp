// Fragment programs on the real driver: llvmpipe under SDL's offscreen video
// driver, with the full path forced.
#include <gtest/gtest.h>

#include <SDL.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/FragmentProgramKeys.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceDriverGL.h"
#include "Platform/GL/GLContext.h"

using Tarvex::EngineCore::GFXDevice;
using Tarvex::EngineCore::glDriver;
using Tarvex::EngineCore::Log;
using Tarvex::Platform::GLContext;
using namespace Tarvex::EngineCore;
using FragmentProgramKeys::Lights;

namespace {

// Compiles generated and fixed fragment programs on a real OpenGL driver and checks the device's
// caching, logging and refusals. The fixture opens a window and context, sends the log into a
// vector through this pointer, and replaces the driver's program-loading entry with a counting
// function. Tests compare that counter before and after a call to prove that an answer came from
// the cache, and set a marker text to make chosen programs fail. TearDown puts back the driver
// entry, callbacks and environment, since all of these outlive a test.
std::vector<std::string>* gFragmentLog = nullptr;

// glProgramStringARB seen through the test: counts the loads and breaks the
// texts that contain gFragmentBreakMarker.
PFNGLPROGRAMSTRINGARBPROC gFragmentRealProgramString = nullptr;
// Counts broken loads too, so an unchanged value means the driver was given no text at all.
int gProgramLoads = 0;
// Null turns the breaking off. Otherwise each text containing this string is replaced, so a marker
// must be specific enough to hit just the intended programs.
const char* gFragmentBreakMarker = nullptr;
// The text comes with a length and need not end in a zero byte, hence the copy into a string. A
// marked text is swapped for one with an unknown instruction and still sent to the driver, so the
// error the device meets is a genuine one.
void GLAPIENTRY CountingProgramString(GLenum target, GLenum format, GLsizei length, const void* text) {
    ++gProgramLoads;
    const std::string source(static_cast<const char*>(text), size_t(length));
    if (gFragmentBreakMarker && source.find(gFragmentBreakMarker) != std::string::npos) {
        static const char kBroken[] = "!!ARBfp1.0\nNOT_AN_INSTRUCTION r0;\nEND";
        gFragmentRealProgramString(target, format, GLsizei(sizeof(kBroken) - 1), kBroken);
        return;
    }
    gFragmentRealProgramString(target, format, length, text);
}

// googletest runs TearDown even after SetUp skipped or failed, so the cleanup has to cope with a
// setup that stopped halfway.
class GFXFragmentProgramLlvmpipeTest : public ::testing::Test {
protected:
    static constexpr int kSize = 256;

    void SetUp() override {
        window = GLContext::CreateWindow("GFXFragmentProgramLlvmpipeTest", kSize, kSize, GLContext::Attributes(), true);
        // Skips instead of failing, so machines without a usable video driver still pass the
        // suite.
        if (!window) GTEST_SKIP() << "no GL-capable SDL video driver here";
        glContext = GLContext::Create(window);
        ASSERT_NE(glContext, nullptr);
        gFragmentLog = &log;
        // The lambda captures nothing and reaches the vector through the global pointer. Messages
        // and warnings go to the same vector, so a test can find either by its prefix.
        Log::SetMessageCallback([](int32_t, const char* t) { gFragmentLog->push_back(t); });
        Log::SetWarningCallback([](int32_t, const char* t) { gFragmentLog->push_back(t); });
        ASSERT_TRUE(GFXDeviceDriverGL_InitCore(false));
        ASSERT_TRUE(GFXDeviceDriverGL_InitExtensions(false));
        // Must be set before DetectCaps below, whose result the tests rely on; TearDown removes it
        // so that later tests in the process do not inherit it.
        setenv("TVQ_GL_FULL_PATH", "1", 1);
        device.SetDriver(GFXDevice::kDriverOpenGL);
        ASSERT_TRUE(device.DetectCaps(false));
        ASSERT_TRUE(device.GetCaps().fragmentPrograms);
        // The real entry is saved first, because the counting function forwards to it.
        gFragmentRealProgramString = glDriver.glProgramStringARB;
        glDriver.glProgramStringARB = CountingProgramString;
        gProgramLoads = 0;
        gFragmentBreakMarker = nullptr;
        // Asks the driver itself whether a name is still a program object, independent of what the
        // device's records say.
        isProgram = reinterpret_cast<PFNGLISPROGRAMARBPROC>(SDL_GL_GetProcAddress("glIsProgramARB"));
        ASSERT_NE(isProgram, nullptr);
        // Drops the start-up lines so that Count sees just what the test causes.
        log.clear();
    }
    void TearDown() override {
        // Null as long as no SetUp has got as far as installing the counter.
        if (gFragmentRealProgramString) glDriver.glProgramStringARB = gFragmentRealProgramString;
        gFragmentBreakMarker = nullptr;
        // Deleting programs needs the context, so this comes before the context is destroyed.
        if (glContext) device.DestroyFragmentPrograms();
        Log::SetMessageCallback(nullptr);
        Log::SetWarningCallback(nullptr);
        unsetenv("TVQ_GL_FULL_PATH");
        // Cleared after the callbacks are removed, since they write through this pointer.
        gFragmentLog = nullptr;
        GLContext::Destroy(glContext);
        GLContext::DestroyWindow(window);
    }
    // Counts the lines that start with the prefix: rfind with position 0 can match at the
    // beginning and nowhere else. The bool adds 0 or 1.
    int Count(const std::string& prefix) const {
        int n = 0;
        for (const std::string& l : log) n += l.rfind(prefix, 0) == 0;
        return n;
    }

    SDL_Window* window = nullptr;
    GLContext* glContext = nullptr;
    GFXDevice device;
    std::vector<std::string> log;
    PFNGLISPROGRAMARBPROC isProgram = nullptr;
};

}  // namespace

// Each new key must compile, leave a record with a handle and instruction counts, and write one
// log line.
TEST_F(GFXFragmentProgramLlvmpipeTest, CoveringKeysCompileWithinNativeLimits) {
    const std::vector<uint32_t> keys = FragmentProgramKeys::CoveringKeys();
    int created = 0;
    const auto start = std::chrono::steady_clock::now();
    for (uint32_t key : keys) {
        if (device.FindFragmentProgram(key)) continue;  // a repeated key in the set
        EXPECT_TRUE(device.CreateFragmentProgram(key)) << std::hex << key;
        const GFXDevice::FragmentProgram* program = device.FindFragmentProgram(key);
        // ASSERT, since the checks after it read through the pointer.
        ASSERT_NE(program, nullptr);
        EXPECT_NE(program->handle, 0u);
        EXPECT_GT(program->aluInstructions, 0);
        ++created;
    }
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    // Compile warnings begin with "Fragment Program", while success lines begin with "Created", so
    // the two counts do not mix.
    EXPECT_EQ(Count("Fragment Program"), 0);
    EXPECT_EQ(Count("Created fragment program : 0x"), created);
    // The device belongs to this one test and starts with an empty cache, so its count must equal
    // the programs made here.
    EXPECT_EQ(int(device.GetFragmentProgramCount()), created);
    std::printf("[          ] %d generated programs compiled, %.2f ms each\n", created, ms / created);
}

// Follows two keys through the cache: 0x101 compiles and is kept, 0x501 is made to fail and is
// remembered as failed, then a reload clears both.
TEST_F(GFXFragmentProgramLlvmpipeTest, CacheKeepsItsRecordsAndRemembersFailures) {
    ASSERT_TRUE(device.CreateFragmentProgram(0x101));
    const GFXDevice::FragmentProgram* created = device.FindFragmentProgram(0x101);
    ASSERT_NE(created, nullptr);
    // Built from the record's own numbers, so the log line and the record have to agree.
    char expected[160];
    std::snprintf(expected, sizeof(expected),
                  "Created fragment program : 0x00000101 (ALUIns:%d, TEXIns:%d, TEXInd:%d, Par:%d, Att:%d, Tmp:%d)",
                  created->aluInstructions, created->texInstructions, created->texIndirections, created->parameters,
                  created->attributes, created->temporaries);
    EXPECT_EQ(Count(expected), 1);
    EXPECT_EQ(created->texInstructions, 1);
    // A copy, not a pointer: it is compared with the cached record after the second call, and its
    // handle is still needed after the reload.
    const GFXDevice::FragmentProgram kept = *device.FindFragmentProgram(0x101);
    const int loads = gProgramLoads;
    // False here means that nothing was created, not that the key is unusable: the program is
    // cached and FindFragmentProgram still returns it.
    EXPECT_FALSE(device.CreateFragmentProgram(0x101));
    EXPECT_EQ(gProgramLoads, loads);
    EXPECT_EQ(std::memcmp(device.FindFragmentProgram(0x101), &kept, sizeof(kept)), 0);

    // A broken text: one warning, then neither a compile nor a line.
    gFragmentBreakMarker = "lightDir0";
    log.clear();
    EXPECT_FALSE(device.CreateFragmentProgram(0x501));
    EXPECT_EQ(Count("Fragment Program Compilation error ("), 1);
    // A failed key has no record to find; it can be told from an untried key through
    // IsFragmentProgramFailed.
    EXPECT_EQ(device.FindFragmentProgram(0x501), nullptr);
    EXPECT_TRUE(device.IsFragmentProgramFailed(0x501));
    const int failedLoads = gProgramLoads;
    log.clear();
    EXPECT_FALSE(device.CreateFragmentProgram(0x501));
    EXPECT_EQ(gProgramLoads, failedLoads);
    EXPECT_TRUE(log.empty());

    // Reloading forgets the failure and recompiles the cache on demand; the
    // old program objects are gone.
    gFragmentBreakMarker = nullptr;
    // The name is taken before the reload and first shown to be alive, so that the false
    // afterwards means it was deleted.
    const uint32_t oldName = kept.handle;
    ASSERT_TRUE(isProgram(oldName));
    EXPECT_TRUE(device.ReloadShaders());
    EXPECT_FALSE(isProgram(oldName));
    // Reloading empties the cache without compiling; programs come back when they are next asked
    // for.
    EXPECT_EQ(device.GetFragmentProgramCount(), 0u);
    EXPECT_FALSE(device.IsFragmentProgramFailed(0x501));
    log.clear();
    EXPECT_TRUE(device.CreateFragmentProgram(0x101));
    // With the marker off the same key now compiles, which shows that the failure was really
    // forgotten.
    EXPECT_TRUE(device.CreateFragmentProgram(0x501));
    EXPECT_EQ(Count("Created fragment program : 0x00000101 ("), 1);
    EXPECT_EQ(Count("Created fragment program : 0x00000501 ("), 1);

    // A text under the native limits warns the same way.
    GFXDevice::FragmentProgram record{};
    // The text reads a name it never declares, so the driver rejects it.
    EXPECT_FALSE(device.CompileFragmentProgram(record, "!!ARBfp1.0\nMOV result.color, undefined;\nEND"));
    // Whatever handle the record is left with, it must not name a live program.
    EXPECT_FALSE(isProgram(record.handle));
}

// Runs the fixed programs through a full life: compile, answer from the slots, destroy, and
// compile again on demand.
TEST_F(GFXFragmentProgramLlvmpipeTest, FixedProgramsCompileLogAndRecompileAfterDestroy) {
    using Op = bool (GFXDevice::*)();
    // One operation may fill several slots, such as a 2D and a RECT variant, so the checks below
    // go by slot and not by operation. An operation missing here would leave its slots at 0 and
    // fail them.
    static const Op kOps[] = {
        &GFXDevice::CreateFragmentProgramLuminance,       &GFXDevice::CreateFragmentProgramMonochrome,
        &GFXDevice::CreateFragmentProgramContrast,        &GFXDevice::CreateFragmentProgramBlur3U,
        &GFXDevice::CreateFragmentProgramBlur3V,          &GFXDevice::CreateFragmentProgramSobelU,
        &GFXDevice::CreateFragmentProgramSobelV,          &GFXDevice::CreateFragmentProgramByPass,
        &GFXDevice::CreateFragmentProgramHiPass,          &GFXDevice::CreateFragmentProgramDepthBlend,
        &GFXDevice::CreateFragmentProgramDistortion,      &GFXDevice::CreateFragmentProgramCSMShadow2,
        &GFXDevice::CreateFragmentProgramCSMShadow3,      &GFXDevice::CreateFragmentProgramCSMShadow4,
        &GFXDevice::CreateFragmentProgramCSMShadow4_PCF4, &GFXDevice::CreateFragmentProgramCSMShadow4_PCF8,
        &GFXDevice::CreateFragmentProgramSSAO,            &GFXDevice::CreateFragmentProgramDepthOutline,
        &GFXDevice::CreateFragmentProgramOcean};
    for (Op op : kOps) EXPECT_TRUE((device.*op)());
    EXPECT_EQ(Count("Fragment Program"), 0);
    for (uint32_t slot = 0; slot < kFixedFragmentProgramCount; ++slot) {
        // The trailing " (" pins the whole name, so a name that is the start of a longer one is
        // not counted twice.
        EXPECT_EQ(Count(std::string("Created fragment program : ") + GFXFixedFragmentProgram_GetName(slot) + " ("), 1)
            << GFXFixedFragmentProgram_GetName(slot);
        EXPECT_NE(device.GetFixedFragmentProgram(slot).handle, 0u);
        // A failed slot holds a marker value that is not zero, so a non-zero handle alone does not
        // prove success.
        EXPECT_NE(device.GetFixedFragmentProgram(slot).handle, GFXDevice::kFailedProgram);
    }
    // Later calls only answer.
    const int loads = gProgramLoads;
    for (Op op : kOps) EXPECT_TRUE((device.*op)());
    EXPECT_EQ(gProgramLoads, loads);

    // Read before the destroy, which sets every slot back to 0.
    const uint32_t oldName = device.GetFixedFragmentProgram(kFixedOcean).handle;
    EXPECT_TRUE(device.DestroyFragmentPrograms());
    EXPECT_FALSE(isProgram(oldName));
    for (uint32_t slot = 0; slot < kFixedFragmentProgramCount; ++slot)
        EXPECT_EQ(device.GetFixedFragmentProgram(slot).handle, 0u);
    // Without this the line from the first compile would be counted as well.
    log.clear();
    EXPECT_TRUE(device.CreateFragmentProgramOcean());
    EXPECT_EQ(Count("Created fragment program : Ocean ("), 1);
}

// An operation succeeds when its variants do: here the 2D variant compiles, the RECT one fails,
// and the operation answers false from then on.
TEST_F(GFXFragmentProgramLlvmpipeTest, AFailedVariantFailsItsOperationForGood) {
    gFragmentBreakMarker = "texture[0], RECT;\nDP3 result.color.rgb";  // only "Luminance RECT"
    EXPECT_FALSE(device.CreateFragmentProgramLuminance());
    EXPECT_EQ(Count("Fragment Program Compilation error ("), 1);
    EXPECT_NE(device.GetFixedFragmentProgram(kFixedLuminance2D).handle, 0u);
    EXPECT_NE(device.GetFixedFragmentProgram(kFixedLuminance2D).handle, GFXDevice::kFailedProgram);
    EXPECT_EQ(device.GetFixedFragmentProgram(kFixedLuminanceRECT).handle, GFXDevice::kFailedProgram);
    gFragmentBreakMarker = nullptr;
    const int loads = gProgramLoads;
    // The marker is off, so a new attempt would succeed; false with no further load shows that the
    // failure is remembered.
    EXPECT_FALSE(device.CreateFragmentProgramLuminance());
    EXPECT_EQ(gProgramLoads, loads);
    // Destroying keeps a failed slot failed; the working variant before it is
    // compiled again.
    device.DestroyFragmentPrograms();
    EXPECT_FALSE(device.CreateFragmentProgramLuminance());
    // One load, not two: the 2D variant is compiled again and the failed RECT slot is not retried.
    EXPECT_EQ(gProgramLoads, loads + 1);
    EXPECT_EQ(device.GetFixedFragmentProgram(kFixedLuminanceRECT).handle, GFXDevice::kFailedProgram);
    // A failure stays with its own operation; the others still compile.
    EXPECT_TRUE(device.CreateFragmentProgramByPass());
}

TEST_F(GFXFragmentProgramLlvmpipeTest, CapabilityGates) {
    // A copy, taken before any change, so each row and the later checks can start again from the
    // real capabilities.
    const GFXDevice::Caps detected = device.GetCaps();
    struct Case {
        const char* what;
        bool rectangleTextures;
        int32_t alu, tex, glVersion;
        bool effects, shadows, pcf4, pcf8, depthEffects;
    };
    // Rows sit close to the limits. The four-sample shadow passes with 16 TEX and fails with 15,
    // and needs 128 ALU, as 127 is refused. The eight-sample one passes with 32 TEX and fails with
    // 16. The depth effects pass with 127 ALU and fail with 63, and also need rectangle textures.
    // glVersion 14 stands for 1.4.
    static const Case kCases[] = {
        {"everything", true, 128, 32, 14, true, true, true, true, true},
        {"no rectangle textures", false, 128, 32, 14, false, true, true, true, false},
        {"16 TEX instructions", true, 128, 16, 14, true, true, true, false, true},
        {"15 TEX instructions", true, 128, 15, 14, true, true, false, false, false},
        {"127 ALU instructions", true, 127, 32, 14, true, true, false, false, true},
        {"63 ALU instructions", true, 63, 32, 14, true, true, false, false, false},
        {"OpenGL 1.3", true, 128, 32, 13, true, true, false, false, false},
    };
    for (const Case& c : kCases) {
        // A reference to the device's live capabilities, so the assignments below take effect at
        // once. Everything is reset first, or one row's limits would carry into the next.
        GFXDevice::Caps& caps = device.GetCapsForUpdate();
        caps = detected;
        caps.rectangleTextures = c.rectangleTextures;
        caps.fpMaxAluInstructions = c.alu;
        caps.fpMaxTexInstructions = c.tex;
        caps.glVersion = c.glVersion;
        EXPECT_EQ(device.CreateFragmentProgramByPass(), c.effects) << c.what;
        EXPECT_EQ(device.CreateFragmentProgramDepthBlend(), c.effects) << c.what;
        EXPECT_EQ(device.CreateFragmentProgramCSMShadow3(), c.shadows) << c.what;
        EXPECT_EQ(device.CreateFragmentProgramOcean(), c.shadows) << c.what;
        EXPECT_EQ(device.CreateFragmentProgramCSMShadow4_PCF4(), c.pcf4) << c.what;
        EXPECT_EQ(device.CreateFragmentProgramCSMShadow4_PCF8(), c.pcf8) << c.what;
        EXPECT_EQ(device.CreateFragmentProgramSSAO(), c.depthEffects) << c.what;
        EXPECT_EQ(device.CreateFragmentProgramDepthOutline(), c.depthEffects) << c.what;
        // Empties the slots so that the next row is answered by its own limits and not by a
        // program compiled under this one.
        device.DestroyFragmentPrograms();
    }
    // A refused operation touches no slot; without fragment programs nothing works.
    GFXDevice::Caps& caps = device.GetCapsForUpdate();
    caps = detected;
    caps.fragmentPrograms = false;
    EXPECT_FALSE(device.CreateFragmentProgramOcean());
    EXPECT_FALSE(device.CreateFragmentProgram(0x101));
    // Still 0 and not the failure marker, so the operation can work again once the capabilities
    // allow it.
    EXPECT_EQ(device.GetFixedFragmentProgram(kFixedOcean).handle, 0u);
    caps = detected;
    // The capabilities are the detected ones again, so these refusals come from the driver setting
    // alone.
    device.SetDriver(GFXDevice::kDriverOpenGLES2);
    EXPECT_FALSE(device.CreateFragmentProgramOcean());
    EXPECT_FALSE(device.CreateFragmentProgram(0x101));
    GFXDevice::FragmentProgram record{};
    EXPECT_FALSE(device.CompileFragmentProgram(record, "!!ARBfp1.0\nEND"));
    EXPECT_FALSE(device.DestroyFragmentProgram(1));
    // Put back because TearDown destroys programs through this device, and destroying is refused
    // under the other driver.
    device.SetDriver(GFXDevice::kDriverOpenGL);
}

// The 2D occlusion and outline programs under their blends leave the image as it was.
TEST_F(GFXFragmentProgramLlvmpipeTest, NeutralTwoDimensionalPassesLeaveTheImageUnchanged) {
    ASSERT_TRUE(device.CreateFragmentProgramSSAO());
    ASSERT_TRUE(device.CreateFragmentProgramDepthOutline());
    glDriver.glViewport(0, 0, kSize, kSize);
    // Plain interpolated colours with programs and blending off. The corners differ in colour and
    // alpha, so a pass that alters either has something to disturb.
    auto drawImage = [&] {
        glDriver.glDisable(GL_FRAGMENT_PROGRAM_ARB);
        glDriver.glDisable(GL_BLEND);
        glDriver.glClearColor(0.2f, 0.4f, 0.6f, 1.0f);
        glDriver.glClear(GL_COLOR_BUFFER_BIT);
        glDriver.glBegin(GL_TRIANGLES);
        glDriver.glColor4ub(250, 30, 90, 255);
        glDriver.glVertex3f(-0.9f, -0.9f, 0.0f);
        glDriver.glColor4ub(10, 200, 40, 128);
        glDriver.glVertex3f(0.9f, -0.5f, 0.0f);
        glDriver.glColor4ub(120, 60, 255, 0);
        glDriver.glVertex3f(0.0f, 0.9f, 0.0f);
        glDriver.glEnd();
    };
    // 256 x 256 pixels of four bytes, 262144 in all. No call swaps the window, so this reads the
    // buffer the draws went to.
    auto read = [&] {
        std::vector<uint8_t> pixels(size_t(kSize) * kSize * 4);
        glDriver.glReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        return pixels;
    };
    // The matrices are left at identity, so corners at -1 and 1 cover the whole viewport and the
    // program touches every pixel.
    auto pass = [&](uint32_t program, GLenum source, GLenum destination) {
        glDriver.glEnable(GL_FRAGMENT_PROGRAM_ARB);
        glDriver.glBindProgramARB(GL_FRAGMENT_PROGRAM_ARB, program);
        glDriver.glEnable(GL_BLEND);
        glDriver.glBlendFunc(source, destination);
        glDriver.glBegin(GL_QUADS);
        glDriver.glVertex3f(-1, -1, 0);
        glDriver.glVertex3f(1, -1, 0);
        glDriver.glVertex3f(1, 1, 0);
        glDriver.glVertex3f(-1, 1, 0);
        glDriver.glEnd();
        glDriver.glFinish();
    };
    drawImage();
    const std::vector<uint8_t> image = read();
    // This blend multiplies the image by the program's output, so it stays the same when the
    // output is 1 in every channel.
    pass(device.GetFixedFragmentProgram(kFixedSSAO2D).handle, GL_DST_COLOR, GL_ZERO);
    EXPECT_TRUE(read() == image) << "SSAO 2D";
    // Drawn afresh so that the second pass does not build on the first one's result.
    drawImage();
    // With this blend an output alpha of 0 keeps the image, whatever colour comes with it.
    pass(device.GetFixedFragmentProgram(kFixedDepthOutline2D).handle, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    EXPECT_TRUE(read() == image) << "DepthOutline 2D";

    // The same pass with a program that writes grey does change the image.
    GFXDevice::FragmentProgram grey{};
    // The counter-check: halving grey turns 250 into about 125, which proves that the pass and the
    // comparison can detect a change.
    ASSERT_TRUE(device.CompileFragmentProgram(
        grey, "!!ARBfp1.0\nPARAM g = { 0.5, 0.5, 0.5, 0.5 };\nMOV result.color, g;\nEND"));
    drawImage();
    pass(grey.handle, GL_DST_COLOR, GL_ZERO);
    EXPECT_FALSE(read() == image);
    // Compiled into the test's own record, so the test destroys it by its handle.
    device.DestroyFragmentProgram(grey.handle);
    glDriver.glDisable(GL_FRAGMENT_PROGRAM_ARB);
    glDriver.glDisable(GL_BLEND);
    // An OpenGL error stays set until it is read, so this also covers the calls made earlier in
    // the test.
    EXPECT_EQ(glDriver.glGetError(), GLenum(GL_NO_ERROR));
}
