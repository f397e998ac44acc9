// The client's C interface: the start-up document, the option codes, the
// kernel's option callback, the calls without a client, Stopped, Shutdown and
// repeated Init/Shutdown.
#include "tests/ClientCore/Engine/ClientEngineTestSupport.h"

#include "ClientCore/Engine/OptionsManager.h"
#include "ClientCore/Engine/StartUpDocument.h"
#include "ClientCore/Network/HTTP/HTTPConnectionManager.h"
#include "ClientCore/Network/NetworkManager.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/XML/XMLDoc.h"
#include "EngineCore/HighLevel/XML/XMLNode.h"
#include "EngineCore/HighLevel/XML/XMLObject.h"

namespace Tarvex {
namespace ClientCore {
namespace {

using namespace Testing;
using EngineCore::Kernel;

// The text of the named V element of a parsed start-up document.
std::string ValueOf(const std::string& document, const char* name) {
    // Parses the document instead of searching its text, so escaped characters come back decoded.
    // The two bracketed answers tell a document that does not parse from one that lacks the
    // element.
    EngineCore::XMLObject xml;
    if (!xml.CreateFromString(document.c_str())) return "<unparsed>";
    EngineCore::XMLNode* root = xml.GetDocument()->RootElement();
    EngineCore::XMLNode* ve = root ? root->FirstChildElement("VE") : nullptr;
    // Only V elements directly under the first VE of the root are looked at. A missing root or VE
    // leaves v null, so the loop is skipped and the answer is "<missing>".
    for (EngineCore::XMLNode* v = ve ? ve->FirstChildElement("V") : nullptr; v; v = v->NextSiblingElement("V")) {
        const char* n = v->Attribute("n");
        // The null test comes first because a std::string must not be built from a null pointer.
        if (n && std::string(n) == name) {
            return v->GetText(nullptr).GetBuffer();
        }
    }
    return "<missing>";
}

TEST(StartUpDocumentTest, TheExampleIsByteExact) {
    EXPECT_STREQ(StartUpDocument::Build("/games/Demo.qvk", nullptr).GetBuffer(),
                 "<TVQStartUp><VE i=\"0\" n=\"Startup\">"
                 "<V t=\"2\" n=\"TVQStartUpOptions.PackURI\">file:///games/Demo.qvk</V>"
                 "<V t=\"2\" n=\"TVQStartUpOptions.ConfigURI\">none</V>"
                 "</VE></TVQStartUp>");
}

TEST(StartUpDocumentTest, AddressesKeepTheirSchemeOrGetFile) {
    const struct {
        const char* given;
        const char* written;
    } cases[] = {
        {"http://host/p.qvk", "http://host/p.qvk"},
        {"odd text ://inside", "odd text ://inside"},
        {"Game.qvk", "file://Game.qvk"},
        {"", "file://"},
    };
    for (const auto& c : cases) {
        // The same address goes in as pack and as configuration, so each row checks that both
        // follow one rule.
        const std::string doc = StartUpDocument::Build(c.given, c.given).GetBuffer();
        EXPECT_EQ(ValueOf(doc, "TVQStartUpOptions.PackURI"), c.written) << c.given;
        EXPECT_EQ(ValueOf(doc, "TVQStartUpOptions.ConfigURI"), c.written) << c.given;
    }
}

TEST(StartUpDocumentTest, SpecialCharactersAndLongAddressesComeBackIntact) {
    // The text closes its own V element and opens another one named x. Written without escaping,
    // it would cut the pack address short and add a second value, which the lookup of "x" below
    // would find.
    const std::string special = "http://h/p?a=1&b=<2>\"3\"'4'</V><V n=\"x\">";
    const std::string doc = StartUpDocument::Build(special.c_str(), nullptr).GetBuffer();
    EXPECT_EQ(ValueOf(doc, "TVQStartUpOptions.PackURI"), special);
    EXPECT_EQ(ValueOf(doc, "x"), "<missing>");  // no element was injected

    // 9 + 5000 characters in each address: a fixed-size buffer or a cut anywhere on the way would
    // show as a shorter value.
    const std::string longAddress = "http://h/" + std::string(5000, 'a');
    const std::string longDoc = StartUpDocument::Build(longAddress.c_str(), longAddress.c_str()).GetBuffer();
    EXPECT_EQ(ValueOf(longDoc, "TVQStartUpOptions.PackURI"), longAddress);
    EXPECT_EQ(ValueOf(longDoc, "TVQStartUpOptions.ConfigURI"), longAddress);
}

class ClientCApiTest : public ClientEngineFixture {};

// Without a game pack only the loading pack's path is replaced. The start-up document from the
// call before stays, and the configuration argument has no effect on it.
TEST_F(ClientCApiTest, LoadPackWithoutGamePackKeepsTheDocument) {
    ClientEngine* client = Start();
    TVQClient_LoadPack("/a/Loader.qvk", "/a/Game.qvk", nullptr);
    // Copied into a std::string, so the comparison does not depend on the engine's own buffer,
    // which later calls may replace.
    const std::string before = client->GetStartUpEnv().GetBuffer();
    TVQClient_LoadPack("/b/Loader.qvk", nullptr, "ignored");
    EXPECT_STREQ(client->GetLoadingData().GetBuffer(), "/b/Loader.qvk");
    EXPECT_EQ(client->GetStartUpEnv().GetBuffer(), before);
    TVQClient_LoadPack(nullptr, nullptr, nullptr);  // null counts as empty
    EXPECT_TRUE(client->GetLoadingData().IsEmpty());
}

// Each code is a single power of two that selects one setter. The positions and sizes all differ,
// so a value that lands in the wrong field fails the check of that field.
TEST_F(ClientCApiTest, OptionCodesEachReachTheirSetter) {
    ClientEngine* client = Start();
    OptionsManager& o = *client->GetOptionsManager();
    TVQClient_SetOption(1, -12);
    TVQClient_SetOption(2, 34);
    TVQClient_SetOption(4, 800);
    TVQClient_SetOption(8, 600);
    TVQClient_SetOption(16, 0);
    // The failsafe option is a flag: the 5 given here reads back as true.
    TVQClient_SetOption(32, 5);
    TVQClient_SetOption(256, -1);
    // For shadows, post effects and reflections a value of 1 reads back as the off level, whereas
    // antialiasing above is switched off with -1.
    TVQClient_SetOption(512, 1);
    TVQClient_SetOption(1024, 1);
    TVQClient_SetOption(2048, 1);
    TVQClient_SetOption(4096, 1280);
    TVQClient_SetOption(8192, 720);
    EXPECT_EQ(o.GetPosX(), -12);
    EXPECT_EQ(o.GetPosY(), 34);
    EXPECT_EQ(o.GetWidth(), 800);
    EXPECT_EQ(o.GetHeight(), 600);
    EXPECT_FALSE(o.GetFullScreenAllow());
    EXPECT_TRUE(o.GetFailsafe());
    EXPECT_EQ(o.GetAppAALevel(), GraphicOptions::kAANone);  // -1 stored: antialiasing off
    EXPECT_EQ(o.GetAppShadowLevel(), GraphicOptions::kShadowOff);
    EXPECT_EQ(o.GetAppPostRELevel(), GraphicOptions::kPostREOff);
    EXPECT_EQ(o.GetAppReflectLevel(), GraphicOptions::kReflectionOff);
    EXPECT_EQ(o.GetFullWidth(), 1280);
    EXPECT_EQ(o.GetFullHeight(), 720);

    // A sum of codes matches none.
    TVQClient_SetOption(3, 99);
    // Had 3 been taken as the bits 1 and 2, the positions would have become 99.
    EXPECT_EQ(o.GetPosX(), -12);
    EXPECT_EQ(o.GetPosY(), 34);
}

// These options are set on the kernel, not through the client's C interface, and must still arrive
// in the client's options and its HTTP manager.
TEST_F(ClientCApiTest, KernelOptionsReachTheClient) {
    ClientEngine* client = Start();
    OptionsManager& o = *client->GetOptionsManager();
    HTTPConnectionManager* http = client->GetNetworkManager()->GetHTTPConnectionManager();
    ASSERT_NE(http, nullptr);
    const struct {
        uint32_t value;
        int16_t channels;
    } channels[] = {{0, 1}, {uint32_t(-5), 1}, {20, 8}, {4, 4}, {2, 2}};
    for (const auto& c : channels) {
        Kernel::GetInstance()->SetOption(10, c.value, true);
        EXPECT_EQ(http->GetChannelLimit(), c.channels) << c.value;
    }
    Kernel::GetInstance()->SetOption(12, 3, true);
    EXPECT_EQ(o.GetViewportRotation(), 3);
    Kernel::GetInstance()->SetOption(14, 1024, true);
    Kernel::GetInstance()->SetOption(15, 768, true);
    EXPECT_EQ(o.GetFullWidth(), 1024);
    EXPECT_EQ(o.GetFullHeight(), 768);
    // Option 11 is not the client's.
    Kernel::GetInstance()->SetOption(11, 7, true);
    // Still the 2 from the last row of the table. 7 lies within the accepted range, so it would
    // show here if option 11 reached the channel limit.
    EXPECT_EQ(http->GetChannelLimit(), 2);
    // Option 0: full screen is stored while there is no device.
    Kernel::GetInstance()->SetOption(0, 1, true);
    EXPECT_TRUE(o.GetFullScreenState());
}

// Start is not called, so there is no client behind these calls. Those with a result answer false
// or an empty text, and the others must simply return.
TEST_F(ClientCApiTest, EveryCallIsQuietWithoutAClient) {
    EXPECT_FALSE(TVQClient_RunOneFrame());
    EXPECT_FALSE(TVQClient_Stopped());
    EXPECT_FALSE(TVQClient_IsFullScreen());
    EXPECT_FALSE(TVQClient_CallHUDAction("a", 0, nullptr));
    EXPECT_FALSE(TVQClient_SendEventToCurrentUser("m", "e", 0, nullptr));
    EXPECT_FALSE(TVQClient_InstallCurrentUserEventHook("m", "e", nullptr, nullptr));
    EXPECT_FALSE(TVQClient_IsVirtualKeyboardNeeded());
    EXPECT_STREQ(TVQClient_GetVirtualKeyboardText(), "");
    EXPECT_FALSE(TVQClient_iPhone_IsMultiTouchEnabled());
    TVQClient_SetOption(1, 5);
    TVQClient_LoadPack("a", "b", "c");
    TVQClient_Pause(true);
    TVQClient_Shutdown();
    // Counted only now, so the check for silence covers just the two calls that follow.
    const size_t lines = log.All().size();
    TVQClient_OnVirtualKeyboardValidate();
    TVQClient_OnOverlayMovieStopped();
    EXPECT_EQ(log.All().size(), lines);  // nothing logs
}

TEST_F(ClientCApiTest, StoppedFollowsTheStopRequestAndTheFirstGame) {
    ClientEngine* client = Start();
    EXPECT_FALSE(TVQClient_Stopped());  // loading: no game yet
    // The request shows at once, with no frame run in between and no game ever loaded.
    client->Stop();
    EXPECT_TRUE(TVQClient_Stopped());
}

// Here the client itself is never asked to stop: once a game has been running, its end alone makes
// Stopped true.
TEST_F(ClientCApiTest, StoppedTurnsTrueWhenTheGameStopsRunning) {
    const std::string loader = BuildPack("Loader.qvk", "Loader");
    ClientEngine* client = Start();
    TVQClient_LoadPack(loader.c_str(), nullptr, nullptr);
    // An ASSERT, because GetGame is dereferenced below and there is a game only after the pack has
    // loaded.
    ASSERT_TRUE(RunUntilState(ClientEngine::kStateFirstPackRunning));
    EXPECT_FALSE(TVQClient_Stopped());
    client->GetGame()->Stop();
    EXPECT_TRUE(TVQClient_Stopped());
}

TEST_F(ClientCApiTest, ShutdownTwiceAndInitAgain) {
    Start();
    TVQClient_Shutdown();
    EXPECT_EQ(Client(), nullptr);
    // The second call finds no client and must leave the kernel shut down. Init then has to work
    // again in the same process, with the same work folder.
    TVQClient_Shutdown();
    EXPECT_FALSE(Kernel::GetInstance()->IsInitialized());
    ASSERT_TRUE(TVQClient_Init((home / "work").c_str()));
    EXPECT_TRUE(Kernel::GetInstance()->IsInitialized());
    TVQClient_Shutdown();
    EXPECT_FALSE(Kernel::GetInstance()->IsInitialized());
}

// A graphics device whose shutdown logs, as the real one does.
class LoggingGraphicsDevice : public ClientGraphicsDevice {
public:
    static EngineCore::KernelSubsystem* Create() { return new LoggingGraphicsDevice(); }
    // Logs before handing on to the base class, so the line is written while the kernel is taking
    // its devices down.
    void Shutdown() override {
        EngineCore::Log::Message(0, "test device shutting down");
        ClientGraphicsDevice::Shutdown();
    }
};

TEST_F(ClientCApiTest, TheLogFileKeepsTheKernelsShutdown) {
    // Set before Start, which brings the kernel up, so that the kernel creates this device instead
    // of its usual one.
    Kernel::GetInstance()->SetSubsystemCreator(Kernel::kSlotGraphicsDevice, &LoggingGraphicsDevice::Create);
    ClientEngine* client = Start();
    ASSERT_TRUE(client->GetOptionsManager()->IsLogOpen());
    // The path is copied now, because the options manager can no longer be asked once the client
    // is shut down.
    const std::string path = client->GetOptionsManager()->GetLogPath().GetBuffer();
    EngineCore::Log::Message(0, "before the shutdown");
    TVQClient_Shutdown();
    EngineCore::Log::Message(0, "after the shutdown");  // the file is closed: nowhere
    const std::string log = ReadFile(path);
    const size_t before = log.find("before the shutdown");
    // Must be fatal: substr below throws when it is given npos as its start.
    ASSERT_NE(before, std::string::npos);
    // The search begins at the earlier message, so a match also proves the order: the device's
    // line came after it, while the log file was still open.
    EXPECT_NE(log.find("... test device shutting down\n", before), std::string::npos)
        << "the kernel's shutdown is missing from the log:\n" << log.substr(before);
    EXPECT_EQ(log.find("after the shutdown"), std::string::npos);
}

TEST_F(ClientCApiTest, InitRefusesAKernelAlreadyRunning) {
    // The kernel is a single instance for the process, so starting it directly makes it look taken
    // to Init, which must then refuse.
    ASSERT_TRUE(Kernel::GetInstance()->Init(Kernel::kModePlayer));
    EXPECT_FALSE(TVQClient_Init((home / "work").c_str()));
    TVQClient_Shutdown();
    // The kernel was started by this test and not by a client, so the test shuts it down itself
    // and leaves none running for the next one.
    Kernel::GetInstance()->Shutdown();
}

}  // namespace
}  // namespace ClientCore
}  // namespace Tarvex
