#include "ClientCore/Messaging/NetworkConfigParse.h"

#include <algorithm>
#include <cstring>

#include "ClientCore/Messaging/NetworkConfigReader.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/ProcessEnd.h"
#include "EngineCore/LowLevel/Core/StringEncoders.h"

namespace Tarvex {
namespace ClientCore {

namespace {

// The first and last 16 bytes of a text (fewer when it is shorter).
void CopyEnds(const char* data, uint32_t size, uint8_t* ends) {
    std::memset(ends, 0, 32);
    const uint32_t piece = size < 16 ? size : 16;
    std::memcpy(ends, data, piece);
    std::memcpy(ends + 16, data + size - piece, piece);
}

// The line and column (from 1) of the byte at `at` in `text`.
void PlaceOf(const char* text, const char* at, uint32_t& line, uint32_t& column) {
    line = column = 1;
    for (const char* p = text; p < at; ++p) {
        if (*p == '\n') {
            ++line;
            column = 1;
        } else {
            ++column;
        }
    }
}

}  // namespace

bool NetworkConfigParse::ParseFailed(const EngineCore::XMLDoc& document, const char* text, uint32_t length,
                                     const char* end, EngineCore::String& reason) {
    const EngineCore::ParseInfo& info = document.GetParseInfo();
    reason.Empty();
    // A stopped parse ends wherever it was, without an error: where the text
    // ends says nothing then, and finding its line and column walks the whole
    // rest of it (60-110 ms of a quit during a 60 MB document, release).
    if (document.IsProgressStopped()) {
        reason = "the parse was stopped";
        return true;
    }
    if (!info.hasError && (end || length == 0)) return false;
    const char* begin = text;
    const char* last = begin + length;
    uint32_t line = 1, column = 1;
    if (info.hasError) {
        EngineCore::String what = info.errorText;
        what.TrimLeft(" ");
        what.TrimRight(" ");
        if (info.errorAt < begin || info.errorAt > last) {
            reason = what;
            return true;
        }
        PlaceOf(begin, info.errorAt, line, column);
        reason.Format("%s (line %u, column %u)", what.GetBuffer(), line, column);
        return true;
    }
    if (!std::memchr(begin, '<', length)) {
        reason = "the text holds no element";
        return true;
    }
    // The parse ran to the end of the text: its last byte that is not blank.
    while (last > begin && std::strchr(" \t\r\n", last[-1])) --last;
    PlaceOf(begin, last > begin ? last - 1 : begin, line, column);
    reason.Format("the text ends inside an element (line %u, column %u)", line, column);
    return true;
}

NetworkConfigParse::~NetworkConfigParse() { Stop(); }

void NetworkConfigParse::Stop() {
    oParsed.GetDocument()->StopProgress();  // the parse polls it
    StopAndWait(kStopWaitMilliseconds);      // the steps before it poll this
}

void NetworkConfigParse::Forget() {
    if (IsRunning()) Stop();
    eStage.store(kStageIdle, std::memory_order_release);
    oParsed.Empty();
    oParsed.GetDocument()->ClearError();
    oServers.Empty();
    oText.Empty();
    sError.Empty();
    pBlock = nullptr;
    pSource = nullptr;
    iSourceSize = iCopied = iTextLength = 0;
    iPrepared.store(0, std::memory_order_relaxed);
    bCopied.store(false, std::memory_order_relaxed);
    bBegun = bStarted = bFailed = bClaimed = bServersRead = false;
}

void NetworkConfigParse::EndFrame() {
    if (bBegun && !bClaimed) {
        // Its download ended (failed, cancelled) without waiting for the tree.
        EngineCore::Log::Message(EngineCore::Log::kNetworkConfig,
                                 "Network configuration parse dropped: its download ended before it applied.");
        Forget();
    }
    bClaimed = false;
}

bool NetworkConfigParse::Begin(const char* data, uint32_t size, uint32_t maxNodes, const NetworkManager& hosts) {
    Forget();
    if (!data || size == 0 || size == 0xFFFFFFFFu) return false;
    // One block, reserved now: the worker maps its pages ahead of the copy.
    if (!oText.Reserve(size + 1)) return false;
    pBlock = reinterpret_cast<char*>(oText.GetData());
    pSource = data;
    iSourceSize = size;
    CopyEnds(data, size, aEnds);
    iMaxNodes = maxNodes;
    pHosts = &hosts;
    oParsed.GetDocument()->ResetProgress();
    eStage.store(kStageCopying, std::memory_order_release);
    bStarted = Start();
    if (!bStarted) {
        Forget();
        return false;
    }
    bBegun = true;
    Continue(data);
    return true;
}

void NetworkConfigParse::Continue(const char* data) {
    bClaimed = true;
    if (!bBegun || bCopied.load(std::memory_order_relaxed)) return;
    // Only into pages the worker has touched (the acquire orders its writes before ours).
    const uint32_t prepared = iPrepared.load(std::memory_order_acquire);
    const uint32_t ready = std::min(prepared, iSourceSize);
    if (ready > iCopied) {
        const uint32_t step = std::min(ready - iCopied, kCopyStep);
        oText.AddData(step, data + iCopied);  // within the reserved block
        iCopied += step;
    }
    // The terminator's byte, too, once the worker is past it.
    if (iCopied < iSourceSize || prepared <= iSourceSize) return;
    const char end = 0;
    oText.AddData(1, &end);
    bCopied.store(true, std::memory_order_release);
}

bool NetworkConfigParse::IsFor(const char* data, uint32_t size) const {
    if (!bBegun || data != pSource || size != iSourceSize) return false;
    uint8_t ends[32];
    CopyEnds(data, size, ends);
    return std::memcmp(ends, aEnds, sizeof ends) == 0;
}

bool NetworkConfigParse::Stopping() const {
    return IsStopRequested() || oParsed.GetDocument()->IsProgressStopped();
}

int32_t NetworkConfigParse::Run() {
    if (Prepare() && Decode()) Parse();
    // The tree holds what it needs. A quit stops the worker and waits for it:
    // unmapping a 60 MB text took 15-20 ms of that wait (release), and the
    // process's end takes it back at once.
    if (oText.GetCapacity() == 0 || !EngineCore::ProcessEnd::LeaveToExit(oText)) oText.Empty();
    eStage.store(kStageDone, std::memory_order_release);
    return 0;
}

bool NetworkConfigParse::Prepare() {
    // The block's pages, in the order the main thread fills them; it never
    // writes past iPrepared, so these writes and its copy never meet.
    const uint32_t total = iSourceSize + 1;
    for (uint32_t at = 0; at < total;) {
        if (Stopping()) return false;
        const uint32_t end = at + std::min(total - at, kPrepareStep);
        // 64-bit steps: a block near 4 GiB would wrap a 32-bit one back to its start.
        for (uint64_t page = at; page < end; page += kPageBytes) pBlock[page] = 0;
        iPrepared.store(end, std::memory_order_release);
        at = end;
    }
    // The last steps of the copy: a frame or two.
    while (!bCopied.load(std::memory_order_acquire)) {
        if (Stopping()) return false;
        EngineCore::Thread::Sleep(1);
    }
    return true;
}

bool NetworkConfigParse::Decode() {
    eStage.store(kStageDecoding, std::memory_order_release);
    char* text = reinterpret_cast<char*>(oText.GetData());
    const uint32_t count = iSourceSize;
    uint32_t read = 0, write = 0;
    while (read < count) {
        if (Stopping()) return false;
        EngineCore::StringEncoders::URLDecodeStep(text, count, read, write, read + std::min(count - read, kDecodeStep));
    }
    text[write] = 0;
    iTextLength = write;
    return true;
}

void NetworkConfigParse::Parse() {
    eStage.store(kStageParsing, std::memory_order_release);
    EngineCore::XMLDoc* document = oParsed.GetDocument();
    document->ClearError();
    document->parseInfo.maxNodes = iMaxNodes;
    const char* text = reinterpret_cast<const char*>(oText.GetData());
    const char* end = document->Parse(text, nullptr);
    bFailed = ParseFailed(*document, text, iTextLength, end, sError);
    // A quit leaves a stopped parse's tree to the process's end: freeing the
    // nodes of a 60 MB document's part took 10-20 ms of the quit's wait for
    // this worker (release).
    if (bFailed && !(Stopping() && EngineCore::ProcessEnd::IsAnnounced())) oParsed.Empty();
    document->parseInfo.maxNodes = 0;
    document->ClearError();
    if (bFailed || Stopping()) return;
    eStage.store(kStageReading, std::memory_order_release);
    const EngineCore::XMLNode* root = document->RootElement();
    bServersRead = oServers.Read(root ? NetworkConfigReader::FindServers(root) : nullptr, *pHosts,
                                 [this] { return Stopping(); });
}

bool NetworkConfigParse::TakeTree(EngineCore::XMLDoc& target, NetworkConfigServers& servers) {
    if (!IsDone()) return false;
    target.SwapTree(*oParsed.GetDocument());
    const bool read = bServersRead;
    if (read) std::swap(servers, oServers);
    Forget();
    return read;
}

}  // namespace ClientCore
}  // namespace Tarvex
