#include "ClientCore/Messaging/NetworkConfigParse.h"

#include <cstring>

#include "EngineCore/LowLevel/Core/Log.h"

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

}  // namespace

NetworkConfigParse::~NetworkConfigParse() {
    oParsed.GetDocument()->StopProgress();
    StopAndWait(kStopWaitMilliseconds);
}

void NetworkConfigParse::Forget() {
    if (IsRunning()) {
        oParsed.GetDocument()->StopProgress();  // the parse polls it
        WaitUntilStopped(kStopWaitMilliseconds);
    }
    oParsed.Empty();
    oParsed.GetDocument()->ClearError();
    sText.Empty();
    sError.Empty();
    pSource = nullptr;
    iSourceSize = iTextLength = 0;
    bBegun = bFailed = false;
}

bool NetworkConfigParse::Begin(const char* data, uint32_t size, uint32_t maxNodes) {
    Forget();
    if (!data || size == 0) return false;
    sText.AddData(size, data);
    pSource = data;
    iSourceSize = size;
    CopyEnds(data, size, aEnds);
    iMaxNodes = maxNodes;
    oParsed.GetDocument()->ResetProgress();
    bBegun = true;
    if (Start()) return true;
    bBegun = false;
    sText.Empty();
    return false;
}

bool NetworkConfigParse::IsFor(const char* data, uint32_t size) const {
    if (!bBegun || data != pSource || size != iSourceSize) return false;
    uint8_t ends[32];
    CopyEnds(data, size, ends);
    return std::memcmp(ends, aEnds, sizeof ends) == 0;
}

int32_t NetworkConfigParse::Run() {
    sText.URLDecode();
    iTextLength = sText.GetCharCount();
    EngineCore::XMLDoc* document = oParsed.GetDocument();
    document->ClearError();
    document->parseInfo.maxNodes = iMaxNodes;
    const char* end = document->Parse(sText.GetBuffer(), nullptr);
    // The parser may stop at the end of a truncated text without naming an error.
    bFailed = document->GetParseInfo().hasError || (!end && !sText.IsEmpty());
    if (bFailed) {
        sError = document->GetParseInfo().errorText;
        oParsed.Empty();
    }
    document->parseInfo.maxNodes = 0;
    document->ClearError();
    sText.Empty();
    return 0;
}

void NetworkConfigParse::TakeTree(EngineCore::XMLDoc& target) {
    if (!IsDone()) return;
    target.SwapTree(*oParsed.GetDocument());
    Forget();
}

}  // namespace ClientCore
}  // namespace Tarvex
