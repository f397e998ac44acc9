// GFXPixelMap: the pixel map resource (type 24), an image of 32-bit pixels in
// system memory that a game draws into at run time and shows through a dynamic
// texture the map owns.
//
// Pixels are four bytes, red, green, blue, alpha, row 0 first (row 0 is the
// bottom of the picture). A GFXColor (red in the high byte) is stored with its
// bytes reversed. A "pmp" file holds only a reserved word and the size.
//
// The cycle: Lock, draw (points, lines, rectangles with a pen and a fill, solid
// or from named brushes, in one of four blend modes) or write pixels, Unlock,
// which uploads the whole map once when anything changed (to a blue-first
// texture, red and blue exchanged, as bands of rows of at most 64 KB). Drawing
// on an unlocked map does nothing. Filters rewrite the pixels of a locked map.
//
// Promises:
// - No coordinate, brush or filter radius reaches memory outside the pixels:
//   drawing clamps or clips, SetPixel ignores points outside, GetPixel answers 0
//   outside. Fresh pixels (Resize, new brushes) are zero.
// - Names from scripts (brush textures, SaveToTexture) pass the resource name
//   rule first; a refused name is a warning and false.
// - Encoders write into a growing buffer; a failed encode leaves the caller's
//   buffer unchanged.
// - The conversion and kernel scratch arrays are kept, so repeated unlocks and
//   filters on a map of one size do not allocate; the conversion scratch holds
//   one band (64 KB, or one row of a wider map), whatever the map's height.
// Main thread only, like every resource.
//
// Implementation: GFXPixelMap.cpp (resource, lock and upload, encoders),
// GFXPixelMap_Draw.cpp (drawing and brushes), GFXPixelMap_Filters.cpp.
#pragma once

#include <cstdint>

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/GFXColor.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/StringHashTable.h"
#include "EngineCore/LowLevel/Resource/Resource.h"

namespace Tarvex {
namespace EngineCore {

class Buffer;
class File;
class GFXTexture;

class GFXPixelMap : public Resource {
public:
    enum PenMode : uint8_t { kPenModeNone = 0, kPenModeSolid = 1, kPenModeBrush = 2 };
    enum FillMode : uint8_t { kFillModeNone = 0, kFillModeSolid = 1, kFillModeBrush = 2 };
    enum BlendMode : uint8_t { kBlendModeDecal = 0, kBlendModeReplace = 1, kBlendModeMultiply = 2, kBlendModeAdd = 3 };
    enum StateBit : uint8_t { kStateSwap = 1, kStateLocked = 2 };
    static constexpr uint8_t kVersion = 1;

    // A named block of pixels that the pen stamps and the fill tiles.
    struct Brush {
        uint16_t iWidth = 0;
        uint16_t iHeight = 0;
        uint16_t iOriginX = 0;
        uint16_t iOriginY = 0;
        Array<uint32_t, kMemTagDefault> aPixels;  // memory form, row after row
    };

    // The resource factory's maker (error logged when memory runs out).
    static bool Create(GFXPixelMap** pixelMap);

    // ---- Resource operations ----
    bool SearchReferencedResources(Type type, Array<ResourceRef, kMemTagDefault>& list, bool onlyModified,
                                   bool option) const override {
        return false;
    }
    bool Load() override;
    // Loads again over a new temporary texture.
    bool Reload() override;
    bool Save() override;
    // The record after the header: reserved word, width, height. A cut record
    // is a warning and false, with nothing changed.
    bool LoadBody(File& file);
    void SaveBody(File& file) const;

    // ---- Size, lock and pixels ----
    // Recreates the texture at this size, marks the whole map changed and zeroes
    // the pixels; false (nothing changed) when the texture cannot be made.
    bool Resize(uint16_t width, uint16_t height);
    // False while the texture does not match the map; no lock count.
    bool Lock();
    // Uploads the whole map when anything changed, then clears the lock.
    void Unlock();
    bool IsLocked() const { return (iStateBits & kStateLocked) != 0; }
    // Writes one pixel of a locked map, whatever the blend mode; nothing outside.
    // Inline: scripts call it once per pixel.
    void SetPixel(uint16_t x, uint16_t y, GFXColor color) {
        if (!IsLocked() || x >= iWidth || y >= iHeight) return;
        ExtendChangedArea(x, y, uint32_t(x) + 1, uint32_t(y) + 1);
        aPixels[x + uint32_t(y) * iWidth] = ToMemory(color);
    }
    // The pixel's colour (locked or not); 0 outside the map.
    GFXColor GetPixel(uint16_t x, uint16_t y) const;

    // ---- Encoders and saving ----
    // Append a TGA (run-length, 32 bits, origin bottom left) or a JPEG
    // (quality 90) of the map; lock and unlock it.
    bool EncodeToTGA(Buffer& buffer);
    bool EncodeToJPG(Buffer& buffer);
    // Encodes by the name's extension ("jpg", else "tga" when there is none),
    // hands the file to the host's cache and reloads a loaded texture of that
    // name. The width and height are not used.
    bool SaveToTexture(const String& name, uint16_t width, uint16_t height);

    // ---- Drawing (locked map only) ----
    void DrawPoint(uint16_t x, uint16_t y);
    void DrawLine(uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2);
    void DrawRectangle(uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2);

    // ---- Brushes ----
    // The brush of that name, made (or remade) at this size with zero pixels
    // and origin (0, 0); null for an empty name or when memory runs out.
    Brush* CreateEmptyBrush(const String& name, uint16_t width, uint16_t height);
    bool CreateBrushFromRectangle(const String& name, uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2);
    // Reads the texture's image file (not a texture resource) into a brush.
    bool CreateBrushFromTexture(const String& name, const String& textureName);
    void DestroyBrush(const String& name);
    void SetBrushOrigin(const String& name, uint16_t x, uint16_t y);
    const Brush* GetBrush(const String& name) const { return oBrushes.GetValue(name); }
    uint32_t GetBrushCount() const { return oBrushes.GetCount(); }

    // ---- Filters (locked map only; they mark the whole map changed) ----
    // Convolution with (2 × radius + 1)² weights in row order; the border repeats.
    void ApplyCustomKernel(uint16_t radius, const float* weights);
    void ApplyFilterSharpen();
    void ApplyFilterLaplace();
    // Average over (2 × radius + 1)²; radius 0 does nothing; a kernel that
    // cannot be had leaves the map unchanged with a warning.
    void ApplyFilterBox(uint16_t radius);
    // Part of the interface; they change nothing.
    void ApplyFilterGaussian(uint16_t radius) {}
    void ApplyFilterMedian() {}
    void ApplyFilterSobel() {}

    // ---- Fields the script package and the host read and set ----
    uint16_t GetWidth() const { return iWidth; }
    uint16_t GetHeight() const { return iHeight; }
    GFXTexture* GetTexture() const { return pTexture; }
    const uint32_t* GetPixels() const { return aPixels.GetItems(); }
    uint32_t GetReserved() const { return iReserved; }
    bool GetSwapFlag() const { return (iStateBits & kStateSwap) != 0; }
    // The changed area: left, top, right, bottom (right and bottom one past).
    void GetChangedArea(uint16_t& left, uint16_t& top, uint16_t& right, uint16_t& bottom) const {
        left = iChangedLeft;
        top = iChangedTop;
        right = iChangedRight;
        bottom = iChangedBottom;
    }

    uint8_t iPenMode = kPenModeSolid;
    uint8_t iFillMode = kFillModeNone;
    uint8_t iBlendMode = kBlendModeDecal;
    GFXColor oPenColor{0xFFFFFFFFu};
    GFXColor oFillColor{0xFFFFFFFFu};
    String sPenBrushName;
    String sFillBrushName;

    // The memory form of a colour: its bytes red, green, blue, alpha.
    static uint32_t ToMemory(GFXColor color) { return __builtin_bswap32(color.GetValue()); }
    static GFXColor FromMemory(uint32_t pixel) { return GFXColor(__builtin_bswap32(pixel)); }

protected:
    GFXPixelMap();
    ~GFXPixelMap() override;

private:
    bool TextureMatches() const;
    void ExtendChangedArea(uint32_t left, uint32_t top, uint32_t right, uint32_t bottom) {
        if (left < iChangedLeft) iChangedLeft = uint16_t(left);
        if (top < iChangedTop) iChangedTop = uint16_t(top);
        if (right > iChangedRight) iChangedRight = uint16_t(right);
        if (bottom > iChangedBottom) iChangedBottom = uint16_t(bottom);
    }
    void MarkAllChanged() { ExtendChangedArea(0, 0, iWidth, iHeight); }
    // Combines a colour (memory form) into pixel `index` by the blend mode.
    void WritePixel(uint32_t index, uint32_t color);
    void DrawPoint_Solid(uint16_t x, uint16_t y);
    void DrawPoint_Brush(uint16_t x, uint16_t y);
    void DrawPoint_BrushFast(int32_t x, int32_t y, const Brush& brush);
    void DrawLine_Solid(uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2);
    void DrawLine_Brush(uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2);
    // Clamps both ends, extends the changed area by them and calls
    // plot(x, y) for each pixel of the line, both ends included.
    template <typename Plot>
    void TraceLine(uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2, Plot plot);
    const Brush* FindBrush(const String& name) const;
    bool MakeBrushFromImage(const String& name, const uint8_t* bytes, uint32_t size, const char* extension);

    uint32_t iReserved = 0;
    uint16_t iWidth = 0;
    uint16_t iHeight = 0;
    GFXTexture* pTexture = nullptr;
    Array<uint32_t, kMemTagDefault> aPixels;
    uint16_t iChangedLeft = 0;
    uint16_t iChangedTop = 0;
    uint16_t iChangedRight = 0;
    uint16_t iChangedBottom = 0;
    uint8_t iStateBits = 0;
    StringHashTable<Brush> oBrushes;
    Array<uint32_t, kMemTagDefault> aConversionScratch;
    Array<float, kMemTagDefault> aKernelScratch;
};

}  // namespace EngineCore
}  // namespace Tarvex
