#include "ClientCore/Engine/ToolsOptions.h"

#include "EngineCore/LowLevel/Core/Log.h"

namespace Tarvex {
namespace ClientCore {

using EngineCore::Log;

void ToolsOptions::OpenLog(const EngineCore::String& path) {
    if (!bShowLog || path.IsEmpty()) return;
    CloseLog();
    pLogFile = std::fopen(path.GetBuffer(), "we");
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
