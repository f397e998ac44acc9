// The lit mesh draw and the shadow receiver pass on llvmpipe, compared with
// golden images (within 3 per channel): a textured cube under one directional
// and four point lights on both paths, the cube under a projector in each
// blend mode. Set TVX_WRITE_GOLDEN=1 to rewrite the images in
// tests/data/golden.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "EngineCore/LowLevel/Graphics/GFXLight.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GoldenImage.h"
#include "EngineCore/LowLevel/Graphics/LlvmpipeDeviceFixture.h"

using namespace Tarvex::EngineCore;
using namespace TarvexTest;

namespace {

// Renders a cube at 64 by 64 pixels and compares each frame with a stored picture. Open starts the
// device and sets inputs, camera, checker map and material, TurnedCube adds the mesh, and the test
// adds lights or a projector and draws between BeginScene and EndScene, reading the frame before
// EndScene. Each loop turn ends with a call to TearDown so that the next Open starts afresh. gtest
// calls TearDown once more at the end, so it has to stand running twice.
constexpr int kLitSize = 64;

// Row vectors are used, so the offset goes in the fourth row. The rest stays the identity that a
// new Matrix44 holds.
Matrix44 Translation(float x, float y, float z) {
    Matrix44 m;
    m.m[3][0] = x, m.m[3][1] = y, m.m[3][2] = z;
    return m;
}

class GFXDeviceLitDrawLlvmpipeTest : public LlvmpipeDeviceFixture {
protected:
    // Answers false only when Start fails, before anything is made here, so the caller can skip
    // the test.
    bool Open(bool fullPath) {
        if (!Start(kLitSize, kLitSize, fullPath)) return false;
        device->SetUseVertexPrograms(fullPath);
        device->SetUseFragmentPrograms(fullPath);
        GFXDevice::InputDatas& in = device->GetInputs();
        in.perPixelLightingAllowed = true;
        in.depthTest = in.depthWrite = in.colorWrite = true;
        in.ambientColor = GFXColor(0x404040FFu);
        in.clearColor = GFXColor(0x102030FFu);
        device->ResetMaterialOverrides();
        Matrix44 projection;
        projection.CreatePersp(1.0f, 0.45f, 0.5f, 50.0f);
        device->SetProjMatrix(&projection);
        // Moves the world 5 units away along -z, which puts the camera at z = 5. The cube's
        // corners reach at most 1.73 from the origin, well inside the depth range 0.5 to 50.
        const Matrix44 view = Translation(0.0f, 0.0f, -5.0f);
        device->SetViewMatrix(&view);
        // Squares of 2 by 2 texels: texel (0, 0) has an even sum and gets 96, texel (2, 0) an odd
        // one and gets 255. The dark squares are not black, so light still shows on them.
        checker = MakeTexture(8, 8, [](int x, int y) {
            const uint8_t v = ((x / 2 + y / 2) & 1) ? 255 : 96;
            return Texel{v, v, v, 255};
        });
        EXPECT_TRUE(GFXMaterial::Create(&material));
        material->SetBaseMap(checker);
        material->oDiffuse = GFXColor(0xFFFFFFFFu);
        material->oAmbient = GFXColor(0x808080FFu);
        material->SetUsePerPixelDynLighting(true);
        return true;
    }
    // The device lets go of the material before it is released here. The pointers are then cleared
    // so that a second run releases nothing twice; device is tested because Start may have failed.
    void TearDown() override {
        if (device) {
            device->ResetMaterialOverrides();
            device->SetMaterial(nullptr);
        }
        if (material) material->Release();
        if (mesh) mesh->Release();
        material = nullptr;
        mesh = nullptr;
        LlvmpipeDeviceFixture::TearDown();
    }
    // A cube (-1..1), or the z = 0 square of half side `half`, as a triangle list.
    void MakeMesh(bool cube, float half = 1.0f) {
        // A normal and two sides with u × v = n for each of the six faces, so that corners listed
        // counter-clockwise in u and v are counter-clockwise from outside.
        struct Face {
            Vector3 n, u, v;
        };
        const Face faces[6] = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},  {{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}},
                               {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}},  {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}},
                               {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},  {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}}};
        const int faceCount = cube ? 6 : 1;
        // Face 4 is the one looking along +z. Leaving out its normal when the position is built
        // puts the square at z = 0.
        const int firstFace = cube ? 0 : 4;
        ASSERT_TRUE(GFXVertexBuffer::Create(GFXVertexBuffer::kFormatPNT0, GFXVertexBuffer::kUsageStatic,
                                            uint32_t(faceCount * 6), &mesh));
        ASSERT_TRUE(mesh->Lock(GFXVertexBuffer::kLockWrite, 0, 0, 0));
        // Two triangles sharing the diagonal from (-1, -1) to (1, 1), both counter-clockwise.
        const float corners[6][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, -1}, {1, 1}, {-1, 1}};
        for (int f = 0; f < faceCount; ++f) {
            const Face& face = faces[firstFace + f];
            for (int k = 0; k < 6; ++k) {
                // The normal carries the face 1 unit out from the centre while half scales only
                // the sides, so a closed cube needs the default half of 1.
                const Vector3 p = (cube ? face.n : Vector3(0, 0, 0)) + face.u * (corners[k][0] * half) +
                                  face.v * (corners[k][1] * half);
                // Position, normal and texture coordinates in the order of kFormatPNT0. Corners of
                // -1 and 1 become 0 and 1, so (1, -1) gets (1, 0).
                const float vertex[8] = {p.x, p.y, p.z, face.n.x, face.n.y, face.n.z,
                                         (corners[k][0] + 1) / 2, (corners[k][1] + 1) / 2};
                std::memcpy(mesh->GetLockedData() + (f * 6 + k) * mesh->GetStride(), vertex, sizeof(vertex));
            }
        }
        mesh->Unlock();
        device->SetVertexSource(mesh);
    }
    void TurnedCube() {
        MakeMesh(true);
        Quaternion q;
        // Angles in radians. Turning about two axes brings three faces into view, each lit at its
        // own slant.
        q.SetAngles(0.5f, 0.7f, 0.0f);
        Matrix44 model;
        model.CreateTransfo(Vector3(0, 0, 0), q);
        device->SetModelMatrix(&model, nullptr);
        device->SetMaterial(material);
    }
    void CompareGolden(const char* name, size_t minColours = 20) {
        ExpectGoldenFrame(ReadFrame(), kLitSize, kLitSize, name, minColours, "the drawing is missing");
    }

    GFXMaterial* material = nullptr;
    GFXVertexBuffer* mesh = nullptr;
    GFXTexture* checker = nullptr;
};

TEST_F(GFXDeviceLitDrawLlvmpipeTest, CubeUnderFiveLights) {
    for (bool fullPath : {true, false}) {
        SCOPED_TRACE(fullPath);
        if (!Open(fullPath)) GTEST_SKIP() << "no GL-capable SDL video driver here";
        TurnedCube();
        // The device is handed pointers to these, so they are declared to outlive the draw and the
        // TearDown below.
        GFXLight lights[5];
        lights[0].type = GFXLight::kDirectional;
        lights[0].vector = Vector3(-0.3f, -0.4f, -1.0f);
        lights[0].color = GFXColor(0x606060FFu);
        // Right, left, above and below the cube, all 1.5 towards the camera. With a range of 1 /
        // 0.25 = 4, the cube's centre at distance 2.92 is reached by each.
        const Vector3 places[4] = {{2.5f, 0, 1.5f}, {-2.5f, 0, 1.5f}, {0, 2.5f, 1.5f}, {0, -2.5f, 1.5f}};
        const uint32_t colours[4] = {0xFF2020FFu, 0x20FF20FFu, 0x2020FFFFu, 0xFFFF20FFu};
        for (int i = 0; i < 4; ++i) {
            lights[1 + i].vector = places[i];
            lights[1 + i].inverseRange = 0.25f;
            lights[1 + i].color = GFXColor(colours[i]);
        }
        for (GFXLight& l : lights) device->AddLight(&l);
        ASSERT_TRUE(device->BeginScene(true));
        EXPECT_TRUE(device->Draw(false, false, GFXDevice::kDrawPassFull, 1.0f, 0.0f, 1.0f));
        CompareGolden(fullPath ? "litcube_programs" : "litcube_software");
        device->EndScene();
        TearDown();
    }
}

TEST_F(GFXDeviceLitDrawLlvmpipeTest, CubeUnderAProjector) {
    for (uint8_t mode : {0, 1, 2}) {
        SCOPED_TRACE(int(mode));
        if (!Open(false)) GTEST_SKIP() << "no GL-capable SDL video driver here";
        TurnedCube();
        GFXTexture* spot = MakeTexture(16, 16, [](int x, int y) {
            // A disc of radius 6 about texel (8, 8): dx = 5 is inside, dx = 6 gives 36 and is not.
            // Green and blue climb from 0 to 240 along x and y, so a flipped or swapped coordinate
            // changes the picture.
            const int dx = x - 8, dy = y - 8;
            const bool inside = dx * dx + dy * dy < 36;
            return Texel{uint8_t(inside ? 255 : 0), uint8_t(x * 16), uint8_t(y * 16), uint8_t(inside ? 255 : 0)};
        });
        // The projector above the camera, looking at the cube along -z.
        const Matrix44 placement = Translation(0.0f, -0.5f, -4.0f);
        Matrix44 projection;
        // The near and far planes repeat the clip range given to AddProjector. The placement's
        // offset of (0, -0.5, -4) puts the projector at (0, 0.5, 4).
        projection.CreatePersp(1.0f, 0.35f, 0.5f, 20.0f);
        device->AddProjector(&placement, &projection, 0.5f, 20.0f, GFXMaterial::kMapTexture, spot,
                             GFXColor(0xFFC080FFu), mode);
        ASSERT_TRUE(device->BeginScene(true));
        EXPECT_TRUE(device->Draw(false, false, GFXDevice::kDrawPassFull, 1.0f, 0.0f, 1.0f));
        char name[32];
        std::snprintf(name, sizeof(name), "projector_mode%d", int(mode));
        CompareGolden(name);
        device->EndScene();
        // Takes out this turn's record, so that the next mode is drawn with its own projector
        // alone.
        device->GetInputs().projectors.RemoveAll(false);
        TearDown();
    }
}

}  // namespace
