/*
 * Collects triangles and keeps a local box around them, from which the global bounds are derived.
 * AddTriangle leaves that box alone, so a caller adding triangles runs ComputeLocalBoundingBox
 * afterwards, or the bounds stay as they were. Load does this itself, and Copy takes over the
 * source's box with its triangles.
 */
#include "EngineCore/HighLevel/Object/ObjectOccluderAttributes.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"

namespace Tarvex {
namespace EngineCore {

bool ObjectOccluderAttributes::AddTriangle(const Vector3& a, const Vector3& b, const Vector3& c) {
    return aTriangles.Add(Triangle{a, b, c}) != aTriangles.kInvalidIndex;
}

void ObjectOccluderAttributes::ComputeLocalBoundingBox() {
    oLocalBox = Box();
    if (aTriangles.IsEmpty()) return;
    // Seeding with a real corner keeps the origin out: triangles spanning x 5 to 7 would otherwise
    // give 0 to 7.
    oLocalBox = Box(aTriangles[0].a, aTriangles[0].a);
    for (const Triangle& t : aTriangles) {
        oLocalBox.Extend(t.a);
        oLocalBox.Extend(t.b);
        oLocalBox.Extend(t.c);
    }
}

bool ObjectOccluderAttributes::ComputeBoundingBox(Box& box) const {
    const Box& l = oLocalBox;
    if (l.vMin.x == 0.0f && l.vMin.y == 0.0f && l.vMin.z == 0.0f && l.vMax.x == 0.0f && l.vMax.y == 0.0f &&
        l.vMax.z == 0.0f) {
        box = Box();
        return false;
    }
    // Each bit of i picks max or min on one axis, so i = 5 is max x, min y, max z. All eight are
    // transformed because a rotation can make any of them the outermost.
    for (int i = 0; i < 8; ++i) {
        Vector3 corner((i & 1) ? l.vMax.x : l.vMin.x, (i & 2) ? l.vMax.y : l.vMin.y, (i & 4) ? l.vMax.z : l.vMin.z);
        if (pOwner) pOwner->GetTransform().LocalToGlobal(corner, true, true, true, true);
        if (i == 0)
            box = Box(corner, corner);
        else
            box.Extend(corner);
    }
    return true;
}

bool ObjectOccluderAttributes::Copy(const Object* source) {
    const ObjectOccluderAttributes* other = source ? source->GetOccluderAttributes() : nullptr;
    if (!other || other == this) return true;
    aTriangles.RemoveAll(false);
    if (!aTriangles.Copy(other->aTriangles)) return false;
    oLocalBox = other->oLocalBox;
    return true;
}

bool ObjectOccluderAttributes::Save(File& file) const {
    if (!file.BeginWriteSection()) return false;
    file << aTriangles.GetCount();
    for (const Triangle& t : aTriangles) file << t.a << t.b << t.c;
    return file.EndWriteSection();
}

bool ObjectOccluderAttributes::Load(File& file, uint8_t) {
    if (!BeginReadSection(file)) return false;
    uint32_t count = 0;
    file >> count;
    const uint32_t left = file.GetSectionBytesLeft();
    // Dividing the bytes left, rather than multiplying the count, cannot overflow. With 100 bytes
    // left, 100 / 36 allows 2 triangles, so a count of 3 fails before memory is asked for.
    if (file.HasError() || count > left / kTriangleBytes) {
        Log::WarningF(Log::kLoadSave, "Corrupted occluder section: %u triangles in %u bytes", count, left);
        file.EndReadSection();
        return false;
    }
    if (count && !aTriangles.Grow(count)) {
        file.EndReadSection();
        return false;
    }
    for (uint32_t i = 0; i < count; ++i) {
        Triangle t;
        file >> t.a >> t.b >> t.c;
        aTriangles.Add(t);
    }
    file.EndReadSection();
    ComputeLocalBoundingBox();
    return true;
}

}  // namespace EngineCore
}  // namespace Tarvex
