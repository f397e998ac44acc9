// Helpers of the cache manager tests: the cache's loopback server (its own
// served folder, stopped by closing its input), and a fixture with HOME in a
// temporary folder, a file manager, a network manager holding an HTTP
// connection manager, and the kernel's work path in the temporary folder.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include "ClientCore/Cache/CacheManager.h"
#include "ClientCore/Engine/SystemInfo.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/FileUtils.h"
#include "tests/ClientCore/Cache/CacheTestSupport.h"
#include "tests/ClientCore/Network/HTTP/HTTPTestSupport.h"


namespace Tarvex {
namespace ClientCore {
namespace Testing {

inline std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void WriteAll(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

// Also true for a dangling link.
inline bool PathExists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// Regular files (and links) directly in a folder.
inline int CountFiles(const std::string& folder) {
    EngineCore::Array<EngineCore::String, EngineCore::kMemTagDefault> names;
    EngineCore::FileUtils::FindFiles(EngineCore::String((folder + "*").c_str()), names);
    int n = 0;
    for (uint32_t i = 0; i < names.GetCount(); ++i) {
        struct stat st;
        const std::string path = folder + names[i].GetBuffer();
        if (lstat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) ++n;
    }
    return n;
}

class CacheServer {
public:
    CacheServer() : oProcess(TVX_SOURCE_DIR "/tests/ClientCore/Cache/cache_server.py", oFolder.Path()) {}
    uint16_t GetPort() const { return oProcess.GetPort(); }
    std::string Url(const std::string& path) const { return oProcess.Url(path); }
    std::string Served(const std::string& name) const { return oFolder / name; }
    // The requests seen so far, one "METHOD path" a line.
    std::string Requests() const { return ReadAll(oFolder / "requests.log"); }
    void ClearRequests() { WriteAll(oFolder / "requests.log", ""); }

private:
    TempFolder oFolder;  // before the process: it outlives the server's run
    ScriptServerProcess oProcess;
};

inline CacheServer& SharedCacheServer() {
    static CacheServer server;
    return server;
}

class CacheManagerFixture : public ::testing::Test {
protected:
    void SetUp() override {
        env.Set("HOME", home.Path().c_str());
        ASSERT_EQ(std::string(SystemInfo::GetWorkDirectory().GetBuffer()), home / ".local/share/Brenvik/");
        ASSERT_EQ(std::system(("mkdir -p '" + (home / ".local/share/Brenvik/.saves") + "' '" + (home / "work") + "'")
                                  .c_str()),
                  0);
        ASSERT_TRUE(files.IsValid());
        services.SetFileManager(&files);
        kernel = EngineCore::Kernel::GetInstance();
        savedWorkPath = kernel->GetWorkPath().GetBuffer();
        kernel->SetWorkPath((home / "work").c_str());
        root = home / ".local/share/Brenvik/.cache/";
    }
    void TearDown() override {
        delete cache;
        cache = nullptr;
        files.RemoveAllPakFile(true);
        kernel->SetWorkPath(savedWorkPath.c_str());
        services.SetFileManager(nullptr);
    }
    // A manager after the client engine's start-up steps.
    CacheManager& Start(bool validation = true) {
        cache = new CacheManager;
        cache->Init(&client.network, kernel);
        cache->SetGameKey("");
        cache->UseW3CValidation(validation);
        return *cache;
    }
    // Runs HTTP and file manager frames until `done`; false after 10 s.
    bool Pump(const std::function<bool()>& done, double seconds = 10.0) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            client.http->RunOneFrame();
            files.Update();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    // Pumps until the key's progress is `value`, or at least 1 s of quiet after a failure.
    bool PumpProgress(const std::string& key, float value) {
        return Pump([&] { return cache->GetCacheFileProgress(key.c_str()) == value; });
    }
    bool PumpIdle() {
        return Pump([&] { return client.Idle(); });
    }
    std::string KeyName(const std::string& key) const {
        return SystemInfo::ComputeKeyFileName(key.c_str()).GetBuffer();
    }
    // Builds a pack with tvqpack from the given files; its bytes.
    std::string BuildPack(const std::string& path, const std::string& file, const std::string& content) {
        const std::string tool = std::string(TVX_BUILD_DIR) + "/bin/tvqpack";
        EXPECT_EQ(access(tool.c_str(), X_OK), 0) << "build the tvqpack tool first: " << tool;
        const std::string src = home / "packsrc";
        std::system(("rm -rf '" + src + "' && mkdir -p '" + src + "/Data'").c_str());
        WriteAll(src + "/Data/" + file, content);
        EXPECT_EQ(std::system(("'" + tool + "' build '" + path + "' '" + src + "' >/dev/null").c_str()), 0);
        return ReadAll(path);
    }

    TempFolder home;
    ScopedEnv env;
    EngineCore::StandaloneFileServices services;
    EngineCore::FileManager files;
    HTTPClient client;
    EngineCore::Kernel* kernel = nullptr;
    std::string savedWorkPath;
    std::string root;
    CacheManager* cache = nullptr;
};

}  // namespace Testing
}  // namespace ClientCore
}  // namespace Tarvex
