/*
 * Ties one running game to the network session and the host application, and does its share of the
 * work once a frame. Attaching a game installs static callbacks that carry this object as user
 * data, so the game's saves, scene changes and flushed AI records come back here. Host events are
 * packed into one of two queues, handed to the game on a later frame, and then return through the
 * flush callback, which sends them to another user or offers them to the hooks. A network manager
 * has to be given first for anything to be sent or fetched. One selector flag, shared by the
 * writing and draining sides, decides which queue is in use.
 */
#include "ClientCore/Engine/GameManager.h"

#include <cstring>

#include "ClientCore/Engine/GameUser.h"
#include "ClientCore/Engine/SystemInfo.h"
#include "ClientCore/Messaging/MessageBuilder.h"
#include "ClientCore/Network/BINConnections.h"
#include "ClientCore/Network/HTTP/HTTPConnectionManager.h"
#include "ClientCore/Network/NetworkManager.h"
#include "ClientCore/Network/QVBINRequest.h"
#include "EngineCore/HighLevel/AI/AIMessageRecord.h"
#include "EngineCore/HighLevel/AI/MessageManager.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/KernelNetworkInfos.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Core/FileManager.h"
#include "EngineCore/LowLevel/Core/FileSync.h"
#include "EngineCore/LowLevel/Core/FileUtils.h"
#include "EngineCore/LowLevel/Core/Log.h"

namespace Tarvex {
namespace ClientCore {

using EngineCore::AIMessageRecord;
using EngineCore::CommandBuffer;
using EngineCore::Kernel;
using EngineCore::Log;
using EngineCore::MessageManager;

GameManager::GameManager() {}

GameManager::~GameManager() {
    // The guard is needed because InstallGameCallbacks uses pGame without testing it.
    if (pGame) InstallGameCallbacks(false);
    while (oUsers.GetCount()) RemoveGameUserAt(0);
}

GameManager* GameManager::Init(NetworkManager* networkManager) {
    pNetworkManager = networkManager;
    return this;
}

// Needs an attached game. Installing and removing go through the same list, so a callback added
// here is also cleared on detach; the user data is cleared with it.
void GameManager::InstallGameCallbacks(bool install) {
    void* data = install ? this : nullptr;
    pGame->SetPlayerSceneChangedCallback(install ? &GamePlayerPlayerSceneChanged : nullptr, data);
    // Detached with the rest, so a released game never calls back here.
    pGame->SetPlayerEnvironmentSaveCallback(install ? &GamePlayerEnvironmentSave : nullptr, data);
    pGame->SetPlayerEnvironmentLoadCallback(install ? &GamePlayerEnvironmentLoad : nullptr, data);
    pGame->SetPlayerEnvironmentVariableSaveCallback(install ? &GamePlayerEnvironmentSaveVariable : nullptr, data);
    pGame->SetPlayerEnvironmentVariableLoadCallback(install ? &GamePlayerEnvironmentLoadVariable : nullptr, data);
    pGame->SetPlayerFileSaveCallback(install ? &GamePlayerFileSave : nullptr, data);
    // A game without a message manager simply gets no flush callback; its AI records then never
    // pass through SendAIMetaMessage.
    if (MessageManager* messages = pGame->GetMessageManager())
        messages->SetAIMessageFlushCallback(install ? &GameAIMetaMessageFlush : nullptr, data);
}

void GameManager::InitGame(EngineCore::Game* game, const String& packName) {
    // Another game (or none): the previous one no longer calls back here.
    if (pGame && pGame != game) InstallGameCallbacks(false);
    // Detaching also drops the script commands and HUD calls still queued, which were meant for
    // the game that is leaving and would otherwise run in the next one.
    if (!game) {
        pGame = nullptr;
        iGameID = 0;
        aLuaCommands.RemoveAll();
        aHUDCalls.RemoveAll();
        return;
    }
    pGame = game;
    iGameID = game->GetGameID();
    // A game that has no identifier gets one computed from its name, so the same name leads to the
    // same saves folder on each run.
    if (iGameID == 0) {
        const String& name = game->GetName();
        iGameID = EngineCore::Crc32::Compute(name.GetCharCount(), name.GetBuffer()) ^ kUnnamedGameID;
    }
    sPackKey = SystemInfo::ComputeKeyFileName(packName);
    sSavesFolder = SystemInfo::GetWorkDirectory();
    sSavesFolder += ".saves";
    // Each game of a pack has its own subfolder, named by its identifier as eight hexadecimal
    // digits: 0x1A2B gives ".saves/00001a2b" behind the work directory. Without a pack name the
    // files go straight into ".saves".
    if (!packName.IsEmpty()) {
        String id;
        id.Format("/%.8x", iGameID);
        sSavesFolder += id;
    }
    sCurrentSavesFolder = sSavesFolder;
    bSavesFolderCreated = false;
    // What a killed save left: no save of this game is under way yet.
    EngineCore::FileSync::RemoveStaleTemporaryFiles(sSavesFolder.GetBuffer());
    // The callbacks and the default player are set before the restart, so whatever the game loads
    // or saves while starting already reaches this object under the local user's identifier.
    InstallGameCallbacks(true);
    pGame->SetDefaultPlayerID(iLocalUserID);
    pGame->Stop();
    pGame->Run();
    for (uint32_t i = 0; i < oUsers.GetCount(); ++i) {
        GameUser* user = oUsers.GetValueAt(i);
        user->SetGame(pGame);
        // Clears the pointer first, since it may belong to the previous game. The local user keeps
        // null here, as no player is created for it in this loop; a user whose player could not be
        // created keeps null too.
        user->SetGamePlayer(nullptr);
        if (user->GetUserID() == iLocalUserID) continue;
        EngineCore::GamePlayer* player =
            pGame->CreatePlayer(user->GetUserID(), EngineCore::Game::kRuntimeIDBit, EngineCore::Game::kRuntimeIDBit);
        user->SetGamePlayer(player);
        if (player) {
            player->SetCurrentSceneID(user->GetSceneID());
            player->SetLocal(false);
        }
    }
}

// Ends the session but leaves the game attached, with its callbacks in place; only InitGame
// changes that.
void GameManager::Reset(bool restart) {
    // Closed first, so a configuration half read for the old session is not handed to the reader
    // afterwards.
    oLocalConfig.Close();
    while (oUsers.GetCount()) RemoveGameUserAt(0);
    if (pNetworkManager) pNetworkManager->Reset(restart);
    iLocalUserID = 0;
    iEnvironmentMethod = 0;
    Kernel* kernel = Kernel::GetInstance();
    if (EngineCore::FileManager* files = kernel->GetFileManager()) files->RemoveAllPakFile(true);
}

void GameManager::RunOneFrame() {
    // Without a game nothing is consumed: a pending environment and queued host events wait until
    // one is attached.
    if (!pGame) return;
    // Comes before the messages and commands, so scripts that they run in this frame find the new
    // environment values.
    ApplyPendingEnvironment();
    ProcessExternalAIMessage();
    ProcessLuaCommand();
    ProcessHUDCall();
    ProcessAudioStream();
}

void GameManager::ApplyPendingEnvironment() {
    if (oPendingEnvironment.IsEmpty()) return;
    EngineCore::XMLNode* root = oPendingEnvironment.GetDocument()->RootElement();
    // A document without a root is treated like one without the element: the loader is still
    // called, with null. The node belongs to the pending document, which is emptied right after
    // the call.
    EngineCore::XMLNode* environment = root ? root->FirstChildElement("VE") : nullptr;
    if (pEnvironmentLoader)
        pEnvironmentLoader(environment, pGame);
    else
        Log::Warning(Log::kNetworkConfig, "No environment loader: the environment document is dropped");
    oPendingEnvironment.Empty();
}

// Changes the identifier and the folder state only. The attached game's default player stays as it
// was until SetDefaultPlayerID is called.
void GameManager::SetLocalUserID(uint32_t userID) {
    iLocalUserID = userID;
    ResetCurrentSaveFolder();
}

// Goes back to the game's own folder and forgets that a folder was created, since that flag may
// describe a different path.
void GameManager::ResetCurrentSaveFolder() {
    sCurrentSavesFolder = sSavesFolder;
    bSavesFolderCreated = false;
}

// Defined here because the conversion to KernelGame needs the full definition of Game, which the
// header only forward-declares.
EngineCore::KernelGame* GameManager::GetGame() const { return pGame; }

EngineCore::GamePlayer* GameManager::GetCurrentUserPlayer() const {
    return pGame ? pGame->GetPlayer(iLocalUserID) : nullptr;
}

// Zero stands for no scene, whether the game is missing or its current player is in none.
uint32_t GameManager::GetCurrentPlayerSceneID() const {
    const EngineCore::Scene* scene = pGame ? pGame->GetCurrentPlayerScene() : nullptr;
    return scene ? scene->GetSceneID() : 0;
}

// Nothing is remembered without a game; InitGame gives the next one the local user's identifier
// instead.
void GameManager::SetDefaultPlayerID(uint32_t userID) {
    if (pGame) pGame->SetDefaultPlayerID(userID);
}

bool GameManager::GetLocalSoundDiffusionList(EngineCore::Array<uint32_t>& users) const {
    // Emptied before the player is looked up, so a false result never leaves old users in the
    // list. True with an empty list means that there is a player but nobody in its diffusion list.
    users.RemoveAll(false);
    const EngineCore::GamePlayer* player = pGame ? pGame->GetDefaultPlayer() : nullptr;
    if (!player) return false;
    for (uint32_t i = 0; i < player->GetSoundDiffusionListUserCount(); ++i)
        users.Add(player->GetSoundDiffusionListUserIDAt(i));
    return true;
}

// ---- Network configuration ----

bool GameManager::GetEnvironnementConfig(const String& address) {
    if (address.IsEmpty()) return false;
    if (!std::strstr(address.GetBuffer(), "file:/")) {
        HTTPConnectionManager* http = pNetworkManager ? pNetworkManager->GetHTTPConnectionManager() : nullptr;
        if (http && pConfigReader)
            http->SendGetMessage(pNetworkManager->BuildValidUrl(address, String()), String(), pConfigReader,
                                 pNetworkManager, pNetworkManager);
        // True only says that the address was not empty; it does not tell whether a request was
        // started.
        return true;
    }
    // The conversion changes its argument, so it works on a copy and the original address is
    // passed along beside the path.
    String path = address;
    EngineCore::FileUtils::ConvertToValidFileName(path);
    oLocalConfig.Open(path, address);
    return true;
}

// RunOneFrame has no step for this, so the caller has to make it each frame. The reader is passed
// at every step, so one installed after the document was opened is still used.
LocalConfigFile::Status GameManager::RunLocalConfig() {
    return oLocalConfig.Step(pConfigReader, pNetworkManager);
}

// ---- AI message routing ----

bool GameManager::WriteHostArgument(const EventArgument& argument) {
    uint8_t tag = 0;
    switch (argument.type) {
        case kArgumentString: {
            const char* text = argument.value.string ? argument.value.string : "";
            // The size counts the closing zero byte. "go" is written as the tag, the size 3 and
            // three bytes, 8 bytes in all; a null string becomes an empty one with size 1.
            const uint32_t size = uint32_t(std::strlen(text)) + 1;
            tag = AIMessageRecord::kTagString;
            return oArgumentScratch.AddData(1, &tag) && oArgumentScratch.AddData(4, &size) &&
                   oArgumentScratch.AddData(size, text);
        }
        case kArgumentBoolean: {
            // Any nonzero byte from the host becomes exactly 1.
            const uint8_t value = argument.value.boolean ? 1 : 0;
            tag = AIMessageRecord::kTagBoolean;
            return oArgumentScratch.AddData(1, &tag) && oArgumentScratch.AddData(1, &value);
        }
        case kArgumentNumber: {
            tag = AIMessageRecord::kTagFloat;
            return oArgumentScratch.AddData(1, &tag) && oArgumentScratch.AddData(4, &argument.value.number);
        }
        default: return false;
    }
}

bool GameManager::AddAIMetaMessage(const char* model, const char* event, uint8_t argumentCount,
                                   const EventArgument* arguments) {
    // Counts, types and sizes are checked before anything is queued: a record
    // whose fields wrapped around would corrupt every record behind it.
    if (argumentCount > kMaxHostArguments) {
        Log::WarningF(Log::kScripting, "Host event refused: %u arguments (at most %u)", unsigned(argumentCount),
                      unsigned(kMaxHostArguments));
        return false;
    }
    if (argumentCount && !arguments) return false;
    const char* modelName = model ? model : "";
    const char* eventName = event ? event : "";
    // Drops what an earlier event left, including the partial arguments of one that was refused
    // midway.
    oArgumentScratch.SetDataSize(0);
    // The event name travels as the first argument, in front of the host's own. That is why the
    // host may pass 254 at most: with the name they make 255, the largest count the record's
    // one-byte field holds.
    EventArgument name;
    name.type = kArgumentString;
    name.value.string = eventName;
    WriteHostArgument(name);
    for (uint32_t i = 0; i < argumentCount; ++i) {
        if (!WriteHostArgument(arguments[i])) {
            Log::WarningF(Log::kScripting, "Host event refused: argument %u has type %u (1 to 3 expected)",
                          unsigned(i + 1), unsigned(arguments[i].type));
            return false;
        }
    }
    const uint32_t modelLength = uint32_t(std::strlen(modelName));
    // Kept in 64 bits so that the limit is tested on the full value, before the cast to 32 bits
    // below.
    const uint64_t length = AIMessageRecord::ComputeLength(MessageManager::kAIMessageTypeUserEvent, modelLength,
                                                           oArgumentScratch.GetSize());
    if (length > AIMessageRecord::kMaxLength) {
        Log::WarningF(Log::kScripting, "Host event refused: its record would take %llu bytes (at most 65535)",
                      static_cast<unsigned long long>(length));
        return false;
    }
    CommandBuffer& queue = bQueueSelector ? oQueueB : oQueueA;
    EngineCore::Buffer& bytes = queue.GetBuffer();
    // The hole is opened at the current end, so the record is appended and the host's order is
    // kept. The length does not include its own field, which is added to the total.
    const uint32_t start = bytes.GetSize();
    const uint32_t total = AIMessageRecord::kLengthFieldSize + uint32_t(length);
    if (!bytes.InsertHoleAt(total, start)) return false;
    // The data pointer is fetched only now, because making room may have moved the buffer.
    AIMessageRecord::Write(bytes.GetData() + start, uint32_t(length), MessageManager::kAIMessageTypeUserEvent,
                           iLocalUserID, 0, modelName, modelLength, uint8_t(argumentCount + 1),
                           oArgumentScratch.GetData(), oArgumentScratch.GetSize());
    return true;
}

// An event added while the selector is false goes to queue A. That frame's call hands over B, if
// it holds anything, and flips the selector; the next call hands over A. When the selector is true
// and A is empty, B goes out at once. Without a game the selector stays put and events gather in
// the same queue.
bool GameManager::ProcessExternalAIMessage() {
    if (!pGame) return false;
    MessageManager* messages = pGame->GetMessageManager();
    CommandBuffer* queue = nullptr;
    if (bQueueSelector && oQueueA.GetSize())
        queue = &oQueueA;
    else if (oQueueB.GetSize())
        queue = &oQueueB;
    if (queue) {
        if (messages)
            messages->SendAIMessageBuffer(MessageManager::kAIMessageTypeUserEvent, *queue,
                                          MessageManager::kSourceHost);
        // Cleared even when the game has no message manager, so those events are dropped rather
        // than kept for later.
        queue->Clear();
    }
    bQueueSelector = !bQueueSelector;
    return true;
}

// Runs for the records the game flushes, including the host events queued above. Records for other
// users are looked for only while the session is connected; offline, each one stays with the local
// game.
bool GameManager::SendAIMetaMessage(CommandBuffer* queue) {
    if (!queue || queue->GetSize() == 0) return false;
    const Kernel::NetworkInfos* infos = Kernel::GetInstance()->GetNetworkInfos();
    uint32_t target = iLocalUserID;  // in: the local user; out: the record's target
    if (infos && infos->iCurrentSessionStatus == Kernel::NetworkInfos::kConnectionConnected &&
        MessageBuilder::IsDistantAIMetaMessage(queue, target)) {
        oAIFrame.SetDataSize(0);
        const bool consumed = MessageBuilder::BuildAIMessage_BIN(queue, iLocalUserID, target, &oAIFrame);
        BINConnections* connections = pNetworkManager ? pNetworkManager->GetBINConnections() : nullptr;
        QVBINRequest* request = connections ? connections->GetClientBufferRequest() : nullptr;
        if (request && oAIFrame.GetSize()) request->SendAIMessages(oAIFrame);
        oAIFrame.SetDataSize(0);
        return consumed;
    }
    // Hooks only observe: the false below lets the game deliver the record as well, whether or not
    // a hook was called.
    if (oHooks.GetCount()) DeliverToHooks(queue);
    return false;
}

bool GameManager::GameAIMetaMessageFlush(CommandBuffer* queue, void* data) {
    GameManager* manager = static_cast<GameManager*>(data);
    return manager ? manager->SendAIMetaMessage(queue) : false;
}

void GameManager::GamePlayerPlayerSceneChanged(EngineCore::GamePlayer* player, void* data) {
    GameManager* manager = static_cast<GameManager*>(data);
    // Only the local player's moves are announced; changes made to the players of other users must
    // not be sent out as if they were this user's.
    if (!manager || !player || !player->IsLocal()) return;
    const Kernel::NetworkInfos* infos = Kernel::GetInstance()->GetNetworkInfos();
    if (!infos || infos->iCurrentSessionStatus != Kernel::NetworkInfos::kConnectionConnected) return;
    BINConnections* connections = manager->pNetworkManager ? manager->pNetworkManager->GetBINConnections() : nullptr;
    QVBINRequest* request = connections ? connections->GetClientBufferRequest() : nullptr;
    if (!request) return;
    // The message depends on where the player is now: with no current scene, the change is
    // reported as leaving.
    const bool inScene = manager->pGame && manager->pGame->GetCurrentPlayerScene();
    request->SendSystemMessage(inScene ? MessageBuilder::kSceneChanged : MessageBuilder::kSceneLeft);
}

}  // namespace ClientCore
}  // namespace Tarvex
