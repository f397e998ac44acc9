// Building a 1 MB text through each engine path that appends in loops, beside
// the same appends to a std::string: the file save stream (many small writes),
// the XML output area and the stripped copy of a script's text.
#include <benchmark/benchmark.h>

#include <string>

#include "EngineCore/HighLevel/Scripting/ScriptTextAnalysis.h"
#include "EngineCore/HighLevel/XML/XMLOutput.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "bench/BenchRatios.h"

using namespace Tarvex::EngineCore;

namespace {

constexpr size_t kTextSize = 1u << 20;
const char kPiece[] = "local x = 42 -- ";  // 16 bytes
constexpr uint32_t kPieceSize = sizeof kPiece - 1;
constexpr uint32_t kPieces = kTextSize / kPieceSize;

void BM_LargeText_StdString(benchmark::State& state) {
    for (auto _ : state) {
        std::string text;
        for (uint32_t i = 0; i < kPieces; ++i) text.append(kPiece, kPieceSize);
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kTextSize);
}
BENCHMARK(BM_LargeText_StdString)->Unit(benchmark::kMicrosecond);

// The reference of paths that emit a byte at a time (the script text's copy).
void BM_LargeText_StdStringPerByte(benchmark::State& state) {
    for (auto _ : state) {
        std::string text;
        for (uint32_t i = 0; i < kTextSize; ++i) text.push_back(kPiece[i % kPieceSize]);
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kTextSize);
}
BENCHMARK(BM_LargeText_StdStringPerByte)->Unit(benchmark::kMicrosecond);

void BM_LargeText_FileSaveStream(benchmark::State& state) {
    for (auto _ : state) {
        File file;
        file.OpenForSaveInMemory(false);
        for (uint32_t i = 0; i < kPieces; ++i) file.WriteBuffer(kPiece, 1, kPieceSize);
        benchmark::DoNotOptimize(file.GetStream().GetData());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kTextSize);
}
BENCHMARK(BM_LargeText_FileSaveStream)->Unit(benchmark::kMicrosecond);

void BM_LargeText_XMLOutput(benchmark::State& state) {
    for (auto _ : state) {
        XMLOutput out;
        for (uint32_t i = 0; i < kPieces; ++i) out.Append(kPiece, kPieceSize);
        String text;
        out.MoveTo(text);
        benchmark::DoNotOptimize(text.GetBuffer());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kTextSize);
}
BENCHMARK(BM_LargeText_XMLOutput)->Unit(benchmark::kMicrosecond);

// One pass over a 1 MB script: comments dropped, the rest copied.
void BM_LargeText_ScriptStripped(benchmark::State& state) {
    std::string source;
    while (source.size() < kTextSize) source += "local value = 42 -- a comment\n";
    const String text(source.c_str());
    for (auto _ : state) benchmark::DoNotOptimize(ScriptTextAnalysis::BuildStrippedText(text).GetBuffer());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(source.size()));
}
BENCHMARK(BM_LargeText_ScriptStripped)->Unit(benchmark::kMicrosecond);

}  // namespace

// The ratio table's rows.
TVX_BENCH_ROW(Figure("BM_LargeText_FileSaveStream", "BM_LargeText_StdString"));
TVX_BENCH_ROW(Figure("BM_LargeText_XMLOutput", "BM_LargeText_StdString"));
TVX_BENCH_ROW(Figure("BM_LargeText_ScriptStripped", "BM_LargeText_StdStringPerByte"));
