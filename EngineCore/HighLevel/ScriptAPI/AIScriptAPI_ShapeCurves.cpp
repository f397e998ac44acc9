// The "shape" package's rows on the mesh's figures, the curves a shape object
// draws, and the additive colours. Curve rows work on the shape block alone
// (addCurve makes the block when the object has none); a change of points
// updates the object as a forced Object::Update does, so its box follows.
// Curve colours take components as value × 255 with the low byte kept
// (unclamped); the additive colours take them by the clamped 0-1 rule and
// always add to the material's own colour, never to an earlier override.
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/ScriptAPI/AIScriptAPI_Shape.h"
#include "EngineCore/HighLevel/ScriptAPI/ScriptAPIHelpers.h"
#include "EngineCore/LowLevel/Graphics/GFXCurve.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

namespace Tarvex {
namespace EngineCore {

namespace {

using ShapeCurvesH = ScriptAPIHelpers;

constexpr float kCurveChannelScale = 0.003921569f;  // 1/255 as the colours are read back

// The mesh of the shape behind argument 1, or null.
const GFXMesh* ShapeMesh(lua_State* L) {
    const GFXMeshInstance* instance = AIScriptAPI_Shape::ReadMeshInstance(L, 1);
    return instance ? instance->GetGFXMesh() : nullptr;
}

// The shape block of the object behind argument 1 (`object` receives the
// object), or null when it is no shape object.
ObjectShapeAttributes* ShapeBlock(lua_State* L, Object** object = nullptr) {
    Object* o = ShapeCurvesH::ReadObject(L, 1);
    if (object) *object = o;
    return o && (o->GetType() & Object::kTypeShape) ? o->GetShapeAttributes() : nullptr;
}

// The curve named by argument 2, or null; `needsFlag`: only on a block whose
// curves flag is set.
GFXCurve* ShapeCurve(lua_State* L, bool needsFlag, Object** object = nullptr) {
    ObjectShapeAttributes* block = ShapeBlock(L, object);
    if (!block || (needsFlag && !(block->GetFlags() & ObjectShapeAttributes::kFlagHasCurves))) return nullptr;
    return block->GetCurveAt(ShapeCurvesH::ReadUnsigned(L, 2));
}

// Arguments first..first+2 as a point; false, with the warning, when one is
// not finite.
bool ShapeReadPoint(lua_State* L, int first, const char* function, Vector3& point) {
    const float p[3] = {ShapeCurvesH::ReadFloat(L, first), ShapeCurvesH::ReadFloat(L, first + 1),
                        ShapeCurvesH::ReadFloat(L, first + 2)};
    point = Vector3(p[0], p[1], p[2]);
    return ShapeCurvesH::CheckFinite(function, {p[0], p[1], p[2]});
}

// Replaces the red, green and blue bytes (arguments 3..5), keeping alpha.
GFXColor ShapeCurveColor(lua_State* L, GFXColor old) {
    return GFXColor(ShapeCurvesH::ToColorChannel(ShapeCurvesH::ReadNumber(L, 3)),
                    ShapeCurvesH::ToColorChannel(ShapeCurvesH::ReadNumber(L, 4)),
                    ShapeCurvesH::ToColorChannel(ShapeCurvesH::ReadNumber(L, 5)), old.GetAlpha());
}

GFXColor ShapeCurveOpacity(lua_State* L, GFXColor old) {
    return GFXColor(old.GetRed(), old.GetGreen(), old.GetBlue(),
                    ShapeCurvesH::ToColorChannel(ShapeCurvesH::ReadNumber(L, 3)));
}

int ShapeSetCurveColor(lua_State* L, bool start, GFXColor (*make)(lua_State*, GFXColor)) {
    if (GFXCurve* curve = ShapeCurve(L, false)) {
        if (start)
            curve->SetStartColor(make(L, curve->GetStartColor()));
        else
            curve->SetEndColor(make(L, curve->GetEndColor()));
    }
    return 0;
}

int ShapePushCurveColor(lua_State* L, bool start) {
    const GFXCurve* curve = ShapeCurve(L, false);
    if (!curve) return ShapeCurvesH::PushZeros(L, 3);
    const GFXColor c = start ? curve->GetStartColor() : curve->GetEndColor();
    return ShapeCurvesH::PushVector(L, float(c.GetRed()) * kCurveChannelScale,
                                    float(c.GetGreen()) * kCurveChannelScale, float(c.GetBlue()) * kCurveChannelScale);
}

// The material colour a subset's additive colour starts from.
using MaterialColor = GFXColor GFXMaterial::*;
// The mesh instance's setter of that override.
using AdditiveSetter = bool (GFXMeshInstance::*)(uint32_t, const GFXColor&);

// The material's colour (black without a material) plus the clamped bytes,
// each channel saturating at 255, alpha 255.
void ShapeAddColor(GFXMeshInstance* instance, uint32_t subset, const uint8_t add[3], MaterialColor base,
                   AdditiveSetter set) {
    const GFXMaterial* material = instance->GetGFXMaterialAt(subset);
    const GFXColor from = material ? material->*base : GFXColor(0x000000FFu);
    auto sum = [](uint8_t a, uint8_t b) { return uint8_t(a + b > 255 ? 255 : a + b); };
    (instance->*set)(subset, GFXColor(sum(from.GetRed(), add[0]), sum(from.GetGreen(), add[1]),
                                      sum(from.GetBlue(), add[2]), 255));
}

void ShapeReadAdditive(lua_State* L, int first, uint8_t add[3]) {
    for (int i = 0; i < 3; ++i) add[i] = ShapeCurvesH::ToClampedColorChannel(ShapeCurvesH::ReadNumber(L, first + i));
}

int ShapeAddSubsetColor(lua_State* L, MaterialColor base, AdditiveSetter set) {
    GFXMeshInstance* instance = AIScriptAPI_Shape::ReadMeshInstance(L, 1);
    if (!instance) return 0;
    uint8_t add[3];
    ShapeReadAdditive(L, 3, add);
    ShapeAddColor(instance, ShapeCurvesH::ReadUnsigned(L, 2), add, base, set);
    return 0;
}

int ShapeAddMeshColor(lua_State* L, MaterialColor base, AdditiveSetter set) {
    GFXMeshInstance* instance = AIScriptAPI_Shape::ReadMeshInstance(L, 1);
    const uint32_t subsets = instance ? instance->GetSubsetCount() : 0;
    if (subsets == 0) return 0;
    uint8_t add[3];
    ShapeReadAdditive(L, 2, add);
    for (uint32_t i = 0; i < subsets; ++i) ShapeAddColor(instance, i, add, base, set);
    return 0;
}

}  // namespace

// ---- Mesh figures ----

int AIScriptAPI_shape_getMeshName(lua_State* L) {
    const GFXMesh* mesh = ShapeMesh(L);
    return mesh ? ShapeCurvesH::PushString(L, mesh->GetName()) : ShapeCurvesH::PushEmptyText(L);
}

// Each subset's triangles truncated before they are added (7 and 5 indices: 3).
int AIScriptAPI_shape_getMeshTriangleCount(lua_State* L) {
    const GFXMesh* mesh = ShapeMesh(L);
    uint32_t count = 0;
    for (uint32_t i = 0, n = mesh ? mesh->GetSubsetCount() : 0; i < n; ++i) {
        const GFXMeshSubset* subset = mesh->GetSubsetAt(i);
        if (!subset) continue;
        if (const GFXIndexBuffer* ib = subset->GetIB())
            count += ib->GetIndexCount() / 3;
        else if (const GFXVertexBuffer* vb = subset->GetVB())
            count += vb->GetVertexCount() / 3;
    }
    return ShapeCurvesH::PushNumber(L, double(count));
}

int AIScriptAPI_shape_getMeshVertexCount(lua_State* L) {
    const GFXMesh* mesh = ShapeMesh(L);
    uint32_t count = 0;
    for (uint32_t i = 0, n = mesh ? mesh->GetSubsetCount() : 0; i < n; ++i) {
        const GFXMeshSubset* subset = mesh->GetSubsetAt(i);
        if (subset && subset->GetVB()) count += subset->GetVB()->GetVertexCount();
    }
    return ShapeCurvesH::PushNumber(L, double(count));
}

// ---- Curves ----

int AIScriptAPI_shape_addCurve(lua_State* L) {
    Object* object = ShapeCurvesH::ReadObject(L, 1);
    if (!object) return ShapeCurvesH::PushNils(L, 1);
    if (!(object->GetType() & Object::kTypeShape)) object->CreateAttributes(Object::kTypeShape);
    ObjectShapeAttributes* block = object->GetShapeAttributes();
    GFXCurve* curve = block ? block->AddCurve() : nullptr;
    if (!curve) return ShapeCurvesH::PushNils(L, 1);
    curve->SetType(Curve3::Type(uint8_t(ShapeCurvesH::ReadUnsigned(L, 2))));
    return ShapeCurvesH::PushNumber(L, double(block->GetCurveCount() - 1));
}

int AIScriptAPI_shape_removeCurve(lua_State* L) {
    ObjectShapeAttributes* block = ShapeBlock(L);
    if (block && (block->GetFlags() & ObjectShapeAttributes::kFlagHasCurves))
        block->RemoveCurveAt(ShapeCurvesH::ReadUnsigned(L, 2));
    return 0;
}

int AIScriptAPI_shape_getCurveCount(lua_State* L) {
    const ObjectShapeAttributes* block = ShapeBlock(L);
    return ShapeCurvesH::PushNumber(L, block ? double(block->GetCurveCount()) : 0.0);
}

int AIScriptAPI_shape_addCurvePoint(lua_State* L) {
    Object* object = nullptr;
    GFXCurve* curve = ShapeCurve(L, false, &object);
    Vector3 point;
    if (curve && ShapeReadPoint(L, 3, "shape.addCurvePoint", point) && curve->AddPoint(point)) object->Update(true);
    return 0;
}

// The object is updated whether or not a point went.
int AIScriptAPI_shape_removeCurvePoint(lua_State* L) {
    Object* object = nullptr;
    GFXCurve* curve = ShapeCurve(L, true, &object);
    if (!curve) return 0;
    curve->RemovePointAt(ShapeCurvesH::ReadUnsigned(L, 3));
    object->Update(true);
    return 0;
}

int AIScriptAPI_shape_setCurvePoint(lua_State* L) {
    Object* object = nullptr;
    GFXCurve* curve = ShapeCurve(L, false, &object);
    const uint32_t index = ShapeCurvesH::ReadUnsigned(L, 3);
    Vector3 point;
    if (!curve || index >= curve->GetPointCount() || !ShapeReadPoint(L, 4, "shape.setCurvePoint", point)) return 0;
    curve->SetPointAt(index, point);
    object->Update(true);
    return 0;
}

int AIScriptAPI_shape_getCurvePointCount(lua_State* L) {
    const GFXCurve* curve = ShapeCurve(L, false);
    return ShapeCurvesH::PushNumber(L, curve ? double(curve->GetPointCount()) : 0.0);
}

int AIScriptAPI_shape_getCurvePoint(lua_State* L) {
    const GFXCurve* curve = ShapeCurve(L, false);
    const uint32_t index = ShapeCurvesH::ReadUnsigned(L, 3);
    if (!curve || index >= curve->GetPointCount()) return ShapeCurvesH::PushZeros(L, 3);
    const Vector3& p = curve->GetPointAt(index);
    return ShapeCurvesH::PushVector(L, p.x, p.y, p.z);
}

int AIScriptAPI_shape_setCurveStartColor(lua_State* L) { return ShapeSetCurveColor(L, true, &ShapeCurveColor); }
int AIScriptAPI_shape_setCurveEndColor(lua_State* L) { return ShapeSetCurveColor(L, false, &ShapeCurveColor); }
int AIScriptAPI_shape_setCurveStartOpacity(lua_State* L) { return ShapeSetCurveColor(L, true, &ShapeCurveOpacity); }
int AIScriptAPI_shape_setCurveEndOpacity(lua_State* L) { return ShapeSetCurveColor(L, false, &ShapeCurveOpacity); }
int AIScriptAPI_shape_getCurveStartColor(lua_State* L) { return ShapePushCurveColor(L, true); }
int AIScriptAPI_shape_getCurveEndColor(lua_State* L) { return ShapePushCurveColor(L, false); }

// The point at the clamped factor and the colour between the two ends.
int AIScriptAPI_shape_evaluateCurve(lua_State* L) {
    const GFXCurve* curve = ShapeCurve(L, true);
    if (!curve) return ShapeCurvesH::PushZeros(L, 7);
    const float f = ShapeCurvesH::ReadFloat(L, 3);
    const float t = f > 0.0f ? (f < 1.0f ? f : 1.0f) : 0.0f;
    const Vector3 p = curve->Evaluate(t);
    ShapeCurvesH::PushVector(L, p.x, p.y, p.z);
    const uint32_t s = curve->GetStartColor().GetValue(), e = curve->GetEndColor().GetValue();
    for (int shift = 24; shift >= 0; shift -= 8) {
        const float from = float((s >> shift) & 0xFF) * kCurveChannelScale;
        const float to = float((e >> shift) & 0xFF) * kCurveChannelScale;
        lua_pushnumber(L, from + (to - from) * t);
    }
    return 7;
}

// ---- Additive colours ----

int AIScriptAPI_shape_setMeshSubsetAdditionalEmissive(lua_State* L) {
    return ShapeAddSubsetColor(L, &GFXMaterial::oEmissive, &GFXMeshInstance::SetOverriddenEmissive);
}
int AIScriptAPI_shape_setMeshSubsetAdditionalAmbient(lua_State* L) {
    return ShapeAddSubsetColor(L, &GFXMaterial::oAmbient, &GFXMeshInstance::SetOverriddenAmbient);
}
int AIScriptAPI_shape_setMeshSubsetAdditionalDiffuse(lua_State* L) {
    return ShapeAddSubsetColor(L, &GFXMaterial::oDiffuse, &GFXMeshInstance::SetOverriddenDiffuse);
}
int AIScriptAPI_shape_setMeshAdditionalEmissive(lua_State* L) {
    return ShapeAddMeshColor(L, &GFXMaterial::oEmissive, &GFXMeshInstance::SetOverriddenEmissive);
}
int AIScriptAPI_shape_setMeshAdditionalAmbient(lua_State* L) {
    return ShapeAddMeshColor(L, &GFXMaterial::oAmbient, &GFXMeshInstance::SetOverriddenAmbient);
}
int AIScriptAPI_shape_setMeshAdditionalDiffuse(lua_State* L) {
    return ShapeAddMeshColor(L, &GFXMaterial::oDiffuse, &GFXMeshInstance::SetOverriddenDiffuse);
}

}  // namespace EngineCore
}  // namespace Tarvex
