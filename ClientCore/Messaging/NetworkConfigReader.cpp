/*
 * Finds the parts, entries and attributes of a parsed configuration tree by trying their spellings
 * in a fixed order. A caller gets a part from FindServers or FindUsers, passes its children to
 * Classify, then calls Read on those recognised. No state is kept between calls.
 */
#include "ClientCore/Messaging/NetworkConfigReader.h"

#include <strings.h>

#include <initializer_list>

#include "EngineCore/HighLevel/XML/XMLNode.h"

namespace Tarvex {
namespace ClientCore {

using EngineCore::XMLNode;

namespace {

bool NetworkConfigNamed(const XMLNode* node, std::initializer_list<const char*> names) {
    for (const char* name : names)
        if (node->GetName() == name) return true;
    return false;
}

const char* NetworkConfigAttribute(const XMLNode* node, std::initializer_list<const char*> names) {
    // An empty value counts as missing: with u="" and url="host", the loop passes over "u" and
    // returns "host".
    for (const char* name : names) {
        const char* value = node->Attribute(name);
        if (value && *value) return value;
    }
    // Not null, so NetworkConfigServers::Gather can dereference the result and take its length
    // unchecked.
    return "";
}

}  // namespace

const XMLNode* NetworkConfigReader::FindServers(const XMLNode* root) {
    if (!root) return nullptr;
    // The short spelling wins even when that element is empty; a "Network" beside it is then
    // ignored.
    if (const XMLNode* part = root->FirstChildElement("N")) return part;
    return root->FirstChildElement("Network");
}

const XMLNode* NetworkConfigReader::FindUsers(const XMLNode* root) {
    if (!root) return nullptr;
    if (const XMLNode* part = root->FirstChildElement("U")) return part;
    return root->FirstChildElement("Users");
}

NetworkConfigReader::Entry NetworkConfigReader::Classify(const XMLNode* node, bool users) {
    // Must come first, as the name comparisons below dereference the node.
    if (!node || node->GetKind() != XMLNode::Element) return kEntryNone;
    if (users) {
        if (NetworkConfigNamed(node, {"L", "Local"})) return kEntryLocalUser;
        if (NetworkConfigNamed(node, {"A", "Add"})) return kEntryOtherUser;
        return kEntryNone;
    }
    if (NetworkConfigNamed(node, {"SS", "TVQServer", "S"})) return kEntryMultiplayerServer;
    if (NetworkConfigNamed(node, {"ES", "EnvServer", "I"})) return kEntryEnvironmentServer;
    if (NetworkConfigNamed(node, {"AS", "AuthServer"})) return kEntryAuthenticateServer;
    if (NetworkConfigNamed(node, {"DS", "DataServer"})) return kEntryDataServer;
    return kEntryNone;
}

// Unlike Classify, this does not check `node`, which must not be null.
const char* NetworkConfigReader::Read(const XMLNode* node, Field field) {
    switch (field) {
        case kFieldAddress: return NetworkConfigAttribute(node, {"u", "url"});
        case kFieldName: return NetworkConfigAttribute(node, {"n", "name"});
        case kFieldSession: return NetworkConfigAttribute(node, {"s", "session", "ids"});
        case kFieldMethod: return NetworkConfigAttribute(node, {"m", "method"});
        case kFieldUser: return NetworkConfigAttribute(node, {"idu", "userId"});
    }
    return "";
}

// A null `text` matches no word; `word` itself must not be null.
bool NetworkConfigReader::Is(const char* text, const char* word) { return text && strcasecmp(text, word) == 0; }

}  // namespace ClientCore
}  // namespace Tarvex
