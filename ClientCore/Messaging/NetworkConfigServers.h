// NetworkConfigServers: the servers part of a network configuration document,
// read into tables of its own where the main thread does not see them, then
// handed over to the network infos at once. The multiplayer servers ("SS"),
// which a document may list by the ten thousand with long session texts,
// are the costly part: reading them (a CRC-32 of each name and session text,
// their strings, their sorted tables) can run on the parse worker, and the
// hand-over is then a swap of tables when the infos hold no multiplayer
// server yet, or one merge by moves otherwise.
//
// Promises:
// - Read then HandOver leaves the multiplayer server table exactly as
//   applying the entries one by one in document order did: an entry per
//   name's CRC-32 holding the last entry's address, port, name, session text
//   and id; every session text named (each once, under its CRC-32, with its
//   name) added to its server's sessions; an entry or session already there
//   keeps what the document does not set (ping delays, user counts).
// - Every CRC-32 of a name or session text is computed once, with the
//   table-driven routine over the text's length.
// - Read costs n log n; it polls `stopping` every kStopStep entries and then
//   gives up, leaving nothing to hand over (at a quit, ProcessEnd, what it
//   made is left unfreed for the process's end, and must not be handed over).
// - The texts of the servers read lie side by side in one arena of their own,
//   whichever table holds them later; it is freed with the last of them. A
//   server released costs two heap frees (its session table), whatever its
//   texts. Whoever holds the servers frees them on one thread at a time.
// - The other servers (environment, authenticate, data) are only listed, in
//   document order, for the main thread to apply: they touch the game and
//   the kernel, and a document holds few of them.
// Threads: Read may run on any thread once the tree is its own (it reads the
// tree and this object only); the rest is the main thread's.
#pragma once

#include <cstdint>
#include <functional>

#include "ClientCore/Messaging/NetworkConfigReader.h"
#include "ClientCore/Network/NetworkInfos.h"
#include "EngineCore/LowLevel/Core/Array.h"

namespace Tarvex {
namespace EngineCore {
class MemoryArena;
class XMLNode;
}
namespace ClientCore {

class NetworkConfigServers {
public:
    static constexpr uint32_t kStopStep = 256;
    using Table = EngineCore::IntegerHashTable<NetworkManager::ServerInfos>;

    // One environment, authenticate or data server entry, in document order.
    struct Other {
        const EngineCore::XMLNode* node;
        NetworkConfigReader::Entry entry;
    };

    // Reads the children of `servers` (the document's servers part; null for
    // none), forgetting what was read before. `hosts` splits addresses into
    // host and port. False when `stopping` answered true or memory ran out:
    // nothing is left to hand over then.
    bool Read(const EngineCore::XMLNode* servers, const NetworkManager& hosts,
              const std::function<bool()>& stopping = nullptr);
    // Moves the multiplayer servers read into `table` and forgets them.
    void HandOver(Table& table);
    // The multiplayer server entries read (those with an address).
    uint32_t GetMultiplayerCount() const { return iMultiplayer; }
    const EngineCore::Array<Other>& GetOthers() const { return aOthers; }
    // Forgets everything read (frees the strings and tables).
    void Empty();

private:
    // One multiplayer server entry: its attributes and their CRC-32s.
    struct Entry {
        const char* name;
        const char* address;
        const char* session;
        uint32_t nameLength;
        uint32_t sessionLength;
        uint32_t id;
        uint32_t sessionID;
    };
    bool Gather(const EngineCore::XMLNode* servers, EngineCore::Array<Entry>& entries,
                const std::function<bool()>& stopping);
    bool PreInsert(const EngineCore::Array<Entry>& entries);
    bool Fill(const EngineCore::Array<Entry>& entries, const NetworkManager& hosts,
              const std::function<bool()>& stopping);
    // Fill's work, the texts cut from `texts` (the heap's when null).
    bool FillFrom(const EngineCore::Array<Entry>& entries, const NetworkManager& hosts,
                  const std::function<bool()>& stopping, EngineCore::MemoryArena* texts);
    // Moves `from`'s fields and sessions into `into`, an entry of the infos.
    static void Merge(NetworkManager::ServerInfos& from, NetworkManager::ServerInfos& into);

    Table oServers;
    EngineCore::Array<Other> aOthers;
    uint32_t iMultiplayer = 0;
};

}  // namespace ClientCore
}  // namespace Tarvex
