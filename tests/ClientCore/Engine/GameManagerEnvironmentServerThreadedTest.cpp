// Player environments on an environment server: the forms posted to a
// loopback server that keeps their bodies (sent by the HTTP worker thread, so
// the suite also runs under ThreadSanitizer), and the replies applied by the
// game manager's frame.
#include "tests/ClientCore/Engine/ClientEngineTestSupport.h"
#include "tests/ClientCore/Network/HTTP/HTTPTestSupport.h"

#include <cstdlib>
#include <utility>

#include "ClientCore/Network/HTTP/HTTPConnectionManager.h"
#include "ClientCore/Network/NetworkInfos.h"
#include "ClientCore/Network/NetworkManager.h"
#include "EngineCore/HighLevel/AI/AIVariable.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/XML/XMLNode.h"
#include "EngineCore/HighLevel/XML/XMLObject.h"
#include "EngineCore/Kernel/KernelNetworkInfos.h"

namespace Tarvex {
namespace ClientCore {
namespace {

using namespace Testing;
using EngineCore::AIVariable;
using EngineCore::String;
using Fields = std::vector<std::pair<std::string, std::string>>;

// Runs the Python script as a separate process, so the forms go through real sockets.
class EnvironmentServer : public ScriptServerProcess {
public:
    EnvironmentServer()
        : ScriptServerProcess(TVX_SOURCE_DIR "/tests/ClientCore/Engine/environment_server.py", ServedFolder()) {}
};

// Turns "a%26b%3Dc" into "a&b=c". A percent sign without two characters after it is copied as it
// stands, and a plus sign stays a plus.
std::string PercentDecoded(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            out += char(std::strtol(text.substr(i + 1, 2).c_str(), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Splits at the separators first and decodes afterwards, so an encoded "&" or "=" inside a value
// does not cut it. The fields keep their order and duplicates, which lets a test compare the whole
// form.
Fields FormFields(const std::string& body) {
    Fields fields;
    size_t start = 0;
    // The last pair ends at the body's end and moves start one past it, which ends the loop. An
    // empty body takes one pass with an empty pair and gives no field.
    while (start <= body.size()) {
        size_t end = body.find('&', start);
        if (end == std::string::npos) end = body.size();
        const std::string pair = body.substr(start, end - start);
        // A field without "=" keeps its whole text as the name and gets an empty value.
        const size_t equals = pair.find('=');
        if (!pair.empty())
            fields.emplace_back(PercentDecoded(pair.substr(0, equals)),
                                equals == std::string::npos ? "" : PercentDecoded(pair.substr(equals + 1)));
        start = end + 1;
    }
    return fields;
}

// Opens a game whose player environment lives on a server started for the test. Requests advance
// through the HTTP manager's frames, and the replies reach the player when a test runs the game
// manager's frame.
class GameManagerEnvironmentServerThreadedTest : public ClientEngineFixture {
protected:
    void SetUp() override {
        ClientEngineFixture::SetUp();
        // A zero port means there is no server to talk to; the test stops here instead of waiting
        // out its timeouts.
        ASSERT_NE(server.GetPort(), 0);
        client = Start();
        manager = client->GetGameManager();
        network = client->GetNetworkManager();
        game = new EngineCore::Game();
        game->SetName("Quest");
        manager->InitGame(game, "Quest.qvk");
        player = game->GetDefaultPlayer();
        ASSERT_NE(player, nullptr);
        // The game names its environment server; the next operation takes it up.
        EngineCore::Kernel::GetInstance()->GetNetworkInfos()->sPlayerEnvironmentURL = server.Url("/env").c_str();
    }
    // The address was set on the kernel's network infos and not on the game, so it is emptied by
    // hand. TearDown also runs after SetUp stopped at a failed ASSERT, hence the null checks.
    void TearDown() override {
        EngineCore::Kernel::GetInstance()->GetNetworkInfos()->sPlayerEnvironmentURL.Empty();
        if (manager) manager->InitGame(nullptr, String());
        if (game) game->Release();
        ClientEngineFixture::TearDown();
    }
    HTTPConnectionManager* HTTP() { return network->GetHTTPConnectionManager(); }
    // Both counts are needed: a request that has left the queue may still be in progress.
    bool Idle() { return HTTP()->GetRequestInQueueCount() == 0 && HTTP()->GetRequestInProgressCount() == 0; }
    // Runs HTTP frames until `done`, for at most ten seconds.
    bool RunUntil(const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done() && std::chrono::steady_clock::now() < end) {
            HTTP()->RunOneFrame();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // Asked once more after the loop, since the last frame may have finished the work just as
        // the time ran out.
        return done();
    }
    // The bodies the server kept, once every queued post went out.
    std::vector<std::string> Bodies() {
        // Asking for the bodies while a post is still under way could miss it. EXPECT is used
        // because ASSERT cannot stand in a function that returns a value.
        EXPECT_TRUE(RunUntil([this] { return Idle(); }));
        Recorder recorder;
        HTTP()->SendGetMessage(server.Url("/bodies").c_str(), "", &Recorder::Callback, &recorder, nullptr);
        EXPECT_TRUE(RunUntil([&] { return recorder.done; }));
        std::vector<std::string> bodies;
        const std::string& all = recorder.body;
        // The reply is a run of entries, each a decimal length, a newline and that many bytes with
        // nothing after them: "3\na=b5\nc=def" gives "a=b" and "c=def". The length lets a body
        // contain newlines itself.
        for (size_t at = 0; at < all.size();) {
            const size_t line = all.find('\n', at);
            if (line == std::string::npos) break;
            const size_t length = size_t(std::atol(all.substr(at, line - at).c_str()));
            bodies.push_back(all.substr(line + 1, length));
            at = line + 1 + length;
        }
        return bodies;
    }
    // Looked up at each call because a load can empty the player's variables, which would leave a
    // kept pointer behind.
    const AIVariable* Variable(const char* name) { return player->GetEnvironmentVariable(name); }

    // A member, so it outlives TearDown and the client's shutdown there. Each test gets a new
    // server and starts with no bodies.
    EnvironmentServer server;
    ClientEngine* client = nullptr;
    GameManager* manager = nullptr;
    NetworkManager* network = nullptr;
    EngineCore::Game* game = nullptr;
    EngineCore::GamePlayer* player = nullptr;
};

// The first save uses one form field per variable, the other two a single XML document. The title
// holds "&" and "=" to show that neither form breaks on its own separators.
TEST_F(GameManagerEnvironmentServerThreadedTest, SavesPostTheEnvironmentInBothForms) {
    player->AddEnvironmentVariable("title")->SetStringValue("a&b=c");
    player->AddEnvironmentVariable("done")->SetBooleanValue(false);
    player->AddEnvironmentVariable("score")->SetNumberValue(2.5f);

    // A game's environment address asks for one field per variable.
    ASSERT_TRUE(manager->SendGamePlayerEnvironment(player, "E"));
    // Read after the first save, because it is that operation which takes up the address and sets
    // the mode. The mode set next then holds for the later saves.
    EXPECT_EQ(manager->GetEnvironmentTransferMode(), 1);
    manager->SetEnvironmentTransferMode(0);
    ASSERT_TRUE(manager->SendGamePlayerEnvironment(player, "E"));
    // The pattern "sc*" matches score alone, so the third body carries one variable.
    ASSERT_TRUE(manager->SendGamePlayerEnvironmentVariable(player, "E", "sc*"));
    // No HTTP frame has been run by the test yet: a save does not leave the variable waiting as a
    // load does.
    EXPECT_EQ(Variable("score")->GetStatus(), GameManager::kStatusReady);

    const std::vector<std::string> bodies = Bodies();
    ASSERT_EQ(bodies.size(), 3u);
    // The variables follow in the table's order.
    const Fields perVariable{{"SAVE_ENVNAME", "E"}, {"SAVE_PLAYER", "0"}, {"done", "false"}, {"score", "2.500000"},
                             {"title", "a&b=c"}};
    EXPECT_EQ(FormFields(bodies[0]), perVariable);

    // Bodies 1 and 2 are the XML saves, of the whole environment and of the pattern: three
    // children under the root, then one.
    for (size_t i : {size_t(1), size_t(2)}) {
        const Fields xml = FormFields(bodies[i]);
        ASSERT_EQ(xml.size(), 1u) << bodies[i];
        EXPECT_EQ(xml[0].first, "qvm");
        EngineCore::XMLObject document;
        ASSERT_TRUE(document.CreateFromString(xml[0].second.c_str())) << xml[0].second;
        const EngineCore::XMLNode* root = document.GetDocument()->RootElement();
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(root->GetName(), "VE");
        EXPECT_EQ(root->GetChildCount(), i == 1 ? 3u : 1u);
    }
    // Two encodings lie on top of each other: undoing the form's leaves the XML's own "&amp;" in
    // place.
    EXPECT_NE(FormFields(bodies[1])[0].second.find("a&amp;b=c"), std::string::npos);
    // Nothing was written locally.
    EXPECT_FALSE(Exists(std::string(manager->GetCurrentSaveFolder().GetBuffer()) + "/E.qvs"));
}

TEST_F(GameManagerEnvironmentServerThreadedTest, LoadsWaitForTheReply) {
    // Starts at 1 so that the 42 below can only come from the server's reply.
    player->AddEnvironmentVariable("score")->SetNumberValue(1.0f);
    ASSERT_TRUE(manager->GetGamePlayerEnvironmentVariable(player, "E", "score"));
    EXPECT_EQ(Variable("score")->GetStatus(), GameManager::kStatusLoading);
    // RunUntil runs HTTP frames alone, so the reply is received and held as pending until the game
    // manager's own frame applies it.
    ASSERT_TRUE(RunUntil([this] { return !manager->GetPendingEnvironment().IsEmpty(); }));
    EXPECT_EQ(Variable("score")->GetStatus(), GameManager::kStatusLoading);  // not applied yet
    manager->RunOneFrame();
    ASSERT_NE(Variable("score"), nullptr);
    EXPECT_EQ(Variable("score")->GetNumberValue(), 42.0f);
    EXPECT_EQ(Variable("score")->GetStatus(), GameManager::kStatusReady);

    // A whole load empties the player until the reply arrives.
    ASSERT_TRUE(manager->GetGamePlayerEnvironment(player, "E"));
    // The variables go as soon as the load is asked for, score included, not when the reply comes.
    EXPECT_EQ(player->GetEnvironmentVariableCount(), 0u);
    ASSERT_TRUE(RunUntil([this] { return !manager->GetPendingEnvironment().IsEmpty(); }));
    manager->RunOneFrame();
    ASSERT_NE(Variable("loaded"), nullptr);
    EXPECT_EQ(Variable("loaded")->GetNumberValue(), 42.0f);

    const std::vector<std::string> bodies = Bodies();
    ASSERT_EQ(bodies.size(), 2u);
    // A load of one variable differs from a whole load by its VAR field.
    EXPECT_EQ(FormFields(bodies[0]), (Fields{{"ENVNAME", "E"}, {"PLAYER", "0"}, {"VAR", "score"}}));
    EXPECT_EQ(FormFields(bodies[1]), (Fields{{"ENVNAME", "E"}, {"PLAYER", "0"}}));
}

TEST_F(GameManagerEnvironmentServerThreadedTest, PlayerFilesGoToTheDataServer) {
    manager->GetGamePlayerEnvironment(player, "E");  // takes the servers up
    // Waiting here puts the load's body first in the server's list, so the file's body is
    // bodies[1].
    ASSERT_TRUE(RunUntil([this] { return Idle(); }));
    EngineCore::Buffer bytes;
    // Ten characters, without the literal's ending zero.
    bytes.AddData(10, "blob-bytes");
    ASSERT_TRUE(manager->SaveGamePlayerFile(player, "shot.bin", bytes));
    const std::vector<std::string> bodies = Bodies();
    ASSERT_EQ(bodies.size(), 2u);
    // Searches within the body, as the form may wrap the file's bytes in fields of its own.
    EXPECT_NE(bodies[1].find("blob-bytes"), std::string::npos);
    EXPECT_FALSE(Exists(std::string(manager->GetCurrentSaveFolder().GetBuffer()) + "/shot.bin"));
}

}  // namespace
}  // namespace ClientCore
}  // namespace Tarvex
