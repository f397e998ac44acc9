// Screenshots of a real window render target on llvmpipe: a frame cleared to
// one colour with its bottom-left quarter in another is captured in each file
// format and read back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/ImageUtils.h"
#include "tests/EngineCore/HighLevel/Game/GameTestSupport.h"
#include "tests/EngineCore/LowLevel/Graphics/LlvmpipeDeviceFixture.h"

namespace Tarvex {
namespace EngineCore {
namespace Testing {
namespace {

// Exposes the kernel fixture's double registration to a fixture of another kind.
struct KernelDoubles : KernelFixture {
    using KernelFixture::RegisterDoubles;
    using KernelFixture::UnregisterAll;
    // gtest declares TestBody pure virtual, so this empty body makes the struct a concrete class;
    // it is used only for its static functions and holds no test.
    void TestBody() override {}
};

// Bytes of the last file the game saved. It is global because the callback is registered with a
// null user data pointer.
std::vector<uint8_t> gSaved;

// Stands in for the host's file storage. It copies the bytes, replacing any earlier ones, so they
// can be decoded after the call has returned; true reports the save as done.
bool SaveFile(GamePlayer*, const String&, const Buffer& bytes, void*) {
    gSaved.assign(bytes.GetData(), bytes.GetData() + bytes.GetSize());
    return true;
}

class GameScreenshotLlvmpipe : public TarvexTest::LlvmpipeDeviceFixture {
protected:
    static constexpr int kW = 96, kH = 64;

    // Called from the test body so that the test can skip when no device starts, the one case that
    // returns false. The doubles and the game factory are registered before Init, so the kernel
    // starts with them in place.
    bool Open() {
        if (!Start(kW, kH, false)) return false;
        KernelDoubles::RegisterDoubles();
        kernel.SetSubsystemCreator(Kernel::kSlotGameFactory, &GameListFactory::Create);
        EXPECT_TRUE(kernel.Init(Kernel::kModePlayer));
        kernelStarted = true;
        kernel.SetMainRenderTarget(target);
        game = new Game();
        EXPECT_TRUE(game->Run());
        EXPECT_NE(game->GetDefaultPlayer(), nullptr);
        game->SetPlayerFileSaveCallback(&SaveFile, nullptr);
        return true;
    }
    // Undoes Open from the last step back: the game goes while the kernel still runs, and the
    // kernel lets go of the render target before the base class tears down the device. After an
    // Open that returned false, only the clearing and the base teardown run.
    void TearDown() override {
        if (game) game->Release();
        game = nullptr;
        if (kernelStarted) {
            kernel.SetMainRenderTarget(nullptr);
            kernel.Shutdown();
            KernelDoubles::UnregisterAll();
            Log::Init();
        }
        gSaved.clear();
        LlvmpipeDeviceFixture::TearDown();
    }
    Kernel& kernel = *Kernel::GetInstance();
    // Keeps TearDown from shutting down a kernel that this fixture never started.
    bool kernelStarted = false;
    Game* game = nullptr;
};

TEST_F(GameScreenshotLlvmpipe, EachFormatReadsBackTheFrame) {
    if (!Open()) GTEST_SKIP() << "no GL-capable SDL video driver here";
    const uint8_t top[3] = {200, 60, 30}, corner[3] = {20, 180, 90};
    ClearFrame(GFXColor(top[0], top[1], top[2], 255));
    // The device has no scissor of its own: the corner is cleared through GL's.
    using Toggle = void (*)(GLenum);
    using Scissor = void (*)(GLint, GLint, GLsizei, GLsizei);
    // The pointers come from the GL context in use, so they are fetched after Open, and each can
    // be null.
    const auto enable = reinterpret_cast<Toggle>(SDL_GL_GetProcAddress("glEnable"));
    const auto disable = reinterpret_cast<Toggle>(SDL_GL_GetProcAddress("glDisable"));
    const auto scissor = reinterpret_cast<Scissor>(SDL_GL_GetProcAddress("glScissor"));
    ASSERT_TRUE(enable && disable && scissor);
    enable(GL_SCISSOR_TEST);
    // GL counts from the bottom left, so this box of 48 by 32 pixels is the bottom-left quarter. A
    // clear respects the scissor, which must be off again afterwards or it would limit later
    // clears too.
    scissor(0, 0, kW / 2, kH / 2);
    ClearFrame(GFXColor(corner[0], corner[1], corner[2], 255));
    disable(GL_SCISSOR_TEST);
    GFXDeviceContext::GetCurrent()->Flush(true);

    // Each decoder's output as R,G,B from the bottom row up.
    struct Case {
        const char* name;
        int tolerance;
    } cases[] = {{"shot.bmp", 0}, {"shot.tga", 0}, {"shot.jpg", 6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, a format that saved nothing would be checked against the previous format's
        // bytes.
        gSaved.clear();
        ASSERT_TRUE(game->TakeScreenshot(c.name, false, 0, 0));
        ASSERT_FALSE(gSaved.empty());
        std::vector<uint8_t> rgb(size_t(kW) * kH * 3);
        const uint32_t size = uint32_t(gSaved.size());
        const std::string name = c.name;
        if (name == "shot.bmp") {
            // Needs a buffer of its own because rows and channels are both reversed: red of the
            // bottom-left pixel, y 0 and i 0, comes from row 63, byte 2.
            std::vector<uint8_t> bgr(rgb.size());
            ASSERT_TRUE(ImageUtils::DecompressBMP(gSaved.data(), size, kW, kH, bgr.data()));
            for (int y = 0; y < kH; ++y)  // top row first, blue first
                for (int x = 0; x < kW; ++x)
                    for (int i = 0; i < 3; ++i)
                        rgb[(size_t(y) * kW + x) * 3 + i] = bgr[(size_t(kH - 1 - y) * kW + x) * 3 + 2 - i];
        } else if (name == "shot.tga") {
            uint32_t w = 0, h = 0, bpp = 0;
            ASSERT_TRUE(ImageUtils::ReadHeaderInfosTGA(gSaved.data(), size, w, h, bpp));
            // Three bytes per pixel is what rgb is sized for, 96 * 64 * 3 = 18432 bytes.
            ASSERT_EQ(bpp, 3u);
            ASSERT_TRUE(ImageUtils::DecompressTGA(gSaved.data(), size, kW, kH, rgb.data()));
        } else {
            ASSERT_TRUE(ImageUtils::DecompressJPG(gSaved.data(), size, kW, kH, rgb.data()));
        }
        // Away from the edge between the colours (JPEG blocks blur it).
        for (int y : {2, kH / 4, kH - 3})
            for (int x : {2, kW / 4, kW - 3}) {
                // Rows run bottom up, so a low y is the bottom of the picture. Of the nine points,
                // the four with x 2 or 24 and y 2 or 16 lie in the corner; the other five show the
                // first clear.
                const uint8_t* want = (x < kW / 2 && y < kH / 2) ? corner : top;
                const uint8_t* got = &rgb[(size_t(y) * kW + x) * 3];
                for (int i = 0; i < 3; ++i)
                    EXPECT_NEAR(got[i], want[i], c.tolerance) << x << "," << y << " channel " << i;
            }
    }
}

}  // namespace
}  // namespace Testing
}  // namespace EngineCore
}  // namespace Tarvex
