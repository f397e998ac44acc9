// RendererHUDDrawing: a list component's content, after its background: the
// vertical scroll bar (track, arrows, thumb), then the visible rows, cell by
// cell. The list's own geometry queries give every rectangle in its unit
// space (0 to 1, y upwards); here they are placed on screen. Rows scrolled
// partly out of view are cropped, and their texts with them.
#include "EngineCore/HighLevel/HUD/HUDElement.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/HighLevel/Rendering/RendererHUDDrawing.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice.h"

namespace Tarvex {
namespace EngineCore {

namespace {

// A thumb middle no higher than this is left out.
constexpr float kListEpsilon = 1e-6f;

// Indices of the list's scroll bar images.
enum ListImage : uint32_t {
    // The order must match the component's image array, which is indexed with these values: the
    // arrows are 0 and 1, the track parts 2 to 4 and the thumb parts 5 to 7.
    kListArrowTop = 0, kListArrowBottom, kListTrackTop, kListTrackMiddle, kListTrackBottom,
    kListThumbTop, kListThumbMiddle, kListThumbBottom
};

// A list colour faded by the component's opacity (its own alpha counts once).
GFXColor FadeListColor(GFXColor c, float o) {
    // Full opacity returns the colour untouched; the negated test sends a NaN the same way, before
    // it could reach the conversion.
    if (!(o < 1.0f)) return c;
    // Alpha 200 at opacity 0.5 becomes 100; fractions are cut off.
    return GFXColor((c.GetValue() & 0xFFFFFF00u) | uint32_t(float(c.GetAlpha()) * o));
}

// One filled rectangle of the list: its rotation and blend mode, clamped.
struct ListPainter {
    // Holds references only, so a painter must not outlive the DrawList call that made it.
    GFXDevice& device;
    const HUDElement& list;
    // Rows are cropped at the top and bottom only, so the left and right crops stay 0.
    void Rect(float x0, float y0, float x1, float y1, GFXColor color, const GFXTexture* texture, float cropTop = 0.0f,
              float cropBottom = 0.0f) const {
        device.Draw2DRectangle(Vector2(x0, y0), Vector2(x1, y1), list.fRotation, true, 0.0f, color, color,
                               list.kBlendMode, true, texture, 0.0f, 0.0f, cropTop, cropBottom, 0.0f, 0.0f, 1.0f, 1.0f,
                               1, 1);
    }
};

}  // namespace

void RendererHUDDrawing::DrawList(GFXDevice& device, HUDElement& e, const Look& look) {
    // Must come first: the visible rows and the thumb's place are queried afterwards and depend on
    // the scroll position.
    e.ListUpdateVScrollPos();
    float firstHidden = 0.0f, lastHidden = 0.0f;
    // The hidden shares run from 0 to 1: how much of the first row is cut off at the top, and of
    // the last row at the bottom.
    const int32_t first = e.ListGetFirstVisibleItem(firstHidden);
    const int32_t last = e.ListGetLastVisibleItem(lastHidden);

    const float o = look.opacity;
    // These start from the component's raw colours, not from those prepared in `look`, which
    // already contain the opacity.
    const GFXColor odd = FadeListColor(e.oListItemsBackgroundColorOdd, o);
    const GFXColor even = FadeListColor(e.oListItemsBackgroundColorEven, o);
    const GFXColor selected = FadeListColor(e.oListItemsBackgroundColorSelected, o);
    const GFXColor foreground = FadeListColor(e.oForegroundColor, o);
    const GFXColor selectedForeground = FadeListColor(e.oListItemsForegroundColorSelected, o);
    const GFXColor track = FadeListColor(e.oListScrollBarBackgroundColor, o);
    const GFXColor thumb = FadeListColor(e.oListScrollBarForegroundColor, o);
    const GFXColor arrows = FadeListColor(e.oListScrollBarArrowColor, o);
    const GFXColor iconColor(0x80, 0x80, 0x80, o < 1.0f ? uint8_t(o * 255.0f) : uint8_t(255));

    // From the list's unit space to HUD space.
    const float W = look.width, H = look.height, cx = look.centre.x, cy = look.centre.y;
    // Unit 0 is the left edge and 1 the right. With centre 0.1 and width 0.8, u = 0.25 lands at
    // -0.1.
    auto X = [&](float u) { return cx + W * (u - 0.5f); };
    auto Y = [&](float v) { return cy + H * (v - 0.5f); };
    GFXTexture* const* images = e.aListScrollBarImages;
    const ListPainter paint{device, e};

    // Track: the middle between the caps that have an image.
    const Vector2 bgMin = e.ListGetVScrollBarBackgroundMin(), bgMax = e.ListGetVScrollBarBackgroundMax();
    const Vector2 taMin = e.ListGetVScrollBarTopArrowMin(), taMax = e.ListGetVScrollBarTopArrowMax();
    const Vector2 baMin = e.ListGetVScrollBarBottomArrowMin(), baMax = e.ListGetVScrollBarBottomArrowMax();
    const float left = X(bgMin.x), right = X(bgMax.x), bottom = Y(bgMin.y), top = Y(bgMax.y);
    // The height of the top arrow on screen also serves as the height of every track and thumb
    // cap.
    const float A = Y(taMax.y) - Y(taMin.y);
    const bool trackTop = images[kListTrackTop] != nullptr, trackBottom = images[kListTrackBottom] != nullptr;
    // The middle gives up A at each end whose cap has an image and otherwise runs to the end. For
    // a track from -0.5 to 0.5 with A = 0.1 and only a top cap, the middle ends at 0.4 and the cap
    // fills 0.4 to 0.5. Without a middle image the plain colour is drawn.
    paint.Rect(left, trackBottom ? bottom + A : bottom, right, trackTop ? top - A : top, track,
               images[kListTrackMiddle]);
    if (trackTop) paint.Rect(X(taMin.x), top - A, X(taMax.x), top, track, images[kListTrackTop]);
    if (trackBottom) paint.Rect(X(baMin.x), bottom, X(baMax.x), bottom + A, track, images[kListTrackBottom]);

    // Arrows.
    paint.Rect(X(taMin.x), Y(taMin.y), X(taMax.x), Y(taMax.y), arrows, images[kListArrowTop]);
    // The arrows come after the track, so they lie over its ends.
    paint.Rect(X(baMin.x), Y(baMin.y), X(baMax.x), Y(baMax.y), arrows, images[kListArrowBottom]);

    // Thumb: the caps are as high as the arrows; the middle fills what is between.
    const Vector2 fgMin = e.ListGetVScrollBarForegroundMin(), fgMax = e.ListGetVScrollBarForegroundMax();
    const float fgLeft = X(fgMin.x), fgRight = X(fgMax.x), fgBottom = Y(fgMin.y), fgTop = Y(fgMax.y);
    // A missing cap image counts as height 0, so the middle reaches that end of the thumb.
    const float ct = images[kListThumbTop] ? A : 0.0f, cb = images[kListThumbBottom] ? A : 0.0f;
    // A short thumb may have no room between its caps: height 0.15 with two caps of 0.1 leaves
    // -0.05, and a rectangle drawn from that would be upside down.
    if (fgTop - fgBottom - ct - cb > kListEpsilon)
        paint.Rect(fgLeft, fgBottom + cb, fgRight, fgTop - ct, thumb, images[kListThumbMiddle]);
    if (images[kListThumbTop]) paint.Rect(fgLeft, fgTop - ct, fgRight, fgTop, thumb, images[kListThumbTop]);
    if (images[kListThumbBottom])
        paint.Rect(fgLeft, fgBottom, fgRight, fgBottom + cb, thumb, images[kListThumbBottom]);

    // Rows.
    if (e.aListItems.IsEmpty() || first < 0 || last < first) return;
    // From here on `first` is at least 0 and `last` is not before it. An empty list has already
    // returned, but with its scroll bar drawn.
    const Vector2 iaMin = e.ListGetItemsMin(), iaMax = e.ListGetItemsMax();
    const float rowLeft = X(iaMin.x), rowRight = X(iaMax.x), areaTop = Y(iaMax.y);
    const float rowWidth = rowRight - rowLeft;
    // The row height is a share of the list's height: 0.1 in a list 1 high gives R = 0.1.
    const float R = H * e.fListItemsHeight;
    const float iconWidth = R * fInverseAspectRatio;
    GFXFont* font = e.pFont;
    if (!font && e.GetTree()) font = e.GetTree()->GetDefaultFont();
    const bool fixedCase = e.kTextCase == 1;
    const bool antialiased = e.HasFlags(HUDElement::kFlagTextAntialiasing);
    // The count is tested besides `last`, so the index stays inside the array even if `last` lies
    // beyond its end.
    for (int32_t i = first; i <= last && uint32_t(i) < e.aListItems.GetCount(); ++i) {
        const HUDElement::ListItem& item = e.aListItems[uint32_t(i)];
        // The first row is pushed up by its hidden share. With the area's top at 0.5, R = 0.1 and
        // 0.4 hidden, it runs from 0.54 down to 0.44; the crop removes the upper 0.04, so what
        // shows begins at 0.5. The next row starts at 0.44.
        const float rowTop = areaTop - float(i - first) * R + R * firstHidden, rowBottom = rowTop - R;
        // A single visible row is both first and last and gets both crops.
        const float cropTop = i == first ? firstHidden : 0.0f, cropBottom = i == last ? lastHidden : 0.0f;
        if (cropTop >= 1.0f || cropBottom >= 1.0f) continue;
        const bool isSelected = (item.iFlags & HUDElement::kListItemSelected) != 0;
        // The parity is that of the item's index, not of its place on screen, so a row keeps its
        // colour while the list scrolls.
        const GFXColor background = isSelected ? selected : (i % 2 == 1 ? odd : even);
        paint.Rect(rowLeft, rowBottom, rowRight, rowTop, background,
                   isSelected ? e.pListItemsBackgroundImageSelected : e.pListItemsBackgroundImage, cropTop,
                   cropBottom);
        const GFXColor textColor = isSelected ? selectedForeground : foreground;
        // `x` is the left edge of the current cell and moves on by each column's width.
        float x = rowLeft;
        for (uint32_t k = 0; k < e.aListColumns.GetCount(); ++k) {
            const HUDElement::ListColumn& column = e.aListColumns[k];
            // Column widths are shares of the row: 0.3 of a row 0.8 wide is 0.24.
            const float cw = rowWidth * column.fWidth;
            // An item may have fewer icons or texts than there are columns; such cells show only
            // the row's background. Where a cell has both, the icon is drawn and the text is not.
            const GFXTexture* icon = k < item.aIcons.GetCount() ? item.aIcons[k] : nullptr;
            if (icon) {
                // Square on screen, as high as the row.
                const float iconLeft = column.kTextHorizontalAlignment == HUDElement::kAlignLeft ? x
                                       : column.kTextHorizontalAlignment == HUDElement::kAlignRight
                                           ? x + cw - iconWidth
                                           : x + (cw - iconWidth) * 0.5f;
                paint.Rect(iconLeft, rowBottom, iconLeft + iconWidth, rowTop, iconColor, icon, cropTop, cropBottom);
            } else if (k < item.aTexts.GetCount() && !item.aTexts[k].IsEmpty()) {
                // The margins are shares of the cell: a cell 0.2 wide with a left margin of 0.1
                // starts its text 0.02 further in. The box keeps the full row height and the crops
                // do the cutting, so a text scrolls with its row instead of being laid out again
                // in the visible part.
                device.Draw2DText(Vector2(x + cw * e.fListTextLeftMargin, rowBottom),
                                  Vector2(x + cw - cw * e.fListTextRightMargin, rowTop), e.fRotation,
                                  item.aTexts[k].GetBuffer(), font, 0.0f, textColor, textColor, e.kBlendMode, true,
                                  e.fTextHeight, column.kTextHorizontalAlignment, column.kTextVerticalAlignment,
                                  fixedCase, e.fTextLetterSpacing, e.fTextLineSpacing, 0xFFFF,
                                  GFXColor(0xFFFFFFFFu), 0xFFFF, 0xFFFF, 0.0f, 0.0f, cropTop, cropBottom,
                                  antialiased);
            }
            // Runs for empty cells too, so the later columns keep their places.
            x += cw;
        }
    }
}

}  // namespace EngineCore
}  // namespace Tarvex
