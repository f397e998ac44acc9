// The projector block: setters, projection boxes, copies, map references and
// searches.
#include "EngineCore/HighLevel/Object/ObjectProjectorAttributes.h"

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "EngineCore/HighLevel/Model/ObjectModel.h"
#include "tests/EngineCore/HighLevel/Object/ObjectMapDoubles.h"
#include "tests/EngineCore/HighLevel/Object/ObjectTestSupport.h"

namespace Tarvex {
namespace EngineCore {
namespace ObjectTesting {
namespace {

using Bytes = std::vector<uint8_t>;
using namespace Doubles;
using Projector = ObjectProjectorAttributes;

// Drives the projector block of a real engine object through its setters, its saved section and
// the object's bounds update. SetUp gives every test a new projector object and a resource factory
// that can make maps by name, and TearDown releases the object. Section writes a stored block
// field by field, Load feeds such bytes to the block and Saved returns what the block writes, so
// tests can compare whole sections byte for byte. The projector pointer belongs to the object and
// is valid only while that object lives.
class ObjectProjectorTest : public ObjectFixture {
protected:
    // The base fixture must run first because the kernel supplies the resource factory. The map
    // classes are registered before any test looks a map up by name. A failed ASSERT leaves this
    // function early, so the later members can still be null.
    void SetUp() override {
        ObjectFixture::SetUp();
        resources = kernel().GetResourceFactory();
        ASSERT_NE(resources, nullptr);
        RegisterMapResources(*resources);
        object = New(Object::kTypeProjector);
        ASSERT_NE(object, nullptr);
        projector = object->GetProjectorAttributes();
        ASSERT_NE(projector, nullptr);
    }
    // The object is null when SetUp stopped early or when a test has already released it and
    // cleared the pointer. It is released before the base fixture shuts down what it lives in.
    void TearDown() override {
        if (object) object->Release();
        ObjectFixture::TearDown();
    }

    // Writes the fields in stored order: flags, near and far clip distance, aspect, field of view,
    // ortho size, colour, blend mode, map kind and map name. The clip distances 0.5 and 20 differ
    // from the defaults 0.1 and 50, so a test can tell whether the section was really read.
    static Bytes Section(uint8_t kind, const char* name) {
        File out;
        out.OpenForSaveInMemory(true);
        out.BeginWriteSection();
        out << uint32_t(0x10) << 0.5f << 20.0f << 1.0f << 0.5235988f << 2.0f << GFXColor(0x11223344u) << uint8_t(2)
            << kind << String(name);
        out.EndWriteSection();
        return Bytes(out.GetStream().GetData(), out.GetStream().GetData() + out.GetSize());
    }
    // A failed save is reported here, but the bytes written so far are still returned, so the
    // caller's comparison fails as well.
    static Bytes Saved(const Projector& p) {
        File out;
        out.OpenForSaveInMemory(true);
        EXPECT_TRUE(p.Save(out));
        return Bytes(out.GetStream().GetData(), out.GetStream().GetData() + out.GetSize());
    }
    // The version goes straight to the block's Load. 38 is the version that reads the section, and
    // VersionGateAndShortSections passes 37 to see it left alone.
    static bool Load(Projector& p, const Bytes& bytes, uint8_t version = 38) {
        File in;
        in.OpenForLoadFromMemory(bytes.data(), uint32_t(bytes.size()), true);
        return p.Load(in, version);
    }

    // Borrowed from the kernel and never released here.
    ResourceFactory* resources = nullptr;
    Object* object = nullptr;
    Projector* projector = nullptr;
};

TEST_F(ObjectProjectorTest, DefaultsAndGoldenSizeWord) {
    EXPECT_EQ(projector->GetColor().GetValue(), 0x7F7F7FFFu);
    EXPECT_EQ(projector->GetProjection(), Matrix44());
    Box box;
    EXPECT_FALSE(projector->ComputeBoundingBox(box));  // before the first projection update
    const Bytes bytes = Saved(*projector);
    // The 38 bytes are a 4-byte size word and 34 bytes of content: 4 for the flags, 20 for five
    // floats, 4 for the colour, 1 each for blend mode and kind, and 4 for the length of an empty
    // name.
    ASSERT_EQ(bytes.size(), 38u);
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 4), (Bytes{34, 0, 0, 0}));
}

TEST_F(ObjectProjectorTest, ProjectionBoxes) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The expected half extents follow from the far distance. In perspective the half height is 50
    // * tan(30 degrees) = 28.8675 and the aspect divides the width, so aspect 2 gives 14.4338. In
    // orthographic mode the half height is half the ortho size and the aspect multiplies the
    // width, so aspect 2 gives 2 by 1.
    const struct {
        const char* what;
        bool orthographic;
        float aspect, orthoSize, clipMax;
        bool result;
        float x, y;  // half extents at the far plane
    } cases[] = {
        {"defaults", false, 1.0f, 2.0f, 50.0f, true, 28.8675f, 28.8675f},
        {"orthographic", true, 1.0f, 2.0f, 50.0f, true, 1.0f, 1.0f},
        {"aspect 2, perspective", false, 2.0f, 2.0f, 50.0f, true, 14.4338f, 28.8675f},
        {"aspect 2, orthographic", true, 2.0f, 2.0f, 50.0f, true, 2.0f, 1.0f},
        {"ortho size 0", true, 1.0f, 0.0f, 50.0f, false, 0, 0},
        {"aspect 0, orthographic", true, 0.0f, 2.0f, 50.0f, false, 0, 0},
        {"equal clip distances", false, 1.0f, 2.0f, 0.1f, false, 0, 0},
        {"NaN aspect", false, nan, 2.0f, 50.0f, false, 0, 0},
    };
    // Each row sets all four values, so nothing carries over from the row before. The near
    // distance stays at its default 0.1, which is why a far distance of 0.1 leaves an empty range.
    for (const auto& k : cases) {
        projector->SetOrthographic(k.orthographic);
        projector->SetAspect(k.aspect);
        projector->SetOrthoSize(k.orthoSize);
        projector->SetClipMax(k.clipMax);
        // Starts with ordinary finite numbers, so an infinity or NaN found afterwards can only
        // come from the call.
        Box box(Vector3(1, 2, 3), Vector3(4, 5, 6));
        ASSERT_EQ(projector->ComputeBoundingBox(box), k.result) << k.what;
        // This runs before the rows without a box are skipped: even a refused projection must not
        // leave NaN or infinity in the caller's box.
        for (float v : {box.vMin.x, box.vMin.y, box.vMin.z, box.vMax.x, box.vMax.y, box.vMax.z})
            EXPECT_TRUE(std::isfinite(v)) << k.what;
        if (!k.result) continue;
        EXPECT_NEAR(box.vMin.x, -k.x, 1e-3f) << k.what;
        EXPECT_NEAR(box.vMax.x, k.x, 1e-3f) << k.what;
        EXPECT_NEAR(box.vMin.y, -k.y, 1e-3f) << k.what;
        EXPECT_NEAR(box.vMax.y, k.y, 1e-3f) << k.what;
        // The far plane comes out of a float projection matrix whose depth terms
        // cancel (clip range 500:1): a few 1e-5 of its distance.
        EXPECT_NEAR(box.vMin.z, -50.0f, 2e-3f) << k.what;
        // The box lies along negative z, so the near plane is the maximum and the far plane the
        // minimum.
        EXPECT_NEAR(box.vMax.z, -0.1f, 1e-3f) << k.what;
    }

    // With no box the object's bounds ignore the block; moving the object moves it.
    projector->SetOrthographic(true);
    // The last row left a NaN aspect behind. It has to be replaced, or the ortho size of 0 would
    // not be the only reason for having no box.
    projector->SetAspect(1.0f);
    projector->SetClipMax(50.0f);
    projector->SetOrthoSize(0.0f);
    object->Update(true);
    EXPECT_TRUE(std::isfinite(object->GetBoundingBox().vMin.x));
    projector->SetOrthoSize(2.0f);
    object->GetTransform().SetTranslation(Vector3(5.0f, 0.0f, 0.0f), kParentSpace);
    object->Update(true);
    // Ortho size 2 at aspect 1 gives a half width of 1, so after the move to x = 5 the bounds run
    // from 4 to 6.
    EXPECT_NEAR(object->GetBoundingBox().vMin.x, 4.0f, 1e-3f);
    EXPECT_NEAR(object->GetBoundingBox().vMax.x, 6.0f, 1e-3f);
}

TEST_F(ObjectProjectorTest, SettersClampAndMarkTheBounds) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        const char* what;
        // std::function is needed here because the NaN rows capture a local, and a capturing
        // lambda does not convert to a plain function pointer.
        std::function<void(Projector&)> set;
        std::function<float(const Projector&)> get;
        // The field of view is held between 0.001 and 2 pi, and the near distance is at least
        // 0.001; NaN ends at the lower limit for both. Far distance, aspect and ortho size are
        // stored as given, even when negative or zero, and it is ComputeBoundingBox that turns
        // down values it cannot use.
        float expected;
        // True for settings that change the projected volume. Colour and blend mode leave its
        // shape alone, so they must not cause a bounds update.
        bool marks;
    } cases[] = {
        {"fov 10", [](Projector& p) { p.SetPerspFov(10.0f); }, [](const Projector& p) { return p.GetPerspFov(); },
         6.2831855f, true},
        {"fov 0", [](Projector& p) { p.SetPerspFov(0.0f); }, [](const Projector& p) { return p.GetPerspFov(); },
         0.001f, true},
        {"fov NaN", [nan](Projector& p) { p.SetPerspFov(nan); },
         [](const Projector& p) { return p.GetPerspFov(); }, 0.001f, true},
        {"fov 1", [](Projector& p) { p.SetPerspFov(1.0f); }, [](const Projector& p) { return p.GetPerspFov(); },
         1.0f, true},
        {"clip min 0", [](Projector& p) { p.SetClipMin(0.0f); }, [](const Projector& p) { return p.GetClipMin(); },
         0.001f, true},
        {"clip min -5", [](Projector& p) { p.SetClipMin(-5.0f); },
         [](const Projector& p) { return p.GetClipMin(); }, 0.001f, true},
        {"clip min NaN", [nan](Projector& p) { p.SetClipMin(nan); },
         [](const Projector& p) { return p.GetClipMin(); }, 0.001f, true},
        {"clip max", [](Projector& p) { p.SetClipMax(-3.0f); }, [](const Projector& p) { return p.GetClipMax(); },
         -3.0f, true},
        {"aspect", [](Projector& p) { p.SetAspect(0.0f); }, [](const Projector& p) { return p.GetAspect(); }, 0.0f,
         true},
        {"ortho size", [](Projector& p) { p.SetOrthoSize(-1.0f); },
         [](const Projector& p) { return p.GetOrthoSize(); }, -1.0f, true},
        {"orthographic", [](Projector& p) { p.SetOrthographic(true); },
         [](const Projector& p) { return float(p.GetFlags()); }, 1.0f, true},
        {"colour", [](Projector& p) { p.SetColor(GFXColor(5u)); },
         [](const Projector& p) { return float(p.GetColor().GetValue()); }, 5.0f, false},
        {"blend mode", [](Projector& p) { p.SetBlendMode(2); },
         [](const Projector& p) { return float(p.GetBlendMode()); }, 2.0f, false},
    };
    for (const auto& k : cases) {
        object->Update(true);  // clears the bounds bit
        // Without a clear bit at this point the check after the setter could pass on a mark left
        // by the previous row.
        ASSERT_FALSE(object->GetRuntimeState() & Object::kStateBoundsOutOfDate);
        k.set(*projector);
        EXPECT_EQ(k.get(*projector), k.expected) << k.what;
        EXPECT_EQ((object->GetRuntimeState() & Object::kStateBoundsOutOfDate) != 0, k.marks) << k.what;
    }
}

TEST_F(ObjectProjectorTest, MapReferencesStayBalanced) {
    // Both lookups hand over a reference that belongs to the test and is returned at its end.
    TestGraphicsResource* texture = GetMap(*resources, Resource::kTypeTexture, "Logo");
    TestGraphicsResource* movie = GetMap(*resources, Resource::kTypeMovie, "Intro");
    ASSERT_TRUE(texture && movie);
    // Later counts are compared with these, so only the references taken by the projectors are
    // measured.
    const uint32_t textureStart = texture->GetRefCount(), movieStart = movie->GetRefCount();

    EXPECT_TRUE(projector->SetMapAsTexture(texture));
    EXPECT_TRUE(projector->SetMapAsTexture(texture));
    // Setting the same map twice still holds one reference; a second one would never be given
    // back.
    EXPECT_EQ(texture->GetRefCount(), textureStart + 1);
    // Another type than the kind's is refused and changes nothing.
    LogRecorder::Clear();
    // Kind 3 takes a render map only. The refusal has to come before the old map is let go, so the
    // texture is still set afterwards.
    EXPECT_FALSE(projector->SetMapAsRenderMap(movie));
    EXPECT_EQ(LogRecorder::Count("is not a map of kind 3"), 1);
    EXPECT_EQ(projector->GetMap(), texture);
    // Switching to a movie releases the texture.
    EXPECT_TRUE(projector->SetMapAsMovie(movie));
    EXPECT_EQ(projector->GetMapKind(), Projector::kMapMovie);
    EXPECT_EQ(texture->GetRefCount(), textureStart);
    EXPECT_EQ(movie->GetRefCount(), movieStart + 1);
    // A null map: no map, kind 0.
    EXPECT_TRUE(projector->SetMapAsPixelMap(nullptr));
    // The kind goes back to unknown although the pixel map setter was called, so a kind never
    // stands without its map after a setter call.
    EXPECT_EQ(projector->GetMapKind(), Projector::kMapUnknown);
    EXPECT_EQ(movie->GetRefCount(), movieStart);

    // Loading takes the lookup's reference; the stored name alone is looked up.
    kernel().PushPackName(String("Pack/"));
    // A pack name is active during the load, yet the lookup returns the movie made above as plain
    // "Intro". Map names are therefore not joined with the pack name.
    ASSERT_TRUE(Load(*projector, Section(Projector::kMapMovie, "Intro")));
    kernel().PopPackName();
    EXPECT_EQ(projector->GetMap(), movie);
    EXPECT_EQ(movie->GetRefCount(), movieStart + 1);
    Object* copy = New(Object::kTypeProjector);
    ASSERT_TRUE(copy->GetProjectorAttributes()->Copy(object));
    // The copy holds a reference of its own, so either projector can be released first.
    EXPECT_EQ(movie->GetRefCount(), movieStart + 2);
    copy->Release();
    object->Release();
    // Cleared so that TearDown does not release the object a second time.
    object = nullptr;
    EXPECT_EQ(movie->GetRefCount(), movieStart);
    EXPECT_EQ(texture->GetRefCount(), textureStart);
    texture->Release();
    movie->Release();
}

TEST_F(ObjectProjectorTest, KindsOnLoad) {
    const struct {
        const char* what;
        uint8_t kind;
        Resource::Type looked;  // the type of the map that comes back, or none
    } cases[] = {
        {"texture", 1, Resource::kTypeTexture},      {"texture clip", 2, Resource::kTypeTextureClip},
        {"render map", 3, Resource::kTypeRenderMap}, {"movie", 4, Resource::kTypeMovie},
        {"pixel map", 5, Resource::kTypePixelMap},   {"kind 7: no lookup", 7, Resource::kTypeNone},
        {"kind 0: no lookup", 0, Resource::kTypeNone},
    };
    // The same projector is loaded again for each row, so every load also has to replace the map
    // and kind of the previous one.
    for (const auto& k : cases) {
        const Bytes section = Section(k.kind, "Maps/A");
        ASSERT_TRUE(Load(*projector, section)) << k.what;
        EXPECT_EQ(projector->GetMapKind(), k.kind) << k.what;
        if (k.looked == Resource::kTypeNone) {
            EXPECT_EQ(projector->GetMap(), nullptr) << k.what;
            EXPECT_EQ(Saved(*projector), Section(k.kind, "")) << k.what;  // the kind stays, the name goes
        } else {
            ASSERT_NE(projector->GetMap(), nullptr) << k.what;
            EXPECT_EQ(projector->GetMap()->GetType(), k.looked) << k.what;
            EXPECT_EQ(Saved(*projector), section) << k.what;
        }
    }
    // Not found: the kind stays, no map, no message of the block's own.
    resources->SetCreateFunction(Resource::kTypeTexture, nullptr);
    LogRecorder::Clear();
    // Textures can no longer be created, and no earlier row used this name, so the lookup has
    // nothing to return. The load still succeeds, because a missing map is no format error.
    ASSERT_TRUE(Load(*projector, Section(1, "Missing")));
    EXPECT_EQ(projector->GetMapKind(), 1);
    EXPECT_EQ(projector->GetMap(), nullptr);
    EXPECT_EQ(LogRecorder::Count("Projector"), 0);
}

TEST_F(ObjectProjectorTest, VersionGateAndShortSections) {
    ASSERT_TRUE(Load(*projector, Section(1, "Logo"), 37));  // nothing read
    EXPECT_EQ(projector->GetProjection(), Matrix44());
    EXPECT_EQ(projector->GetClipMin(), 0.1f);
    Bytes cut = Section(0, "");
    // This is the low byte of the section's size word. The section now claims 20 bytes instead of
    // 34, too few for all fields, and the load succeeds while the far distance keeps its default
    // 50 instead of the stored 20.
    cut[0] = 20;
    EXPECT_TRUE(Load(*projector, cut));
    EXPECT_EQ(projector->GetClipMax(), 50.0f);
    // Now 200 bytes are announced but only 34 follow, which is an error and not merely a short
    // section.
    cut[0] = 200;
    EXPECT_FALSE(Load(*projector, cut));
    ASSERT_TRUE(Load(*projector, Section(0, "")));
    // The uncut section does bring 20, which shows that the 50 above came from the shortened size.
    // The load also recomputes the projection matrix.
    EXPECT_EQ(projector->GetClipMax(), 20.0f);
    EXPECT_NE(projector->GetProjection(), Matrix44());
}

TEST_F(ObjectProjectorTest, ReferenceSearches) {
    TestGraphicsResource* clip = GetMap(*resources, Resource::kTypeTextureClip, "Clip");
    TestGraphicsResource* frame1 = GetMap(*resources, Resource::kTypeTexture, "Frame1");
    TestGraphicsResource* frame2 = GetMap(*resources, Resource::kTypeTexture, "Frame2");
    // The search for textures has to go through the clip to find these two, since the projector
    // itself only refers to the clip.
    clip->textures = {frame1, frame2};
    projector->SetMapAsTextureClip(clip);
    const struct {
        const char* what;
        Resource::Type type;
        bool onlyModified;
        bool result;
        std::vector<Resource::Type> types;
    } cases[] = {
        {"textures: the clip's, not the clip", Resource::kTypeTexture, false, true,
         {Resource::kTypeTexture, Resource::kTypeTexture}},
        {"every type: the clip and its textures", Resource::kTypeAll, false, true,
         {Resource::kTypeTextureClip, Resource::kTypeTexture, Resource::kTypeTexture}},
        {"texture clips", Resource::kTypeTextureClip, false, true, {Resource::kTypeTextureClip}},
        {"render maps", Resource::kTypeRenderMap, false, false, {}},
        {"modified only, nothing modified", Resource::kTypeAll, true, false, {}},
    };
    for (const auto& k : cases) {
        // A new list for each row, because the count is compared with that row's results alone.
        Array<ResourceRef, kMemTagDefault> list;
        EXPECT_EQ(projector->SearchReferencedResources(k.type, list, k.onlyModified, false), k.result) << k.what;
        ASSERT_EQ(list.GetCount(), k.types.size()) << k.what;
        for (uint32_t i = 0; i < list.GetCount(); ++i) EXPECT_EQ(list[i].GetType(), k.types[i]) << k.what;
    }
    // The projector lets go of the clip before the test returns its three lookup references.
    projector->SetMapAsUnknown();
    for (Resource* r : std::vector<Resource*>{clip, frame1, frame2}) r->Release();
}

TEST_F(ObjectProjectorTest, ObjectsMadeFromAModelHaveItsProjection) {
    ObjectModel* model = models->CreateObjectModel(Object::kTypeProjector);
    ASSERT_NE(model, nullptr);
    // Changes to the model's default object are what a later CreateObject should pass on.
    Projector& p = *model->GetDefaultObject()->GetProjectorAttributes();
    p.SetOrthographic(true);
    p.SetAspect(2.0f);
    Object* made = factory->CreateObject(model, 0);
    ASSERT_NE(made, nullptr);
    Projector& m = *made->GetProjectorAttributes();
    EXPECT_TRUE(m.IsOrthographic());
    // Compared before the first Update, so the new object must receive the matrix at creation and
    // not wait for a later recalculation.
    EXPECT_EQ(m.GetProjection(), p.GetProjection());
    made->Update(true);
    // Ortho size 2 and aspect 2 give half extents of 2 by 1.
    EXPECT_NEAR(made->GetBoundingBox().vMin.x, -2.0f, 1e-3f);
    EXPECT_NEAR(made->GetBoundingBox().vMax.y, 1.0f, 1e-3f);
    EXPECT_EQ(Saved(m), Saved(p));
    made->Release();
    model->Release();
}

}  // namespace
}  // namespace ObjectTesting
}  // namespace EngineCore
}  // namespace Tarvex
