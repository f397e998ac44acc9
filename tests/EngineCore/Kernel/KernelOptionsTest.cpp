/*
 * Sets option words on a kernel initialised with test doubles and reads the outcome from the
 * doubles' fields, the shared event list, the recorded log and a host callback. The cases separate
 * storing a word, applying it to a device or renderer, and reporting it to the host. Stored words
 * outlive a kernel shutdown, so the tests rely on the fixture zeroing them between cases. The last
 * test needs no kernel instance: it covers the conversion of script numbers to option words.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "tests/EngineCore/Kernel/KernelTestDoubles.h"

namespace Tarvex {
namespace EngineCore {
namespace Testing {
namespace {

using Strings = std::vector<std::string>;

// The kernel takes a plain function pointer plus a void pointer, so the static function gets its
// log back through `data`. The object passed there must outlive the calls.
struct CallbackLog {
    std::vector<std::pair<uint32_t, uint32_t>> calls;
    static void Callback(uint32_t option, uint32_t value, void* data) {
        static_cast<CallbackLog*>(data)->calls.emplace_back(option, value);
    }
};

class KernelOptions : public KernelFixture {
protected:
    void SetUp() override {
        // The base class initialises the kernel, which builds the doubles; the pointers below are
        // valid only until the next Shutdown. Creation events are dropped at the end so that tests
        // see only their own.
        KernelFixture::SetUp();
        device = TestGraphicsDevice::pLast;
        input = TestInputDevice::pLast;
        renderer = static_cast<TestRenderer*>(kernel.GetMainRenderer());
        ASSERT_NE(renderer, nullptr);
        Events().clear();
    }
    TestGraphicsDevice* device = nullptr;
    TestInputDevice* input = nullptr;
    TestRenderer* renderer = nullptr;
};

// Each row applies one option to a fresh set of doubles and checks its effect.
TEST_F(KernelOptions, EffectsOnDevicesAndRenderer) {
    struct Row {
        uint32_t option, value;
        // The predicate sees the doubles after the option was applied. Rows that expect a start
        // value, such as a map size of 512, show that the option left that field alone.
        std::function<bool(const TestGraphicsDevice&, const TestInputDevice&, const TestRenderer&)> effect;
        const char* warning;
    };
    const Row rows[] = {
        {1, 0, [](auto& d, auto&, auto&) { return d.iAnisotropy == 1; }, nullptr},
        {1, 3, [](auto& d, auto&, auto&) { return d.iAnisotropy == 8; }, nullptr},
        {1, 4, [](auto& d, auto&, auto&) { return d.iAnisotropy == 8; }, nullptr},  // capped at the device's 8
        {1, 5, [](auto& d, auto&, auto&) { return d.iAnisotropy == 1; }, nullptr},  // invalid: unchanged
        {4, 2, [](auto& d, auto&, auto&) { return d.iSwapInterval == 2; }, nullptr},
        {4, 5, [](auto& d, auto&, auto&) { return d.iSwapInterval == -1; }, nullptr},
        {11, 0, [](auto& d, auto&, auto&) { return !d.bUseVP && !d.bUseFP; }, nullptr},
        {11, 1, [](auto& d, auto&, auto&) { return d.bUseVP && !d.bUseFP; }, nullptr},
        {11, 2, [](auto& d, auto&, auto&) { return d.bUseVP && d.bUseFP; }, nullptr},
        {12, 1, [](auto& d, auto& i, auto&) { return d.iRotation == -90 && i.iRotation == -90; }, nullptr},
        {12, 2, [](auto& d, auto& i, auto&) { return d.iRotation == 180 && i.iRotation == 180; }, nullptr},
        {12, 3, [](auto& d, auto& i, auto&) { return d.iRotation == 90 && i.iRotation == 90; }, nullptr},
        {12, 4, [](auto& d, auto& i, auto&) { return d.iRotation == 0 && i.iRotation == 0; }, nullptr},
        {2, 0, [](auto&, auto&, auto& r) { return !r.bShadows && r.iMapSize == 512; }, nullptr},
        {2, 1, [](auto&, auto&, auto& r) {
             // Profile 1 turns on three cascades at 1024 without soft edges; the double starts
             // with one cascade at 512, so these values must come from the option.
             return r.bShadows && r.bCascaded && r.iCascades == 3 && !r.bSoft && r.iPCF == 0 && r.iMapSize == 1024;
         }, nullptr},
        {2, 3, [](auto&, auto&, auto& r) { return r.bCascaded && r.iCascades == 4 && r.bSoft && r.iPCF == 0; }, nullptr},
        {2, 5, [](auto&, auto&, auto& r) { return r.bCascaded && r.iCascades == 4 && r.bSoft && r.iPCF == 8; }, nullptr},
        {2, 6, [](auto&, auto&, auto& r) { return r.bShadows && r.iMapSize == 512; }, nullptr},
        {16, 1, [](auto&, auto&, auto& r) { return !r.bCascaded && r.iCascades == 1; }, nullptr},
        {16, 3, [](auto&, auto&, auto& r) { return r.bCascaded && r.iCascades == 3; }, nullptr},
        {16, 5, [](auto&, auto&, auto& r) { return r.iCascades == 1; },
         "kOptionDynamicShadowsBufferCount : invalid parameter (use 1, 2, 3 or 4)"},
        {17, 2048, [](auto&, auto&, auto& r) { return r.iMapSize == 2048; }, nullptr},
        {17, 300, [](auto&, auto&, auto& r) { return r.iMapSize == 512; },
         "kOptionDynamicShadowsBufferSize : invalid parameter (use 128, 256, 512, 1024, 2048 or 4096)"},
        {18, 7, [](auto&, auto&, auto& r) { return r.bSoft; }, nullptr},
        {19, 4, [](auto&, auto&, auto& r) { return r.iPCF == 4; }, nullptr},
        {19, 3, [](auto&, auto&, auto& r) { return r.iPCF == 0; },
         "kOptionDynamicShadowsPCFSampleCount : invalid parameter (use 0, 4 or 8)"},
        {20, 1, [](auto&, auto&, auto& r) { return r.bFixed; }, nullptr},
        {21, 1, [](auto&, auto&, auto& r) { return r.bOcclusion; }, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE("option " + std::to_string(row.option) + " = " + std::to_string(row.value));
        // Fresh doubles for each row.
        kernel.Shutdown();
        // The restart destroys the doubles that SetUp stored in the members, so the checks below
        // go through the pLast pointers. Words from earlier rows are still stored: after {1, 4},
        // row {1, 5} expects an anisotropy of 1, so Init must not apply old words to the new
        // device.
        ASSERT_TRUE(kernel.Init(Kernel::kModePlayer));
        // The double starts with both program switches on. Clearing them makes rows {11, 1} and
        // {11, 2} prove that the option turned them on.
        TestGraphicsDevice::pLast->bUseVP = TestGraphicsDevice::pLast->bUseFP = false;
        ASSERT_NE(kernel.GetMainRenderer(), nullptr);
        LogRecorder::Clear();
        kernel.SetOption(row.option, row.value, true);
        // The word is stored as given even when its effect is refused: {16, 5} logs a warning,
        // keeps one cascade and still reads back 5.
        EXPECT_EQ(kernel.GetOption(row.option), row.value);
        EXPECT_TRUE(row.effect(*TestGraphicsDevice::pLast, *TestInputDevice::pLast, *TestRenderer::pLast));
        if (row.warning) {
            EXPECT_EQ(LogRecorder::Count(row.warning), 1);
        } else {
            EXPECT_TRUE(LogRecorder::Lines().empty());
        }
    }
}

// Profile 4 sets soft edges, PCF and map size but not the cascade count. The count is 2 here
// because rows 1, 3 and 5 of the quality option set 3 or 4, so a profile that overwrote it would
// show.
TEST_F(KernelOptions, ShadowProfileFourKeepsTheCascades) {
    kernel.SetOption(Kernel::kOptionDynamicShadowsBufferCount, 2, true);
    kernel.SetOption(Kernel::kOptionDynamicShadowsQuality, 4, true);
    EXPECT_TRUE(renderer->bShadows);
    EXPECT_TRUE(renderer->bCascaded);
    EXPECT_EQ(renderer->iCascades, 2);
    EXPECT_TRUE(renderer->bSoft);
    EXPECT_EQ(renderer->iPCF, 4);
    EXPECT_EQ(renderer->iMapSize, 1024);
}

TEST_F(KernelOptions, FullscreenSwitchesOnlyWithoutCallback) {
    // 0x10500 keeps its low 16 bits, 0x0500, which is 1280. Both sizes are stored without the
    // apply flag and are read only when fullscreen is switched on.
    kernel.SetOption(Kernel::kOptionFullscreenWidth, 0x10500, false);  // taken as 16 bits
    kernel.SetOption(Kernel::kOptionFullscreenHeight, 768, false);
    kernel.SetOption(Kernel::kOptionFullscreen, 1, true);
    kernel.SetOption(Kernel::kOptionFullscreen, 0, true);
    EXPECT_EQ(Events(), (Strings{"fullscreen:1280x768", "windowed"}));

    CallbackLog host;
    // With a callback set, the host is told of the change and the device is left alone. The
    // fixture clears the callback in TearDown, so no later test calls into this local log.
    kernel.SetOptionCallback(&CallbackLog::Callback, &host);
    Events().clear();
    kernel.SetOption(Kernel::kOptionFullscreen, 1, true);
    EXPECT_TRUE(Events().empty());
    EXPECT_EQ(host.calls, (std::vector<std::pair<uint32_t, uint32_t>>{{0, 1}}));
}

TEST_F(KernelOptions, StoreOnlyCallbackAndUnnumberedOptions) {
    CallbackLog host;
    kernel.SetOptionCallback(&CallbackLog::Callback, &host);
    // Without the apply flag: stored, nothing else.
    kernel.SetOption(Kernel::kOptionShadersQuality, 0, false);
    EXPECT_EQ(kernel.GetOption(Kernel::kOptionShadersQuality), 0u);
    // The double starts with vertex programs on and an applied quality of 0 would turn them off,
    // so true here means that nothing was applied.
    EXPECT_TRUE(device->bUseVP);
    EXPECT_TRUE(host.calls.empty());
    // Options without an effect are stored and still reach the host.
    kernel.SetOption(3, 77, true);
    kernel.SetOption(22, 5, true);
    EXPECT_EQ(kernel.GetOption(3), 77u);
    EXPECT_EQ(kernel.GetOption(22), 5u);
    EXPECT_EQ(host.calls, (std::vector<std::pair<uint32_t, uint32_t>>{{3, 77}, {22, 5}}));
    // Numbers without a slot change nothing and reach nobody.
    for (uint32_t option : {32u, 40u, 0xFFFFFFFFu}) {
        kernel.SetOption(option, 9, true);
        EXPECT_EQ(kernel.GetOption(option), 0u);
    }
    EXPECT_EQ(host.calls.size(), 2u);
    // Checks that the rejected numbers did not spill into a valid slot. This holds only because
    // the fixture zeroes the stored words after each test.
    for (uint32_t o = 0; o < Kernel::kOptionCount; ++o)
        EXPECT_EQ(kernel.GetOption(o), o == 3 ? 77u : o == 22 ? 5u : 0u) << o;
}

TEST_F(KernelOptions, OptionsSurviveShutdownAndApplyNothingBeforeInit) {
    // An option without an effect is enough here: the point is that the stored word is still
    // readable once the parts are gone.
    kernel.SetOption(9, 3, true);
    kernel.Shutdown();
    EXPECT_EQ(kernel.GetOption(9), 3u);
    kernel.SetOption(Kernel::kOptionShadersQuality, 1, true);  // no device: stored only
    kernel.SetOption(Kernel::kOptionDynamicShadowsBufferCount, 2, true);
    EXPECT_EQ(kernel.GetOption(Kernel::kOptionShadersQuality), 1u);
}

TEST(KernelScriptNumbers, ConvertThroughAClampedInteger) {
    // The number is cut toward zero to a 64-bit integer, clamped to that range, and its low 32
    // bits are kept. So -1.0 becomes all ones, while -0.5 becomes 0. The clamp matters because C++
    // leaves converting an out-of-range double to an integer undefined.
    const struct {
        double in;
        uint32_t out;
    } cases[] = {
        {0.0, 0},
        {5.9, 5},
        {40.0, 40},
        {-1.0, 0xFFFFFFFFu},
        {-0.5, 0},
        {4294967296.0 + 7.0, 7},  // the low 32 bits
        {1e300, 0xFFFFFFFFu},     // INT64_MAX's low bits
        {-1e300, 0},              // INT64_MIN's low bits
        {std::numeric_limits<double>::infinity(), 0xFFFFFFFFu},
        {-std::numeric_limits<double>::infinity(), 0},
        {std::nan(""), 0},
    };
    for (const auto& c : cases) EXPECT_EQ(Kernel::ScriptNumberToOptionWord(c.in), c.out) << c.in;
    // A negative or huge script option number lands outside the slots.
    EXPECT_GE(Kernel::ScriptNumberToOptionWord(-3.0), Kernel::kOptionCount);
    // 1e20 exceeds the largest 64-bit integer, so it clamps and yields 0xFFFFFFFF. Likewise -3.0
    // yields 0xFFFFFFFD, so neither can address a real option by accident.
    EXPECT_GE(Kernel::ScriptNumberToOptionWord(1e20), Kernel::kOptionCount);
}

}  // namespace
}  // namespace Testing
}  // namespace EngineCore
}  // namespace Tarvex
