// The reflection manager over the device on the recording GL table: which
// reflectors it renders and in which order, the cameras and clip planes of
// its passes, the render-to-texture and copy paths with their viewports, the
// failure paths, and the fog each pass draws with.
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "EngineCore/HighLevel/Object/ObjectGroupAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectReflectorAttributes.h"
#include "EngineCore/HighLevel/Rendering/RendererReflectionMaps.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "tests/EngineCore/HighLevel/Rendering/RendererTestSupport.h"

namespace Tarvex {
namespace EngineCore {
namespace {

using RendererTesting::RendererFixture;
using TarvexTest::GLRecorder;

// Occlusion counts the test sets by hand.
class ScriptedOcclusion : public RendererOcclusionManager {
public:
    // The renderer makes the manager through a plain function pointer, so this static is how the
    // fixture gets hold of the instance that was made last.
    static ScriptedOcclusion* pLast;
    static RendererOcclusionManager* Create() { return pLast = new ScriptedOcclusion(); }
    void SetRenderer(Renderer*) override {}
    void SetEnabled(bool on) override { enabled = on; }
    bool IsEnabled() const override { return enabled; }
    // Collecting and submitting do nothing, so the counts change only when a test writes them and
    // stay put over several frames.
    void CollectResults() override {}
    void AddQuery(Object*) override {}
    void AddOccluder(Object*) override {}
    void SubmitQueries() override {}
    uint32_t GetOccludedCount(const Object* o) const override {
        auto it = counts.find(o);
        // An object without an entry counts as never occluded, so a test lists only the objects it
        // wants hidden.
        return it == counts.end() ? 0 : it->second;
    }
    bool enabled = true;
    std::map<const Object*, uint32_t> counts;
};
ScriptedOcclusion* ScriptedOcclusion::pLast = nullptr;

// What a pass slot sees of the renderer and the device while it draws.
struct PassSeen {
    // The values are copied during the pass, because the renderer's pass flags are reset once it
    // ends. RecordPass fills the fields by position, so both orders must stay the same.
    bool reflection, refraction, fogOverride, heightFog;
    float fogHeight, fogDensity, fogStart, fogEnd;
    uint32_t fogColor;
    Vector3 cameraAt;
};
// A pass slot is a plain function without a fixture to write to, so the records live in a static.
// It outlives each test, which is why SetUp and Frame clear it.
std::vector<PassSeen>& Seen() {
    static std::vector<PassSeen> seen;
    return seen;
}
bool RecordPass(Renderer& r, Object* camera, bool) {
    const GFXDeviceInputDatas& in = r.GetDevice()->GetInputs();
    const Matrix44& m = camera->GetTransform().GetGlobalMatrix();
    // The fog numbers are read from the device inputs and not from the reflector, so they show
    // what a draw in this pass would really use. Row 3 of the camera's global matrix is its
    // position.
    Seen().push_back({r.bReflectionPass, r.bRefractionPass, r.bFogOverride, r.bHeightFog, r.fFogHeight,
                      in.fogDensity, in.fogStart, in.fogEnd, in.fogColor.GetValue(),
                      Vector3(m.m[3][0], m.m[3][1], m.m[3][2])});
    return true;
}

Vector3 Rotated(const Quaternion& q, const Vector3& v) {
    Matrix44 m;
    m.CreateTransfo(Vector3(0, 0, 0), q);
    // Vectors are rows here, multiplied from the left, so rotating (1, 0, 0) returns row 0 of the
    // matrix, the rotated X axis.
    return Vector3(v.x * m.m[0][0] + v.y * m.m[1][0] + v.z * m.m[2][0],
                   v.x * m.m[0][1] + v.y * m.m[1][1] + v.z * m.m[2][1],
                   v.x * m.m[0][2] + v.y * m.m[1][2] + v.z * m.m[2][2]);
}

void ExpectNear(const Vector3& a, const Vector3& b, const char* what) {
    EXPECT_NEAR(a.x, b.x, 1e-4f) << what;
    EXPECT_NEAR(a.y, b.y, 1e-4f) << what;
    EXPECT_NEAR(a.z, b.z, 1e-4f) << what;
}

class RendererReflectionMapsTest : public RendererFixture {
protected:
    void SetUp() override {
        // The creator has to be in place before the base SetUp builds the renderer. Set later, the
        // renderer would already have another occlusion manager and pLast would not point to this
        // renderer's.
        RendererManagerCreators::Get().occlusion = &ScriptedOcclusion::Create;
        RendererFixture::SetUp();
        GFXDevice::Caps& c = device->GetCapsForUpdate();
        c.hardwareRendering = true;
        c.framebufferObjects = true;
        c.depthTextures = true;
        hardware.caps.framebufferObjects = true;  // render maps get depth textures
        reflections = dynamic_cast<RendererReflectionMaps*>(renderer->GetReflectionManager());
        ASSERT_NE(reflections, nullptr) << "the engine's reflection manager is installed";
        ASSERT_NE(reflections->GetCamera(), nullptr);
        occlusion = ScriptedOcclusion::pLast;
        // The recorder takes the place of a drawing slot, so each pass that gets as far as drawing
        // adds one entry to Seen.
        renderer->SetPassSlot(Renderer::kSlotTerrainBase, &RecordPass);
        Seen().clear();
        camera = AddCamera(true, Vector3(0, 5, 10));
    }
    void TearDown() override {
        for (GFXRenderMap* m : maps) m->Release();
        RendererFixture::TearDown();
        // The creators are global. Putting the defaults back keeps later tests from getting the
        // scripted occlusion.
        RendererManagerCreators::Get() = RendererManagerCreators();
    }
    GFXRenderMap* Map(uint16_t side) {
        GFXRenderMap* map = nullptr;
        EXPECT_TRUE(GFXRenderMap::Create(&map));
        map->SetDesiredWidth(side);
        map->SetDesiredHeight(side);
        // The reference from Create stays with the fixture until TearDown. Only the wanted size is
        // set here; the textures follow when a frame uses the map.
        maps.push_back(map);
        return map;
    }
    // A horizontal mirror facing up (the plane y = height), active, with the maps asked for.
    Object* Mirror(float height, bool reflection, bool refraction, const Vector3& at = Vector3(0, 0, 0)) {
        Object* o = scene->CreateObject(Object::kTypeReflector);
        // Visibility and the active state are both set because the list test shows that a
        // reflector lacking the active state is left out. The bits are added to those already
        // there.
        o->SetFlags(o->GetFlags() | Object::kFlagVisible);
        o->SetRuntimeState(o->GetRuntimeState() | Object::kStateActive);
        Quaternion up;
        // A quarter turn back about X takes the local +Z axis to world +Y, which makes the mirror
        // face up.
        up.SetAngles(-3.14159265f / 2.0f, 0.0f, 0.0f);
        o->GetTransform().SetRotation(up, kGlobalSpace);
        // The height comes from its own parameter; the y of `at` is ignored.
        o->GetTransform().SetTranslation(Vector3(at.x, height, at.z), kGlobalSpace);
        o->GetTransform().SetScale(Vector3(5, 5, 5));
        o->Update(true);
        if (reflection) o->GetReflectorAttributes()->SetReflectionRenderMap(Map(256));
        if (refraction) o->GetReflectorAttributes()->SetRefractionRenderMap(Map(256));
        return o;
    }
    void LookDownAt(const Vector3& point) {
        camera->GetTransform().Target(point, Vector3(0, 1, 0), 1.0f, kGlobalSpace);
        camera->Update(true);
    }
    // The frame up to the reflections: the scene current and the camera's frustum set.
    void Frame() {
        renderer->DrawFrame(scene, true);
        // DrawFrame leaves records of its own. Both logs are emptied between it and Update, so the
        // tests count only what the reflections did.
        recorder.calls.clear();
        Seen().clear();
        reflections->Update();
    }
    // This counts BeginScene calls, including those that fail; whether anything was drawn has to
    // be read from Seen.
    size_t Passes() const { return recorder.Count(GFXDrawCall::kBeginScene); }

    RendererReflectionMaps* reflections = nullptr;
    ScriptedOcclusion* occlusion = nullptr;
    Object* camera = nullptr;
    std::vector<GFXRenderMap*> maps;
};

TEST_F(RendererReflectionMapsTest, TheListLeavesOutWhatCannotBeSeen) {
    LookDownAt(Vector3(0, 0, 0));
    Object* shown = Mirror(0, true, false);
    Object* inactive = Mirror(0, true, false);
    inactive->SetRuntimeState(0);
    // The group gets neither the visible flag nor the active state that Mirror sets. The mirror
    // inside it has both, so only its parent can keep it out of the list.
    Object* hiddenParent = scene->CreateObject(Object::kTypeGroup);
    Object* underHidden = Mirror(0, true, false);
    hiddenParent->GetGroupAttributes()->AddSubObject(underHidden, true);
    Object* clipped = Mirror(0, true, false);
    clipped->SetFlags(clipped->GetFlags() | Object::kFlagDistanceClipping);
    clipped->fClippingOpacity = 0.0f;
    Object* behind = Mirror(0, true, false, Vector3(0, 0, 500));  // outside the frustum
    Object* occluded = Mirror(0, true, false);
    Object* nearlyOccluded = Mirror(0, true, false);
    // These two counts bracket the limit: 4 leaves the reflector out, 3 still keeps it in.
    occlusion->counts[occluded] = 4;
    occlusion->counts[nearlyOccluded] = 3;
    // The ocean is created after all the mirrors and must still come first, so the list does not
    // simply follow the order of creation.
    ASSERT_TRUE(scene->CreateOcean(16, 1.0f, 1.0f));
    Frame();
    const auto& list = reflections->GetReflectors();
    ASSERT_EQ(list.GetCount(), 3u);
    EXPECT_EQ(list[0], scene->GetOceanReflector()) << "the ocean's reflector comes first";
    EXPECT_EQ(list[1], shown);
    EXPECT_EQ(list[2], nearlyOccluded);
    (void)behind;
    // With occlusion off, the occluded one comes back.
    occlusion->enabled = false;
    Frame();
    // The three from before plus the occluded one. The inactive, hidden, clipped and out-of-view
    // mirrors stay out, as occlusion was not their reason.
    EXPECT_EQ(reflections->GetReflectors().GetCount(), 4u);
}

TEST_F(RendererReflectionMapsTest, NoPassFromOnOrBehindThePlane) {
    LookDownAt(Vector3(0, 0, 0));
    Mirror(0, true, true);
    Frame();
    // Two passes from above the plane show that the setup works; without this the zeros below
    // would prove nothing.
    EXPECT_EQ(Passes(), 2u) << "reflection and refraction";
    // At height 0 the camera lies exactly on the plane and at -3 it is behind it. Both must stop
    // the refraction as well as the reflection.
    for (float y : {0.0f, -3.0f}) {
        SCOPED_TRACE(y);
        camera->GetTransform().SetTranslation(Vector3(0, y, 10), kGlobalSpace);
        camera->Update(true);
        Frame();
        EXPECT_EQ(Passes(), 0u);
        EXPECT_EQ(recorder.Count(GFXDrawCall::kCopyToTexture), 0u) << "the maps keep their images";
    }
}

TEST_F(RendererReflectionMapsTest, PassesFollowTheirCameraAndFog) {
    // Level camera at (0, 5, 10) over the plane y = 0.
    Object* mirror = Mirror(0, true, true);
    ObjectReflectorAttributes& r = *mirror->GetReflectorAttributes();
    // Only the refraction's height fog is on, so a pass that read the other's setting would show.
    // The assignment replaces whatever flags were there.
    r.iFlags = ObjectReflectorAttributes::kFlagRefractionHeightFog;
    // Each pair of values differs, so mixing up the two passes fails a check below.
    r.fReflectionFogDensity = 0.25f, r.fRefractionFogDensity = 0.5f;
    r.oReflectionFogColor = GFXColor(0xFF0000FFu), r.oRefractionFogColor = GFXColor(0x00FF00FFu);
    r.fReflectionFogHeight = 3.0f, r.fRefractionFogHeight = 7.0f;
    r.fReflectionViewDistance = 200.0f, r.fRefractionViewDistance = 300.0f;
    LookDownAt(Vector3(0, 0, 0));
    Frame();
    ASSERT_EQ(Seen().size(), 2u);
    // The references point into the static vector, so no frame may run while they are in use.
    const PassSeen& a = Seen()[0];
    const PassSeen& b = Seen()[1];
    EXPECT_TRUE(a.reflection && !a.refraction && a.fogOverride && !a.heightFog);
    EXPECT_TRUE(!b.reflection && b.refraction && b.fogOverride && b.heightFog);
    EXPECT_EQ(a.fogHeight, 3.0f);
    EXPECT_EQ(b.fogHeight, 7.0f);
    EXPECT_EQ(a.fogDensity, 0.25f);
    EXPECT_EQ(b.fogDensity, 0.5f);
    EXPECT_EQ(a.fogColor, 0xFF0000FFu);
    EXPECT_EQ(b.fogColor, 0x00FF00FFu);
    // The view distance of each pass arrives as the distance at which its fog ends.
    EXPECT_EQ(a.fogEnd, 200.0f);
    EXPECT_EQ(b.fogEnd, 300.0f);
    ExpectNear(a.cameraAt, Vector3(0, -5, 10), "mirrored camera");
    ExpectNear(b.cameraAt, Vector3(0, 5, 10), "refraction camera");
    // These flags belong to the renderer and not to a pass. Left on, they would make the main view
    // draw as if it were a reflection.
    EXPECT_FALSE(renderer->bReflectionPass || renderer->bRefractionPass || renderer->bFogOverride);
}

TEST_F(RendererReflectionMapsTest, MirrorGeometry) {
    const Plane ground(0, 1, 0, 0);
    ExpectNear(RendererReflectionMaps::MirrorPoint(ground, Vector3(0, 5, 10)), Vector3(0, -5, 10), "position");
    // A camera pitched down by 30 degrees: the axes are reflected, Y negated,
    // and the result is a proper (right-handed) rotation.
    const float s = std::sin(-0.2617994f), c = std::cos(-0.2617994f);
    // A quaternion holds half the angle: 0.2617994 radians is 15 degrees, for a pitch of 30.
    const Quaternion pitch(s, 0, 0, c);
    const Vector3 x = Rotated(pitch, Vector3(1, 0, 0)), y = Rotated(pitch, Vector3(0, 1, 0)),
                  z = Rotated(pitch, Vector3(0, 0, 1));
    // Reflecting all three axes gives a left-handed set, which no rotation can express. Negating Y
    // makes it right-handed again: over the ground, (x, y, z) reflects to (x, -y, z) and is then
    // negated to (-x, y, -z).
    const Quaternion q = RendererReflectionMaps::MirrorRotation(ground, x, y, z);
    const Vector3 rx = Rotated(q, Vector3(1, 0, 0)), ry = Rotated(q, Vector3(0, 1, 0)), rz = Rotated(q, Vector3(0, 0, 1));
    ExpectNear(rx, Vector3(x.x, -x.y, x.z), "X reflected");
    ExpectNear(ry, Vector3(-y.x, y.y, -y.z), "Y reflected and negated");
    ExpectNear(rz, Vector3(z.x, -z.y, z.z), "Z reflected");
    // X cross Y must give Z. For a set that was merely mirrored it would give the opposite of Z.
    const Vector3 cross(rx.y * ry.z - rx.z * ry.y, rx.z * ry.x - rx.x * ry.z, rx.x * ry.y - rx.y * ry.x);
    ExpectNear(cross, rz, "right-handed");
    // A vector without length must come back as zero, not as the result of dividing by its length.
    ExpectNear(RendererReflectionMaps::MirrorDirection(ground, Vector3(0, 0, 0)), Vector3(0, 0, 0), "no length");

    // The plane is scaled to unit length and turned round: (0, 2, 0, -4) becomes (0, 1, 0, -2),
    // then (0, -1, 0, 2). A point at height 1 now gives -1 + 2 = 1, so the positive side lies
    // below the surface at height 2.
    const Plane q2 = RendererReflectionMaps::RefractionClipPlane(Plane(0, 2, 0, -4));
    EXPECT_EQ(q2, Plane(0, -1, 0, 2));
    struct AspectCase {
        float vw, vh, w, h, aspect;
    };
    // The aspect is viewport width times target width over viewport height times target height:
    // 0.5 * 800 / (1 * 800) = 0.5. A viewport without height gives 1 instead of a division by
    // zero.
    for (const AspectCase& a : {AspectCase{1, 1, 1024, 768, 1024.0f / 768.0f}, AspectCase{1, 0, 1024, 768, 1.0f},
                                AspectCase{0.5f, 1, 800, 800, 0.5f}})
        EXPECT_FLOAT_EQ(RendererReflectionMaps::FrameAspect(a.vw, a.vh, a.w, a.h), a.aspect);
    EXPECT_FLOAT_EQ(RendererReflectionMaps::CopyViewportFraction(256, 1024), 0.25f);
    // A map larger than the target is held at the whole target: 2048 / 1024 would be 2.
    EXPECT_FLOAT_EQ(RendererReflectionMaps::CopyViewportFraction(2048, 1024), 1.0f);
}

TEST_F(RendererReflectionMapsTest, RenderToTextureOrCopy) {
    LookDownAt(Vector3(0, 0, 0));
    Object* mirror = Mirror(0, true, false);
    GFXRenderMap* map = static_cast<GFXRenderMap*>(mirror->GetReflectorAttributes()->GetReflectionRenderMap());
    struct Case {
        const char* what;
        bool depthTextures;
        GLenum status;
        uint16_t side;  // a new size makes the map's textures again
        bool copied;
        float width, height;  // the viewport while drawing
    };
    // When copying, the pass draws into a corner of the 1024 x 768 target as large as the map, so
    // 256 gives 256 / 1024 = 0.25 across and 256 / 768 up. Rendering into the texture uses the
    // full viewport.
    const Case cases[] = {
        {"map without depth: copy", false, 0x8CD5, 256, true, 0.25f, 256.0f / 768.0f},
        {"frame buffer refused: copy", true, 0, 128, true, 0.125f, 128.0f / 768.0f},
        {"into the texture", true, 0x8CD5, 128, false, 1.0f, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        hardware.caps.framebufferObjects = c.depthTextures;
        GLRecorder::Script().framebufferStatus = c.status;
        // The step from 256 to 128 makes the textures again, now with depth. The third row keeps
        // 128, so there only the frame buffer status decides between copy and texture.
        map->SetDesiredWidth(c.side);
        map->SetDesiredHeight(c.side);
        Frame();
        // The second Frame also clears the logs, so the counts below belong to one update.
        if (c.depthTextures) Frame();  // the map has its depth texture from the first one
        ASSERT_NE(map->GetColorTexture(), nullptr);
        EXPECT_EQ(map->GetColorTexture()->GetWidth(), c.side);
        EXPECT_EQ(map->GetDepthTexture() != nullptr, c.depthTextures);
        const int begin = recorder.Find(GFXDrawCall::kBeginScene);
        ASSERT_GE(begin, 0);
        EXPECT_FLOAT_EQ(recorder.calls[begin].viewport[2], c.width);
        EXPECT_FLOAT_EQ(recorder.calls[begin].viewport[3], c.height);
        EXPECT_EQ(recorder.Count(GFXDrawCall::kCopyToTexture), c.copied ? 1u : 0u);
        EXPECT_EQ(target->GetViewportWidth(), 1.0f) << "viewport restored";
        EXPECT_EQ(target->GetViewportHeight(), 1.0f);
        EXPECT_EQ(device->GetRenderTargetColor(), nullptr) << "render to texture is off after the pass";
    }
}

TEST_F(RendererReflectionMapsTest, FailedBeginSceneDrawsNothing) {
    LookDownAt(Vector3(0, 0, 0));
    Mirror(0, true, true);
    GLRecorder::Script().framebufferStatus = 0x8CD5;
    Frame();
    Frame();  // textures made: render to texture from now on
    GFXDeviceContext::eDeviceDriver = GFXDevice::kDriverNone;  // every BeginScene fails
    Seen().clear();
    recorder.calls.clear();
    // Update is called directly because Frame would first send a whole DrawFrame through the
    // failing device.
    reflections->Update();
    // Both passes are tried, so a failed reflection does not hold back the refraction. BeginScene
    // is logged although it fails, while EndScene must not follow it.
    EXPECT_EQ(Passes(), 2u);
    EXPECT_TRUE(Seen().empty()) << "nothing drawn";
    EXPECT_EQ(recorder.Count(GFXDrawCall::kEndScene), 0u);
    EXPECT_EQ(device->GetRenderTargetColor(), nullptr) << "render to texture switched off again";
    EXPECT_EQ(target->GetViewportWidth(), 1.0f);
    EXPECT_EQ(target->GetViewportHeight(), 1.0f);
    // The driver is global and has to be put back for whatever runs next. The checks above do not
    // leave the test when they fail, so this line is still reached.
    GFXDeviceContext::eDeviceDriver = GFXDevice::kDriverOpenGL;
}

TEST_F(RendererReflectionMapsTest, NothingWithoutHardwareRenderingOrCamera) {
    LookDownAt(Vector3(0, 0, 0));
    Mirror(0, true, true);
    device->GetCapsForUpdate().hardwareRendering = false;
    Frame();
    EXPECT_EQ(Passes(), 0u) << "the software path draws no reflections";
    // With hardware rendering back on, the missing camera is the only thing that can stop the
    // second frame.
    device->GetCapsForUpdate().hardwareRendering = true;
    scene->SetActiveCamera(nullptr);
    Frame();
    EXPECT_EQ(Passes(), 0u);
}

}  // namespace
}  // namespace EngineCore
}  // namespace Tarvex
