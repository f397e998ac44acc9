// Mesh instance tests: a kernel with the engine's resource factory and a work
// folder, a recording device, and meshes, materials and buffers built in code.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "RecordingHardwareObjects.h"
#include "tests/EngineCore/Kernel/KernelTestDoubles.h"
#include "tests/Support/LogLines.h"

namespace Tarvex {
namespace EngineCore {
namespace Testing {

using VB = GFXVertexBuffer;

// A buffer of `count` vertices of `format` whose bytes follow a pattern the
// tests can check: position (v, v + 0.25, v + 0.5), normal (0, 1, 0), texture
// set 0 (v / 10, 1), set 1 (2, v), set 2 (3, v), colour (v, 2v, 3v, 4v),
// weights (255, 0, 0, 0) and joints (1, 2, 3, 4).
inline VB* PatternVB(uint8_t format, uint32_t count) {
    VB* vb = nullptr;
    EXPECT_TRUE(VB::Create(format, VB::kUsageStatic, count, &vb));
    if (count == 0 || !vb->Lock(VB::kLockWrite, 0, 0, VB::kLockOptionNone)) return vb;
    for (uint32_t v = 0; v < count; ++v) {
        uint8_t* p = vb->GetLockedData() + size_t(v) * vb->GetStride();
        auto put = [&](VB::Component c, const void* bytes, size_t n) {
            if (vb->GetOffset(c) >= 0) std::memcpy(p + vb->GetOffset(c), bytes, n);
        };
        const float f = float(v);
        const float pos[3] = {f, f + 0.25f, f + 0.5f}, normal[3] = {0, 1, 0};
        const float t0[2] = {f / 10, 1}, t1[2] = {2, f}, t2[2] = {3, f};
        const uint8_t color[4] = {uint8_t(v), uint8_t(2 * v), uint8_t(3 * v), uint8_t(4 * v)};
        const uint8_t weights[4] = {255, 0, 0, 0}, joints[4] = {1, 2, 3, 4};
        put(VB::kPosition, pos, 12);
        put(VB::kNormal, normal, 12);
        put(VB::kTexCoord0, t0, 8);
        put(VB::kTexCoord1, t1, 8);
        put(VB::kTexCoord2, t2, 8);
        put(VB::kColor, color, 4);
        put(VB::kWeights, weights, 4);
        put(VB::kJointIndices, joints, 4);
    }
    vb->Unlock();
    return vb;
}

// A colour buffer of one colour per vertex.
inline VB* ColorVB(const std::vector<uint32_t>& rgba) {
    VB* vb = nullptr;
    EXPECT_TRUE(VB::Create(VB::kFormatC, VB::kUsageStatic, uint32_t(rgba.size()), &vb));
    if (!rgba.empty() && vb->Lock(VB::kLockWrite, 0, 0, VB::kLockOptionNone)) {
        for (size_t i = 0; i < rgba.size(); ++i) {
            const uint8_t c[4] = {uint8_t(rgba[i] >> 24), uint8_t(rgba[i] >> 16), uint8_t(rgba[i] >> 8),
                                  uint8_t(rgba[i])};
            std::memcpy(vb->GetLockedData() + 4 * i, c, 4);
        }
        vb->Unlock();
    }
    return vb;
}

// The bytes of vertex `v`'s component (`n` bytes), empty when absent.
inline std::vector<uint8_t> ComponentOf(VB* vb, uint32_t v, VB::Component c, size_t n) {
    std::vector<uint8_t> out;
    if (!vb || vb->GetOffset(c) < 0 || v >= vb->GetVertexCount()) return out;
    if (!vb->Lock(VB::kLockRead, 0, 0, VB::kLockOptionNone)) return out;
    const uint8_t* p = vb->GetLockedData() + size_t(v) * vb->GetStride() + vb->GetOffset(c);
    out.assign(p, p + n);
    vb->Unlock();
    return out;
}

inline std::vector<uint8_t> FloatBytes(std::initializer_list<float> values) {
    std::vector<uint8_t> out(values.size() * 4);
    std::memcpy(out.data(), values.begin(), out.size());
    return out;
}

// A mesh with one subset per (format, vertex count).
inline GFXMesh* PatternMesh(const std::vector<std::pair<uint8_t, uint32_t>>& subsets, const char* name = "Mesh") {
    GFXMesh* mesh = nullptr;
    EXPECT_TRUE(GFXMesh::Create(&mesh));
    mesh->SetName(String(name));
    for (const auto& s : subsets) {
        GFXMeshSubset* subset = mesh->CreateSubset();
        VB* vb = PatternVB(s.first, s.second);
        subset->SetVB(vb);
        vb->Release();
    }
    return mesh;
}

// A material with the given flag bits set and effect type.
inline GFXMaterial* FlagMaterial(uint32_t flags, uint8_t effectType = 2, const char* name = "Material") {
    GFXMaterial* m = nullptr;
    EXPECT_TRUE(GFXMaterial::Create(&m));
    m->SetName(String(name));
    m->SetPreLightingReceiver(flags & GFXMaterial::kFlagPreLightingReceiver);
    m->SetPreLightingType((flags & GFXMaterial::kFlagPreLightingType2) ? 2 : 1);
    m->SetDynLightingReceiver(flags & GFXMaterial::kFlagDynLightingReceiver);
    m->SetDynLightingShadowCaster(flags & GFXMaterial::kFlagDynLightingShadowCaster);
    m->SetDynLightingShadowReceiver(flags & GFXMaterial::kFlagDynLightingShadowReceiver);
    m->SetTextureEffectType(effectType);
    return m;
}

// The kernel (player mode, engine factory), a scratch work folder, a recording
// device and the engine's mesh instance creator.
class MeshInstanceFixture : public ::testing::Test {
protected:
    static Kernel& kernel() { return *Kernel::GetInstance(); }
    void SetUp() override {
        char pattern[] = "/tmp/tvx-meshinstance-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        workDir = std::string(pattern) + "/";
        for (uint32_t s = 0; s < Kernel::kSlotCount; ++s) kernel().SetSubsystemCreator(Kernel::Slot(s), nullptr);
        kernel().SetSubsystemCreator(Kernel::kSlotGraphicsDevice, &TestGraphicsDevice::Create);
        ASSERT_TRUE(kernel().Init(Kernel::kModePlayer));
        kernel().SetWorkPath(String(workDir.c_str()));
        previousCreator = ObjectMeshInstance::GetCreator();
        ObjectMeshInstance::SetCreator(&GFXMeshInstance::Construct);
        ::Tarvex::Testing::LogLines::Clear();
    }
    void TearDown() override {
        ObjectMeshInstance::SetCreator(previousCreator);
        kernel().Shutdown();
        for (uint32_t s = 0; s < Kernel::kSlotCount; ++s) kernel().SetSubsystemCreator(Kernel::Slot(s), nullptr);
        Log::Init();
        (void)std::system(("rm -rf '" + workDir + "'").c_str());
    }

    RecordingHardwareObjects device;
    ::Tarvex::Testing::LogLines log;
    std::string workDir;
    ObjectMeshInstance::Creator previousCreator = nullptr;
};

}  // namespace Testing
}  // namespace EngineCore
}  // namespace Tarvex
