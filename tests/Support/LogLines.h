// LogLines: every line the engine log receives (messages, warnings, errors)
// while one lives; nothing reaches the output meanwhile.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "EngineCore/LowLevel/Core/Log.h"

namespace Tarvex {
namespace Testing {

class LogLines {
public:
    LogLines() {
        Lines().clear();
        EngineCore::Log::SetMessageCallback(&Record);
        EngineCore::Log::SetWarningCallback(&Record);
        EngineCore::Log::SetErrorCallback(&Record);
    }
    ~LogLines() {
        EngineCore::Log::SetMessageCallback(nullptr);
        EngineCore::Log::SetWarningCallback(nullptr);
        EngineCore::Log::SetErrorCallback(nullptr);
    }
    LogLines(const LogLines&) = delete;
    LogLines& operator=(const LogLines&) = delete;
    static std::vector<std::string>& Lines() {
        static std::vector<std::string> lines;
        return lines;
    }
    // How many lines contain `text`.
    static int Count(const std::string& text) {
        int n = 0;
        for (const std::string& line : Lines()) n += line.find(text) != std::string::npos;
        return n;
    }
    static void Clear() { Lines().clear(); }

private:
    static void Record(int32_t, const char* text) { Lines().push_back(text); }
};

}  // namespace Testing
}  // namespace Tarvex
