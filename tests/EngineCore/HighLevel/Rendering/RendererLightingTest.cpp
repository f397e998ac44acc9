// Light and projector selection for shape subsets and world boxes, over lights
// and projectors listed by a camera pass, read back from the renderer's pool
// and the device's lists.
#include <cmath>

#include "EngineCore/HighLevel/Object/ObjectGroupAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectLightAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectProjectorAttributes.h"
#include "EngineCore/LowLevel/Graphics/GFXLight.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "tests/EngineCore/HighLevel/Rendering/RendererTestSupport.h"

namespace Tarvex {
namespace EngineCore {
namespace RendererTesting {
namespace {

// Selects the lights and projectors that reach an object, one of its subsets or a world box, and
// checks which ones were taken and with what colour. Add and Light fill the scene, Lists then
// gathers them for the camera, and SetupLighting or SetupProjectors picks from what was gathered,
// so objects must exist before Lists runs. The fade factors belong to the gathered entries and are
// changed between those two steps. The pool's count is expected to start afresh with each
// selection, while some tests empty the device's lists by hand.
class RendererLightingTest : public RendererFixture {
protected:
    void SetUp() override {
        RendererFixture::SetUp();
        camera = AddCamera(true, Vector3(0, 0, 20));
    }
    // The translation is set before Update, so the update works from the final place. The visible
    // flag is added to the flags the object already has.
    Object* Add(uint32_t type, const Vector3& at) {
        Object* o = scene->CreateObject(type);
        o->SetFlags(o->GetFlags() | Object::kFlagVisible);
        o->GetTransform().SetTranslation(at, kGlobalSpace);
        o->Update(true);
        return o;
    }
    // Type 1 is used for point lights and type 2 for directional ones. The flags passed in are
    // added to dynamic and active. Update runs again here because Add updated the object before
    // its type, range and colour were set.
    Object* Light(uint32_t type, const Vector3& at, uint32_t flags = 0, float range = 1.0f,
                  uint32_t color = 0xFFFFFFFFu) {
        Object* o = Add(Object::kTypeLight, at);
        ObjectLightAttributes& l = *o->GetLightAttributes();
        l.SetType(ObjectLightAttributes::LightType(type));
        l.iFlags = ObjectLightAttributes::kFlagDynamic | ObjectLightAttributes::kFlagActive | flags;
        l.fRange = range;
        l.oColor = GFXColor(color);
        o->Update(true);
        return o;
    }
    // Lists the pass's lights and projectors.
    void Lists() {
        // The last of these three calls fills the lists that the tests read through GetLights,
        // GetProjectors and the fades; it needs the camera set up just before it.
        renderer->DrawFrame(scene, true);
        renderer->SetupCamera(camera, nullptr);
        renderer->SetupDisplayLists(camera, true);
    }
    GFXMeshSubset subset;  // its mesh-space box set by each test
    Object* camera = nullptr;
};

TEST_F(RendererLightingTest, FortyDirectionalLightsFillThePool) {
    std::vector<Object*> lights;
    for (int i = 0; i < 40; ++i) lights.push_back(Light(2, Vector3(float(i), 0, 0)));
    Object* lit = Add(Object::kTypeShape, Vector3(0, 0, 0));
    Lists();
    // The pass lists all 40 lights; the limit of 32 applies later, when they are picked for one
    // object.
    ASSERT_EQ(renderer->GetLights().GetCount(), 40u);
    // The result is 1 while 32 lights are pooled, so it is not a light count; that has to come
    // from GetLightCount.
    EXPECT_EQ(renderer->SetupLighting(lit, nullptr), 1u);
    EXPECT_EQ(renderer->GetLightCount(), 32u);
    EXPECT_EQ(device->GetInputs().dirLights.GetCount(), 32u);
    // A light with an untouched transform travels along -Z.
    EXPECT_FLOAT_EQ(renderer->GetPooledLight(0).vector.z, -1.0f);
    // The box version has no object or subset to test against, yet it must stop at the same 32.
    EXPECT_EQ(renderer->SetupLighting(Box(Vector3(-1, -1, -1), Vector3(1, 1, 1))), 1u);
    EXPECT_EQ(renderer->GetLightCount(), 32u);
}

TEST_F(RendererLightingTest, PointLightsAgainstTheSubsetBox) {
    Object* lit = Add(Object::kTypeShape, Vector3(0, 0, 0));
    // The object sits at the origin with no rotation set, so this thin mesh-space slab lies at the
    // same numbers in the world. Being flat on Z, it leaves room inside the bounding sphere that
    // the box does not fill.
    subset.SetBoundingBox(Box(Vector3(-1, -1, -0.1f), Vector3(1, 1, 0.1f)));
    struct Case {
        Vector3 at;
        float range;
        bool accepted;
    };
    const float radius = lit->GetBoundingSphere().fRadius;
    // Distances are measured to the box face at z = 0.1: the third light is 0.5 - 0.1 = 0.4 away
    // with range 0.45 and is taken, the fourth is 2.0 - 0.1 = 1.9 away with range 1.5 and is not.
    // The second stops 1 short of the sphere.
    const Case cases[] = {
        {Vector3(0, 0, 0), 0.5f, true},                  // holds the centre
        {Vector3(0, 0, radius + 3.0f), 2.0f, false},     // beyond the sphere
        {Vector3(0, 0, 0.5f), 0.45f, true},              // within range of the +Z face
        {Vector3(0, 0, 2.0f), 1.5f, false},              // reaches the sphere only
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.at.z << " range " << c.range);
        // The light lives for one case and is removed at the loop's end, so a count of 0 or 1
        // speaks about this light alone. Lists has to run again because the scene has changed.
        Object* light = Light(1, c.at, 0, c.range);
        Lists();
        device->GetInputs().pointLights.RemoveAll(false);
        renderer->SetupLighting(lit, &subset);
        EXPECT_EQ(renderer->GetLightCount(), c.accepted ? 1u : 0u);
        if (c.accepted) EXPECT_FLOAT_EQ(renderer->GetPooledLight(0).inverseRange, 1.0f / c.range);
        scene->RemoveObject(light);
    }
}

TEST_F(RendererLightingTest, ParentRestrictionsAndFlagsByKind) {
    // Parent and child are both shape and group, so they can be lit and can also hold sub-objects;
    // the grandchild holds none and is just a shape.
    Object* parent = Add(Object::kTypeShape | Object::kTypeGroup, Vector3(0, 0, 0));
    Object* child = Add(Object::kTypeShape | Object::kTypeGroup, Vector3(0, 0, 0));
    Object* grandChild = Add(Object::kTypeShape, Vector3(0, 0, 0));
    Object* other = Add(Object::kTypeShape, Vector3(0, 0, 0));
    parent->GetGroupAttributes()->AddSubObject(child, true);
    child->GetGroupAttributes()->AddSubObject(grandChild, true);
    Object* onlyParent = Light(2, Vector3(0, 0, 0), ObjectLightAttributes::kFlagParentOnly);
    Object* below = Light(2, Vector3(0, 0, 0), ObjectLightAttributes::kFlagParentSubtreeOnly);
    // The restrictions are relative to the light's parent, so both lights are attached to the
    // group before the lists are built.
    parent->GetGroupAttributes()->AddSubObject(onlyParent, true);
    parent->GetGroupAttributes()->AddSubObject(below, true);
    Light(2, Vector3(0, 0, 0), Renderer::kLightFlagNoObjects, 1.0f, 0x00FF00FFu);
    Light(2, Vector3(0, 0, 0), Renderer::kLightFlagNoBoxes, 1.0f, 0x0000FFFFu);
    Lists();
    struct Case {
        Object* lit;
        uint32_t count;  // lights: the no-boxes one always, then the restricted ones
    };
    // Parent, child and grandchild each get the no-boxes light plus exactly one of the two
    // restricted lights, so the two restrictions do not overlap on an object. The unrelated shape
    // gets neither.
    const Case cases[] = {{parent, 2}, {child, 2}, {grandChild, 2}, {other, 1}};
    for (const Case& c : cases) {
        renderer->SetupLighting(c.lit, nullptr);
        EXPECT_EQ(renderer->GetLightCount(), c.count);
    }
    // Boxes: every light but the no-boxes one, restrictions ignored.
    renderer->SetupLighting(Box(Vector3(-1, -1, -1), Vector3(1, 1, 1)));
    // Four lights exist: two restricted, one no-objects and one no-boxes. Dropping the last leaves
    // 3, and the blue colour it alone has shows that it is the one left out.
    EXPECT_EQ(renderer->GetLightCount(), 3u);
    for (uint32_t i = 0; i < renderer->GetLightCount(); ++i)
        EXPECT_NE(renderer->GetPooledLight(i).color.GetValue(), 0x0000FFFFu);
}

TEST_F(RendererLightingTest, IntensityScalesTheColour) {
    Object* lit = Add(Object::kTypeShape, Vector3(0, 0, 0));
    Light(2, Vector3(0, 0, 0), 0, 1.0f, 0x80402010u);
    Lists();
    struct Case {
        float factor;
        uint32_t count;
        uint32_t color;
    };
    // All four channels scale, alpha too: 0x80402010 by 0.5 gives 0x40201008. By 2 the first
    // channel would be 256 and is held at 0xFF. A factor of 0 drops the light altogether. The
    // closing 1.0 gives the first colour back, so earlier factors did not change the listed light.
    const Case cases[] = {{0.0f, 0, 0}, {0.5f, 1, 0x40201008u}, {2.0f, 1, 0xFF804020u}, {1.0f, 1, 0x80402010u}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.factor);
        renderer->GetLightFadesForUpdate()[0] = c.factor;
        renderer->SetupLighting(lit, nullptr);
        ASSERT_EQ(renderer->GetLightCount(), c.count);
        if (c.count) EXPECT_EQ(renderer->GetPooledLight(0).color.GetValue(), c.color);
    }
}

TEST_F(RendererLightingTest, ProjectorsReachingTheBox) {
    Object* projector = Add(Object::kTypeProjector, Vector3(0, 0, 0));
    projector->GetProjectorAttributes()->SetColor(GFXColor(0x11223380u));
    projector->Update(true);
    Lists();
    ASSERT_EQ(renderer->GetProjectors().GetCount(), 1u);
    renderer->GetProjectorFadesForUpdate()[0] = 0.5f;
    const Box& own = projector->GetBoundingBox();
    // The offset is built from the projector's real width, so the moved box is clear of it on X
    // whatever size the projector has.
    const float width = own.vMax.x - own.vMin.x;
    struct Case {
        float offsetX;
        size_t added;
    };
    // Apart on X: skipped; overlapping and inside the projector's frustum: added.
    const Case cases[] = {{width * 4.0f + 10.0f, 0}};
    for (const Case& c : cases) {
        device->GetInputs().projectors.RemoveAll(false);
        const Box box(own.vMin + Vector3(c.offsetX, 0, 0), own.vMax + Vector3(c.offsetX, 0, 0));
        // The result is 1 even though nothing is added, so the device's list is what tells whether
        // the projector was taken.
        EXPECT_EQ(renderer->SetupProjectors(box), 1u);
        EXPECT_EQ(device->GetInputs().projectors.GetCount(), c.added);
    }
    device->GetInputs().projectors.RemoveAll(false);
    const Vector3 mid = own.GetCenter();
    // A unit cube around the centre of the projector's own box, so the two are sure to overlap.
    const Box ahead(mid - Vector3(0.5f, 0.5f, 0.5f), mid + Vector3(0.5f, 0.5f, 0.5f));
    renderer->SetupProjectors(ahead);
    ASSERT_EQ(device->GetInputs().projectors.GetCount(), 1u);
    // Unlike a light's fade, this one leaves red, green and blue as they were and scales the alpha
    // alone: 0x80 becomes 0x40.
    EXPECT_EQ(device->GetInputs().projectors[0].color.GetValue(), 0x11223340u);  // alpha floor(128 x 0.5)
}

}  // namespace
}  // namespace RendererTesting
}  // namespace EngineCore
}  // namespace Tarvex
