/*
 * Keeps the state of one user of a game and manages the lifetime of what that state points to.
 * Object slots change through Hold, which balances the references, while the HUD tree and the AI
 * controller are created in the constructor and let go in the destructor. Changes to the voice
 * list raise a flag that stays set until ClearFlags, so the client can tell when to send the list
 * again. SetupCamera then hands the active camera to the scene.
 */
#include "EngineCore/HighLevel/Game/GamePlayer.h"

#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/KernelHUDTree.h"
#include "EngineCore/Kernel/KernelSoundDevice.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"

namespace Tarvex {
namespace EngineCore {

GamePlayer::GamePlayer() : sEnvironmentName("Default") {
    pAIController = TVX_NEW(AIController, kMemTagDefault);
    if (pAIController)
        pAIController->SetUser(this);
    else
        Log::Error(Log::kGame, "GamePlayer : could not create the AI controller");
    CreateHUDTree();
}

GamePlayer::~GamePlayer() {
    DestroyHUDTree();
    // Holding null releases what the slot had and leaves it null.
    Hold(pActiveCamera, nullptr);
    Hold(pMainCamera, nullptr);
    Hold(pMainObject, nullptr);
    Hold(pSoundSource, nullptr);
    aDiffusionList.RemoveAll(true);
    TVX_DELETE(pAIController);
    pAIController = nullptr;
    oEnvironment.RemoveAll(true);
}

void GamePlayer::Hold(Object*& slot, Object* object) {
    if (object == slot) return;
    // The new object gains its reference before the old one loses its own, and the slot is already
    // updated when Release runs, so code reached from that Release never finds the outgoing object
    // in the slot.
    if (object) object->AddRef();
    Object* previous = slot;
    slot = object;
    if (previous) previous->Release();
}

void GamePlayer::SetMainObject(Object* object) {
    if (object == pMainObject) return;
    Hold(pMainObject, object);
    if (object) object->SetFlags(object->GetFlags() | Object::kFlagTemporary);
}

void GamePlayer::SetMainCamera(Object* object) {
    if (object == pMainCamera) return;
    // Passing an object that is not a camera therefore clears the current main camera instead of
    // keeping it.
    if (object && !object->HasType(Object::kTypeCamera)) object = nullptr;
    Hold(pMainCamera, object);
    if (object) object->SetFlags(object->GetFlags() | Object::kFlagTemporary);
}

void GamePlayer::SetActiveCamera(Object* object) {
    if (object == pActiveCamera) return;
    if (object && !object->HasType(Object::kTypeCamera)) object = nullptr;
    Hold(pActiveCamera, object);
    // Only the active bit is added; the camera's other runtime state bits are kept.
    if (object) object->SetRuntimeState(object->GetRuntimeState() | Object::kStateActive);
}

void GamePlayer::SetSoundSourceObject(Object* object) { Hold(pSoundSource, object); }

bool GamePlayer::CreateHUDTree() {
    if (!pHUDTree) {
        // The creator is looked up at each call, so a player made before one was registered can
        // still get its tree later.
        Kernel::HUDTreeCreator create = Kernel::GetInstance()->GetHUDTreeCreator();
        if (create) pHUDTree = create();
    }
    return pHUDTree != nullptr;
}

void GamePlayer::DestroyHUDTree() {
    // The player gives up its own reference; the pointer is cleared so that CreateHUDTree can make
    // a new tree.
    if (pHUDTree) pHUDTree->Release();
    pHUDTree = nullptr;
}

AIVariable* GamePlayer::AddEnvironmentVariable(const String& name) {
    // An existing variable is returned with its value intact, so adding a name twice does not
    // reset it.
    if (AIVariable* held = oEnvironment.GetValue(name.GetBuffer())) return held;
    if (!oEnvironment.AddEmpty(name)) return nullptr;
    return oEnvironment.GetValue(name.GetBuffer());
}

AIVariable* GamePlayer::SetEnvironmentVariable(const String& name, const AIVariable& value) {
    AIVariable* held = AddEnvironmentVariable(name);
    if (held) *held = value;
    return held;
}

void GamePlayer::RemoveEnvironmentVariable(const String& name) {
    uint32_t index;
    // The index is read only when the search succeeds, as it is not initialised here.
    if (oEnvironment.SearchIndex(name.GetBuffer(), index)) oEnvironment.RemoveAt(index);
}

void GamePlayer::RemoveEnvironmentVariableAt(uint32_t index) {
    if (index < oEnvironment.GetCount()) oEnvironment.RemoveAt(index);
}

void GamePlayer::RemoveAllEnvironmentVariables() { oEnvironment.RemoveAll(false); }

void GamePlayer::SetSoundSourceReferenceDistance(float distance) {
    // Written as a test for greater than zero because every comparison with NaN is false: -2 and
    // NaN both give 0, while 1.5 is kept.
    fSoundSourceReferenceDistance = distance > 0.0f ? distance : 0.0f;
}

void GamePlayer::SetSoundSourceRolloffFactor(float factor) {
    fSoundSourceRolloffFactor = factor > 0.0f ? factor : 0.0f;
}

bool GamePlayer::AddUserToSoundDiffusionList(uint32_t userID) {
    // A user already listed counts as success but does not raise the changed flag, since there is
    // nothing new to send.
    if (IsUserInSoundDiffusionList(userID)) return true;
    if (aDiffusionList.Add(userID) == aDiffusionList.kInvalidIndex) return false;
    iFlags |= kFlagDiffusionListChanged;
    return true;
}

void GamePlayer::RemoveUserFromSoundDiffusionList(uint32_t userID) {
    for (uint32_t i = 0; i < aDiffusionList.GetCount(); ++i) {
        if (aDiffusionList[i] != userID) continue;
        aDiffusionList.RemoveAt(i);
        iFlags |= kFlagDiffusionListChanged;
        // Stopping at the first match is enough, because AddUserToSoundDiffusionList keeps
        // identifiers unique.
        return;
    }
}

void GamePlayer::EmptySoundDiffusionList() {
    // Emptying an empty list is not a change, so the flag stays as it is.
    if (aDiffusionList.IsEmpty()) return;
    aDiffusionList.RemoveAll(true);
    iFlags |= kFlagDiffusionListChanged;
}

bool GamePlayer::IsUserInSoundDiffusionList(uint32_t userID) const {
    for (uint32_t id : aDiffusionList)
        if (id == userID) return true;
    return false;
}

bool GamePlayer::FlushSoundDiffusionCaptureStream(Buffer& out, uint8_t& channels, uint16_t& frequency) {
    KernelSoundDevice* sound = Kernel::GetInstance()->GetSoundDevice();
    if (!sound || !sound->IsRecordingForStream()) return false;
    bool appended = false;
    // The lock spans both the copy and the clear; otherwise bytes recorded between the two would
    // be erased without having been copied.
    sound->LockRecordingBuffer();
    const Buffer* recorded = sound->GetRecordingBuffer();
    if (recorded && recorded->GetSize() > 0) {
        appended = out.AddData(recorded->GetSize(), recorded->GetData());
        if (appended) {
            const uint32_t c = sound->GetAudioCaptureChannels();
            const uint32_t f = sound->GetAudioCaptureFrequency();
            // Values too large for the narrower outputs are capped rather than wrapped: 48000 Hz
            // passes unchanged, while 96000 becomes 65535.
            channels = uint8_t(c > 0xFFu ? 0xFFu : c);
            frequency = uint16_t(f > 0xFFFFu ? 0xFFFFu : f);
        } else {
            Log::Warning(Log::kGame, "GamePlayer : captured voice dropped (out of memory)");
        }
    }
    // Cleared even when the append failed, so the buffer does not keep growing with sound that was
    // not taken.
    sound->ClearRecordingBuffer();
    sound->UnlockRecordingBuffer();
    return appended;
}

void GamePlayer::SetupCamera() {
    if (!IsLocal() || !pGame) return;
    Scene* scene = pGame->GetCurrentPlayerScene();
    // The player's scene identifier must match the game's current scene, so a player recorded in
    // another scene does not change this one's camera.
    if (!scene || scene->GetSceneID() != iCurrentSceneID) return;
    // Without an active camera the scene keeps the one it has.
    if (pActiveCamera) scene->SetActiveCamera(pActiveCamera);
}

}  // namespace EngineCore
}  // namespace Tarvex
