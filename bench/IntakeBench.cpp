// Intake of outside data whose cost must grow linearly with its size: AI message
// records handed in from the network, pack tables, AI model lists. Each runs at
// n and 4n: 4n should cost at most about 4× n (the goal allows 5×).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/AI/MessageManager.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/PakFile.h"
#include "EngineCore/LowLevel/Core/StandaloneFileServices.h"
#include "EngineCore/LowLevel/Resource/ResourceContext.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "bench/BenchTempFolder.h"
#include "bench/BenchRatios.h"
#include "bench/CacheEvictor.h"
#include "tests/Support/PackWriter.h"

using namespace Tarvex::EngineCore;

namespace {

void Quiet(int32_t, const char*) {}


// ---------------------------------------------------------------- messages

// `bytes` of user-event records (about 36 bytes each), back to back.
const CommandBuffer& Records(uint32_t bytes) {
    static std::map<uint32_t, CommandBuffer> made;
    CommandBuffer& out = made[bytes];
    if (out.GetSize()) return out;
    MessageManager builder;
    builder.PushMessageArgument("onHit");
    builder.PushMessageArgument(2.0f);
    builder.SendAIMessage(nullptr, "Enemy", MessageManager::kAIMessageTypeUserEvent);
    const Buffer& one = builder.GetImmediateQueue().GetBuffer();
    out.GetBuffer().Reserve(bytes + one.GetSize());
    while (out.GetSize() + one.GetSize() <= bytes) out.GetBuffer().AddData(one.GetSize(), one.GetData());
    return out;
}

void BM_MessageIntake(benchmark::State& state) {
    const CommandBuffer& records = Records(uint32_t(state.range(0)) << 20);
    Log::SetWarningCallback(Quiet);
    for (auto _ : state) {
        // A fresh queue each time: its growth is part of the intake.
        MessageManager queue;
        if (!queue.SendAIMessageBuffer(0, records)) state.SkipWithError("records refused");
        benchmark::DoNotOptimize(queue.GetImmediateQueue().GetSize());
    }
    Log::SetWarningCallback(nullptr);
    state.SetBytesProcessed(int64_t(state.iterations()) * records.GetSize());
}
BENCHMARK(BM_MessageIntake)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

// The same records queued one by one, as scripts send them.
void BM_MessageSendOneByOne(benchmark::State& state) {
    const uint32_t count = uint32_t(state.range(0));
    for (auto _ : state) {
        MessageManager queue;
        for (uint32_t i = 0; i < count; ++i) {
            queue.PushMessageArgument("onHit");
            queue.PushMessageArgument(2.0f);
            queue.SendAIMessage(nullptr, "Enemy", MessageManager::kAIMessageTypeUserEvent);
        }
        benchmark::DoNotOptimize(queue.GetImmediateQueue().GetSize());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * count);
}
BENCHMARK(BM_MessageSendOneByOne)->Arg(29127)->Arg(4 * 29127)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------- pack tables

// A pack of `count` empty stored entries named "Data/Folder<k>/file<i>.txt".
std::string PackOf(uint32_t count) {
    static std::map<uint32_t, std::string> made;
    static TarvexBench::BenchTempFolder folder("tvxintake");  // the packs go with it at exit
    std::string& path = made[count];
    if (!path.empty()) return path;
    if (folder.Path().empty()) return std::string();
    Tarvex::Testing::PackWriter pack;
    pack.label = "   bench";
    pack.entries.reserve(count);
    for (uint32_t i = 0; i < count; ++i)
        pack.Add("Data/Folder" + std::to_string(i % 97) + "/file" + std::to_string(i) + ".txt", {},
                 PakFile::kFlagStored);
    path = folder.Path() + "/entries" + std::to_string(count) + ".qvk";
    if (!pack.Save(path)) path = std::string();
    return path;
}

void BM_PackLoadEntries(benchmark::State& state) {
    Log::Init();
    const std::string path = PackOf(uint32_t(state.range(0)));
    if (path.empty()) {
        state.SkipWithError("could not write the pack");
        return;
    }
    Log::SetMessageCallback(Quiet);
    // Both sizes load with nothing of the last load in cache, as a pack's
    // first load does: a table of 250k entries otherwise stays cached between
    // loads and one of 1M does not.
    TarvexBench::CacheEvictor cache;
    for (auto _ : state) {
        state.PauseTiming();
        cache.Evict();
        state.ResumeTiming();
        PakFile pack;
        if (!pack.LoadPakFile(String(path.c_str()), false)) state.SkipWithError("load failed");
        benchmark::DoNotOptimize(pack.GetEntryCount());
    }
    Log::SetMessageCallback(nullptr);
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_PackLoadEntries)->Arg(250000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------- AI models

void Word(std::string& b, uint32_t w) {
    for (int i = 0; i < 4; ++i) b.push_back(char(w >> (8 * i)));
}
void Str(std::string& b, const std::string& s) {
    Word(b, uint32_t(s.size()));
    b += s;
}
void Section(std::string& b, const std::string& body) {
    Word(b, uint32_t(body.size()));
    b += body;
}

// A version-9 model file with `count` number variables and `count` states.
const std::string& ModelOf(uint32_t count) {
    static std::map<uint32_t, std::string> made;
    std::string& b = made[count];
    if (!b.empty()) return b;
    Str(b, "RqX");
    b.push_back(9);
    Word(b, 0);      // flags
    Word(b, count);  // variables
    for (uint32_t i = 0; i < count; ++i) {
        std::string v;
        Str(v, "nValue" + std::to_string((i * 7919u) % count));  // not in key order
        Word(v, AIVariable::kTypeNumber);
        Str(v, "");
        Word(v, 0);
        v.push_back(0);
        v.push_back(0);
        Str(v, "");
        Section(b, v);
    }
    Word(b, 0);      // functions
    Word(b, count);  // states
    for (uint32_t i = 0; i < count; ++i) {
        std::string s;
        Str(s, "State" + std::to_string((i * 7919u) % count));
        s.push_back(0);
        Section(b, s);
    }
    Str(b, "State0");
    Word(b, 0);  // handlers
    return b;
}

// Loading as the player does: every state's three body scripts come from the
// resource factory (their files are absent, so each is an empty script).
void BM_AIModelLoad(benchmark::State& state) {
    const uint32_t count = uint32_t(state.range(0));
    const std::string& bytes = ModelOf(count);
    static TarvexBench::BenchTempFolder work("tvxintake");
    if (work.Path().empty()) return state.SkipWithError("could not make the work folder");
    StandaloneFileServices services;
    services.SetWorkPath(String((work.Path() + "/").c_str()));
    services.SetMode(FileServices::kModePlayer);
    FileServices::Install(&services);
    Log::SetWarningCallback(Quiet);
    TarvexBench::CacheEvictor cache;  // as for the pack: both counts load cold
    for (auto _ : state) {
        state.PauseTiming();
        cache.Evict();
        state.ResumeTiming();
        ResourceFactory factory;
        ResourceContext::SetFactory(&factory);
        AIModel* model = nullptr;
        AIModel::Create(&model);
        model->SetName(String("Big"));
        File file;
        if (!file.OpenForLoadFromMemory(bytes.data(), uint32_t(bytes.size()), true) || !model->LoadFromStream(file))
            state.SkipWithError("load failed");
        benchmark::DoNotOptimize(model->GetStates().GetCount());
        model->Release();
        ResourceContext::SetFactory(nullptr);
    }
    Log::SetWarningCallback(nullptr);
    FileServices::Install(nullptr);
    state.SetItemsProcessed(int64_t(state.iterations()) * count);
}
BENCHMARK(BM_AIModelLoad)->Arg(25000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The model's own lists alone, without a resource factory (no body scripts):
// what is left is reading the items and building the sorted tables.
void BM_AIModelLoadListsOnly(benchmark::State& state) {
    const uint32_t count = uint32_t(state.range(0));
    const std::string& bytes = ModelOf(count);
    Log::SetWarningCallback(Quiet);
    TarvexBench::CacheEvictor cache;
    for (auto _ : state) {
        state.PauseTiming();
        cache.Evict();
        state.ResumeTiming();
        AIModel* model = nullptr;
        AIModel::Create(&model);
        model->SetName(String("Big"));
        File file;
        if (!file.OpenForLoadFromMemory(bytes.data(), uint32_t(bytes.size()), true) || !model->LoadFromStream(file))
            state.SkipWithError("load failed");
        benchmark::DoNotOptimize(model->GetStates().GetCount());
        model->Release();
    }
    Log::SetWarningCallback(nullptr);
    state.SetItemsProcessed(int64_t(state.iterations()) * count);
}
BENCHMARK(BM_AIModelLoadListsOnly)->Arg(25000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

// The ratio table's rows.
TVX_BENCH_ROW(Scaling("BM_MessageIntake/1", 1, "BM_MessageIntake/4", 4, 1.25));
TVX_BENCH_ROW(Scaling("BM_MessageSendOneByOne/29127", 29127, "BM_MessageSendOneByOne/116508", 116508, 1.25));
TVX_BENCH_ROW(Scaling("BM_PackLoadEntries/250000", 250000, "BM_PackLoadEntries/1000000", 1000000, 1.25));
TVX_BENCH_ROW(Scaling("BM_AIModelLoad/25000", 25000, "BM_AIModelLoad/100000", 100000, 1.25));
TVX_BENCH_ROW(Scaling("BM_AIModelLoadListsOnly/25000", 25000, "BM_AIModelLoadListsOnly/100000", 100000, 1.25));
