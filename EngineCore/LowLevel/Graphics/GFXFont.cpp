/*
 * Measures text and loads or saves a font made of a type, a texture reference and one width byte
 * per glyph. A character goes through the glyph table chosen by the type, and the glyph found
 * there indexes the widths, where 255 stands for one full glyph size. Measuring and line breaking
 * therefore work in glyph units, not in screen units. Loading reads the whole body into locals
 * before it changes the font, and saving writes the same fields in the same order.
 */
#include "EngineCore/LowLevel/Graphics/GFXFont.h"

#include <cmath>
#include <cstring>

#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXTextBreaker.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "EngineCore/LowLevel/Resource/ResourceRef.h"

namespace Tarvex {
namespace EngineCore {

namespace {
// Glyph sizes below this magnitude count as zero and are never divided by.
constexpr float kEpsilon = 0.000001f;
constexpr uint32_t kMaxNameLength = 4096;

// Glyphs of the numeric font: '0'..'9' 0..9, '-' 10, '+' 11, '.' 12, '/' 13, '%' 14, else 15.
struct NumericGlyphs {
    uint8_t glyph[256];
    constexpr NumericGlyphs() : glyph() {
        // The fallback fill has to come first, as the lines below overwrite single entries. The
        // text "-1.5" maps to glyphs 10, 1, 12, 5, and a space to 15.
        for (int c = 0; c < 256; ++c) glyph[c] = 15;
        for (int d = 0; d < 10; ++d) glyph['0' + d] = uint8_t(d);
        glyph[int('-')] = 10;
        glyph[int('+')] = 11;
        glyph[int('.')] = 12;
        glyph[int('/')] = 13;
        glyph[int('%')] = 14;
    }
};
constexpr NumericGlyphs kNumeric;

// Glyphs of the proportional font (the character itself) and of fonts without a type (0).
struct IdentityGlyphs {
    uint8_t glyph[256];
    constexpr IdentityGlyphs() : glyph() {
        for (int c = 0; c < 256; ++c) glyph[c] = uint8_t(c);
    }
};
constexpr IdentityGlyphs kIdentity;
constexpr uint8_t kNoGlyphs[256] = {};
}  // namespace

GFXFont::GFXFont() : Resource(kTypeFont) {
    AddFlags(kFlagSaveable);
    // Every glyph starts at full width, which is also what a new font keeps after loading a
    // version 1 body, since that holds no widths.
    std::memset(aGlyphWidths, 255, sizeof aGlyphWidths);
}

GFXFont::~GFXFont() { SetTexture(nullptr); }

bool GFXFont::Create(FontType type, GFXFont** font) {
    GFXFont* made = new GFXFont();
    if (font) *font = made;
    if (!made) {
        Log::Error(Log::kNone, "Not enougth memory to allocate font");
        return false;
    }
    made->SetType(type);
    // Without an out pointer nobody could release the font later, so it is given up here and the
    // call still reports success.
    if (!font) made->Release();
    return true;
}

void GFXFont::SetTexture(GFXTexture* texture) {
    // Setting the same texture again must do nothing: releasing it first could destroy it before
    // AddRef runs.
    if (texture == pTexture) return;
    if (pTexture) pTexture->Release();
    pTexture = texture;
    if (pTexture) pTexture->AddRef();
}

void GFXFont::SetGlyphWidth(uint8_t glyph, float width) {
    // The negated test also sends NaN to 0. Values between 0 and 1 are truncated, so 0.5 becomes
    // 127.5 and is stored as 127.
    if (!(width > 0.0f))
        aGlyphWidths[glyph] = 0;
    else if (width >= 1.0f)
        aGlyphWidths[glyph] = 255;
    else
        aGlyphWidths[glyph] = uint8_t(width * 255.0f);
}

uint8_t GFXFont::GetGlyph(uint8_t character) const { return GlyphTable()[character]; }

const uint8_t* GFXFont::GlyphTable() const {
    switch (eType) {
        case kFontTypeProportional: return kIdentity.glyph;
        case kFontTypeNumeric: return kNumeric.glyph;
        // Any other type value, including one read from a file, ends here and maps each character
        // to glyph 0.
        default: return kNoGlyphs;
    }
}

float GFXFont::ComputeTextWidth(const char* text, bool fixedPitch, float letterSpacing,
                                uint32_t start, uint32_t count) const {
    // A zero count has to leave here, because count - 1 below is unsigned and would wrap. The
    // range from start is read without looking for a terminator, so the caller must keep it inside
    // the text.
    if (!text || count == 0) return 0.0f;
    const float spacing = float(count - 1) * letterSpacing;
    if (fixedPitch) return float(count) + spacing;
    // Reading the text as unsigned bytes keeps characters above 127 from becoming negative
    // indices.
    const uint8_t* p = reinterpret_cast<const uint8_t*>(text) + start;
    uint32_t sum = 0;
    if (eType == kFontTypeProportional) {
        for (uint32_t i = 0; i < count; ++i) sum += aGlyphWidths[p[i]];
    } else if (eType == kFontTypeNumeric) {
        for (uint32_t i = 0; i < count; ++i) sum += aGlyphWidths[kNumeric.glyph[p[i]]];
    }
    // The factor is 1/255. Two glyphs of widths 255 and 127 with a spacing of 0.1 give 382/255 +
    // 0.1, about 1.598. For a type that is neither proportional nor numeric the sum stays 0 and
    // only the spacing is returned.
    return float(sum) * 0.003921569f + spacing;
}

uint32_t GFXFont::ComputeTextBreaks(char* text, bool fixedPitch, float letterSpacing,
                                    float lineSpacing, float glyphSize, float boxWidth,
                                    bool& truncated) const {
    float lineLimit = 0.0f, heightLimit = 0.0f;
    // Both limits are converted to glyph units: a size of 0.05 and a box width of 0.5 allow 10
    // units per line and a height of 20. For a size near zero both limits stay 0.
    if (std::fabs(glyphSize) >= kEpsilon) {
        lineLimit = boxWidth / glyphSize;
        heightLimit = 1.0f / glyphSize;
    }
    GFXTextBreaker breaker(GlyphTable(), aGlyphWidths, fixedPitch, letterSpacing, lineSpacing, lineLimit,
                           heightLimit);
    return breaker.Run(text, truncated);
}

bool GFXFont::LoadBody(File& file, uint8_t version) {
    uint32_t type = 0, reserved = 0;
    String name;
    file >> type >> reserved;
    if (file.HasError() || !file.GetSecureString(name, kMaxNameLength) || file.HasError()) return false;
    uint8_t widths[256];
    // This is the last read that can fail, and no member has been touched yet, so a truncated body
    // leaves the font as it was.
    if (version > 1 && !file.ReadBuffer(widths, 1, sizeof widths)) return false;

    eType = FontType(type);
    iReserved = reserved;
    // A missing name or an unresolved texture is only logged: the font still loads, without a
    // texture.
    GFXTexture* texture = nullptr;
    if (name.IsEmpty()) {
        Log::Warning(Log::kLoadSave, "Null Texture name, discarding it.");
    } else {
        ResourceFactory* factory = Resource::GetFactory();
        texture = factory ? static_cast<GFXTexture*>(factory->GetPackResource(kTypeTexture, name)) : nullptr;
        if (!texture) Log::WarningF(Log::kLoadSave, "Invalid Texture '%s', discarding it.", name.GetBuffer());
    }
    // The font takes its own reference before the one from the lookup is released, so the texture
    // cannot be destroyed in between.
    SetTexture(texture);
    if (texture) texture->Release();  // the font's own reference stays
    if (version > 1) std::memcpy(aGlyphWidths, widths, sizeof widths);
    return true;
}

void GFXFont::SaveBody(File& file) const {
    // The order must match LoadBody, which reads the fields back without any tags. The widths are
    // always written, as LoadBody expects for versions above 1.
    file << uint32_t(eType) << iReserved << (pTexture ? pTexture->GetName() : String());
    file.WriteBuffer(aGlyphWidths, 1, sizeof aGlyphWidths);
}

bool GFXFont::Load() {
    File file;
    uint8_t version = 0;
    if (!OpenForLoadAndCheckHeader(file, version, kVersion)) return false;
    if (!LoadBody(file, version)) {
        Log::WarningF(Log::kLoadSave, "The file \"%s\" is truncated", file.GetName().GetBuffer());
        return false;
    }
    file.Close();
    RemoveFlags(kFlagModified);
    return true;
}

bool GFXFont::Reload() {
    // The texture is dropped before reading, so if Load fails the font has none, while its type
    // and widths remain.
    SetTexture(nullptr);
    return Load();
}

bool GFXFont::Save() {
    File file;
    if (!OpenForSaveAndSaveHeader(file, kVersion)) return false;
    SaveBody(file);
    // The modified flag is cleared only once FinishSave succeeds, so a failed save leaves the font
    // marked as it was.
    if (!FinishSave(file)) return false;
    RemoveFlags(kFlagModified);
    return true;
}

bool GFXFont::SearchReferencedResources(Type type, Array<ResourceRef, kMemTagDefault>& list,
                                        bool onlyModified, bool option) const {
    if (!pTexture) return false;
    bool added = false;
    if ((type == kTypeTexture || type == kTypeAll) && (!onlyModified || pTexture->HasBeenModified()))
        added = ResourceRef::AddIfNotPresent(list, ResourceRef(kTypeTexture, pTexture->GetName()));
    // The texture is searched even when it was not listed itself, as it may refer to resources of
    // the requested type. The result is true if either step added something.
    added |= pTexture->SearchReferencedResources(type, list, onlyModified, option);
    return added;
}

}  // namespace EngineCore
}  // namespace Tarvex
