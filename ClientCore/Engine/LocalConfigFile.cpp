#include "ClientCore/Engine/LocalConfigFile.h"

#include <sys/stat.h>

#include <algorithm>

#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/ProcessEnd.h"

namespace Tarvex {
namespace ClientCore {

using EngineCore::Log;

namespace {

// The reader's "call again": its download is not handled yet.
constexpr int kReaderWait = -16;

}  // namespace

LocalConfigFile::Status LocalConfigFile::Open(const EngineCore::String& path, const EngineCore::String& address) {
    Close();
    sAddress = address;
    eStatus = kWaiting;
    pFile = std::fopen(path.GetBuffer(), "rb");
    struct stat st;
    if (!pFile || fstat(fileno(pFile), &st) != 0 || !S_ISREG(st.st_mode) || uint64_t(st.st_size) > 0xFFFFFFF0ull)
        eStatus = Finish(kUnreadable);
    iSize = eStatus == kWaiting ? uint32_t(st.st_size) : 0;
    return eStatus;
}

LocalConfigFile::Status LocalConfigFile::Step(Reader reader, void* network) {
    if (eStatus == kWaiting) eStatus = Advance(reader, network);
    const Status status = eStatus;
    if (status != kWaiting) eStatus = kNone;
    return status;
}

LocalConfigFile::Status LocalConfigFile::Advance(Reader reader, void* network) {
    if (pFile && oBytes.GetCapacity() == 0) {
        // A document of more than a step starts at the next frame: the frame
        // that opened it is the launch's, the load's longest (a 60 MB
        // document's block alone took it 25 ms more under ASan).
        if (iSize > kReadStep && !bDeferred) {
            bDeferred = true;
            return kWaiting;
        }
        // The whole block at once: the reader is offered the same address
        // each frame.
        if (!oBytes.Reserve(iSize + 1)) return Finish(kUnreadable);
    }
    if (pFile) {
        const uint32_t done = oBytes.GetSize();
        const uint32_t piece = std::min(iSize - done, kReadStep);
        const size_t got = piece ? std::fread(oBytes.GetData() + done, 1, piece, pFile) : 0;
        if (got != piece) return Finish(kUnreadable);
        oBytes.SetDataSize(done + piece);
        if (oBytes.GetSize() < iSize) return kWaiting;
        std::fclose(pFile);
        pFile = nullptr;
        if (!reader) return Finish(kUnreadable);
        // An empty document was refused as the reader's wait for more.
        if (iSize == 0) return Finish(kRejected);
    }
    const int result = reader(reinterpret_cast<const char*>(oBytes.GetData()), oBytes.GetSize(), oBytes.GetSize(),
                              true, nullptr, nullptr, network);
    if (result == kReaderWait) return kWaiting;
    return Finish(result == 0 ? kApplied : kRejected);
}

LocalConfigFile::Status LocalConfigFile::Finish(Status status) {
    if (status == kUnreadable) Log::WarningF(Log::kNetworkConfig, "Cannot read the file of %s", sAddress.GetBuffer());
    Release();
    return status;
}

void LocalConfigFile::Release() {
    if (pFile) std::fclose(pFile);
    pFile = nullptr;
    // A quit leaves a large document's block to the process's end: unmapping
    // the 60 MB of a read under way took 10-17 ms of it (release).
    if (oBytes.GetCapacity() == 0 || !EngineCore::ProcessEnd::LeaveToExit(oBytes)) oBytes.Empty();
    sAddress.Empty();
    iSize = 0;
    bDeferred = false;
}

void LocalConfigFile::Close() {
    Release();
    eStatus = kNone;
}

}  // namespace ClientCore
}  // namespace Tarvex
