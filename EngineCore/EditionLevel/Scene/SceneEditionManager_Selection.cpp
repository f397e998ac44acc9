// SceneEditionManager: the object selection, the copy buffer, the objects kept
// for undo and the shape preview.
//
// An object is selected exactly when bit 0 of its edition flags is set and it
// is in the selected list; an object without edition data cannot carry the
// mark and is never selected.
#include "EngineCore/EditionLevel/Scene/SceneEditionManager.h"

#include "EngineCore/EditionLevel/Object/ObjectEditionData.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Object/ObjectGroupAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "EngineCore/LowLevel/Graphics/ObjectMesh.h"
#include "EngineCore/LowLevel/Graphics/ObjectMeshInstance.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

namespace Tarvex {
namespace EngineCore {

namespace {

// Keeps the list of selected objects in step with marks in their edition data, and owns the copy
// buffer, the undo list and the working copy for the shape preview. Selection changes go through
// Select and Deselect, which touch list and mark together; toggling decides first whether an
// object, its top ancestor or a whole group is meant. The copy buffer and the undo list hold one
// reference for each entry, given back through ReleaseAll or on restoring. Changing the selection
// filter starts or ends the preview and otherwise clears the object selection.
constexpr uint32_t kMarks = ObjectEditionData::kFlagSelected | ObjectEditionData::kFlagSelectedWithGroup;
constexpr uint8_t kDynamicUsage = 1;

// The object must not be null. One without edition data is passed over, since it has nowhere to
// keep a mark.
void SetMarks(Object* o, uint32_t marks, bool on) {
    if (ObjectEditionData* data = o->GetEditionData())
        data->SetEditionFlags(on ? (data->GetEditionFlags() | marks) : (data->GetEditionFlags() & ~marks));
}

}  // namespace

// ---------------------------------------------------------------------------
// Small list helpers

uint32_t SceneEditionManager::Find(const IndexSet& set, uint32_t value) {
    for (uint32_t i = 0; i < set.GetCount(); ++i)
        if (set[i] == value) return i;
    return kNone;
}

uint32_t SceneEditionManager::Find(const ObjectList& list, const Object* object) {
    for (uint32_t i = 0; i < list.GetCount(); ++i)
        if (list[i] == object) return i;
    return kNone;
}

// Selecting a value twice or removing an absent one changes nothing. kNone is never stored,
// because Find returns it for "not found".
void SceneEditionManager::Set(IndexSet& set, uint32_t value, bool select) {
    const uint32_t at = Find(set, value);
    if (select && at == kNone && value != kNone) set.Add(value);
    if (!select && at != kNone) set.RemoveAt(at);
}

void SceneEditionManager::Toggle(IndexSet& set, uint32_t value) {
    const uint32_t at = Find(set, value);
    if (at != kNone)
        set.RemoveAt(at);
    else if (value != kNone)
        set.Add(value);
}

// Only the first match goes; a second entry for the same object would stay in the list.
bool SceneEditionManager::RemoveFirst(ObjectList& list, const Object* object) {
    const uint32_t at = Find(list, object);
    if (at == kNone) return false;
    list.RemoveAt(at);
    return true;
}

void SceneEditionManager::ReleaseAll(ObjectList& list, bool freeMemory) {
    // Emptied first: a release may destroy a group whose members are listed too.
    ObjectList held(static_cast<ObjectList&&>(list));
    for (Object* o : held)
        if (o) o->Release();
    // When the memory is to be kept, the emptied array is moved back into the list for reuse.
    // Otherwise it is freed with the local as the function ends.
    if (!freeMemory) {
        held.RemoveAll(false);
        list = static_cast<ObjectList&&>(held);
    }
}

// ---------------------------------------------------------------------------
// Selecting

bool SceneEditionManager::IsObjectSelected(const Object* object) const {
    const ObjectEditionData* data = object ? object->GetEditionData() : nullptr;
    // Only kFlagSelected decides; kFlagSelectedWithGroup alone does not make an object selected.
    return data && (data->GetEditionFlags() & ObjectEditionData::kFlagSelected);
}

void SceneEditionManager::Select(Object* object, uint32_t marks) {
    if (!object->GetEditionData()) return;
    // The list is updated before the mark because IsObjectSelected reads the mark: set first, it
    // would make the object look listed already and it would never be added. The marks passed in
    // must include kFlagSelected for the same reason.
    if (!IsObjectSelected(object)) aSelectedObjects.Add(object);
    SetMarks(object, marks, true);
}

void SceneEditionManager::Deselect(Object* object) {
    RemoveFirst(aSelectedObjects, object);
    // Both marks go, so an object selected through its group keeps no trace of that when it is
    // deselected alone.
    SetMarks(object, kMarks, false);
}

void SceneEditionManager::ToggleObjectSelection(Object* object) {
    if (!object) return;
    // An object is toggled itself when it has no parent or when groups are not handled as a whole.
    // A group's member in whole-group mode is passed on to its top ancestor in single selection
    // and left alone in the other selection modes.
    if (!object->GetParent() || iGroupMode != kGroupWhole) {
        const bool wholeGroup = object->HasType(Object::kTypeGroup) && iGroupMode == kGroupWhole;
        if (IsObjectSelected(object)) {
            if (wholeGroup)
                SetGroupSelected(object, false);
            else
                Deselect(object);
        } else if (wholeGroup) {
            SetGroupSelected(object, true);
        } else {
            Select(object, ObjectEditionData::kFlagSelected);
        }
    } else if (iSelectionMode == kSelectionSingle) {
        // The climb ends at an object without a parent, so the recursive call takes the first
        // branch and goes no deeper.
        Object* top = object;
        while (top->GetParent()) top = top->GetParent();
        ToggleObjectSelection(top);
        return;  // the constraints were computed for the ancestor
    }
    ComputeToolConstraints();
}

void SceneEditionManager::SetGroupSelected(Object* group, bool select) {
    if (!group) return;
    if (ObjectGroupAttributes* block = group->HasType(Object::kTypeGroup) ? group->GetGroupAttributes() : nullptr) {
        // Members come first and the group last, so a newly selected group stands behind its
        // members in the list and GetLastSelectedObject finds it before them.
        for (uint32_t i = 0; i < block->GetSubObjectCount(); ++i) {
            Object* child = block->GetSubObjectAt(i);
            if (!child) continue;
            if (select)
                Select(child, kMarks);
            else
                Deselect(child);
            // A nested group has already been handled as a child. The recursion reaches its own
            // members, and its closing Select adds neither a second list entry nor a lost mark.
            if (child->HasType(Object::kTypeGroup)) SetGroupSelected(child, select);
        }
    }
    if (select)
        Select(group, ObjectEditionData::kFlagSelected);
    else
        Deselect(group);
}

void SceneEditionManager::ClearObjectSelection(bool allObjects) {
    // This pass also reaches marks on scene objects that are missing from the list.
    if (allObjects && pScene)
        for (uint32_t i = 0; i < pScene->GetObjectCount(); ++i) SetMarks(pScene->GetObjectAt(i), kMarks, false);
    // The list is walked as well, since a selected object need not be in the current scene. It
    // must happen before the list is emptied.
    for (Object* o : aSelectedObjects) SetMarks(o, kMarks, false);
    aSelectedObjects.RemoveAll(false);
    iSelectionCursor = 0;
}

uint32_t SceneEditionManager::SearchSelectedObjectCount(uint32_t type) const {
    uint32_t n = 0;
    for (const Object* o : aSelectedObjects) n += MatchesType(o, type, false);
    return n;
}

bool SceneEditionManager::AreAllSelectedObjectsOfClass(uint32_t type) const {
    // An empty selection gives true, as no object contradicts the type.
    for (const Object* o : aSelectedObjects)
        if (!MatchesType(o, type, false)) return false;
    return true;
}

Object* SceneEditionManager::GetLastSelectedObject(uint32_t type, bool topLevelOnly) const {
    // The index is tested and then lowered, so three objects are visited as 2, 1, 0 and an empty
    // list is not entered.
    for (uint32_t i = aSelectedObjects.GetCount(); i-- > 0;)
        if (MatchesType(aSelectedObjects[i], type, topLevelOnly)) return aSelectedObjects[i];
    return nullptr;
}

bool SceneEditionManager::IsSelectionMatchingPattern(uint32_t pattern) const {
    const uint32_t n = aSelectedObjects.GetCount();
    switch (pattern) {
        case kPatternNothing:
            return n == 0;
        case kPatternOne:
            return n == 1;
        case kPatternMany:
            return n > 1;
        case kPatternMainObject:
            return pMainObject && IsObjectSelected(pMainObject);
        case kPatternSomeGroup:
            return SearchSelectedObjectCount(Object::kTypeGroup) != 0;
        case kPatternGroupWithSubtree:
            // Looks for one selected group that is an ancestor of everything else selected. With
            // group G holding A and B, the selection G, A, B matches, and so does G alone; adding
            // an outside object C breaks it.
            for (const Object* group : aSelectedObjects) {
                if (!group || !group->HasType(Object::kTypeGroup)) continue;
                bool all = true;
                for (const Object* o : aSelectedObjects)
                    if (o != group && !group->IsAncestorOf(o)) {
                        all = false;
                        break;
                    }
                if (all) return true;
            }
            return false;
        default:
            return false;
    }
}

void SceneEditionManager::RebuildObjectSelectionFromScene() {
    ClearObjectSelection(false);
    if (!pScene) return;
    for (uint32_t i = 0; i < pScene->GetObjectCount(); ++i) {
        Object* o = pScene->GetObjectAt(i);
        if (!IsObjectSelected(o)) continue;
        // The object is added directly, because Select would take its mark as proof that it is
        // already listed.
        aSelectedObjects.Add(o);
        UpdateToolConstraints(o);
    }
}

void SceneEditionManager::SetSelectionFilter(uint32_t filter) {
    if (filter == iSelectionFilter) return;
    // The preview is ended while the old filter is still set, before the new one is stored.
    if (iSelectionFilter == kSelectShapePreview) SetTemporaryPreviewObject(nullptr);
    iSelectionFilter = filter;
    if (filter == kSelectShapePreview)
        SetTemporaryPreviewObject(GetFirstSelectedObject(Object::kTypeShape, false));
    else
        ClearObjectSelection(false);
    ClearNavigationNodeSelection();
}

// ---------------------------------------------------------------------------
// Copy buffer and undo list

void SceneEditionManager::BackupObjectSelection() {
    ClearObjectSelectionBackup();
    ObjectFactory* factory = Object::GetFactory();
    if (!factory) return;
    for (Object* o : aSelectedObjects) {
        // In whole-group mode only objects without a parent are copied; a selected member gets no
        // separate copy.
        if (!o || (o->GetParent() && iGroupMode == kGroupWhole)) continue;
        Object* copy = factory->CreateObject(o->GetType(), 0);
        if (!copy) continue;
        copy->Copy(o, true);
        // The buffer takes over the reference that came with the new copy, so a failed Add has to
        // give it back here.
        if (aCopyBuffer.Add(copy) == aCopyBuffer.kInvalidIndex) copy->Release();
    }
}

void SceneEditionManager::ClearObjectSelectionBackup() { ReleaseAll(aCopyBuffer, false); }

bool SceneEditionManager::SetObjectAsToBeDeleted(Object* object) {
    if (!object || !pScene || object->GetScene() != pScene) return false;
    if (aToBeDeleted.Add(object) == aToBeDeleted.kInvalidIndex) return false;
    // The undo list's reference is taken before the scene lets go, so the object survives even if
    // the scene held the last one.
    object->AddRef();
    pScene->RemoveObject(object);
    return true;
}

Object* SceneEditionManager::RestoreLastToBeDeletedObject() {
    const uint32_t n = aToBeDeleted.GetCount();
    if (!pScene || n == 0) return nullptr;
    // The object removed last comes back first. Its entry leaves the list whether or not the scene
    // accepts it.
    Object* o = aToBeDeleted[n - 1];
    aToBeDeleted.RemoveAt(n - 1);
    const bool restored = pScene->RestoreObject(o);
    // The ID must be read before the Release below, which may destroy an object the scene did not
    // take back. That is also why a failure returns null instead of the pointer.
    if (!restored) Log::WarningF(Log::kNone, "Could not restore object %#x: it is released", o->GetID());
    o->Release();  // the scene holds it when it went back
    return restored ? o : nullptr;
}

void SceneEditionManager::ReleaseToBeDeletedObjects() { ReleaseAll(aToBeDeleted, true); }

// ---------------------------------------------------------------------------
// Shape preview

void SceneEditionManager::SetTemporaryPreviewObject(Object* object) {
    if (!object) {
        // There is nothing to end when neither a preview object nor a working copy exists.
        if (!pPreviewObject && !pTemporaryPreviewObject) return;
        aSelectedFaces.RemoveAll(true);
        pPreviewObject = nullptr;  // the working copy stays until Clear
        return;
    }
    // Asking again for the current object keeps its selected faces; an object that is not a shape
    // leaves the running preview as it is.
    if (!object->HasType(Object::kTypeShape) || object == pPreviewObject) return;
    aSelectedFaces.RemoveAll(true);
    pPreviewObject = object;
    // The working copy is created once and refilled by Copy for each later preview object.
    if (!pTemporaryPreviewObject) {
        ObjectFactory* factory = Object::GetFactory();
        pTemporaryPreviewObject = factory ? factory->CreateObject(object->GetType(), 0) : nullptr;
        if (!pTemporaryPreviewObject) return;
    }
    Object* copy = pTemporaryPreviewObject;
    copy->Copy(object, true);
    ObjectShapeAttributes* shape = copy->GetShapeAttributes();
    if (!shape) return;
    // The working copy draws the faces the tools put into an empty buffer of
    // the preview mesh's vertex format and size.
    const ObjectShapeAttributes* source = object->GetShapeAttributes();
    const ObjectMeshInstance* instance = source ? source->GetMeshInstance() : nullptr;
    const ObjectMesh* sourceMesh = instance ? instance->GetMesh() : nullptr;
    // The mesh instance that came with the copy is dropped so that a mesh of its own can take its
    // place.
    shape->DestroyMeshInstance();
    ResourceFactory* resources = Resource::GetFactory();
    Resource* made = resources ? resources->CreateTemporaryResource(Resource::kTypeMesh) : nullptr;
    GFXMesh* mesh = dynamic_cast<GFXMesh*>(made);
    if (!mesh) {
        // A resource of an unexpected type still carries a reference, which must be given back
        // before leaving.
        if (made) made->Release();
        return;
    }
    GFXMeshSubset* subset = mesh->CreateSubset();
    ObjectMesh::SubsetGeometry geometry;
    // Only subset 0 serves as the model. Without its geometry the new mesh is still attached, but
    // its subset gets no vertex buffer here.
    if (subset && sourceMesh && sourceMesh->GetSubsetGeometry(0, geometry) && geometry.pVertexBuffer) {
        GFXVertexBuffer* buffer = nullptr;
        const GFXVertexBuffer* model = geometry.pVertexBuffer;
        if (GFXVertexBuffer::Create(model->GetVertexFormat(), kDynamicUsage, model->GetVertexCount(), &buffer)) {
            // The buffer has room for the model's full vertex count but starts with none in use.
            buffer->SetUsedVertexCount(0);
            subset->SetVB(buffer);
        }
        // This drops the local reference, so the subset must hold its own for the buffer to live
        // on. The mesh is handled the same way below.
        if (buffer) buffer->Release();
    }
    shape->CreateMeshInstance(mesh);
    mesh->Release();
}

}  // namespace EngineCore
}  // namespace Tarvex
