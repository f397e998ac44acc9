// Game: one loaded game, the unit that the kernel runs once per frame.
//
// A game owns its AI message queue (a MessageManager), its Lua state (an
// AIStack carrying the kernel's script API), its players and the queues that
// its frame drains, and it measures its own frame time. The client engine
// drives its life with Run, Pause, Resume and Stop; scripts ask it to restart
// or quit at the next frame. Kernel::RunOneFrame calls RunOneFrame for every
// running, unpaused game and then draws it; the drawing calls UpdateFrameTimer,
// which sets the time step of the next frame.
//
// The frame, in order: a pending restart (Stop, Run, go on) or stop (Stop, the
// stop callback, end); the input device; the end of an overlay movie; the game
// made the kernel's current game; the default player's HUD input; the delayed
// and queued AI messages; the default player's AI and HUD while the game still
// runs; the sound listener and the movie player; the queued scene unloads; a
// full Lua collection when the scripts allocated since the last one (nothing
// allocated, nothing new to take back), or a rebuilt Lua state when a scene
// was unloaded; the current game cleared.
//
// Promises:
// - RunOneFrame, Stop and Reset make the game the kernel's current game while
//   they work (so the AI runtime reaches it through AIKernelContext) and clear
//   it before they return.
// - Devices the kernel lacks (an empty slot) are skipped.
// - The frame timer never sleeps more than kMaxFrameSleepMilliseconds per
//   frame; a non-finite frame-time limit, or a minimum above one second, is
//   refused with a warning and the old limit stays.
// - Reference counted: created with one reference; the last Release destroys
//   it, logging its average frame rate, and takes it out of the game factory.
// Main thread only; nothing here takes a lock.
//
// Members are spread over Game.cpp (life cycle, callbacks, the AI runtime's
// view), Game_Frame.cpp (RunOneFrame), Game_FrameTimer.cpp,
// Game_OverlayMovie.cpp, Game_Players.cpp (players, their announcements, the
// current scene and preloading), Game_RuntimeObjects.cpp and
// Game_Environments.cpp.
#pragma once

#include <cstdint>

#include "EngineCore/HighLevel/AI/AIGameContext.h"
#include "EngineCore/HighLevel/AI/AIVariable.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/Kernel/KernelGame.h"
#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/IntegerHashTable.h"
#include "EngineCore/LowLevel/Core/Queue.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/StringHashTable.h"
#include "EngineCore/LowLevel/Resource/ResourceRef.h"

namespace Tarvex {
namespace EngineCore {

class AIInstance;
class AIModel;
class Buffer;
class File;
class GameEditionData;
class Object;
class ObjectModel;
class Resource;
class Scene;
class KernelGameFactory;
class KernelMovie;

class Game : public KernelGame, public AIGameContext {
public:
    // Host callbacks; each gets its user data last.
    using PlayerSceneChangedCallback = void (*)(GamePlayer* player, void* data);
    using PlayerEnvironmentCallback = bool (*)(GamePlayer* player, const String& environment, void* data);
    using PlayerEnvironmentVariableCallback = bool (*)(GamePlayer* player, const String& environment,
                                                      const String& variable, void* data);
    using PlayerFileSaveCallback = bool (*)(GamePlayer* player, const String& fileName, const Buffer& bytes,
                                            void* data);
    using StopCallback = void (*)(Game* game, void* data);
    using PlayOverlayExternalMovieCallback = bool (*)(Game* game, const String& path, void* data);
    using StopOverlayExternalMovieCallback = void (*)(Game* game, void* data);

    // The frame timer's clock (nanoseconds) and sleeper (milliseconds).
    using TickSource = uint64_t (*)();
    using Sleeper = void (*)(uint32_t milliseconds);

    static constexpr uint32_t kNoPlayer = 0xFFFFFFFFu;
    static constexpr uint32_t kFirstRuntimeObjectID = 0x80000008u;
    static constexpr uint32_t kDefaultSampleCount = 16;
    static constexpr uint32_t kMinSampleCount = 3;
    static constexpr uint32_t kMaxSampleCount = 64;
    static constexpr uint32_t kMaxFrameSleepMilliseconds = 1000;

    // Creates the message manager and the Lua state (with the kernel's script
    // API); in editor mode the pack directory starts as the work path.
    Game();
    Game(const Game&) = delete;
    Game& operator=(const Game&) = delete;

    // The kernel's game factory (null while its slot is empty).
    static KernelGameFactory* GetFactory();
    // The kernel's current game when it is a Game, else null (no game, or
    // another kind of kernel game).
    static Game* GetCurrent();

    // ---- Life and state (Game.cpp) ----
    // From stopped: resets, sets the default player up and starts; from running
    // or paused: only marks it running. False when the start threw.
    bool Run();
    // Raises the quit event when running or paused, then resets.
    void Stop();
    // Marks it paused (whatever its state) and pauses the vision processor.
    void Pause();
    // Running again when running or paused (the vision processor too); Run otherwise.
    void Resume();
    // Back to the stopped state; always true.
    bool Reset();
    void RestartNextFrame() { bRestartRequested = true; }
    void StopNextFrame() { bStopRequested = true; }
    bool IsRestartRequested() const { return bRestartRequested; }
    bool IsStopRequested() const { return bStopRequested; }
    // Queues "onApplicationWillQuit" to the default player's AI.
    void SendOnApplicationWillQuit();
    // Creates the message manager if there is none; whether the game has one.
    bool CreateMessageManager();
    void DestroyMessageManager();

    // ---- The frame (Game_Frame.cpp) ----
    // False when the default player's AI reported a failure in this frame.
    bool RunOneFrame() override;
    // Queues the referenced scene to be cleared at the end of the frame (once).
    void UnloadReferencedScene(uint32_t sceneID);
    uint32_t GetFrameCounter() const { return iFrameCounter; }

    // ---- Frame timer (Game_FrameTimer.cpp) ----
    // Measures the frame, sleeps out the minimum frame time, clamps, sums and
    // averages it.
    void UpdateFrameTimer() override;
    // Empties the sample ring and sizes it to `count`, clamped to 3..64.
    void ResetAverageFrameTimeSampleQueue(uint32_t count);
    void SetMinFrameTime(float seconds);
    void SetMaxFrameTime(float seconds);
    // A negative time is stored as 0.
    void SetTotalFrameTime(float seconds) { fTotalFrameTime = seconds < 0.0f ? 0.0f : seconds; }
    float GetLastFrameTime() const { return fLastFrameTime; }
    float GetAverageFrameTime() const { return fAverageFrameTime; }
    float GetTotalFrameTime() const { return fTotalFrameTime; }
    float GetMinFrameTime() const { return fMinFrameTime; }
    float GetMaxFrameTime() const { return fMaxFrameTime; }
    uint32_t GetFrameTimeSampleCapacity() const { return oFrameTimeSamples.GetCapacity(); }
    uint32_t GetFrameTimeSampleCount() const { return oFrameTimeSamples.GetCount(); }
    // Measures from now on with this clock and sleeper; null restores
    // Timer::GetTickCount and Thread::Sleep.
    void SetFrameClock(TickSource ticks, Sleeper sleeper);

    // ---- Overlay movie (Game_OverlayMovie.cpp) ----
    // Plays the movie resource through the kernel's movie player; true while
    // an overlay movie plays afterwards. The one already playing is kept.
    bool PlayOverlayMovie(const String& name);
    // Plays a movie file, through the host when its callback is set.
    bool PlayOverlayExternalMovie(const String& path);
    void StopOverlayMovie();
    const String& GetOverlayMovieName() const { return sOverlayMovieName; }

    // ---- Screenshots (Game_Screenshot.cpp) ----
    // Largest side a screenshot is resized to; larger requests are refused.
    static constexpr uint16_t kMaxScreenshotSide = 16384;
    // Captures the main render target, resized to width x height when both
    // differ from its size (0 keeps it), turned with the viewport rotation and
    // encoded as BMP, JPEG or run-length TGA by the name's ".bmp", ".jpg" or
    // ".tga" ending. The bytes go to the player-file save callback, or with
    // `toTexture` to the cache file of that name (".tga" added without an
    // ending), reloading the loaded texture of the name without its ending.
    // The name must be a safe relative path. False, storing nothing, on any
    // failure; false without a player-file save callback even for a texture.
    bool TakeScreenshot(const String& name, bool toTexture, uint16_t width, uint16_t height);

    // ---- Game file (Game_File.cpp) ----
    // Written version; newer files are read as it, with a warning.
    static constexpr uint8_t kFileVersion = 11;
    // work path + "Games/" + whole name + ".gam"; false (warned) for an empty
    // or unsafe name.
    bool GetFilePath(String& path) const;
    // Writes the game file; false for an empty or unsafe name or a file that
    // could not be written.
    bool Save();
    // Writes the body (items after the header); false when the stream failed.
    bool Save(File& file);
    // Opens, checks and reads the game file; false (warned) for an empty or
    // unsafe name, a missing file, a bad tag or a cut body.
    bool Load();
    // Reads the body of a file of `version`; every count is bounded by the
    // bytes left. False when the body is cut or damaged.
    bool Load(File& file, uint8_t version);
    // The header and body from a copy of `size` bytes.
    bool LoadFromMemory(const void* data, uint32_t size);
    // Leaves the current scene, destroys the players and runtime objects, drops
    // what the file filled, then loads the file again.
    bool Reload();
    void SetHeaderKind(uint8_t kind) { iHeaderKind = kind; }
    void SetGameID(uint32_t id) { iGameID = id; }

    // Main AI models: each held once, with one reference.
    bool AddPlayerMainAIModel(AIModel* model);
    void RemovePlayerMainAIModelAt(uint32_t index);
    void RemoveAllPlayerMainAIModels();
    uint32_t GetPlayerMainAIModelCount() const { return aMainAIModels.GetCount(); }
    AIModel* GetPlayerMainAIModelAt(uint32_t index) const {
        return index < aMainAIModels.GetCount() ? aMainAIModels[index] : nullptr;
    }
    // Each holds one reference on its model (null for none).
    void SetPlayerMainObjectModel(ObjectModel* model);
    void SetPlayerMainCameraModel(ObjectModel* model);
    ObjectModel* GetPlayerMainObjectModel() const { return pMainObjectModel; }
    ObjectModel* GetPlayerMainCameraModel() const { return pMainCameraModel; }

    // Edition data (its test-script commands).
    bool CreateEditionData();
    void DestroyEditionData();
    GameEditionData* GetEditionData() const { return pEditionData; }
    bool SaveEditionData(File& file) const;
    bool LoadEditionData(File& file, uint8_t version);

    // ---- References and forced loading (Game_References.cpp) ----
    enum SceneRefFlag : uint32_t { kSceneRefExternal = 0x1, kSceneRefRuntime = 0x2 };
    struct SceneRef {
        Scene* pScene;
        uint32_t iFlags;
    };
    // Adds the scene of that name (from the scene factory, not loaded) under
    // the CRC-32 of the name; an existing key keeps its flags. False when the
    // factory gives none.
    bool AddReferencedScene(const String& name, uint32_t flags);
    void RemoveReferencedScene(const String& name);
    void RemoveReferencedSceneAt(uint32_t index);
    void RemoveAllReferencedScenes();
    uint32_t GetReferencedSceneCount() const { return oReferencedScenes.GetCount(); }
    uint32_t GetReferencedSceneKeyAt(uint32_t index) const { return oReferencedScenes.GetKeyAt(index); }
    const SceneRef& GetReferencedSceneAt(uint32_t index) const { return oReferencedScenes.GetValueAt(index); }
    // The referenced scene of that identifier, or null.
    Scene* GetReferencedScene(uint32_t sceneID) const;
    void SetReferencedSceneExternalAt(uint32_t index, bool external);
    // Loads every reference without bit 0x2; false when one without bit 0x1 failed.
    bool LoadAllReferencedScenes();
    // Stops preloading and clears every referenced scene.
    void UnloadAllReferencedScenes();
    bool SaveReferencedScenes(File& file) const;
    bool LoadReferencedScenes(File& file, uint8_t version);

    void AddAdditionalResourceReference(Resource::Type type, const String& name);
    bool HasAdditionalResourceReference(Resource::Type type, const String& name) const;
    void RemoveAdditionalResourceReference(Resource::Type type, const String& name);
    void RemoveAdditionalResourceReferenceAt(uint32_t index);
    uint32_t GetAdditionalResourceReferenceCount() const { return aAdditionalResources.GetCount(); }
    const ResourceRef& GetAdditionalResourceReferenceAt(uint32_t index) const { return aAdditionalResources[index]; }
    void AddAdditionalObjectModelReference(const String& name);
    bool HasAdditionalObjectModelReference(const String& name) const;
    void RemoveAdditionalObjectModelReference(const String& name);
    void RemoveAdditionalObjectModelReferenceAt(uint32_t index);
    uint32_t GetAdditionalObjectModelReferenceCount() const { return aAdditionalModels.GetCount(); }
    const String& GetAdditionalObjectModelReferenceAt(uint32_t index) const { return aAdditionalModels[index]; }
    bool SaveAdditionalResourcesReferences(File& file) const;
    bool LoadAdditionalResourcesReferences(File& file);
    bool SaveAdditionalModelsReferences(File& file) const;
    bool LoadAdditionalModelsReferences(File& file);

    // Keeps (force) or lets go of one reference on the named model or
    // resource; forcing twice holds one reference.
    void ForceObjectModelToBeLoaded(const String& name, bool force);
    void ForceResourceToBeLoaded(Resource::Type type, const String& name, bool force);
    void RemoveAllObjectModelsForcedToBeLoaded();
    void RemoveAllResourcesForcedToBeLoaded();
    uint32_t GetObjectModelForcedToBeLoadedCount() const { return aForcedModels.GetCount(); }
    uint32_t GetResourceForcedToBeLoadedCount() const { return aForcedResources.GetCount(); }
    // Stores the pack's path and its folder part as the pack directory.
    void SetPackPath(const String& path);
    const String& GetPackPath() const { return sPackPath; }

    // Initial environment: the variables every player starts with.
    using Environment = StringHashTable<AIVariable, kMemTagDefault>;
    const Environment& GetPlayerInitialEnvironment() const { return oInitialEnvironment; }
    // Sets (or adds) one variable of the initial environment; the stored
    // value, or null when it cannot be added.
    AIVariable* SetPlayerInitialEnvironmentVariable(const String& name, const AIVariable& value);
    bool SavePlayerInitialEnvironment(File& file) const;
    // Merges the section's variables in (a later duplicate wins).
    bool LoadPlayerInitialEnvironment(File& file);

    // ---- Players (Game_Players.cpp) ----
    // The player of that identifier; a new one (announced as connected) when
    // there is none. The one created under the designated default player
    // identifier gets the main AI models, a main object and camera from the
    // main models (0x80000000: the next runtime identifiers) and a copy of the
    // initial environment. Null when memory runs out.
    GamePlayer* CreatePlayer(uint32_t id, uint32_t mainObjectID, uint32_t mainCameraID);
    // Destroys the player's main object and camera, releases it and records it
    // as disconnected; nothing for an unknown identifier.
    void DestroyPlayer(uint32_t id);
    // Leaves the current scene, then destroys every player, lowest identifier first.
    void DestroyAllPlayers();
    // Sets the designated default player identifier and re-keys the player
    // stored under the previous one; false when another player has `id`.
    bool SetDefaultPlayerID(uint32_t id);
    // The player of that identifier, or null.
    GamePlayer* GetPlayer(uint32_t id) const {
        GamePlayer* const* player = oPlayers.GetValue(id);
        return player ? *player : nullptr;
    }
    // Players in ascending identifier order.
    GamePlayer* GetPlayerAt(uint32_t index) const {
        return index < oPlayers.GetCount() ? oPlayers.GetValueAt(index) : nullptr;
    }
    // Announce to the default player's AI, then forget, the players created
    // ("onUserEnterSession") or destroyed ("onUserLeaveSession") since the
    // last call; nothing (the lists wait) without a default player.
    void HandleNewConnectedPlayers();
    void HandleNewDisconnectedPlayers();
    // Makes the current scene's player list match the players whose scene is
    // the default player's, announcing "onUserEnterScene"/"onUserLeaveScene".
    void UpdateCurrentPlayerScenePlayerList();
    // The same without announcements.
    void RebuildCurrentPlayerScenePlayerList();
    // Moves the default player (its main object and camera) into the scene
    // (null: none) and tells the host.
    void SetCurrentPlayerScene(Scene* scene);
    // Starts preloading the scene the default player will enter; see Game_Players.cpp.
    bool StartCurrentPlayerScenePreloading(Scene* scene);
    // The preloading progress, -1 when nothing preloads.
    float GetCurrentPlayerScenePreloadingStatus() const;
    Scene* GetCurrentPlayerScenePreloading() const { return pPreloadingScene; }
    uint32_t GetNewConnectedPlayerCount() const { return oNewConnectedPlayers.GetCount(); }
    uint32_t GetNewDisconnectedPlayerCount() const { return oNewDisconnectedPlayers.GetCount(); }

    // ---- Runtime objects (Game_RuntimeObjects.cpp) ----
    static constexpr uint32_t kRuntimeIDBit = 0x80000000u;
    // A new object from the model (null: an empty object) under `id`
    // (0x80000000: the next runtime identifier), in the runtime table and in
    // no scene; the caller gets no reference of its own. Null, with a warning,
    // for an identifier without the runtime bit, an identifier in use, a
    // counter that would leave the runtime range, or a failed creation.
    Object* CreateRuntimeObject(ObjectModel* model, uint32_t id);
    // Lists the object (and a group's members under fresh identifiers); false
    // when an identifier is taken or runs out, with nothing of this call left listed.
    bool AddRuntimeObjectRecursive(uint32_t id, Object* object);
    // Destroys the runtime object now, or (deferred) marks it and queues it
    // for the end of the frame.
    void DestroyRuntimeObject(uint32_t id, bool deferred);
    // Destroys every runtime object at once and resets the counter.
    void DestroyAllRuntimeObjects();
    // Scene 0: the runtime object; otherwise the object of a loaded referenced
    // scene. Null when there is none.
    Object* GetObject(uint32_t sceneID, uint32_t objectID) const;
    uint32_t GetRuntimeObjectCount() const { return oRuntimeObjects.GetCount() - iRemovedRuntimeObjects; }
    Object* GetRuntimeObject(uint32_t id) const {
        Object* const* object = oRuntimeObjects.GetValue(id);
        return object ? *object : nullptr;
    }

    // ---- Player environments (Game_Environments.cpp) ----
    uint32_t GetPlayerInitialEnvironmentVariableCount() const { return oInitialEnvironment.GetCount(); }
    const String& GetPlayerInitialEnvironmentVariableNameAt(uint32_t index) const {
        return oInitialEnvironment.GetKeyAt(index);
    }
    AIVariable& GetPlayerInitialEnvironmentVariableAt(uint32_t index) { return oInitialEnvironment.GetValueAt(index); }
    const AIVariable& GetPlayerInitialEnvironmentVariableAt(uint32_t index) const {
        return oInitialEnvironment.GetValueAt(index);
    }
    AIVariable* GetPlayerInitialEnvironmentVariable(const String& name) {
        return oInitialEnvironment.GetValue(name.GetBuffer());
    }
    const AIVariable* GetPlayerInitialEnvironmentVariable(const String& name) const {
        return oInitialEnvironment.GetValue(name.GetBuffer());
    }
    // The variable of that name, a new nil one when absent; null when it cannot be added.
    AIVariable* AddPlayerInitialEnvironmentVariable(const String& name);
    void RemovePlayerInitialEnvironmentVariableAt(uint32_t index);
    void RemovePlayerInitialEnvironmentVariable(const String& name);
    void RemoveAllPlayerInitialEnvironmentVariables() { oInitialEnvironment.RemoveAll(false); }
    // Replaces the player's variables with a copy of the initial environment.
    void AffectPlayerInitialEnvironment(GamePlayer* player);
    // The current (default) player's environment through the host's callbacks;
    // false without a player or a callback. Loading renames the environment
    // first, callback or not, unless the name is longer than any saved
    // environment's (kMaxEnvironmentNameLength bytes): that is refused first,
    // with a warning, before anything else is done.
    static constexpr uint32_t kMaxEnvironmentNameLength = 255;
    bool SaveCurrentPlayerEnvironment();
    bool LoadCurrentPlayerEnvironment(const String& name);
    bool SaveCurrentPlayerEnvironmentVariable(const String& variable);
    bool LoadCurrentPlayerEnvironmentVariable(const String& variable);
    // Kept in the kernel's network information; without it (the kernel not
    // initialised) the setters answer false and the getters empty and 0.
    bool SetCurrentPlayerEnvironmentURL(const String& url);
    const String& GetCurrentPlayerEnvironmentURL() const;
    bool SetCurrentPlayerEnvironmentMethod(uint8_t method);
    uint8_t GetCurrentPlayerEnvironmentMethod() const;

    // ---- Host callbacks ----
    void SetPlayerSceneChangedCallback(PlayerSceneChangedCallback f, void* d) {
        pPlayerSceneChanged = f;
        pPlayerSceneChangedData = d;
    }
    void SetPlayerEnvironmentSaveCallback(PlayerEnvironmentCallback f, void* d) {
        pPlayerEnvironmentSave = f;
        pPlayerEnvironmentSaveData = d;
    }
    void SetPlayerEnvironmentLoadCallback(PlayerEnvironmentCallback f, void* d) {
        pPlayerEnvironmentLoad = f;
        pPlayerEnvironmentLoadData = d;
    }
    void SetPlayerEnvironmentVariableSaveCallback(PlayerEnvironmentVariableCallback f, void* d) {
        pPlayerEnvironmentVariableSave = f;
        pPlayerEnvironmentVariableSaveData = d;
    }
    void SetPlayerEnvironmentVariableLoadCallback(PlayerEnvironmentVariableCallback f, void* d) {
        pPlayerEnvironmentVariableLoad = f;
        pPlayerEnvironmentVariableLoadData = d;
    }
    void SetPlayerFileSaveCallback(PlayerFileSaveCallback f, void* d) {
        pPlayerFileSave = f;
        pPlayerFileSaveData = d;
    }
    void SetStopCallback(StopCallback f, void* d) {
        pStop = f;
        pStopData = d;
    }
    // Called by Stop once the quit handlers ran, while the players still
    // exist (the stop callback comes after they are gone).
    void SetWillStopCallback(StopCallback f, void* d) {
        pWillStop = f;
        pWillStopData = d;
    }
    void SetPlayOverlayExternalMovieCallback(PlayOverlayExternalMovieCallback f, void* d) {
        pPlayOverlayExternalMovie = f;
        pPlayOverlayExternalMovieData = d;
    }
    void SetStopOverlayExternalMovieCallback(StopOverlayExternalMovieCallback f, void* d) {
        pStopOverlayExternalMovie = f;
        pStopOverlayExternalMovieData = d;
    }

    // ---- Fields ----
    const String& GetName() const { return sName; }
    void SetName(const String& name) { sName = name; }
    uint32_t GetDefaultPlayerID() const { return iDefaultPlayerID; }
    uint32_t GetDesignatedDefaultPlayerID() const { return iDesignatedDefaultPlayerID; }
    void SetDesignatedDefaultPlayerID(uint32_t id) { iDesignatedDefaultPlayerID = id; }
    uint32_t GetNextRuntimeObjectID() const { return iNextRuntimeObjectID; }
    uint8_t GetHeaderKind() const { return iHeaderKind; }
    uint32_t GetGameID() const { return iGameID; }
    const String& GetPackDirectory() const { return sPackDirectory; }
    uint32_t GetPlayerCount() const { return oPlayers.GetCount(); }

    // ---- KernelGame ----
    bool IsRunning() const override { return bRunning; }
    bool IsPaused() const override { return bPaused; }
    GamePlayer* GetDefaultPlayer() const override { return GetPlayer(iDefaultPlayerID); }
    Scene* GetCurrentPlayerScene() const override { return pCurrentScene; }
    bool HasOverlayMovieName() const override { return !sOverlayMovieName.IsEmpty(); }
    KernelMovie* GetOverlayMovie() const override { return pOverlayMovie; }
    AIGameContext* GetAIGameContext() override { return this; }

    // ---- AIGameContext ----
    AIStack* GetAIStack() override { return pAIStack; }
    MessageManager* GetMessageManager() override { return pMessageManager; }
    AIController* GetActiveObjectAIController(uint32_t sceneID, uint32_t objectID) override;
    AIController* GetUserAIController(uint32_t userID) override;
    bool GetLocalUserInScene(uint32_t sceneID, uint32_t& userID) override;

protected:
    // Logs the average frame rate, stops the overlay movie, leaves the game
    // factory and frees everything, the Lua state last.
    ~Game() override;

private:
    // The frame's listener placement and device updates (Game_Frame.cpp).
    void UpdateSoundListener();
    // Drains the scene unload queue (with the runtime objects in those
    // scenes); true when it held anything.
    bool FlushSceneUnloadQueue();
    // Destroys the runtime objects queued for destruction, last queued first.
    void FlushRuntimeObjectDestructionQueue();
    // Lists one object and its members, recording every identifier listed.
    bool ListRuntimeObject(uint32_t id, Object* object, Array<uint32_t, kMemTagDefault>& added);
    // Takes the identifier out of the runtime table (no reference is let go
    // of): the last entry at once, any other left null, so that taking n
    // objects out in any order costs n look-ups and a pass per n/2 of them,
    // where a shift of the tail each time cost n^2 / 2 moves.
    void UnlistRuntimeObject(uint32_t id);
    void DropUnlistedRuntimeObjects();
    // Destroys, in ascending identifier order, every runtime object (`all`)
    // or those in `scene`, in one walk over the table.
    void DestroyRuntimeObjectsIn(bool all, const Scene* scene);
    // Sends a users' event with a player identifier to every enabled instance
    // of the default player's AI that handles it (Game_Players.cpp).
    void SendUserEvent(GamePlayer* target, AIInstance* instance, const char* event, uint32_t userID);
    void AnnouncePlayers(IntegerHashTable<uint32_t, kMemTagDefault>& list, const char* event);
    // Starts the opened overlay movie (Game_OverlayMovie.cpp); forgets it when
    // it cannot play.
    void StartOverlayMovie(const String& name);
    // Leaves the current scene, destroys every player and runtime object
    // (Reset, Reload, the destructor).
    void DropPlayersAndRuntimeObjects();
    // The start steps of Run after the reset (Game.cpp); may throw.
    void StartRun();
    void ResetFrameTimer();
    uint64_t ReadTicks() const;

    String sName;
    bool bRunning = false;
    bool bPaused = false;
    bool bRestartRequested = false;
    bool bStopRequested = false;
    MessageManager* pMessageManager = nullptr;
    AIStack* pAIStack = nullptr;
    uint32_t iDefaultPlayerID = kNoPlayer;
    uint32_t iDesignatedDefaultPlayerID = 0;
    Scene* pCurrentScene = nullptr;  // one reference
    Scene* pPreloadingScene = nullptr;  // no reference
    // Players by identifier, one reference on each.
    IntegerHashTable<GamePlayer*, kMemTagDefault> oPlayers;
    IntegerHashTable<uint32_t, kMemTagDefault> oNewConnectedPlayers;
    IntegerHashTable<uint32_t, kMemTagDefault> oNewDisconnectedPlayers;
    // Runtime objects by identifier, one reference on each. An object taken
    // out leaves its entry null (UnlistRuntimeObject); the nulls go in one
    // pass once they are half the table, or when a walk over it ends.
    IntegerHashTable<Object*, kMemTagDefault> oRuntimeObjects;
    uint32_t iRemovedRuntimeObjects = 0;
    // Walks over the table by position under way: no pass moves its entries meanwhile.
    uint32_t iRuntimeObjectWalks = 0;
    Array<uint32_t, kMemTagDefault> aRuntimeObjectsToDestroy;
    uint32_t iNextRuntimeObjectID = kFirstRuntimeObjectID;

    // Frame timer.
    float fLastFrameTime = 0.03f;
    uint64_t iFrameTimerStart = 0;
    float fAverageFrameTime = 0.03f;
    Queue<float, kMemTagDefault> oFrameTimeSamples;
    float fTotalFrameTime = 0.0f;
    float fMinFrameTime = 0.001f;
    float fMaxFrameTime = 0.1f;
    TickSource pTickSource = nullptr;
    Sleeper pSleeper = nullptr;

    uint32_t iFrameCounter = 0;
    uint8_t iHeaderKind = 3;
    Array<uint32_t, kMemTagDefault> aScenesToUnload;
    uint32_t iGameID = 0;
    // What the game file fills (Game_File.cpp, Game_References.cpp).
    Array<AIModel*, kMemTagDefault> aMainAIModels;
    ObjectModel* pMainObjectModel = nullptr;
    ObjectModel* pMainCameraModel = nullptr;
    GameEditionData* pEditionData = nullptr;
    IntegerHashTable<SceneRef, kMemTagDefault> oReferencedScenes;
    Array<ResourceRef, kMemTagDefault> aAdditionalResources;
    Array<String, kMemTagDefault> aAdditionalModels;
    Array<ObjectModel*, kMemTagDefault> aForcedModels;
    Array<Resource*, kMemTagDefault> aForcedResources;
    Environment oInitialEnvironment;
    String sOverlayMovieName;
    KernelMovie* pOverlayMovie = nullptr;
    String sPackPath;
    String sPackDirectory;

    PlayerSceneChangedCallback pPlayerSceneChanged = nullptr;
    void* pPlayerSceneChangedData = nullptr;
    PlayerEnvironmentCallback pPlayerEnvironmentSave = nullptr;
    void* pPlayerEnvironmentSaveData = nullptr;
    PlayerEnvironmentCallback pPlayerEnvironmentLoad = nullptr;
    void* pPlayerEnvironmentLoadData = nullptr;
    PlayerEnvironmentVariableCallback pPlayerEnvironmentVariableSave = nullptr;
    void* pPlayerEnvironmentVariableSaveData = nullptr;
    PlayerEnvironmentVariableCallback pPlayerEnvironmentVariableLoad = nullptr;
    void* pPlayerEnvironmentVariableLoadData = nullptr;
    PlayerFileSaveCallback pPlayerFileSave = nullptr;
    void* pPlayerFileSaveData = nullptr;
    StopCallback pStop = nullptr;
    void* pStopData = nullptr;
    StopCallback pWillStop = nullptr;
    void* pWillStopData = nullptr;
    PlayOverlayExternalMovieCallback pPlayOverlayExternalMovie = nullptr;
    void* pPlayOverlayExternalMovieData = nullptr;
    StopOverlayExternalMovieCallback pStopOverlayExternalMovie = nullptr;
    void* pStopOverlayExternalMovieData = nullptr;
};

}  // namespace EngineCore
}  // namespace Tarvex
