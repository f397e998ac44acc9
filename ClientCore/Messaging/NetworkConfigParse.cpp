#include "ClientCore/Messaging/NetworkConfigParse.h"

#include <algorithm>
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
    aPieces.RemoveAll();
    sError.Empty();
    pSource = nullptr;
    iSourceSize = iCopied = iTextLength = 0;
    bBegun = bStarted = bFailed = false;
}

bool NetworkConfigParse::Begin(const char* data, uint32_t size, uint32_t maxNodes) {
    Forget();
    if (!data || size == 0) return false;
    pSource = data;
    iSourceSize = size;
    CopyEnds(data, size, aEnds);
    iMaxNodes = maxNodes;
    oParsed.GetDocument()->ResetProgress();
    bBegun = true;
    return Continue(data);
}

bool NetworkConfigParse::Continue(const char* data) {
    if (!bBegun || bStarted) return true;
    // Pieces of their own: no frame allocates or copies more than one.
    const uint32_t piece = std::min(iSourceSize - iCopied, kCopyStep);
    const uint32_t at = aPieces.AddEmpty(1, true);
    if (at == aPieces.kInvalidIndex || !aPieces[at].AddData(piece, data + iCopied)) {
        Forget();
        return false;
    }
    iCopied += piece;
    if (iCopied < iSourceSize) return true;
    bStarted = Start();
    if (bStarted) return true;
    Forget();
    return false;
}

bool NetworkConfigParse::IsFor(const char* data, uint32_t size) const {
    if (!bBegun || data != pSource || size != iSourceSize) return false;
    uint8_t ends[32];
    CopyEnds(data, size, ends);
    return std::memcmp(ends, aEnds, sizeof ends) == 0;
}

int32_t NetworkConfigParse::Run() {
    EngineCore::Buffer whole;
    if (whole.Reserve(iCopied))
        for (const EngineCore::Buffer& piece : aPieces) whole.AddData(piece.GetSize(), piece.GetData());
    aPieces.RemoveAll();
    EngineCore::String text;
    text.AddData(whole.GetSize(), reinterpret_cast<const char*>(whole.GetData()));
    whole.Empty();
    text.URLDecode();
    iTextLength = text.GetCharCount();
    EngineCore::XMLDoc* document = oParsed.GetDocument();
    document->ClearError();
    document->parseInfo.maxNodes = iMaxNodes;
    const char* end = document->Parse(text.GetBuffer(), nullptr);
    // The parser may stop at the end of a truncated text without naming an error.
    bFailed = document->GetParseInfo().hasError || (!end && !text.IsEmpty());
    if (bFailed) {
        sError = document->GetParseInfo().errorText;
        oParsed.Empty();
    }
    document->parseInfo.maxNodes = 0;
    document->ClearError();
    return 0;
}

void NetworkConfigParse::TakeTree(EngineCore::XMLDoc& target) {
    if (!IsDone()) return;
    target.SwapTree(*oParsed.GetDocument());
    Forget();
}

}  // namespace ClientCore
}  // namespace Tarvex
