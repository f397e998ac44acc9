// The network configuration document: which multiplayer, environment,
// authenticate and data servers exist, and who the local and other users are.
// It arrives as an HTTP answer or from a local file; ProcessXML applies it to
// the network infos, the game manager and the game, and leaves it parsed in the
// game manager's XML object, whose "VE" part the game manager takes later.
// Every parse is bounded by the network manager's node budget; a downloaded
// document larger than a frame's parse goes to the manager's parse worker, and
// the download waits (-16) frame by frame until its tree is there, with its
// multiplayer servers read into tables of their own (NetworkConfigServers),
// which the frame that applies it swaps in: that frame costs a few
// milliseconds whatever the number of servers. Large documents offered
// together are parsed one after the other.
#include "ClientCore/Messaging/MessageBuilder.h"
#include "ClientCore/Messaging/NetworkConfigParse.h"
#include "ClientCore/Messaging/NetworkConfigReader.h"
#include "ClientCore/Messaging/NetworkConfigServers.h"
#include "ClientCore/Network/HTTP/HTTPRequest.h"
#include "ClientCore/Network/NetworkGameManager.h"
#include "ClientCore/Network/NetworkInfos.h"
#include "ClientCore/Network/NetworkManager.h"
#include "ClientCore/Network/QVBINRequest.h"
#include "ClientCore/Network/BINConnections.h"
#include "EngineCore/HighLevel/XML/XMLObject.h"
#include "EngineCore/Kernel/KernelNetworkInfos.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/SortedBatch.h"

namespace Tarvex {
namespace ClientCore {

using EngineCore::Crc32;
using EngineCore::Log;
using EngineCore::String;
using EngineCore::XMLNode;
using Infos = NetworkManager::NetworkInfos;
using Server = NetworkManager::ServerInfos;
using R = NetworkConfigReader;

namespace {

struct Applied {
    uint32_t servers = 0;
    uint32_t users = 0;
};

void ReadEnvironmentServer(const XMLNode* node, NetworkManager& network, NetworkGameManager& game, Infos& infos,
                           Applied& applied) {
    const char* address = R::Read(node, R::kFieldAddress);
    if (!*address) {
        Log::Warning(Log::kNetworkConfig, "Malformed network configuration (Environnement Server address missing).");
        return;
    }
    const char* session = R::Read(node, R::kFieldSession);
    game.SetEnvironmentTransferMode(R::Is(R::Read(node, R::kFieldMethod), "POST") ? 1 : 0);
    ++applied.servers;
    if (R::Is(address, "LOCAL")) {
        infos.iEnvironmentServer = 0;
        return;
    }
    infos.iEnvironmentServer = Crc32::Compute(address);
    if (infos.iDataServer == 0) infos.iDataServer = infos.iEnvironmentServer;
    if (infos.iEnvironmentServer == 0) return;
    Server* server = infos.GetEnvironnmentServer();
    if (EngineCore::Kernel::NetworkInfos* kernel = network.GetKernelNetworkInfos())
        kernel->sPlayerEnvironmentURL = address;
    if (!server) return;
    server->sAddress = address;
    server->sSession = session;
}

// Authenticate (`data` false) and data (`data` true) servers.
void ReadHTTPServer(const XMLNode* node, bool data, Infos& infos, Applied& applied) {
    const char* address = R::Read(node, R::kFieldAddress);
    if (!*address) {
        Log::Warning(Log::kNetworkConfig, data ? "Malformed network configuration (Data Server address missing)."
                                               : "Malformed network configuration (Authenticate Server address missing).");
        return;
    }
    ++applied.servers;
    if (data && R::Is(address, "LOCAL")) {
        infos.iDataServer = 0;
        return;
    }
    uint32_t& id = data ? infos.iDataServer : infos.iAuthenticateServer;
    id = Crc32::Compute(address);
    if (id == 0) return;
    infos.AddHTTPServer(String(address), String(R::Read(node, R::kFieldSession)));
}

void ReadLocalUser(const XMLNode* node, NetworkManager& network, NetworkGameManager& game, Infos& infos,
                   Applied& applied) {
    const char* text = R::Read(node, R::kFieldUser);
    if (R::Is(text, "INVALID")) {
        if (infos.iNetworkStatus == Infos::kStatusPending) infos.iNetworkStatus = Infos::kStatusNone;
        return;
    }
    if (!*text) {
        Log::Warning(Log::kNetworkConfig, "Malformed network configuration (User id missing).");
        return;
    }
    const uint32_t user = MessageBuilder::ParseUserID(text);
    if (user == 0xFFFFFFFFu) {
        if (infos.iNetworkStatus == Infos::kStatusPending) infos.iNetworkStatus = Infos::kStatusNone;
        return;
    }
    const bool knowsServers = infos.oServers.GetCount() > 0 || infos.oHTTPServers.GetCount() > 0;
    if (infos.iNetworkStatus == Infos::kStatusPending || (infos.iNetworkStatus == Infos::kStatusNone && knowsServers))
        infos.iNetworkStatus = Infos::kStatusAuthenticated;
    Log::MessageF(Log::kLoading, "Local User : %i", int(user));
    game.SetLocalUserID(user);
    game.ResetCurrentSaveFolder();
    if (BINConnections* connections = network.GetBINConnections()) {
        if (QVBINRequest* buffer = connections->GetClientBufferRequest()) buffer->SetUser(user);
        if (QVBINRequest* stream = connections->GetClientStreamRequest()) stream->SetUser(user);
    }
    game.SetDefaultPlayerID(user);  // nothing without a game
    game.AddNewGameUser(user, 0);
    ++applied.users;
}

void ReadOtherUser(const XMLNode* node, NetworkGameManager& game, Applied& applied) {
    const char* text = R::Read(node, R::kFieldUser);
    if (R::Is(text, "INVALID")) return;
    if (!*text) {
        Log::Warning(Log::kNetworkConfig, "Malformed network configuration (additionnal User id missing).");
        return;
    }
    const uint32_t user = MessageBuilder::ParseUserID(text);
    if (user == 0xFFFFFFFFu) return;  // "-1" or out of range: no such user
    game.AddNewGameUser(user, 0);
    ++applied.users;
}

// Puts the HTTP server entries the document names into their table as one
// batch (empty, to be filled in document order by the readers above, which
// then find them there): n log n for a document of any size, where one sorted
// insertion per server was quadratic.
void PreInsertHTTPServers(const EngineCore::Array<NetworkConfigServers::Other>& others, Infos& infos) {
    EngineCore::Array<uint32_t> http;
    http.Grow(others.GetCount());
    for (const NetworkConfigServers::Other& other : others) {
        if (other.entry != R::kEntryAuthenticateServer && other.entry != R::kEntryDataServer) continue;
        const char* address = R::Read(other.node, R::kFieldAddress);
        if (!*address || R::Is(address, "LOCAL")) continue;
        const uint32_t id = Crc32::Compute(address);
        if (id && !infos.oHTTPServers.GetValue(id) && http.Add(id) == http.kInvalidIndex) return;
    }
    EngineCore::Array<Server> empty;
    if (http.IsEmpty() || empty.AddEmpty(http.GetCount(), true) == empty.kInvalidIndex) return;
    EngineCore::SortedBatch::Add(infos.oHTTPServers, http.GetItems(), empty.GetItems(), http.GetCount());
}

// Applies the document whose servers part `servers` has read: the multiplayer
// servers at once, then the other servers and the users in document order.
void Apply(const XMLNode* root, NetworkConfigServers& servers, NetworkManager& network, NetworkGameManager& game,
           Infos& infos, Applied& applied) {
    servers.HandOver(infos.oServers);
    applied.servers += servers.GetMultiplayerCount();
    PreInsertHTTPServers(servers.GetOthers(), infos);
    for (const NetworkConfigServers::Other& other : servers.GetOthers()) {
        switch (other.entry) {
            case R::kEntryEnvironmentServer: ReadEnvironmentServer(other.node, network, game, infos, applied); break;
            case R::kEntryAuthenticateServer: ReadHTTPServer(other.node, false, infos, applied); break;
            case R::kEntryDataServer: ReadHTTPServer(other.node, true, infos, applied); break;
            default: break;
        }
    }
    servers.Empty();
    if (const XMLNode* users = R::FindUsers(root)) {
        for (const XMLNode* node : users->GetChilds()) {
            const R::Entry entry = R::Classify(node, true);
            if (entry == R::kEntryLocalUser)
                ReadLocalUser(node, network, game, infos, applied);
            else if (entry == R::kEntryOtherUser)
                ReadOtherUser(node, game, applied);
        }
    }
}

// Documents up to this size are parsed where they arrive: well within a frame.
constexpr unsigned long kInlineParseBytes = 64 * 1024;

// Applies the document the game manager's XML object now holds, whose servers
// `servers` has read when `read` (else they are read here), or reports why its
// parse failed.
int Conclude(bool failed, const String& reason, unsigned long size, NetworkManager& network,
             NetworkGameManager& game, Infos& infos, EngineCore::XMLObject& xml, NetworkConfigServers& servers,
             bool read) {
    if (failed) {
        xml.Empty();
        Log::WarningF(Log::kLoading, "incomplete XML : %s", reason.GetBuffer());
        return int(size);
    }
    const XMLNode* root = xml.GetDocument()->RootElement();
    if (xml.IsEmpty() || !root) return HTTPRequest::kResultFinished;
    if (!read) servers.Read(R::FindServers(root), network);
    Applied applied;
    Apply(root, servers, network, game, infos, applied);
    if (infos.iNetworkStatus == Infos::kStatusPending) infos.iNetworkStatus = Infos::kStatusAuthenticated;
    Log::MessageF(Log::kLoading, "Network Environement applied: %u servers, %u users", applied.servers,
                  applied.users);
    return HTTPRequest::kResultFinished;
}

// Parses on the calling thread, straight into the game manager's XML object.
int ParseHere(const char* data, unsigned long size, NetworkManager& network, NetworkGameManager& game, Infos& infos,
              EngineCore::XMLObject& xml) {
    String text;
    text.AddData(uint32_t(size), data);
    text.URLDecode();
    // The document carries session cookies: log what it did, never its text.
    Log::MessageF(Log::kLoading, "Network Environement (%u bytes)", text.GetCharCount());

    if (!xml.IsEmpty()) xml.Empty();
    EngineCore::XMLDoc* document = xml.GetDocument();
    document->ClearError();
    document->parseInfo.maxNodes = network.GetConfigNodeBudget();
    const char* end = document->Parse(text.GetBuffer(), nullptr);
    document->parseInfo.maxNodes = 0;
    String reason;
    const bool failed = NetworkConfigParse::ParseFailed(*document, text.GetBuffer(), text.GetCharCount(), end, reason);
    document->ClearError();
    NetworkConfigServers servers;
    return Conclude(failed, reason, size, network, game, infos, xml, servers, false);
}

// Parses on the network manager's worker: -16 while the bytes are copied, a
// piece a frame, and parsed, and while another document's parse goes on: a
// second download waits its turn rather than restarting the first's parse.
int ParseOnWorker(const char* data, unsigned long size, NetworkManager& network, NetworkGameManager& game,
                  Infos& infos, EngineCore::XMLObject& xml) {
    NetworkConfigParse* parse = network.GetConfigParse();
    if (!parse) return ParseHere(data, size, network, game, infos, xml);
    const bool mine = parse->IsFor(data, uint32_t(size));
    if (!mine && parse->IsBusy()) return HTTPRequest::kResultWait;
    if (mine)
        parse->Continue(data);
    else if (!parse->Begin(data, uint32_t(size), network.GetConfigNodeBudget(), network))
        return ParseHere(data, size, network, game, infos, xml);
    if (!parse->IsDone()) return HTTPRequest::kResultWait;
    Log::MessageF(Log::kLoading, "Network Environement (%u bytes)", parse->GetTextLength());
    const bool failed = parse->HasFailed();
    const String reason = parse->GetError();
    if (!xml.IsEmpty()) xml.Empty();
    NetworkConfigServers servers;
    const bool read = parse->TakeTree(*xml.GetDocument(), servers);
    return Conclude(failed, reason, size, network, game, infos, xml, servers, read);
}

// ProcessXML's work; `worker` lets a large document be parsed off this thread.
int ProcessDocument(const char* data, unsigned long size, bool done, void* user2, bool worker) {
    NetworkManager* network = static_cast<NetworkManager*>(user2);
    if (!network) return HTTPRequest::kResultFailed;
    Infos* infos = network->GetNetworkInfos();
    NetworkGameManager* game = network->GetGameManager();
    EngineCore::XMLObject* xml = game ? game->GetXMLObject() : nullptr;
    if (!game || !xml || !infos || size == HTTPRequest::kSizeFailed) {
        if (infos && infos->iNetworkStatus == Infos::kStatusPending) infos->iNetworkStatus = Infos::kStatusNone;
        return HTTPRequest::kResultFailed;
    }
    if (!done || size == 0) return HTTPRequest::kResultWait;
    if (!data) return HTTPRequest::kResultFinished;
    if (size > 0xFFFFFFF0ul) return HTTPRequest::kResultFailed;
    if (worker && size > kInlineParseBytes) return ParseOnWorker(data, size, *network, *game, *infos, *xml);
    return ParseHere(data, size, *network, *game, *infos, *xml);
}

}  // namespace

int ProcessXML(const char* data, unsigned long size, unsigned long /*total*/, bool done, const char* /*head*/,
               void* /*user1*/, void* user2) {
    return ProcessDocument(data, size, done, user2, true);
}

int ApplyXMLText(const char* data, unsigned long size, void* networkManager) {
    return ProcessDocument(data, size, true, networkManager, false);
}

MessageBuilder::XMLCallback MessageBuilder::GetXMLCallback() { return &ProcessXML; }

bool MessageBuilder::RunXML(const String& text, void* networkManager) {
    return ApplyXMLText(text.GetBuffer(), text.GetCharCount(), networkManager) != 0;
}

}  // namespace ClientCore
}  // namespace Tarvex
