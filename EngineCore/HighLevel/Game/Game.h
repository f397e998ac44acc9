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
// full Lua collection, or a rebuilt Lua state when a scene was unloaded; the
// current game cleared.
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
// view), GameFrame.cpp (RunOneFrame), GameFrameTimer.cpp and
// GameOverlayMovie.cpp.
#pragma once

#include <cstdint>

#include "EngineCore/HighLevel/AI/AIGameContext.h"
#include "EngineCore/Kernel/KernelGame.h"
#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/IntegerHashTable.h"
#include "EngineCore/LowLevel/Core/Queue.h"
#include "EngineCore/LowLevel/Core/String.h"

namespace Tarvex {
namespace EngineCore {

class Buffer;
class GamePlayer;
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

    // ---- The frame (GameFrame.cpp) ----
    // False when the default player's AI reported a failure in this frame.
    bool RunOneFrame() override;
    // Queues the referenced scene to be cleared at the end of the frame (once).
    void UnloadReferencedScene(uint32_t sceneID);
    uint32_t GetFrameCounter() const { return iFrameCounter; }

    // ---- Frame timer (GameFrameTimer.cpp) ----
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

    // ---- Overlay movie (GameOverlayMovie.cpp) ----
    // Plays the movie resource through the kernel's movie player; true while
    // an overlay movie plays afterwards. The one already playing is kept.
    bool PlayOverlayMovie(const String& name);
    // Plays a movie file, through the host when its callback is set.
    bool PlayOverlayExternalMovie(const String& path);
    void StopOverlayMovie();
    const String& GetOverlayMovieName() const { return sOverlayMovieName; }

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
    KernelGamePlayer* GetDefaultPlayer() const override;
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

    // Lists a player under its identifier; whoever adds it keeps it alive
    // until RemovePlayer. False when the identifier is taken or memory is short.
    bool AddPlayer(uint32_t id, KernelGamePlayer* player);
    void RemovePlayer(uint32_t id) { oPlayers.Remove(id); }

private:
    // The frame's listener placement and device updates (GameFrame.cpp).
    void UpdateSoundListener();
    // Drains the scene unload queue; true when it held anything.
    bool FlushSceneUnloadQueue();
    // Starts the opened overlay movie (GameOverlayMovie.cpp); forgets it when
    // it cannot play.
    void StartOverlayMovie(const String& name);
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
    Scene* pCurrentScene = nullptr;
    // Players by identifier, as the frame runs them; empty until players join.
    IntegerHashTable<KernelGamePlayer*, kMemTagDefault> oPlayers;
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
    PlayOverlayExternalMovieCallback pPlayOverlayExternalMovie = nullptr;
    void* pPlayOverlayExternalMovieData = nullptr;
    StopOverlayExternalMovieCallback pStopOverlayExternalMovie = nullptr;
    void* pStopOverlayExternalMovieData = nullptr;
};

}  // namespace EngineCore
}  // namespace Tarvex
