// GamePlayer: one user of a game, the local user or a remote one.
//
// A player carries what belongs to a user rather than to a scene: the user's
// AI controller (instances of the game's user AI models), the HUD tree, the
// main object and cameras, the persistent environment variables, the voice
// playback settings and the list of users who receive the local user's voice.
//
// Promises:
// - Players are made, keyed and destroyed by their game (Game::CreatePlayer,
//   Game::DestroyPlayer); the game holds one reference on each. Reference
//   counted: the last Release destroys the player.
// - The main object, main camera, active camera and sound source object are
//   each held with one object reference; only camera objects become cameras.
//   Letting an object go never destroys it as a runtime object: that is the
//   game's business.
// - The AI controller's user is this player; the HUD tree comes from the
//   kernel's HUD tree creator (none registered: no tree).
// - FlushSoundDiffusionCaptureStream is the one contact with another thread: it
//   copies and clears the sound device's recording buffer under that buffer's
//   lock. Everything else is main thread only.
#pragma once

#include <cstdint>

#include "EngineCore/HighLevel/AI/AIVariable.h"
#include "EngineCore/Kernel/KernelGame.h"
#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/RefCounter.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/StringHashTable.h"

namespace Tarvex {
namespace EngineCore {

class Buffer;
class Game;
class Object;

class GamePlayer : public RefCounter, public KernelGamePlayer {
public:
    enum Flag : uint32_t { kFlagRemote = 0x2, kFlagDiffusionListChanged = 0x4 };
    static constexpr uint32_t kNoID = 0xFFFFFFFFu;
    using Environment = StringHashTable<AIVariable, kMemTagDefault>;

    // Creates the AI controller (its user is this player) and the HUD tree.
    GamePlayer();
    GamePlayer(const GamePlayer&) = delete;
    GamePlayer& operator=(const GamePlayer&) = delete;

    // ---- Identity ----
    uint32_t GetFlags() const { return iFlags; }
    // Clears bits; the client clears the diffusion-list-changed bit once it told the server.
    void ClearFlags(uint32_t bits) { iFlags &= ~bits; }
    uint32_t GetID() const { return iID; }
    // Stores the identifier; the game re-keys its table itself.
    void SetID(uint32_t id) { iID = id; }
    Game* GetGame() const { return pGame; }
    void SetGame(Game* game) { pGame = game; }
    uint32_t GetCurrentSceneID() const { return iCurrentSceneID; }
    void SetCurrentSceneID(uint32_t id) { iCurrentSceneID = id; }
    bool IsLocal() const { return (iFlags & kFlagRemote) == 0; }
    void SetLocal(bool local) { iFlags = local ? (iFlags & ~uint32_t(kFlagRemote)) : (iFlags | kFlagRemote); }

    // ---- Objects (each held with one reference) ----
    Object* GetMainObject() const { return pMainObject; }
    Object* GetMainCamera() const { return pMainCamera; }
    Object* GetActiveCamera() const { return pActiveCamera; }
    Object* GetSoundSourceObject() const { return pSoundSource; }
    // Holds the object and marks it temporary (never saved with a scene).
    void SetMainObject(Object* object);
    // A camera object only: anything else leaves no main camera.
    void SetMainCamera(Object* object);
    // A camera object only, marked active: anything else leaves none.
    void SetActiveCamera(Object* object);
    void SetSoundSourceObject(Object* object);

    // ---- HUD ----
    // Makes a tree through the kernel's HUD tree creator when there is none;
    // whether the player has one afterwards.
    bool CreateHUDTree();
    void DestroyHUDTree();

    // ---- Environment ----
    const String& GetEnvironmentName() const { return sEnvironmentName; }
    void SetEnvironmentName(const String& name) { sEnvironmentName = name; }
    Environment& GetEnvironmentVariables() { return oEnvironment; }
    const Environment& GetEnvironmentVariables() const { return oEnvironment; }
    uint32_t GetEnvironmentVariableCount() const { return oEnvironment.GetCount(); }
    // The variable of that name, or null.
    AIVariable* GetEnvironmentVariable(const char* name) { return oEnvironment.GetValue(name); }
    // The variable of that name, a new nil one when absent; null when it cannot be added.
    AIVariable* AddEnvironmentVariable(const String& name);
    // Gives the variable the value (adding it); the stored variable, or null.
    AIVariable* SetEnvironmentVariable(const String& name, const AIVariable& value);
    void RemoveEnvironmentVariable(const String& name);
    void RemoveEnvironmentVariableAt(uint32_t index);
    void RemoveAllEnvironmentVariables();

    // ---- Voice ----
    float GetSoundSourceReferenceDistance() const { return fSoundSourceReferenceDistance; }
    float GetSoundSourceRolloffFactor() const { return fSoundSourceRolloffFactor; }
    // Negative values (and NaN) store 0.
    void SetSoundSourceReferenceDistance(float distance);
    void SetSoundSourceRolloffFactor(float factor);
    // Appends the user unless listed; false when the list cannot grow.
    bool AddUserToSoundDiffusionList(uint32_t userID);
    void RemoveUserFromSoundDiffusionList(uint32_t userID);
    void EmptySoundDiffusionList();
    bool IsUserInSoundDiffusionList(uint32_t userID) const;
    uint32_t GetSoundDiffusionListUserCount() const { return aDiffusionList.GetCount(); }
    uint32_t GetSoundDiffusionListUserIDAt(uint32_t index) const {
        return index < aDiffusionList.GetCount() ? aDiffusionList[index] : 0;
    }
    // Moves the sound device's recorded microphone bytes into `out` (appended)
    // with their channel count and frequency; false when the device does not
    // record for a stream or nothing was recorded (outputs then untouched).
    bool FlushSoundDiffusionCaptureStream(Buffer& out, uint8_t& channels, uint16_t& frequency);

    // ---- KernelGamePlayer ----
    // Makes the active camera the active camera of the game's current scene,
    // for a local player that is in that scene.
    void SetupCamera() override;
    // Final: the hud rows' component memo asks for it on every call.
    KernelHUDTree* GetHUDTree() const final { return pHUDTree; }
    AIController* GetAIController() const override { return pAIController; }

protected:
    ~GamePlayer() override;

private:
    // Holds `object` in `slot`, letting the previous one go.
    static void Hold(Object*& slot, Object* object);

    uint32_t iFlags = 0;
    uint32_t iID = kNoID;
    uint32_t iCurrentSceneID = 0;
    Game* pGame = nullptr;
    AIController* pAIController = nullptr;
    Object* pMainObject = nullptr;
    Object* pMainCamera = nullptr;
    Object* pActiveCamera = nullptr;
    KernelHUDTree* pHUDTree = nullptr;
    String sEnvironmentName;
    Environment oEnvironment;
    Object* pSoundSource = nullptr;
    float fSoundSourceReferenceDistance = 1.0f;
    float fSoundSourceRolloffFactor = 1.0f;
    Array<uint32_t, kMemTagDefault> aDiffusionList;
};

}  // namespace EngineCore
}  // namespace Tarvex
