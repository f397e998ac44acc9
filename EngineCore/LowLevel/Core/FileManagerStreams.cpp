// FileManager: the list of streamed files and the worker's refill pass.
#include <algorithm>
#include <cstdio>

#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/FileManager.h"
#include "EngineCore/LowLevel/Core/StdStream.h"

namespace Tarvex {
namespace EngineCore {

// Room is reserved before the file is listed, because RefillStream works by free room and would
// take a buffer without capacity for a full one. Adding a file twice succeeds and keeps one entry;
// null, a failed reservation or a failed Add gives false.
bool FileManager::AddStreamFile(File* file) {
    if (!file) return false;
    oStreamFilesMutex.Lock();
    bool ok = file->oStream.Reserve(File::kStreamPieceSize);
    if (ok) {
        bool listed = false;
        for (uint32_t i = 0; i < aStreamFiles.GetCount() && !listed; ++i) listed = aStreamFiles[i] == file;
        if (!listed) ok = aStreamFiles.Add(file) != Array<File*>::kInvalidIndex;
    }
    oStreamFilesMutex.Unlock();
    return ok;
}

// Waits for a running ProcessAsyncStream pass, which holds the same mutex, so the worker has let
// go of the file once this returns. An unlisted file changes nothing.
void FileManager::RemoveStreamFile(File* file) {
    oStreamFilesMutex.Lock();
    for (uint32_t i = 0; i < aStreamFiles.GetCount(); ++i) {
        if (aStreamFiles[i] == file) {
            aStreamFiles.RemoveAt(i);
            break;
        }
    }
    oStreamFilesMutex.Unlock();
}

void FileManager::RemoveStreamFileAt(uint32_t index) {
    oStreamFilesMutex.Lock();
    aStreamFiles.RemoveAt(index);
    oStreamFilesMutex.Unlock();
}

void FileManager::RemoveAllStreamFile(bool release) {
    oStreamFilesMutex.Lock();
    aStreamFiles.RemoveAll(release);
    oStreamFilesMutex.Unlock();
}

uint32_t FileManager::GetStreamFileCount() const {
    oStreamFilesMutex.Lock();
    const uint32_t n = aStreamFiles.GetCount();
    oStreamFilesMutex.Unlock();
    return n;
}

void FileManager::ProcessAsyncStream() {
    // Held for the whole pass: a file whose Close has unregistered it is never
    // touched again.
    oStreamFilesMutex.Lock();
    // The loop head does not step: after a removal another entry stands at i, and stepping would
    // skip it.
    for (uint32_t i = 0; i < aStreamFiles.GetCount();) {
        File* file = aStreamFiles[i];
        if (!file || !file->IsOpen()) {
            aStreamFiles.RemoveAt(i);
            continue;
        }
        RefillStream(*file);
        // Read again after the refill, which may have cleared kStreamed at the end of the source;
        // bytes already buffered stay for the reader.
        if (!(file->GetStreamFlags() & File::kStreamed)) {
            aStreamFiles.RemoveAt(i);
            continue;
        }
        ++i;
    }
    oStreamFilesMutex.Unlock();
}

// Appends from iStreamOffset until the buffer is full (false) or a read brings nothing (true).
// With 10 bytes of room and 4 left in the file, 4 are appended, the next read gets 0 and the
// result is true; with exactly 10 left the buffer fills, the result is false and the end shows on
// a later pass.
bool FileManager::ReadDiskInto(std::FILE* disk, File& stream) {
    Buffer& buffer = stream.oStream;
    while (buffer.GetCapacity() > buffer.GetSize()) {
        const uint32_t room = buffer.GetCapacity() - buffer.GetSize();
        const uint32_t want = std::min(room, kReadChunkSize);
        const size_t got = FREAD(buffer.GetData() + buffer.GetSize(), 1, want, disk, stream.iStreamOffset);
        if (got == 0) return true;
        buffer.SetDataSize(buffer.GetSize() + uint32_t(got));
        stream.iStreamOffset += uint32_t(got);
    }
    return false;
}

void FileManager::RefillStream(File& file) {
    Buffer& buffer = file.oStream;
    // A reader holds the lock while it consumes: leave it for the next pass.
    if (!file.oLock.TryLock()) return;
    // A full buffer returns before any source is asked, so lack of room is not taken for the end
    // of the stream.
    if (buffer.GetCapacity() == buffer.GetSize()) {
        file.oLock.Unlock();
        return;
    }
    const uint8_t flags = file.GetStreamFlags();
    const uint8_t endStream = uint8_t(~File::kStreamed);
    const File::OpenCacheFileCallback callback =
        File::pOpenCacheFileCallback.load(std::memory_order_acquire);
    void* owner = File::pOpenCacheFileCallbackOwner.load(std::memory_order_acquire);
    const bool disk = flags & File::kDisk;
    const bool cache = flags & File::kCache;

    if (flags & File::kPack) {
        String name = file.sName;
        const uint32_t before = buffer.GetSize();
        uint32_t total = file.iTotalSize;
        // Asks for no more than the free room. The offset moves by what the buffer gained: growth
        // from 100 to 160 bytes moves it by 60.
        if (OpenFileInPackFile(name, buffer, total, nullptr, file.iStreamOffset,
                               buffer.GetCapacity() - before)) {
            file.iStreamOffset += buffer.GetSize() - before;
            file.iTotalSize = total;
        } else {
            file.iStreamFlags.fetch_and(endStream);  // no more bytes at that offset
        }
    } else if (disk && !cache) {
        // A failed open leaves kStreamed set, so the file stays listed and is tried again on the
        // next pass.
        if (std::FILE* source = std::fopen(file.sName.GetBuffer(), "rb")) {
            file.iTotalSize = FSIZE(source);
            if (ReadDiskInto(source, file)) file.iStreamFlags.fetch_and(endStream);
            std::fclose(source);
        }
    } else if (cache && !disk) {
        // The cache appends what has arrived itself; the stream ends when closed.
        if (callback) {
            String name = file.sName;
            float progress = 0.0f;
            uint32_t offsetWord = 1;
            callback(name, &buffer, &progress, offsetWord, file.iTotalSize, owner);
        }
    } else if (callback) {
        // A cached copy on disk, or a download not yet placed anywhere.
        String name = file.sRequestedName;
        float progress = 0.0f;
        uint32_t offsetWord = 1;
        if (callback(name, &buffer, &progress, offsetWord, file.iTotalSize, owner) &&
            progress > 0.0f && disk && buffer.GetCapacity() > buffer.GetSize()) {
            if (std::FILE* source = std::fopen(file.sName.GetBuffer(), "rb")) {
                const bool ended = ReadDiskInto(source, file);
                std::fclose(source);
                // Running out of bytes ends the stream only at full progress; below 1.0 the copy
                // on disk may still grow.
                if (ended && progress == 1.0f) file.iStreamFlags.fetch_and(endStream);
            }
        }
    }
    file.oLock.Unlock();
}

}  // namespace EngineCore
}  // namespace Tarvex
