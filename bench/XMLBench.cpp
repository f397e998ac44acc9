// XML parsing and writing throughput. The parse of a 10 MB document is set
// beside xmllint --noout on the same file (process start included, a few ms);
// the write runs over growing documents to show it stays linear.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

#include "EngineCore/HighLevel/XML/XMLObject.h"
#include "EngineCore/LowLevel/Core/String.h"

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

const std::string& TenMegabytes() {
    static const std::string doc = MakeDocument(10u << 20);
    return doc;
}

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

void BM_XmllintNoout10MB(benchmark::State& state) {
    if (std::system("xmllint --version > /dev/null 2>&1") != 0) {
        state.SkipWithError("xmllint is not installed");
        return;
    }
    const std::string path = "/tmp/tvx_xml_bench_" + std::to_string(getpid()) + ".xml";
    std::ofstream(path, std::ios::binary) << TenMegabytes();
    const std::string command = "xmllint --noout " + path;
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) state.SkipWithError("xmllint failed");
    }
    std::remove(path.c_str());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(TenMegabytes().size()));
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
BENCHMARK(BM_XMLWrite)->RangeMultiplier(10)->Range(1000, 100000)->Complexity(benchmark::oN);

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

}  // namespace
