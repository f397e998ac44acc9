// tvqbin: builds multiplayer frames and reads captured ones, so that checks
// written outside C++ (and people reading a capture) see what the engine
// writes and how it splits what it receives.
//
//   tvqbin build ai RECORD_LENGTH USER TARGET       "M" frame of a user event record
//   tvqbin build voice BYTES FREQUENCY CHANNELS USER
//   tvqbin build register USERS ID                  a server's registration answer
//   tvqbin build diffusion USER ID...               a diffusion list message
//   tvqbin split [OWN [server]]                     frames on stdin, one line each
//
// Frames go to stdout. `split` prints, for each frame it takes, the queue it
// reached ("system", "stream", "ai" or "relay") with the kind, sender, target
// and payload length; then "rest N" for the bytes still waiting. Exits 2 on a
// usage error, 1 (with a line on stderr) when the input declares a payload
// over the limit; --help prints the usage.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ClientCore/Messaging/BINFrame.h"
#include "ClientCore/Messaging/MessageBuilder.h"
#include "ClientCore/Network/BINConnections.h"
#include "ClientCore/Network/NetworkGameManager.h"
#include "ClientCore/Network/NetworkManager.h"
#include "tools/common/ToolConsole.h"

using namespace Tarvex::ClientCore;
using Tarvex::EngineCore::Array;
using Tarvex::EngineCore::Buffer;
using Tarvex::EngineCore::CommandBuffer;
using Tarvex::EngineCore::String;

namespace {

const char kUsage[] =
    "usage: tvqbin build ai RECORD_LENGTH USER TARGET\n"
    "       tvqbin build voice BYTES FREQUENCY CHANNELS USER\n"
    "       tvqbin build register USERS ID\n"
    "       tvqbin build diffusion USER ID...\n"
    "       tvqbin split [OWN [server]] < FRAMES\n"
    "\n"
    "  build ai         an \"M\" frame carrying a user event record of RECORD_LENGTH bytes (24 to 65535)\n"
    "                   from USER to TARGET\n"
    "  build voice      a voice frame of BYTES bytes at FREQUENCY Hz with CHANNELS channels from USER\n"
    "  build register   a server's registration answer for USERS users, as ID\n"
    "  build diffusion  a diffusion list message from USER naming the users ID...\n"
    "  split            reads frames on stdin as the user OWN (default 5; \"server\": as the server)\n"
    "                   and prints where each goes: system, stream, ai or relay, then \"rest N\"\n"
    "\n"
    "Numbers are whole numbers (decimal, or hexadecimal after 0x); frames go to stdout.\n"
    "\n"
    "Example: tvqbin build register 2 7 | tvqbin split 7\n";

TvqTools::ToolConsole gConsole("tvqbin", kUsage);

int Usage() { return gConsole.UsageError(); }

// A whole number; a usage error ends the program on anything else.
uint32_t Number(const char* text) {
    uint32_t value = 0;
    if (!TvqTools::ToolConsole::ReadWholeNumber(text, value)) {
        gConsole.UsageError(std::string("not a whole number: '") + text + "'");
        std::exit(TvqTools::ToolConsole::kUsageError);
    }
    return value;
}

// The least of a game that the builders read: a user count and a diffusion list.
class BuildSide : public NetworkGameManager, public BINConnections {
public:
    explicit BuildSide(bool server) : bServer(server) {
        oNetwork.SetGameManager(this);
        oNetwork.SetBINConnections(this);
    }
    ~BuildSide() {
        oNetwork.SetGameManager(nullptr);
        oNetwork.SetBINConnections(nullptr);
    }
    NetworkManager* GetNetworkManager() const override { return const_cast<NetworkManager*>(&oNetwork); }
    uint32_t GetLocalUserID() const override { return 0; }
    void SetLocalUserID(uint32_t) override {}
    uint32_t GetGameID() const override { return 0; }
    uint32_t GetGameUserCount() const override { return iUserCount; }
    NetworkGameUser* GetGameUserAt(uint32_t) const override { return nullptr; }
    NetworkGameUser* GetGameUser(uint32_t) const override { return nullptr; }
    bool AddNewGameUser(uint32_t, uint32_t) override { return true; }
    void RemoveGameUser(uint32_t) override {}
    Tarvex::EngineCore::KernelGame* GetGame() const override { return nullptr; }
    uint32_t GetCurrentPlayerSceneID() const override { return 0; }
    void SetDefaultPlayerID(uint32_t) override {}
    bool GetLocalSoundDiffusionList(Array<uint32_t>& users) const override {
        for (uint32_t id : aDiffusion) users.Add(id);
        return true;
    }
    void ResetCurrentSaveFolder() override {}
    const String& GetCurrentSaveFolder() const override { return sFolder; }
    int32_t GetEnvironmentTransferMode() const override { return 0; }
    void SetEnvironmentTransferMode(int32_t) override {}
    Tarvex::EngineCore::XMLObject* GetXMLObject() override { return nullptr; }

    bool IsServer() const override { return bServer; }
    QVBINRequest* GetClientBufferRequest() const override { return nullptr; }
    QVBINRequest* GetClientStreamRequest() const override { return nullptr; }
    QVBINRequest* GetBufferRequestForUser(uint32_t) override { return nullptr; }
    QVBINRequest* GetStreamRequestForUser(uint32_t) override { return nullptr; }
    bool IsUserConnected(uint32_t, const QVBINRequest*) const override { return false; }
    bool CanBindStream(const QVBINRequest*, uint32_t) const override { return false; }
    void BroadcastSystemMessage(uint32_t, uint32_t, uint32_t) override {}
    void SetHost(const String&, uint16_t) override {}
    void RestartKeepAliveTimer() override {}
    float GetKeepAliveSeconds() const override { return 0.0f; }
    void RelayToUser(uint32_t user, const uint8_t* frame, uint32_t size) override { Relay(user, frame, size); }
    void BroadcastAIMessages(uint32_t sender, const uint8_t* frame, uint32_t size) override {
        Relay(sender, frame, size);
    }

    uint32_t iUserCount = 0;
    std::vector<uint32_t> aDiffusion;

private:
    static void Relay(uint32_t user, const uint8_t* frame, uint32_t size) {
        std::printf("relay %c %u %u %u to %u\n", frame[4], BINFrame::ReadU32(frame + 9), BINFrame::ReadU32(frame + 13),
                    size - BINFrame::kHeaderSize, user);
    }
    NetworkManager oNetwork;
    bool bServer;
    String sFolder;
};

int Build(int argc, char** argv) {
    if (argc < 3) return Usage();
    const char* what = argv[2];
    Buffer out;
    if (!std::strcmp(what, "ai") && argc == 6) {
        // A user event record of the asked length: header, model "Ai", the
        // handler "onHit", then padding.
        const uint32_t length = Number(argv[3]);
        if (length < 24 || length > 0xFFFF) return Usage();
        CommandBuffer record;
        std::vector<uint8_t> r(length + 2, 0);
        r[0] = uint8_t(length);
        r[1] = uint8_t(length >> 8);
        r[2] = 17;
        BINFrame::WriteU32(r.data() + 3, Number(argv[5]));
        BINFrame::WriteU32(r.data() + 7, 3);
        std::memcpy(r.data() + 11, "Ai", 3);
        r[14] = 1;
        r[15] = 9;
        BINFrame::WriteU32(r.data() + 16, 6);
        std::memcpy(r.data() + 20, "onHit", 6);
        record.GetBuffer().AddData(uint32_t(r.size()), r.data());
        MessageBuilder::BuildAIMessage_BIN(&record, Number(argv[4]), Number(argv[5]), &out);
    } else if (!std::strcmp(what, "voice") && argc == 7) {
        Buffer voice;
        std::vector<uint8_t> bytes(Number(argv[3]), 0x5A);
        voice.AddData(uint32_t(bytes.size()), bytes.data());
        MessageBuilder::BuildAudioStream_BIN(&voice, Number(argv[6]), 0,
                                             MessageBuilder::MakeAudioFormat(Number(argv[4]), Number(argv[5])), &out);
    } else if (!std::strcmp(what, "register") && argc == 5) {
        BuildSide side(true);
        side.iUserCount = Number(argv[3]);
        MessageBuilder::BuildServerMessage_BIN(&side, Number(argv[4]), MessageBuilder::kRegister, &out);
    } else if (!std::strcmp(what, "diffusion") && argc >= 4) {
        BuildSide side(false);
        for (int i = 4; i < argc; ++i) side.aDiffusion.push_back(Number(argv[i]));
        MessageBuilder::BuildServerMessage_BIN(&side, Number(argv[3]), MessageBuilder::kSoundDiffusionList, &out);
    } else {
        return Usage();
    }
    std::fwrite(out.GetData(), 1, out.GetSize(), stdout);
    return 0;
}

void PrintFrames(const char* queue, const Buffer& bytes) {
    uint32_t p = 0;
    while (bytes.GetSize() - p >= BINFrame::kHeaderSize) {
        const BINFrame::Header h = BINFrame::ReadHeader(bytes.GetData() + p);
        std::printf("%s %c %u %u %u\n", queue, h.kind, h.user, h.target, h.length);
        p += BINFrame::kHeaderSize + h.length;
    }
}

int Split(int argc, char** argv) {
    BuildSide side(argc > 3 && !std::strcmp(argv[3], "server"));
    BINFrame::Connection connection;
    connection.own = argc > 2 ? Number(argv[2]) : 5;
    connection.server = side.IsServer();
    connection.router = &side;
    CommandBuffer ai, system;
    Buffer stream, input;
    uint8_t chunk[65536];
    size_t count;
    while ((count = std::fread(chunk, 1, sizeof(chunk), stdin)) > 0) input.AddData(uint32_t(count), chunk);
    const BINFrame::SplitResult result =
        BINFrame::Split(input.GetData(), input.GetSize(), connection, {&ai, &system, &stream});
    PrintFrames("system", system.GetBuffer());
    PrintFrames("stream", stream);
    for (uint32_t p = 0; ai.GetSize() - p >= BINFrame::kMinAIRecord;) {
        const uint8_t* r = ai.GetBuffer().GetData() + p;
        const uint32_t size = (uint32_t(r[0]) | uint32_t(r[1]) << 8) + 2;
        std::printf("ai %u %u %u\n", unsigned(r[2]), BINFrame::ReadU32(r + 3), size);
        p += size;
    }
    std::printf("rest %u\n", input.GetSize() - result.consumed);
    if (!result.failed) return 0;
    std::fflush(stdout);
    return gConsole.Fail("the input declares a frame larger than the limit");
}

}  // namespace

int main(int argc, char** argv) {
    if (TvqTools::ToolConsole::AsksForHelp(argc, argv)) return gConsole.Help();
    gConsole.RouteLog(false);
    if (argc < 2) return Usage();
    if (!std::strcmp(argv[1], "build")) return Build(argc, argv);
    if (!std::strcmp(argv[1], "split")) return Split(argc, argv);
    return Usage();
}
