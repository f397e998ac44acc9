/*
 * Builds and tears down a scene node, which is a transform plus optional attribute blocks and
 * controllers, and passes each event on to the parts present. The type mask, the flag bits and the
 * pointers describe the same parts, so the create and destroy methods change them together and
 * then tell the scene, if there is one. Scene, parent and model changes follow one pattern: swap
 * the link, adjust reference counts, then notify the blocks. Copies first make the set of parts
 * match the source and then copy their contents. Dropping a scene or parent link can release the
 * last reference, so that release comes last.
 */
#include "EngineCore/HighLevel/Object/Object.h"

#include <cassert>
#include <new>

#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/Animation/AnimController.h"
#include "EngineCore/HighLevel/Dynamics/DYNController.h"
#include "EngineCore/HighLevel/Scene/NAVController.h"
#include "EngineCore/HighLevel/Sound/SoundController.h"
#include "EngineCore/HighLevel/AI/AIObjectTokens.h"
#include "EngineCore/HighLevel/Model/ObjectModel.h"
#include "EngineCore/HighLevel/Model/ObjectModelFactory.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectColliderAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectEditionHook.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Object/ObjectGroupAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectLightAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectOccluderAttributes.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/ExactTypeCast.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/RecordPool.h"

namespace Tarvex {
namespace EngineCore {

namespace {

// Objects' AI controllers are cut from a pool of line-aligned records in
// creation order: the frame's walk reads each one's line in memory order.
// Made once, never destroyed: controllers may be freed at exit.
RecordPool& ControllerRecords() {
    // The records have exactly the size of AIController, so a larger derived controller would not
    // fit in one.
    static RecordPool* const pool = new RecordPool(sizeof(AIController));
    return *pool;
}

// Slot numbers are bit positions in the type mask: 1 << 3 is 0x008, kTypeSfx, and 1 << 4 is 0x010,
// kTypeShape. Reordering the type bits means changing these too.
constexpr uint32_t kSfxIndex = 3;
constexpr uint32_t kShapeIndex = 4;

}  // namespace

// ---------------------------------------------------------------------------
// Life

// Object mixes public and private members, so offsetof is only conditionally
// supported on it; GCC and Clang lay its members out in declaration order,
// which the checks in the constructor hold the walks' lines to.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
Object::Object() {
    // The view tests' fields and the shape block pointer on the first line;
    // the block pointers, parent and model link on one; seven lines in all.
    static_assert(offsetof(Object, pShapeBlock) + sizeof(pShapeBlock) <= 64 &&
                      offsetof(Object, oBoundingSphere) + sizeof(oBoundingSphere) <= 64,
                  "the first line lost the view tests' fields");
    // With 8-byte pointers, slots 4 to 9 take 48 bytes and the parent and model links 16, which
    // fills a 64-byte line exactly. The shape slot must therefore start a line, and a pointer
    // added between it and pModel breaks this check.
    static_assert(offsetof(Object, apBlocks[kShapeIndex]) / 64 == offsetof(Object, pModel) / 64 &&
                      offsetof(Object, pParent) / 64 == offsetof(Object, pModel) / 64,
                  "the filters' links left the block pointers' line");
    static_assert(sizeof(Object) <= 7 * 64, "an object takes one more line");
    // Outside editor mode pEditionData stays null here, so the rest of the class has to test it
    // before use.
    if (Kernel::GetInstance()->GetMode() == Kernel::kModeEditor) CreateEditionData();
}
#pragma GCC diagnostic pop

// Takes the parts down while the members they may call back into are still valid, and resets the
// links at the end.
Object::~Object() {
    // First: a queued AI argument naming this object must never reach the next
    // object built at this address.
    AIObjectTokens::ForgetObject(this);
    // This notifies the blocks through OnModelChanged, so it has to run while they still exist.
    if (pModel) SetModel(nullptr);
    // The mask covers every block, and DestroyAttributes skips the slots whose type bit is clear.
    if (iType) DestroyAttributes(kTypeAll);
    if (pEditionData) DestroyEditionData();
    if (pAIController) DestroyAIController();
    if (pAnimController) DestroyAnimController();
    if (pSoundController) DestroySoundController();
    if (pNavController) DestroyNAVController();
    // Setting null deletes the controller held, since the object owns it.
    if (pDynController) SetDynamicsController(nullptr);
    // A destroyed object answers later calls (a shut-down's stray releases) as
    // an unlinked object without references.
    iRefCount = 0;
    // The links are only cleared here, without giving any reference back.
    pParent = nullptr;
    pScene = nullptr;
    pModel = nullptr;
}

void Object::Release() {
    // The zero test comes first because the count is unsigned: decrementing 0 would wrap to
    // 4294967295. A count of 2 drops to 1 and returns, while 1 drops to 0 and goes on to the
    // factory.
    if (iRefCount == 0 || --iRefCount != 0) return;
    // RemoveObject may destroy this object, so nothing may touch a member after it. Without a
    // factory the object stays as it is, with a count of 0.
    if (ObjectFactory* factory = GetFactory()) factory->RemoveObject(this);
}

ObjectFactory* Object::GetFactory() { return ObjectFactory::GetKernelFactory(); }

const char* Object::GetName() const {
    return pEditionData ? ObjectEditionHook::Get()->GetName(*pEditionData).GetBuffer() : "";
}

// ---------------------------------------------------------------------------
// Attribute blocks

ObjectCameraAttributes* Object::GetCameraAttributes() const {
    // The typed getters use the bit position as the slot: the occluder's 0x040 is slot 6 and the
    // collider's 0x080 is slot 7. An empty slot gives null.
    return ExactTypeCast<ObjectCameraAttributes>(apBlocks[0]);
}
ObjectGroupAttributes* Object::GetGroupAttributes() const { return ExactTypeCast<ObjectGroupAttributes>(apBlocks[1]); }
ObjectLightAttributes* Object::GetLightAttributes() const { return ExactTypeCast<ObjectLightAttributes>(apBlocks[2]); }
ObjectOccluderAttributes* Object::GetOccluderAttributes() const {
    return ExactTypeCast<ObjectOccluderAttributes>(apBlocks[6]);
}
ObjectColliderAttributes* Object::GetColliderAttributes() const {
    return ExactTypeCast<ObjectColliderAttributes>(apBlocks[7]);
}

// Fills one slot and keeps the type bit and the shape shortcut in step with it. Callers check
// first that the type bit is clear, because a block already in the slot would be overwritten
// without being freed. The scene is not told here; callers do that once after their whole batch.
bool Object::CreateBlockAt(uint32_t index) {
    ObjectAttributes* block = ObjectAttributes::Construct(index);
    // Nothing has been changed yet at this point, so a failure leaves both the slot and its bit
    // clear.
    if (!block) return false;
    block->SetOwner(this);
    apBlocks[index] = block;
    if (index == kShapeIndex) pShapeBlock = block;
    iType |= 1u << index;
    return true;
}

// The caller refreshes the scene afterwards, as with CreateBlockAt.
void Object::DestroyBlockAt(uint32_t index) {
    // Unlinked before it goes: a group's members may call back while detached.
    ObjectAttributes* block = apBlocks[index];
    apBlocks[index] = nullptr;
    // The shape block is reachable through two pointers, and both must be cleared before the
    // delete or GetShapeBlock would return freed memory.
    if (index == kShapeIndex) pShapeBlock = nullptr;
    iType &= ~(1u << index);
    delete block;
}

// Blocks already present are left untouched. With a type of 0x010 and a mask of 0x012, only slot
// 1, the group block, is made.
void Object::CreateAttributes(uint32_t mask) {
    for (uint32_t i = 0; i < kBlockCount; ++i) {
        const uint32_t bit = 1u << i;
        if ((mask & bit) && !(iType & bit)) CreateBlockAt(i);
    }
    // One refresh after the loop covers all the new blocks, so the scene does not see the
    // half-built set.
    if (pScene) RefreshSceneCache();
}

// Bits for absent blocks are ignored, so a mask may name more than the object has: mask 0x014 on
// type 0x012 destroys slot 4 alone.
void Object::DestroyAttributes(uint32_t mask) {
    for (uint32_t i = 0; i < kBlockCount; ++i)
        if (mask & iType & (1u << i)) DestroyBlockAt(i);
    if (pScene) RefreshSceneCache();
}

// Going through DestroyAttributes clears the stale bit and refreshes the scene as well; deleting
// the null block it finds has no effect.
void Object::CheckIntegrity(bool) {
    for (uint32_t i = 0; i < kBlockCount; ++i)
        if ((iType & (1u << i)) && !apBlocks[i]) DestroyAttributes(1u << i);
}

// Works in two passes: the first makes the set of blocks match, the second copies contents. With
// own type 0x014 and source type 0x012, slot 2 is destroyed, slot 1 is made, and slots 1 and 4 are
// then copied. A failure makes the answer false but does not stop the remaining slots.
bool Object::CopyAttributes(const Object* source) {
    if (!source || source == this) return true;
    bool ok = true;
    for (uint32_t i = 0; i < kBlockCount; ++i) {
        const uint32_t bit = 1u << i;
        if ((iType & bit) && !(source->iType & bit))
            DestroyBlockAt(i);
        else if (!(iType & bit) && (source->iType & bit))
            ok &= CreateBlockAt(i);
    }
    // The scene learns of the new set before the contents are copied, so anything the block copies
    // report meets up-to-date tables.
    if (pScene) RefreshSceneCache();
    for (uint32_t i = 0; i < kBlockCount; ++i)
        if (apBlocks[i] && source->apBlocks[i]) ok &= apBlocks[i]->Copy(source);
    return ok;
}

// ---------------------------------------------------------------------------
// Controllers

bool Object::CreateAIController() {
    // Creating twice is harmless: the existing controller and its state are kept.
    if (pAIController) return true;
    // The memory comes from the pool and the controller is built in place, so it has to go back
    // through Give and must not be passed to delete.
    void* record = ControllerRecords().Take();
    pAIController = record ? new (record) AIController() : nullptr;
    if (!pAIController) {
        iFlags &= ~uint32_t(kFlagHasAIController);
        return false;
    }
    // The owner is set before the flag and the scene refresh, so the scene does not find a
    // controller without its object.
    pAIController->SetObject(this);
    // The scene's packed entry keeps the controller's sole instance.
    pAIController->SetListListener([](Object* owner) { owner->ReportToScene(); });
    iFlags |= kFlagHasAIController;
    if (pScene) RefreshSceneCache();
    return true;
}

// The pointer and the flag are cleared first, so code that runs during the destructor sees an
// object without an AI controller.
void Object::DestroyAIController() {
    AIController* controller = pAIController;
    pAIController = nullptr;
    iFlags &= ~uint32_t(kFlagHasAIController);
    if (controller) {
        // Placement new pairs with an explicit destructor call; Give then returns only the raw
        // record to the pool.
        controller->~AIController();
        ControllerRecords().Give(controller);
    }
    if (pScene) RefreshSceneCache();
}

bool Object::CreateAnimController() {
    if (pAnimController) return true;
    pAnimController = TVX_NEW(AnimController, kMemTagAnimations);
    if (!pAnimController) {
        iFlags &= ~uint32_t(kFlagHasAnimController);
        return false;
    }
    pAnimController->SetOwner(this);
    iFlags |= kFlagHasAnimController;
    if (pScene) RefreshSceneCache();
    return true;
}

// Unlinks before deleting, and refreshes the scene last, when both the pointer and the flag
// already say there is none.
void Object::DestroyAnimController() {
    AnimController* controller = pAnimController;
    pAnimController = nullptr;
    iFlags &= ~uint32_t(kFlagHasAnimController);
    TVX_DELETE(controller);
    if (pScene) RefreshSceneCache();
}

bool Object::CreateSoundController() {
    if (pSoundController) return true;
    pSoundController = TVX_NEW(SoundController, kMemTagSounds);
    if (!pSoundController) {
        iFlags &= ~uint32_t(kFlagHasSoundController);
        return false;
    }
    pSoundController->SetObject(this);
    iFlags |= kFlagHasSoundController;
    // Gaining or losing a sound controller is only reported; the other controllers go through
    // RefreshSceneCache, which also updates the scene's fast-access cache.
    ReportToScene();
    return true;
}

void Object::DestroySoundController() {
    SoundController* controller = pSoundController;
    pSoundController = nullptr;
    iFlags &= ~uint32_t(kFlagHasSoundController);
    // The scene is told while the old controller is still alive but no longer linked, so it can
    // drop what it keeps before the memory goes.
    ReportToScene();
    TVX_DELETE(controller);
}

bool Object::CreateNAVController() {
    if (pNavController) return true;
    // This controller receives its object through the constructor, so no owner call follows.
    pNavController = TVX_NEW(NAVController, kMemTagDefault, this);
    if (!pNavController) {
        iFlags &= ~uint32_t(kFlagHasNavController);
        return false;
    }
    iFlags |= kFlagHasNavController;
    if (pScene) RefreshSceneCache();
    return true;
}

void Object::DestroyNAVController() {
    NAVController* controller = pNavController;
    pNavController = nullptr;
    iFlags &= ~uint32_t(kFlagHasNavController);
    if (controller) {
        controller->Reinit();  // its nodes lose their occupied bits
        TVX_DELETE(controller);
    }
    if (pScene) RefreshSceneCache();
}

// Takes ownership of the pointer passed in, which must therefore come from new.
void Object::SetDynamicsController(DYNControllerBase* controller) {
    // Without this test, setting the current controller again would delete the one just installed.
    if (controller == pDynController) return;
    DYNControllerBase* old = pDynController;
    pDynController = controller;
    if (controller) {
        iFlags |= kFlagHasDynController;
    } else {
        iFlags &= ~uint32_t(kFlagHasDynController);
    }
    // The new controller and flag are in place before the old one goes, so callbacks from its
    // destructor see the final state. Deleting null does nothing.
    delete old;
    if (pScene) RefreshSceneCache();
}

bool Object::CreateDYNController() {
    if (pDynController) return true;
    DYNController* controller = new DYNController(this);
    if (!controller) return false;
    SetDynamicsController(controller);
    return true;
}

DYNController* Object::GetDYNController() const { return ExactTypeCast<DYNController>(pDynController); }

// For each kind, a controller the source has is created here if missing and then copied, and one
// it lacks is destroyed. A null source, or the object itself, changes nothing and answers true.
bool Object::CopyControllers(const Object* source) {
    // The sound controller takes the source's bank alone.
    if (source && source != this) {
        if (source->pSoundController) {
            if (CreateSoundController()) pSoundController->SetSoundBank(source->pSoundController->GetSoundBank());
        } else if (pSoundController) {
            DestroySoundController();
        }
    }
    if (!source || source == this) return true;
    if (source->pAnimController) {
        if (CreateAnimController()) pAnimController->Copy(source->pAnimController);
    } else if (pAnimController) {
        DestroyAnimController();
    }
    if (source->pNavController) {
        if (CreateNAVController()) pNavController->Copy(*source->pNavController);
    } else if (pNavController) {
        DestroyNAVController();
    }
    // A source whose dynamics controller is of another kind than DYNController reads as null here,
    // so this object's own dynamics controller is removed.
    if (const DYNController* dyn = source->GetDYNController()) {
        // CreateDYNController also answers true when a controller of another kind is present, so
        // the typed getter is asked again before copying.
        if (CreateDYNController() && GetDYNController()) GetDYNController()->Copy(dyn);
    } else if (pDynController) {
        DestroyDYNController();
    }
    // The AI controller comes last, and it alone decides the result: a failed creation or copy of
    // another kind does not change the answer.
    if (source->pAIController && !pAIController) {
        if (!CreateAIController()) return false;
    } else if (!source->pAIController && pAIController) {
        DestroyAIController();
    }
    return !source->pAIController || pAIController->Copy(source->pAIController);
}

// ---------------------------------------------------------------------------
// Edition data

bool Object::CreateEditionData() {
    if (pEditionData) return true;
    const ObjectEditionHook* hook = ObjectEditionHook::Get();
    // Without a registered hook the data stays null and the method answers false.
    pEditionData = hook ? hook->Create() : nullptr;
    return pEditionData != nullptr;
}

void Object::DestroyEditionData() {
    ObjectEditionData* data = pEditionData;
    pEditionData = nullptr;
    if (data) ObjectEditionHook::Get()->Destroy(data);
}

// Having nothing to copy, because either side lacks edition data, counts as success.
bool Object::CopyEditionData(const Object* source) {
    if (!source || !pEditionData || !source->pEditionData || source == this) return true;
    return ObjectEditionHook::Get()->Copy(*pEditionData, *source->pEditionData);
}

// ---------------------------------------------------------------------------
// Hierarchy, scene and model

void Object::SetParent(Object* parent, bool keepGlobalTransform) {
    // Setting the same parent again must change nothing, or the object would gain a second
    // reference for one link.
    if (parent == pParent) return;
    assert((!pParent || !parent) && "clear the old parent before giving a new one");
    pParent = parent;
    if (parent) {
        // The reference is taken before any notification, so the object outlives whatever those
        // calls release.
        AddRef();  // the parent's group holds it
        iFlags |= kFlagHasParent;
        ReportToScene();
        // Links the two transforms directly, so the parent object's transform has to stay at its
        // address while this link stands.
        oTransform.SetParent(&parent->oTransform, keepGlobalTransform);
        OnParentChanged();
    } else {
        iFlags &= ~uint32_t(kFlagHasParent);
        ReportToScene();
        oTransform.SetParent(nullptr, keepGlobalTransform);
        OnParentChanged();
        // Must stay the last statement: it may destroy this object, and the transform and blocks
        // were told of the change while it was still alive.
        Release();
    }
}

// The walk starts at the parent of the other object, so an object is not its own ancestor, and
// null answers false.
bool Object::IsAncestorOf(const Object* other) const {
    for (const Object* o = other ? other->pParent : nullptr; o; o = o->pParent)
        if (o == this) return true;
    return false;
}

// For changes in which blocks or controllers exist; plain value changes need only ReportToScene.
void Object::RefreshSceneCache() {
    if (!pScene) return;
    pScene->UpdateFastAccessCacheForObject(this);
    pScene->OnObjectChanged(this);
}

void Object::ReportToScene() {
    if (pScene) pScene->OnObjectChanged(this);
}

void Object::SetScene(Scene* scene) {
    if (scene == pScene) return;
    // The order matters: notify with the old link, swap, take the reference, then notify with the
    // new link.
    OnSceneWillChange();  // the blocks still see the old scene
    pScene = scene;
    if (scene) AddRef();
    OnSceneChanged();
    // Releasing last keeps the object alive through OnSceneChanged; callers without a reference of
    // their own must not use the object afterwards.
    if (!scene) Release();
}

// A model's default object holds no counted reference on that model, so both the taking and the
// dropping are skipped for it.
void Object::SetModel(ObjectModel* model) {
    if (model == pModel) return;
    ObjectModel* old = pModel;
    pModel = model;
    // The new model is referenced before the old one is released, so a model kept alive only
    // through the old one survives the swap.
    if (model && model->GetDefaultObject() != this) model->AddRef();
    if (old && old->GetDefaultObject() != this) old->Release();
    oTransform.SetDirty();
    OnModelChanged();
}

bool Object::CreateModel() {
    if (pModel) {
        Log::WarningF(Log::kNone, "Trying to create a model for object '%s' that have already a model", GetName());
        return true;
    }
    ObjectModelFactory* factory = ObjectModelFactory::GetKernelFactory();
    ObjectModel* model = factory ? factory->CreateObjectModel(iType) : nullptr;
    if (!model) return false;
    // Assigned directly rather than through SetModel, which could add a second reference to the
    // one the factory already gave.
    pModel = model;  // the new model's first reference is this object's
    oTransform.SetDirty();
    OnModelChanged();
    // The model link stays set even when this answers false.
    return model->UpdateDefaultObject(this);
}

// The placement, fade timer and opacity stay this object's own; only settings and parts come from
// the default object. False means there is no model or no default object, and the results of the
// individual copies are not passed on.
bool Object::UpdateFromModel() {
    const Object* d = pModel ? pModel->GetDefaultObject() : nullptr;
    if (!d) return false;
    if (d == this) return true;
    CopyStatusFlags(d);
    fActivationDistance = d->fActivationDistance;
    fClippingInDistance = d->fClippingInDistance;
    fClippingOutDistance = d->fClippingOutDistance;
    fClippingFadeTime = d->fClippingFadeTime;
    CopyAttributes(d);
    CopyControllers(d);
    // Forced, because the copied blocks may change the bounds although the transform itself did
    // not move.
    Update(true);
    return true;
}

// ---------------------------------------------------------------------------
// Events and frames: blocks in type-bit order, then controllers.

namespace {
// The first block index from `from` on whose type bit is set; kBlockCount when
// none is. A block exists only under its type bit (CreateBlockAt and
// DestroyBlockAt set and clear both), so the walks below visit those indices
// alone instead of reading every slot.
inline uint32_t NextTypedBlock(uint32_t type, uint32_t from) {
    // Ten ones, 0x3FF, so higher bits in the type cannot lead past the last slot.
    constexpr uint32_t kBlocks = (1u << Object::kBlockCount) - 1;
    // For type 0x012, starting at 0 gives slot 1, starting at 2 leaves 0x010 and gives slot 4, and
    // starting at 5 leaves 0 and ends the walk. The range test also keeps the shift below the
    // word's width.
    const uint32_t rest = from < Object::kBlockCount ? type & kBlocks & (~0u << from) : 0u;
    // The zero case is split off because __builtin_ctz is undefined for 0.
    return rest ? uint32_t(__builtin_ctz(rest)) : Object::kBlockCount;
}
}  // namespace

// The type is read again at each step: a call may add or drop a later block.
#define TVX_FOR_EACH_BLOCK(call)                                                                     \
    for (uint32_t i_ = NextTypedBlock(iType, 0); i_ < kBlockCount; i_ = NextTypedBlock(iType, i_ + 1)) \
        if (ObjectAttributes* b_ = apBlocks[i_]) b_->call

void Object::OnModelChanged() { TVX_FOR_EACH_BLOCK(OnObjectModelChanged()); }

// Runs while pScene still names the old scene, so the parts can detach from it.
void Object::OnSceneWillChange() {
    TVX_FOR_EACH_BLOCK(OnObjectSceneWillChange());
    // The walker stands, and the nodes of the old scene's mesh are freed.
    if (pNavController) pNavController->Reinit();
    // The body leaves the old scene's world before the world can go.
    if (pDynController) pDynController->OnObjectSceneWillChange();
}

// Navigation and dynamics are absent here because OnSceneWillChange already dealt with them.
void Object::OnSceneChanged() {
    TVX_FOR_EACH_BLOCK(OnObjectSceneChanged());
    if (pAIController) pAIController->Reinit();
    if (pAnimController) pAnimController->Reinit();
    if (pSoundController) pSoundController->Reinit();
}

void Object::OnParentChanged() {
    oTransform.SetDirty();
    // The placement under the new parent is computed first, then the bounds that depend on it, and
    // only then are the blocks told.
    oTransform.Update();
    UpdateBoundingBox();
    TVX_FOR_EACH_BLOCK(OnObjectParentChanged());
}

void Object::OnUpdate() {
    TVX_FOR_EACH_BLOCK(OnObjectUpdate());
    if (pSoundController) pSoundController->OnObjectUpdate();
}

void Object::OnActivate() {
    if (pAIController) pAIController->OnObjectActivate();
}

void Object::OnDeactivate() {
    if (pAIController) pAIController->OnObjectDeactivate();
}

// Controllers restart before the blocks, so the blocks react to controllers already reset.
void Object::Reinit() {
    if (pNavController) pNavController->Reinit();
    if (pAIController) pAIController->Reinit();
    if (pSoundController) pSoundController->Reinit();
    if (DYNController* dyn = GetDYNController()) dyn->Reinit();
    if (pAnimController) pAnimController->Reinit();
    TVX_FOR_EACH_BLOCK(OnObjectReinit());
}

#undef TVX_FOR_EACH_BLOCK

// Navigation runs first, then animation, AI, sound and sfx. RunOneFrameOnlyAI and RunAfterAI
// repeat the tail of this order and must follow any change to it.
void Object::RunOneFrame(float frameTime, Object* camera) {
    if (pNavController) pNavController->RunOneFrame(frameTime);
    // The pose first: scripts see this frame's animated placement.
    if (pAnimController) pAnimController->RunOneFrame(frameTime, camera, false);
    if (pAIController) pAIController->RunOneFrame(frameTime);
    if (pSoundController) pSoundController->RunOneFrame(frameTime);
    if (ObjectAttributes* sfx = apBlocks[kSfxIndex]) sfx->OnObjectRunOneFrame(frameTime);
}

void Object::RunOneFrameOnlyAI(float frameTime) {
    // Flags 0x041 with type 0x010 qualify; adding the sound flag 0x400 or the type bit 0x008 would
    // not.
    assert(RunsOnlyAI(iFlags, iType));
    // A navigation or animation controller that a script adds during this call waits for the next
    // frame, just as in RunOneFrame, where their turn has already passed.
    if (pAIController) pAIController->RunOneFrame(frameTime);
    // What RunOneFrame runs after the AI, in case its scripts added it: asked
    // of the first line rather than of the pointers'.
    if (RunsAfterAI(iFlags, iType)) RunAfterAI(frameTime);
}

void Object::RunAfterAI(float frameTime) {
    if (pSoundController) pSoundController->RunOneFrame(frameTime);
    if (ObjectAttributes* sfx = apBlocks[kSfxIndex]) sfx->OnObjectRunOneFrame(frameTime);
}

// ---------------------------------------------------------------------------
// Copies

void Object::CopyStatusFlags(const Object* source) {
    if (!source) return;
    // The status mask is 0x781F, so parent and controller bits remain this object's own. Own flags
    // 0x0061 and source flags 0x0402 give 0x0060 | 0x0002 = 0x0062.
    iFlags = (iFlags & ~uint32_t(kStatusFlags)) | (source->iFlags & kStatusFlags);
    ReportToScene();
}

// Settings and placement are written first and reported together through CopyStatusFlags, before
// controllers and blocks are copied.
bool Object::Copy(const Object* source, bool withModel) {
    if (!source || source == this) return true;
    // The model is swapped before anything else, so the blocks are told of it before the source's
    // contents replace theirs.
    if (withModel) SetModel(source->pModel);
    iRuntimeState = source->iRuntimeState;
    fActivationDistance = source->fActivationDistance;
    fClippingInDistance = source->fClippingInDistance;
    fClippingOutDistance = source->fClippingOutDistance;
    fClippingFadeTime = source->fClippingFadeTime;
    fClippingFadeTimer = source->fClippingFadeTimer;
    fClippingOpacity = source->fClippingOpacity;
    // The placement, never the link to the source's parent transform: that one
    // dies with the source's parent, and this object keeps its own parent.
    Transform* ownParent = oTransform.GetParent();
    // The assignment brings the source's parent link along, which is why the own link is saved
    // before it and restored after it.
    oTransform = source->oTransform;
    oTransform.SetParent(ownParent, false);
    oTransform.SetDirty();
    oBoundingBox = source->oBoundingBox;
    CopyStatusFlags(source);
    bool ok = CopyControllers(source);
    // The &= operator still evaluates its right side, so the blocks are copied even when a
    // controller failed.
    ok &= CopyAttributes(source);
    // The outcome of this copy does not count in the result.
    if (pEditionData && source->pEditionData) ObjectEditionHook::Get()->Copy(*pEditionData, *source->pEditionData);
    return ok;
}

// ---------------------------------------------------------------------------
// Queries

bool Object::SearchReferencedResources(Resource::Type type, Array<ResourceRef, kMemTagDefault>& list,
                                       bool onlyModified, bool skipModel) const {
    // The |= operator does not stop at the first hit, so every part adds its resources to the
    // list.
    bool found = false;
    // A model's default object skips its own model, which keeps the search from going round
    // between the two.
    if (pModel && !skipModel && pModel->GetDefaultObject() != this)
        found |= pModel->SearchReferencedResources(type, list, onlyModified, false);
    if (pAIController) found |= pAIController->SearchReferencedResources(type, list, onlyModified);
    if (pAnimController) found |= pAnimController->SearchReferencedResources(type, list, onlyModified);
    if (pSoundController) found |= pSoundController->SearchReferencedResources(type, list, onlyModified);
    for (uint32_t i = 0; i < kBlockCount; ++i)
        if (apBlocks[i]) found |= apBlocks[i]->SearchReferencedResources(type, list, onlyModified, skipModel);
    return found;
}

bool Object::SearchReferencedObjectModels(uint32_t type, Array<ObjectModel*, kMemTagDefault>& list) const {
    bool found = false;
    if (pModel && pModel->GetDefaultObject() != this) {
        bool listed = false;
        // A linear scan through the whole list; it keeps each model listed once however many
        // objects share it.
        for (const ObjectModel* m : list) listed |= m == pModel;
        // A listed model was searched when it was added: searching it again
        // could loop through a model whose members are made from itself.
        if (!listed && list.Add(pModel) != list.kInvalidIndex) {
            // True means a model was added here; one that was already listed does not count by
            // itself.
            found = true;
            pModel->SearchReferencedObjectModels(type, list);
        }
    }
    // Blocks are searched even when the object has no model, since they can refer to models of
    // their own.
    for (uint32_t i = 0; i < kBlockCount; ++i)
        if (apBlocks[i]) found |= apBlocks[i]->SearchReferencedObjectModels(type, list);
    return found;
}

}  // namespace EngineCore
}  // namespace Tarvex
