#include "EngineCore/LowLevel/Core/FileSync.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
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

bool FileSync::IsTemporaryFileName(const char* name, int* writer) {
    const size_t length = name ? std::strlen(name) : 0;
    if (length < 9 || std::strcmp(name + length - 4, ".tmp") != 0) return false;
    // Two runs of digits, each after a dot: the counter, then the process.
    size_t end = length - 4;
    size_t begin = end;
    while (begin > 0 && name[begin - 1] >= '0' && name[begin - 1] <= '9') --begin;
    if (begin == end || begin == 0 || name[begin - 1] != '.') return false;
    end = begin - 1;
    begin = end;
    while (begin > 0 && name[begin - 1] >= '0' && name[begin - 1] <= '9') --begin;
    if (begin == end || begin == 0 || name[begin - 1] != '.' || end - begin > 9) return false;
    if (writer) *writer = std::atoi(name + begin);
    return true;
}

bool FileSync::IsWriterGone(int pid) { return pid <= 0 || (::kill(pid_t(pid), 0) != 0 && errno == ESRCH); }

uint32_t FileSync::RemoveStaleTemporaryFiles(const char* folder) {
    DIR* dir = folder ? ::opendir(folder) : nullptr;
    if (!dir) return 0;
    const int self = int(::getpid());
    uint32_t removed = 0;
    while (const dirent* entry = ::readdir(dir)) {
        int writer = 0;
        if (!IsTemporaryFileName(entry->d_name, &writer) || (writer != self && !IsWriterGone(writer))) continue;
        // Files only: a folder of that name is nobody's temporary file.
        struct stat st;
        if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(st.st_mode) &&
            ::unlinkat(::dirfd(dir), entry->d_name, 0) == 0)
            ++removed;
    }
    ::closedir(dir);
    return removed;
}

}  // namespace EngineCore
}  // namespace Tarvex
