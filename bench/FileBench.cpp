// File stream reads beside a bare memcpy reader over the same bytes: the cost of
// the stream's bounds checks and mode test per value.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "EngineCore/LowLevel/Core/File.h"
#include "bench/BenchRatios.h"

using namespace Tarvex::EngineCore;

namespace {

constexpr uint32_t kRecords = 4096;

// A record as engine files hold them: a byte, a short, a long and three floats.
std::vector<uint8_t> MakeValues() {
    File f;
    // 19 is the packed size of one record: 1 + 2 + 4 + 3 * 4 bytes, or 77,824 bytes for all of
    // them.
    f.OpenForSaveInMemory(true, kRecords * 19);
    for (uint32_t i = 0; i < kRecords; ++i)
        f << uint8_t(i) << uint16_t(i) << uint32_t(i * 7) << float(i) << 0.5f << -1.0f;
    // The reference points into the stream's own buffer, so the bytes are copied into a vector
    // before the file object goes out of scope.
    const Buffer& b = f.GetStream();
    return std::vector<uint8_t>(b.GetData(), b.GetData() + b.GetSize());
}

// Every third string, starting with the first, is the 4-character one and the others have 31
// characters, so the reads meet changing lengths.
std::vector<uint8_t> MakeStrings() {
    File f;
    f.OpenForSaveInMemory(true);
    for (uint32_t i = 0; i < kRecords; ++i)
        f << String(i % 3 ? "Resources/Textures/wall_diffuse" : "name");
    const Buffer& b = f.GetStream();
    return std::vector<uint8_t>(b.GetData(), b.GetData() + b.GetSize());
}

// The reference: values copied out with memcpy and a cursor, no checks at all.
struct BareReader {
    // The cursor has no end pointer: the caller must ask for exactly the values that were written,
    // in their order.
    const uint8_t* p;
    template <typename T>
    T Get() {
        T v;
        // Copying avoids a misaligned load. In a record that starts at offset 0, the short sits at
        // offset 1 and the long at offset 3.
        std::memcpy(&v, p, sizeof v);
        p += sizeof v;
        return v;
    }
};

void BM_FileReadValues(benchmark::State& state) {
    const std::vector<uint8_t> bytes = MakeValues();
    File f;
    for (auto _ : state) {
        // Reopening returns the stream to the first record. It is timed, which is why the
        // reference makes a copy of the bytes in its loop as well.
        f.OpenForLoadFromMemory(bytes.data(), uint32_t(bytes.size()), true);
        uint32_t sum = 0;
        for (uint32_t i = 0; i < kRecords; ++i) {
            uint8_t a;
            uint16_t b;
            uint32_t c;
            float x, y, z;
            // Types and order must mirror MakeValues, since nothing read here is compared with
            // what was written.
            f >> a >> b >> c >> x >> y >> z;
            // Using every value keeps the reads from being dropped. The floats add up to i - 0.5,
            // so record 0 gives -0.5, which truncates to 0 and is still a valid unsigned
            // conversion; record 10 adds 9.
            sum += a + b + c + uint32_t(x + y + z);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_FileReadValues);

void BM_BareMemcpyReadValues(benchmark::State& state) {
    const std::vector<uint8_t> bytes = MakeValues();
    std::vector<uint8_t> copy;
    for (auto _ : state) {
        copy.assign(bytes.begin(), bytes.end());  // the stream copies its bytes too
        // The pointer is taken after the assignment, which may have moved the vector's storage.
        BareReader r{copy.data()};
        uint32_t sum = 0;
        for (uint32_t i = 0; i < kRecords; ++i) {
            const uint8_t a = r.Get<uint8_t>();
            const uint16_t b = r.Get<uint16_t>();
            const uint32_t c = r.Get<uint32_t>();
            // Declarators in one declaration are evaluated left to right, so the three reads keep
            // the file's order.
            const float x = r.Get<float>(), y = r.Get<float>(), z = r.Get<float>();
            sum += a + b + c + uint32_t(x + y + z);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_BareMemcpyReadValues);

void BM_FileReadStrings(benchmark::State& state) {
    const std::vector<uint8_t> bytes = MakeStrings();
    File f;
    // Declared outside the loop, so one string object takes every value in turn, as in the
    // reference.
    String s;
    for (auto _ : state) {
        f.OpenForLoadFromMemory(bytes.data(), uint32_t(bytes.size()), true);
        uint32_t total = 0;
        for (uint32_t i = 0; i < kRecords; ++i) {
            f >> s;
            total += s.GetLength();
        }
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kRecords);
}
BENCHMARK(BM_FileReadStrings);

void BM_BareMemcpyReadStrings(benchmark::State& state) {
    const std::vector<uint8_t> bytes = MakeStrings();
    std::vector<uint8_t> copy;
    String s;
    for (auto _ : state) {
        copy.assign(bytes.begin(), bytes.end());
        BareReader r{copy.data()};
        uint32_t total = 0;
        for (uint32_t i = 0; i < kRecords; ++i) {
            // A string is stored as a 32-bit length followed by that many bytes.
            const uint32_t n = r.Get<uint32_t>();
            // AddData appends, so without this the strings would run together and the total would
            // grow.
            s.Empty();  // the same allocation per string as the stream
            s.AddData(n, reinterpret_cast<const char*>(r.p));
            // The cursor moves past the characters only after they have been copied.
            r.p += n;
            total += s.GetLength();
        }
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kRecords);
}
BENCHMARK(BM_BareMemcpyReadStrings);

}  // namespace

// The ratio table's rows.
TVX_BENCH_ROW(Figure("BM_FileReadValues", "BM_BareMemcpyReadValues"));
TVX_BENCH_ROW(Figure("BM_FileReadStrings", "BM_BareMemcpyReadStrings"));
