// The network manager's start, frame, reset and the keeping in step of the
// kernel's network infos with its own.
#include <algorithm>

#include "ClientCore/Engine/SystemInfo.h"
#include "ClientCore/Messaging/BINFrame.h"
#include "ClientCore/Messaging/MessageBuilder.h"
#include "ClientCore/Messaging/NetworkConfigParse.h"
#include "ClientCore/Network/BINConnections.h"
#include "ClientCore/Network/HTTP/HTTPConnectionManager.h"
#include "ClientCore/Network/NetworkCallbacks.h"
#include "ClientCore/Network/NetworkGameManager.h"
#include "ClientCore/Network/NetworkInfos.h"
#include "ClientCore/Network/NetworkManager.h"
#include "ClientCore/Network/QVBINConnectionManager.h"
#include "ClientCore/Network/QVBINRequest.h"
#include "EngineCore/Kernel/KernelNetworkInfos.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/ProcessEnd.h"
#include "EngineCore/LowLevel/Core/SortedBatch.h"

namespace Tarvex {
namespace ClientCore {

using EngineCore::Kernel;
using EngineCore::Log;
using EngineCore::String;

namespace {

// Empties a table of servers. When the process ends after this shut-down
// (ProcessEnd) its entries are left to the system: freeing the strings of
// 60,000 servers one by one took 50-70 ms of a quit (release), and there are
// two such tables, the client's and the kernel's.
template <typename Table>
void EmptyServers(Table& servers) {
    // An empty table is never offered to LeaveToExit. For a filled one, a true answer leaves the
    // entries in place, so the table may still hold its servers after this call.
    if (servers.GetCount() == 0 || !EngineCore::ProcessEnd::LeaveToExit(servers)) servers.RemoveAll();
}

// The most servers a frame adds to the kernel's table: a few hundred
// microseconds of a frame; 60,000 servers take 59 frames.
constexpr uint32_t kKernelServerStep = 1024;
}  // namespace

// Managers set before this call are kept, and new ones are made only where none exists. The
// kernel's callbacks receive this object as their context, so UnregisterKernelCallbacks has to run
// before the object goes away if the kernel outlives it. With a null kernel the callbacks and the
// frame magic are skipped and the rest still runs.
bool NetworkManager::Init(Kernel* kernel, NetworkGameManager* gameManager) {
    pKernel = kernel;
    pGameManager = gameManager;
    if (!pHTTPConnectionManager) SetHTTPConnectionManager(TVX_NEW(HTTPConnectionManager, EngineCore::kMemTagDefault));
    if (!pOwnedBINManager) {
        pOwnedBINManager = TVX_NEW(QVBINConnectionManager, EngineCore::kMemTagDefault);
        if (pOwnedBINManager) {
            pOwnedBINManager->SetNetworkManager(this);
            // When pBINConnections was already set, the owned manager still runs each frame, but
            // UpdateNetworkInfos talks to the one that was set.
            if (!pBINConnections) pBINConnections = pOwnedBINManager;
        }
    }
    String host;
    int32_t port = kDefaultProxyPort;  // the setting may name no port
    // A false answer leaves the proxy as it was, while a true one with an empty host clears it.
    if (SystemInfo::GetProxySettings(host, port)) {
        if (host.IsEmpty()) {
            SetProxy(String(), -1);
        } else {
            Log::MessageF(Log::kNone, "Socks Proxy Host : %s ", host.GetBuffer());
            Log::MessageF(Log::kNone, "Socks Proxy Port : %i ", int(port));
            SetProxy(host, port);
        }
    }
    if (kernel) {
        BINFrame::SetMagic(kernel->GetMode() != Kernel::kModeEditor ? "QMN3" : "QMS3");
        kernel->SetOpenURLCallback(&ConnectionOpenURL, this);
        kernel->SetNetworkCreateHostCallback(&CreateHost, this);
        kernel->SetNetworkSearchLANServerCallback(&SearchLANServer, this);
        kernel->SetNetworkAuthenticateCallback(&ConnectionNetworkAuthenticate, this);
        kernel->SetNetworkDisconnectCallback(&ConnectionNetworkDisconnect, this);
    }
    return true;
}

// pKernel itself stays set, so RunOneFrame can go on keeping the infos in step after the callbacks
// are gone.
void NetworkManager::UnregisterKernelCallbacks() {
    if (!pKernel) return;
    pKernel->SetOpenURLCallback(nullptr, nullptr);
    pKernel->SetNetworkCreateHostCallback(nullptr, nullptr);
    pKernel->SetNetworkSearchLANServerCallback(nullptr, nullptr);
    pKernel->SetNetworkAuthenticateCallback(nullptr, nullptr);
    pKernel->SetNetworkDisconnectCallback(nullptr, nullptr);
}

// The connection managers run before the infos are copied, so that whatever they change in this
// frame can reach the kernel in the same frame. A pending warning is handled last: the statuses it
// zeroes reach the kernel with the next frame's UpdateNetworkInfos.
void NetworkManager::RunOneFrame() {
    if (pOwnedBINManager) pOwnedBINManager->RunOneFrame();
    if (pHTTPConnectionManager) pHTTPConnectionManager->RunOneFrame();
    // After the downloads' callbacks: a parse whose download no longer called is dropped.
    if (pConfigParse) pConfigParse->EndFrame();
    // Infos set for testing stand in for an initialized kernel.
    if (pKernelInfosForTesting || (pKernel && pKernel->IsInitialized())) UpdateNetworkInfos();
    const String warning = TakePendingWarning();
    if (!warning.IsEmpty()) {
        Log::Warning(Log::kNetwork, warning.GetBuffer());
        pNetworkInfos->iCurrentServerStatus = pNetworkInfos->iCurrentSessionStatus = 0;
    }
}

// Requests travel from the kernel to this side and results travel back. A pending status in the
// kernel's infos together with an id that differs from ours is a request; otherwise our status
// simply overwrites the kernel's. Only a request taken over sets changed, and only then is the
// connection told anything at the end.
void NetworkManager::UpdateNetworkInfos() {
    Kernel::NetworkInfos* k = GetKernelNetworkInfos();
    NetworkInfos* n = pNetworkInfos;
    if (!k || !n) return;
    bool changed = false;
    k->iNetworkStatus = n->iNetworkStatus;

    if (k->iCurrentServerStatus == NetworkInfos::kConnectionPending) {
        if (k->iCurrentServer == n->iCurrentServer) {
            k->iCurrentServerStatus = n->iCurrentServerStatus;
        } else {
            // If the kernel asks for server 7 while 3 is current here, 7 becomes current and both
            // statuses become 1. On the next call the ids match, so the kernel just follows our
            // status. A request for id 0 sets both to 0.
            n->iCurrentServer = k->iCurrentServer;
            k->iCurrentServerStatus = n->iCurrentServerStatus = n->iCurrentServer ? 1u : 0u;
            changed = true;
        }
    } else {
        k->iCurrentServerStatus = n->iCurrentServerStatus;
    }

    if (k->iCurrentSessionStatus == NetworkInfos::kConnectionPending) {
        if (k->iCurrentSession == n->iCurrentSession) {
            k->iCurrentSessionStatus = n->iCurrentSessionStatus;
        } else if (n->iCurrentServerStatus == NetworkInfos::kConnectionConnected) {
            // A session request is taken over only once the server is connected. Until then the
            // kernel's status stays pending, so the request is looked at again on each call and is
            // not lost.
            n->iCurrentSession = k->iCurrentSession;
            k->iCurrentSessionStatus = n->iCurrentSessionStatus = n->iCurrentSession ? 1u : 0u;
            changed = true;
        }
    } else {
        k->iCurrentSessionStatus = n->iCurrentSessionStatus;
    }

    // Servers named by scripts, then servers this side learnt.
    if (n->oServers.GetCount() < k->oServers.GetCount()) {
        for (uint32_t i = 0; i < k->oServers.GetCount(); ++i) {
            const uint32_t id = k->oServers.GetKeyAt(i);
            // A server already known here keeps its entry, address and port included. Only a
            // missing one is added, with its address and port worked out from the kernel's name
            // for it.
            if (n->oServers.GetValue(id) || !n->oServers.AddEmpty(id)) continue;
            ServerInfos* server = n->oServers.GetValue(id);
            server->iID = id;
            server->sName = k->oServers.GetValueAt(i).sName;
            BuildHostName(server->sName, server->sAddress, server->iPort);
            k->iCurrentServerStatus = n->iCurrentServerStatus = NetworkInfos::kConnectionPending;
        }
    }
    if (n->oServers.GetCount() > k->oServers.GetCount()) {
        // The servers the kernel lacks, found by walking both tables in key
        // order, go in as one batch of empty entries a frame, then get their
        // names; past kKernelServerStep of them the next frames take the rest.
        // A configuration document may name tens of thousands of servers: one
        // insertion each grew the table a step at a time, all in one frame
        // (150 ms for 16,000 servers under the address sanitizer).
        EngineCore::Array<uint32_t> ids, from;
        EngineCore::Array<Kernel::ServerInfos> empty;
        const uint32_t held = k->oServers.GetCount();
        // Room for them all at the first step, so that each step appends
        // without moving the entries held (the keys are read-only from outside
        // only so that their order holds; reserving changes none).
        const uint32_t wanted = n->oServers.GetCount();
        auto& keys = const_cast<EngineCore::Array<uint32_t>&>(k->oServers.GetKeys());
        auto& values = k->oServers.GetValues();
        if (keys.GetCapacity() < wanted) keys.Grow(wanted - keys.GetCapacity());
        if (values.GetCapacity() < wanted) values.Grow(wanted - values.GetCapacity());
        // The difference in counts is the least that can be missing, so it serves to reserve room.
        // With 60,000 servers here and none in the kernel, 58 frames add 1024 each and the 59th
        // adds the last 608.
        const uint32_t step = std::min(n->oServers.GetCount() - held, kKernelServerStep);
        if (ids.Grow(step) && from.Grow(step)) {
            // Both tables are in key order, so at only moves forward. With ids 1, 2, 3 here and 2,
            // 9 in the kernel, 2 is skipped, ids becomes 1, 3 and from becomes 0, 2, the positions
            // of those ids in our table.
            for (uint32_t i = 0, at = 0; i < n->oServers.GetCount() && ids.GetCount() < kKernelServerStep; ++i) {
                const uint32_t id = n->oServers.GetKeyAt(i);
                while (at < held && k->oServers.GetKeyAt(at) < id) ++at;
                if (at < held && k->oServers.GetKeyAt(at) == id) continue;
                if (ids.Add(id) == ids.kInvalidIndex || from.Add(i) == from.kInvalidIndex) break;
            }
            // The count comes from the second array filled, so an id whose position could not be
            // stored is left out of the batch.
            const uint32_t count = from.GetCount();
            if (count && empty.AddEmpty(count, true) != empty.kInvalidIndex &&
                EngineCore::SortedBatch::Add(k->oServers, ids.GetItems(), empty.GetItems(), count)) {
                // Each entry is looked up by id because its place in the merged table is not known
                // here, while from still indexes our own table, which this block does not change.
                for (uint32_t i = 0; i < count; ++i)
                    if (Kernel::ServerInfos* server = k->oServers.GetValue(ids[i]))
                        server->sName = n->oServers.GetValueAt(from[i]).sName;
            }
        }
    }

    // The checksum of the URL is both the test for a change and the id of the environment server,
    // so an unchanged URL costs no more than this computation.
    const uint32_t environment = EngineCore::Crc32::Compute(k->sPlayerEnvironmentURL.GetBuffer());
    if (environment != n->iEnvironmentServer) {
        n->iEnvironmentServer = environment;
        // The data server follows the environment server only while it has no id; one chosen
        // earlier is kept.
        if (n->iDataServer == 0) n->iDataServer = environment;
        if (pGameManager) pGameManager->SetEnvironmentTransferMode(1);
        if (ServerInfos* server = n->GetEnvironnmentServer()) {
            if (server->sAddress != k->sPlayerEnvironmentURL) {
                server->sAddress = k->sPlayerEnvironmentURL;
                // The session string goes with the old address, so it is emptied when the address
                // changes.
                server->sSession.Empty();
            }
        }
    }

    // These pointers are taken only after both tables have grown, since an insertion may move the
    // entries. The kernel's entry can still be null while the batches above have not reached this
    // server, and its sessions then wait for a later frame.
    ServerInfos* current = n->iCurrentServer ? n->oServers.GetValue(n->iCurrentServer) : nullptr;
    Kernel::ServerInfos* kernelCurrent = n->iCurrentServer ? k->oServers.GetValue(n->iCurrentServer) : nullptr;
    if (n->iCurrentServerStatus == NetworkInfos::kConnectionConnected &&
        n->iCurrentSessionStatus != NetworkInfos::kConnectionConnected && current && kernelCurrent) {
        for (uint32_t i = 0; i < current->oSessions.GetCount(); ++i) {
            const uint32_t id = current->oSessions.GetKeyAt(i);
            // An id is skipped only when it is neither present nor can be added. Names and user
            // counts are copied for known sessions too, which keeps them current.
            if (!kernelCurrent->oSessions.GetValue(id) && !kernelCurrent->oSessions.AddEmpty(id)) continue;
            Kernel::SessionInfos* session = kernelCurrent->oSessions.GetValue(id);
            session->sName = current->oSessions.GetValueAt(i).sName;
            session->iUserCount = current->oSessions.GetValueAt(i).iUserCount;
        }
        // Walking backwards keeps the indexes still to be visited valid when RemoveAt shifts the
        // later entries down.
        for (uint32_t i = kernelCurrent->oSessions.GetCount(); i-- > 0;) {
            const uint32_t id = kernelCurrent->oSessions.GetKeyAt(i);
            if (current->oSessions.GetValue(id)) continue;
            // The kernel's current session is never removed; it is added on our side instead. With
            // 4, 5, 6 in the kernel, only 4 here and 5 current, 6 is removed and 5 is copied over.
            if (id != k->iCurrentSession) {
                kernelCurrent->oSessions.RemoveAt(i);
            } else if (current->oSessions.AddEmpty(id)) {
                SessionInfos* session = current->oSessions.GetValue(id);
                session->sName = kernelCurrent->oSessions.GetValueAt(i).sName;
                session->iUserCount = kernelCurrent->oSessions.GetValueAt(i).iUserCount;
            }
        }
    }
    // Out of a connection the kernel keeps the last delays it was given, until Reset zeroes them.
    if (n->iCurrentServerStatus == NetworkInfos::kConnectionConnected && current) {
        k->fCurrentPingDelay = current->fPingDelay;
        k->fAveragePingDelay = current->fAveragePingDelay;
    }

    if (!changed || !pBINConnections) return;
    switch (n->iCurrentServerStatus) {
        case NetworkInfos::kConnectionNone:
            pBINConnections->SetHost(String(), 0xFFFF);
            break;
        case NetworkInfos::kConnectionPending:
            // The current id may have no entry in our table; the host is then cleared as if no
            // server were chosen.
            if (current)
                pBINConnections->SetHost(current->sAddress, uint16_t(current->iPort));
            else
                pBINConnections->SetHost(String(), 0xFFFF);
            break;
        case NetworkInfos::kConnectionConnected:
            // A session request gets here with the server already connected, so it needs only one
            // message on the existing link: leave for status none, join for pending.
            if (QVBINRequest* buffer = pBINConnections->GetClientBufferRequest()) {
                if (n->iCurrentSessionStatus == NetworkInfos::kConnectionNone)
                    buffer->SendSystemMessage(MessageBuilder::kLeaveSession);
                else if (n->iCurrentSessionStatus == NetworkInfos::kConnectionPending)
                    buffer->SendSystemMessage(MessageBuilder::kJoinSession);
            }
            break;
        default:
            break;
    }
}

// ApplyXMLText reports success as 0, which is turned into true here.
bool NetworkManager::ApplyNetworkConfiguration(const String& text) {
    return ApplyXMLText(text.GetBuffer(), text.GetCharCount(), this) == 0;
}

// The manager is suspended while its state is torn down and resumes at the end only when restart
// is true.
void NetworkManager::Reset(bool restart) {
    SetSuspended(true);
    if (NetworkInfos* n = pNetworkInfos) {
        n->iNetworkStatus = n->iCurrentServerStatus = n->iCurrentSessionStatus = 0;
        n->iCurrentServer = n->iCurrentSession = n->iEnvironmentServer = n->iDataServer = 0;
        n->oHTTPServers.RemoveAll();
        EmptyServers(n->oServers);
        // Both sides are cleared before UpdateNetworkInfos runs. If the kernel kept its servers or
        // a pending request, that call would copy them straight back.
        if (Kernel::NetworkInfos* k = GetKernelNetworkInfos()) {
            EmptyServers(k->oServers);
            k->iNetworkStatus = k->iCurrentServer = k->iCurrentServerStatus = 0;
            k->fCurrentPingDelay = k->fAveragePingDelay = 0.0f;
            k->iCurrentSession = k->iCurrentSessionStatus = 0;
        }
        // With the environment and data ids zeroed above, this call derives them again from the
        // kernel's player environment URL.
        UpdateNetworkInfos();
    }
    if (pHTTPConnectionManager) pHTTPConnectionManager->Reset(restart);
    if (pOwnedBINManager) pOwnedBINManager->Reset();
    SetSuspended(!restart);
}

}  // namespace ClientCore
}  // namespace Tarvex
