// PackWriter: pack bytes written from the format's description (see PakFile.h),
// for the tests and benchmarks that feed the reader packs the builder would
// never make: any version, either kind, any header or record field overridden,
// a table cut short, entries sharing their bytes. One writer, so that a change
// of the format is made once for every hand-made pack.
//
// It writes what the format says and checks nothing: an override lands in the
// bytes as given. The key word is the CRC-32 of the plain table (zlib's, not
// the engine's: the reader is checked against an outside sum), plus
// PakFile::kSecondKindConstant for the second kind.
#pragma once

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "EngineCore/LowLevel/Core/PakFile.h"

namespace Tarvex {
namespace Testing {

using PackBytes = std::vector<uint8_t>;

inline void PutLE32(PackBytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}

// A zlib stream of `in`, as the builder writes compressed entries.
inline PackBytes Deflate(const PackBytes& in) {
    uLongf n = compressBound(uLong(in.size()));
    PackBytes out(n);
    compress2(out.data(), &n, in.data(), uLong(in.size()), 9);
    out.resize(n);
    return out;
}

struct PackWriter {
    using Bytes = PackBytes;
    struct Entry {
        std::string name;
        Bytes content;          // the file's bytes
        uint16_t flags = 0;     // PakFile::kFlagStored: stored as is
        Bytes stored;           // filled by Build unless `storedGiven`
        bool storedGiven = false;
        int64_t offsetOverride = -1;
        int64_t storedSizeOverride = -1;
        int64_t sizeOverride = -1;
        int64_t crcOverride = -1;
        int64_t nameLengthOverride = -1;  // the length field only; the name's bytes stay
        int32_t shareWith = -1;  // index of an earlier entry whose data it shares
    };
    uint8_t version = EngineCore::PakFile::kBuildVersion;
    uint32_t labelLength = EngineCore::PakFile::kLabelSize;
    std::string label = "    test";
    bool secondKind = false;
    int64_t keyOverride = -1;
    int64_t countOverride = -1;
    int64_t dataStartOverride = -1;
    uint32_t truncateTableBy = 0;
    std::vector<Entry> entries;
    // Compresses with this (UCL for versions 1 and 2 in the tests that need it).
    std::function<Bytes(const Bytes&)> compress = Deflate;

    Entry& Add(const std::string& name, const Bytes& content, uint16_t flags = 0) {
        Entry e;
        e.name = name;
        e.content = content;
        e.flags = flags;
        entries.push_back(e);
        return entries.back();
    }

    // XORs `n` bytes with the key word's bytes, key byte (phase + i) mod 4 for byte i.
    static void Xor(uint8_t* p, size_t n, uint32_t key, uint32_t phase) {
        for (size_t i = 0; i < n; ++i) p[i] ^= uint8_t(key >> (8 * ((phase + i) % 4)));
    }

    Bytes Build() {
        const std::vector<uint32_t> offsets = StoreEntries();
        Bytes table = PlainTable(offsets);
        table.resize(table.size() - std::min<size_t>(truncateTableBy, table.size()));
        uint32_t key = uint32_t(crc32(0, table.data(), uInt(table.size())));
        if (secondKind) key += EngineCore::PakFile::kSecondKindConstant;
        if (keyOverride >= 0) key = uint32_t(keyOverride);
        Xor(table.data(), table.size(), key, 0);
        const uint32_t dataStart = uint32_t(EngineCore::PakFile::iHeaderSize + table.size());
        Bytes out = Header(key, dataStart);
        out.insert(out.end(), table.begin(), table.end());
        AppendData(out, offsets, key, dataStart);
        return out;
    }

    // Build, written to `path`; false when the file could not be written.
    bool Save(const std::string& path) {
        const Bytes bytes = Build();
        std::FILE* f = std::fopen(path.c_str(), "wb");
        if (!f) return false;
        const bool written = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
        return std::fclose(f) == 0 && written;
    }

private:
    // Fills each entry's stored bytes; returns each entry's data offset.
    std::vector<uint32_t> StoreEntries() {
        std::vector<uint32_t> offsets(entries.size());
        uint32_t running = 0;
        for (size_t i = 0; i < entries.size(); ++i) {
            Entry& e = entries[i];
            const bool stored = e.flags & EngineCore::PakFile::kFlagStored;
            if (!e.storedGiven) e.stored = stored ? e.content : compress(e.content);
            if (e.shareWith >= 0) {
                offsets[i] = offsets[size_t(e.shareWith)];
                e.stored = entries[size_t(e.shareWith)].stored;
            } else {
                offsets[i] = running;
                running += uint32_t(e.stored.size());
            }
        }
        return offsets;
    }

    Bytes PlainTable(const std::vector<uint32_t>& offsets) const {
        Bytes table;
        for (size_t i = 0; i < entries.size(); ++i) {
            const Entry& e = entries[i];
            PutLE32(table, e.nameLengthOverride >= 0 ? uint32_t(e.nameLengthOverride) : uint32_t(e.name.size()));
            table.insert(table.end(), e.name.begin(), e.name.end());
            PutLE32(table, e.offsetOverride >= 0 ? uint32_t(e.offsetOverride) : offsets[i]);
            PutLE32(table, e.storedSizeOverride >= 0 ? uint32_t(e.storedSizeOverride) : uint32_t(e.stored.size()));
            PutLE32(table, e.sizeOverride >= 0 ? uint32_t(e.sizeOverride) : uint32_t(e.content.size()));
            PutLE32(table, e.crcOverride >= 0 ? uint32_t(e.crcOverride)
                                              : uint32_t(crc32(0, e.stored.data(), uInt(e.stored.size()))));
            table.push_back(uint8_t(e.flags));
            table.push_back(uint8_t(e.flags >> 8));
        }
        return table;
    }

    Bytes Header(uint32_t key, uint32_t dataStart) const {
        Bytes out;
        out.push_back(version);
        PutLE32(out, labelLength);
        std::string l = label;
        l.resize(EngineCore::PakFile::kLabelSize, ' ');
        out.insert(out.end(), l.begin(), l.end());
        PutLE32(out, key);
        PutLE32(out, countOverride >= 0 ? uint32_t(countOverride) : uint32_t(entries.size()));
        PutLE32(out, dataStartOverride >= 0 ? uint32_t(dataStartOverride) : dataStart);
        return out;
    }

    // Stored entries scrambled in their first 4096 bytes, compressed ones
    // whole (from the phase of their place after the table up to version 3).
    void AppendData(Bytes& out, const std::vector<uint32_t>& offsets, uint32_t key, uint32_t dataStart) const {
        constexpr uint32_t kHeader = EngineCore::PakFile::iHeaderSize;
        for (size_t i = 0; i < entries.size(); ++i) {
            const Entry& e = entries[i];
            if (e.shareWith >= 0) continue;
            Bytes s = e.stored;
            if (e.flags & EngineCore::PakFile::kFlagStored)
                Xor(s.data(), std::min<size_t>(EngineCore::PakFile::kScrambledPrefix, s.size()), key, 0);
            else
                Xor(s.data(), s.size(), key, version <= 3 ? (dataStart - kHeader + offsets[i]) % 4 : 0);
            out.insert(out.end(), s.begin(), s.end());
        }
    }
};

}  // namespace Testing
}  // namespace Tarvex
