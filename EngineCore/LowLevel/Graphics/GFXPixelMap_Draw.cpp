// Pixel map drawing: blend modes, points, lines and rectangles with a pen and a
// fill, and the brushes they stamp and tile.
#include <cstring>

#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/FileServices.h"
#include "EngineCore/LowLevel/Core/ImageUtils.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelMap.h"
#include "EngineCore/LowLevel/Resource/ResourceTypeTable.h"

namespace Tarvex {
namespace EngineCore {

namespace {

constexpr float kByteScale = 1.0f / 255.0f;  // the float nearest to 1/255

// trunc(((a·k)·(b·k))·255), every step in single precision.
inline uint8_t Modulate(uint32_t a, uint32_t b) {
    const float fa = float(a) * kByteScale;
    const float fb = float(b) * kByteScale;
    return uint8_t(int32_t((fa * fb) * 255.0f));
}

// Each of the four bytes of `pixel` modulated by the same byte of `color`.
inline uint32_t ModulatePixel(uint32_t pixel, uint32_t color) {
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8)
        out |= uint32_t(Modulate((pixel >> shift) & 0xFF, (color >> shift) & 0xFF)) << shift;
    return out;
}

// Needs a size of at least 1, since size - 1 wraps round for 0. For a size of 256, 300 becomes 255
// and 40 stays 40.
inline uint32_t ClampTo(uint32_t v, uint32_t size) { return v < size ? v : size - 1; }
inline uint32_t Min(uint32_t a, uint32_t b) { return a < b ? a : b; }
inline uint32_t Max(uint32_t a, uint32_t b) { return a > b ? a : b; }

}  // namespace

// Does no bounds check and leaves the changed area alone: the caller passes an index already
// clamped or clipped to the map and extends the area itself, or Unlock may not upload the pixel.
void GFXPixelMap::WritePixel(uint32_t index, uint32_t s) {
    uint32_t& d = aPixels.GetItems()[index];
    switch (iBlendMode) {
        case kBlendModeDecal: {
            // In memory form alpha is the top byte, so the shifts 0, 8 and 16 below reach red,
            // green and blue.
            const int32_t a = int32_t(s >> 24);
            if (a == 0) return;
            if (a == 255) {
                // Same result as the general formula at alpha 255, without the three divisions.
                // The map keeps its own alpha in decal mode.
                d = (d & 0xFF000000u) | (s & 0x00FFFFFFu);
                return;
            }
            uint32_t out = d & 0xFF000000u;
            for (int shift = 0; shift < 24; shift += 8) {
                // Signed on purpose, as the source may be darker than the map. With alpha 128,
                // going from 100 to 200 adds 12800 / 255 = 50 and gives 150; going from 200 to 100
                // subtracts 50 and also gives 150.
                const int32_t dc = int32_t((d >> shift) & 0xFF), sc = int32_t((s >> shift) & 0xFF);
                out |= uint32_t(uint8_t(dc + (sc - dc) * a / 255)) << shift;
            }
            d = out;
            return;
        }
        case kBlendModeReplace: d = s; return;
        case kBlendModeMultiply: d = ModulatePixel(s, d); return;
        case kBlendModeAdd: {
            // Each byte is capped before it is shifted back, so 200 + 100 stores 255 and no carry
            // spills into the next channel. Alpha adds up too.
            uint32_t out = 0;
            for (int shift = 0; shift < 32; shift += 8)
                out |= Min(((s >> shift) & 0xFF) + ((d >> shift) & 0xFF), 255) << shift;
            d = out;
            return;
        }
        // iBlendMode is a public byte that can hold other values; those leave the pixel as it was.
        default: return;
    }
}

// Drawing code gets its brushes here and not straight from the table. The checks promise a width
// and height above zero, which the tiling remainder in DrawRectangle divides by, and a pixel for
// every index inside that size.
const GFXPixelMap::Brush* GFXPixelMap::FindBrush(const String& name) const {
    if (name.IsEmpty()) return nullptr;
    const Brush* brush = oBrushes.GetValue(name);
    // A brush whose pixels could not be had draws nothing.
    return brush && brush->iWidth && brush->iHeight &&
                   brush->aPixels.GetCount() == uint32_t(brush->iWidth) * brush->iHeight
               ? brush
               : nullptr;
}

// ---- Points ----

void GFXPixelMap::DrawPoint(uint16_t x, uint16_t y) {
    if (!IsLocked()) return;
    if (iPenMode == kPenModeSolid)
        DrawPoint_Solid(x, y);
    else if (iPenMode == kPenModeBrush)
        DrawPoint_Brush(x, y);
}

// A point outside the map lands on the nearest edge pixel, whereas SetPixel drops it. The pen
// colour is stored as it is, alpha included, whatever the blend mode.
void GFXPixelMap::DrawPoint_Solid(uint16_t x, uint16_t y) {
    const uint32_t cx = ClampTo(x, iWidth), cy = ClampTo(y, iHeight);
    aPixels[cx + cy * iWidth] = ToMemory(oPenColor);
    ExtendChangedArea(cx, cy, cx + 1, cy + 1);
}

void GFXPixelMap::DrawPoint_Brush(uint16_t x, uint16_t y) {
    if (const Brush* brush = FindBrush(sPenBrushName)) DrawPoint_BrushFast(x, y, *brush);
}

// Places the brush so that its origin pixel falls on (x, y), then copies the part that overlaps
// the map. The position is signed because the origin can push the stamp past the left or top edge.
// DrawLine_Brush calls this for every pixel of a line, with the brush already looked up.
void GFXPixelMap::DrawPoint_BrushFast(int32_t x, int32_t y, const Brush& brush) {
    const int32_t mapW = iWidth, mapH = iHeight;
    const int32_t left = x - brush.iOriginX, top = y - brush.iOriginY;
    // Clipped per axis; a stamp beyond the right or bottom edge lands its first
    // column or row on the last one.
    const int32_t firstX = left > mapW - 1 ? mapW - 1 : (left < 0 ? 0 : left);
    const int32_t firstY = top > mapH - 1 ? mapH - 1 : (top < 0 ? 0 : top);
    const int32_t lastX = left + brush.iWidth - 1 < mapW - 1 ? left + brush.iWidth - 1 : mapW - 1;
    const int32_t lastY = top + brush.iHeight - 1 < mapH - 1 ? top + brush.iHeight - 1 : mapH - 1;
    // Columns and rows cut off at the left or top are skipped in the brush as well. On a map 100
    // wide, a brush 8 wide with origin 4 stamped at x = 2 has left = -2: it starts at map column 0
    // and brush column 2, and 6 columns remain.
    const int32_t srcX = left < 0 ? -left : 0, srcY = top < 0 ? -top : 0;
    int32_t columns = lastX - firstX + 1, rows = lastY - firstY + 1;
    if (columns > brush.iWidth - srcX) columns = brush.iWidth - srcX;
    if (rows > brush.iHeight - srcY) rows = brush.iHeight - srcY;
    if (columns <= 0 || rows <= 0) return;

    const uint32_t pen = ToMemory(oPenColor);
    // A white pen passes the brush pixels through untouched, without the float arithmetic and its
    // truncation. Other pen colours scale all four bytes, so pen alpha also weakens the stamp in
    // decal mode.
    const bool tint = oPenColor.GetValue() != 0xFFFFFFFFu;
    const uint32_t* source = brush.aPixels.GetItems();
    for (int32_t i = 0; i < columns; ++i)
        for (int32_t j = 0; j < rows; ++j) {
            const uint32_t b = source[uint32_t(srcX + i) + uint32_t(srcY + j) * brush.iWidth];
            WritePixel(uint32_t(firstX + i) + uint32_t(firstY + j) * iWidth, tint ? ModulatePixel(b, pen) : b);
        }
    // The stamp reports its own area because it can reach well beyond the line or point it was
    // drawn for.
    ExtendChangedArea(uint32_t(firstX), uint32_t(firstY), uint32_t(firstX + columns), uint32_t(firstY + rows));
}

// ---- Lines ----

template <typename Plot>
void GFXPixelMap::TraceLine(uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2, Plot plot) {
    // The ends are clamped, not clipped, so a line that leaves the map changes slope: on a 100 by
    // 100 map, (0, 0) to (200, 50) is drawn to (99, 50).
    int32_t x = int32_t(ClampTo(x1, iWidth)), y = int32_t(ClampTo(y1, iHeight));
    const int32_t ex = int32_t(ClampTo(x2, iWidth)), ey = int32_t(ClampTo(y2, iHeight));
    ExtendChangedArea(Min(x, ex), Min(y, ey), Max(x, ex) + 1, Max(y, ey) + 1);
    const int32_t dx = ex > x ? ex - x : x - ex, dy = ey > y ? ey - y : y - ey;
    const int32_t sx = ex >= x ? 1 : -1, sy = ey >= y ? 1 : -1;
    int32_t error = 0;
    if (dx >= dy) {
        for (;;) {
            plot(x, y);
            // Tested after plotting and before stepping, so the last pixel is drawn and a line
            // whose ends coincide plots exactly one.
            if (x == ex) break;
            x += sx;
            error += 2 * dy;
            // The error is scaled by 2 × dx to avoid fractions, so dx stands for half a pixel. An
            // exact half does not step yet.
            if (error > dx) {
                y += sy;
                error -= 2 * dx;
            }
        }
    } else {
        for (;;) {
            plot(x, y);
            if (y == ey) break;
            y += sy;
            error += 2 * dx;
            if (error > dy) {
                x += sx;
                error -= 2 * dy;
            }
        }
    }
}

void GFXPixelMap::DrawLine(uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2) {
    if (!IsLocked()) return;
    if (iPenMode == kPenModeSolid)
        DrawLine_Solid(x1, y1, x2, y2);
    else if (iPenMode == kPenModeBrush)
        DrawLine_Brush(x1, y1, x2, y2);
}

void GFXPixelMap::DrawLine_Solid(uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2) {
    const uint32_t pen = ToMemory(oPenColor);
    TraceLine(x1, y1, x2, y2, [&](int32_t x, int32_t y) { WritePixel(uint32_t(x) + uint32_t(y) * iWidth, pen); });
}

// The lock is tested by the callers, DrawLine and DrawRectangle. Without a usable brush it returns
// before TraceLine, so the changed area does not grow either.
void GFXPixelMap::DrawLine_Brush(uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2) {
    const Brush* brush = FindBrush(sPenBrushName);
    if (!brush) return;
    // One full stamp per pixel of the line, so neighbouring stamps overlap. In add, multiply or
    // half-transparent decal mode the overlap blends repeatedly and the colour builds up.
    TraceLine(x1, y1, x2, y2, [&](int32_t x, int32_t y) { DrawPoint_BrushFast(x, y, *brush); });
}

// ---- Rectangles ----

void GFXPixelMap::DrawRectangle(uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2) {
    if (!IsLocked()) return;
    // The corners may come in any order, and both are inside the rectangle: x from 10 to 4 covers
    // columns 4 to 10, seven pixels.
    const uint32_t left = ClampTo(Min(x1, x2), iWidth), top = ClampTo(Min(y1, y2), iHeight);
    const uint32_t right = ClampTo(Max(x1, x2), iWidth), bottom = ClampTo(Max(y1, y2), iHeight);
    ExtendChangedArea(left, top, right + 1, bottom + 1);

    // The fill goes first and covers the border too, so the pen blends over pixels that are
    // already filled.
    if (iFillMode == kFillModeSolid) {
        const uint32_t fill = ToMemory(oFillColor);
        for (uint32_t y = top; y <= bottom; ++y)
            for (uint32_t x = left; x <= right; ++x) WritePixel(x + y * iWidth, fill);
    } else if (iFillMode == kFillModeBrush) {
        if (const Brush* brush = FindBrush(sFillBrushName)) {
            const uint32_t fill = ToMemory(oFillColor);
            const uint32_t* source = brush->aPixels.GetItems();
            for (uint32_t y = top; y <= bottom; ++y) {
                // Tiles are anchored to the map's corner, not the rectangle's, so the pattern
                // continues across neighbouring rectangles. With a brush 8 wide and origin 3, map
                // column 10 takes brush column 13 % 8 = 5.
                const uint32_t row = ((y + brush->iOriginY) % brush->iHeight) * brush->iWidth;
                for (uint32_t x = left; x <= right; ++x)
                    WritePixel(x + y * iWidth,
                               ModulatePixel(source[row + (x + brush->iOriginX) % brush->iWidth], fill));
            }
        }
    }

    if (iPenMode == kPenModeSolid) {
        const uint32_t pen = ToMemory(oPenColor);
        for (uint32_t x = left; x <= right; ++x) WritePixel(x + top * iWidth, pen);
        for (uint32_t x = left; x <= right; ++x) WritePixel(x + bottom * iWidth, pen);
        // The sides run over the full height, so the corner pixels go through the blend mode again
        // after the top and bottom rows.
        for (uint32_t y = top; y <= bottom; ++y) {
            WritePixel(left + y * iWidth, pen);
            WritePixel(right + y * iWidth, pen);
        }
    } else if (iPenMode == kPenModeBrush) {
        // The values are below the map's size, so they fit 16 bits. The four lines run round the
        // outline and share their end points.
        const uint16_t l = uint16_t(left), t = uint16_t(top), r = uint16_t(right), b = uint16_t(bottom);
        DrawLine_Brush(l, t, l, b);
        DrawLine_Brush(l, b, r, b);
        DrawLine_Brush(r, b, r, t);
        DrawLine_Brush(r, t, l, t);
    }
}

// ---- Brushes ----

GFXPixelMap::Brush* GFXPixelMap::CreateEmptyBrush(const String& name, uint16_t width, uint16_t height) {
    if (name.IsEmpty()) return nullptr;
    Brush* brush = oBrushes.GetValue(name);
    if (!brush) {
        if (!oBrushes.AddEmpty(name)) return nullptr;
        brush = oBrushes.GetValue(name);
        if (!brush) return nullptr;
    }
    brush->iOriginX = brush->iOriginY = 0;
    // Cannot overflow: 65535 × 65535 is still below 2^32.
    const uint32_t count = uint32_t(width) * height;
    brush->aPixels.RemoveAll(brush->aPixels.GetCapacity() < count);
    if (brush->aPixels.AddEmpty(count, true) == brush->aPixels.kInvalidIndex) {
        brush->iWidth = brush->iHeight = 0;
        return nullptr;
    }
    brush->iWidth = width;
    brush->iHeight = height;
    return brush;
}

bool GFXPixelMap::CreateBrushFromRectangle(const String& name, uint16_t x1, uint16_t y1, uint16_t x2,
                                           uint16_t y2) {
    // Needs no lock, as it only reads the map. The pixel check also rules out an empty map, for
    // which ClampTo has no valid answer.
    if (name.IsEmpty() || aPixels.IsEmpty() || aPixels.GetCount() != uint32_t(iWidth) * iHeight) return false;
    const uint32_t left = ClampTo(Min(x1, x2), iWidth), top = ClampTo(Min(y1, y2), iHeight);
    const uint32_t right = ClampTo(Max(x1, x2), iWidth), bottom = ClampTo(Max(y1, y2), iHeight);
    const uint16_t width = uint16_t(right - left + 1), height = uint16_t(bottom - top + 1);
    Brush* brush = CreateEmptyBrush(name, width, height);
    if (!brush) return false;
    for (uint32_t j = 0; j < height; ++j)
        std::memcpy(brush->aPixels.GetItems() + j * width, aPixels.GetItems() + left + (top + j) * iWidth,
                    width * sizeof(uint32_t));
    return true;
}

bool GFXPixelMap::CreateBrushFromTexture(const String& name, const String& textureName) {
    if (name.IsEmpty()) return false;
    if (!ResourceTypeTable::CheckFileName(textureName)) {
        Log::WarningF(Log::kNone, "Pixel map : refused texture name '%s'", textureName.GetBuffer());
        return false;
    }
    String folder, base;
    // A name without a folder part is used whole as the base name. Otherwise the folder goes in
    // front of the resource folder in the path built below.
    if (!textureName.SplitAfterLastSlash(folder, base, false) || base.IsEmpty()) {
        folder = "";
        base = textureName;
    }
    String stem = FileServices::WorkPath();
    stem += folder;
    stem += ResourceTypeTable::kResourceFolder;
    stem += ResourceTypeTable::GetFolder(kTypeTexture);
    stem += base;

    // The first file that opens decides the outcome: if it cannot be decoded, later extensions are
    // not tried. The counts 5 and 4 below must follow the lengths of these lists.
    static const char* const kPlayerOrder[] = {"ddz", "dds", "pvr", "jpg", "tga"};
    static const char* const kEditorOrder[] = {"tga", "jpg", "dds", "ddz"};
    const bool player = FileServices::IsPlayerMode();
    const char* const* order = player ? kPlayerOrder : kEditorOrder;
    const uint32_t count = player ? 5 : 4;
    for (uint32_t i = 0; i < count; ++i) {
        String path = stem;
        path += ".";
        path += order[i];
        File file;
        if (!file.OpenForLoad(path.GetBuffer(), true)) continue;
        if (std::strcmp(order[i], "ddz") == 0) {
            Log::WarningF(Log::kNone, "Could not open file '%s' : unhandled compression type", path.GetBuffer());
            return false;
        }
        const Buffer& bytes = file.GetStream();
        // The extension goes along because the decoder is chosen by it, not by looking at the
        // bytes.
        return MakeBrushFromImage(name, bytes.GetData(), bytes.GetSize(), order[i]);
    }
    return false;
}

bool GFXPixelMap::MakeBrushFromImage(const String& name, const uint8_t* bytes, uint32_t size,
                                     const char* extension) {
    uint32_t width = 0, height = 0, bytesPerPixel = 0;
    bool header = false;
    if (std::strcmp(extension, "tga") == 0) {
        header = ImageUtils::ReadHeaderInfosTGA(bytes, size, width, height, bytesPerPixel);
    } else if (std::strcmp(extension, "jpg") == 0) {
        header = ImageUtils::ReadHeaderInfosJPG(bytes, size, width, height);
        // The JPG header reader reports no pixel size, so it is set here to match the RGB
        // conversion below.
        bytesPerPixel = 3;
    } else if (std::strcmp(extension, "dds") == 0) {
        header = ImageUtils::ReadHeaderInfosDDS(bytes, size, width, height, bytesPerPixel);
    } else if (std::strcmp(extension, "pvr") == 0) {
        header = ImageUtils::ReadHeaderInfosPVR(bytes, size, width, height, bytesPerPixel);
    }
    // Only 3- and 4-byte images fill a brush; others would leave it unset.
    if (!header || (bytesPerPixel != 3 && bytesPerPixel != 4) || width > 0xFFFF || height > 0xFFFF) return false;
    // The image is decoded into a temporary block first, as its pixels may be three bytes wide
    // while a brush holds four. From the allocation on, every path must reach the TVX_FREE below
    // with this same size.
    const uint64_t imageBytes = ImageUtils::ImageBytes(width, height, bytesPerPixel);
    if (!imageBytes) return false;
    uint8_t* image = static_cast<uint8_t*>(TVX_MALLOC(size_t(imageBytes), kMemTagDefault));
    if (!image) return false;
    bool decoded = false;
    if (std::strcmp(extension, "tga") == 0)
        decoded = ImageUtils::DecompressTGA(bytes, size, width, height, image);
    else if (std::strcmp(extension, "jpg") == 0)
        decoded = ImageUtils::DecompressJPG(bytes, size, width, height, image);
    else if (std::strcmp(extension, "dds") == 0)
        decoded = ImageUtils::DecompressDDS(bytes, size, width, height, image);
    else
        decoded = ImageUtils::DecompressPVR(bytes, size, width, height, image);
    // The brush is made only after decoding succeeded, so a damaged image leaves an existing brush
    // of that name as it was.
    Brush* brush = decoded ? CreateEmptyBrush(name, uint16_t(width), uint16_t(height)) : nullptr;
    if (brush) {
        uint8_t* to = reinterpret_cast<uint8_t*>(brush->aPixels.GetItems());
        if (bytesPerPixel == 3)
            ImageUtils::Convert(width, height, image, ImageUtils::kPixelFormatRGB, to, ImageUtils::kPixelFormatRGBA);
        else
            std::memcpy(to, image, size_t(imageBytes));
    }
    TVX_FREE(image, size_t(imageBytes));
    return brush != nullptr;
}

// The pen and fill brush names are not cleared; drawing with a removed name simply finds no brush.
void GFXPixelMap::DestroyBrush(const String& name) { oBrushes.Remove(name); }

// Keeps the origin inside the brush, so 20 on a brush 8 wide becomes 7. Set it after creating the
// brush, since CreateEmptyBrush puts it back to (0, 0).
void GFXPixelMap::SetBrushOrigin(const String& name, uint16_t x, uint16_t y) {
    Brush* brush = name.IsEmpty() ? nullptr : oBrushes.GetValue(name);
    if (!brush || !brush->iWidth || !brush->iHeight) return;
    brush->iOriginX = x < brush->iWidth ? x : uint16_t(brush->iWidth - 1);
    brush->iOriginY = y < brush->iHeight ? y : uint16_t(brush->iHeight - 1);
}

}  // namespace EngineCore
}  // namespace Tarvex
