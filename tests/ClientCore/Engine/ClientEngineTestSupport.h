// Support for the client engine tests: a fixture with HOME in a temporary
// folder, recording device, renderer and HUD doubles in the kernel's slots
// (the engine's own parts fill the others), and fixture packs built with the
// tvqpack tool, each holding one minimal game file, or the player's own packs
// written by tvqcontent.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "ClientCore/Engine/ClientEngine.h"
#include "ClientCore/Engine/GameManager.h"
#include "ClientCore/Engine/OptionsManager.h"
#include "ClientCore/Engine/TVQClient.h"
#include "EngineCore/Kernel/Kernel.h"
#include "tests/ClientCore/Engine/SettingsTestSupport.h"
#include "tests/EngineCore/Kernel/KernelTestDoubles.h"

namespace Tarvex {
namespace ClientCore {
namespace Testing {

namespace Doubles = ::Tarvex::EngineCore::Testing;

// A graphics device that starts uninitialised, as a real one before the host
// creates it; its Init makes a window render target.
class ClientGraphicsDevice : public Doubles::TestGraphicsDevice {
public:
    ClientGraphicsDevice() { bInitialized = false; }
    ~ClientGraphicsDevice() override {
        if (pWindow) pWindow->Release();
    }
    static EngineCore::KernelSubsystem* Create() { return new ClientGraphicsDevice(); }
    bool Init(uint16_t x, uint16_t y, uint16_t w, uint16_t h, bool fullScreen, bool targetFlag, uint8_t samples,
              bool fsfx, void* window, bool failsafe, bool software) override {
        const bool done =
            TestGraphicsDevice::Init(x, y, w, h, fullScreen, targetFlag, samples, fsfx, window, failsafe, software);
        if (done && !pWindow) pWindow = new Doubles::TestRenderTarget("window");
        if (done) pTarget = pWindow;
        return done;
    }
    Doubles::TestRenderTarget* pWindow = nullptr;
};

// A minimal game file (version 2: no model, no scene).
inline std::string MinimalGameFile() {
    std::string b;
    auto u32 = [&b](uint32_t v) { b.append(reinterpret_cast<const char*>(&v), 4); };
    u32(3);
    b += "RqX";
    b += char(2);
    u32(0);  // main AI model: none
    u32(0);  // obsolete name
    u32(0);  // no referenced scene
    return b;
}

class ClientEngineFixture : public ::testing::Test {
protected:
    void SetUp() override {
        env.Set("HOME", home.Path().c_str());
        Doubles::Events().clear();
        Doubles::TestRenderer::bThrowOnDraw = false;
        EngineCore::Kernel& k = *EngineCore::Kernel::GetInstance();
        k.SetSubsystemCreator(EngineCore::Kernel::kSlotGraphicsDevice, &ClientGraphicsDevice::Create);
        k.SetSubsystemCreator(EngineCore::Kernel::kSlotInputDevice, &Doubles::TestInputDevice::Create);
        k.SetSubsystemCreator(EngineCore::Kernel::kSlotSoundDevice, &Doubles::TestSoundDevice::Create);
        k.SetRendererCreator(&Doubles::TestRenderer::Create);
        k.SetHUDTreeCreator(&CreateHUD);
    }
    void TearDown() override {
        TVQClient_Shutdown();
        EngineCore::Kernel& k = *EngineCore::Kernel::GetInstance();
        for (uint32_t s = 0; s < EngineCore::Kernel::kSlotCount; ++s)
            k.SetSubsystemCreator(EngineCore::Kernel::Slot(s), nullptr);
        k.SetRendererCreator(nullptr);
        k.SetHUDTreeCreator(nullptr);
        k.SetOptionCallback(nullptr, nullptr);
        k.SetPackLaunchCallback(nullptr, nullptr);
        for (uint32_t o = 0; o < EngineCore::Kernel::kOptionCount; ++o) k.SetOption(o, 0, false);
        k.SetWorkPath("");
        EngineCore::Log::Init();
    }
    static EngineCore::KernelHUDTree* CreateHUD() { return new Doubles::TestHUDTree(); }

    // Starts a client as a host does; the work folder lies in the temporary HOME.
    ClientEngine* Start(int32_t clientType = ClientEngine::kClientPlayer) {
        EXPECT_TRUE(TVQClient_Init((home / "work").c_str()));
        TVQClient_SetClientType(clientType);
        return Client();
    }
    static ClientEngine* Client() { return ClientEngine::GetCurrent(); }

    // Builds `<home>/<name>` as a pack holding Games/<game>.gam; its path.
    std::string BuildPack(const std::string& name, const std::string& game) {
        const std::string tool = std::string(TVX_BUILD_DIR) + "/bin/tvqpack";
        EXPECT_EQ(access(tool.c_str(), X_OK), 0) << "build the tvqpack tool first: " << tool;
        const std::string src = home / ("src-" + name);
        EXPECT_EQ(std::system(("mkdir -p '" + src + "/Games'").c_str()), 0);
        WriteFile(src + "/Games/" + game + ".gam", MinimalGameFile());
        const std::string path = home / name;
        EXPECT_EQ(std::system(("'" + tool + "' build '" + path + "' '" + src + "' >/dev/null").c_str()), 0);
        return path;
    }
    // Writes the work folder with tvqcontent from `sources` (the repository's
    // demo/ when empty) and packs it as `<home>/<name>.qvk`; the pack's path.
    std::string MakePack(const std::string& name, const char* mode, const std::string& sources = std::string()) {
        const std::string bin = std::string(TVX_BUILD_DIR) + "/bin/";
        const std::string work = home / ("work-" + name);
        const std::string pack = home / (name + ".qvk");
        const std::string from = sources.empty() ? std::string(TVX_SOURCE_DIR) + "/demo" : sources;
        const std::string demo = "'" + bin + "tvqcontent' -s '" + from + "' " + mode + " '" + work + "'";
        EXPECT_EQ(std::system((demo + " 2>/dev/null").c_str()), 0) << demo;
        const std::string packing = "'" + bin + "tvqpack' build '" + pack + "' '" + work + "' >/dev/null";
        EXPECT_EQ(std::system(packing.c_str()), 0) << packing;
        return pack;
    }
    // The settings an options panel test starts from: three display modes,
    // the first one as the full-screen size, and a sound level of 80.
    static void SetPanelSettings(OptionsManager& options) {
        OptionsManager::DisplayModeList modes;
        modes.Add(Platform::DisplayMode{1024, 768});
        modes.Add(Platform::DisplayMode{800, 600});
        modes.Add(Platform::DisplayMode{640, 480});
        options.SetDisplayModes(modes);
        options.SetFullWidth(1024);
        options.SetFullHeight(768);
        options.SetSoundLevel(80);
    }
    // Runs frames until the loading state is `state`; false after `frames`.
    bool RunUntilState(int32_t state, int frames = 50) {
        for (int i = 0; i < frames; ++i) {
            if (Client()->GetLoadingState() == state) return true;
            TVQClient_RunOneFrame();
        }
        return Client()->GetLoadingState() == state;
    }

    TempFolder home;
    ScopedEnv env;
    LogLines log;
};

}  // namespace Testing
}  // namespace ClientCore
}  // namespace Tarvex
