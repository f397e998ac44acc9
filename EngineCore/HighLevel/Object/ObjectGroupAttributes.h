// ObjectGroupAttributes: the group block (type bit 0x2), which makes its owner
// the parent of an ordered list of sub-objects.
//
// The list holds no reference of its own: each member is kept alive by the
// reference its parent link holds (Object::SetParent) and by its scene. A
// member is always listed by exactly one group, the one its parent link names:
// AddSubObject detaches a member from its old group through that group's
// RemoveSubObject, and the destructor and Copy detach only members whose
// parent is still this group's owner. A group never contains itself or one of
// its ancestors.
//
// The group's box is the union of its members' global boxes.
//
// Record section: a count, then one nested section per saved member holding
// its whole object record; members that are temporary (flag 0x4), runtime
// objects (top identifier bit) or no longer parented here are not saved. The
// nested records are written and read by the functions that the object record
// layer registers with SetRecordIO.
// Main thread only.
#pragma once

#include <cstdint>

#include "EngineCore/HighLevel/Object/ObjectAttributes.h"

namespace Tarvex {
namespace EngineCore {

class ObjectGroupAttributes : public ObjectAttributes {
public:
    ObjectGroupAttributes() = default;
    // Detaches every member still parented here (which may destroy it).
    ~ObjectGroupAttributes() override;

    bool Load(File& file, uint8_t version) override;
    bool Save(File& file) const override;
    // Detaches the current members, then adds a copy of each of the source's.
    bool Copy(const Object* source) override;
    bool SearchReferencedResources(Resource::Type type, Array<ResourceRef, kMemTagDefault>& list,
                                   bool onlyModified, bool skipModels) const override;
    bool SearchReferencedObjectModels(uint32_t type, Array<ObjectModel*, kMemTagDefault>& list) const override;
    // The union of the members' boxes; false, box untouched, without members.
    bool ComputeBoundingBox(Box& box) const override;

    // Appends the object (taking it from its old group first). True when it
    // is already a member; false for the owner itself or one of its ancestors.
    bool AddSubObject(Object* object, bool keepGlobalTransform);
    // Detaches and unlists a member, keeping the others' order; false when the
    // object is not a member.
    bool RemoveSubObject(Object* object, bool keepGlobalTransform);
    // Detaches every member (keeping global transforms) and frees the list.
    void RemoveAllSubObjects();
    // Sets or clears the visible flag of every direct member.
    void SetAllSubObjectsVisible(bool visible);

    uint32_t GetSubObjectCount() const { return aSubObjects.GetCount(); }
    Object* GetSubObjectAt(uint32_t index) const {
        return index < aSubObjects.GetCount() ? aSubObjects[index] : nullptr;
    }
    // Whether Save writes the member: not temporary, not a runtime object,
    // still parented here.
    bool IsSavedSubObject(const Object* object) const;

    // The object record layer's readers and writers of one nested record; the
    // group's section stays whole without them (members are then neither
    // written nor read, and a warning says so).
    using RecordSaver = bool (*)(const Object& object, File& file);
    using RecordLoader = bool (*)(Object& object, File& file);
    static void SetRecordIO(RecordSaver saver, RecordLoader loader);

private:
    // Unlists and detaches every member still parented here.
    void DetachAll();

    Array<Object*, kMemTagDefault> aSubObjects;
};

}  // namespace EngineCore
}  // namespace Tarvex
