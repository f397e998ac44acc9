// AIScriptAPI_Shape: the script package "shape": how the mesh of one shape
// object is drawn, for that object alone (its opacity, the material of each
// subset, per-subset overrides of the material's colours, values and maps,
// the movie a subset shows, additive colours), its mesh and skeleton figures,
// the pose of its skeleton's joints, and the curves it draws.
//
// Its 76 functions and 9 constants are rows of the static tables in
// AIScriptAPI_Shape.cpp, each table ending with a row of zeros. The rows are
// defined by subject: materials and colour overrides in AIScriptAPI_Shape.cpp,
// effect maps and their movie in AIScriptAPI_Shape_Maps.cpp, mesh figures,
// curves and additive colours in AIScriptAPI_Shape_Curves.cpp, skeletons in
// AIScriptAPI_Shape_Skeleton.cpp. Mesh rows reach the object's GFXMeshInstance
// through ReadMeshInstance, curve rows its shape block, and fail silently when
// they cannot; the mesh instance itself refuses (with its warning) a subset
// index past the mesh's subset count, so no override or material list grows
// past it. Non-finite numbers that would be stored as floats are refused with
// a warning. One static instance, oAIScriptAPI_Shape, lives for the whole run
// of the program; its functions run on the main thread, inside a game's AI
// call.
#pragma once

#include "EngineCore/HighLevel/ScriptAPI/ScriptAPIPackage.h"
#include "EngineCore/LowLevel/Resource/Resource.h"

struct lua_State;

namespace Tarvex {
namespace EngineCore {

class GFXMeshInstance;

class AIScriptAPI_Shape : public ScriptAPIPackage {
public:
    const char* GetName() const override { return "shape"; }
    uint32_t GetFunctionsCount() const override;
    uint32_t GetConstantsCount() const override;
    const ScriptAPIFunction* GetFunctionAt(uint32_t index) const override { return &aTheFunctions[index]; }
    const ScriptAPIConstant* GetConstantAt(uint32_t index) const override { return &aTheConstants[index]; }

    // The mesh instance of the shape object named by argument `index`: null
    // for a failed handle, an object without the shape bit, or a shape block
    // without a mesh instance.
    static GFXMeshInstance* ReadMeshInstance(lua_State* L, int index);
    // The resource of `type` that argument `index` names, relative to the
    // running model's folder, with one reference for the caller; null for an
    // empty name (nil or "") or when the factory finds none (it logs why).
    // `empty` (optional) tells the two apart.
    static Resource* LookUpResource(lua_State* L, int index, Resource::Type type, bool* empty = nullptr);

    static const ScriptAPIFunction aTheFunctions[];
    static const ScriptAPIConstant aTheConstants[];
};

extern AIScriptAPI_Shape oAIScriptAPI_Shape;

// Effect maps, their extra UV transforms and the movie of effect map 0
// (AIScriptAPI_Shape_Maps.cpp).
int shape_overrideMeshSubsetMaterialEffectMap0(lua_State* L);
int shape_overrideMeshMaterialEffectMap0(lua_State* L);
int shape_overrideMeshSubsetMaterialEffectMap1(lua_State* L);
int shape_overrideMeshMaterialEffectMap1(lua_State* L);
int shape_setMeshSubsetMaterialEffectMap0AdditionalUVOffset(lua_State* L);
int shape_setMeshSubsetMaterialEffectMap0AdditionalUVScale(lua_State* L);
int shape_setMeshSubsetMaterialEffectMap0AdditionalUVRotation(lua_State* L);
int shape_setMeshSubsetMaterialEffectMap1AdditionalUVOffset(lua_State* L);
int shape_setMeshSubsetMaterialEffectMap1AdditionalUVScale(lua_State* L);
int shape_setMeshSubsetMaterialEffectMap1AdditionalUVRotation(lua_State* L);
int shape_playMeshSubsetMaterialEffectMap0Movie(lua_State* L);
int shape_pauseMeshSubsetMaterialEffectMap0Movie(lua_State* L);
int shape_stopMeshSubsetMaterialEffectMap0Movie(lua_State* L);
int shape_getMeshSubsetMaterialEffectMap0MovieBufferingProgress(lua_State* L);
int shape_getMeshSubsetMaterialEffectMap0MoviePlaybackProgress(lua_State* L);
int shape_getMeshSubsetMaterialEffectMap0MoviePlaybackCursor(lua_State* L);
int shape_setMeshSubsetMaterialEffectMap0MovieTransparentColor(lua_State* L);

// Mesh figures, curves and additive colours (AIScriptAPI_Shape_Curves.cpp).
int shape_getMeshName(lua_State* L);
int shape_getMeshTriangleCount(lua_State* L);
int shape_getMeshVertexCount(lua_State* L);

// Skeletons, joints and clones (AIScriptAPI_Shape_Skeleton.cpp).
int shape_getSkeletonName(lua_State* L);
int shape_getSkeletonJointCount(lua_State* L);
int shape_getSkeletonJointNameAt(lua_State* L);
int shape_overrideSkeletonJointTranslation(lua_State* L);
int shape_overrideSkeletonJointRotation(lua_State* L);
int shape_setSkeletonJointCustomScale(lua_State* L);
int shape_getSkeletonJointTranslation(lua_State* L);
int shape_getSkeletonJointRotation(lua_State* L);
int shape_getSkeletonJointXAxis(lua_State* L);
int shape_getSkeletonJointYAxis(lua_State* L);
int shape_getSkeletonJointZAxis(lua_State* L);
int shape_getSkeletonJointParentJointName(lua_State* L);
int shape_addSkeletonCloneModifier(lua_State* L);
int shape_setSkeletonJointTranslation(lua_State* L);
int shape_setSkeletonJointRotation(lua_State* L);
int shape_setSkeletonJointUniformScale(lua_State* L);
int shape_addCurve(lua_State* L);
int shape_removeCurve(lua_State* L);
int shape_getCurveCount(lua_State* L);
int shape_addCurvePoint(lua_State* L);
int shape_removeCurvePoint(lua_State* L);
int shape_getCurvePointCount(lua_State* L);
int shape_getCurvePoint(lua_State* L);
int shape_setCurvePoint(lua_State* L);
int shape_setCurveStartColor(lua_State* L);
int shape_setCurveEndColor(lua_State* L);
int shape_setCurveStartOpacity(lua_State* L);
int shape_setCurveEndOpacity(lua_State* L);
int shape_getCurveStartColor(lua_State* L);
int shape_getCurveEndColor(lua_State* L);
int shape_evaluateCurve(lua_State* L);
int shape_setMeshSubsetAdditionalEmissive(lua_State* L);
int shape_setMeshSubsetAdditionalAmbient(lua_State* L);
int shape_setMeshSubsetAdditionalDiffuse(lua_State* L);
int shape_setMeshAdditionalEmissive(lua_State* L);
int shape_setMeshAdditionalAmbient(lua_State* L);
int shape_setMeshAdditionalDiffuse(lua_State* L);

}  // namespace EngineCore
}  // namespace Tarvex
