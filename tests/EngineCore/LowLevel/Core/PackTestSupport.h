// Helpers shared by the pack, file manager and file lookup tests and by the
// tests of what opens files by name: temporary folders, whole-file reads and
// writes, a log catcher, RawPack (the pack writer of tests/Support, to feed
// the reader hand-made and hostile packs), and PackedFiles, the file layer as
// the kernel sets it up with packs made by the pack builder.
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
#include "tests/Support/PackWriter.h"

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

// Hand-made and hostile packs come from the one pack writer of the tests and
// benchmarks.
using RawPack = Tarvex::Testing::PackWriter;
using Tarvex::Testing::Deflate;
using Tarvex::Testing::PutLE32;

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
