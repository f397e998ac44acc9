// The content tool: its reading of an AI model's Lua file (a table of good
// and bad sources), the command on broken sources and its reproducible
// output, and the demo it writes, loaded back as the engine loads it
// and drawn on llvmpipe through the whole frame (a golden image of the first
// frames; TVX_WRITE_GOLDEN=1 rewrites it, TVX_DUMP_FRAME=dir writes the frame).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneFactory.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/ImageUtils.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXFont.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GoldenImage.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "EngineCore/LowLevel/Graphics/LlvmpipeDeviceFixture.h"
#include "tools/tvqcontent/ContentBuilder.h"
#include "tools/tvqcontent/FontSource.h"
#include "tests/Support/TempFolder.h"

namespace {

using TvqContent::ContentBuilder;
using TvqContent::FontSource;
using namespace Tarvex::EngineCore;

struct SourceCase {
    const char* what;
    const char* source;
    bool ok;
    const char* expected;  // "name(parameters)h|f ..." when ok, a part of the error otherwise
};

std::string Describe(const std::vector<ContentBuilder::Body>& bodies) {
    std::string s;
    for (const ContentBuilder::Body& b : bodies)
        s += (s.empty() ? "" : " ") + b.name + "(" + b.parameters + ")" + (b.handler ? "h" : "f");
    return s;
}

TEST(ContentBuilderTest, ReadsHandlersAndFunctionsAndRefusesAnythingElse) {
    const SourceCase cases[] = {
        {"handlers, functions, comments",
         "-- header\n\nfunction M.onInit ( )\n  x = 1\nend\n"
         "function M.onKeyboardKeyDown ( kKeyCode )\nend\r\n"
         "function M.helper ( a, b )\n  return a\nend\n",
         true, "onInit()h onKeyboardKeyDown(kKeyCode)h helper(a, b)f"},
        {"a name starting with on but no capital", "function M.online ( )\nend\n", true, "online()f"},
        {"indented end stays in the body", "function M.f ( )\n  if a then\n  end\nend\n", true, "f()f"},
        {"statement at the top level", "x = 1\nfunction M.f ( )\nend\n", false, "1: expected"},
        {"another model's function", "function N.f ( )\nend\n", false, "1: expected"},
        {"no end, at its header's line", "\nfunction M.f ( )\n  x = 1\n", false, "2: \"f\" has no \"end\""},
        {"no parentheses", "function M.f\nend\n", false, "( parameters )"},
        {"text after the parameters", "function M.f ( ) x = 1\nend\n", false, "( parameters )"},
        {"not a name", "function M.1f ( )\nend\n", false, "not a name"},
        {"given twice", "function M.f ( )\nend\nfunction M.f ( )\nend\n", false, "given twice"},
        {"nothing", "-- only a comment\n", false, "no \""},
    };
    for (const SourceCase& c : cases) {
        std::vector<ContentBuilder::Body> bodies;
        std::string error;
        const bool ok = ContentBuilder::ParseModelSource(c.source, "M", bodies, error);
        EXPECT_EQ(ok, c.ok) << c.what << ": " << error;
        if (ok && c.ok) EXPECT_EQ(Describe(bodies), c.expected) << c.what;
        if (!ok && !c.ok) {
            EXPECT_NE(error.find(c.expected), std::string::npos) << c.what << ": " << error;
            EXPECT_TRUE(bodies.empty()) << c.what;
        }
    }
    std::vector<ContentBuilder::Body> bodies;
    std::string error;
    ASSERT_TRUE(
        ContentBuilder::ParseModelSource("function M.f ( )\n  return 1\n\n  -- done\nend\n", "M", bodies, error));
    EXPECT_EQ(bodies[0].text, "  return 1\n\n  -- done\n");
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

using TempFolder = Tarvex::Testing::TempFolder;

// Runs a tool of the build with `arguments`; its exit status, stderr in `errors`.
int RunTool(const std::string& tool, const std::string& arguments, const TempFolder& temp, std::string& errors) {
    const std::string log = temp / "stderr.txt";
    const std::string command =
        "'" + std::string(TVX_BUILD_DIR) + "/bin/" + tool + "' " + arguments + " >/dev/null 2>'" + log + "'";
    const int status = std::system(command.c_str());
    errors = ReadFile(log);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ContentBuilderTest, ABrokenSourceNamesItsFileAndLineAndWritesNothing) {
    const char kModel[] = "function DemoMain.onInit ( )\nend\n";
    struct Broken {
        const char* what;
        const char* source;  // DemoMain.lua; null: none
        const char* expected;
        const char* font = "";  // TVQFont.txt when not empty
    } cases[] = {
        {"Lua syntax", "-- header\nfunction DemoMain.onInit ( )\n  x = = 1\nend\n", "DemoMain.lua:3:"},
        {"a block without end", "\nfunction DemoMain.onInit ( )\n  x = 1\n", "DemoMain.lua:2: \"onInit\" has no"},
        {"a statement outside the blocks", "x = 1\n", "DemoMain.lua:1: expected"},
        {"a missing file", nullptr, "DemoMain.lua: cannot read"},
        {"a bad glyph row", kModel, "TVQFont.txt:5: a glyph row", "; font\ncell 4\nglyph 20\n....\n..x.\n"},
        {"a missing font", kModel, "TVQFont.txt: cannot read"},
    };
    for (const Broken& c : cases) {
        TempFolder sources("tvx-content"), out("tvx-content");
        ASSERT_FALSE(sources.Path().empty() || out.Path().empty());
        if (c.source) sources.Make("DemoMain.lua", c.source);
        if (*c.font) sources.Make("TVQFont.txt", c.font);
        std::string errors;
        EXPECT_EQ(RunTool("tvqcontent", "-s '" + sources.Path() + "' demo '" + out / "work" + "'", sources, errors), 1)
            << c.what;
        // The source first, as named by -s: nothing was wrong with writing.
        EXPECT_EQ(errors.rfind("tvqcontent: " + sources.Path() + "/" + c.expected, 0), 0u) << c.what << ": "
                                                                                          << errors;
        EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << c.what << ": " << errors;
        EXPECT_EQ(ReadFile(out / "work/Games/Demo.gam"), "") << c.what;
        EXPECT_EQ(std::system(("test -z \"$(ls -A '" + out / "work" + "')\"").c_str()), 0)
            << c.what << ": the work folder is not empty";
    }
    // A source named by a path longer than Lua keeps of a chunk's name is
    // still named whole.
    TempFolder temp("tvx-content");
    std::string errors;
    temp.Make("DemoMain.lua", cases[0].source);
    const std::string longPath = temp.Path() + std::string(60, '/') + ".";
    EXPECT_EQ(RunTool("tvqcontent", "-s '" + longPath + "' demo '" + temp / "work" + "'", temp, errors), 1);
    EXPECT_EQ(errors, "tvqcontent: " + longPath + "/DemoMain.lua:3: unexpected symbol near '='\n");
    // A usage error is told apart from a bad source.
    EXPECT_EQ(RunTool("tvqcontent", "nonsense '" + temp / "work" + "'", temp, errors), 2);
}

// Every file under `folder` by its relative name, with its bytes.
std::map<std::string, std::string> Tree(const std::string& folder) {
    std::map<std::string, std::string> files;
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error))
        if (it->is_regular_file()) files[std::filesystem::relative(it->path(), folder).string()] = ReadFile(it->path());
    return files;
}

// The names in a folder, sorted.
std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (auto it = std::filesystem::directory_iterator(folder, error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error))
        names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Runs tvqcontent with a file size limit: the first file past it kills the
// run (SIGXFSZ) as a user's kill would, half-way through. The wait status.
int RunKilledByTheSizeLimit(const std::vector<std::string>& arguments, rlim_t bytes) {
    const std::string tool = std::string(TVX_BUILD_DIR) + "/bin/tvqcontent";
    const pid_t child = fork();
    if (child == 0) {
        const rlimit size = {bytes, bytes}, core = {0, 0};
        setrlimit(RLIMIT_FSIZE, &size);
        setrlimit(RLIMIT_CORE, &core);
        signal(SIGXFSZ, SIG_DFL);
        std::vector<char*> argv{const_cast<char*>(tool.c_str())};
        for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        execv(tool.c_str(), argv.data());
        _exit(127);
    }
    int status = -1;
    if (child > 0) waitpid(child, &status, 0);
    return status;
}

// The output folder changes only when a run is complete: a run killed
// half-way leaves it as the last whole run wrote it (never new files beside
// old ones), and the next run replaces it whole, clearing what the killed run
// left. A folder holding files the tool does not write is not replaced.
TEST(ContentBuilderTest, TheOutputFolderIsReplacedWholeOrNotAtAll) {
    TempFolder temp("tvx-content");
    ASSERT_FALSE(temp.Path().empty());
    const std::string work = temp / "work";
    std::string errors;
    ASSERT_EQ(RunTool("tvqcontent", "demo '" + work + "'", temp, errors), 0) << errors;
    const std::map<std::string, std::string> written = Tree(work);
    ASSERT_GT(written.size(), 10u);
    for (const auto& file : written) temp.Make("work/" + file.first, "old");
    temp.Make("work/Resources/Scripts/Gone.lua", "old");  // not written by the tool

    const int status = RunKilledByTheSizeLimit({"demo", work}, 4096);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;
    const std::map<std::string, std::string> afterKill = Tree(work);
    EXPECT_EQ(afterKill.size(), written.size() + 1);
    for (const auto& file : afterKill) EXPECT_EQ(file.second, "old") << file.first;

    ASSERT_EQ(RunTool("tvqcontent", "demo '" + work + "'", temp, errors), 0) << errors;
    EXPECT_TRUE(Tree(work) == written) << "the folder is not the new output, whole";
    EXPECT_EQ(Names(temp.Path()), (std::vector<std::string>{"stderr.txt", "work"}));

    temp.Make("work/mine.txt", "mine");
    EXPECT_EQ(RunTool("tvqcontent", "demo '" + work + "'", temp, errors), 1);
    EXPECT_NE(errors.find("mine.txt"), std::string::npos) << errors;
    EXPECT_EQ(ReadFile(work + "/mine.txt"), "mine");
    EXPECT_EQ(Tree(work).size(), written.size() + 1);
    EXPECT_EQ(Names(temp.Path()), (std::vector<std::string>{"stderr.txt", "work"}));
}

// A run left its fresh folder beside the output when it was killed. Whether
// that run is gone is told by the folder's lock, not by a process id: a run
// killed as pid 1 of a container has a live namesake outside it.
TEST(ContentBuilderTest, AFreshFolderIsALeftoverOnlyWhenNoRunHoldsItsLock) {
    TempFolder temp("tvx-content");
    ASSERT_FALSE(temp.Path().empty());
    const std::string work = temp / "work";
    temp.Make(".work.tvqcontent-1/Resources/left.txt", "left");  // named for pid 1, unlocked
    temp.Make(".work.tvqcontent.1.5/left.txt", "left");
    temp.Make(".work.tvqcontent.2.7/held.txt", "held");
    const int held = open((temp / ".work.tvqcontent.2.7").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
    std::string errors;
    ASSERT_EQ(RunTool("tvqcontent", "demo '" + work + "'", temp, errors), 0) << errors;
    EXPECT_EQ(Names(temp.Path()), (std::vector<std::string>{".work.tvqcontent.2.7", "stderr.txt", "work"}));
    close(held);
    ASSERT_EQ(RunTool("tvqcontent", "demo '" + work + "'", temp, errors), 0) << errors;
    EXPECT_EQ(Names(temp.Path()), (std::vector<std::string>{"stderr.txt", "work"}));
}

TEST(ContentBuilderTest, TheSameSourcesGiveByteIdenticalPacks) {
    TempFolder temp("tvx-content");
    ASSERT_FALSE(temp.Path().empty());
    for (const char* mode : {"demo", "startup", "options"}) {
        std::string packs[2];
        for (int i = 0; i < 2; ++i) {
            const std::string work = temp / (mode + std::to_string(i));
            const std::string pack = work + ".qvk";
            std::string errors;
            ASSERT_EQ(RunTool("tvqcontent", std::string(mode) + " '" + work + "'", temp, errors), 0) << errors;
            EXPECT_EQ(errors, "") << mode;
            ASSERT_EQ(RunTool("tvqpack", "build '" + pack + "' '" + work + "'", temp, errors), 0) << errors;
            packs[i] = ReadFile(pack);
            // The second build comes a second later: a time stamp would show.
            if (i == 0) sleep(1);
        }
        ASSERT_FALSE(packs[0].empty()) << mode;
        EXPECT_TRUE(packs[0] == packs[1]) << mode << ": two builds of the same sources differ";
    }
}

// Each body's chunk holds the block's own lines, opened by the record that
// names the source file and the header's line there: an error in the body is
// reported at the line the author wrote.
TEST(ContentBuilderTest, ChunksNameTheSourceFileAndLineOfTheirBlock) {
    TempFolder sources("tvx-content"), out("tvx-content");
    ASSERT_FALSE(sources.Path().empty() || out.Path().empty());
    sources.Make("TVQStartup.lua",
                 "-- the start-up pack\n\nfunction Startup.onInit ( )\n  x = 1\n  error ( 'here' )\nend\n\n"
                 "function Startup.launch ( sPack )\n  return sPack\nend\n");
    std::string errors;
    ASSERT_EQ(RunTool("tvqcontent", "-s '" + sources.Path() + "' startup '" + out / "work" + "'", sources, errors), 0)
        << errors;
    const struct {
        const char* script;
        const char* chunk;
    } chunks[] = {
        {"Startup_Handler_onInit",
         "--@source TVQStartup.lua:3\nfunction Startup.onInit ( )\n  x = 1\n  error ( 'here' )\nend\n"},
        {"Startup_Function_launch",
         "--@source TVQStartup.lua:8\nfunction Startup.launch ( sPack )\n  return sPack\nend\n"},
    };
    for (const auto& c : chunks)
        EXPECT_EQ(ReadFile(out / "work/Resources/Scripts/" + c.script + ".lub"), c.chunk) << c.script;
    // The body script keeps the engine's own text, the header's comment block first.
    EXPECT_EQ(ReadFile(out / "work/Resources/Scripts/Startup_Handler_onInit.lua").rfind("----", 0), 0u);
}

TEST(ContentBuilderTest, TheOptionsPackHoldsItsGameModelTemplatesFontAndIcons) {
    TempFolder temp("tvx-content");
    ASSERT_FALSE(temp.Path().empty());
    const std::string work = temp / "options", pack = work + ".qvk", listing = temp / "listing.txt";
    std::string errors;
    ASSERT_EQ(RunTool("tvqcontent", "options '" + work + "'", temp, errors), 0) << errors;
    ASSERT_EQ(RunTool("tvqpack", "build '" + pack + "' '" + work + "'", temp, errors), 0) << errors;
    const std::string list =
        "'" + std::string(TVX_BUILD_DIR) + "/bin/tvqpack' list '" + pack + "' >'" + listing + "'";
    ASSERT_EQ(std::system(list.c_str()), 0);
    const std::string listed = ReadFile(listing);
    for (const char* name :
         {"Games/TVQOptions.gam", "Resources/AIModels/Options.aim", "Resources/Scripts/Options_Handler_onSet.lub",
          "Resources/Scripts/Options_Handler_onStep.lub", "Resources/HUD/Options.hud", "Resources/HUD/About.hud",
          "Resources/Fonts/TVQFont.fnt", "Resources/Textures/TVQFont.tga", "Resources/Textures/TVQCheckOn.tga",
          "Resources/Textures/TVQCheckOff.tga"})
        EXPECT_NE(listed.find(name), std::string::npos) << name << " not in\n" << listed;
}

// A font of 4-pixel cells: every printable character blank but "!" (one lit
// column, drawn two columns in), "A" (three lit columns) and "W" (all four).
std::string SmallFont() {
    std::string text = "; a test font\ncell 4\n\n";
    for (int c = 0x20; c <= 0x7E; ++c) {
        char header[16];
        std::snprintf(header, sizeof header, "glyph %02X\n", c);
        text += header;
        const char* rows = c == '!' ? "..#.\n..#.\n....\n..#.\n"
                         : c == 'A' ? ".#..\n#.#.\n###.\n#.#.\n"
                         : c == 'W' ? "#..#\n#..#\n#..#\n.##.\n"
                                    : "....\n....\n....\n....\n";
        text += rows;
    }
    return text;
}

TEST(FontSourceTest, DrawsEachGlyphAtItsCellsLeftEdgeWithItsLitColumnsAsWidth) {
    FontSource font;
    std::string error;
    ASSERT_TRUE(font.Parse(SmallFont(), error)) << error;
    // A 4-pixel cell: 3 texels a pixel, the glyph's 12 texel rows in the
    // middle of a 16-texel cell.
    ASSERT_EQ(font.GetTextureCellSize(), 16u);
    EXPECT_EQ(font.GetImageSize(), 256u);
    // Widths in cells: lit columns and one more, of the glyph's three quarters.
    EXPECT_FLOAT_EQ(font.GetWidth('!'), 2 / 4.0f * 0.75f);
    EXPECT_FLOAT_EQ(font.GetWidth('A'), 4 / 4.0f * 0.75f);
    EXPECT_FLOAT_EQ(font.GetWidth('W'), 0.75f);         // five columns, capped at a glyph
    EXPECT_FLOAT_EQ(font.GetWidth(' '), 0.5f * 0.75f);  // nothing lit: half a glyph
    EXPECT_FLOAT_EQ(font.GetWidth('\n'), 0.0f);         // not printable: not drawn

    const std::vector<uint8_t> image = font.DrawImage();
    ASSERT_EQ(image.size(), 256u * 256u * 4u);
    auto texel = [&](uint32_t x, uint32_t y) { return image[((255 - y) * 256 + x) * 4 + 3]; };
    // The alpha of the source grid's pixel (x, y from the top, 4 a cell), -1
    // unless its whole 3 x 3 texel square has it.
    auto alpha = [&](uint32_t x, uint32_t y) {
        const uint32_t tx = x / 4 * 16 + x % 4 * 3, ty = y / 4 * 16 + 2 + y % 4 * 3;
        const int first = texel(tx, ty);
        for (uint32_t j = 0; j < 3; ++j)
            for (uint32_t i = 0; i < 3; ++i)
                if (texel(tx + i, ty + j) != first) return -1;
        return first;
    };
    EXPECT_EQ(image[0] + image[1] + image[2], 3 * 255);
    // "!" is 0x21: row 2, column 1 of the grid, its lit column moved to the edge.
    EXPECT_EQ(alpha(4, 8), 255);
    EXPECT_EQ(alpha(6, 8), 0);
    EXPECT_EQ(alpha(4, 10), 0);
    EXPECT_EQ(alpha(4, 11), 255);
    // "A" is 0x41: row 4, column 1; its top row ".#..".
    EXPECT_EQ(alpha(4, 16), 0);
    EXPECT_EQ(alpha(5, 16), 255);
    EXPECT_EQ(alpha(6, 18), 255);
    // Every cell's top and bottom two texel rows and its right quarter stay
    // clear, whatever its glyph ("W" fills its rows and columns), so that
    // filtering never carries a neighbour's edge into a glyph.
    uint32_t lit = 0;
    for (uint32_t y = 0; y < 256; ++y)
        for (uint32_t x = 0; x < 256; ++x) {
            const uint32_t cy = y % 16, cx = x % 16;
            if (cy < 2 || cy >= 14 || cx >= 12) lit += texel(x, y) != 0;
        }
    EXPECT_EQ(lit, 0u);

    const struct {
        const char* what;
        std::string text;
        const char* expected;
    } bad[] = {
        {"no cell line", "glyph 20\n", "1: expected \"cell N\""},
        {"a cell not a power of two", "cell 6\n", "1: expected \"cell N\""},
        {"a cell too large", "cell 64\n", "1: expected \"cell N\""},
        {"a row too short", "cell 4\nglyph 20\n...\n", "3: a glyph row"},
        {"a row with another character", "cell 4\nglyph 20\n..x.\n", "3: a glyph row"},
        {"a glyph not printable", "cell 4\nglyph 7F\n", "2: expected \"glyph XX\""},
        {"a glyph given twice", "cell 4\nglyph 20\n....\n....\n....\n....\nglyph 20\n", "7: glyph 20 given twice"},
        {"rows missing at the end", "cell 4\nglyph 20\n....\n", "3: the last glyph has 1 rows"},
        {"a glyph missing", "cell 4\nglyph 20\n....\n....\n....\n....\n", "no glyph 21"},
        {"nothing", "", "no \"cell N\" line"},
    };
    for (const auto& c : bad) {
        FontSource f;
        EXPECT_FALSE(f.Parse(c.text, error)) << c.what;
        EXPECT_NE(error.find(c.expected), std::string::npos) << c.what << ": " << error;
    }
}

// Warnings and errors of the engine's log.
std::vector<std::string>& Problems() {
    static std::vector<std::string> lines;
    return lines;
}
void RecordProblem(int32_t, const char* text) { Problems().push_back(text); }

class DemoSceneLlvmpipeTest : public TarvexTest::LlvmpipeDeviceFixture {
protected:
    static constexpr int kWidth = 256, kHeight = 192;

    void SetUp() override {
        if (!Start(kWidth, kHeight, true)) GTEST_SKIP() << "no GL driver";
        device->SetDefaultRenderTargetReference(target);
        char pattern[] = "/tmp/tvx-demo-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        work = pattern;
        const std::string tool = std::string(TVX_BUILD_DIR) + "/bin/tvqcontent";
        const std::string command =
            "'" + tool + "' -s '" + std::string(TVX_SOURCE_DIR) + "/demo' demo '" + work + "' 2>/dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;

        Kernel& k = *Kernel::GetInstance();
        k.InstallEngineSubsystems();
        ASSERT_TRUE(k.Init(Kernel::kModePlayer));
        started = true;
        k.SetWorkPath(String((work + "/").c_str()));
        Problems().clear();
        Log::SetWarningCallback(&RecordProblem);
        Log::SetErrorCallback(&RecordProblem);
        scene = Scene::GetFactory()->GetScene(String(ContentBuilder::kSceneName));
        ASSERT_NE(scene, nullptr);
        ASSERT_TRUE(scene->Load());
        renderer = new Renderer(device);
    }
    void TearDown() override {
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
    EXPECT_TRUE(Problems().empty()) << Problems().front();

    // The sky along the top row.
    const uint8_t* sky = &frame[(size_t(kHeight - 1) * kWidth + kWidth / 2) * 4];
    EXPECT_GT(sky[2], sky[0] + 40) << "the top row is not sky blue";
    // The red crate, the blue ball and the green ground each fill a part.
    EXPECT_GT(Leading(frame, 0), 200);
    EXPECT_GT(Leading(frame, 1), 2000);
    EXPECT_GT(Leading(frame, 2), 200);
    // The ground meets the frame's sides and bottom in full light.
    const std::vector<std::string> edges = TarvexTest::DarkenedEdgePixels(frame, kWidth, kHeight);
    EXPECT_TRUE(edges.empty()) << edges.size() << " pixels on the frame's edges darkened, the first at "
                               << edges.front();
    TarvexTest::ExpectGoldenFrameClose(frame, kWidth, kHeight, "demo_scene", 2.0, 24);
}

TEST_F(DemoSceneLlvmpipeTest, CarriesThePlayersFontWithItsGlyphTexture) {
    ResourceFactory* factory = Kernel::GetInstance()->GetResourceFactory();
    auto* font = static_cast<GFXFont*>(factory->GetResource(Resource::kTypeFont, String(ContentBuilder::kFontName)));
    ASSERT_NE(font, nullptr);
    ASSERT_NE(font->GetTexture(), nullptr);
    EXPECT_EQ(font->GetTexture()->GetWidth(), 512);  // 16 cells of 32 texels, 8-pixel glyphs at 3 each
    EXPECT_EQ(font->GetTexture()->GetHeight(), 512);
    EXPECT_EQ(font->GetType(), GFXFont::kFontTypeProportional);
    // "i" is narrower than "m"; the space has a width; a control character none.
    EXPECT_LT(font->GetGlyphWidth('i'), font->GetGlyphWidth('m'));
    EXPECT_GT(font->GetGlyphWidth(' '), 0);
    EXPECT_EQ(font->GetGlyphWidth('\t'), 0);
    font->Release();
    EXPECT_TRUE(Problems().empty()) << Problems().front();

    // The glyph texture is stored run-length coded (mostly transparent, it is a
    // small fraction of its raw megabyte to inflate at start-up) and decodes to
    // exactly the drawn glyphs.
    std::ifstream in(work + "/Resources/Textures/TVQFont.tga", std::ios::binary);
    const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(file.size(), 18u);
    EXPECT_EQ(file[2], 10);  // run-length true colour
    EXPECT_LT(file.size(), 512u * 512u * 4u / 4u);
    std::ifstream text(std::string(TVX_SOURCE_DIR) + "/demo/TVQFont.txt");
    std::stringstream source;
    source << text.rdbuf();
    FontSource glyphs;
    std::string error;
    ASSERT_TRUE(glyphs.Parse(source.str(), error)) << error;
    const std::vector<uint8_t> drawn = glyphs.DrawImage();
    std::vector<uint8_t> decoded(drawn.size());
    ASSERT_TRUE(ImageUtils::DecompressTGA(file.data(), uint32_t(file.size()), 512, 512, decoded.data()));
    EXPECT_TRUE(decoded == drawn);
}

}  // namespace
