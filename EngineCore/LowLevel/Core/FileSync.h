// FileSync: what makes a file written by a rename durable, and the names of
// the temporary files such writes leave when killed mid-way.
//
// A save that writes a temporary file and renames it over the target only
// survives a power loss when the file's bytes reach the disk before the rename
// (Sync on its descriptor) and the folder's entry after it (SyncFolderOf).
// Every flush is counted, which is all a test can see of it. Any thread.
#pragma once

#include <cstdint>

namespace Tarvex {
namespace EngineCore {

class FileSync {
public:
    // fsync of the descriptor; false when it fails.
    static bool Sync(int fd);
    // fsync of the folder holding `path` (after a rename into it).
    static bool SyncFolderOf(const char* path);
    static uint32_t GetSyncCount();

    // Whether a file name ends as File::WriteFileAtomically names its
    // temporary files (".<pid>.<counter>.tmp"); the writing process's id goes
    // to `writer`.
    static bool IsTemporaryFileName(const char* name, int* writer = nullptr);
    // Whether no process of that id runs (one that exists but may not be
    // signalled still runs); true for ids below 1.
    static bool IsWriterGone(int pid);
    // Removes the temporary files in `folder` (not below it) whose writer is
    // gone or is this process: for a folder where this process has no write
    // under way yet (an id reused by a later process, as in a container, would
    // otherwise keep them for ever). The count removed.
    static uint32_t RemoveStaleTemporaryFiles(const char* folder);

private:
    FileSync() = delete;
};

}  // namespace EngineCore
}  // namespace Tarvex
