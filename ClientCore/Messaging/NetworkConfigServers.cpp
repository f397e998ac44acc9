#include "ClientCore/Messaging/NetworkConfigServers.h"

#include <algorithm>
#include <cstring>

#include "EngineCore/HighLevel/XML/XMLObject.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Core/MemoryArena.h"
#include "EngineCore/LowLevel/Core/ProcessEnd.h"
#include "EngineCore/LowLevel/Core/SortedBatch.h"

namespace Tarvex {
namespace ClientCore {

using EngineCore::Array;
using EngineCore::Crc32;
using EngineCore::XMLNode;
using R = NetworkConfigReader;
using Server = NetworkManager::ServerInfos;
using Session = NetworkManager::SessionInfos;

namespace {

// The CRC-32 of a text of known length: the word-wise routine the packs use,
// where the C-string one goes a byte a step (a 1 KB session text took 28 %
// of a 60,000-server document's apply that way, computed twice).
uint32_t TextID(const char* text, uint32_t length) { return length ? Crc32::Compute(length, text) : 0; }

bool Stopped(const std::function<bool()>& stopping, uint32_t step) {
    return stopping && step % NetworkConfigServers::kStopStep == 0 && stopping();
}

struct SessionKey {
    uint32_t server, session;
    bool operator<(const SessionKey& other) const {
        return server != other.server ? server < other.server : session < other.session;
    }
};

}  // namespace

void NetworkConfigServers::Empty() {
    oServers.RemoveAll();
    aOthers.RemoveAll();
    iMultiplayer = 0;
}

bool NetworkConfigServers::Read(const XMLNode* servers, const NetworkManager& hosts,
                                const std::function<bool()>& stopping) {
    Empty();
    if (!servers) return true;
    Array<Entry> entries;
    if (Gather(servers, entries, stopping) && PreInsert(entries) && Fill(entries, hosts, stopping)) return true;
    // A quit leaves what a stopped read made to the process's end: freeing the
    // half-filled tables of 60,000 servers took 15-30 ms of the quit's wait for
    // the parse worker (release).
    if (!(EngineCore::ProcessEnd::IsAnnounced() && stopping && stopping())) Empty();
    return false;
}

bool NetworkConfigServers::Gather(const XMLNode* servers, Array<Entry>& entries,
                                  const std::function<bool()>& stopping) {
    if (!entries.Grow(servers->GetChildCount())) return false;
    uint32_t step = 0;
    for (const XMLNode* node : servers->GetChilds()) {
        if (Stopped(stopping, ++step)) return false;
        const R::Entry kind = R::Classify(node, false);
        if (kind == R::kEntryNone) continue;
        if (kind != R::kEntryMultiplayerServer) {
            if (aOthers.Add(Other{node, kind}) == aOthers.kInvalidIndex) return false;
            continue;
        }
        Entry entry;
        entry.address = R::Read(node, R::kFieldAddress);
        if (!*entry.address) continue;  // silently: a server without an address is no server
        entry.name = R::Read(node, R::kFieldName);
        entry.session = R::Read(node, R::kFieldSession);
        entry.nameLength = uint32_t(std::strlen(entry.name));
        entry.sessionLength = uint32_t(std::strlen(entry.session));
        entry.id = TextID(entry.name, entry.nameLength);
        entry.sessionID = TextID(entry.session, entry.sessionLength);
        if (entries.Add(entry) == entries.kInvalidIndex) return false;
    }
    return true;
}

// The entries and their sessions go into the tables as one batch each (all
// empty, filled in document order next): n log n for a document of any size,
// where one sorted insertion per server or session was quadratic.
bool NetworkConfigServers::PreInsert(const Array<Entry>& entries) {
    const uint32_t count = entries.GetCount();
    if (count == 0) return true;
    Array<uint32_t> ids;
    Array<SessionKey> sessions;
    if (ids.AddEmpty(count, false) == ids.kInvalidIndex || !sessions.Grow(count)) return false;
    for (uint32_t i = 0; i < count; ++i) {
        ids[i] = entries[i].id;
        if (entries[i].sessionLength) sessions.Add(SessionKey{entries[i].id, entries[i].sessionID});
    }
    {
        Array<Server> empty;
        if (empty.AddEmpty(count, true) == empty.kInvalidIndex ||
            !EngineCore::SortedBatch::Add(oServers, ids.GetItems(), empty.GetItems(), count))
            return false;
    }
    const uint32_t sessionCount = sessions.GetCount();
    if (sessionCount == 0) return true;
    std::sort(sessions.begin(), sessions.end());
    Array<Session> empty;
    if (empty.AddEmpty(sessionCount, true) == empty.kInvalidIndex) return false;
    for (uint32_t i = 0; i < sessionCount; ++i) ids[i] = sessions[i].session;
    for (uint32_t first = 0; first < sessionCount;) {
        uint32_t end = first;
        while (end < sessionCount && sessions[end].server == sessions[first].server) ++end;
        Server* server = oServers.GetValue(sessions[first].server);
        if (!server || !EngineCore::SortedBatch::Add(server->oSessions, ids.GetItems() + first,
                                                     empty.GetItems() + first, end - first))
            return false;
        first = end;
    }
    return true;
}

// The texts of the servers read (address, name, session text and the
// session's name) are cut from one arena, which goes with the last of them:
// released, 60,000 servers then cost 2 heap frees each (their session table)
// instead of 6, and the 1 KB session texts go back in chunks.
bool NetworkConfigServers::Fill(const Array<Entry>& entries, const NetworkManager& hosts,
                                const std::function<bool()>& stopping) {
    EngineCore::MemoryArena* texts = EngineCore::MemoryArena::Create();  // null: the heap serves
    const bool filled = FillFrom(entries, hosts, stopping, texts);
    if (texts) texts->Orphan();
    return filled;
}

bool NetworkConfigServers::FillFrom(const Array<Entry>& entries, const NetworkManager& hosts,
                                    const std::function<bool()>& stopping, EngineCore::MemoryArena* texts) {
    EngineCore::String host;
    uint32_t step = 0;
    for (const Entry& entry : entries) {
        if (Stopped(stopping, ++step)) return false;
        Server* server = oServers.GetValue(entry.id);
        if (!server) return false;
        hosts.BuildHostName(EngineCore::String(entry.address), host, server->iPort);
        server->sAddress.AssignInArena(texts, host);
        server->sName.AssignInArena(texts, entry.nameLength, entry.name);
        server->sSession.AssignInArena(texts, entry.sessionLength, entry.session);
        server->iID = entry.id;
        ++iMultiplayer;
        if (!entry.sessionLength) continue;
        Session* session = server->oSessions.GetValue(entry.sessionID);
        if (!session) return false;
        session->sName.AssignInArena(texts, server->sSession);
    }
    return true;
}

void NetworkConfigServers::Merge(Server& from, Server& into) {
    into.iID = from.iID;
    into.sAddress = std::move(from.sAddress);
    into.iPort = from.iPort;
    into.sSession = std::move(from.sSession);
    into.sName = std::move(from.sName);
    auto& sessions = from.oSessions;
    if (into.oSessions.GetCount() == 0) {
        into.oSessions = std::move(sessions);
        return;
    }
    // The sessions the entry lacks, as one batch; then every name the document gives.
    Array<uint32_t> added;
    Array<Session> empty;
    for (uint32_t i = 0; i < sessions.GetCount(); ++i)
        if (!into.oSessions.GetValue(sessions.GetKeyAt(i))) added.Add(sessions.GetKeyAt(i));
    if (!added.IsEmpty() && empty.AddEmpty(added.GetCount(), true) != empty.kInvalidIndex)
        EngineCore::SortedBatch::Add(into.oSessions, added.GetItems(), empty.GetItems(), added.GetCount());
    for (uint32_t i = 0; i < sessions.GetCount(); ++i)
        if (Session* session = into.oSessions.GetValue(sessions.GetKeyAt(i)))
            session->sName = std::move(sessions.GetValueAt(i).sName);
}

void NetworkConfigServers::HandOver(Table& table) {
    if (table.GetCount() == 0) {
        // The usual case: no multiplayer server known yet, the read table is the result.
        table = std::move(oServers);
        oServers.RemoveAll();
        return;
    }
    const uint32_t count = oServers.GetCount();
    Array<uint32_t> added;
    for (uint32_t i = 0; i < count; ++i)
        if (!table.GetValue(oServers.GetKeyAt(i))) added.Add(oServers.GetKeyAt(i));
    if (!added.IsEmpty()) {
        Array<Server> empty;
        if (empty.AddEmpty(added.GetCount(), true) != empty.kInvalidIndex)
            EngineCore::SortedBatch::Add(table, added.GetItems(), empty.GetItems(), added.GetCount());
    }
    for (uint32_t i = 0; i < count; ++i)
        if (Server* into = table.GetValue(oServers.GetKeyAt(i))) Merge(oServers.GetValueAt(i), *into);
    oServers.RemoveAll();
}

}  // namespace ClientCore
}  // namespace Tarvex
