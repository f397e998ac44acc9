// Helpers of the cache manager tests: the cache's loopback server (its own
// served folder, stopped by closing its input), and a fixture with HOME in a
// temporary folder, a file manager, a network manager holding an HTTP
// connection manager, and the kernel's work path in the temporary folder.
#pragma once

#include <fcntl.h>
#include <spawn.h>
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

extern char** environ;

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
    CacheServer() {
        int input[2], output[2];
        if (pipe2(input, O_CLOEXEC) != 0 || pipe2(output, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, input[0], 0);
        posix_spawn_file_actions_adddup2(&actions, output[1], 1);
        const std::string script = TVX_SOURCE_DIR "/tests/ClientCore/Cache/cache_server.py";
        const char* argv[] = {"python3", script.c_str(), oFolder.Path().c_str(), nullptr};
        if (posix_spawnp(&iProcess, "python3", &actions, nullptr, const_cast<char* const*>(argv), environ) != 0)
            iProcess = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(input[0]);
        close(output[1]);
        iInput = input[1];
        FILE* out = fdopen(output[0], "r");
        char line[64] = {};
        if (out && fgets(line, sizeof(line), out)) iPort = uint16_t(std::atoi(line));
        if (out) std::fclose(out);
    }
    ~CacheServer() {
        if (iInput != -1) close(iInput);
        if (iProcess > 0) waitpid(iProcess, nullptr, 0);
    }
    uint16_t GetPort() const { return iPort; }
    std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(iPort) + path; }
    std::string Served(const std::string& name) const { return oFolder / name; }
    // The requests seen so far, one "METHOD path" a line.
    std::string Requests() const { return ReadAll(oFolder / "requests.log"); }
    void ClearRequests() { WriteAll(oFolder / "requests.log", ""); }

private:
    TempFolder oFolder;
    pid_t iProcess = -1;
    int iInput = -1;
    uint16_t iPort = 0;
};

inline CacheServer& SharedCacheServer() {
    static CacheServer server;
    return server;
}

class CacheManagerFixture : public ::testing::Test {
protected:
    void SetUp() override {
        env.Set("HOME", home.Path().c_str());
        ASSERT_EQ(std::string(SystemInfo::GetWorkDirectory().GetBuffer()), home / "Library/Brenvik/");
        ASSERT_EQ(std::system(("mkdir -p '" + (home / "Library/Brenvik/.saves") + "' '" + (home / "work") + "'")
                                  .c_str()),
                  0);
        ASSERT_TRUE(files.IsValid());
        services.SetFileManager(&files);
        kernel = EngineCore::Kernel::GetInstance();
        savedWorkPath = kernel->GetWorkPath().GetBuffer();
        kernel->SetWorkPath((home / "work").c_str());
        root = home / "Library/Brenvik/.cache/";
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
