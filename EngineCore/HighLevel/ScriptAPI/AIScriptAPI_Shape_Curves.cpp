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

using H = ScriptAPIHelpers;

// The mesh of the shape behind argument 1, or null.
const GFXMesh* ShapeMesh(lua_State* L) {
    const GFXMeshInstance* instance = AIScriptAPI_Shape::ReadMeshInstance(L, 1);
    return instance ? instance->GetGFXMesh() : nullptr;
}

// The shape block of the object behind argument 1 (`object` receives the
// object), or null when it is no shape object.
ObjectShapeAttributes* ShapeBlock(lua_State* L, Object** object = nullptr) {
    Object* o = H::ReadObject(L, 1);
    if (object) *object = o;
    return o && (o->GetType() & Object::kTypeShape) ? o->GetShapeAttributes() : nullptr;
}

// The curve named by argument 2, or null; `needsFlag`: only on a block whose
// curves flag is set.
GFXCurve* ShapeCurve(lua_State* L, bool needsFlag, Object** object = nullptr) {
    ObjectShapeAttributes* block = ShapeBlock(L, object);
    if (!block || (needsFlag && !(block->GetFlags() & ObjectShapeAttributes::kFlagHasCurves))) return nullptr;
    return block->GetCurveAt(H::ReadUnsigned(L, 2));
}

// Replaces the red, green and blue bytes (arguments 3..5), keeping alpha.
GFXColor ShapeCurveColor(lua_State* L, GFXColor old) {
    const GFXColor color = H::ReadColor(L, 3, false);
    return GFXColor(color.GetRed(), color.GetGreen(), color.GetBlue(), old.GetAlpha());
}

GFXColor ShapeCurveOpacity(lua_State* L, GFXColor old) {
    return GFXColor(old.GetRed(), old.GetGreen(), old.GetBlue(), H::ToColorChannel(H::ReadNumber(L, 3)));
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
    if (!curve) return H::PushZeros(L, 3);
    const GFXColor c = start ? curve->GetStartColor() : curve->GetEndColor();
    return H::PushVector(L, H::FromColorChannel(c.GetRed()), H::FromColorChannel(c.GetGreen()),
                         H::FromColorChannel(c.GetBlue()));
}

// The material colour a subset's additive colour starts from.
using MaterialColor = GFXColor GFXMaterial::*;
// The mesh instance's setter of that override.
using AdditiveSetter = bool (GFXMeshInstance::*)(uint32_t, const GFXColor&);

// The material's colour (black without a material) plus the red, green and
// blue of `add`, each channel saturating at 255, alpha 255.
void ShapeAddColor(GFXMeshInstance* instance, uint32_t subset, GFXColor add, MaterialColor base, AdditiveSetter set) {
    const GFXMaterial* material = instance->GetGFXMaterialAt(subset);
    const GFXColor from = material ? material->*base : GFXColor(0x000000FFu);
    auto sum = [](uint8_t a, uint8_t b) { return uint8_t(a + b > 255 ? 255 : a + b); };
    (instance->*set)(subset, GFXColor(sum(from.GetRed(), add.GetRed()), sum(from.GetGreen(), add.GetGreen()),
                                      sum(from.GetBlue(), add.GetBlue()), 255));
}

int ShapeAddSubsetColor(lua_State* L, MaterialColor base, AdditiveSetter set) {
    GFXMeshInstance* instance = AIScriptAPI_Shape::ReadMeshInstance(L, 1);
    if (!instance) return 0;
    ShapeAddColor(instance, H::ReadUnsigned(L, 2), H::ReadClampedColor(L, 3, false), base, set);
    return 0;
}

int ShapeAddMeshColor(lua_State* L, MaterialColor base, AdditiveSetter set) {
    GFXMeshInstance* instance = AIScriptAPI_Shape::ReadMeshInstance(L, 1);
    const uint32_t subsets = instance ? instance->GetSubsetCount() : 0;
    if (subsets == 0) return 0;
    const GFXColor add = H::ReadClampedColor(L, 2, false);
    for (uint32_t i = 0; i < subsets; ++i) ShapeAddColor(instance, i, add, base, set);
    return 0;
}

}  // namespace

// ---- Mesh figures ----

int shape_getMeshName(lua_State* L) {
    const GFXMesh* mesh = ShapeMesh(L);
    return mesh ? H::PushString(L, mesh->GetName()) : H::PushEmptyText(L);
}

// Each subset's triangles truncated before they are added (7 and 5 indices: 3).
int shape_getMeshTriangleCount(lua_State* L) {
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
    return H::PushNumber(L, double(count));
}

int shape_getMeshVertexCount(lua_State* L) {
    const GFXMesh* mesh = ShapeMesh(L);
    uint32_t count = 0;
    for (uint32_t i = 0, n = mesh ? mesh->GetSubsetCount() : 0; i < n; ++i) {
        const GFXMeshSubset* subset = mesh->GetSubsetAt(i);
        if (subset && subset->GetVB()) count += subset->GetVB()->GetVertexCount();
    }
    return H::PushNumber(L, double(count));
}

// ---- Curves ----

int shape_addCurve(lua_State* L) {
    Object* object = H::ReadObject(L, 1);
    if (!object) return H::PushNils(L, 1);
    if (!(object->GetType() & Object::kTypeShape)) object->CreateAttributes(Object::kTypeShape);
    ObjectShapeAttributes* block = object->GetShapeAttributes();
    GFXCurve* curve = block ? block->AddCurve() : nullptr;
    if (!curve) return H::PushNils(L, 1);
    curve->SetType(Curve3::Type(uint8_t(H::ReadUnsigned(L, 2))));
    return H::PushNumber(L, double(block->GetCurveCount() - 1));
}

int shape_removeCurve(lua_State* L) {
    ObjectShapeAttributes* block = ShapeBlock(L);
    if (block && (block->GetFlags() & ObjectShapeAttributes::kFlagHasCurves))
        block->RemoveCurveAt(H::ReadUnsigned(L, 2));
    return 0;
}

int shape_getCurveCount(lua_State* L) {
    const ObjectShapeAttributes* block = ShapeBlock(L);
    return H::PushNumber(L, block ? double(block->GetCurveCount()) : 0.0);
}

int shape_addCurvePoint(lua_State* L) {
    Object* object = nullptr;
    GFXCurve* curve = ShapeCurve(L, false, &object);
    Vector3 point;
    if (curve && H::ReadFiniteVector(L, 3, point, __func__) && curve->AddPoint(point)) object->Update(true);
    return 0;
}

// The object is updated whether or not a point went.
int shape_removeCurvePoint(lua_State* L) {
    Object* object = nullptr;
    GFXCurve* curve = ShapeCurve(L, true, &object);
    if (!curve) return 0;
    curve->RemovePointAt(H::ReadUnsigned(L, 3));
    object->Update(true);
    return 0;
}

int shape_setCurvePoint(lua_State* L) {
    Object* object = nullptr;
    GFXCurve* curve = ShapeCurve(L, false, &object);
    const uint32_t index = H::ReadUnsigned(L, 3);
    Vector3 point;
    if (!curve || index >= curve->GetPointCount() || !H::ReadFiniteVector(L, 4, point, __func__)) return 0;
    curve->SetPointAt(index, point);
    object->Update(true);
    return 0;
}

int shape_getCurvePointCount(lua_State* L) {
    const GFXCurve* curve = ShapeCurve(L, false);
    return H::PushNumber(L, curve ? double(curve->GetPointCount()) : 0.0);
}

int shape_getCurvePoint(lua_State* L) {
    const GFXCurve* curve = ShapeCurve(L, false);
    const uint32_t index = H::ReadUnsigned(L, 3);
    if (!curve || index >= curve->GetPointCount()) return H::PushZeros(L, 3);
    const Vector3& p = curve->GetPointAt(index);
    return H::PushVector(L, p.x, p.y, p.z);
}

int shape_setCurveStartColor(lua_State* L) { return ShapeSetCurveColor(L, true, &ShapeCurveColor); }
int shape_setCurveEndColor(lua_State* L) { return ShapeSetCurveColor(L, false, &ShapeCurveColor); }
int shape_setCurveStartOpacity(lua_State* L) { return ShapeSetCurveColor(L, true, &ShapeCurveOpacity); }
int shape_setCurveEndOpacity(lua_State* L) { return ShapeSetCurveColor(L, false, &ShapeCurveOpacity); }
int shape_getCurveStartColor(lua_State* L) { return ShapePushCurveColor(L, true); }
int shape_getCurveEndColor(lua_State* L) { return ShapePushCurveColor(L, false); }

// The point at the clamped factor and the colour between the two ends.
int shape_evaluateCurve(lua_State* L) {
    const GFXCurve* curve = ShapeCurve(L, true);
    if (!curve) return H::PushZeros(L, 7);
    const float t = H::ReadFactor(L, 3);
    const Vector3 p = curve->Evaluate(t);
    H::PushVector(L, p.x, p.y, p.z);
    const uint32_t s = curve->GetStartColor().GetValue(), e = curve->GetEndColor().GetValue();
    for (int shift = 24; shift >= 0; shift -= 8) {
        const float from = H::FromColorChannel(uint8_t(s >> shift));
        const float to = H::FromColorChannel(uint8_t(e >> shift));
        lua_pushnumber(L, from + (to - from) * t);
    }
    return 7;
}

// ---- Additive colours ----

int shape_setMeshSubsetAdditionalEmissive(lua_State* L) {
    return ShapeAddSubsetColor(L, &GFXMaterial::oEmissive, &GFXMeshInstance::SetOverriddenEmissive);
}
int shape_setMeshSubsetAdditionalAmbient(lua_State* L) {
    return ShapeAddSubsetColor(L, &GFXMaterial::oAmbient, &GFXMeshInstance::SetOverriddenAmbient);
}
int shape_setMeshSubsetAdditionalDiffuse(lua_State* L) {
    return ShapeAddSubsetColor(L, &GFXMaterial::oDiffuse, &GFXMeshInstance::SetOverriddenDiffuse);
}
int shape_setMeshAdditionalEmissive(lua_State* L) {
    return ShapeAddMeshColor(L, &GFXMaterial::oEmissive, &GFXMeshInstance::SetOverriddenEmissive);
}
int shape_setMeshAdditionalAmbient(lua_State* L) {
    return ShapeAddMeshColor(L, &GFXMaterial::oAmbient, &GFXMeshInstance::SetOverriddenAmbient);
}
int shape_setMeshAdditionalDiffuse(lua_State* L) {
    return ShapeAddMeshColor(L, &GFXMaterial::oDiffuse, &GFXMeshInstance::SetOverriddenDiffuse);
}

}  // namespace EngineCore
}  // namespace Tarvex
