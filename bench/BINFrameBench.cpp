// Multiplayer frame splitting: MB/s of the bounded splitter with routing over
// 1 MB of mixed frames (system, AI, voice, with a little garbage), beside a bare
// memmem scan for the magic over the same bytes, the floor any splitter pays.
#include <benchmark/benchmark.h>
#include <string.h>

#include <vector>

#include "ClientCore/Messaging/BINFrame.h"
#include "bench/BenchKept.h"
#include "bench/BenchRatios.h"

using Tarvex::ClientCore::BINFrame;
using Tarvex::EngineCore::Buffer;
using Tarvex::EngineCore::CommandBuffer;

namespace {

// Measures how fast BINFrame::Split sorts a multiplayer byte stream into AI, system and voice
// destinations, against a plain search for the frame magic. Both benchmarks take their input from
// MixedFrames, whose content is fixed, so they read identical bytes. Both also count the whole
// input as processed, garbage included, so the ratio of their rates depends on time alone.
const Buffer& MixedFrames() {
    return TarvexBench::BenchKept::Of<Buffer>([] {
        Buffer out;
        // The leading 46 is the record's length without its own two length bytes, 48 - 2.
        uint8_t record[48] = {46, 0, 17, 5, 0, 0, 0};
        uint8_t voice[8 + 300] = {};
        BINFrame::WriteU32(voice, 300);
        BINFrame::WriteU32(voice + 4, 0x00011F40);
        uint8_t scene[4] = {9, 0, 0, 0};
        // With 17-byte headers, four steps add 65 + 325 + 21 + 3 = 414 bytes. The size is tested
        // before each step, so the input ends slightly over the limit, after a whole frame: 2415
        // cycles give 999,810 bytes, then one M and one N frame make 1,000,200.
        for (uint32_t i = 0; out.GetSize() < 1000000; ++i) {
            switch (i % 4) {
                case 0:
                    BINFrame::WriteHeader(out, 'M', sizeof(record), 6, 5);
                    out.AddData(sizeof(record), record);
                    break;
                case 1:
                    BINFrame::WriteHeader(out, 'N', sizeof(voice), 6, 0);
                    out.AddData(sizeof(voice), voice);
                    break;
                case 2:
                    BINFrame::WriteHeader(out, 'S', 4, 6, 16);
                    out.AddData(4, scene);
                    break;
                default:
                    out.AddData(3, "zzz");
                    break;
            }
        }
        return out;
    });
}

void BM_BINFrameSplit(benchmark::State& state) {
    const Buffer& input = MixedFrames();
    CommandBuffer ai, system;
    Buffer stream;
    // Room for the whole input is set aside before timing, to keep buffer growth out of the
    // measured loop.
    ai.GetBuffer().Reserve(input.GetSize());
    system.GetBuffer().Reserve(input.GetSize());
    stream.Reserve(input.GetSize());
    BINFrame::Connection connection;
    // Matches the 5 that MixedFrames writes into the header of its M frames.
    connection.own = 5;
    for (auto _ : state) {
        // The destinations are emptied on each pass, or output would pile up from one iteration to
        // the next.
        ai.Clear();
        system.Clear();
        stream.SetDataSize(0);
        const BINFrame::SplitResult r = BINFrame::Split(input.GetData(), input.GetSize(), connection,
                                                        {&ai, &system, &stream});
        benchmark::DoNotOptimize(r.consumed);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * input.GetSize());
}
BENCHMARK(BM_BINFrameSplit);

void BM_BINFrameMemmemScan(benchmark::State& state) {
    const Buffer& input = MixedFrames();
    for (auto _ : state) {
        uint32_t hits = 0;
        const uint8_t* p = input.GetData();
        const uint8_t* end = p + input.GetSize();
        // The search resumes after the 4 matched bytes, so p never passes end; memmem returns null
        // once no match is left, which ends the loop.
        while (const void* hit = memmem(p, size_t(end - p), BINFrame::GetMagic(), 4)) {
            ++hits;
            p = static_cast<const uint8_t*>(hit) + 4;
        }
        benchmark::DoNotOptimize(hits);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * input.GetSize());
}
BENCHMARK(BM_BINFrameMemmemScan);

}  // namespace

// The ratio table's rows.
TVX_BENCH_ROW(Figure("BM_BINFrameSplit", "BM_BINFrameMemmemScan"));
