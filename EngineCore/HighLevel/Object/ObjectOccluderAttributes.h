// ObjectOccluderAttributes: the occluder block (type bit 0x40): triangles in
// the owner's space that hide what lies behind them, with their local box.
//
// The local box starts as the zero box and changes only through
// ComputeLocalBoundingBox, Load and Copy; a zero local box reports no extent.
//
// Record section: a triangle count and that many triangles (three Vector3
// corners each). Load appends to the triangles held and trusts no count: one
// that the section's bytes cannot hold fails, logged, reading nothing.
// Main thread only.
#pragma once

#include <cstdint>

#include "EngineCore/HighLevel/Object/ObjectAttributes.h"
#include "EngineCore/LowLevel/Core/Vector3.h"

namespace Tarvex {
namespace EngineCore {

class ObjectOccluderAttributes : public ObjectAttributes {
public:
    struct Triangle {
        Vector3 a, b, c;
    };
    static constexpr uint32_t kTriangleBytes = 36;

    ObjectOccluderAttributes() = default;

    bool Load(File& file, uint8_t version) override;
    bool Save(File& file) const override;
    // Replaces the triangles and the local box by the source's.
    bool Copy(const Object* source) override;
    // The global axis-aligned box of the local box's eight corners; false with
    // the zero box when the local box is all zero.
    bool ComputeBoundingBox(Box& box) const override;

    // Appends a triangle; the local box waits for ComputeLocalBoundingBox.
    bool AddTriangle(const Vector3& a, const Vector3& b, const Vector3& c);
    void ComputeLocalBoundingBox();
    uint32_t GetTriangleCount() const { return aTriangles.GetCount(); }
    const Triangle& GetTriangleAt(uint32_t index) const { return aTriangles[index]; }
    const Box& GetLocalBoundingBox() const { return oLocalBox; }

private:
    Array<Triangle, kMemTagDefault> aTriangles;
    Box oLocalBox;
};

}  // namespace EngineCore
}  // namespace Tarvex
