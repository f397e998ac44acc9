// Object: the one node type of every scene.
//
// Cameras, groups, lights, meshes, sensors and the rest are all objects that
// differ only in which attribute blocks (type mask bits, ObjectAttributes) and
// controllers (flag bits) they carry. An object holds a Transform, a global
// bounding box and sphere, an identifier, the model it was made from, its
// parent (the owner of the group block that lists it) and its scene.
//
// Promises:
//  - Objects are made and destroyed only by the ObjectFactory (pool or heap);
//    each has its own reference count (not a RefCounter). A parent link and a
//    scene each hold one reference; the last Release hands the object back to
//    the factory, which destroys it.
//  - A type bit is set only while its block exists; a controller flag only
//    while its controller exists. Blocks come from the constructor table of
//    ObjectAttributes, one per type bit.
//  - Events fan out to the blocks in type-bit order (camera first, projector
//    last), then to the controllers in each operation's fixed order; nothing
//    is allocated per frame.
//  - Every destruction first tells AIObjectTokens, so a queued AI argument
//    naming this object then reads "no object", also once a pool slot is reused.
//  - Copy never takes the source's identifier, reference count, parent, scene,
//    has-parent bit nor the link to its parent's transform.
//  - In editor mode (Kernel mode 0) every object carries edition data (its name),
//    the edition level's, reached through ObjectEditionHook.
//  - While in a scene, every change of the bounds, type mask, flags or runtime
//    state is reported to it (the scene keeps packed copies of them).
//
// Members are spread over Object.cpp (life, blocks, controllers, links, copies,
// fan-out) and Object_Bounds.cpp (bounding box, frustum test, distance clipping).
// Main thread only; nothing locks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Box.h"
#include "EngineCore/LowLevel/Core/Frustum.h"
#include "EngineCore/LowLevel/Core/Sphere.h"
#include "EngineCore/LowLevel/Core/Transform.h"
#include "EngineCore/LowLevel/Resource/Resource.h"
#include "EngineCore/LowLevel/Resource/ResourceRef.h"

namespace Tarvex {
namespace EngineCore {

class AIController;
class AnimController;
class DYNController;
class DYNControllerBase;
class File;
class NAVController;
class SoundController;
class ObjectAttributes;
class ObjectCameraAttributes;
class ObjectEditionData;
class ObjectFactory;
class ObjectGroupAttributes;
class ObjectLightAttributes;
class ObjectModel;
class ObjectOccluderAttributes;
class ObjectColliderAttributes;
class ObjectSensorAttributes;
class ObjectSfxAttributes;
class ObjectShapeAttributes;
class ObjectReflectorAttributes;
class ObjectProjectorAttributes;
class Scene;

class Object {
public:
    // Attribute block bits of the type mask, in fan-out order.
    enum Type : uint32_t {
        kTypeNone = 0,
        kTypeCamera = 0x001,
        kTypeGroup = 0x002,
        kTypeLight = 0x004,
        kTypeSfx = 0x008,
        kTypeShape = 0x010,
        kTypeSensor = 0x020,
        kTypeOccluder = 0x040,
        kTypeCollider = 0x080,
        kTypeReflector = 0x100,
        kTypeProjector = 0x200,
        kTypeAll = 0x7FFFFFFF,
    };
    static constexpr uint32_t kBlockCount = 10;

    // Object flags; every bit is saved as it is.
    enum Flag : uint32_t {
        kFlagVisible = 0x0001,
        kFlagDistanceActivation = 0x0002,
        kFlagTemporary = 0x0004,
        kFlagDistanceClipping = 0x0008,
        kFlagNotInModels = 0x0010,
        kFlagHasParent = 0x0020,
        kFlagHasAIController = 0x0040,
        kFlagHasAnimController = 0x0080,
        kFlagHasNavController = 0x0100,
        kFlagHasDynController = 0x0200,
        kFlagHasSoundController = 0x0400,
        kFlagNoOcclusionQuery = 0x0800,
        kFlagNotReflected = 0x1000,
        kFlagNotRefracted = 0x2000,
        kFlagFrustumActivation = 0x4000,
        // What copies and model updates carry over.
        kStatusFlags = 0x1 | 0x2 | 0x4 | 0x8 | 0x10 | 0x800 | 0x1000 | 0x2000 | 0x4000,
    };

    // Runtime state; never saved.
    enum State : uint32_t {
        kStateActive = 0x1,
        kStateQueuedForDestruction = 0x2,
        kStateBoundsOutOfDate = 0x4,
    };

    static constexpr uint32_t kNoSector = 0xFFFFFFFFu;

    // ---- Life (the object factory only) ----
    Object();
    ~Object();
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    // Adds one reference.
    void AddRef() { ++iRefCount; }
    // Drops one reference; the last hands the object to the factory, which
    // destroys it. Nothing on an object whose count is already 0.
    void Release();
    uint32_t GetRefCount() const { return iRefCount; }
    // The kernel's object factory, or null when its slot holds none.
    static ObjectFactory* GetFactory();

    uint32_t GetID() const { return iID; }
    void SetID(uint32_t id) { iID = id; }
    uint32_t GetType() const { return iType; }
    bool HasType(uint32_t bits) const { return (iType & bits) != 0; }
    uint32_t GetFlags() const { return iFlags; }
    void SetFlags(uint32_t flags) {
        iFlags = flags;
        if (pScene) ReportToScene();
    }
    uint32_t GetRuntimeState() const { return iRuntimeState; }
    void SetRuntimeState(uint32_t state) {
        iRuntimeState = state;
        if (pScene) ReportToScene();
    }
    uint32_t GetSectorIndex() const { return iSectorIndex; }
    void SetSectorIndex(uint32_t index) { iSectorIndex = index; }

    // Distance activation and clipping settings (metres, seconds): the public
    // fields at the end of the class.

    Transform& GetTransform() { return oTransform; }
    const Transform& GetTransform() const { return oTransform; }
    const Box& GetBoundingBox() const { return oBoundingBox; }
    const Sphere& GetBoundingSphere() const { return oBoundingSphere; }

    ObjectModel* GetModel() const { return pModel; }
    Object* GetParent() const { return pParent; }
    Scene* GetScene() const { return pScene; }
    // The edition data's name, or the empty text (player mode, or none set).
    const char* GetName() const;

    // ---- Attribute blocks ----
    // Creates the blocks of `mask` that are missing, in bit order; a block that
    // cannot be made leaves its bit clear.
    void CreateAttributes(uint32_t mask);
    // Destroys the blocks of `mask` (kTypeAll: every block) and clears their bits.
    void DestroyAttributes(uint32_t mask);
    // Makes the blocks match the source's, then copies each from it.
    bool CopyAttributes(const Object* source);
    // Clears every type bit whose block is missing.
    void CheckIntegrity(bool unused = false);
    // The block of bit index 0..9 (kTypeCamera is index 0), or null.
    ObjectAttributes* GetAttributesAt(uint32_t index) const { return index < kBlockCount ? apBlocks[index] : nullptr; }
    // GetAttributesAt(4), the shape block, from the first line (the one the
    // frustum test reads): what a walk over shapes reads of every object.
    ObjectAttributes* GetShapeBlock() const { return pShapeBlock; }
    ObjectCameraAttributes* GetCameraAttributes() const;
    ObjectGroupAttributes* GetGroupAttributes() const;
    ObjectLightAttributes* GetLightAttributes() const;
    ObjectOccluderAttributes* GetOccluderAttributes() const;
    ObjectColliderAttributes* GetColliderAttributes() const;
    ObjectSfxAttributes* GetSfxAttributes() const;
    ObjectShapeAttributes* GetShapeAttributes() const;
    ObjectSensorAttributes* GetSensorAttributes() const;
    ObjectReflectorAttributes* GetReflectorAttributes() const;
    ObjectProjectorAttributes* GetProjectorAttributes() const;

    // ---- Controllers (the navigation one joins with its subsystem) ----
    bool CreateAIController();
    void DestroyAIController();
    AIController* GetAIController() const { return pAIController; }
    // Allocates the animation controller (memory tag "Animations") and sets
    // flag 0x80; false, flag cleared, when memory runs out. True at once when
    // there is one.
    bool CreateAnimController();
    void DestroyAnimController();
    AnimController* GetAnimController() const { return pAnimController; }
    // Allocates the sound controller (memory tag 20) and sets flag 0x400; false,
    // flag cleared, when memory runs out. True at once when there is one.
    bool CreateSoundController();
    void DestroySoundController();
    SoundController* GetSoundController() const { return pSoundController; }
    // The navigation controller (memory tag 0, flag 0x100); false, flag
    // cleared, when memory runs out. True at once when there is one.
    bool CreateNAVController();
    void DestroyNAVController();
    NAVController* GetNAVController() const { return pNavController; }
    // The rigid-body controller (flag 0x200), or null. Setting one takes
    // ownership (through its virtual destructor), destroys the previous one
    // and keeps the flag and the scene's dynamics table in step.
    DYNControllerBase* GetDynamicsController() const { return pDynController; }
    void SetDynamicsController(DYNControllerBase* controller);
    // Makes the engine's rigid-body controller (memory tag "Dynamics") unless
    // there is one; false when memory runs out.
    bool CreateDYNController();
    void DestroyDYNController() { SetDynamicsController(nullptr); }
    // The engine's rigid-body controller, or null (none, or another kind).
    DYNController* GetDYNController() const;
    // Makes the controllers match the source's and copies them.
    bool CopyControllers(const Object* source);

    // ---- Edition data (editor mode) ----
    bool CreateEditionData();
    void DestroyEditionData();
    bool CopyEditionData(const Object* source);
    ObjectEditionData* GetEditionData() const { return pEditionData; }

    // ---- Hierarchy, scene and model ----
    // Callers clear the old parent (null) before giving a new one. A parent
    // holds one reference; clearing it drops that one, which may destroy the
    // object. Use ObjectGroupAttributes::AddSubObject/RemoveSubObject to move
    // objects between groups: they keep the group lists in step.
    void SetParent(Object* parent, bool keepGlobalTransform);
    // True when this object is a strict ancestor of `other`.
    bool IsAncestorOf(const Object* other) const;
    // Callers leave the old scene (null) before entering another. A scene
    // holds one reference; leaving drops it after the blocks were told.
    void SetScene(Scene* scene);
    // Takes a reference on the new model and drops the old one, except for a
    // model whose default object is this object.
    void SetModel(ObjectModel* model);
    void DetachModel() { SetModel(nullptr); }
    // Makes a new listed model from this object (warns and answers true when
    // the object has a model already).
    bool CreateModel();
    // Re-applies the model's default object's settings, blocks and controllers.
    bool UpdateFromModel();

    // ---- Events and frames ----
    void OnModelChanged();
    void OnSceneWillChange();
    void OnSceneChanged();
    void OnParentChanged();
    void OnUpdate();
    // Brings this object and its group members up to date (Object_Update.cpp):
    // the transform when `force` or when it is out of date, the members (forced
    // when this transform was recomputed), then, when anything changed, the
    // blocks' OnObjectUpdate and the bounds; or the bounds alone when they are
    // marked out of date. Members react before their group. True when any
    // transform here or below was recomputed.
    bool Update(bool force);
    // Whether the placement and the bounds are current: the transform (and its
    // parent chain) up to date and the bounds not marked out of date; with
    // `recursive`, the same for every member of a group, at any depth.
    bool IsUpToDate(bool recursive) const;
    // The own visible flag, and that of every ancestor.
    bool IsVisible() const;
    void OnActivate();
    void OnDeactivate();
    void Reinit();
    // Runs the controllers present, then the sfx block; `camera` may be null.
    void RunOneFrame(float frameTime, Object* camera);
    // Whether RunOneFrame of an object of these flags and type runs its AI
    // controller alone (no navigation, animation or sound controller, no sfx
    // block): a walk then runs it as RunOneFrameOnlyAI does, reading none of
    // the other controllers' pointers (another line of the record).
    static bool RunsOnlyAI(uint32_t flags, uint32_t type) {
        return (flags & (kFlagHasAIController | kFlagHasAnimController | kFlagHasNavController |
                         kFlagHasSoundController)) == kFlagHasAIController &&
               !(type & kTypeSfx);
    }
    // RunOneFrame of an object that RunsOnlyAI when the frame starts: the
    // same work in the same order, a sound controller or an sfx block that
    // its scripts add included.
    void RunOneFrameOnlyAI(float frameTime);
    // Whether an object of these flags and type, which RunsOnlyAI when the
    // frame started, has more to run after its AI controller (its scripts gave
    // it a sound controller or an sfx block): then RunAfterAI runs it. A walk
    // that runs the controller itself asks this of flags and type it keeps
    // elsewhere, so that the object's own lines stay out of the caches.
    static bool RunsAfterAI(uint32_t flags, uint32_t type) {
        return ((flags & kFlagHasSoundController) | (type & kTypeSfx)) != 0;
    }
    // What RunOneFrame runs after the AI controller: the sound controller,
    // then the sfx block, those present.
    void RunAfterAI(float frameTime);
    // Asks for the lines RunOneFrame reads (the block and controller
    // pointers); walks call it some objects ahead.
    void PrefetchFrameData() const {
        // From the sfx block to the last controller: up to three lines.
        __builtin_prefetch(&apBlocks[3]);
        __builtin_prefetch(&pAIController);
        __builtin_prefetch(&pDynController);
    }

    // Asks for the line the display lists' filters read of an object in view
    // (the parent and the model link; the first line holds the rest). Inline:
    // a call that only hints is taken for one without effect and dropped, and
    // the compiler takes this one in without being forced (its callers keep
    // the prefetch).
    void PrefetchFilterData() const { __builtin_prefetch(&pModel); }

    // Asks for the line that a look at whether the object is up to date
    // reads (Scene::UpdateAllObjects): the transform's flags and parent link.
    // The scene reads the type, flags and state from its packed columns, so
    // the first line, the matrices and the blocks stay out of the caches
    // while nothing changed.
    void PrefetchUpdateCheck() const { __builtin_prefetch(&oTransform); }
    // Asks for the lines that Reinit and a sector placement read: the first
    // (type, bounds, sector), the block pointers and the controller pointers;
    // not the transform's.
    void PrefetchReinitData() const {
        __builtin_prefetch(this);
        __builtin_prefetch(&pAIController);
        __builtin_prefetch(&apBlocks[kBlockCount - 1]);
        __builtin_prefetch(&pAnimController);
        __builtin_prefetch(&pDynController);
    }

    // Asks for every line of the object, for walks that visit whole objects
    // one after another (a scene joining a loaded list): called some objects
    // ahead, it hides the misses of a list too large for the caches.
    void PrefetchWhole() const {
        const char* p = reinterpret_cast<const char*>(this);
        for (size_t at = 0; at < sizeof(Object); at += 64) __builtin_prefetch(p + at);
    }

    // ---- Copies ----
    // See the header: settings, transform (not the parent link), box, status
    // flags, controllers, blocks and edition data; with `withModel` the model.
    bool Copy(const Object* source, bool withModel);
    // Each of the status bits takes the source's value.
    void CopyStatusFlags(const Object* source);

    // ---- Record (Object_File.cpp) ----
    // The record's own format version, written by Save; newer ones read as it.
    static constexpr uint8_t kRecordVersion = 38;
    // Records nested in group records deeper than this are skipped.
    static constexpr uint32_t kMaxRecordDepth = 64;
    // Fields 1 to 4 of a record.
    struct FileHeader {
        uint32_t iType = 0;
        uint8_t iVersion = 0;
        uint8_t iReserved8 = 0;
        uint16_t iReserved16 = 0;
    };
    // Writes the whole record (header, settings, transform, model name,
    // edition data, controller and block sections); false when the stream failed.
    bool Save(File& file) const;
    // Reads a whole record: its blocks are rebuilt from the type read. Every
    // count is bounded by the bytes of its section; a damaged section fails that
    // item with a warning and the reader goes on after it. False only when the
    // header cannot be read or the record lies too deep inside group records.
    bool Load(File& file);
    // Reads fields 1 to 4, mapping the type codes of records up to version 7.
    static bool LoadHeader(File& file, FileHeader& header);
    // The body reader (fields 5 on) for a record whose header was read and
    // whose blocks exist.
    bool Load(File& file, uint8_t version);
    // Load over a copy of `size` bytes (a whole record, no section around it).
    bool LoadFromMemory(const void* data, uint32_t size);
    // Registers Save and Load as the group block's nested record readers
    // (the object factory does it when it is made).
    static void InstallRecordIO();

    // ---- Queries ----
    bool SearchReferencedResources(Resource::Type type, Array<ResourceRef, kMemTagDefault>& list,
                                   bool onlyModified, bool skipModel) const;
    bool SearchReferencedObjectModels(uint32_t type, Array<ObjectModel*, kMemTagDefault>& list) const;

    // ---- Bounds (Object_Bounds.cpp) ----
    // Recomputes the global box and sphere from the blocks and clears the
    // bounds-out-of-date bit.
    void UpdateBoundingBox();
    // Sphere first, then box; false when either lies outside.
    inline bool IsInFrustum(const Frustum& frustum) const {
        return frustum.Intersect(oBoundingSphere) != 0 && frustum.Intersect(oBoundingBox) != 0;
    }
    // The same test on planes a walk over many objects builds once.
    inline bool IsInFrustum(const FrustumPlanes& planes) const {
        return planes.Intersect(oBoundingSphere) != 0 && planes.Intersect(oBoundingBox) != 0;
    }
    // Advances the fade between the clipping distances (only with flag 0x8).
    void UpdateDistanceClipping(float cameraDistance, float frameTime);

private:
    // Tells the scene that the kinds or controllers present changed (its
    // per-kind tables and packed arrays follow them).
    void RefreshSceneCache();
    // Tells the scene that the bounds, type, flags, state or AI instances
    // changed: its packed arrays copy them. Every write of those fields (and
    // the AI controller's every change of instances) while in a scene ends here.
    void ReportToScene();
    bool CreateBlockAt(uint32_t index);
    void DestroyBlockAt(uint32_t index);
    // The body reader with the type bits whose sections follow.
    bool LoadBody(File& file, uint8_t version, uint32_t sectionMask);
    // Decodes the fields from the identifier to the shear, mapping older
    // versions, from `in`: the bytes of the fixed run when the stream handed
    // them over whole, else the stream itself, one field at a time. The one
    // decoder of those fields (Object_File.cpp), whichever way they come.
    template <typename Source>
    void DecodeFields(Source& in, uint8_t version, uint32_t& flags, uint32_t& transformFlags, Vector3& translation,
                      Quaternion& rotation, Vector3& scale, Vector3& shear);
    // Reads the controller sections that the flag bits announce.
    void LoadControllers(File& file, uint8_t version, uint32_t controllerFlags);
    // Finds, or in player mode makes, the model named in a record.
    void LoadModelReference(const String& name);

    // What the per-frame bounds and view tests read comes first: the words,
    // the bounds and the shape block's pointer in the first 64 bytes, the
    // transform's placement in the next. The display lists test every shape
    // object against the frustum and, outside it, read its shape block for the
    // shadow casters: the first line and the block are all a walk over 100,000
    // objects waits for (a second line of every object cost it a third more
    // memory traffic). The reference count and identifier, which no frame
    // reads, fill the transform's last line with the scene and AI links, so
    // that the block pointers, the parent and the model link share one line
    // (bytes 320-383): the filters read the last two of each object in view.
    uint32_t iType = 0;
    uint32_t iFlags = 0;
    uint32_t iRuntimeState = kStateActive;
    uint32_t iSectorIndex = kNoSector;
    Box oBoundingBox;
    Sphere oBoundingSphere;
    // apBlocks[kTypeShape's index] again, kept with it by CreateBlockAt and
    // DestroyBlockAt.
    ObjectAttributes* pShapeBlock = nullptr;
    Transform oTransform;
    uint32_t iRefCount = 1;
    uint32_t iID = 0;
    Scene* pScene = nullptr;
    AIController* pAIController = nullptr;
    ObjectAttributes* apBlocks[kBlockCount] = {};
    Object* pParent = nullptr;
    ObjectModel* pModel = nullptr;
    AnimController* pAnimController = nullptr;
    SoundController* pSoundController = nullptr;
    NAVController* pNavController = nullptr;
    DYNControllerBase* pDynController = nullptr;
    ObjectEditionData* pEditionData = nullptr;

public:
    float fActivationDistance = 100.0f;
    float fClippingInDistance = 100.0f;
    float fClippingOutDistance = 125.0f;
    float fClippingFadeTime = 0.5f;
    float fClippingFadeTimer = 0.0f;
    float fClippingOpacity = 0.0f;
};

}  // namespace EngineCore
}  // namespace Tarvex
