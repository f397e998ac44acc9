// FileManager: the list of streamed files and the worker's refill pass.
#include <algorithm>
#include <cstdio>

#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/FileManager.h"
#include "EngineCore/LowLevel/Core/StdStream.h"

namespace Tarvex {
namespace EngineCore {

bool FileManager::AddStreamFile(File* file) {
    if (!file) return false;
    oStreamFilesMutex.Lock();
    bool ok = file->oStream.Reserve(File::kStreamPieceSize);
    if (ok) {
        bool listed = false;
        for (uint32_t i = 0; i < aStreamFiles.GetCount() && !listed; ++i) listed = aStreamFiles[i] == file;
        if (!listed) ok = aStreamFiles.Add(file) != Array<File*>::kInvalidIndex;
        if (ok) file->pStreamManager.store(this, std::memory_order_release);
    }
    oStreamFilesMutex.Unlock();
    if (ok) Wake();
    return ok;
}

void FileManager::DropStreamFileAt(uint32_t index) {
    if (File* file = aStreamFiles[index]) {
        // Nobody fetches the rest now, and Close has no one to tell.
        file->iStreamFlags.fetch_and(uint8_t(~File::kStreamed));
        file->pStreamManager.store(nullptr, std::memory_order_release);
    }
    aStreamFiles.RemoveAt(index);
}

void FileManager::RemoveStreamFile(File* file) {
    oStreamFilesMutex.Lock();
    for (uint32_t i = 0; i < aStreamFiles.GetCount(); ++i) {
        if (aStreamFiles[i] == file) {
            DropStreamFileAt(i);
            break;
        }
    }
    oStreamFilesMutex.Unlock();
}

void FileManager::RemoveStreamFileAt(uint32_t index) {
    oStreamFilesMutex.Lock();
    if (index < aStreamFiles.GetCount()) DropStreamFileAt(index);
    oStreamFilesMutex.Unlock();
}

void FileManager::RemoveAllStreamFile(bool release) {
    oStreamFilesMutex.Lock();
    while (!aStreamFiles.IsEmpty()) DropStreamFileAt(aStreamFiles.GetCount() - 1);
    aStreamFiles.RemoveAll(release);
    oStreamFilesMutex.Unlock();
}

uint32_t FileManager::GetStreamFileCount() const {
    oStreamFilesMutex.Lock();
    const uint32_t n = aStreamFiles.GetCount();
    oStreamFilesMutex.Unlock();
    return n;
}

bool FileManager::ProcessAsyncStream() {
    // Held for the whole pass: a file whose Close has unregistered it is never
    // touched again.
    oStreamFilesMutex.Lock();
    for (uint32_t i = 0; i < aStreamFiles.GetCount();) {
        File* file = aStreamFiles[i];
        if (!file || !file->IsOpen()) {
            DropStreamFileAt(i);
            continue;
        }
        RefillStream(*file);
        if (!(file->GetStreamFlags() & File::kStreamed)) {
            DropStreamFileAt(i);
            continue;
        }
        ++i;
    }
    const bool listed = !aStreamFiles.IsEmpty();
    oStreamFilesMutex.Unlock();
    return listed;
}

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
        // The requested name walks the packs as the opening did: the resolved one
        // has lost a named pack's folder and would be asked of the wrong packs.
        String name = file.sRequestedName;
        const uint32_t before = buffer.GetSize();
        uint32_t total = 0;
        // At the file's end the walk is not made: an older pack holding another
        // file under the same name would go on serving from the offset. For the
        // same reason a piece from a file of another size is not this stream's.
        if (file.iStreamOffset < file.iTotalSize &&
            OpenFileInPackFile(name, buffer, total, nullptr, file.iStreamOffset,
                               buffer.GetCapacity() - before) &&
            total == file.iTotalSize) {
            file.iStreamOffset += buffer.GetSize() - before;
        } else {
            buffer.SetDataSize(before);
            file.iStreamFlags.fetch_and(endStream);  // no more bytes of this file
        }
    } else if (disk && !cache) {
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
                if (ended && progress == 1.0f) file.iStreamFlags.fetch_and(endStream);
            }
        }
    }
    file.oLock.Unlock();
}

}  // namespace EngineCore
}  // namespace Tarvex
