// FileUtils: stateless functions over the local file system: existence, size and
// time stamps of files, the engine's file time record, name checks, folder
// creation, listing, deletion and a whole-file checksum.
//
// Paths are Strings in the system's form ("/" between folders); an empty path
// (length <= 1) is "no path". Files are regular files only: a folder is never
// taken for a file (on Linux `fopen` opens folders too). Paths are built in
// Strings, never in fixed buffers. Only CreateDirectory logs.
#pragma once

#include <cstdint>

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/String.h"

namespace Tarvex {
namespace EngineCore {

class FileUtils {
public:
    // A local calendar time as the engine stores it (eight 16-bit fields, in this
    // order, in files). Month counts from 0 (January) and day of week from 0
    // (Sunday); milliseconds are 0 when filled from the file system.
    struct FileTime {
        uint16_t year = 0;
        uint16_t month = 0;
        uint16_t dayOfWeek = 0;
        uint16_t day = 0;
        uint16_t hour = 0;
        uint16_t minute = 0;
        uint16_t second = 0;
        uint16_t milliseconds = 0;
    };

    // ---- Time stamps: false for no path, an unknown file or a time out of range ----
    static bool GetFileLastWriteTime(const String& path, FileTime& time);
    static bool GetFileLastAccessTime(const String& path, FileTime& time);
    // The system's status change time (there is no creation time to ask for).
    static bool GetFileCreationTime(const String& path, FileTime& time);
    // -1, 0 or 1 as `a` is earlier than, equal to or later than `b` (day of week ignored).
    static int32_t CompareFileTime(const FileTime& a, const FileTime& b);
    // The same, each field compared on its own within the tolerance's same field.
    static int32_t CompareFileTime(const FileTime& a, const FileTime& b, const FileTime& tolerance);
    // Seconds from `b` to `a` as local calendar times; positive when `a` is later.
    static int32_t DeltaFileTime(const FileTime& a, const FileTime& b);
    // Seconds from now to `time`; negative for a time in the past.
    static int32_t DeltaFileTimeFromNow(const FileTime& time);

    // ---- Names ----
    // Only ASCII letters, digits and "_" (the empty name is valid).
    static bool IsValidFileName(const String& name);
    // A path that stays inside the folder it is joined to: not empty, not
    // absolute ("/..." or a drive "X:"), no ".." folder, no backslash and no
    // control character. Names from scripts and packs pass this before use.
    static bool IsSafeRelativePath(const String& path);
    static bool IsSafeRelativePath(const char* path);
    // Drops a leading "file://" and then one trailing "/" (but leaves "file:///"
    // and one-character paths alone).
    static void ConvertToValidFileName(String& path);
    static void ConvertToValidDirectoryName(String& path) { ConvertToValidFileName(path); }

    // ---- Files and folders ----
    // A regular file (not a folder) is at the path.
    static bool FileExists(const String& path);
    static bool DirectoryExists(const String& path);
    // open(2) of `path` with `flags` (O_CLOEXEC added) that keeps the descriptor
    // only for a regular file, and never waits: a pipe or a device is closed
    // again at once (a pipe without a partner refuses the open), with
    // `notRegular` set. O_TRUNC empties only a regular file. -1 on failure,
    // errno telling why the open itself failed.
    static int OpenRegularFile(const char* path, int flags, bool* notRegular = nullptr);
    // False for no path, an unknown file, a folder, or a size of 4 GiB or more.
    static bool GetFileSize(const String& path, uint32_t& size);
    // Removes a file or an empty folder.
    static bool DeleteFile(const String& path);
    // Creates the folder and every missing folder above it (permissions 0777 before
    // the process mask). Stops at the first level that cannot be made, with one
    // warning; true when the folder exists afterwards.
    static bool CreateDirectory(const String& path);
    // Appends the names in a folder that match "folder/*" (everything not hidden)
    // or "folder/*.ext" (names whose last four characters are "." and the same
    // three-character extension), from the last to the first in sorted order.
    // True when at least one name was appended.
    static bool FindFiles(const String& pattern, Array<String, kMemTagDefault>& names);
    // Appends the names of a folder's sub-folders, from the last to the first in
    // sorted order; true when at least one was appended.
    static bool FindDirectories(const String& folder, Array<String, kMemTagDefault>& names);
    // The CRC-32 (zlib's) of a whole regular file.
    static bool ComputeFileCrc32(const String& path, uint32_t& crc);

    // Copies a regular file; with `failIfExists` an existing destination is kept
    // and the copy refused. The destination is written whole or not at all.
    static bool CopyFile(const String& source, const String& destination, bool failIfExists);
    // Removes a folder: with `recursive`, its content first (symbolic links are
    // removed, never followed); otherwise only an empty folder.
    static bool DeleteDirectory(const String& folder, bool recursive);
    // Copies the regular files of a folder into another (created when missing);
    // with `recursive`, sub-folders too. Existing files are replaced.
    static bool CopyDirectoryContent(const String& source, const String& destination,
                                     bool recursive);

private:
    FileUtils() = delete;
};

}  // namespace EngineCore
}  // namespace Tarvex
