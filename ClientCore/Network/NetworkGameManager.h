// NetworkGameManager and NetworkGameUser: what the multiplayer protocol and the
// network manager need of the client's game manager and of its game users. The
// game manager implements them; the protocol never owns either.
//
// A game user stands for one user of a multiplayer game (the local one
// included) with the scene it was last announced in; it may have a game player,
// whose scene and sound diffusion list (the users that hear its voice) follow
// the protocol's messages. Main thread only: every call comes from the frame's
// network step.
#pragma once

#include <cstdint>

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/String.h"

namespace Tarvex {
namespace EngineCore {
class KernelGame;
class XMLObject;
}  // namespace EngineCore

namespace ClientCore {

class NetworkManager;

class NetworkGameUser {
public:
    virtual uint32_t GetUserID() const = 0;
    // The scene last announced for the user (0: none).
    virtual uint32_t GetSceneID() const = 0;
    // Records the scene, for the game player too when there is one.
    virtual void SetSceneID(uint32_t sceneID) = 0;
    virtual bool HasGamePlayer() const = 0;

    // ---- The game player's sound diffusion list (nothing without a player) ----
    virtual uint32_t GetSoundDiffusionCount() const = 0;
    virtual uint32_t GetSoundDiffusionUserAt(uint32_t index) const = 0;
    virtual void EmptySoundDiffusionList() = 0;
    // Appends the user unless it is listed already.
    virtual void AddUserToSoundDiffusionList(uint32_t userID) = 0;

    // Queues voice for playback; nothing for empty data.
    virtual void AddAudioStream(const uint8_t* data, uint32_t size, uint16_t frequency, uint8_t channels) = 0;

protected:
    virtual ~NetworkGameUser() = default;
};

class NetworkGameManager {
public:
    virtual NetworkManager* GetNetworkManager() const = 0;

    // The local user's identifier: 0 until the server has registered it.
    virtual uint32_t GetLocalUserID() const = 0;
    virtual void SetLocalUserID(uint32_t userID) = 0;
    // Identifier of the running game; a server only registers users of the same game.
    virtual uint32_t GetGameID() const = 0;

    // ---- Game users, in the order of the manager's table ----
    virtual uint32_t GetGameUserCount() const = 0;
    virtual NetworkGameUser* GetGameUserAt(uint32_t index) const = 0;
    virtual NetworkGameUser* GetGameUser(uint32_t userID) const = 0;
    // A known user gets the scene; an unknown one is created in it (with a
    // remote game player unless it is the local user). False when an unknown
    // user is refused: the manager holds as many users as it takes.
    virtual bool AddNewGameUser(uint32_t userID, uint32_t sceneID) = 0;
    // The local user says goodbye on the client connection; another user loses
    // its game player. Either is then forgotten; an unknown id does nothing.
    virtual void RemoveGameUser(uint32_t userID) = 0;

    // ---- The running game (null when none) ----
    virtual EngineCore::KernelGame* GetGame() const = 0;
    // Identifier of the game's current player scene; 0 without a game or scene.
    virtual uint32_t GetCurrentPlayerSceneID() const = 0;
    // Re-keys the game's default player under `userID` (nothing without a game).
    virtual void SetDefaultPlayerID(uint32_t userID) = 0;
    // The current player's sound diffusion list; false without a game or player.
    virtual bool GetLocalSoundDiffusionList(EngineCore::Array<uint32_t>& users) const = 0;

    // ---- Saved player environments ----
    // Points the current save folder back at the base one, not yet created.
    virtual void ResetCurrentSaveFolder() = 0;
    virtual const EngineCore::String& GetCurrentSaveFolder() const = 0;
    // 1 sends an environment as form fields, 0 as one XML document.
    virtual int32_t GetEnvironmentTransferMode() const = 0;
    virtual void SetEnvironmentTransferMode(int32_t mode) = 0;
    // Where a received network configuration document is parsed.
    virtual EngineCore::XMLObject* GetXMLObject() = 0;

protected:
    virtual ~NetworkGameManager() = default;
};

}  // namespace ClientCore
}  // namespace Tarvex
