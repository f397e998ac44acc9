#include "EngineCore/LowLevel/Core/Transform.h"

#include <cmath>

namespace Tarvex {
namespace EngineCore {

namespace {

inline Vector3 UnitAxis(int axis) {
    return Vector3(axis == 0 ? 1.0f : 0.0f, axis == 1 ? 1.0f : 0.0f, axis == 2 ? 1.0f : 0.0f);
}

}  // namespace

// --- Vector conversions -------------------------------------------------------

void Transform::LocalToParent(Vector3& v, bool t, bool r, bool s, bool h) const {
    if (!v.IsZero()) {
        if (s && (iFlags & kFlagHasScale)) v = v.Scale(vScale);
        if (h && (iFlags & kFlagHasShear)) {
            // The same shear as Matrix44::CreateTransfo: y first, then x from the new y.
            v.y += vShear.z * v.z;
            v.x += vShear.x * v.y + vShear.y * v.z;
        }
        if (r && (iFlags & kFlagHasRotation)) v = qRotation.GetNegatedW().TransformVector(v);
    }
    if (t && (iFlags & kFlagHasTranslation)) v += vTranslation;
}

void Transform::ParentToLocal(Vector3& v, bool t, bool r, bool s, bool h) const {
    if (t && (iFlags & kFlagHasTranslation)) v -= vTranslation;
    if (v.IsZero()) return;
    if (r && (iFlags & kFlagHasRotation)) v = qRotation.TransformVector(v);
    if (h && (iFlags & kFlagHasShear)) {
        v.x -= vShear.x * v.y + vShear.y * v.z;
        v.y -= vShear.z * v.z;
    }
    if (s && (iFlags & kFlagHasScale))
        v = Vector3((1.0f / vScale.x) * v.x, (1.0f / vScale.y) * v.y, (1.0f / vScale.z) * v.z);
}

void Transform::LocalToGlobal(Vector3& v, bool t, bool r, bool s, bool h) const {
    LocalToParent(v, t, r, s, h);
    if (!pParent) return;
    if (t && r && s && h && Has(kFlagInheritAll)) {
        // With everything inherited the parent's placement of the parent-space
        // point is the same sum in one walk instead of one per level.
        pParent->LocalToGlobal(v, true, true, true, true);
        return;
    }
    const bool inheritT = (iFlags & kFlagInheritTranslation) != 0;
    const bool turn = TurnsWithParent();
    if (!turn && !inheritT) return;  // nothing of the parent applies
    const bool whole = (iFlags & kFlagInheritMatrix) != 0;
    // The node's own origin stays out of the parent's turn: it is placed by
    // ComputeGlobalTranslation (or stays T), as in the global matrix.
    if (t) v -= vTranslation;
    if (turn) pParent->LocalToGlobal(v, false, r, s && whole, h && whole);
    if (t) v += inheritT ? ComputeGlobalTranslation() : vTranslation;
}

void Transform::GlobalToLocal(Vector3& v, bool t, bool r, bool s, bool h) const {
    if (!pParent) {
        ParentToLocal(v, t, r, s, h);
        return;
    }
    if (Has(kFlagInheritAll) && (!t || (r && s && h))) {
        // The parent's frame is exactly the parent's whole placement here.
        pParent->GlobalToLocal(v, t, r, s, h);
        ParentToLocal(v, t, r, s, h);
        return;
    }
    // Step by step, the inverse of LocalToGlobal.
    const bool inheritT = (iFlags & kFlagInheritTranslation) != 0;
    const bool turn = TurnsWithParent();
    if (turn || inheritT) {
        const bool whole = (iFlags & kFlagInheritMatrix) != 0;
        if (t) v -= inheritT ? ComputeGlobalTranslation() : vTranslation;
        if (turn) pParent->GlobalToLocal(v, false, r, s && whole, h && whole);
        if (t) v += vTranslation;
    }
    ParentToLocal(v, t, r, s, h);
}

void Transform::GlobalToParent(Vector3& v, bool t, bool r, bool s, bool h) const {
    if (pParent) pParent->GlobalToLocal(v, t, r, s, h);
}

Vector3 Transform::GlobalPositionToParent(const Vector3& p) const {
    Vector3 v = p;
    if (pParent && (iFlags & kFlagInheritTranslation))
        pParent->GlobalToLocal(v, true, (iFlags & kFlagInheritTranslationRotated) != 0,
                               (iFlags & kFlagInheritTranslationScaled) != 0, true);
    return v;
}

Vector3 Transform::ComputeGlobalTranslation() const {
    Vector3 v = vTranslation;
    if (pParent && (iFlags & kFlagInheritTranslation))
        pParent->LocalToGlobal(v, true, (iFlags & kFlagInheritTranslationRotated) != 0,
                               (iFlags & kFlagInheritTranslationScaled) != 0, true);
    return v;
}

// --- Rotations --------------------------------------------------------------------

void Transform::LocalToGlobal(Quaternion& q) const {
    for (const Transform* n = this;; n = n->pParent) {
        if (n->iFlags & kFlagHasRotation) q = q * n->qRotation;
        if (!n->pParent || !n->TurnsWithParent()) break;
    }
}

void Transform::GlobalToLocal(Quaternion& q) const {
    if (pParent && TurnsWithParent()) pParent->GlobalToLocal(q);
    if (iFlags & kFlagHasRotation) q = q * qRotation.GetNegatedW();
}

Quaternion Transform::ComputeGlobalRotation() const {
    Quaternion q = qRotation;
    if (pParent && TurnsWithParent()) {
        if (pParent->iFlags & kFlagHasRotation) q = q * pParent->qRotation;
        if (pParent->pParent && pParent->TurnsWithParent()) pParent->pParent->LocalToGlobal(q);
    }
    return q;
}

// --- Axes and bits ----------------------------------------------------------------

Vector3 Transform::ComputeGlobalAxis(int axis) const {
    Vector3 v = UnitAxis(axis);
    LocalToGlobal(v, false, true, false, true);
    return v;
}

Vector3 Transform::GetAxis(int axis, Space space) const {
    if (space == kGlobalSpace && pParent) return ComputeGlobalAxis(axis);
    if (space <= kParentSpace && (iFlags & kFlagHasRotation))
        return qRotation.GetNegatedW().TransformVector(UnitAxis(axis));
    return UnitAxis(axis);
}

bool Transform::HasBit(uint32_t bit, Space space) const {
    if (space == kParentSpace) return (iFlags & bit) != 0;
    if (space != kGlobalSpace) return false;
    for (const Transform* n = this; n; n = n->pParent)
        if (n->iFlags & bit) return true;
    return false;
}

float Transform::GetGlobalUniformScale() const {
    float m = ((vScale.x + vScale.y) + vScale.z) * 0.33333334f;
    if (pParent && (iFlags & kFlagInheritMatrix)) m *= pParent->GetGlobalUniformScale();
    return m;
}

// --- Relinking and compound setters ---------------------------------------------

bool Transform::SetParent(Transform* parent, bool keepGlobal) {
    if (parent == pParent) return true;
    for (const Transform* n = parent; n; n = n->pParent)
        if (n == this) return false;  // would close a cycle

    if (keepGlobal) {
        if (!IsUpToDate()) Update();
        Vector3 t = vTranslation, s = vScale, h = vShear;
        Quaternion r = qRotation;
        // mGlobal is the global placement; with a parent it is split back into parts.
        if (pParent) mGlobal.ExtractTransfo(t, r, s, h);
        const Vector3 globalT = t;
        pParent = parent;
        bool done = false;
        if (parent && (iFlags & kFlagInheritMatrix)) {
            // local = global followed by the parent's inverse: exact whenever the
            // parent's matrix can be inverted.
            if (!parent->IsUpToDate()) parent->Update();
            Matrix44 parentInverse;
            if (parentInverse.SetInverse(parent->mGlobal))
                done = (parentInverse * mGlobal).ExtractTransfo(t, r, s, h);
            // Unless the parent's whole placement of T is inherited, Update puts
            // the origin where ComputeGlobalTranslation does: invert that.
            if (done && !Has(kFlagInheritTranslation | kFlagInheritTranslationRotated | kFlagInheritTranslationScaled))
                t = GlobalPositionToParent(globalT);
        }
        if (parent && !done) {
            // Through what the node inherits; the shear is a ratio and stays.
            t = GlobalPositionToParent(t);
            if (TurnsWithParent()) parent->GlobalToLocal(r);
            if (iFlags & kFlagInheritMatrix) parent->GlobalToLocal(s, false, false, true, false);
        }
        vTranslation = t;
        qRotation = r;
        vScale = s;
        vShear = h;
        RefreshContentFlags();
    }
    pParent = parent;
    iFlags = (parent ? iFlags | kFlagHasParent : iFlags & ~uint32_t(kFlagHasParent)) | kFlagDirty;
    return true;
}

void Transform::RotateAround(const Vector3& pivot, const Quaternion& dq, Space space) {
    if (space > kLocalSpace) return;
    if (space == kGlobalSpace) {
        // The global position turns about the global pivot; the parent's frame
        // may be scaled or sheared, so the turn is made globally and the result
        // brought back through what the node inherits.
        const Vector3 P = GetTranslation(kGlobalSpace);
        SetTranslation(pivot + dq.TransformVector(P - pivot), kGlobalSpace);
        return;
    }
    const Quaternion q2 = space == kLocalSpace ? qRotation.GetNegatedW() * dq * qRotation : dq;
    SetTranslation(pivot + q2.TransformVector(vTranslation - pivot), kParentSpace);
}

void Transform::Target(const Vector3& point, const Vector3& up, float factor, Space) {
    const Vector3 P = pParent ? ComputeGlobalTranslation() : vTranslation;
    if (P == point || up.IsZero() || !(factor >= 0.0f)) return;
    Vector3 u = up.GetNormalized();
    const Vector3 d = (point - P).GetNormalized();
    Vector3 x = d.Cross(u).Normalize();
    if (x.IsZero()) {
        // Looking along the up vector: any perpendicular up keeps -Z on the target.
        const Vector3 ax(std::fabs(d.x), std::fabs(d.y), std::fabs(d.z));
        u = ax.x <= ax.y && ax.x <= ax.z ? Vector3(1, 0, 0) : (ax.y <= ax.z ? Vector3(0, 1, 0) : Vector3(0, 0, 1));
        x = d.Cross(u).Normalize();
    }
    const Vector3 y = x.Cross(d).Normalize();
    Quaternion Q;
    Q.SetAxis(x, y, -d);
    if (factor < 1.0f) Q = Quaternion::Blend(GetRotation(kGlobalSpace), Q, factor);  // normalised by the next Update
    SetRotation(Q, kGlobalSpace);
}

// --- Spheres and rays ---------------------------------------------------------------

void Transform::LocalToParent(Sphere& sp) const {
    LocalToParent(sp.vCenter, true, true, true, true);
    const float k = sp.fRadius / std::sqrt(3.0f);
    Vector3 e(k, k, k);
    LocalToParent(e, false, true, true, true);
    sp.fRadius = e.GetLength();
}

void Transform::ParentToLocal(Sphere& sp) const {
    ParentToLocal(sp.vCenter, true, true, true, true);
    const float k = sp.fRadius / std::sqrt(3.0f);
    Vector3 e(k, k, k);
    ParentToLocal(e, false, false, true, true);
    sp.fRadius = e.GetLength();
}

void Transform::LocalToGlobal(Sphere& sp) const {
    LocalToGlobal(sp.vCenter, true, true, true, true);
    const float sx = std::fabs(vScale.x), sy = std::fabs(vScale.y), sz = std::fabs(vScale.z);
    sp.fRadius *= sx > sy ? (sx > sz ? sx : sz) : (sy > sz ? sy : sz);
}

void Transform::GlobalToLocal(Sphere& sp) const {
    GlobalToLocal(sp.vCenter, true, true, true, true);
    const float k = sp.fRadius / std::sqrt(3.0f);
    Vector3 e(k, k, k);
    GlobalToLocal(e, false, false, true, true);
    sp.fRadius = e.GetLength();
}

void Transform::LocalToParent(Ray3& r) const {
    LocalToParent(r.vStart, true, true, true, true);
    LocalToParent(r.vEnd, true, true, true, true);
}

void Transform::ParentToLocal(Ray3& r) const {
    ParentToLocal(r.vStart, true, true, true, true);
    ParentToLocal(r.vEnd, true, true, true, true);
}

void Transform::LocalToGlobal(Ray3& r) const {
    LocalToGlobal(r.vStart, true, true, true, true);
    LocalToGlobal(r.vEnd, true, true, true, true);
}

void Transform::GlobalToLocal(Ray3& r) const {
    GlobalToLocal(r.vStart, true, true, true, true);
    GlobalToLocal(r.vEnd, true, true, true, true);
}

}  // namespace EngineCore
}  // namespace Tarvex
