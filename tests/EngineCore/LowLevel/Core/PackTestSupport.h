// Helpers shared by the pack, file manager and file lookup tests and by the
// tests of what opens files by name: temporary folders, whole-file reads and
// writes, a log catcher, RawPack, a writer of pack bytes made from the format's
// description (any version, any field overridden) to feed the reader hand-made
// and hostile packs, and PackedFiles, the file layer as the kernel sets it up
// with packs made by the pack builder.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "EngineCore/LowLevel/Core/FileManager.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/PakFile.h"
#include "EngineCore/LowLevel/Core/StandaloneFileServices.h"

namespace PackTest {

using Bytes = std::vector<uint8_t>;

inline Bytes TextBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Bytes that do not compress (a fixed xorshift sequence).
inline Bytes Noise(size_t n, uint32_t seed = 0x1234567u) {
    Bytes b(n);
    uint32_t x = seed | 1u;
    for (size_t i = 0; i < n; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b[i] = uint8_t(x);
    }
    return b;
}

// A folder made with mkdtemp and removed with everything in it.
class TempFolder {
public:
    TempFolder() {
        const char* base = std::getenv("TMPDIR");
        std::string t = std::string(base && *base ? base : "/tmp") + "/tvxtest-XXXXXX";
        std::vector<char> buf(t.begin(), t.end());
        buf.push_back('\0');
        if (mkdtemp(buf.data())) path = buf.data();
    }
    ~TempFolder() {
        if (!path.empty()) std::system(("rm -rf '" + path + "'").c_str());
    }
    const std::string& Path() const { return path; }
    std::string operator/(const std::string& name) const { return path + "/" + name; }

private:
    std::string path;
};

inline void MakeFolders(const std::string& file) {
    for (size_t i = 1; i < file.size(); ++i)
        if (file[i] == '/') mkdir(file.substr(0, i).c_str(), 0777);
}

inline void WriteBytes(const std::string& path, const Bytes& bytes) {
    MakeFolders(path);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(f) << path;
    if (!bytes.empty()) {
        ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    }
    std::fclose(f);
}

inline Bytes ReadBytes(const std::string& path) {
    Bytes b;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return b;
    uint8_t chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) b.insert(b.end(), chunk, chunk + n);
    std::fclose(f);
    return b;
}

inline Bytes Content(const Tarvex::EngineCore::Buffer& b) {
    return Bytes(b.GetData(), b.GetData() + b.GetSize());
}

// Collects the warnings and errors logged while it lives.
class LogCatcher {
public:
    LogCatcher() {
        Lines().clear();
        Tarvex::EngineCore::Log::SetWarningCallback(&Catch);
        Tarvex::EngineCore::Log::SetErrorCallback(&Catch);
    }
    ~LogCatcher() {
        Tarvex::EngineCore::Log::SetWarningCallback(nullptr);
        Tarvex::EngineCore::Log::SetErrorCallback(nullptr);
    }
    static std::vector<std::string>& Lines() {
        static std::vector<std::string> lines;
        return lines;
    }
    bool Saw(const std::string& part) const {
        for (const std::string& l : Lines())
            if (l.find(part) != std::string::npos) return true;
        return false;
    }

private:
    static void Catch(int32_t, const char* text) { Lines().push_back(text); }
};

inline void PutLE32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}

inline Bytes Deflate(const Bytes& in) {
    uLongf n = compressBound(uLong(in.size()));
    Bytes out(n);
    compress2(out.data(), &n, in.data(), uLong(in.size()), 9);
    out.resize(n);
    return out;
}

// Writes pack bytes from the format's description.
struct RawPack {
    struct Entry {
        std::string name;
        Bytes content;          // the file's bytes
        uint16_t flags = 0;     // 2: stored as is
        Bytes stored;           // filled by Build unless `storedGiven`
        bool storedGiven = false;
        int64_t offsetOverride = -1;
        int64_t storedSizeOverride = -1;
        int64_t sizeOverride = -1;
        int64_t crcOverride = -1;
        int64_t nameLengthOverride = -1;  // the length field only; the name's bytes stay
        int32_t shareWith = -1;  // index of an earlier entry whose data it shares
    };
    uint8_t version = 5;
    uint32_t labelLength = 8;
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

    static void Xor(uint8_t* p, size_t n, uint32_t key, uint32_t phase) {
        for (size_t i = 0; i < n; ++i) p[i] ^= uint8_t(key >> (8 * ((phase + i) % 4)));
    }

    Bytes Build() {
        std::vector<uint32_t> offsets(entries.size());
        uint32_t running = 0;
        for (size_t i = 0; i < entries.size(); ++i) {
            Entry& e = entries[i];
            if (!e.storedGiven) e.stored = (e.flags & 2) ? e.content : compress(e.content);
            if (e.shareWith >= 0) {
                offsets[i] = offsets[size_t(e.shareWith)];
                e.stored = entries[size_t(e.shareWith)].stored;
            } else {
                offsets[i] = running;
                running += uint32_t(e.stored.size());
            }
        }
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
        table.resize(table.size() - std::min<size_t>(truncateTableBy, table.size()));
        uint32_t key = uint32_t(crc32(0, table.data(), uInt(table.size())));
        if (secondKind) key += Tarvex::EngineCore::PakFile::kSecondKindConstant;
        if (keyOverride >= 0) key = uint32_t(keyOverride);
        Xor(table.data(), table.size(), key, 0);
        const uint32_t dataStart = uint32_t(25 + table.size());
        Bytes out;
        out.push_back(version);
        PutLE32(out, labelLength);
        std::string l = label;
        l.resize(8, ' ');
        out.insert(out.end(), l.begin(), l.end());
        PutLE32(out, key);
        PutLE32(out, countOverride >= 0 ? uint32_t(countOverride) : uint32_t(entries.size()));
        PutLE32(out, dataStartOverride >= 0 ? uint32_t(dataStartOverride) : dataStart);
        out.insert(out.end(), table.begin(), table.end());
        for (size_t i = 0; i < entries.size(); ++i) {
            const Entry& e = entries[i];
            if (e.shareWith >= 0) continue;
            Bytes s = e.stored;
            if (e.flags & 2)
                Xor(s.data(), std::min<size_t>(4096, s.size()), key, 0);
            else
                Xor(s.data(), s.size(), key, version <= 3 ? (dataStart - 25 + offsets[i]) % 4 : 0);
            out.insert(out.end(), s.begin(), s.end());
        }
        return out;
    }
};

// The file layer as the kernel sets it up: a work path in a temporary folder, a
// run mode and a file manager, with packs that the pack builder makes from given
// files. The loose copies are removed once packed, so only the pack serves them.
class PackedFiles {
public:
    explicit PackedFiles(uint32_t mode) {
        work = tmp / "work/";
        mkdir(work.c_str(), 0777);
        services.SetWorkPath(Tarvex::EngineCore::String(work.c_str()));
        services.SetMode(mode);
        services.SetFileManager(&manager);
    }
    ~PackedFiles() {
        manager.RemoveAllPakFile(true);
        services.SetFileManager(nullptr);
    }
    // Packs the files (names relative to the work path) and registers the pack.
    bool AddPack(const std::vector<std::pair<std::string, Bytes>>& files) {
        using namespace Tarvex::EngineCore;
        PakFile builder;
        for (const auto& f : files) {
            WriteBytes(work + f.first, f.second);
            if (!builder.AddFile(String((work + f.first).c_str()), false)) return false;
        }
        const std::string out = tmp / ("pack" + std::to_string(packs++) + ".qvk");
        if (!builder.BuildPakFileTo(String(out.c_str()), String(""), false)) return false;
        for (const auto& f : files) std::remove((work + f.first).c_str());
        PakFile* pack = TVX_NEW(PakFile, kMemTagDefault);
        if (!pack->LoadPakFile(String(out.c_str()), false)) {
            TVX_DELETE(pack);
            return false;
        }
        pack->SetUsePakSystem(true);
        manager.AddPakFile(pack);
        return true;
    }

    TempFolder tmp;
    std::string work;  // ends with "/"
    Tarvex::EngineCore::FileManager manager;
    Tarvex::EngineCore::StandaloneFileServices services;

private:
    int packs = 0;
};

}  // namespace PackTest
