// The demo generator: its reading of an AI model's Lua file (a table of good
// and bad sources), and the demo it writes, loaded back as the engine loads it
// and drawn on llvmpipe through the whole frame (a golden image of the first
// frames; TVX_WRITE_GOLDEN=1 rewrites it, TVX_DUMP_FRAME=dir writes the frame).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneFactory.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GoldenImage.h"
#include "EngineCore/LowLevel/Graphics/LlvmpipeDeviceFixture.h"
#include "tools/tvqdemo/DemoBuilder.h"

namespace {

using TvqDemo::DemoBuilder;
using namespace Tarvex::EngineCore;

struct SourceCase {
    const char* what;
    const char* source;
    bool ok;
    const char* expected;  // "name(parameters)h|f ..." when ok, a part of the error otherwise
};

// Puts name, parameters and the handler flag of each body on one line, so a single comparison also
// checks order and count. The text is left out and is checked on its own at the end of the test.
std::string Describe(const std::vector<DemoBuilder::Body>& bodies) {
    std::string s;
    for (const DemoBuilder::Body& b : bodies)
        s += (s.empty() ? "" : " ") + b.name + "(" + b.parameters + ")" + (b.handler ? "h" : "f");
    return s;
}

TEST(DemoBuilderTest, ReadsHandlersAndFunctionsAndRefusesAnythingElse) {
    // All rows are read as model "M", which is why a function of N is refused. The rows also fix
    // the finer rules: "end\r\n" closes a body as "end\n" does, an indented "end" doesn't, and a
    // handler needs a capital after "on", so "online" is a plain function.
    const SourceCase cases[] = {
        {"handlers, functions, comments",
         "-- header\n\nfunction M.onInit ( )\n  x = 1\nend\n"
         "function M.onKeyboardKeyDown ( kKeyCode )\nend\r\n"
         "function M.helper ( a, b )\n  return a\nend\n",
         true, "onInit()h onKeyboardKeyDown(kKeyCode)h helper(a, b)f"},
        {"a name starting with on but no capital", "function M.online ( )\nend\n", true, "online()f"},
        {"indented end stays in the body", "function M.f ( )\n  if a then\n  end\nend\n", true, "f()f"},
        {"statement at the top level", "x = 1\nfunction M.f ( )\nend\n", false, "line 1"},
        {"another model's function", "function N.f ( )\nend\n", false, "line 1"},
        {"no end", "function M.f ( )\n  x = 1\n", false, "has no \"end\""},
        {"no parentheses", "function M.f\nend\n", false, "( parameters )"},
        {"text after the parameters", "function M.f ( ) x = 1\nend\n", false, "( parameters )"},
        {"not a name", "function M.1f ( )\nend\n", false, "not a name"},
        {"given twice", "function M.f ( )\nend\nfunction M.f ( )\nend\n", false, "given twice"},
        {"nothing", "-- only a comment\n", false, "no \""},
    };
    for (const SourceCase& c : cases) {
        std::vector<DemoBuilder::Body> bodies;
        std::string error;
        const bool ok = DemoBuilder::ParseModelSource(c.source, "M", bodies, error);
        EXPECT_EQ(ok, c.ok) << c.what << ": " << error;
        // The details are compared only when the outcome was the expected one; a wrong outcome is
        // already reported above with the parser's error.
        if (ok && c.ok) EXPECT_EQ(Describe(bodies), c.expected) << c.what;
        if (!ok && !c.ok) {
            EXPECT_NE(error.find(c.expected), std::string::npos) << c.what << ": " << error;
            // A refusal must leave no partial result: in "given twice" the first M.f is complete
            // before the second one fails the source.
            EXPECT_TRUE(bodies.empty()) << c.what;
        }
    }
    // The body is kept verbatim, with its indentation, blank line, comment and last newline, but
    // without the "function" and "end" lines.
    std::vector<DemoBuilder::Body> bodies;
    std::string error;
    ASSERT_TRUE(DemoBuilder::ParseModelSource("function M.f ( )\n  return 1\n\n  -- done\nend\n", "M", bodies, error));
    EXPECT_EQ(bodies[0].text, "  return 1\n\n  -- done\n");
}

// Warnings and errors of the engine's log.
std::vector<std::string>& Problems() {
    // The log callback is a plain function with no context argument, so the list has to be static.
    // It outlives each test, hence the clear in SetUp.
    static std::vector<std::string> lines;
    return lines;
}
void RecordProblem(int32_t, const char* text) { Problems().push_back(text); }

// SetUp writes the demo with the built tool, starts the kernel on it and loads its scene. TearDown
// also runs after a skip or a failed assertion in SetUp, so it relies on the members' initial
// values to tell how far SetUp came.
class DemoSceneLlvmpipeTest : public TarvexTest::LlvmpipeDeviceFixture {
protected:
    static constexpr int kWidth = 256, kHeight = 192;

    void SetUp() override {
        if (!Start(kWidth, kHeight, true)) GTEST_SKIP() << "no GL driver";
        device->SetDefaultRenderTargetReference(target);
        // mkdtemp replaces the X's in place, so this must be a writable array. `work` is set only
        // once the folder exists.
        char pattern[] = "/tmp/tvx-demo-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        work = pattern;
        const std::string tool = std::string(TVX_BUILD_DIR) + "/bin/tvqdemo";
        const std::string command =
            "'" + tool + "' -s '" + std::string(TVX_SOURCE_DIR) + "/demo' '" + work + "' 2>/dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;

        Kernel& k = *Kernel::GetInstance();
        k.InstallEngineSubsystems();
        ASSERT_TRUE(k.Init(Kernel::kModePlayer));
        // Set only after Init succeeded, so TearDown doesn't shut down a kernel that never
        // started.
        started = true;
        k.SetWorkPath(String((work + "/").c_str()));
        // Cleared and hooked up before the scene is loaded, so problems of loading count as well
        // as those of drawing.
        Problems().clear();
        Log::SetWarningCallback(&RecordProblem);
        Log::SetErrorCallback(&RecordProblem);
        scene = Scene::GetFactory()->GetScene(String(DemoBuilder::kSceneName));
        ASSERT_NE(scene, nullptr);
        ASSERT_TRUE(scene->Load());
        renderer = new Renderer(device);
    }
    void TearDown() override {
        // The renderer and the scene go before the kernel shuts down, and the device they draw
        // with goes last, in the base class.
        delete renderer;
        renderer = nullptr;
        if (scene) scene->Release();
        scene = nullptr;
        if (started) {
            Kernel::GetInstance()->SetWorkPath("");
            Kernel::GetInstance()->Shutdown();
            Log::Init();
        }
        if (!work.empty()) (void)std::system(("rm -rf '" + work + "'").c_str());
        TarvexTest::LlvmpipeDeviceFixture::TearDown();
    }
    // Pixels of the frame whose channel `c` (0 red, 1 green, 2 blue) leads the
    // other two by more than 40.
    static int Leading(const std::vector<uint8_t>& frame, int c) {
        int n = 0;
        for (size_t i = 0; i + 3 < frame.size(); i += 4) {
            // The modulo wraps to the other two channels: for blue (2) they are 0 and 1. With c =
            // 0, a pixel (200, 90, 80) counts, while (200, 170, 80) doesn't, as 200 is not above
            // 210.
            const int v = frame[i + c], a = frame[i + (c + 1) % 3], b = frame[i + (c + 2) % 3];
            n += v > a + 40 && v > b + 40;
        }
        return n;
    }

    std::string work;
    bool started = false;
    Scene* scene = nullptr;
    Renderer* renderer = nullptr;
};

TEST_F(DemoSceneLlvmpipeTest, ShowsTheLitShapesOnTheGroundUnderTheSky) {
    // Checked first because the comparison below would also hold if both sides were null.
    ASSERT_NE(scene->GetActiveCamera(), nullptr);
    EXPECT_EQ(scene->GetActiveCamera(), scene->GetTaggedObject("Camera"));
    renderer->SetDynamicShadowsEnabled(true);
    renderer->EnableCascadedShadows(true);
    renderer->SetShadowMapSize(1024);
    // Two frames: the first settles the shadow method and makes the maps.
    ASSERT_TRUE(renderer->DrawFrame(scene, true));
    ASSERT_TRUE(renderer->DrawFrame(scene, true));
    const std::vector<uint8_t> frame = ReadFrame();
    if (const char* dump = std::getenv("TVX_DUMP_FRAME"))
        TarvexTest::WriteGoldenTGA(std::string(dump) + "/demo_scene.tga", frame, kWidth, kHeight);
    // The message is evaluated only when the check fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(Problems().empty()) << Problems().front();

    // The sky along the top row.
    const uint8_t* sky = &frame[(size_t(kHeight - 1) * kWidth + kWidth / 2) * 4];
    // Rows run from the bottom up, so the top one is row 191 and its middle pixel starts at byte
    // (191 * 256 + 128) * 4 = 196096. Blue is compared with red only, since a sky blue may have
    // much green.
    EXPECT_GT(sky[2], sky[0] + 40) << "the top row is not sky blue";
    // The red crate, the blue ball and the green ground each fill a part.
    EXPECT_GT(Leading(frame, 0), 200);
    // These are lower bounds out of 256 * 192 = 49152 pixels: 2000 is about 4 % of the frame, 200
    // about 0.4 %.
    EXPECT_GT(Leading(frame, 1), 2000);
    EXPECT_GT(Leading(frame, 2), 200);
    // The ground meets the frame's sides and bottom in full light.
    const std::vector<std::string> edges = TarvexTest::DarkenedEdgePixels(frame, kWidth, kHeight);
    EXPECT_TRUE(edges.empty()) << edges.size() << " pixels on the frame's edges darkened, the first at "
                               << edges.front();
    TarvexTest::ExpectGoldenFrameClose(frame, kWidth, kHeight, "demo_scene", 2.0, 24);
}

}  // namespace
