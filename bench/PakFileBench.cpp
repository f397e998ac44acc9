// Reading every entry of a pack of about 100 MB of compressed entries, beside zlib's
// uncompress of the same compressed bytes held in memory: the reader's own costs
// (positional read, descrambling, CRC check) should stay small next to inflating.
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/PakFile.h"
#include "EngineCore/LowLevel/Core/StandaloneFileServices.h"

using namespace Tarvex::EngineCore;

namespace {

constexpr uint32_t kEntryCount = 128;
constexpr uint32_t kEntrySize = 3 * 1024 * 1024;  // about 1 MB once compressed

// Text-like bytes: words drawn from a small vocabulary, compressing about 3 to 1.
std::vector<uint8_t> Words(uint32_t size, uint32_t seed) {
    static const char* const kWords[] = {"mesh ",  "texture ", "scene ", "object ", "0.125 ", "-3.5 ",
                                         "light ", "camera ",  "{ ",     "} ",      "node ",  "=1\n",
                                         "sound ", "path ",    "x ",     "y "};
    std::vector<uint8_t> out;
    out.reserve(size);
    uint32_t x = seed | 1u;
    while (out.size() < size) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        if ((x & 15) == 0) {
            // Some noise, so that the data is not all dictionary.
            for (int i = 0; i < 6 && out.size() < size; ++i) out.push_back(uint8_t(x >> (i * 4)));
            continue;
        }
        for (const char* w = kWords[(x >> 8) & 15]; *w && out.size() < size; ++w) out.push_back(uint8_t(*w));
    }
    return out;
}

struct PackFixture {
    std::string folder;
    std::string packPath;
    StandaloneFileServices services{false};
    PakFile pack;
    std::vector<std::vector<uint8_t>> compressed;  // each entry's zlib stream, plain
    std::vector<uint32_t> sizes;
    uint64_t totalSize = 0;
    uint64_t packedSize = 0;
    bool ready = false;

    PackFixture() {
        Log::Init();
        const char* base = std::getenv("TMPDIR");
        std::string t = std::string(base && *base ? base : "/tmp") + "/tvxbench-XXXXXX";
        if (!mkdtemp(&t[0])) return;
        folder = t;
        services.SetWorkPath(String((folder + "/src/").c_str()));
        FileServices::Install(&services);
        std::system(("mkdir -p '" + folder + "/src'").c_str());
        PakFile builder;
        for (uint32_t i = 0; i < kEntryCount; ++i) {
            const std::string name = folder + "/src/entry" + std::to_string(i) + ".bin";
            const std::vector<uint8_t> bytes = Words(kEntrySize, i + 1);
            std::FILE* f = std::fopen(name.c_str(), "wb");
            if (!f) return;
            std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
            builder.AddFile(String(name.c_str()), false);
        }
        packPath = folder + "/bench.qvk";
        if (!builder.BuildPakFileTo(String(packPath.c_str()), String(), false)) return;
        std::system(("rm -rf '" + folder + "/src'").c_str());
        if (!pack.LoadPakFile(String(packPath.c_str()), false)) return;
        pack.SetUsePakSystem(true);

        // The same compressed streams, descrambled, for the baseline.
        std::FILE* f = std::fopen(packPath.c_str(), "rb");
        if (!f) return;
        const uint32_t key = pack.GetKey();
        for (uint32_t i = 0; i < pack.GetEntryCount(); ++i) {
            const PakFile::PakFileEntry& e = pack.GetEntryAt(i);
            std::vector<uint8_t> blob(e.iStoredSize);
            std::fseek(f, long(pack.GetDataBase() + e.iDataOffset), SEEK_SET);
            if (std::fread(blob.data(), 1, blob.size(), f) != blob.size()) return;
            for (size_t k = 0; k < blob.size(); ++k) blob[k] ^= uint8_t(key >> (8 * (k & 3)));
            compressed.push_back(blob);
            sizes.push_back(e.iUncompressedSize);
            totalSize += e.iUncompressedSize;
            packedSize += e.iStoredSize;
        }
        std::fclose(f);
        ready = true;
    }
    ~PackFixture() {
        pack.Close();
        FileServices::Install(nullptr);
        if (!folder.empty()) std::system(("rm -rf '" + folder + "'").c_str());
    }
};

PackFixture& Fixture() {
    static PackFixture fixture;
    return fixture;
}

void BM_PackReadEveryEntry(benchmark::State& state) {
    PackFixture& fx = Fixture();
    if (!fx.ready) {
        state.SkipWithError("could not build the pack");
        return;
    }
    Buffer out;
    for (auto _ : state) {
        for (uint32_t i = 0; i < fx.pack.GetEntryCount(); ++i) {
            String name = fx.pack.GetEntryAt(i).sName;
            uint32_t size = 0;
            if (!fx.pack.OpenFile(name, &out, &size, 0, 0)) state.SkipWithError("read failed");
            benchmark::DoNotOptimize(out.GetData());
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fx.totalSize));
    state.counters["packMB"] = double(fx.packedSize) / 1e6;
}
BENCHMARK(BM_PackReadEveryEntry)->Unit(benchmark::kMillisecond)->MinTime(3.0);

void BM_ZlibUncompressSameData(benchmark::State& state) {
    PackFixture& fx = Fixture();
    if (!fx.ready) {
        state.SkipWithError("could not build the pack");
        return;
    }
    std::vector<uint8_t> out(kEntrySize + 1);
    for (auto _ : state) {
        for (size_t i = 0; i < fx.compressed.size(); ++i) {
            uLongf n = uLongf(out.size());
            if (uncompress(out.data(), &n, fx.compressed[i].data(), uLong(fx.compressed[i].size())) != Z_OK)
                state.SkipWithError("uncompress failed");
            benchmark::DoNotOptimize(out.data());
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fx.totalSize));
}
BENCHMARK(BM_ZlibUncompressSameData)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace
