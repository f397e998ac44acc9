// Game::TakeScreenshot: capture, resize, turn, encode and store. Every pixel
// buffer is released on every path; sizes are computed in size_t.

#include <cstring>
#include <vector>

#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/KernelGraphicsDevice.h"
#include "EngineCore/Kernel/KernelRenderTarget.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/FileUtils.h"
#include "EngineCore/LowLevel/Core/ImageUtils.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelBuffer.h"
#include "EngineCore/LowLevel/Resource/Resource.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

namespace Tarvex {
namespace EngineCore {

namespace {

constexpr uint32_t kDriverOpenGLES = 2;
constexpr uint8_t kJPGQuality = 90;

// Holds the pixel buffers of one screenshot and releases them.
struct PixelBuffers {
    // Both start null, so the destructor releases only what was created, whichever return ends the
    // method.
    GFXPixelBuffer* captured = nullptr;
    GFXPixelBuffer* resized = nullptr;
    ~PixelBuffers() {
        if (resized) resized->Release();
        if (captured) captured->Release();
    }
};

// A writable view of a buffer's pixels (the lock only hands out the address).
uint8_t* Pixels(GFXPixelBuffer* buffer) {
    if (!buffer->Lock(GFXPixelBuffer::kLockReadWrite, 0, 0)) return nullptr;
    uint8_t* pixels = buffer->GetLockedData();
    buffer->Unlock();
    return pixels;
}

// Writes the low byte first whatever the machine's byte order: 0x1234 becomes 34 12.
void PutU16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void PutU32(uint8_t* p, uint32_t v) {
    // PutU16 keeps only the low 16 bits, so v needs no mask.
    PutU16(p, v);
    PutU16(p + 2, v >> 16);
}

// Uncompressed bottom-up BMP of 24 or 32 bits, rows padded to four bytes.
bool EncodeBMP(uint32_t width, uint32_t height, uint32_t bytesPerPixel, bool sourceIsRGB,
               const uint8_t* src, Buffer& out) {
    // Rounds up to a multiple of four: 5 pixels of 3 bytes are 15, (15 + 3) & ~3 = 16, so one
    // padding byte.
    const uint64_t rowSize = (uint64_t(width) * bytesPerPixel + 3) & ~uint64_t(3);
    const uint64_t imageSize = rowSize * height;
    // 54 is the 14-byte file header plus the 40-byte info header. The total has to fit the 32-bit
    // size field.
    if (imageSize + 54 > UINT32_MAX) return false;
    if (!out.Reserve(uint32_t(imageSize + 54)) || !out.SetDataSize(uint32_t(imageSize + 54))) return false;
    uint8_t* d = out.GetData();
    // Also zeroes the row padding and the header fields not set below, among them the compression
    // field, where 0 means uncompressed.
    std::memset(d, 0, size_t(imageSize + 54));
    d[0] = 'B';
    d[1] = 'M';
    PutU32(d + 2, uint32_t(imageSize + 54));
    PutU32(d + 10, 54);
    PutU32(d + 14, 40);
    PutU32(d + 18, width);
    // A positive height means the first stored row is the bottom one, so src has to be bottom-up
    // as well.
    PutU32(d + 22, height);
    PutU16(d + 26, 1);
    PutU16(d + 28, bytesPerPixel * 8);
    PutU32(d + 34, uint32_t(imageSize));
    uint8_t* row = d + 54;
    for (uint32_t y = 0; y < height; ++y, row += rowSize) {
        const uint8_t* s = src + size_t(y) * width * bytesPerPixel;
        std::memcpy(row, s, size_t(width) * bytesPerPixel);
        if (sourceIsRGB)
            for (uint8_t* p = row; p < row + size_t(width) * bytesPerPixel; p += bytesPerPixel) {
                // BMP stores blue first, so red and blue change places; a fourth byte is left
                // alone.
                const uint8_t r = p[0];
                p[0] = p[2];
                p[2] = r;
            }
    }
    return true;
}

// JPEG of three components; a 4-byte image loses its alpha first.
bool EncodeJPG(uint32_t width, uint32_t height, uint32_t bytesPerPixel, const uint8_t* src,
               Buffer& out) {
    if (bytesPerPixel == 3) return ImageUtils::CompressJPG(width, height, 3, src, out, kJPGQuality);
    std::vector<uint8_t> rgb;
    rgb.resize(size_t(width) * height * 3);
    // Drops the fourth byte of each pixel: pixel 2 moves from bytes 8-10 to bytes 6-8.
    for (size_t i = 0, n = size_t(width) * height; i < n; ++i)
        std::memcpy(&rgb[i * 3], src + i * bytesPerPixel, 3);
    return ImageUtils::CompressJPG(width, height, 3, rgb.data(), out, kJPGQuality);
}

bool EncodeTGA(uint32_t width, uint32_t height, uint32_t bytesPerPixel, const uint8_t* src,
               Buffer& out) {
    const uint32_t bound = ImageUtils::CompressTGABound(width, height, bytesPerPixel, true);
    // Sized to the worst case for the encoder to write into, then cut to the size it reports.
    if (bound == 0 || !out.Reserve(bound) || !out.SetDataSize(bound)) return false;
    uint32_t size = 0;
    if (!ImageUtils::CompressTGA(width, height, bytesPerPixel, src, out.GetData(), size, true, false))
        return false;
    return size <= bound && out.SetDataSize(size);
}

}  // namespace

bool Game::TakeScreenshot(const String& name, bool toTexture, uint16_t width, uint16_t height) {
    GamePlayer* player = GetDefaultPlayer();
    // The save callback is required even for a texture, which does not call it.
    if (!player || !pPlayerFileSave) return false;
    if (!FileUtils::IsSafeRelativePath(name)) {
        Log::WarningF(Log::kLoadSave, "Screenshot name '%s' refused: not a relative path inside the game's folders",
                      name.GetBuffer());
        return false;
    }
    if (width > kMaxScreenshotSide || height > kMaxScreenshotSide) {
        Log::WarningF(Log::kLoadSave, "Screenshot of %ux%u refused: sides are limited to %u", unsigned(width),
                      unsigned(height), unsigned(kMaxScreenshotSide));
        return false;
    }

    // The format from a three-character ending after a dot.
    const char* text = name.GetBuffer();
    const uint32_t length = name.GetCharCount();
    // "shot.JPG" has an ending and gives "jpg"; "shot.jpeg" has none, as its fourth character from
    // the end is not a dot.
    const bool hasEnding = length >= 4 && text[length - 4] == '.';
    // The initialiser serves names without an ending, which only textures may have, and supplies
    // the terminating zero strcmp needs.
    char ending[4] = "tga";
    if (hasEnding)
        for (int i = 0; i < 3; ++i) {
            const char c = text[length - 3 + i];
            ending[i] = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
        }
    else if (!toTexture)
        return false;
    const bool bmp = std::strcmp(ending, "bmp") == 0, jpg = std::strcmp(ending, "jpg") == 0,
               tga = std::strcmp(ending, "tga") == 0;
    if (!bmp && !jpg && !tga) return false;

    // Capture.
    Kernel* kernel = Kernel::GetInstance();
    KernelRenderTarget* target = kernel->GetMainRenderTarget();
    if (!target) return false;
    uint32_t w = target->GetWidth(), h = target->GetHeight();
    if (w == 0 || h == 0) return false;
    KernelGraphicsDevice* device = kernel->GetGraphicsDevice();
    // OpenGL ES guarantees RGBA for reading pixels back, but not RGB. Later steps ask the buffer
    // for its bytes per pixel, so they work with both.
    const uint32_t format = device && device->GetDriver() == kDriverOpenGLES ? GFXPixelBuffer::kFormatRGBA
                                                                             : GFXPixelBuffer::kFormatRGB;
    PixelBuffers buffers;
    if (!GFXPixelBuffer::Create(w * h, format, &buffers.captured)) return false;
    if (!target->CopyToPixelBuffer(buffers.captured, 0, 0, uint16_t(w), uint16_t(h))) return false;
    const uint32_t bytesPerPixel = buffers.captured->GetBytesPerPixel();
    uint8_t* pixels = Pixels(buffers.captured);
    if (!pixels) return false;

    // Resize when both sides differ; a buffer that cannot be made keeps the capture.
    if (width != 0 && height != 0 && width != w && height != h) {
        if (GFXPixelBuffer::Create(uint32_t(width) * height, format, &buffers.resized)) {
            uint8_t* resized = Pixels(buffers.resized);
            if (resized) {
                ImageUtils::Resample(w, h, bytesPerPixel, pixels, width, height, resized, 0);
                // From here pixels, w and h describe the resized picture. If either step above
                // fails, all three still describe the capture.
                pixels = resized;
                w = width;
                h = height;
            }
        }
    }

    // Turn to match the viewport.
    switch (device ? device->GetViewportRotation() : 0) {
        case 90:
            ImageUtils::Rotate(w, h, bytesPerPixel, pixels, false);
            // Rotate takes the sides from before the turn, so they are swapped after it: 1280x720
            // becomes 720x1280.
            std::swap(w, h);
            break;
        case -90:
            ImageUtils::Rotate(w, h, bytesPerPixel, pixels, true);
            std::swap(w, h);
            break;
        case 180:
            // One flip in each direction makes a half turn, which leaves the sides as they are.
            ImageUtils::Flip(w, h, bytesPerPixel, pixels, true);
            ImageUtils::Flip(w, h, bytesPerPixel, pixels, false);
            break;
        default: break;
    }

    Buffer encoded;
    // Both capture formats start with red, so EncodeBMP is told to swap.
    const bool ok = bmp   ? EncodeBMP(w, h, bytesPerPixel, true, pixels, encoded)
                    : jpg ? EncodeJPG(w, h, bytesPerPixel, pixels, encoded)
                          : EncodeTGA(w, h, bytesPerPixel, pixels, encoded);
    if (!ok) {
        Log::WarningF(Log::kLoadSave, "Screenshot '%s' could not be encoded (%ux%u)", text, w, h);
        return false;
    }

    // The file case ends here: the callback gets the name as passed, and its result is returned.
    if (!toTexture) return pPlayerFileSave(player, name, encoded, pPlayerFileSaveData);

    // "shot" is cached as "shot.tga" and "shot.jpg" under its own name; the texture is "shot" in
    // both cases.
    const String cacheName = hasEnding ? name : name + ".tga";
    const String textureName = hasEnding ? name.Left(length - 4) : name;
    if (!kernel->CreateCacheFile(cacheName, encoded)) return false;
    if (ResourceFactory* factory = kernel->GetResourceFactory()) {
        // Loads the texture only if the factory's search finds one by that name. The reference
        // GetResource returned is dropped after the load, and the outcome does not affect the
        // result.
        if (factory->SearchResource(Resource::kTypeTexture, textureName)) {
            if (Resource* texture = factory->GetResource(Resource::kTypeTexture, textureName)) {
                texture->Load();
                texture->Release();
            }
        }
    }
    return true;
}

}  // namespace EngineCore
}  // namespace Tarvex
