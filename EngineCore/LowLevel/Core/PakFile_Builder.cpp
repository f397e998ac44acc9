// PakFile: the builder (AddFile, BuildPakFile). The reader is in PakFile.cpp.
//
// Entries are written in table order (ascending CRC of the name). Each file is
// read once, compressed (or kept as is when stored) and parked, masked, in one
// temporary file without a name (so that a killed build leaves nothing in the
// temporary folder), because the data can only be scrambled once the table,
// and so the key word, is complete. The pack is written to a temporary name
// beside the target ("<target>.<pid>.<random>.part", locked by the build until
// it is renamed over the target at the end; see FileSync); a build removes
// the part files of that target whose lock nobody holds.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "EngineCore/LowLevel/Core/Compressor.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Core/FileSync.h"
#include "EngineCore/LowLevel/Core/FileServices.h"
#include "EngineCore/LowLevel/Core/FileUtils.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/PakFile.h"
#include "EngineCore/LowLevel/Core/PrintableText.h"

namespace Tarvex {
namespace EngineCore {

namespace {

// Masks the parked data so that the temporary files do not hold it in plain form.
constexpr uint8_t kParkMask[4] = {0x3C, 0x5A, 0xA5, 0xC3};

void Mask(Buffer& data) { data.ApplyKey(4, kParkMask, 0, data.GetSize(), 0); }

void PutLE32(Buffer& b, uint32_t v) {
    const uint8_t bytes[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    b.AddData(4, bytes);
}

// The parked data: one file without a name, each entry's bytes at their
// offset. Made nameless in the temporary folder where the file system can,
// else named and unlinked at once; the system frees it with the descriptor.
class ParkingFile {
public:
    ~ParkingFile() {
        if (iFile >= 0) ::close(iFile);
    }

    bool Create(uint32_t count) {
        const char* base = std::getenv("TMPDIR");
        const String folder = (base && *base) ? base : "/tmp";
        iFile = ::open(folder.GetBuffer(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (iFile < 0) {
            String path = folder + "/tvqpack-XXXXXX";
            iFile = ::mkostemp(const_cast<char*>(path.GetBuffer()), O_CLOEXEC);
            if (iFile >= 0) ::unlink(path.GetBuffer());
        }
        if (iFile < 0 || (count && (aOffsets.AddEmpty(count, true) == Array<uint64_t>::kInvalidIndex ||
                                    aSizes.AddEmpty(count, true) == Array<uint32_t>::kInvalidIndex))) {
            Log::ErrorF(Log::kImportExport, "Could not create a temporary file in '%s'",
                        PrintableText::Escape(folder).GetBuffer());
            return false;
        }
        return true;
    }
    bool Park(uint32_t index, Buffer& data) {
        Mask(data);
        const bool ok = Transfer(true, data.GetData(), data.GetSize(), iEnd);
        Mask(data);
        if (!ok) {
            Log::Error(Log::kImportExport, "Could not write the temporary file");
            return false;
        }
        aOffsets[index] = iEnd;
        aSizes[index] = data.GetSize();
        iEnd += data.GetSize();
        return true;
    }
    bool Fetch(uint32_t index, Buffer& data) const {
        const uint32_t size = aSizes[index];
        if (!data.Reserve(size) || !data.SetDataSize(size) ||
            !Transfer(false, data.GetData(), size, aOffsets[index]))
            return false;
        Mask(data);
        return true;
    }

private:
    // Writes or reads `size` bytes at `offset`, whole.
    bool Transfer(bool write, uint8_t* bytes, uint32_t size, uint64_t offset) const {
        while (size) {
            const ssize_t n =
                write ? ::pwrite(iFile, bytes, size, off_t(offset)) : ::pread(iFile, bytes, size, off_t(offset));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            bytes += n;
            size -= uint32_t(n);
            offset += uint64_t(n);
        }
        return true;
    }

    int iFile = -1;
    uint64_t iEnd = 0;
    Array<uint64_t> aOffsets;  // by entry index
    Array<uint32_t> aSizes;
};

// Whether `rest`, what follows a target's name and its dot, ends a part
// file's name: "<digits>.part" (as older builds named them) or
// "<digits>.<digits>.part".
bool IsPartEnding(const char* rest) {
    for (int run = 0; run < 2; ++run) {
        const char* digits = rest;
        while (*rest >= '0' && *rest <= '9') ++rest;
        if (rest == digits) return false;
        if (std::strcmp(rest, ".part") == 0) return true;
        if (*rest++ != '.') return false;
    }
    return false;
}

// Removes the part files of `outputPath` beside it whose lock nobody holds:
// what builds killed before their rename left.
void RemoveStaleParts(const String& outputPath) {
    const char* path = outputPath.GetBuffer();
    const char* slash = std::strrchr(path, '/');
    const String folder = !slash ? String(".") : slash == path ? String("/") : outputPath.Left(uint32_t(slash - path));
    const char* name = slash ? slash + 1 : path;
    const size_t length = std::strlen(name);
    DIR* dir = ::opendir(folder.GetBuffer());
    if (!dir || !length) {
        if (dir) ::closedir(dir);
        return;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const char* e = entry->d_name;
        if (std::strncmp(e, name, length) == 0 && e[length] == '.' && IsPartEnding(e + length + 1))
            FileSync::RemoveIfLeftover(e, ::dirfd(dir));
    }
    ::closedir(dir);
}

}  // namespace

bool PakFile::AddFile(const String& path, bool stored) {
    uint32_t length;
    const char* relative = RelativeName(path, length);
    String name;
    name.AddData(length, relative);
    if (name.GetCharCount() != length || std::strlen(name.GetBuffer()) != length ||
        !FileUtils::IsSafeRelativePath(name)) {
        Log::WarningF(Log::kImportExport, "Cannot add '%s' to a package: not a path inside the work folder",
                      PrintableText::Escape(path).GetBuffer());
        return false;
    }
    if (FindEntry(name.GetBuffer(), length)) return true;
    // The entry's name is a view of the listed String, whose block stays put
    // while the list grows.
    PakFileEntry e;
    e.sName.pText = name.GetBuffer();
    e.sName.iLength = length;
    e.iFlags = stored ? kFlagStored : 0;
    const uint32_t index = aEntries.Add(std::move(e));
    if (index == Array<PakFileEntry>::kInvalidIndex) return false;
    if (aListedNames.Add(std::move(name)) == Array<String>::kInvalidIndex) {
        aEntries.RemoveAt(index);
        return false;
    }
    // Keep the index sorted as each name arrives.
    const KeyIndex key{Crc32::Compute(length, aEntries[index].sName.GetBuffer()), index};
    const PakFileEntry* entries = aEntries.GetItems();
    const KeyIndex* at = std::lower_bound(aKeys.begin(), aKeys.end(), key, [&](const KeyIndex& a, const KeyIndex& b) {
        if (a.radix != b.radix) return a.radix < b.radix;
        return std::strcmp(entries[a.entry].sName.GetBuffer(), entries[b.entry].sName.GetBuffer()) < 0;
    });
    if (!aKeys.InsertAt(uint32_t(at - aKeys.begin()), key)) {
        aEntries.RemoveAt(index);
        aListedNames.RemoveAt(aListedNames.GetCount() - 1);
        return false;
    }
    return true;
}

bool PakFile::BuildPakFile(const String& label, const String& outputFolder, bool secondKind) {
    // The label names the file as the header holds it: without leading spaces.
    String trimmed = label;
    trimmed.TrimLeft(" ");
    String fileName = sFileName;
    if (!trimmed.IsEmpty()) {
        fileName += "-";
        fileName += trimmed;
    }
    fileName += secondKind ? ".qve" : ".qvk";
    String path = outputFolder.IsEmpty() ? FileServices::WorkPath() : outputFolder;
    if (!path.IsEmpty() && path.GetBuffer()[path.GetCharCount() - 1] != '/') path += "/";
    path += fileName;
    return BuildPakFileTo(path, label, secondKind);
}

bool PakFile::BuildPakFileTo(const String& outputPath, const String& label, bool secondKind) {
    const String shownOutput = PrintableText::Escape(outputPath);
    SetUsePakSystem(false);
    sLabel = label;
    sLabel.TrimLeft(" ");
    const uint32_t count = aEntries.GetCount();
    SetProgressTitle(String("Building packfile"));
    iEntryTotal = count;
    iBytesWritten = 0;
    SetProgressTotal(count);

    RemoveStaleParts(outputPath);
    ParkingFile parking;
    if (!parking.Create(count)) return false;

    // Table order: the index is sorted by name CRC.
    Array<uint32_t> order;
    for (const KeyIndex& k : aKeys)
        if (order.Add(k.entry) == Array<uint32_t>::kInvalidIndex) return false;
    // Each entry's CRC-32 of its file's bytes, by entry.
    Array<uint32_t> contentChecksums;
    if (count && contentChecksums.AddEmpty(count, true) == Array<uint32_t>::kInvalidIndex) return false;
    const String& work = FileServices::WorkPath();
    uint64_t dataSize = 0;
    Buffer content;
    Buffer packed;
    Buffer earlier;
    Buffer decoded;
    for (uint32_t position = 0; position < count; ++position) {
        if (IsProgressStopped()) return false;
        PakFileEntry& e = aEntries[order[position]];
        SetProgressCurrent(position);
        const String name = e.sName.ToString();
        SetProgressItem(name);

        const String source = work + name;
        if (!FileUtils::FileExists(source) || !content.LoadFromFile(source.GetBuffer(), 0, 0)) {
            Log::ErrorF(Log::kImportExport, "Could not read file '%s' for the package",
                          PrintableText::Escape(source).GetBuffer());
            return false;
        }
        uint32_t sourceSize = 0;
        if (!FileUtils::GetFileSize(source, sourceSize) || sourceSize != content.GetSize()) {
            Log::ErrorF(Log::kImportExport, "Could not read file '%s' whole for the package",
                          PrintableText::Escape(source).GetBuffer());
            return false;
        }
        e.iUncompressedSize = content.GetSize();
        const uint32_t contentChecksum = Crc32::Compute(content.GetSize(), content.GetData());
        contentChecksums[order[position]] = contentChecksum;
        // A file too large for the reader to inflate is stored as it is.
        if (e.iUncompressedSize > kMaxUncompressedSize) e.iFlags |= kFlagStored;

        // Merge only with an earlier entry of the same kind whose bytes are equal.
        const PakFileEntry* twin = nullptr;
        for (uint32_t k = 0; k < position && !twin; ++k) {
            const PakFileEntry& c = aEntries[order[k]];
            if ((c.iFlags & kFlagMerged) || contentChecksums[order[k]] != contentChecksum ||
                c.iUncompressedSize != e.iUncompressedSize || (c.iFlags & kFlagStored) != (e.iFlags & kFlagStored))
                continue;
            if (!parking.Fetch(order[k], earlier)) continue;
            const Buffer* bytes = &earlier;
            if (!(c.iFlags & kFlagStored)) {
                uint32_t produced = c.iUncompressedSize + 1;
                if (!decoded.Reserve(produced) ||
                    !Compressor::DecompressZLIB(earlier.GetData(), earlier.GetSize(), decoded.GetData(), &produced))
                    continue;
                decoded.SetDataSize(produced);
                bytes = &decoded;
            }
            // Two empty files hold no block to compare (their data may be null).
            if (bytes->GetSize() == content.GetSize() &&
                (content.GetSize() == 0 || std::memcmp(bytes->GetData(), content.GetData(), content.GetSize()) == 0))
                twin = &c;
        }
        if (twin) {
            e.iFlags = uint16_t(kFlagMerged | (twin->iFlags & kFlagStored));
            e.iDataOffset = twin->iDataOffset;
            e.iStoredSize = twin->iStoredSize;
            e.iChecksum = twin->iChecksum;
            Log::MessageF(Log::kImportExport, "Merge file in package: '%s' ", PrintableText::Escape(name).GetBuffer());
            continue;
        }

        Buffer* data = &content;
        if (e.iFlags & kFlagStored) {
            e.iChecksum = contentChecksum;
            e.iStoredSize = e.iUncompressedSize;
        } else {
            uint32_t room = Compressor::CompressBoundZLIB(content.GetSize());
            if (room == 0 || !packed.Reserve(room) ||
                !Compressor::CompressZLIB(content.GetData(), content.GetSize(), packed.GetData(), &room)) {
                Log::ErrorF(Log::kImportExport, "Could not compress file '%s'",
                            PrintableText::Escape(name).GetBuffer());
                return false;
            }
            packed.SetDataSize(room);
            e.iChecksum = Crc32::Compute(room, packed.GetData());
            e.iStoredSize = room;
            data = &packed;
        }
        if (dataSize + e.iStoredSize > 0xFFFFFFFFull) {
            Log::ErrorF(Log::kImportExport, "The package would pass 4 GiB of data at '%s'",
                          PrintableText::Escape(name).GetBuffer());
            return false;
        }
        e.iDataOffset = uint32_t(dataSize);
        if (!parking.Park(order[position], *data)) return false;
        Log::MessageF(Log::kImportExport, "Add file to package: '%s' (%.3f Ko)",
                      PrintableText::Escape(name).GetBuffer(),
                      double(e.iStoredSize) / 1024.0);
        dataSize += e.iStoredSize;
    }

    // Header and table.
    Buffer table;
    // Its exact size first: a buffer grows to the exact size, and thousands of
    // entries would otherwise copy the table once per field.
    uint64_t tableSize = 0;
    for (uint32_t position = 0; position < count; ++position)
        tableSize += 4 + uint64_t(aEntries[order[position]].sName.GetCharCount()) + 16 + 2;
    if (tableSize <= 0xFFFFFFFFull) table.Reserve(uint32_t(tableSize));
    for (uint32_t position = 0; position < count; ++position) {
        const PakFileEntry& e = aEntries[order[position]];
        PutLE32(table, e.sName.GetCharCount());
        table.AddData(e.sName.GetCharCount(), e.sName.GetBuffer());
        PutLE32(table, e.iDataOffset);
        PutLE32(table, e.iStoredSize);
        PutLE32(table, e.iUncompressedSize);
        PutLE32(table, e.iChecksum);
        const uint8_t flags[2] = {uint8_t(e.iFlags), uint8_t(e.iFlags >> 8)};
        table.AddData(2, flags);
    }
    if (uint64_t(table.GetSize()) + iHeaderSize > 0xFFFFFFFFull) {
        Log::Error(Log::kImportExport, "The package table does not fit in 4 GiB");
        return false;
    }
    iKey = Crc32::Compute(table.GetSize(), table.GetData()) + (secondKind ? kSecondKindConstant : 0u);
    iVersion = kBuildVersion;
    iStartOffset = 0;
    iDataBase = uint64_t(table.GetSize()) + iHeaderSize;
    Scramble(table.GetData(), table.GetSize(), iKey, 0);
    char label8[kLabelSize + 1];
    std::snprintf(label8, sizeof label8, "%*.*s", int(kLabelSize), int(kLabelSize), sLabel.GetBuffer());
    Buffer head;
    const uint8_t version = kBuildVersion;
    head.AddData(1, &version);
    PutLE32(head, kLabelSize);
    head.AddData(kLabelSize, label8);
    PutLE32(head, iKey);
    PutLE32(head, count);
    PutLE32(head, uint32_t(iDataBase));

    // The pack goes to a temporary name beside the target, renamed at the end;
    // a second descriptor keeps the part file's lock until then.
    String temporary;
    const int fd = FileSync::CreateTemporary(outputPath, ".part", temporary);
    const int lock = fd >= 0 ? ::dup(fd) : -1;
    std::FILE* out = lock >= 0 ? ::fdopen(fd, "wb") : nullptr;
    if (!out) {
        if (fd >= 0) {
            ::close(fd);
            ::unlink(temporary.GetBuffer());
        }
        if (lock >= 0) ::close(lock);
        Log::ErrorF(Log::kImportExport, "Could not create package '%s'", shownOutput.GetBuffer());
        return false;
    }
    struct LockHolder {
        int fd;
        ~LockHolder() { ::close(fd); }
    } holder{lock};
    auto fail = [&](const char* why) {
        std::fclose(out);
        ::unlink(temporary.GetBuffer());
        if (why) Log::ErrorF(Log::kImportExport, "Could not write package '%s': %s", shownOutput.GetBuffer(), why);
        return false;
    };
    if (std::fwrite(head.GetData(), 1, head.GetSize(), out) != head.GetSize() ||
        (table.GetSize() && std::fwrite(table.GetData(), 1, table.GetSize(), out) != table.GetSize()))
        return fail("write error");
    iBytesWritten = head.GetSize() + uint64_t(table.GetSize());
    for (uint32_t position = 0; position < count; ++position) {
        if (IsProgressStopped()) return fail(nullptr);
        const PakFileEntry& e = aEntries[order[position]];
        if (e.iFlags & kFlagMerged) continue;
        if (!parking.Fetch(order[position], packed) || packed.GetSize() != e.iStoredSize)
            return fail("a temporary file was lost");
        const uint32_t scrambled = (e.iFlags & kFlagStored) ? std::min(e.iStoredSize, kScrambledPrefix) : e.iStoredSize;
        Scramble(packed.GetData(), scrambled, iKey, 0);
        if (packed.GetSize() && std::fwrite(packed.GetData(), 1, packed.GetSize(), out) != packed.GetSize())
            return fail("write error");
        iBytesWritten += packed.GetSize();
    }
    // The pack's bytes reach the disk before the rename, the folder's entry
    // after it: a power loss leaves the old pack or the new one, never an empty one.
    const bool synced = std::fflush(out) == 0 && FileSync::Sync(fileno(out));
    if (std::fclose(out) != 0 || !synced) {
        ::unlink(temporary.GetBuffer());
        Log::ErrorF(Log::kImportExport, "Could not write package '%s': write error", shownOutput.GetBuffer());
        return false;
    }
    if (std::rename(temporary.GetBuffer(), outputPath.GetBuffer()) != 0) {
        ::unlink(temporary.GetBuffer());
        Log::ErrorF(Log::kImportExport, "Could not create package '%s'", shownOutput.GetBuffer());
        return false;
    }
    FileSync::SyncFolderOf(outputPath.GetBuffer());
    Log::MessageF(Log::kImportExport, "QVK file generated : %d Ko", int(dataSize / 1024));
    return true;
}

}  // namespace EngineCore
}  // namespace Tarvex
