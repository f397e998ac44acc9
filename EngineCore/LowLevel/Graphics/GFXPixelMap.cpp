// The pixel map resource: record, size, lock and upload, encoders and saving
// to a texture. Drawing is in GFXPixelMap_Draw.cpp, filters in
// GFXPixelMap_Filters.cpp.
#include "EngineCore/LowLevel/Graphics/GFXPixelMap.h"

#include <cstring>

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/ImageUtils.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "EngineCore/LowLevel/Resource/ResourceTypeTable.h"
#include "EngineCore/LowLevel/Resource/TemporaryResource.h"

namespace Tarvex {
namespace EngineCore {

namespace {

// The caller owns the returned reference; the map gives it up in its destructor or when Reload
// swaps textures. The result can be null.
GFXTexture* NewTemporaryTexture() {
    return CreateTemporaryResourceOf<GFXTexture>(Resource::GetFactory(), Resource::kTypeTexture);
}

// Texture formats whose texels are blue first.
bool IsBlueFirst(uint8_t format) {
    switch (format) {
        case GFXTexture::kFormatBGR:
        case GFXTexture::kFormatBGRA:
        case GFXTexture::kFormatBGRX:
        case GFXTexture::kFormatABGR:
        case GFXTexture::kFormatXBGR: return true;
        // Every other format gets the map's pixels as they are, without the exchange in Unlock.
        default: return false;
    }
}

// Pixels exchanged per band of an upload to a blue-first texture (64 KB).
constexpr uint32_t kSwapBandPixels = 16384;

}  // namespace

// The texture is made without a size here, and Resize gives it one. A null texture is tolerated:
// Resize and Lock then return false.
GFXPixelMap::GFXPixelMap() : Resource(kTypePixelMap) {
    AddFlags(kFlagSaveable);
    pTexture = NewTemporaryTexture();
}

GFXPixelMap::~GFXPixelMap() {
    if (pTexture) pTexture->Release();
    pTexture = nullptr;
}

bool GFXPixelMap::Create(GFXPixelMap** pixelMap) {
    GFXPixelMap* made = new GFXPixelMap();
    if (pixelMap) *pixelMap = made;
    if (!made) {
        Log::Error(Log::kNone, "Not enougth memory to allocate pixel map.");
        return false;
    }
    // Without an out pointer nobody could release the map, so its reference is dropped here.
    if (!pixelMap) made->Release();
    return true;
}

// ---- Record ----

bool GFXPixelMap::Load() {
    File file;
    uint8_t version = 0;
    if (!OpenForLoadAndCheckHeader(file, version, kVersion)) return false;
    const bool ok = LoadBody(file);
    file.Close();
    if (ok) RemoveFlags(kFlagModified);
    return ok;
}

// Reads the fields in the order SaveBody writes them. The record holds only the size, not the
// pixels, so a loaded map starts zeroed at that size.
bool GFXPixelMap::LoadBody(File& file) {
    uint32_t reserved = 0;
    uint16_t width = 0, height = 0;
    file >> reserved >> width >> height;
    if (file.HasError()) {
        Log::WarningF(Log::kNone, "Pixel map '%s' : the record is cut short", GetName().GetBuffer());
        return false;
    }
    // Members are touched only after the error check, so a record that is cut short leaves the map
    // as it was.
    iReserved = reserved;
    Resize(width, height);  // a size the texture refuses keeps the old one
    return true;
}

bool GFXPixelMap::Save() {
    File file;
    if (!OpenForSaveAndSaveHeader(file, kVersion)) return false;
    SaveBody(file);
    if (!FinishSave(file)) return false;
    // The modified flag is cleared only once FinishSave has succeeded, so a failed save leaves the
    // map marked.
    RemoveFlags(kFlagModified);
    return true;
}

void GFXPixelMap::SaveBody(File& file) const { file << iReserved << iWidth << iHeight; }

bool GFXPixelMap::Reload() {
    // The load's Resize needs a texture: take the new one before letting go.
    GFXTexture* fresh = NewTemporaryTexture();
    if (fresh) {
        if (pTexture) pTexture->Release();
        pTexture = fresh;
    }
    return Load();
}

// ---- Size, lock and upload ----

bool GFXPixelMap::Resize(uint16_t width, uint16_t height) {
    // The texture is resized before the pixels. When it refuses, the map's size, pixels and
    // changed rectangle are left alone.
    if (!pTexture ||
        !pTexture->CreateColor32(width, height, GFXTexture::kUsageDynamic, 0, nullptr, 0, false))
        return false;
    const uint32_t count = uint32_t(width) * height;
    // Storage that is large enough is reused. Otherwise a separate array is filled first and then
    // moved in, so the old pixels survive a failed allocation.
    if (aPixels.GetCapacity() < count) {
        Array<uint32_t, kMemTagDefault> fresh;
        if (fresh.AddEmpty(count, true) == fresh.kInvalidIndex) {
            Log::Warning(Log::kNone, "Not enougth memory to resize pixel map.");
            // Back to the old size, so that the texture and the pixels still match.
            if (!iWidth || !iHeight ||
                !pTexture->CreateColor32(iWidth, iHeight, GFXTexture::kUsageDynamic, 0, nullptr, 0, false))
                pTexture->Destroy();
            return false;
        }
        aPixels = static_cast<Array<uint32_t, kMemTagDefault>&&>(fresh);
    } else {
        aPixels.RemoveAll(false);
        aPixels.AddEmpty(count, true);  // within the storage: zeroed, cannot fail
    }
    iWidth = width;
    iHeight = height;
    // The whole map counts as changed, so the next Unlock sends the cleared pixels to the texture.
    iChangedLeft = iChangedTop = 0;
    iChangedRight = width;
    iChangedBottom = height;
    // Decided again at each resize from the format the texture really has, since Unlock relies on
    // this bit to pick its upload path.
    if (IsBlueFirst(pTexture->GetFormat()))
        iStateBits |= kStateSwap;
    else
        iStateBits &= uint8_t(~kStateSwap);
    return true;
}

// True only when texture, size and pixel array agree. A map with zero width or height never
// matches, so Unlock can divide by iWidth once this has passed.
bool GFXPixelMap::TextureMatches() const {
    return pTexture && pTexture->GetFormat() != GFXTexture::kFormatNone && pTexture->GetWidth() &&
           pTexture->GetHeight() && pTexture->GetWidth() == iWidth && pTexture->GetHeight() == iHeight &&
           aPixels.GetCount() == uint32_t(iWidth) * iHeight;
}

bool GFXPixelMap::Lock() {
    if (!TextureMatches()) return false;
    // The lock is one bit, not a count: after two calls to Lock, a single Unlock ends it.
    iStateBits |= kStateLocked;
    return true;
}

// Ends the lock and, if something changed, uploads the whole map rather than just the changed
// rectangle. The texture is checked again because it may have stopped matching since Lock.
void GFXPixelMap::Unlock() {
    if (!IsLocked()) return;
    iStateBits &= uint8_t(~kStateLocked);
    if (!TextureMatches()) return;
    if (iChangedRight <= iChangedLeft && iChangedBottom <= iChangedTop) return;

    if (!(iStateBits & kStateSwap)) {
        pTexture->UpdateData(reinterpret_cast<const uint8_t*>(aPixels.GetItems()), 0, 0, iWidth, iHeight);
    } else {
        // Converted and sent a band of rows at a time: the band stays in the
        // cache between the exchange and the device's copy, so the map's bytes
        // cross memory once, as they do without the exchange.
        const uint32_t rows = kSwapBandPixels / iWidth ? kSwapBandPixels / iWidth : 1;
        // A band is at least one row and at most the whole map. A map 300 wide and 100 high gets
        // 16384 / 300 = 54 rows per band, so it goes up as 54 rows and then 46; a map 20000 wide
        // goes row by row.
        const uint32_t band = rows < iHeight ? rows : iHeight;
        const uint32_t count = band * iWidth;
        aConversionScratch.RemoveAll(aConversionScratch.GetCapacity() < count);
        if (aConversionScratch.AddEmpty(count, false) != aConversionScratch.kInvalidIndex) {
            for (uint32_t top = 0; top < iHeight; top += band) {
                const uint32_t height = iHeight - top < band ? iHeight - top : band;
                ImageUtils::SwapRedBlue32(reinterpret_cast<const uint8_t*>(aPixels.GetItems() + top * iWidth),
                                          reinterpret_cast<uint8_t*>(aConversionScratch.GetItems()),
                                          uint64_t(height) * iWidth);
                pTexture->UpdateData(reinterpret_cast<const uint8_t*>(aConversionScratch.GetItems()), 0,
                                     uint16_t(top), iWidth, uint16_t(height));
            }
        }
    }
    // Left and top at the far edge with right and bottom at 0 make an empty rectangle, so an
    // Unlock with no new change returns before any upload.
    iChangedLeft = iWidth;
    iChangedTop = iHeight;
    iChangedRight = iChangedBottom = 0;
}

GFXColor GFXPixelMap::GetPixel(uint16_t x, uint16_t y) const {
    // Coordinates outside the map give a default colour instead of reading past the array. Pixels
    // are stored row by row: in a map 10 wide, x 3 and y 2 is item 23.
    if (x >= iWidth || y >= iHeight || aPixels.GetCount() != uint32_t(iWidth) * iHeight) return GFXColor();
    return FromMemory(aPixels[x + uint32_t(y) * iWidth]);
}

// ---- Encoders ----

bool GFXPixelMap::EncodeToTGA(Buffer& buffer) {
    // The lock makes sure that the pixels match the size before they are read. The matching Unlock
    // also uploads any change still pending.
    if (!Lock()) return false;
    const uint32_t bound = ImageUtils::CompressTGABound(iWidth, iHeight, 4, true);
    Buffer scratch;
    bool ok = bound && scratch.Realloc(bound);
    uint32_t size = bound;
    ok = ok && ImageUtils::CompressTGA(iWidth, iHeight, 4, reinterpret_cast<const uint8_t*>(aPixels.GetItems()),
                                       scratch.GetData(), size, true, false);
    // The stream is built in scratch and appended only when it is complete, so a failed encode
    // adds nothing to the caller's buffer.
    ok = ok && size <= bound && buffer.AddData(size, scratch.GetData());
    Unlock();
    return ok;
}

bool GFXPixelMap::EncodeToJPG(Buffer& buffer) {
    if (!Lock()) return false;
    // The size is computed in 64 bits and refused when it does not fit the 32-bit buffer sizes.
    // The conversion to three bytes per pixel drops alpha.
    const uint64_t rgbBytes = ImageUtils::ImageBytes(iWidth, iHeight, 3);
    Buffer rgb;
    bool ok = rgbBytes && rgbBytes < 0xFFFFFFFFu && rgb.Realloc(uint32_t(rgbBytes)) &&
              ImageUtils::Convert(iWidth, iHeight, reinterpret_cast<const uint8_t*>(aPixels.GetItems()),
                                  ImageUtils::kPixelFormatRGBA, rgb.GetData(), ImageUtils::kPixelFormatRGB);
    bool encoded = false;
    if (ok) {
        // JPEG output is far below the raw size except for tiny maps, whose
        // headers dominate: start there and grow while the stream does not fit.
        uint64_t capacity = rgbBytes + 4096;
        Buffer out;
        // Up to four tries, each with twice the room. A 100 by 50 map has 15000 RGB bytes, so it
        // starts at 19096 and then tries 38192, 76384 and 152768.
        for (int attempt = 0; attempt < 4 && !encoded && capacity < 0xFFFFFFFFu; ++attempt, capacity *= 2) {
            if (!out.Realloc(uint32_t(capacity))) break;
            // Reset on each try, because the encoder gets the room in this variable and reports
            // the stream's size through it.
            uint32_t size = uint32_t(capacity);
            if (ImageUtils::CompressJPG(iWidth, iHeight, 3, rgb.GetData(), out.GetData(), size, 90, false) &&
                size <= capacity)
                encoded = buffer.AddData(size, out.GetData());
        }
    }
    Unlock();
    return encoded;
}

bool GFXPixelMap::SaveToTexture(const String& name, uint16_t width, uint16_t height) {
    const uint32_t length = name.GetCharCount();
    const char* text = name.GetBuffer();
    // Only a dot followed by exactly three characters counts as an extension. "rock.TGA" gives the
    // texture name "rock" and the TGA encoder; "rock" alone is also encoded as TGA and gets ".tga"
    // added to its file name.
    const bool hasExtension = length >= 4 && text[length - 4] == '.';
    char extension[4] = {'t', 'g', 'a', 0};
    if (hasExtension)
        for (int i = 0; i < 3; ++i) {
            const char c = text[length - 3 + i];
            extension[i] = c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
        }
    // The name reaches the cache and the texture lookup: it must stay inside.
    const String textureName = hasExtension ? name.Left(length - 4) : name;
    if (!ResourceTypeTable::CheckFileName(textureName)) {
        Log::WarningF(Log::kNone, "Pixel map : refused texture name '%s'", text);
        return false;
    }
    const bool jpeg = std::strcmp(extension, "jpg") == 0;
    // An extension other than jpg or tga is refused before anything is encoded or written.
    if (!jpeg && std::strcmp(extension, "tga") != 0) return false;
    Buffer encoded;
    if (!(jpeg ? EncodeToJPG(encoded) : EncodeToTGA(encoded))) return false;
    String fileName = name;
    if (!hasExtension) fileName += ".tga";
    if (!Kernel::GetInstance()->CreateCacheFile(fileName, encoded)) return false;

    ResourceFactory* factory = GetFactory();
    // A texture the factory already knows by this name is reloaded to pick up the new file, and
    // the reference from GetResource is given back. The result of the reload does not matter: once
    // the cache file is written, the save counts as done.
    if (factory && factory->SearchResource(kTypeTexture, textureName)) {
        if (Resource* texture = factory->GetResource(kTypeTexture, textureName)) {
            texture->Reload();
            texture->Release();
        }
    }
    return true;
}

}  // namespace EngineCore
}  // namespace Tarvex
