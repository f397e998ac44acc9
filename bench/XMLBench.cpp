// XML parsing and writing throughput, each beside its reference: the parse of
// 10 MB of small elements and of 10 MB of 64 KB text nodes beside pugixml's
// load_buffer (and xmllint --noout, process start included), the write of 100k
// and 1M nodes beside pugixml's save of the same tree. Every figure includes
// building and destroying the tree, as a document load does. The 10 MB parse's
// goal is set against its floor, pugixml's parse plus a string of its own for
// every name and value (at least 0.8 of it): callgrind counts 302M
// instructions for the engine's parse, 248M for the floor and 134M for
// pugixml's alone, whose tree points into its copy of the text. Last, the xml
// package's receive-status polls of a downloaded 1 MB document.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#if TVX_BENCH_PUGIXML
#include <pugixml.hpp>
#endif

#include "EngineCore/HighLevel/AI/AIStack.h"
#include "EngineCore/HighLevel/ScriptAPI/AIScriptAPI_XML.h"
#include "EngineCore/HighLevel/ScriptAPI/ScriptAPIHelpers.h"
#include "EngineCore/HighLevel/XML/XMLObject.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/MemoryArena.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "bench/AIBenchWorld.h"
#include "bench/BenchRatios.h"
#include "bench/BenchTempFolder.h"

using namespace Tarvex::EngineCore;

namespace {

// A document shaped like the engine's environments and server documents:
// records with attributes, text with references, a few comments and CDATA.
std::string MakeDocument(size_t targetBytes) {
    std::string doc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Environment name=\"bench\">\n";
    for (unsigned i = 0; doc.size() < targetBytes; ++i) {
        doc += "  <Variable name=\"var" + std::to_string(i) + "\" type=\"" + (i % 3 ? "number" : "string") +
               "\" flags='" + std::to_string(i % 7) + "'>";
        if (i % 3)
            doc += std::to_string(i * 37 % 100000) + "." + std::to_string(i % 100);
        else
            doc += "player &lt;" + std::to_string(i) + "&gt; said &quot;hello &amp; goodbye&quot;";
        doc += "</Variable>\n";
        if (i % 50 == 0) doc += "  <!-- block " + std::to_string(i / 50) + " -->\n";
        if (i % 200 == 0) doc += "  <Blob><![CDATA[raw <data> & more " + std::to_string(i) + "]]></Blob>\n";
    }
    doc += "</Environment>\n";
    return doc;
}

// The documents are made per benchmark run, not kept for the process: kept,
// they would sit in the heap under every benchmark that runs after them.
std::string TenMegabytes() { return MakeDocument(10u << 20); }

void BM_XMLParse10MB(benchmark::State& state) {
    const std::string& doc = TenMegabytes();
    for (auto _ : state) {
        XMLObject xml;
        if (!xml.CreateFromString(doc.c_str())) state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(xml.GetDocument()->GetChildCount());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(doc.size()));
}
BENCHMARK(BM_XMLParse10MB)->Unit(benchmark::kMillisecond)->UseRealTime();

// 10 MB made of elements holding 64 KB of text each (with a few references).
std::string LargeTextDocument() {
    std::string text;
    for (unsigned i = 0; text.size() < (64u << 10); ++i)
        text += i % 97 ? "lorem ipsum dolor sit amet, consectetur adipiscing elit " : "a &amp; b ";
    std::string d = "<?xml version=\"1.0\"?>\n<Texts>\n";
    while (d.size() < (10u << 20)) d += "<Text id=\"t\">" + text + "</Text>\n";
    return d + "</Texts>\n";
}

void BM_XMLParseLargeText(benchmark::State& state) {
    const std::string& doc = LargeTextDocument();
    for (auto _ : state) {
        XMLObject xml;
        if (!xml.CreateFromString(doc.c_str())) state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(xml.GetDocument()->GetChildCount());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(doc.size()));
}
BENCHMARK(BM_XMLParseLargeText)->Unit(benchmark::kMillisecond)->UseRealTime();

#if TVX_BENCH_PUGIXML
// The reference parse: load_buffer copies the text, as the engine's parse does.
void PugiParse(benchmark::State& state, const std::string& doc) {
    for (auto _ : state) {
        pugi::xml_document xml;
        if (!xml.load_buffer(doc.data(), doc.size())) state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(xml.first_child());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(doc.size()));
}
void BM_PugiParse10MB(benchmark::State& state) { PugiParse(state, TenMegabytes()); }
BENCHMARK(BM_PugiParse10MB)->Unit(benchmark::kMillisecond)->UseRealTime();

// Copies `text` into its own zero-terminated block of the arena, as the engine's
// tree keeps every name and value.
inline void CopyRun(MemoryArena* arena, const char* text) {
    const size_t size = std::strlen(text);
    if (size == 0) return;
    char* block = static_cast<char*>(arena->AllocPrefixed(uint32_t(size + 1), 1));
    if (!block) return;
    std::memcpy(block, text, size + 1);
    benchmark::DoNotOptimize(block);
}

void CopyRuns(MemoryArena* arena, pugi::xml_node node) {
    CopyRun(arena, node.name());
    CopyRun(arena, node.value());
    for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
        CopyRun(arena, a.name());
        CopyRun(arena, a.value());
    }
    for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) CopyRuns(arena, child);
}

// The floor of the engine's parse: pugixml keeps names and values inside its
// copy of the text (each cut off in place), while the engine's tree hands out
// every one as a string of its own, which callers keep past the text. So the
// floor is pugixml's parse plus a copy of each name and value into a block of
// its own, cut from the engine's arena as the engine's parse does.
void BM_PugiParseOwnedRuns10MB(benchmark::State& state) {
    const std::string& doc = TenMegabytes();
    for (auto _ : state) {
        pugi::xml_document xml;
        if (!xml.load_buffer(doc.data(), doc.size())) state.SkipWithError("parse failed");
        MemoryArena* arena = MemoryArena::Create();
        if (!arena) state.SkipWithError("no arena");
        if (arena) {
            CopyRuns(arena, xml);
            arena->ForgetBlocks();
            arena->Orphan();
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(doc.size()));
}
BENCHMARK(BM_PugiParseOwnedRuns10MB)->Unit(benchmark::kMillisecond)->UseRealTime();
void BM_PugiParseLargeText(benchmark::State& state) { PugiParse(state, LargeTextDocument()); }
BENCHMARK(BM_PugiParseLargeText)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

void BM_XmllintNoout10MB(benchmark::State& state) {
    if (std::system("xmllint --version > /dev/null 2>&1") != 0) {
        state.SkipWithError("xmllint is not installed");
        return;
    }
    const std::string path = TarvexBench::TempBase() + "/tvx_xml_bench_" + std::to_string(getpid()) + ".xml";
    const size_t size = [&path] {
        const std::string doc = TenMegabytes();
        std::ofstream(path, std::ios::binary) << doc;
        return doc.size();
    }();
    const std::string command = "xmllint --noout " + path;
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) state.SkipWithError("xmllint failed");
    }
    std::remove(path.c_str());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}
// Wall time: xmllint's work happens in its own process.
BENCHMARK(BM_XmllintNoout10MB)->Unit(benchmark::kMillisecond)->UseRealTime();

// A tree of `nodes` elements: records of four children under a root.
void BuildTree(XMLDoc& doc, int64_t nodes) {
    XMLNode* root = doc.AppendChild("root", nullptr);
    XMLNode* record = nullptr;
    for (int64_t i = 1; i < nodes; ++i) {
        if (i % 5 == 1) {
            record = root->AppendChild("record", nullptr);
            record->SetAttribute("id", static_cast<int>(i));
        } else {
            record->AppendChild("field", "value & <text>")->SetAttribute("k", "v\"q");
        }
    }
}

void BM_XMLWrite(benchmark::State& state) {
    XMLDoc doc;
    BuildTree(doc, state.range(0));
    size_t bytes = 0;
    for (auto _ : state) {
        DisplayOptions options;
        const String text = doc.GetXML(&options);
        bytes = text.GetCharCount();
        benchmark::DoNotOptimize(bytes);
    }
    state.SetComplexityN(state.range(0));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}
BENCHMARK(BM_XMLWrite)->RangeMultiplier(10)->Range(1000, 1000000)->Complexity(benchmark::oN);

#if TVX_BENCH_PUGIXML
// The same tree in pugixml, saved with its default layout into a growing string.
struct PugiStringWriter : pugi::xml_writer {
    std::string text;
    void write(const void* data, size_t size) override { text.append(static_cast<const char*>(data), size); }
};

void BM_PugiSave(benchmark::State& state) {
    pugi::xml_document doc;
    pugi::xml_node root = doc.append_child("root");
    pugi::xml_node record;
    for (int64_t i = 1; i < state.range(0); ++i) {
        if (i % 5 == 1) {
            record = root.append_child("record");
            record.append_attribute("id") = static_cast<int>(i);
        } else {
            pugi::xml_node field = record.append_child("field");
            field.text() = "value & <text>";
            field.append_attribute("k") = "v\"q";
        }
    }
    size_t bytes = 0;
    for (auto _ : state) {
        PugiStringWriter writer;
        doc.save(writer);
        bytes = writer.text.size();
        benchmark::DoNotOptimize(writer.text.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}
BENCHMARK(BM_PugiSave)->Arg(100000)->Arg(1000000);
#endif

// A deep chain written without recursion. Without line breaks: with them the
// indentation alone is quadratic in the depth, by the layout's definition.
void BM_XMLWriteDeepChain(benchmark::State& state) {
    XMLDoc doc;
    XMLNode* node = &doc;
    for (int64_t i = 0; i < state.range(0); ++i) node = node->AppendChild("d", nullptr);
    for (auto _ : state) {
        DisplayOptions options;
        options.newLines = false;
        benchmark::DoNotOptimize(doc.GetXML(&options).GetLength());
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_XMLWriteDeepChain)->RangeMultiplier(10)->Range(1000, 100000)->Complexity(benchmark::oN);

// xml.getReceiveStatus on a completed 1 MB download. The poll that finds it
// complete reads the cache file and parses it; each iteration begins a new
// transfer to get there. Its goal is set beside the same work done plainly:
// the file read whole with the C library into a block of its own (with a
// zero byte past it) and parsed from there (XMLObject::CreateFromString), so
// the difference is the file lookup's and the package's work alone. Beside
// the parse alone of the same bytes, which reads no file, as a figure.
// A poll after that reads nothing: beside xml.getSendStatus, a poll of the
// same shape (the handle, the cache file's name, the cache's status). The
// file is "temp/<serial>.xml" under a scratch folder made the current one,
// where the file lookup finds it.
std::string OneMegabyte() { return MakeDocument(1u << 20); }

void BM_XMLCreateFromString1MB(benchmark::State& state) {
    const std::string& doc = OneMegabyte();
    XMLObject xml;
    for (auto _ : state) {
        if (!xml.CreateFromString(doc.c_str())) state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(xml.GetDocument()->GetChildCount());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(doc.size()));
}
BENCHMARK(BM_XMLCreateFromString1MB)->Unit(benchmark::kMillisecond)->UseRealTime();

// A script world whose cache reports every file complete (and sent), with the
// object's 1 MB document as its cache file in a scratch current folder.
class ReceivedDocument {
public:
    explicit ReceivedDocument(benchmark::State& run) : state(run) {
        if (!mkdtemp(&scratch[0]) || !getcwd(previous, sizeof previous) || chdir(scratch.c_str()) != 0) {
            state.SkipWithError("no scratch folder");
            return;
        }
        entered = true;
        (void)std::system("mkdir -p temp");
        std::ofstream(FileName(), std::ios::binary) << OneMegabyte();
        Kernel& kernel = *Kernel::GetInstance();
        kernel.SetCacheGetFileStatusCallback([](const String&, void*) { return 1.0f; }, nullptr);
        kernel.SetCacheGetFileSendStatusCallback([](const String&, void*) { return 1.0f; }, nullptr);
    }
    ~ReceivedDocument() {
        Kernel& kernel = *Kernel::GetInstance();
        kernel.SetCacheGetFileStatusCallback(nullptr, nullptr);
        kernel.SetCacheGetFileSendStatusCallback(nullptr, nullptr);
        if (!entered) return;
        if (chdir(previous) != 0) state.SkipWithError("could not go back");
        (void)std::system((std::string("rm -rf '") + scratch + "'").c_str());
    }
    bool Ready() const { return entered; }
    // The cache file's name, from the scratch folder.
    std::string FileName() const {
        char name[32];
        std::snprintf(name, sizeof name, "temp/%x.xml", unsigned(xml.GetSerial()));
        return name;
    }
    // Calls the row on the document; its number, or -100 when it pushed none.
    double Call(lua_CFunction row) {
        lua_State* L = world.stack.GetLuaState();
        world.stack.Reset();
        ScriptAPIHelpers::PushHandle(L, AIStack::kHandleXML, &xml);
        row(L);
        return lua_isnumber(L, -1) ? lua_tonumber(L, -1) : -100.0;
    }

    XMLObject xml;

private:
    benchmark::State& state;
    AIBenchWorld world;
    std::string scratch = TarvexBench::TempBase() + "/tvx-xmlbench-XXXXXX";
    char previous[4096] = {};
    bool entered = false;
};

void BM_XMLScriptReceiveStatus1MB(benchmark::State& state) {
    ReceivedDocument received(state);
    if (!received.Ready()) return;
    for (auto _ : state) {
        received.xml.StartReceive();
        if (received.Call(&xml_getReceiveStatus) != 1.0) state.SkipWithError("the document did not load");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(OneMegabyte().size()));
}
BENCHMARK(BM_XMLScriptReceiveStatus1MB)->Unit(benchmark::kMillisecond)->UseRealTime();

// The received document's floor: its file read whole into a block of its
// own, ended by a zero byte, and parsed.
bool ReadAndParse(const char* path, XMLObject& xml) {
    std::FILE* file = std::fopen(path, "rb");
    if (!file) return false;
    struct stat info;
    const bool sized = fstat(fileno(file), &info) == 0 && info.st_size > 0;
    const size_t size = sized ? size_t(info.st_size) : 0;
    std::unique_ptr<char[]> text(sized ? new char[size + 1] : nullptr);
    const bool read = text && std::fread(text.get(), 1, size, file) == size;
    std::fclose(file);
    if (!read) return false;
    text[size] = '\0';
    return xml.CreateFromString(text.get());
}

void BM_XMLReadAndParse1MB(benchmark::State& state) {
    ReceivedDocument received(state);
    if (!received.Ready()) return;
    const std::string path = received.FileName();
    for (auto _ : state)
        if (!ReadAndParse(path.c_str(), received.xml)) state.SkipWithError("the document did not load");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(OneMegabyte().size()));
}
BENCHMARK(BM_XMLReadAndParse1MB)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_XMLScriptReceiveStatusPoll1MB(benchmark::State& state) {
    ReceivedDocument received(state);
    if (!received.Ready()) return;
    if (received.Call(&xml_getReceiveStatus) != 1.0) state.SkipWithError("the document did not load");
    for (auto _ : state)
        if (received.Call(&xml_getReceiveStatus) != 1.0) state.SkipWithError("the status changed");
}
BENCHMARK(BM_XMLScriptReceiveStatusPoll1MB)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_XMLScriptSendStatus(benchmark::State& state) {
    ReceivedDocument received(state);
    if (!received.Ready()) return;
    for (auto _ : state)
        if (received.Call(&xml_getSendStatus) != 1.0) state.SkipWithError("no send status");
}
BENCHMARK(BM_XMLScriptSendStatus)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

// The ratio table's rows.
// The parse against its floor (pugixml plus a string of its own for each name
// and value); beside pugixml's parse alone, as a figure.
TVX_BENCH_ROW(AtLeast("BM_XMLParse10MB", "BM_PugiParseOwnedRuns10MB", 0.8));
TVX_BENCH_ROW(Figure("BM_XMLParse10MB", "BM_PugiParse10MB"));
TVX_BENCH_ROW(Figure("BM_XMLParseLargeText", "BM_PugiParseLargeText"));
TVX_BENCH_ROW(Figure("BM_XMLWrite/100000", "BM_PugiSave/100000"));
TVX_BENCH_ROW(Figure("BM_XMLWrite/1000000", "BM_PugiSave/1000000"));
// The received document beside the same file read and parse done plainly;
// beside the parse alone, which reads no file, as a figure.
TVX_BENCH_ROW(AtMost("BM_XMLScriptReceiveStatus1MB", "BM_XMLReadAndParse1MB", 1.2));
TVX_BENCH_ROW(Figure("BM_XMLScriptReceiveStatus1MB", "BM_XMLCreateFromString1MB"));
TVX_BENCH_ROW(AtMost("BM_XMLScriptReceiveStatusPoll1MB", "BM_XMLScriptSendStatus", 2.0));
