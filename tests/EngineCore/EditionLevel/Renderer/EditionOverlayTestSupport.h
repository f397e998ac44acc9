// Support for the editor overlay tests: the renderer fixture in editor mode
// with the engine's overlay, a camera at the origin looking down -Z, helpers
// that make shape objects, and a draw observer that copies what each device
// call sees (the material's colours and opacity, depth state, model matrix,
// 2D corners and texts).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EngineCore/EditionLevel/Renderer/RendererEditionOverlay.h"
#include "EngineCore/EditionLevel/Scene/SceneEditionManager.h"
#include "EngineCore/HighLevel/Object/ObjectShapeAttributes.h"
#include "EngineCore/LowLevel/Graphics/GFXFont.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshGenerator.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "tests/EngineCore/HighLevel/Rendering/RendererTestSupport.h"

namespace Tarvex {
namespace EngineCore {
namespace OverlayTesting {

// A snapshot of one device call. Values are copied because the device's inputs and material can
// change before a test looks at them. The colours and opacity stay 0 when no material is set.
struct Call {
    GFXDrawCall::Kind kind = GFXDrawCall::kKindCount;
    uint32_t i0 = 0, i1 = 0;
    float f[4] = {0, 0, 0, 0};
    std::string text;  // kDraw2DText
    uint32_t emissive = 0, diffuse = 0, opacity = 0, ambient = 0;
    bool depthTest = false, depthWrite = false;  // the device's
    // The material's own flag, kept apart from the device's depthWrite so a test can tell the two
    // states apart.
    bool materialDepthWrite = false;
    // Held as a bare address for comparison; the record does not own what it points to.
    const void* vertexSource = nullptr;
    Matrix44 model;
    uint32_t dirLights = 0;
};

// Turns the device's calls into a list that tests query after drawing. OnDeviceCall appends in
// call order, and the readers filter copies without changing the list, so relative order survives
// in their results.
class CallRecorder : public GFXDrawObserver {
public:
    void OnDeviceCall(GFXDevice& device, const GFXDrawCall& c) override {
        Call r;
        r.kind = c.kind, r.i0 = c.i0, r.i1 = c.i1;
        for (int k = 0; k < 4; ++k) r.f[k] = c.f[k];
        // p0 is read as a C string for text calls alone, and copied so the record does not rely on
        // the pointer after the call.
        if (c.kind == GFXDrawCall::kDraw2DText && c.p0) r.text = static_cast<const char*>(c.p0);
        if (const GFXMaterial* m = device.GetMaterial()) {
            r.emissive = m->oEmissive.GetValue();
            r.diffuse = m->oDiffuse.GetValue();
            r.opacity = m->iOpacity;
            r.materialDepthWrite = (m->GetFlags() & GFXMaterial::kFlagDepthWrite) != 0;
        }
        const GFXDeviceInputDatas& in = device.GetInputs();
        r.ambient = in.ambientColor.GetValue();
        r.depthTest = in.depthTest;
        r.depthWrite = in.depthWrite;
        r.vertexSource = in.vertexSource;
        r.model = in.modelMatrix;
        r.dirLights = in.dirLights.GetCount();
        calls.push_back(r);
    }
    std::vector<Call> Of(GFXDrawCall::Kind kind) const {
        std::vector<Call> out;
        for (const Call& c : calls)
            if (c.kind == kind) out.push_back(c);
        return out;
    }
    // The draws in one material emissive colour.
    std::vector<Call> DrawsIn(uint32_t emissive) const {
        std::vector<Call> out;
        for (const Call& c : Of(GFXDrawCall::kDraw))
            if (c.emissive == emissive) out.push_back(c);
        return out;
    }
    // Gives the position of the first such call among all recorded calls, or -1 if there is none.
    // Comparing two results shows which kind was drawn first, but check for -1 before doing so.
    int IndexOf(GFXDrawCall::Kind kind) const {
        for (size_t i = 0; i < calls.size(); ++i)
            if (calls[i].kind == kind) return int(i);
        return -1;
    }
    std::vector<std::string> Texts() const {
        std::vector<std::string> out;
        for (const Call& c : Of(GFXDrawCall::kDraw2DText)) out.push_back(c.text);
        return out;
    }
    std::vector<Call> calls;
};

// Compares the first three columns of one row, within 1e-5; the fourth column is not checked.
inline void ExpectModelRow(const Matrix44& m, int row, float x, float y, float z) {
    EXPECT_NEAR(m.m[row][0], x, 1e-5f) << row;
    EXPECT_NEAR(m.m[row][1], y, 1e-5f) << row;
    EXPECT_NEAR(m.m[row][2], z, 1e-5f) << row;
}

// Ties the overlay, a camera and the recorder together. A test places shapes, calls Frame, then
// reads `calls`.
class OverlayFixture : public RendererTesting::RendererFixture {
protected:
    void SetUp() override {
        // Must come before the base SetUp, so that editor mode is already chosen when that runs.
        eMode = Kernel::kModeEditor;
        RendererFixture::SetUp();
        overlay = dynamic_cast<RendererEditionOverlay*>(renderer->GetEditionManager());
        ASSERT_NE(overlay, nullptr);
        editor = scene->GetEditionManager();
        ASSERT_NE(editor, nullptr);
        editor->SetDisplayFilter(0);
        camera = AddCamera(true);
        camera->GetCameraAttributes()->ComputeMatrices(0.75f, 0);
        // Installed last, so device calls made by the set-up above do not reach `calls`.
        device->SetDrawObserver(&calls);
    }
    void TearDown() override {
        // Gives the device back to the base fixture's recorder before the base tears down, so
        // later calls no longer reach this one.
        device->SetDrawObserver(&recorder);
        device->SetDefaultFont(nullptr);
        for (RefCounter* r : owned) r->Release();
        RendererFixture::TearDown();
    }
    // Clears the list first, so `calls` holds one frame; copy out what you need before drawing
    // another.
    bool Frame() {
        calls.calls.clear();
        return overlay->Draw(scene, camera);
    }
    // The fixture keeps the reference and releases it in TearDown, so callers must not release the
    // mesh themselves.
    GFXMesh* BoxMesh() {
        GFXMesh* mesh = nullptr;
        EXPECT_TRUE(GFXMesh::Create(&mesh));
        EXPECT_TRUE(GFXMeshGenerator::GetInstance().GenerateBox(mesh->CreateSubset(), Vector3(1, 1, 1),
                                                                Vector3(0, 0, 0)));
        // Has to follow GenerateBox, as the bounds are computed from the generated geometry.
        mesh->ComputeBoundingVolumes();
        owned.push_back(mesh);
        return mesh;
    }
    Object* Shape(GFXMesh* mesh, const Vector3& at = Vector3(0, 0, -10)) {
        Object* o = scene->CreateObject(Object::kTypeShape);
        o->SetFlags(o->GetFlags() | Object::kFlagVisible);
        EXPECT_TRUE(o->GetShapeAttributes()->CreateMeshInstance(mesh));
        o->GetTransform().SetTranslation(at, kGlobalSpace);
        // Runs after the mesh and the translation are set, so the update takes in both.
        o->Update(true);
        return o;
    }
    // A default font, so that texts reach the device.
    void UseFont() {
        GFXFont* font = nullptr;
        ASSERT_TRUE(GFXFont::Create(&font));
        device->SetDefaultFont(font);
        // Drops the local reference once the device has the font; TearDown later clears the
        // default font.
        font->Release();
    }

    RendererEditionOverlay* overlay = nullptr;
    SceneEditionManager* editor = nullptr;
    Object* camera = nullptr;
    CallRecorder calls;
    // Each entry stands for one reference that TearDown releases once, so add an object here only
    // if the test owns a reference to it.
    std::vector<RefCounter*> owned;
};

}  // namespace OverlayTesting
}  // namespace EngineCore
}  // namespace Tarvex
