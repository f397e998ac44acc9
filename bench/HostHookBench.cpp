// Delivering 10,000 user events through a message manager's flush with the
// game manager's flush callback: 100 event hooks installed (none matching)
// beside no hook at all. Items are messages; the goal is at most 1.2 times the
// time without hooks, with no allocation per message.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "ClientCore/Engine/GameManager.h"
#include "EngineCore/HighLevel/AI/AIMessageRecord.h"
#include "EngineCore/HighLevel/AI/MessageManager.h"
#include "EngineCore/LowLevel/Core/CommandBuffer.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "bench/BenchKept.h"
#include "bench/BenchRatios.h"

using namespace Tarvex;

namespace {

constexpr int kMessages = 10000;

// Only fills the hook slots; the installed names match no message, so it has no work to do.
void NoHook(uint8_t, const TVQClient_EventArgument*, void*) {}

// 10,000 records of type 17: model "Mover", handler "onTick", one number.
const EngineCore::CommandBuffer& Records() {
    EngineCore::CommandBuffer& records =
        TarvexBench::BenchKept::Of<EngineCore::CommandBuffer>([] { return EngineCore::CommandBuffer(); });
    // A non-empty buffer means that an earlier call already built the records.
    if (records.GetSize()) return records;
    // The arguments are packed by hand as a tag followed by its value: 1 + 4 + 7 bytes for the
    // string and 1 + 4 for the number, 17 in all, well within the 64.
    uint8_t args[64];
    uint32_t n = 0;
    const char handler[] = "onTick";
    args[n++] = EngineCore::AIMessageRecord::kTagString;
    // sizeof counts the terminating zero, so the length is 7 for the six letters of the handler
    // name.
    const uint32_t length = sizeof handler;
    std::memcpy(args + n, &length, 4);
    n += 4;
    std::memcpy(args + n, handler, sizeof handler);
    n += sizeof handler;
    args[n++] = EngineCore::AIMessageRecord::kTagFloat;
    const float one = 1.0f;
    std::memcpy(args + n, &one, 4);
    n += 4;
    // Here 17 is the message type, which only by chance equals the argument size n; 5 is the
    // length of "Mover".
    const uint32_t recordLength = uint32_t(EngineCore::AIMessageRecord::ComputeLength(17, 5, n));
    for (int i = 0; i < kMessages; ++i) {
        EngineCore::Buffer& b = records.GetBuffer();
        const uint32_t start = b.GetSize();
        // Each record takes two bytes more than recordLength, so the hole is widened by 2 while
        // Write is given the plain length.
        b.InsertHoleAt(2 + recordLength, start);
        // The data pointer is fetched again after the hole is made, because growing the buffer may
        // move it.
        EngineCore::AIMessageRecord::Write(b.GetData() + start, recordLength, 17, 0, 0, "Mover", 5, 2, args, n);
    }
    return records;
}

void Flush(benchmark::State& state, int hooks) {
    EngineCore::Log::SetWarningCallback([](int32_t, const char*) {});
    // Declared before the message manager, so it is destroyed after it and the pointer given to
    // the callback stays valid throughout.
    ClientCore::GameManager manager;
    for (int i = 0; i < hooks; ++i) {
        const std::string model = "Model" + std::to_string(i);
        // Neither the model names, Model0 to Model99, nor the handler name match the queued
        // records.
        manager.InstallCurrentUserEventHook(model.c_str(), "onOther", &NoHook, nullptr);
    }
    EngineCore::MessageManager messages;
    // Installed even with zero hooks, so both runs pay for the callback and differ only in the
    // hooks.
    messages.SetAIMessageFlushCallback(&ClientCore::GameManager::GameAIMetaMessageFlush, &manager);
    const EngineCore::CommandBuffer& records = Records();
    for (auto _ : state) {
        state.PauseTiming();
        // Queues the 10,000 records again outside the timing, so that only their delivery is
        // measured.
        messages.SendAIMessageBuffer(17, records, EngineCore::MessageManager::kSourceHost);
        state.ResumeTiming();
        messages.FlushAIMessages();
    }
    state.SetItemsProcessed(state.iterations() * kMessages);
    // The callback is set through a static call and would outlast this run, so it is reset for the
    // benchmarks that follow.
    EngineCore::Log::SetWarningCallback(nullptr);
}

void BM_HostHooks_FlushWithoutHooks(benchmark::State& state) { Flush(state, 0); }
void BM_HostHooks_FlushWith100Hooks(benchmark::State& state) { Flush(state, 100); }

}  // namespace

BENCHMARK(BM_HostHooks_FlushWithoutHooks)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HostHooks_FlushWith100Hooks)->Unit(benchmark::kMicrosecond);

// The ratio table's rows.
TVX_BENCH_ROW(AtMost("BM_HostHooks_FlushWith100Hooks", "BM_HostHooks_FlushWithoutHooks", 1.2));
