// GameUser: one user of the multiplayer session known to the client: its
// identifier, the scene it was last announced in, the game attached when it was
// made and, for a remote user, its game player (marked remote, not owned: the
// game owns it), and its voice stream.
//
// Voice: packets from the peer are fed to a sound stream that the user owns,
// made on the first packet and reopened when the format changes; the gains
// place the voice around the local listener. Packets with a rate outside
// 8,000..48,000 Hz or a channel count other than 1 or 2 are dropped, with a
// warning at most once a second for all users. Destroying the user unregisters
// its stream.
//
// The game manager owns the users and keeps them in its table by identifier.
// Main thread only; the stream's input is appended under its input lock,
// because the sound device's converter thread decodes it.
#pragma once

#include <cstdint>

#include "ClientCore/Network/NetworkGameManager.h"

namespace Tarvex {
namespace EngineCore {
class Game;
class GamePlayer;
class KernelSoundStream;
}
namespace ClientCore {

class GameUser : public NetworkGameUser {
public:
    static constexpr uint32_t kMinVoiceFrequency = 8000;
    static constexpr uint32_t kMaxVoiceFrequency = 48000;

    GameUser(uint32_t userID, EngineCore::Game* game) : iUserID(userID), pGame(game) {}
    // Destroys the voice stream (which unregisters it).
    ~GameUser() override;
    GameUser(const GameUser&) = delete;
    GameUser& operator=(const GameUser&) = delete;

    EngineCore::GamePlayer* GetGamePlayer() const { return pGamePlayer; }
    void SetGamePlayer(EngineCore::GamePlayer* player) { pGamePlayer = player; }
    EngineCore::Game* GetGame() const { return pGame; }
    void SetGame(EngineCore::Game* game) { pGame = game; }
    EngineCore::KernelSoundStream* GetVoiceStream() const { return pVoiceStream; }
    // The 16.16 gains of the voice around the game's current player; 65536
    // each unless both players, the source and a listener exist.
    void ComputeVoiceGains(int32_t& left, int32_t& right) const;
    // The gain formula alone, for a source at `toSource` from the listener
    // whose X axis is `xAxis`; NaN-safe, clamped to 0.2..1 before conversion.
    static void ComputeGains(float toSourceX, float toSourceY, float toSourceZ, float xAxisX, float xAxisY,
                             float xAxisZ, float referenceDistance, float rolloff, int32_t& left, int32_t& right);

    // ---- NetworkGameUser ----
    uint32_t GetUserID() const override { return iUserID; }
    uint32_t GetSceneID() const override { return iSceneID; }
    void SetSceneID(uint32_t sceneID) override;
    bool HasGamePlayer() const override { return pGamePlayer != nullptr; }
    uint32_t GetSoundDiffusionCount() const override;
    uint32_t GetSoundDiffusionUserAt(uint32_t index) const override;
    void EmptySoundDiffusionList() override;
    void AddUserToSoundDiffusionList(uint32_t userID) override;
    void AddAudioStream(const uint8_t* data, uint32_t size, uint16_t frequency, uint8_t channels) override;

private:
    uint32_t iUserID;
    uint32_t iSceneID = 0;
    EngineCore::Game* pGame = nullptr;
    EngineCore::GamePlayer* pGamePlayer = nullptr;
    EngineCore::KernelSoundStream* pVoiceStream = nullptr;
    bool bStreamRegistered = false;
};

}  // namespace ClientCore
}  // namespace Tarvex
