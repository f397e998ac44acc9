// Delivery of received AI messages and voice on the main thread.
#include "ClientCore/Messaging/BINFrame.h"
#include "ClientCore/Messaging/MessageBuilder.h"
#include "ClientCore/Network/BINConnections.h"
#include "ClientCore/Network/NetworkGameManager.h"
#include "ClientCore/Network/NetworkManager.h"
#include "ClientCore/Network/QVBINRequest.h"
#include "EngineCore/HighLevel/AI/AIGameContext.h"
#include "EngineCore/HighLevel/AI/MessageManager.h"
#include "EngineCore/Kernel/KernelGame.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/LogLimiter.h"

namespace Tarvex {
namespace ClientCore {

using EngineCore::Buffer;
using EngineCore::CommandBuffer;
using EngineCore::Log;

// Delivers two kinds of received bytes. AI records go in one block to the game's message manager,
// and their queue is cleared once that manager was reached, so records that come before there is a
// game stay queued. Voice frames are walked one by one: the sender is checked against the
// connection, a server relays the frame to the sender's listeners, and the sound goes to the
// sender's audio stream when this side is to hear it. Bytes walked past leave the queue at the
// end; a partly received frame stays for the next call.
void MessageBuilder::ProcessAIMessages(CommandBuffer* queue, NetworkManager* networkManager) {
    if (!queue) return;
    if (ProcessAIMessages(queue->GetBuffer().GetData(), queue->GetSize(), networkManager)) queue->Clear();
}

// A null at any step down to the message manager gives false, on which the caller above keeps its
// records. True means they were handed over, not that each was accepted.
bool MessageBuilder::ProcessAIMessages(const uint8_t* records, uint32_t size, NetworkManager* networkManager) {
    if (!networkManager) return false;
    NetworkGameManager* gameManager = networkManager->GetGameManager();
    EngineCore::KernelGame* game = gameManager ? gameManager->GetGame() : nullptr;
    EngineCore::AIGameContext* context = game ? game->GetAIGameContext() : nullptr;
    EngineCore::MessageManager* messages = context ? context->GetMessageManager() : nullptr;
    if (!messages) return false;
    // The network source validates every record and takes only user and
    // scene-users events.
    messages->SendAIMessageBuffer(EngineCore::MessageManager::kAIMessageTypeUserEvent, records, size,
                                  EngineCore::MessageManager::kSourceNetwork);
    return true;
}

namespace {

// Whether a server takes a voice frame from `user` on this connection, binding
// a peer's connection that carries nobody yet to that user's voice.
bool VoiceSenderAllowed(BINConnections* connections, QVBINRequest* from, uint32_t user) {
    if (!connections || !connections->IsServer() || !from || !from->IsSocketBacked()) return true;
    const uint32_t bound = from->GetUser();
    // Zero means unbound, so a frame naming user 0 does not pass here on an unbound connection
    // although both numbers match.
    if (bound == user && bound != 0) return true;
    if (bound == 0 && connections->CanBindStream(from, user)) {
        // With the connection bound to user 7, say, a later frame naming user 8 fails both tests
        // above and is refused.
        from->SetUser(user);
        from->SetStream(true);
        from->SetCheckSender(true);
        return true;
    }
    // A peer may repeat it as often as it likes: a line a second at most.
    static EngineCore::LogLimiter refused;
    refused.WarningF(Log::kNetwork, "Voice from user %u refused on the connection of user %u.", unsigned(user),
                     unsigned(bound));
    return false;
}

}  // namespace

// Returns the user of the last complete frame, even one skipped or refused below, or -1 when there
// was none.
int32_t MessageBuilder::ProcessStream(Buffer* queue, NetworkManager* networkManager, QVBINRequest* from) {
    if (!queue || !networkManager) return -1;
    NetworkGameManager* gameManager = networkManager->GetGameManager();
    if (!gameManager) return -1;
    BINConnections* connections = networkManager->GetBINConnections();
    const bool server = connections && connections->IsServer();
    const uint32_t own = gameManager->GetLocalUserID();
    int32_t result = -1;
    // Relays go to other connections' queues, never to this one, so the
    // queue's bytes stay where they are while it is walked.
    const uint32_t end = queue->GetSize();
    const uint8_t* data = queue->GetData();
    uint32_t position = 0;
    while (end - position > BINFrame::kMagicSize) {
        const uint32_t magic = BINFrame::FindMagic(data, end, position);
        if (magic == Buffer::kNotFound) {
            // The last kMagicSize - 1 bytes may be the start of a magic whose rest has not
            // arrived, so they stay.
            position = end - (BINFrame::kMagicSize - 1);
            break;
        }
        position = magic;
        if (end - magic < BINFrame::kHeaderSize) break;
        const BINFrame::Header header = BINFrame::ReadHeader(data + magic);
        // The length is compared with the bytes left instead of being added to the position: a
        // huge one would wrap the sum and pass.
        if (header.length > end - magic - BINFrame::kHeaderSize) break;
        const uint32_t frameSize = BINFrame::kHeaderSize + header.length;
        const uint8_t* frame = data + magic;
        // Moved on before the checks, so each "continue" below drops this frame and goes on behind
        // it.
        position = magic + frameSize;
        result = int32_t(header.user);
        if (header.kind != BINFrame::kKindVoice) continue;
        // The reads of size and format further down have no bounds check of their own and rely on
        // this one.
        if (!BINFrame::IsWellFormed(header, frame + BINFrame::kHeaderSize)) continue;
        if (!VoiceSenderAllowed(connections, from, header.user)) continue;
        NetworkGameUser* sender = gameManager->GetGameUser(header.user);
        if (server) {
            if (!sender || !sender->HasGamePlayer()) continue;
            bool heard = false;
            const uint32_t listeners = sender->GetSoundDiffusionCount();
            for (uint32_t i = 0; i < listeners; ++i) {
                const uint32_t listener = sender->GetSoundDiffusionUserAt(i);
                if (listener == own) {
                    heard = true;
                } else if (QVBINRequest* connection = connections->GetStreamRequestForUser(listener)) {
                    // Never back into the queue being walked.
                    if (connection != from) connection->SendStream(frame, frameSize);
                }
            }
            // The server's own user is not among the listeners: the frame was relayed and is not
            // played here.
            if (!heard) continue;
        }
        if (!sender) continue;
        const uint32_t dataSize = BINFrame::ReadU32(frame + BINFrame::kHeaderSize);
        const uint32_t format = BINFrame::ReadU32(frame + BINFrame::kHeaderSize + 4);
        // The format word is split: 0x00013E80 gives 0x3E80 from the low 16 bits and 1 from the
        // next 8. The top 8 bits are ignored.
        sender->AddAudioStream(frame + BINFrame::kHeaderSize + BINFrame::kVoiceHeaderSize, dataSize,
                               uint16_t(format & 0xFFFFu), uint8_t((format >> 16) & 0xFFu));
    }
    // Removed in one go after the walk, because data and frame point into the queue's bytes.
    queue->RemoveLeft(position);
    return result;
}

}  // namespace ClientCore
}  // namespace Tarvex
