// GFXFont: the font resource (type 4), a glyph texture and a table of glyph
// widths. It measures runs of characters and breaks texts into lines for the 2D
// text drawing, which draws each glyph as a quad from the font's texture.
//
// Units: 1.0 is a glyph cell's height, also the width of a full-width glyph.
// Glyph widths are bytes, width / 255 of a cell. ComputeTextWidth and
// ComputeTextBreaks allocate nothing and take time linear in the text
// (GFXTextBreaker does the breaking).
// The file ("Fonts/", "fnt"): the resource header (version 2), the type (u32),
// a reserved u32 kept as read, the texture's name, and from version 2 the 256
// width bytes. Main thread only.
#pragma once

#include <cstdint>

#include "EngineCore/LowLevel/Resource/Resource.h"

namespace Tarvex {
namespace EngineCore {

class File;
class GFXTexture;

class GFXFont : public Resource {
public:
    enum FontType : uint32_t {
        kFontTypeNone = 0,
        kFontTypeProportional = 1,  // the character's byte is the glyph, 16 x 16 cells
        kFontTypeNumeric = 2,       // digits and - + . / %, 4 x 4 cells
    };
    static constexpr uint8_t kVersion = 2;

    // A new font of the type (error logged on failure).
    static bool Create(FontType type, GFXFont** font);
    // The resource factory's maker: a proportional font.
    static bool Create(GFXFont** font) { return Create(kFontTypeProportional, font); }

    // A texture reference of type 1 (when asked for textures or every type),
    // then the texture's own search.
    bool SearchReferencedResources(Type type, Array<ResourceRef, kMemTagDefault>& list,
                                   bool onlyModified, bool option) const override;
    bool Load() override;
    // Drops the texture, then loads.
    bool Reload() override;
    bool Save() override;
    // The record after the header, for a file of `version`.
    bool LoadBody(File& file, uint8_t version);
    void SaveBody(File& file) const;

    // Keeps one reference on the new texture, releasing the old one.
    void SetTexture(GFXTexture* texture);
    GFXTexture* GetTexture() const { return pTexture; }
    void SetType(FontType type) { eType = type; }
    FontType GetType() const { return eType; }
    uint32_t GetReserved() const { return iReserved; }
    // 0 for widths of 0 or less (or NaN), 255 from 1 on, else width × 255 truncated.
    void SetGlyphWidth(uint8_t glyph, float width);
    uint8_t GetGlyphWidth(uint8_t glyph) const { return aGlyphWidths[glyph]; }
    // The glyph a character maps to (type 1: its byte; type 2: the numeric table;
    // other types: 0).
    uint8_t GetGlyph(uint8_t character) const;
    // Cells per side of the glyph grid: 16 for type 1, else 4.
    uint32_t GetGridSize() const { return eType == kFontTypeProportional ? 16 : 4; }

    // The width of `count` characters from `start`, in glyph units.
    float ComputeTextWidth(const char* text, bool fixedPitch, float letterSpacing, uint32_t start,
                           uint32_t count) const;
    // Writes zero bytes where lines end (the text is cut where it cannot be
    // broken or no longer fits `1 / glyphSize` lines) and returns the number of
    // breaks; the drawing draws breaks + 1 lines. `truncated` tells whether the
    // text was cut for height.
    uint32_t ComputeTextBreaks(char* text, bool fixedPitch, float letterSpacing, float lineSpacing,
                               float glyphSize, float boxWidth, bool& truncated) const;

protected:
    GFXFont();
    ~GFXFont() override;

private:
    // The 256 characters' glyphs for the font's type.
    const uint8_t* GlyphTable() const;

    FontType eType = kFontTypeNone;
    uint32_t iReserved = 0;
    GFXTexture* pTexture = nullptr;
    uint8_t aGlyphWidths[256];
};

}  // namespace EngineCore
}  // namespace Tarvex
