// The microphone flush against a capture thread: the device's double fills
// its recording buffer under its lock from another thread while the main
// thread flushes; every byte arrives once, in order.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "tests/EngineCore/HighLevel/Game/GameTestSupport.h"

namespace Tarvex {
namespace EngineCore {
namespace Testing {
namespace {

// A sound device double that is always recording and whose lock is a real mutex. The buffer may be
// touched only while that mutex is held, by the capture thread and by the flush alike.
class CapturingSoundDevice : public TestSoundDevice {
public:
    static KernelSubsystem* Create() { return new CapturingSoundDevice(); }
    bool IsRecordingForStream() const override { return true; }
    void LockRecordingBuffer() override { oLock.lock(); }
    void UnlockRecordingBuffer() override { oLock.unlock(); }
    Buffer* GetRecordingBuffer() override { return &oRecorded; }
    // Drops the contents; the caller must hold the lock, or bytes added since it read the buffer
    // would be lost.
    void ClearRecordingBuffer() override { oRecorded.SetDataSize(0); }
    uint32_t GetAudioCaptureFrequency() const override { return 8000; }

    // The capture thread: `count` bytes counting up from 0, in small chunks.
    void Capture(uint32_t count) {
        // Seven does not divide 256 or the total: 200000 bytes make 28571 full chunks and a last
        // one of 3.
        uint8_t chunk[7];
        for (uint32_t sent = 0; sent < count;) {
            uint32_t n = 0;
            while (n < sizeof chunk && sent < count) chunk[n++] = uint8_t(sent++);
            // Locked for the append alone, which leaves the flushing thread gaps to get in between
            // chunks.
            std::lock_guard<std::mutex> hold(oLock);
            oRecorded.AddData(n, chunk);
        }
    }

    std::mutex oLock;
    Buffer oRecorded;
};

class GamePlayerCaptureThreaded : public GameFixture {
protected:
    void SetUp() override {
        // Goes straight to KernelFixture and skips GameFixture's own setup, because the capturing
        // device must be registered before Init.
        KernelFixture::SetUp();
        kernel.SetSubsystemCreator(Kernel::kSlotGameFactory, &GameListFactory::Create);
        kernel.SetSubsystemCreator(Kernel::kSlotSoundDevice, &CapturingSoundDevice::Create);
        ASSERT_TRUE(kernel.Init(Kernel::kModePlayer));
    }
};

TEST_F(GamePlayerCaptureThreaded, EveryCapturedByteArrivesOnce) {
    auto* device = static_cast<CapturingSoundDevice*>(kernel.GetSoundDevice());
    ASSERT_NE(device, nullptr);
    Game* game = NewGame();
    GamePlayer* player = game->CreatePlayer(0, 0x80000000u, 0x80000000u);
    ASSERT_NE(player, nullptr);

    const uint32_t total = 200000;
    std::atomic<bool> done{false};
    std::thread capture([&] {
        device->Capture(total);
        // Set after the last byte is in the buffer, which ends the flushing loop.
        done = true;
    });
    Buffer received;
    uint8_t channels = 0;
    uint16_t frequency = 0;
    while (!done.load()) player->FlushSoundDiffusionCaptureStream(received, channels, frequency);
    capture.join();
    // Bytes may have arrived between the loop's last flush and the flag, so one more flush is made
    // after the join.
    player->FlushSoundDiffusionCaptureStream(received, channels, frequency);

    ASSERT_EQ(received.GetSize(), total);
    // The expected value wraps with the byte: position 256 holds 0 again, so a lost or swapped
    // chunk shows at its first wrong index.
    for (uint32_t i = 0; i < total; ++i) ASSERT_EQ(received.GetData()[i], uint8_t(i)) << i;
    EXPECT_EQ(channels, 1);
    EXPECT_EQ(frequency, 8000);
    game->Release();
}

}  // namespace
}  // namespace Testing
}  // namespace EngineCore
}  // namespace Tarvex
