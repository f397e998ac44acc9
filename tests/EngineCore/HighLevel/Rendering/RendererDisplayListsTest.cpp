// The display lists of a camera pass over objects made by the scene factory,
// with recording shadow and occlusion managers, and the render-info orderings.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <utility>
#include <vector>


#include "EngineCore/HighLevel/Model/ObjectModel.h"
#include "EngineCore/HighLevel/Object/ObjectGroupAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectLightAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectProjectorAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Rendering/RendererRenderInfo.h"
#include "EngineCore/HighLevel/Rendering/RendererShapeAccess.h"
#include "EngineCore/HighLevel/Scene/SceneSectorManager.h"
#include "EngineCore/HighLevel/Scene/SceneTerrainSource.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshGenerator.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "tests/EngineCore/HighLevel/Rendering/RendererTestSupport.h"
#include "tests/EngineCore/HighLevel/Scene/SceneWalledGround.h"

namespace Tarvex {
namespace EngineCore {
namespace RendererTesting {
namespace {

// Answers occlusion questions from a table the test fills, and notes what the renderer passes in.
// No real query is run, so a test decides by itself which objects count as hidden.
class RecordingOcclusion : public RendererOcclusionManager {
public:
    // The manager created last. The fixture copies it right after the base SetUp, because another
    // renderer made later in a test could replace it.
    static RecordingOcclusion* pLast;
    static RendererOcclusionManager* Create() { return pLast = new RecordingOcclusion(); }
    void SetRenderer(Renderer*) override {}
    void SetEnabled(bool on) override { enabled = on; }
    bool IsEnabled() const override { return enabled; }
    void CollectResults() override { ++collected; }
    void AddQuery(Object* o) override { queries.push_back(o); }
    void AddOccluder(Object* o) override { occluders.push_back(o); }
    void SubmitQueries() override {}
    // An object without an entry counts as never occluded.
    uint32_t GetOccludedCount(const Object* o) const override {
        auto it = counts.find(o);
        return it == counts.end() ? 0 : it->second;
    }
    bool enabled = true;
    int collected = 0;
    std::vector<Object*> queries, occluders;
    // Filled by the tests. The renderer treats an object as hidden from a count of 4 on.
    std::map<const Object*, uint32_t> counts;
};
RecordingOcclusion* RecordingOcclusion::pLast = nullptr;

template <typename T>
bool Has(const Array<T, kMemTagDefault>& list, const T& value) {
    for (uint32_t i = 0; i < list.GetCount(); ++i)
        if (list[i] == value) return true;
    return false;
}

// Copies a list into a vector, so that a whole sequence can be compared in one check and a
// mismatch is printed.
template <typename T>
std::vector<T> Items(const Array<T, kMemTagDefault>& list) {
    return std::vector<T>(list.GetItems(), list.GetItems() + list.GetCount());
}

bool Has(const std::vector<Object*>& list, Object* value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

// Runs a camera at the origin, looking along -Z, over objects made by the scene. The shadow and
// occlusion managers record, so a test can see both the renderer's own lists and what it passed on
// to them.
class RendererDisplayListsTest : public RendererFixture {
protected:
    void SetUp() override {
        // The creators have to be in place before the base SetUp, which brings up the renderer and
        // with it the managers. Only after that does pLast point to the ones of this test.
        RendererManagerCreators& creators = RendererManagerCreators::Get();
        creators.shadow = &RecordingShadows::Create;
        creators.occlusion = &RecordingOcclusion::Create;
        RendererFixture::SetUp();
        shadows = RecordingShadows::pLast;
        occlusion = RecordingOcclusion::pLast;
        camera = AddCamera(true, Vector3(0, 0, 0));
        ASSERT_TRUE(renderer->SetupCamera(camera, nullptr));
    }
    void TearDown() override {
        RendererFixture::TearDown();
        // The creators are shared by the whole process, so they go back to their defaults, or
        // later tests would get recording managers too.
        RendererManagerCreators::Get() = RendererManagerCreators();
    }
    // A visible object of `type` at `at` (in front of the camera: -Z).
    Object* Add(uint32_t type, const Vector3& at = Vector3(0, 0, -10)) {
        Object* o = scene->CreateObject(type);
        o->SetFlags(o->GetFlags() | Object::kFlagVisible);
        o->GetTransform().SetTranslation(at, kGlobalSpace);
        // Culling reads the global placement and the bounds, so both are brought up to date right
        // after the move.
        o->Update(true);
        return o;
    }
    // Builds the lists of one pass, the main one or, with `main` false, a map pass such as a
    // reflection. The frame drawn first fills the recorders as well, so they are emptied before
    // the lists are built again. The count of collected results is not reset.
    void Lists(bool main = true) {
        renderer->DrawFrame(scene, true);  // makes the scene current
        renderer->SetupCamera(camera, nullptr);
        shadows->receivers.RemoveAll(false);
        shadows->casters.RemoveAll(false);
        shadows->lights.RemoveAll(false);
        occlusion->queries.clear();
        occlusion->occluders.clear();
        renderer->SetupDisplayLists(camera, main);
    }
    bool Shown(Object* o) const { return Has(renderer->GetVisibleShapes(), o); }
    RecordingShadows* shadows = nullptr;
    RecordingOcclusion* occlusion = nullptr;
    Object* camera = nullptr;
};

TEST_F(RendererDisplayListsTest, ShapeCulling) {
    Object* plain = Add(Object::kTypeShape);
    // The camera looks along -Z, so a positive Z puts the shape behind it.
    Object* behind = Add(Object::kTypeShape, Vector3(0, 0, 50));
    Object* loading = Add(Object::kTypeShape);
    ObjectModel* model = TVX_NEW(ObjectModel, kMemTagDefault);  // never read: no default object
    loading->SetModel(model);
    model->Release();
    Object* parent = Add(Object::kTypeGroup);
    Object* child = Add(Object::kTypeShape);
    parent->GetGroupAttributes()->AddSubObject(child, true);
    // The child keeps its own visible flag, so it can be culled only by looking at its parent.
    parent->SetFlags(parent->GetFlags() & ~Object::kFlagVisible);
    Object* faded = Add(Object::kTypeShape);
    faded->SetFlags(faded->GetFlags() | Object::kFlagDistanceClipping);
    // Tiny but not zero: the fade is held against a small threshold, not against exactly 0.
    faded->fClippingOpacity = 0.0000009f;
    Object* fadedParent = Add(Object::kTypeGroup);
    Object* fadedChild = Add(Object::kTypeShape);
    fadedParent->GetGroupAttributes()->AddSubObject(fadedChild, true);
    fadedParent->SetFlags(fadedParent->GetFlags() | Object::kFlagDistanceClipping);
    // As with visibility, a parent that has faded out takes its child with it, though the child
    // has no distance clipping of its own.
    fadedParent->fClippingOpacity = 0.0f;
    Object* halfFaded = Add(Object::kTypeShape);
    halfFaded->SetFlags(halfFaded->GetFlags() | Object::kFlagDistanceClipping);
    // A partly faded shape is still drawn, so distance clipping by itself does not cull.
    halfFaded->fClippingOpacity = 0.5f;
    Lists();
    EXPECT_TRUE(Shown(plain));
    EXPECT_TRUE(Shown(halfFaded));
    for (Object* culled : {behind, loading, child, faded, fadedChild}) EXPECT_FALSE(Shown(culled));
}

TEST_F(RendererDisplayListsTest, MirrorExclusionsOnlyInTheirPasses) {
    struct Case {
        uint32_t flag;  // on the object, or on its parent with `onParent`
        bool onParent;
        bool reflection, refraction;
        bool shown;
    };
    const Case cases[] = {
        {Object::kFlagNotReflected, false, false, false, true},
        {Object::kFlagNotReflected, false, true, false, false},
        {Object::kFlagNotReflected, true, true, false, false},
        {Object::kFlagNotReflected, false, false, true, true},
        {Object::kFlagNotRefracted, false, false, true, false},
        {Object::kFlagNotRefracted, true, false, true, false},
        {Object::kFlagNotRefracted, true, true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.flag << " parent " << c.onParent << " passes " << c.reflection
                                        << c.refraction);
        Object* o = Add(Object::kTypeShape);
        Object* parent = Add(Object::kTypeGroup);
        // The parent is there in all cases, so a case with `onParent` differs only in which object
        // carries the flag.
        parent->GetGroupAttributes()->AddSubObject(o, true);
        Object* flagged = c.onParent ? parent : o;
        flagged->SetFlags(flagged->GetFlags() | c.flag);
        renderer->DrawFrame(scene, true);
        renderer->SetupCamera(camera, nullptr);
        // The pass flags are set by hand between the camera setup and the building of the lists,
        // which is why Lists() is not used here.
        renderer->bReflectionPass = c.reflection;
        renderer->bRefractionPass = c.refraction;
        renderer->SetupDisplayLists(camera, false);
        EXPECT_EQ(Shown(o), c.shown);
        // Both objects leave the scene, so the next case starts without them.
        scene->RemoveObject(o);
        scene->RemoveObject(parent);
    }
}

TEST_F(RendererDisplayListsTest, MainPassKeepsCastersOutsideTheFrustum) {
    // Shapes without mesh instances never reach the shadow lists; the main
    // pass still visits the ones outside the frustum for the caster test.
    Object* outside = Add(Object::kTypeShape, Vector3(0, 0, 50));
    // With 50 on the positive Z axis the shape lies behind the camera, and without a mesh instance
    // it has nothing to cast a shadow with.
    Lists(true);
    EXPECT_FALSE(Shown(outside));
    EXPECT_EQ(shadows->casters.GetCount(), 0u);
    EXPECT_EQ(occlusion->collected, 2);  // the frame's main pass and this one
}

TEST_F(RendererDisplayListsTest, OcclusionCountsCullInEveryPass) {
    Object* hidden = Add(Object::kTypeShape);
    Object* exempt = Add(Object::kTypeShape);
    exempt->SetFlags(exempt->GetFlags() | Object::kFlagNoOcclusionQuery);
    Object* around = Add(Object::kTypeShape, Vector3(0, 0, 0));  // box holds the camera
    Object* seen = Add(Object::kTypeShape);
    // The counts stand on either side of the limit: 4 hides a shape and 3 does not. The exempt
    // shape has 4 as well, and its flag has to outweigh that.
    occlusion->counts[hidden] = 4;
    occlusion->counts[exempt] = 4;
    occlusion->counts[seen] = 3;
    for (bool main : {true, false}) {
        SCOPED_TRACE(main);
        Lists(main);
        EXPECT_FALSE(Shown(hidden));
        EXPECT_TRUE(Shown(exempt));
        EXPECT_TRUE(Shown(seen));
        EXPECT_TRUE(Shown(around));
        // A hidden shape is still queried in the main pass, which is what gives it a chance to
        // show again. Other passes use the counts but issue no queries.
        EXPECT_EQ(Has(occlusion->queries, hidden), main);
        EXPECT_FALSE(Has(occlusion->queries, exempt));
        // A shape whose box holds the camera is drawn without being queried.
        EXPECT_FALSE(Has(occlusion->queries, around));
    }
    // The count of 4 is still in the table, but with the manager switched off it no longer hides
    // the shape.
    occlusion->enabled = false;
    Lists(true);
    EXPECT_TRUE(Shown(hidden));
}

TEST_F(RendererDisplayListsTest, ShadowCastersReceiversAndOccluders) {
    GFXMesh* mesh = nullptr;
    ASSERT_TRUE(GFXMesh::Create(&mesh));
    ASSERT_TRUE(GFXMeshGenerator::GetInstance().GenerateVRCube(mesh, Vector3(1, 1, 1)));
    GFXMaterial* material = nullptr;
    ASSERT_TRUE(GFXMaterial::Create(&material));
    // The one material both casts and receives, so what sets the shapes apart is their place,
    // opacity, flags and occlusion count.
    material->SetDynLightingShadowCaster(true);
    material->SetDynLightingShadowReceiver(true);
    // Makes a shape with an instance of the shared cube. The second Update is needed because Add
    // updated the shape before it had a mesh, so its bounds did not yet include the cube.
    auto shape = [&](const Vector3& at, uint8_t opacity, uint32_t instanceFlags) {
        Object* o = Add(Object::kTypeShape, at);
        EXPECT_TRUE(o->GetShapeAttributes()->CreateMeshInstance(mesh));
        GFXMeshInstance* i = dynamic_cast<GFXMeshInstance*>(o->GetShapeAttributes()->GetMeshInstance());
        EXPECT_NE(i, nullptr);
        EXPECT_TRUE(i->SetMaterial(0, material));
        i->SetOpacity(opacity);
        i->SetFlags(instanceFlags);
        o->Update(true);
        return o;
    };
    Object* inside = shape(Vector3(0, 0, -10), 255, 0);
    Object* outside = shape(Vector3(0, 0, 50), 255, 0);
    Object* clear = shape(Vector3(0, 0, -10), 0, 0);
    Object* occluded = shape(Vector3(0, 0, -12), 255, 0);
    Object* occluder = shape(Vector3(1, 0, -10), 255, GFXMeshInstance::kFlagOccluder);
    // Outside the frustum the caster test still passes every filter.
    Object* outsideClear = shape(Vector3(0, 0, 50), 0, 0);
    Object* outsideFaded = shape(Vector3(0, 0, 50), 255, 0);
    outsideFaded->SetFlags(outsideFaded->GetFlags() | Object::kFlagDistanceClipping);
    outsideFaded->fClippingOpacity = 0.0f;
    // Out of view by occlusion: the shape stops receiving shadows but goes on casting them.
    occlusion->counts[occluded] = 4;
    Lists(true);
    EXPECT_FALSE(Has(shadows->casters, outsideClear));
    EXPECT_FALSE(Has(shadows->casters, outsideFaded));
    EXPECT_TRUE(Has(shadows->receivers, inside));
    EXPECT_TRUE(Has(shadows->receivers, occluder));
    // The count of 2 also rules out the occluded, the clear and the outside shapes without naming
    // them.
    EXPECT_EQ(shadows->receivers.GetCount(), 2u);
    // A shape that cannot be seen may still throw its shadow into view, so neither the frustum nor
    // occlusion removes a caster.
    for (Object* o : {inside, outside, occluded, occluder}) EXPECT_TRUE(Has(shadows->casters, o));
    EXPECT_FALSE(Has(shadows->casters, clear));
    EXPECT_TRUE(Shown(clear));  // transparent, yet drawn
    EXPECT_EQ(occlusion->occluders, std::vector<Object*>{occluder});
    // A map pass leaves the shadow and occlusion lists alone.
    Lists(false);
    EXPECT_EQ(shadows->casters.GetCount(), 0u);
    EXPECT_TRUE(occlusion->queries.empty());
    material->Release();
    mesh->Release();
}

TEST_F(RendererDisplayListsTest, TheKernelMakesTheRendererItself) {
    Kernel& k = kernel();
    // With no main renderer and no creator set, the kernel has to come up with a renderer of its
    // own when it installs the subsystems.
    k.SetMainRenderer(nullptr);
    k.SetRendererCreator(nullptr);
    k.InstallEngineSubsystems();
    Testing::TestGraphicsDevice::pLast->bInitialized = true;
    KernelRenderer* made = k.GetMainRenderer();
    // This local hides the fixture's renderer of the same name; the checks below concern the one
    // the kernel made.
    Renderer* renderer = dynamic_cast<Renderer*>(made);
    ASSERT_NE(renderer, nullptr);
    // The kernel's device is not a graphics device of the engine: nothing is drawn.
    EXPECT_EQ(renderer->GetDevice(), nullptr);
    EXPECT_FALSE(renderer->DrawFrame(scene, true));
    // The same through the kernel's interface, which gives no result: the call just has to return
    // without a device.
    made->Draw(scene, true);
    // Takes the renderer out of the kernel again before the fixture is torn down.
    k.SetMainRenderer(nullptr);
}

TEST_F(RendererDisplayListsTest, LightsAndProjectors) {
    // Type and flags are set after Add has updated the light, so the lists have to read them when
    // they are built.
    auto light = [&](uint32_t type, uint32_t flags, const Vector3& at) {
        Object* o = Add(Object::kTypeLight, at);
        o->GetLightAttributes()->SetType(ObjectLightAttributes::LightType(type));
        o->GetLightAttributes()->iFlags = flags;
        return o;
    };
    // Both flags are needed for a light to be listed. `inactive` and `fixed` below each lack one
    // of them.
    const uint32_t on = ObjectLightAttributes::kFlagDynamic | ObjectLightAttributes::kFlagActive;
    Object* sun = light(2, on | 0x2, Vector3(0, 0, 500));
    Object* pointIn = light(1, on, Vector3(0, 0, -10));
    // As far away as the sun, but of the other type: this light is dropped for lying out of view
    // while the sun is kept.
    Object* pointOut = light(1, on, Vector3(0, 0, 500));
    Object* inactive = light(1, ObjectLightAttributes::kFlagDynamic, Vector3(0, 0, -10));
    Object* fixed = light(2, ObjectLightAttributes::kFlagActive, Vector3(0, 0, -10));
    Object* lit = Add(Object::kTypeProjector);
    Object* dark = Add(Object::kTypeProjector);
    // The colour is all that sets this projector apart from `lit`, so it is the reason for leaving
    // it out.
    dark->GetProjectorAttributes()->SetColor(GFXColor(0x7F7F7F00u));
    Object* fading = Add(Object::kTypeProjector);
    fading->SetFlags(fading->GetFlags() | Object::kFlagDistanceClipping);
    fading->fClippingOpacity = 0.25f;
    Lists();
    EXPECT_TRUE(Has(renderer->GetLights(), sun));
    EXPECT_TRUE(Has(renderer->GetLights(), pointIn));
    for (Object* o : {pointOut, inactive, fixed}) EXPECT_FALSE(Has(renderer->GetLights(), o));
    // Lights and fades are parallel lists: entry i of one belongs to entry i of the other, so
    // their lengths have to agree.
    EXPECT_EQ(renderer->GetLights().GetCount(), renderer->GetLightFades().GetCount());
    EXPECT_TRUE(Has(shadows->lights, sun));
    // The point light in view is listed for drawing but not handed to the shadow manager.
    EXPECT_EQ(shadows->lights.GetCount(), 1u);
    EXPECT_TRUE(Has(renderer->GetProjectors(), lit));
    EXPECT_FALSE(Has(renderer->GetProjectors(), dark));
    ASSERT_TRUE(Has(renderer->GetProjectors(), fading));
    const auto& p = renderer->GetProjectors();
    // The order of the projectors is not assumed, so each fade is matched to its projector by
    // pointer. A projector without distance clipping gets a fade of 1.
    for (uint32_t i = 0; i < p.GetCount(); ++i)
        EXPECT_FLOAT_EQ(renderer->GetProjectorFades()[i], p[i] == fading ? 0.25f : 1.0f);
}

TEST_F(RendererDisplayListsTest, ListsKeepTheirStorage) {
    // Spreads the shapes over X from 0 to 4 and Z from -10 to -49, all in view, so each of them
    // has to be listed.
    for (int i = 0; i < 40; ++i) Add(Object::kTypeShape, Vector3(float(i % 5), 0, -10.0f - i));
    Lists();
    // Taken after the first build, when the list has grown to its full need. An equal second build
    // must then reuse the storage.
    const uint32_t capacity = renderer->GetVisibleShapes().GetCapacity();
    EXPECT_EQ(renderer->GetVisibleShapes().GetCount(), 40u);
    Lists();
    EXPECT_EQ(renderer->GetVisibleShapes().GetCapacity(), capacity);
}

// Every list of a frame over a mixed scene, entry by entry: the visible
// shapes, the shadow lists and the occlusion queries follow the shape table
// (address order), the opaque list runs near to far and the alpha list far
// to near, the curves follow the visible shapes; a second frame builds the
// same lists. A small scene, and one whose table and visible list are large
// enough for the walks to read ahead (up to and past their ends).
TEST_F(RendererDisplayListsTest, ListsHoldTheirEntriesInOrder) {
    GFXMesh* mesh = nullptr;
    ASSERT_TRUE(GFXMesh::Create(&mesh));
    ASSERT_TRUE(GFXMeshGenerator::GetInstance().GenerateVRCube(mesh, Vector3(1, 1, 1)));
    // Asked of the mesh, so the expected draws hold however many subsets the cube has.
    const uint32_t subsets = mesh->GetSubsetCount();
    GFXMaterial* material = nullptr;
    ASSERT_TRUE(GFXMaterial::Create(&material));
    material->SetDynLightingShadowCaster(true);
    material->SetDynLightingShadowReceiver(true);
    // The kinds repeat in this order. The bare one has no mesh, the outside one stands behind the
    // camera, and the hidden one has a mesh but no visible flag. Bare, opaque and alpha shapes are
    // the ones shown.
    enum Kind { kBare, kOpaque, kAlpha, kOutsideCaster, kHidden, kKindCount };
    // Three in five are shown: the large scene's visible list is a large walk too.
    const int large = int(RendererShapeAccess::kLargeWalk) * 5 / 3 + 2 * kKindCount;
    for (const int count : {45, large}) {
        SCOPED_TRACE(count);
        std::vector<Object*> table, shown, casters, receivers, queries, opaque, alpha;
        std::map<Object*, Kind> kinds;
        for (int i = 0; i < count; ++i) {
            const Kind kind = Kind(i % kKindCount);
            // Every distance differs; the casters outside stand behind the camera.
            const float step = 0.25f * float(i);
            Object* o = Add(Object::kTypeShape, Vector3(0, 0, kind == kOutsideCaster ? 20.0f + step : -10.0f - step));
            if (kind != kBare) {
                ASSERT_TRUE(o->GetShapeAttributes()->CreateMeshInstance(mesh));
                GFXMeshInstance* instance = dynamic_cast<GFXMeshInstance*>(o->GetShapeAttributes()->GetMeshInstance());
                ASSERT_NE(instance, nullptr);
                ASSERT_TRUE(instance->SetMaterial(0, material));
                // Anything below full opacity sends the subsets to the alpha list instead of the
                // opaque one.
                instance->SetOpacity(kind == kAlpha ? 128 : 255);
            }
            if (kind == kHidden) o->SetFlags(o->GetFlags() & ~Object::kFlagVisible);
            // Every fourth shape gets a curve. As 4 and 5 have no common factor, the curves reach
            // all five kinds, including the ones that must not appear.
            if (i % 4 == 0) ASSERT_NE(o->GetShapeAttributes()->AddCurve(), nullptr);
            o->Update(true);
            kinds[o] = kind;
            table.push_back(o);
        }
        // Sorted by address like the shape table, so one walk over it yields the expected lists in
        // their order.
        std::sort(table.begin(), table.end());
        for (Object* o : table) {
            const Kind kind = kinds[o];
            // A bare shape is shown and queried like the others, but without a mesh it has no
            // draws and takes no part in shadows.
            if (kind == kBare || kind == kOpaque || kind == kAlpha) {
                shown.push_back(o);
                queries.push_back(o);
            }
            if (kind == kOpaque || kind == kAlpha) receivers.push_back(o);
            // The shapes behind the camera are casters, and so are the half-transparent ones.
            if (kind != kBare && kind != kHidden) casters.push_back(o);
            if (kind == kOpaque) opaque.push_back(o);
            if (kind == kAlpha) alpha.push_back(o);
        }
        // Along -Z, nearer means a larger Z.
        const auto nearer = [](Object* a, Object* b) {
            return a->GetBoundingSphere().vCenter.z > b->GetBoundingSphere().vCenter.z;
        };
        // No two distances are equal, so the order is fully determined although std::sort does not
        // keep ties in place.
        std::sort(opaque.begin(), opaque.end(), nearer);
        std::sort(alpha.begin(), alpha.end(), [&](Object* a, Object* b) { return nearer(b, a); });
        // Each object's subsets in their order: they share its distance.
        using Draw = std::pair<Object*, uint32_t>;
        // Expands objects into one entry per subset, subset 0 first, in the form `drawn` gives for
        // the real lists.
        const auto draws = [&](const std::vector<Object*>& objects) {
            std::vector<Draw> out;
            for (Object* o : objects)
                for (uint32_t j = 0; j < subsets; ++j) out.emplace_back(o, j);
            return out;
        };
        // Keeps the object and subset of each entry, which is all that the order is checked by.
        const auto drawn = [](const Array<RendererRenderInfo, kMemTagDefault>& list) {
            std::vector<Draw> out;
            for (const RendererRenderInfo& info : list) out.emplace_back(info.object, info.subset);
            return out;
        };
        std::vector<Object*> curved;
        for (Object* o : shown)
            if (o->GetShapeAttributes()->GetCurveCount()) curved.push_back(o);
        // Nothing changes between the two frames, so leftovers of the first would show up as extra
        // entries in the second.
        for (int frame = 0; frame < 2; ++frame) {
            SCOPED_TRACE(frame);
            Lists(true);
            EXPECT_EQ(Items(renderer->GetVisibleShapes()), shown);
            EXPECT_EQ(Items(shadows->casters), casters);
            EXPECT_EQ(Items(shadows->receivers), receivers);
            EXPECT_EQ(occlusion->queries, queries);
            EXPECT_EQ(drawn(renderer->GetOpaqueList()), draws(opaque));
            EXPECT_EQ(drawn(renderer->GetAlphaList()), draws(alpha));
            std::vector<Object*> curves;
            for (const Renderer::CurveEntry& c : renderer->GetCurveList()) {
                // A shape here has at most one curve, so its entry must hold curve 0.
                EXPECT_EQ(c.curve, c.object->GetShapeAttributes()->GetCurveAt(0));
                curves.push_back(c.object);
            }
            EXPECT_EQ(curves, curved);
        }
        // Empties the scene again, or the large round would also list the shapes of the small one.
        for (Object* o : table) scene->RemoveObject(o);
    }
    material->Release();
    mesh->Release();
}

TEST(RendererRenderInfoTest, Orderings) {
    // A made-up address. The comparisons use object pointers as plain values and never look behind
    // them, so no objects are needed.
    Object* objects = reinterpret_cast<Object*>(0x1000);
    auto info = [&](uint16_t priority, float distance, int object, uint32_t subset) {
        RendererRenderInfo r;
        r.priority = priority;
        r.squaredDistance = distance;
        r.object = objects + object;
        r.subset = subset;
        return r;
    };
    struct Case {
        RendererRenderInfo a, b;
        // The expected results of comparing a with b: -1 puts a first, 1 puts b first and 0 leaves
        // them equal. Trails are held to the same values as particles.
        int opaque, alpha, particles;
    };
    // The higher priority goes first in all orders. Then the distance decides, nearer first for
    // opaque and farther first for alpha, while particles ignore it. Next comes the lower object
    // address, and last the lower subset, which particles ignore too.
    const Case cases[] = {
        {info(256, 9, 0, 0), info(255, 1, 0, 0), -1, -1, -1},
        {info(127, 1, 0, 0), info(127, 2, 0, 0), -1, 1, 0},
        {info(127, 2, 0, 0), info(127, 2, 1, 0), -1, -1, -1},
        {info(127, 2, 1, 0), info(127, 2, 0, 0), 1, 1, 1},
        {info(127, 2, 0, 1), info(127, 2, 0, 0), 1, 1, 0},
        {info(127, 2, 0, 0), info(127, 2, 0, 0), 0, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RendererRenderInfo::CompareOpaque(&c.a, &c.b), c.opaque);
        EXPECT_EQ(RendererRenderInfo::CompareAlpha(&c.a, &c.b), c.alpha);
        EXPECT_EQ(RendererRenderInfo::CompareParticles(&c.a, &c.b), c.particles);
        EXPECT_EQ(RendererRenderInfo::CompareTrails(&c.a, &c.b), c.particles);
    }
    // Addresses far apart still order (no subtraction overflow).
    RendererRenderInfo low = info(1, 0, 0, 0), high = info(1, 0, 0, 0);
    low.object = reinterpret_cast<Object*>(uintptr_t(0x10));
    high.object = reinterpret_cast<Object*>(~uintptr_t(0) - 0x10);
    EXPECT_EQ(RendererRenderInfo::CompareParticles(&low, &high), -1);
    EXPECT_EQ(RendererRenderInfo::CompareOpaque(&high, &low), 1);
}

// Flat ground 128 x 16 m with a tall wall across X = 64: the sectors west of
// it cannot see those east of it.
using SceneTesting::WalledGround;

TEST_F(RendererDisplayListsTest, SectorVisibilityBit) {
    WalledGround ground;
    SceneSectorManager* sectors = scene->GetSectorManager();
    ASSERT_NE(sectors, nullptr);
    sectors->SetTerrain(&ground);
    sectors->SetMaxDepth(3);
    // The visibility is worked out from the terrain and the depth, so both have to be set before
    // this call.
    ASSERT_TRUE(sectors->RebuildPVS());
    // The camera stands in the west, looking east along +X.
    camera->GetTransform().SetTranslation(Vector3(1, 5, 8), kGlobalSpace);
    // The sine and cosine of 45 degrees, half the angle, as a quaternion needs for a quarter turn
    // about Y.
    const float h = std::sqrt(0.5f);
    camera->GetTransform().SetRotation(Quaternion(0, h, 0, h), kGlobalSpace);
    camera->Update(true);
    Object* west = Add(Object::kTypeShape, Vector3(40, 5, 8));
    Object* east = Add(Object::kTypeShape, Vector3(100, 5, 8));
    // Stands 1 m beside `east`, behind the same wall, so only the missing sector can explain why
    // it is shown.
    Object* unplaced = Add(Object::kTypeShape, Vector3(100, 5, 9));
    renderer->DrawFrame(scene, true);
    // Gives the two shapes their sectors, without which the wall could not hide `east`.
    sectors->UpdateObject(west);
    sectors->UpdateObject(east);
    // Cleared after the frame has been drawn. The lists are then built directly rather than
    // through Lists(), so no further frame comes between this and the culling.
    unplaced->SetSectorIndex(Object::kNoSector);
    // Makes sure the wall really separates the two sectors; otherwise the check on `east` would
    // say nothing about the sector test.
    ASSERT_FALSE(sectors->IsSectorVisibleFrom(east->GetSectorIndex(), sectors->FindSector(Vector3(1, 5, 8))));
    renderer->SetupCamera(camera, nullptr);
    renderer->SetupDisplayLists(camera, true);
    EXPECT_TRUE(Shown(west));
    EXPECT_FALSE(Shown(east)) << "behind the wall";
    EXPECT_TRUE(Shown(unplaced)) << "outside every sector";
    // The ground is a local of this test and the sector manager outlives it, so the manager has to
    // let go of it first.
    sectors->SetTerrain(nullptr);
}

}  // namespace
}  // namespace RendererTesting
}  // namespace EngineCore
}  // namespace Tarvex
