// The particle system resource: files of every version written from the file
// table (version gates, older emitter parameters, auto start, scale as read,
// byte-exact round trip, textures), the clamping setters and cut files.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/StandaloneFileServices.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystem.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Resource/ResourceContext.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "EngineCore/LowLevel/Resource/ResourceRef.h"
#include "RecordingHardwareObjects.h"

namespace Tarvex {
namespace EngineCore {
namespace {

using Testing::RecordedLog;
using Bytes = std::vector<uint8_t>;
// Built from the source tree's path, so the test images are found whatever folder the tests run
// in.
const std::string kTextures = std::string(TVX_SOURCE_DIR) + "/tests/data/textures/";

// A file that cannot be opened gives an empty vector, not an error, so a missing file shows up as
// a failed comparison in the caller.
Bytes ReadParticleFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// A particle system file, field by field as the format lists them, with the
// fields a version lacks left out.
struct SystemFile {
    // The defaults describe a version 6 file, in which Build writes every field. A test changes
    // only what its case is about.
    uint8_t version = 6;
    uint32_t flags = 0;
    uint8_t type = 0;
    float params[3] = {1, 2, 3};
    uint16_t maxCount = 64;
    uint8_t bytes[6] = {10, 20, 30, 40, 50, 60};  // alive .. life random
    int8_t gravity = -5;
    uint8_t gravityRandom = 80;
    int8_t friction = 9;
    uint8_t times[2] = {90, 200};
    uint32_t colors[4] = {0x11223344u, 0x55667788u, 0x99AABBCCu, 0xDDEEFF00u};
    // All four are exact in binary, so a size that was read back can be compared with EXPECT_EQ.
    float sizes[4] = {0.25f, 1.5f, 0.75f, 0.0f};
    std::string texture;
    float scale = 2.0f;
    uint8_t extra = 3, rotation = 100, rotationRandom = 33, priority = 200;

    // Appends the fields in file order with no padding. With an empty texture name, version 6
    // comes to 82 bytes and version 1 to 62, as it lacks the parameters (12), scale (4), rotation
    // group (3) and priority (1).
    Bytes Build() const {
        Bytes out = {3, 0, 0, 0, 'R', 'q', 'X', version};
        // Copies a field as it lies in memory. The header above is spelled low byte first, so both
        // agree on a little-endian host.
        auto put = [&out](const void* p, size_t n) {
            out.insert(out.end(), static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n);
        };
        put(&flags, 4);
        put(&type, 1);
        if (version >= 3) put(params, 12);
        put(&maxCount, 2);
        put(bytes, 6);
        put(&gravity, 1);
        put(&gravityRandom, 1);
        put(&friction, 1);
        put(times, 2);
        put(colors, 16);
        put(sizes, 16);
        // The name goes out as a 4-byte length and its characters, with no terminating zero. An
        // empty name is just the four zero bytes.
        const uint32_t n = uint32_t(texture.size());
        put(&n, 4);
        put(texture.data(), n);
        if (version >= 4) put(&scale, 4);
        if (version >= 5) {
            put(&extra, 1);
            put(&rotation, 1);
            put(&rotationRandom, 1);
        }
        if (version >= 6) put(&priority, 1);
        return out;
    }
};

// Gives each test a private work folder and a particle system named "fire", whose file is the one
// Path() names. Tests write that file and load it into the same object again and again, so what
// one load leaves behind is visible to the next.
class GFXParticleSystemTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp fills in the X's in place, so this has to be a writable array and not a pointer
        // to a literal.
        char pattern[] = "/tmp/tvx-particles-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        workDir = std::string(pattern) + "/";
        services.SetWorkPath(String(workDir.c_str()));
        services.SetMode(FileServices::kModePlayer);
        ResourceContext::SetFactory(&factory);
        ASSERT_EQ(std::system(("mkdir -p '" + workDir + "Resources/Particles' '" + workDir +
                               "Resources/Textures'").c_str()),
                  0);
        system = static_cast<GFXParticleSystem*>(factory.CreateGenericResource(Resource::kTypeParticleSystem));
        ASSERT_NE(system, nullptr);
        system->SetName(String("fire"));
    }
    void TearDown() override {
        // TearDown also runs after a failed assertion in SetUp, when there may be no system yet.
        if (system) system->Release();
        // The factory is a member and dies with the fixture, so the global pointer to it must be
        // cleared first.
        ResourceContext::SetFactory(nullptr);
        (void)std::system(("rm -rf '" + workDir + "'").c_str());
    }
    std::string Path() const { return workDir + "Resources/Particles/fire.par"; }
    void Write(const Bytes& bytes) {
        // The temporary stream closes at the end of the statement, so the whole file is on disk
        // before a test calls Load. Opening it also empties the file of the previous case.
        std::ofstream(Path(), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    Testing::RecordingHardwareObjects device;
    StandaloneFileServices services;
    ResourceFactory factory;
    std::string workDir;
    GFXParticleSystem* system = nullptr;
};

// The four blocks share one system and their order matters: a field that a version lacks could
// otherwise show the value of the block before.
TEST_F(GFXParticleSystemTest, VersionsOneToSixFollowTheirGates) {
    {  // v1: auto start on whatever the flags say; no parameters for a point
        SystemFile f;
        f.version = 1;
        f.flags = 0x10;
        Write(f.Build());
        ASSERT_TRUE(system->Load());
        // The file says 0x10, and the load adds the auto start bit 0x04, which gives 0x14. The
        // version 2 block reads the same flags and gets 0x10.
        EXPECT_EQ(system->GetSystemFlags(), 0x14u);
        EXPECT_EQ(system->GetEmitterParam(0), 0.0f);
        EXPECT_EQ(system->GetScale(), 1.0f);   // no scale before v4
        EXPECT_EQ(system->GetPriority(), 127);  // no priority before v6
    }
    {  // v2 disc: -pi/2 and 50, parameter 2 kept; flags as read
        // Version 2 files hold no parameters. Setting 7 beforehand tells a parameter the load
        // leaves alone from one it overwrites.
        system->SetEmitterParam(2, 7.0f);
        SystemFile f;
        f.version = 2;
        f.type = GFXParticleSystem::kEmitterDisc;
        f.flags = 0x10;
        Write(f.Build());
        ASSERT_TRUE(system->Load());
        EXPECT_EQ(system->GetSystemFlags(), 0x10u);
        EXPECT_FLOAT_EQ(system->GetEmitterParam(0), -1.5707964f);
        EXPECT_EQ(system->GetEmitterParam(1), 50.0f);
        EXPECT_EQ(system->GetEmitterParam(2), 7.0f);
    }
    {  // v4: the scale is kept as read, outside 1..32 too; no rotation bytes yet
        SystemFile f;
        f.version = 4;
        f.scale = 100.0f;
        Write(f.Build());
        ASSERT_TRUE(system->Load());
        EXPECT_EQ(system->GetScale(), 100.0f);
        // From version 3 on the parameters come from the file, so the 50 set by the version 2 load
        // gives way to 2.
        EXPECT_EQ(system->GetEmitterParam(1), 2.0f);
        EXPECT_EQ(system->GetRotationSpeed(), 0);
    }
    {  // v6: every member, and saved back byte for byte
        SystemFile f;
        Write(f.Build());
        ASSERT_TRUE(system->Load());
        EXPECT_FALSE(system->HasBeenModified());
        EXPECT_EQ(system->GetMaxCount(), 64);
        EXPECT_EQ(system->GetLifeTimeRandom(), 60);
        EXPECT_EQ(system->GetGravity(), -5);
        EXPECT_EQ(system->GetFriction(), 9);
        EXPECT_EQ(system->GetColor(1).GetValue(), 0x55667788u);
        // Alpha is the lowest byte of the colour value: 0x88 in 0x55667788.
        EXPECT_EQ(system->GetColor(1).GetAlpha(), 0x88);
        EXPECT_EQ(system->GetSize(2), 0.75f);
        EXPECT_EQ(system->GetRotationSpeedRandom(), 33);
        EXPECT_EQ(system->GetPriority(), 200);
        // With the test's own file gone, the bytes compared below can only come from Save.
        std::remove(Path().c_str());
        ASSERT_TRUE(system->Save());
        EXPECT_EQ(ReadParticleFile(Path()), f.Build());
    }
}

TEST_F(GFXParticleSystemTest, TexturesAndFailedLoads) {
    // The string is built with an explicit size because image bytes may be zero. Both temporary
    // vectors live until the statement ends, so the data pointer stays valid while it is copied.
    std::ofstream(workDir + "Resources/Textures/spark.tga", std::ios::binary) << std::string(
        reinterpret_cast<const char*>(ReadParticleFile(kTextures + "rgba32.tga").data()), ReadParticleFile(kTextures + "rgba32.tga").size());
    SystemFile f;
    f.texture = "spark";
    Write(f.Build());
    ASSERT_TRUE(system->Load());
    GFXTexture* spark = system->GetTexture();
    ASSERT_NE(spark, nullptr);
    Array<ResourceRef, kMemTagDefault> list;
    EXPECT_FALSE(system->SearchReferencedResources(Resource::kTypeMesh, list, false, false));
    EXPECT_TRUE(system->SearchReferencedResources(Resource::kTypeTexture, list, false, false));
    // The texture is already in the list from the search before, so nothing is added and the
    // result is false. The count stays at 1.
    EXPECT_FALSE(system->SearchReferencedResources(Resource::kTypeAll, list, false, false));
    EXPECT_EQ(list.GetCount(), 1u);

    // An empty name keeps the texture held (no Reload between).
    f.texture.clear();
    Write(f.Build());
    ASSERT_TRUE(system->Load());
    EXPECT_EQ(system->GetTexture(), spark);

    // A missing texture: dropped with a warning, the load still succeeds.
    f.texture = "nothing";
    Write(f.Build());
    {
        RecordedLog log;
        EXPECT_TRUE(system->Load());
        EXPECT_TRUE(log.Contains("Could not load texture"));
    }
    EXPECT_EQ(system->GetTexture(), nullptr);

    // A cut body fails and changes nothing; an unknown shape warns.
    system->SetParticleMaxCount(9);
    Bytes cut = f.Build();
    // Header 8, flags 4, type 1, parameters 12 and maximum count 2 make 27 bytes. The cut at 30
    // therefore falls inside the six single bytes, after the maximum count has already been there
    // to read.
    cut.resize(30);
    Write(cut);
    {
        RecordedLog log;
        EXPECT_FALSE(system->Load());
    }
    EXPECT_EQ(system->GetMaxCount(), 9);
    // The file is whole again but still names the missing texture, so this load meets both
    // problems and must still succeed.
    f.type = 9;
    Write(f.Build());
    {
        RecordedLog log;
        EXPECT_TRUE(system->Load());
        EXPECT_TRUE(log.Contains("unknown emitter type"));
    }
}

TEST_F(GFXParticleSystemTest, SettersClampBeforeTheyStore) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Gravity clamps to -1..1 and is scaled by 127, life time to 0..1 and by 255, scale to 1..32.
    // Fractions are cut off: 0.5 gives 63 from 63.5 and 127 from 127.5. NaN ends at the lower
    // bound, and its row follows one with high values, so a setter that ignored it would fail.
    const struct {
        float x;
        int8_t gravity;
        uint8_t life;
        float scale;
    } cases[] = {{-1.0f, -127, 0, 1.0f}, {0.5f, 63, 127, 1.0f}, {2.0f, 127, 255, 2.0f},
                 {nan, -127, 0, 1.0f},   {-3.0f, -127, 0, 1.0f}, {100.0f, 127, 255, 32.0f}};
    for (const auto& c : cases) {
        system->SetParticleGravity(c.x);
        system->SetParticleLifeTime(c.x);
        system->SetParticleScale(c.x);
        EXPECT_EQ(system->GetGravity(), c.gravity) << c.x;
        EXPECT_EQ(system->GetLifeTime(), c.life) << c.x;
        EXPECT_EQ(system->GetScale(), c.scale) << c.x;
    }
    RecordedLog log;
    // Valid indices are 0 to 2. The first one past them is reported in the log.
    system->SetEmitterParam(3, 1.0f);
    EXPECT_TRUE(log.Contains("parameter 3"));
    EXPECT_TRUE(system->HasBeenModified());
}

}  // namespace
}  // namespace EngineCore
}  // namespace Tarvex
