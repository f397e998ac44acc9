// Helpers for the download cache tests: a file manager installed for one test
// (its worker thread running), a recorder of log lines with their category,
// cache files built byte by byte, and a bounded pump of the manager's frame.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "ClientCore/Cache/CacheEntry.h"
#include "ClientCore/Cache/CacheFileHeader.h"
#include "EngineCore/LowLevel/Core/FileManager.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/StandaloneFileServices.h"
#include "EngineCore/LowLevel/Core/Thread.h"
#include "tests/ClientCore/Engine/SettingsTestSupport.h"

namespace Tarvex {
namespace ClientCore {
namespace Testing {

// Log lines with their category, recorded while it lives.
class CategoryLog {
public:
    CategoryLog() {
        Lines().clear();
        EngineCore::Log::SetMessageCallback(&Record);
        EngineCore::Log::SetWarningCallback(&Record);
    }
    ~CategoryLog() {
        EngineCore::Log::SetMessageCallback(nullptr);
        EngineCore::Log::SetWarningCallback(nullptr);
    }
    size_t Count(int32_t category, const std::string& part) const {
        size_t n = 0;
        for (const auto& line : Lines()) n += line.first == category && line.second.find(part) != std::string::npos;
        return n;
    }

private:
    static std::vector<std::pair<int32_t, std::string>>& Lines() {
        static std::vector<std::pair<int32_t, std::string>> lines;
        return lines;
    }
    static void Record(int32_t category, const char* text) { Lines().emplace_back(category, text); }
};

// A temporary folder with a file manager installed as the file layer's.
class CacheFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(manager.IsValid());
        services.SetFileManager(&manager);
    }
    void TearDown() override { services.SetFileManager(nullptr); }

    // Runs the manager's frame until `done` answers true; false after 10 s.
    template <typename Done>
    bool Pump(Done done) {
        for (int i = 0; i < 10000; ++i) {
            if (done()) return true;
            manager.Update();
            EngineCore::Thread::Sleep(1);
        }
        return done();
    }
    // Runs the frame until the entry has no write in progress.
    bool PumpWrites(CacheEntry& entry) {
        return Pump([&] { return !entry.WriteFile(); });
    }
    std::string Path(const std::string& name) const { return folder / name; }

    TempFolder folder;
    EngineCore::StandaloneFileServices services;
    EngineCore::FileManager manager;
};

inline std::string HTTPHeader(int32_t day, const std::string& key, const std::string& lastModified,
                              const std::string& etag, const std::string& contentLength) {
    EngineCore::Buffer out;
    CacheFileHeader::WriteHTTPHeader(day, key.c_str(), lastModified.c_str(), etag.c_str(), contentLength.c_str(),
                                     out);
    return std::string(reinterpret_cast<const char*>(out.GetData()), out.GetSize());
}

}  // namespace Testing
}  // namespace ClientCore
}  // namespace Tarvex
