// The cache's open callback on a reader thread while the main thread receives a
// streamed download, revalidates a pack and switches games.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "tests/ClientCore/Cache/CacheManagerTestSupport.h"

namespace Tarvex {
namespace ClientCore {
namespace Testing {
namespace {

using EngineCore::Buffer;
using EngineCore::String;

// Runs the cache's open and close callbacks on one reader thread, looping over three names, while
// the main thread pumps frames through three rounds of streamed download, pack revalidation and
// game switch. The threads share the manager and three atomics. The reader is joined before its
// totals are checked and before TearDown deletes the manager it uses.
class CacheManagerThreaded : public CacheManagerFixture {};

TEST_F(CacheManagerThreaded, OpenOnAReaderThreadWhileTheMainThreadWorks) {
    CacheServer& server = SharedCacheServer();
    ASSERT_NE(server.GetPort(), 0);
    std::string movie(150000, '\0');
    for (size_t i = 0; i < movie.size(); ++i) movie[i] = char(i * 13);
    WriteAll(server.Served("t.ogv"), movie);
    // With this file present the /slow/ address does not hold back the second half, so the rounds
    // need no further signal.
    WriteAll(server.Served("go"), "");
    const std::string pack = BuildPack(server.Served("t.qvk"), "x.txt", "threaded");
    CacheManager& m = Start();

    std::atomic<bool> stop{false};
    std::atomic<uint64_t> streamed{0};
    std::atomic<int> opens{0};
    std::thread reader([&] {
        Buffer buffer;
        while (!stop.load()) {
            for (const char* name : {"movie.ogv", "Videos/movie.ogv", "t.qvk"}) {
                // Path, progress, offset and size are set afresh for each call, so nothing an
                // earlier call left in them carries over.
                String path = name;
                float progress = 0.0f;
                uint32_t offset = 1, size = 0;
                buffer.SetDataSize(0);
                if (CacheManager::CacheOpenFile(path, &buffer, &progress, offset, size, &m)) {
                    opens.fetch_add(1);
                    streamed.fetch_add(buffer.GetSize());
                    CacheManager::CacheCloseFile(name, &m);
                }
            }
            std::this_thread::yield();
        }
    });

    for (int round = 0; round < 3; ++round) {
        m.SendFileRequest("movie.ogv", server.Url("/slow/t.ogv").c_str(), "", "", nullptr, nullptr, nullptr, true);
        // EXPECT rather than ASSERT: returning from here would destroy a joinable thread, which
        // ends the whole process.
        EXPECT_TRUE(Pump([&] { return m.GetCacheFileProgress("movie.ogv") == 1.0f; }));
        m.SendFileRequest("t.qvk", server.Url("/etag/A/t.qvk").c_str(), "", "", nullptr, nullptr, nullptr, false);
        EXPECT_TRUE(Pump([&] { return m.GetCacheFileProgress("t.qvk") == 1.0f; }));
        EXPECT_TRUE(PumpIdle());
        m.InitGame(("http://127.0.0.1:1/game" + std::to_string(round) + ".qvk").c_str());
        m.InitGame("");
    }
    stop.store(true);
    reader.join();
    EXPECT_GT(opens.load(), 0);
    // The limit is 3 * 150000 = 450000 bytes, the movie handed out once per round.
    EXPECT_LE(streamed.load(), uint64_t(3) * movie.size() + uint64_t(pack.size()) * 0);
}

}  // namespace
}  // namespace Testing
}  // namespace ClientCore
}  // namespace Tarvex
