// The window render target on llvmpipe (full path forced): effect textures and
// support, resizing, frame read-back into pixel buffers and textures, and the
// full-screen effects run through PerformFSFX with chosen flags and
// parameters, each compared with a double-precision model of its passes.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelBuffer.h"
#include "LlvmpipeDeviceFixture.h"

using namespace Tarvex::EngineCore;
using namespace TarvexTest;

namespace {

using RT = GFXRenderTarget;

// The log callbacks receive just a level and a text and their lambdas capture nothing, so they
// reach the running fixture's list through this pointer.
std::vector<std::string>* gEffectLines = nullptr;

class GFXRenderTargetLlvmpipeTest : public LlvmpipeDeviceFixture {
protected:
    // Answers false when the device can't be started, and the tests then skip themselves. The list
    // pointer is set before the callbacks are installed, since either of them may write through it
    // at once.
    bool Open(int w, int h) {
        if (!Start(w, h, true)) return false;
        gEffectLines = &lines;
        Log::SetMessageCallback([](int32_t, const char* t) { gEffectLines->push_back(t); });
        Log::SetWarningCallback([](int32_t, const char* t) { gEffectLines->push_back(t); });
        return true;
    }
    // The callbacks go first: a line logged after the pointer is cleared would be written through
    // null. The base class shuts down last, when its messages no longer reach this list.
    void TearDown() override {
        Log::SetMessageCallback(nullptr);
        Log::SetWarningCallback(nullptr);
        gEffectLines = nullptr;
        LlvmpipeDeviceFixture::TearDown();
    }
    // Counts whole lines that match exactly, so the tests can tell a message logged once from one
    // that is repeated or missing.
    int Count(const std::string& line) const {
        int n = 0;
        for (const std::string& l : lines) n += l == line;
        return n;
    }
    // The frame's known content: texel (x, y) of Pattern.
    static Texel Pattern(int x, int y) {
        // In the frames filled here, at most 80 by 64, red and green stay below 256 (79 * 3 = 237,
        // 63 * 4 = 252). Red therefore names the column and green the row, and a shifted or
        // flipped copy can't match by accident. Blue wraps.
        return {uint8_t(x * 3), uint8_t(y * 4), uint8_t((x * 7 + y * 5) & 0xFF), 255};
    }
    // Fills the frame with Pattern through a pass over a texture of the
    // frame's size (texel centres on pixel centres: exact).
    void FillFrame() {
        GFXTexture* image = MakeTexture(frameWidth, frameHeight, Pattern);
        ASSERT_TRUE(device->DrawSfxBegin());
        ASSERT_TRUE(device->DrawSfxByPass(image, 0, 1.0f));
        device->DrawSfxEnd();
        Context().Flush(true);
    }

    std::vector<std::string> lines;
};

TEST_F(GFXRenderTargetLlvmpipeTest, EffectTexturesAndSupport) {
    // Odd sizes show the rounding: the effect textures are the frame divided by 2, 4 and 16 and
    // rounded down, so 801 x 601 gives 400x300, 200x150 and 50x37.
    if (!Open(801, 601)) GTEST_SKIP() << "no GL-capable SDL video driver here";
    // A new target: only Levels and Saturation.
    for (uint8_t type = 0; type < RT::kFSFXTypeCount; ++type)
        EXPECT_EQ(target->IsFSFXSupported(type), type == RT::kFSFXLevels || type == RT::kFSFXSaturation) << int(type);

    ASSERT_TRUE(target->EnableFSFXSupport(true));
    EXPECT_EQ(Count("Created Bloom Textures : 400x300, 200x150, 50x37"), 1);
    struct Size {
        uint8_t which;
        int w, h;
    };
    const Size sizes[] = {{RT::kColorCopy, 801, 601},    {RT::kDepthCopy, 801, 601},    {RT::kHalfColor, 400, 300},
                          {RT::kQuarterColorA, 200, 150}, {RT::kQuarterColorB, 200, 150}, {RT::kSixteenthColorA, 50, 37},
                          {RT::kSixteenthColorB, 50, 37}, {RT::kHalfDepth, 400, 300},     {RT::kQuarterDepth, 200, 150},
                          {RT::kSixteenthDepth, 50, 37}};
    for (const Size& s : sizes) {
        GFXTexture* t = target->GetEffectTexture(s.which);
        ASSERT_NE(t, nullptr) << int(s.which);
        EXPECT_EQ(t->GetWidth(), s.w) << int(s.which);
        EXPECT_EQ(t->GetHeight(), s.h) << int(s.which);
    }

    struct Case {
        const char* what;
        bool multisampled;
        bool framebuffers;
        bool answer;
        bool supported[RT::kFSFXTypeCount];  // Bloom .. Contrast
    };
    // A multisampled window has no depth copy; three effects drop out, yet EnableFSFXSupport still
    // answers true. Without frame buffer objects the answer is false and just two effects remain.
    const Case cases[] = {
        {"everything", false, true, true, {true, true, true, true, true, true, true, true, true, true}},
        {"multisampled window", true, true, true, {true, true, true, true, true, false, false, true, false, true}},
        {"no frame buffers", false, false, false, {false, true, true, false, false, false, false, false, false, false}},
    };
    // Kept so that each case starts from the real capabilities and the device gets them back after
    // each round.
    const GFXDevice::Caps detected = device->GetCaps();
    for (const Case& c : cases) {
        // Combined with the detected value, so a case can take frame buffer support away but can't
        // claim it on a driver that lacks it.
        device->GetCapsForUpdate().framebufferObjects = c.framebuffers && detected.framebufferObjects;
        device->GetInputs().multisampledWindow = c.multisampled;
        EXPECT_EQ(target->EnableFSFXSupport(true), c.answer) << c.what;
        EXPECT_EQ(target->GetEffectTexture(RT::kDepthCopy) != nullptr, c.framebuffers && !c.multisampled) << c.what;
        for (uint8_t type = 0; type < RT::kFSFXTypeCount; ++type) {
            EXPECT_EQ(target->IsFSFXSupported(type), c.supported[type]) << c.what << " type " << int(type);
            // Enabling an unsupported effect is ignored rather than remembered, so the enabled
            // state has to equal the supported state. It is switched off again to keep the next
            // case independent.
            target->EnableFSFX(type, true);
            EXPECT_EQ(target->IsFSFXEnabled(type), c.supported[type]) << c.what << " type " << int(type);
            target->EnableFSFX(type, false);
        }
        device->GetCapsForUpdate() = detected;
        device->GetInputs().multisampledWindow = false;
    }
}

TEST_F(GFXRenderTargetLlvmpipeTest, ResizeAndReposition) {
    if (!Open(64, 48)) GTEST_SKIP() << "no GL-capable SDL video driver here";
    ASSERT_TRUE(target->EnableFSFXSupport(true));
    GFXTexture* before = target->GetEffectTexture(RT::kHalfColor);
    lines.clear();
    // Asking for the current size answers false, keeps the same texture objects and logs nothing.
    // The lines were cleared above because opening and enabling had already logged some.
    EXPECT_FALSE(target->Resize(64, 48));
    EXPECT_EQ(target->GetEffectTexture(RT::kHalfColor), before);
    EXPECT_TRUE(lines.empty());

    EXPECT_TRUE(target->Resize(96, 80));
    EXPECT_EQ(Count("Resizing window from 64x48 to 96x80"), 1);
    EXPECT_EQ(target->GetWidth(), 96);
    EXPECT_EQ(target->GetHeight(), 80);
    // Resizing replaces the effect textures at the new size without another call to
    // EnableFSFXSupport: the half-size one becomes 96 / 2 = 48 wide.
    ASSERT_NE(target->GetEffectTexture(RT::kHalfColor), nullptr);
    EXPECT_EQ(target->GetEffectTexture(RT::kHalfColor)->GetWidth(), 48);
    EXPECT_TRUE(target->IsFSFXSupported(RT::kFSFXBloom));

    // A target without effects keeps them off.
    target->EnableFSFXSupport(false);
    EXPECT_TRUE(target->Resize(64, 48));
    EXPECT_FALSE(target->IsFSFXSupportOn());
    EXPECT_EQ(target->GetEffectTexture(RT::kColorCopy), nullptr);
    EXPECT_FALSE(target->IsFSFXSupported(RT::kFSFXBloom));

    EXPECT_TRUE(target->Reposition(30, 40));
    EXPECT_EQ(target->GetPositionX(), 30);
    EXPECT_EQ(target->GetPositionY(), 40);
}

TEST_F(GFXRenderTargetLlvmpipeTest, ReadBackIntoPixelBuffers) {
    if (!Open(80, 64)) GTEST_SKIP() << "no GL-capable SDL video driver here";
    FillFrame();
    struct Case {
        const char* what;
        int x, y, w, h;
        uint32_t pixels;  // of the buffer
        uint32_t format;
        bool answer;
        int readW, readH;
    };
    // The rectangle is cut to the frame first: at x 70 a width of 20 leaves 10 columns of the 80,
    // and at y 60 a height of 10 leaves 4 rows of the 64. It is then cut to whole rows that fit
    // the buffer: 805 pixels hold ten rows of 80, and the spare 5 pixels stay untouched. A
    // rectangle with nothing left answers false.
    const Case cases[] = {
        {"inside", 10, 5, 20, 10, 200, GFXPixelBuffer::kFormatRGBA, true, 20, 10},
        {"past the right and top edges", 70, 60, 20, 10, 200, GFXPixelBuffer::kFormatRGBA, true, 10, 4},
        {"starting at the right edge", 80, 0, 5, 5, 25, GFXPixelBuffer::kFormatRGBA, false, 0, 0},
        {"starting past the top", 0, 70, 5, 5, 25, GFXPixelBuffer::kFormatRGBA, false, 0, 0},
        {"empty", 0, 0, 0, 5, 25, GFXPixelBuffer::kFormatRGBA, false, 0, 0},
        {"larger than the buffer", 0, 0, 80, 64, 80 * 10 + 5, GFXPixelBuffer::kFormatRGBA, true, 80, 10},
        {"RGB", 3, 4, 8, 8, 64, GFXPixelBuffer::kFormatRGB, true, 8, 8},
        {"BGR", 3, 4, 8, 8, 64, GFXPixelBuffer::kFormatBGR, true, 8, 8},
        {"BGRA", 3, 4, 8, 8, 64, GFXPixelBuffer::kFormatBGRA, true, 8, 8},
    };
    for (const Case& c : cases) {
        GFXPixelBuffer* buffer = nullptr;
        ASSERT_TRUE(GFXPixelBuffer::Create(c.pixels, c.format, &buffer));
        const uint32_t bpp = buffer->GetBytesPerPixel();
        // Marks each byte, so that the loop at the end can tell what the read left alone.
        std::memset(const_cast<uint8_t*>(buffer->GetData()), 0xEE, buffer->GetDataSize());
        EXPECT_EQ(target->CopyToPixelBuffer(buffer, uint16_t(c.x), uint16_t(c.y), uint16_t(c.w), uint16_t(c.h)),
                  c.answer)
            << c.what;
        const uint8_t* data = buffer->GetData();
        int wrong = 0;
        for (int row = 0; row < c.readH; ++row)
            for (int col = 0; col < c.readW; ++col) {
                const Texel t = Pattern(c.x + col, c.y + row);
                // Rows are packed at the width actually read. In the case past the right edge, the
                // second row starts 10 pixels in and not at the requested 20.
                const uint8_t* p = data + (size_t(row) * c.readW + col) * bpp;
                const bool bgr = c.format == GFXPixelBuffer::kFormatBGR || c.format == GFXPixelBuffer::kFormatBGRA;
                const uint8_t want[4] = {bgr ? t.b : t.r, t.g, bgr ? t.r : t.b, t.a};
                // Compares as many channels as the format has, so alpha is checked for the
                // four-byte formats and left out for RGB and BGR.
                for (uint32_t k = 0; k < bpp; ++k) wrong += p[k] != want[k];
            }
        EXPECT_EQ(wrong, 0) << c.what;
        // Nothing written past what was read.
        const size_t read = size_t(c.readW) * c.readH * bpp;
        for (size_t i = read; i < buffer->GetDataSize(); ++i) {
            if (data[i] == 0xEE) continue;
            ADD_FAILURE() << c.what << ": byte " << i << " written past the rectangle";
            break;
        }
        buffer->Release();
    }
}

TEST_F(GFXRenderTargetLlvmpipeTest, CopyToTextureWholeOrBottomLeft) {
    if (!Open(80, 64)) GTEST_SKIP() << "no GL-capable SDL video driver here";
    FillFrame();
    auto getTexImage = reinterpret_cast<void(GLAPIENTRY*)(GLenum, GLint, GLenum, GLenum, void*)>(
        SDL_GL_GetProcAddress("glGetTexImage"));
    ASSERT_NE(getTexImage, nullptr);
    struct Case {
        int w, h;
    };
    // The first size is the whole frame, the second a smaller texture that receives the
    // bottom-left corner. They also cover both texture targets: 80 x 64 is no power of two and
    // uses a rectangle texture, 32 x 16 a plain 2D one.
    for (const Case& c : {Case{80, 64}, Case{32, 16}}) {
        GFXTexture* t = nullptr;
        ASSERT_TRUE(GFXTexture::CreateEmpty(&t));
        textures.push_back(t);
        ASSERT_TRUE(t->CreateColor32(uint16_t(c.w), uint16_t(c.h), GFXTexture::kUsageRenderTarget, 0, nullptr, 0, false));
        ASSERT_TRUE(target->CopyToTexture(t));
        const GLenum kind = t->IsPowerOfTwo() ? GL_TEXTURE_2D : GL_TEXTURE_RECTANGLE_ARB;
        std::vector<uint8_t> texels(size_t(c.w) * c.h * 4);
        glDriver.glBindTexture(kind, t->GetDeviceHandle());
        // Rows are to follow one another without padding, as the index computation below assumes.
        glDriver.glPixelStorei(GL_PACK_ALIGNMENT, 1);
        getTexImage(kind, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
        glDriver.glBindTexture(kind, 0);
        // The binding was changed directly through the driver, behind the context's back. Marking
        // stage 0 dirty keeps the context from relying on a binding it still remembers.
        Context().MarkStageTextureDirty(0);
        int wrong = 0;
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x) {
                const Texel p = Pattern(x, y);
                const uint8_t* got = &texels[(size_t(y) * c.w + x) * 4];
                wrong += got[0] != p.r || got[1] != p.g || got[2] != p.b;
            }
        EXPECT_EQ(wrong, 0) << c.w << "x" << c.h;
    }
}

// ---- Effects on a 64 x 64 test image ----

class GFXRenderTargetEffectsTest : public GFXRenderTargetLlvmpipeTest {
protected:
    void SetUp() override {
        if (!Open(64, 64)) GTEST_SKIP() << "no GL-capable SDL video driver here";
        ASSERT_TRUE(target->EnableFSFXSupport(true));
    }
    // Runs PerformFSFX with only `types` enabled, over the pattern.
    void Run(std::initializer_list<uint8_t> types, std::initializer_list<std::pair<uint8_t, float>> parameters) {
        // Enabled effects persist in the target, so all are switched off first. Parameters persist
        // too and are not reset: a later Run with an empty list goes on with the values set
        // before.
        for (uint8_t type = 0; type < RT::kFSFXTypeCount; ++type) target->EnableFSFX(type, false);
        for (uint8_t type : types) target->EnableFSFX(type, true);
        for (const auto& p : parameters) target->SetFSFXParameter(p.first, p.second);
        ASSERT_TRUE(target->PerformFSFX());
    }
    // Compares the frame with model(pattern texel) within 2 per channel (RGB).
    void ExpectFrame(const char* what, const std::function<void(const double (&in)[3], double (&out)[3])>& model) {
        const std::vector<uint8_t> frame = ReadFrame();
        int wrong = 0;
        for (int y = 0; y < frameHeight; ++y)
            for (int x = 0; x < frameWidth; ++x) {
                const Texel t = Pattern(x, y);
                const double in[3] = {t.r / 255.0, t.g / 255.0, t.b / 255.0};
                double out[3];
                model(in, out);
                for (int k = 0; k < 3; ++k) {
                    // The model works in unbounded doubles while the frame stores eight bits per
                    // channel, so results outside 0..1 are limited before they are turned into a
                    // byte.
                    const double v = out[k] < 0 ? 0 : out[k] > 1 ? 1 : out[k];
                    const int want = int(std::lround(v * 255));
                    const int got = frame[(size_t(y) * frameWidth + x) * 4 + k];
                    // Each mismatch is counted, but only the first three are printed, which keeps
                    // a completely wrong frame from flooding the output. The tolerance of 2
                    // absorbs the rounding to bytes between passes.
                    if (std::abs(got - want) > 2 && ++wrong <= 3)
                        ADD_FAILURE() << what << ": (" << x << ", " << y << ") channel " << k << " is " << got
                                      << ", the model gives " << want;
                }
            }
        EXPECT_EQ(wrong, 0) << what;
    }
};

TEST_F(GFXRenderTargetEffectsTest, ColourEffectsFollowTheirPasses) {
    struct Case {
        const char* what;
        std::initializer_list<uint8_t> types;
        std::vector<std::pair<uint8_t, float>> parameters;
        std::function<void(const double (&)[3], double (&)[3])> model;
    };
    // Levels: twice the frame times the level colour byte.
    const Case cases[] = {
        {"Levels, master 0", {RT::kFSFXLevels}, {{5, 0.0f}, {6, 2.0f}, {7, 0.5f}, {8, 1.0f}},
         [](const double (&in)[3], double (&out)[3]) {
             // With master 0 the three levels have no influence: each channel uses byte 127, and 2
             // * 127 / 255 = 0.996 leaves the frame nearly as it was.
             for (int k = 0; k < 3; ++k) out[k] = 2 * in[k] * 127 / 255.0;
         }},
        {"Levels, master 1, red level 2", {RT::kFSFXLevels}, {{5, 1.0f}, {6, 2.0f}, {7, 1.0f}, {8, 0.5f}},
         [](const double (&in)[3], double (&out)[3]) {
             // With master 1 the levels count. Half of each becomes a truncated byte: level 2
             // gives 255, level 1 gives 127, and level 0.5 gives 63 from 63.75.
             out[0] = 2 * in[0];
             out[1] = 2 * in[1] * 127 / 255.0;
             out[2] = 2 * in[2] * 63 / 255.0;
         }},
        {"Saturation", {RT::kFSFXSaturation}, {{9, 0.5f}, {10, 0.4f}, {11, 0.8f}, {12, 0.0f}},
         [](const double (&in)[3], double (&out)[3]) {
             // The colour is scaled by the master and added to the frame: 0.5 * 0.4 = 0.2 is byte
             // 51, 0.5 * 0.8 = 0.4 is byte 102, and blue adds nothing.
             out[0] = in[0] + 51 / 255.0;
             out[1] = in[1] + 102 / 255.0;
             out[2] = in[2];
         }},
        {"Contrast", {RT::kFSFXContrast}, {{41, 1.5f}},
         [](const double (&in)[3], double (&out)[3]) {
             // Values move away from the middle 0.5: 0.6 becomes 0.75, while 0.75 becomes 1.125
             // and saturates at 1.
             for (int k = 0; k < 3; ++k) out[k] = in[k] + (in[k] - 0.5) * 1.5;
         }},
        {"Monochrome", {RT::kFSFXMonochrome}, {{14, 0.5f}, {15, 1.0f}, {16, 0.5f}, {17, 0.25f}},
         [](const double (&in)[3], double (&out)[3]) {
             const double grey = in[0] * 0.299 + in[1] * 0.587 + in[2] * 0.114;
             // The grey value is tinted by the colour (1, 0.5, 0.25) and then mixed half and half
             // with the original, following the master of 0.5.
             const double mono[3] = {grey, grey * 0.5, grey * 0.25};
             for (int k = 0; k < 3; ++k) out[k] = 0.5 * mono[k] + 0.5 * in[k];
         }},
    };
    for (const Case& c : cases) {
        // An effect changes the frame it runs on, so the pattern is drawn afresh for each case.
        FillFrame();
        for (uint8_t type = 0; type < RT::kFSFXTypeCount; ++type) target->EnableFSFX(type, false);
        for (uint8_t type : c.types) target->EnableFSFX(type, true);
        for (const auto& p : c.parameters) target->SetFSFXParameter(p.first, p.second);
        ASSERT_TRUE(target->PerformFSFX()) << c.what;
        ExpectFrame(c.what, c.model);
    }
}

TEST_F(GFXRenderTargetEffectsTest, BloomIterationsAndTheirLastTextures) {
    struct Case {
        float kernel;
        uint32_t iterations;
        bool endsOnB;
    };
    // The kernel is truncated to the iteration count, so 2.7 gives 2 and a negative value gives 0.
    // The passes alternate between two textures, which is why the odd count of 3 ends on B and the
    // even counts do not.
    for (const Case& c : {Case{2.7f, 2, false}, Case{3.0f, 3, true}, Case{-1.0f, 0, false}}) {
        FillFrame();
        const Texel before = ReadPixel(40, 40);
        Run({RT::kFSFXBloom}, {{0, 1.0f}, {1, 0.3f}, {2, c.kernel}, {3, 1.0f}, {4, 0.0f}});
        EXPECT_EQ(target->GetLastBloomIterations(), c.iterations) << c.kernel;
        EXPECT_EQ(target->GetLastBloomEndedOnB(), c.endsOnB) << c.kernel;
        const Texel after = ReadPixel(40, 40);
        // This holds for the case without iterations too: the bloom is still added to the frame,
        // just without those passes.
        EXPECT_GE(after.r + after.g + after.b, before.r + before.g + before.b + 30) << "the bloom is added";
        EXPECT_FALSE(target->IsColorCopyValid());
    }
    // NaN counts as 0 iterations and a huge kernel is capped at 64, so a bad parameter can't turn
    // into an endless run of passes.
    EXPECT_EQ(RT::BloomIterations(std::nanf("")), 0u);
    EXPECT_EQ(RT::BloomIterations(1e30f), 64u);
}

TEST_F(GFXRenderTargetEffectsTest, DepthEffectsPassTheirCappedMaster) {
    FillFrame();
    Run({RT::kFSFXSSAO}, {{23, 1.0f}, {24, 0.5f}, {28, 1.0f}, {29, 100.0f}});
    // A master of 1.0 reaches the fragment program as 0.999, in the w component of the first
    // parameter. The outline effect below follows the same cap.
    EXPECT_FLOAT_EQ(Context().fragmentParams[0].w, 0.999f);
    EXPECT_TRUE(target->IsDepthCopyValid());
    Run({RT::kFSFXDepthOutline}, {{34, 1.0f}, {35, 0.1f}, {39, 1.0f}, {40, 100.0f}});
    EXPECT_FLOAT_EQ(Context().fragmentParams[0].w, 0.999f);
}

int gCopies = 0;
// A replacement for a driver entry is a plain function and can't carry state, so the counter and
// the real entry it forwards to are globals.
decltype(glDriver.glCopyTexImage2D) gRealCopy = nullptr;
void GLAPIENTRY CountingCopy(GLenum target, GLint level, GLenum format, GLint x, GLint y, GLsizei w, GLsizei h,
                             GLint border) {
    ++gCopies;
    gRealCopy(target, level, format, x, y, w, h, border);
}

TEST_F(GFXRenderTargetEffectsTest, MotionBlurStartsWithoutHistoryAndBloomReusesItsCopy) {
    // First frame: all red; motion blur has no history, the frame stays red.
    GFXTexture* red = MakeUniform(64, 64, {200, 0, 0, 255});
    GFXTexture* blue = MakeUniform(64, 64, {0, 0, 200, 255});
    auto paint = [&](GFXTexture* t) {
        ASSERT_TRUE(device->DrawSfxBegin());
        ASSERT_TRUE(device->DrawSfxByPass(t, 0, 1.0f));
        device->DrawSfxEnd();
    };
    paint(red);
    Run({RT::kFSFXMotionBlur}, {{13, 0.75f}});
    Texel p = ReadPixel(10, 10);
    EXPECT_NEAR(p.r, 200, 2);
    EXPECT_FALSE(target->IsMotionBlurRestart());
    // Second frame: blue, with three quarters of the red copy over it.
    paint(blue);
    // The empty list keeps the 0.75 of the previous run. The result mixes 0.75 * 200 = 150 of the
    // old red with 0.25 * 200 = 50 of the new blue.
    Run({RT::kFSFXMotionBlur}, {});
    p = ReadPixel(10, 10);
    EXPECT_NEAR(p.r, 150, 3);
    EXPECT_NEAR(p.b, 50, 3);

    // Motion blur and bloom share this frame's copy: one copy of the frame.
    gRealCopy = glDriver.glCopyTexImage2D;
    glDriver.glCopyTexImage2D = CountingCopy;
    gCopies = 0;
    Run({RT::kFSFXMotionBlur, RT::kFSFXBloom}, {{0, 1.0f}, {1, 0.5f}, {2, 1.0f}});
    glDriver.glCopyTexImage2D = gRealCopy;
    EXPECT_EQ(gCopies, 1);
    EXPECT_FALSE(target->IsColorCopyValid());
    // Disabling motion blur restarts it.
    Run({}, {});
    EXPECT_TRUE(target->IsMotionBlurRestart());
    EXPECT_TRUE(target->IsBloomRestart());
}

}  // namespace
