// Program keys: the vertex and fragment stage descriptions packed field by
// field into 32-bit keys.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "EngineCore/LowLevel/Graphics/GFXDevice.h"

using Tarvex::EngineCore::GFXDevice;

namespace {

// Both program capabilities are switched on for each test, because a key is 0 when its capability
// is missing and the bit checks would then compare nothing.
struct ProgramKeysTest : ::testing::Test {
    void SetUp() override {
        device.GetCapsForUpdate().vertexPrograms = true;
        device.GetCapsForUpdate().fragmentPrograms = true;
    }
    GFXDevice device;
};

// Clears the whole structure, including the unused bytes, so that the key computed afterwards can
// come only from the field a case sets.
GFXDevice::VPUConfig ZeroVertex() {
    GFXDevice::VPUConfig c;
    std::memset(&c, 0, sizeof(c));
    return c;
}
GFXDevice::FPUConfig ZeroFragment() {
    GFXDevice::FPUConfig c;
    std::memset(&c, 0, sizeof(c));
    return c;
}

}  // namespace

TEST_F(ProgramKeysTest, EachVertexFieldSetsExactlyItsBits) {
    using C = GFXDevice::VPUConfig;
    struct Case {
        const char* field;
        std::function<void(C&)> set;  // the field at its largest value
        uint32_t bits;
    };
    // Each row gives the field's largest value and the bits it has to occupy. Directional lights 3
    // become 3 << 3 = 0x18, and texture stage n starts at bit 9 + 3n with two generation bits and
    // one matrix bit, so stage 2 starts at bit 15. Counts are masked to their width: 7 lights keep
    // 3, as an unmasked 7 would spill into the point lights. Flags are tested for non-zero, so
    // 0x80 still sets a single bit.
    const Case cases[] = {
        {"weights", [](C& c) { c.weights = 7; }, 0x7u},
        {"directional lights", [](C& c) { c.dirLights = 3; }, 0x18u},
        {"point lights", [](C& c) { c.pointLights = 3; }, 0x60u},
        {"vertex colour lighting", [](C& c) { c.vertexColorLighting = 1; }, 1u << 7},
        {"per-pixel lighting", [](C& c) { c.perPixelLighting = 1; }, 1u << 8},
        {"stage 0 generation", [](C& c) { c.texGen[0] = 3; }, 3u << 9},
        {"stage 0 matrix", [](C& c) { c.texMatrix[0] = 1; }, 1u << 11},
        {"stage 1 generation", [](C& c) { c.texGen[1] = 3; }, 3u << 12},
        {"stage 1 matrix", [](C& c) { c.texMatrix[1] = 1; }, 1u << 14},
        {"stage 2 generation", [](C& c) { c.texGen[2] = 3; }, 3u << 15},
        {"stage 2 matrix", [](C& c) { c.texMatrix[2] = 1; }, 1u << 17},
        {"stage 3 generation", [](C& c) { c.texGen[3] = 3; }, 3u << 18},
        {"stage 3 matrix", [](C& c) { c.texMatrix[3] = 1; }, 1u << 20},
        {"normal mapping", [](C& c) { c.normalMapping = 1; }, 1u << 21},
        {"light map", [](C& c) { c.lightMapping = 1; }, 1u << 22},
        {"vertex alpha", [](C& c) { c.vertexAlpha = 1; }, 1u << 23},
        {"height fog", [](C& c) { c.heightFog = 1; }, 1u << 24},
        {"second coordinate set", [](C& c) { c.secondUV = 1; }, 1u << 25},
        {"fresnel", [](C& c) { c.fresnel = 1; }, 1u << 26},
        {"shadow maps", [](C& c) { c.shadowMaps = 1; }, 1u << 27},
        // Out-of-range values stay inside their field.
        {"light count 7", [](C& c) { c.dirLights = 7; }, 0x18u},
        {"generation mode 6", [](C& c) { c.texGen[2] = 6; }, 2u << 15},
        {"flag 0x80", [](C& c) { c.fresnel = 0x80; }, 1u << 26},
        // Fields 17 to 20 take no part.
        {"unused fields", [](C& c) { std::memset(c.unused, 0xFF, sizeof(c.unused)); }, 0u},
    };
    EXPECT_EQ(device.GetVertexProgramID(ZeroVertex()), 0u);
    uint32_t all = 0;
    for (const Case& k : cases) {
        C c = ZeroVertex();
        k.set(c);
        EXPECT_EQ(device.GetVertexProgramID(c), k.bits) << k.field;
        // Collects the bits of all rows. Together with the exact comparison per row, the check
        // after the loop shows that bits 0 to 27 are covered without a gap.
        all |= k.bits;
    }
    EXPECT_EQ(all, 0x0FFFFFFFu);  // bits 28 to 31 are never set

    // No vertex programs: every configuration packs to 0.
    C every = ZeroVertex();
    // Fills every field with a non-zero value, so a key of 0 can only be the result of the missing
    // capability.
    std::memset(&every, 0x03, sizeof(every));
    device.GetCapsForUpdate().vertexPrograms = false;
    EXPECT_EQ(device.GetVertexProgramID(every), 0u);
}

TEST_F(ProgramKeysTest, EachFragmentFieldSetsExactlyItsBits) {
    using C = GFXDevice::FPUConfig;
    struct Case {
        const char* field;
        std::function<void(C&)> set;
        uint32_t bits;
    };
    // The combine type takes the low eight bits in full, and the two light counts take two bits
    // each: 6 point lights keep 2, giving 2 << 12. The effect factor is a float that stays out of
    // the key; only its active flag has a bit, so configurations that differ in the factor's value
    // alone share one key.
    const Case cases[] = {
        {"combine type", [](C& c) { c.combineType = 0xFF; }, 0xFFu},
        {"vertex colour", [](C& c) { c.vertexColor = 1; }, 1u << 8},
        {"fog", [](C& c) { c.fog = 1; }, 1u << 9},
        {"directional lights", [](C& c) { c.dirLights = 3; }, 3u << 10},
        {"point lights", [](C& c) { c.pointLights = 3; }, 3u << 12},
        {"specular map", [](C& c) { c.specularMap = 1; }, 1u << 14},
        {"normal map", [](C& c) { c.normalMap = 1; }, 1u << 15},
        {"sharp lighting", [](C& c) { c.sharpLighting = 1; }, 1u << 16},
        {"specular lighting", [](C& c) { c.specularLighting = 1; }, 1u << 17},
        {"normal map at base coordinates", [](C& c) { c.normalMapBaseUV = 1; }, 1u << 18},
        {"specular map at base coordinates", [](C& c) { c.specularMapBaseUV = 1; }, 1u << 19},
        {"field 10", [](C& c) { c.reserved20 = 1; }, 1u << 20},
        {"light map", [](C& c) { c.lightMap = 1; }, 1u << 21},
        {"normal map alpha", [](C& c) { c.normalMapAlpha = 1; }, 1u << 22},
        {"base alpha masks effect", [](C& c) { c.baseAlphaMasksEffect = 1; }, 1u << 23},
        {"fresnel opacity", [](C& c) { c.fresnelOpacity = 1; }, 1u << 24},
        {"fresnel colour", [](C& c) { c.fresnelColor = 1; }, 1u << 25},
        {"fresnel inverse", [](C& c) { c.fresnelInverse = 1; }, 1u << 26},
        {"field 19", [](C& c) { c.reserved27 = 1; }, 1u << 27},
        {"effect factor active", [](C& c) { c.effectFactorActive = 1; }, 1u << 28},
        {"normal-map factor active", [](C& c) { c.normalMapFactorActive = 1; }, 1u << 29},
        {"light count 6", [](C& c) { c.pointLights = 6; }, 2u << 12},
        {"the effect factor", [](C& c) { c.effectFactor = 0.25f; }, 0u},
    };
    EXPECT_EQ(device.GetFragmentProgramID(ZeroFragment()), 0u);
    for (const Case& k : cases) {
        C c = ZeroFragment();
        k.set(c);
        EXPECT_EQ(device.GetFragmentProgramID(c), k.bits) << k.field;
    }
    // The set-up always sets the vertex colour term: the smallest key is 256.
    C smallest = ZeroFragment();
    smallest.vertexColor = 1;
    EXPECT_EQ(device.GetFragmentProgramID(smallest), 256u);

    device.GetCapsForUpdate().fragmentPrograms = false;
    // The same configuration gave 256 just above, so the 0 comes from the capability and not from
    // the fields.
    EXPECT_EQ(device.GetFragmentProgramID(smallest), 0u);
}

TEST_F(ProgramKeysTest, LinkedKeyHoldsTheVertexKeyLowAndTheFragmentKeyHigh) {
    // The linked key is the fragment key shifted up by 32 bits with the vertex key below it, so
    // either half can be read back without loss.
    EXPECT_EQ(GFXDevice::GetLinkedProgramID(0x12345678u, 0x9ABCDEF0u), 0x9ABCDEF012345678ull);
    // A vertex key with its top bit set must not be sign-extended, which would fill the fragment
    // half with ones.
    EXPECT_EQ(GFXDevice::GetLinkedProgramID(0xFFFFFFFFu, 0u), 0x00000000FFFFFFFFull);
    // Composing a key does not create programs: linking vertex key 1 with fragment key 256 answers
    // false on this device, where neither program was created.
    EXPECT_FALSE(device.CreateLinkedProgram(GFXDevice::GetLinkedProgramID(1, 256)));
}

TEST_F(ProgramKeysTest, VertexOperationsWithoutTheOpenGLDriverAnswerFalse) {
    // Goes through the drivers other than OpenGL, including none at all. The calls have to answer
    // false and leave nothing behind, which the program count at the end of each round confirms.
    for (uint32_t driver : {uint32_t(GFXDevice::kDriverNone), uint32_t(GFXDevice::kDriverOpenGLES),
                            uint32_t(GFXDevice::kDriverDirect3D), uint32_t(GFXDevice::kDriverGX)}) {
        device.SetDriver(driver);
        GFXDevice::VertexProgram program{};
        EXPECT_FALSE(device.CreateVertexProgram(0)) << driver;
        EXPECT_FALSE(device.CompileVertexProgram(program, "!!ARBvp1.0\nEND")) << driver;
        EXPECT_FALSE(device.DestroyVertexProgram(5)) << driver;
        EXPECT_FALSE(device.CreateVertexProgramGrass()) << driver;
        EXPECT_FALSE(device.CreateVertexProgramOcean()) << driver;
        EXPECT_EQ(device.GetVertexProgramCount(), 0u);
    }
    // ReloadShaders on empty caches does nothing and answers true.
    device.SetDriver(GFXDevice::kDriverOpenGL);
    EXPECT_TRUE(device.ReloadShaders());
}
