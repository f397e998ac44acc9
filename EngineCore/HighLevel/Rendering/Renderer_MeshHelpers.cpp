// Renderer: the mesh draw helpers shared by the shape, terrain and vegetation
// passes: screen-size factor, level-of-detail index buffers, instance
// placement (with billboards), the skinning list and the flat-colour draw.
#include <cmath>

#include "EngineCore/HighLevel/Object/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXSkinningData.h"

namespace Tarvex {
namespace EngineCore {

namespace {

// Static storage matters: SetupSkinning puts this address into a device list that is still read
// after the function returns.
const Matrix44 kIdentity;

// Under a parent the stored translation is relative to that parent, so the global one is computed;
// without a parent the two are the same.
Vector3 CameraPosition(const Object* camera) {
    const Transform& t = camera->GetTransform();
    return t.GetParent() ? t.ComputeGlobalTranslation() : t.GetTranslation(kParentSpace);
}

float Length(const Vector3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

}  // namespace

// The result is the box diagonal divided by the camera distance, times the camera's factor, held
// within 0 to 1. A diagonal of 2 at distance 10 with factor 1.5 gives 0.3. Without camera
// attributes it is 0.
float Renderer::ComputeScreenSizeFactor(const Object* camera, const Box& box) {
    const ObjectCameraAttributes* attributes = camera ? camera->GetCameraAttributes() : nullptr;
    if (!attributes) return 0.0f;
    const Vector3 centre((box.vMin.x + box.vMax.x) * 0.5f, (box.vMin.y + box.vMax.y) * 0.5f,
                         (box.vMin.z + box.vMax.z) * 0.5f);
    const float distance = Length(centre - CameraPosition(camera));
    float s = distance < 1e-6f ? 0.0f : Length(box.vMax - box.vMin) / distance;
    s *= attributes->fScreenSizeFactor;
    if (!(s > 0.0f)) return 0.0f;  // also NaN
    return s < 1.0f ? s : 1.0f;
}

// Thresholds have to be stored in descending order, since the walk stops at the first one not
// above `s`. With 0.5, 0.2 and 0.1, a size of 0.5 or more keeps the full buffer, 0.3 picks level
// 0, 0.15 level 1 and 0.05 level 2.
GFXIndexBuffer* Renderer::GetLODIndexBuffer(const GFXMeshSubset* subset, float s) {
    GFXIndexBuffer* buffer = subset->GetIB();
    const uint32_t count = subset->GetLODCount();
    if (!(subset->GetFlags() & GFXMeshSubset::kFlagLOD) || count == 0) return buffer;
    // The negated comparison also sends a NaN size to the full buffer.
    if (!(s < subset->GetLODAt(0).fThreshold)) return buffer;
    uint32_t i = 0;
    while (i + 1 < count && subset->GetLODAt(i + 1).fThreshold > s) ++i;
    GFXIndexBuffer* level = subset->GetLODAt(i).pIB;
    // A level without a buffer of its own falls back to the full-detail one.
    return level ? level : buffer;
}

void Renderer::SetupModelMatrix(Object* camera, Object* object, const GFXMeshInstance* instance) {
    const Transform& t = object->GetTransform();
    const uint32_t flags = instance ? instance->GetFlags() : 0;
    const bool point = (flags & GFXMeshInstance::kFlagBillboard) != 0;
    // The point flag wins when an instance carries both billboard flags.
    const bool axis = !point && (flags & GFXMeshInstance::kFlagAxisBillboard) != 0;
    if ((!point && !axis) || !camera) {
        pDevice->SetModelMatrix(&t.GetGlobalMatrix(), &t.GetInverseGlobalMatrix());
        return;
    }
    const Matrix44& global = t.GetGlobalMatrix();
    const Vector3 position = global.GetRow3(3);
    const Vector3 eye = CameraPosition(camera);
    // A billboard is rebuilt from position and scale alone, so the scale has to be recovered here.
    // When the parent's matrix is inherited, one global uniform scale serves all three axes;
    // otherwise the object's own per-axis scale is used.
    const bool inherits = t.GetParent() && (t.GetFlags() & Transform::kFlagInheritMatrix);
    const float u = inherits ? t.GetGlobalUniformScale() : 0.0f;
    const Vector3 scale = inherits ? Vector3(u, u, u) : t.GetScale();
    Matrix44 m;
    // A point billboard takes its up direction from the camera, while an axis billboard keeps the
    // object's own global Y axis.
    if (point)
        m.CreatePointBillboardTransfo(position, eye, camera->GetTransform().GetYAxis(kGlobalSpace), scale);
    else
        m.CreateAxisBillboardTransfo(position, eye, t.GetYAxis(kGlobalSpace), scale);
    // No inverse is passed, because the transform's stored inverse belongs to the unturned matrix
    // and would not match `m`.
    pDevice->SetModelMatrix(&m, nullptr);
}

bool Renderer::SetupSkinning(const GFXMesh* mesh, const GFXMeshInstance* instance, const GFXMeshSubset* subset) {
    Array<const Matrix44*>& list = pDevice->GetInputs().skinningMatrices;
    // Cleared before any early return, so that a subset without skinning never draws with the
    // matrices of the one before it.
    list.RemoveAll(false);
    if (!mesh || !instance || !subset) return false;
    GFXSkinningData* data = instance->GetGFXSkinningData();
    if (!(mesh->GetMeshFlags() & 0x1) || !data || !(subset->GetFlags() & GFXMeshSubset::kFlagSkinned)) return false;
    // The lock covers only the gathering. The list keeps pointers, not copies, so the matrices
    // must stay in place until the draw has used them.
    if (!data->Lock(GFXSkinningData::kLockRead)) return false;
    const uint32_t joints = subset->GetInfluencingJointCount();
    for (uint32_t i = 0; i < joints; ++i) {
        const uint8_t index = subset->GetInfluencingJointAt(i).iJointIndex;
        const Matrix44* matrix = index == GFXMeshSubset::kUnresolvedJoint ? nullptr : data->GetSkinningMatrix(index);
        // The vertices' joint bytes are positions in this list: a gap would
        // move every later bone onto the wrong matrix.
        list.Add(matrix ? matrix : &kIdentity);
    }
    data->Unlock();
    return true;
}

uint32_t Renderer::DrawShapeObjectGeometry(Object* camera, Object* object, GFXColor color, bool wireframe,
                                           bool useVertexColors, bool colorAsDiffuse, bool coarserDetail,
                                           bool depthWrite, float depthOffset, GFXVertexBuffer* colorBuffer) {
    if (!pDevice || !object) return 1;
    const Transform& t = object->GetTransform();
    pDevice->SetModelMatrix(&t.GetGlobalMatrix(), &t.GetInverseGlobalMatrix());
    float s = ComputeScreenSizeFactor(camera, object);
    // Halving the size moves the level choice further down: with thresholds 0.5 and 0.2, a size of
    // 0.3 picks level 0, but 0.15 picks level 1.
    if (coarserDetail) s *= 0.5f;

    pDevice->GetInputs().fogEnabled = false;
    GFXMaterial* material = pGeometryMaterial;
    if (!material) return 1;
    // The colour goes either to diffuse, where lighting shades it, or to emissive, where it shows
    // flat; the other slot is set to black. The material is shared between calls, so whatever a
    // call depends on is written again each time.
    material->oEmissive = colorAsDiffuse ? GFXColor(0x000000FFu) : color;
    material->oAmbient = GFXColor(0x808080FFu);
    material->oDiffuse = colorAsDiffuse ? color : GFXColor(0x000000FFu);
    material->oSpecular = GFXColor(0x000000FFu);
    material->SetUseDepthWrite(depthWrite);
    material->iOpacity = color.GetAlpha();
    material->SetPreLightingReceiver(useVertexColors);
    material->SetPreLightingType(GFXMaterial::kPreLightingType1);
    pDevice->SetMaterial(material);

    ObjectShapeAttributes* shape = object->GetShapeAttributes();
    // Any other kind of mesh instance gives null here; nothing is drawn then, and the function
    // still returns 1.
    GFXMeshInstance* instance = shape ? dynamic_cast<GFXMeshInstance*>(shape->GetMeshInstance()) : nullptr;
    GFXMesh* mesh = instance ? instance->GetGFXMesh() : nullptr;
    if (mesh) {
        const float opacity = float(instance->GetOpacity()) / 255.0f;
        for (uint32_t i = 0; i < mesh->GetSubsetCount(); ++i) {
            GFXMeshSubset* subset = mesh->GetSubsetAt(i);
            // The result can be ignored: for an unskinned subset the call has emptied the matrix
            // list, which is what the draw needs.
            SetupSkinning(mesh, instance, subset);
            pDevice->SetPrimitiveType(subset->GetPrimitiveType());
            pDevice->SetVertexSource(subset->GetVB());
            pDevice->SetIndexSource(GetLODIndexBuffer(subset, s));
            GFXVertexBuffer* colors = nullptr;
            // A buffer given by the caller replaces the instance's colours for every subset, so it
            // has to suit all of them.
            if (useVertexColors) colors = colorBuffer ? colorBuffer : instance->GetColorVBAt(i);
            pDevice->SetColorSource(colors);
            // Sources left bound by an earlier draw would otherwise carry over into this one.
            pDevice->SetTangentSource(nullptr);
            pDevice->SetLightMapSource(nullptr);
            pDevice->SetLightMap(nullptr);
            pDevice->Draw(wireframe, false, GFXDevice::kDrawPassFull, opacity, depthOffset, 1.0f);
        }
        instance->UpdateRenderingTime();
    }
    // Switched off again because the material outlives this call and is shared.
    material->SetPreLightingReceiver(false);
    return 1;
}

}  // namespace EngineCore
}  // namespace Tarvex
