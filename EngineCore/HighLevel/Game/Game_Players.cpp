// Game: players (creation, destruction, the default player's re-key), the
// users' session and scene announcements to the default player's AI, the
// default player's current scene and the preloading of the next one.
#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/AI/AIInstance.h"
#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/AI/MessageManager.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/LowLevel/Core/Log.h"

namespace Tarvex {
namespace EngineCore {

namespace {

// Players live in a table keyed by identifier, and creating or destroying one also queues its
// identifier for a session event that a later frame sends to the default player's AI. Scene events
// work by comparison instead: the current scene's own player list is matched against the players'
// scene identifiers, and each difference is applied and announced. Switching the current scene
// rebuilds that list silently, so only later arrivals and departures are announced. The default
// player carries the main object and camera from scene to scene.
const char kOnUserEnterSession[] = "onUserEnterSession";
const char kOnUserLeaveSession[] = "onUserLeaveSession";
const char kOnUserEnterScene[] = "onUserEnterScene";
const char kOnUserLeaveScene[] = "onUserLeaveScene";

// An engine event reaches an instance only when it is enabled and its model
// has a handler of that name with a body that is not one of the game's own
// (custom) events.
bool HandlesEngineEvent(const AIInstance* instance, const char* event) {
    // A null instance or one without a model gives false, so callers that pass this test may use
    // the instance's model without checking it again.
    const AIModel* model = instance ? instance->GetModel() : nullptr;
    if (!model || !instance->IsEnabled()) return false;
    uint32_t index;
    if (!model->GetHandlers().SearchIndex(String(event), index)) return false;
    const AIHandler& handler = model->GetHandlers().GetValueAt(index);
    return !handler.IsCustom() && !handler.IsEmpty();
}

}  // namespace

// ---------------------------------------------------------------------------
// Creation and destruction

GamePlayer* Game::CreatePlayer(uint32_t id, uint32_t mainObjectID, uint32_t mainCameraID) {
    // Asking for an identifier in use returns the existing player and changes nothing, not even
    // the queue of new players.
    if (GamePlayer* existing = GetPlayer(id)) return existing;
    // The table entry is reserved before the player exists, so a full table fails with nothing to
    // undo; if creating the player fails, the empty entry is taken out again.
    if (!oPlayers.AddEmpty(id)) return nullptr;
    GamePlayer* player = new GamePlayer();
    if (!player) {
        oPlayers.Remove(id);
        Log::Error(Log::kGame, "Could not create a player (out of memory)");
        return nullptr;
    }
    *oPlayers.GetValue(id) = player;
    player->SetID(id);
    player->SetGame(this);

    // Only the designated default player gets the AI models, main object, main camera and initial
    // environment; other players stay bare.
    if (id == iDesignatedDefaultPlayerID) {
        if (AIController* controller = player->GetAIController())
            for (AIModel* model : aMainAIModels) controller->AddAIInstance(model);
        if (pMainObjectModel) player->SetMainObject(CreateRuntimeObject(pMainObjectModel, mainObjectID));
        if (pMainCameraModel) player->SetMainCamera(CreateRuntimeObject(pMainCameraModel, mainCameraID));
        AffectPlayerInitialEnvironment(player);
    }
    // Queued once at most, for HandleNewConnectedPlayers to announce.
    if (!oNewConnectedPlayers.GetValue(id)) oNewConnectedPlayers.Add(id, id);
    Log::MessageF(Log::kGame, "Created player %d", int(id));
    return player;
}

void Game::DestroyPlayer(uint32_t id) {
    uint32_t index;
    if (!oPlayers.SearchIndex(id, index)) return;
    // A null entry has no objects to destroy and is not announced, but it is still removed from
    // the table below.
    if (GamePlayer* player = oPlayers.GetValueAt(index)) {
        // The objects are runtime objects of this game: destroyed here, not
        // only let go by the player.
        if (Object* object = player->GetMainObject()) DestroyRuntimeObject(object->GetID(), false);
        if (Object* camera = player->GetMainCamera()) DestroyRuntimeObject(camera->GetID(), false);
        player->Release();
        // A player created and destroyed before the next announcement is in both queues; the frame
        // handles the connected queue first, so its enter event comes before its leave event.
        if (!oNewDisconnectedPlayers.GetValue(id)) oNewDisconnectedPlayers.Add(id, id);
        Log::MessageF(Log::kGame, "Destroyed player %d", int(id));
    }
    // Searched again instead of reusing the index, in case the calls above changed the table.
    if (oPlayers.SearchIndex(id, index)) oPlayers.RemoveAt(index);
}

void Game::DestroyAllPlayers() {
    // Done while the default player still exists, since leaving the scene needs it: its main
    // object and camera are taken out of the scene before they are destroyed.
    SetCurrentPlayerScene(nullptr);
    while (oPlayers.GetCount()) DestroyPlayer(oPlayers.GetKeyAt(0));
}

bool Game::SetDefaultPlayerID(uint32_t id) {
    if (id == iDesignatedDefaultPlayerID) return true;
    const uint32_t old = iDesignatedDefaultPlayerID;
    // Set even when no such player exists yet; CreatePlayer compares against it later, and that
    // case returns true below.
    iDesignatedDefaultPlayerID = id;
    uint32_t oldIndex;
    if (!oPlayers.SearchIndex(old, oldIndex)) return true;
    GamePlayer* player = oPlayers.GetValueAt(oldIndex);
    if (!player) return false;
    // Refuses an identifier another player holds. The new key is added before the old one is
    // removed, so a failed add leaves the player reachable: going from 1 to 5, the player is
    // briefly under both keys.
    if (oPlayers.GetValue(id) || !oPlayers.Add(id, player)) return false;
    player->SetID(id);
    // The default identifier in use follows only if it named this player.
    if (iDefaultPlayerID == old) iDefaultPlayerID = id;
    oPlayers.Remove(old);
    Log::MessageF(Log::kGame, "Changed default user ID from %#.8x to %#.8x", old, id);
    return true;
}

// ---------------------------------------------------------------------------
// Announcements

void Game::SendUserEvent(GamePlayer* target, AIInstance* instance, const char* event, uint32_t userID) {
    if (!pMessageManager) return;
    // The arguments are pushed before the send, event name first and then the user's identifier as
    // a float. The instance must have a model, which HandlesEngineEvent has checked for the
    // callers.
    pMessageManager->PushMessageArgument(event);
    pMessageManager->PushMessageArgument(float(userID));
    pMessageManager->SendAIMessage(target, instance->GetModel()->GetLuaName().GetBuffer(),
                                   MessageManager::kAIMessageTypeUserEvent);
}

void Game::AnnouncePlayers(IntegerHashTable<uint32_t, kMemTagDefault>& list, const char* event) {
    if (list.GetCount() == 0) return;
    GamePlayer* player = GetDefaultPlayer();
    // With no default player the list is kept, so the announcements wait for one.
    if (!player) return;
    // Grouped by instance, and by ascending identifier within one instance.
    if (AIController* controller = player->GetAIController()) {
        for (uint32_t i = 0; i < controller->GetAIInstanceCount(); ++i) {
            AIInstance* instance = controller->GetAIInstanceAt(i);
            if (!HandlesEngineEvent(instance, event)) continue;
            // With instances A and B and users 3 and 7, the order is A3, A7, B3, B7. The default
            // player is never announced to itself.
            for (uint32_t k = 0; k < list.GetCount(); ++k)
                if (list.GetKeyAt(k) != iDefaultPlayerID) SendUserEvent(player, instance, event, list.GetKeyAt(k));
        }
    }
    // Emptied even if no instance handled the event, so no user is announced late to an instance
    // added afterwards.
    list.RemoveAll(false);
}

void Game::HandleNewConnectedPlayers() { AnnouncePlayers(oNewConnectedPlayers, kOnUserEnterSession); }

void Game::HandleNewDisconnectedPlayers() { AnnouncePlayers(oNewDisconnectedPlayers, kOnUserLeaveSession); }

void Game::UpdateCurrentPlayerScenePlayerList() {
    GamePlayer* player = GetDefaultPlayer();
    Scene* scene = pCurrentScene;
    if (!player || !scene) return;
    const uint32_t sceneID = player->GetCurrentSceneID();
    AIController* controller = player->GetAIController();
    auto announce = [&](const char* event, uint32_t userID) {
        // Only the message is skipped for the default player or without a controller; the scene's
        // list is updated all the same.
        if (userID == iDefaultPlayerID || !controller) return;
        for (uint32_t i = 0; i < controller->GetAIInstanceCount(); ++i) {
            AIInstance* instance = controller->GetAIInstanceAt(i);
            if (HandlesEngineEvent(instance, event)) SendUserEvent(player, instance, event, userID);
        }
    };
    // First pass: players whose scene identifier matches the default player's but who are not yet
    // in the scene's list. Each is added before the event goes out.
    for (uint32_t i = 0; i < oPlayers.GetCount(); ++i) {
        GamePlayer* other = oPlayers.GetValueAt(i);
        if (!other || other->GetCurrentSceneID() != sceneID) continue;
        const uint32_t id = oPlayers.GetKeyAt(i);
        if (scene->HasPlayer(id)) continue;
        scene->AddPlayer(id);
        announce(kOnUserEnterScene, id);
    }
    // Second pass: entries whose player is gone or has moved to another scene. The index moves on
    // only past entries that stay, because a removal shifts the rest: in 4, 6, 9, removing 6 at
    // index 1 puts 9 there, to be checked next.
    for (uint32_t i = 0; i < scene->GetPlayerCount();) {
        const uint32_t id = scene->GetPlayerAt(i);
        GamePlayer* other = GetPlayer(id);
        if (other && other->GetCurrentSceneID() == sceneID) {
            ++i;
            continue;
        }
        scene->RemovePlayer(id);
        announce(kOnUserLeaveScene, id);
    }
}

void Game::RebuildCurrentPlayerScenePlayerList() {
    GamePlayer* player = GetDefaultPlayer();
    if (!player || !pCurrentScene) return;
    // Starts from an empty list and sends no events. Players found here count as present, so the
    // next update does not announce them as entering.
    pCurrentScene->RemoveAllPlayers();
    for (uint32_t i = 0; i < oPlayers.GetCount(); ++i) {
        GamePlayer* other = oPlayers.GetValueAt(i);
        if (other && other->GetCurrentSceneID() == player->GetCurrentSceneID())
            pCurrentScene->AddPlayer(oPlayers.GetKeyAt(i));
    }
}

// ---------------------------------------------------------------------------
// The default player's scene

void Game::SetCurrentPlayerScene(Scene* scene) {
    // Forgotten even when the scene does not change, so the preloading status then reads -1.
    pPreloadingScene = nullptr;
    if (scene == pCurrentScene) return;
    GamePlayer* player = GetDefaultPlayer();
    // Without a default player the current scene stays as it is.
    if (!player) return;
    // Both may point at objects of the scene being left, so they are cleared before it is let go.
    player->SetActiveCamera(nullptr);
    player->SetSoundSourceObject(nullptr);
    Object* mainObject = player->GetMainObject();
    Object* mainCamera = player->GetMainCamera();
    if (Scene* previous = pCurrentScene) {
        // The main objects are taken out before the scene's objects are deactivated, so they move
        // on without being deactivated along with them.
        if (mainObject && mainObject->GetScene() == previous) previous->RemoveObject(mainObject);
        if (mainCamera && mainCamera->GetScene() == previous) previous->RemoveObject(mainCamera);
        previous->DeactivateAllObjects();
        // Cleared before the release, so nothing that runs during it finds the old scene as the
        // current one.
        pCurrentScene = nullptr;
        previous->Release();
    }
    pCurrentScene = scene;
    if (scene) {
        scene->AddRef();
        // Made active only if the scene accepted it; the other state bits are kept.
        if (mainObject && scene->AddObject(mainObject))
            mainObject->SetRuntimeState(mainObject->GetRuntimeState() | Object::kStateActive);
        if (mainCamera) {
            if (scene->AddObject(mainCamera)) scene->SetActiveCamera(mainCamera);
        } else {
            scene->SetActiveCamera(player->GetActiveCamera());
        }
    }
    // Must come before the rebuild, which picks players by comparing with this identifier. Zero
    // stands for no scene.
    player->SetCurrentSceneID(scene ? scene->GetSceneID() : 0);
    RebuildCurrentPlayerScenePlayerList();
    // Called last, so the callback sees the new scene and its player list complete.
    if (pPlayerSceneChanged) pPlayerSceneChanged(player, pPlayerSceneChangedData);
}

bool Game::StartCurrentPlayerScenePreloading(Scene* scene) {
    // Asking again for the scene already being preloaded does not restart it. The current scene is
    // refused, and a preloading under way is then left alone.
    if (scene == pPreloadingScene) return true;
    if (scene == pCurrentScene) return false;
    if (pPreloadingScene) pPreloadingScene->StopPreloading();
    // No reference is taken, so the scene must outlive its preloading. A null scene only stops the
    // previous preloading and returns false. RunOneFrame advances the work one step per frame.
    pPreloadingScene = scene;
    return scene ? scene->StartPreloading() : false;
}

float Game::GetCurrentPlayerScenePreloadingStatus() const {
    // The value -1 means that nothing is being preloaded.
    return pPreloadingScene ? pPreloadingScene->GetPreloadingStatus() : -1.0f;
}

}  // namespace EngineCore
}  // namespace Tarvex
