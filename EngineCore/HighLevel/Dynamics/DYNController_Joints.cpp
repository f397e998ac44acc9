// DYNController: named joints, their ODE joints and the record section.
#include <cmath>
#include <cstring>

#include "EngineCore/HighLevel/Dynamics/DYNController.h"
#include "EngineCore/HighLevel/Dynamics/DYNODEGuards.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"

namespace Tarvex {
namespace EngineCore {

namespace {

constexpr float kPi = 3.1415927f;

inline void PutVector(float* data, const Vector3& v) {
    data[0] = v.x;
    data[1] = v.y;
    data[2] = v.z;
}
inline Vector3 GetVector(const float* data) { return Vector3(data[0], data[1], data[2]); }

// ODE normalises axes and ends the process on a zero or non-finite one: such
// an axis stays with ODE's default.
inline bool IsUsableAxis(const Vector3& a) {
    // A squared length of 1e-10 means a length of 1e-5. Finite components can still overflow when
    // squared (1e20 gives 1e40, beyond float), so the squared length is tested for being finite as
    // well.
    const float l = a.GetSquaredLength();
    return DYNODE::IsFinite(a) && l > 1e-10f && std::isfinite(l);
}

}  // namespace

// Only writes the record; CreateODEJoints makes the ODE joint later. That is why a chosen body
// kind is enough here and the ODE body need not exist yet. A key already in use is refused, so an
// existing joint has to be removed before its name can be used again.
bool DYNController::CreateJoint(uint32_t key, Object* other, uint8_t kind) {
    if (iBodyKind == kBodyNone || oJoints.GetValue(key)) return false;
    Joint j;
    j.iKind = kind;
    j.iChanged = 1;
    // A null partner, or the owner itself, leaves both identifiers 0, which ResolvePartner reads
    // as the world. The partner is kept by number and not by pointer, so its deletion cannot leave
    // a dangling pointer here.
    if (other && other != pOwner) {
        j.iOtherSceneID = other->GetScene() ? other->GetScene()->GetSceneID() : 0;
        j.iOtherObjectID = other->GetID();
    }
    const Transform& t = pOwner->GetTransform();
    const Vector3 own = t.ComputeGlobalTranslation();
    const Vector3 otherAt = other ? other->GetTransform().ComputeGlobalTranslation() : own;
    // Anchors and axes are turned into the owner's space now and back into world space by
    // CreateODEJoints, so the joint follows the owner if it moves in between. Both conversions
    // must use the same switches, or the round trip would shift the data.
    auto point = [&t](Vector3 p) {
        t.GlobalToLocal(p, true, true, false, true);
        return p;
    };
    auto direction = [&t](Vector3 d) {
        t.GlobalToLocal(d, false, true, false, true);
        return d;
    };
    switch (kind) {
        case kJointBall:
            PutVector(j.aData, point(own));
            break;
        case kJointHinge:
            PutVector(j.aData, point(own));
            PutVector(j.aData + 3, direction(Vector3(0, 1, 0)));
            // Slots 6 to 9 are low stop, high stop, stop ERP and stop CFM, in the order the hinge
            // setters use. Infinite stops leave the hinge free to turn until a script sets limits.
            j.aData[6] = -INFINITY, j.aData[7] = INFINITY, j.aData[8] = 0.5f, j.aData[9] = 0.01f;
            break;
        case kJointHinge2:
        case kJointUniversal: {
            // With a partner the anchor starts halfway between the two objects: origins at (0, 0,
            // 0) and (4, 0, 0) give (2, 0, 0). Without one it sits at the owner's origin.
            PutVector(j.aData, point(other ? (own + otherAt) * 0.5f : own));
            PutVector(j.aData + 3, direction(Vector3(0, 1, 0)));
            PutVector(j.aData + 6, direction(Vector3(1, 0, 0)));
            if (kind == kJointHinge2) {
                // Fills slots 9 to 16, the last of the 17: suspension ERP and CFM, low and high
                // stop, stop ERP and CFM, motor speed, motor power. Zero power keeps the motor
                // from driving the wheel until it is set.
                const float d[8] = {0.5f, 0.0f, -INFINITY, INFINITY, 0.5f, 0.01f, 0.0f, 0.0f};
                std::memcpy(j.aData + 9, d, sizeof(d));
            } else {
                // The same eight slots hold two groups of four here, one for each axis: low stop,
                // high stop, stop ERP, stop CFM.
                const float d[8] = {-INFINITY, INFINITY, 0.5f, 0.01f, -INFINITY, INFINITY, 0.5f, 0.01f};
                std::memcpy(j.aData + 9, d, sizeof(d));
            }
            break;
        }
        case kJointSlider:
            if (other) {
                const Vector3 d = otherAt - own;
                const float d2 = d.GetSquaredLength();
                // The slide runs along the line to the partner: an offset of (0, 3, 4) has squared
                // length 25 and becomes (0, 0.6, 0.8). Objects at the same place give no
                // direction, so a zero axis is stored; IsUsableAxis later turns it down and ODE's
                // default axis stays.
                PutVector(j.aData, direction(d2 > 1e-10f ? d * (1.0f / std::sqrt(d2)) : Vector3()));
            } else {
                // Stored without conversion, so this is the owner's local Y axis and turns with
                // the owner.
                PutVector(j.aData, Vector3(0, 1, 0));
            }
            break;
        default:
            return false;
    }
    if (!oJoints.Add(key, j)) return false;
    iPendingMarks |= kMarkBuildJoints;
    return true;
}

void DYNController::SetJointValue(uint32_t key, uint8_t kind, uint32_t index, float value) {
    Joint* j = oJoints.GetValue(key);
    // The kind must match because a slot's meaning depends on it: slot 9 is the stop CFM of a
    // hinge, the suspension ERP of a hinge-2 and the first low stop of a universal joint. An
    // unknown key or another kind is ignored silently. The index is not checked, so callers must
    // keep it below 17.
    if (!j || j->iKind != kind) return;
    j->aData[index] = value;
    j->iChanged = 1;
}

void DYNController::SetJointVector(uint32_t key, uint8_t kind, uint32_t index, const Vector3& v) {
    Joint* j = oJoints.GetValue(key);
    if (!j || j->iKind != kind) return;
    // Writes three slots from index on. CreateODEJoints reads anchors and axes when it builds the
    // joint; HandJointToODE passes on only stops, ERP, CFM, suspension and motor values.
    PutVector(j->aData + index, v);
    j->iChanged = 1;
}

void DYNController::RemoveJoint(uint32_t key) {
    uint32_t index;
    if (!oJoints.SearchIndex(key, index)) return;
    // The ODE joint is destroyed first, since the record holds the pointer to it and Joint has no
    // destructor that would do so.
    if (oJoints.GetValueAt(index).pJoint) dJointDestroy(oJoints.GetValueAt(index).pJoint);
    oJoints.RemoveAt(index);
}

void DYNController::RemoveAllJoints() {
    while (oJoints.GetCount()) RemoveJoint(oJoints.GetKeyAt(0));
    oJoints.RemoveAll(true);
}

void DYNController::DetachODEJoints() {
    bool any = false;
    for (uint32_t i = 0; i < oJoints.GetCount(); ++i) {
        Joint& j = oJoints.GetValueAt(i);
        if (j.pJoint) dJointDestroy(j.pJoint);
        j.pJoint = nullptr;
        // A rebuilt ODE joint starts with ODE's default parameters, so the record must count as
        // changed for its stops and motor values to be handed over again.
        j.iChanged = 1;
        any = true;
    }
    if (any) iPendingMarks |= kMarkBuildJoints;
}

Object* DYNController::ResolvePartner(const Joint& joint, bool& gone) const {
    gone = false;
    // Object identifier 0 means the world, which is never gone. A null result therefore has two
    // meanings, and callers must look at gone to tell them apart.
    if (joint.iOtherObjectID == 0) return nullptr;
    Scene* scene = pOwner->GetScene();
    // The scene identifier is compared first, so an object that happens to have the same number in
    // another scene is not taken for the partner. An owner without a scene finds no partner, and
    // the joint counts as gone.
    Object* other = scene && scene->GetSceneID() == joint.iOtherSceneID ? scene->GetObject(joint.iOtherObjectID)
                                                                         : nullptr;
    gone = other == nullptr;
    return other;
}

// Can be called repeatedly: joints that already have an ODE joint are left alone, and the result
// is true only if this call built at least one.
bool DYNController::CreateODEJoints(dWorldID world, dSpaceID) {
    if (!oJoints.GetCount() || !pBody || !world) return false;
    const Transform& t = pOwner->GetTransform();
    bool built = false;
    for (uint32_t i = 0; i < oJoints.GetCount();) {
        Joint& j = oJoints.GetValueAt(i);
        bool gone = false;
        Object* other = ResolvePartner(j, gone);
        if (gone) {
            // The index stays put because the removal changes what is stored at it, and the
            // reference j must not be used after this.
            RemoveJoint(oJoints.GetKeyAt(i));
            continue;
        }
        ++i;
        if (j.pJoint) continue;
        dBodyID second = nullptr;
        if (other) {
            const DYNControllerBase* c = other->GetDynamicsController();
            // A partner without an ODE body yet is no reason to drop the joint: the record stays
            // unbuilt for a later call.
            if (!(other->GetFlags() & Object::kFlagHasDynController) || !c || !c->GetBody()) continue;
            second = c->GetBody();
        }
        auto point = [&t](const float* d) {
            Vector3 p = GetVector(d);
            t.LocalToGlobal(p, true, true, false, true);
            return p;
        };
        auto axis = [&t](const float* d) {
            Vector3 p = GetVector(d);
            t.LocalToGlobal(p, false, true, false, true);
            return p;
        };
        const Vector3 anchor = point(j.aData);
        if (!DYNODE::IsSafePosition(anchor)) {
            Log::WarningF(Log::kNone, "Ignoring joint with an invalid anchor on dynamics object '%s'",
                          pOwner->GetName());
            continue;
        }
        switch (j.iKind) {
            case kJointBall:
                j.pJoint = dJointCreateBall(world, nullptr);
                // Attach comes before anchor and axis because ODE stores those relative to the
                // attached bodies. A null second body ties the joint to the static world.
                dJointAttach(j.pJoint, pBody, second);
                dJointSetBallAnchor(j.pJoint, anchor.x, anchor.y, anchor.z);
                break;
            case kJointHinge: {
                const Vector3 a = axis(j.aData + 3);
                j.pJoint = dJointCreateHinge(world, nullptr);
                dJointAttach(j.pJoint, pBody, second);
                // ODE takes the bodies' pose at this moment as angle zero, so the hinge's stops
                // are measured from the pose at build time.
                dJointSetHingeAnchor(j.pJoint, anchor.x, anchor.y, anchor.z);
                if (IsUsableAxis(a)) dJointSetHingeAxis(j.pJoint, a.x, a.y, a.z);
                break;
            }
            case kJointHinge2: {
                const Vector3 a1 = axis(j.aData + 3), a2 = axis(j.aData + 6);
                j.pJoint = dJointCreateHinge2(world, nullptr);
                dJointAttach(j.pJoint, pBody, second);
                dJointSetHinge2Anchor(j.pJoint, anchor.x, anchor.y, anchor.z);
                const dReal x1[3] = {a1.x, a1.y, a1.z}, x2[3] = {a2.x, a2.y, a2.z};
                // A null pointer tells ODE to leave that axis as it is, so one bad axis does not
                // spoil the other.
                dJointSetHinge2Axes(j.pJoint, IsUsableAxis(a1) ? x1 : nullptr, IsUsableAxis(a2) ? x2 : nullptr);
                // Finite rotation keeps a fast-spinning wheel body accurate; UpdateODEJoints
                // supplies its axis on each pass.
                if (second) dBodySetFiniteRotationMode(second, 1);
                break;
            }
            case kJointSlider: {
                const Vector3 a = axis(j.aData);
                j.pJoint = dJointCreateSlider(world, nullptr);
                dJointAttach(j.pJoint, pBody, second);
                if (IsUsableAxis(a)) dJointSetSliderAxis(j.pJoint, a.x, a.y, a.z);
                break;
            }
            case kJointUniversal: {
                const Vector3 a1 = axis(j.aData + 3), a2 = axis(j.aData + 6);
                j.pJoint = dJointCreateUniversal(world, nullptr);
                dJointAttach(j.pJoint, pBody, second);
                dJointSetUniversalAnchor(j.pJoint, anchor.x, anchor.y, anchor.z);
                if (IsUsableAxis(a1)) dJointSetUniversalAxis1(j.pJoint, a1.x, a1.y, a1.z);
                if (IsUsableAxis(a2)) dJointSetUniversalAxis2(j.pJoint, a2.x, a2.y, a2.z);
                break;
            }
            default:
                break;
        }
        if (j.pJoint) built = true;
    }
    return built;
}

void DYNController::HandJointToODE(Joint& j) {
    const float* d = j.aData;
    switch (j.iKind) {
        case kJointHinge:
            // The low stop is written again once the new high stop is in place. Going from [-1, 0]
            // to [1, 2], the first write puts 1 above the old high stop 0, while the last one
            // meets 2. Keep this order for the other kinds too.
            dJointSetHingeParam(j.pJoint, dParamLoStop, d[6]);
            dJointSetHingeParam(j.pJoint, dParamHiStop, d[7]);
            dJointSetHingeParam(j.pJoint, dParamLoStop, d[6]);
            dJointSetHingeParam(j.pJoint, dParamStopERP, d[8]);
            dJointSetHingeParam(j.pJoint, dParamStopCFM, d[9]);
            break;
        case kJointHinge2:
            dJointSetHinge2Param(j.pJoint, dParamLoStop, d[11]);
            dJointSetHinge2Param(j.pJoint, dParamHiStop, d[12]);
            dJointSetHinge2Param(j.pJoint, dParamLoStop, d[11]);
            dJointSetHinge2Param(j.pJoint, dParamStopERP, d[13]);
            dJointSetHinge2Param(j.pJoint, dParamStopCFM, d[14]);
            dJointSetHinge2Param(j.pJoint, dParamSuspensionERP, d[9]);
            dJointSetHinge2Param(j.pJoint, dParamSuspensionCFM, d[10]);
            // The speed setter does not limit its value, and the power setter lets positive
            // infinity through, so both are checked here. A refused value leaves ODE's previous
            // setting in force.
            if (std::isfinite(d[15])) dJointSetHinge2Param(j.pJoint, dParamVel2, d[15]);
            if (std::isfinite(d[16])) dJointSetHinge2Param(j.pJoint, dParamFMax2, d[16]);
            break;
        case kJointUniversal:
            dJointSetUniversalParam(j.pJoint, dParamLoStop, d[9]);
            dJointSetUniversalParam(j.pJoint, dParamHiStop, d[10]);
            dJointSetUniversalParam(j.pJoint, dParamLoStop, d[9]);
            dJointSetUniversalParam(j.pJoint, dParamStopERP, d[11]);
            dJointSetUniversalParam(j.pJoint, dParamStopCFM, d[12]);
            dJointSetUniversalParam(j.pJoint, dParamLoStop2, d[13]);
            dJointSetUniversalParam(j.pJoint, dParamHiStop2, d[14]);
            dJointSetUniversalParam(j.pJoint, dParamLoStop2, d[13]);
            dJointSetUniversalParam(j.pJoint, dParamStopERP2, d[15]);
            dJointSetUniversalParam(j.pJoint, dParamStopCFM2, d[16]);
            break;
        // Ball and slider joints have no parameters to hand over.
        default:
            break;
    }
}

void DYNController::UpdateODEJoints(bool axesOnly) {
    for (uint32_t i = 0; i < oJoints.GetCount();) {
        Joint& j = oJoints.GetValueAt(i);
        bool gone = false;
        Object* other = ResolvePartner(j, gone);
        if (gone) {
            RemoveJoint(oJoints.GetKeyAt(i));
            continue;
        }
        ++i;
        if (!j.pJoint) continue;
        const DYNControllerBase* c = other ? other->GetDynamicsController() : nullptr;
        dBodyID second = c ? c->GetBody() : nullptr;
        // While the partner has no body the changed mark stays set, so the values are handed over
        // on a later pass instead of being lost.
        if (!axesOnly && j.iChanged && (!other || second)) {
            HandJointToODE(j);
            j.iChanged = 0;
        }
        // Done on every pass, changed or not, because the wheel axis turns with the bodies and ODE
        // expects the finite rotation axis in world coordinates.
        if (j.iKind == kJointHinge2 && second) {
            dVector3 a;
            dJointGetHinge2Axis2(j.pJoint, a);
            if (std::isfinite(a[0]) && std::isfinite(a[1]) && std::isfinite(a[2]))
                dBodySetFiniteRotationAxis(second, a[0], a[1], a[2]);
        }
    }
}

// ---------------------------------------------------------------------------
// Record section

bool DYNController::Save(File& file) const {
    if (!file.BeginWriteSection()) return false;
    // The order is the file format and must match Load. The sizes add up to kSectionSize: 1 for
    // the kind, 36 for three vectors, 2 for the flags, 20 for five floats, 24 for the dampings, 16
    // for four floats and 24 for the guard box, 123 in all. Joints and velocities are not written.
    file << iBodyKind << vBodySize << vBodyOffset << vCenterOfGravityOffset << uint16_t(iDynamicsFlags) << fMass
         << fFriction << fSoftness << fBounce << fBounceThreshold << vLinearDamping << vAngularDamping
         << fLinearSpeedLimit << fAutoIdleLinearThreshold << fAutoIdleAngularThreshold << fAutoIdleTime
         << vGuardBoxMin << vGuardBoxMax;
    return file.EndWriteSection();
}

bool DYNController::Load(File& file, uint8_t version) {
    // Joints and body go before the section is examined, so a refused section also leaves the
    // controller without joints, while its saved fields keep their earlier values.
    RemoveAllJoints();
    DestroyBody();
    if (file.GetSectionBytesLeft() < 4 || !file.BeginReadSection()) return false;
    // The declared size is compared with what the file still holds before any field is read, so a
    // cut-off file cannot leave the fields half filled.
    if (file.GetSectionBytesLeft() < file.GetCurrentSectionSize()) {
        file.EndReadSection();
        Log::WarningF(Log::kLoadSave, "Truncated dynamics section in object '%s'", pOwner ? pOwner->GetName() : "");
        return false;
    }
    // An older record is skipped and still counts as loaded, as does a short section; the fields
    // keep their values. A section longer than 123 bytes is accepted and its first 123 are read.
    if (version >= kFirstReadVersion) {
        if (file.GetCurrentSectionSize() < kSectionSize) {
            Log::WarningF(Log::kLoadSave, "Short dynamics section in object '%s' : ignored",
                          pOwner ? pOwner->GetName() : "");
        } else {
            // The record holds 16 bits of flags while the member has 32; reading straight into the
            // member would take two bytes too many and shift every later field.
            uint16_t flags = 0;
            file >> iBodyKind >> vBodySize >> vBodyOffset >> vCenterOfGravityOffset >> flags >> fMass >> fFriction >>
                fSoftness >> fBounce >> fBounceThreshold >> vLinearDamping >> vAngularDamping >> fLinearSpeedLimit >>
                fAutoIdleLinearThreshold >> fAutoIdleAngularThreshold >> fAutoIdleTime >> vGuardBoxMin >> vGuardBoxMax;
            iDynamicsFlags = flags;
            // An unknown kind, such as 3, becomes no body, and CreateJoint then refuses joints.
            if (iBodyKind > kBodyBox) iBodyKind = kBodyNone;
            // Unlike kMarkNew, this includes the two build marks (0x600000), so the body is
            // requested anew along with every parameter.
            iPendingMarks = kMarkAll;
        }
    }
    file.EndReadSection();
    return true;
}

}  // namespace EngineCore
}  // namespace Tarvex
