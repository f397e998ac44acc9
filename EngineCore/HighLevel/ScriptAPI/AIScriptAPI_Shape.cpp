// The "shape" package's tables, the readers its rows share, and its rows on
// the mesh opacity, the subsets' materials and the colour and value
// overrides. Colours and the opacity take components from 0 to 1, clamped;
// the whole-mesh rows act on subsets 0..N-1 of the mesh (nothing without a
// mesh), the per-subset rows hand their index to the mesh instance.
#include "EngineCore/HighLevel/ScriptAPI/AIScriptAPI_Shape.h"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Rendering/RendererShapeAccess.h"
#include "EngineCore/HighLevel/ScriptAPI/ScriptAPIHelpers.h"
#include "EngineCore/LowLevel/Core/ExactTypeCast.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

namespace Tarvex {
namespace EngineCore {

namespace {

using H = ScriptAPIHelpers;

// ReadMeshInstance, inline for the rows scripts call per frame.
inline GFXMeshInstance* ShapeMeshInstance(const ScriptStackSlots::Span& slots, lua_State* L, int index) {
    const Object* object = H::ReadObject(slots, L, index);
    if (!object || !(object->GetType() & Object::kTypeShape)) return nullptr;
    // Every call of the package comes here: the block and the instance are
    // read inline, as the renderer's walks read them, the exact classes
    // recognised without the cost of a full dynamic_cast (which stays for
    // subclasses).
    return RendererShapeAccess::MeshInstanceOf(object);
}

// One of the mesh instance's colour override setters.
using ColorSetter = bool (GFXMeshInstance::*)(uint32_t, const GFXColor&);

// A per-subset colour row in full, for the calls the usual path leaves: every
// argument through the slots found once. The setter is a template argument:
// called directly, as scripts may call these rows on every frame.
template <ColorSetter set>
__attribute__((noinline)) int ShapeOverrideSubsetColorInFull(lua_State* L) {
    const ScriptStackSlots::Span slots(L);
    if (GFXMeshInstance* instance = ShapeMeshInstance(slots, L, 1)) {
        (instance->*set)(H::ToUnsigned(H::ReadNumber(slots, L, 2)), H::ReadClampedColor(slots, L, 3, true));
    }
    return 0;
}

#if defined(__SSE2__)
// The colour ReadClampedColor makes of four plain numbers in place (red
// first), the four channels at once. Each channel is the float of its
// component limited to 0..1, times 255, truncated: what the clamped rule
// answers, since a component above 0 whose float is 0 gives 0 either way, one
// at or above 1 has a float at or above 1, and one below 1 whose float rounds
// to 1 gives 255 either way. MAXPS answers its second operand, 0, for a NaN.
inline GFXColor ShapeClampedColorOfSlots(const double* components) {
    const __m128 floats =
        _mm_movelh_ps(_mm_cvtpd_ps(_mm_loadu_pd(components)), _mm_cvtpd_ps(_mm_loadu_pd(components + 2)));
    const __m128 limited = _mm_min_ps(_mm_max_ps(floats, _mm_setzero_ps()), _mm_set1_ps(1.0f));
    const __m128i channels = _mm_cvttps_epi32(_mm_mul_ps(limited, _mm_set1_ps(255.0f)));
    const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(channels, channels), channels);
    // Red lands in the low byte; the colour keeps it in the high one.
    return GFXColor(__builtin_bswap32(uint32_t(_mm_cvtsi128_si32(bytes))));
}
#endif

// Scripts set these colours per frame, nearly always on the handle of a shape
// made last, with six arguments of which the last five are plain numbers:
// that path reads them off the calling state's own slots with one test of the
// top, the object by PeekObjectOfBits, its block and mesh instance by the
// casts' short ways, and makes no call but the setter's, so it needs no frame
// of its own before that. Anything else (fewer arguments, a text or another
// type where a number goes, a handle that does not peek, not a shape, no mesh
// instance, a cast that needs its longer way) goes to the full row, which
// answers alike wherever this path answers.
template <ColorSetter set>
int ShapeOverrideSubsetColor(lua_State* L) {
#if defined(__SSE2__)
    const uintptr_t first = ScriptStackSlots::Span(L).FindFirstSlots(6);
    if (first) {
        bool plain = true;
        for (uintptr_t i = 1; i < 6; ++i)
            plain &= ScriptStackSlots::IsNumberBits(ScriptStackSlots::Span::BitsAt(first + i * sizeof(uint64_t)));
        const Object* object = plain ? H::PeekObjectOfBits(L, ScriptStackSlots::Span::BitsAt(first)) : nullptr;
        const ObjectShapeAttributes* shape = object && (object->GetType() & Object::kTypeShape)
                                                 ? PeekExactTypeCast<ObjectShapeAttributes>(object->GetShapeBlock())
                                                 : nullptr;
        GFXMeshInstance* instance = shape ? PeekExactTypeCast<GFXMeshInstance>(shape->GetMeshInstance()) : nullptr;
        if (instance) {
            const auto* numbers = reinterpret_cast<const double*>(first + sizeof(uint64_t));
            double subset;
            std::memcpy(&subset, numbers, sizeof subset);
            (instance->*set)(H::ToUnsigned(subset), ShapeClampedColorOfSlots(numbers + 1));
            return 0;
        }
    }
#endif
    return ShapeOverrideSubsetColorInFull<set>(L);
}

// The same colour on every subset of the mesh, built once.
int ShapeOverrideMeshColor(lua_State* L, ColorSetter set) {
    GFXMeshInstance* instance = AIScriptAPI_Shape::ReadMeshInstance(L, 1);
    const uint32_t subsets = instance ? instance->GetSubsetCount() : 0;
    if (subsets == 0) return 0;
    const GFXColor color = H::ReadClampedColor(L, 2, true);
    for (uint32_t i = 0; i < subsets; ++i) (instance->*set)(i, color);
    return 0;
}

// One of the mesh instance's setters of a value and its factor.
using PairSetter = bool (GFXMeshInstance::*)(uint32_t, float, float);

// Arguments 3 and 4 stored as given, unless one of them is not finite.
int ShapeOverridePair(lua_State* L, PairSetter set, const char* row) {
    GFXMeshInstance* instance = AIScriptAPI_Shape::ReadMeshInstance(L, 1);
    if (!instance) return 0;
    const float values[2] = {H::ReadFloat(L, 3), H::ReadFloat(L, 4)};
    if (H::CheckFinite(row, {values[0], values[1]})) (instance->*set)(H::ReadUnsigned(L, 2), values[0], values[1]);
    return 0;
}

// The material at `subset`, or null (past the list, or an empty entry).
const GFXMaterial* ShapeSubsetMaterial(lua_State* L) {
    const GFXMeshInstance* instance = AIScriptAPI_Shape::ReadMeshInstance(L, 1);
    return instance ? instance->GetGFXMaterialAt(H::ReadUnsigned(L, 2)) : nullptr;
}

}  // namespace

// ---- Shared readers ----

GFXMeshInstance* AIScriptAPI_Shape::ReadMeshInstance(lua_State* L, int index) {
    return ShapeMeshInstance(ScriptStackSlots::Span(L), L, index);
}

Resource* AIScriptAPI_Shape::LookUpResource(lua_State* L, int index, Resource::Type type, bool* empty) {
    uint32_t length = 0;
    const char* text = H::ReadText(L, index, &length);
    if (empty) *empty = length == 0;
    if (length == 0) return nullptr;
    ResourceFactory* factory = Resource::GetFactory();
    if (!factory) return nullptr;
    String name;
    H::MakeModelRelativeName(text, name);
    return factory->GetResource(type, name);
}

namespace {

// ---- Opacity and subsets ----

int shape_setMeshOpacity(lua_State* L) {
    if (GFXMeshInstance* instance = AIScriptAPI_Shape::ReadMeshInstance(L, 1))
        instance->SetOpacity(H::ToClampedColorChannel(H::ReadNumber(L, 2)));
    return 0;
}

int shape_getMeshOpacity(lua_State* L) {
    const GFXMeshInstance* instance = AIScriptAPI_Shape::ReadMeshInstance(L, 1);
    return H::PushNumber(L, instance ? H::FromColorChannel(instance->GetOpacity()) : 0.0f);
}

int shape_getMeshSubsetCount(lua_State* L) {
    const GFXMeshInstance* instance = AIScriptAPI_Shape::ReadMeshInstance(L, 1);
    return H::PushNumber(L, instance ? double(instance->GetSubsetCount()) : 0.0);
}

// ---- Materials ----

// An empty name clears the entry; a name that yields no material changes nothing.
int shape_setMeshSubsetMaterial(lua_State* L) {
    GFXMeshInstance* instance = AIScriptAPI_Shape::ReadMeshInstance(L, 1);
    if (!instance) return 0;
    const uint32_t subset = H::ReadUnsigned(L, 2);
    bool empty = false;
    Resource* found = AIScriptAPI_Shape::LookUpResource(L, 3, Resource::kTypeMaterial, &empty);
    if (empty) {
        instance->SetMaterial(subset, nullptr);
    } else if (GFXMaterial* material = dynamic_cast<GFXMaterial*>(found)) {
        instance->SetMaterial(subset, material);
    }
    if (found) found->Release();
    return 0;
}

int shape_getMeshSubsetMaterialName(lua_State* L) {
    const GFXMaterial* material = ShapeSubsetMaterial(L);
    return material ? H::PushString(L, material->GetName()) : H::PushNils(L, 1);
}

// One look-up for every subset, one release at the end.
int shape_setMeshMaterial(lua_State* L) {
    GFXMeshInstance* instance = AIScriptAPI_Shape::ReadMeshInstance(L, 1);
    const uint32_t subsets = instance ? instance->GetSubsetCount() : 0;
    if (subsets == 0) return 0;
    bool empty = false;
    Resource* found = AIScriptAPI_Shape::LookUpResource(L, 2, Resource::kTypeMaterial, &empty);
    GFXMaterial* material = dynamic_cast<GFXMaterial*>(found);
    if (empty || material)
        for (uint32_t i = 0; i < subsets; ++i) instance->SetMaterial(i, material);
    if (found) found->Release();
    return 0;
}

// The full name, byte for byte: the model's folder is not added here.
int shape_compareMeshSubsetMaterial(lua_State* L) {
    const GFXMaterial* material = ShapeSubsetMaterial(L);
    if (!material) return H::PushFalse(L);
    uint32_t length = 0;
    const char* text = H::ReadText(L, 3, &length);
    const String& name = material->GetName();
    return H::PushBoolean(L, name.GetCharCount() == length && std::memcmp(name.GetBuffer(), text, length) == 0);
}

// ---- Overrides of one subset ----

int shape_overrideMeshSubsetMaterialEmissive(lua_State* L) {
    return ShapeOverrideSubsetColor<&GFXMeshInstance::SetOverriddenEmissive>(L);
}
int shape_overrideMeshSubsetMaterialAmbient(lua_State* L) {
    return ShapeOverrideSubsetColor<&GFXMeshInstance::SetOverriddenAmbient>(L);
}
int shape_overrideMeshSubsetMaterialDiffuse(lua_State* L) {
    return ShapeOverrideSubsetColor<&GFXMeshInstance::SetOverriddenDiffuse>(L);
}
int shape_overrideMeshSubsetMaterialSpecular(lua_State* L) {
    return ShapeOverrideSubsetColor<&GFXMeshInstance::SetOverriddenSpecular>(L);
}

// The value and its factor as given, unclamped (a factor may exceed 1).
int shape_overrideMeshSubsetMaterialOpacity(lua_State* L) {
    return ShapeOverridePair(L, &GFXMeshInstance::SetOverriddenOpacity, __func__);
}

int shape_overrideMeshSubsetMaterialOpacityThreshold(lua_State* L) {
    return ShapeOverridePair(L, &GFXMeshInstance::SetOverriddenAlphaRef, __func__);
}

// The intensity as given; its factor clamped to 0..1 (NaN gives 0).
int shape_overrideMeshSubsetMaterialEffectIntensity(lua_State* L) {
    GFXMeshInstance* instance = AIScriptAPI_Shape::ReadMeshInstance(L, 1);
    if (!instance) return 0;
    const float intensity = H::ReadFloat(L, 3);
    if (H::CheckFinite(__func__, {intensity}))
        instance->SetOverriddenEffectIntensity(H::ReadUnsigned(L, 2), intensity, H::ReadFactor(L, 4));
    return 0;
}

// ---- Overrides of every subset ----

int shape_overrideMeshMaterialEmissive(lua_State* L) {
    return ShapeOverrideMeshColor(L, &GFXMeshInstance::SetOverriddenEmissive);
}
int shape_overrideMeshMaterialAmbient(lua_State* L) {
    return ShapeOverrideMeshColor(L, &GFXMeshInstance::SetOverriddenAmbient);
}
int shape_overrideMeshMaterialDiffuse(lua_State* L) {
    return ShapeOverrideMeshColor(L, &GFXMeshInstance::SetOverriddenDiffuse);
}
int shape_overrideMeshMaterialSpecular(lua_State* L) {
    return ShapeOverrideMeshColor(L, &GFXMeshInstance::SetOverriddenSpecular);
}

}  // namespace

// ---- Tables ----

const ScriptAPIFunction AIScriptAPI_Shape::aTheFunctions[] = {
    {"setMeshOpacity", &shape_setMeshOpacity, "", "hObject, nOpacity", "", 0},
    {"getMeshOpacity", &shape_getMeshOpacity, "nOpacity", "hObject", "", 0},
    {"getMeshSubsetCount", &shape_getMeshSubsetCount, "nCount", "hObject", "", 0},
    {"setMeshSubsetMaterial", &shape_setMeshSubsetMaterial, "", "hObject, nSubsetIndex, sMaterialName",
     "", 0},
    {"getMeshSubsetMaterialName", &shape_getMeshSubsetMaterialName, "sMaterialName",
     "hObject, nSubsetIndex", "", 0},
    {"setMeshMaterial", &shape_setMeshMaterial, "", "hObject, sMaterialName", "", 0},
    {"compareMeshSubsetMaterial", &shape_compareMeshSubsetMaterial, "bEqual",
     "hObject, nSubsetIndex, sMaterialName", "", 0},
    {"overrideMeshSubsetMaterialEmissive", &shape_overrideMeshSubsetMaterialEmissive, "",
     "hObject, nSubsetIndex, nRed, nGreen, nBlue, nFactor", "", 0},
    {"overrideMeshSubsetMaterialAmbient", &shape_overrideMeshSubsetMaterialAmbient, "",
     "hObject, nSubsetIndex, nRed, nGreen, nBlue, nFactor", "", 0},
    {"overrideMeshSubsetMaterialDiffuse", &shape_overrideMeshSubsetMaterialDiffuse, "",
     "hObject, nSubsetIndex, nRed, nGreen, nBlue, nFactor", "", 0},
    {"overrideMeshSubsetMaterialSpecular", &shape_overrideMeshSubsetMaterialSpecular, "",
     "hObject, nSubsetIndex, nRed, nGreen, nBlue, nFactor", "", 0},
    {"overrideMeshSubsetMaterialOpacity", &shape_overrideMeshSubsetMaterialOpacity, "",
     "hObject, nSubsetIndex, nOpacity, nFactor", "", 0},
    {"overrideMeshSubsetMaterialOpacityThreshold", &shape_overrideMeshSubsetMaterialOpacityThreshold, "",
     "hObject, nSubsetIndex, nOpacity, nFactor", "", 0},
    {"overrideMeshSubsetMaterialEffectIntensity", &shape_overrideMeshSubsetMaterialEffectIntensity, "",
     "hObject, nSubsetIndex, nIntensity, nFactor", "", 0},
    {"overrideMeshMaterialEmissive", &shape_overrideMeshMaterialEmissive, "",
     "hObject, nRed, nGreen, nBlue, nFactor", "", 0},
    {"overrideMeshMaterialAmbient", &shape_overrideMeshMaterialAmbient, "",
     "hObject, nRed, nGreen, nBlue, nFactor", "", 0},
    {"overrideMeshMaterialDiffuse", &shape_overrideMeshMaterialDiffuse, "",
     "hObject, nRed, nGreen, nBlue, nFactor", "", 0},
    {"overrideMeshMaterialSpecular", &shape_overrideMeshMaterialSpecular, "",
     "hObject, nRed, nGreen, nBlue, nFactor", "", 0},
    // The two per-subset map rows read the name third and the kind fourth,
    // whatever their argument texts say.
    {"overrideMeshSubsetMaterialEffectMap0", &shape_overrideMeshSubsetMaterialEffectMap0, "",
     "hObject, nSubsetIndex, kMapName, sMapType", "", 0},
    {"overrideMeshMaterialEffectMap0", &shape_overrideMeshMaterialEffectMap0, "",
     "hObject, sMapName, kMapType", "", 0},
    {"overrideMeshSubsetMaterialEffectMap1", &shape_overrideMeshSubsetMaterialEffectMap1, "",
     "hObject, nSubsetIndex, kMapName, sMapType", "", 0},
    {"overrideMeshMaterialEffectMap1", &shape_overrideMeshMaterialEffectMap1, "",
     "hObject, sMapName, kMapType", "", 0},
    {"setMeshSubsetMaterialEffectMap0AdditionalUVOffset", &shape_setMeshSubsetMaterialEffectMap0AdditionalUVOffset, "", "hObject, nSubsetIndex, u, v", "", 0},
    {"setMeshSubsetMaterialEffectMap0AdditionalUVScale", &shape_setMeshSubsetMaterialEffectMap0AdditionalUVScale, "", "hObject, nSubsetIndex, u, v", "", 0},
    {"setMeshSubsetMaterialEffectMap0AdditionalUVRotation", &shape_setMeshSubsetMaterialEffectMap0AdditionalUVRotation, "",
     "hObject, nSubsetIndex, nCenterU, nCenterV, nAngle", "", 0},
    {"setMeshSubsetMaterialEffectMap1AdditionalUVOffset", &shape_setMeshSubsetMaterialEffectMap1AdditionalUVOffset, "", "hObject, nSubsetIndex, u, v", "", 0},
    {"setMeshSubsetMaterialEffectMap1AdditionalUVScale", &shape_setMeshSubsetMaterialEffectMap1AdditionalUVScale, "", "hObject, nSubsetIndex, u, v", "", 0},
    {"setMeshSubsetMaterialEffectMap1AdditionalUVRotation", &shape_setMeshSubsetMaterialEffectMap1AdditionalUVRotation, "",
     "hObject, nSubsetIndex, nCenterU, nCenterV, nAngle", "", 0},
    {"playMeshSubsetMaterialEffectMap0Movie", &shape_playMeshSubsetMaterialEffectMap0Movie, "",
     "hObject, nSubsetIndex", "", 0},
    {"pauseMeshSubsetMaterialEffectMap0Movie", &shape_pauseMeshSubsetMaterialEffectMap0Movie, "",
     "hObject, nSubsetIndex", "", 0},
    {"stopMeshSubsetMaterialEffectMap0Movie", &shape_stopMeshSubsetMaterialEffectMap0Movie, "",
     "hObject, nSubsetIndex", "", 0},
    {"getMeshSubsetMaterialEffectMap0MovieBufferingProgress", &shape_getMeshSubsetMaterialEffectMap0MovieBufferingProgress, "nProgress", "hObject, nSubsetIndex", "",
     0},
    {"getMeshSubsetMaterialEffectMap0MoviePlaybackProgress", &shape_getMeshSubsetMaterialEffectMap0MoviePlaybackProgress, "nProgress", "hObject, nSubsetIndex", "",
     0},
    {"getMeshSubsetMaterialEffectMap0MoviePlaybackCursor", &shape_getMeshSubsetMaterialEffectMap0MoviePlaybackCursor, "nCursor", "hObject, nSubsetIndex", "", 0},
    {"setMeshSubsetMaterialEffectMap0MovieTransparentColor", &shape_setMeshSubsetMaterialEffectMap0MovieTransparentColor, "",
     "hObject, nSubsetIndex, nRed, nGreen, nBlue, nTolerance", "", 0},
    {"getMeshName", &shape_getMeshName, "sName", "hObject", "", 0},
    {"getMeshTriangleCount", &shape_getMeshTriangleCount, "nCount", "hObject", "", 0},
    {"getMeshVertexCount", &shape_getMeshVertexCount, "nCount", "hObject", "", 0},
    {"getSkeletonName", &shape_getSkeletonName, "sName", "hObject", "", 0},
    {"getSkeletonJointCount", &shape_getSkeletonJointCount, "nCount", "hObject", "", 0},
    {"getSkeletonJointNameAt", &shape_getSkeletonJointNameAt, "sName", "hObject, iJointIndex", "", 0},
    {"overrideSkeletonJointTranslation", &shape_overrideSkeletonJointTranslation, "",
     "hObject, sJointName, tx, ty, tz, kSpace, nFactor", "", 0},
    {"overrideSkeletonJointRotation", &shape_overrideSkeletonJointRotation, "",
     "hObject, sJointName, rx, ry, rz, kSpace, nFactor", "", 0},
    {"setSkeletonJointCustomScale", &shape_setSkeletonJointCustomScale, "",
     "hObject, sJointName, sx, sy, sz", "", 0},
    {"getSkeletonJointTranslation", &shape_getSkeletonJointTranslation, "x, y, z",
     "hObject, sJointName, kSpace", "", 0},
    {"getSkeletonJointRotation", &shape_getSkeletonJointRotation, "x, y, z",
     "hObject, sJointName, kSpace", "", 0},
    {"getSkeletonJointXAxis", &shape_getSkeletonJointXAxis, "x, y, z", "hObject, sJointName, kSpace", "",
     0},
    {"getSkeletonJointYAxis", &shape_getSkeletonJointYAxis, "x, y, z", "hObject, sJointName, kSpace", "",
     0},
    {"getSkeletonJointZAxis", &shape_getSkeletonJointZAxis, "x, y, z", "hObject, sJointName, kSpace", "",
     0},
    {"getSkeletonJointParentJointName", &shape_getSkeletonJointParentJointName, "sParent",
     "hObject, sJointName", "", 0},
    {"addSkeletonCloneModifier", &shape_addSkeletonCloneModifier, "", "hObject, hMasterObject",
     "Call this function to link the transformations of the skeleton attached to the object with the ones of the "
     "specified master object.",
     0},
    {"addCurve", &shape_addCurve, "bOK", "hObject, kCurveType", "", 0},
    {"removeCurve", &shape_removeCurve, "", "hObject, nCurveIndex", "", 0},
    {"getCurveCount", &shape_getCurveCount, "nCount", "hObject", "", 0},
    {"addCurvePoint", &shape_addCurvePoint, "", "hObject, nCurveIndex, x, y, z", "", 0},
    {"removeCurvePoint", &shape_removeCurvePoint, "", "hObject, nCurveIndex, nPointIndex", "", 0},
    {"getCurvePointCount", &shape_getCurvePointCount, "nCount", "hObject, nCurveIndex", "", 0},
    {"getCurvePoint", &shape_getCurvePoint, "x, y, z", "hObject, nCurveIndex, nPointIndex", "", 0},
    {"setCurvePoint", &shape_setCurvePoint, "", "hObject, nCurveIndex, nPointIndex, x, y, z", "", 0},
    {"setCurveStartColor", &shape_setCurveStartColor, "", "hObject, nCurveIndex, nRed, nGreen, nBlue", "",
     0},
    {"setCurveEndColor", &shape_setCurveEndColor, "", "hObject, nCurveIndex, nRed, nGreen, nBlue", "", 0},
    {"setCurveStartOpacity", &shape_setCurveStartOpacity, "", "hObject, nCurveIndex, nOpacity", "", 0},
    {"setCurveEndOpacity", &shape_setCurveEndOpacity, "", "hObject, nCurveIndex, nOpacity", "", 0},
    {"getCurveStartColor", &shape_getCurveStartColor, "r, g, b", "hObject, nCurveIndex", "", 0},
    {"getCurveEndColor", &shape_getCurveEndColor, "r, g, b", "hObject, nCurveIndex", "", 0},
    {"evaluateCurve", &shape_evaluateCurve, "x, y, z, r, g, b, a", "hObject, nCurveIndex, nFactor", "", 0},
    {"setSkeletonJointTranslation", &shape_setSkeletonJointTranslation, "",
     "hObject, sJointName, tx, ty, tz", "", 1},
    {"setSkeletonJointRotation", &shape_setSkeletonJointRotation, "",
     "hObject, sJointName, rx, ry, rz", "", 1},
    {"setSkeletonJointUniformScale", &shape_setSkeletonJointUniformScale, "",
     "hObject, sJointName, nScale", "", 1},
    {"setSkeletonJointScale", &shape_setSkeletonJointCustomScale, "", "hObject, sJointName, sx, sy, sz",
     "", 1},
    {"setMeshSubsetAdditionalEmissive", &shape_setMeshSubsetAdditionalEmissive, "",
     "hObject, nSubsetIndex, nRed, nGreen, nBlue", "", 1},
    {"setMeshSubsetAdditionalAmbient", &shape_setMeshSubsetAdditionalAmbient, "",
     "hObject, nSubsetIndex, nRed, nGreen, nBlue", "", 1},
    {"setMeshSubsetAdditionalDiffuse", &shape_setMeshSubsetAdditionalDiffuse, "",
     "hObject, nSubsetIndex, nRed, nGreen, nBlue", "", 1},
    {"setMeshAdditionalEmissive", &shape_setMeshAdditionalEmissive, "", "hObject, nRed, nGreen, nBlue", "",
     1},
    {"setMeshAdditionalAmbient", &shape_setMeshAdditionalAmbient, "", "hObject, nRed, nGreen, nBlue", "",
     1},
    {"setMeshAdditionalDiffuse", &shape_setMeshAdditionalDiffuse, "", "hObject, nRed, nGreen, nBlue", "",
     1},
    {nullptr, nullptr, nullptr, nullptr, nullptr, 0},
};

const ScriptAPIConstant AIScriptAPI_Shape::aTheConstants[] = {
    {"kCurveTypePolyLine", ScriptAPIConstant::kKindNumber, {0.0f}, 0},
    {"kCurveTypeBSpline", ScriptAPIConstant::kKindNumber, {1.0f}, 0},
    {"kCurveTypeBezier", ScriptAPIConstant::kKindNumber, {2.0f}, 0},
    {"kCurveTypeCatmullRom", ScriptAPIConstant::kKindNumber, {3.0f}, 0},
    {"kMapTypeTexture", ScriptAPIConstant::kKindNumber, {1.0f}, 0},
    {"kMapTypeTextureClip", ScriptAPIConstant::kKindNumber, {2.0f}, 0},
    {"kMapTypeRenderMap", ScriptAPIConstant::kKindNumber, {3.0f}, 0},
    {"kMapTypePixelMap", ScriptAPIConstant::kKindNumber, {5.0f}, 0},
    {"kMapTypeMovie", ScriptAPIConstant::kKindNumber, {4.0f}, 0},
    {nullptr, 0, {0.0f}, 0},
};

uint32_t AIScriptAPI_Shape::GetFunctionsCount() const {
    return uint32_t(sizeof(aTheFunctions) / sizeof(aTheFunctions[0])) - 1;
}

uint32_t AIScriptAPI_Shape::GetConstantsCount() const {
    return uint32_t(sizeof(aTheConstants) / sizeof(aTheConstants[0])) - 1;
}

AIScriptAPI_Shape oAIScriptAPI_Shape;

}  // namespace EngineCore
}  // namespace Tarvex
