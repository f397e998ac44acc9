// The "sfx" package: an object's particle emitters and polygon trails,
// addressed by their position in the effects block's lists: play, pause and
// stop them, place and turn emitters, and tune their rate, scale and life.
//
// Every row needs an object with the effects bit; a failed handle, an object
// without the block or a position past the list does nothing (the counts give
// 0). Points and Euler angles that are not all finite leave the emitter or
// trail as it was: the block's bounds and the particles start from them. The
// package keeps no state and logs nothing.
#include <cmath>

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectSfxAttributes.h"
#include "EngineCore/HighLevel/ScriptAPI/AIScriptAPI_Sfx.h"
#include "EngineCore/HighLevel/ScriptAPI/ScriptAPIHelpers.h"
#include "EngineCore/LowLevel/Core/Transform.h"
#include "EngineCore/LowLevel/Graphics/ObjectParticleEmitter.h"
#include "EngineCore/LowLevel/Graphics/ObjectPolygonTrail.h"

namespace Tarvex {
namespace EngineCore {

namespace {

using H = ScriptAPIHelpers;

constexpr float kSfxMinLifeTimeFactor = 0.0001f;

// The object of argument 1 when it has the effects block, and the block.
ObjectSfxAttributes* SfxBlock(lua_State* L, Object** owner = nullptr) {
    Object* object = H::ReadObject(L, 1);
    if (!object || !(object->GetType() & Object::kTypeSfx)) return nullptr;
    if (owner) *owner = object;
    return object->GetSfxAttributes();
}

// The emitter or trail at the position of argument 2; null past the list.
ObjectParticleEmitter* SfxEmitter(lua_State* L, Object** owner = nullptr) {
    const ObjectSfxAttributes* sfx = SfxBlock(L, owner);
    return sfx ? sfx->GetParticleEmitterAt(H::ReadUnsigned(L, 2)) : nullptr;
}

ObjectPolygonTrail* SfxTrail(lua_State* L, Object** owner = nullptr) {
    const ObjectSfxAttributes* sfx = SfxBlock(L, owner);
    return sfx ? sfx->GetPolygonTrailAt(H::ReadUnsigned(L, 2)) : nullptr;
}

// The point of arguments 3..5 given in the space of argument 6 (or local when
// `inSpace` is false), moved into the object's local space.
bool SfxReadLocalPoint(lua_State* L, const Object& object, bool inSpace, Vector3& point) {
    if (!H::ReadFiniteVector(L, 3, point)) return false;
    if (inSpace) H::PointToLocal(object.GetTransform(), H::ReadUnsigned(L, 6), point);
    return true;
}

// The rotation of the Euler angles (degrees) of arguments 3..5, given in the
// space of argument 6 (or local when `inSpace` is false), as the emitter's
// rotation relative to the object.
bool SfxReadLocalRotation(lua_State* L, const Object& object, bool inSpace, Quaternion& q) {
    Vector3 a;
    if (!H::ReadFiniteVector(L, 3, a)) return false;
    const float k = H::kDegreesToRadians;
    q.SetAngles(-(a.x * k), -(a.y * k), -(a.z * k));
    if (!inSpace) return true;
    const uint32_t space = H::ReadUnsigned(L, 6);
    if (space != kGlobalSpace && space != kParentSpace) return true;
    const Transform& t = object.GetTransform();
    const uint32_t inherits = Transform::kFlagHasParent | Transform::kFlagInheritRotation;
    if (space == kGlobalSpace && (t.GetFlags() & inherits) == inherits && t.GetParent())
        t.GetParent()->GlobalToLocal(q);
    if (t.GetFlags() & Transform::kFlagHasRotation) {
        Quaternion r = t.GetRotation(kParentSpace);
        r.w = -r.w;
        q = q * r;
    }
    return true;
}

// The point or rotation `read` takes from arguments 3..6 stored in the
// emitter's `field`.
template <class T>
int SfxSetEmitterValue(lua_State* L, bool inSpace, bool (*read)(lua_State*, const Object&, bool, T&),
                       T ObjectParticleEmitter::*field) {
    Object* object = nullptr;
    ObjectParticleEmitter* emitter = SfxEmitter(L, &object);
    T value;
    if (emitter && read(L, *object, inSpace, value)) emitter->*field = value;
    return 0;
}

int SfxSetEmitterTranslation(lua_State* L, bool inSpace) {
    return SfxSetEmitterValue<Vector3>(L, inSpace, &SfxReadLocalPoint, &ObjectParticleEmitter::vTranslation);
}

int SfxSetEmitterRotation(lua_State* L, bool inSpace) {
    return SfxSetEmitterValue<Quaternion>(L, inSpace, &SfxReadLocalRotation, &ObjectParticleEmitter::qRotation);
}

int SfxSetTrailAnchor(lua_State* L, int anchor) {
    Object* object = nullptr;
    ObjectPolygonTrail* trail = SfxTrail(L, &object);
    Vector3 point;
    if (trail && SfxReadLocalPoint(L, *object, true, point)) trail->avAnchors[anchor] = point;
    return 0;
}

// Calls `act` on every emitter from the first, reading the count again at
// each step.
int SfxForEachEmitter(lua_State* L, void (ObjectParticleEmitter::*act)()) {
    if (const ObjectSfxAttributes* sfx = SfxBlock(L))
        for (uint32_t i = 0; i < sfx->GetParticleEmitterCount(); ++i) (sfx->GetParticleEmitterAt(i)->*act)();
    return 0;
}

int SfxForEachTrail(lua_State* L, void (ObjectPolygonTrail::*act)()) {
    if (const ObjectSfxAttributes* sfx = SfxBlock(L))
        for (uint32_t i = 0; i < sfx->GetPolygonTrailCount(); ++i) (sfx->GetPolygonTrailAt(i)->*act)();
    return 0;
}

int sfx_getParticleEmitterCount(lua_State* L) {
    const ObjectSfxAttributes* sfx = SfxBlock(L);
    return H::PushNumber(L, sfx ? double(sfx->GetParticleEmitterCount()) : 0.0);
}

int sfx_startParticleEmitterAt(lua_State* L) {
    if (ObjectParticleEmitter* emitter = SfxEmitter(L)) emitter->Play();
    return 0;
}

int sfx_startAllParticleEmitters(lua_State* L) { return SfxForEachEmitter(L, &ObjectParticleEmitter::Play); }

int sfx_stopParticleEmitterAt(lua_State* L) {
    if (ObjectParticleEmitter* emitter = SfxEmitter(L)) emitter->Stop();
    return 0;
}

int sfx_stopAllParticleEmitters(lua_State* L) { return SfxForEachEmitter(L, &ObjectParticleEmitter::Stop); }

int sfx_pauseParticleEmitterAt(lua_State* L) {
    if (ObjectParticleEmitter* emitter = SfxEmitter(L)) emitter->Pause();
    return 0;
}

int sfx_pauseAllParticleEmitters(lua_State* L) { return SfxForEachEmitter(L, &ObjectParticleEmitter::Pause); }

int sfx_setParticleEmitterTranslationAt(lua_State* L) { return SfxSetEmitterTranslation(L, true); }

int sfx_setParticleEmitterRotationAt(lua_State* L) { return SfxSetEmitterRotation(L, true); }

// max(scale, 0), NaN giving 0. An infinite scale is refused: it would make
// every particle, and so the emitter's box, infinite.
int sfx_setParticleEmitterUniformScaleAt(lua_State* L) {
    ObjectParticleEmitter* emitter = SfxEmitter(L);
    const float scale = H::ReadFloat(L, 3);
    if (emitter && scale != INFINITY) emitter->fUniformScale = scale > 0.0f ? scale : 0.0f;
    return 0;
}

int sfx_setParticleEmitterGenerationRateAt(lua_State* L) {
    if (ObjectParticleEmitter* emitter = SfxEmitter(L)) emitter->fGenerationRateFactor = H::ReadFactor(L, 3);
    return 0;
}

// At least 0.0001 (the particles' ageing divides by it), NaN giving 0.0001.
int sfx_setParticleEmitterLifeTimeFactorAt(lua_State* L) {
    const float factor = H::ReadFloat(L, 3);
    if (ObjectParticleEmitter* emitter = SfxEmitter(L))
        emitter->fLifeTimeFactor = factor > kSfxMinLifeTimeFactor ? factor : kSfxMinLifeTimeFactor;
    return 0;
}

int sfx_getTrailCount(lua_State* L) {
    const ObjectSfxAttributes* sfx = SfxBlock(L);
    return H::PushNumber(L, sfx ? double(sfx->GetPolygonTrailCount()) : 0.0);
}

int sfx_setTrailAnchor0At(lua_State* L) { return SfxSetTrailAnchor(L, 0); }

int sfx_setTrailAnchor1At(lua_State* L) { return SfxSetTrailAnchor(L, 1); }

int sfx_startTrailAt(lua_State* L) {
    if (ObjectPolygonTrail* trail = SfxTrail(L)) trail->Play();
    return 0;
}

int sfx_pauseTrailAt(lua_State* L) {
    if (ObjectPolygonTrail* trail = SfxTrail(L)) trail->Pause();
    return 0;
}

int sfx_stopTrailAt(lua_State* L) {
    if (ObjectPolygonTrail* trail = SfxTrail(L)) trail->Stop();
    return 0;
}

int sfx_startAllTrails(lua_State* L) { return SfxForEachTrail(L, &ObjectPolygonTrail::Play); }

int sfx_pauseAllTrails(lua_State* L) { return SfxForEachTrail(L, &ObjectPolygonTrail::Pause); }

int sfx_stopAllTrails(lua_State* L) { return SfxForEachTrail(L, &ObjectPolygonTrail::Stop); }

// Hidden: the point or the angles taken as local, whatever follows them.
int sfx_setParticleEmitterPositionAt(lua_State* L) { return SfxSetEmitterTranslation(L, false); }

int sfx_setParticleEmitterOrientationAt(lua_State* L) { return SfxSetEmitterRotation(L, false); }

}  // namespace

const ScriptAPIFunction AIScriptAPI_Sfx::aTheFunctions[] = {
    {"getParticleEmitterCount", &sfx_getParticleEmitterCount, "nCount", "hObject", "", 0},
    {"startParticleEmitterAt", &sfx_startParticleEmitterAt, "", "hObject, nIndex", "", 0},
    {"startAllParticleEmitters", &sfx_startAllParticleEmitters, "", "hObject", "", 0},
    {"stopParticleEmitterAt", &sfx_stopParticleEmitterAt, "", "hObject, nIndex", "", 0},
    {"stopAllParticleEmitters", &sfx_stopAllParticleEmitters, "", "hObject", "", 0},
    {"pauseParticleEmitterAt", &sfx_pauseParticleEmitterAt, "", "hObject, nIndex", "", 0},
    {"pauseAllParticleEmitters", &sfx_pauseAllParticleEmitters, "", "hObject", "", 0},
    {"setParticleEmitterTranslationAt", &sfx_setParticleEmitterTranslationAt, "",
     "hObject, nIndex, x, y, z, kSpace", "", 0},
    {"setParticleEmitterRotationAt", &sfx_setParticleEmitterRotationAt, "",
     "hObject, nIndex, x, y, z, kSpace", "", 0},
    {"setParticleEmitterUniformScaleAt", &sfx_setParticleEmitterUniformScaleAt, "",
     "hObject, nIndex, nScale", "", 0},
    {"setParticleEmitterGenerationRateAt", &sfx_setParticleEmitterGenerationRateAt, "",
     "hObject, nIndex, nRate", "", 0},
    {"setParticleEmitterLifeTimeFactorAt", &sfx_setParticleEmitterLifeTimeFactorAt, "",
     "hObject, nIndex, nFactor", "", 0},
    {"getTrailCount", &sfx_getTrailCount, "nCount", "hObject", "", 0},
    {"setTrailAnchor0At", &sfx_setTrailAnchor0At, "", "hObject, nIndex, x, y, z, kSpace", "", 0},
    {"setTrailAnchor1At", &sfx_setTrailAnchor1At, "", "hObject, nIndex, x, y, z, kSpace", "", 0},
    {"startTrailAt", &sfx_startTrailAt, "", "hObject, nIndex", "", 0},
    {"pauseTrailAt", &sfx_pauseTrailAt, "", "hObject, nIndex", "", 0},
    {"stopTrailAt", &sfx_stopTrailAt, "", "hObject, nIndex", "", 0},
    {"startAllTrails", &sfx_startAllTrails, "", "hObject", "", 0},
    {"pauseAllTrails", &sfx_pauseAllTrails, "", "hObject", "", 0},
    {"stopAllTrails", &sfx_stopAllTrails, "", "hObject", "", 0},
    {"setParticleEmitterPositionAt", &sfx_setParticleEmitterPositionAt, "", "hObject, nIndex, x, y, z",
     "", 1},
    {"setParticleEmitterOrientationAt", &sfx_setParticleEmitterOrientationAt, "",
     "hObject, nIndex, x, y, z", "", 1},
    {"playParticleEmitterAt", &sfx_startParticleEmitterAt, "", "hObject, nIndex", "", 1},
    {nullptr, nullptr, nullptr, nullptr, nullptr, 0},
};

const ScriptAPIConstant AIScriptAPI_Sfx::aTheConstants[] = {
    {nullptr, 0, {0.0f}, 0},
};

uint32_t AIScriptAPI_Sfx::GetFunctionsCount() const {
    return uint32_t(sizeof(aTheFunctions) / sizeof(aTheFunctions[0])) - 1;
}

uint32_t AIScriptAPI_Sfx::GetConstantsCount() const {
    return uint32_t(sizeof(aTheConstants) / sizeof(aTheConstants[0])) - 1;
}

AIScriptAPI_Sfx oAIScriptAPI_Sfx;

}  // namespace EngineCore
}  // namespace Tarvex
