/*
 * Parses TGA headers and supplies the pixel memory, size arithmetic and device limit check that
 * the texture readers share. Short-lived pixels sit in a Buffer, while Scratch hands out one
 * file-wide Buffer that survives between loads unless ReleaseScratch finds it too large. A later
 * Scratch call may replace that block, so a pointer from it holds only until the next Scratch or
 * ReleaseScratch.
 */
#include "EngineCore/LowLevel/Graphics/GFXTextureFiles.h"

#include <cstring>

#include "EngineCore/LowLevel/Core/ImageUtils.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXHardwareObjects.h"

namespace Tarvex {
namespace EngineCore {

bool GFXTexture_TGAHeader::Read(const uint8_t* bytes, uint32_t size) {
    if (!bytes || size < kSize) return false;
    idLength = bytes[0];
    colorMapType = bytes[1];
    imageType = bytes[2];
    std::memcpy(colorMapSpec, bytes + 3, 5);
    // The low byte comes first: bytes 0x00, 0x02 give 512.
    xOrigin = uint16_t(bytes[8] | bytes[9] << 8);
    yOrigin = uint16_t(bytes[10] | bytes[11] << 8);
    width = uint16_t(bytes[12] | bytes[13] << 8);
    height = uint16_t(bytes[14] | bytes[15] << 8);
    pixelDepth = bytes[16];
    descriptor = bytes[17];
    return true;
}

bool GFXTexture_DecodeTGA(uint8_t* output, const uint8_t* file, uint32_t fileSize,
                          const GFXTexture_TGAHeader& header) {
    // The image utilities' decoder checks every packet against the bytes left and
    // writes the rows bottom first whatever the stored order.
    return ImageUtils::DecompressTGA(file, fileSize, header.width, header.height, output);
}

namespace GFXTextureFiles {

bool Buffer::Alloc(uint64_t bytes) {
    // The old block goes first, so a failed call leaves the buffer empty.
    Free();
    if (bytes == 0 || bytes > ImageUtils::kMaxImageBytes * 2) return false;
    pData = static_cast<uint8_t*>(
        Memory::OptimizedMalloc(size_t(bytes), kMemTagTextures, __FILE__, __LINE__));
    if (!pData) return false;
    iSize = bytes;
    return true;
}

void Buffer::Free() {
    // The allocator is told the block's size, so iSize must still belong to pData here.
    if (pData) Memory::OptimizedFree(pData, size_t(iSize));
    pData = nullptr;
    iSize = 0;
}

namespace {
Buffer gScratch;
}  // namespace

uint8_t* Scratch(uint64_t bytes) {
    // A large enough block is reused with its old contents.
    if (gScratch.Size() >= bytes && gScratch.Data()) return gScratch.Data();
    return gScratch.Alloc(bytes) ? gScratch.Data() : nullptr;
}

void ReleaseScratch() {
    if (gScratch.Size() > kScratchKeepLimit) gScratch.Free();
}

bool OpenWhole(File& file, const String& path) {
    return file.OpenForLoad(path.GetBuffer(), true);
}

uint32_t PowerOfTwoAtMost(uint32_t side) {
    if (side == 0) return 1;
    // Testing against side / 2 keeps the shift from overflowing. For 600, p reaches 512 and stops,
    // as 512 > 300.
    uint32_t p = 1;
    while (p <= side / 2) p <<= 1;
    return p;
}

uint32_t FullChainLength(uint32_t width, uint32_t height) {
    uint32_t side = width > height ? width : height;
    uint32_t levels = 1;
    // 256 × 64 halves 256 eight times: 9 levels.
    while (side > 1) {
        side >>= 1;
        ++levels;
    }
    return levels;
}

bool FitsDevice(uint32_t width, uint32_t height) {
    const GFXHardwareObjects::Caps& caps = GFXHardwareObjects::GetCurrentCaps();
    if (!GFXHardwareObjects::GetCurrent() || !caps.initialized) return true;
    return width <= caps.maxTextureSize && height <= caps.maxTextureSize;
}

}  // namespace GFXTextureFiles

}  // namespace EngineCore
}  // namespace Tarvex
