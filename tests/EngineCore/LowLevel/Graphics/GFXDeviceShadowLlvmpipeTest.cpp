// The shadow receiver pass on llvmpipe with depth maps written by hand: the
// shadow must land where the shadow matrices put it on the receivers,
// whatever the receivers' model matrices and the camera's view, on the
// program path and on the fixed-function path.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GoldenImage.h"
#include "EngineCore/LowLevel/Graphics/LlvmpipeDeviceFixture.h"

using namespace Tarvex::EngineCore;
using namespace TarvexTest;

namespace {

constexpr int kShadowSize = 96;
constexpr int kMapSize = 64;
constexpr float kMapHalf = 8.0f;  // the map covers world x and z in -8..8, 4 texels a unit

Matrix44 ShadowTranslation(float x, float y, float z) {
    Matrix44 m;
    m.m[3][0] = x, m.m[3][1] = y, m.m[3][2] = z;
    return m;
}

Matrix44 Transposed(const Matrix44& a) {
    Matrix44 t;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) t.m[r][c] = a.m[c][r];
    return t;
}

// World to map space (engine order): a map lying flat on the y = 0 plane,
// every receiver point at depth 0.5.
Matrix44 WorldToMap() {
    Matrix44 m;
    m.m[0][0] = 1.0f / (2 * kMapHalf);
    m.m[1][1] = 0.0f;
    m.m[2][1] = 1.0f / (2 * kMapHalf);
    m.m[2][2] = 0.0f;
    m.m[3][0] = m.m[3][1] = 0.5f;
    m.m[3][2] = 0.5f;
    return m;
}

class GFXDeviceShadowLlvmpipeTest : public LlvmpipeDeviceFixture {
protected:
    bool Open(bool programs) {
        if (!Start(kShadowSize, kShadowSize, true)) return false;
        if (!device->GetCaps().shadowCompare) return false;
        device->SetUseVertexPrograms(programs);
        device->SetUseFragmentPrograms(programs);
        GFXDevice::InputDatas& in = device->GetInputs();
        in.depthTest = in.depthWrite = in.colorWrite = true;
        in.clearColor = GFXColor(0xC0C0C0FFu);
        Matrix44 projection;
        projection.CreatePersp(1.0f, 0.6f, 0.5f, 50.0f);
        device->SetProjMatrix(&projection);
        Matrix44 placement;
        const Vector3 eye(1.0f, 8.0f, 9.0f);
        placement.CreateLookAt(eye, eye + (eye - Vector3(0.5f, 0, 0.5f)), Vector3(0, 1, 0));
        view = placement;
        EXPECT_TRUE(view.Invert());
        device->SetViewMatrix(&view);
        viewProjection = projection * view;
        MakePlane(2.0f, 4.0f);
        EXPECT_TRUE(GFXMaterial::Create(&material));
        device->SetMaterial(material);
        return true;
    }
    void TearDown() override {
        if (device) device->SetMaterial(nullptr);
        if (material) material->Release();
        if (mesh) mesh->Release();
        material = nullptr;
        mesh = nullptr;
        LlvmpipeDeviceFixture::TearDown();
    }
    // The y = 0 rectangle of half sides hx, hz facing +y, as a triangle list.
    void MakePlane(float hx, float hz) {
        ASSERT_TRUE(GFXVertexBuffer::Create(GFXVertexBuffer::kFormatPNT0, GFXVertexBuffer::kUsageStatic, 6, &mesh));
        ASSERT_TRUE(mesh->Lock(GFXVertexBuffer::kLockWrite, 0, 0, 0));
        const float corners[6][2] = {{-1, -1}, {-1, 1}, {1, 1}, {-1, -1}, {1, 1}, {1, -1}};
        for (int k = 0; k < 6; ++k) {
            const float vertex[8] = {corners[k][0] * hx, 0, corners[k][1] * hz, 0, 1, 0,
                                     (corners[k][0] + 1) / 2, (corners[k][1] + 1) / 2};
            std::memcpy(mesh->GetLockedData() + k * mesh->GetStride(), vertex, sizeof(vertex));
        }
        mesh->Unlock();
        device->SetVertexSource(mesh);
    }
    // Draws the plane as a receiver placed at `model`.
    void DrawReceiver(const Matrix44& model, const Matrix44 (&worldToMap)[4], int slots, bool stagesOnly = false) {
        Matrix44 inverse = model;
        ASSERT_TRUE(inverse.Invert());
        device->SetModelMatrix(&model, &inverse);
        for (int s = 0; s < slots; ++s) {
            const Matrix44 toMap = Transposed(worldToMap[s] * model);
            ASSERT_TRUE(device->SetShadowMatrix(uint8_t(s), &toMap));
        }
        device->SetVertexSource(mesh);
        ASSERT_TRUE(device->DrawShadow(stagesOnly));
    }
    // Brightness of the frame where the world point p lands.
    double At(const std::vector<uint8_t>& frame, const Vector3& p) const {
        const Vector4 clip = viewProjection.TransformVector44(Vector4(p.x, p.y, p.z, 1.0f));
        const int x = int((clip.x / clip.w + 1.0f) * 0.5f * kShadowSize);
        const int y = int((clip.y / clip.w + 1.0f) * 0.5f * kShadowSize);
        EXPECT_TRUE(x >= 1 && x < kShadowSize - 1 && y >= 1 && y < kShadowSize - 1) << p.x << "," << p.z;
        if (x < 1 || x >= kShadowSize - 1 || y < 1 || y >= kShadowSize - 1) return -1.0;
        double sum = 0.0;
        for (int j = y - 1; j <= y + 1; ++j)
            for (int i = x - 1; i <= x + 1; ++i) {
                const uint8_t* q = &frame[(size_t(j) * kShadowSize + i) * 4];
                sum += (q[0] + q[1] + q[2]) / 3.0;
            }
        return sum / 9.0;
    }

    Matrix44 view, viewProjection;
    GFXMaterial* material = nullptr;
    GFXVertexBuffer* mesh = nullptr;
};

// One map: the texels left of column 36 (world x < 1) and from row 44 on
// (world z > 3) hold a caster in front of the receivers. Two receivers side by
// side (world x -4..0 and 0..4) so that the second draw must not keep the
// first one's placement.
TEST_F(GFXDeviceShadowLlvmpipeTest, OneMapLandsWhereItsMatrixSays) {
    for (bool programs : {true, false}) {
        SCOPED_TRACE(programs ? "programs" : "fixed function");
        if (!Open(programs)) GTEST_SKIP() << "no GL driver or no depth comparison";
        GFXTexture* map = MakeDepth(kMapSize, kMapSize, [](int x, int y) {
            return x < 36 || y >= 44 ? 0.25f : 1.0f;
        });
        ASSERT_TRUE(device->SetShadowDepthTexture(0, map));
        device->SetShadowAmbient(GFXColor(0x404040FFu));
        Matrix44 worldToMap[4] = {WorldToMap()};
        ASSERT_TRUE(device->BeginScene(true));
        ASSERT_TRUE(device->DrawShadowBegin());
        DrawReceiver(ShadowTranslation(-2, 0, 0), worldToMap, 1);
        DrawReceiver(ShadowTranslation(2, 0, 0), worldToMap, 1);
        device->DrawShadowEnd();
        const std::vector<uint8_t> frame = ReadFrame();
        if (const char* dump = std::getenv("TVX_DUMP_FRAME"))
            WriteGoldenTGA(std::string(dump) + (programs ? "/onemap_programs.tga" : "/onemap_fixed.tga"), frame,
                           kShadowSize, kShadowSize);
        const struct {
            Vector3 p;
            bool shadowed;
        } points[] = {{{-2.5f, 0, 0}, true}, {{-0.5f, 0, -2}, true}, {{0.5f, 0, 0}, true},
                      {{1.5f, 0, 0}, false}, {{3.0f, 0, -2}, false}, {{2.5f, 0, 3.6f}, true},
                      {{2.5f, 0, 2.4f}, false}, {{-2.5f, 0, 3.6f}, true}};
        for (const auto& q : points) {
            const double v = At(frame, q.p);
            if (q.shadowed)
                EXPECT_NEAR(v, 0x30, 6) << "shadow expected at " << q.p.x << ", " << q.p.z;
            else
                EXPECT_NEAR(v, 0xC0, 6) << "light expected at " << q.p.x << ", " << q.p.z;
        }
        device->EndScene();
        device->SetShadowDepthTexture(0, nullptr);
        TearDown();
    }
}

// Two cascades from a cube turned 45 degrees about the vertical under a light
// from straight above: its top face (depth 0.25) is a diamond in both maps,
// the near one fine (4 texels a unit), the far one coarse (2 texels a unit).
// The split runs through the diamond's centre, so with the cascaded-shadow
// program its near half comes from slot 0 and its far half from slot 1. The
// stage path (DrawShadow(true)) takes the last stage's map, slot 1, alone.
TEST_F(GFXDeviceShadowLlvmpipeTest, TwoCascadesGolden) {
    for (bool stagesOnly : {false, true}) {
        SCOPED_TRACE(stagesOnly ? "stages" : "program");
        if (!Open(true)) GTEST_SKIP() << "no GL driver or no depth comparison";
        const Vector3 centre(0.5f, 0, 0.5f);
        const float radius = 2.2f;
        // Map k covers world x and z in -half..half.
        const float halves[2] = {8.0f, 16.0f};
        Matrix44 worldToMap[4];
        for (int k = 0; k < 2; ++k) {
            const float half = halves[k];
            GFXTexture* map = MakeDepth(kMapSize, kMapSize, [&](int x, int y) {
                const float wx = (x + 0.5f) / kMapSize * 2 * half - half;
                const float wz = (y + 0.5f) / kMapSize * 2 * half - half;
                return std::fabs(wx - centre.x) + std::fabs(wz - centre.z) < radius ? 0.25f : 1.0f;
            });
            ASSERT_TRUE(device->SetShadowDepthTexture(uint8_t(k), map));
            worldToMap[k] = WorldToMap();
            worldToMap[k].m[0][0] = worldToMap[k].m[2][1] = 1.0f / (2 * half);
        }
        const float split = -(view.TransformVector34(centre)).z;
        ASSERT_TRUE(device->SetShadowSplitDistance(0, split));
        ASSERT_TRUE(device->SetShadowSplitDistance(1, 100.0f));
        device->SetShadowAmbient(GFXColor(0x404040FFu));
        device->SetShadowFadeDistance(40.0f);
        device->SetShadowClipDistance(50.0f);
        ASSERT_TRUE(device->BeginScene(true));
        ASSERT_TRUE(device->DrawShadowBegin());
        DrawReceiver(ShadowTranslation(-2, 0, 0), worldToMap, 2, stagesOnly);
        DrawReceiver(ShadowTranslation(2, 0, 0), worldToMap, 2, stagesOnly);
        EXPECT_EQ(device->GetLastShadowProgram(),
                  stagesOnly ? uint32_t(kFixedFragmentProgramCount) : uint32_t(kFixedCSMShadow2));
        device->DrawShadowEnd();
        const std::vector<uint8_t> frame = ReadFrame();
        const struct {
            Vector3 p;
            bool shadowed;
        } points[] = {{centre, true},
                      {centre + Vector3(0, 0, 1.6f), true},
                      {centre - Vector3(0, 0, 1.6f), true},
                      {centre + Vector3(1.6f, 0, 0), true},
                      {centre + Vector3(1.6f, 0, 1.6f), false},
                      {centre - Vector3(1.6f, 0, 1.6f), false},
                      {centre + Vector3(-3.0f, 0, 0), false}};
        for (const auto& q : points) {
            const double v = At(frame, q.p);
            EXPECT_NEAR(v, q.shadowed ? 0x30 : 0xC0, 6)
                << (q.shadowed ? "shadow" : "light") << " expected at " << q.p.x << ", " << q.p.z;
        }
        ExpectGoldenFrame(frame, kShadowSize, kShadowSize, stagesOnly ? "shadow_cascades2_stages" : "shadow_cascades2_program", 2,
                          "the shadow is missing");
        device->EndScene();
        for (uint8_t k = 0; k < 2; ++k) device->SetShadowDepthTexture(k, nullptr);
        TearDown();
    }
}

}  // namespace
