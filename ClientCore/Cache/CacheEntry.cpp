/*
 * Carries one download from received bytes to a file the engine can use. Bytes wait in the data
 * buffers, move block by block into the single write record, and the file manager writes that
 * record out. GetProgressRatio is the polling call that finishes the job: for a complete entry it
 * pushes what is left through WriteFile, gives the idle blocks back, then loads the file.
 * pRecordManager tells who holds the record, so PollWriteRecord has to run before other code
 * touches it. The header functions decide whether a stored file still matches its key, its
 * announced length and the server's response.
 */
#include "ClientCore/Cache/CacheEntry.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "ClientCore/Cache/CacheFileHeader.h"
#include "EngineCore/LowLevel/Core/FileServices.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/PakFile.h"

namespace Tarvex {
namespace ClientCore {

using EngineCore::Buffer;
using EngineCore::FileManager;
using EngineCore::FileServices;
using EngineCore::Log;
using EngineCore::String;

namespace {

// The value of the header line `name` of a response head: the name must open a
// line (any letter case) and be followed by ':'; the value is every byte after
// the colon up to the line's end (a leading space belongs to it, a final CR
// does not). False when there is no such line or the line never ends.
bool FindValidator(const String& head, const char* name, String& value) {
    const char* text = head.GetBuffer();
    const uint32_t size = head.GetCharCount();
    const uint32_t nameSize = uint32_t(std::strlen(name));
    // With "ETag: x\r\n" and the name "ETag", the newline is at 8, the value begins at 5 and its
    // end moves from 8 to 7 for the CR, so the result is " x" with its space.
    for (uint32_t line = 0; line < size;) {
        const char* next = static_cast<const char*>(std::memchr(text + line, '\n', size - line));
        if (!next) return false;
        const uint32_t lineEnd = uint32_t(next - text);
        // The strict comparison keeps the byte tested for ':' inside the line.
        if (lineEnd - line > nameSize && strncasecmp(text + line, name, nameSize) == 0 &&
            text[line + nameSize] == ':') {
            const uint32_t begin = line + nameSize + 1;
            uint32_t end = lineEnd;
            if (end > begin && text[end - 1] == '\r') --end;
            // CheckCacheHeader passes the same string for several names, so the old value is
            // cleared first. A name with nothing after its colon still counts as found, with an
            // empty value.
            value.Empty();
            if (end > begin) value.AddData(end - begin, text + begin);
            return true;
        }
        line = lineEnd + 1;
    }
    return false;
}

// Copies by length, because the fields of a parsed header point into the read buffer and have no
// terminating zero.
String MakeString(const char* bytes, uint32_t length) {
    String s;
    if (length) s.AddData(length, bytes);
    return s;
}

}  // namespace

CacheEntry::CacheEntry() = default;

CacheEntry::~CacheEntry() {
    if (pWriteRecord) {
        // The stored manager is compared with the current one before it is used, since the pointer
        // may outlive the manager.
        if (!pRecordManager) {
            TVX_DELETE(pWriteRecord);
        } else if (FileServices::Manager() == pRecordManager) {
            // Still queued: the manager frees it once written. Already taken off
            // the queue: it is ours again.
            if (!pRecordManager->AbandonPrewriteFile(pWriteRecord)) TVX_DELETE(pWriteRecord);
        }
        // A queued record whose manager is gone was freed by that manager.
        pWriteRecord = nullptr;
    }
    FreeDataBuffers();
}

void CacheEntry::SetValidators(const String& lastModified, const String& etag, const String& contentLength) {
    sLastModified = lastModified;
    sETag = etag;
    sContentLength = contentLength;
}

// ---------------------------------------------------------------- progress

void CacheEntry::SetProgress(uint32_t received, uint32_t expected, bool finished) {
    // Either sentinel, kNotStarted or kFailed, may arrive here as the received count;
    // GetProgressRatio tests for both before it divides.
    iReceived = received;
    iExpected = expected;
    if (finished)
        SetFlags(kFlagTransferFinished);
    else
        ClearFlags(kFlagTransferFinished);
}

void CacheEntry::SetSendProgress(uint32_t sent, bool finished) {
    iSent = sent;
    if (finished)
        SetFlags(kFlagUploadFinished);
    else
        ClearFlags(kFlagUploadFinished);
}

float CacheEntry::GetProgressRatio() {
    if (HasFlag(kFlagRemoved)) return -1.0f;
    // Polling first lets a failure published since the last query show up in this answer.
    PollWriteRecord();
    if (HasFlag(kFlagWriteFailed)) return -2.0f;
    // WriteFile returns true while bytes are queued or waiting, so a complete entry then falls
    // through to the capped ratio below.
    if (HasFlag(kFlagComplete) && !WriteFile()) {
        ReleaseIdleBlocks();
        // WriteFile polls the record too and returns false after a failed write. Without this test
        // the cut file would go on to be loaded.
        if (iReceived == kFailed) return -2.0f;
        // LoadFile is tried again on each query until it succeeds; after that the flag answers
        // alone.
        if (!HasFlag(kFlagLoaded)) {
            if (LoadFile())
                SetFlags(kFlagLoaded);
            else
                ClearFlags(kFlagLoaded);
        }
        return HasFlag(kFlagLoaded) ? 1.0f : 0.99f;
    }
    if (HasFlag(kFlagWriteFailed)) return -2.0f;
    if (iReceived == kNotStarted) return -1.0f;
    if (iReceived == kFailed) return -2.0f;
    if (iExpected == 0) return 0.0f;
    // 50 of 200 bytes gives 0.25, and 200 of 200 gives 0.99, because 1 is kept for content that is
    // loaded.
    return std::min(float(iReceived) / float(iExpected), 0.99f);
}

float CacheEntry::GetSendProgressRatio() const {
    // The finished flag outranks the counts, so a finished upload answers 1 whatever iSent holds.
    if (HasFlag(kFlagUploadFinished)) return 1.0f;
    if (iSent == kFailed) return -2.0f;
    if (iSent == kNotStarted) return -1.0f;
    if (iSendTotal == 0) return 0.0f;
    return std::min(float(iSent) / float(iSendTotal), 0.99f);
}

// ---------------------------------------------------------------- data buffers

bool CacheEntry::AddDataBuffer(uint32_t size, const void* bytes) {
    // The copy is made before the mutex is taken, so a reader on another thread waits only for the
    // list insertion.
    Buffer* buffer = TVX_NEW(Buffer, EngineCore::kMemTagDefault);
    if (!buffer) return false;
    if (!buffer->AddData(size, bytes)) {
        TVX_DELETE(buffer);
        return false;
    }
    Lock();
    const bool added = aDataBuffers.Add(buffer) != EngineCore::Array<Buffer*>::kInvalidIndex;
    Unlock();
    if (!added) TVX_DELETE(buffer);
    return added;
}

// PollWriteRecord can reach this through MarkWriteFailed, and this takes the mutex itself; the
// functions here therefore poll before they lock.
void CacheEntry::FreeDataBuffers() {
    Lock();
    for (Buffer* buffer : aDataBuffers) TVX_DELETE(buffer);
    aDataBuffers.RemoveAll(true);
    Unlock();
}

bool CacheEntry::TakeDataBlock(Buffer& block, BlockKeeper keeper, void* keeperUser) {
    Lock();
    // One buffer with unwritten bytes is enough to refuse, since the new block would otherwise be
    // stored beside older data still waiting.
    for (const Buffer* buffer : aDataBuffers) {
        if (buffer && buffer->GetSize()) {
            Unlock();
            return false;
        }
    }
    const uint32_t count = aDataBuffers.GetCount();
    bool taken = false;
    if (count && aDataBuffers[count - 1]) {
        // An emptied buffer (its bytes went to the disk) holds the bytes instead.
        aDataBuffers[count - 1]->Swap(block);
        taken = true;
    } else if (Buffer* holder = TVX_NEW(Buffer, EngineCore::kMemTagDefault)) {
        holder->Swap(block);
        taken = aDataBuffers.Add(holder) != EngineCore::Array<Buffer*>::kInvalidIndex;
        if (!taken) {
            // The list could not grow: swapping back returns the bytes to the caller's block,
            // which must be unchanged on failure.
            holder->Swap(block);
            TVX_DELETE(holder);
        }
    }
    if (taken) {
        // The keeper is remembered only along with a block actually taken, so a refused call
        // leaves the earlier keeper in place.
        pBlockKeeper = keeper;
        pBlockKeeperUser = keeperUser;
    }
    Unlock();
    return taken;
}

void CacheEntry::ReleaseIdleBlocks() {
    // Blocks the entry took go back where they came from, to be filled again
    // by the next download rather than faulted in afresh.
    auto release = [this](Buffer& block) {
        // The keeper gets only blocks that have storage. Empty then frees whatever is left, which
        // is all of it when there is no keeper.
        if (block.GetCapacity() && pBlockKeeper) pBlockKeeper(block, pBlockKeeperUser);
        block.Empty();
    };
    Lock();
    for (Buffer* buffer : aDataBuffers)
        if (buffer && buffer->GetSize() == 0) release(*buffer);
    Unlock();
    // The record is ours while it is not queued.
    if (pWriteRecord && !pRecordManager) release(pWriteRecord->oData);
}

void CacheEntry::DropEmptyFrontBuffers() {
    // The last buffer stays, emptied: its storage is what TakeDataBlock hands
    // back for the next block, or what goes back to the block keeper once the
    // download is over, rather than freed here.
    while (aDataBuffers.GetCount() > 1 && (!aDataBuffers[0] || aDataBuffers[0]->GetSize() == 0)) {
        // Sizes 0, 0, 5 leave just the 5; sizes 0, 0 leave one empty buffer; sizes 5, 0 stay as
        // they are, because the loop stops at the first buffer with bytes.
        TVX_DELETE(aDataBuffers[0]);
        aDataBuffers.RemoveAt(0);
    }
}

// ---------------------------------------------------------------- writing

void CacheEntry::PollWriteRecord() {
    if (!pRecordManager) return;
    // The acquire load keeps our later use of the record from moving ahead of this test. Failure
    // is looked at before completion, so a failed write is not taken for a finished one.
    if (pWriteRecord->bWriteFailed.load(std::memory_order_acquire)) {
        pRecordManager = nullptr;
        MarkWriteFailed();
    } else if (pWriteRecord->bDone.load(std::memory_order_acquire)) {
        // Only the ownership changes here; kFlagBeingWritten stays set until WriteFile sees the
        // record back and clears it.
        pRecordManager = nullptr;
    }
}

void CacheEntry::MarkWriteFailed() {
    // The file on disk is cut: the download fails rather than complete over it.
    SetFlags(kFlagWriteFailed);
    // The received count becomes kFailed as well, so both the flag and the count make
    // GetProgressRatio answer -2.
    ClearFlags(kFlagBeingWritten | kFlagLoaded);
    iReceived = kFailed;
    FreeDataBuffers();
    Log::WarningF(Log::kLoading, "%s failed to write to cache", sLocalPath.GetBuffer());
}

// The record is made at the first write and then reused until the entry is destroyed, which lets
// its storage circulate.
bool CacheEntry::EnsureWriteRecord(FileManager* manager) {
    if (pWriteRecord) return true;
    if (!manager) return false;
    pWriteRecord = TVX_NEW(FileManager::FileEntry, EngineCore::kMemTagDefault);
    if (!pWriteRecord) return false;
    pWriteRecord->bCallerOwned = true;
    return true;
}

bool CacheEntry::QueueRecord(FileManager* manager, uint32_t append) {
    // A record without a path would stall the write queue.
    if (sLocalPath.IsEmpty()) return false;
    pWriteRecord->sName = sLocalPath;
    // The path was not empty above, so an empty copy means the assignment did not succeed.
    if (pWriteRecord->sName.IsEmpty()) return false;
    pWriteRecord->iAppend = append;
    // Data, path and append mode must all be in place before this release store, which publishes
    // them to the writing thread.
    pWriteRecord->bReady.store(true, std::memory_order_release);
    if (!manager->AddPrewriteFile(pWriteRecord)) return false;
    // Set only after the manager accepted the record; on a refusal it stays null and the record
    // remains ours to refill or delete.
    pRecordManager = manager;
    SetFlags(kFlagBeingWritten);
    return true;
}

bool CacheEntry::UpdateCacheHeader(int32_t day, bool write) {
    if (HasFlag(kFlagNoHeader) || iKind == kKindTemporary) return true;
    ClearFlags(kFlagHeaderToWrite);
    // iHeaderSize is about to be replaced, but the body on disk still starts after the header it
    // was written with.
    const uint16_t oldHeaderSize = iHeaderSize;
    Buffer header;
    const uint32_t headerSize =
        CacheFileHeader::WriteHTTPHeader(day, sKey, sLastModified, sETag, sContentLength, header);
    if (headerSize == 0) return false;
    iHeaderSize = uint16_t(headerSize);
    // Without a write, the call serves only to refresh iHeaderSize.
    if (!write) return false;

    FileManager* manager = FileServices::Manager();
    if (!manager) return false;
    PollWriteRecord();
    if (HasFlag(kFlagWriteFailed) || pRecordManager || !EnsureWriteRecord(manager)) return false;

    Buffer& data = pWriteRecord->oData;
    // Dropping the size to zero keeps the storage of the last write for this one.
    data.SetDataSize(0);
    if (!data.AddData(header.GetSize(), header.GetData())) return false;
    Lock();
    Buffer* first = aDataBuffers.IsEmpty() ? nullptr : aDataBuffers[0];
    bool ok = true;
    if (first && first->GetSize()) {
        // The block is copied rather than swapped, because it has to follow the header in the same
        // write.
        ok = data.AddData(first->GetSize(), first->GetData());
    } else {
        // Nothing buffered: the new header goes in front of the body on disk,
        // which starts after the old header.
        const int64_t size = CacheFileHeader::GetFileSize(sLocalPath);
        // With an old header of 40 bytes and a file of 1040, the 1000 body bytes are read from
        // offset 40. A missing file has size -1, so the header is written alone.
        if (size > int64_t(oldHeaderSize)) {
            Buffer body;
            ok = body.LoadFromFile(sLocalPath.GetBuffer(), oldHeaderSize, 0) &&
                 data.AddData(body.GetSize(), body.GetData());
        }
    }
    // Append is 0, so the file is replaced; the body therefore has to be in the record before it
    // is queued.
    if (ok) ok = QueueRecord(manager, 0);
    // The emptied buffer keeps its storage for the next bytes.
    if (ok && first) first->SetDataSize(0);
    Unlock();
    // Only the record is emptied on failure: the buffered block was copied and still holds its
    // bytes for another try.
    if (!ok) data.SetDataSize(0);
    return ok;
}

bool CacheEntry::QueueFirstBuffer(uint32_t append) {
    FileManager* manager = FileServices::Manager();
    if (!manager) return false;
    PollWriteRecord();
    if (HasFlag(kFlagWriteFailed) || pRecordManager || !EnsureWriteRecord(manager)) return false;
    Lock();
    Buffer* first = aDataBuffers.IsEmpty() ? nullptr : aDataBuffers[0];
    bool queued = false;
    if (first && first->GetSize()) {
        // The block itself goes to the disk; the record's last one, written,
        // comes back to be filled again: no copy, no allocation.
        Buffer& data = pWriteRecord->oData;
        data.SetDataSize(0);
        data.Swap(*first);
        queued = QueueRecord(manager, append);
        // A refused record gives the block back, so the bytes stay first in line.
        if (!queued) data.Swap(*first);
    }
    Unlock();
    return queued;
}

bool CacheEntry::WriteFile() {
    PollWriteRecord();
    // PollWriteRecord has taken the record back, so the write that set this flag is over.
    if (HasFlag(kFlagBeingWritten) && !pRecordManager) ClearFlags(kFlagBeingWritten);
    if (HasFlag(kFlagWriteFailed)) return false;
    const bool beingWritten = HasFlag(kFlagBeingWritten);
    // The bytes of temporary and stream entries stay in their buffers and are not queued from
    // here.
    if (iKind == kKindTemporary || iKind == kKindStream) return beingWritten;
    Lock();
    if (aDataBuffers.IsEmpty() || !aDataBuffers[0]) {
        Unlock();
        return beingWritten;
    }
    DropEmptyFrontBuffers();
    const bool hasData = aDataBuffers[0] && aDataBuffers[0]->GetSize();
    Unlock();
    if (beingWritten) return true;
    if (!hasData) return false;
    // Data waits while there is no writer, or the record is still out.
    QueueFirstBuffer(iReceived);
    return true;
}

// ---------------------------------------------------------------- loading

bool CacheEntry::LoadFile() {
    // While WriteFile reports pending bytes the file on disk is not whole, so loading waits.
    if (!HasFlag(kFlagComplete) || WriteFile()) return false;
    FileManager* manager = FileServices::Manager();
    switch (iKind) {
        case kKindPack: {
            if (HasFlag(kFlagLoaded)) return true;  // registered once
            if (!manager) return false;
            EngineCore::PakFile* pack = TVX_NEW(EngineCore::PakFile, EngineCore::kMemTagDefault);
            if (!pack) return false;
            // The header size is passed along because the pack's own data begins behind the cache
            // header.
            if (!pack->LoadPakFile(sLocalPath, false, nullptr, String(), iHeaderSize)) {
                Log::WarningF(Log::kLoading, "Packfile : %s failed to load from cache", sKey.GetBuffer());
                TVX_DELETE(pack);
                return false;
            }
            Log::MessageF(Log::kLoading, "Packfile : %s loaded from cache", sKey.GetBuffer());
            // A key of "maps.qvk" registers the pack as "maps".
            pack->SetPackName(sKey.EndsBy(".qvk") ? sKey.Left(sKey.GetCharCount() - 4) : sKey);
            pack->SetUsePakSystem(true);
            manager->AddPakFile(pack);
            return true;
        }
        case kKindTemporary:
        case kKindStream:
            return true;
        default:
            break;
    }
    if (!manager) return true;
    // The preload is requested once and later calls only ask whether it is still running. A
    // refused request leaves the flag clear, and the entry then counts as loaded.
    if (!HasFlag(kFlagPreloadRequested)) {
        if (manager->PreloadFile(sLocalPath))
            SetFlags(kFlagPreloadRequested);
        else
            ClearFlags(kFlagPreloadRequested);
    }
    return !(HasFlag(kFlagPreloadRequested) && manager->IsFilePreloading(sLocalPath));
}

// ---------------------------------------------------------------- headers

bool CacheEntry::LoadCacheHTTPHeader(const String& path) {
    if (HasFlag(kFlagNoHeader) || iKind == kKindTemporary) return true;
    uint8_t data[CacheFileHeader::kMaxReadSize];
    const int32_t got = CacheFileHeader::ReadStart(path, data);
    if (got < 0) return false;
    CacheFileHeader::HTTPHeader header;
    const bool read = CacheFileHeader::ReadHTTPHeader(data, uint32_t(got), header);
    // ReadHTTPHeader reports the size as soon as the first ten bytes are readable, so it is kept
    // even when a later check fails.
    if (header.iHeaderSize) iHeaderSize = uint16_t(header.iHeaderSize);
    // A file stored under another key that shares this key's file name is not ours.
    if (header.iFieldCount > CacheFileHeader::kFieldKey) {
        // Field i was read when iFieldCount is above i. The key length takes the same 8-bit cut as
        // in WriteHTTPHeader, so a key of 300 characters is 44 on both sides.
        const uint8_t keyLength = uint8_t(sKey.GetCharCount());
        if (header.aLengths[CacheFileHeader::kFieldKey] != keyLength ||
            std::memcmp(header.aFields[CacheFileHeader::kFieldKey], sKey.GetBuffer(), keyLength) != 0)
            return false;
    }
    if (header.iFieldCount > CacheFileHeader::kFieldLastModified)
        sLastModified = MakeString(header.aFields[CacheFileHeader::kFieldLastModified],
                                   header.aLengths[CacheFileHeader::kFieldLastModified]);
    if (header.iFieldCount > CacheFileHeader::kFieldETag)
        sETag = MakeString(header.aFields[CacheFileHeader::kFieldETag], header.aLengths[CacheFileHeader::kFieldETag]);
    if (!read) return false;

    const int64_t fileSize = CacheFileHeader::GetFileSize(path);
    if (fileSize < int64_t(header.iHeaderSize)) return false;
    sContentLength = MakeString(header.aFields[CacheFileHeader::kFieldContentLength],
                                header.aLengths[CacheFileHeader::kFieldContentLength]);
    const uint64_t announced = CacheFileHeader::ParseDecimal(sContentLength.GetBuffer(), sContentLength.GetCharCount());
    // A 60-byte header in a file of 1060 bytes needs an announced length of 1000; a file cut short
    // fails here. The size test above keeps the subtraction from wrapping.
    if (announced != uint64_t(fileSize) - header.iHeaderSize) return false;
    iDayStamp = int32_t(uint32_t(header.iDayStamp) & 0xFFFFu);
    return true;
}

bool CacheEntry::LoadCacheEngineHeader(const String& path) {
    if (HasFlag(kFlagNoHeader) || iKind == kKindTemporary) return true;
    uint8_t data[CacheFileHeader::kMaxReadSize];
    const int32_t got = CacheFileHeader::ReadStart(path, data);
    iHeaderSize = CacheFileHeader::kEngineHeaderSize;
    // Requiring four bytes also rejects the -1 of a file that could not be opened.
    return got >= 4 && std::memcmp(data, CacheFileHeader::kEngineMagic, 4) == 0;
}

bool CacheEntry::CheckCacheHeader(const String& head) {
    if (HasFlag(kFlagNoHeader) || iKind == kKindTemporary) return true;
    SetFlags(kFlagResponseCompared);
    bool match = true;
    if (!head.IsEmpty()) {
        String value;
        if (FindValidator(head, "Last-Modified", value)) {
            // A validator the response does not send leaves the match as it was. Each one sent
            // replaces the stored value even on a mismatch, ready for the next header.
            match = value == sLastModified;
            sLastModified = std::move(value);
        }
        if (FindValidator(head, "ETag", value)) {
            // An ETag is compared only when one was stored; a first ETag is simply kept.
            if (!sETag.IsEmpty()) match = match && value == sETag;
            sETag = std::move(value);
        }
        if (FindValidator(head, "Content-Length", value)) {
            match = match && value == sContentLength;
            sContentLength = std::move(value);
            if (match) {
                const int64_t fileSize = CacheFileHeader::GetFileSize(sLocalPath);
                const uint64_t announced =
                    CacheFileHeader::ParseDecimal(sContentLength.GetBuffer(), sContentLength.GetCharCount());
                // Equal Content-Length strings say nothing about the disk, so the body size is
                // checked as well. A missing file gives -1 and fails the first half.
                match = fileSize >= int64_t(iHeaderSize) && announced == uint64_t(fileSize) - iHeaderSize;
            }
        }
    }
    // With neither a Last-Modified nor an ETag known, a match needs at least a Content-Length to
    // rest on.
    if (!sLastModified.IsEmpty() || !sETag.IsEmpty()) return match;
    return match && !sContentLength.IsEmpty();
}

}  // namespace ClientCore
}  // namespace Tarvex
