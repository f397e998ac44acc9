// ToolConsole: how every content tool meets its user, the same for all of them.
//
// "--help" prints the usage (every mode, argument and value type, with an
// example) on stdout and exits 0; a usage error prints the usage on stderr and
// exits 2; any other failure is one line on stderr, "tool: what: reason", and
// exits 1; success leaves stderr quiet. The engine's messages reach stderr only
// with -v; its warnings and errors are kept, not printed, so that the tool's
// one failure line can carry the first of them as its reason (a tool that
// shows them as its output, like tvqinspect, prints them itself).
//
// One per process (the engine's log callbacks are plain functions); main
// thread only. Header only: each tool is one program of its own.
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/PrintableText.h"

namespace TvqTools {

class ToolConsole {
public:
    enum Status : int { kSuccess = 0, kFailure = 1, kUsageError = 2 };

    // `usage` ends with a line feed; both texts outlive the console.
    ToolConsole(const char* name, const char* usage) : pName(name), pUsage(usage) { Current() = this; }
    ~ToolConsole() {
        if (Current() == this) Current() = nullptr;
    }
    ToolConsole(const ToolConsole&) = delete;
    ToolConsole& operator=(const ToolConsole&) = delete;

    // Whether an argument is "--help" (also "-?", which no tool uses otherwise).
    static bool AsksForHelp(int argc, char** argv) {
        for (int i = 1; i < argc; ++i)
            if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-?") == 0) return true;
        return false;
    }

    // Reads a whole number that fits 32 bits, decimal or hexadecimal after
    // "0x", and nothing else; false otherwise.
    static bool ReadWholeNumber(const char* text, uint32_t& value) {
        char* end = nullptr;
        errno = 0;
        const unsigned long long v = std::strtoull(text, &end, 0);
        if (!text[0] || *end || errno || text[0] == '-' || text[0] == '+' || text[0] == ' ' || v > 0xFFFFFFFFull)
            return false;
        value = uint32_t(v);
        return true;
    }

    int Help() const {
        std::fputs(pUsage, stdout);
        return kSuccess;
    }
    // The reason (when given) on its own line, then the usage; status 2.
    int UsageError(const std::string& why = std::string()) const {
        if (!why.empty()) std::fprintf(stderr, "%s: %s\n", pName, why.c_str());
        std::fputs(pUsage, stderr);
        return kUsageError;
    }
    // "tool: what" and, when the engine logged a warning or an error since the
    // last Forget, ": " and the first of them; status 1.
    int Fail(const std::string& what) const {
        if (sFirstProblem.empty())
            std::fprintf(stderr, "%s: %s\n", pName, what.c_str());
        else
            std::fprintf(stderr, "%s: %s: %s\n", pName, what.c_str(), sFirstProblem.c_str());
        return kFailure;
    }
    // "tool: what 'path': " and the system's text for errno, the path escaped
    // (PrintableText); status 1.
    int FailWithErrno(const char* what, const std::string& path) const {
        const int error = errno;
        std::fprintf(stderr, "%s: %s '%s': %s\n", pName, what,
                     Tarvex::EngineCore::PrintableText::Escape(path).c_str(), std::strerror(error));
        return kFailure;
    }

    // Routes the engine's log: messages to stderr only when `verbose`;
    // warnings and errors are kept for Fail, and also printed when `verbose`.
    void RouteLog(bool verbose) {
        bVerbose = verbose;
        Tarvex::EngineCore::Log::SetMessageCallback(&OnMessage);
        Tarvex::EngineCore::Log::SetWarningCallback(&OnProblem);
        Tarvex::EngineCore::Log::SetErrorCallback(&OnProblem);
    }
    const std::string& FirstProblem() const { return sFirstProblem; }
    // Drops the kept warning (before a step whose failure it should not explain).
    void Forget() { sFirstProblem.clear(); }
    const char* Name() const { return pName; }

private:
    static ToolConsole*& Current() {
        static ToolConsole* current = nullptr;
        return current;
    }
    static void OnMessage(int32_t, const char* text) {
        if (Current() && Current()->bVerbose) std::fprintf(stderr, "%s\n", text ? text : "");
    }
    static void OnProblem(int32_t, const char* text) {
        ToolConsole* console = Current();
        if (!console) return;
        if (console->bVerbose) std::fprintf(stderr, "%s\n", text ? text : "");
        if (console->sFirstProblem.empty() && text) console->sFirstProblem = text;
    }

    const char* pName;
    const char* pUsage;
    bool bVerbose = false;
    std::string sFirstProblem;
};

}  // namespace TvqTools
