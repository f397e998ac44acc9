// Reading every entry of a pack, beside zlib's uncompress of the same compressed
// bytes held in memory: the reader's own costs (copy from the mapped pack,
// descrambling, CRC check, lookups) should stay small next to inflating. Both
// sides inflate the same streams into one output buffer each, reused. Three packs: 128 large
// text-like entries; about 3,300 mixed files (text, image-like, random bytes);
// 10,000 entries of 2 KB.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/PakFile.h"
#include "EngineCore/LowLevel/Core/StandaloneFileServices.h"
#include "bench/BenchRatios.h"
#include "bench/BenchTempFolder.h"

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

// Image-like bytes: smooth rows of R,G,B with a little noise.
std::vector<uint8_t> ImageLike(uint32_t size, uint32_t seed) {
    std::vector<uint8_t> out(size);
    uint32_t x = seed | 1u;
    for (uint32_t i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        const uint32_t pixel = i / 3, column = pixel % 256, row = pixel / 256;
        out[i] = uint8_t((i % 3 == 0 ? column : i % 3 == 1 ? row * 3 : column + row) + (x & 7));
    }
    return out;
}

std::vector<uint8_t> Random(uint32_t size, uint32_t seed) {
    std::vector<uint8_t> out(size);
    uint32_t x = seed | 1u;
    for (uint32_t i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        out[i] = uint8_t(x >> 11);
    }
    return out;
}

enum class PackKind { kLargeText, kMixed, kSmall };

// The files of each pack, by index.
std::vector<uint8_t> FileOf(PackKind kind, uint32_t i) {
    switch (kind) {
        case PackKind::kLargeText:
            return Words(kEntrySize, i + 1);
        case PackKind::kSmall:
            return Words(2048, i + 1);
        case PackKind::kMixed: {
            // Sizes from 1 KB to about 100 KB, skewed small; two fifths text, two
            // fifths image-like, one fifth random (stored by zlib as is).
            uint32_t x = (i + 1) * 2654435761u;
            x ^= x >> 15;
            const uint32_t size = 1024u + (x % 1000u) * (x % 1000u) / 13u;
            switch (i % 5) {
                case 0:
                case 1: return Words(size, i + 1);
                case 2:
                case 3: return ImageLike(size, i + 1);
                default: return Random(size, i + 1);
            }
        }
    }
    return {};
}

uint32_t FileCount(PackKind kind) {
    return kind == PackKind::kLargeText ? kEntryCount : kind == PackKind::kMixed ? 3289u : 10000u;
}

// A pack written to a scratch folder, built once per process on first use
// (building it is the slow part) and removed at exit. It holds no memory.
struct PackOnDisk {
    TarvexBench::BenchTempFolder scratch{"tvxbench"};
    std::string folder = scratch.Path();
    std::string packPath;
    bool built = false;

    explicit PackOnDisk(PackKind kind) {
        Log::Init();
        if (folder.empty()) return;
        StandaloneFileServices services{false};
        services.SetWorkPath(String((folder + "/src/").c_str()));
        FileServices::Install(&services);
        built = Build(kind);
        FileServices::Install(nullptr);
    }

private:
    bool Build(PackKind kind) {
        std::system(("mkdir -p '" + folder + "/src'").c_str());
        PakFile builder;
        for (uint32_t i = 0; i < FileCount(kind); ++i) {
            const std::string name = folder + "/src/entry" + std::to_string(i) + ".bin";
            const std::vector<uint8_t> bytes = FileOf(kind, i);
            std::FILE* f = std::fopen(name.c_str(), "wb");
            if (!f) return false;
            std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
            builder.AddFile(String(name.c_str()), false);
        }
        packPath = folder + "/bench.qvk";
        const bool ok = builder.BuildPakFileTo(String(packPath.c_str()), String(), false);
        std::system(("rm -rf '" + folder + "/src'").c_str());
        return ok;
    }
};

// The pack of each kind, built on first use only.
const PackOnDisk& Built(PackKind kind) {
    if (kind == PackKind::kLargeText) {
        static PackOnDisk large(PackKind::kLargeText);
        return large;
    }
    if (kind == PackKind::kMixed) {
        static PackOnDisk mixed(PackKind::kMixed);
        return mixed;
    }
    static PackOnDisk small(PackKind::kSmall);
    return small;
}

// What one benchmark run reads: the pack loaded and, for the baseline, its
// compressed streams read back (up to 130 MB). Made per run, not kept for the
// process: a kept copy would fill the heap under every benchmark that runs
// after it, in whatever order, and spread their allocations.
struct PackFixture {
    StandaloneFileServices services{false};
    PakFile pack;
    std::vector<std::vector<uint8_t>> compressed;  // each entry's zlib stream, plain
    std::vector<uint32_t> sizes;
    uint64_t totalSize = 0;
    uint64_t packedSize = 0;
    bool ready = false;

    PackFixture(PackKind kind, bool withStreams) {
        const PackOnDisk& disk = Built(kind);
        if (!disk.built) return;
        services.SetWorkPath(String((disk.folder + "/").c_str()));
        FileServices::Install(&services);
        if (!pack.LoadPakFile(String(disk.packPath.c_str()), false)) return;
        pack.SetUsePakSystem(true);
        for (uint32_t i = 0; i < pack.GetEntryCount(); ++i) {
            totalSize += pack.GetEntryAt(i).iUncompressedSize;
            packedSize += pack.GetEntryAt(i).iStoredSize;
        }
        if (!withStreams) {
            ready = true;
            return;
        }

        // The same compressed streams, descrambled, for the baseline.
        std::FILE* f = std::fopen(disk.packPath.c_str(), "rb");
        if (!f) return;
        const uint32_t key = pack.GetKey();
        for (uint32_t i = 0; i < pack.GetEntryCount(); ++i) {
            const PakFile::PakFileEntry& e = pack.GetEntryAt(i);
            std::vector<uint8_t> blob(e.iStoredSize);
            std::fseek(f, long(pack.GetDataBase() + e.iDataOffset), SEEK_SET);
            if (std::fread(blob.data(), 1, blob.size(), f) != blob.size()) {
                std::fclose(f);
                return;
            }
            for (size_t k = 0; k < blob.size(); ++k) blob[k] ^= uint8_t(key >> (8 * (k & 3)));
            compressed.push_back(std::move(blob));
            sizes.push_back(e.iUncompressedSize);
        }
        std::fclose(f);
        ready = true;
    }
    ~PackFixture() {
        pack.Close();
        FileServices::Install(nullptr);
    }
};

void BM_PackReadEveryEntry(benchmark::State& state) {
    PackFixture fx(PackKind(state.range(0)), false);
    if (!fx.ready) {
        state.SkipWithError("could not build the pack");
        return;
    }
    Buffer out;
    std::vector<String> names;
    for (uint32_t i = 0; i < fx.pack.GetEntryCount(); ++i) names.push_back(fx.pack.GetEntryAt(i).sName.ToString());
    for (auto _ : state) {
        for (String& name : names) {
            uint32_t size = 0;
            if (!fx.pack.OpenFile(name, &out, &size, 0, 0)) state.SkipWithError("read failed");
            benchmark::DoNotOptimize(out.GetData());
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fx.totalSize));
    state.counters["packMB"] = double(fx.packedSize) / 1e6;
}
BENCHMARK(BM_PackReadEveryEntry)
    ->ArgName("pack")->Arg(int(PackKind::kLargeText))->Arg(int(PackKind::kMixed))->Arg(int(PackKind::kSmall))
    ->Unit(benchmark::kMillisecond)->MinTime(3.0);

void BM_ZlibUncompressSameData(benchmark::State& state) {
    PackFixture fx(PackKind(state.range(0)), true);
    if (!fx.ready) {
        state.SkipWithError("could not build the pack");
        return;
    }
    std::vector<uint8_t> out(kEntrySize + 1);  // the largest file of every pack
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
BENCHMARK(BM_ZlibUncompressSameData)
    ->ArgName("pack")->Arg(int(PackKind::kLargeText))->Arg(int(PackKind::kMixed))->Arg(int(PackKind::kSmall))
    ->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace

// The ratio table's rows.
TVX_BENCH_ROW(Figure("BM_PackReadEveryEntry/pack:0", "BM_ZlibUncompressSameData/pack:0"));
TVX_BENCH_ROW(Figure("BM_PackReadEveryEntry/pack:1", "BM_ZlibUncompressSameData/pack:1"));
TVX_BENCH_ROW(Figure("BM_PackReadEveryEntry/pack:2", "BM_ZlibUncompressSameData/pack:2"));
