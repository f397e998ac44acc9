// Texture cubes (a header-only file) and pbuffers (refused on every back end
// here, with the warnings a device with the support would meet).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "EngineCore/LowLevel/Core/FileUtils.h"
#include "EngineCore/LowLevel/Core/StandaloneFileServices.h"
#include "EngineCore/LowLevel/Graphics/GFXPBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXTextureCube.h"
#include "EngineCore/LowLevel/Resource/ResourceContext.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "RecordingHardwareObjects.h"

namespace Tarvex {
namespace EngineCore {
namespace {

using Testing::RecordedLog;
using Testing::RecordingHardwareObjects;

// Checks texture cube files byte by byte and the refusals of pbuffer creation. The fixture sets up
// a temporary work folder, file services in editor mode and a resource factory, and its helpers
// read and write raw files where a cube's name leads. The cube tests save or hand-write such a
// file, then load it through a cube of the same name. The pbuffer test needs no files: it varies
// the capabilities of a recording device and compares the one warning logged.
class GFXTextureCubeFile : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/tvx-cube-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        workDir = std::string(pattern) + "/";
        services.SetWorkPath(String(workDir.c_str()));
        services.SetMode(FileServices::kModeEditor);
        factory = TVX_NEW(ResourceFactory, kMemTagDefault);
        ResourceContext::SetFactory(factory);
        // The Write helper opens a stream without creating folders, so this one has to exist
        // before a test writes a cube file.
        ASSERT_TRUE(FileUtils::CreateDirectory(String((workDir + "Resources/TextureCubes").c_str())));
    }
    void TearDown() override {
        TVX_DELETE(factory);
        ResourceContext::SetFactory(nullptr);
        (void)std::system(("rm -rf '" + workDir + "'").c_str());
    }
    // A missing file reads as an empty vector, which fails the byte comparison.
    std::vector<uint8_t> Read(const char* name) {
        std::ifstream in(workDir + "Resources/TextureCubes/" + name, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    }
    void Write(const char* name, const std::vector<uint8_t>& bytes) {
        std::ofstream out(workDir + "Resources/TextureCubes/" + name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    // The name selects the file, "Sky" being Sky.tcm, so it is set before any save or load.
    GFXTextureCube* NewCube(const char* name) {
        GFXTextureCube* cube = nullptr;
        EXPECT_TRUE(GFXTextureCube::Create(&cube));
        cube->SetName(String(name));
        return cube;
    }
    StandaloneFileServices services;
    std::string workDir;
    ResourceFactory* factory = nullptr;
};

TEST_F(GFXTextureCubeFile, SavesTheHeaderAloneAndLoadsIt) {
    GFXTextureCube* cube = NewCube("Sky");
    ASSERT_TRUE(cube->Save());
    const std::vector<uint8_t> file = Read("Sky.tcm");
    // uint32 3, "RqX" and the version byte.
    EXPECT_EQ(file, std::vector<uint8_t>({3, 0, 0, 0, 'R', 'q', 'X', 1}));
    EXPECT_TRUE(cube->Load());
    EXPECT_TRUE(cube->Reload());
    // Saving, loading and reloading leave the cube unmodified.
    EXPECT_FALSE(cube->HasBeenModified());
    EXPECT_FALSE(cube->CreateNormalizationCubemap(64, GFXTextureCube::kUsageStatic));
    cube->Release();
}

TEST_F(GFXTextureCubeFile, NewerVersionWarnsAndLoads) {
    // Version 2 is one above the version a save writes; the tag is the right one, so the load
    // warns and still succeeds.
    Write("New.tcm", {3, 0, 0, 0, 'R', 'q', 'X', 2});
    // Here the version is current and the tag is wrong, so the tag alone causes the refusal.
    Write("Bad.tcm", {3, 0, 0, 0, 'Z', 'z', 'Z', 1});
    GFXTextureCube* cube = NewCube("New");
    RecordedLog log;
    EXPECT_TRUE(cube->Load());
    EXPECT_TRUE(log.Contains("more recent format"));
    cube->Release();
    GFXTextureCube* bad = NewCube("Bad");
    EXPECT_FALSE(bad->Load());
    GFXTextureCube* missing = NewCube("Missing");
    EXPECT_FALSE(missing->Load());
    bad->Release();
    missing->Release();
}

TEST(GFXPBufferCreate, RefusalsByCapability) {
    // Pbuffer support is tested first: depth support without it gives the same warning as no
    // support. Missing depth support matters when depth is requested; without that request the
    // call gets as far as the general failure, as it does with full support.
    const struct {
        bool pbuffers, depthPbuffers, withDepth;
        const char* warning;
    } cases[] = {
        {false, false, false, "Driver doesn't support pbuffers."},
        {false, true, true, "Driver doesn't support pbuffers."},
        {true, false, true, "Driver doesn't support depth pbuffers."},
        {true, false, false, "Could not create pbuffer."},
        {true, true, true, "Could not create pbuffer."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.warning);
        // A new device for each case starts with no recorded calls, and it is gone by the check
        // after the loop.
        RecordingHardwareObjects device;
        device.caps.pbuffers = c.pbuffers;
        device.caps.depthPbuffers = c.depthPbuffers;
        // A non-null start value proves that a refused Create clears the pointer. It is not
        // dereferenced.
        GFXPBuffer* pbuffer = reinterpret_cast<GFXPBuffer*>(uintptr_t(1));
        RecordedLog log;
        EXPECT_FALSE(GFXPBuffer::Create(512, 512, c.withDepth, &pbuffer));
        EXPECT_EQ(pbuffer, nullptr);
        // Exactly one line: a refusal does not go on to log the later ones.
        ASSERT_EQ(RecordedLog::Lines().size(), 1u);
        EXPECT_EQ(RecordedLog::Lines()[0], c.warning);
        EXPECT_TRUE(device.calls.empty());
    }
    // Without any device.
    GFXPBuffer* pbuffer = nullptr;
    RecordedLog log;
    // Having no device gives the same warning as a device without pbuffer support.
    EXPECT_FALSE(GFXPBuffer::Create(64, 64, false, &pbuffer));
    EXPECT_TRUE(log.Contains("Driver doesn't support pbuffers."));
}

}  // namespace
}  // namespace EngineCore
}  // namespace Tarvex
