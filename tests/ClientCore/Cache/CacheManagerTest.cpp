// The download cache manager against the cache's loopback server: the road of
// a pack, revalidation, local and temporary files, errors, streamed reads,
// uploads, cleaning and the confinement of script requests.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "ClientCore/Cache/CacheFileHeader.h"
#include "EngineCore/LowLevel/Core/PakFile.h"
#include "tests/ClientCore/Cache/CacheManagerTestSupport.h"

namespace Tarvex {
namespace ClientCore {
namespace Testing {
namespace {

using EngineCore::Buffer;
using EngineCore::String;

std::string Body(const std::string& cached, uint16_t headerSize) {
    return cached.size() >= headerSize ? cached.substr(headerSize) : std::string();
}

TEST_F(CacheManagerFixture, RoadOfAPack) {
    CacheServer& server = SharedCacheServer();
    ASSERT_NE(server.GetPort(), 0);
    const std::string pack = BuildPack(server.Served("g.qvk"), "hello.txt", "hello from the pack");
    WriteAll(server.Served("tex.jpg"), std::string(300000, 'j'));
    CacheManager& m = Start();
    const std::string url = server.Url("/etag/A/g.qvk");

    m.SendFileRequest("", url.c_str(), "", "", nullptr, nullptr, nullptr, false);
    ASSERT_TRUE(PumpProgress(url, 1.0f));
    const std::string cached = root + KeyName(url);
    EXPECT_EQ(std::string(m.GetCacheFileLocalPath(url.c_str()).GetBuffer()), cached);
    const uint16_t headerSize = m.GetCacheFileHeaderSize(url.c_str());
    ASSERT_GT(headerSize, 4);
    EXPECT_TRUE(Body(ReadAll(cached), headerSize) == pack);

    // The client engine opens the pack itself at the header size; its entries read.
    EngineCore::PakFile* opened = TVX_NEW(EngineCore::PakFile, EngineCore::kMemTagDefault);
    ASSERT_TRUE(opened->LoadPakFile(cached.c_str(), false, nullptr, String(), headerSize));
    opened->SetPackName("boot");
    opened->SetUsePakSystem(true);
    files.AddPakFile(opened);
    String name = "boot/Data/hello.txt";
    Buffer bytes;
    uint32_t total = 0;
    ASSERT_TRUE(files.OpenFileInPackFile(name, bytes, total, nullptr, 0, 0))
        << name.GetBuffer() << " in " << opened->GetPackName().GetBuffer();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.GetData()), bytes.GetSize()), "hello from the pack");

    // The game's other files land in its own folder, through the script callback.
    m.InitGame(url.c_str());
    const std::string game = root + KeyName(url) + "0/";
    EXPECT_EQ(std::string(m.GetCachePath().GetBuffer()), game);
    const std::string texUrl = server.Url("/etag/T/tex.jpg");
    kernel->AddCacheFile("tex.jpg", texUrl.c_str(), "", false);
    const String cacheName = kernel->BuildCompleteFileNameForCaching("tex.jpg");
    ASSERT_TRUE(Pump([&] { return kernel->GetCacheFileStatus("tex.jpg") == 1.0f; }));
    const std::string texFile = game + KeyName(cacheName.GetBuffer());
    EXPECT_TRUE(Body(ReadAll(texFile), m.GetCacheFileHeaderSize(cacheName)) == std::string(300000, 'j'));
    EXPECT_TRUE(PathExists(cached));  // the pack stays in the root folder

    // A pack requested by the game is registered by the cache itself.
    const uint32_t packs = files.GetPakFileCount();
    kernel->AddCacheFile("extra.qvk", url.c_str(), "", false);
    ASSERT_TRUE(Pump([&] { return kernel->GetCacheFileStatus("extra.qvk") == 1.0f; }));
    EXPECT_TRUE(PathExists(game + KeyName("extra.qvk")));
    ASSERT_EQ(files.GetPakFileCount(), packs + 1);
    String extra = "extra/Data/hello.txt";
    bytes.Empty();
    ASSERT_TRUE(files.OpenFileInPackFile(extra, bytes, total, nullptr, 0, 0));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.GetData()), bytes.GetSize()), "hello from the pack");
}

TEST_F(CacheManagerFixture, Revalidation) {
    CacheServer& server = SharedCacheServer();
    const std::string pack = BuildPack(server.Served("r.qvk"), "a.txt", "revalidated");
    const std::string key = "games/r.qvk";
    const struct Case {
        const char* what;
        bool validation;
        const char* tag;
        bool damage;
        bool requested;
        bool rewritten;
    } cases[] = {
        {"same validators", true, "A", false, true, false},
        {"changed ETag", true, "B", false, true, true},
        {"damaged pack", true, "A", true, true, true},
        {"validation off", false, "B", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CacheManager& m = Start(true);
        const std::string first = server.Url("/etag/A/r.qvk");
        m.SendFileRequest(key.c_str(), first.c_str(), "", "", nullptr, nullptr, nullptr, false);
        ASSERT_TRUE(PumpProgress(key, 1.0f));
        ASSERT_TRUE(PumpIdle());
        const std::string cached = root + KeyName(key);
        if (c.damage) {
            std::string bytes = ReadAll(cached);
            for (size_t i = bytes.size() - pack.size(); i < bytes.size(); ++i) bytes[i] = '\x5a';
            WriteAll(cached, bytes);
        }
        struct stat before;
        ASSERT_EQ(stat(cached.c_str(), &before), 0);
        usleep(20000);
        server.ClearRequests();

        // A new table, as after a game switch: the entry comes from disk again.
        m.SetGameKey("");
        m.UseW3CValidation(c.validation);
        const std::string again = server.Url(std::string("/etag/") + c.tag + "/r.qvk");
        m.SendFileRequest(key.c_str(), again.c_str(), "", "", nullptr, nullptr, nullptr, false);
        ASSERT_TRUE(PumpProgress(key, 1.0f));
        ASSERT_TRUE(PumpIdle());
        EXPECT_EQ(server.Requests(), c.requested ? "GET /etag/" + std::string(c.tag) + "/r.qvk\n" : "");
        struct stat after;
        ASSERT_EQ(stat(cached.c_str(), &after), 0);
        const bool same = before.st_ino == after.st_ino && before.st_mtim.tv_sec == after.st_mtim.tv_sec &&
                          before.st_mtim.tv_nsec == after.st_mtim.tv_nsec;
        EXPECT_EQ(!same, c.rewritten);
        EXPECT_TRUE(Body(ReadAll(cached), m.GetCacheFileHeaderSize(key.c_str())) == pack);
        delete cache;
        cache = nullptr;
    }
}

TEST_F(CacheManagerFixture, MatchingHeadEndsTheTransferAtTheFirstCall) {
    CacheServer& server = SharedCacheServer();
    WriteAll(server.Served("plain.txt"), "plain body");
    CacheManager& m = Start();
    const std::string url = server.Url("/etag/P/plain.txt");
    m.SendFileRequest("plain.txt", url.c_str(), "", "", nullptr, nullptr, nullptr, false);
    ASSERT_TRUE(PumpProgress("plain.txt", 1.0f));
    ASSERT_TRUE(PumpIdle());
    m.SetGameKey("");
    CacheFileEntry* entry = m.AddNewFileEntry("plain.txt");
    ASSERT_NE(entry, nullptr);
    entry->ClearFlags(CacheEntry::kFlagResponseCompared);
    const std::string head = "HTTP/1.0 200 OK\r\nETag: \"P\"\r\nLast-Modified: Mon, 01 Jan 2024 00:00:00 GMT\r\n"
                             "Content-Length: 10\r\n\r\n";
    EXPECT_EQ(CacheManager::CacheProcessFile(nullptr, 0, 10, false, head.c_str(), entry, &m), 0);
    EXPECT_TRUE(entry->HasFlag(CacheEntry::kFlagComplete));
    // Once the file manager has preloaded the confirmed copy.
    EXPECT_TRUE(Pump([&] { return entry->GetProgressRatio() == 1.0f; }));
}

TEST_F(CacheManagerFixture, LocalAndTemporaryFiles) {
    CacheManager& m = Start();
    const std::string local = home / "work/level.txt";
    WriteAll(local, "local level");
    const std::string missing = "file://" + (home / "work/none.txt");
    const std::string present = "file://" + local;
    m.SendFileRequest("", missing.c_str(), "", "", nullptr, nullptr, nullptr, false);
    EXPECT_FLOAT_EQ(m.GetCacheFileProgress(missing.c_str()), -1.0f);
    m.SendFileRequest("", present.c_str(), "", "", nullptr, nullptr, nullptr, false);
    ASSERT_TRUE(PumpProgress(present, 1.0f));
    CacheFileEntry* entry = m.GetGameEntry()->GetCacheFile(present.c_str());
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(std::string(entry->GetLocalPath().GetBuffer()), local);  // used in place
    EXPECT_EQ(CountFiles(root), 0);

    // Temporary data stays in memory until uploaded to a "file://" destination.
    Buffer data;
    data.AddData(9, "temporary");
    ASSERT_TRUE(m.CreateCacheFile("temp/t.dat", data));
    EXPECT_FLOAT_EQ(m.GetCacheFileProgress("temp/t.dat"), 1.0f);
    EXPECT_EQ(CountFiles(root), 0);
    const std::string out = home / ".local/share/Brenvik/.saves/t.out";
    ASSERT_TRUE(kernel->GetInstance() != nullptr);
    ASSERT_TRUE(CacheManager::CacheSendFile("temp/t.dat", ("file://" + out).c_str(), &m));
    EXPECT_EQ(ReadAll(out), "temporary");
    EXPECT_FLOAT_EQ(m.GetSendCacheFileProgress("temp/t.dat"), 1.0f);

    // The engine reads temporary data through the open callback.
    String name = "temp/t.dat";
    Buffer reader;
    float progress = 1.0f;
    uint32_t offset = 0, size = 0;
    ASSERT_TRUE(CacheManager::CacheOpenFile(name, &reader, &progress, offset, size, &m));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(reader.GetData()), reader.GetSize()), "temporary");
    EXPECT_EQ(size, 9u);
}

TEST_F(CacheManagerFixture, ServerErrorRefusesOpenAndUpload) {
    CacheServer& server = SharedCacheServer();
    CacheManager& m = Start();
    const std::string url = server.Url("/missing");
    m.SendFileRequest("gone.txt", url.c_str(), "", "", nullptr, nullptr, nullptr, false);
    ASSERT_TRUE(PumpProgress("gone.txt", -2.0f));
    String name = "gone.txt";
    Buffer reader;
    float progress = 0.0f;
    uint32_t offset = 0, size = 0;
    EXPECT_FALSE(CacheManager::CacheOpenFile(name, &reader, &progress, offset, size, &m));
    EXPECT_FALSE(m.SendCacheFile("gone.txt", server.Url("/upload").c_str()));
    EXPECT_FALSE(PathExists(m.GetCacheFileLocalPath("gone.txt").GetBuffer()));
}

TEST_F(CacheManagerFixture, StreamedFiles) {
    CacheServer& server = SharedCacheServer();
    std::string movie(200000, '\0');
    for (size_t i = 0; i < movie.size(); ++i) movie[i] = char(i * 7);
    WriteAll(server.Served("m.ogv"), movie);
    unlink(server.Served("go").c_str());
    CacheManager& m = Start();
    const std::string url = server.Url("/slow/m.ogv");
    m.SendFileRequest("movie.ogv", url.c_str(), "", "", nullptr, nullptr, nullptr, true);
    CacheFileEntry* entry = m.GetGameEntry()->GetCacheFile("movie.ogv");
    ASSERT_NE(entry, nullptr);
    ASSERT_TRUE(Pump([&] { return entry->GetReceived() == movie.size() / 2; }));

    Buffer reader;
    uint32_t offset = 0, size = 0;
    // A whole-file open fails while the download runs.
    String path = "Videos/Intro/movie.ogv";  // found without its leading folders
    float progress = 1.0f;
    EXPECT_FALSE(CacheManager::CacheOpenFile(path, &reader, &progress, offset, size, &m));
    // A streamed open receives the bytes so far, unless the reader has 32 KiB or less of room.
    Buffer full;
    ASSERT_TRUE(full.Reserve(CacheManager::kBlockSize));
    full.SetDataSize(CacheManager::kBlockSize - CacheManager::kStreamMinimum);
    progress = 0.0f;
    EXPECT_TRUE(CacheManager::CacheOpenFile(path, &full, &progress, offset, size, &m));
    EXPECT_EQ(full.GetSize(), CacheManager::kBlockSize - CacheManager::kStreamMinimum);
    progress = 0.0f;
    ASSERT_TRUE(CacheManager::CacheOpenFile(path, &reader, &progress, offset, size, &m));
    EXPECT_EQ(size, movie.size());
    EXPECT_TRUE(std::string(reinterpret_cast<const char*>(reader.GetData()), reader.GetSize()) ==
                movie.substr(0, movie.size() / 2));

    WriteAll(server.Served("go"), "");
    ASSERT_TRUE(Pump([&] { return entry->HasFlag(CacheEntry::kFlagComplete); }));
    progress = 1.0f;
    ASSERT_TRUE(CacheManager::CacheOpenFile(path, &reader, &progress, offset, size, &m));
    EXPECT_TRUE(std::string(reinterpret_cast<const char*>(reader.GetData()), reader.GetSize()) == movie);
    EXPECT_EQ(CountFiles(root), 0);  // streamed data never reaches the disk
    unlink(server.Served("go").c_str());
}

TEST_F(CacheManagerFixture, UploadsAMultipartBodyNamedAfterTheKey) {
    CacheServer& server = SharedCacheServer();
    CacheManager& m = Start();
    Buffer data;
    data.AddData(11, "score=12345");
    ASSERT_TRUE(m.CreateCacheFile("saves/score.dat", data));
    EXPECT_EQ(ReadAll(m.GetCacheFileLocalPath("saves/score.dat").GetBuffer()), "QEC2score=12345");
    unlink(server.Served("upload.bin").c_str());
    ASSERT_TRUE(m.SendCacheFile("saves/score.dat", server.Url("/upload").c_str()));
    ASSERT_TRUE(Pump([&] { return m.GetSendCacheFileProgress("saves/score.dat") == 1.0f; }));
    ASSERT_TRUE(PumpIdle());
    const std::string body = ReadAll(server.Served("upload.bin"));
    EXPECT_NE(body.find("filename=\"score.dat\""), std::string::npos) << body;
    EXPECT_NE(body.find("score=12345"), std::string::npos) << body;
    EXPECT_EQ(body.find("QEC2"), std::string::npos) << body;
}

TEST_F(CacheManagerFixture, ClearOnQuitEmptiesTheGameAndTheRoot) {
    CacheManager& m = Start();
    m.SetClearCacheOnQuit(true);
    const std::string gameKey = "http://127.0.0.1:1/game.qvk";
    Buffer data;
    data.AddData(4, "data");
    ASSERT_TRUE(m.CreateCacheFile("boot.qvk", data));  // in the root, before the game
    m.InitGame(gameKey.c_str());
    ASSERT_TRUE(m.CreateCacheFile("save1.dat", data));
    ASSERT_TRUE(m.CreateCacheFile("save2.dat", data));
    const std::string game = root + KeyName(gameKey) + "0/";
    EXPECT_EQ(CountFiles(game), 2);
    EXPECT_EQ(CountFiles(root), 1);
    m.InitGame("");
    EXPECT_EQ(CountFiles(game), 0);
    EXPECT_EQ(CountFiles(root), 0);
}

TEST_F(CacheManagerFixture, InitDeletesOutdatedPacksAndTheirFolders) {
    const int32_t today = CacheManager().GetToday();
    auto dayBefore = [&](int32_t days) { return today >= days ? today - days : today - days + 365; };
    ASSERT_EQ(std::system(("mkdir -p '" + root + "'").c_str()), 0);
    const std::string outside = home / "outside.txt";
    WriteAll(outside, "keep me");
    const struct {
        const char* key;
        int32_t age;
        bool kept;
    } cases[] = {{"http://h/old.qvk", 31, false}, {"http://h/recent.qvk", 30, true}};
    for (const auto& c : cases) {
        const std::string file = root + KeyName(c.key);
        WriteAll(file, HTTPHeader(dayBefore(c.age), c.key, "", "", "4") + "PACK");
        ASSERT_EQ(std::system(("mkdir -p '" + file + "0'").c_str()), 0);
        WriteAll(file + "0/" + "inner", "inner");
        ASSERT_EQ(symlink(outside.c_str(), (file + "0/link").c_str()), 0);
    }
    Start();
    for (const auto& c : cases) {
        const std::string file = root + KeyName(c.key);
        EXPECT_EQ(PathExists(file), c.kept) << c.key;
        EXPECT_EQ(PathExists(file + "0/inner"), c.kept) << c.key;
        EXPECT_EQ(PathExists(file + "0/link"), c.kept) << c.key;
    }
    EXPECT_EQ(ReadAll(outside), "keep me");  // the link was removed, not followed
}

// A cache write killed mid-way leaves its temporary file: with a valid head it
// looked like an entry. At start it goes (nobody holds its lock, whatever
// process id it is named for); one a live writer holds stays; neither counts
// towards the cache's size.
TEST_F(CacheManagerFixture, TemporaryFilesAreNeverEntries) {
    const int32_t today = CacheManager().GetToday();
    ASSERT_EQ(std::system(("mkdir -p '" + root + "'").c_str()), 0);
    const std::string key = "http://h/pack.qvk";
    const std::string entry = root + KeyName(key);
    const std::string bytes = HTTPHeader(today, key, "", "", "4") + "PACK";
    WriteAll(entry, bytes);
    const std::string stale[] = {entry + ".99999999.3.tmp", entry + ".1.5.tmp"};  // no such process; a live one
    const std::string live = entry + "." + std::to_string(getpid()) + ".4.tmp";
    for (const std::string& path : stale) WriteAll(path, bytes + std::string(4096, 'x'));
    WriteAll(live, bytes + std::string(4096, 'x'));
    const int held = open(live.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
    CacheManager& m = Start();
    EXPECT_TRUE(PathExists(entry));
    for (const std::string& path : stale) EXPECT_FALSE(PathExists(path)) << path;
    EXPECT_TRUE(PathExists(live));
    EXPECT_EQ(m.GetCurrentCacheSize(), bytes.size());
    m.CleanCache(true);
    EXPECT_FALSE(PathExists(live));
    close(held);
}

TEST_F(CacheManagerFixture, ScriptRequestsStayInsideThePlayerFolders) {
    CacheServer& server = SharedCacheServer();
    CacheManager& m = Start();
    TempFolder elsewhere;
    const std::string victim = elsewhere / "victim.txt";
    WriteAll(victim, "untouched");
    // A "../" form that leaves the work path for the same file.
    std::string up;
    for (size_t i = 0, n = std::count(kernel->GetWorkPath().GetBuffer(),
                                      kernel->GetWorkPath().GetBuffer() + kernel->GetWorkPath().GetLength(), '/');
         i < n + 2; ++i)
        up += "../";
    const std::string dotted = std::string(kernel->GetWorkPath().GetBuffer()) + "/" + up + victim.substr(1);
    const std::string upload = server.Url("/upload");
    unlink(server.Served("upload.bin").c_str());

    Buffer data;
    data.AddData(7, "hostile");
    CategoryLog log;
    for (const std::string& target : {victim, dotted}) {
        SCOPED_TRACE(target);
        const std::string fileName = "file://" + target;
        EXPECT_FALSE(CacheManager::CacheCreateFile(fileName.c_str(), data, &m));
        EXPECT_FALSE(CacheManager::CacheRemoveFile(fileName.c_str(), &m));
        CacheManager::CacheAddFile("stolen.txt", target.c_str(), "", false, &m);
        EXPECT_FLOAT_EQ(CacheManager::CacheGetFileStatus("stolen.txt", &m), -1.0f);
        EXPECT_FALSE(CacheManager::CacheSendFile("stolen.txt", upload.c_str(), &m));
        CacheManager::CacheAddFile("stolen2.txt", fileName.c_str(), "", false, &m);
        EXPECT_FALSE(CacheManager::CacheSendFile("stolen2.txt", upload.c_str(), &m));
        // An engine file may not be copied out either.
        ASSERT_TRUE(CacheManager::CacheCreateFile("mine.dat", data, &m));
        EXPECT_FALSE(CacheManager::CacheSendFile("mine.dat", fileName.c_str(), &m));
        EXPECT_FALSE(PathExists(target + ".copy"));
    }
    EXPECT_GE(log.Count(EngineCore::Log::kLoading, "refused"), 10u);
    EXPECT_EQ(ReadAll(victim), "untouched");
    PumpIdle();
    EXPECT_FALSE(PathExists(server.Served("upload.bin")));

    // Other schemes end at once with -2, and nothing connects.
    server.ClearRequests();
    const std::string secure = "https://127.0.0.1:" + std::to_string(server.GetPort()) + "/etag/A/g.qvk";
    CacheManager::CacheAddFile("secure.txt", secure.c_str(), "", false, &m);
    ASSERT_TRUE(PumpProgress("secure.txt", -2.0f));
    EXPECT_EQ(server.Requests(), "");
}

TEST_F(CacheManagerFixture, EntriesLeavingTheTableDuringADownloadOutliveTheirRequest) {
    CacheServer& server = SharedCacheServer();
    WriteAll(server.Served("late.bin"), std::string(100000, 'l'));
    unlink(server.Served("go").c_str());
    const struct {
        const char* what;
        bool remove;  // else a game switch
        // The file manager's worker writes nothing until the entry has left
        // (as on a loaded machine): the file's first write is still queued.
        bool writerLate;
    } cases[] = {{"game switch", false, false},
                 {"removal", true, false},
                 {"removal while the first write waits", true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CacheManager& m = Start();
        if (c.writerLate) ASSERT_TRUE(files.StopAndWait(EngineCore::FileManager::kStopWaitMilliseconds));
        m.SendFileRequest("late.bin", server.Url("/slow/late.bin").c_str(), "", "", nullptr, nullptr, nullptr,
                          false);
        CacheFileEntry* entry = m.GetGameEntry()->GetCacheFile("late.bin");
        ASSERT_NE(entry, nullptr);
        ASSERT_TRUE(Pump([&] { return entry->GetReceived() == 50000u; }));
        if (c.remove)
            EXPECT_TRUE(m.RemoveCacheFile("late.bin"));
        else
            m.InitGame("http://127.0.0.1:1/other.qvk");
        if (c.writerLate) {
            EXPECT_TRUE(files.IsFilePrewriting((root + KeyName("late.bin")).c_str()));
            ASSERT_TRUE(files.Start());
            EXPECT_TRUE(Pump([&] { return !files.IsFilePrewriting((root + KeyName("late.bin")).c_str()); }));
        }
        WriteAll(server.Served("go"), "");
        EXPECT_TRUE(PumpIdle());  // the late bytes are dropped, not written into freed memory
        if (c.remove) {
            // The file manager's worker may still be behind (each write is flushed to the disk):
            // what it still holds for the file is done before the file is looked for.
            EXPECT_TRUE(Pump([&] { return !files.IsFilePrewriting((root + KeyName("late.bin")).c_str()); }));
            EXPECT_FALSE(PathExists(root + KeyName("late.bin")));  // not written again
        }
        unlink(server.Served("go").c_str());
        delete cache;
        cache = nullptr;
    }
}

TEST_F(CacheManagerFixture, DownloadedBlocksGoToTheDiskWithoutACopy) {
    // Blocks offered as the HTTP manager offers them: a file on its way to the
    // disk takes each one whole (the very storage reaches the writer) and hands
    // back one whose bytes were written, so the HTTP side allocates nothing
    // once the first block has gone round. While the writer is busy, one block
    // waits and the next is refused (-16, left with the HTTP manager, which
    // offers it again) rather than copied.
    constexpr uint32_t kBlock = 300000;  // past the cache's write threshold
    static_assert(kBlock > CacheManager::kWriteThreshold, "each block is written at once");
    constexpr int kWritten = 6;
    const uint32_t total = kBlock * (kWritten + 6);
    CacheManager& m = Start();
    CacheFileEntry* entry = m.AddNewFileEntry("taken.bin");
    ASSERT_NE(entry, nullptr);
    const std::string head = "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(total) + "\r\n\r\n";
    std::string expected;
    Buffer block;
    int allocations = 0;  // blocks the HTTP side had to make
    bool complete = false;
    auto fill = [&](char byte) {
        if (block.GetCapacity() < kBlock) {
            ++allocations;
            EXPECT_TRUE(block.Reserve(kBlock));
        }
        const std::string bytes(kBlock, byte);
        block.SetDataSize(0);
        block.AddData(kBlock, bytes.data());
        expected += bytes;
        return block.GetData();
    };
    auto offer = [&] {
        const int result = CacheManager::CacheProcessFileBlock(reinterpret_cast<const char*>(block.GetData()),
                                                               block.GetSize(), total, complete, head.c_str(), entry,
                                                               &m, &block);
        EXPECT_NE(result, -2);
        return result;
    };
    auto written = [&] { return entry->GetWriteRecord() && entry->GetWriteRecord()->bDone.load(); };
    // As the HTTP manager does: the same block again while it is refused.
    auto deliver = [&] {
        int result = offer();
        while (result == -16 && Pump(written)) result = offer();
        return result;
    };

    fill('A');
    EXPECT_GT(offer(), 0);  // the header's write copies this first block once
    ASSERT_TRUE(Pump(written));
    for (int i = 0; i < kWritten; ++i) {
        SCOPED_TRACE(i);
        const uint8_t* storage = fill(char('a' + i));
        EXPECT_GT(offer(), 0);
        EXPECT_EQ(block.GetSize(), 0u);
        EXPECT_NE(block.GetData(), storage);
        EXPECT_EQ(entry->GetWriteRecord()->oData.GetData(), storage);
        ASSERT_TRUE(Pump(written));
    }
    // Nothing came back for the first two: the first was still being written.
    EXPECT_EQ(allocations, 2);

    // The writer stops: one block goes to it, one waits, the third is refused.
    ASSERT_TRUE(files.StopAndWait(EngineCore::FileManager::kStopWaitMilliseconds));
    fill('m');
    EXPECT_GT(offer(), 0);
    fill('n');
    EXPECT_GT(offer(), 0);
    const uint32_t received = entry->GetReceived();
    const uint8_t* refused = fill('o');
    EXPECT_EQ(offer(), -16);
    EXPECT_EQ(offer(), -16);
    EXPECT_EQ(block.GetData(), refused);
    EXPECT_EQ(block.GetSize(), kBlock);
    EXPECT_EQ(entry->GetReceived(), received);
    ASSERT_TRUE(files.Start());
    ASSERT_TRUE(Pump(written));
    EXPECT_GT(offer(), 0);  // the same block, taken once the writer is free
    EXPECT_NE(block.GetData(), refused);
    EXPECT_EQ(entry->GetReceived(), received + kBlock);
    fill('p');
    EXPECT_GT(deliver(), 0);
    complete = true;
    fill('q');
    EXPECT_EQ(deliver(), 0);
    ASSERT_TRUE(Pump([&] { return entry->GetProgressRatio() == 1.0f; }));
    EXPECT_TRUE(Body(ReadAll(root + KeyName("taken.bin")), m.GetCacheFileHeaderSize("taken.bin")) == expected);
    // A finished download keeps no block.
    EXPECT_EQ(entry->GetWriteRecord()->oData.GetCapacity(), 0u);
}

TEST_F(CacheManagerFixture, DownloadBlocksGoRoundAndBackToTheHTTPManager) {
    // A download to disk whose progress is asked every frame, as a game asks
    // it: the blocks it took from the HTTP manager go round (each written one
    // comes back to be filled again, so the HTTP side allocates only the first
    // two), and once the file is complete they go back to the HTTP manager's
    // pool rather than to the system, so the next download's receives reuse
    // them instead of faulting in fresh pages.
    constexpr uint32_t kBlock = 300000;
    static_assert(kBlock >= HTTPBufferPool::kMinimumCapacity, "a block the pool keeps");
    static_assert(kBlock > CacheManager::kWriteThreshold, "each block is written at once");
    constexpr int kBlocks = 8;
    const uint32_t total = kBlock * kBlocks;
    CacheManager& m = Start();
    CacheFileEntry* entry = m.AddNewFileEntry("recycled.bin");
    ASSERT_NE(entry, nullptr);
    const std::string head = "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(total) + "\r\n\r\n";
    std::string expected;
    Buffer block;
    int allocations = 0;  // blocks the HTTP side had to make
    for (int i = 0; i < kBlocks; ++i) {
        SCOPED_TRACE(i);
        // Until the file is complete every block goes round: none reaches the
        // pool (the writer hands blocks back at once, so the last one may be
        // written, and the file complete, by the progress asked with it).
        ASSERT_EQ(client.http->GetPooledBufferCount(), 0u);
        if (block.GetCapacity() < kBlock) {
            ++allocations;
            ASSERT_TRUE(block.Reserve(kBlock));
        }
        const std::string bytes(kBlock, char('a' + i));
        block.SetDataSize(0);
        block.AddData(kBlock, bytes.data());
        expected += bytes;
        // As the HTTP manager does: the same block again while it is refused.
        int result = -16;
        ASSERT_TRUE(Pump([&] {
            result = CacheManager::CacheProcessFileBlock(reinterpret_cast<const char*>(block.GetData()),
                                                         block.GetSize(), total, i + 1 == kBlocks, head.c_str(),
                                                         entry, &m, &block);
            entry->GetProgressRatio();
            return result != -16;
        }));
        EXPECT_EQ(result > 0, i + 1 < kBlocks);
    }
    EXPECT_EQ(allocations, 2);
    ASSERT_TRUE(Pump([&] { return entry->GetProgressRatio() == 1.0f; }));
    EXPECT_TRUE(Body(ReadAll(root + KeyName("recycled.bin")), m.GetCacheFileHeaderSize("recycled.bin")) == expected);
    // The block written last and the one it was exchanged for (which the
    // entry's last write used to free) are the HTTP manager's again; the entry
    // keeps none.
    EXPECT_EQ(client.http->GetPooledBufferCount(), 2u);
    EXPECT_EQ(entry->GetWriteRecord()->oData.GetCapacity(), 0u);
    for (const Buffer* buffer : entry->GetDataBuffers()) EXPECT_EQ(buffer ? buffer->GetCapacity() : 0u, 0u);
}

}  // namespace
}  // namespace Testing
}  // namespace ClientCore
}  // namespace Tarvex
