/*
 * Opens the log stream and passes it to the static engine log, closing an earlier stream first so
 * that at most one is held.
 */
#include "ClientCore/Engine/ToolsOptions.h"

#include <fcntl.h>
#include <unistd.h>

#include "EngineCore/LowLevel/Core/FileUtils.h"
#include "EngineCore/LowLevel/Core/Log.h"

namespace Tarvex {
namespace ClientCore {

using EngineCore::Log;

void ToolsOptions::OpenLog(const EngineCore::String& path) {
    if (!bShowLog || path.IsEmpty()) return;
    CloseLog();
    bool notRegular = false;
    const int fd = EngineCore::FileUtils::OpenRegularFile(path.GetBuffer(), O_WRONLY | O_CREAT | O_TRUNC, &notRegular);
    pLogFile = fd >= 0 ? fdopen(fd, "w") : nullptr;
    // fdopen takes over the descriptor only when it succeeds; after a failure it is still ours and
    // would leak if it were not closed here.
    if (!pLogFile && fd >= 0) ::close(fd);
    // Said before the log has its file, so the host's callbacks carry it.
    if (notRegular)
        Log::WarningF(Log::kStartup, "Log file '%s' is not a regular file: the log is not written to it",
                      path.GetBuffer());
    Log::SetOutputFile(pLogFile);
}

void ToolsOptions::CloseLog() {
    if (!pLogFile) return;
    Log::SetOutputFile(nullptr);
    std::fclose(pLogFile);
    pLogFile = nullptr;
}

}  // namespace ClientCore
}  // namespace Tarvex
