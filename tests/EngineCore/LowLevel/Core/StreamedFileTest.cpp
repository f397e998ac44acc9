/*
 * Streams files while a worker thread refills their buffers, and checks that every byte arrives
 * once and in order. The sources are pack entries, plain disk files and downloads simulated by a
 * callback. The test thread takes bytes from a file's stream under its lock, which frees room for
 * the worker to append the next ones. The file manager counts the files still being streamed; a
 * file leaves that count when it is exhausted, when it is closed or when the manager is destroyed.
 * Because the worker acts in its own time, the tests poll with a bounded number of short sleeps
 * wherever they wait for it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/FileManager.h"
#include "EngineCore/LowLevel/Core/PakFile.h"
#include "EngineCore/LowLevel/Core/StandaloneFileServices.h"
#include "PackTestSupport.h"

using namespace Tarvex::EngineCore;
using namespace PackTest;

namespace {

constexpr uint32_t kStreamPiece = File::kStreamPieceSize;

// Each test gets its own temporary folder and file manager. The manager is registered with the
// services in SetUp, since files are opened by name alone and are given no manager.
class StreamedFileThreaded : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(manager.IsValid());
        work = tmp / "work/";
        services.SetWorkPath(String(work.c_str()));
        services.SetFileManager(&manager);
    }
    void TearDown() override {
        // The callback's owner is a local of the test body and is already gone here, so the
        // pointer to it must not stay registered for the next test.
        File::SetOpenCacheFileCallback(nullptr, nullptr);
        manager.RemoveAllPakFile(true);
        services.SetFileManager(nullptr);
    }
    void AddPack(RawPack& raw) {
        const std::string path = tmp / "stream.qvk";
        WriteBytes(path, raw.Build());
        // The pack is handed to the manager and not deleted here; TearDown removes it with
        // RemoveAllPakFile(true).
        PakFile* pack = TVX_NEW(PakFile, kMemTagDefault);
        ASSERT_TRUE(pack->LoadPakFile(String(path.c_str()), false));
        pack->SetUsePakSystem(true);
        manager.AddPakFile(pack);
    }
    // Consumes a streamed file as a reader does, under its lock, until the whole
    // file arrived; `between` runs on this thread after each take. Records the
    // largest buffer ever seen.
    template <typename Between>
    Bytes Consume(File& f, Between between, uint32_t* largest = nullptr, size_t already = 0) {
        Bytes out;
        // With a sleep of 1 ms a turn, a stream that stalls ends the loop after some 20 seconds.
        // The caller then gets too few bytes and its comparison fails, instead of the test
        // hanging.
        for (int turn = 0; turn < 20000; ++turn) {
            f.LockStream(true);
            Buffer& b = f.GetStream();
            if (largest) *largest = std::max(*largest, b.GetSize());
            // Copying and removing happen in one hold of the lock. If it were released in between,
            // bytes the worker appended there would be removed without having been copied.
            out.insert(out.end(), b.GetData(), b.GetData() + b.GetSize());
            b.RemoveLeft(b.GetSize());
            const uint32_t total = f.GetTotalSize();
            f.LockStream(false);
            // Bytes the caller took before the call count towards the total; without `already` the
            // loop would wait for bytes that never come.
            if (already + out.size() >= total) break;
            // Runs with the lock released, so the worker can refill in the meantime.
            between();
            Thread::Sleep(1);
        }
        return out;
    }

    // Declared first and so destroyed last: the folder outlives the manager that reads from it.
    TempFolder tmp;
    std::string work;
    FileManager manager;
    StandaloneFileServices services;
};

}  // namespace

TEST_F(StreamedFileThreaded, PackEntriesStreamWhileTheMainThreadReads) {
    const Bytes movie = Noise(12 * 1024 * 1024 + 777, 21);
    // Two full pieces and a tail of 3 bytes, so the last refill is a short one.
    const Bytes packedMovie = Noise(2 * kStreamPiece + 3, 22);
    RawPack raw;
    raw.Add("movie.ogv", movie, PakFile::kFlagStored);
    raw.Add("packed.ogv", packedMovie);
    raw.Add("other.txt", TextBytes("read meanwhile"));
    AddPack(raw);
    for (const char* name : {"movie.ogv", "packed.ogv"}) {
        const Bytes& expected = std::string(name) == "movie.ogv" ? movie : packedMovie;
        File f;
        ASSERT_TRUE(f.OpenForLoad(name, true, " ", true, nullptr, true)) << name;
        EXPECT_TRUE(f.GetStreamFlags() & File::kPack);
        int otherReads = 0;
        const Bytes got = Consume(f, [&] {
            File other;
            // Opens and reads a second entry of the same pack while the first is still being
            // streamed.
            if (other.OpenForLoad("other.txt", true) && Content(other.GetStream()) == TextBytes("read meanwhile"))
                ++otherReads;
        });
        EXPECT_TRUE(got == expected) << name << ": " << got.size() << " of " << expected.size();
        // The count rises only between two takes, so this also shows that the entry did not arrive
        // whole in the first one.
        EXPECT_GT(otherReads, 0);
        // The worker drops the stream some time after the last byte was taken, so the count is
        // polled rather than checked at once.
        for (int i = 0; i < 1000 && manager.GetStreamFileCount(); ++i) Thread::Sleep(1);
        EXPECT_EQ(manager.GetStreamFileCount(), 0u) << "the exhausted stream is dropped";
    }
}

TEST_F(StreamedFileThreaded, DiskStreamsStayWithinOnePieceAndWaitForTheReader) {
    const Bytes bytes = Noise(3 * kStreamPiece + 1234, 5);
    WriteBytes(work + "long.ogv", bytes);
    File f;
    ASSERT_TRUE(f.OpenForLoad("long.ogv", true, " ", true, nullptr, true));
    ASSERT_TRUE(f.GetStreamFlags() & File::kStreamed);
    // Listing again changes nothing.
    EXPECT_TRUE(manager.AddStreamFile(&f));
    EXPECT_EQ(manager.GetStreamFileCount(), 1u);

    // A reader holding the lock keeps the worker off the buffer. Between the
    // two holds the worker may refill what was read: the second hold is
    // measured from where it starts.
    f.LockStream(true);
    // Frees half a piece, which gives the worker a reason to write during the holds.
    f.GetStream().RemoveLeft(kStreamPiece / 2);
    f.LockStream(false);
    f.LockStream(true);
    const uint32_t offset = f.GetStreamOffset();
    const uint32_t size = f.GetStream().GetSize();
    // Long enough for a worker that ignored the lock to change the offset or the size.
    Thread::Sleep(20);
    EXPECT_EQ(f.GetStreamOffset(), offset);
    EXPECT_EQ(f.GetStream().GetSize(), size);
    f.LockStream(false);

    uint32_t largest = 0;
    // The half piece removed above was never copied, so it is filled in from the source and its
    // size passed to Consume as already taken.
    Bytes got(bytes.begin(), bytes.begin() + kStreamPiece / 2);
    // The pause gives the worker time to fill the buffer as far as it will go, so that `largest`
    // measures its real limit.
    const Bytes rest = Consume(f, [] { Thread::Sleep(3); }, &largest, got.size());
    got.insert(got.end(), rest.begin(), rest.end());
    EXPECT_TRUE(got == bytes) << got.size();
    EXPECT_LE(largest, kStreamPiece);
    f.Close();
    EXPECT_EQ(manager.GetStreamFileCount(), 0u);
}

namespace {

// A download in progress: the cache appends what has arrived on every call.
struct Download {
    // Open may run on the worker while the test thread moves `arrived` and `progress` on, so both
    // sides take this lock.
    std::mutex mutex;
    Bytes source;
    size_t arrived = 0;    // bytes the cache has received so far
    size_t delivered = 0;  // bytes appended to the stream
    float progress = 0.0f;

    static bool Open(String&, Buffer* destination, float* progress, uint32_t& offset, uint32_t& total, void* owner) {
        Download& d = *static_cast<Download*>(owner);
        std::lock_guard<std::mutex> lock(d.mutex);
        const size_t room = destination->GetCapacity() - destination->GetSize();
        // Appends what has arrived but was not delivered yet, up to the free capacity. What does
        // not fit stays for a later call, because `delivered` grows only by what was appended.
        const size_t n = std::min(room, d.arrived - d.delivered);
        destination->AddData(uint32_t(n), d.source.data() + d.delivered);
        d.delivered += n;
        // An offset of 1 on entry marks a refill and is left as it is; on the first call the data
        // starts at 0.
        if (offset != 1) offset = 0;
        // The total is the final size from the first call on, although only part of it has
        // arrived.
        total = uint32_t(d.source.size());
        *progress = d.progress;
        // A call with nothing new to append still succeeds: an empty refill means waiting, not
        // failure.
        return true;
    }
};

}  // namespace

TEST_F(StreamedFileThreaded, CacheStreamWaitsForItsDownload) {
    Download d;
    d.source = Noise(300000, 9);
    d.arrived = 1000;
    File::SetOpenCacheFileCallback(&Download::Open, &d);
    File f;
    ASSERT_TRUE(f.OpenForLoad("remote.ogv", true, " ", true, nullptr, true));
    EXPECT_TRUE(f.IsThroughCache());
    EXPECT_TRUE(f.GetStreamFlags() & File::kStreamed);
    EXPECT_EQ(manager.GetStreamFileCount(), 1u);
    Bytes got;
    auto take = [&] {
        f.LockStream(true);
        Buffer& b = f.GetStream();
        got.insert(got.end(), b.GetData(), b.GetData() + b.GetSize());
        b.RemoveLeft(b.GetSize());
        f.LockStream(false);
    };
    // With 1000 bytes there at the start and 5000 more a step, all 300000 have arrived after 60
    // steps. The other steps are slack for the worker.
    for (int step = 0; step < 300 && got.size() < d.source.size(); ++step) {
        {
            std::lock_guard<std::mutex> lock(d.mutex);
            d.arrived = std::min(d.source.size(), d.arrived + 5000);
            // Progress reaches 1 only together with the last byte, under the same lock, so the
            // callback never reports a complete download with bytes outstanding.
            if (d.arrived == d.source.size()) d.progress = 1.0f;
        }
        Thread::Sleep(2);
        take();
    }
    for (int i = 0; i < 500 && got.size() < d.source.size(); ++i) {
        Thread::Sleep(1);
        take();
    }
    EXPECT_TRUE(got == d.source) << got.size();
    EXPECT_EQ(manager.GetStreamFileCount(), 1u) << "a cache-only stream ends when it is closed";
    f.Close();
    EXPECT_EQ(manager.GetStreamFileCount(), 0u);
}

TEST_F(StreamedFileThreaded, ClosingWhileTheWorkerRefills) {
    WriteBytes(work + "churn.ogv", Noise(2 * kStreamPiece, 4));
    for (int i = 0; i < 20; ++i) {
        File f;
        ASSERT_TRUE(f.OpenForLoad("churn.ogv", true, " ", true, nullptr, true));
        f.LockStream(true);
        // The amount taken grows from 0 to 19000 bytes and the pause below cycles through 0, 1 and
        // 2 ms, so Close meets the worker at different points of its work.
        f.GetStream().RemoveLeft(uint32_t(i) * 1000);
        f.LockStream(false);
        Thread::Sleep(uint32_t(i % 3));
        f.Close();
        // Checked without polling: the file is destroyed at the end of this turn, so it must be
        // off the list when Close returns.
        EXPECT_EQ(manager.GetStreamFileCount(), 0u);
    }
}

TEST_F(StreamedFileThreaded, NamedPackStreamsKeepTheirPack) {
    // An older unnamed pack holds another file under the name found inside the
    // named one: every piece must still come from the named pack.
    const Bytes movie = Noise(2 * kStreamPiece + 5, 31);
    RawPack decoy;
    // Longer than the named movie (three pieces against two and 5 bytes), so a mix-up would show
    // in the total size as well as in the bytes.
    decoy.Add("movie.ogv", Noise(3 * kStreamPiece, 32), PakFile::kFlagStored);
    RawPack named;
    named.Add("movie.ogv", movie, PakFile::kFlagStored);
    for (auto* p : {&decoy, &named}) {
        const std::string path = tmp / (p == &decoy ? "decoy.qvk" : "named.qvk");
        WriteBytes(path, p->Build());
        PakFile* pack = TVX_NEW(PakFile, kMemTagDefault);
        ASSERT_TRUE(pack->LoadPakFile(String(path.c_str()), false));
        pack->SetUsePakSystem(true);
        // Only the second pack gets a name, and gets it before the manager knows the pack. The
        // "Named/" prefix below selects it.
        if (p == &named) pack->SetPackName(String("Named"));
        manager.AddPakFile(pack);
    }
    File f;
    ASSERT_TRUE(f.OpenForLoad("Named/movie.ogv", true, " ", true, nullptr, true));
    EXPECT_TRUE(f.GetStreamFlags() & File::kPack);
    Bytes got = Consume(f, [] {});
    // Once the file is read, nothing of the older pack's file follows it.
    for (int i = 0; i < 500 && manager.GetStreamFileCount(); ++i) Thread::Sleep(1);
    EXPECT_EQ(manager.GetStreamFileCount(), 0u);
    f.LockStream(true);
    // Anything appended after the movie's end would land in `got` and break the comparison below.
    got.insert(got.end(), f.GetStream().GetData(), f.GetStream().GetData() + f.GetStream().GetSize());
    EXPECT_EQ(f.GetTotalSize(), movie.size());
    f.LockStream(false);
    EXPECT_TRUE(got == movie) << got.size() << " of " << movie.size();
}

namespace {

// A download kept as a local copy behind a 16-byte header, still growing.
struct LocalCopy {
    std::mutex mutex;
    std::string path;
    uint32_t finalSize = 0;
    float progress = 0.5f;

    // Appends nothing to the buffer. The first call redirects the file to the local copy on disk,
    // and the stream reads its bytes from there.
    static bool Open(String& name, Buffer*, float* progress, uint32_t& offset, uint32_t& total, void* owner) {
        LocalCopy& c = *static_cast<LocalCopy*>(owner);
        std::lock_guard<std::mutex> lock(c.mutex);
        *progress = c.progress;
        total = c.finalSize;
        if (offset == 1) return true;  // a refill: the progress only
        name = c.path.c_str();
        // Skips the header, so that `total` and the bytes delivered count the body alone.
        offset = 16;
        return true;
    }
};

}  // namespace

TEST_F(StreamedFileThreaded, CachedCopyEndsOnceTheDownloadIsComplete) {
    const Bytes body = Noise(200000, 33);
    LocalCopy copy;
    copy.path = tmp / "cache/remote.local";
    copy.finalSize = uint32_t(body.size());
    Bytes onDisk = TextBytes("QVC2-header-16b.");
    // Only 50000 of the 200000 body bytes are on disk when the file is opened.
    onDisk.insert(onDisk.end(), body.begin(), body.begin() + 50000);
    WriteBytes(copy.path, onDisk);
    File::SetOpenCacheFileCallback(&LocalCopy::Open, &copy);

    File f;
    ASSERT_TRUE(f.OpenForLoad("remote.ogv", true, " ", true, nullptr, true));
    EXPECT_EQ(f.GetStreamFlags() & (File::kDisk | File::kCache | File::kStreamed),
              File::kDisk | File::kCache | File::kStreamed);
    // The name the callback wrote is the one the file keeps.
    EXPECT_TRUE(f.GetName() == copy.path.c_str());
    Bytes got;
    auto take = [&] {
        f.LockStream(true);
        Buffer& b = f.GetStream();
        got.insert(got.end(), b.GetData(), b.GetData() + b.GetSize());
        b.RemoveLeft(b.GetSize());
        f.LockStream(false);
    };
    // Everything that arrived is read, and the stream still waits for the rest.
    for (int i = 0; i < 50; ++i) {
        Thread::Sleep(2);
        take();
    }
    EXPECT_EQ(got.size(), 50000u);
    EXPECT_EQ(manager.GetStreamFileCount(), 1u) << "a download in progress keeps its stream";

    // The rest arrives and the download completes: the stream reads it and ends.
    WriteBytes(copy.path, [&] {
        // The header and the first 50000 bytes are the same as before, so the place the stream has
        // reached in the file stays valid.
        Bytes all = TextBytes("QVC2-header-16b.");
        all.insert(all.end(), body.begin(), body.end());
        return all;
    }());
    {
        std::lock_guard<std::mutex> lock(copy.mutex);
        // Set only after the whole file is written. The other way round, the worker could find the
        // short copy complete and end the stream with bytes missing.
        copy.progress = 1.0f;
    }
    // Waits for both the last bytes and the dropped stream, as the one may come before the other.
    for (int i = 0; i < 1000 && (got.size() < body.size() || manager.GetStreamFileCount()); ++i) {
        Thread::Sleep(1);
        take();
    }
    EXPECT_TRUE(got == body) << got.size();
    EXPECT_EQ(manager.GetStreamFileCount(), 0u) << "complete and read to its end";
    EXPECT_EQ(f.GetStreamFlags() & File::kStreamed, 0);
}

TEST_F(StreamedFileThreaded, StreamsOutliveTheirFileManager) {
    WriteBytes(work + "long.ogv", Noise(kStreamPiece + 10, 34));
    // In the first round nothing is read: the file is 10 bytes longer than the one piece a buffer
    // holds, so its stream is still listed when the manager goes. In the second round it has
    // already been dropped.
    for (bool exhaustFirst : {false, true}) {
        // Created by hand rather than taken from the fixture, so that it can be destroyed while
        // the file is still open.
        FileManager* m = TVX_NEW(FileManager, kMemTagDefault);
        ASSERT_TRUE(m->IsValid());
        services.SetFileManager(m);
        File f;
        ASSERT_TRUE(f.OpenForLoad("long.ogv", true, " ", true, nullptr, true));
        ASSERT_TRUE(f.GetStreamFlags() & File::kStreamed);
        if (exhaustFirst) {
            // Read to the end: the worker drops the stream by itself.
            const Bytes got = Consume(f, [] {});
            EXPECT_EQ(got.size(), kStreamPiece + 10u);
            for (int i = 0; i < 1000 && m->GetStreamFileCount(); ++i) Thread::Sleep(1);
            EXPECT_EQ(m->GetStreamFileCount(), 0u);
        }
        TVX_DELETE(m);
        services.SetFileManager(&manager);
        EXPECT_EQ(f.GetStreamFlags() & File::kStreamed, 0) << "nobody fetches the rest any more";
        f.Close();  // must not reach the destroyed manager
        EXPECT_FALSE(f.IsOpen());
    }
}
