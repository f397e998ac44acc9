// ToolsOptions: the log file "TVQLog.txt": its path, whether it is written, and
// the open stream handed to the engine log. Owns the stream: it is detached from
// the log before it is closed, so no line is ever written to a closed file.
// Main thread only.
#pragma once

#include <cstdio>

#include "EngineCore/LowLevel/Core/String.h"

namespace Tarvex {
namespace ClientCore {

class ToolsOptions {
public:
    ToolsOptions() = default;
    ~ToolsOptions() { CloseLog(); }
    ToolsOptions(const ToolsOptions&) = delete;
    ToolsOptions& operator=(const ToolsOptions&) = delete;

    // Nothing when the log is not shown or the path is empty; otherwise (re)opens
    // the path, truncating it, and gives it to the engine log. A failed open
    // leaves the log without a file; so does a path that is not a regular file
    // (a pipe would block for ever), with a warning.
    void OpenLog(const EngineCore::String& path);
    void CloseLog();
    // Hands the open stream over, still the engine log's, and forgets it (null
    // when none is open): its new owner detaches it from the log and closes it.
    std::FILE* ReleaseLog() {
        std::FILE* file = pLogFile;
        pLogFile = nullptr;
        return file;
    }
    bool IsLogOpen() const { return pLogFile != nullptr; }

    EngineCore::String sLogPath;
    bool bShowLog = false;

private:
    std::FILE* pLogFile = nullptr;
};

}  // namespace ClientCore
}  // namespace Tarvex
