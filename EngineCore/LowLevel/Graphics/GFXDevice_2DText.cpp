// Bitmap text in 2D: the text is broken into lines by its font, the block is
// aligned in its box and clipped to a vertical band, and every line is drawn
// as glyph quads from the 2D buffer (in pieces of at most 256 glyphs, so a
// long line never outgrows the buffer). The text copy lives on the stack.
#include <cmath>
#include <cstring>

#include "EngineCore/LowLevel/Graphics/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice2DMath.h"
#include "EngineCore/LowLevel/Graphics/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXFont.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

namespace Tarvex {
namespace EngineCore {

namespace {

using C = GFXDeviceContext;

constexpr uint32_t kMaxTextLength = 8192;
constexpr uint32_t kGlyphsPerPiece = 256;  // 1,024 vertices: the whole 2D buffer

inline float Clamp01(float v) { return v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v; }
// A glyph's width in glyph units (its width byte over 255).
inline float GlyphWidth(const GFXFont& font, uint8_t glyph) {
    return float(font.GetGlyphWidth(glyph)) * 0.003921569f;
}

}  // namespace

bool GFXDevice::Draw2DText(const Vector2& first, const Vector2& second, float angle, const char* text, GFXFont* font,
                           float depth, GFXColor color, GFXColor, uint8_t mode, bool, float heightFraction,
                           uint8_t alignment, uint8_t verticalAlignment, bool fixedPitch, float letterSpacing,
                           float lineSpacing, uint16_t cursor, GFXColor cursorColor, uint16_t selectionStart,
                           uint16_t selectionEnd, float, float, float topClip, float bottomClip, bool trilinear) {
    if (GetDrawObserver()) {
        GFXDraw2DDetails d;
        d.angle = angle;
        d.color1 = cursorColor.GetValue();
        d.mode = mode;
        d.crops[2] = topClip, d.crops[3] = bottomClip;
        d.heightFraction = heightFraction;
        d.alignment = alignment, d.verticalAlignment = verticalAlignment;
        d.fixedPitch = fixedPitch, d.antialiased = trilinear;
        d.letterSpacing = letterSpacing, d.lineSpacing = lineSpacing;
        d.selectionStart = selectionStart, d.selectionEnd = selectionEnd;
        ReportCall(GFXDrawCall::kDraw2DText, color.GetValue(), cursor, first.x, first.y, second.x, second.y, text,
                   font, &d);
    }
    if (!text) return true;
    if (!font) font = pDefaultFont;
    if (!font || !font->GetTexture()) return false;
    if (!caps.textureEnvCombine) color = DoubleColor2D(color);
    // Glyph cells are square in pixels; the cursor starts at the box's left, centred.
    const float W = second.x - first.x, H = second.y - first.y;
    const float gh = H * heightFraction, gw = gh * inputs.aspectRatio;
    Vector2 cursorA(first.x, first.y + (H - gh) * 0.5f), cursorB(first.x, second.y - (H - gh) * 0.5f);
    const bool wantsCursor = cursor != 0xFFFF;
    auto drawCursor = [&]() {
        if (!wantsCursor) return true;
        Draw2DRectangle(cursorA, cursorB, 0.0f, false, 0.0f, cursorColor, cursorColor, 0, false, nullptr, 0.0f, 0.0f,
                        0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1, 1);
        return true;
    };
    uint32_t length = 0;
    while (length < kMaxTextLength && text[length]) ++length;
    if (length == 0) {
        if (!wantsCursor) return true;
        const float x = alignment == 0 ? (first.x + second.x) * 0.5f : alignment == 2 ? second.x : first.x;
        cursorA.x = cursorB.x = x;
        return drawCursor();
    }
    if (!(W > 1e-6f && H > 1e-6f) || !C::GetCurrent() || !Can2DDraw(false)) return drawCursor();

    // The lines: the font writes a zero byte at each break of the copy.
    char copy[kMaxTextLength + 1];
    std::memcpy(copy, text, length);
    copy[length] = 0;
    bool truncated = false;
    const uint32_t breaks = font->ComputeTextBreaks(copy, fixedPitch, letterSpacing, lineSpacing, heightFraction,
                                                    W / H / inputs.aspectRatio, truncated);
    // Lines past a block of half the viewport's height are dropped.
    const float gap = H * lineSpacing;
    uint32_t lines = breaks + 1;
    float h = gh * float(lines) + float(breaks) * gap;
    float step = h / float(lines);
    while (h > 0.5f && lines > 1) {
        --lines;
        h = gh * float(lines) + float(lines - 1) * gap;
        step = h / float(lines);
    }
    // The top line's bottom, above the box's lower edge; the glyph grid.
    float ty = H - gh;
    if (verticalAlignment == 0) ty -= (H - h) * 0.5f;
    const uint32_t cells = font->GetGridSize();
    const float c = 1.0f / float(cells);
    const Matrix44 rotation = GFXDevice2DRotation(first, second, angle, inputs.aspectRatio);
    GFXTexture* texture = font->GetTexture();
    C* context = C::GetCurrent();

    // One draw per line (per piece of a long line).
    uint32_t start = 0;  // of the line in the copy (and in the caller's text)
    for (uint32_t line = 0; line < lines && start <= length; ++line) {
        uint32_t count = 0;
        while (start + count < length && copy[start + count] && copy[start + count] != '\n') ++count;
        const bool endsWithNewline = start + count < length && text[start + count] == '\n';
        const float width = font->ComputeTextWidth(copy, fixedPitch, letterSpacing, start, count);
        const float lineY = ty - float(line) * step;
        float lineX = 0.0f, lineGw = gw;
        switch (alignment) {
            case 0: lineX = (W - width * gw) * 0.5f; break;
            case 2: lineX = W - width * gw; break;
            case 3:
                if ((truncated || (line + 1 < lines && !endsWithNewline)) && width > 0.0f) lineGw = W / width;
                break;
            default: break;
        }
        Matrix44 place;
        place.m[0][0] = lineGw;
        place.m[1][1] = gh;
        place.m[3][0] = first.x + lineX;
        place.m[3][1] = first.y + lineY;
        const Matrix44 model = rotation * place;  // placed, then turned
        auto cursorAt = [&](float pen) {
            const Vector3 a = model.TransformVector34(Vector3(pen, 0.0f, 0.0f));
            const Vector3 b = model.TransformVector34(Vector3(pen, 1.0f, 0.0f));
            cursorA = Vector2(a.x, a.y);
            cursorB = Vector2(b.x, b.y);
        };
        if (count == 0) {
            // An empty line holds the cursor when its index falls there.
            if (cursor == start) cursorAt(0.0f);
            start += 1;
            continue;
        }
        inputs.modelMatrix = model;
        TouchMatrices();
        SetupRS_Matrices();
        Setup2DStages(texture, 1, 1, true, mode);
        if (trilinear) context->SetStageMinFilter(0, C::kMinLinearMipLinear);

        // The clip band in glyph heights.
        const float top = topClip > 1e-6f ? Clamp01((second.y - H * topClip - first.y - lineY) / gh) : 1.0f;
        const float bottom = bottomClip > 1e-6f ? Clamp01((H * bottomClip - lineY) / gh) : 0.0f;
        // A line wholly outside the band (or a band closed by clips that
        // overlap) draws no glyphs; its cursor is still placed.
        const bool visible = top > bottom;
        float pen = 0.0f;
        for (uint32_t done = 0; done < count;) {
            const uint32_t piece = count - done < kGlyphsPerPiece ? count - done : kGlyphsPerPiece;
            // Without room (or outside the band) the pen still walks for the cursor.
            uint8_t* at = visible ? Reserve2DVertices(piece * 4) : nullptr;
            for (uint32_t k = 0; k < piece; ++k) {
                const uint32_t index = start + done + k;
                const uint8_t glyph = font->GetGlyph(uint8_t(copy[index]));
                const float w = GlyphWidth(*font, glyph);
                if (at) {
                    const float uL = float(glyph % cells) * c;
                    float vB = 1.0f - c - float(glyph / cells) * c;
                    float vT = vB + c;
                    if (top < 1.0f) vT += c * (top - 1.0f);
                    if (bottom > 0.0f) vB += c * bottom;
                    Write2DVertex(at, pen, bottom, depth, color, uL, vB);
                    Write2DVertex(at, pen, top, depth, color, uL, vT);
                    Write2DVertex(at, pen + w, top, depth, color, uL + c * w, vT);
                    Write2DVertex(at, pen + w, bottom, depth, color, uL + c * w, vB);
                }
                if (cursor == index) cursorAt(pen);
                pen += (fixedPitch ? 1.0f : w) + letterSpacing;
                if (cursor == index + 1) cursorAt(pen);
            }
            if (at) Draw2DReserved(InputDatas::kQuadList);
            done += piece;
        }
        if (trilinear) context->SetStageMinFilter(0, C::kMinLinear);
        start += count + 1;
    }
    return drawCursor();
}

}  // namespace EngineCore
}  // namespace Tarvex
