// The network configuration document: which multiplayer, environment,
// authenticate and data servers exist, and who the local and other users are.
// It arrives as an HTTP answer or from a local file; ProcessXML applies it to
// the network infos, the game manager and the game, and leaves it parsed in the
// game manager's XML object, whose "VE" part the game manager takes later.
#include "ClientCore/Messaging/MessageBuilder.h"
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

namespace {

// The first of the attributes that has a non-empty value; "" when none has.
const char* ReadAttribute(const XMLNode* node, std::initializer_list<const char*> names) {
    for (const char* name : names) {
        const char* value = node->Attribute(name);
        if (value && *value) return value;
    }
    return "";
}

bool IsNamed(const XMLNode* node, std::initializer_list<const char*> names) {
    if (node->GetKind() != XMLNode::Element) return false;
    for (const char* name : names)
        if (node->GetName() == name) return true;
    return false;
}

// The first child element of `root` with the first name, else with the second.
const XMLNode* FindPart(const XMLNode* root, const char* name, const char* longName) {
    if (XMLNode* part = root->FirstChildElement(name)) return part;
    return root->FirstChildElement(longName);
}

bool EqualsNoCase(const char* text, const char* word) { return String(text).Compare(String(word), false) == 0; }

struct Applied {
    uint32_t servers = 0;
    uint32_t users = 0;
};

void ReadMultiplayerServer(const XMLNode* node, NetworkManager& network, Infos& infos, Applied& applied) {
    const char* address = ReadAttribute(node, {"u", "url"});
    if (!*address) return;  // silently: a server without an address is no server
    const char* name = ReadAttribute(node, {"n", "name"});
    const String session = ReadAttribute(node, {"s", "session", "ids"});
    const uint32_t id = Crc32::Compute(name);
    if (!infos.oServers.GetValue(id) && !infos.oServers.AddEmpty(id)) return;
    Server* server = infos.oServers.GetValue(id);
    network.BuildHostName(String(address), server->sAddress, server->iPort);
    server->sName = name;
    server->sSession = session;
    server->iID = id;
    ++applied.servers;
    if (session.IsEmpty()) return;
    const uint32_t sessionID = Crc32::Compute(session.GetBuffer());
    if (!server->oSessions.GetValue(sessionID) && !server->oSessions.AddEmpty(sessionID)) return;
    server->oSessions.GetValue(sessionID)->sName = session;
}

void ReadEnvironmentServer(const XMLNode* node, NetworkManager& network, NetworkGameManager& game, Infos& infos,
                           Applied& applied) {
    const char* address = ReadAttribute(node, {"u", "url"});
    if (!*address) {
        Log::Warning(Log::kNetworkConfig, "Malformed network configuration (Environnement Server address missing).");
        return;
    }
    const char* session = ReadAttribute(node, {"s", "session", "ids"});
    game.SetEnvironmentTransferMode(EqualsNoCase(ReadAttribute(node, {"m", "method"}), "POST") ? 1 : 0);
    ++applied.servers;
    if (EqualsNoCase(address, "LOCAL")) {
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
    const char* address = ReadAttribute(node, {"u", "url"});
    if (!*address) {
        Log::Warning(Log::kNetworkConfig, data ? "Malformed network configuration (Data Server address missing)."
                                               : "Malformed network configuration (Authenticate Server address missing).");
        return;
    }
    ++applied.servers;
    if (data && EqualsNoCase(address, "LOCAL")) {
        infos.iDataServer = 0;
        return;
    }
    uint32_t& id = data ? infos.iDataServer : infos.iAuthenticateServer;
    id = Crc32::Compute(address);
    if (id == 0) return;
    infos.AddHTTPServer(String(address), String(ReadAttribute(node, {"s", "session", "ids"})));
}

void ReadLocalUser(const XMLNode* node, NetworkManager& network, NetworkGameManager& game, Infos& infos,
                   Applied& applied) {
    const char* text = ReadAttribute(node, {"idu", "userId"});
    if (EqualsNoCase(text, "INVALID")) {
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
    const char* text = ReadAttribute(node, {"idu", "userId"});
    if (EqualsNoCase(text, "INVALID")) return;
    if (!*text) {
        Log::Warning(Log::kNetworkConfig, "Malformed network configuration (additionnal User id missing).");
        return;
    }
    const uint32_t user = MessageBuilder::ParseUserID(text);
    if (user == 0xFFFFFFFFu) return;  // "-1" or out of range: no such user
    game.AddNewGameUser(user, 0);
    ++applied.users;
}

// Puts the server entries the document names into their tables as one batch
// each (empty, to be filled in document order by the readers above, which then
// find them there): n log n for a document of any size, where one sorted
// insertion per server was quadratic.
void PreInsertServers(const XMLNode* servers, Infos& infos) {
    EngineCore::Array<uint32_t> multiplayer, http;
    multiplayer.Grow(servers->GetChildCount());
    http.Grow(servers->GetChildCount());
    for (const XMLNode* node : servers->GetChilds()) {
        const char* address = ReadAttribute(node, {"u", "url"});
        if (!*address) continue;
        if (IsNamed(node, {"SS", "TVQServer", "S"})) {
            const uint32_t id = Crc32::Compute(ReadAttribute(node, {"n", "name"}));
            if (!infos.oServers.GetValue(id) && multiplayer.Add(id) == multiplayer.kInvalidIndex) return;
        } else if (IsNamed(node, {"AS", "AuthServer", "DS", "DataServer"}) && !EqualsNoCase(address, "LOCAL")) {
            const uint32_t id = Crc32::Compute(address);
            if (id && !infos.oHTTPServers.GetValue(id) && http.Add(id) == http.kInvalidIndex) return;
        }
    }
    for (auto* batch : {&multiplayer, &http}) {
        EngineCore::Array<Server> empty;
        if (batch->IsEmpty() || empty.AddEmpty(batch->GetCount(), true) == empty.kInvalidIndex) continue;
        auto& table = batch == &multiplayer ? infos.oServers : infos.oHTTPServers;
        EngineCore::SortedBatch::Add(table, batch->GetItems(), empty.GetItems(), batch->GetCount());
    }
}

void Apply(const XMLNode* root, NetworkManager& network, NetworkGameManager& game, Infos& infos,
           Applied& applied) {
    if (const XMLNode* servers = FindPart(root, "N", "Network")) {
        PreInsertServers(servers, infos);
        for (const XMLNode* node : servers->GetChilds()) {
            if (IsNamed(node, {"SS", "TVQServer", "S"}))
                ReadMultiplayerServer(node, network, infos, applied);
            else if (IsNamed(node, {"ES", "EnvServer", "I"}))
                ReadEnvironmentServer(node, network, game, infos, applied);
            else if (IsNamed(node, {"AS", "AuthServer"}))
                ReadHTTPServer(node, false, infos, applied);
            else if (IsNamed(node, {"DS", "DataServer"}))
                ReadHTTPServer(node, true, infos, applied);
        }
    }
    if (const XMLNode* users = FindPart(root, "U", "Users")) {
        for (const XMLNode* node : users->GetChilds()) {
            if (IsNamed(node, {"L", "Local"}))
                ReadLocalUser(node, network, game, infos, applied);
            else if (IsNamed(node, {"A", "Add"}))
                ReadOtherUser(node, game, applied);
        }
    }
}

}  // namespace

int ProcessXML(const char* data, unsigned long size, unsigned long /*total*/, bool done, const char* /*head*/,
               void* /*user1*/, void* user2) {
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

    String text;
    text.AddData(uint32_t(size), data);
    text.URLDecode();
    // The document carries session cookies: log what it did, never its text.
    Log::MessageF(Log::kLoading, "Network Environement (%u bytes)", text.GetCharCount());

    if (!xml->IsEmpty()) xml->Empty();
    EngineCore::XMLDoc* document = xml->GetDocument();
    document->ClearError();
    const char* end = document->Parse(text.GetBuffer(), nullptr);
    // The parser may stop at the end of a truncated text without naming an error.
    if (document->GetParseInfo().hasError || (!end && !text.IsEmpty())) {
        xml->Empty();
        const String& reason = document->GetParseInfo().errorText;
        Log::WarningF(Log::kLoading, "incomplete XML : %s",
                      reason.IsEmpty() ? "the text ends inside an element" : reason.GetBuffer());
        document->ClearError();
        return int(size);
    }
    const XMLNode* root = document->RootElement();
    if (xml->IsEmpty() || !root) return HTTPRequest::kResultFinished;

    Applied applied;
    Apply(root, *network, *game, *infos, applied);
    if (infos->iNetworkStatus == Infos::kStatusPending) infos->iNetworkStatus = Infos::kStatusAuthenticated;
    Log::MessageF(Log::kLoading, "Network Environement applied: %u servers, %u users", applied.servers,
                  applied.users);
    return HTTPRequest::kResultFinished;
}

MessageBuilder::XMLCallback MessageBuilder::GetXMLCallback() { return &ProcessXML; }

bool MessageBuilder::RunXML(const String& text, void* networkManager) {
    const unsigned long size = text.GetCharCount();
    return ProcessXML(text.GetBuffer(), size, size, true, nullptr, nullptr, networkManager) != 0;
}

}  // namespace ClientCore
}  // namespace Tarvex
