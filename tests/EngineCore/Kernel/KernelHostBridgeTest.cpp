/*
 * Checks how the kernel hands cache, pack, URL and network requests to callbacks set from outside,
 * and what it answers when none are set. Each callback is registered with a data pointer that
 * comes back on every call; the tests pass a Host there, which records the calls and supplies the
 * answers. Names of cache files are first completed to a path chosen by their extension, and a
 * refused name stops before any callback. The image test goes another way: it reads real files
 * below the work path.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>

#include "EngineCore/Kernel/KernelNetworkInfos.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "tests/EngineCore/Kernel/KernelTestDoubles.h"

namespace Tarvex {
namespace EngineCore {
namespace Testing {
namespace {

class KernelHostBridge : public KernelFixture {
protected:
    // The kernel is one instance for the whole process, and ForwardsToCallbacks registers a Host
    // that lives on its own stack. Callbacks left set would point at a dead object in the next
    // test, and a work path left set would name a deleted folder.
    void TearDown() override {
        kernel.SetCacheAddFileCallback(nullptr, nullptr);
        kernel.SetCacheGetFileStatusCallback(nullptr, nullptr);
        kernel.SetCacheGetFileSendStatusCallback(nullptr, nullptr);
        kernel.SetCacheCreateFileCallback(nullptr, nullptr);
        kernel.SetCacheDeleteFileCallback(nullptr, nullptr);
        kernel.SetCacheSendFileCallback(nullptr, nullptr);
        kernel.SetPackLaunchCallback(nullptr, nullptr);
        kernel.SetNetworkAuthenticateCallback(nullptr, nullptr);
        kernel.SetWorkPath(String());
        KernelFixture::TearDown();
    }
};

// With no callback registered, each operation gives its fixed answer and
// warning (or stays silent).
TEST_F(KernelHostBridge, AnswersWithoutCallbacks) {
    const String name("Hero.jpg"), url("http://host/x");
    // Turning each answer into text lets operations of different result types share one table: a
    // bool becomes "0" or "1", a float gets six decimals, as in "-1.000000", and an operation
    // without a result gives an empty string.
    const struct Row {
        const char* operation;
        std::function<std::string(Kernel&)> run;  // the answer, as text
        const char* warning;                      // null: nothing logged
    } rows[] = {
        {"AddCacheFile", [&](Kernel& k) { k.AddCacheFile(name, url, String(), true); return std::string(); }, nullptr},
        {"GetCacheFileStatus", [&](Kernel& k) { return std::to_string(k.GetCacheFileStatus(name)); },
         "Cache system not available..."},
        {"GetCacheFileSendStatus", [&](Kernel& k) { return std::to_string(k.GetCacheFileSendStatus(name)); },
         "Cache system not available..."},
        {"CreateCacheFile", [&](Kernel& k) { return std::to_string(k.CreateCacheFile(name, Buffer())); }, nullptr},
        {"DeleteCacheFile", [&](Kernel& k) { return std::to_string(k.DeleteCacheFile(name)); }, nullptr},
        {"SendCacheFile", [&](Kernel& k) { return std::to_string(k.SendCacheFile(name, url)); }, nullptr},
        {"ClearCache", [&](Kernel& k) { k.ClearCache(); return std::string(); }, nullptr},
        {"Install", [&](Kernel& k) { k.Install(url); return std::string(); }, "Pack install system not available..."},
        {"IsInstalled", [&](Kernel& k) { return std::to_string(k.IsInstalled(url)); },
         "Pack install system not available..."},
        {"GetInstallationStatus", [&](Kernel& k) { return std::to_string(k.GetInstallationStatus(url)); },
         "Pack install system not available..."},
        {"Launch", [&](Kernel& k) { return std::to_string(k.Launch(url, String())); },
         "Pack install system not available..."},
        {"OpenURL", [&](Kernel& k) { k.OpenURL(url, String("_blank")); return std::string(); },
         "OpenURL system not available..."},
        {"NetworkAuthenticate", [&](Kernel& k) { k.NetworkAuthenticate(url, "l", "p"); return std::string(); },
         "Networking system not available..."},
        {"NetworkDisconnect", [&](Kernel& k) { k.NetworkDisconnect(); return std::string(); },
         "Networking system not available..."},
        {"NetworkCreateHost", [&](Kernel& k) { k.NetworkCreateHost(5000); return std::string(); },
         "Networking system not available..."},
        {"NetworkSearchLANServer", [&](Kernel& k) { k.NetworkSearchLANServer(5000); return std::string(); },
         "Networking system not available..."},
        {"RefreshEditorUI", [&](Kernel& k) { k.RefreshEditorUI(); return std::string(); }, nullptr},
        {"SetEditorProgress", [&](Kernel& k) { k.SetEditorProgress(0.5f); return std::string(); }, nullptr},
        {"DebugAIStack", [&](Kernel& k) { k.DebugAIStack("x", nullptr); return std::string(k.IsDebugAIStackActive() ? "1" : "0"); }, nullptr},
        {"Pings", [&](Kernel& k) { return std::to_string(k.GetConnectionPing() + k.GetConnectionAveragePing()); }, nullptr},
    };
    // Only operations that return something are listed; a name not found here is expected to
    // answer with the empty string.
    const std::map<std::string, std::string> answers = {
        {"GetCacheFileStatus", "-1.000000"}, {"GetCacheFileSendStatus", "-1.000000"}, {"CreateCacheFile", "0"},
        {"DeleteCacheFile", "0"},  {"SendCacheFile", "0"},   {"IsInstalled", "0"},
        {"GetInstallationStatus", "0.000000"}, {"Launch", "0"}, {"DebugAIStack", "0"}, {"Pings", "0.000000"},
    };
    // A value that neither Init nor a pending authentication gives, so a network call that touched
    // the status without a callback would show in the last check.
    kernel.GetNetworkInfos()->iNetworkStatus = 2;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.operation);
        // Cleared for each row, so that "exactly one line" and "no line" speak of this operation
        // alone.
        LogRecorder::Clear();
        const std::string answer = row.run(kernel);
        auto expected = answers.find(row.operation);
        EXPECT_EQ(answer, expected == answers.end() ? std::string() : expected->second);
        if (row.warning) {
            // Has to stop the test when it fails, since the next line reads the first entry.
            ASSERT_EQ(LogRecorder::Lines().size(), 1u);
            EXPECT_EQ(LogRecorder::Lines()[0], row.warning);
        } else {
            EXPECT_TRUE(LogRecorder::Lines().empty());
        }
    }
    EXPECT_EQ(kernel.GetNetworkInfos()->iNetworkStatus, 2u);  // untouched without callbacks
}

// The extension picks the folder whatever its case, while the name keeps its own case and
// subfolders: "Hero.JPG" becomes "Resources/Textures/Hero.JPG". Scripts of the form game.qvk and
// data.xml get no folder. An unknown three-letter extension is accepted with a warning and goes to
// Resources/Unknown. Refused are names without a stem, extensions of one or four letters, parent
// steps, a leading slash, a drive colon, backslashes and control characters.
TEST_F(KernelHostBridge, CompleteCacheNames) {
    // The last input is written as two literals because a hex escape takes in every hex digit that
    // follows, and the b of "b.jpg" is one.
    const struct {
        const char* in;
        const char* out;  // "" when refused
        const char* warning;
    } rows[] = {
        {"Hero.JPG", "Resources/Textures/Hero.JPG", nullptr},
        {"Sub/Hero.jpg", "Resources/Textures/Sub/Hero.jpg", nullptr},
        {"level.scn", "Scenes/level.scn", nullptr},
        {"tree.mdo", "Models/tree.mdo", nullptr},
        {"game.qvk", "game.qvk", nullptr},
        {"data.xml", "data.xml", nullptr},
        {"walk.ogg", "Resources/Movies/walk.ogg", nullptr},
        {"notes.txt", "Resources/Unknown/notes.txt", "Unknown resource type"},
        {"a.b", "", "format must be 'filename.ext'"},
        {".png", "", "format must be 'filename.ext'"},
        {"image.jpeg", "", "format must be 'filename.ext'"},
        {"../x.xml", "", "must be a relative path"},
        {"a/../../x.jpg", "", "must be a relative path"},
        {"/etc/x.xml", "", "must be a relative path"},
        {"C:x.qvk", "", "must be a relative path"},
        {"a\\b.jpg", "", "must be a relative path"},
        {"a\nb.jpg", "", "must be a relative path"},
        {"a\x7f" "b.jpg", "", "must be a relative path"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.in);
        LogRecorder::Clear();
        EXPECT_STREQ(kernel.BuildCompleteFileNameForCaching(String(row.in)).GetBuffer(), row.out);
        if (row.warning)
            EXPECT_EQ(LogRecorder::Count(row.warning), 1);
        else
            EXPECT_TRUE(LogRecorder::Lines().empty());
    }
}

// Receives the callbacks: it logs each call as one string and answers with the status and result
// the test has set. The 99 in statusDuringCall differs from the pending value 1, so it shows
// whether Authenticate ran at all.
struct Host {
    std::vector<std::string> calls;
    float status = 0.0f;
    bool result = true;
    uint32_t statusDuringCall = 99;

    // The cast is unchecked, so the data pointer registered with these functions must be the
    // address of a Host that is still alive.
    static Host& From(void* data) { return *static_cast<Host*>(data); }
    // All arguments go into one string, so a single comparison covers them: name, address, post
    // data, then "streamed" or "whole", with an empty argument leaving nothing between its bars.
    static void Add(const String& n, const String& u, const String& p, bool s, void* d) {
        From(d).calls.push_back(std::string("add:") + n.GetBuffer() + "|" + u.GetBuffer() + "|" + p.GetBuffer() +
                                (s ? "|streamed" : "|whole"));
    }
    static float Status(const String& n, void* d) {
        From(d).calls.push_back(std::string("status:") + n.GetBuffer());
        return From(d).status;
    }
    static bool Create(const String& n, const Buffer& b, void* d) {
        // Only the size of the buffer is kept; an empty Buffer ends the entry with ":0".
        From(d).calls.push_back(std::string("create:") + n.GetBuffer() + ":" + std::to_string(b.GetSize()));
        return From(d).result;
    }
    static bool Delete(const String& n, void* d) {
        From(d).calls.push_back(std::string("delete:") + n.GetBuffer());
        return From(d).result;
    }
    static void Authenticate(const String&, const String&, const String&, void* d) {
        // The status has to be read during the call, since the test is about its value at that
        // moment and not afterwards.
        From(d).statusDuringCall = Kernel::GetInstance()->GetNetworkInfos()->iNetworkStatus;
    }
};

TEST_F(KernelHostBridge, ForwardsToCallbacks) {
    Host host;
    kernel.SetCacheAddFileCallback(&Host::Add, &host);
    kernel.SetCacheGetFileStatusCallback(&Host::Status, &host);
    kernel.SetCacheCreateFileCallback(&Host::Create, &host);
    kernel.SetCacheDeleteFileCallback(&Host::Delete, &host);
    kernel.SetNetworkAuthenticateCallback(&Host::Authenticate, &host);

    // Streaming is passed on only when it is asked for and the file is an ogg, in either case of
    // letters: clip.OGG is streamed, clip.jpg is whole despite the true, and clip.ogg is whole
    // because of the false.
    kernel.AddCacheFile("clip.OGG", "u", "post", true);
    kernel.AddCacheFile("clip.jpg", "u", "", true);
    kernel.AddCacheFile("clip.ogg", "u", "", false);
    // Installing a pack goes through the same add callback, with an empty name and the pack's
    // address in place of the file's.
    kernel.Install("http://packs/game.qvk");
    EXPECT_TRUE(kernel.CreateCacheFile("shot.jpg", Buffer()));
    EXPECT_TRUE(kernel.DeleteCacheFile("shot.jpg"));
    // Refused names never reach the cache.
    EXPECT_FALSE(kernel.CreateCacheFile("../x.xml", Buffer()));
    EXPECT_FALSE(kernel.DeleteCacheFile("../../victim.xml"));
    // A refused name gives the same -1 as a kernel without a cache callback, although the Host
    // would have answered 0.
    EXPECT_EQ(kernel.GetCacheFileStatus("../x.xml"), -1.0f);
    kernel.AddCacheFile("../x.qvk", "u", "", false);
    // Ten requests were made and six arrive; the four with refused names leave no trace.
    EXPECT_EQ(host.calls, (std::vector<std::string>{
                              "add:Resources/Movies/clip.OGG|u|post|streamed",
                              "add:Resources/Textures/clip.jpg|u||whole",
                              "add:Resources/Movies/clip.ogg|u||whole",
                              "add:|http://packs/game.qvk||whole",
                              "create:Resources/Textures/shot.jpg:0",
                              "delete:Resources/Textures/shot.jpg",
                          }));

    // Installation status: the pack address as given; installed from 1.0 on.
    host.calls.clear();
    // IsInstalled has no callback of its own: it compares what the file status callback returns,
    // so 0.99 is still not installed.
    host.status = 0.99f;
    EXPECT_FALSE(kernel.IsInstalled("http://packs/game.qvk"));
    host.status = 1.0f;
    EXPECT_TRUE(kernel.IsInstalled("http://packs/game.qvk"));
    EXPECT_EQ(kernel.GetInstallationStatus("http://packs/game.qvk"), 1.0f);
    // The address reaches the callback without being completed to a cache path, unlike the name
    // given to GetCacheFileStatus.
    EXPECT_EQ(host.calls.front(), "status:http://packs/game.qvk");

    // The status reads pending while the authentication runs.
    kernel.NetworkAuthenticate("u", "l", "p");
    // Reading 1 here means the kernel set the status before it made the call.
    EXPECT_EQ(host.statusDuringCall, 1u);
}

TEST_F(KernelHostBridge, CachedImageProperties) {
    // Must be a writable array, because mkdtemp replaces the six X characters in place.
    char pattern[] = "/tmp/tvx-kernel-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string work = std::string(pattern) + "/";
    ASSERT_EQ(std::system(("mkdir -p '" + work + "Resources/Textures'").c_str()), 0);
    // An uncompressed true-colour TGA header of 256 x 128, with one pixel row.
    uint8_t tga[18 + 256 * 3] = {0, 0, 2};
    tga[12] = 0x00;
    tga[13] = 0x01;  // width 256
    tga[14] = 128;   // height 128
    tga[16] = 24;
    // The second file has its extension in capitals, to show that the image is recognised and its
    // name still matches the file on disk.
    for (const char* name : {"Pic.tga", "Up.TGA"}) {
        FILE* f = std::fopen((work + "Resources/Textures/" + name).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(tga, 1, sizeof tga, f);
        std::fclose(f);
    }
    // Ends with a slash, since the folder names are appended straight after it.
    kernel.SetWorkPath(work.c_str());

    float value = -1.0f;
    EXPECT_TRUE(kernel.GetCacheFileProperty("Up.TGA", Kernel::kPropertyHeight, value));
    EXPECT_EQ(value, 128.0f);
    EXPECT_TRUE(kernel.GetCacheFileProperty("Pic.tga", Kernel::kPropertyWidth, value));
    EXPECT_EQ(value, 256.0f);
    // A marker value: the eight failing calls that follow must leave it alone, which the last
    // check confirms.
    value = -1.0f;
    // None of these numbers is a property that can be read from an image, so they fail even though
    // the file exists.
    for (uint32_t property : {0u, 3u, 4u, 5u, 6u}) EXPECT_FALSE(kernel.GetCacheFileProperty("Pic.tga", property, value));
    EXPECT_FALSE(kernel.GetCacheFileProperty("Pic.png", Kernel::kPropertyWidth, value));
    EXPECT_FALSE(kernel.GetCacheFileProperty("Missing.tga", Kernel::kPropertyWidth, value));
    EXPECT_FALSE(kernel.GetCacheFileProperty("../Pic.tga", Kernel::kPropertyWidth, value));
    EXPECT_EQ(value, -1.0f);
    (void)std::system(("rm -rf '" + work + "'").c_str());
}

}  // namespace
}  // namespace Testing
}  // namespace EngineCore
}  // namespace Tarvex
