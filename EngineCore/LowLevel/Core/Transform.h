// Transform: the placement of one scene-graph node.
//
// A translation T, rotation R, scale S and shear H relative to an optional parent
// transform (not owned), a flag word saying what the node has and what it
// inherits from its parent, and a cached global matrix with its inverse.
//
// Promises:
//  - Conversions and queries never read the cached matrices: they compute from
//    T, R, S, H and the flags, walking up the parent links, so they are exact even
//    while the node is dirty (bits 0x10 and 0x20 are refreshed by Update and by
//    SetScale/SetShear).
//  - Only Update writes the cached matrices. IsUpToDate is false until a node has
//    been updated after any change to itself or to any ancestor: every Update
//    bumps a change counter, and a child remembers the counter of the parent it
//    was built from.
//  - A node without a parent inherits nothing; no walk ever follows a null link.
//  - GlobalToLocal undoes LocalToGlobal exactly (shear included), and a point
//    converted with LocalToGlobal lands where the global matrix puts it, for
//    every combination of inheritance bits. Inheriting the whole matrix
//    includes the parent's rotation.
//  - Nothing allocates; the per-frame paths (Update, IsUpToDate, setters) are inline.
//
// Convention: from local to parent space a point is scaled, sheared, rotated and
// translated; with the whole matrix inherited the global matrix is
// parentGlobal * local (the local matrix applies first).
#pragma once

#include <cmath>
#include <cstdint>

#include "EngineCore/LowLevel/Core/Matrix44.h"
#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "EngineCore/LowLevel/Core/Ray3.h"
#include "EngineCore/LowLevel/Core/Space.h"
#include "EngineCore/LowLevel/Core/Sphere.h"
#include "EngineCore/LowLevel/Core/Vector3.h"

namespace Tarvex {
namespace EngineCore {

class Transform {
public:
    // The flag bits are part of the object file format.
    enum Flag : uint32_t {
        kFlagHasParent = 0x1,
        kFlagDirty = 0x2,
        kFlagHasTranslation = 0x4,  // some component of T is not exactly 0
        kFlagHasRotation = 0x8,     // R differs from the identity by 1e-6 or more
        kFlagHasScale = 0x10,       // some component of S differs from 1 by 0.001 or more
        kFlagHasShear = 0x20,       // some component of H is not exactly 0
        kFlagInheritTranslation = 0x10000,
        kFlagInheritRotation = 0x20000,
        kFlagInheritMatrix = 0x40000,
        kFlagInheritTranslationRotated = 0x80000,  // inherited translation turned by the parent
        kFlagInheritTranslationScaled = 0x100000,  // inherited translation scaled by the parent
        kFlagInheritAll = 0x1F0000,
    };

    // Dirty, every inheritance bit set, no parent, identity placement.
    Transform() = default;

    // --- State and matrices -------------------------------------------------
    // Brings the parent chain up to date, then recomputes the flags, the global
    // matrix and its inverse (a singular matrix leaves a copy of itself).
    inline void Update();
    inline bool IsUpToDate() const;
    // Relinks the node. With keepGlobal the node keeps its global placement
    // (exactly, when it inherits the whole matrix). Refuses (false, no change) a
    // parent that would close a cycle.
    bool SetParent(Transform* parent, bool keepGlobal);
    Transform* GetParent() const { return pParent; }
    uint32_t GetFlags() const { return iFlags; }
    // Marks the node out of date, so the next Update recomputes it.
    void SetDirty() { iFlags |= kFlagDirty; }
    // Replaces the five inheritance bits (the owner's choice) and marks dirty.
    void SetInheritanceFlags(uint32_t bits) {
        iFlags = (iFlags & ~uint32_t(kFlagInheritAll)) | (bits & kFlagInheritAll) | kFlagDirty;
    }
    // The flag word as object records store it: the content bits of the
    // current placement, without the dirty bit.
    inline uint32_t GetFileFlags() const;
    // Takes a stored flag word: the parent bit stays this node's own, the
    // content bits follow the placement, and the node is marked dirty.
    inline void SetFileFlags(uint32_t flags);
    // A stored placement and flag word at once: T, R, S and H as the parent-space
    // setters take them, then SetFileFlags. The content bits are worked out once
    // (a record reader places every object so), not by each setter and again.
    inline void SetFilePlacement(const Vector3& t, const Quaternion& r, const Vector3& s, const Vector3& h,
                                 uint32_t flags);
    const Matrix44& GetGlobalMatrix() const { return mGlobal; }
    const Matrix44& GetInverseGlobalMatrix() const { return mInverseGlobal; }
    // Mean of S, times the parent's while the whole matrix is inherited.
    float GetGlobalUniformScale() const;

    // --- Setters (each marks the node dirty) --------------------------------
    inline void SetTranslation(const Vector3& v, Space space);
    inline void Translate(const Vector3& d, Space space);
    inline void SetRotation(const Quaternion& q, Space space);
    inline void Rotate(const Quaternion& dq, Space space);
    // Moves T on a circle about the pivot (given in `space`), turning by dq in
    // Hamilton's sense (the opposite of Rotate's); R is unchanged. Spaces above 2
    // change nothing.
    void RotateAround(const Vector3& pivot, const Quaternion& dq, Space space);
    // Turns the node so that its local -Z axis points at a global point, blended
    // from the current global rotation by `factor` (1 or more: all the way).
    // The point, the up vector and the result are always global.
    void Target(const Vector3& point, const Vector3& up, float factor, Space space);
    inline void SetScale(const Vector3& s);
    inline void SetShear(const Vector3& h);

    // --- Queries --------------------------------------------------------------
    const Vector3& GetScale() const { return vScale; }
    const Vector3& GetShear() const { return vShear; }
    // Space 0: the global position; 1: T; 2 and above: the origin.
    Vector3 GetTranslation(Space space) const {
        if (space == kGlobalSpace) return pParent ? ComputeGlobalTranslation() : vTranslation;
        if (space == kParentSpace) return vTranslation;
        return Vector3();
    }
    // Space 0: the global rotation; 1: R; 2 and above: the identity.
    Quaternion GetRotation(Space space) const {
        if (space == kGlobalSpace) return pParent ? ComputeGlobalRotation() : qRotation;
        if (space == kParentSpace) return qRotation;
        return Quaternion();
    }
    // The global rotation (R alone when the parent's rotation is not inherited).
    Quaternion ComputeGlobalRotation() const;
    // The global position (T alone when the parent's translation is not inherited).
    Vector3 ComputeGlobalTranslation() const;
    Vector3 GetXAxis(Space space) const { return GetAxis(0, space); }
    Vector3 GetYAxis(Space space) const { return GetAxis(1, space); }
    Vector3 GetZAxis(Space space) const { return GetAxis(2, space); }
    // A unit axis through the rotations and shears up the chain (no scale, not normalised).
    Vector3 ComputeGlobalXAxis() const { return ComputeGlobalAxis(0); }
    Vector3 ComputeGlobalYAxis() const { return ComputeGlobalAxis(1); }
    Vector3 ComputeGlobalZAxis() const { return ComputeGlobalAxis(2); }
    // Space 1: this node's bit; 0: this node or any ancestor; 2 and above: false.
    bool HasTranslation(Space space) const { return HasBit(kFlagHasTranslation, space); }
    bool HasRotation(Space space) const { return HasBit(kFlagHasRotation, space); }

    // --- Conversions (in place) ---------------------------------------------
    // The booleans say which parts apply: translation, rotation, scale, shear.
    // A point converts with all four, a direction with translation false.
    void LocalToParent(Vector3& v, bool t, bool r, bool s, bool h) const;
    void ParentToLocal(Vector3& v, bool t, bool r, bool s, bool h) const;
    void LocalToGlobal(Vector3& v, bool t, bool r, bool s, bool h) const;
    void GlobalToLocal(Vector3& v, bool t, bool r, bool s, bool h) const;
    // With a parent, the parent's GlobalToLocal; without one, nothing.
    void GlobalToParent(Vector3& v, bool t, bool r, bool s, bool h) const;

    void LocalToParent(Sphere& s) const;
    void ParentToLocal(Sphere& s) const;
    // The radius grows by this node's largest scale only (not the parents').
    void LocalToGlobal(Sphere& s) const;
    void GlobalToLocal(Sphere& s) const;

    void LocalToGlobal(Quaternion& q) const;
    void GlobalToLocal(Quaternion& q) const;

    // Both end points convert as points.
    void LocalToParent(Ray3& r) const;
    void ParentToLocal(Ray3& r) const;
    void LocalToGlobal(Ray3& r) const;
    void GlobalToLocal(Ray3& r) const;

private:
    // How far the squared length of R may stray from 1 before an update makes
    // it unit again: eight units in the last place of 1, twice what the
    // rounding of a freshly normalised rotation reaches, so any rotation set
    // off unit length is still normalised as before.
    static constexpr float kRotationDriftSlack = 0x1p-21f;
    inline void RefreshContentFlags();
    Vector3 GetAxis(int axis, Space space) const;
    Vector3 ComputeGlobalAxis(int axis) const;
    bool HasBit(uint32_t bit, Space space) const;
    bool Has(uint32_t bits) const { return (iFlags & bits) == bits; }
    // The whole matrix includes the parent's rotation, so either bit turns the node.
    bool TurnsWithParent() const { return (iFlags & (kFlagInheritRotation | kFlagInheritMatrix)) != 0; }
    // Global position -> T, through what this node inherits.
    Vector3 GlobalPositionToParent(const Vector3& p) const;

    // The counts fill the holes beside the flags and at the end: no padding,
    // so an object holding a transform has 8 bytes more to place.
    uint32_t iFlags = kFlagInheritAll | kFlagDirty;
    // Bumped by every Update; a child compares the parent's value with the one
    // it was last built from (on the line a parent's flags are read from).
    uint32_t iChangeCount = 0;
    Transform* pParent = nullptr;
    Vector3 vTranslation;
    Quaternion qRotation;
    Vector3 vScale = Vector3(1.0f, 1.0f, 1.0f);
    Vector3 vShear;
    Matrix44 mGlobal;
    Matrix44 mInverseGlobal;
    uint32_t iParentChangeCount = 0;
};

// ---------------------------------------------------------------------------
// Inline per-frame paths.

inline bool Transform::IsUpToDate() const {
    const Transform* t = this;
    for (;;) {
        if (t->iFlags & kFlagDirty) return false;
        const Transform* p = t->pParent;
        if (!p) return true;
        if (t->iParentChangeCount != p->iChangeCount) return false;
        t = p;
    }
}

inline void Transform::RefreshContentFlags() {
    const Vector3& T = vTranslation;
    const Quaternion& R = qRotation;
    const Vector3& S = vScale;
    const Vector3& H = vShear;
    uint32_t f = iFlags & ~uint32_t(kFlagHasTranslation | kFlagHasRotation | kFlagHasScale | kFlagHasShear);
    if (T.x != 0.0f || T.y != 0.0f || T.z != 0.0f) f |= kFlagHasTranslation;
    if (!R.IsIdentity()) f |= kFlagHasRotation;
    if (std::fabs(S.x - 1.0f) >= 0.001f || std::fabs(S.y - 1.0f) >= 0.001f || std::fabs(S.z - 1.0f) >= 0.001f)
        f |= kFlagHasScale;
    if (H.x != 0.0f || H.y != 0.0f || H.z != 0.0f) f |= kFlagHasShear;
    iFlags = f;
}

inline uint32_t Transform::GetFileFlags() const {
    Transform copy;
    copy.iFlags = iFlags;
    copy.vTranslation = vTranslation;
    copy.qRotation = qRotation;
    copy.vScale = vScale;
    copy.vShear = vShear;
    copy.RefreshContentFlags();
    return copy.iFlags & ~uint32_t(kFlagDirty);
}

inline void Transform::SetFileFlags(uint32_t flags) {
    iFlags = (flags & ~uint32_t(kFlagHasParent)) | (iFlags & kFlagHasParent) | kFlagDirty;
    RefreshContentFlags();
}

inline void Transform::SetFilePlacement(const Vector3& t, const Quaternion& r, const Vector3& s, const Vector3& h,
                                        uint32_t flags) {
    vTranslation = t;
    qRotation = r;
    vScale = s;
    vShear = h;
    SetFileFlags(flags);  // every bit but the parent's from `flags`, then the content bits
}

inline void Transform::Update() {
    // Made unit again only once rounding has taken it measurably off unit
    // length: a unit rotation normalised anew can step to a neighbouring float
    // and back on the next update, so a node standing still (a paused camera)
    // would turn by one unit in the last place every frame.
    const Quaternion& q = qRotation;
    const float lengthSquared = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
    if (std::fabs(lengthSquared - 1.0f) > kRotationDriftSlack)
        qRotation.Normalize();  // only when its length exceeds 1e-6
    RefreshContentFlags();
    if (!pParent) {
        mGlobal.CreateTransfo(vTranslation, qRotation, vScale, vShear);
    } else {
        if (!pParent->IsUpToDate()) pParent->Update();
        if (iFlags & kFlagInheritMatrix) {
            Matrix44 local;
            local.CreateTransfo(vTranslation, qRotation, vScale, vShear);
            mGlobal = pParent->mGlobal * local;
            // Unless the parent's whole placement of T is inherited, the node's
            // origin is where ComputeGlobalTranslation puts it.
            if (!Has(kFlagInheritTranslation | kFlagInheritTranslationRotated | kFlagInheritTranslationScaled))
                mGlobal.SetRow3(3, ComputeGlobalTranslation());
        } else {
            const Vector3 t = (iFlags & kFlagInheritTranslation) ? ComputeGlobalTranslation() : vTranslation;
            mGlobal.CreateTransfo(t, ComputeGlobalRotation(), vScale, vShear);
        }
        iParentChangeCount = pParent->iChangeCount;
    }
    // CreateTransfo without shear keeps the rows orthogonal: their inverse is
    // built directly. A product with the parent's matrix may shear.
    const bool orthogonalRows = (!pParent || !(iFlags & kFlagInheritMatrix)) && std::fabs(vShear.x) < Math_k_fEps &&
                                std::fabs(vShear.y) < Math_k_fEps && std::fabs(vShear.z) < Math_k_fEps;
    if (orthogonalRows)
        mInverseGlobal.SetInverseOrthogonal(mGlobal);
    else
        mInverseGlobal.SetInverse(mGlobal);
    iFlags &= ~uint32_t(kFlagDirty);
    ++iChangeCount;
}

inline void Transform::SetTranslation(const Vector3& v, Space space) {
    if (space >= kLocalSpace) {
        Translate(v, kLocalSpace);
        return;
    }
    // Without a parent, global is parent space: no call on the scripts' usual path.
    vTranslation = space == kGlobalSpace && pParent ? GlobalPositionToParent(v) : v;
    iFlags |= kFlagHasTranslation | kFlagDirty;
}

inline void Transform::Translate(const Vector3& d, Space space) {
    if (space == kGlobalSpace) {
        Vector3 v = d;
        // Only a node that inherits its parent's translation keeps T in the parent's frame.
        if (pParent && (iFlags & kFlagInheritTranslation))
            pParent->GlobalToLocal(v, false, (iFlags & kFlagInheritTranslationRotated) != 0,
                                   (iFlags & kFlagInheritTranslationScaled) != 0, true);
        vTranslation += v;
    } else if (space == kParentSpace) {
        vTranslation += d;
    } else {
        vTranslation += qRotation.TransformVectorByConjugate(d);  // d * R(R): along own axes
    }
    iFlags |= kFlagHasTranslation | kFlagDirty;
}

inline void Transform::SetRotation(const Quaternion& q, Space space) {
    if (space >= kLocalSpace) {
        Rotate(q, kLocalSpace);
        return;
    }
    qRotation = q;
    if (space == kGlobalSpace && pParent && TurnsWithParent()) pParent->GlobalToLocal(qRotation);
    iFlags |= kFlagHasRotation | kFlagDirty;
}

inline void Transform::Rotate(const Quaternion& dq, Space space) {
    if (space == kGlobalSpace && pParent && TurnsWithParent()) {
        // The new global rotation is the current one followed by dq.
        qRotation = ComputeGlobalRotation() * dq;
        pParent->GlobalToLocal(qRotation);
    } else if (space <= kParentSpace) {
        qRotation = qRotation * dq;  // after the current rotation, in the parent's frame
    } else {
        qRotation = dq * qRotation;  // first, about the node's own axes
    }
    iFlags |= kFlagHasRotation | kFlagDirty;
}

inline void Transform::SetScale(const Vector3& s) {
    vScale = s;
    const bool has = std::fabs(s.x - 1.0f) >= 0.001f || std::fabs(s.y - 1.0f) >= 0.001f ||
                     std::fabs(s.z - 1.0f) >= 0.001f;
    iFlags = (has ? iFlags | kFlagHasScale : iFlags & ~uint32_t(kFlagHasScale)) | kFlagDirty;
}

inline void Transform::SetShear(const Vector3& h) {
    vShear = h;
    const bool has = h.x != 0.0f || h.y != 0.0f || h.z != 0.0f;
    iFlags = (has ? iFlags | kFlagHasShear : iFlags & ~uint32_t(kFlagHasShear)) | kFlagDirty;
}

}  // namespace EngineCore
}  // namespace Tarvex
