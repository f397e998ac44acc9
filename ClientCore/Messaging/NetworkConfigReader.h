// NetworkConfigReader: the names a network configuration document uses, in
// one place for everything that reads one (the client applying it, the
// inspection tool printing it). Each element and attribute has a short and a
// long spelling; the readers accept both and never allocate.
#pragma once

#include <cstdint>

namespace Tarvex {
namespace EngineCore {
class XMLNode;
}
namespace ClientCore {

class NetworkConfigReader {
public:
    // What one child of the servers or users part stands for.
    enum Entry : uint8_t {
        kEntryNone = 0,
        kEntryMultiplayerServer,  // "SS", "TVQServer", "S"
        kEntryEnvironmentServer,  // "ES", "EnvServer", "I"
        kEntryAuthenticateServer, // "AS", "AuthServer"
        kEntryDataServer,         // "DS", "DataServer"
        kEntryLocalUser,          // "L", "Local"
        kEntryOtherUser,          // "A", "Add"
    };
    // The attributes an entry may carry.
    enum Field : uint8_t {
        kFieldAddress,  // "u", "url"
        kFieldName,     // "n", "name"
        kFieldSession,  // "s", "session", "ids": a session cookie, never logged
        kFieldMethod,   // "m", "method"
        kFieldUser,     // "idu", "userId"
    };

    // The servers part ("N", else "Network") of the root element, or null.
    static const EngineCore::XMLNode* FindServers(const EngineCore::XMLNode* root);
    // The users part ("U", else "Users") of the root element, or null.
    static const EngineCore::XMLNode* FindUsers(const EngineCore::XMLNode* root);
    // What `node`, a child of the servers (`users` false) or users part, is.
    static Entry Classify(const EngineCore::XMLNode* node, bool users);
    // The first spelling of `field` with a non-empty value; "" when none has.
    static const char* Read(const EngineCore::XMLNode* node, Field field);
    // Whether `text` is `word`, ignoring case ("LOCAL", "INVALID", "POST").
    static bool Is(const char* text, const char* word);
};

}  // namespace ClientCore
}  // namespace Tarvex
