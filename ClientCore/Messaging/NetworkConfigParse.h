// NetworkConfigParse: parses one network configuration document on a worker
// thread, so that a large document never holds up a frame. The main thread
// begins it with the document's bytes and continues it frame by frame: it
// copies them kCopyStep at a time into pieces of their own (the caller's bytes
// stay where they are meanwhile), then the worker joins, URL-decodes and
// parses the copy. Once done, the
// main thread takes the tree, which moves into its own document without a node
// being copied.
//
// Bounds: a frame allocates and copies at most kCopyStep bytes; the parse
// makes at most the node budget given at Begin and fails past it. Threads:
// Begin, Continue, IsFor, IsDone and TakeTree are the main thread's; the
// worker touches only the copy and its own document until it is done. Begin
// and destruction stop a parse still running.
#pragma once

#include <cstdint>

#include "EngineCore/HighLevel/XML/XMLObject.h"
#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/Thread.h"

namespace Tarvex {
namespace ClientCore {

class NetworkConfigParse : public EngineCore::Thread {
public:
    static constexpr uint32_t kStopWaitMilliseconds = 10000;
    static constexpr uint32_t kCopyStep = 2u << 20;

    NetworkConfigParse() = default;
    ~NetworkConfigParse() override;

    // Starts a parse of the `size` bytes at `data` with at most `maxNodes`
    // nodes (and copies the first piece); false when memory is short or no
    // thread starts.
    bool Begin(const char* data, uint32_t size, uint32_t maxNodes);
    // Copies the next piece of the same bytes, and starts the worker once all
    // of them are there; false (the parse forgotten) when no thread starts.
    bool Continue(const char* data);
    // Whether the parse begun last (running or done) was of these bytes.
    bool IsFor(const char* data, uint32_t size) const;
    // Whether a parse was begun, its worker started and ended.
    bool IsDone() const { return bStarted && !IsRunning(); }
    // Once done: the decoded text's length, and the parse's error ("" when none).
    uint32_t GetTextLength() const { return iTextLength; }
    const EngineCore::String& GetError() const { return sError; }
    bool HasFailed() const { return bFailed; }
    // Once done: swaps the parsed tree into `target` and forgets the parse.
    void TakeTree(EngineCore::XMLDoc& target);
    // Stops a running parse and forgets it.
    void Forget();

protected:
    int32_t Run() override;

private:
    EngineCore::Array<EngineCore::Buffer> aPieces;  // the copy, until the worker has decoded it
    EngineCore::XMLObject oParsed;
    EngineCore::String sError;
    const char* pSource = nullptr;  // the caller's bytes, compared only
    uint32_t iSourceSize = 0;
    uint32_t iCopied = 0;
    uint8_t aEnds[32] = {};  // their first and last 16 bytes
    uint32_t iMaxNodes = 0;
    uint32_t iTextLength = 0;
    bool bBegun = false;
    bool bStarted = false;
    bool bFailed = false;
};

}  // namespace ClientCore
}  // namespace Tarvex
