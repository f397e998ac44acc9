// The renderer's ocean pass on a recording device: the calls it makes and
// their order, what it hands the ocean draw on each path, the material it
// sets up, and the cases that must reach the device not at all.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EngineCore/HighLevel/Object/ObjectReflectorAttributes.h"
#include "EngineCore/HighLevel/Rendering/RendererOcean.h"
#include "EngineCore/HighLevel/Scene/SceneOcean.h"
#include "EngineCore/LowLevel/Graphics/GFXDeviceInputDatas.h"
#include "EngineCore/LowLevel/Graphics/GFXLight.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "tests/EngineCore/HighLevel/Scene/SceneTestSupport.h"

namespace Tarvex {
namespace EngineCore {
namespace SceneTesting {
namespace {

// Records the device calls the pass makes, with what they were handed.
struct RecordingDevice {
    // Holds the arguments of one DrawOcean call. The fields are filled by position in DrawOcean,
    // and their order differs from its parameter list: both maps come before both tilings here, so
    // a field moved on one side must be moved on the other.
    struct Ocean {
        GFXColor surface;
        GFXTexture *reflection, *refraction, *normalMap, *foamMap;
        float normalTiling, foamTiling, amplitude, reflectionNoise, refractionNoise, power, bias, distance;
        bool wireframe;
    };
    std::vector<std::string> calls;
    GFXDeviceInputDatas inputs;
    Matrix44 model, inverse;
    GFXMaterial* material = nullptr;
    GFXVertexBuffer *vertexSource = nullptr, *colorSource = nullptr;
    GFXIndexBuffer* indexSource = nullptr;
    std::vector<Ocean> oceans;

    GFXDeviceInputDatas& GetInputs() { return inputs; }
    bool SetColorBufferAcces(bool w) { return Call(w ? "color on" : "color off"); }
    // Any mix other than test and write both on is recorded as "depth partly", so a pass that
    // leaves one of them off fails the order check instead of passing for "depth on".
    bool SetDepthBufferAcces(bool t, bool w) { return Call(t && w ? "depth on" : "depth partly"); }
    bool SetModelMatrix(const Matrix44* m, const Matrix44* i) {
        // The matrices are copied because the pass may hand over locals that are gone when the
        // test reads them. Both pointers are dereferenced unchecked, so the pass has to supply a
        // matrix and its inverse.
        model = *m;
        inverse = *i;
        return Call("model");
    }
    bool SetMaterial(GFXMaterial* m) {
        material = m;
        return Call("material");
    }
    void SetPrimitiveType(uint32_t t) { Call("primitive " + std::to_string(t)); }
    bool SetVertexSource(GFXVertexBuffer* b) {
        vertexSource = b;
        return Call("vertices");
    }
    bool SetIndexSource(GFXIndexBuffer* b) {
        indexSource = b;
        return Call("indices");
    }
    bool SetColorSource(GFXVertexBuffer* b) {
        colorSource = b;
        return Call("colors");
    }
    // For this and the two light map setters only null or not null is kept. That is enough to tell
    // that the pass explicitly unbinds a source rather than never mentioning it.
    bool SetTangentSource(GFXVertexBuffer* b) { return Call(b ? "tangents set" : "tangents none"); }
    bool SetLightMapSource(GFXVertexBuffer* b) { return Call(b ? "lightmap uv set" : "lightmap uv none"); }
    bool SetLightMap(GFXTexture* t) { return Call(t ? "lightmap set" : "lightmap none"); }
    bool DrawOcean(GFXColor surface, GFXTexture* reflection, GFXTexture* refraction, GFXTexture* normalMap,
                   float normalTiling, GFXTexture* foamMap, float foamTiling, float amplitude, float reflectionNoise,
                   float refractionNoise, float power, float bias, float distance, bool wireframe) {
        oceans.push_back({surface, reflection, refraction, normalMap, foamMap, normalTiling, foamTiling, amplitude,
                          reflectionNoise, refractionNoise, power, bias, distance, wireframe});
        return Call("ocean");
    }
    // Each recorded call reports success, so these tests follow the pass only along the path where
    // the device refuses nothing.
    bool Call(const std::string& what) {
        calls.push_back(what);
        return true;
    }
};

class RendererOceanTest : public SceneFixture {
protected:
    void SetUp() override {
        SceneFixture::SetUp();
        scene = scenes->GetScene("Pass");
        ASSERT_TRUE(GFXMaterial::Create(&material));
        // The pass gets raw pointers through the frame. The fixture holds the references and gives
        // them back in TearDown, before the base class takes down what it set up.
        frame.scene = scene;
        frame.material = material;
    }
    void TearDown() override {
        material->Release();
        scene->Release();
        SceneFixture::TearDown();
    }
    Testing::TestGraphicsDevice& Device() { return *Testing::TestGraphicsDevice::pLast; }

    Scene* scene = nullptr;
    GFXMaterial* material = nullptr;
    RendererOcean pass;
    RendererOcean::Frame frame;
};

TEST_F(RendererOceanTest, NothingReachesTheDeviceWhenThereIsNothingToDraw) {
    // One device serves the whole test, so a single call from any of the cases below makes the
    // final empty checks fail.
    RecordingDevice device;
    EXPECT_TRUE(pass.DrawWith(device, frame)) << "no ocean";
    ASSERT_TRUE(scene->CreateOcean(8, 1.0f, 4.0f));
    // Each case has an ocean to draw and must still return true, because skipping is not an error.
    // The two image passes carry a material, so only their flag can stop them. The last two rows
    // are equal on purpose: the second run shows that the missing material is not logged again.
    const struct {
        const char* what;
        bool reflection, refraction, material;
    } cases[] = {
        {"reflection image", true, false, true},
        {"refraction image", false, true, true},
        {"no ocean material", false, false, false},
        {"no ocean material again", false, false, false},
    };
    for (const auto& c : cases) {
        RendererOcean::Frame f = frame;
        f.reflectionPass = c.reflection;
        f.refractionPass = c.refraction;
        f.material = c.material ? material : nullptr;
        EXPECT_TRUE(pass.DrawWith(device, f)) << c.what;
    }
    EXPECT_TRUE(device.calls.empty());
    EXPECT_EQ(LogRecorder::Count("no ocean material"), 1) << "logged once";
    // The frame still carries its material here, so the absent ocean is the only thing left that
    // can stop the pass.
    scene->DestroyOcean();
    EXPECT_TRUE(pass.DrawWith(device, frame));
    EXPECT_TRUE(device.calls.empty());
}

TEST_F(RendererOceanTest, CallsInOrderOnEachPath) {
    GFXLight light;
    light.color = GFXColor(0xFFFFFFFFu);
    for (bool programs : {true, false}) {
        // The switch is set before the ocean is created, so that creation and drawing both see the
        // path under test. The second round creates an ocean on a scene that already has one,
        // which is why the ocean, reflector and vertex buffer are looked up again inside the loop.
        Device().bUseFP = programs;
        ASSERT_TRUE(scene->CreateOcean(8, 1.0f, 4.0f));
        SceneOcean& ocean = *scene->GetOcean();
        // The height 5 has to appear once, in the model matrix. If it were also added to the
        // vertices, the surface would be drawn at 10; the last check of the loop therefore wants
        // vertex 0 still at height 0.
        ocean.vOrigin = Vector3(12.0f, 5.0f, -7.0f);
        ocean.iSurfaceColor = 0x11223344u;
        ocean.fFresnelPower = 3.0f;
        GFXTexture* foam = nullptr;
        ASSERT_TRUE(GFXTexture::CreateEmpty(&foam));
        scene->SetOceanFoamMap(foam);
        // This gives back the reference from CreateEmpty. From here on the test only compares the
        // pointer and never reads through it.
        foam->Release();
        auto* reflector = scene->GetOceanReflector()->GetReflectorAttributes();
        auto* reflectionMap = static_cast<GFXRenderMap*>(reflector->GetReflectionRenderMap());
        // No reflection pass runs in this test, so the map is sized by hand before its colour
        // texture is compared with the one handed to the draw.
        reflectionMap->AdjustSizeToDesiredSize();

        RecordingDevice device;
        // Fog, lights and a skinning matrix are put in first, so that the checks after the pass
        // show it cleared them and not that they began empty. The model matrix serves merely as an
        // address to fill the list.
        device.inputs.fogEnabled = true;
        device.inputs.dirLights.Add(&light);
        device.inputs.pointLights.Add(&light);
        device.inputs.skinningMatrices.Add(&device.model);
        frame.displayMode = programs ? 1 : 0;
        // The flag starts cleared, so finding it set after the pass could only mean that the pass
        // left it behind.
        material->SetPreLightingReceiver(false);
        ASSERT_TRUE(pass.DrawWith(device, frame));

        // The whole list is compared, so an extra, repeated or swapped call fails as well. Both
        // paths make the same twelve calls: a source that a path does not use is still set, to
        // null, so nothing from an earlier draw stays bound.
        const std::vector<std::string> order = {
            "color on",      "depth on",     "model",          "material",         "primitive 0", "vertices",
            "indices",       "colors",       "tangents none",  "lightmap uv none", "lightmap none", "ocean"};
        EXPECT_EQ(device.calls, order);
        // Mean height 5: the whole surface 5 units up at the origin.
        EXPECT_EQ(device.model.m[3][0], 12.0f);
        EXPECT_EQ(device.model.m[3][1], 5.0f);
        EXPECT_EQ(device.model.m[3][2], -7.0f);
        // The inverse of a pure translation is the opposite translation, so 5 up becomes 5 down.
        // An identity or a copy of the model matrix would fail here.
        EXPECT_EQ(device.inverse.m[3][1], -5.0f);
        EXPECT_EQ(device.model.m[0][0], 1.0f);
        // Unlit, unfogged, unskinned.
        EXPECT_FALSE(device.inputs.fogEnabled);
        EXPECT_TRUE(device.inputs.dirLights.IsEmpty());
        EXPECT_TRUE(device.inputs.pointLights.IsEmpty());
        EXPECT_TRUE(device.inputs.skinningMatrices.IsEmpty());

        EXPECT_EQ(device.material, material);
        EXPECT_EQ(material->GetTextureEffectType(), 0);
        // The low byte is alpha: a mid grey diffuse of 0x80 per channel and a black emissive, both
        // fully opaque.
        EXPECT_EQ(material->oDiffuse.GetValue(), 0x808080FFu);
        EXPECT_EQ(material->oEmissive.GetValue(), 0x000000FFu);
        EXPECT_EQ(material->GetBaseMapAlphaMode(), 3);
        EXPECT_FALSE(material->GetFlags() & GFXMaterial::kFlagPreLightingReceiver) << "cleared after the pass";

        // On the fixed path the same buffer must arrive twice, as vertex source and as colour
        // source.
        GFXVertexBuffer* vb = scene->GetOceanMeshInstance()->GetGFXMesh()->GetSubsetAt(0)->GetVB();
        EXPECT_EQ(device.vertexSource, vb);
        EXPECT_NE(device.indexSource, nullptr);
        // The fixed path colours its vertices and has no refraction map.
        EXPECT_EQ(device.colorSource, programs ? nullptr : vb);
        ASSERT_EQ(device.oceans.size(), 1u);
        const RecordingDevice::Ocean& o = device.oceans[0];
        EXPECT_EQ(o.surface.GetValue(), 0x11223344u);
        EXPECT_EQ(o.reflection, reflectionMap->GetColorTexture());
        if (programs) {
            // Without this assertion the next line would read through a null map if the ocean had
            // been created without refraction.
            ASSERT_NE(reflector->GetRefractionRenderMap(), nullptr);
            EXPECT_EQ(o.refraction,
                      static_cast<GFXRenderMap*>(reflector->GetRefractionRenderMap())->GetColorTexture());
            EXPECT_EQ(o.normalMap, scene->GetOceanNormalMap());
        } else {
            EXPECT_EQ(o.refraction, nullptr);
            EXPECT_EQ(o.normalMap, nullptr);
        }
        EXPECT_EQ(o.foamMap, foam);
        EXPECT_EQ(o.power, 3.0f);
        EXPECT_EQ(o.normalTiling, ocean.fNormalMapTiling);
        EXPECT_EQ(o.wireframe, programs) << "display mode 1 is wireframe";
        // The vertex data is not moved by the mean height.
        EXPECT_EQ(ocean.GetVertexPosition(0).y, 0.0f);
    }
}

}  // namespace
}  // namespace SceneTesting
}  // namespace EngineCore
}  // namespace Tarvex
