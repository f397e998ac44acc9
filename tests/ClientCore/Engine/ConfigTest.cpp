#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <string>
#include <utility>
#include <vector>

#include "ClientCore/Engine/Config.h"
#include "tests/ClientCore/Engine/SettingsTestSupport.h"

namespace Tarvex {
namespace ClientCore {
namespace Testing {
namespace {

using EngineCore::String;
using Pairs = std::vector<std::pair<std::string, std::string>>;

Pairs PairsOf(const Config& config) {
    Pairs pairs;
    for (uint32_t i = 0; i < config.GetPairCount(); ++i)
        pairs.emplace_back(config.GetKeyAt(i).GetBuffer(), config.GetValueAt(i).GetBuffer());
    return pairs;
}

std::string TextOf(const Pairs& pairs) {
    std::string text;
    for (const auto& pair : pairs) text += pair.first + "=" + pair.second + "\n";
    return text;
}

// Each file is loaded from disk, checked pair by pair, then saved back: the
// saved file holds exactly the pairs, in order, as "key=value" lines.
TEST(Config, LoadsBothFormsAndSavesThePairsInOrder) {
    const std::string longWord(600, 'w');
    struct Case {
        const char* name;
        std::string input;
        Pairs expected;
    } cases[] = {
        {"spaces around = and a second =", " key \t=  a=b \n", {{"key", "a=b"}}},
        {"CR+LF lines keep the CR", "Width=800\r\nLevel=2\r\n", {{"Width", "800\r"}, {"Level", "2\r"}}},
        {"last line without LF", "A=1\nShowLog=1", {{"A", "1"}}},
        {"header after a blank line", "A=1\n\n[Section]\nB=2\n", {{"A", "1"}, {"B", "2"}}},
        {"no comment syntax", "#key=v\n", {{"#key", "v"}}},
        {"empty key and empty value", "=v\nk=\n", {{"", "v"}, {"k", ""}}},
        {"header and two-word line: older form", "[Header]\nword1 word2\n", {{"[Header]", "word1"}}},
        {"older form, pairs of words", "Width\t800\nHeight 600\n", {{"Width", "800"}, {"Height", "600"}}},
        {"empty file", "", {}},
        {"600-byte words in the older form", longWord + " " + longWord + "x\n", {{longWord, longWord + "x"}}},
        {"headers and lines without = dropped", "[S]\nb=2\njunk line\na=1\n", {{"b", "2"}, {"a", "1"}}},
        {"a zero byte ends the text", std::string("k=ab\0cd\n", 8), {{"k", "ab"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder dir;
        const std::string path = dir / "TVQClient.cfg";
        WriteFile(path, c.input);
        Config config(true, String(path.c_str()));
        EXPECT_EQ(PairsOf(config), c.expected);
        EXPECT_EQ(config.Save(), int32_t(c.expected.size()));
        EXPECT_EQ(ReadFile(path), TextOf(c.expected));
    }
}

TEST(Config, IntegersReadAsAtoiDoes) {
    Config config(false, String("/nonexistent/unused.cfg"));
    const std::string text = "CR=800\r\nWord=abc\nNeg= -12x\nHuge=99999999999\n";
    config.LoadFromMemory(reinterpret_cast<const uint8_t*>(text.data()), uint32_t(text.size()));
    struct Case {
        const char* key;
        bool found;
        int32_t value;
    } cases[] = {{"CR", true, 800}, {"Word", true, 0}, {"Neg", true, -12}, {"Huge", true, INT32_MAX},
                 {"Missing", false, 77}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        int32_t value = 77;
        EXPECT_EQ(config.GetIntValue(String(c.key), value), c.found);
        EXPECT_EQ(value, c.value);
    }
}

TEST(Config, HoldsAtMostSixtyFourPairs) {
    TempFolder dir;
    const std::string path = dir / "TVQClient.cfg";
    std::string text;
    for (int i = 0; i < 70; ++i) text += "k" + std::to_string(i) + "=" + std::to_string(i) + "\n";
    WriteFile(path, text);
    Config config(true, String(path.c_str()));
    ASSERT_EQ(config.GetPairCount(), 64u);  // the first 64 of the file
    EXPECT_FALSE(config.SetStringValue(String("new"), String("1")));
    EXPECT_TRUE(config.SetIntValue(String("k3"), -5));  // an existing key still changes
    EXPECT_EQ(config.Save(), 64);
    const std::string saved = ReadFile(path);
    EXPECT_EQ(saved.find("new="), std::string::npos);
    EXPECT_NE(saved.find("\nk3=-5\n"), std::string::npos);
    EXPECT_NE(saved.find("\nk63=63\n"), std::string::npos);
    EXPECT_EQ(saved.find("k64="), std::string::npos);
}

TEST(Config, SetReplacesTheFirstOfRepeatedKeysAndAppendsNewOnes) {
    TempFolder dir;
    const std::string path = dir / "TVQClient.cfg";
    WriteFile(path, "a=1\nb=2\na=3\n");
    Config config(true, String(path.c_str()));
    String value;
    ASSERT_TRUE(config.GetStringValue(String("a"), value));
    EXPECT_STREQ(value.GetBuffer(), "1");
    EXPECT_TRUE(config.SetStringValue(String("a"), String("x")));
    EXPECT_TRUE(config.SetIntValue(String("c"), 4));
    EXPECT_EQ(config.Save(), 4);
    EXPECT_EQ(ReadFile(path), "a=x\nb=2\na=3\nc=4\n");
}

TEST(Config, AMissingFileIsCreatedEmpty) {
    TempFolder dir;
    const std::string path = dir / "TVQClient.cfg";
    Config config(true, String(path.c_str()));
    EXPECT_EQ(config.GetPairCount(), 0u);
    EXPECT_TRUE(Exists(path));
    EXPECT_EQ(ReadFile(path), "");
}

// A save that cannot be written reports 0 with the reason, and the settings
// already on disk stay byte for byte as they were.
TEST(Config, AFailedSaveLeavesTheOldFileWhole) {
    const std::string old = "RenderLevel=2\nSoundLevel=80\n";
    {
        SCOPED_TRACE("a plain file where the folder should be");
        TempFolder dir;
        ASSERT_TRUE(EngineCore::FileUtils::CreateDirectory(String((dir / "settings").c_str())));
        const std::string path = dir / "settings/TVQClient.cfg";
        WriteFile(path, old);
        Config config(true, String(path.c_str()));
        ASSERT_TRUE(config.SetIntValue(String("RenderLevel"), 1));
        // The folder moves aside and a plain file takes its name.
        ASSERT_EQ(std::rename((dir / "settings").c_str(), (dir / "kept").c_str()), 0);
        WriteFile(dir / "settings", "blocker");
        LogLines log;
        EXPECT_EQ(config.Save(), 0);
        EXPECT_EQ(log.CountContaining(path), 1u);
        EXPECT_EQ(log.CountContaining("Not a directory"), 1u);
        EXPECT_EQ(ReadFile(dir / "kept/TVQClient.cfg"), old);
        EXPECT_EQ(ReadFile(dir / "settings"), "blocker");
    }
    {
        SCOPED_TRACE("a short write (file size limit)");
        TempFolder dir;
        const std::string path = dir / "TVQClient.cfg";
        WriteFile(path, old);
        Config config(true, String(path.c_str()));
        ASSERT_TRUE(config.SetStringValue(String("Padding"), String(std::string(200, 'p').c_str())));
        rlimit saved;
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
        rlimit small = saved;
        small.rlim_cur = 64;
        void (*oldHandler)(int) = signal(SIGXFSZ, SIG_IGN);
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        const int32_t written = config.Save();
        setrlimit(RLIMIT_FSIZE, &saved);
        signal(SIGXFSZ, oldHandler);
        EXPECT_EQ(written, 0);
        EXPECT_EQ(ReadFile(path), old);
    }
}

}  // namespace
}  // namespace Testing
}  // namespace ClientCore
}  // namespace Tarvex
