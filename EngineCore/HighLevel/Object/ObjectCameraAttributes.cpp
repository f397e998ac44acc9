/*
 * Turns a camera's lens settings and its owner's placement into projection, view, combined and
 * inverse matrices plus a frustum, and copies, saves and loads the camera's settings.
 * UpdateMatrices compares the current inputs with those of the last build and calls
 * ComputeMatrices only when one differs. ComputeMatrices makes the projection, then calls
 * OnObjectUpdate for what depends on the placement. Both steps record what they used in
 * oLastBuild, and a direct OnObjectUpdate refreshes the view against the projection already built.
 */
#include "EngineCore/HighLevel/Object/ObjectCameraAttributes.h"

#include <cmath>
#include <cstring>

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/MathConstants.h"
#include "EngineCore/LowLevel/Resource/ResourceContext.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

namespace Tarvex {
namespace EngineCore {

namespace {

constexpr float kEpsilon = 1e-6f;

bool Near(float value, float target) { return std::fabs(value - target) <= kEpsilon; }

// Comparing bit patterns makes the change test exact: a NaN with the same bits matches itself and
// does not force endless rebuilds, while 0.0 and -0.0 count as different and cost one extra
// rebuild.
uint32_t Bits(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

}  // namespace

ObjectCameraAttributes::ObjectCameraAttributes() {
    for (Plane& p : oFrustum.aPlanes) p = Plane(0.0f, 1.0f, 0.0f, 0.0f);
}

ObjectCameraAttributes::~ObjectCameraAttributes() { SetRenderMap(nullptr); }

void ObjectCameraAttributes::SetRenderMap(Resource* renderMap) {
    // Without this test, setting the map already held could release its last reference before
    // AddRef runs.
    if (renderMap == pRenderMap) return;
    if (pRenderMap) pRenderMap->Release();
    pRenderMap = renderMap;
    if (pRenderMap) pRenderMap->AddRef();
}

bool ObjectCameraAttributes::UpdateMatrices(float aspect, int8_t displayRotation) {
    if (bLastBuildValid && InputsUnchanged(aspect, displayRotation)) return false;
    ComputeMatrices(aspect, displayRotation);
    return true;
}

bool ObjectCameraAttributes::InputsUnchanged(float aspect, int8_t displayRotation) const {
    const BuildInputs& b = oLastBuild;
    // Differences are or-ed, not branched on: the usual answer is "unchanged".
    uint32_t d = Bits(aspect) ^ Bits(b.fAspect);
    d |= uint32_t(int32_t(displayRotation) ^ b.iDisplayRotation);
    d |= Bits(fFieldOfView) ^ Bits(b.fFieldOfView);
    d |= Bits(fAspectRatioScale) ^ Bits(b.fAspectRatioScale);
    d |= Bits(fMinViewDistance) ^ Bits(b.fMinViewDistance);
    d |= Bits(fMaxViewDistance) ^ Bits(b.fMaxViewDistance);
    for (int i = 0; i < 4; ++i) d |= Bits(afViewTile[i]) ^ Bits(b.afViewTile[i]);
    // The owner is compared before its transform is read, so the placements below are compared
    // only for the same object. With no owner, the lens inputs alone decide.
    if (d != 0 || pOwner != b.pOwner) return false;
    if (!pOwner) return true;
    Quaternion r;
    Vector3 t;
    ReadPlacement(r, t);
    const Vector3& s = pOwner->GetTransform().GetScale();
    d = Bits(r.x) ^ Bits(b.qRotation.x);
    d |= Bits(r.y) ^ Bits(b.qRotation.y);
    d |= Bits(r.z) ^ Bits(b.qRotation.z);
    d |= Bits(r.w) ^ Bits(b.qRotation.w);
    d |= Bits(t.x) ^ Bits(b.vTranslation.x);
    d |= Bits(t.y) ^ Bits(b.vTranslation.y);
    d |= Bits(t.z) ^ Bits(b.vTranslation.z);
    d |= Bits(s.x) ^ Bits(b.vScale.x);
    d |= Bits(s.y) ^ Bits(b.vScale.y);
    d |= Bits(s.z) ^ Bits(b.vScale.z);
    return d == 0;
}

void ObjectCameraAttributes::KeepProjectionInputs(float aspect, int8_t displayRotation) {
    BuildInputs& b = oLastBuild;
    b.fAspect = aspect;
    b.iDisplayRotation = displayRotation;
    b.fFieldOfView = fFieldOfView;
    b.fAspectRatioScale = fAspectRatioScale;
    b.fMinViewDistance = fMinViewDistance;
    b.fMaxViewDistance = fMaxViewDistance;
    for (int i = 0; i < 4; ++i) b.afViewTile[i] = afViewTile[i];
    bLastBuildValid = true;
}

void ObjectCameraAttributes::KeepViewInputs(const Quaternion& r, const Vector3& t) {
    BuildInputs& b = oLastBuild;
    b.pOwner = pOwner;
    b.qRotation = r;
    b.vTranslation = t;
    b.vScale = pOwner ? pOwner->GetTransform().GetScale() : Vector3();
}

void ObjectCameraAttributes::ReadPlacement(Quaternion& r, Vector3& t) const {
    const Transform& transform = pOwner->GetTransform();
    if (transform.GetParent()) {
        r = transform.ComputeGlobalRotation();
        t = transform.ComputeGlobalTranslation();
    } else {
        r = transform.GetRotation(kParentSpace);
        t = transform.GetTranslation(kParentSpace);
    }
}

void ObjectCameraAttributes::ComputeMatrices(float aspect, int8_t displayRotation) {
    // The aspect is recorded as passed in, before a quarter turn inverts it, because
    // InputsUnchanged compares against the caller's value; recorded later, it would force needless
    // rebuilds on a turned display.
    KeepProjectionInputs(aspect, displayRotation);
    const bool quarter = displayRotation == 90 || displayRotation == -90;
    // A quarter turn swaps width and height: an aspect of 1.6 becomes 0.625. A near-zero aspect
    // gives 0 instead of a huge or infinite quotient.
    if (quarter) aspect = std::fabs(aspect) < kEpsilon ? 0.0f : 1.0f / aspect;

    // The aspect scales the angle itself, not its tangent: a field of view of 0.5, a scale of 1
    // and an aspect of 1.6 give 0.8.
    const float a = fFieldOfView * fAspectRatioScale * aspect;
    const float* t = afViewTile;
    if (Near(t[0], 0.0f) && Near(t[1], 0.0f) && Near(t[2], 1.0f) && Near(t[3], 1.0f))
        mProjection.CreatePersp(a, fFieldOfView, fMinViewDistance, fMaxViewDistance);
    else
        mProjection.CreatePerspTile(a, fFieldOfView, fMinViewDistance, fMaxViewDistance, t[0], t[1], t[2], t[3]);

    // 180 degrees is the byte 0xB4, which reads as -76 when signed.
    float roll = 0.0f;
    if (displayRotation == 90)
        roll = Math_k_fPi * 0.5f;
    else if (displayRotation == -90)
        roll = -Math_k_fPi * 0.5f;
    else if (displayRotation == -76)
        roll = Math_k_fPi;
    if (roll != 0.0f) {
        Quaternion q;
        q.SetAngles(0.0f, 0.0f, roll);
        Matrix44 rotation;
        rotation.CreateTransfo(Vector3(), q);
        mProjection = rotation * mProjection;  // the projection first, then the roll
    }
    OnObjectUpdate();
}

void ObjectCameraAttributes::OnObjectUpdate() {
    if (!pOwner) {
        // Records the missing owner so that attaching one later differs from oLastBuild and
        // triggers a rebuild; the view matrices and frustum keep their earlier values.
        KeepViewInputs(Quaternion(0.0f, 0.0f, 0.0f, 0.0f), Vector3());
        return;
    }
    const Transform& transform = pOwner->GetTransform();
    Quaternion r;
    Vector3 t;
    ReadPlacement(r, t);
    KeepViewInputs(r, t);
    // Negating w gives the inverse rotation only for a unit quaternion, so the owner's rotation
    // must be normalised.
    const Quaternion inverse = r.GetNegatedW();
    // p * R(inverse) is r.TransformVector(p): the view takes p to (p - t) * R(inverse).
    mView.CreateTransfo(-r.TransformVector(t), inverse, transform.GetScale());
    mViewProjection = mProjection * mView;
    mInverseViewProjection = mViewProjection;
    mInverseViewProjection.Invert();
    // fFieldOfView acts as half the vertical angle in radians: 0.5 gives a view height of 2 *
    // tan(0.5), about 1.093, at distance 1, and a screen size factor of about 0.915.
    fUnitDistanceViewHeight = 2.0f * std::tan(fFieldOfView);
    fScreenSizeFactor = std::fabs(fUnitDistanceViewHeight) < kEpsilon ? 0.0f : 1.0f / fUnitDistanceViewHeight;
    oFrustum.Setup(mView, mProjection);
}

bool ObjectCameraAttributes::ComputeBoundingBox(Box& box) const {
    box = Box();
    return true;
}

// Copies the same settings that Save writes; the aspect ratio scale, view tile and matrices stay
// this camera's own, and the next UpdateMatrices sees changed lens values and rebuilds. A source
// without a camera block counts as success and changes nothing.
bool ObjectCameraAttributes::Copy(const Object* source) {
    const ObjectCameraAttributes* other = source ? source->GetCameraAttributes() : nullptr;
    if (!other || other == this) return true;
    fFieldOfView = other->fFieldOfView;
    fMinViewDistance = other->fMinViewDistance;
    fMaxViewDistance = other->fMaxViewDistance;
    SetRenderMap(other->pRenderMap);
    fMotionBlurFactor = other->fMotionBlurFactor;
    fDepthBlurFactor = other->fDepthBlurFactor;
    fDepthBlurFocusRangeMin = other->fDepthBlurFocusRangeMin;
    fDepthBlurFocusRangeMax = other->fDepthBlurFocusRangeMax;
    fDistortionFactor = other->fDistortionFactor;
    fDistortionAmplitude = other->fDistortionAmplitude;
    fDistortionFrequency = other->fDistortionFrequency;
    fDistortionTiling = other->fDistortionTiling;
    return true;
}

bool ObjectCameraAttributes::SearchReferencedResources(Resource::Type type, Array<ResourceRef, kMemTagDefault>& list,
                                                       bool onlyModified, bool) const {
    if (!pRenderMap || (type != Resource::kTypeRenderMap && type != Resource::kTypeAll)) return false;
    if (onlyModified && !pRenderMap->HasBeenModified()) return false;
    return ResourceRef::AddIfNotPresent(list, ResourceRef(Resource::kTypeRenderMap, pRenderMap->GetName()));
}

// The field order must match Load, and a camera without a render map writes an empty name so the
// fields after it stay in place.
bool ObjectCameraAttributes::Save(File& file) const {
    if (!file.BeginWriteSection()) return false;
    file << fFieldOfView << fMinViewDistance << fMaxViewDistance;
    file << (pRenderMap ? pRenderMap->GetName() : String());
    file << fMotionBlurFactor << fDepthBlurFactor << fDepthBlurFocusRangeMin << fDepthBlurFocusRangeMax;
    file << fDistortionFactor << fDistortionAmplitude << fDistortionFrequency << fDistortionTiling;
    return file.EndWriteSection();
}

bool ObjectCameraAttributes::Load(File& file, uint8_t version) {
    if (!BeginReadSection(file)) return false;
    // Each version test adds fields to the earlier ones: a version 30 section is read for the view
    // values and the map name, but not for the blur and distortion values, which keep what they
    // had.
    if (version > 18) file >> fFieldOfView >> fMinViewDistance >> fMaxViewDistance;
    if (version > 26) {
        String name;
        file >> name;
        if (!name.IsEmpty()) {
            ResourceFactory* factory = ResourceContext::GetFactory();
            Resource* map = factory ? factory->GetPackResource(Resource::kTypeRenderMap, name) : nullptr;
            if (map) {
                SetRenderMap(map);
                map->Release();  // the camera keeps exactly one reference
            } else {
                // A missing map does not fail the load: its name has been consumed, so the fields
                // after it are still read from the right place.
                Log::WarningF(Log::kLoadSave, "Could not load render map : '%s'", name.GetBuffer());
            }
        }
    }
    if (version > 35) {
        file >> fMotionBlurFactor >> fDepthBlurFactor >> fDepthBlurFocusRangeMin >> fDepthBlurFocusRangeMax;
        file >> fDistortionFactor >> fDistortionAmplitude >> fDistortionFrequency >> fDistortionTiling;
    }
    file.EndReadSection();
    return true;
}

}  // namespace EngineCore
}  // namespace Tarvex
