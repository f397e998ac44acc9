/*
 * Runs image decodes on worker threads and compares them with decodes made directly on the calling
 * thread. A decoder is used in a fixed order: allocate the source and fill it, allocate the
 * destination, start, wait until the thread stops, then ask whether it succeeded and read the
 * pixels. The decoder owns both buffers, so pointers to them are good only until it is destroyed.
 * Several tests take a snapshot of the memory counters first and check it after the decoders are
 * gone, which catches a buffer left behind on any of the paths they take.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <vector>

#include "Support/MemoryCounters.h"
#include "EngineCore/LowLevel/Core/ImageDecoderThread.h"
#include "EngineCore/LowLevel/Core/ImageUtilsJPGDecompressor.h"
#include "EngineCore/LowLevel/Core/ImageUtilsTGADecompressor.h"
#include "EngineCore/LowLevel/Core/Memory.h"

using namespace Tarvex::EngineCore;
using Bytes = std::vector<uint8_t>;

namespace {

// Encodes a patterned three-channel image. The size variable carries the buffer's capacity into
// the compressor and comes back as the length written, to which the result is then cut.
Bytes EncodeJPEG(uint32_t w, uint32_t h) {
    Bytes px(size_t(w) * h * 3);
    for (size_t i = 0; i < px.size(); ++i) px[i] = uint8_t((i * 7) ^ (i / 97));
    Bytes out(px.size() + 4096);
    uint32_t size = uint32_t(out.size());
    EXPECT_TRUE(ImageUtils::CompressJPG(w, h, 3, px.data(), out.data(), size, 90, false));
    out.resize(size);
    return out;
}

// Polls until the worker has stopped; only then are the result and the destination bytes read.
void WaitFor(const Thread& t) {
    while (t.IsRunning()) Thread::Sleep(1);
}

using CounterSnapshot = Tarvex::Testing::MemoryCounters;

// A decoder whose decode throws, for the exception guard.
class ThrowingDecoder : public ImageDecoderThread {
public:
    ThrowingDecoder()
        : ImageDecoderThread(
              [](const uint8_t*, uint32_t, uint32_t, uint32_t, uint8_t*) -> bool {
                  throw std::runtime_error("decode failed");
              },
              [](const uint8_t*, uint32_t) -> uint32_t { return 3; }) {}
    // Waits here, while the object is still whole, so the worker cannot be inside the decode when
    // the base part is torn down.
    ~ThrowingDecoder() override { WaitForDecode(); }
};

}  // namespace

TEST(ImageDecoderThreaded, JPEGDecodesOnTheWorkerAtTheRequestedSize) {
    CounterSnapshot before;
    const Bytes jpg = EncodeJPEG(64, 48);
    // Half of the encoded 64 by 48 in each direction, so the decoder has to scale, at three bytes
    // per pixel.
    Bytes direct(32 * 24 * 3);
    ASSERT_TRUE(ImageUtils::DecompressJPG(jpg.data(), uint32_t(jpg.size()), 32, 24, direct.data()));
    {
        // Allocated by the tracked allocator and deleted inside this block, so the counter check
        // that follows covers the object as well as its buffers.
        auto* decoder = TVX_NEW(ImageUtils::JPGDecompressor, kMemTagDefault);
        ASSERT_NE(decoder, nullptr);
        uint8_t* source = decoder->AllocateSource(uint32_t(jpg.size()));
        ASSERT_NE(source, nullptr);
        std::memcpy(source, jpg.data(), jpg.size());
        ASSERT_NE(decoder->AllocateDestination(32, 24), nullptr);
        EXPECT_EQ(decoder->AllocateSource(10), nullptr);  // one of each
        decoder->Start();
        WaitFor(*decoder);
        EXPECT_TRUE(decoder->Succeeded());
        EXPECT_EQ(Bytes(decoder->GetDestination(), decoder->GetDestination() + direct.size()), direct);
        TVX_DELETE(decoder);
    }
    before.ExpectUnchanged();
}

TEST(ImageDecoderThreaded, FailuresAreReportedAndEndTheThreadNormally) {
    CounterSnapshot before;
    {
        ImageUtils::JPGDecompressor decoder;
        uint8_t* source = decoder.AllocateSource(64);
        std::memset(source, 0x42, 64);  // no JPEG header
        uint8_t* dst = decoder.AllocateDestination(4, 4);
        // 4 * 4 pixels of three bytes are 48 bytes. The fill value must survive, since a rejected
        // header may not lead to any output.
        std::memset(dst, 0xEE, 48);
        decoder.Start();  // false when the worker has already finished
        WaitFor(decoder);
        EXPECT_FALSE(decoder.Succeeded());
        EXPECT_EQ(Bytes(dst, dst + 48), Bytes(48, 0xEE));
    }
    {
        ThrowingDecoder decoder;
        decoder.AllocateSource(8);
        decoder.AllocateDestination(2, 2, 3);
        decoder.Start();  // false when the worker has already finished
        // The exception has to be caught on the worker: if it left the thread function, the whole
        // program would be terminated.
        WaitFor(decoder);
        EXPECT_FALSE(decoder.Succeeded());
    }
    {
        ImageUtils::JPGDecompressor noBuffers;  // started without buffers: refuses
        noBuffers.Start();
        WaitFor(noBuffers);
        EXPECT_FALSE(noBuffers.Succeeded());
    }
    before.ExpectUnchanged();
}

TEST(ImageDecoderThreaded, TGADestinationMustFitTheFileDepth) {
    // A 1 × 1 32-bit TGA.
    Bytes tga(18, 0);
    // An uncompressed true-colour header with width 1 at byte 12, height 1 at byte 14 and 32 bits
    // per pixel at byte 16.
    tga[2] = 2;
    tga[12] = 1;
    tga[14] = 1;
    tga[16] = 32;
    // TGA stores blue, green, red, alpha, so the decoder must turn 3, 2, 1, 4 into 1, 2, 3, 4.
    const Bytes pixel = {3, 2, 1, 4};
    tga.insert(tga.end(), pixel.begin(), pixel.end());
    for (uint32_t bpp : {3u, 4u}) {
        ImageUtils::TGADecompressor decoder;
        std::memcpy(decoder.AllocateSource(uint32_t(tga.size())), tga.data(), tga.size());
        uint8_t* dst = decoder.AllocateDestination(1, 1, bpp);
        decoder.Start();  // false when the worker has already finished
        WaitFor(decoder);
        // A three-byte destination is too small for the four bytes the file holds per pixel, so
        // that decode is refused.
        EXPECT_EQ(decoder.Succeeded(), bpp == 4);
        if (bpp == 4) {
            EXPECT_EQ(Bytes(dst, dst + 4), (Bytes{1, 2, 3, 4}));
        }
    }
}

TEST(ImageDecoderThreaded, DestroyingWaitsForARunningDecodeOrFreesAnUnstartedOne) {
    CounterSnapshot before;
    // A larger picture than in the other tests gives the decode more work, so deletion can arrive
    // while it is still running.
    const Bytes jpg = EncodeJPEG(512, 512);
    for (int round = 0; round < 3; ++round) {
        auto* decoder = TVX_NEW(ImageUtils::JPGDecompressor, kMemTagDefault);
        std::memcpy(decoder->AllocateSource(uint32_t(jpg.size())), jpg.data(), jpg.size());
        decoder->AllocateDestination(256, 256);
        decoder->Start();
        TVX_DELETE(decoder);  // blocks until the decode has ended
    }
    {
        // No thread ever runs here, so the destructor must free both buffers without waiting for
        // one.
        ImageUtils::JPGDecompressor unstarted;
        unstarted.AllocateSource(100);
        unstarted.AllocateDestination(8, 8);
    }
    {
        ImageUtils::JPGDecompressor refused;
        EXPECT_EQ(refused.AllocateDestination(0, 8), nullptr);
        // 2^20 by 2^20 is 2^40 pixels. The product does not fit in 32 bits, and a wrapped size
        // would yield a buffer far too small.
        EXPECT_EQ(refused.AllocateDestination(1u << 20, 1u << 20), nullptr);
        EXPECT_EQ(refused.AllocateSource(0), nullptr);
    }
    before.ExpectUnchanged();
}

TEST(ImageDecoderThreaded, SeveralDecodersRunAtOnce) {
    const Bytes jpg = EncodeJPEG(128, 96);
    Bytes expected(128 * 96 * 3);
    ASSERT_TRUE(ImageUtils::DecompressJPG(jpg.data(), uint32_t(jpg.size()), 128, 96, expected.data()));
    std::vector<ImageUtils::JPGDecompressor*> decoders;
    for (int i = 0; i < 6; ++i) {
        auto* d = TVX_NEW(ImageUtils::JPGDecompressor, kMemTagDefault);
        std::memcpy(d->AllocateSource(uint32_t(jpg.size())), jpg.data(), jpg.size());
        d->AllocateDestination(128, 96);
        d->Start();
        decoders.push_back(d);
    }
    // The decoders were all started before the first wait, so their decodes can overlap; each must
    // still produce the directly decoded bytes in its own destination.
    for (auto* d : decoders) {
        WaitFor(*d);
        EXPECT_TRUE(d->Succeeded());
        EXPECT_EQ(Bytes(d->GetDestination(), d->GetDestination() + expected.size()), expected);
        TVX_DELETE(d);
    }
}
