// GFXTextureFiles: the records and helpers shared by the texture file readers
// (GFXTexture_DDS, _TGA, _JPG and _PVR).
//
// The readers take whole files from File::OpenForLoad and never read past the
// bytes a file has: every size a header states is checked against them before
// a byte is copied, and every buffer is bounded by ImageUtils::kMaxImageBytes.
// Buffers use the "Textures" memory tag. Main thread only.
#pragma once

#include <cstdint>

#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/String.h"

namespace Tarvex {
namespace EngineCore {

// One DDS or DDZ image in memory, as the readers hand it to CreateFromDDSHeader.
struct GFXTexture_DDSHeader {
    enum Kind : uint32_t { kKindNone = 0, kKindDXT1 = 1, kKindDXT3 = 3, kKindDXT5 = 5, kKindRGB = 6, kKindRGBA = 7 };
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t kind = kKindNone;
    uint32_t mipLevelCount = 1;  // at least 1, at most the full chain
    uint8_t* data = nullptr;     // owned by the reader that filled the record
};

// The 18-byte TGA header, in file order.
struct GFXTexture_TGAHeader {
    uint8_t idLength = 0;
    uint8_t colorMapType = 0;
    uint8_t imageType = 0;
    uint8_t colorMapSpec[5] = {};
    uint16_t xOrigin = 0;
    uint16_t yOrigin = 0;
    uint16_t width = 0;   // read unsigned
    uint16_t height = 0;
    uint8_t pixelDepth = 0;
    uint8_t descriptor = 0;

    static constexpr uint32_t kSize = 18;
    // Fills the record from the first kSize bytes; false when there are fewer.
    bool Read(const uint8_t* bytes, uint32_t size);
};

// Decodes a whole TGA file (header included) into width × height pixels of 3 or 4
// bytes, R,G,B(,A), bottom row first. False, with a log line, when the pixel data
// or its run-length packets end before the image is full.
bool GFXTexture_DecodeTGA(uint8_t* output, const uint8_t* file, uint32_t fileSize,
                          const GFXTexture_TGAHeader& header);

namespace GFXTextureFiles {

// A pixel buffer under the "Textures" tag, freed on scope exit.
class Buffer {
public:
    Buffer() = default;
    ~Buffer() { Free(); }
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;
    // False for an empty or oversized request, or when memory cannot be had.
    bool Alloc(uint64_t bytes);
    void Free();
    uint8_t* Data() const { return pData; }
    uint64_t Size() const { return iSize; }

private:
    uint8_t* pData = nullptr;
    uint64_t iSize = 0;
};

// A block kept from one load to the next (main thread only), so that loading
// many textures does not map and fault in fresh pages for each: at least
// `bytes`, or null. Blocks above kScratchKeepLimit are freed by ReleaseScratch.
constexpr uint64_t kScratchKeepLimit = 16u << 20;
uint8_t* Scratch(uint64_t bytes);
// Called when a load is done with the block.
void ReleaseScratch();

// Opens `path` for loading as a whole binary file; false when it is nowhere.
bool OpenWhole(File& file, const String& path);
// The largest power of two not above `side`; 1 for 0.
uint32_t PowerOfTwoAtMost(uint32_t side);
// Levels of a full chain for the larger side: floor(log2) + 1.
uint32_t FullChainLength(uint32_t width, uint32_t height);
// False when the current device is ready and a side of a power-of-two texture
// exceeds its limit (what CreateFromMemory would refuse, without a message);
// true otherwise, including without a device (CreateFromMemory then says why).
bool FitsDevice(uint32_t width, uint32_t height);

}  // namespace GFXTextureFiles

}  // namespace EngineCore
}  // namespace Tarvex
