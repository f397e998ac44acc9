// A fixture for the movie tests: the kernel with the engine's movie player
// (its thread started by hand unless a test wants it), optionally the sound
// device on OpenAL Soft's null driver, a recording graphics device for the
// textures, and a scratch work path.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/RecordingHardwareObjects.h"
#include "EngineCore/LowLevel/Movie/MOVMemorySource.h"
#include "EngineCore/LowLevel/Movie/MOVMovie.h"
#include "EngineCore/LowLevel/Movie/MOVPlayer.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "EngineCore/LowLevel/Sound/SNDDevice.h"
#include "MovieTestEncoder.h"
#include "tests/Support/LogLines.h"

namespace MovieTest {

using namespace Tarvex::EngineCore;

inline void WriteBytes(const std::string& path, const Bytes& bytes) {
    for (size_t i = 1; i < path.size(); ++i)
        if (path[i] == '/') mkdir(path.substr(0, i).c_str(), 0777);
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// A movie made with MOVMovie::Create, released at the end.
struct MovieHolder {
    MOVMovie* m = nullptr;
    MovieHolder() { EXPECT_TRUE(MOVMovie::Create(&m)); }
    ~MovieHolder() { Reset(); }
    void Reset() {
        if (m) m->Release();
        m = nullptr;
    }
    MOVMovie* operator->() const { return m; }
    MOVMovie* get() const { return m; }
};

class MovieFixture : public ::testing::Test {
protected:
    static Kernel& kernel() { return *Kernel::GetInstance(); }
    static void ClearCreators() {
        for (uint32_t s = 0; s < Kernel::kSlotCount; ++s) kernel().SetSubsystemCreator(Kernel::Slot(s), nullptr);
    }
    void SetUp() override {
        setenv("ALSOFT_DRIVERS", "null", 0);
        ClearCreators();
        kernel().SetSubsystemCreator(Kernel::kSlotMoviePlayer, &MOVPlayer::Create);
        if (bWithSound) kernel().SetSubsystemCreator(Kernel::kSlotSoundDevice, &SNDDevice::Create);
        ASSERT_TRUE(kernel().Init(Kernel::kModePlayer));
        player = MOVPlayer::GetKernelPlayer();
        ASSERT_NE(player, nullptr);
        player->GetThread().SetAutoStart(bAutoStart);
        if (bWithSound) {
            sound = SNDDevice::GetKernelDevice();
            ASSERT_NE(sound, nullptr);
            ASSERT_TRUE(sound->Init());
        }
        char pattern[] = "/tmp/tvx-movie-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        workDir = std::string(pattern) + "/";
        kernel().SetWorkPath(String(workDir.c_str()));
        Tarvex::Testing::LogLines::Clear();
    }
    void TearDown() override {
        kernel().Shutdown();
        ClearCreators();
        Log::Init();
        (void)std::system(("rm -rf '" + workDir + "'").c_str());
    }

    void PutMovie(const std::string& relative, const Bytes& bytes) { WriteBytes(workDir + relative, bytes); }
    MOVMovie* GetMovie(const std::string& name) {
        Resource* r = kernel().GetResourceFactory()->GetResource(Resource::kTypeMovie, String(name.c_str()));
        return dynamic_cast<MOVMovie*>(r);
    }
    // A pass of the player thread's body with `dt` seconds, then the main
    // thread's frame; the upload it made, or null.
    const Testing::RecordingHardwareObjects::Call* Step(MOVMovie* movie, float dt) {
        player->GetThread().RunOnePass(dt);
        const size_t before = gfx.calls.size();
        movie->GetTexture();
        for (size_t i = before; i < gfx.calls.size(); ++i)
            if (gfx.calls[i].name == "UpdateTexture2D") return &gfx.calls[i];
        return nullptr;
    }
    static size_t Texel(const MOVMovie* m, uint32_t row, uint32_t column) {
        return (size_t(row) * m->GetTextureWidth() + column) * 4;
    }

    bool bWithSound = false;
    bool bAutoStart = false;
    Testing::RecordingHardwareObjects gfx;
    MOVPlayer* player = nullptr;
    SNDDevice* sound = nullptr;
    std::string workDir;
    Tarvex::Testing::LogLines log;
};

}  // namespace MovieTest
