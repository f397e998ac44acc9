// The "cache" package from Lua, against the recording host's cache callbacks
// and a JPEG in the download cache's texture folder: every row, names the
// kernel refuses, wrong types, and no cache system.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "EngineCore/LowLevel/Core/ImageUtils.h"
#include "tests/EngineCore/HighLevel/ScriptAPI/RecordingScriptHost.h"
#include "tests/EngineCore/HighLevel/ScriptAPI/ScriptAPITestHost.h"

namespace Tarvex {
namespace EngineCore {
namespace ScriptAPITesting {
namespace {

using Strings = std::vector<std::string>;

// Runs the cache rows against a recording host and a real image on disk. Both are needed: requests
// and statuses go through the host's callbacks, while image properties are read from the file in
// the cache folder.
class CachePackage : public ScriptAPITestHost {
protected:
    // The order matters. The base class and Start() come first because the recording host is built
    // on the running game, and "Resources" has to exist before the folder inside it can be made.
    void SetUp() override {
        ScriptAPITestHost::SetUp();
        Start();
        host.reset(new Testing::RecordingScriptHost(game));
        // A downloaded 24 x 10 JPEG.
        ASSERT_EQ(mkdir(Path("Resources").c_str(), 0755), 0);
        ASSERT_EQ(mkdir(Path("Resources/Textures").c_str(), 0755), 0);
        // Three bytes for each pixel, 24 * 10 * 3 = 720, all of one value. Only the sizes matter
        // to the tests, and they differ so that a mix-up of width and height shows.
        std::vector<uint8_t> pixels(24 * 10 * 3, 200);
        ASSERT_TRUE(ImageUtils::WriteJPG(Path("Resources/Textures/Hero.jpg").c_str(), 24, 10, 3, pixels.data(), 90,
                                         false));
        // The tests compare whole event lists and expect empty logs, so whatever the setup left
        // behind has to go first.
        Testing::Events().clear();
        LoggedLines().clear();
    }
    // The host goes before the base class takes down the game it was built on. A test may already
    // have dropped it, in which case this reset does nothing.
    void TearDown() override {
        host.reset();
        ScriptAPITestHost::TearDown();
    }
    std::unique_ptr<Testing::RecordingScriptHost> host;
};

// The script gives a bare file name, and the ending picks the folder: .jpg goes to
// Resources/Textures and .ogg to Resources/Movies. addFile and addStreamFile send the same request
// apart from the last word, "whole" or "streamed".
TEST_F(CachePackage, RequestsReachTheHostUnderTheCacheName) {
    ExpectCases(R"({
        {"cache.addFile", {"Hero.jpg", "http://cdn.example/hero.jpg"}, {}},
        {"cache.addStreamFile", {"Intro.ogg", "http://cdn.example/intro.ogg"}, {}},
        {"cache.addFile", {"Intro.ogg", "http://cdn.example/intro.ogg"}, {}},
        {"cache.getFileStatus", {"Hero.jpg"}, {1}},
        {"cache.getFileSendStatus", {"Hero.jpg"}, {0.5}},
        {"cache.sendFile", {"Hero.jpg", "http://up.example/"}, {true}},
        {"cache.removeFile", {"Hero.jpg"}, {}},
        {"cache.empty", {}, {}},
    })");
    EXPECT_EQ(Testing::Events(),
              (Strings{"cache-add:Resources/Textures/Hero.jpg<http://cdn.example/hero.jpg whole",
                       "cache-add:Resources/Movies/Intro.ogg<http://cdn.example/intro.ogg streamed",
                       "cache-add:Resources/Movies/Intro.ogg<http://cdn.example/intro.ogg whole",
                       "cache-status:Resources/Textures/Hero.jpg", "cache-send-status:Resources/Textures/Hero.jpg",
                       "cache-send:Resources/Textures/Hero.jpg>http://up.example/",
                       "cache-delete:Resources/Textures/Hero.jpg", "cache-clear"}));
    EXPECT_TRUE(LoggedLines().empty());
    // The status the script reads is whatever the host reports, so a new value here must come back
    // unchanged. A send that the host turns down gives false.
    host->fFileStatus = 0.25f;
    host->bAcceptCache = false;
    ExpectCases(R"({
        {"cache.getFileStatus", {"Hero.jpg"}, {0.25}},
        {"cache.sendFile", {"Hero.jpg", "http://up.example/"}, {false}},
    })");
}

// The string "2" works as a number and asks for the height. Unknown properties, a missing property
// and files that aren't on disk give NIL, all without a warning.
TEST_F(CachePackage, ImageProperties) {
    ExpectCases(R"({
        {"cache.getFileProperty", {"Hero.jpg", cache.kPropertyWidth}, {24}},
        {"cache.getFileProperty", {"Hero.jpg", cache.kPropertyHeight}, {10}},
        {"cache.getFileProperty", {"Hero.jpg", "2"}, {10}},
        {"cache.getFileProperty", {"Hero.jpg", 3}, {NIL}},
        {"cache.getFileProperty", {"Hero.jpg", -1}, {NIL}},
        {"cache.getFileProperty", {"Hero.jpg"}, {NIL}},
        {"cache.getFileProperty", {"Missing.jpg", 1}, {NIL}},
        {"cache.getFileProperty", {"Hero.png", 1}, {NIL}},
    })");
    EXPECT_TRUE(LoggedLines().empty());
}

// Names are checked before the host is asked, so a refused one leaves no event. Each row then
// gives its failure value: -1 for a status, NIL for a property, false for a send.
TEST_F(CachePackage, NamesTheKernelRefuses) {
    ExpectCases(R"({
        {"cache.getFileStatus", {""}, {-1}},
        {"cache.getFileStatus", {{}}, {-1}},
        {"cache.getFileSendStatus", {"Hero"}, {-1}},
        {"cache.getFileProperty", {"Hero", cache.kPropertyWidth}, {NIL}},
        {"cache.getFileProperty", {"/etc/x.jpg", cache.kPropertyWidth}, {NIL}},
        {"cache.addFile", {"../x.jpg", "http://cdn.example/x.jpg"}, {}},
        {"cache.sendFile", {"a\\b.jpg", "http://up.example/"}, {false}},
        {"cache.removeFile", {"/etc/x.jpg"}, {}},
    })");
    EXPECT_TRUE(Testing::Events().empty());
    // Two warnings because a table in place of the name reads as the empty string, just like ""
    // itself.
    EXPECT_EQ(CountLogged(LoggedLine::kWarning, Log::kDebug,
                          "Cache : invalid file name ( '' ) : format must be 'filename.ext'"),
              2);
    EXPECT_EQ(CountLogged(LoggedLine::kWarning, Log::kDebug,
                          "Cache : invalid file name ( 'Hero' ) : format must be 'filename.ext'"),
              2);
    // Reading a property and removing a file both refuse this name, so the check isn't limited to
    // the rows that talk to the host.
    EXPECT_EQ(CountLogged(LoggedLine::kWarning, Log::kDebug,
                          "Cache : invalid file name ( '/etc/x.jpg' ) : must be a relative path without '..', '\\' "
                          "or control characters"),
              2);
    // A name of an unknown kind of file is still cached, under the unknown folder.
    LoggedLines().clear();
    ExpectCases(R"({{"cache.addFile", {"notes.zzz", "http://cdn.example/notes.zzz"}, {}}})");
    EXPECT_EQ(CountLogged(LoggedLine::kWarning, Log::kNone, "Unknown resource type"), 1);
}

// Dropping the host takes the cache callbacks away. Statuses turn to -1 and a send fails, but the
// width is still 24, since it is read from the JPEG on disk and needs no callback.
TEST_F(CachePackage, WithoutACacheSystem) {
    host.reset();
    ExpectCases(R"({
        {"cache.getFileStatus", {"Hero.jpg"}, {-1}},
        {"cache.getFileSendStatus", {"Hero.jpg"}, {-1}},
        {"cache.sendFile", {"Hero.jpg", "http://up.example/"}, {false}},
        {"cache.addFile", {"Hero.jpg", "http://cdn.example/hero.jpg"}, {}},
        {"cache.removeFile", {"Hero.jpg"}, {}},
        {"cache.getFileProperty", {"Hero.jpg", cache.kPropertyWidth}, {24}},
    })");
    EXPECT_EQ(CountLogged(LoggedLine::kWarning, Log::kNone, "Cache system not available..."), 2);
    LoggedLines().clear();
    // Emptying the cache without a cache system is quiet, unlike the rows above that logged a
    // warning.
    ExpectCases(R"({{"cache.empty", {}, {}}})");
    EXPECT_TRUE(LoggedLines().empty());
}

}  // namespace
}  // namespace ScriptAPITesting
}  // namespace EngineCore
}  // namespace Tarvex
