/*
 * Answers questions about paths, names and time stamps, and opens, lists, copies and deletes files
 * and folders through POSIX calls. Time stamps go from stat through FillFileTime into local
 * calendar fields, and ToTimeT turns them back when a difference in seconds is wanted. A folder
 * copy runs from CopyDirectoryContent through the recursive CopyContent to CopyFile, which writes
 * a locked temporary file from FileSync and renames it into place. No state is kept between calls,
 * and failures come back as return values.
 */
#include "EngineCore/LowLevel/Core/FileUtils.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "EngineCore/LowLevel/Core/FileSync.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"

namespace Tarvex {
namespace EngineCore {

namespace {

bool NoPath(const String& path) { return path.GetLength() <= 1; }

bool Stat(const String& path, struct stat& st) {
    return !NoPath(path) && stat(path.GetBuffer(), &st) == 0;
}

// stat follows links, so a link to a folder counts as a folder here; DeleteDirectory uses lstat
// where that matters.
bool IsDirectory(const char* path) {
    struct stat st;
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// The month stays zero-based as in tm_mon, while the day counts from 1: 5 March 2024 is stored as
// year 2024, month 2, day 5. ToTimeT relies on the same convention. A year that does not fit 16
// bits fails before any field of t is written.
bool FillFileTime(time_t when, FileUtils::FileTime& t) {
    std::tm local;
    if (!localtime_r(&when, &local)) return false;
    if (local.tm_year + 1900 < 0 || local.tm_year + 1900 > 0xFFFF) return false;
    t.year = uint16_t(local.tm_year + 1900);
    t.month = uint16_t(local.tm_mon);
    t.dayOfWeek = uint16_t(local.tm_wday);
    t.day = uint16_t(local.tm_mday);
    t.hour = uint16_t(local.tm_hour);
    t.minute = uint16_t(local.tm_min);
    t.second = uint16_t(local.tm_sec);
    t.milliseconds = 0;
    return true;
}

// Inverse of FillFileTime; dayOfWeek and milliseconds play no part. mktime normalises fields out
// of range, so day 32 of January counts as 1 February.
time_t ToTimeT(const FileUtils::FileTime& t) {
    std::tm local{};
    local.tm_year = int(t.year) - 1900;
    local.tm_mon = t.month;
    local.tm_mday = t.day;
    local.tm_hour = t.hour;
    local.tm_min = t.minute;
    local.tm_sec = t.second;
    local.tm_isdst = -1;  // let the C library decide, as for any local calendar time
    return mktime(&local);
}

// Converting a double outside the int32_t range is undefined, so both ends are pinned first.
// Fractions are cut toward zero.
int32_t ClampSeconds(double seconds) {
    if (seconds > 2147483647.0) return 2147483647;
    if (seconds < -2147483648.0) return -2147483647 - 1;
    return int32_t(seconds);
}

// Entries of a folder in alphasort order; the caller frees them with FreeEntries.
int ScanFolder(const char* folder, dirent*** entries) {
    // No filter is given, so "." and ".." are among the entries and callers that recurse must skip
    // them. A negative count means failure, with nothing to free.
    return scandir(folder, entries, nullptr, alphasort);
}

// scandir allocates each entry and the array itself with malloc, hence the two kinds of free.
void FreeEntries(dirent** entries, int count) {
    for (int i = 0; i < count; ++i) std::free(entries[i]);
    std::free(entries);
}

// Matches exactly these two names, so ".hidden" and "..a" do not count. Without this test a
// recursive walk would enter the folder itself and its parent.
bool IsDotOrDotDot(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

}  // namespace

// ---------------------------------------------------------------- time stamps

bool FileUtils::GetFileLastWriteTime(const String& path, FileTime& time) {
    struct stat st;
    return Stat(path, st) && FillFileTime(st.st_mtime, time);
}

bool FileUtils::GetFileLastAccessTime(const String& path, FileTime& time) {
    struct stat st;
    return Stat(path, st) && FillFileTime(st.st_atime, time);
}

// Takes st_ctime, which POSIX moves whenever the inode changes, for example on a chmod.
bool FileUtils::GetFileCreationTime(const String& path, FileTime& time) {
    struct stat st;
    return Stat(path, st) && FillFileTime(st.st_ctime, time);
}

int32_t FileUtils::CompareFileTime(const FileTime& a, const FileTime& b) {
    // Fields run from the most to the least significant, so the first difference decides. The day
    // of the week is left out because the date already fixes it.
    const uint16_t FileTime::*const fields[] = {&FileTime::year,   &FileTime::month,
                                                &FileTime::day,    &FileTime::hour,
                                                &FileTime::minute, &FileTime::second,
                                                &FileTime::milliseconds};
    for (auto field : fields) {
        if (a.*field < b.*field) return -1;
        if (a.*field > b.*field) return 1;
    }
    return 0;
}

int32_t FileUtils::CompareFileTime(const FileTime& a, const FileTime& b,
                                   const FileTime& tolerance) {
    const uint16_t FileTime::*const fields[] = {&FileTime::year,   &FileTime::month,
                                                &FileTime::day,    &FileTime::hour,
                                                &FileTime::minute, &FileTime::second,
                                                &FileTime::milliseconds};
    // Each field is held against its own tolerance with no carry between fields. With a tolerance
    // of one minute and zero hours, 10:59 against 11:00 already differs in the hour and gives -1.
    // A difference equal to the tolerance still passes.
    for (auto field : fields) {
        const int32_t d = int32_t(a.*field) - int32_t(b.*field);
        if (d < -int32_t(tolerance.*field)) return -1;
        if (d > int32_t(tolerance.*field)) return 1;
    }
    return 0;
}

// Seconds from b to a, positive when a is later: 10:01:00 against 10:00:00 gives 60.
int32_t FileUtils::DeltaFileTime(const FileTime& a, const FileTime& b) {
    return ClampSeconds(difftime(ToTimeT(a), ToTimeT(b)));
}

// Negative for a time in the past, positive for one in the future.
int32_t FileUtils::DeltaFileTimeFromNow(const FileTime& time) {
    return ClampSeconds(difftime(ToTimeT(time), std::time(nullptr)));
}

// ---------------------------------------------------------------- names

bool FileUtils::IsValidFileName(const String& name) {
    const char* p = name.GetBuffer();
    // An empty name passes, as the loop finds nothing to refuse. A dot is refused, so "level_01"
    // is valid and "level.txt" is not.
    for (uint32_t i = 0; i < name.GetCharCount(); ++i) {
        const char c = p[i];
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                        (c >= '0' && c <= '9') || c == '_';
        if (!ok) return false;
    }
    return true;
}

bool FileUtils::IsSafeRelativePath(const String& path) {
    return IsSafeRelativePath(path.GetBuffer());
}

// Judges the text alone, without touching the disk. Refuses null, empty and absolute paths, drive
// prefixes, backslashes, control characters and any folder name that is exactly "..".
bool FileUtils::IsSafeRelativePath(const char* path) {
    if (!path || path[0] == '\0' || path[0] == '/') return false;
    if (((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) &&
        path[1] == ':')
        return false;  // a drive prefix
    const char* folder = path;  // start of the current folder name
    for (const char* p = path;; ++p) {
        // Unsigned, because UTF-8 bytes above 0x7F would be negative in a signed char and fall
        // below 0x20.
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c == '/' || c == '\0') {
            // At a slash or the end, folder to p spans one whole name. In "a/../b" the second
            // slash finds a span of 2 holding "..", while "a/..b" spans 3 and passes. The test
            // comes before the end check so that "a/.." is refused too.
            if (p - folder == 2 && folder[0] == '.' && folder[1] == '.') return false;
            if (c == '\0') return true;
            folder = p + 1;
        } else if (c == '\\' || c < 0x20 || c == 0x7F) {
            return false;
        }
    }
}

void FileUtils::ConvertToValidFileName(String& path) {
    if (path.GetCharCount() < 2) return;
    if (path.BeginsBy(String("file://"))) path.RemoveData(0, 7);
    const uint32_t n = path.GetCharCount();
    if (n >= 2 && path.GetBuffer()[n - 1] == '/' && !(path == "file:///"))
        path = path.Left(n - 1);
}

// ---------------------------------------------------------------- files and folders

bool FileUtils::FileExists(const String& path) {
    struct stat st;
    return Stat(path, st) && S_ISREG(st.st_mode);
}

bool FileUtils::DirectoryExists(const String& path) { return IsDirectory(path.GetBuffer()); }

// Gives a blocking descriptor the caller must close, or -1 with errno set. The type is checked on
// the open descriptor rather than the path, so the file checked is the file used. notRegular tells
// a folder, pipe or device from other failures.
int FileUtils::OpenRegularFile(const char* path, int flags, bool* notRegular) {
    if (notRegular) *notRegular = false;
    if (!path || !*path) {
        errno = ENOENT;
        return -1;
    }
    // Without blocking (a pipe waits for its partner) and without taking a
    // terminal as ours; truncated only once known to be a plain file.
    const int fd = ::open(path, (flags & ~O_TRUNC) | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    struct stat st;
    if (fd < 0) {
        const int error = errno;
        // The open itself can fail on something that is no plain file, such as a folder opened for
        // writing, so the path is asked again. errno is saved first because stat may overwrite it.
        if (notRegular && ::stat(path, &st) == 0 && !S_ISREG(st.st_mode)) *notRegular = true;
        errno = error;
        return -1;
    }
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    // O_NONBLOCK was wanted only for the open; it is cleared so that the caller gets ordinary
    // blocking reads and writes.
    const int mode = ::fcntl(fd, F_GETFL);
    if (!regular || mode < 0 || ::fcntl(fd, F_SETFL, mode & ~O_NONBLOCK) != 0 ||
        ((flags & O_TRUNC) && ::ftruncate(fd, 0) != 0)) {
        // Taken before close, which may change errno. A wrong file type sets no errno of its own,
        // so EINVAL stands for it.
        const int error = regular ? errno : EINVAL;
        ::close(fd);
        if (notRegular && !regular) *notRegular = true;
        errno = error;
        return -1;
    }
    return fd;
}

bool FileUtils::GetFileSize(const String& path, uint32_t& size) {
    struct stat st;
    // A size above 4294967295 is refused rather than cut to 32 bits, and `size` is then left
    // untouched.
    if (!Stat(path, st) || !S_ISREG(st.st_mode) || st.st_size > off_t(0xFFFFFFFF)) return false;
    size = uint32_t(st.st_size);
    return true;
}

// On POSIX, remove also deletes an empty folder.
bool FileUtils::DeleteFile(const String& path) { return std::remove(path.GetBuffer()) == 0; }

// Makes every missing level from the top down: for "/a/b" the scan starts at 1, makes "/a" at the
// second slash and "/a/b" at the end. An existing folder counts as success.
bool FileUtils::CreateDirectory(const String& path) {
    if (NoPath(path)) return false;
    const char* text = path.GetBuffer();
    if (IsDirectory(text)) return true;
    const uint32_t n = path.GetCharCount();
    uint32_t i = 0;
    if (text[1] == ':')
        i = 3;  // a drive prefix such as "C:/"
    else if (text[0] == '/' || text[0] == '\\')
        i = 1;
    // Each level is cut in place from one copy of the path.
    std::string prefix(text, n);
    // Runs up to n inclusive so that a last level without a trailing slash is made too.
    for (; i <= n; ++i) {
        if (i < n && text[i] != '/' && text[i] != '\\') continue;
        if (i == 0) continue;
        // A null byte ends the string at this separator for mkdir; the separator is put back once
        // the level exists.
        if (i < n) prefix[i] = '\0';
        const char* level = prefix.c_str();
        const bool made = mkdir(level, 0777) == 0 ||
                          // An existing folder is what we want; anything else is a real refusal.
                          (errno == EEXIST && IsDirectory(level));
        if (!made) {
            // Nothing below a level that failed can be made: one warning, and stop.
            Log::WarningF(Log::kDebug, "Could not create directory : '%.*s'", 1024, level);
            return false;
        }
        if (i < n) prefix[i] = text[i];
    }
    return IsDirectory(text);
}

bool FileUtils::FindFiles(const String& pattern, Array<String, kMemTagDefault>& names) {
    if (NoPath(pattern)) return false;
    const int32_t slash = pattern.FindLast("/");
    if (slash < 0) return false;  // no folder part to list
    const uint32_t n = pattern.GetCharCount();
    const char* text = pattern.GetBuffer();
    const bool any = text[n - 1] == '*';
    if (!any && n < 3) return false;
    const char* filter = any ? "" : text + n - 3;  // the extension's three characters
    const String folder = pattern.Left(uint32_t(slash));

    dirent** entries = nullptr;
    const int count = ScanFolder(folder.IsEmpty() ? "/" : folder.GetBuffer(), &entries);
    if (count < 0) return false;
    const uint32_t before = names.GetCount();
    for (int i = count - 1; i >= 0; --i) {
        const char* name = entries[i]->d_name;
        const size_t length = std::strlen(name);
        // With "*", names starting with a dot are left out unless they have a three-character
        // extension, as ".a.txt" has.
        const bool visible = name[0] != '.' && any;
        const bool extension = length >= 4 && name[length - 4] == '.' &&
                               (any || std::strcmp(name + length - 3, filter) == 0);
        if (visible || extension) names.Add(String(name));
    }
    FreeEntries(entries, count);
    return names.GetCount() > before;
}

bool FileUtils::FindDirectories(const String& folder, Array<String, kMemTagDefault>& names) {
    if (NoPath(folder) || !IsDirectory(folder.GetBuffer())) return false;
    dirent** entries = nullptr;
    const int count = ScanFolder(folder.GetBuffer(), &entries);
    if (count < 0) return false;
    const uint32_t before = names.GetCount();
    for (int i = count - 1; i >= 0; --i) {
        const char* name = entries[i]->d_name;
        if (IsDotOrDotDot(name)) continue;
        // Entry names are relative to the listed folder, so the full path is built for the check;
        // the bare name is what gets added.
        const String full = folder + "/" + name;
        if (IsDirectory(full.GetBuffer())) names.Add(String(name));
    }
    FreeEntries(entries, count);
    return names.GetCount() > before;
}

bool FileUtils::ComputeFileCrc32(const String& path, uint32_t& crc) {
    if (!FileExists(path)) return false;
    std::FILE* file = std::fopen(path.GetBuffer(), "rb");
    if (!file) return false;
    // Read in pieces rather than the whole file at once: a large file needs no
    // large block, and the result is the same.
    const size_t kPiece = 256 * 1024;
    uint8_t* piece = static_cast<uint8_t*>(TVX_MALLOC(kPiece, kMemTagDefault));
    bool ok = piece != nullptr;
    uLong value = crc32(0L, Z_NULL, 0);
    while (ok) {
        const size_t got = std::fread(piece, 1, kPiece, file);
        if (got) value = crc32(value, piece, uInt(got));
        // A short read means the end or an error, and ferror tells which. A file of exactly 512
        // KiB takes two full reads and a third that gets nothing. `crc` is written only on
        // success.
        if (got < kPiece) {
            ok = !std::ferror(file);
            break;
        }
    }
    if (piece) TVX_FREE(piece, kPiece);
    std::fclose(file);
    if (ok) crc = uint32_t(value);
    return ok;
}

// ---------------------------------------------------------------- copies and deletion

bool FileUtils::CopyFile(const String& source, const String& destination, bool failIfExists) {
    if (!FileExists(source) || NoPath(destination) || IsDirectory(destination.GetBuffer()))
        return false;
    if (failIfExists && access(destination.GetBuffer(), F_OK) == 0) return false;
    std::FILE* in = std::fopen(source.GetBuffer(), "rb");
    if (!in) return false;
    // Write a new file beside the destination, then rename it over: the
    // destination is replaced whole or left as it was. Its lock is held by a
    // second descriptor until after the rename (see FileSync).
    String temporary;
    const int fd = FileSync::CreateTemporary(destination, ".tmp", temporary);
    const int lock = fd >= 0 ? dup(fd) : -1;
    std::FILE* out = lock >= 0 ? fdopen(fd, "wb") : nullptr;
    // Without a stream nothing owns fd, so it is closed here and the temporary file removed.
    // Otherwise fclose(out) closes it.
    if (!out && fd >= 0) {
        close(fd);
        unlink(temporary.GetBuffer());
    }
    if (!out && lock >= 0) close(lock);
    bool ok = out != nullptr;
    char chunk[64 * 1024];
    while (ok) {
        const size_t got = std::fread(chunk, 1, sizeof chunk, in);
        if (got && std::fwrite(chunk, 1, got, out) != got) ok = false;
        if (got < sizeof chunk) {
            ok = ok && !std::ferror(in);
            break;
        }
    }
    std::fclose(in);
    if (!out) return false;
    // On the disk before the rename, and the folder entry after it.
    if (ok) ok = std::fflush(out) == 0 && FileSync::Sync(fileno(out));
    // A write error may show only at the close, so its result is checked before the rename.
    if (std::fclose(out) != 0) ok = false;
    if (ok) ok = rename(temporary.GetBuffer(), destination.GetBuffer()) == 0;
    // After any failure the temporary file goes and the destination stays as it was.
    if (!ok) unlink(temporary.GetBuffer());
    close(lock);
    // The result is not used: the destination is already replaced by then.
    if (ok) FileSync::SyncFolderOf(destination.GetBuffer());
    return ok;
}

bool FileUtils::DeleteDirectory(const String& folder, bool recursive) {
    if (NoPath(folder)) return false;
    struct stat st;
    // lstat sees a link itself, so a link to a folder is refused rather than emptied.
    if (lstat(folder.GetBuffer(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    if (recursive) {
        dirent** entries = nullptr;
        const int count = ScanFolder(folder.GetBuffer(), &entries);
        if (count < 0) return false;
        for (int i = 0; i < count; ++i) {
            const char* name = entries[i]->d_name;
            if (IsDotOrDotDot(name)) continue;
            const String full = folder + "/" + name;
            // lstat: a link to a folder is removed as a link, never followed.
            if (lstat(full.GetBuffer(), &st) == 0 && S_ISDIR(st.st_mode))
                DeleteDirectory(full, true);
            else
                unlink(full.GetBuffer());
        }
        FreeEntries(entries, count);
    }
    // rmdir takes only an empty folder. An entry that could not be deleted above therefore makes
    // the whole call return false, as does a non-empty folder without `recursive`.
    return rmdir(folder.GetBuffer()) == 0;
}

namespace {

// Copies `source`'s content into `destination`; `root` is the top destination,
// which is never copied into itself when it lies inside the source.
bool CopyContent(const String& source, const String& destination, bool recursive,
                 const struct stat& root) {
    if (!FileUtils::CreateDirectory(destination)) return false;
    dirent** entries = nullptr;
    const int count = ScanFolder(source.GetBuffer(), &entries);
    if (count < 0) return false;
    bool ok = true;
    for (int i = 0; i < count; ++i) {
        const char* name = entries[i]->d_name;
        if (IsDotOrDotDot(name)) continue;
        const String from = source + "/" + name;
        const String to = destination + "/" + name;
        struct stat st;
        // A failed entry makes the result false, but the remaining entries are still copied.
        if (lstat(from.GetBuffer(), &st) != 0) {
            ok = false;
        } else if (S_ISDIR(st.st_mode)) {
            // Compared by device and inode, since one folder can be reached by different paths.
            // Copying "a" into "a/b" would otherwise go on into "a/b/b", "a/b/b/b" and so on.
            const bool isRoot = st.st_dev == root.st_dev && st.st_ino == root.st_ino;
            // Subfolders passed over because `recursive` is false do not count as failures.
            if (recursive && !isRoot && !CopyContent(from, to, true, root)) ok = false;
        } else if (S_ISREG(st.st_mode)) {
            if (!FileUtils::CopyFile(from, to, false)) ok = false;
        }
        // Links and special files are not copied.
    }
    FreeEntries(entries, count);
    return ok;
}

}  // namespace

bool FileUtils::CopyDirectoryContent(const String& source, const String& destination,
                                     bool recursive) {
    if (NoPath(source) || NoPath(destination) || !IsDirectory(source.GetBuffer())) return false;
    // The destination must exist before the stat below, which gives CopyContent the identity to
    // keep out of.
    if (!CreateDirectory(destination)) return false;
    struct stat root;
    if (stat(destination.GetBuffer(), &root) != 0) return false;
    return CopyContent(source, destination, recursive, root);
}

}  // namespace EngineCore
}  // namespace Tarvex
