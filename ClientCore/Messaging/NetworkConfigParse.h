// NetworkConfigParse: parses one network configuration document on a worker
// thread, so that a large document never holds up a frame. The main thread
// begins it with the document's bytes and continues it frame by frame: it
// copies them, at most kCopyStep a frame, into a text block of its own (the
// caller's bytes stay where they are meanwhile), then the worker URL-decodes
// and parses that text, then reads the document's servers into tables of their
// own (NetworkConfigServers: the costly part of applying a document that
// lists thousands of servers). Once done, the main thread takes the tree,
// which moves into its own document without a node being copied, and the
// servers read, which it hands over to the network infos at once.
//
// The worker starts with the parse: it first touches the block's pages, a
// kPrepareStep at a time, and the main thread copies only into pages already
// touched. Mapping a fresh page is slow on some systems (2 MB of them can
// take 100 ms), and that cost belongs on the worker, not in a frame.
//
// One document at a time: while a parse is begun and not taken, it is busy,
// and another document waits its turn. The caller of the parse's document
// claims it at each call; a parse left unclaimed for a whole frame (its
// download ended without waiting for it) is dropped at that frame's end.
//
// Bounds: Begin reserves the text's block once; a frame copies at most
// kCopyStep bytes into it; the parse makes at most the node budget given at
// Begin and fails past it. Threads: Begin, Continue, IsFor, IsBusy, IsDone,
// TakeTree, Forget and EndFrame are the main thread's; the worker touches only
// the pages the main thread has not reached, then (once all is copied) the text
// and its own document until it is done. Stopping: the worker checks for a stop
// every kPrepareStep bytes it touches, while it waits for the copy, every
// kDecodeStep bytes of the decoding, between elements of the parse and every
// NetworkConfigServers::kStopStep servers read, so that
// Forget and destruction return within milliseconds at any point.
#pragma once

#include <atomic>
#include <cstdint>

#include "ClientCore/Messaging/NetworkConfigServers.h"
#include "EngineCore/HighLevel/XML/XMLObject.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/Thread.h"

namespace Tarvex {
namespace ClientCore {

class NetworkConfigParse : public EngineCore::Thread {
public:
    static constexpr uint32_t kStopWaitMilliseconds = 10000;
    static constexpr uint32_t kCopyStep = 2u << 20;
    static constexpr uint32_t kPrepareStep = 256u << 10;
    static constexpr uint32_t kDecodeStep = 1u << 20;
    // The smallest page size of the systems the engine runs on: one byte
    // written in each makes the system map them all.
    static constexpr uint32_t kPageBytes = 4096;

    // Where the parse begun last stands (GetStage, any thread).
    enum Stage : uint8_t {
        kStageIdle,      // nothing begun
        kStageCopying,   // the worker touches the block's pages, the main thread copies behind it
        kStageDecoding,  // the worker URL-decodes them
        kStageParsing,   // the worker parses it
        kStageReading,   // the worker reads the servers the tree lists
        kStageDone,      // the worker ended: the tree or the error waits to be taken
    };

    NetworkConfigParse() = default;
    ~NetworkConfigParse() override;

    // Starts a parse of the `size` bytes at `data` with at most `maxNodes`
    // nodes, and its worker; false when memory is short or no thread starts.
    // `hosts` (which must outlive the parse) splits the servers' addresses.
    bool Begin(const char* data, uint32_t size, uint32_t maxNodes, const NetworkManager& hosts);
    // Copies the next step of the same bytes (what the worker has made ready
    // of it, kCopyStep at most); the worker decodes and parses them once all
    // are there. Claims the parse for this frame.
    void Continue(const char* data);
    // Whether the parse begun last (running or done) was of these bytes.
    bool IsFor(const char* data, uint32_t size) const;
    // Whether a parse was begun and not yet taken: another document waits.
    bool IsBusy() const { return bBegun; }
    // Whether a parse was begun and its worker ended.
    bool IsDone() const { return bStarted && !IsRunning(); }
    // Once done: the decoded text's length, and the parse's error ("" when none).
    uint32_t GetTextLength() const { return iTextLength; }
    const EngineCore::String& GetError() const { return sError; }
    bool HasFailed() const { return bFailed; }
    // Once done: swaps the parsed tree into `target`, moves the servers read
    // from it into `servers` and forgets the parse. False when the servers
    // could not be read (memory ran out): the caller reads them itself.
    bool TakeTree(EngineCore::XMLDoc& target, NetworkConfigServers& servers);
    // Stops a running parse and forgets it.
    void Forget();
    // Stops a running parse and waits for its worker, keeping what it holds.
    void Stop();
    // The frame's end: forgets a parse no call claimed since the last one.
    void EndFrame();
    Stage GetStage() const { return eStage.load(std::memory_order_acquire); }

    // Whether the parse of the `length` bytes of `text` into `document`, which
    // returned `end`, failed (the parser may stop at the end of a truncated
    // text without recording an error); then `reason` says why and where the
    // parse stopped: the parser's error with its line and column, or the line
    // and column at which the text ends inside an element. A parse stopped by
    // the document's progress record fails with "the parse was stopped", in
    // time that does not grow with the text.
    static bool ParseFailed(const EngineCore::XMLDoc& document, const char* text, uint32_t length, const char* end,
                            EngineCore::String& reason);

protected:
    int32_t Run() override;

private:
    // Whether Forget or the destructor asked the worker to stop.
    bool Stopping() const;
    // The worker's steps; Prepare and Decode are false when it stopped.
    bool Prepare();
    bool Decode();
    void Parse();

    EngineCore::Buffer oText;  // the copy, zero-terminated once whole; freed once parsed
    char* pBlock = nullptr;    // oText's reserved block, for the worker's touches
    EngineCore::XMLObject oParsed;
    NetworkConfigServers oServers;
    const NetworkManager* pHosts = nullptr;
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
    bool bServersRead = false;
    bool bClaimed = false;  // a call was made for the parse since the last EndFrame
    std::atomic<uint32_t> iPrepared{0};  // the block's first bytes whose pages the worker touched
    std::atomic<bool> bCopied{false};    // the main thread copied every byte and the terminator
    std::atomic<Stage> eStage{kStageIdle};
};

}  // namespace ClientCore
}  // namespace Tarvex
