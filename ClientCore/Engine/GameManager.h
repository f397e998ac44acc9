// GameManager: the client's side of the running game. It attaches itself to
// each game the client engine loads (player-environment, player-file and
// scene-changed callbacks, and the AI message flush), routes AI messages
// between the game, the multiplayer network and the host, applies environment
// documents (the start-up document and the network configuration) to the
// game's players, keeps the session's users, and queues the host's events,
// HUD calls and script commands for the next frame.
//
// Host events travel as AI message records of type 17 in two queues that
// alternate by frame, so the host's order is kept and each event reaches the
// game's queue within two frames. A host event is refused, with a warning,
// when it has more than 254 arguments, an argument type other than 1..3, or
// would make a record above 65,535 bytes.
//
// Player environments (the scripts' persistent variables) go to the
// environment server when one with an address is known, else to ".qvs" files
// in the current saves folder; player files go to the data server or the same
// folder. Environment and file names come from scripts and the network: only
// names that stay one file inside the saves folder are used (a warning and a
// false result otherwise). Files are replaced whole or not at all, and a
// failed save answers false. The temporary files of saves that a killed
// process left are removed when a game starts.
//
// The session's users are capped (1,024 by default, far above any real
// session): a peer that announces users without end makes the game hold no
// more than that, and each one refused past the cap is logged, a line a
// second at most. The local user is always taken.
//
// Main thread only; nothing is locked. Members are spread over
// GameManager.cpp (life cycle, frame, routing), GameManager_Calls.cpp (HUD
// calls, script commands, hooks), GameManager_Users.cpp (users, voice) and
// GameManager_Environments.cpp (player environments and files).
#pragma once

#include <cstdint>

#include "ClientCore/Engine/LocalConfigFile.h"
#include "ClientCore/Engine/TVQClient.h"
#include "ClientCore/Network/NetworkGameManager.h"
#include "ClientCore/Network/NetworkManager.h"
#include "EngineCore/HighLevel/XML/XMLObject.h"
#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/CommandBuffer.h"
#include "EngineCore/LowLevel/Core/IntegerHashTable.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/StringHashTable.h"

namespace Tarvex {
namespace EngineCore {
class Game;
class GamePlayer;
class XMLNode;
}  // namespace EngineCore
namespace ClientCore {

class GameUser;

class GameManager : public NetworkGameManager {
public:
    using String = EngineCore::String;

    // One argument exchanged with the host: the C interface's record, a type
    // (below) and a union of a float, a C string and a boolean byte.
    using EventArgument = TVQClient_EventArgument;
    enum ArgumentType : uint8_t { kArgumentNumber = 1, kArgumentString = 2, kArgumentBoolean = 3 };
    using EventHook = TVQClient_EventHook;
    // The network configuration reader: it receives the document's bytes (the
    // HTTP data callback's form, the network manager as first user value),
    // fills the pending environment document and applies servers and users;
    // 0 once it handled them.
    using ConfigReader = int (*)(const char* data, unsigned long size, unsigned long total, bool complete,
                                 const char* head, void* user1, void* user2);
    // Loads a "VE" element (null when the document has none) into the game's
    // players' environments.
    using EnvironmentLoader = bool (*)(const EngineCore::XMLNode* environment, EngineCore::Game* game);

    // One queued HUD call: at most four argument texts are kept.
    struct HUDCall {
        String action;
        uint16_t argumentCount = 0;
        String arguments[4];
    };
    // One queued script command: its arguments as one comma-separated text.
    struct LuaCommand {
        String action;
        int16_t argumentCount = 0;
        String arguments;
    };

    static constexpr uint32_t kMaxHostArguments = 254;
    static constexpr uint32_t kMaxHookArguments = 64;
    static constexpr uint32_t kUnnamedGameID = 0x203C;

    GameManager();
    // Detaches the game's callbacks (when one is attached) and removes every user.
    ~GameManager() override;
    GameManager(const GameManager&) = delete;
    GameManager& operator=(const GameManager&) = delete;

    // Keeps the network manager (not owned); returns this.
    GameManager* Init(NetworkManager* networkManager);
    // Attaches a game (restarting it, giving it the local user's identifier and
    // players for the known users), or detaches with null.
    void InitGame(EngineCore::Game* game, const String& packName);
    // Drops the session: users, network state, local user, storage method and
    // the registered packs.
    void Reset(bool restart);
    // Applies a pending environment document, hands one host queue to the
    // game, runs the script commands and HUD calls and sends the local voice.
    void RunOneFrame();
    // Fetches (http) or opens ("file:/") the network configuration document.
    // A local one is read and handed to the reader over the next frames'
    // RunLocalConfig, as a download is; an unreadable one is logged then.
    // False for an empty address.
    bool GetEnvironnementConfig(const String& address);
    // A frame's step of the local configuration document (LocalConfigFile):
    // kWaiting while it is read or parsed, then its outcome, once; kNone
    // without one. Reset drops it.
    LocalConfigFile::Status RunLocalConfig();
    // The environment document waiting to be applied (the start-up document,
    // or the network configuration the reader filled).
    EngineCore::XMLObject& GetPendingEnvironment() { return oPendingEnvironment; }
    // The network layer's document reader and environment loader; the client
    // engine installs them. Without a reader a configuration is fetched and
    // ignored; without a loader a pending document is dropped with a warning.
    void SetConfigReader(ConfigReader reader) { pConfigReader = reader; }
    void SetEnvironmentLoader(EnvironmentLoader loader) { pEnvironmentLoader = loader; }

    // ---- AI message routing ----
    // Queues an event for the local user's AI; false (warning) for bad arguments.
    bool AddAIMetaMessage(const char* model, const char* event, uint8_t argumentCount,
                          const EventArgument* arguments);
    // The flush callback's body: true when the record was consumed (sent to
    // another user), false to have the game deliver it.
    bool SendAIMetaMessage(EngineCore::CommandBuffer* queue);
    // Hands one host queue to the game; false without a game.
    bool ProcessExternalAIMessage();
    static bool GameAIMetaMessageFlush(EngineCore::CommandBuffer* queue, void* data);
    static void GamePlayerPlayerSceneChanged(EngineCore::GamePlayer* player, void* data);

    // ---- Host calls and hooks (GameManager_Calls.cpp) ----
    bool CallHUDAction(const char* action, uint16_t argumentCount, const char* const* arguments);
    bool AddLuaCommand(const String& action, int16_t argumentCount, const String& arguments);
    bool ProcessLuaCommand();
    bool ProcessHUDCall();
    bool InstallCurrentUserEventHook(const char* model, const char* event, EventHook hook, void* data);
    void RemoveCurrentUserEventHook(const char* model, const char* event);
    uint32_t GetHookCount() const { return oHooks.GetCount(); }
    // Offers a type-17 record at the queue's cursor to the hooks; the cursor is
    // left where it was. True when a hook was called.
    bool DeliverToHooks(EngineCore::CommandBuffer* queue);
    uint32_t GetHUDCallCount() const { return aHUDCalls.GetCount(); }
    uint32_t GetLuaCommandCount() const { return aLuaCommands.GetCount(); }

    // ---- Users (GameManager_Users.cpp) ----
    static constexpr uint32_t kDefaultMaxGameUsers = 1024;
    // The most users the manager holds, the local user included (at least 1).
    void SetMaxGameUsers(uint32_t count);
    uint32_t GetMaxGameUsers() const { return iMaxGameUsers; }
    GameUser* AddGameUser(uint32_t userID);
    void RemoveGameUserAt(uint32_t index);
    void ProcessAudioStream();

    // ---- Player environments (GameManager_Environments.cpp) ----
    // The status kept with each environment variable.
    enum EnvironmentStatus : uint16_t { kStatusReady = 0, kStatusNone = 1, kStatusLoading = 2, kStatusSaving = 3 };
    // Saves the player's whole environment; false when it could not be built
    // or, locally, written.
    bool SendGamePlayerEnvironment(EngineCore::GamePlayer* player, const String& environment);
    // Replaces the player's environment with the stored one (remote: once the
    // reply arrives); false when no local file could be read.
    bool GetGamePlayerEnvironment(EngineCore::GamePlayer* player, const String& environment);
    // Saves the variables named `variable` (a pattern when it holds "*"); a
    // local save keeps the stored environment's other variables. Statuses: 3
    // during the call, then 0, or 1 when the local write failed.
    bool SendGamePlayerEnvironmentVariable(EngineCore::GamePlayer* player, const String& environment,
                                           const String& variable);
    // Loads the matching variables (status 2 until loaded, 1 when the local
    // file is missing).
    bool GetGamePlayerEnvironmentVariable(EngineCore::GamePlayer* player, const String& environment,
                                          const String& variable);
    // Uploads the bytes to the data server, or writes them to the saves folder.
    bool SaveGamePlayerFile(EngineCore::GamePlayer* player, const String& fileName, const EngineCore::Buffer& bytes);
    // Reads the first of the current and legacy ".qvs" files into the
    // environment document.
    bool LoadPlayerEnvironmentFromFile(const String& environment);
    // Writes the pre-built environment text as "<environment>.qvs".
    bool SavePreBuildPlayerEnvironmentToFile(const String& environment);
    const EngineCore::Buffer& GetPreBuiltEnvironment() const { return oPreBuiltEnvironment; }
    EngineCore::XMLObject& GetEnvironmentDocument() { return oEnvironmentDocument; }
    // The game callbacks (user data: the game manager); false without it.
    static bool GamePlayerEnvironmentLoad(EngineCore::GamePlayer* player, const String& environment, void* data);
    static bool GamePlayerEnvironmentSave(EngineCore::GamePlayer* player, const String& environment, void* data);
    static bool GamePlayerEnvironmentLoadVariable(EngineCore::GamePlayer* player, const String& environment,
                                                  const String& variable, void* data);
    static bool GamePlayerEnvironmentSaveVariable(EngineCore::GamePlayer* player, const String& environment,
                                                  const String& variable, void* data);
    static bool GamePlayerFileSave(EngineCore::GamePlayer* player, const String& fileName,
                                   const EngineCore::Buffer& bytes, void* data);

    // ---- Fields ----
    uint32_t GetGameIDValue() const { return iGameID; }
    const String& GetSavesFolder() const { return sSavesFolder; }
    const String& GetPackKey() const { return sPackKey; }
    bool IsSavesFolderCreated() const { return bSavesFolderCreated; }
    void SetSavesFolderCreated(bool created) { bSavesFolderCreated = created; }
    EngineCore::Game* GetAttachedGame() const { return pGame; }
    // The game's player of the local user's identifier, or null.
    EngineCore::GamePlayer* GetCurrentUserPlayer() const;
    // The two host queues (tests read them).
    const EngineCore::CommandBuffer& GetExternalQueue(bool second) const { return second ? oQueueB : oQueueA; }

    // ---- NetworkGameManager ----
    NetworkManager* GetNetworkManager() const override { return pNetworkManager; }
    uint32_t GetLocalUserID() const override { return iLocalUserID; }
    void SetLocalUserID(uint32_t userID) override;
    uint32_t GetGameID() const override { return iGameID; }
    uint32_t GetGameUserCount() const override { return oUsers.GetCount(); }
    NetworkGameUser* GetGameUserAt(uint32_t index) const override;
    NetworkGameUser* GetGameUser(uint32_t userID) const override;
    bool AddNewGameUser(uint32_t userID, uint32_t sceneID) override;
    void RemoveGameUser(uint32_t userID) override;
    EngineCore::KernelGame* GetGame() const override;
    uint32_t GetCurrentPlayerSceneID() const override;
    void SetDefaultPlayerID(uint32_t userID) override;
    bool GetLocalSoundDiffusionList(EngineCore::Array<uint32_t>& users) const override;
    void ResetCurrentSaveFolder() override;
    const String& GetCurrentSaveFolder() const override { return sCurrentSavesFolder; }
    int32_t GetEnvironmentTransferMode() const override { return iEnvironmentMethod; }
    void SetEnvironmentTransferMode(int32_t mode) override { iEnvironmentMethod = mode; }
    EngineCore::XMLObject* GetXMLObject() override { return &oPendingEnvironment; }

private:
    void InstallGameCallbacks(bool install);
    void ApplyPendingEnvironment();
    // Appends one argument of the host to the scratch; false for a bad type.
    bool WriteHostArgument(const EventArgument& argument);
    // ---- Player environments ----
    // The environment server when one with an address is known (remote), the
    // record without one in `emptyServer`; null when none is known.
    NetworkManager::ServerInfos* FindEnvironmentServer(bool& emptyServer);
    void PostEnvironmentForm(const NetworkManager::ServerInfos& server, bool forReply);
    void AddVariableFields(const EngineCore::GamePlayer& player, const String* variable);
    // Gives status `status` to the default player's variables that match
    // `variable` among `player`'s names.
    void SetMatchingStatus(const EngineCore::GamePlayer& player, const String& variable, uint16_t status);
    bool EnsureSavesFolder();
    // Puts the stored variables that do not match `variable` in front of the
    // pre-built text's own.
    void MergeStoredEnvironment(const String& environment, const String& variable);

    EngineCore::XMLObject oPendingEnvironment;
    EngineCore::Buffer oPreBuiltEnvironment;
    EngineCore::XMLObject oEnvironmentDocument;
    EngineCore::Buffer oAIFrame;
    EngineCore::Buffer oVoiceFrame;
    NetworkManager* pNetworkManager = nullptr;
    EngineCore::Game* pGame = nullptr;
    EngineCore::IntegerHashTable<GameUser*, EngineCore::kMemTagDefault> oUsers;
    uint32_t iLocalUserID = 0;
    uint32_t iMaxGameUsers = kDefaultMaxGameUsers;
    uint32_t iGameID = 0;
    int32_t iEnvironmentMethod = 0;
    String sSavesFolder;
    String sCurrentSavesFolder;
    String sPackKey;
    bool bSavesFolderCreated = false;
    ConfigReader pConfigReader = nullptr;
    LocalConfigFile oLocalConfig;
    EnvironmentLoader pEnvironmentLoader = nullptr;
    EngineCore::Array<LuaCommand, EngineCore::kMemTagDefault> aLuaCommands;
    EngineCore::Array<HUDCall, EngineCore::kMemTagDefault> aHUDCalls;
    struct Hook {
        EventHook callback = nullptr;
        void* data = nullptr;
        uint32_t filterBit = 0;  // its model's bit in aHookModelFilter
    };
    // Keyed by model name, byte 0x1F, event name (no name holds 0x1F).
    EngineCore::StringHashTable<Hook, EngineCore::kMemTagDefault> oHooks;
    // One bit per hash of the hooked models' names: a record whose model's bit
    // is clear has no hook and is passed over without building its key (most
    // records go to models no host hooks).
    static constexpr uint32_t kHookFilterBits = 4096;
    uint64_t aHookModelFilter[kHookFilterBits / 64] = {};
    EngineCore::Buffer oHookKey;  // reused for every delivery: no allocation per message
    EventArgument aHookArguments[kMaxHookArguments + 1];
    EngineCore::Buffer oArgumentScratch;
    EngineCore::CommandBuffer oQueueA;
    EngineCore::CommandBuffer oQueueB;
    bool bQueueSelector = false;
};

}  // namespace ClientCore
}  // namespace Tarvex
