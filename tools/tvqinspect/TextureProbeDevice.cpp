/*
 * Lets textures load without a GPU and remembers which image reader filled each. The constructor
 * makes the object the current device and swaps the engine's file readers for wrappers; a wrapper
 * calls the reader it replaced and notes the texture when that succeeds. The wrappers are static
 * and have no object of their own, so they reach the device through gProbeDevice. The destructor
 * puts the former readers back.
 */
#include "TextureProbeDevice.h"

namespace TvqInspect {

using Tarvex::EngineCore::GFXTexture;
using Tarvex::EngineCore::String;

namespace {

TextureProbeDevice* gProbeDevice = nullptr;

// Indexed by FileKind, so the order must follow that enum.
const char* const kFileKindNames[GFXTexture::kFileKindCount] = {"ddz", "dds", "tga", "jpg", "pvr"};

// The largest side a texture (uint16_t) can have that the readers bring
// down to a power of two.
constexpr uint32_t kLargestSide = 32768;

}  // namespace

TextureProbeDevice::TextureProbeDevice() {
    oCaps.initialized = true;
    oCaps.maxTextureSize = kLargestSide;
    oCaps.maxNonPowerOfTwoTextureSize = kLargestSide;
    oCaps.nonPowerOfTwoTextures = true;
    oCaps.mipmaps = true;
    oCaps.s3tc = true;
    oCaps.pvrtc = true;
    oCaps.compressOnUpload = false;
    oCaps.preferredRGBFormat = GFXTexture::kFormatRGB;
    oCaps.preferredRGBAFormat = GFXTexture::kFormatRGBA;
    SetCurrent(this);
    gProbeDevice = this;
    // The former readers must be saved before the wrappers go in. The other way round, Read would
    // find itself in aPreviousReaders and call itself without end.
    aPreviousReaders[GFXTexture::kFileDDZ] = GFXTexture::GetFileReader(GFXTexture::kFileDDZ);
    aPreviousReaders[GFXTexture::kFileDDS] = GFXTexture::GetFileReader(GFXTexture::kFileDDS);
    aPreviousReaders[GFXTexture::kFileTGA] = GFXTexture::GetFileReader(GFXTexture::kFileTGA);
    aPreviousReaders[GFXTexture::kFileJPG] = GFXTexture::GetFileReader(GFXTexture::kFileJPG);
    aPreviousReaders[GFXTexture::kFilePVR] = GFXTexture::GetFileReader(GFXTexture::kFilePVR);
    GFXTexture::SetFileReader(GFXTexture::kFileDDZ, &Read<GFXTexture::kFileDDZ>);
    GFXTexture::SetFileReader(GFXTexture::kFileDDS, &Read<GFXTexture::kFileDDS>);
    GFXTexture::SetFileReader(GFXTexture::kFileTGA, &Read<GFXTexture::kFileTGA>);
    GFXTexture::SetFileReader(GFXTexture::kFileJPG, &Read<GFXTexture::kFileJPG>);
    GFXTexture::SetFileReader(GFXTexture::kFilePVR, &Read<GFXTexture::kFilePVR>);
}

TextureProbeDevice::~TextureProbeDevice() {
    for (uint8_t kind = 0; kind < GFXTexture::kFileKindCount; ++kind)
        GFXTexture::SetFileReader(GFXTexture::FileKind(kind), aPreviousReaders[kind]);
    // Without a living probe, FileKindOf answers null and a wrapper still held somewhere refuses
    // to read.
    if (gProbeDevice == this) gProbeDevice = nullptr;
}

template <GFXTexture::FileKind K>
bool TextureProbeDevice::Read(GFXTexture& texture, const String& path) {
    TextureProbeDevice* device = gProbeDevice;
    if (!device || !device->aPreviousReaders[K]) return false;
    // The old note goes first, so that a failed read leaves none. This also covers a new texture
    // that got the address of a destroyed one.
    device->oReadBy.erase(&texture);
    if (!device->aPreviousReaders[K](texture, path)) return false;
    device->oReadBy[&texture] = K;
    return true;
}

const char* TextureProbeDevice::FileKindOf(const GFXTexture& texture) {
    if (!gProbeDevice) return nullptr;
    // Uses find, since operator[] would add an entry for each texture merely asked about.
    const auto found = gProbeDevice->oReadBy.find(&texture);
    return found == gProbeDevice->oReadBy.end() ? nullptr : kFileKindNames[found->second];
}

const char* TextureProbeDevice::FormatName(uint8_t format) {
    static const char* const kNames[] = {"none",   "RGB",    "BGR",         "RGBA",        "RGBX",    "BGRA",
                                         "BGRX",   "ARGB",   "XRGB",        "ABGR",        "XBGR",    "DXT1",
                                         "DXT3",   "DXT5",   "Depth32",     "Depth24",     "Depth16", "32bit",
                                         "PVRTC2", "PVRTC4", "PVRTC2Alpha", "PVRTC4Alpha", "16bit"};
    // The names stand for 0 to 22, so 22 gives "16bit" and 23 gives "none".
    return format < sizeof kNames / sizeof kNames[0] ? kNames[format] : "none";
}

bool TextureProbeDevice::CreateHardwareTexture2D(uint32_t& handle, uint8_t, uint16_t, uint16_t, uint8_t, uint8_t,
                                                 const uint8_t*, uint8_t, uint32_t& auxHandle, uint32_t) {
    // The texture keeps its format, size and levels; the pixels are not needed.
    handle = iNextHandle++;
    // Handle 0 means no texture, and UpdateHardwareTexture2D refuses it. When the counter wraps
    // after 4294967295 it therefore goes on with 1.
    if (iNextHandle == 0) iNextHandle = 1;
    auxHandle = 0;
    return true;
}

bool TextureProbeDevice::UpdateHardwareTexture2D(uint32_t handle, uint8_t, uint16_t, uint16_t, uint16_t, uint16_t,
                                                 uint16_t, const uint8_t*, uint8_t, uint32_t) {
    return handle != 0;
}

void TextureProbeDevice::DestroyHardwareTexture2D(uint32_t, uint32_t) {}

// The handle is set to 0 even though the call fails, so the caller is not left with an unset
// value.
bool TextureProbeDevice::CreateHardwareRenderBuffer(uint32_t& handle, uint8_t, uint16_t, uint16_t) {
    handle = 0;
    return false;
}

bool TextureProbeDevice::CreateHardwareVertexBuffer(uint32_t& handle, uint8_t, uint32_t, uint8_t) {
    handle = 0;
    return false;
}

bool TextureProbeDevice::UpdateHardwareVertexBuffer(uint32_t, uint32_t, uint32_t, const void*, uint8_t) {
    return false;
}

}  // namespace TvqInspect
