// Helpers for the player-settings tests: a temporary folder removed afterwards,
// environment variables restored afterwards, a recorder of log lines, and
// whole-file reads and writes.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/FileUtils.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "tests/Support/ScopedEnv.h"
#include "tests/Support/TempFolder.h"

namespace Tarvex {
namespace ClientCore {
namespace Testing {

using ::Tarvex::Testing::TempFolder;

using ::Tarvex::Testing::ScopedEnv;

// Records the log's messages, warnings and errors while it lives.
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
    size_t CountContaining(const std::string& part) const {
        size_t n = 0;
        for (const std::string& line : Lines()) n += line.find(part) != std::string::npos;
        return n;
    }
    const std::vector<std::string>& All() const { return Lines(); }

private:
    static std::vector<std::string>& Lines() {
        static std::vector<std::string> lines;
        return lines;
    }
    static void Record(int32_t, const char* text) { Lines().push_back(text); }
};

// The kernel's work path set for one test, emptied afterwards.
class ScopedWorkPath {
public:
    explicit ScopedWorkPath(const std::string& path) {
        EngineCore::Kernel::GetInstance()->SetWorkPath(EngineCore::String(path.c_str()));
    }
    ~ScopedWorkPath() { EngineCore::Kernel::GetInstance()->SetWorkPath(EngineCore::String()); }
};

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream out;
    out << in.rdbuf();
    return out.str();
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

inline bool Exists(const std::string& path) {
    return EngineCore::FileUtils::FileExists(EngineCore::String(path.c_str()));
}

}  // namespace Testing
}  // namespace ClientCore
}  // namespace Tarvex
