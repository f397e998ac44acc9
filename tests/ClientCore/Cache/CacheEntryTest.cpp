// Cache entries: comparing a response head with the stored validators, the
// download and upload progress, and loading a complete entry for the engine.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "ClientCore/Cache/CacheEntry.h"
#include "EngineCore/LowLevel/Core/PakFile.h"
#include "tests/ClientCore/Cache/CacheTestSupport.h"

namespace Tarvex {
namespace ClientCore {
namespace Testing {
namespace {

using EngineCore::Buffer;
using EngineCore::String;

// Checks the decisions of a cache entry against small real files: whether a response head still
// matches the stored validators, which ratio stands for which transfer state, and how a finished
// entry reaches the disk and then the engine. Tests set an entry's key, local path, kind and flags
// by hand, then call the method under test. Writes finish in the background, so results on disk
// are read only after pumping. The progress ratio is more than a getter: once an entry is
// complete, asking for it also drives the preload or the pack registration, so the number of
// queries matters.
class CacheEntryTest : public CacheFixture {};

TEST_F(CacheEntryTest, CheckCacheHeaderTable) {
    // The local file: a 20-byte header and a 3-byte body.
    const std::string path = Path("c");
    // The file has 23 bytes; with a header size of 20 the body counts as 3, which is what a
    // Content-Length gets compared with.
    WriteFile(path, std::string(20, 'h') + "abc");
    const struct {
        const char* name;
        // Stored validators keep the text after the colon as it stands, leading space included, so
        // " A" matches "Last-Modified: A".
        const char* lastModified;
        const char* etag;
        const char* length;
        const char* head;
        bool match;
        // The stored ETag after the check. A new value is taken over on a mismatch too, and also
        // when none was stored before.
        const char* etagAfter;
    } cases[] = {
        {"nothing stored, no validators", "", "", "", "HTTP/1.0 200 OK\r\n\r\n", false, ""},
        {"Last-Modified stored, no validators", " A", "", "", "HTTP/1.0 200 OK\r\n\r\n", true, ""},
        {"ETag stored, empty head", "", " \"x\"", "", "", true, " \"x\""},
        {"length stored, no validators", "", "", " 3", "HTTP/1.0 200 OK\r\n\r\n", true, ""},
        {"length with the body's size", "", "", " 3", "HTTP/1.0 200 OK\r\nContent-Length: 3\r\n\r\n", true, ""},
        {"length with extra spaces", "", "", " 3", "HTTP/1.0 200 OK\r\nContent-Length:  3\r\n\r\n", false, ""},
        {"length text equal, file differs", "", "", " 5", "HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\n", false, ""},
        {"ETag ignored while none stored", " A", "", "", "HTTP/1.0 200 OK\r\nLast-Modified: A\r\nETag: \"n\"\r\n\r\n",
         true, " \"n\""},
        {"ETag differs", " A", " \"x\"", "", "HTTP/1.0 200 OK\r\nLast-Modified: A\r\nETag: \"y\"\r\n\r\n", false,
         " \"y\""},
        {"lower-case name, same value", " A", "", "", "HTTP/1.0 200 OK\r\nlast-modified: A\r\n\r\n", true, ""},
        {"lower-case name, new value", " A", "", "", "HTTP/1.0 200 OK\r\nlast-modified: B\r\n\r\n", false, ""},
        {"bare line feeds", " A", "", "", "HTTP/1.0 200 OK\nLast-Modified: A\n\n", true, ""},
        {"name inside another", " A", "", "", "HTTP/1.0 200 OK\r\nX-Last-Modified: B\r\n\r\n", true, ""},
    };
    // Each row needs a fresh entry, because the check overwrites the stored validators with those
    // of the head.
    for (const auto& c : cases) {
        CacheEntry entry;
        entry.SetLocalPath(path.c_str());
        entry.SetHeaderSize(20);
        entry.SetValidators(c.lastModified, c.etag, c.length);
        EXPECT_EQ(entry.CheckCacheHeader(c.head), c.match) << c.name;
        // The flag records that a comparison took place, not that it succeeded, so it is expected
        // for mismatches as well.
        EXPECT_TRUE(entry.HasFlag(CacheEntry::kFlagResponseCompared)) << c.name;
        EXPECT_STREQ(entry.GetETag().GetBuffer(), c.etagAfter) << c.name;
    }
    // The head's values replace the stored ones, as text.
    CacheEntry entry;
    entry.SetLocalPath(path.c_str());
    entry.SetHeaderSize(20);
    entry.SetValidators(" A", "", " 3");
    // Last-Modified already differs, yet the Content-Length after it is still stored: a mismatch
    // does not end the update. The length keeps both of its spaces.
    EXPECT_FALSE(entry.CheckCacheHeader("HTTP/1.0 200 OK\r\nLast-Modified: B\r\nContent-Length:  3\r\n\r\n"));
    EXPECT_STREQ(entry.GetLastModified().GetBuffer(), " B");
    EXPECT_STREQ(entry.GetContentLength().GetBuffer(), "  3");
}

TEST(CacheEntryProgress, DownloadAndUploadTables) {
    EngineCore::StandaloneFileServices withoutFileManager;
    struct Step {
        const char* name;
        // Holds a byte count or one of the markers kNotStarted and kFailed, which take precedence
        // over the expected size: kFailed gives -2 even with the complete flag set.
        uint32_t received;
        uint32_t expected;
        uint32_t flags;
        uint16_t kind;
        // Negative values are states: -1 for not started or removed, -2 for failed. Without the
        // complete flag the ratio is capped at 0.99, so 300 of 100 bytes gives 0.99 and not 3.0;
        // 1.0 is kept for entries that can be used.
        float ratio;
    };
    const Step steps[] = {
        {"before the start", CacheEntry::kNotStarted, 100, 0, 0, -1.0f},
        {"without a size", 40, 0, 0, 0, 0.0f},
        {"half", 50, 100, 0, 0, 0.5f},
        {"all received, not complete", 100, 100, 0, 0, 0.99f},
        {"more than announced", 300, 100, 0, 0, 0.99f},
        {"server error", CacheEntry::kFailed, 100, CacheEntry::kFlagComplete, 0, -2.0f},
        {"server error, not complete", CacheEntry::kFailed, 100, 0, 0, -2.0f},
        {"removed", 100, 100, CacheEntry::kFlagComplete | CacheEntry::kFlagRemoved, 0, -1.0f},
        {"complete temporary file", 100, 100, CacheEntry::kFlagComplete, CacheEntry::kKindTemporary, 1.0f},
        // Without a file manager a plain file has nothing to preload.
        {"complete plain file", 100, 100, CacheEntry::kFlagComplete, 0, 1.0f},
        // Without a file manager a pack cannot be registered.
        {"complete pack, no manager", 100, 100, CacheEntry::kFlagComplete, CacheEntry::kKindPack, 0.99f},
    };
    for (const Step& s : steps) {
        CacheEntry entry;
        entry.SetKind(s.kind);
        entry.SetFlags(s.flags);
        entry.SetProgress(s.received, s.expected, false);
        EXPECT_FLOAT_EQ(entry.GetProgressRatio(), s.ratio) << s.name;
    }

    // Uploads follow the same scale, but here the finished argument alone separates 0.99 from 1.0
    // once 100 of 100 bytes are sent.
    const struct {
        uint32_t sent;
        uint32_t total;
        bool finished;
        float ratio;
    } uploads[] = {
        {CacheEntry::kNotStarted, 100, false, -1.0f}, {0, 0, false, 0.0f},     {25, 100, false, 0.25f},
        {100, 100, false, 0.99f},                     {100, 100, true, 1.0f}, {CacheEntry::kFailed, 100, false, -2.0f},
    };
    for (const auto& u : uploads) {
        CacheEntry entry;
        // A new entry reports "not started" before any total or progress is set.
        EXPECT_FLOAT_EQ(entry.GetSendProgressRatio(), -1.0f);
        entry.SetSendTotal(u.total);
        entry.SetSendProgress(u.sent, u.finished);
        EXPECT_FLOAT_EQ(entry.GetSendProgressRatio(), u.ratio) << u.sent << "/" << u.total;
        EXPECT_EQ(entry.HasFlag(CacheEntry::kFlagUploadFinished), u.finished);
    }
}

TEST_F(CacheEntryTest, CompleteFileIsWrittenThenLoaded) {
    const std::string path = Path("plain");
    CacheEntry entry;
    entry.SetKey("http://h.test/plain.txt");
    entry.SetLocalPath(path.c_str());
    entry.SetValidators("", "", " 5");
    ASSERT_TRUE(entry.AddDataBuffer(5, "hello"));
    // Passing true starts the write, with the header placed in front of the buffered bytes. The
    // data has to be added first to go out with it.
    ASSERT_TRUE(entry.UpdateCacheHeader(12, true));
    entry.SetProgress(5, 5, true);
    entry.SetFlags(CacheEntry::kFlagComplete);
    // While the write is out, and while the file is preloaded: 0.99.
    EXPECT_FLOAT_EQ(entry.GetProgressRatio(), 0.99f);
    // Nothing else is called on the entry while waiting: the repeated ratio queries take it from
    // written to preloaded, as the two flags below confirm.
    ASSERT_TRUE(Pump([&] { return entry.GetProgressRatio() == 1.0f; }));
    EXPECT_TRUE(entry.HasFlag(CacheEntry::kFlagLoaded));
    EXPECT_TRUE(entry.HasFlag(CacheEntry::kFlagPreloadRequested));
    const auto* preloaded = manager.GetPreloadedFile(path.c_str());
    ASSERT_NE(preloaded, nullptr);
    // The preloaded copy is the whole cache file, header included: 15 fixed bytes, 23 of key and 2
    // of length make 40, then the 5 of the body.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(preloaded->oData.GetData()), preloaded->oData.GetSize()),
              HTTPHeader(12, "http://h.test/plain.txt", "", "", " 5") + "hello");

    // Read back on a later run.
    CacheEntry again;
    // The key must be set before loading, since the header is accepted only for the entry's own
    // key.
    again.SetKey("http://h.test/plain.txt");
    EXPECT_TRUE(again.LoadCacheHTTPHeader(path.c_str()));
    EXPECT_EQ(again.GetDayStamp(), 12);
}

TEST_F(CacheEntryTest, WriteThatCannotReachTheDiskFails) {
    // The parent of the target path is a plain file, so the target can be neither created nor
    // opened.
    WriteFile(Path("blocker"), "a plain file where the cache folder should be");
    const std::string path = Path("blocker/00000000000000001");
    CategoryLog log;
    CacheEntry entry;
    entry.SetKey("k");
    entry.SetLocalPath(path.c_str());
    ASSERT_TRUE(entry.AddDataBuffer(4, "data"));
    // Starting the write still succeeds; the failure shows up only later, through the ratio.
    ASSERT_TRUE(entry.UpdateCacheHeader(1, true));
    entry.SetProgress(4, 4, true);
    entry.SetFlags(CacheEntry::kFlagComplete);
    ASSERT_TRUE(Pump([&] { return entry.GetProgressRatio() != 0.99f; }));
    EXPECT_FLOAT_EQ(entry.GetProgressRatio(), -2.0f);
    // The failed write replaces the received count of 4 with the failure marker, although the
    // download itself had ended well.
    EXPECT_EQ(entry.GetReceived(), CacheEntry::kFailed);
    EXPECT_EQ(log.Count(EngineCore::Log::kLoading, path), 1u);
    // After a failure a further write is refused.
    EXPECT_FALSE(entry.WriteFile());
    EXPECT_FALSE(entry.HasFlag(CacheEntry::kFlagLoaded));
}

TEST_F(CacheEntryTest, HeaderRewrittenInFrontOfTheStoredBody) {
    // Nothing buffered: the new header goes before the body that follows the old one.
    const std::string path = Path("r");
    // The old header takes 15 + 3 + 9 + 2 = 29 bytes and the new one 15 + 3 + 4 + 2 = 24, so the
    // body has to move and overwriting in place would not do.
    const std::string oldHeader = HTTPHeader(1, "key", " old date", "", " 4");
    WriteFile(path, oldHeader + "BODY");
    CacheEntry entry;
    entry.SetKey("key");
    entry.SetLocalPath(path.c_str());
    // Loading first tells the entry the old header's size, and so where the stored body begins.
    ASSERT_TRUE(entry.LoadCacheHTTPHeader(path.c_str()));
    entry.SetValidators(" new", "", " 4");
    ASSERT_TRUE(entry.UpdateCacheHeader(2, true));
    ASSERT_TRUE(PumpWrites(entry));
    EXPECT_EQ(ReadFile(path), HTTPHeader(2, "key", " new", "", " 4") + "BODY");
    EXPECT_TRUE(entry.LoadCacheHTTPHeader(path.c_str()));
}

TEST_F(CacheEntryTest, LoadFileRegistersAPackBuiltWithTvqpack) {
    const std::string tool = std::string(TVX_BUILD_DIR) + "/bin/tvqpack";
    ASSERT_EQ(access(tool.c_str(), X_OK), 0) << "build the tvqpack tool first: " << tool;
    // The Data folder below src becomes part of the packed name, Data/hello.txt, which is looked
    // up further down.
    ASSERT_EQ(std::system(("mkdir -p '" + Path("src/Data") + "'").c_str()), 0);
    WriteFile(Path("src/Data/hello.txt"), "hello from the cache");
    const std::string pack = Path("Game.qvk");
    ASSERT_EQ(std::system(("'" + tool + "' build '" + pack + "' '" + Path("src") + "' >/dev/null").c_str()), 0);
    const std::string packBytes = ReadFile(pack);
    const std::string key = "http://h.test/games/Game.qvk";

    // The damaged pack keeps its first 25 bytes and its full size. The Content-Length therefore
    // still fits, the cache header loads in both cases, and the fault appears only when the pack
    // is registered.
    const struct {
        const char* name;
        std::string body;
        bool loads;
    } cases[] = {
        {"pack", packBytes, true},
        {"damaged pack", packBytes.substr(0, 25) + std::string(packBytes.size() - 25, '\x5a'), false},
    };
    for (const auto& c : cases) {
        // Created anew for each case, so the message counts below start from zero.
        CategoryLog log;
        const std::string path = Path("cached.qvk");
        WriteFile(path, HTTPHeader(3, key, "", "", std::to_string(c.body.size())) + c.body);
        CacheEntry entry;
        entry.SetKey(key.c_str());
        // The kind makes the ratio query register the file as a pack instead of preloading it.
        entry.SetKind(CacheEntry::kKindPack);
        entry.SetLocalPath(path.c_str());
        ASSERT_TRUE(entry.LoadCacheHTTPHeader(path.c_str())) << c.name;
        entry.SetFlags(CacheEntry::kFlagComplete);
        if (c.loads) {
            // Two queries but one message below: a pack that is registered is not loaded a second
            // time.
            EXPECT_FLOAT_EQ(entry.GetProgressRatio(), 1.0f);
            EXPECT_FLOAT_EQ(entry.GetProgressRatio(), 1.0f);
            EXPECT_EQ(log.Count(EngineCore::Log::kLoading, "Packfile : " + key + " loaded from cache"), 1u);
            ASSERT_EQ(manager.GetPakFileCount(), 1u);
            // The pack is named after the entry's key without its extension, not after the local
            // file, so its contents are addressed by URL.
            EXPECT_STREQ(manager.GetPakFileAt(0)->GetPackName().GetBuffer(), "http://h.test/games/Game");
            String name = "http://h.test/games/Game/Data/hello.txt";
            Buffer bytes;
            uint32_t total = 0;
            ASSERT_TRUE(manager.OpenFileInPackFile(name, bytes, total, nullptr, 0, 0));
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.GetData()), bytes.GetSize()),
                      "hello from the cache");
            // Without this the pack would stay registered and the next case would not find a count
            // of zero.
            manager.RemoveAllPakFile(true);
        } else {
            // Every query tries again and logs again.
            EXPECT_FLOAT_EQ(entry.GetProgressRatio(), 0.99f);
            EXPECT_FLOAT_EQ(entry.GetProgressRatio(), 0.99f);
            EXPECT_EQ(log.Count(EngineCore::Log::kLoading, "Packfile : " + key + " failed to load from cache"), 2u);
            EXPECT_EQ(manager.GetPakFileCount(), 0u);
        }
    }
}

}  // namespace
}  // namespace Testing
}  // namespace ClientCore
}  // namespace Tarvex
