// HUDElement's list operations: rows and their cells, columns, selection,
// scrolling and the layout the drawing and hit testing read.
#include <cmath>

#include "EngineCore/HighLevel/HUD/HUDAction.h"
#include "EngineCore/HighLevel/HUD/HUDElement.h"
#include "EngineCore/LowLevel/Core/CountedReference.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"

namespace Tarvex {
namespace EngineCore {

namespace {

// Content heights are measured in list heights, so 1 exactly fills the view. The small margin
// keeps rounding from making a list that just fits scrollable.
constexpr float kFitEpsilon = 1.000001f;

}  // namespace

// A new row starts with one text and one icon cell, the icon possibly null. The icon's reference
// is taken last, so a failed allocation has none to give back.
uint32_t HUDElement::ListAddItem(const String& text, GFXTexture* icon) {
    ListItem item;
    if (item.aTexts.Add(text) == Array<String>::kInvalidIndex) return kInvalidRow;
    if (item.aIcons.Add(icon) == Array<GFXTexture*>::kInvalidIndex) return kInvalidRow;
    const uint32_t row = aListItems.Add(std::move(item));
    if (row == Array<ListItem>::kInvalidIndex) return kInvalidRow;
    if (icon) icon->AddRef();
    return row;
}

// The cells hold plain pointers, so the row's icon references are released before the row goes.
void HUDElement::ListRemoveItemAt(uint32_t row) {
    if (row >= aListItems.GetCount()) return;
    for (GFXTexture* icon : aListItems[row].aIcons)
        if (icon) icon->Release();
    aListItems.RemoveAt(row);
}

// Goes through ListRemoveItemAt so that each row's icons are released.
void HUDElement::ListRemoveAllItems() {
    while (!aListItems.IsEmpty()) ListRemoveItemAt(0);
}

// A row may have fewer cells than the column asked for: the gap is filled with empty texts first.
// If that fails, the cells already added remain.
void HUDElement::ListSetItemTextAt(uint32_t row, uint32_t column, const String& text) {
    if (row >= aListItems.GetCount() || column >= kMaxListCells) return;
    Array<String>& texts = aListItems[row].aTexts;
    while (texts.GetCount() <= column)
        if (texts.Add(String()) == Array<String>::kInvalidIndex) return;
    if (!(texts[column] == text)) texts[column] = text;
}

// Missing cells are filled with null, which ListRemoveItemAt skips when it releases icons.
void HUDElement::ListSetItemIconAt(uint32_t row, uint32_t column, GFXTexture* icon) {
    if (row >= aListItems.GetCount() || column >= kMaxListCells) return;
    Array<GFXTexture*>& icons = aListItems[row].aIcons;
    while (icons.GetCount() <= column)
        if (icons.Add(nullptr) == Array<GFXTexture*>::kInvalidIndex) return;
    SetCountedReference(icons[column], icon);
}

int32_t HUDElement::ListAddColumn() {
    const uint32_t index = aListColumns.Add(ListColumn());
    return index == Array<ListColumn>::kInvalidIndex ? -1 : int32_t(index);
}

void HUDElement::ListSetColumnWidth(uint32_t column, float width) {
    if (column < aListColumns.GetCount()) aListColumns[column].fWidth = width;
}

void HUDElement::ListSetColumnTextHorizontalAlignmentAt(uint32_t column, uint8_t alignment) {
    if (column < aListColumns.GetCount()) aListColumns[column].kTextHorizontalAlignment = alignment;
}

void HUDElement::ListSetColumnTextVerticalAlignmentAt(uint32_t column, uint8_t alignment) {
    if (column < aListColumns.GetCount()) aListColumns[column].kTextVerticalAlignment = alignment;
}

// Returns true only if the row's state changed. Setting the state it already has is not a change.
bool HUDElement::ListSelectItemAt(uint32_t row, bool select) {
    if (row >= aListItems.GetCount()) return false;
    const bool selected = (aListItems[row].iFlags & kListItemSelected) != 0;
    if (selected == select) return false;
    if (iKindFlags & kKindFlagSingleSelection) {
        if (select) {
            // With single selection, the other rows are cleared before this one is set.
            for (ListItem& item : aListItems) item.iFlags &= uint8_t(~kListItemSelected);
        } else if (iKindFlags & kKindFlagSelectionTogglingDisabled) {
            // With toggling disabled, the selected row is given up only by selecting another.
            return false;
        }
    }
    if (select)
        aListItems[row].iFlags |= kListItemSelected;
    else
        aListItems[row].iFlags &= uint8_t(~kListItemSelected);
    return true;
}

bool HUDElement::ListToggleSelectItemAt(uint32_t row) {
    if (row >= aListItems.GetCount()) return false;
    return ListSelectItemAt(row, (aListItems[row].iFlags & kListItemSelected) == 0);
}

// With single selection, selecting all leaves just the last row selected, as each step clears the
// one before.
void HUDElement::ListSelectAllItems(bool select) {
    for (uint32_t row = 0; row < aListItems.GetCount(); ++row) ListSelectItemAt(row, select);
}

void HUDElement::ListEnableSelection(bool enable) {
    SetKindFlag(kKindFlagSelectionDisabled, !enable);
    if (!enable) ListSelectAllItems(false);
}

uint32_t HUDElement::ListGetSelectedItemCount() const {
    uint32_t count = 0;
    for (const ListItem& item : aListItems) count += (item.iFlags & kListItemSelected) != 0;
    return count;
}

// Finds the k-th selected row, counting from zero, or -1. k drops only on selected rows: with rows
// 2 and 5 selected, k = 1 gives 5.
int32_t HUDElement::ListGetSelectedItemAt(uint32_t k) const {
    for (uint32_t row = 0; row < aListItems.GetCount(); ++row)
        if ((aListItems[row].iFlags & kListItemSelected) && k-- == 0) return int32_t(row);
    return -1;
}

// A scroll position is the share of the content above the view. Content four views high can scroll
// to 0.75, where the last quarter shows.
float HUDElement::ListGetVScrollRange() const {
    const float height = ListContentHeight();
    return height > kFitEpsilon ? 1.0f - 1.0f / height : 0.0f;
}

float HUDElement::ListVisibleFraction() const {
    const float height = ListContentHeight();
    return height > kFitEpsilon ? 1.0f / height : 1.0f;
}

void HUDElement::ListSetVScrollPos(float v) {
    const float range = ListGetVScrollRange();
    // The negated test also sends NaN to 0.
    fListVScrollTarget = !(v > 0.0f) ? 0.0f : v > range ? range : v;
    // With smooth scrolling only the target moves here, and ListUpdateVScrollPos brings the
    // position after it.
    if (!(iKindFlags & kKindFlagSmoothScrolling)) fListVScrollPos = fListVScrollTarget;
}

void HUDElement::ListScrollUp() {
    if (!(ListContentHeight() > kFitEpsilon)) return;
    // One row is 1 / count of the content. Stepping from the target, not the position, lets quick
    // repeated steps add up during smooth scrolling.
    ListSetVScrollPos(fListVScrollTarget - 1.0f / float(aListItems.GetCount()));
}

void HUDElement::ListScrollDown() {
    if (!(ListContentHeight() > kFitEpsilon)) return;
    ListSetVScrollPos(fListVScrollTarget + 1.0f / float(aListItems.GetCount()));
}

// The timer is not reset while the list rests, so the first step afterwards may see a long elapsed
// time, which ListStepVScrollPos limits.
void HUDElement::ListUpdateVScrollPos() {
    if (fListVScrollPos == fListVScrollTarget) return;
    oListScrollTimer.Update();
    ListStepVScrollPos(oListScrollTimer.GetElapsed());
    oListScrollTimer.Reset();
}

void HUDElement::ListStepVScrollPos(float seconds) {
    if (fListVScrollPos == fListVScrollTarget) return;
    // Capping the time at 0.1 s limits a step to half the remaining distance, so it cannot
    // overshoot. At 0.02 s, a move from 0 towards 0.6 reaches 0.06.
    const float t = !(seconds > 0.0f) ? 0.0f : seconds < 0.1f ? seconds : 0.1f;
    fListVScrollPos += t * (fListVScrollTarget - fListVScrollPos) * 5.0f;
}

// The lower edge lies one visible fraction of the track below the upper edge. With arrows of 0.1,
// content height 4 and position 0.75, the bar spans 0.1 to 0.3, ending on the lower arrow.
Vector2 HUDElement::ListGetVScrollBarForegroundMin() const {
    const float track = 1.0f - 2.0f * fListVScrollBarArrowsHeight;
    return Vector2(1.0f - fListVScrollBarWidth, 1.0f - fListVScrollBarArrowsHeight - track * fListVScrollPos -
                                                    track * ListVisibleFraction());
}

Vector2 HUDElement::ListGetVScrollBarForegroundMax() const {
    const float track = 1.0f - 2.0f * fListVScrollBarArrowsHeight;
    return Vector2(1.0f, 1.0f - fListVScrollBarArrowsHeight - track * fListVScrollPos);
}

// Returns the row at the view's top, or -1 for an empty list, and sets hidden to the share of that
// row above the view.
int32_t HUDElement::ListGetFirstVisibleItem(float& hidden) const {
    hidden = 0.0f;
    const uint32_t n = aListItems.GetCount();
    if (n == 0) return -1;
    const float range = ListGetVScrollRange(), p = fListVScrollPos;
    // A zero range must leave here, since the position is divided by it below.
    if (range == 0.0f || !(p > 0.0f)) return 0;
    const float ih = fListItemsHeight;
    // Distance scrolled, in list heights. With rows of 0.4, content height 4 and position 0.125 it
    // is 0.5, so row 1 comes first with 0.25 of it hidden.
    const float scrolled = p / range * (ListContentHeight() - 1.0f);
    const float rows = std::floor(scrolled / ih);
    // A position left past a shrunk range still names a row of the list.
    if (!(rows <= float(n - 1))) return int32_t(n - 1);
    hidden = std::fmod(scrolled, ih) / ih;
    return rows > 0.0f ? int32_t(rows) : 0;
}

// Counterpart for the view's bottom edge, with hidden as the share of the row below it.
int32_t HUDElement::ListGetLastVisibleItem(float& hidden) const {
    hidden = 0.0f;
    const uint32_t n = aListItems.GetCount();
    if (n == 0) return -1;
    const float range = ListGetVScrollRange(), p = fListVScrollPos;
    // At full scroll the last row is returned directly, so rounding cannot pick its neighbour.
    if (range == 0.0f || p == range) return int32_t(n - 1);
    const float ih = fListItemsHeight;
    const float scrolled = p / range * (ListContentHeight() - 1.0f);
    const float bottom = (scrolled + 1.0f) / ih;
    if (!(bottom < float(n))) return int32_t(n - 1);
    const float k = bottom > 0.0f ? std::trunc(bottom) : 0.0f;
    if (k > float(n - 1)) return int32_t(n - 1);
    // Continuing with 0.5 scrolled and rows of 0.4, bottom is 3.75, so row 3 is last with 0.25
    // hidden.
    hidden = k + 1.0f - bottom;
    return int32_t(k);
}

void HUDElement::ListSetOnSelectionChangedAction(const HUDAction* action) {
    oFirstKindAction = HUDReference::To(action);
}

}  // namespace EngineCore
}  // namespace Tarvex
