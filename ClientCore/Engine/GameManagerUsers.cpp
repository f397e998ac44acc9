// The session's users and their voice: the game manager's user table, the
// local user's outgoing voice, and GameUser with its incoming voice stream.
#include <cmath>

#include "ClientCore/Engine/GameManager.h"
#include "ClientCore/Engine/GameUser.h"
#include "ClientCore/Messaging/MessageBuilder.h"
#include "ClientCore/Network/BINConnections.h"
#include "ClientCore/Network/NetworkManager.h"
#include "ClientCore/Network/QVBINRequest.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/KernelSoundDevice.h"
#include "EngineCore/Kernel/KernelSoundStream.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/LogLimiter.h"

namespace Tarvex {
namespace ClientCore {

using EngineCore::Log;

// ---- The user table ----

GameUser* GameManager::AddGameUser(uint32_t userID) {
    // Adding an id twice hands back the user already held, so callers may call this without
    // looking first.
    if (GameUser* const* known = oUsers.GetValue(userID)) return *known;
    GameUser* user = new (std::nothrow) GameUser(userID, pGame);
    if (!user) return nullptr;
    // The table could not take the entry, so nothing else knows the new user and it must be freed
    // here.
    if (!oUsers.Add(userID, user)) {
        delete user;
        return nullptr;
    }
    return user;
}

// Zero is raised to 1. Lowering the limit removes nobody: it is tested only when AddNewGameUser
// meets an unknown id.
void GameManager::SetMaxGameUsers(uint32_t count) { iMaxGameUsers = count ? count : 1; }

// Answers true when the user is in the table afterwards, whether it was known or new, and false
// when it was refused or could not be made.
bool GameManager::AddNewGameUser(uint32_t userID, uint32_t sceneID) {
    // A known user just changes scene. This comes before the limit, so a full game still follows
    // the users it has.
    if (GameUser* const* known = oUsers.GetValue(userID)) {
        (*known)->SetSceneID(sceneID);
        return true;
    }
    // The local user gets in even when the table is full: with a limit of 1 and one remote user
    // held, adding it makes two.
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
    // The local user gets no player here, and without a game there is nothing to create one in;
    // both still count as added.
    if (userID == iLocalUserID || !pGame) return true;
    EngineCore::GamePlayer* player =
        pGame->CreatePlayer(userID, EngineCore::Game::kRuntimeIDBit, EngineCore::Game::kRuntimeIDBit);
    user->SetGamePlayer(player);
    // Repeated because the first call had no player to pass the scene to: SetSceneID forwards it
    // only once a player is attached.
    user->SetSceneID(sceneID);
    if (player) player->SetLocal(false);
    return true;
}

void GameManager::RemoveGameUser(uint32_t userID) {
    uint32_t index = 0;
    if (!oUsers.SearchIndex(userID, index)) return;
    GameUser* user = oUsers.GetValueAt(index);
    // Leaving differs by side: for the local user a leave message is sent if a client request
    // exists, and its player is not destroyed here; a remote user's player is destroyed.
    if (userID == iLocalUserID) {
        BINConnections* connections = pNetworkManager ? pNetworkManager->GetBINConnections() : nullptr;
        QVBINRequest* request = connections ? connections->GetClientBufferRequest() : nullptr;
        if (request) request->SendSystemMessage(MessageBuilder::kLeaveSession);
    } else if (pGame) {
        pGame->DestroyPlayer(userID);
    }
    // The entry goes before the object, so the table does not hold a pointer to a deleted user.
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

// Takes the default player's captured voice into oVoiceFrame, turns it into a message in that same
// buffer and sends it. The buffer is a member reused from call to call, hence the emptying at both
// ends.
void GameManager::ProcessAudioStream() {
    if (!pGame) return;
    EngineCore::GamePlayer* player = pGame->GetDefaultPlayer();
    if (!player) return;
    uint8_t channels = 0;
    uint16_t frequency = 0;
    oVoiceFrame.SetDataSize(0);
    if (!player->FlushSoundDiffusionCaptureStream(oVoiceFrame, channels, frequency) || oVoiceFrame.GetSize() == 0)
        return;
    // Nobody is listening: the captured sound is dropped instead of being kept for a listener who
    // joins later.
    if (player->GetSoundDiffusionListUserCount() == 0) {
        oVoiceFrame.SetDataSize(0);
        return;
    }
    BINConnections* connections = pNetworkManager ? pNetworkManager->GetBINConnections() : nullptr;
    // The changed list is announced before the frame is sent, and clearing the flag keeps later
    // frames from announcing the same change again.
    if (player->GetFlags() & EngineCore::GamePlayer::kFlagDiffusionListChanged) {
        player->ClearFlags(EngineCore::GamePlayer::kFlagDiffusionListChanged);
        QVBINRequest* request = connections ? connections->GetClientBufferRequest() : nullptr;
        if (request) request->SendSystemMessage(MessageBuilder::kSoundDiffusionList);
    }
    // The frame is passed as both source and target: from here on oVoiceFrame holds the finished
    // message, not bare sound.
    MessageBuilder::BuildAudioStream_BIN(&oVoiceFrame, iLocalUserID, 0,
                                         MessageBuilder::MakeAudioFormat(frequency, channels), &oVoiceFrame);
    if (connections) {
        // A server sends the frame once per listener, passing over those without a stream request;
        // a client sends it once, on its single stream to the server.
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

// ---- GameUser ----

GameUser::~GameUser() {
    // The stream's destructor takes it away from the sound device first.
    delete pVoiceStream;
}

void GameUser::SetSceneID(uint32_t sceneID) {
    iSceneID = sceneID;
    if (pGamePlayer) pGamePlayer->SetCurrentSceneID(sceneID);
}

uint32_t GameUser::GetSoundDiffusionCount() const {
    return pGamePlayer ? pGamePlayer->GetSoundDiffusionListUserCount() : 0;
}

// Without a player this gives 0, as GetSoundDiffusionCount does, so loop up to that count instead
// of reading 0 as an end mark.
uint32_t GameUser::GetSoundDiffusionUserAt(uint32_t index) const {
    return pGamePlayer ? pGamePlayer->GetSoundDiffusionListUserIDAt(index) : 0;
}

void GameUser::EmptySoundDiffusionList() {
    if (pGamePlayer) pGamePlayer->EmptySoundDiffusionList();
}

// The membership test keeps an id from being listed twice; a server sends one frame per entry, so
// a duplicate would double the voice.
void GameUser::AddUserToSoundDiffusionList(uint32_t userID) {
    if (pGamePlayer && !pGamePlayer->IsUserInSoundDiffusionList(userID))
        pGamePlayer->AddUserToSoundDiffusionList(userID);
}

void GameUser::ComputeGains(float vx, float vy, float vz, float ax, float ay, float az, float referenceDistance,
                            float rolloff, int32_t& left, int32_t& right) {
    const float squared = vx * vx + vy * vy + vz * vz;
    const float d = std::sqrt(squared);
    const float D = referenceDistance;
    // The excess never goes negative, even for a reference distance past 1000.
    float m = 0.0f;
    if (!(D >= d)) {
        // Distance stops counting at 1000: with D = 10, a source at 5000 gives m = 990, the same
        // as one at 1000.
        m = (d < 1000.0f ? d : 1000.0f) - D;
        if (!(m > 0.0f)) m = 0.0f;
    }
    const float denominator = D + rolloff * m;
    // A zero denominator means no attenuation at all (D = 0 and R m = 0).
    const float g = denominator > 0.0f ? D / denominator : 1.0f;
    float c = 0.0f;
    // For an axis of length 1 this is the cosine between axis and source. A source almost on the
    // ear keeps c = 0, which centres it and avoids dividing by zero.
    if (squared > 1e-10f) c = (ax * vx + ay * vy + az * vz) / d;
    // Squares c but keeps its sign, so small angles pan gently: c = 0.5 gives s = 0.25, and c =
    // -0.5 gives -0.25.
    const float s = std::fabs(c) * c;
    const auto clampGain = [](float value) {
        // NaN fails both tests and lands on the quiet side; only then converted.
        if (!(value >= 0.2f)) return 0.2f;
        return value > 1.0f ? 1.0f : value;
    };
    left = int32_t(clampGain((1.0f - s) * g) * float(EngineCore::KernelSoundStream::kFullGain));
    right = int32_t(clampGain((1.0f + s) * g) * float(EngineCore::KernelSoundStream::kFullGain));
}

namespace {

// The object's position and X axis in global space.
void GlobalPlacement(const EngineCore::Object* object, EngineCore::Vector3& position, EngineCore::Vector3* xAxis) {
    const EngineCore::Transform& t = object->GetTransform();
    // Without a parent, parent space is global space and the stored values can be read directly.
    const bool parent = t.GetParent() != nullptr;
    position = parent ? t.ComputeGlobalTranslation() : t.GetTranslation(EngineCore::kParentSpace);
    if (xAxis) *xAxis = parent ? t.ComputeGlobalXAxis() : t.GetXAxis(EngineCore::kParentSpace);
}

}  // namespace

void GameUser::ComputeVoiceGains(int32_t& left, int32_t& right) const {
    // Set first, so every early return below leaves the voice at full gain on both sides.
    left = right = EngineCore::KernelSoundStream::kFullGain;
    const EngineCore::Object* source = pGamePlayer ? pGamePlayer->GetSoundSourceObject() : nullptr;
    const EngineCore::GamePlayer* listener = pGame ? pGame->GetDefaultPlayer() : nullptr;
    if (!source || !listener) return;
    // The ear is the listener's sound source object, else its active camera, else its main camera.
    const EngineCore::Object* ear = listener->GetSoundSourceObject();
    if (!ear) ear = listener->GetActiveCamera();
    if (!ear) ear = listener->GetMainCamera();
    if (!ear) return;
    EngineCore::Vector3 s, p, x;
    GlobalPlacement(source, s, nullptr);
    GlobalPlacement(ear, p, &x);
    // Source minus ear, in that order: the reverse would swap left and right. Reference distance
    // and rolloff are the listener's, not the speaker's.
    ComputeGains(s.x - p.x, s.y - p.y, s.z - p.z, x.x, x.y, x.z, listener->GetSoundSourceReferenceDistance(),
                 listener->GetSoundSourceRolloffFactor(), left, right);
}

void GameUser::AddAudioStream(const uint8_t* data, uint32_t size, uint16_t frequency, uint8_t channels) {
    if (!data || size == 0) return;
    if (frequency < kMinVoiceFrequency || frequency > kMaxVoiceFrequency || (channels != 1 && channels != 2)) {
        // Every user of a session may send them: a line a second for them all.
        static EngineCore::LogLimiter dropped;
        dropped.WarningF(Log::kSound, "Voice of user %u dropped: %u Hz, %u channels", unsigned(iUserID),
                         unsigned(frequency), unsigned(channels));
        return;
    }
    EngineCore::KernelSoundDevice* device = EngineCore::Kernel::GetInstance()->GetSoundDevice();
    // The stream is made when the first acceptable voice arrives; if that fails the pointer stays
    // null and the next frame tries again.
    if (!pVoiceStream) {
        if (!device) return;
        pVoiceStream = device->CreateStream();
        if (!pVoiceStream) return;
    }
    if (pVoiceStream->GetAudioFrequency() != frequency || pVoiceStream->GetAudioChannelCount() != channels) {
        // The stream leaves the device before its mode, channels and frequency change, and is
        // registered again once it has the new format and its first data.
        if (bStreamRegistered && device) device->UnregisterStream(pVoiceStream);
        bStreamRegistered = false;
        pVoiceStream->SetMode(EngineCore::KernelSoundStream::kModeDecode | EngineCore::KernelSoundStream::kModeMixed);
        pVoiceStream->SetAudioChannelCount(channels);
        pVoiceStream->SetAudioFrequency(frequency);
        pVoiceStream->AppendInput(data, size);
        bStreamRegistered = device && device->RegisterStream(pVoiceStream);
        return;
    }
    int32_t left = 0, right = 0;
    // Worked out before the lock, so the input buffer is held just for the exchange itself.
    ComputeVoiceGains(left, right);
    pVoiceStream->LockInputAudioBuffer();
    // The new frame replaces input still waiting, so late sound does not pile up into a growing
    // delay.
    pVoiceStream->ClearInputAudioBuffer();
    pVoiceStream->SetGains(left, right);
    pVoiceStream->AppendInput(data, size);
    pVoiceStream->UnlockInputAudioBuffer();
}

}  // namespace ClientCore
}  // namespace Tarvex
