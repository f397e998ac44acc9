/*
 * Keeps the member list of a group object and carries copying, resource searches, bounds, saving
 * and loading down to the members. Membership has two halves that must agree: the entry in the
 * list and the member's parent link to the owner. The link carries the group's reference, while
 * the list holds plain pointers. Copying and loading both make members through the object factory,
 * attach them with AddSubObject and then drop their creation reference.
 */
#include "EngineCore/HighLevel/Object/ObjectGroupAttributes.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"

namespace Tarvex {
namespace EngineCore {

namespace {

// Identifiers with the top bit set are left out of records: 0x7FFFFFFF can be saved, 0x80000001
// cannot.
constexpr uint32_t kRuntimeIDBit = 0x80000000u;
// Every entry is a section: at least its size word.
constexpr uint32_t kMinEntryBytes = 4;

// Shared by all groups and null until SetRecordIO runs; Save and Load each check their pointer
// before calling it.
ObjectGroupAttributes::RecordSaver gSaver = nullptr;
ObjectGroupAttributes::RecordLoader gLoader = nullptr;

}  // namespace

void ObjectGroupAttributes::SetRecordIO(RecordSaver saver, RecordLoader loader) {
    gSaver = saver;
    gLoader = loader;
}

ObjectGroupAttributes::~ObjectGroupAttributes() { DetachAll(); }

void ObjectGroupAttributes::DetachAll() {
    // Take the list first: a detached member may be destroyed, and with it a
    // group of its own, while we walk.
    Array<Object*, kMemTagDefault> members(static_cast<Array<Object*, kMemTagDefault>&&>(aSubObjects));
    // A member whose parent is no longer this owner is left alone, as its link belongs to another
    // group. The others keep their global placement.
    for (Object* member : members)
        if (pOwner && member->GetParent() == pOwner) member->SetParent(nullptr, true);
    members.RemoveAll(true);
}

bool ObjectGroupAttributes::AddSubObject(Object* object, bool keepGlobalTransform) {
    if (!object || !pOwner) return false;
    if ((object->GetFlags() & Object::kFlagHasParent) && object->GetParent() == pOwner) return true;
    // Refuses cycles: if A contains B, adding A to B's group fails, as does adding an object to
    // itself.
    if (object == pOwner || object->IsAncestorOf(pOwner)) return false;

    object->AddRef();  // the old group's release must not end it
    // A member lives in its group's scene; a group in no scene takes it out of its own.
    Scene* scene = pOwner->GetScene();
    if (Scene* own = object->GetScene(); own != scene) {
        if (own) own->RemoveObject(object);
        if (scene) scene->AddObject(object);
    }
    // Read only after the scene move. When the old group is missing or does not list the object,
    // the link is cut directly, so the object never enters this group with its former parent still
    // set.
    if (Object* oldParent = object->GetParent()) {
        ObjectGroupAttributes* oldGroup = oldParent->GetGroupAttributes();
        if (!oldGroup || !oldGroup->RemoveSubObject(object, keepGlobalTransform))
            object->SetParent(nullptr, keepGlobalTransform);
    }
    object->SetParent(pOwner, keepGlobalTransform);
    // If the list cannot grow, the new link is undone, so no object names this owner as parent
    // without being listed.
    if (aSubObjects.Add(object) == aSubObjects.kInvalidIndex) {
        object->SetParent(nullptr, keepGlobalTransform);
        object->Release();
        return false;
    }
    pOwner->GetTransform().SetDirty();
    object->Release();
    return true;
}

bool ObjectGroupAttributes::RemoveSubObject(Object* object, bool keepGlobalTransform) {
    for (uint32_t i = 0; i < aSubObjects.GetCount(); ++i) {
        if (aSubObjects[i] != object) continue;
        aSubObjects.RemoveAt(i);
        // Unlisted first: the release below may destroy the object.
        if (object->GetParent() == pOwner) object->SetParent(nullptr, keepGlobalTransform);
        if (pOwner) pOwner->GetTransform().SetDirty();
        return true;
    }
    // False means the object was not listed; AddSubObject relies on this to cut the parent link
    // itself.
    return false;
}

void ObjectGroupAttributes::RemoveAllSubObjects() { DetachAll(); }

void ObjectGroupAttributes::SetAllSubObjectsVisible(bool visible) {
    for (Object* member : aSubObjects) {
        const uint32_t flags = member->GetFlags();
        member->SetFlags(visible ? flags | Object::kFlagVisible : flags & ~uint32_t(Object::kFlagVisible));
    }
}

// Save uses this test both to count and to write, so the two passes must give the same answer or
// the count would not match the entries.
bool ObjectGroupAttributes::IsSavedSubObject(const Object* object) const {
    return object && !(object->GetFlags() & Object::kFlagTemporary) && !(object->GetID() & kRuntimeIDBit) &&
           object->GetParent() == pOwner;
}

bool ObjectGroupAttributes::Copy(const Object* source) {
    const ObjectGroupAttributes* other = source ? source->GetGroupAttributes() : nullptr;
    // A source without a group leaves the current members in place. Copying from itself must stop
    // here, since the next step empties the list that would be read.
    if (!other || other == this) return true;
    DetachAll();
    ObjectFactory* factory = Object::GetFactory();
    if (!factory) return false;
    for (Object* member : other->aSubObjects) {
        Object* copy = factory->CreateObject(member, 0);
        // A member that cannot be created is skipped, and the copy still reports success.
        if (!copy) continue;
        AddSubObject(copy, false);
        copy->Release();
    }
    return true;
}

bool ObjectGroupAttributes::SearchReferencedResources(Resource::Type type, Array<ResourceRef, kMemTagDefault>& list,
                                                      bool onlyModified, bool skipModels) const {
    bool found = false;
    // The non-short-circuit |= matters: every member must add its references even after one has
    // reported a find.
    for (const Object* member : aSubObjects)
        found |= member->SearchReferencedResources(type, list, onlyModified, skipModels);
    return found;
}

bool ObjectGroupAttributes::SearchReferencedObjectModels(uint32_t type, Array<ObjectModel*, kMemTagDefault>& list) const {
    bool found = false;
    for (const Object* member : aSubObjects) found |= member->SearchReferencedObjectModels(type, list);
    return found;
}

bool ObjectGroupAttributes::ComputeBoundingBox(Box& box) const {
    if (aSubObjects.IsEmpty()) return false;
    // Starts from the first member, not a zero box, which would pull the origin in: members
    // spanning 5 to 6 and 8 to 9 give 5 to 9.
    box = aSubObjects[0]->GetBoundingBox();
    for (uint32_t i = 1; i < aSubObjects.GetCount(); ++i) {
        const Box& b = aSubObjects[i]->GetBoundingBox();
        box.Extend(b.vMin);
        box.Extend(b.vMax);
    }
    return true;
}

bool ObjectGroupAttributes::Save(File& file) const {
    if (!file.BeginWriteSection()) return false;
    uint32_t count = 0;
    for (const Object* member : aSubObjects) count += IsSavedSubObject(member);
    if (count && !gSaver) {
        Log::WarningF(Log::kLoadSave, "Object '%s': its %u sub-objects cannot be saved in this build",
                      pOwner ? pOwner->GetName() : "", count);
        // The zero is what gets written, and it also stops the loop below, so the record stays
        // consistent without its members.
        count = 0;
    }
    file << count;
    bool ok = true;
    for (uint32_t i = 0; count && i < aSubObjects.GetCount(); ++i) {
        const Object* member = aSubObjects[i];
        if (!IsSavedSubObject(member)) continue;
        if (!file.BeginWriteSection()) return false;
        // A failed record does not end the loop: its section is still closed and later members are
        // written, while ok carries the failure to the result.
        ok &= gSaver(*member, file);
        ok &= file.EndWriteSection();
    }
    return file.EndWriteSection() && ok;
}

bool ObjectGroupAttributes::Load(File& file, uint8_t) {
    if (!BeginReadSection(file)) return false;
    uint32_t count = 0;
    file >> count;
    // Bounds the count before any object is made: with 10 bytes left, at most 10 / 4 = 2 entries
    // fit, so a count of 3 is refused.
    if (file.HasError() || count > file.GetSectionBytesLeft() / kMinEntryBytes) {
        Log::WarningF(Log::kLoadSave, "Corrupted group section: %u sub-objects in %u bytes", count,
                      file.GetSectionBytesLeft());
        file.EndReadSection();
        return false;
    }
    ObjectFactory* factory = Object::GetFactory();
    for (uint32_t i = 0; i < count; ++i) {
        if (file.GetSectionBytesLeft() < kMinEntryBytes || !file.BeginReadSection()) continue;
        if (file.GetCurrentSectionSize() != 0) {
            if (!gLoader || !factory) {
                Log::Warning(Log::kLoadSave, "A sub-object record cannot be read in this build");
            } else if (Object* member = factory->CreateObject(uint32_t(0), 0)) {
                // A record refused whole (cut header, nested too deep) is left out.
                if (gLoader(*member, file)) AddSubObject(member, false);
                // Ends the creation reference: an attached member lives on through its parent
                // link, a refused one is destroyed here.
                member->Release();
            }
        }
        file.EndReadSection();
    }
    file.EndReadSection();
    return true;
}

}  // namespace EngineCore
}  // namespace Tarvex
