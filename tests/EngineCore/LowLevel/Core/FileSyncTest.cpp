#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/FileSync.h"
#include "EngineCore/LowLevel/Core/FileUtils.h"
#include "tests/Support/TempFolder.h"

using namespace Tarvex::EngineCore;

namespace {

bool Exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The id of a process that ran and is gone.
pid_t GonePid() {
    const pid_t child = fork();
    if (child == 0) _exit(0);
    waitpid(child, nullptr, 0);
    return child;
}

// Holds an exclusive lock on a file, as its writer does, until destroyed.
class HeldLock {
public:
    explicit HeldLock(const std::string& path) : iFd(open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
        EXPECT_GE(iFd, 0) << path;
        EXPECT_EQ(flock(iFd, LOCK_EX | LOCK_NB), 0) << path;
    }
    ~HeldLock() {
        if (iFd >= 0) close(iFd);
    }
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;

private:
    int iFd;
};

}  // namespace

// What a killed write left goes, whatever process id its name carries: pid 1
// (alive here, as the namesake of a writer that ran as pid 1 in a container),
// this process's, a gone process's. A file whose lock is held stays, even
// named for a gone process, and so do other names and folders.
TEST(FileSyncLeftovers, ALockNotAProcessIdTellsALiveWriter) {
    Tarvex::Testing::TempFolder folder("tvx-filesync");
    const std::string gone = std::to_string(GonePid());
    const std::string self = std::to_string(getpid());
    const struct Case {
        std::string name;
        bool locked;
        bool removed;
    } cases[] = {
        {"save.bin.1.0.tmp", false, true},
        {"save.bin." + self + ".1.tmp", false, true},
        {"save.bin." + gone + ".2.tmp", false, true},
        {"save.bin.1.18446744073709551615.tmp", false, true},
        {"save.bin." + gone + ".3.tmp", true, false},
        {"save.bin.1.4.tmp", true, false},
        {"save.bin", false, false},
        {"notes.tmp", false, false},
        {"a.1.tmp", false, false},
    };
    std::vector<std::unique_ptr<HeldLock>> held;
    for (const Case& c : cases) {
        folder.Make(c.name, "left");
        if (c.locked) held.emplace_back(new HeldLock(folder / c.name));
    }
    ASSERT_EQ(mkdir((folder / "d.1.5.tmp").c_str(), 0700), 0);
    EXPECT_EQ(FileSync::RemoveStaleTemporaryFiles(folder.Path().c_str()), 4u);
    for (const Case& c : cases) EXPECT_EQ(Exists(folder / c.name), !c.removed) << c.name;
    EXPECT_TRUE(Exists(folder / "d.1.5.tmp"));
    held.clear();  // the writers end: what they held is a leftover now
    EXPECT_EQ(FileSync::RemoveStaleTemporaryFiles(folder.Path().c_str()), 2u);
}

// A temporary file is made locked: a cleaner leaves it while any descriptor of
// its writer is open (a dup carries the writer through its rename), and takes
// it once the writer has closed them all. A new name each time.
TEST(FileSyncLeftovers, ATemporaryFileIsLockedWhileItsWriterHoldsIt) {
    Tarvex::Testing::TempFolder folder("tvx-filesync");
    const String target((folder / "out.bin").c_str());
    String first, second;
    const int fd = FileSync::CreateTemporary(target, ".part", first);
    ASSERT_GE(fd, 0);
    const int kept = dup(fd);
    ASSERT_EQ(close(fd), 0);
    const int other = FileSync::CreateTemporary(target, ".part", second);
    ASSERT_GE(other, 0);
    close(other);
    EXPECT_NE(std::string(first.GetBuffer()), std::string(second.GetBuffer()));
    const std::string prefix = folder / ("out.bin." + std::to_string(getpid()) + ".");
    EXPECT_EQ(std::string(first.GetBuffer()).compare(0, prefix.size(), prefix), 0) << first.GetBuffer();
    EXPECT_FALSE(FileSync::RemoveIfLeftover(first.GetBuffer()));
    EXPECT_TRUE(Exists(first.GetBuffer()));
    EXPECT_TRUE(FileSync::RemoveIfLeftover(second.GetBuffer()));
    close(kept);
    EXPECT_TRUE(FileSync::RemoveIfLeftover(first.GetBuffer()));
    EXPECT_FALSE(Exists(first.GetBuffer()));
    // Not a regular file, or not there: nothing to remove.
    ASSERT_EQ(mkfifo((folder / "pipe").c_str(), 0600), 0);
    EXPECT_FALSE(FileSync::RemoveIfLeftover((folder / "pipe").c_str()));
    EXPECT_FALSE(FileSync::RemoveIfLeftover((folder / "absent").c_str()));
}

// Leftovers named as this process would name its next temporary files (a
// process that had this id, killed mid-way through many saves) never make a
// save fail, nor does any number of them: the save replaces the file and
// leaves nothing of its own behind.
TEST(FileSyncLeftovers, LeftoversNamedForThisProcessNeverBlockASave) {
    Tarvex::Testing::TempFolder folder("tvx-filesync");
    const std::string target = folder / "out.bin";
    // The name of this process's next temporary file, learnt from a first save.
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, folder.Path().c_str(), IN_CREATE), 0);
    ASSERT_TRUE(File::WriteFileAtomically(target.c_str(), "first", 5));
    alignas(inotify_event) char events[4096];
    const ssize_t got = read(watch, events, sizeof events);
    close(watch);
    const std::string prefix = "out.bin." + std::to_string(getpid()) + ".";
    unsigned long long drawn = 0;
    bool seen = false;
    for (ssize_t at = 0; at < got;) {
        const inotify_event* e = reinterpret_cast<const inotify_event*>(events + at);
        const std::string name = e->len ? e->name : "";
        if (name.compare(0, prefix.size(), prefix) == 0) {
            drawn = std::strtoull(name.c_str() + prefix.size(), nullptr, 10);
            seen = true;
        }
        at += ssize_t(sizeof(inotify_event) + e->len);
    }
    ASSERT_TRUE(seen) << "no temporary file seen";
    constexpr unsigned kLeftovers = 1024;
    for (unsigned n = 1; n <= kLeftovers; ++n) folder.Make(prefix + std::to_string(drawn + n) + ".tmp", "left");
    ASSERT_TRUE(File::WriteFileAtomically(target.c_str(), "second", 6));
    EXPECT_EQ(ReadText(target), "second");
    Array<String> names;
    FileUtils::FindFiles(String((folder.Path() + "/*").c_str()), names);
    EXPECT_EQ(names.GetCount(), kLeftovers + 1);
    ASSERT_TRUE(FileUtils::CopyFile(String(target.c_str()), String((folder / "copy.bin").c_str()), false));
    EXPECT_EQ(ReadText(folder / "copy.bin"), "second");
}
