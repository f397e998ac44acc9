// LocalConfigFile: a network configuration document from a local file (the
// "file:/" address a launch gives), read a step a frame and offered to the
// configuration reader as a download offers its answer, so that a document
// of any size takes the download's path: a large one is parsed, and its
// servers read, on the network manager's parse worker while frames go on.
// (Read and parsed in one call, a 60 MB document held the frame, and a quit,
// for 550-650 ms in a release build.)
//
// Promises:
// - Open only opens the file. A file of more than kReadStep bytes is first
//   read at the second step, a frame later: the first frame is the launch's.
// - A frame reads at most kReadStep bytes of the file; the frame that reads
//   its last bytes offers the whole text, then every frame offers it again
//   while the reader answers -16 (the same bytes, at the same address).
// - The outcome is the reader's: 0 is kApplied, anything but -16 kRejected.
//   A file that cannot be opened or read whole, past 4 GiB, or with no reader
//   to take it is kUnreadable, with a line naming its address.
// - Close (or a new Open) drops the read at any point: the file is closed and
//   the bytes freed; a parse the reader began is no longer claimed, so the
//   network manager forgets it at its next frame.
// Main thread only.
#pragma once

#include <cstdint>
#include <cstdio>

#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/String.h"

namespace Tarvex {
namespace ClientCore {

class LocalConfigFile {
public:
    enum Status : uint8_t { kNone, kWaiting, kApplied, kUnreadable, kRejected };
    // The HTTP data callback's form, as GameManager::ConfigReader.
    using Reader = int (*)(const char* data, unsigned long size, unsigned long total, bool complete,
                           const char* head, void* user1, void* user2);
    // A frame's read: a few milliseconds from the page cache.
    static constexpr uint32_t kReadStep = 2 * 1024 * 1024;

    LocalConfigFile() = default;
    LocalConfigFile(const LocalConfigFile&) = delete;
    LocalConfigFile& operator=(const LocalConfigFile&) = delete;
    ~LocalConfigFile() { Close(); }

    // Opens the file at `path` for the document of `address` (the name its
    // lines give); kWaiting, or kUnreadable (logged).
    Status Open(const EngineCore::String& path, const EngineCore::String& address);
    // One frame's step: reads the next piece, or offers the whole text to
    // `reader` (with `network` as its second user value). kNone without a
    // document; a final status (kUnreadable too when Open found it so) is
    // given once, the document dropped by then.
    Status Step(Reader reader, void* network);
    void Close();

private:
    Status Advance(Reader reader, void* network);
    // Logs an unreadable file, drops the document's file and bytes; `status`.
    Status Finish(Status status);
    void Release();

    std::FILE* pFile = nullptr;
    EngineCore::Buffer oBytes;
    EngineCore::String sAddress;
    uint32_t iSize = 0;  // the file's size when opened: what is read
    bool bDeferred = false;  // a large file's first step has passed
    Status eStatus = kNone;
};

}  // namespace ClientCore
}  // namespace Tarvex
