// RendererEditionOverlay: drawing the debug draw queue's records. A 3D record
// is one draw of a unit mesh placed by its model matrix, in the query
// material recoloured for it, unlit and without depth writes (a line without
// the depth test either, so it shows through everything); a 2D record is one
// Draw2DBegin / Draw2DEnd pair.
#include "EngineCore/EditionLevel/Renderer/RendererEditionOverlay.h"

#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXFont.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"

namespace Tarvex {
namespace EngineCore {

namespace {

// The unit mesh of a 3D kind (kMeshCount for the others).
uint32_t MeshOf(uint32_t kind) {
    switch (kind) {
        case RendererDrawQueue::kLine: return RendererEditionOverlay::kMeshLine;
        case RendererDrawQueue::kCircle: return RendererEditionOverlay::kMeshCircle;
        case RendererDrawQueue::kSphere: return RendererEditionOverlay::kMeshSphere;
        case RendererDrawQueue::kCylinder: return RendererEditionOverlay::kMeshCylinder;
        case RendererDrawQueue::kBox: return RendererEditionOverlay::kMeshBox;
        case RendererDrawQueue::kBoxCorners: return RendererEditionOverlay::kMeshBoxCorners;
        default: return RendererEditionOverlay::kMeshCount;
    }
}

}  // namespace

void RendererEditionOverlay::ProcessDrawQuery(const RendererDrawQueue::DrawQuery& q) {
    GFXDevice* device = Device();
    if (!device) return;
    device->GetInputs().skinningMatrices.RemoveAll(false);
    device->EmptyLightLists();
    GFXMaterial* material = apMaterials[kMaterialQuery];
    if (material) {
        material->oEmissive = q.oColor;
        material->oAmbient = material->oDiffuse = material->oSpecular = GFXColor(0x000000FFu);
        material->iOpacity = q.oColor.GetAlpha();
    }
    device->SetMaterial(material);
    device->SetColorBufferAcces(true);
    device->SetDepthBufferAcces(true, false);
    static const Matrix44 kIdentity;
    device->SetModelMatrix(&kIdentity, nullptr);

    const uint32_t mesh = MeshOf(q.iKind);
    if (mesh != kMeshCount) {
        if (q.iKind == RendererDrawQueue::kLine) device->SetDepthBufferAcces(false, false);
        Matrix44 model;
        if (RendererDrawQueue::ComputeModelMatrix(q, model)) DrawUnitMesh(*device, mesh, model);
    } else if (q.iKind == RendererDrawQueue::kRectangle) {
        if (device->Draw2DBegin()) {
            device->Draw2DRectangle(Vector2(q.vA.x, q.vA.y), Vector2(q.vB.x, q.vB.y), 0.0f, true, 0.0f, q.oColor,
                                    GFXColor(0xFFFFFFFFu), 0, false, nullptr, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1);
            device->Draw2DEnd();
        }
    } else if (q.iKind >= RendererDrawQueue::kText && q.iKind <= RendererDrawQueue::kValueVector3) {
        DrawQueuedText(*device, q);
    }
    // A face (left open) is consumed here without drawing.
    if (material) material->iOpacity = 255;
}

void RendererEditionOverlay::DrawUnitMesh(GFXDevice& device, uint32_t index, const Matrix44& model, uint32_t at) {
    const GFXMesh* mesh = apMeshes[index];
    if (!mesh || at >= mesh->GetSubsetCount()) return;
    const GFXMeshSubset* subset = mesh->GetSubsetAt(at);
    device.SetPrimitiveType(subset->GetPrimitiveType());
    device.SetVertexSource(subset->GetVB());
    device.SetIndexSource(subset->GetIB());
    device.SetColorSource(nullptr);
    device.SetModelMatrix(&model, nullptr);
    device.Draw(false, false, GFXDevice::kDrawPassFull, 1.0f, 0.0f, 1.0f);
}

void RendererEditionOverlay::DrawQueuedText(GFXDevice& device, const RendererDrawQueue::DrawQuery& q) {
    GFXFont* font = nullptr;
    if (!device.GetDefaultFont(font) || !font || !device.Draw2DBegin()) return;
    char buffer[RendererDrawQueue::kTextBufferSize];
    const float x = q.vA.x, y = q.vA.y, s = q.fSize;
    DrawText2D(device, Vector2(x - 1.0f, y - s), Vector2(x + 1.0f, y + s), oQueue.MakeText(q, buffer), q.oColor, 1.0f,
               0.0f);
    device.Draw2DEnd();
}

}  // namespace EngineCore
}  // namespace Tarvex
