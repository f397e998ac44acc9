// RendererEditionOverlay: the overlays of the scene as a whole: the ground
// grid, the terrain gizmos (selected chunks, the material-layer mask preview,
// roads), the sector boxes, the navigation mesh and the default light the
// tools are lit by. Lines, spheres and box corners go through the debug queue
// and are drawn later in the frame; the rest is drawn at once.
#include "EngineCore/EditionLevel/Renderer/RendererEditionOverlay.h"

#include "EngineCore/EditionLevel/Scene/SceneEditionManager.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneNavigationManager.h"
#include "EngineCore/HighLevel/Scene/SceneSectorManager.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "EngineCore/HighLevel/Terrain/TerrainChunk.h"
#include "EngineCore/HighLevel/Terrain/TerrainMaterialLayer.h"
#include "EngineCore/HighLevel/Terrain/TerrainRoadLayer.h"
#include "EngineCore/LowLevel/Core/Curve3.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

namespace Tarvex {
namespace EngineCore {

namespace {

// DrawTerrainGizmos draws the mask preview only while the editor's paint mode equals this value;
// in other modes the chunk corners and roads are still queued.
constexpr uint32_t kPaintMaskPreview = 4;

// The device state of the overlays drawn at once: no fog, lights or skinning.
void Unlit(GFXDevice& device) {
    // These inputs stay changed after the call, since nothing here puts the fog or the lights
    // back. A later draw that needs them has to set them again.
    device.GetInputs().fogEnabled = false;
    device.EmptyLightLists();
    device.GetInputs().skinningMatrices.RemoveAll(false);
}

// The first subset's vertex buffer of the object's shape mesh, or null.
GFXVertexBuffer* ShapeVertices(const Object* object) {
    // Each missing link in the chain gives null, so the caller tests one pointer. Only subset 0 is
    // read, so a colour buffer sized from the result matches that subset's vertices alone.
    const ObjectShapeAttributes* shape = object ? object->GetShapeAttributes() : nullptr;
    const GFXMeshInstance* instance = shape ? dynamic_cast<GFXMeshInstance*>(shape->GetMeshInstance()) : nullptr;
    const GFXMesh* mesh = instance ? instance->GetGFXMesh() : nullptr;
    return mesh && mesh->GetSubsetCount() ? mesh->GetSubsetAt(0)->GetVB() : nullptr;
}

// The chunk vertex a mask cell colours (kNone for a chunk size without a rule).
uint32_t MaskVertex(uint32_t chunkSize, uint32_t x, uint32_t y) {
    // A chunk has one vertex more per row than its size, hence the row lengths 9, 17 and 33. For
    // size 16, cell (5, 3) gives 5 / 2 + 17 * (3 / 2) = 2 + 17 = 19. In the two smaller sizes
    // several cells share a vertex, and the cell written last decides its colour.
    switch (chunkSize) {
        case 8: return x / 4 + 9 * (y / 4);
        case 16: return x / 2 + 17 * (y / 2);
        case 32: return x + 33 * y;
        // DrawMaskPreview has no separate test for this value; its check of the vertex against the
        // buffer's count has to drop it.
        default: return SceneEditionManager::kNone;
    }
}

// The half-width vector across a road heading from a to b.
Vector3 RoadSide(const Vector3& a, const Vector3& b, float width) {
    // The heading is turned a quarter in the XZ plane and y is dropped, so the crossbars stay
    // level on a slope. A road along +z with width 2 gives (2, 0, 0); callers add and subtract the
    // vector, so the road spans twice the width.
    const Vector3 d = (b - a).GetNormalized();
    return Vector3(d.z, 0.0f, -d.x) * width;
}

}  // namespace

void RendererEditionOverlay::DrawGrid(Scene* scene) {
    SceneEditionManager* editor = Editor(scene);
    GFXDevice* device = Device();
    if (!editor || !device || !editor->TestDisplayFilter(SceneEditionManager::kShowGrid)) return;
    static const Matrix44 kIdentity;
    device->SetModelMatrix(&kIdentity, nullptr);
    device->SetColorBufferAcces(true);
    // Depth writes stay on here, unlike in the other overlays drawn at once, so what is drawn
    // after the grid is depth tested against it.
    device->SetDepthBufferAcces(true, true);
    device->SetMaterial(nullptr);
    Unlit(*device);
    // The grid is described by cell size and count alone, so sources left bound by an earlier draw
    // are cleared first.
    device->SetVertexSource(nullptr);
    device->SetIndexSource(nullptr);
    device->SetColorSource(nullptr);
    device->DrawGrid(editor->GetGridCellSize(), editor->GetGridCellCount(),
                     editor->TestDisplayFilter(SceneEditionManager::kShowGridAxes));
}

bool RendererEditionOverlay::DrawTerrainGizmos(Scene* scene) {
    SceneEditionManager* editor = Editor(scene);
    GFXDevice* device = Device();
    // The scene is dereferenced only after Editor(scene) has given an editor. QueueRoads and
    // DrawMaskPreview use the terrain without a test and depend on this one.
    if (!editor || !device || !scene->GetTerrain()) return false;
    const Terrain& terrain = *scene->GetTerrain();
    for (uint32_t i = 0; i < editor->GetSelectedTerrainChunkCount(); ++i)
        if (const TerrainChunk* chunk = terrain.GetChunkAt(editor->GetSelectedTerrainChunkAt(i)))
            oQueue.QueryDraw3DAABoxCorners(chunk->vBoxMin, chunk->vBoxMax, GFXColor(0x218851FFu));
    if (editor->GetPaintMode() == kPaintMaskPreview) DrawMaskPreview(*device, *editor, *scene);
    QueueRoads(*editor, *scene);
    return false;
}

// Draws one pass per pair of selected material layer and selected chunk, with the layer's mask
// written into a vertex colour buffer laid over the chunk's own geometry. Pairs lacking a mask, a
// mesh or a buffer are skipped.
void RendererEditionOverlay::DrawMaskPreview(GFXDevice& device, SceneEditionManager& editor, Scene& scene) {
    const Terrain& terrain = *scene.GetTerrain();
    device.SetColorBufferAcces(true);
    device.SetDepthBufferAcces(true, false);
    device.GetInputs().skinningMatrices.RemoveAll(false);
    device.EmptyLightLists();
    const uint32_t chunkSize = terrain.GetChunkSize();
    // Counts the pairs drawn, not chunks, so that no two draws of one call share a colour buffer.
    // Two layers that each have masks for the same three chunks use buffers 0 to 5; the next call
    // starts again at 0 and reuses them.
    uint32_t k = 0;
    for (uint32_t l = 0; l < editor.GetSelectedTerrainMaterialLayerCount(); ++l) {
        const TerrainMaterialLayer* layer = terrain.GetMaterialLayerAt(editor.GetSelectedTerrainMaterialLayerAt(l));
        if (!layer) continue;
        for (uint32_t c = 0; c < editor.GetSelectedTerrainChunkCount(); ++c) {
            const uint32_t index = editor.GetSelectedTerrainChunkAt(c);
            uint32_t at = 0;
            // Masks are keyed by chunk index, and a chunk without an entry in this layer gets no
            // draw.
            if (!layer->oMaskMaps.SearchIndex(index, at)) continue;
            const TerrainChunk* chunk = terrain.GetChunkAt(index);
            Object* object = chunk ? chunk->GetObject() : nullptr;
            const GFXVertexBuffer* vertices = ShapeVertices(object);
            if (!vertices) continue;
            // The colour buffer takes its count from the mesh, so colour v belongs to vertex v.
            const uint32_t count = vertices->GetVertexCount();
            GFXVertexBuffer* colors = ColorBuffer(k, count);
            if (!colors) continue;
            if (colors->Lock(GFXVertexBuffer::kLockWrite, 0, 0, 0)) {
                uint8_t* out = colors->GetLockedData();
                const uint32_t stride = colors->GetStride();
                const TerrainMaskMap& mask = layer->oMaskMaps.GetValueAt(at);
                const uint32_t r = mask.GetSize();
                const Array<uint8_t, kMemTagTerrain>& values = mask.GetValues();
                // The mask's resolution comes from the terrain file, not from
                // the chunk: cells that land past the buffer are dropped.
                for (uint32_t y = 0; out && y < r && values.GetCount() >= r * r; ++y)
                    for (uint32_t x = 0; x < r; ++x) {
                        const uint32_t v = MaskVertex(chunkSize, x, y);
                        if (v >= count) continue;
                        // Halving caps the tint at 127: a mask value of 200 becomes 100. The same
                        // byte goes into all four channels, so alpha follows the mask too.
                        const uint8_t m = uint8_t(values[y * r + x] / 2);
                        for (uint32_t b = 0; b < 4; ++b) out[v * stride + b] = m;
                    }
                colors->Unlock();
            }
            pRenderer->DrawShapeObjectGeometry(scene.GetActiveCamera(), object, GFXColor(0x000000C0u), false, true,
                                               false, false, false, 1.0f, colors);
            // Advances only after a draw, so skipped pairs leave no gap in the buffer indexes.
            // ColorBuffer needs that to append at k.
            ++k;
        }
    }
}

// Returns the cached buffer k, made anew when its vertex count differs, or null when count is 0 or
// creation fails. The array keeps ownership, so callers must not release the result. k may be at
// most the array's current count, because a new buffer is appended, not placed at an arbitrary
// index.
GFXVertexBuffer* RendererEditionOverlay::ColorBuffer(uint32_t k, uint32_t count) {
    if (count == 0) return nullptr;
    if (k < aColorBuffers.GetCount() && aColorBuffers[k] && aColorBuffers[k]->GetVertexCount() == count)
        return aColorBuffers[k];
    GFXVertexBuffer* made = nullptr;
    if (!GFXVertexBuffer::Create(GFXVertexBuffer::kFormatC, GFXVertexBuffer::kUsageDynamic, count, &made)) {
        // A failed Create may still have set the pointer, so it is released before giving up.
        if (made) made->Release();
        return nullptr;
    }
    if (k < aColorBuffers.GetCount()) {
        // A buffer of another count: the chunk would be coloured past its end.
        if (aColorBuffers[k]) aColorBuffers[k]->Release();
        aColorBuffers[k] = made;
    } else if (aColorBuffers.Add(made) == decltype(aColorBuffers)::kInvalidIndex) {
        // The array did not take the buffer, so nothing else would release it.
        made->Release();
        return nullptr;
    }
    return made;
}

// Queues, for each selected road layer, the road's outline with crossbars, the lines between its
// control points, the curve itself and a sphere per point, then larger spheres for the selected
// points.
void RendererEditionOverlay::QueueRoads(SceneEditionManager& editor, Scene& scene) {
    const Terrain& terrain = *scene.GetTerrain();
    // Selected points are skipped as well when no road layer is selected.
    if (editor.GetSelectedTerrainRoadLayerCount() == 0) return;
    for (uint32_t l = 0; l < editor.GetSelectedTerrainRoadLayerCount(); ++l) {
        const TerrainRoadLayer* layer = terrain.GetRoadLayerAt(editor.GetSelectedTerrainRoadLayerAt(l));
        if (!layer) continue;
        const float w = layer->fInnerWidth;
        for (uint32_t c = 0; c < layer->GetCurveCount(); ++c) {
            const Curve3& curve = *layer->GetCurveAt(c);
            const uint32_t n = curve.GetPointCount();
            // Eight samples per span between control points: 3 points give 16 samples and a step
            // of 0.0625. A curve with fewer than two points gets no lines.
            const uint32_t samples = n > 1 ? 8 * (n - 1) : 0;
            const float step = samples ? 1.0f / float(samples) : 0.0f;
            if (samples) {
                // A window of sample points slides along the curve: p0 and p1 end the current
                // piece, p2 lies one step ahead, and s is the side vector at p0. With 2 points the
                // step is 0.125, so the first round has p0 at 0, p1 at 0.125 and p2 at 0.25.
                Vector3 p0 = curve.Evaluate(0.0f), p1 = curve.Evaluate(step);
                Vector3 s = RoadSide(p0, p1, w);
                for (uint32_t i = 1; i <= samples; ++i) {
                    // In the last round p1 is already the curve's end. Nothing is evaluated beyond
                    // 1, and the end takes the side vector of the piece before it.
                    const Vector3 p2 = i < samples ? curve.Evaluate(float(i + 1) * step) : p1;
                    const Vector3 s1 = i < samples ? RoadSide(p1, p2, w) : s;
                    oQueue.QueryDraw3DLine(p0 - s, p0 + s, GFXColor(0x8080807Fu));
                    oQueue.QueryDraw3DLine(p0 - s, p1 - s1, GFXColor(0x808022FFu));
                    oQueue.QueryDraw3DLine(p0 + s, p1 + s1, GFXColor(0x808022FFu));
                    // The side vector moves along with the points, so each piece starts exactly
                    // where the previous one ended and the edges have no breaks.
                    p0 = p1, p1 = p2, s = s1;
                }
                for (uint32_t j = 1; j < n; ++j)
                    oQueue.QueryDraw3DLine(curve.GetPointAt(j - 1), curve.GetPointAt(j), GFXColor(0x802280FFu));
                Vector3 a = curve.Evaluate(0.0f);
                for (uint32_t i = 1; i <= samples; ++i) {
                    const Vector3 b = curve.Evaluate(float(i) * step);
                    oQueue.QueryDraw3DLine(a, b, GFXColor(0x228080FFu));
                    a = b;
                }
            }
            // Kept outside the sample test, so a curve with a single point still shows its marker.
            for (uint32_t j = 0; j < n; ++j)
                oQueue.QueryDraw3DSphere(curve.GetPointAt(j), 0.05f, GFXColor(0x8022807Fu));
        }
    }
    for (uint32_t i = 0; i < editor.GetSelectedTerrainRoadPointCount(); ++i) {
        uint32_t layer = 0, road = 0, point = 0;
        // The selection stores layer, road and point packed in one value. Layer, curve and point
        // are checked again below before the point is read.
        SceneEditionManager::DecodeTerrainRoadPoint(editor.GetSelectedTerrainRoadPointAt(i), layer, road, point);
        const TerrainRoadLayer* l = terrain.GetRoadLayerAt(layer);
        const Curve3* curve = l ? l->GetCurveAt(road) : nullptr;
        if (curve && point < curve->GetPointCount())
            oQueue.QueryDraw3DSphere(curve->GetPointAt(point), 0.2f, GFXColor(0x800000FFu));
    }
}

bool RendererEditionOverlay::DrawSectors(Scene* scene) {
    SceneEditionManager* editor = Editor(scene);
    GFXDevice* device = Device();
    const SceneSectorManager* sectors = scene ? scene->GetSectorManager() : nullptr;
    // DrawNavMesh uses this same material, so the changes made below must be undone before
    // returning. The early return comes before the first of them.
    GFXMaterial* material = apMaterials[kMaterialEmissiveGreen];
    if (!editor || !device || !sectors || !material || !editor->TestDisplayFilter(SceneEditionManager::kShowSectors))
        return true;
    device->SetColorBufferAcces(true);
    device->SetDepthBufferAcces(true, false);
    // 51 of 255 is one fifth opacity. Together with double-sided faces, this keeps a box visible
    // when the camera is inside it.
    material->iOpacity = 51;
    material->SetDoubleSided(true);
    material->SetUseDepthWrite(false);
    device->SetMaterial(material);
    Unlit(*device);
    // Fills a local query only to get the box's model matrix from ComputeModelMatrix. It is never
    // queued, so the box is drawn at once and keeps the material set above. An index without a
    // sector draws nothing.
    auto draw = [&](uint32_t index) {
        const SceneSectorManager::Sector* sector = sectors->GetSector(index);
        if (!sector) return;
        RendererDrawQueue::DrawQuery box;
        box.iKind = RendererDrawQueue::kBox;
        box.vA = sector->oBox.vMin;
        box.vB = sector->oBox.vMax;
        Matrix44 model;
        if (RendererDrawQueue::ComputeModelMatrix(box, model)) DrawUnitMesh(*device, kMeshBox, model);
    };
    const uint32_t all = Object::kTypeAll;
    // Selected chunks take precedence over selected objects, and with neither, the sectors without
    // children are drawn. Two selected items in one sector draw its box twice.
    if (editor->GetSelectedTerrainChunkCount()) {
        const Terrain* terrain = scene->GetTerrain();
        for (uint32_t i = 0; terrain && i < editor->GetSelectedTerrainChunkCount(); ++i) {
            const TerrainChunk* chunk = terrain->GetChunkAt(editor->GetSelectedTerrainChunkAt(i));
            if (chunk && chunk->GetObject()) draw(chunk->GetObject()->GetSectorIndex());
        }
    } else if (editor->GetSelectedObjectCount()) {
        for (Object* o = editor->GetFirstSelectedObject(all, false); o;
             o = editor->GetNextSelectedObject(o, all, false))
            draw(o->GetSectorIndex());
    } else {
        // Only leaves are drawn, so parent boxes are not laid over those of their children.
        for (uint32_t i = 0; i < sectors->GetSectorCount(); ++i)
            if (sectors->GetSector(i)->iFirstChild == SceneSectorManager::kNone) draw(i);
    }
    material->iOpacity = 255;
    material->SetDoubleSided(false);
    material->SetUseDepthWrite(true);
    return true;
}

bool RendererEditionOverlay::DrawNavMesh(Scene* scene) {
    SceneEditionManager* editor = Editor(scene);
    GFXDevice* device = Device();
    const SceneNavigationManager* navigation = scene ? scene->GetNavigationManager() : nullptr;
    if (!editor || !device || !navigation || !editor->TestDisplayFilter(SceneEditionManager::kShowNavigation))
        return true;
    device->SetColorBufferAcces(true);
    device->SetDepthBufferAcces(true, false);
    device->SetMaterial(apMaterials[kMaterialEmissiveGreen]);
    Unlit(*device);
    static const Matrix44 kIdentity;
    device->SetModelMatrix(&kIdentity, nullptr);

    using Nav = SceneNavigationManager;
    // DrawPoints takes one colour and one point size per call, so nodes are grouped by state, one
    // pass per state.
    struct Pass {
        uint32_t color, size;
    };
    static constexpr Pass kPasses[5] = {
        {0xFF0000FFu, 5}, {0xFF00FFFFu, 7}, {0x404040FFu, 3}, {0xFFFF00FFu, 3}, {0x00FF00FFu, 5}};
    // Which pass a node is drawn in (each node in exactly one, or none).
    auto passOf = [](const Nav::Node& node) -> int {
        // The order of the tests sets the priority: a node both occupied and disabled goes to pass
        // 1, and a selected one to pass 0 whatever its flags. The results index kPasses, so the
        // two must be changed together.
        const uint16_t f = node.iFlags;
        if (node.iSelection & Nav::kNodeSelected) return 0;
        if (f & Nav::kNodeOccupied) return 1;
        if (f & Nav::kNodeDisabled) return 2;
        return f & Nav::kNodeBorder ? 4 : 3;
    };
    const Nav::NodeArray& nodes = navigation->GetNodes();
    const uint32_t n = nodes.GetCount();
    // Positions are gathered in this fixed array and drawn whenever it fills, so the number of
    // nodes is not limited by its size.
    Vector3 run[kNavPointRun];
    for (int pass = 0; n && pass < 5; ++pass) {
        const GFXColor color(kPasses[pass].color);
        uint32_t count = 0;
        for (uint32_t i = 0; i < n; ++i) {
            if (passOf(nodes[i]) != pass) continue;
            run[count++] = nodes[i].vPosition;
            if (count == kNavPointRun) {
                device->DrawPoints(run, count, sizeof(Vector3), color, kPasses[pass].size);
                count = 0;
            }
        }
        // Draws what is left of the pass. The count is 0 when no node matched or the last run was
        // exactly full.
        device->DrawPoints(run, count, sizeof(Vector3), color, kPasses[pass].size);
    }
    // Runs over all the scene's objects, also when the navigation mesh has no nodes.
    for (uint32_t i = 0; i < scene->GetObjectCount(); ++i) DrawObjectNavPath(scene->GetObjectAt(i), scene);
    return true;
}

void RendererEditionOverlay::SetupDefaultLight() {
    GFXDevice* device = Device();
    if (!pScene || !device) return;
    // The lists are emptied first, so the default light replaces the scene's lights and does not
    // add to them.
    device->EmptyLightLists();
    const Object* camera = pScene->GetActiveCamera();
    Vector3 x(0, 0, 0), y(0, 0, 0), z(0, 0, 0);
    if (camera) {
        const Transform& t = camera->GetTransform();
        x = t.ComputeGlobalXAxis();
        y = t.ComputeGlobalYAxis();
        z = t.ComputeGlobalZAxis().GetNormalized();
    }
    oDefaultLight.type = GFXLight::kDirectional;
    oDefaultLight.color = GFXColor(0xFFFFFFFFu);
    // The light follows the camera, slanted off its z axis by half of x and half of y. With axes
    // along the world's, (-0.5, -0.5, -1) normalises to about (-0.41, -0.41, -0.82).
    oDefaultLight.vector = (Vector3(0, 0, 0) - z - x * 0.5f - y * 0.5f).GetNormalized();
    // The light is a member and not a local, so the address handed over stays valid after this
    // method returns.
    device->AddLight(&oDefaultLight);
    device->GetInputs().ambientColor = GFXColor(0x000000FFu);
}

}  // namespace EngineCore
}  // namespace Tarvex
