// FileSync: what makes a file written by a rename durable, and the temporary
// files such writes go through.
//
// A save that writes a temporary file and renames it over the target only
// survives a power loss when the file's bytes reach the disk before the rename
// (Sync on its descriptor) and the folder's entry after it (SyncFolderOf).
// Every flush is counted, which is all a test can see of it.
//
// A temporary file ("<target>.<pid>.<random>.tmp", or ".part" for a pack being
// built) is made new, under a name no leftover can hold for long (its random
// part is drawn again when taken), and locked (flock) by its writer for as
// long as the writer keeps it open, through the rename. A leftover is a file
// of such a name whose lock nobody holds: the lock, not a process id, tells a
// live writer from a dead one, since a writer that ran as pid 1 in a container
// has a live namesake outside it and an id is reused. Any thread.
#pragma once

#include <fcntl.h>

#include <cstdint>

#include "EngineCore/LowLevel/Core/String.h"

namespace Tarvex {
namespace EngineCore {

class FileSync {
public:
    // fsync of the descriptor; false when it fails.
    static bool Sync(int fd);
    // fsync of the folder holding `path` (after a rename into it).
    static bool SyncFolderOf(const char* path);
    static uint32_t GetSyncCount();

    // Makes the temporary file `path` + ".<pid>.<random>" + `ending` (inside
    // the open folder `folder`, or relative to the working folder), new and
    // never through a link, opened for writing and locked until its last
    // descriptor closes: a writer keeps one open (a dup) until after its
    // rename. The descriptor, or -1 (errno set) when no file could be made;
    // `temporary` gets the name. Joined, not formatted: a long path is not cut.
    static int CreateTemporary(const String& path, const char* ending, String& temporary, int folder = AT_FDCWD);
    // Whether a file name ends as CreateTemporary names ".tmp" files
    // (".<digits>.<digits>.tmp").
    static bool IsTemporaryFileName(const char* name);
    // Removes `name` (inside the open folder `folder`, or a path) when it is
    // a regular file whose lock nobody holds, taking the lock for the removal
    // so that no writer can be starting on it. Whether it was removed.
    static bool RemoveIfLeftover(const char* name, int folder = AT_FDCWD);
    // Makes the folder `path` + ".<pid>.<random>", new, and locks it (flock)
    // until the returned descriptor closes, which its writer keeps open for as
    // long as it works in it (a rename keeps the lock). The descriptor, or -1
    // (errno set) when no folder could be made; `made` gets the name.
    static int CreateTemporaryFolder(const String& path, String& made);
    // Opens the folder `path` and takes its lock, when it is a folder (not
    // through a link) whose lock nobody holds: a leftover of a writer gone.
    // The descriptor holding the lock, to close once the folder is removed, or
    // -1 when it is not a leftover.
    static int LockLeftoverFolder(const char* path);
    // Removes the leftover temporary files (IsTemporaryFileName) in `folder`,
    // not below it. The count removed.
    static uint32_t RemoveStaleTemporaryFiles(const char* folder);

private:
    FileSync() = delete;
};

}  // namespace EngineCore
}  // namespace Tarvex
