// Device start-up and shut-down under SDL's offscreen driver, the pixel-format
// choice, the swap interval, and the driver dispatch of the back ends that
// have no bodies here.
#include <gtest/gtest.h>

#include <algorithm>

#include <SDL.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceDriverGL.h"
#include "EngineCore/LowLevel/Graphics/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "Platform/Display/DisplayModes.h"
#include "Platform/SDL/SDLSubsystems.h"
#include "Platform/Window/HostWindow.h"

namespace Tarvex {
namespace EngineCore {
namespace {

using Platform::GLContext;
using Platform::HostWindow;

// The three log callbacks are lambdas without captures, so they can reach the list only through
// this global. It is set only while a LogCapture lives.
std::vector<std::string>* gLines = nullptr;

// Every log line (messages, warnings, errors) into one list, in order.
class LogCapture {
public:
    // Borrows the list, which must outlive the capture, and appends to it without clearing what is
    // there. Only one capture may live at a time, because a second would redirect `gLines` and its
    // destructor would take the callbacks off for both.
    explicit LogCapture(std::vector<std::string>& lines) {
        gLines = &lines;
        Log::SetMessageCallback([](int32_t, const char* t) { gLines->push_back(t); });
        Log::SetWarningCallback([](int32_t, const char* t) { gLines->push_back(t); });
        Log::SetErrorCallback([](int32_t, const char* t) { gLines->push_back(t); });
    }
    // The callbacks go before the pointer does; the other way round, a line logged in between
    // would be pushed through a null `gLines`.
    ~LogCapture() {
        Log::SetMessageCallback(nullptr);
        Log::SetWarningCallback(nullptr);
        Log::SetErrorCallback(nullptr);
        gLines = nullptr;
    }
};

// True when `expected` appear in `lines` in this order (other lines between).
bool InOrder(const std::vector<std::string>& lines, const std::vector<std::string>& expected) {
    // `at` is the index of the next line to find, and one log line moves it by one at most. With
    // lines a, x, b and expected a, b it goes 1, 1, 2 and ends at the size. A text expected three
    // times therefore needs three log lines, and an empty `expected` is true.
    size_t at = 0;
    for (const std::string& line : lines)
        if (at < expected.size() && line == expected[at]) ++at;
    return at == expected.size();
}

// Compares whole lines, not parts of them; each equal line adds 1 through the bool.
size_t Count(const std::vector<std::string>& lines, const std::string& line) {
    size_t n = 0;
    for (const std::string& l : lines) n += l == line;
    return n;
}

// Has to equal the device's separator line character for character, since InOrder compares whole
// strings.
const std::string kSeparator = "--------------------------------------------";

TEST(GFXDevicePixelFormat, SampleCountsAndAttributesFollowTheAntialiasing) {
    struct Row {
        uint8_t antialiasing;
        std::vector<int> tries;
    };
    // A request for 4 is tried as 4, then 2, then 0 samples. 3 and 255 are not rounded to a
    // neighbour but go straight to no samples, the same as 0.
    const Row rows[] = {{0, {0}}, {2, {2, 0}}, {4, {4, 2, 0}}, {3, {0}}, {255, {0}}};
    for (const Row& row : rows) {
        // 9 appears in no row, so an entry left unwritten cannot pass for a real count. Three
        // places are enough for the longest list, 4, 2, 0.
        uint8_t counts[3] = {9, 9, 9};
        const uint32_t n = GFXDevice::PixelFormatSampleCounts(row.antialiasing, counts);
        // Building the vector from the first `n` entries checks the returned length and the order
        // at once. The cast to int makes the failure message print a number where a uint8_t would
        // print as a character.
        EXPECT_EQ(std::vector<int>(counts, counts + n), row.tries) << int(row.antialiasing);
        // The first try decides these attributes. Only the sample count may differ from row to
        // row; colour, alpha, depth and double buffering stay the same.
        const GLContext::Attributes first = GFXDevice::PixelFormatAttributes(counts[0]);
        EXPECT_EQ(first.samples, row.tries[0]) << int(row.antialiasing);
        EXPECT_EQ(first.colorBits, 24);
        EXPECT_EQ(first.alphaBits, 8);
        EXPECT_EQ(first.depthBits, 24);
        EXPECT_TRUE(first.doubleBuffer);
    }
}

// Two steps run one after the other: SelectModesForOpenGL folds the 60 and 75 Hz entries of
// 800x600 into one at 75, then AppendDistinctSizes drops the rate. Both results have 640x480 first
// although it was listed last.
TEST(GFXDeviceDisplayModes, TwoRatesOfOneSizeListTheSizeOnceAtTheFasterRate) {
    const Platform::DisplayModeInfo listed[] = {{800, 600, 32, 60}, {800, 600, 32, 75}, {640, 480, 32, 60}};
    Platform::DisplayModes::ModeInfoList usable;
    Platform::DisplayModes::SelectModesForOpenGL(listed, 3, 32, usable);
    // Stops the test on a wrong count, before `usable[1]` is read.
    ASSERT_EQ(usable.GetCount(), 2u);
    EXPECT_EQ(usable[1].refreshRate, 75u);
    Array<GFXDevice::DisplayMode> sizes;
    Platform::DisplayModes::AppendDistinctSizes(usable, sizes);
    ASSERT_EQ(sizes.GetCount(), 2u);
    EXPECT_EQ(sizes[0], (GFXDevice::DisplayMode{640, 480}));
    EXPECT_EQ(sizes[1], (GFXDevice::DisplayMode{800, 600}));
}

// ---- Dispatch: every driver number without a back end ----

TEST(GFXDeviceDispatch, NumbersWithoutABackEndAnswerFalseAndTouchNothing) {
    // The contexts' driver number is static and outlives this test, so it is kept here and put
    // back after the loop.
    const uint32_t previous = GFXDeviceContext::eDeviceDriver;
    for (uint32_t number : {0u, 2u, 3u, 4u, 5u}) {
        SCOPED_TRACE(number);
        GFXDevice device;
        device.SetDriver(number);
        // With these capabilities and limits claimed, a false below cannot be put down to a
        // missing feature; it has to come from the driver number.
        GFXDevice::Caps& caps = device.GetCapsForUpdate();
        caps.occlusionQueries = caps.vertexPrograms = caps.fragmentPrograms = caps.rectangleTextures = true;
        caps.fpMaxAluInstructions = caps.fpMaxTexInstructions = 1000;
        caps.glVersion = 32;
        // Three different start values, so that an output written by a call that answers false
        // shows up in the comparisons further down.
        uint32_t name = 77, pixelBuffer = 78, count = 79;
        // Hardware buffers and textures.
        EXPECT_FALSE(device.CreateHardwareVertexBuffer(name, 6, 64, 0));
        EXPECT_FALSE(device.CreateHardwareIndexBuffer(name, 2, 64, 0));
        EXPECT_FALSE(device.CreateHardwareRenderBuffer(name, 14, 4, 4));
        EXPECT_FALSE(device.CreateHardwareTexture2D(name, 3, 4, 4, 1, 0, nullptr, 3, pixelBuffer, 0));
        EXPECT_FALSE(device.CreateHardwareTextureCUBE(name, 3, 4, 1, nullptr, 3));
        EXPECT_EQ(name, 77u);
        EXPECT_EQ(pixelBuffer, 78u);
        const uint8_t data[16] = {};
        EXPECT_FALSE(device.UpdateHardwareVertexBuffer(5, 0, 16, data, 0));
        EXPECT_FALSE(device.UpdateHardwareIndexBuffer(5, 0, 16, data, 0));
        EXPECT_FALSE(device.UpdateHardwareTexture2D(5, 0, 0, 0, 2, 2, data, 3, 0));
        EXPECT_FALSE(device.UpdateHardwareTextureCUBE(5, 0, 0, 0, 2, 2, nullptr, 3));
        // The destroy calls return nothing. What is tested is that they can be made for a name
        // that was never created.
        device.DestroyHardwareVertexBuffer(5);
        device.DestroyHardwareIndexBuffer(5);
        device.DestroyHardwareRenderBuffer(5);
        device.DestroyHardwareTexture2D(5, 6);
        device.DestroyHardwareTextureCUBE(5);
        // Render to texture, draws, queries.
        EXPECT_FALSE(device.EnableRenderToTexture(nullptr, nullptr));
        EXPECT_FALSE(device.DisableRenderToTexture());
        EXPECT_FALSE(device.EnableRenderToPBuffer(nullptr));
        EXPECT_FALSE(device.DisableRenderToPBuffer());
        device.DrawPrimitives();
        EXPECT_FALSE(device.CreateOcclusionQuery(name));
        EXPECT_FALSE(device.BeginOcclusionQuery(5));
        EXPECT_FALSE(device.CheckOcclusionQuery(5, count));
        device.EndOcclusionQuery(5);
        device.DestroyOcclusionQuery(5);
        // `name` has been handed to the buffer, texture and query calls by now, and `count` to
        // CheckOcclusionQuery; neither may have been written.
        EXPECT_EQ(name, 77u);
        EXPECT_EQ(count, 79u);
        // Programs, generated and fixed.
        GFXDevice::VertexProgram vp = {};
        GFXDevice::FragmentProgram fp = {};
        EXPECT_FALSE(device.CompileVertexProgram(vp, "!!ARBvp1.0\nEND\n"));
        EXPECT_FALSE(device.CompileFragmentProgram(fp, "!!ARBfp1.0\nEND\n"));
        EXPECT_FALSE(device.CreateVertexProgram(1));
        EXPECT_FALSE(device.DestroyVertexProgram(5));
        EXPECT_FALSE(device.CreateFragmentProgram(256));
        EXPECT_FALSE(device.DestroyFragmentProgram(5));
        EXPECT_FALSE(device.CreateVertexProgramGrass());
        EXPECT_FALSE(device.CreateVertexProgramOcean());
        EXPECT_FALSE(device.CreateVertexProgramBlur3U());
        EXPECT_FALSE(device.CreateVertexProgramBlur3V());
        using Create = bool (GFXDevice::*)();
        // These generators share one signature, so a list of member pointers covers them and a new
        // one needs only an entry here. The parentheses in `(device.*create)()` are required,
        // because a call binds tighter than `.*`.
        for (Create create : {&GFXDevice::CreateFragmentProgramLuminance, &GFXDevice::CreateFragmentProgramMonochrome,
                              &GFXDevice::CreateFragmentProgramContrast, &GFXDevice::CreateFragmentProgramBlur3U,
                              &GFXDevice::CreateFragmentProgramBlur3V, &GFXDevice::CreateFragmentProgramSobelU,
                              &GFXDevice::CreateFragmentProgramSobelV, &GFXDevice::CreateFragmentProgramByPass,
                              &GFXDevice::CreateFragmentProgramHiPass, &GFXDevice::CreateFragmentProgramCSMShadow2,
                              &GFXDevice::CreateFragmentProgramCSMShadow3, &GFXDevice::CreateFragmentProgramCSMShadow4,
                              &GFXDevice::CreateFragmentProgramCSMShadow4_PCF4,
                              &GFXDevice::CreateFragmentProgramCSMShadow4_PCF8,
                              &GFXDevice::CreateFragmentProgramDepthBlend,
                              &GFXDevice::CreateFragmentProgramDistortion, &GFXDevice::CreateFragmentProgramSSAO,
                              &GFXDevice::CreateFragmentProgramDepthOutline, &GFXDevice::CreateFragmentProgramOcean})
            EXPECT_FALSE((device.*create)());
        // The id is built from 1 and 256, the same numbers given to CreateVertexProgram and
        // CreateFragmentProgram above.
        EXPECT_FALSE(device.CreateLinkedProgram(GFXDevice::GetLinkedProgramID(1, 256)));
        // Start-up pieces.
        EXPECT_EQ(device.CreateWindowRenderTarget(0, 0, 64, 64, false, true, 0, nullptr, false), nullptr);
        EXPECT_FALSE(device.ApplySwapInterval(1));
        EXPECT_FALSE(device.SwitchToFullScreenMode(0, 0));
        EXPECT_FALSE(device.GetFullScreenState());
        EXPECT_TRUE(device.ShutdownDevice());  // never started: nothing to do

        // Device contexts and render-target copies dispatch on their own number.
        GFXDeviceContext::eDeviceDriver = number;
        GFXDeviceContext context;
        // From here to the last context call the results are either false or not there at all, so
        // the calls without a result are tested only by being made.
        EXPECT_FALSE(GFXDeviceContext::SetCurrent(&context));
        EXPECT_FALSE(context.BeginScene());
        EXPECT_FALSE(context.EndScene());
        context.Swap();
        context.Clear(true, true, true, GFXColor(0xFF0000FFu));
        context.Flush(true);
        context.ApplyChanges();
        context.SetupStreams();
        context.CloseStreams();
        context.SetupShaders();
        context.CloseShaders();
        context.DrawPrimitive(4, 0, 3);
        context.DrawIndexedPrimitiveBuffer(4, 0, 3, 0x1403, 5, 0, 2);
        const uint16_t indices[3] = {0, 1, 2};
        context.DrawIndexedPrimitivePointer(4, 0, 3, 0x1403, indices, 0, 2);
        GFXRenderTarget* target = nullptr;
        // Making the target needs no back end and succeeds with these null arguments; only the
        // copies below depend on the driver number. ASSERT is needed because `target` is
        // dereferenced next.
        ASSERT_TRUE(GFXRenderTarget::CreateForContext(&device, nullptr, nullptr, 8, 8, &target));
        EXPECT_FALSE(target->CopyToTexture(nullptr));
        EXPECT_FALSE(target->CopyToPixelBuffer(nullptr, 0, 0, 1, 1));
        // Gives back the reference that CreateForContext handed out; it has to happen in each
        // round, since the next one makes a new target.
        target->Release();
    }
    GFXDeviceContext::eDeviceDriver = previous;
}

// Linking is refused for the OpenGL driver too, not only for the numbers in the loop above, so
// callers cannot take false as a sign of a missing driver.
TEST(GFXDeviceDispatch, NoBackEndLinksPrograms) {
    GFXDevice device;
    device.SetDriver(GFXDevice::kDriverOpenGL);
    EXPECT_FALSE(device.CreateLinkedProgram(GFXDevice::GetLinkedProgramID(1, 256)));
}

// ---- Start-up on an offscreen window ----

class GFXDeviceStartupTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The window comes first because a skip must happen before the device exists. After a skip
        // `device` is still null, which is what TearDown tests for.
        host = HostWindow::Create("GFXDeviceStartupTest", 64, 48, false, false);
        if (!host) GTEST_SKIP() << "no GL-capable SDL video driver here";
        // Has to be set before a test calls Start. The swap-interval test clears it again to run
        // llvmpipe as a software renderer.
        setenv("TVQ_GL_FULL_PATH", "1", 1);
        previousDriver = GFXDeviceContext::eDeviceDriver;
        // The current hardware objects are global as well; the fixture puts its own device there
        // and keeps the old pointer for TearDown.
        previousObjects = GFXHardwareObjects::GetCurrent();
        device = static_cast<GFXDevice*>(GFXDevice::Create());
        GFXHardwareObjects::SetCurrent(device);
    }
    // gtest calls this after a skipped or failed test too. The device goes first, while the host
    // window it was started on still exists, and the window goes last.
    void TearDown() override {
        if (device) {
            // Also called when the test has already shut the device down; a second shutdown has
            // nothing to do and answers true.
            device->ShutdownDevice();
            delete device;
        }
        // Until this line the global still points at the device just deleted.
        GFXHardwareObjects::SetCurrent(previousObjects);
        GFXDeviceContext::eDeviceDriver = previousDriver;
        // Takes RecordInterval off again, so that later tests do not run with the recording
        // setter.
        GFXDevice::SetSwapIntervalSetter(nullptr);
        unsetenv("TVQ_GL_FULL_PATH");
        HostWindow::Destroy(host);
    }
    // The size matches the host window made in SetUp. Tests vary only the sample count asked for
    // and the failsafe flag.
    bool Start(uint8_t samples = 0, bool failsafe = false) {
        return device->Init(0, 0, 64, 48, false, true, samples, false, host, failsafe, false);
    }
    // Valid only between a successful Start and the shutdown: after that the default target is
    // null and the dereference has nothing to stand on. The reference belongs to the target and is
    // not released by the caller.
    GFXDeviceContext& WindowContext() {
        GFXRenderTarget* target = nullptr;
        device->GetDefaultRenderTarget(target);
        return *target->GetDeviceContext();
    }

    std::vector<std::string> lines;
    HostWindow* host = nullptr;
    GFXDevice* device = nullptr;
    GFXHardwareObjects* previousObjects = nullptr;
    uint32_t previousDriver = 0;
};

TEST_F(GFXDeviceStartupTest, InitLogsItsStepsAndMakesTheTargetResourcesAndBuffers) {
    {
        LogCapture capture(lines);
        ASSERT_TRUE(Start());
    }
    // The 1024 x 768 is the display's mode, not the window's 64x48. The separator is listed three
    // times and so must be logged at least three times, between the other lines.
    EXPECT_TRUE(InOrder(lines, {"Primary Display Adapter : Unknown", "Current Display Mode : 1024 x 768",
                                "GL context multi-threading enabled : No", kSeparator,
                                "Created window render target : 64x48", kSeparator, "Using OpenGL device driver",
                                kSeparator, "Graphic device initialized !"}));
    EXPECT_TRUE(device->IsInitialized());
    EXPECT_EQ(device->GetDriver(), uint32_t(GFXDevice::kDriverOpenGL));
    // The device and the contexts each dispatch on a number of their own, so start-up has to set
    // both.
    EXPECT_EQ(GFXDeviceContext::eDeviceDriver, uint32_t(GFXDevice::kDriverOpenGL));

    // One target, held twice: current and default.
    GFXRenderTarget* current = nullptr;
    GFXRenderTarget* fallback = nullptr;
    device->GetRenderTarget(current);
    device->GetDefaultRenderTarget(fallback);
    ASSERT_NE(current, nullptr);
    EXPECT_EQ(current, fallback);
    // Both getters have been called by now and the count is still 2, which shows that they add no
    // reference of their own. A caller must not release what they return.
    EXPECT_EQ(current->GetRefCount(), 2u);
    EXPECT_TRUE(current->GetTargetFlag());
    EXPECT_FALSE(device->GetFullScreenState());
    GFXDeviceContext& context = *current->GetDeviceContext();
    EXPECT_EQ(GFXDeviceContext::GetCurrent(), &context);
    // `glContext` is the one in use, and it equals the window's own context while the device is in
    // windowed mode.
    EXPECT_EQ(context.glContext, context.windowGLContext);
    EXPECT_EQ(context.fullScreenGLContext, nullptr);  // made by the first switch to full screen
    EXPECT_EQ(context.width, 64);
    EXPECT_EQ(context.height, 48);
    EXPECT_EQ(current->GetWindow(), host->GetSDLWindow());
    EXPECT_EQ(current->GetHostWindowHandle(), host);

    GFXTexture* dummy = nullptr;
    EXPECT_TRUE(device->GetDummyTexture(dummy));
    EXPECT_NE(device->GetNoiseTexture(), nullptr);
    EXPECT_NE(device->GetDummyMaterial(), nullptr);
    EXPECT_NE(device->GetProjectorMaterial(), nullptr);
    struct Buffer {
        GFXDevice::DynamicBuffer which;
        uint32_t vertices;
        uint8_t format;
    };
    // Each row gives the vertex count and the vertex format number that start-up must use. A size
    // changed in the device has to be changed here as well.
    const Buffer buffers[] = {{GFXDevice::kBuffer2D, 1024, 6}, {GFXDevice::kBufferSkinning, 65536, 8},
                              {GFXDevice::kBufferTrail, 2048, 6}, {GFXDevice::kBufferCurve, 1024, 5}};
    // The particle and grass buffers are left to their first draw: start-up
    // touches none of their pages.
    EXPECT_EQ(device->GetDynamicBuffer(GFXDevice::kBufferParticle).buffer, nullptr);
    EXPECT_EQ(device->GetDynamicBuffer(GFXDevice::kBufferGrass).buffer, nullptr);
    for (const Buffer& b : buffers) {
        const GFXVertexBuffer* buffer = device->GetDynamicBuffer(b.which).buffer;
        ASSERT_NE(buffer, nullptr) << int(b.which);
        EXPECT_EQ(buffer->GetVertexCount(), b.vertices) << int(b.which);
        EXPECT_EQ(buffer->GetVertexFormat(), b.format) << int(b.which);
        EXPECT_EQ(buffer->GetUsage(), GFXVertexBuffer::kUsageDynamic) << int(b.which);
    }
}

TEST_F(GFXDeviceStartupTest, ThePixelFormatTakesTheBestSamplesAndFailsafeTakesNone) {
    ASSERT_TRUE(Start(4));
    // Whatever the driver offers, the flag says whether the window got samples,
    // and the window holds the format that worked.
    GLint samples = -1;
    // Asks GL itself through the context that Init left current, so the device's flag and the
    // window's attributes are compared with what was really granted.
    glDriver.glGetIntegerv(GL_SAMPLES, &samples);
    EXPECT_EQ(device->IsMultisampledWindow(), samples > 0);
    EXPECT_EQ(host->GetAttributes().samples > 0, samples > 0);
    // The same device object is started twice in this test, so the first run has to be closed
    // before the second Init.
    ASSERT_TRUE(device->ShutdownDevice());

    // Asks for 4 samples just as before, so the 0 that follows comes from the failsafe flag and
    // not from the request.
    ASSERT_TRUE(Start(4, true));
    EXPECT_EQ(host->GetAttributes().samples, 0);
    EXPECT_FALSE(device->IsMultisampledWindow());
}

TEST_F(GFXDeviceStartupTest, ShutdownUndoesStartupAndASecondRunLeavesNothingBehind) {
    ASSERT_TRUE(Start());
    {
        LogCapture capture(lines);
        EXPECT_TRUE(device->ShutdownDevice());
    }
    // The second line must come after the first, with the release of the device's objects free to
    // log in between.
    EXPECT_TRUE(InOrder(lines, {"Graphic device shutting down...", "Graphic device shut down..."}));
    EXPECT_FALSE(device->IsInitialized());
    GFXRenderTarget* target = nullptr;
    device->GetRenderTarget(target);
    EXPECT_EQ(target, nullptr);
    device->GetDefaultRenderTarget(target);
    EXPECT_EQ(target, nullptr);
    EXPECT_EQ(GFXDeviceContext::GetCurrent(), nullptr);
    EXPECT_EQ(device->GetNoiseTexture(), nullptr);
    EXPECT_EQ(device->GetDynamicBuffer(GFXDevice::kBuffer2D).buffer, nullptr);
    EXPECT_TRUE(device->GetTexture2DNames().empty());
    EXPECT_EQ(device->GetVertexProgramCount(), 0u);
    EXPECT_EQ(device->GetFragmentProgramCount(), 0u);
    EXPECT_TRUE(device->ShutdownDevice());  // again: nothing to do

    // Read after one complete run, so anything allocated once and then kept is already in the
    // number. The second run must come back to exactly this count; one object forgotten per run
    // would raise it.
    const int64_t allocations = Memory::GetAllocCount();
    ASSERT_TRUE(Start());
    EXPECT_TRUE(device->ShutdownDevice());
    EXPECT_EQ(Memory::GetAllocCount(), allocations);
}

TEST_F(GFXDeviceStartupTest, ShutdownOfAStartedDeviceWithoutABackEndIsFalse) {
    ASSERT_TRUE(Start());
    // Changes the number under a running device, so ShutdownDevice dispatches to a driver that
    // cannot shut anything down and must report false.
    device->SetDriver(GFXDevice::kDriverOpenGLES);
    EXPECT_FALSE(device->ShutdownDevice());
    // With the real driver back, TearDown can shut the device down properly before deleting it.
    device->SetDriver(GFXDevice::kDriverOpenGL);
}

TEST_F(GFXDeviceStartupTest, WithoutAHostWindowTheTargetHasNoContextAndStartupFails) {
    {
        LogCapture capture(lines);
        // The ninth argument, the host window, is null. The target is still made and logged, and
        // Init fails later for want of a GL context.
        EXPECT_FALSE(device->Init(0, 0, 32, 32, false, true, 0, false, nullptr, false, false));
    }
    // One creation line and no window error place the failure after the target was made, not in
    // making it.
    EXPECT_EQ(Count(lines, "Created window render target : 32x32"), 1u);
    EXPECT_EQ(Count(lines, "Could not create 3D window"), 0u);
    EXPECT_EQ(Count(lines, "Graphic device initialized !"), 0u);
    EXPECT_FALSE(device->IsInitialized());
    GFXRenderTarget* target = nullptr;
    // A failed Init must also drop the target it had already made.
    device->GetRenderTarget(target);
    EXPECT_EQ(target, nullptr);
}

// A player that stays in its window never makes the full-screen context; the
// first switch makes it, once, sharing the window context's objects.
TEST_F(GFXDeviceStartupTest, TheFullScreenContextIsMadeOnceAndSharesObjects) {
    ASSERT_TRUE(Start());
    // The reference stays good over the switches below, because they change the GL context inside
    // this object and not the object itself.
    GFXDeviceContext& context = WindowContext();
    EXPECT_EQ(context.fullScreenGLContext, nullptr);
    const uint8_t texel[4] = {10, 20, 30, 255};
    GFXTexture* texture = nullptr;
    ASSERT_TRUE(GFXTexture::CreateEmpty(&texture));
    ASSERT_TRUE(texture->CreateFromMemory(GFXTexture::kFormatRGBA, 0, 1, 1, texel, 1, false, 0));
    // The GL name was made while the window's context was current; it is what the other context is
    // asked about later.
    const GLuint name = texture->GetDeviceHandle();
    ASSERT_NE(name, 0u);
    using IsTexture = GLboolean (*)(GLuint);
    // The function is looked up by name at run time, so the pointer may be null and is checked
    // before it is called.
    const auto isTexture = reinterpret_cast<IsTexture>(GLContext::GetProcAddress("glIsTexture"));
    ASSERT_NE(isTexture, nullptr);

    ASSERT_TRUE(device->SwitchToFullScreenMode(0, 0));
    // Kept so that the second switch can be compared with the first: the same pointer means that
    // no new context was made.
    GLContext* const made = context.fullScreenGLContext;
    ASSERT_NE(made, nullptr);
    EXPECT_NE(made, context.windowGLContext);
    EXPECT_EQ(GLContext::GetCurrent(), made);
    // glIsTexture answers for the current context, now the full-screen one. It knows a name made
    // in the window's context only if the two share their objects.
    EXPECT_TRUE(isTexture(name));
    ASSERT_TRUE(device->SwitchToWindowedMode());
    EXPECT_EQ(GLContext::GetCurrent(), context.windowGLContext);
    ASSERT_TRUE(device->SwitchToFullScreenMode(0, 0));
    EXPECT_EQ(context.fullScreenGLContext, made);
    ASSERT_TRUE(device->SwitchToWindowedMode());
    texture->Release();
}

// Holds the first eight intervals, while `gIntervalCount` goes on counting past them, so too many
// calls still show in the count without writing outside the array.
int gIntervalCalls[8];
int gIntervalCount = 0;
// Takes the place of the real setter, with a negative result meaning refusal: 1 gives 0, 2 gives
// -1. It is passed as a plain function pointer and so records into globals.
int RecordInterval(int interval) {
    if (gIntervalCount < 8) gIntervalCalls[gIntervalCount] = interval;
    ++gIntervalCount;
    return interval > 1 ? -1 : 0;  // as Xvfb's GLX refuses 2
}

TEST_F(GFXDeviceStartupTest, SwapIntervalReachesBothContextsOnlyWithTheCapability) {
    unsetenv("TVQ_GL_FULL_PATH");  // llvmpipe as it is: a software renderer
    ASSERT_TRUE(Start());
    // Installed after Start and followed by a zeroed count, so only the calls made by this test
    // are counted.
    GFXDevice::SetSwapIntervalSetter(&RecordInterval);
    gIntervalCount = 0;
    // llvmpipe has no swap-interval control: nothing is asked.
    EXPECT_FALSE(device->GetCaps().swapIntervalControl);
    // True although nothing was set: a missing capability is not treated as an error.
    EXPECT_TRUE(device->ApplySwapInterval(1));
    EXPECT_EQ(gIntervalCount, 0);

    // Switches the capability on by hand, so the calls below go to the recording setter.
    device->GetCapsForUpdate().swapIntervalControl = true;
    EXPECT_TRUE(device->ApplySwapInterval(-1));
    ASSERT_EQ(gIntervalCount, 1);  // the window's context: the full-screen one is not made yet
    // The request for -1 arrives as 0, so a negative interval turns waiting off.
    EXPECT_EQ(gIntervalCalls[0], 0);
    {
        LogCapture capture(lines);
        // ApplySwapInterval answers true even though the setter refuses 2; the refusal appears
        // only in the log.
        EXPECT_TRUE(device->ApplySwapInterval(2));
        EXPECT_TRUE(device->ApplySwapInterval(2));
        // The full-screen context takes the last interval when it is made;
        // its refusal was already told.
        ASSERT_TRUE(device->SwitchToFullScreenMode(0, 0));
    }
    // One call for -1, two for the repeated 2 and one when the full-screen context is made: four
    // in total, the last at index 3.
    ASSERT_EQ(gIntervalCount, 4);
    EXPECT_EQ(gIntervalCalls[3], 2);
    // Searches for a part of the line, so any text around it does not matter.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.find("Swap interval 2 refused") != std::string::npos; }),
              1);  // the refusal, once
    // From then on both contexts take it; the current one stays current.
    EXPECT_TRUE(device->ApplySwapInterval(1));
    // One request now makes two calls, one for each context, which brings the count from 4 to 6
    // and fills indices 4 and 5.
    ASSERT_EQ(gIntervalCount, 6);
    EXPECT_EQ(gIntervalCalls[4], 1);
    EXPECT_EQ(gIntervalCalls[5], 1);
    EXPECT_EQ(GLContext::GetCurrent(), WindowContext().fullScreenGLContext);
    ASSERT_TRUE(device->SwitchToWindowedMode());
    EXPECT_EQ(GLContext::GetCurrent(), WindowContext().windowGLContext);
}

// Uses no fixture, because the fixture's SetUp would already have made a window with the usual
// driver.
TEST(GFXDeviceStartupWithoutGL, WithoutAGLDriverNothingStartsAndNothingLeaks) {
    // SDL chooses its video driver when the video subsystem starts, so the variable set below
    // would have no effect on a running one.
    if (SDL_WasInit(SDL_INIT_VIDEO)) GTEST_SKIP() << "SDL's video is running: its driver cannot change";
    const char* old = std::getenv("SDL_VIDEODRIVER");
    // Copied because setenv may invalidate the text that getenv pointed to. Afterwards `old` is
    // only compared with null.
    const std::string saved = old ? old : "";
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    std::vector<std::string> lines;
    const int64_t allocations = Memory::GetAllocCount();
    {
        // The dummy driver makes no GL window: the host has none to give.
        HostWindow* host = HostWindow::Create("GFXDeviceStartupWithoutGL", 64, 48, false, false);
        EXPECT_EQ(host, nullptr);
        // The device lives inside the inner scope, so its destructor has run before the
        // allocations are compared below.
        GFXDevice device;
        LogCapture capture(lines);
        EXPECT_FALSE(device.Init(0, 0, 64, 48, false, true, 0, false, host, false, false));
        EXPECT_FALSE(device.IsInitialized());
        HostWindow::Destroy(host);
    }
    EXPECT_EQ(Count(lines, "Graphic device initialized !"), 0u);
    EXPECT_EQ(Memory::GetAllocCount(), allocations);
    // A variable that was not set is removed again; setting it to an empty string would leave a
    // different environment.
    if (old)
        setenv("SDL_VIDEODRIVER", saved.c_str(), 1);
    else
        unsetenv("SDL_VIDEODRIVER");
}

}  // namespace
}  // namespace EngineCore
}  // namespace Tarvex
