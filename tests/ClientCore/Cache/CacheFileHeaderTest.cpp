// Cache file names and the cache file headers: the bytes written, and which
// files the full read and the cleaner's quick test accept.
#include <gtest/gtest.h>

#include <string>

#include "ClientCore/Cache/CacheEntry.h"
#include "ClientCore/Cache/CacheFileHeader.h"
#include "ClientCore/Engine/SystemInfo.h"
#include "tests/ClientCore/Cache/CacheTestSupport.h"

namespace Tarvex {
namespace ClientCore {
namespace Testing {
namespace {

using EngineCore::String;

TEST(CacheKeyFileName, HalvesOfTheKey) {
    // CRC-32 values from zlib: "a" e8b7be43, "b" 71beeff9, "bc" c2a92b38.
    const struct {
        const char* key;
        const char* name;
    } cases[] = {
        {"", "00000000000000001"},
        {"a", "e8b7be43000000001"},
        {"ab", "e8b7be4371beeff91"},
        {"abc", "e8b7be43c2a92b381"},  // the longer half comes second
    };
    for (const auto& c : cases) {
        const String name = SystemInfo::ComputeKeyFileName(c.key);
        EXPECT_STREQ(name.GetBuffer(), c.name) << c.key;
        EXPECT_EQ(name.GetCharCount(), 17u);
    }
}

TEST(CacheFileHeader, GoldenHeader) {
    const std::string golden(
        "QVC2\x2c\x01\x00\x00\x1b\x00"
        "\x02k1\x04 Mon\x04 \"e\"\x02 3\x0a",
        27);
    EXPECT_EQ(HTTPHeader(300, "k1", " Mon", " \"e\"", " 3"), golden);
    // H = 15 + a + b + c + d, also kept as the entry's header size.
    CacheEntry entry;
    entry.SetKey("k1");
    entry.SetValidators(" Mon", " \"e\"", " 3");
    EXPECT_FALSE(entry.UpdateCacheHeader(300, false));
    EXPECT_EQ(entry.GetHeaderSize(), 27u);
    EXPECT_FALSE(entry.HasFlag(CacheEntry::kFlagHeaderToWrite));
    // A key of 300 bytes is stored as its first 44 (its length cut to 8 bits).
    const std::string longKey(300, 'k');
    const std::string header = HTTPHeader(0, longKey, "", "", "");
    EXPECT_EQ(header.size(), 15u + 44u);
    EXPECT_EQ(uint8_t(header[10]), 44u);
}

class CacheFileChecks : public CacheFixture {};

TEST_F(CacheFileChecks, FailureTable) {
    const std::string key = "http://h.test/data.bin";
    const std::string body = "body bytes";
    const std::string good = HTTPHeader(5, key, " Tue", " \"t\"", " 10") + body;
    const uint32_t h = uint32_t(good.size() - body.size());
    struct Case {
        const char* name;
        std::string file;
        std::string key;
        bool fullRead;
        bool quickTest;
    };
    std::string size255 = good.substr(0, 8) + std::string("\xff\x00", 2) + good.substr(10);
    size255.resize(300, 'x');
    size255[254] = '\n';
    std::string noNewline = good;
    noNewline[h - 1] = ' ';
    std::string lengthPast = good;
    lengthPast[h - 5] = 5;  // the Content-Length's length byte at p = H - 5: L < H - p fails by one
    const Case cases[] = {
        {"valid", good, key, true, true},
        {"H of 255", size255, key, false, false},
        {"no newline at H - 1", noNewline, key, false, false},
        {"shorter than H", good.substr(0, h - 1), key, false, false},
        {"length byte past H", lengthPast, key, false, false},
        {"Content-Length differs from the body", good + "!", key, false, true},
        {"another key", good, "http://h.test/data.bim", false, true},
        {"another key, longer", good, key + "/", false, true},
        {"engine file", "QEC2" + body, key, false, true},
        {"empty file", "", key, false, false},
        {"other magic", "QVC1" + good.substr(4), key, false, false},
    };
    for (const Case& c : cases) {
        const std::string path = Path("f");
        WriteFile(path, c.file);
        CacheEntry entry;
        entry.SetKey(c.key.c_str());
        EXPECT_EQ(entry.LoadCacheHTTPHeader(path.c_str()), c.fullRead) << c.name;
        EXPECT_EQ(CacheFileHeader::IsCacheFileValid(path.c_str(), 10), c.quickTest) << c.name;
        if (c.fullRead) {
            EXPECT_EQ(entry.GetHeaderSize(), h);
            EXPECT_EQ(entry.GetDayStamp(), 5);
            EXPECT_STREQ(entry.GetLastModified().GetBuffer(), " Tue");
            EXPECT_STREQ(entry.GetETag().GetBuffer(), " \"t\"");
            EXPECT_STREQ(entry.GetContentLength().GetBuffer(), " 10");
        }
    }
    // A missing file and a folder fail both.
    CacheEntry entry;
    EXPECT_FALSE(entry.LoadCacheHTTPHeader(Path("missing").c_str()));
    EXPECT_FALSE(CacheFileHeader::IsCacheFileValid(Path("missing").c_str(), 10));
    EXPECT_FALSE(CacheFileHeader::IsCacheFileValid(folder.Path().c_str(), 10));
}

TEST_F(CacheFileChecks, EngineHeaderAndHeaderlessEntries) {
    const std::string path = Path("e");
    WriteFile(path, "QEC2engine");
    CacheEntry entry;
    EXPECT_TRUE(entry.LoadCacheEngineHeader(path.c_str()));
    EXPECT_EQ(entry.GetHeaderSize(), 4u);
    WriteFile(path, "QVC2engine");
    EXPECT_FALSE(entry.LoadCacheEngineHeader(path.c_str()));
    EXPECT_EQ(entry.GetHeaderSize(), 4u);

    // A local file used in place and a temporary entry pass without a read.
    CacheEntry local;
    local.SetFlags(CacheEntry::kFlagNoHeader);
    CacheEntry temporary;
    temporary.SetKind(CacheEntry::kKindTemporary);
    for (CacheEntry* e : {&local, &temporary}) {
        EXPECT_TRUE(e->LoadCacheHTTPHeader(Path("missing").c_str()));
        EXPECT_TRUE(e->LoadCacheEngineHeader(Path("missing").c_str()));
        EXPECT_TRUE(e->CheckCacheHeader("Content-Length: 1\r\n\r\n"));
        EXPECT_TRUE(e->UpdateCacheHeader(3, true));
        EXPECT_EQ(e->GetHeaderSize(), 0u);
        EXPECT_FALSE(e->HasFlag(CacheEntry::kFlagResponseCompared));
    }
}

TEST(CacheFileAge, ThirtyDaysAreKept) {
    const struct {
        int32_t today;
        int32_t stamp;
        bool tooOld;
    } cases[] = {
        {10, 345, false},  // last year: 10 - 345 + 365 = 30 days
        {10, 344, true},
        {40, 10, false},
        {41, 10, true},
        {10, 10, false},
        {0, 365, false},
        {10, -1, true},  // stamps read from files may be anything
        {10, 366, true},
        {10, INT32_MIN, true},
        {10, INT32_MAX, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CacheFileHeader::IsTooOld(c.today, c.stamp), c.tooOld) << c.today << " " << c.stamp;
        const std::string file = HTTPHeader(c.stamp, "k", "", "", "0");
        EXPECT_EQ(CacheFileHeader::IsValidStart(reinterpret_cast<const uint8_t*>(file.data()), uint32_t(file.size()),
                                                c.today),
                  !c.tooOld);
    }
}

}  // namespace
}  // namespace Testing
}  // namespace ClientCore
}  // namespace Tarvex
