/*
 * Loads a network configuration document, prints its servers and users as JSON on stdout, and can
 * write the parsed document back to a file. InspectNetworkConfiguration parses first and prints
 * after it has found at least one of the two parts, so a rejected document leaves stdout
 * untouched. Finding, classifying and reading the nodes is left to NetworkConfigReader.
 */
#include "NetworkConfigPrinter.h"

#include <cstdio>

#include "ClientCore/Messaging/MessageBuilder.h"
#include "ClientCore/Messaging/NetworkConfigReader.h"
#include "EngineCore/HighLevel/XML/XMLNode.h"
#include "EngineCore/HighLevel/XML/XMLObject.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "Json.h"

namespace TvqInspect {

using Tarvex::ClientCore::MessageBuilder;
using Tarvex::ClientCore::NetworkConfigReader;
using Tarvex::EngineCore::File;
using Tarvex::EngineCore::Log;
using Tarvex::EngineCore::String;
using Tarvex::EngineCore::XMLNode;
using Tarvex::EngineCore::XMLObject;

namespace {

// Maps an entry kind to its word in the output. Both list printers skip kEntryNone before calling
// this, so they do not reach the default for it.
const char* NetworkEntryName(NetworkConfigReader::Entry entry) {
    switch (entry) {
        case NetworkConfigReader::kEntryMultiplayerServer: return "multiplayer";
        case NetworkConfigReader::kEntryEnvironmentServer: return "environment";
        case NetworkConfigReader::kEntryAuthenticateServer: return "authenticate";
        case NetworkConfigReader::kEntryDataServer: return "data";
        case NetworkConfigReader::kEntryLocalUser: return "local";
        case NetworkConfigReader::kEntryOtherUser: return "other";
        default: return "";
    }
}

// Prints the entries of the "servers" array; a missing part prints nothing, which leaves `[]`.
void PrintNetworkServers(const XMLNode* servers) {
    using R = NetworkConfigReader;
    if (!servers) return;
    bool first = true;
    for (const XMLNode* node : servers->GetChilds()) {
        const R::Entry entry = R::Classify(node, false);
        // Skipped before `first` is cleared, so an unrecognized node ahead of the first server
        // does not cause a leading comma.
        if (entry == R::kEntryNone) continue;
        std::printf(first ? "\n    {\"kind\": \"%s\", \"name\": " : ",\n    {\"kind\": \"%s\", \"name\": ",
                    NetworkEntryName(entry));
        first = false;
        Quote(R::Read(node, R::kFieldName));
        std::printf(", \"address\": ");
        Quote(R::Read(node, R::kFieldAddress));
        std::printf(", \"method\": ");
        Quote(R::Read(node, R::kFieldMethod));
        // Tests just the first character of the session text, so the value itself never reaches
        // the output.
        std::printf(", \"hasSession\": %s}", *R::Read(node, R::kFieldSession) ? "true" : "false");
    }
}

// Works like PrintNetworkServers, but asks Classify for user entries by passing true.
void PrintNetworkUsers(const XMLNode* users) {
    using R = NetworkConfigReader;
    if (!users) return;
    bool first = true;
    for (const XMLNode* node : users->GetChilds()) {
        const R::Entry entry = R::Classify(node, true);
        if (entry == R::kEntryNone) continue;
        const char* text = R::Read(node, R::kFieldUser);
        std::printf(first ? "\n    {\"kind\": \"%s\", \"text\": " : ",\n    {\"kind\": \"%s\", \"text\": ",
                    NetworkEntryName(entry));
        first = false;
        Quote(text);
        // As the client reads it: -1 for "INVALID", a missing or an unreadable id.
        const uint32_t id = *text && !R::Is(text, "INVALID") ? MessageBuilder::ParseUserID(text) : 0xFFFFFFFFu;
        // The cast turns 0xFFFFFFFF into -1; an id above 0x7FFFFFFF likewise prints as a negative
        // number.
        std::printf(", \"id\": %d}", int(id));
    }
}

}  // namespace

bool InspectNetworkConfiguration(const std::string& relative, const std::string& name, const char* savePath,
                                 bool& saved) {
    File file;
    if (!file.OpenForLoad(relative.c_str(), true)) return false;
    XMLObject document;
    // Stays null when parsing fails. Both lookups below are still called with it and are relied on
    // to find nothing then.
    const XMLNode* root = document.Load(file) ? document.GetDocument()->RootElement() : nullptr;
    file.Close();
    const XMLNode* servers = NetworkConfigReader::FindServers(root);
    const XMLNode* users = NetworkConfigReader::FindUsers(root);
    // One part is enough: the absent one prints as an empty array. The warning uses `root` to tell
    // a parse failure from a document with the wrong content.
    if (!servers && !users) {
        Log::WarningF(Log::kLoading, "corrupted network configuration '%s': %s", relative.c_str(),
                      root ? "neither a servers nor a users part" : "not an XML document");
        return false;
    }
    std::printf("{\n  \"name\": ");
    Quote(name.c_str());
    std::printf(",\n  \"servers\": [");
    PrintNetworkServers(servers);
    std::printf("],\n  \"users\": [");
    PrintNetworkUsers(users);
    // True when the root has a child under either of the two element names.
    std::printf("],\n  \"environment\": %s\n}\n",
                root->FirstChildElement("VE") || root->FirstChildElement("Environnement") ? "true" : "false");
    // Without a save path `saved` is left as it was, so the caller has to set it beforehand. A
    // failed dump skips the write, and a failed save does not change the return value.
    if (savePath) {
        String text;
        saved = document.DumpToString(text) &&
                File::WriteFileAtomically(savePath, text.GetBuffer(), text.GetCharCount());
    }
    return true;
}

}  // namespace TvqInspect
