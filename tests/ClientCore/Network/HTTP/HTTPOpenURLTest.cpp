// OpenURL with an injected launcher: what reaches the system's opener, what the
// host's callbacks get, and what is refused.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "../NetworkTestSupport.h"
#include "EngineCore/Kernel/Kernel.h"
#include "HTTPTestSupport.h"

using Tarvex::ClientCore::HTTPConnectionManager;
using Tarvex::ClientCore::Testing::HTTPClient;
using Tarvex::ClientCore::Testing::LogRecorder;
using Tarvex::EngineCore::Kernel;
using Tarvex::EngineCore::String;

namespace {

// Drives OpenURL with the launch step replaced by RecordLaunch, so no opener process starts and a
// test reads what would have been run. The fixture points the kernel's work path at a temporary
// folder holding one ordinary file and one link leading out of it. Launches collect in gLaunches
// and host callback calls in gTargets; both are globals because the launcher and the callbacks are
// plain functions without captures. Entries pile up until cleared, so a count covers the launches
// since the last clear.
std::vector<std::vector<std::string>> gLaunches;

// Walks argv up to its null terminator and copies the strings, so a record stays valid after the
// call. Returning true reports the launch as done.
bool RecordLaunch(const char* const* argv) {
    std::vector<std::string> args;
    for (; *argv; ++argv) args.push_back(*argv);
    gLaunches.push_back(args);
    return true;
}

// Injects the launcher, gives the process a display and a work path, and
// restores all of it afterwards.
class OpenURLTest : public ::testing::Test {
protected:
    void SetUp() override {
        gLaunches.clear();
        HTTPConnectionManager::SetURLLauncher(&RecordLaunch);
        // Both variables must be saved before DISPLAY is overwritten below, or TearDown would put
        // the test's value back.
        SaveEnv("DISPLAY", &savedDisplay);
        SaveEnv("WAYLAND_DISPLAY", &savedWayland);
        setenv("DISPLAY", ":77", 1);
        savedWorkPath = Kernel::GetInstance()->GetWorkPath();
        // mkdtemp replaces the X characters in place, so the pattern has to be a writable array.
        char pattern[] = "/tmp/tvx_open_XXXXXX";
        folder = mkdtemp(pattern);
        Kernel::GetInstance()->SetWorkPath(String((folder + "/").c_str()));
        Touch(folder + "/manual.html");
        // The link's own path lies inside the work folder but its target does not, so comparing
        // path prefixes alone would let it through.
        symlink("/etc/hostname", (folder + "/escape").c_str());
    }
    void TearDown() override {
        HTTPConnectionManager::SetURLLauncher(nullptr);
        RestoreEnv("DISPLAY", savedDisplay);
        RestoreEnv("WAYLAND_DISPLAY", savedWayland);
        Kernel::GetInstance()->SetWorkPath(savedWorkPath);
        // rmdir removes only an empty folder, so both entries must go first.
        unlink((folder + "/manual.html").c_str());
        unlink((folder + "/escape").c_str());
        rmdir(folder.c_str());
    }
    static void Touch(const std::string& path) {
        FILE* f = std::fopen(path.c_str(), "w");
        if (f) std::fclose(f);
    }
    // Stores "\x01" for a variable that is not set, which lets RestoreEnv tell "unset" from "set
    // to nothing".
    static void SaveEnv(const char* name, std::string* value) {
        const char* v = std::getenv(name);
        *value = v ? v : "\x01";
    }
    static void RestoreEnv(const char* name, const std::string& value) {
        if (value == "\x01")
            unsetenv(name);
        else
            setenv(name, value.c_str(), 1);
    }
    std::string folder, savedDisplay, savedWayland;
    String savedWorkPath;
};

// The `..` case leaves the folder and comes back: substr(5) drops "/tmp/", so for
// /tmp/tvx_open_ab12cd the address holds /tmp/tvx_open_ab12cd/../tvx_open_ab12cd/manual.html, and
// the opener must get the path without the detour.
TEST_F(OpenURLTest, WhatReachesTheOpener) {
    HTTPClient client;
    struct Case {
        std::string address;
        std::string launched;  // empty: refused
    } cases[] = {
        {"http://example.org/page?a=1&b=2", "http://example.org/page?a=1&b=2"},
        {"https://example.org/", "https://example.org/"},
        {"file://" + folder + "/manual.html", folder + "/manual.html"},
        {"file://" + folder + "/../" + folder.substr(5) + "/manual.html", folder + "/manual.html"},
        {"file://" + folder + "/escape", ""},
        {"file:///etc/hostname", ""},
        {"file://" + folder + "/missing.html", ""},
        {"-x", ""},
        {"--help", ""},
        {"http://example.org/\x1b[2J", ""},
        {"javascript:alert(1)", ""},
        {"ftp://example.org/", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        // A new recorder for each case keeps the warning count to that case alone.
        LogRecorder log;
        gLaunches.clear();
        client.http->OpenURL(c.address.c_str(), "");
        if (c.launched.empty()) {
            EXPECT_TRUE(gLaunches.empty()) << c.address;
            // A refusal logs exactly one warning; for the empty address only the missing launch is
            // checked.
            if (!c.address.empty()) EXPECT_EQ(log.warnings.size(), 1u) << c.address;
        } else {
            ASSERT_EQ(gLaunches.size(), 1u) << c.address;
            // The address travels as one argument of its own, so the & in a query arrives
            // unchanged.
            EXPECT_EQ(gLaunches[0], (std::vector<std::string>{"xdg-open", c.launched}));
        }
    }
}

// Either display variable is enough: with both gone nothing is launched, and setting
// WAYLAND_DISPLAY alone brings launching back.
TEST_F(OpenURLTest, NoDisplayOpensNothing) {
    HTTPClient client;
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    client.http->OpenURL("http://example.org/", "");
    EXPECT_TRUE(gLaunches.empty());
    setenv("WAYLAND_DISPLAY", "wayland-0", 1);
    client.http->OpenURL("http://example.org/", "");
    EXPECT_EQ(gLaunches.size(), 1u);
}

std::vector<std::string> gTargets;

TEST_F(OpenURLTest, HostCallbacks) {
    HTTPClient client;
    gTargets.clear();
    client.http->SetHTTPOpenUrlTargetCallbackEx(
        [](const char* address, const char* target, void*) { gTargets.push_back(std::string(address) + "|" + target); },
        nullptr);
    client.http->OpenURL("http://example.org/", "");
    client.http->OpenURL("http://example.org/", "_blank");
    // A file address with the player's client type goes to the system, never to the host.
    client.http->OpenURL(("file://" + folder + "/manual.html").c_str(), "");
    // An empty target reaches the host as _self. Two entries after three calls show that the file
    // address bypassed the callback.
    EXPECT_EQ(gTargets, (std::vector<std::string>{"http://example.org/|_self", "http://example.org/|_blank"}));
    EXPECT_EQ(gLaunches.size(), 1u);
    // The plain callback wins over the Ex one.
    client.http->SetHTTPOpenUrlTargetCallback(
        [](const char* address, const char* target) { gTargets.push_back(std::string("plain:") + target); });
    client.http->OpenURL("http://example.org/", "");
    EXPECT_EQ(gTargets.back(), "plain:_self");
    // Client type 0 sends file addresses to the host too, and opens nothing itself.
    client.network.SetClientType(0);
    // WhatReachesTheOpener sees this same address refused; here the host receives it, and the
    // launch count stays at the one from manual.html.
    client.http->OpenURL("file:///etc/hostname", "t");
    EXPECT_EQ(gTargets.back(), "plain:t");
    EXPECT_EQ(gLaunches.size(), 1u);
}

}  // namespace
