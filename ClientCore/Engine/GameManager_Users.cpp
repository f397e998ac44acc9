// The game manager's part for the session's users: the user table by
// identifier and the local user's outgoing voice.
#include "ClientCore/Engine/GameManager.h"
#include "ClientCore/Engine/GameUser.h"
#include "ClientCore/Messaging/MessageBuilder.h"
#include "ClientCore/Network/BINConnections.h"
#include "ClientCore/Network/NetworkManager.h"
#include "ClientCore/Network/QVBINRequest.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/LogLimiter.h"

namespace Tarvex {
namespace ClientCore {

using EngineCore::Log;

// ---- The user table ----

GameUser* GameManager::AddGameUser(uint32_t userID) {
    if (GameUser* const* known = oUsers.GetValue(userID)) return *known;
    GameUser* user = new (std::nothrow) GameUser(userID, pGame);
    if (!user) return nullptr;
    // The table takes over the user only when Add succeeds; on failure nothing else holds it, so
    // it is deleted here and the caller gets null.
    if (!oUsers.Add(userID, user)) {
        delete user;
        return nullptr;
    }
    return user;
}

// A limit of 0 becomes 1. Lowering it removes nobody: the limit is only compared when
// AddNewGameUser meets an unknown identifier.
void GameManager::SetMaxGameUsers(uint32_t count) { iMaxGameUsers = count ? count : 1; }

bool GameManager::AddNewGameUser(uint32_t userID, uint32_t sceneID) {
    if (GameUser* const* known = oUsers.GetValue(userID)) {
        (*known)->SetSceneID(sceneID);
        return true;
    }
    // The local user is let in even when the table is full: with a limit of 4 and 4 users held, a
    // fifth remote user is refused but the local one is still added.
    if (oUsers.GetCount() >= iMaxGameUsers && userID != iLocalUserID) {
        // A peer may announce users without end: a line a second at most.
        static EngineCore::LogLimiter refused;
        refused.WarningF(Log::kNetwork, "User %u refused: the game holds %u users already (at most %u).",
                         unsigned(userID), unsigned(oUsers.GetCount()), unsigned(iMaxGameUsers));
        return false;
    }
    GameUser* user = AddGameUser(userID);
    if (!user) return false;
    // Kept also without a player, so a later game places the user's player.
    user->SetSceneID(sceneID);
    // Neither the local user nor a user announced without a game gets a player here, yet both
    // count as added.
    if (userID == iLocalUserID || !pGame) return true;
    EngineCore::GamePlayer* player =
        pGame->CreatePlayer(userID, EngineCore::Game::kRuntimeIDBit, EngineCore::Game::kRuntimeIDBit);
    user->SetGamePlayer(player);
    // Set a second time because the first call found no player to pass the scene on to;
    // SetGamePlayer only stores the pointer.
    user->SetSceneID(sceneID);
    if (player) player->SetLocal(false);
    return true;
}

void GameManager::RemoveGameUser(uint32_t userID) {
    uint32_t index = 0;
    if (!oUsers.SearchIndex(userID, index)) return;
    GameUser* user = oUsers.GetValueAt(index);
    // The local user's leaving is announced through the client's buffer request, if there is one,
    // and its player is left alone; a remote user's player is destroyed in the game instead.
    if (userID == iLocalUserID) {
        BINConnections* connections = pNetworkManager ? pNetworkManager->GetBINConnections() : nullptr;
        QVBINRequest* request = connections ? connections->GetClientBufferRequest() : nullptr;
        if (request) request->SendSystemMessage(MessageBuilder::kLeaveSession);
    } else if (pGame) {
        pGame->DestroyPlayer(userID);
    }
    // The entry goes before the object is deleted, so the table never holds a pointer to a dead
    // user.
    oUsers.RemoveAt(index);
    delete user;
}

void GameManager::RemoveGameUserAt(uint32_t index) {
    if (index >= oUsers.GetCount()) return;
    const uint32_t userID = oUsers.GetKeyAt(index);
    Log::MessageF(Log::kNone, "GameManager::RemoveGameUser : %d", int(userID));
    RemoveGameUser(userID);
}

NetworkGameUser* GameManager::GetGameUserAt(uint32_t index) const {
    return index < oUsers.GetCount() ? oUsers.GetValueAt(index) : nullptr;
}

NetworkGameUser* GameManager::GetGameUser(uint32_t userID) const {
    GameUser* const* user = oUsers.GetValue(userID);
    return user ? *user : nullptr;
}

void GameManager::ProcessAudioStream() {
    if (!pGame) return;
    EngineCore::GamePlayer* player = pGame->GetDefaultPlayer();
    if (!player) return;
    uint8_t channels = 0;
    uint16_t frequency = 0;
    oVoiceFrame.SetDataSize(0);
    if (!player->FlushSoundDiffusionCaptureStream(oVoiceFrame, channels, frequency) || oVoiceFrame.GetSize() == 0)
        return;
    // The capture has been taken from the player by now, so with nobody listed to hear it, it is
    // dropped.
    if (player->GetSoundDiffusionListUserCount() == 0) {
        oVoiceFrame.SetDataSize(0);
        return;
    }
    BINConnections* connections = pNetworkManager ? pNetworkManager->GetBINConnections() : nullptr;
    // The changed list goes out ahead of the voice frame, and clearing the flag keeps it from
    // being sent again with every frame.
    if (player->GetFlags() & EngineCore::GamePlayer::kFlagDiffusionListChanged) {
        player->ClearFlags(EngineCore::GamePlayer::kFlagDiffusionListChanged);
        QVBINRequest* request = connections ? connections->GetClientBufferRequest() : nullptr;
        if (request) request->SendSystemMessage(MessageBuilder::kSoundDiffusionList);
    }
    // The same buffer is source and destination: the captured sound becomes the message in place.
    MessageBuilder::BuildAudioStream_BIN(&oVoiceFrame, iLocalUserID, 0,
                                         MessageBuilder::MakeAudioFormat(frequency, channels), &oVoiceFrame);
    if (connections) {
        // A server sends the frame to each listed user that has a stream request and skips the
        // others; a client sends one copy on its own stream, however long the list is.
        if (connections->IsServer()) {
            for (uint32_t i = 0; i < player->GetSoundDiffusionListUserCount(); ++i)
                if (QVBINRequest* stream = connections->GetStreamRequestForUser(player->GetSoundDiffusionListUserIDAt(i)))
                    stream->SendStream(oVoiceFrame);
        } else if (QVBINRequest* stream = connections->GetClientStreamRequest()) {
            stream->SendStream(oVoiceFrame);
        }
    }
    oVoiceFrame.SetDataSize(0);
}

}  // namespace ClientCore
}  // namespace Tarvex
