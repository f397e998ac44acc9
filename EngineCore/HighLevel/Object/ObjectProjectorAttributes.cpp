/*
 * Turns projection settings and the owner's transform into a matrix and a frustum, and holds the
 * map to be projected. Setting changes go through ProjectionChanged, which rebuilds both and marks
 * the owner's bounds; a move of the owner only needs OnObjectUpdate, which rebuilds the frustum.
 * The bounding box is computed on demand from the frustum planes, so it is as current as the last
 * of these updates. The map's reference is taken in SetMap or Load and given back in
 * SetMapAsUnknown, which the destructor also calls.
 */
#include "EngineCore/HighLevel/Object/ObjectProjectorAttributes.h"

#include <cfloat>
#include <cmath>

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/LowLevel/Core/ExactTypeCast.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Vector2.h"
#include "EngineCore/LowLevel/Resource/ResourceContext.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

namespace Tarvex {
namespace EngineCore {

namespace {

// The plane triples whose meeting points are the frustum's corners: each end
// face's four corners in turn around it, the near face first.
constexpr int kCornerPlanes[ObjectProjectorAttributes::kCornerCount][3] = {
    {5, 2, 1}, {5, 2, 0}, {5, 3, 0}, {5, 3, 1}, {4, 2, 1}, {4, 2, 0}, {4, 3, 0}, {4, 3, 1}};

}  // namespace

// Slot 9 corresponds to the block's type bit: 1 << 9 is 0x200.
ObjectProjectorAttributes* Object::GetProjectorAttributes() const {
    return ExactTypeCast<ObjectProjectorAttributes>(apBlocks[9]);
}

// Six identical planes have parallel normals, so the determinant in ComputeCorner is 0 and no
// corner, hence no box, is reported until the first Setup.
ObjectProjectorAttributes::ObjectProjectorAttributes() {
    for (Plane& p : oFrustum.aPlanes) p = Plane(0.0f, 1.0f, 0.0f, 0.0f);
}

ObjectProjectorAttributes::~ObjectProjectorAttributes() { SetMapAsUnknown(); }

Resource::Type ObjectProjectorAttributes::GetMapResourceType(uint8_t kind) {
    static const Resource::Type types[6] = {Resource::kTypeNone,     Resource::kTypeTexture, Resource::kTypeTextureClip,
                                            Resource::kTypeRenderMap, Resource::kTypeMovie,   Resource::kTypePixelMap};
    return kind <= kMapPixelMap ? types[kind] : Resource::kTypeNone;
}

void ObjectProjectorAttributes::SetMapAsUnknown() {
    // The kind is tested along with the pointer, and both are reset together, so a second call
    // releases nothing.
    if (pMap && GetMapResourceType(iMapKind) != Resource::kTypeNone) pMap->Release();
    pMap = nullptr;
    iMapKind = kMapUnknown;
}

bool ObjectProjectorAttributes::SetMap(uint8_t kind, Resource* map) {
    if (map && map == pMap) return true;
    const Resource::Type type = GetMapResourceType(kind);
    // Checked before the held map is released, so a refusal leaves the old map and kind in place.
    if (map && (type == Resource::kTypeNone || map->GetType() != type)) {
        Log::WarningF(Log::kNone, "Projector: '%s' is not a map of kind %u", map->GetName().GetBuffer(),
                      unsigned(kind));
        return false;
    }
    SetMapAsUnknown();
    if (!map) return true;
    iMapKind = kind;
    pMap = map;
    pMap->AddRef();
    return true;
}

// The bounds bit is added to the owner's other state bits, since the box follows from the frustum
// just rebuilt.
void ObjectProjectorAttributes::ProjectionChanged() {
    UpdateProjectionMatrix();
    if (pOwner) pOwner->SetRuntimeState(pOwner->GetRuntimeState() | Object::kStateBoundsOutOfDate);
}

void ObjectProjectorAttributes::SetOrthographic(bool orthographic) {
    if (orthographic)
        iFlags |= kFlagOrthographic;
    else
        iFlags &= ~kFlagOrthographic;
    ProjectionChanged();
}

void ObjectProjectorAttributes::SetOrthoSize(float size) {
    fOrthoSize = size;
    ProjectionChanged();
}

void ObjectProjectorAttributes::SetAspect(float aspect) {
    fAspect = aspect;
    ProjectionChanged();
}

void ObjectProjectorAttributes::SetClipMax(float clip) {
    fClipMax = clip;
    ProjectionChanged();
}

void ObjectProjectorAttributes::SetClipMin(float clip) {
    fClipMin = clip > kMinClip ? clip : kMinClip;  // a NaN fails the test too
    ProjectionChanged();
}

void ObjectProjectorAttributes::SetPerspFov(float fov) {
    if (fov >= kMaxFov)
        fPerspFov = kMaxFov;
    else if (fov > kMinFov)
        fPerspFov = fov;
    else
        fPerspFov = kMinFov;  // a NaN too
    ProjectionChanged();
}

Matrix44 ObjectProjectorAttributes::ViewMatrix() const {
    return pOwner ? pOwner->GetTransform().GetInverseGlobalMatrix() : Matrix44();
}

// The orthographic size is the full height and the aspect widens it: size 4 with aspect 1.5 spans
// -3 to 3 by -2 to 2. In perspective the aspect multiplies the angle itself, so fov 0.5 with
// aspect 2 passes 1.0 and 0.5.
void ObjectProjectorAttributes::UpdateProjectionMatrix() {
    if (IsOrthographic()) {
        const float h = fOrthoSize * 0.5f;
        const float w = fOrthoSize * fAspect * 0.5f;
        mProjection.CreateOrtho(Vector2(-w, -h), Vector2(w, h), fClipMin, fClipMax);
    } else {
        mProjection.CreatePersp(fPerspFov * fAspect, fPerspFov, fClipMin, fClipMax);
    }
    oFrustum.Setup(ViewMatrix(), mProjection);
}

// Moving the owner changes only the view, so the projection matrix is reused as it is.
void ObjectProjectorAttributes::OnObjectUpdate() { oFrustum.Setup(ViewMatrix(), mProjection); }

bool ObjectProjectorAttributes::ComputeCorner(uint32_t index, Vector3& corner) const {
    if (index >= kCornerCount) return false;
    // In double: the far corners sit where three nearly parallel planes
    // meet, and float loses a thousandth there.
    double n[3][3], d[3];
    // Gathers the three planes as n · p + d = 0. Corners 0 and 4 share side planes 2 and 1 and
    // differ only in the end plane, 5 or 4.
    for (int i = 0; i < 3; ++i) {
        const Plane& p = oFrustum.aPlanes[kCornerPlanes[index][i]];
        n[i][0] = p.a, n[i][1] = p.b, n[i][2] = p.c, d[i] = p.d;
    }
    auto cross = [](const double* u, const double* v, double* out) {
        out[0] = u[1] * v[2] - u[2] * v[1];
        out[1] = u[2] * v[0] - u[0] * v[2];
        out[2] = u[0] * v[1] - u[1] * v[0];
    };
    double bc[3], ca[3], ab[3];
    cross(n[1], n[2], bc);
    cross(n[2], n[0], ca);
    cross(n[0], n[1], ab);
    // Cramer's rule by cross products. For the planes x = 2, y = 3 and z = 4 (d of -2, -3, -4) the
    // determinant is 1 and the position comes out as (2, 3, 4).
    const double det = n[0][0] * bc[0] + n[0][1] * bc[1] + n[0][2] * bc[2];
    if (!std::isfinite(det) || std::fabs(det) < 1e-6) return false;
    double position[3];
    for (int a = 0; a < 3; ++a) {
        position[a] = -(d[0] * bc[a] + d[1] * ca[a] + d[2] * ab[a]) / det;
        // A double beyond FLT_MAX has no finite float value, so it is rejected before the
        // narrowing below.
        if (!std::isfinite(position[a]) || std::fabs(position[a]) > double(FLT_MAX)) return false;
    }
    corner = Vector3{float(position[0]), float(position[1]), float(position[2])};
    return true;
}

bool ObjectProjectorAttributes::ComputeBoundingBox(Box& box) const {
    bool any = false;
    Vector3 corner;
    for (uint32_t i = 0; i < kCornerCount; ++i) {
        if (!ComputeCorner(i, corner)) continue;
        // The first corner that exists starts the box, which need not be corner 0; with none, the
        // caller's box is left untouched.
        if (!any)
            box = Box(corner, corner);
        else
            box.Extend(corner);
        any = true;
    }
    return any;
}

bool ObjectProjectorAttributes::Copy(const Object* source) {
    const ObjectProjectorAttributes* other = source ? source->GetProjectorAttributes() : nullptr;
    if (!other || other == this) return true;
    iFlags = other->iFlags;
    fClipMin = other->fClipMin;
    fClipMax = other->fClipMax;
    fAspect = other->fAspect;
    fPerspFov = other->fPerspFov;
    fOrthoSize = other->fOrthoSize;
    oColor = other->oColor;
    iBlendMode = other->iBlendMode;
    // SetMap takes this block's own reference, so source and copy can drop the map independently.
    if (other->pMap && GetMapResourceType(other->iMapKind) != Resource::kTypeNone) {
        SetMap(other->iMapKind, other->pMap);
    } else {
        SetMapAsUnknown();
        iMapKind = other->iMapKind;  // a kind without its map stays as the source has it
    }
    // Comes last because it reads the settings copied above. The frustum is built from this
    // block's owner, so it can differ from the source's.
    ProjectionChanged();
    return true;
}

bool ObjectProjectorAttributes::SearchReferencedResources(Resource::Type type, Array<ResourceRef, kMemTagDefault>& list,
                                                          bool onlyModified, bool skipModels) const {
    const Resource::Type kindType = GetMapResourceType(iMapKind);
    if (!pMap || kindType == Resource::kTypeNone) return false;
    bool added = false;
    if ((type == Resource::kTypeAll || type == kindType) && (!onlyModified || pMap->HasBeenModified()))
        added = ResourceRef::AddIfNotPresent(list, ResourceRef(kindType, pMap->GetName()));
    // Runs even when the map itself was filtered out: an unmodified map, or one of another type,
    // may still refer to resources that match.
    added |= pMap->SearchReferencedResources(type, list, onlyModified, skipModels);
    return added;
}

bool ObjectProjectorAttributes::Save(File& file) const {
    if (!file.BeginWriteSection()) return false;
    const bool named = pMap && GetMapResourceType(iMapKind) != Resource::kTypeNone;
    file << iFlags << fClipMin << fClipMax << fAspect << fPerspFov << fOrthoSize << oColor << iBlendMode << iMapKind;
    // An empty name is written when there is no map, so the section has the same fields in either
    // case.
    file << (named ? pMap->GetName() : String());
    return file.EndWriteSection();
}

bool ObjectProjectorAttributes::Load(File& file, uint8_t version) {
    if (version <= 37) return true;  // the block had no section before
    // Remembered so that only an error raised while reading this section is cleared below.
    const bool hadError = file.HasError();
    if (!BeginReadSection(file)) return false;
    // Taken before the fields are read: a position past it afterwards means that they ran into the
    // data following the section.
    const uint32_t end = file.GetPosition() + file.GetSectionBytesLeft();
    uint32_t flags = 0;
    // Read into locals first, so a section cut short leaves the block's settings and map
    // unchanged.
    float clipMin = 0.0f, clipMax = 0.0f, aspect = 0.0f, fov = 0.0f, orthoSize = 0.0f;
    GFXColor color;
    uint8_t blendMode = 0, kind = 0;
    String name;
    file >> flags >> clipMin >> clipMax >> aspect >> fov >> orthoSize >> color >> blendMode >> kind >> name;
    // Must be worked out before the section is closed and the error cleared, as both would disturb
    // what it tests.
    const bool cut = file.HasError() || file.GetPosition() > end;
    file.EndReadSection();
    if (!hadError) file.ClearError();  // reading resumes after the section
    if (cut) {
        Log::Warning(Log::kLoadSave, "Projector section too short: ignored");
        return true;
    }
    SetMapAsUnknown();
    iFlags = flags;
    fClipMin = clipMin;
    fClipMax = clipMax;
    fAspect = aspect;
    fPerspFov = fov;
    fOrthoSize = orthoSize;
    oColor = color;
    iBlendMode = blendMode;
    // Stored apart from the map, which is null at this point. If the lookup below fails or there
    // is no factory, the kind remains and Save writes it back.
    iMapKind = kind;
    const Resource::Type type = GetMapResourceType(kind);
    ResourceFactory* factory = ResourceContext::GetFactory();
    if (!name.IsEmpty() && type != Resource::kTypeNone && factory) {
        // The stored name alone: the projector's maps are not under the pack name.
        if (Resource* map = factory->GetResource(type, name)) {
            if (map->GetType() == type)
                pMap = map;  // the lookup's reference is the block's
            else
                map->Release();
        }
    }
    UpdateProjectionMatrix();
    return true;
}

}  // namespace EngineCore
}  // namespace Tarvex
