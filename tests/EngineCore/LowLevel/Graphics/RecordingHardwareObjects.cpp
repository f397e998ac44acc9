/*
 * Gathers the engine log's message, warning and error lines into one static list that tests can
 * search. Constructing a RecordedLog empties the list and installs the callbacks; destroying it
 * removes them but keeps the lines. Use one at a time, since they share both.
 */
#include "RecordingHardwareObjects.h"

#include "EngineCore/LowLevel/Core/Log.h"

namespace Tarvex {
namespace EngineCore {
namespace Testing {

std::vector<std::string>& RecordedLog::Lines() {
    static std::vector<std::string> lines;
    return lines;
}

RecordedLog::RecordedLog() {
    Lines().clear();
    auto sink = [](int32_t, const char* text) { Lines().push_back(text); };
    Log::SetMessageCallback(sink);
    Log::SetWarningCallback(sink);
    Log::SetErrorCallback(sink);
}

RecordedLog::~RecordedLog() {
    Log::SetMessageCallback(nullptr);
    Log::SetWarningCallback(nullptr);
    Log::SetErrorCallback(nullptr);
}

bool RecordedLog::Contains(const std::string& text) const {
    for (const std::string& line : Lines())
        if (line.find(text) != std::string::npos) return true;
    return false;
}

}  // namespace Testing
}  // namespace EngineCore
}  // namespace Tarvex
