#include "EngineCore/LowLevel/Core/FileSync.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

namespace Tarvex {
namespace EngineCore {

namespace {
std::atomic<uint32_t> gSyncCount{0};
}  // namespace

bool FileSync::Sync(int fd) {
    gSyncCount.fetch_add(1, std::memory_order_relaxed);
    return ::fsync(fd) == 0;
}

bool FileSync::SyncFolderOf(const char* path) {
    const char* slash = path ? std::strrchr(path, '/') : nullptr;
    const std::string folder = !slash ? std::string(".") : slash == path ? std::string("/") : std::string(path, slash);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = Sync(fd);
    ::close(fd);
    return ok;
}

uint32_t FileSync::GetSyncCount() { return gSyncCount.load(std::memory_order_relaxed); }

namespace {

// A random part for a temporary name: the system's random bytes, or, when it
// has none to give, the clock and a counter mixed (a name taken is drawn again).
uint64_t RandomNamePart() {
    uint64_t value = 0;
    if (::getrandom(&value, sizeof value, GRND_NONBLOCK) == ssize_t(sizeof value)) return value;
    static std::atomic<uint64_t> drawn{0};
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    value = uint64_t(now.tv_nsec) ^ uint64_t(now.tv_sec) << 30 ^ drawn.fetch_add(1) << 48 ^ uint64_t(::getpid());
    // splitmix64's finaliser: neighbouring inputs give unrelated names.
    value = (value ^ (value >> 30)) * 0xBF58476D1CE4E5B9ull;
    value = (value ^ (value >> 27)) * 0x94D049BB133111EBull;
    return value ^ (value >> 31);
}

}  // namespace

int FileSync::CreateTemporary(const String& path, const char* ending, String& temporary, int folder) {
    // A taken name is drawn again: leftovers, however many, never block a write.
    constexpr int kNameTries = 64;
    for (int attempt = 0; attempt < kNameTries; ++attempt) {
        char suffix[64];
        std::snprintf(suffix, sizeof suffix, ".%d.%" PRIu64 "%s", int(::getpid()), RandomNamePart(), ending);
        temporary = path;
        temporary += suffix;
        const int fd = ::openat(folder, temporary.GetBuffer(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                0666);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return -1;
        }
        // A cleaner that opened the new file before the lock was taken may
        // have removed it: the file is then given up for another name.
        struct stat st;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &st) == 0 && st.st_nlink > 0) return fd;
        ::close(fd);
    }
    errno = EEXIST;
    return -1;
}

bool FileSync::RemoveIfLeftover(const char* name, int folder) {
    const int fd = ::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat held, named;
    // Removed only while locked here, and only the file that was locked (the
    // name may have moved on to another file meanwhile).
    const bool removed = ::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
                         ::fstatat(folder, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == held.st_dev &&
                         named.st_ino == held.st_ino && ::unlinkat(folder, name, 0) == 0;
    ::close(fd);
    return removed;
}

bool FileSync::IsTemporaryFileName(const char* name) {
    const size_t length = name ? std::strlen(name) : 0;
    if (length < 9 || std::strcmp(name + length - 4, ".tmp") != 0) return false;
    // Two runs of digits, each after a dot: the random part, then the process.
    size_t end = length - 4;
    size_t begin = end;
    while (begin > 0 && name[begin - 1] >= '0' && name[begin - 1] <= '9') --begin;
    if (begin == end || begin == 0 || name[begin - 1] != '.') return false;
    end = begin - 1;
    begin = end;
    while (begin > 0 && name[begin - 1] >= '0' && name[begin - 1] <= '9') --begin;
    return begin != end && begin > 0 && name[begin - 1] == '.' && end - begin <= 9;
}

int FileSync::CreateTemporaryFolder(const String& path, String& made) {
    constexpr int kNameTries = 64;
    for (int attempt = 0; attempt < kNameTries; ++attempt) {
        char suffix[48];
        std::snprintf(suffix, sizeof suffix, ".%d.%" PRIu64, int(::getpid()), RandomNamePart());
        made = path;
        made += suffix;
        if (::mkdir(made.GetBuffer(), 0777) != 0) {
            if (errno == EEXIST) continue;
            return -1;
        }
        const int fd = ::open(made.GetBuffer(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // A cleaner that took the new folder for a leftover before the lock
        // was taken may have removed it: it is given up for another name.
        struct stat st;
        if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &st) == 0 && st.st_nlink > 0) return fd;
        if (fd >= 0) ::close(fd);
    }
    errno = EEXIST;
    return -1;
}

int FileSync::LockLeftoverFolder(const char* path) {
    const int fd = path ? ::open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC) : -1;
    if (fd < 0) return -1;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return fd;
    ::close(fd);
    return -1;
}

uint32_t FileSync::RemoveStaleTemporaryFiles(const char* folder) {
    DIR* dir = folder ? ::opendir(folder) : nullptr;
    if (!dir) return 0;
    uint32_t removed = 0;
    while (const dirent* entry = ::readdir(dir))
        if (IsTemporaryFileName(entry->d_name) && RemoveIfLeftover(entry->d_name, ::dirfd(dir))) ++removed;
    ::closedir(dir);
    return removed;
}

}  // namespace EngineCore
}  // namespace Tarvex
