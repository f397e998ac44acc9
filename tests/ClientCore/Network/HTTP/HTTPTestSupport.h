// Helpers of the HTTP tests: the scripted Python server (loopback, port chosen
// by the system, stopped by closing its input), a data callback that records
// what it is offered, and a network manager with an HTTP connection manager
// attached.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "ClientCore/Network/HTTP/HTTPConnectionManager.h"
#include "ClientCore/Network/NetworkManager.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "tests/Support/TempFolder.h"

extern char** environ;

namespace Tarvex {
namespace ClientCore {
namespace Testing {

// The folder this process's servers serve files from, removed at exit: one
// per process, since ctest runs shards of one binary side by side, and a file
// that another process rewrites was served empty or cut short.
inline const std::string& ServedFolder() {
    static const Tarvex::Testing::TempFolder folder("tvq-http-served");
    return folder.Path();
}

// Writes a served file of `size` bytes with a recognisable pattern; its bytes.
inline std::string WriteServedFile(const std::string& name, size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = char((i * 131 + (i >> 8)) & 0xFF);
    FILE* f = std::fopen((ServedFolder() + "/" + name).c_str(), "wb");
    if (f) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    return bytes;
}

// A Python server script run with a served folder as its argument: it prints
// its loopback port on its first output line and stops when its input closes.
class ScriptServerProcess {
public:
    ScriptServerProcess(const std::string& script, const std::string& folder) {
        int input[2], output[2];
        if (pipe2(input, O_CLOEXEC) != 0 || pipe2(output, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, input[0], 0);
        posix_spawn_file_actions_adddup2(&actions, output[1], 1);
        const char* argv[] = {"python3", script.c_str(), folder.c_str(), nullptr};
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
    ~ScriptServerProcess() {
        if (iInput != -1) close(iInput);
        if (iProcess > 0) waitpid(iProcess, nullptr, 0);
    }
    ScriptServerProcess(const ScriptServerProcess&) = delete;
    ScriptServerProcess& operator=(const ScriptServerProcess&) = delete;
    uint16_t GetPort() const { return iPort; }
    std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(iPort) + path;
    }

private:
    pid_t iProcess = -1;
    int iInput = -1;
    uint16_t iPort = 0;
};

class PythonHTTPServer : public ScriptServerProcess {
public:
    PythonHTTPServer()
        : ScriptServerProcess(TVX_SOURCE_DIR "/tests/ClientCore/Network/HTTP/http_server.py", ServedFolder()) {}
};

// One server for the whole test process (started at first use, stopped at exit).
inline PythonHTTPServer& SharedServer() {
    static PythonHTTPServer server;
    return server;
}

// Records every call of the data callback. By default it takes the bytes
// (answering its running count plus 3) and finishes (0) on the complete call.
struct Recorder {
    struct Call {
        std::string data;
        unsigned long size;
        unsigned long total;
        bool complete;
        std::string head;
    };
    std::vector<Call> calls;
    std::string body;
    bool failed = false;
    bool done = false;
    // When set, its answer replaces the default one.
    std::function<int(const Call&)> answer;

    static int Callback(const char* data, unsigned long size, unsigned long total, bool complete, const char* head,
                        void* user1, void*) {
        Recorder* self = static_cast<Recorder*>(user1);
        Call call{std::string(), size, total, complete, head ? head : ""};
        if (data && size != HTTPRequest::kSizeFailed) call.data.assign(data, size);
        self->calls.push_back(call);
        if (self->answer) return self->answer(call);
        if (size == HTTPRequest::kSizeFailed) {
            self->failed = true;
            self->done = true;
            return 0;
        }
        self->body += call.data;
        if (complete) {
            self->done = true;
            return 0;
        }
        return int(self->body.size()) + 3;
    }
};

// A network manager (player client type) holding an HTTP connection manager.
struct HTTPClient {
    NetworkManager network;
    HTTPConnectionManager* http = nullptr;
    HTTPClient() {
        network.SetClientType(1);
        http = TVX_NEW(HTTPConnectionManager, EngineCore::kMemTagDefault);  // the network manager owns it
        network.SetHTTPConnectionManager(http);
    }
    // Runs frames until `done` or `seconds` of real time passed; the frames run.
    int RunUntil(const std::function<bool()>& done, double seconds = 10.0) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        int frames = 0;
        while (!done() && std::chrono::steady_clock::now() < end) {
            http->RunOneFrame();
            ++frames;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return frames;
    }
    bool Idle() const { return http->GetRequestInQueueCount() == 0 && http->GetRequestInProgressCount() == 0; }
};

}  // namespace Testing
}  // namespace ClientCore
}  // namespace Tarvex
