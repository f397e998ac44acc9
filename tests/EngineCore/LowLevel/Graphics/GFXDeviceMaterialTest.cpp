// The device's material: SetMaterial keeps a counted reference and fills the
// per-draw snapshot from the material's flags, modes, colours, maps (with
// their kinds), texture-mapping modifiers and parameters.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "EngineCore/LowLevel/Graphics/GFXDeviceContextTestSupport.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXTextureClip.h"

using namespace Tarvex::EngineCore;
using M = GFXDeviceMaterialState;

namespace {

// A pixel map or movie: a resource of its type with no texture of its own.
class MapDouble : public Resource {
public:
    // The type handed to Resource is all that separates a pixel map from a movie here, so one
    // class serves for both.
    explicit MapDouble(Type type) : Resource(type) {}
    bool Load() override { return true; }
    bool Reload() override { return true; }
    bool Save() override { return false; }

protected:
    // With a protected destructor an instance can live only on the heap and outside code cannot
    // delete it; TearDown gives it up through Release.
    ~MapDouble() override = default;
};

class GFXDeviceMaterialTest : public TarvexTest::GFXDeviceContextTest {
protected:
    void SetUp() override {
        TarvexTest::GFXDeviceContextTest::SetUp();
        device.SetInitialized(true);
        GFXTexture::CreateEmpty(&wall);
        GFXTexture::CreateEmpty(&bump);
        // The clip starts with wall as its only frame, so a map that reads the clip's first frame
        // gets wall until a case swaps it.
        GFXTextureClip::Create(&clip);
        clip->AddTexture(wall);
        pixelMap = new MapDouble(Resource::kTypePixelMap);
        movie = new MapDouble(Resource::kTypeMovie);
    }
    void TearDown() override {
        // A failed ASSERT leaves the test body early, perhaps with a material still set. Clearing
        // it here drops the device's reference before the maps are released and the base fixture
        // is torn down.
        device.SetMaterial(nullptr);
        // The list needs a single element type, so the texture and clip pointers are cast to
        // Resource*; pixelMap and movie already have it.
        for (Resource* r : {static_cast<Resource*>(clip), pixelMap, movie, static_cast<Resource*>(wall),
                            static_cast<Resource*>(bump)})
            r->Release();
        TarvexTest::GFXDeviceContextTest::TearDown();
    }

public:
    // Public because the case lambdas belong to a free function, not to the fixture, and reach
    // these resources through the reference they are given.
    GFXTexture* wall = nullptr;
    GFXTexture* bump = nullptr;
    GFXTextureClip* clip = nullptr;
    Resource* pixelMap = nullptr;
    Resource* movie = nullptr;
};

// Materials to take a snapshot of: each case sets one group of fields.
struct SnapshotCase {
    const char* name;
    // Returns void, which lets a case use ASSERT macros. A fatal failure in it ends only the
    // lambda, and the calling test goes on.
    std::function<void(GFXDeviceMaterialTest&, GFXMaterial&)> set;
};
// The table is built on the first call and shared by two tests. Each test has its own fixture
// object, so the cases take the fixture as an argument and must not capture one.
const std::vector<SnapshotCase>& SnapshotCases() {
    static const std::vector<SnapshotCase> cases = {
        {"defaults", [](GFXDeviceMaterialTest&, GFXMaterial&) {}},
        {"flags and modes",
         [](GFXDeviceMaterialTest&, GFXMaterial& m) {
             m.SetUseSharpDynLighting(true);
             // Depth write is switched off while the other flags are switched on: it is the one
             // flag the dummy material starts with, so setting it to true could go unnoticed.
             m.SetUseDepthWrite(false);
             m.SetUseAdditiveBlending(true);
             m.SetDoubleSided(true);
             m.SetPreLightingReceiver(true);
             m.SetPreLightingType(GFXMaterial::kPreLightingType2);
             m.SetUsePerPixelDynLighting(true);
             m.SetNormalMapUseBaseMapUVs(true);
             m.SetSpecularMapUseBaseMapUVs(true);
             m.SetUseFresnelInvOpacity(true);
             m.SetBaseMapAlphaMode(GFXMaterial::kAlphaMaskEffect);
             m.SetTextureAddressingMode(GFXMaterial::kAddressingMirroredRepeat);
             m.SetTextureFilteringMode(GFXMaterial::kFilteringNearestNoMip);
             m.SetTextureEffectType(6);
         }},
        {"colours and values",
         [](GFXDeviceMaterialTest&, GFXMaterial& m) {
             // The channels run from 1 to 20 without a repeat, so a colour copied from the wrong
             // field, or with its channels swapped, cannot compare equal.
             m.oEmissive = GFXColor(1, 2, 3, 4);
             m.oAmbient = GFXColor(5, 6, 7, 8);
             m.oDiffuse = GFXColor(9, 10, 11, 12);
             m.oSpecular = GFXColor(13, 14, 15, 16);
             m.oFresnel = GFXColor(17, 18, 19, 20);
             m.iSpecularPower = 7;
             m.iOpacity = 100;
             m.iOpacityThreshold = 33;
             // Gives -0.5, -0.25, 0, 0.25 and 0.5 for indices 0 to 4, so each parameter has its
             // own value and both signs occur.
             for (uint8_t i = 0; i < 5; ++i) m.SetTextureEffectParameter(i, 0.25f * float(i) - 0.5f);
         }},
        {"textures",
         [](GFXDeviceMaterialTest& t, GFXMaterial& m) {
             m.SetBaseMap(t.wall);
             m.SetEffectMapClip(t.clip);
             m.SetNormalMap(t.bump);
             m.SetSpecularMapClip(t.clip);
             // Checks the case itself: had the slot stayed empty, the snapshot comparison would
             // expect no map and could pass without testing a clip.
             EXPECT_EQ(m.GetSlotKind(GFXMaterial::kSlotEffect), GFXMaterial::kMapClip);
         }},
        {"pixel map and movie",
         [](GFXDeviceMaterialTest& t, GFXMaterial& m) {
             m.SetBasePixelMap(t.pixelMap);
             m.SetEffectMapMovie(t.movie);
             EXPECT_EQ(m.GetSlotKind(GFXMaterial::kSlotBase), GFXMaterial::kMapPixelMap);
             EXPECT_EQ(m.GetSlotKind(GFXMaterial::kSlotEffect), GFXMaterial::kMapMovie);
         }},
        {"modifiers",
         [](GFXDeviceMaterialTest& t, GFXMaterial& m) {
             m.SetBaseMap(t.wall);
             m.SetEffectMap(t.bump);
             ASSERT_TRUE(m.CreateBaseMapModifier());
             ASSERT_TRUE(m.CreateEffectMapModifier());
             GFXMaterial::TextureMappingModifier* b = m.GetBaseMapModifier();
             // The two modifiers get different flags and modes and write different waves, so a
             // snapshot that mixed up base and effect would not match.
             b->iAnimationFlags = 0x05;
             b->iGenerationMode = 2;
             b->oScaleU.fBase = 2.0f;
             b->oOffsetV.fBase = 0.5f;
             // This wave is the one the snapshot holds as rotation.
             b->oFifth.fBase = 0.125f;
             GFXMaterial::TextureMappingModifier* e = m.GetEffectMapModifier();
             e->iAnimationFlags = 0x0A;
             e->iGenerationMode = 5;
             e->oScaleV.fBase = 3.0f;
             e->oOffsetU.fBase = -1.0f;
         }},
    };
    return cases;
}

// Every field of the snapshot is the material's own.
void ExpectSnapshotOf(const M& s, const GFXMaterial* m) {
    EXPECT_TRUE(s.present);
    EXPECT_EQ(s.flags, m->GetFlags());
    EXPECT_EQ(s.BaseAlphaMode(), m->GetBaseMapAlphaMode());
    EXPECT_EQ(s.addressingMode, m->GetTextureAddressingMode());
    EXPECT_EQ(s.filteringMode, m->GetTextureFilteringMode());
    EXPECT_EQ(s.effectType, m->GetTextureEffectType());
    EXPECT_EQ(s.shininess, m->iSpecularPower);
    EXPECT_EQ(s.opacity, m->iOpacity);
    EXPECT_EQ(s.opacityThreshold, m->iOpacityThreshold);
    EXPECT_EQ(s.emissive.GetValue(), m->oEmissive.GetValue());
    EXPECT_EQ(s.ambient.GetValue(), m->oAmbient.GetValue());
    EXPECT_EQ(s.diffuse.GetValue(), m->oDiffuse.GetValue());
    EXPECT_EQ(s.specular.GetValue(), m->oSpecular.GetValue());
    EXPECT_EQ(s.fresnel.GetValue(), m->oFresnel.GetValue());
    for (uint8_t i = 0; i < 5; ++i) EXPECT_EQ(s.effectParameters[i], m->GetTextureEffectParameter(i));
    // Normal and specular maps are compared as the texture the material's getter returns, even
    // when a clip was set; only base and effect carry an object with a kind.
    EXPECT_EQ(s.normalMap, m->GetNormalMap());
    EXPECT_EQ(s.specularMap, m->GetSpecularMap());

    // Index 0 is the base map and 1 the effect map, in these arrays as in the snapshot's map,
    // mapKind and modifier.
    const GFXMaterial::Slot slots[2] = {GFXMaterial::kSlotBase, GFXMaterial::kSlotEffect};
    const GFXMaterial::TextureMappingModifier* mods[2] = {m->GetBaseMapModifier(), m->GetEffectMapModifier()};
    for (int map = 0; map < 2; ++map) {
        SCOPED_TRACE(map);
        EXPECT_EQ(s.map[map], m->GetSlotObject(slots[map]));
        // The device numbers movies 4 and pixel maps 5.
        uint8_t kind = M::kMapNone;
        // Kinds are matched by name because the material and the device number them separately. An
        // empty slot reaches the default branch and stays kMapNone.
        switch (m->GetSlotKind(slots[map])) {
            case GFXMaterial::kMapTexture: kind = M::kMapTexture; break;
            case GFXMaterial::kMapClip: kind = M::kMapClip; break;
            case GFXMaterial::kMapRenderMap: kind = M::kMapRenderMap; break;
            case GFXMaterial::kMapMovie: kind = M::kMapMovie; break;
            case GFXMaterial::kMapPixelMap: kind = M::kMapPixelMap; break;
            default: break;
        }
        EXPECT_EQ(s.mapKind[map], kind);
        // A map without a modifier must have a null one in the snapshot too; moving on here also
        // keeps the lines below from reading through a null pointer.
        if (!mods[map]) {
            EXPECT_EQ(s.modifier[map], nullptr);
            continue;
        }
        ASSERT_NE(s.modifier[map], nullptr);
        EXPECT_EQ(s.modifier[map]->flags, mods[map]->iAnimationFlags);
        EXPECT_EQ(s.modifier[map]->kind, mods[map]->iGenerationMode);
        EXPECT_EQ(s.modifier[map]->scaleU.fBase, mods[map]->oScaleU.fBase);
        EXPECT_EQ(s.modifier[map]->scaleV.fBase, mods[map]->oScaleV.fBase);
        EXPECT_EQ(s.modifier[map]->offsetU.fBase, mods[map]->oOffsetU.fBase);
        EXPECT_EQ(s.modifier[map]->offsetV.fBase, mods[map]->oOffsetV.fBase);
        EXPECT_EQ(s.modifier[map]->rotation.fBase, mods[map]->oFifth.fBase);
    }
}

TEST_F(GFXDeviceMaterialTest, SnapshotEqualsTheMaterial) {
    for (const SnapshotCase& c : SnapshotCases()) {
        SCOPED_TRACE(c.name);
        GFXMaterial* m = nullptr;
        ASSERT_TRUE(GFXMaterial::Create(&m));
        c.set(*this, *m);
        // Counted after the case has run, so the baseline is the material as the device first sees
        // it. With a count of 1, setting it twice must give 2, and clearing it must give 1 again.
        const uint32_t before = m->GetRefCount();
        ASSERT_TRUE(device.SetMaterial(m));
        ASSERT_TRUE(device.SetMaterial(m));  // the same material again: one reference
        EXPECT_EQ(m->GetRefCount(), before + 1);
        EXPECT_EQ(device.GetMaterial(), m);

        ExpectSnapshotOf(device.GetMaterialState(), m);

        // A change after setting shows once the snapshot is taken again:
        // explicitly, or by the render-state set-up of the next pass.
        m->iOpacity = uint8_t(m->iOpacity ^ 0x5A);
        device.RefreshMaterialState();
        EXPECT_EQ(device.GetMaterialState().opacity, m->iOpacity);
        m->iOpacity = uint8_t(m->iOpacity ^ 0x0F);
        m->oDiffuse = GFXColor(0x10203040u);
        // No explicit refresh follows the second change, so the new values can only arrive through
        // this call.
        ASSERT_TRUE(device.SetupRS());
        EXPECT_EQ(device.GetMaterialState().opacity, m->iOpacity);
        EXPECT_EQ(device.GetMaterialState().diffuse.GetValue(), 0x10203040u);

        ASSERT_TRUE(device.SetMaterial(nullptr));
        EXPECT_EQ(m->GetRefCount(), before);
        EXPECT_FALSE(device.GetMaterialState().present);
        EXPECT_EQ(device.GetMaterialState().map[0], nullptr);
        // Gives up the test's own reference from Create, last because the count is still read
        // above.
        m->Release();
    }
}

// Between draws the snapshot is kept while the material is unchanged. Each
// group of fields written in place after it was taken shows at the next
// refresh, and so does what the snapshot reads through the material, which
// changes without it: a modifier's waves, and the first frame of a clip used
// as normal or specular map.
TEST_F(GFXDeviceMaterialTest, ChangesAfterTheSnapshotShowAtTheNextRefresh) {
    using Step = std::function<void(GFXDeviceMaterialTest&, GFXMaterial&)>;
    struct Case {
        const char* name;
        // The first step prepares the material before the snapshot is taken, the second changes
        // something afterwards; an empty first step leaves the new material at its defaults.
        Step set, change;
    };
    std::vector<Case> cases;
    // The table is reused with its setters as the later change. Its "defaults" entry changes
    // nothing, which checks that a kept snapshot still matches.
    for (const SnapshotCase& c : SnapshotCases()) cases.push_back({c.name, nullptr, c.set});
    // Replaces wall with bump inside the clip. The material is not written and still points to the
    // same clip, so comparing the material's own fields would not reveal the change.
    const Step newClipFrame = [](GFXDeviceMaterialTest& t, GFXMaterial&) {
        t.clip->RemoveAllTextures();
        t.clip->AddTexture(t.bump);
    };
    cases.push_back({"a modifier's wave",
                     [](GFXDeviceMaterialTest& t, GFXMaterial& m) {
                         m.SetBaseMap(t.wall);
                         ASSERT_TRUE(m.CreateBaseMapModifier());
                     },
                     [](GFXDeviceMaterialTest&, GFXMaterial& m) { m.GetBaseMapModifier()->oOffsetU.fBase = 0.75f; }});
    cases.push_back({"a normal map clip's first frame",
                     [](GFXDeviceMaterialTest& t, GFXMaterial& m) { m.SetNormalMapClip(t.clip); }, newClipFrame});
    cases.push_back({"a specular map clip's first frame",
                     [](GFXDeviceMaterialTest& t, GFXMaterial& m) { m.SetSpecularMapClip(t.clip); }, newClipFrame});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The clip is shared by all cases of this test, and newClipFrame leaves bump in it.
        // Without this reset the specular case would begin with bump, and its change would swap
        // bump for bump.
        clip->RemoveAllTextures();
        clip->AddTexture(wall);
        GFXMaterial* m = nullptr;
        ASSERT_TRUE(GFXMaterial::Create(&m));
        // Calling an empty std::function throws, hence the test.
        if (c.set) c.set(*this, *m);
        ASSERT_TRUE(device.SetMaterial(m));
        device.RefreshMaterialState();
        device.RefreshMaterialState();  // unchanged: kept
        c.change(*this, *m);
        device.RefreshMaterialState();
        ExpectSnapshotOf(device.GetMaterialState(), m);
        ASSERT_TRUE(device.SetMaterial(nullptr));
        m->Release();
    }
}

TEST_F(GFXDeviceMaterialTest, DummyMaterialHasTheDefaults) {
    ASSERT_TRUE(device.CreateDummyMaterial());
    GFXMaterial* dummy = device.GetDummyMaterial();
    ASSERT_NE(dummy, nullptr);
    // The single reference is the one made by CreateDummyMaterial; GetDummyMaterial adds none, so
    // the test has nothing of its own to release.
    EXPECT_EQ(dummy->GetRefCount(), 1u);
    ASSERT_TRUE(device.SetMaterial(dummy));
    const M& s = device.GetMaterialState();
    const M defaults;
    EXPECT_TRUE(s.present);
    // Flags are checked against an explicit value, while the fields below are compared with a
    // default-constructed state.
    EXPECT_EQ(s.flags, uint32_t(M::kDepthWrite));
    EXPECT_EQ(s.effectType, defaults.effectType);
    EXPECT_EQ(s.filteringMode, defaults.filteringMode);
    EXPECT_EQ(s.ambient.GetValue(), defaults.ambient.GetValue());
    EXPECT_EQ(s.diffuse.GetValue(), defaults.diffuse.GetValue());
    EXPECT_EQ(s.mapKind[0], M::kMapNone);
    // The dummy is unset before it is released, so the device does not keep it as current
    // material; the dummy pointer must not be used after the release.
    device.SetMaterial(nullptr);
    device.ReleaseDummyMaterial();
    EXPECT_EQ(device.GetDummyMaterial(), nullptr);
}

}  // namespace
