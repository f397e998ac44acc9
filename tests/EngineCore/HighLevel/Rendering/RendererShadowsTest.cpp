// The dynamic-shadow manager on a recording device with chosen capabilities:
// settings, the method and its resources, the caster and receiver lists and
// the two passes as the draw observer sees them.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "EngineCore/HighLevel/Object/ObjectLightAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Rendering/RendererShadows.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshGenerator.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "tests/EngineCore/HighLevel/Rendering/RendererTestSupport.h"

namespace Tarvex {
namespace EngineCore {
namespace RendererTesting {
namespace {

// Every message and warning of the test.
struct LogLines {
    // Empties the list and sends both log channels to it. The lambdas capture nothing and reach
    // the lines through the static Lines(), so two LogLines alive at once would share one list,
    // and the first to go would unhook both.
    LogLines() {
        Lines().clear();
        Log::SetMessageCallback([](int32_t, const char* t) { Lines().push_back(t); });
        Log::SetWarningCallback([](int32_t, const char* t) { Lines().push_back(t); });
    }
    // Unhooks the callbacks, so what later tests log is no longer collected.
    ~LogLines() {
        Log::SetMessageCallback(nullptr);
        Log::SetWarningCallback(nullptr);
    }
    // A function-local static is built on first use and lives to the end of the program, so a
    // callback finds it whenever a line is logged.
    static std::vector<std::string>& Lines() {
        static std::vector<std::string> lines;
        return lines;
    }
    // Compares whole lines, not parts of them, so the expected text must be the complete message.
    // Each match adds 1 through the bool.
    size_t Count(const std::string& text) const {
        size_t n = 0;
        for (const std::string& l : Lines()) n += l == text;
        return n;
    }
    // Drops the lines but leaves the callbacks in place, which lets a test count the messages of
    // one step alone.
    void Clear() { Lines().clear(); }
};

// The defaults describe a device on which cascades and soft shadows are both chosen. Tests take a
// copy and weaken one field, for example three texture units instead of four, to force another
// method.
struct DeviceCaps {
    int units = 4;
    bool fbo = true, compare = true, rectangles = true, vertexPrograms = true, fragmentPrograms = true;
    bool hardware = true;
};

// Fixture around the RendererShadows of the base fixture's renderer. Tests usually call Populate
// for the camera, objects and lists, SetupBestShadowingMethod for the maps and HandMatrices for
// the slots, then run a single pass and look at what the recorder saw. The two vectors hold one
// reference to each material and texture made here until TearDown.
class RendererShadowsTest : public RendererFixture {
protected:
    // The base comes first because the renderer, device, scene and target used here are its
    // members. The full capabilities are set before any shadow method can be chosen.
    void SetUp() override {
        RendererFixture::SetUp();
        shadows = dynamic_cast<RendererShadows*>(renderer->GetShadowManager());
        ASSERT_NE(shadows, nullptr);
        device->SetDefaultRenderTargetReference(target);
        Configure(DeviceCaps());
        ASSERT_TRUE(GFXMesh::Create(&cube));
        ASSERT_TRUE(GFXMeshGenerator::GetInstance().GenerateVRCube(cube, Vector3(1, 1, 1)));
        cube->ComputeBoundingVolumes();
        TarvexTest::GLRecorder::Script().framebuffers = true;
        material = NewMaterial();
    }
    // Gives back the fixture's own references while the base fixture's device and renderer still
    // exist.
    void TearDown() override {
        for (GFXMaterial* m : materials) m->Release();
        for (GFXTexture* t : textures) t->Release();
        if (cube) cube->Release();
        RendererFixture::TearDown();
    }
    // Rewrites the device's capabilities in place. The shadow manager is not told: a changed
    // method shows up only at the next SetupBestShadowingMethod or PrepareShadowMaps, so tests
    // call one of them afterwards.
    void Configure(const DeviceCaps& d) {
        GFXDevice::Caps& c = device->GetCapsForUpdate();
        c.maxTextureUnits = d.units;
        c.framebufferObjects = d.fbo;
        c.shadowCompare = d.compare;
        // Depth textures and shadow comparison go together: one field of DeviceCaps switches both.
        c.depthTextures = d.compare;
        c.rectangleTextures = d.rectangles;
        c.vertexPrograms = d.vertexPrograms;
        c.fragmentPrograms = d.fragmentPrograms;
        c.hardwareRendering = d.hardware;
        c.maxTextureSize = 4096;
        // The use of programs is switched along with the capability, so the inputs never ask for
        // programs that the capabilities deny.
        device->GetInputs().useVertexPrograms = d.vertexPrograms;
        device->GetInputs().useFragmentPrograms = d.fragmentPrograms;
    }
    // Makes a material that both casts and receives, so one material can serve either role; tests
    // clear a flag where the difference matters. The fixture keeps the reference, and callers must
    // not release it.
    GFXMaterial* NewMaterial() {
        GFXMaterial* m = nullptr;
        EXPECT_TRUE(GFXMaterial::Create(&m));
        m->SetDynLightingShadowCaster(true);
        m->SetDynLightingShadowReceiver(true);
        materials.push_back(m);
        return m;
    }
    GFXTexture* NewTexture(uint8_t format) {
        GFXTexture* t = nullptr;
        EXPECT_TRUE(GFXTexture::CreateEmpty(&t));
        // 4 x 4 pixels at 4 bytes are 64 bytes, enough for RGBA; RGB reads only the first 48 of
        // them.
        std::vector<uint8_t> bytes(4 * 4 * 4, 200);
        EXPECT_TRUE(t->CreateFromMemory(format, 0, 4, 4, bytes.data(), 1, false, 0));
        textures.push_back(t);
        return t;
    }
    // Places a visible cube and updates it last, so that its bounding box reflects the mesh and
    // position. All shapes share the one cube mesh, so a level of detail added to its subset shows
    // in every shape until it is removed.
    Object* Shape(const Vector3& at, GFXMaterial* m) {
        Object* o = scene->CreateObject(Object::kTypeShape);
        o->SetFlags(o->GetFlags() | Object::kFlagVisible);
        o->GetTransform().SetTranslation(at, kGlobalSpace);
        EXPECT_TRUE(o->GetShapeAttributes()->CreateMeshInstance(cube));
        EXPECT_TRUE(Instance(o)->SetMaterial(0, m));
        o->Update(true);
        return o;
    }
    // The result is null for a mesh instance of another class. Callers use it unchecked, so pass
    // only objects that came from Shape.
    static GFXMeshInstance* Instance(Object* o) {
        return dynamic_cast<GFXMeshInstance*>(o->GetShapeAttributes()->GetMeshInstance());
    }
    // Makes a light that is directional unless told otherwise. With no rotation it shines along
    // -Z, the direction in which the test camera looks.
    Object* Light(uint32_t type = ObjectLightAttributes::kTypeDirectional) {
        Object* o = scene->CreateObject(Object::kTypeLight);
        o->GetLightAttributes()->SetType(ObjectLightAttributes::LightType(type));
        o->Update(true);
        return o;
    }
    // A camera at the origin looking down -Z, set up as the renderer's pass camera.
    Object* Camera() {
        Object* c = AddCamera(true);
        renderer->DrawFrame(scene, true);  // makes the scene current
        // Comes after the frame above, since the scene has to be current by then. Code that tests
        // a single pass relies on this setup, as it does not go through a whole frame.
        EXPECT_TRUE(renderer->SetupCamera(c, nullptr));
        shadows->SetCamera(c);
        return c;
    }
    // Slot matrices by hand: an orthographic view straight down -Z over the scene.
    void HandMatrices(uint8_t slots) {
        // Fills the first slots as a preparation would, so a pass can be tested without computing
        // light matrices. Call Populate first: the receiver frustum is read from the camera it
        // makes.
        ShadowBuffer& b = shadows->GetShadowBuffer();
        for (uint8_t s = 0; s < slots; ++s) {
            b.viewMatrices[s].SetIdentity();
            b.projMatrices[s].CreateOrtho(Vector2(-50, -50), Vector2(50, 50), -100, 100);
            // The rightmost factor acts first: a point goes through the view, then the projection,
            // then the slot's existing bias.
            b.shadowMatrices[s] = b.biasMatrices[s] * b.projMatrices[s] * b.viewMatrices[s];
            b.lightFrustums[s].Setup(b.viewMatrices[s], b.projMatrices[s]);
        }
        b.receiverFrustum = camera->GetCameraAttributes()->oFrustum;
        // Tells the receiver pass how many slots hold a drawn cascade.
        b.drawnCascadeCount = slots;
    }
    // The usual frame's content: one caster above one receiver, a directional light.
    void Populate() {
        // The camera is made first because HandMatrices and the passes need it. The lists are only
        // added to, so a test that calls this more than once has to empty them before each call.
        camera = Camera();
        caster = Shape(Vector3(0, 2, -10), material);
        receiver = Shape(Vector3(0, 0, -10), receiverMaterial ? receiverMaterial : material);
        shadows->GetCasters().Add(caster);
        shadows->GetReceivers().Add(receiver);
        shadows->GetShadowLights().Add(Light());
    }
    // Counts the calls of one kind with a given first integer. For kDrawShadow the tests use 1 for
    // the depth-only draw and 0 for the shadowed one.
    size_t CountDraws(GFXDrawCall::Kind kind, uint32_t i0) const {
        size_t n = 0;
        for (const Recorded& r : recorder.calls) n += r.kind == kind && r.i0 == i0;
        return n;
    }

    RendererShadows* shadows = nullptr;
    GFXMesh* cube = nullptr;
    GFXMaterial* material = nullptr;
    GFXMaterial* receiverMaterial = nullptr;
    Object* camera = nullptr;
    Object* caster = nullptr;
    Object* receiver = nullptr;
    std::vector<GFXMaterial*> materials;
    std::vector<GFXTexture*> textures;
};

TEST_F(RendererShadowsTest, SettingsAndKernelOptions) {
    // Pairs a setter with a reader, so one table covers three settings. The readers widen the
    // different getter types to uint32_t and, as they capture nothing, fit a plain function
    // pointer.
    struct Case {
        void (RendererShadows::*set)(uint16_t);
        uint16_t in;
        uint32_t (*read)(const RendererShadows&);
        uint32_t out;
    };
    auto size = [](const RendererShadows& s) { return uint32_t(s.GetWantedMapSize()); };
    auto count = [](const RendererShadows& s) { return uint32_t(s.GetWantedCascadeCount()); };
    auto pcf = [](const RendererShadows& s) { return uint32_t(s.GetPCFSampleCount()); };
    // Map sizes have a floor of 128 and need not be powers of two, as 3000 stays. Cascade counts
    // are held to 1..4. Sample counts go down to the nearest of 0, 4 and 8, so 3 gives 0, 7 gives
    // 4 and 200 gives 8.
    const Case cases[] = {
        {&RendererShadows::SetMapSize, 100, size, 128},     {&RendererShadows::SetMapSize, 3000, size, 3000},
        {&RendererShadows::SetCascadeCount, 0, count, 1},   {&RendererShadows::SetCascadeCount, 9, count, 4},
        {&RendererShadows::SetCascadeCount, 2, count, 2},   {&RendererShadows::SetPCFSampleCount, 0, pcf, 0},
        {&RendererShadows::SetPCFSampleCount, 3, pcf, 0},   {&RendererShadows::SetPCFSampleCount, 4, pcf, 4},
        {&RendererShadows::SetPCFSampleCount, 7, pcf, 4},   {&RendererShadows::SetPCFSampleCount, 8, pcf, 8},
        {&RendererShadows::SetPCFSampleCount, 200, pcf, 8},
    };
    for (const Case& c : cases) {
        (shadows->*c.set)(c.in);
        EXPECT_EQ(c.read(*shadows), c.out) << c.in;
    }

    // A size above the cap of cascaded maps is kept, but the maps are 1024.
    LogLines log;
    shadows->SetMapSize(3000);
    // One cascade still counts as the cascaded method, and it keeps the log to a single created
    // map.
    shadows->SetCascadeCount(1);
    EXPECT_TRUE(shadows->SetupBestShadowingMethod());
    ASSERT_TRUE(shadows->AreCascadesInUse());
    ASSERT_NE(shadows->GetShadowBuffer().depthTextures[0], nullptr);
    EXPECT_EQ(shadows->GetShadowBuffer().depthTextures[0]->GetWidth(), 1024);
    EXPECT_EQ(log.Count("Created Depth Shadow Texture : 1024x1024"), 1u);

    // Through the kernel's options, on its main renderer.
    Renderer* main = new Renderer(device);
    // The kernel passes its options to the main renderer, so the values are read from this
    // renderer's manager and not from the fixture's.
    kernel().SetMainRenderer(main);
    RendererShadows* m = dynamic_cast<RendererShadows*>(main->GetShadowManager());
    ASSERT_NE(m, nullptr);
    kernel().SetOption(Kernel::kOptionDynamicShadowsQuality, 1, true);
    // Set after quality 1, so the values read below have to come from the second change.
    kernel().SetOption(Kernel::kOptionDynamicShadowsQuality, 4, true);
    EXPECT_EQ(m->GetWantedCascadeCount(), 3);
    EXPECT_TRUE(m->AreCascadesWanted());
    EXPECT_TRUE(m->AreSoftShadowsWanted());
    EXPECT_EQ(m->GetPCFSampleCount(), 4);
    EXPECT_EQ(m->GetWantedMapSize(), 1024);
    log.Clear();
    // 5 is outside the accepted 1..4: the kernel logs the message and the count of 3 from the
    // quality setting stays.
    kernel().SetOption(Kernel::kOptionDynamicShadowsBufferCount, 5, true);
    EXPECT_EQ(log.Count("kOptionDynamicShadowsBufferCount : invalid parameter (use 1, 2, 3 or 4)"), 1u);
    EXPECT_EQ(m->GetWantedCascadeCount(), 3);
    // Quality 0 switches dynamic shadows off altogether.
    kernel().SetOption(Kernel::kOptionDynamicShadowsQuality, 0, true);
    EXPECT_FALSE(m->IsEnabled());
    kernel().SetMainRenderer(nullptr);
}

TEST_F(RendererShadowsTest, MethodAndResources) {
    LogLines log;
    // A device that supports cascades switches at the first preparation.
    EXPECT_FALSE(shadows->PrepareShadowMaps(nullptr));  // no lists: nothing drawn
    EXPECT_EQ(log.Count("Switching to CSM shadows"), 1u);
    EXPECT_TRUE(shadows->AreCascadesInUse());
    // No cascade count was set in this test, and all four slots have a map.
    for (int s = 0; s < 4; ++s) EXPECT_NE(shadows->GetShadowBuffer().depthTextures[s], nullptr) << s;

    // Three texture units, then fragment programs off: one switch, maps remade.
    for (int variant = 0; variant < 2; ++variant) {
        // Each round starts again from the full device. Without that the second round would
        // already be on the trapezoid method, and no switch would be logged.
        Configure(DeviceCaps());
        shadows->SetupBestShadowingMethod();
        ASSERT_TRUE(shadows->AreCascadesInUse());
        log.Clear();
        DeviceCaps weak;
        if (variant == 0)
            weak.units = 3;
        else
            weak.fragmentPrograms = false;
        Configure(weak);
        shadows->SetupBestShadowingMethod();
        // The repeated call must change nothing: the log still holds a single switch.
        shadows->SetupBestShadowingMethod();
        EXPECT_EQ(log.Count("Switching to TSM shadows"), 1u) << variant;
        EXPECT_FALSE(shadows->AreCascadesInUse());
        EXPECT_TRUE(shadows->IsTrapezoidWarpOn());
        EXPECT_NE(shadows->GetShadowBuffer().depthTextures[0], nullptr);
        // The trapezoid method works with slot 0 alone, so the other cascade maps have to be gone.
        EXPECT_EQ(shadows->GetShadowBuffer().depthTextures[1], nullptr);
    }

    // No soft-shadow support.
    log.Clear();
    DeviceCaps hard;
    // Soft shadows need rectangle textures; the method in use is otherwise free to stay cascaded.
    hard.rectangles = false;
    Configure(hard);
    shadows->SetupBestShadowingMethod();
    EXPECT_EQ(log.Count("Switching to hard shadows"), 1u);
    EXPECT_FALSE(shadows->AreSoftShadowsInUse());

    // Buffer count 4 -> 2 under cascades: four destroyed, two made at 1024.
    Configure(DeviceCaps());
    shadows->SetMapSize(1024);
    shadows->SetCascadeCount(4);
    shadows->SetupBestShadowingMethod();
    ASSERT_TRUE(shadows->AreCascadesInUse());
    log.Clear();
    // Counts the hardware objects before the change. Four maps go and two come, so the total must
    // drop by exactly 2; a map left behind would show up here.
    const size_t liveBefore = hardware.live.size();
    shadows->SetCascadeCount(2);
    shadows->SetupBestShadowingMethod();
    EXPECT_EQ(log.Count("Created Depth Shadow Texture : 1024x1024"), 2u);
    EXPECT_EQ(hardware.live.size(), liveBefore - 2);
    // A reference to the manager's own buffer, so the checks further down see the state after each
    // later setup.
    const ShadowBuffer& b = shadows->GetShadowBuffer();
    EXPECT_TRUE(b.depthTextures[0] && b.depthTextures[1] && !b.depthTextures[2] && !b.depthTextures[3]);

    // A map that cannot be made: all slots go, cascades off, tried again next frame.
    hardware.caps.maxTextureSize = 512;
    shadows->SetCascadeCount(3);
    shadows->SetupBestShadowingMethod();
    EXPECT_FALSE(shadows->AreCascadesInUse());
    // Slots are all or nothing: one failed map leaves none behind, not even those made before it.
    for (int s = 0; s < 4; ++s) EXPECT_EQ(b.depthTextures[s], nullptr) << s;
    log.Clear();
    hardware.caps.maxTextureSize = 4096;
    // No setting has changed since the failure, so this shows that the setup retries by itself
    // once the maps fit.
    shadows->SetupBestShadowingMethod();
    EXPECT_EQ(log.Count("Switching to CSM shadows"), 1u);
    EXPECT_TRUE(shadows->AreCascadesInUse());
    EXPECT_NE(b.depthTextures[2], nullptr);
}

TEST_F(RendererShadowsTest, SoftShadowTexturesFollowTheSetting) {
    LogLines log;
    Populate();
    HandMatrices(1);
    shadows->SetupBestShadowingMethod();
    ASSERT_TRUE(shadows->AreSoftShadowsInUse());
    EXPECT_EQ(shadows->GetSoftShadowTexture(0), nullptr);  // in use without textures at first
    HandMatrices(1);
    shadows->DrawShadowReceivers(0);  // the size adjustment fails: soft off for now
    EXPECT_FALSE(shadows->AreSoftShadowsInUse());

    // The second round repeats the whole cycle after the textures were released, so it shows that
    // they are made again and not only the first time.
    for (int round = 0; round < 2; ++round) {
        log.Clear();
        shadows->SetupBestShadowingMethod();
        EXPECT_EQ(log.Count("Switching to soft shadows"), 1u);
        // The textures start at a nominal 64 x 64, as the size of the target is first taken into
        // account when receivers are drawn.
        EXPECT_EQ(log.Count("Created Soft Shadow Textures : 64x64"), 1u);
        ASSERT_NE(shadows->GetSoftShadowTexture(2), nullptr);
        EXPECT_EQ(shadows->GetSoftShadowTexture(0)->GetWidth(), 64);
        shadows->DrawShadowReceivers(0);
        EXPECT_TRUE(shadows->AreSoftShadowsInUse());
        // The receiver pass grows them to half the 1024 x 768 target on each axis: 512 x 384.
        EXPECT_EQ(log.Count("Created Soft Shadow Textures : 512x384"), 1u);
        EXPECT_EQ(shadows->GetSoftShadowTexture(1)->GetHeight(), 384);

        // Off releases the three textures.
        shadows->EnableSoftShadows(false);
        shadows->SetupBestShadowingMethod();
        // The change takes effect in the setup call above, which is where the textures are
        // released.
        for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(shadows->GetSoftShadowTexture(i), nullptr);
        shadows->EnableSoftShadows(true);
    }
}

TEST_F(RendererShadowsTest, EntryPointsNeedAHardwareDevice) {
    DeviceCaps software;
    software.hardware = false;
    Configure(software);
    Populate();
    // Setting up the camera draws a frame, so the recorder is emptied before the calls that must
    // record nothing.
    recorder.calls.clear();
    EXPECT_FALSE(shadows->PrepareShadowMaps(camera));
    // Both entry points refuse with false even though camera, caster, receiver and light are all
    // present, so the device alone is the reason.
    EXPECT_FALSE(shadows->Draw(camera));
    EXPECT_TRUE(recorder.calls.empty());
    EXPECT_EQ(shadows->GetShadowBuffer().depthTextures[0], nullptr);

    // The renderer a second time: no second caster material.
    GFXMaterial* before = shadows->GetCasterMaterial();
    ASSERT_NE(before, nullptr);
    // Attaching the same renderer again must reuse the caster material; a new one would differ
    // from the pointer kept above.
    shadows->SetRenderer(renderer);
    EXPECT_EQ(shadows->GetCasterMaterial(), before);
    shadows->SetRenderer(nullptr);
    EXPECT_EQ(shadows->GetRenderer(), nullptr);
    // The caster material belongs to the manager and outlasts the time without a renderer.
    EXPECT_EQ(shadows->GetCasterMaterial(), before);
    // Attached again, as the fixture's renderer still holds this manager when it is torn down.
    shadows->SetRenderer(renderer);
}

TEST_F(RendererShadowsTest, CasterList) {
    camera = Camera();
    Object* light = Light();  // no rotation: shines along -Z
    shadows->GetShadowLights().Add(light);
    // At 0 the apparent size rejects nothing, so only the swept test decides.
    shadows->SetCasterMinScreenSize(0.0f);
    Object* behind = Shape(Vector3(0, 0, 20), material);         // swept along -Z into the view
    Object* aside = Shape(Vector3(5000, 0, 20), material);       // swept beside it
    Object* inView = Shape(Vector3(0, 0, -10), material);
    for (Object* o : {behind, aside, inView}) shadows->GetCasters().Add(o);
    EXPECT_TRUE(shadows->BuildShadowCasterList());
    // The list is filtered in place: the middle entry goes and the other two keep their order.
    ASSERT_EQ(shadows->GetCasters().GetCount(), 2u);
    EXPECT_EQ(shadows->GetCasters()[0], behind);
    EXPECT_EQ(shadows->GetCasters()[1], inView);

    // The size threshold is inclusive.
    const float size = shadows->ComputeApparentSize(inView);
    shadows->SetCasterMinScreenSize(size);
    EXPECT_TRUE(shadows->BuildShadowCasterList());
    // Reads the last entry because `behind` may or may not reach this threshold, while inView
    // comes after it either way.
    EXPECT_EQ(shadows->GetCasters()[shadows->GetCasters().GetCount() - 1], inView);
    // One percent above its own size is enough to drop the object. With it alone in the list
    // nothing is left, and an empty result is reported as false.
    shadows->SetCasterMinScreenSize(size * 1.01f);
    shadows->GetCasters().RemoveAll(false);
    shadows->GetCasters().Add(inView);
    EXPECT_FALSE(shadows->BuildShadowCasterList());

    // Only the first light stays.
    shadows->GetShadowLights().Add(Light());
    EXPECT_TRUE(shadows->BuildShadowLightList());
    EXPECT_EQ(shadows->GetShadowLights().GetCount(), 1u);
    // The light added first is the one kept, not the newest.
    EXPECT_EQ(shadows->GetShadowLights()[0], light);
}

// The list keeps exactly the casters the full swept-edge test keeps, whatever
// the light's direction: in view, behind the camera, beside it, above and below
// it, far away, large and small.
TEST_F(RendererShadowsTest, CasterListMatchesTheFullTest) {
    camera = Camera();
    Object* light = Light();
    shadows->GetShadowLights().Add(light);
    // Keeps the size threshold out of the comparison, since the full test below looks only at the
    // sweep.
    shadows->SetCasterMinScreenSize(0.0f);
    const struct {
        Vector3 at;
        float scale;
    } placements[] = {
        {{0, 0, -10}, 1},      {{0, 0, 20}, 1},       {{5000, 0, 20}, 1},     {{3000, 5, 50}, 1},
        {{0, 300, -200}, 2},   {{0, -300, -200}, 2},  {{-600, 0, -200}, 3},   {{600, 0, -200}, 3},
        {{0, 0, -1500}, 5},    {{0, 0, -999}, 1},     {{12, 8, -20}, 0.5f},   {{-12, -8, -20}, 0.5f},
        {{40, 40, -60}, 1},    {{-40, 35, -30}, 1},   {{0, 2000, 0}, 50},     {{0, 0, 0.05f}, 0.01f},
        {{-3000, 0, -300}, 1}, {{200, 200, 200}, 20}, {{0, 500, -5000}, 10},  {{0, 0, 3}, 1},
    };
    std::vector<Object*> objects;
    for (const auto& p : placements) {
        Object* o = Shape(p.at, material);
        o->GetTransform().SetScale(Vector3(p.scale, p.scale, p.scale));
        // Shape has already updated the object at scale 1, so a second update is needed to bring
        // the bounding volume to the new scale.
        o->Update(true);
        objects.push_back(o);
    }
    // Light turns: none (shining along -Z), straight down, sideways, back towards the camera, slanted.
    const struct {
        const char* name;
        Vector3 axis;
        float angle;
    } turns[] = {
        {"none", {0, 1, 0}, 0.0f},       {"down", {1, 0, 0}, -1.5707964f}, {"sideways", {0, 1, 0}, 1.5707964f},
        {"backwards", {0, 1, 0}, 3.1415927f}, {"slanted", {0.6f, 0.8f, 0}, 0.9f},
    };
    for (const auto& t : turns) {
        // A unit quaternion takes the sine and cosine of half the angle. For "down" the half angle
        // is -45 degrees, giving x = -0.7071 and w = 0.7071, which turns -Z into -Y. The axes must
        // have unit length; 0.6 and 0.8 do.
        const float s = std::sin(t.angle / 2);
        light->GetTransform().SetRotation(Quaternion(t.axis.x * s, t.axis.y * s, t.axis.z * s, std::cos(t.angle / 2)),
                                          kGlobalSpace);
        light->Update(true);
        const Vector3 z = light->GetTransform().ComputeGlobalZAxis().GetNormalized();
        // The light shines along its negative Z axis, so the sweep is that direction made 10000
        // units long: an unrotated light gives (0, 0, -10000).
        const Vector3 sweep(-z.x * 10000.0f, -z.y * 10000.0f, -z.z * 10000.0f);
        // Built by asking the full test about each object in turn, so it also fixes the order that
        // the list must have.
        std::vector<Object*> expected;
        for (Object* o : objects)
            if (shadows->IsShadowInsideFrustum(o, sweep)) expected.push_back(o);

        // The previous turn left a filtered list, so it is filled again with all objects.
        shadows->GetCasters().RemoveAll(false);
        for (Object* o : objects) shadows->GetCasters().Add(o);
        EXPECT_EQ(shadows->BuildShadowCasterList(), !expected.empty()) << t.name;
        std::vector<Object*> kept(shadows->GetCasters().begin(), shadows->GetCasters().end());
        EXPECT_EQ(kept, expected) << t.name;
        // Together with the next check this keeps the comparison meaningful: for every turn some
        // objects must stay and some must go.
        EXPECT_GT(expected.size(), 0u) << t.name;
        EXPECT_LT(expected.size(), objects.size()) << t.name;
    }
    // A list with gaps keeps its order and drops the gaps; no camera keeps nothing.
    shadows->GetCasters().RemoveAll(false);
    shadows->GetCasters().Add(nullptr);
    shadows->GetCasters().Add(objects[0]);
    shadows->GetCasters().Add(nullptr);
    EXPECT_TRUE(shadows->BuildShadowCasterList());
    ASSERT_EQ(shadows->GetCasters().GetCount(), 1u);
    EXPECT_EQ(shadows->GetCasters()[0], objects[0]);
    shadows->SetCamera(nullptr);
    EXPECT_FALSE(shadows->BuildShadowCasterList());
    EXPECT_EQ(shadows->GetCasters().GetCount(), 0u);
    // The camera was taken away only for the check above; the manager gets it back before
    // teardown.
    shadows->SetCamera(camera);
}

TEST_F(RendererShadowsTest, CasterMaterialAndSubsets) {
    Populate();
    shadows->SetupBestShadowingMethod();
    HandMatrices(1);
    // The manager's single caster material. Each draw fills it from the subset's own material, so
    // it can be inspected after the call.
    GFXMaterial* dress = shadows->GetCasterMaterial();
    struct Case {
        const char* name;
        uint8_t format;  // 0: no base map
        uint8_t opacity;
        bool drawn;
        uint8_t effectType;
        bool baseMap;
    };
    // Only a base map whose format has alpha is handed on, with effect type 1, because it can cut
    // holes in the shadow. An RGB map makes no difference to the outline and is left out. Opacity
    // 0 means no draw at all.
    const Case cases[] = {
        {"opaque", 0, 255, true, 0, false},
        {"rgba base map", GFXTexture::kFormatRGBA, 255, true, 1, true},
        {"rgb base map", GFXTexture::kFormatRGB, 255, true, 0, false},
        {"invisible", 0, 0, false, 0, false},
    };
    for (const Case& c : cases) {
        GFXMaterial* m = NewMaterial();
        m->iOpacity = c.opacity;
        m->iOpacityThreshold = 128;
        if (c.format) m->SetBaseMap(NewTexture(c.format));
        EXPECT_TRUE(Instance(caster)->SetMaterial(0, m));
        recorder.calls.clear();
        shadows->DrawShadowCaster(0, 0, caster);
        EXPECT_EQ(recorder.Count(GFXDrawCall::kDraw), c.drawn ? 1u : 0u) << c.name;
        // Nothing was drawn, so there are no caster fields or draw call to check for this case.
        if (!c.drawn) continue;
        EXPECT_EQ(dress->GetTextureEffectType(), c.effectType) << c.name;
        EXPECT_EQ(dress->GetBaseMap() != nullptr, c.baseMap) << c.name;
        // The threshold goes through a 0..1 float and back. The same arithmetic is repeated here
        // so that any truncation is the same on both sides.
        EXPECT_EQ(dress->iOpacityThreshold, uint8_t(128 / 255.0f * 255.0f)) << c.name;
        EXPECT_EQ(recorder.calls[recorder.Find(GFXDrawCall::kDraw)].i0, uint32_t(GFXDevice::kDrawPassFull));
    }

    // An invisible subset does not receive either.
    GFXMaterial* clear = NewMaterial();
    clear->iOpacity = 0;
    EXPECT_TRUE(Instance(receiver)->SetMaterial(0, clear));
    // The caster becomes invisible too and stays so; the receiver alone decides the two results
    // that follow.
    EXPECT_TRUE(Instance(caster)->SetMaterial(0, clear));
    // False means that no subset at all was found to receive.
    EXPECT_FALSE(shadows->BuildShadowReceiversRenderInfos(0));
    EXPECT_TRUE(Instance(receiver)->SetMaterial(0, material));
    EXPECT_TRUE(shadows->BuildShadowReceiversRenderInfos(0));

    // Shadows kept in colour: a subset that casts and receives is no receiver.
    ShadowBuffer& b = shadows->GetShadowBuffer();
    // Kept so that the manager gets its own map back at the end; dropping the pointer would lose
    // the map.
    GFXTexture* depth = b.depthTextures[0];
    b.depthTextures[0] = nullptr;
    // This texture is owned by the fixture's list, so the slot has to be cleared again before the
    // manager or the fixture releases it.
    b.colorTextures[0] = NewTexture(GFXTexture::kFormatRGBA);
    EXPECT_FALSE(shadows->BuildShadowReceiversRenderInfos(0));
    GFXMaterial* receiveOnly = NewMaterial();
    // Without the caster flag the same object counts as a receiver again, so the refusal above
    // came from casting and not from the missing depth map.
    receiveOnly->SetDynLightingShadowCaster(false);
    EXPECT_TRUE(Instance(receiver)->SetMaterial(0, receiveOnly));
    EXPECT_TRUE(shadows->BuildShadowReceiversRenderInfos(0));
    b.colorTextures[0] = nullptr;
    b.depthTextures[0] = depth;
}

// The caster material is set on the device once per pass; each draw must
// still see the fields each subset's source material gave it, whatever the
// caster before it left, and a material set on the device between casters
// gives way to the caster material again. A draw observer sees them already at
// the draw's report; without one, the device holds them after the draw.
TEST_F(RendererShadowsTest, EachCasterDrawsWithItsOwnCasterMaterialFields) {
    Populate();
    shadows->SetupBestShadowingMethod();
    HandMatrices(1);
    GFXMaterial* dress = shadows->GetCasterMaterial();
    GFXTexture* alpha = NewTexture(GFXTexture::kFormatRGBA);
    // The device's material snapshot as each draw reports.
    struct AtDraw : GFXDrawObserver {
        void OnDeviceCall(GFXDevice& d, const GFXDrawCall& call) override {
            if (call.kind == GFXDrawCall::kDraw) states.push_back(d.GetMaterialState());
        }
        std::vector<GFXDevice::MaterialState> states;
    } atDraw;
    struct Step {
        const char* name;
        bool alphaMap, doubleSided;
        uint8_t threshold;
        bool otherMaterialSetFirst;
    };
    // Neighbouring steps mostly differ in one or more fields, so a value left over from the step
    // before would be noticed. One step repeats its fields to cover the case where nothing needs
    // to change, and the last two begin with another material on the device.
    const Step steps[] = {
        {"opaque", false, false, 0, false},
        {"alpha map", true, false, 128, false},
        {"opaque again", false, false, 0, false},
        {"double-sided", false, true, 40, false},
        {"double-sided, same fields again", false, true, 40, false},
        {"single-sided", false, false, 40, false},
        {"alpha map after another material", true, true, 200, true},
        {"opaque after another material", false, false, 0, true},
    };
    GFXMaterial* other = NewMaterial();
    for (const bool watched : {true, false}) {
        // The observer replaces the fixture's recorder; in the second round there is none, so the
        // draw has to leave the right fields without a report.
        device->SetDrawObserver(watched ? static_cast<GFXDrawObserver*>(&atDraw) : nullptr);
        for (const Step& s : steps) {
            const std::string name = std::string(s.name) + (watched ? ", at the report" : ", after the draw");
            GFXMaterial* m = NewMaterial();
            m->iOpacityThreshold = s.threshold;
            m->SetDoubleSided(s.doubleSided);
            if (s.alphaMap) m->SetBaseMap(alpha);
            ASSERT_TRUE(Instance(caster)->SetMaterial(0, m));
            // Pushes the caster material off the device, so the next caster draw has to set it
            // again and not only refresh its fields.
            if (s.otherMaterialSetFirst) device->SetMaterial(other);
            // Leaves at most this step's draws in the list, so that index 0 below is the current
            // one.
            atDraw.states.clear();
            shadows->DrawShadowCaster(0, 0, caster);
            if (watched) ASSERT_EQ(atDraw.states.size(), 1u) << name;
            EXPECT_EQ(device->GetMaterial(), dress) << name;
            const GFXDevice::MaterialState& state = watched ? atDraw.states[0] : device->GetMaterialState();
            EXPECT_EQ(state.map[0], s.alphaMap ? static_cast<Resource*>(alpha) : nullptr) << name;
            EXPECT_EQ(state.effectType, s.alphaMap ? 1 : 0) << name;
            EXPECT_EQ((state.flags & GFXMaterial::kFlagDoubleSided) != 0, s.doubleSided) << name;
            EXPECT_EQ(state.opacityThreshold, uint8_t(s.threshold / 255.0f * 255.0f)) << name;
        }
    }
    // The observer is a local object, so the recorder must be back in place before the test
    // returns.
    device->SetDrawObserver(&recorder);
}

TEST_F(RendererShadowsTest, LevelOfDetailAndAttenuation) {
    GFXMeshSubset* subset = cube->GetSubsetAt(0);
    GFXIndexBuffer* lods[2] = {};
    for (GFXIndexBuffer*& ib : lods) ASSERT_TRUE(GFXIndexBuffer::Create(2, 0, 3, &ib));
    ASSERT_TRUE(subset->AddLOD(lods[0], 0.5f));
    ASSERT_TRUE(subset->AddLOD(lods[1], 0.2f));
    // A level takes over only below its threshold: 0.5 still uses the full indices, 0.4 the first
    // level, 0.2 still the first and 0.1 the second.
    const struct {
        float lod;
        GFXIndexBuffer* expected;
    } cases[] = {{0.6f, subset->GetIB()}, {0.5f, subset->GetIB()}, {0.4f, lods[0]}, {0.2f, lods[0]}, {0.1f, lods[1]}};
    for (const auto& c : cases) EXPECT_EQ(RendererShadows::SelectIndexBuffer(subset, c.lod), c.expected) << c.lod;
    // The levels are taken off the shared cube before the test gives up its own references to the
    // buffers.
    subset->RemoveAllLOD();
    for (GFXIndexBuffer* ib : lods) ib->Release();

    camera = AddCamera(true);
    shadows->SetCamera(camera);
    // With a factor of 1 the apparent size is simply the box's diagonal divided by the distance to
    // the camera.
    camera->GetCameraAttributes()->fScreenSizeFactor = 1.0f;
    Object* o = Shape(Vector3(0, 0, -10), material);
    const Box& box = o->GetBoundingBox();
    const float diagonal = (box.vMax - box.vMin).GetLength();
    // The values fit a linear rise from 0 at size 0.05 to 1 at size 0.2: (0.125 - 0.05) / 0.15 =
    // 0.5. Both ends are clamped.
    const struct {
        float size;
        float strength;
    } sizes[] = {{0.04f, 0.0f}, {0.05f, 0.0f}, {0.125f, 0.5f}, {0.21f, 1.0f}, {2.0f, 1.0f}};
    for (const auto& s : sizes) {
        // Solves the size for the distance: a size of 0.125 puts the object 8 diagonals in front
        // of the camera.
        o->GetTransform().SetTranslation(Vector3(0, 0, -diagonal / s.size), kGlobalSpace);
        o->Update(true);
        EXPECT_NEAR(shadows->ComputeShadowAttenuation(o), s.strength, 1e-4f) << s.size;
    }
}

// The caster pass draws a subset with levels of detail at the level of the
// caster's apparent size from the camera, nearer ones with the full indices.
TEST_F(RendererShadowsTest, CasterDrawsTheLevelOfItsApparentSize) {
    Populate();
    shadows->SetupBestShadowingMethod();
    HandMatrices(1);
    // Makes the apparent size diagonal / distance, so the positions below can be worked out from
    // the wanted size.
    camera->GetCameraAttributes()->fScreenSizeFactor = 1.0f;
    GFXMeshSubset* subset = cube->GetSubsetAt(0);
    GFXIndexBuffer* lods[2] = {};
    for (GFXIndexBuffer*& ib : lods) ASSERT_TRUE(GFXIndexBuffer::Create(2, 0, 3, &ib));
    ASSERT_TRUE(subset->AddLOD(lods[0], 0.5f));
    ASSERT_TRUE(subset->AddLOD(lods[1], 0.2f));
    const Box& box = caster->GetBoundingBox();
    const float diagonal = (box.vMax - box.vMin).GetLength();
    // Sizes shrink through both levels and then return to 0.6, which shows that a coarse level
    // does not stick once the caster is near again.
    const struct {
        float size;
        GFXIndexBuffer* expected;
    } cases[] = {{0.6f, subset->GetIB()}, {0.3f, lods[0]}, {0.1f, lods[1]}, {0.6f, subset->GetIB()}};
    for (const auto& c : cases) {
        caster->GetTransform().SetTranslation(Vector3(0, 0, -diagonal / c.size), kGlobalSpace);
        caster->Update(true);
        recorder.calls.clear();
        shadows->DrawShadowCaster(0, 0, caster);
        ASSERT_EQ(recorder.Count(GFXDrawCall::kDraw), 1u) << c.size;
        // The index buffer is still set on the device after the draw, so it tells which level was
        // used.
        EXPECT_EQ(device->GetIndexSource(), c.expected) << c.size;
    }
    subset->RemoveAllLOD();
    for (GFXIndexBuffer* ib : lods) ib->Release();
}

TEST_F(RendererShadowsTest, CasterPass) {
    Populate();
    shadows->SetupBestShadowingMethod();
    HandMatrices(1);
    // Unusual matrices and an off-centre viewport: the pass replaces all of them while it draws,
    // and the checks at the end of the loop compare against these values.
    Matrix44 view, projection;
    view.CreateTransfo(Vector3(1, 2, 3), Quaternion(0, 0, 0, 1));
    projection.CreateOrtho(Vector2(-1, -1), Vector2(1, 1), 1, 10);
    device->SetViewMatrix(&view);
    device->SetProjMatrix(&projection);
    target->SetViewport(0.1f, 0.2f, 0.5f, 0.6f);
    ShadowBuffer& b = shadows->GetShadowBuffer();

    // First the pass draws straight into the map, then, without frame buffer objects, into the
    // normal target with a copy to the map afterwards.
    for (bool rtt : {true, false}) {
        DeviceCaps caps;
        caps.fbo = rtt;
        // No new setup follows, so both rounds use the same maps and only the way of drawing into
        // them changes.
        Configure(caps);
        recorder.calls.clear();
        EXPECT_TRUE(shadows->DrawShadowCasters(0, 0));
        const int draw = recorder.Find(GFXDrawCall::kDraw);
        ASSERT_GE(draw, 0) << rtt;
        const Recorded& d = recorder.calls[draw];
        EXPECT_EQ(d.viewport[0], 0.0f);
        if (rtt) {
            EXPECT_TRUE(shadows->IsRenderingToTexture());
            // The viewport is given as fractions of the target, so 1 means the whole map.
            EXPECT_EQ(d.viewport[2], 1.0f);
            EXPECT_EQ(d.viewport[3], 1.0f);
            EXPECT_EQ(recorder.Count(GFXDrawCall::kCopyToTexture), 0u);
        } else {
            EXPECT_FALSE(shadows->IsRenderingToTexture());
            // The map's 512 texels as a share of the 1024 x 768 target: 0.5 across and about 0.667
            // down.
            EXPECT_FLOAT_EQ(d.viewport[2], 512.0f / 1024.0f);
            EXPECT_FLOAT_EQ(d.viewport[3], 512.0f / 768.0f);
            // The search starts at the draw, because a copy made any earlier would not contain the
            // casters.
            const int copy = recorder.Find(GFXDrawCall::kCopyToTexture, draw);
            ASSERT_GT(copy, draw);
            EXPECT_EQ(recorder.calls[copy].p0, b.depthTextures[0]);
            // The clear has to follow the copy: it wipes the casters off the target, where the
            // frame itself is still to be drawn.
            const int clear = recorder.Find(GFXDrawCall::kClear, copy);
            ASSERT_GT(clear, copy);
            EXPECT_EQ(recorder.calls[clear].i0, 7u);
        }
        Matrix44 v, p;
        device->GetViewMatrix(&v);
        device->GetProjMatrix(&p);
        // Either path must hand back the view, projection and viewport it found, or the rest of
        // the frame would be drawn from the light.
        EXPECT_EQ(v, view);
        EXPECT_EQ(p, projection);
        EXPECT_FLOAT_EQ(target->GetViewportX(), 0.1f);
        EXPECT_FLOAT_EQ(target->GetViewportHeight(), 0.6f);
    }
}

TEST_F(RendererShadowsTest, ReceiverPasses) {
    Populate();
    Object* second = Shape(Vector3(2, 0, -10), material);
    shadows->GetReceivers().Add(second);
    shadows->SetupBestShadowingMethod();
    ASSERT_TRUE(shadows->AreCascadesInUse());
    // Two slots are marked as drawn, so the receiver pass works with two cascades.
    HandMatrices(2);
    shadows->DrawShadowReceivers(0);  // first pass: soft textures missing, soft off
    shadows->SetupBestShadowingMethod();  // soft back on, textures at 64 x 64
    ASSERT_TRUE(shadows->AreSoftShadowsInUse());

    // Soft: each subset depth only, shadowed, then soft, with the blur between.
    recorder.calls.clear();
    EXPECT_TRUE(shadows->DrawShadowReceivers(0));
    // Two receivers with one subset each give two depth-only draws, two shadowed draws and two
    // soft draws.
    EXPECT_EQ(CountDraws(GFXDrawCall::kDrawShadow, 1), 2u);
    EXPECT_EQ(CountDraws(GFXDrawCall::kDrawShadow, 0), 2u);
    EXPECT_EQ(recorder.Count(GFXDrawCall::kDrawSoftShadow), 2u);
    // Each search for a blur pass starts behind the previous find, while the soft pass is looked
    // up from the beginning. Its first occurrence must therefore come after the second blur. A
    // call that is not found gives a negative index and fails the chain.
    const int end = recorder.Find(GFXDrawCall::kDrawShadowEnd);
    const int blur = recorder.Find(GFXDrawCall::kDrawSfxPass, end);
    const int blur2 = recorder.Find(GFXDrawCall::kDrawSfxPass, blur + 1);
    const int soft = recorder.Find(GFXDrawCall::kDrawSoftShadowBegin);
    EXPECT_TRUE(end >= 0 && blur > end && blur2 > blur && soft > blur2) << end << " " << blur << " " << soft;
    // The pass must leave no shadow map bound on the device in any slot, or later draws could
    // still read it.
    for (uint8_t s = 0; s < 4; ++s) {
        GFXTexture* t = nullptr;
        device->GetShadowDepthTexture(s, t);
        EXPECT_EQ(t, nullptr);
        device->GetShadowColorTexture(s, t);
        EXPECT_EQ(t, nullptr);
    }

    // Hard.
    shadows->EnableSoftShadows(false);
    shadows->SetupBestShadowingMethod();
    recorder.calls.clear();
    shadows->DrawShadowReceivers(0);
    EXPECT_EQ(CountDraws(GFXDrawCall::kDrawShadow, 0), 2u);
    // The depth-only draws belong to the soft path; with hard shadows each subset is drawn once.
    EXPECT_EQ(CountDraws(GFXDrawCall::kDrawShadow, 1), 0u);
    EXPECT_EQ(recorder.Count(GFXDrawCall::kDrawSoftShadow), 0u);

    // A receiver pass that cannot start (no map) still runs the blur and the soft pass.
    GFXMaterial* receiveOnly = NewMaterial();
    // A subset that also casts can be refused as a receiver when there is no depth map, so both
    // objects get a material that only receives.
    receiveOnly->SetDynLightingShadowCaster(false);
    for (Object* o : {receiver, second}) EXPECT_TRUE(Instance(o)->SetMaterial(0, receiveOnly));
    shadows->EnableSoftShadows(true);
    shadows->SetupBestShadowingMethod();
    shadows->DrawShadowReceivers(0);  // grows the soft textures
    ShadowBuffer& b = shadows->GetShadowBuffer();
    // The maps are only set aside; the manager owns them and gets them back at the end of the
    // test.
    GFXTexture* maps[2] = {b.depthTextures[0], b.depthTextures[1]};
    b.depthTextures[0] = b.depthTextures[1] = nullptr;
    recorder.calls.clear();
    shadows->DrawShadowReceivers(0);
    EXPECT_EQ(recorder.Count(GFXDrawCall::kDrawShadow), 0u);
    EXPECT_EQ(recorder.Count(GFXDrawCall::kDrawSfxPass), 2u);
    EXPECT_EQ(recorder.Count(GFXDrawCall::kDrawSoftShadow), 2u);
    b.depthTextures[0] = maps[0], b.depthTextures[1] = maps[1];
}

}  // namespace
}  // namespace RendererTesting
}  // namespace EngineCore
}  // namespace Tarvex

namespace Tarvex {
namespace EngineCore {
namespace RendererTesting {
namespace {

// Rotation about X from an angle in degrees. Dividing by 360 instead of 180 gives the half angle
// that a quaternion needs: 90 degrees become 0.785 radians. Negative angles tilt -Z downwards.
Quaternion AboutX(float degrees) {
    const float half = degrees * 3.14159265f / 360.0f;
    return Quaternion(std::sin(half), 0, 0, std::cos(half));
}

TEST_F(RendererShadowsTest, MethodsSkipLightsThatAreNotDirectional) {
    Populate();
    Object* point = Light(ObjectLightAttributes::kTypePoint);
    // Put in front of the directional light, because only the first light of the list is kept.
    shadows->GetShadowLights().InsertAt(0, point);
    for (bool cascades : {true, false}) {
        DeviceCaps caps;
        // Four texture units lead to cascades, three to the trapezoid method.
        caps.units = cascades ? 4 : 3;
        Configure(caps);
        shadows->SetMapSize(256);
        shadows->SetupBestShadowingMethod();
        ASSERT_EQ(shadows->AreCascadesInUse(), cascades);
        // A copy, not a reference, so a matrix written during the frame would differ from it.
        const Matrix44 before = shadows->GetShadowBuffer().viewMatrices[0];
        recorder.calls.clear();
        // A light that cannot be used is not a failure: both calls return true and simply draw
        // nothing.
        EXPECT_TRUE(shadows->PrepareShadowMaps(camera));
        EXPECT_EQ(recorder.Count(GFXDrawCall::kDraw), 0u) << cascades;
        EXPECT_TRUE(shadows->Draw(camera));
        EXPECT_EQ(recorder.Count(GFXDrawCall::kDrawShadow), 0u) << cascades;
        EXPECT_EQ(shadows->GetShadowBuffer().viewMatrices[0], before);
        EXPECT_EQ(shadows->GetShadowBuffer().drawnCascadeCount, 0);
        // Preparation filters the lists in place, so the second round gets the point light and the
        // caster afresh.
        shadows->GetShadowLights().RemoveAll(false);
        shadows->GetShadowLights().Add(point);
        shadows->GetCasters().RemoveAll(false);
        shadows->GetCasters().Add(caster);
    }
}

TEST_F(RendererShadowsTest, BothMethodsDrawAFrame) {
    for (bool cascades : {true, false}) {
        DeviceCaps caps;
        caps.units = cascades ? 4 : 3;
        Configure(caps);
        shadows->EnableSoftShadows(false);
        shadows->SetMapSize(256);
        // Populate only adds to the lists, so the objects of the first round have to be taken out
        // before it runs again.
        shadows->GetCasters().RemoveAll(false);
        shadows->GetReceivers().RemoveAll(false);
        shadows->GetShadowLights().RemoveAll(false);
        Populate();
        camera->GetTransform().SetTranslation(Vector3(0, 3, 5), kGlobalSpace);
        camera->Update(true);
        // The camera has moved since Populate set it up, so the renderer must take it over again.
        ASSERT_TRUE(renderer->SetupCamera(camera, nullptr));
        Object* sun = shadows->GetShadowLights()[0];
        sun->GetTransform().SetRotation(AboutX(-80.0f), kGlobalSpace);  // steeply down
        sun->Update(true);
        shadows->SetupBestShadowingMethod();
        ASSERT_EQ(shadows->AreCascadesInUse(), cascades);
        recorder.calls.clear();
        EXPECT_TRUE(shadows->PrepareShadowMaps(camera)) << cascades;
        EXPECT_GE(recorder.Count(GFXDrawCall::kDraw), 1u) << cascades;
        // Each cascade must have been drawn, not just the first. The trapezoid method is left out,
        // as it does not use cascades.
        if (cascades) EXPECT_EQ(shadows->GetShadowBuffer().drawnCascadeCount, shadows->GetCascadeCount());
        // A division by zero while the light matrices are fitted would show up here as an infinity
        // or NaN.
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) EXPECT_TRUE(std::isfinite(shadows->GetShadowBuffer().shadowMatrices[0].m[r][c]));
        EXPECT_TRUE(shadows->Draw(camera));
        EXPECT_GE(recorder.Count(GFXDrawCall::kDrawShadow), 1u) << cascades;

        // Empty lists: true, nothing drawn.
        shadows->GetReceivers().RemoveAll(false);
        recorder.calls.clear();
        EXPECT_TRUE(shadows->Draw(camera));
        EXPECT_EQ(recorder.Count(GFXDrawCall::kDrawShadow), 0u);
    }
}

TEST_F(RendererShadowsTest, TrapezoidWarpByAngle) {
    Configure(DeviceCaps());
    Populate();
    // The matrices are computed directly, without PrepareShadowMaps, so the casters' box has to be
    // brought up to date by hand.
    shadows->ComputeShadowCastersBoundingBox();
    Object* sun = shadows->GetShadowLights()[0];
    // The camera looks along -Z, so the rotation is also the angle between view and light. At 10
    // and 25 degrees the warp stays off and at 40 it is on; the call succeeds in all three cases.
    const struct {
        float degrees;
        bool warp;
    } cases[] = {{25.0f, false}, {10.0f, false}, {40.0f, true}};
    for (const auto& c : cases) {
        sun->GetTransform().SetRotation(AboutX(c.degrees), kGlobalSpace);
        sun->Update(true);
        EXPECT_TRUE(shadows->ComputeTrapezoidMatrices(sun)) << c.degrees;
        EXPECT_EQ(shadows->IsTrapezoidWarpOn(), c.warp) << c.degrees;
    }
    // Neither rotated: both along -Z.
    sun->GetTransform().SetRotation(Quaternion(0, 0, 0, 1), kGlobalSpace);
    sun->Update(true);
    EXPECT_TRUE(shadows->ComputeTrapezoidMatrices(sun));
    EXPECT_FALSE(shadows->IsTrapezoidWarpOn());

    // The camera looking straight into the light: finite, unwarped, warned once.
    LogLines log;
    // A half turn about Y. The light now shines against the camera's view, a direction in which
    // the warp has no usable sideways axis.
    sun->GetTransform().SetRotation(Quaternion(0, 1, 0, 0), kGlobalSpace);  // looks along +Z
    sun->Update(true);
    // Several frames in a row, so that a warning repeated per frame would be counted more than
    // once below.
    for (int frame = 0; frame < 10; ++frame) {
        EXPECT_TRUE(shadows->ComputeTrapezoidMatrices(sun));
        EXPECT_FALSE(shadows->IsTrapezoidWarpOn());
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) EXPECT_TRUE(std::isfinite(shadows->GetShadowBuffer().projMatrices[0].m[r][c]));
    }
    EXPECT_EQ(log.Count("prout"), 1u);
}

}  // namespace
}  // namespace RendererTesting
}  // namespace EngineCore
}  // namespace Tarvex

// ---- Debug views through the editor's draw queue ----
namespace Tarvex {
namespace EngineCore {
namespace RendererTesting {
namespace {

// Records every queued shape instead of drawing it.
class RecordingEdition : public RendererEditionManager {
public:
    // For a line a and b are its two ends; for a box they are the minimum and maximum corners.
    struct Query {
        int kind;  // 0 line, 5 box
        Vector3 a, b;
        GFXColor color;
    };
    // The next three only satisfy the interface; nothing in these tests depends on them.
    void SetRenderer(Renderer*) override {}
    void DrawGrid(Scene*) override {}
    bool Draw(Scene*, Object*) override { return true; }
    void QueryDraw3DLine(const Vector3& a, const Vector3& b, const GFXColor& color) override {
        queries.push_back({0, a, b, color});
    }
    void QueryDraw3DAABox(const Vector3& min, const Vector3& max, const GFXColor& color) override {
        queries.push_back({5, min, max, color});
    }
    // Counts the recorded shapes of one kind, using the same numbers as Query::kind.
    size_t Count(int kind) const {
        size_t n = 0;
        for (const Query& q : queries) n += q.kind == kind;
        return n;
    }
    std::vector<Query> queries;
};

// Compares each axis with a tolerance of 1e-4, since the corners of a volume come out of matrix
// arithmetic with rounding errors.
bool Near(const Vector3& a, const Vector3& b) {
    return std::fabs(a.x - b.x) < 1e-4f && std::fabs(a.y - b.y) < 1e-4f && std::fabs(a.z - b.z) < 1e-4f;
}

// The renderer runs in editor mode with a recording edition manager.
class RendererShadowsDebugTest : public RendererShadowsTest {
protected:
    // The mode and the creator must be in place before the base SetUp, because that is where the
    // renderer is built and asks for its edition manager. The cast then confirms that it got the
    // recording one.
    void SetUp() override {
        eMode = Kernel::kModeEditor;
        previousCreator = RendererManagerCreators::Get().edition;
        RendererManagerCreators::Get().edition = []() -> RendererEditionManager* { return new RecordingEdition(); };
        RendererShadowsTest::SetUp();
        edition = dynamic_cast<RecordingEdition*>(renderer->GetEditionManager());
        ASSERT_NE(edition, nullptr);
    }
    // The creator is global, so it is put back for the tests that follow, after the renderer that
    // used it is gone.
    void TearDown() override {
        RendererShadowsTest::TearDown();
        RendererManagerCreators::Get().edition = previousCreator;
    }
    RendererManagerCreators::EditionCreator previousCreator = nullptr;
    RecordingEdition* edition = nullptr;
};

TEST_F(RendererShadowsDebugTest, QueuesTheCastersBoxAndTheLightVolume) {
    LogLines log;
    ShadowBuffer& b = shadows->GetShadowBuffer();
    // Slot 1: identity view, orthographic x -2..4, y -3..5, depth 1..9: the
    // whole volume, from -near to -far along the view's -Z.
    b.viewMatrices[1].SetIdentity();
    b.projMatrices[1].CreateOrtho(Vector2(-2, -3), Vector2(4, 5), 1, 9);
    // The same volume as corner coordinates. Depth runs along -Z, so the near plane at 1 becomes z
    // = -1 and the far plane at 9 becomes z = -9.
    const float xs[2] = {-2, 4}, ys[2] = {-3, 5}, zs[2] = {-1, -9};
    const Box casters(Vector3(-1, 0, -20), Vector3(3, 2, -4));
    shadows->SetCastersBox(casters);

    struct Case {
        const char* name;
        bool withEdition;  // false: the shadows use a renderer without one
        void (*call)(RendererShadows&);
        size_t boxes, lines;
    };
    // A light volume is drawn as the 12 edges of a box. Missing managers, indices outside the
    // buffer or its four slots, and a projection without an inverse must all queue nothing.
    const Case cases[] = {
        {"no edition manager, box", false, [](RendererShadows& s) { s.DebugDrawShadowCastersBoundingBox(); }, 0, 0},
        {"no edition manager, volume", false, [](RendererShadows& s) { s.DebugDrawLightFrustum(0, 1); }, 0, 0},
        {"casters box", true, [](RendererShadows& s) { s.DebugDrawShadowCastersBoundingBox(); }, 1, 0},
        {"light volume", true, [](RendererShadows& s) { s.DebugDrawLightFrustum(0, 1); }, 0, 12},
        {"buffer 1", true, [](RendererShadows& s) { s.DebugDrawLightFrustum(1, 0); }, 0, 0},
        {"slot 4", true, [](RendererShadows& s) { s.DebugDrawLightFrustum(0, 4); }, 0, 0},
        {"buffer and slot 255", true, [](RendererShadows& s) { s.DebugDrawLightFrustum(255, 255); }, 0, 0},
        {"singular projection", true,
         [](RendererShadows& s) {
             Matrix44& p = s.GetShadowBuffer().projMatrices[2];
             // An all-zero matrix has no inverse, so no corners can be computed from it. Slot 2 is
             // used to leave the volume in slot 1 intact.
             std::memset(p.Data(), 0, sizeof(float) * 16);
             s.DebugDrawLightFrustum(0, 2);
         },
         0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        edition->queries.clear();
        Renderer* plain = nullptr;
        if (!c.withEdition) {
            // With no creator registered, the new renderer comes up without an edition manager.
            RendererManagerCreators::Get().edition = nullptr;
            plain = new Renderer(device);
            ASSERT_EQ(plain->GetEditionManager(), nullptr);
            shadows->SetRenderer(plain);
        }
        c.call(*shadows);
        if (plain) {
            // The manager has to leave the plain renderer before that is deleted, or it would keep
            // a dangling pointer. The creator is then registered again.
            shadows->SetRenderer(renderer);
            delete plain;
            RendererManagerCreators::Get().edition = []() -> RendererEditionManager* { return new RecordingEdition(); };
        }
        EXPECT_EQ(edition->Count(5), c.boxes);
        EXPECT_EQ(edition->Count(0), c.lines);
        // The recorder belongs to the fixture's renderer, so in the cases without an edition this
        // also shows that nothing reached it by another way.
        EXPECT_EQ(edition->queries.size(), c.boxes + c.lines);

        if (c.boxes == 1) {
            const RecordingEdition::Query& q = edition->queries[0];
            EXPECT_TRUE(Near(q.a, casters.vMin));
            EXPECT_TRUE(Near(q.b, casters.vMax));
            EXPECT_EQ(q.color, GFXColor(255, 255, 255, 64));
        }
        if (c.lines == 12) {
            // Every end is a corner of the volume, every line one of its edges
            // (ends differing on one axis), no edge twice, each corner used 3 times.
            std::vector<int> uses(8, 0);
            std::vector<std::pair<int, int>> edges;
            // Numbers the corners by bits: bit 0 picks x, bit 1 y and bit 2 z. Corner 5 (binary
            // 101) is x = 4, y = -3, z = -9. The result is -1 if the point is no corner.
            auto cornerOf = [&](const Vector3& p) {
                for (int i = 0; i < 8; ++i)
                    if (Near(p, Vector3(xs[i & 1], ys[(i >> 1) & 1], zs[i >> 2]))) return i;
                return -1;
            };
            for (const RecordingEdition::Query& q : edition->queries) {
                EXPECT_EQ(q.color, GFXColor(255, 255, 255, 255));
                const int i = cornerOf(q.a), j = cornerOf(q.b);
                ASSERT_GE(i, 0) << q.a.x << " " << q.a.y << " " << q.a.z;
                ASSERT_GE(j, 0) << q.b.x << " " << q.b.y << " " << q.b.z;
                // Corners joined by an edge differ in one bit: 1 ^ 5 = 4 is an edge along z, while
                // 0 ^ 3 = 3 would be a diagonal across a face.
                const int diff = i ^ j;
                EXPECT_TRUE(diff == 1 || diff == 2 || diff == 4) << i << "-" << j;
                // The smaller index goes first, so an edge drawn in either direction gives the
                // same pair.
                edges.push_back({std::min(i, j), std::max(i, j)});
                ++uses[i], ++uses[j];
            }
            // 12 edges have 24 ends, shared by 8 corners: 3 each.
            for (int u : uses) EXPECT_EQ(u, 3);
            // std::unique finds only neighbouring duplicates, so the pairs are sorted first. An
            // unchanged end means that no edge came twice.
            std::sort(edges.begin(), edges.end());
            EXPECT_EQ(std::unique(edges.begin(), edges.end()), edges.end());
            // The first four edges close the near face, the next four the far face.
            for (int e = 0; e < 8; ++e) {
                const float z = e < 4 ? zs[0] : zs[1];
                EXPECT_NEAR(edition->queries[e].a.z, z, 1e-4f) << e;
                EXPECT_NEAR(edition->queries[e].b.z, z, 1e-4f) << e;
            }
        }
    }
    // The three bad index pairs warned once between them.
    size_t warnings = 0;
    // rfind with position 0 matches only at the start of a line. The log has been collecting since
    // the test began, so this covers all the cases together.
    for (const std::string& l : LogLines::Lines()) warnings += l.rfind("DebugDrawLightFrustum", 0) == 0;
    EXPECT_EQ(warnings, 1u);
}

}  // namespace
}  // namespace RendererTesting
}  // namespace EngineCore
}  // namespace Tarvex
