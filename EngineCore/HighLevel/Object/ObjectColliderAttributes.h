// ObjectColliderAttributes: the collider block (type bit 0x80), which makes its
// owner static collision geometry of its scene's dynamics.
//
// It keeps the identifiers under which the scene's dynamics manager holds the
// static geometries built from the owner (each at most once, in the order
// added); the manager adds them when the owner enters a scene and removes them
// before it leaves, and keeps them placed as the owner moves. The identifiers
// are neither saved nor copied; the record section is empty.
// Allocated under the "Dynamics" memory tag. Main thread only.
#pragma once

#include <cstdint>

#include "EngineCore/HighLevel/Object/ObjectAttributes.h"

namespace Tarvex {
namespace EngineCore {

class ObjectColliderAttributes : public ObjectAttributes {
public:
    ObjectColliderAttributes() = default;

    // Enters and leaves the (empty) section.
    bool Load(File& file, uint8_t version) override;
    bool Save(File& file) const override;
    // Copies nothing: the identifiers belong to the owner's scene.
    bool Copy(const Object* source) override { return true; }
    // The zero box: the object's bounds never ask the collider.
    bool ComputeBoundingBox(Box& box) const override {
        box = Box();
        return true;
    }
    // Builds, removes and moves the owner's geometry in its scene's dynamics.
    void OnObjectSceneChanged() override;
    void OnObjectSceneWillChange() override;
    void OnObjectUpdate() override;

    // Appends the identifier unless it is listed already.
    void AddSceneStaticGeomID(uint32_t id);
    // Removes the identifier's first occurrence, keeping the others' order.
    void RemoveSceneStaticGeomID(uint32_t id);
    uint32_t GetSceneStaticGeomIDCount() const { return aStaticGeomIDs.GetCount(); }
    uint32_t GetSceneStaticGeomIDAt(uint32_t index) const {
        return index < aStaticGeomIDs.GetCount() ? aStaticGeomIDs[index] : 0;
    }

private:
    Array<uint32_t, kMemTagDynamics> aStaticGeomIDs;
};

}  // namespace EngineCore
}  // namespace Tarvex
