// The editor's gizmos read from the device calls they make: which objects
// get one (the active camera, hidden parents, the view), the helper's
// minimum size, the camera's materials, light rings and arrows, sensors (box
// outlines queued, fills, an unknown shape), groups, effects (emitters,
// trails), the bounding sphere, and every material back at full opacity.
#include "EngineCore/HighLevel/Object/ObjectLightAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectSensorAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectSfxAttributes.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystem.h"
#include "EngineCore/LowLevel/Graphics/GFXPolygonTrail.h"
#include "EngineCore/LowLevel/Graphics/ObjectParticleEmitter.h"
#include "EngineCore/LowLevel/Graphics/ObjectPolygonTrail.h"
#include "tests/EngineCore/EditionLevel/Renderer/EditionObjectTestSupport.h"

namespace Tarvex {
namespace EngineCore {
namespace {

using OverlayTesting::Call;
using OverlayTesting::ExpectModelRow;
using OverlayTesting::Near;
using GizmoOverlay = RendererEditionOverlay;

// Each test makes its objects, calls one Draw method of the overlay directly and reads what
// reached the device from `calls`. That record grows through a whole test, so a step that counts
// draws either clears it first or knows what is already in it. Box sensor outlines are the
// exception: they go to the overlay's queue and are read with Lines.
class RendererEditionGizmosTest : public OverlayTesting::ObjectOverlayFixture {
protected:
    void SetUp() override {
        ObjectOverlayFixture::SetUp();
        // Every display bit is on, so nothing is held back by the filter unless a test clears a
        // bit itself.
        editor->SetDisplayFilter(0xFFFFFFFFu);
    }
    void TearDown() override {
        // Runs after every test of the class, so a gizmo that lowers a shared material's opacity
        // without restoring it fails the test that drew it. It comes before the base TearDown
        // because it still reads the overlay's materials.
        ExpectAllOpaque();
        ObjectOverlayFixture::TearDown();
    }
    // The draws of one overlay mesh.
    std::vector<Call> DrawsOf(uint32_t mesh) const {
        std::vector<Call> out;
        const GFXMesh* m = overlay->GetMesh(mesh);
        // Draws are told apart by vertex buffer: a call belongs to the mesh when its vertex source
        // is the buffer of subset 0. If the overlay has no such mesh, the result is empty.
        for (const Call& c : calls.Of(GFXDrawCall::kDraw))
            if (m && c.vertexSource == m->GetSubsetAt(0)->GetVB()) out.push_back(c);
        return out;
    }
    static float Scale(const Call& c, int row) {
        // Rows 0 to 2 of the model matrix are the images of the local axes and row 3 is the
        // translation, so a row's length is the scale along that axis, whatever the rotation.
        return Vector3(c.model.m[row][0], c.model.m[row][1], c.model.m[row][2]).GetLength();
    }
    void ExpectAllOpaque() const {
        for (uint32_t i = 0; i < GizmoOverlay::kMaterialCount; ++i)
            if (GFXMaterial* m = overlay->GetMaterial(i)) EXPECT_EQ(m->iOpacity, 255) << i;
        // Unselected cameras are drawn with depth writes off, so this flag has to be back as well
        // as the opacity.
        GFXMaterial* black = overlay->GetMaterial(GizmoOverlay::kMaterialBlack);
        if (black) EXPECT_TRUE(black->GetFlags() & GFXMaterial::kFlagDepthWrite);
    }
    Object* Light(ObjectLightAttributes::LightType type, float range = 1.0f) {
        Object* o = Make(Object::kTypeLight);
        o->GetLightAttributes()->SetType(type);
        // The range is set after the object is made and no Update follows here; LightsByType still
        // expects rings of the new radius.
        o->GetLightAttributes()->fRange = range;
        return o;
    }
    uint32_t Sensor(Object* o, uint8_t shape, bool active) {
        ObjectSensorAttributes* s = o->GetSensorAttributes();
        uint32_t i = 0;
        // EXPECT and not ASSERT, because gtest's ASSERT macros only work in functions that return
        // void. The index written here is what the later setters need, and the caller uses it to
        // set the box or sphere.
        EXPECT_TRUE(s->CreateSensor(i));
        s->SetSensorShapeTypeAt(i, shape);
        s->SetSensorActiveAt(i, active);
        return i;
    }
};

TEST_F(RendererEditionGizmosTest, WhichObjectsGetAGizmo) {
    Object* other = Make(Object::kTypeCamera);
    overlay->DrawCameraObjects(scene);  // the active camera is skipped
    // One camera's worth of draws: if the active camera were drawn too, the count would double.
    EXPECT_EQ(calls.Of(GFXDrawCall::kDraw).size(), overlay->GetMesh(GizmoOverlay::kMeshCameraGizmo)->GetSubsetCount());
    // Make puts objects at (0, 0, -10) by default, so this depth shows that the draw belongs to
    // the second camera.
    EXPECT_NEAR(calls.Of(GFXDrawCall::kDraw)[0].model.m[3][2], -10.0f, 1e-5f);
    (void)other;

    calls.calls.clear();
    Object* parent = Make(Object::kTypeNone);
    Object* child = Make(Object::kTypeGroup);
    child->SetParent(parent, true);
    // Only the parent loses its visible flag. The child keeps its own, so an empty result must
    // come from looking up the hierarchy.
    parent->SetFlags(parent->GetFlags() & ~Object::kFlagVisible);
    Make(Object::kTypeGroup, Vector3(0, 0, 30));  // behind the camera
    overlay->DrawGroupObjects(scene);
    EXPECT_TRUE(calls.Of(GFXDrawCall::kDraw).empty());
    parent->SetFlags(parent->GetFlags() | Object::kFlagVisible);
    overlay->DrawGroupObjects(scene);
    // The four draws are the child's alone; the group behind the camera would raise the count to
    // eight.
    EXPECT_EQ(calls.Of(GFXDrawCall::kDraw).size(), 4u);  // three rings and the ball

    calls.calls.clear();
    // The parent is visible again at this point, so the cleared bit is the only thing that can
    // stop the child's gizmo.
    editor->SetDisplayFilter(0xFFFFFFFFu & ~SceneEditionManager::kShowGroups);
    overlay->DrawGroupObjects(scene);
    EXPECT_TRUE(calls.calls.empty());
}

TEST_F(RendererEditionGizmosTest, HelpersKeepTheirSizeOnScreenWithAFloor) {
    Object* far = Make(Object::kTypeNone, Vector3(0, 0, -8));
    Object* atCamera = Make(Object::kTypeNone, Vector3(0, 0, 0));
    overlay->DrawHelperObject(far);
    overlay->DrawHelperObject(atCamera);
    const std::vector<Call> boxes = DrawsOf(GizmoOverlay::kMeshHelperBox);
    ASSERT_EQ(boxes.size(), 2u);
    // The scale follows the distance to the camera: 0.2 at distance 8 is 0.025 per unit.
    EXPECT_NEAR(Scale(boxes[0], 0), 0.2f, 1e-5f);
    // At distance 0 the same rule would give a scale of 0 and flatten the box, so the floor of
    // 0.001 applies.
    EXPECT_NEAR(Scale(boxes[1], 0), 0.001f, 1e-7f);
    EXPECT_EQ(boxes[0].emissive, 0x808000FFu);
    EXPECT_EQ(boxes[0].opacity, 127u);
    // With no directional light on, the colour has to come from the emissive term.
    EXPECT_EQ(boxes[0].dirLights, 0u);
}

TEST_F(RendererEditionGizmosTest, CamerasDrawDarkGreyWhenSelectedElseHalfBlackWithoutDepthWrites) {
    Object* cam = Make(Object::kTypeCamera);
    // The same camera is drawn before and after selection, so the first `subsets` draws are the
    // unselected look and draws[subsets] starts the selected one.
    overlay->DrawCameraObject(cam);
    Select(cam);
    overlay->DrawCameraObject(cam);
    const std::vector<Call> draws = calls.Of(GFXDrawCall::kDraw);
    const uint32_t subsets = overlay->GetMesh(GizmoOverlay::kMeshCameraGizmo)->GetSubsetCount();
    ASSERT_EQ(draws.size(), 2u * subsets);
    EXPECT_EQ(draws[0].diffuse, 0x000000FFu);
    EXPECT_EQ(draws[0].emissive, 0x000000FFu);
    EXPECT_EQ(draws[0].opacity, 127u);
    EXPECT_FALSE(draws[0].materialDepthWrite);
    EXPECT_NEAR(Scale(draws[0], 0), 0.5f, 1e-5f);
    EXPECT_EQ(draws[subsets].emissive, 0x404040FFu);
    EXPECT_EQ(draws[subsets].opacity, 255u);
}

TEST_F(RendererEditionGizmosTest, LightsByType) {
    overlay->DrawLightObject(Light(ObjectLightAttributes::kTypePoint, 4.0f));
    const std::vector<Call> rings = DrawsOf(GizmoOverlay::kMeshCircle);
    ASSERT_EQ(rings.size(), 3u);
    // A ring's scale is the light's range, here 4, while the ball checked below stays at 0.2
    // whatever the range.
    for (const Call& c : rings) EXPECT_NEAR(Scale(c, 0), 4.0f, 1e-5f);
    ExpectModelRow(rings[2].model, 2, 0, 0, 4);  // the last in the XY plane
    const std::vector<Call> ball = DrawsOf(GizmoOverlay::kMeshSphere);
    ASSERT_EQ(ball.size(), 1u);
    EXPECT_NEAR(Scale(ball[0], 1), 0.2f, 1e-5f);
    EXPECT_EQ(ball[0].emissive, 0x804000FFu);  // static: orange

    calls.calls.clear();
    Object* sun = Light(ObjectLightAttributes::kTypeDirectional);
    sun->GetLightAttributes()->iFlags |= ObjectLightAttributes::kFlagDynamic;
    overlay->DrawLightObject(sun);
    const std::vector<Call> shaft = DrawsOf(GizmoOverlay::kMeshCylinder), head = DrawsOf(GizmoOverlay::kMeshCone);
    ASSERT_EQ(shaft.size(), 1u);
    ASSERT_EQ(head.size(), 1u);
    ExpectModelRow(shaft[0].model, 0, 0.1f, 0, 0);
    ExpectModelRow(shaft[0].model, 2, 0, 0, -0.7f);
    ExpectModelRow(head[0].model, 2, 0, 0, -0.3f);
    // The head starts where the shaft stops: the object is at z = -10 and the shaft's Z row is
    // -0.7, giving -10.7. Shaft and head scales add up to an arrow of length 1 along -Z.
    ExpectModelRow(head[0].model, 3, 0, 0, -10.7f);
    EXPECT_EQ(head[0].emissive, 0x808000FFu);  // dynamic: yellow

    calls.calls.clear();
    Object* odd = Light(ObjectLightAttributes::kTypeDirectional);
    // 3 is cast to a light type the overlay has no gizmo for. The call still returns true and
    // draws nothing, unlike an unknown sensor shape, which returns false.
    odd->GetLightAttributes()->SetType(ObjectLightAttributes::LightType(3));
    EXPECT_TRUE(overlay->DrawLightObject(odd));
    EXPECT_TRUE(calls.calls.empty());
}

TEST_F(RendererEditionGizmosTest, SensorsByShape) {
    Object* o = Make(Object::kTypeSensor);
    const uint32_t box = Sensor(o, kObjectSensorShapeBox, false);
    o->GetSensorAttributes()->SetSensorLocalBoxAt(box, Box(Vector3(-1, -1, -1), Vector3(1, 3, 1)));
    EXPECT_TRUE(overlay->DrawSensorObject(o));
    // A box has 12 edges, each queued as one line.
    EXPECT_EQ(Lines(0xFF00FF80u).size(), 12u);
    EXPECT_TRUE(calls.Of(GFXDrawCall::kDraw).empty());  // inactive: the outline only

    o->GetSensorAttributes()->SetSensorActiveAt(box, true);
    overlay->DrawSensorObject(o);
    const std::vector<Call> fill = DrawsOf(GizmoOverlay::kMeshBox);
    ASSERT_EQ(fill.size(), 1u);
    EXPECT_EQ(fill[0].opacity, 63u);
    EXPECT_EQ(fill[0].emissive, 0x800080FFu);
    // The fill is scaled to the box's extent and moved to its centre: y runs from -1 to 3, so the
    // height is 4 and the centre is at 1, added to the object's own z of -10.
    ExpectModelRow(fill[0].model, 1, 0, 4, 0);
    ExpectModelRow(fill[0].model, 3, 0, 1, -10);

    // An unknown shape stops the object's sensors; the sphere after it is not drawn.
    calls.calls.clear();
    Object* odd = Make(Object::kTypeSensor);
    // The unknown shape is created first, so it is met before a sphere that is active and would
    // otherwise be drawn.
    Sensor(odd, 7, true);
    Sensor(odd, kObjectSensorShapeSphere, true);
    EXPECT_FALSE(overlay->DrawSensorObject(odd));
    EXPECT_TRUE(calls.Of(GFXDrawCall::kDraw).empty());

    Object* sphere = Make(Object::kTypeSensor);
    const uint32_t s = Sensor(sphere, kObjectSensorShapeSphere, true);
    sphere->GetSensorAttributes()->SetSensorLocalSphereAt(s, Sphere(Vector3(0, 0, 0), 2.0f));
    sphere->Update(true);
    EXPECT_TRUE(overlay->DrawSensorObject(sphere));
    // A sphere's outline is three ring draws on the device, not queued lines as for a box. The
    // rings are at about half opacity and the fill at about a quarter.
    ASSERT_EQ(DrawsOf(GizmoOverlay::kMeshCircle).size(), 3u);
    EXPECT_EQ(DrawsOf(GizmoOverlay::kMeshCircle)[0].opacity, 127u);
    ASSERT_EQ(DrawsOf(GizmoOverlay::kMeshSphere).size(), 1u);
    EXPECT_EQ(DrawsOf(GizmoOverlay::kMeshSphere)[0].opacity, 63u);
}

TEST_F(RendererEditionGizmosTest, GroupsAndEffects) {
    overlay->DrawGroupObject(Make(Object::kTypeGroup));
    ASSERT_EQ(DrawsOf(GizmoOverlay::kMeshCircle).size(), 3u);
    EXPECT_NEAR(Scale(DrawsOf(GizmoOverlay::kMeshCircle)[0], 0), 0.1f, 1e-6f);
    ASSERT_EQ(DrawsOf(GizmoOverlay::kMeshSphere).size(), 1u);
    EXPECT_EQ(DrawsOf(GizmoOverlay::kMeshSphere)[0].opacity, 63u);
    EXPECT_EQ(DrawsOf(GizmoOverlay::kMeshSphere)[0].emissive, 0x008000FFu);

    calls.calls.clear();
    Object* fx = Make(Object::kTypeSfx);
    ObjectSfxAttributes* sfx = fx->GetSfxAttributes();
    // This emitter stays in the object's list, so the draw loop has to pass over a null system and
    // go on to the disc and the trail.
    ASSERT_NE(sfx->CreateParticleEmitter(nullptr), nullptr);  // no system: skipped
    GFXParticleSystem* system = nullptr;
    ASSERT_TRUE(GFXParticleSystem::Create(&system));
    owned.push_back(system);
    system->SetEmitterType(GFXParticleSystem::kEmitterDisc);
    // Parameter 1 comes back below as the scale of the disc's ring, 2.
    system->SetEmitterParam(1, 2.0f);
    ObjectParticleEmitter* disc = sfx->CreateParticleEmitter(system);
    ASSERT_NE(disc, nullptr);
    disc->vTranslation = Vector3(1, 0, 0);
    GFXPolygonTrail* trailResource = nullptr;
    ASSERT_TRUE(GFXPolygonTrail::Create(&trailResource));
    owned.push_back(trailResource);
    ObjectPolygonTrail* trail = sfx->CreatePolygonTrail(trailResource);
    ASSERT_NE(trail, nullptr);
    trail->avAnchors[0] = Vector3(0, 0, 0);
    trail->avAnchors[1] = Vector3(0, 2, 1);
    overlay->DrawSfxObject(fx);
    const std::vector<Call> circles = DrawsOf(GizmoOverlay::kMeshCircle);
    ASSERT_EQ(circles.size(), 4u);  // rings of 0.1, then the disc
    EXPECT_NEAR(Scale(circles[3], 0), 2.0f, 1e-5f);
    // The emitter's translation is added to the object's position: (1, 0, 0) and (0, 0, -10) give
    // (1, 0, -10).
    ExpectModelRow(circles[3].model, 3, 1, 0, -10);
    const std::vector<Call> line = DrawsOf(GizmoOverlay::kMeshLine);
    ASSERT_EQ(line.size(), 1u);
    // The unit line (0,0,0)-(1,1,1) lands on the trail's two points.
    const Vector3 end = line[0].model.TransformVector34(Vector3(1, 1, 1));
    // The second anchor (0, 2, 1) moved by the object's position (0, 0, -10) is (0, 2, -9).
    EXPECT_TRUE(Near(end, Vector3(0, 2, -9)));
    EXPECT_EQ(line[0].emissive, 0x000080FFu);
    EXPECT_EQ(line[0].opacity, 127u);
}

TEST_F(RendererEditionGizmosTest, BoundingSpheresOfEmptyBoundsDrawNothing) {
    // An object never updated has the empty box (any updated one gets a unit box).
    Object* empty = factory->CreateObject(Object::kTypeNone, 0);
    // Empty bounds are not a failure: the call returns true without touching the device.
    EXPECT_TRUE(overlay->DrawObjectBoundingSphere(empty));
    EXPECT_TRUE(calls.calls.empty());
    // The object came straight from the factory and not from Make, so the test gives up its
    // reference itself.
    empty->Release();
    Object* shape = Shape(BoxMesh());
    overlay->DrawObjectBoundingSphere(shape);
    const std::vector<Call> rings = DrawsOf(GizmoOverlay::kMeshCircle);
    ASSERT_EQ(rings.size(), 3u);
    // The radius is half the box's diagonal: for a unit box sqrt(1 + 1 + 1) / 2, about 0.866.
    EXPECT_NEAR(Scale(rings[0], 0), std::sqrt(3.0f) * 0.5f, 1e-4f);
    EXPECT_EQ(rings[0].opacity, 255u);
    EXPECT_FALSE(rings[0].depthWrite);
}

}  // namespace
}  // namespace EngineCore
}  // namespace Tarvex
