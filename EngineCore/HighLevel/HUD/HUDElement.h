// HUDElement: one component of a user's HUD tree: a container, button, list,
// label, picture, edit box, movie, progress bar, video-capture view, slider,
// render-map view, web view, pixel-map view or check box. One record holds the
// properties common to every kind and the data of every kind; kType decides
// which members mean something.
//
// Promises:
// - Only its tree creates and destroys it (HUDTree::CreateElement and
//   DestroyElement). Destruction detaches it from its parent, releases what it
//   holds and destroys its children through the tree, last child first.
// - The links are the tree's to keep right and are read-only from outside: the
//   parent (always a container of the same tree, never a descendant), the
//   children (sorted by z-order), the tree, the identifier and the z-order
//   (changed through SetZOrder, which re-sorts). Every other member is plain
//   data that the drawing, the input pass, the interpreter and the script
//   package read and write directly.
// - Each counted resource member holds one reference while not null; the
//   counted setters release the old one and do nothing for the one held.
// - Actions are held as checked references and resolved through the tree.
// - Nesting is at most kMaxDepth levels, so every walk of the links is bounded.
// - Coordinate conversions are finite for finite members: a component narrower
//   or lower than kMinExtent gives 0 on that axis (HUDElement_Coordinates.cpp).
// Main thread only.
#pragma once

#include <cmath>
#include <cstdint>

#include "EngineCore/HighLevel/HUD/HUDReference.h"
#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/GFXColor.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/Timer.h"
#include "EngineCore/LowLevel/Core/Vector2.h"
#include "EngineCore/LowLevel/Core/Wave.h"

namespace Tarvex {
namespace EngineCore {

class GFXFont;
class GFXPixelMap;
class GFXRenderMap;
class GFXTexture;
class HUDAction;
class HUDTree;
class MOVMovie;

class HUDElement {
public:
    static constexpr HUDReference::Kind kReferenceKind = HUDReference::kElement;

    enum Type : uint8_t {
        kTypeNone = 0,
        kTypeContainer = 1,
        kTypeButton = 2,
        kTypeList = 3,
        kTypeLabel = 4,
        kTypePicture = 5,
        kTypeEdit = 6,
        kTypeMovie = 7,
        kTypeProgress = 8,
        kTypeVideoCapture = 10,
        kTypeSlider = 11,
        kTypeRenderMap = 12,
        kTypeWebView = 13,
        kTypePixelMap = 14,
        kTypeCheck = 15,
    };
    enum Flag : uint32_t {
        kFlagVisible = 0x01,
        kFlagActive = 0x02,
        kFlagFocusable = 0x04,
        kFlagAspectInvariant = 0x08,
        kFlagTextAntialiasing = 0x10,
        kFlagIgnoredByMouse = 0x20,
    };
    enum Origin : uint8_t {
        kOriginCenter = 0, kOriginLeft, kOriginRight, kOriginTop, kOriginBottom,
        kOriginTopLeft, kOriginTopRight, kOriginBottomLeft, kOriginBottomRight,
    };
    enum Alignment : uint8_t { kAlignCenter = 0, kAlignLeft, kAlignRight, kAlignJustify, kAlignTop };
    // Indices of aEventActions.
    enum EventAction : uint8_t {
        kEventKeyUp = 0, kEventKeyDown, kEventKeyRight, kEventKeyLeft,
        kEventGainFocus, kEventLooseFocus, kEventMouseEnter, kEventMouseLeave, kEventActionCount
    };
    static constexpr uint16_t kNoWebView = 0xFFFF;
    // Bits of iKindFlags, by kind.
    enum KindFlag : uint8_t {
        kKindFlagChecked = 0x02,                 // check box
        kKindFlagSecure = 0x02,                  // edit box
        kKindFlagSingleSelection = 0x02,         // list
        kKindFlagSmoothScrolling = 0x04,         // list
        kKindFlagSelectionDisabled = 0x08,       // list
        kKindFlagMouseWheel = 0x10,              // list
        kKindFlagSelectionTogglingDisabled = 0x20,  // list
    };
    static constexpr uint32_t kScrollBarImageCount = 8;
    // Deepest nesting of components (a top-level component is at depth 1).
    static constexpr uint32_t kMaxDepth = 64;
    // Extents below this (in magnitude) convert to 0 instead of dividing by them.
    static constexpr float kMinExtent = 0.000001f;
    // Whether both coordinates are numbers: positions and sizes from scripts
    // and templates are stored only then.
    static bool IsFinitePoint(const Vector2& v) { return std::isfinite(v.x) && std::isfinite(v.y); }

    // A list column: its share of the items area's width and its text alignments.
    struct ListColumn {
        float fWidth = 1.0f;
        uint8_t kTextHorizontalAlignment = kAlignCenter;
        uint8_t kTextVerticalAlignment = kAlignCenter;
    };
    // A list row: flags (kListItemSelected), then a text and a counted icon per column.
    static constexpr uint8_t kListItemSelected = 0x02;
    struct ListItem {
        uint8_t iFlags = 0;
        Array<String> aTexts;
        Array<GFXTexture*> aIcons;
    };

    explicit HUDElement(uint64_t id);
    ~HUDElement();
    HUDElement(const HUDElement&) = delete;
    HUDElement& operator=(const HUDElement&) = delete;

    // ---- Links (kept by the tree) ----
    uint64_t GetID() const { return iID; }
    HUDTree* GetTree() const { return pTree; }
    HUDElement* GetParent() const { return pParent; }
    uint32_t GetChildCount() const { return aChildren.GetCount(); }
    HUDElement* GetChildAt(uint32_t index) const { return aChildren[index]; }
    const Array<HUDElement*>& GetChildren() const { return aChildren; }
    uint8_t GetZOrder() const { return iZOrder; }
    // Levels from the top: 1 for a top-level component.
    uint32_t GetDepth() const;
    // True when `other` is this component or one of its ancestors.
    bool IsSelfOrDescendantOf(const HUDElement* other) const;

    // ---- Kind and state ----
    // Releases what the current kind holds and prepares the new kind (flags are
    // only ever added here).
    void SetType(Type type);
    // The setters below drop the tree's focus when they make this focused
    // component unusable (size 0 by 0, opacity 0, hidden, inactive).
    void SetSize(const Vector2& size) {
        vSize = size;
        if (size.x == 0.0f && size.y == 0.0f) DropFocusIfFocused();
    }
    void SetOpacity(uint8_t opacity) {
        iOpacity = opacity;
        if (opacity == 0) DropFocusIfFocused();
    }
    void SetVisible(bool visible);
    void SetActive(bool active);
    // A new value re-sorts the whole tree; the current value changes nothing.
    void SetZOrder(uint8_t zOrder);
    bool HasFlags(uint32_t flags) const { return (iFlags & flags) == flags; }

    // ---- Counted resources ----
    void SetBackgroundImage(GFXTexture* texture);
    void SetImage(GFXTexture* texture);
    void SetUncheckedIcon(GFXTexture* texture);
    void SetFont(GFXFont* font);
    void SetMovie(MOVMovie* movie);
    void SetRenderMap(GFXRenderMap* map);
    void SetPixelMap(GFXPixelMap* map);
    void SetListItemsBackgroundImage(GFXTexture* texture);
    void SetListItemsBackgroundImageSelected(GFXTexture* texture);
    // Index 0..7 (top arrow, bottom arrow, track top, middle, bottom, thumb top,
    // middle, bottom); others are ignored.
    void SetListScrollBarImage(uint32_t index, GFXTexture* texture);

    // ---- Wave modifiers: created on first use, then overwritten ----
    void SetOpacityWaveMod(uint8_t shape, float base, float amplitude, float phase, float frequency);
    void SetBackgroundLuminanceWaveMod(uint8_t shape, float base, float amplitude, float phase, float frequency);
    void SetForegroundLuminanceWaveMod(uint8_t shape, float base, float amplitude, float phase, float frequency);
    void SetBorderLuminanceWaveMod(uint8_t shape, float base, float amplitude, float phase, float frequency);
    void SetSizeWaveMod(uint8_t shape, float base, float amplitude, float phase, float frequency);

    // ---- Lists (HUDElement_List.cpp) ----
    // With n items of height ih (a fraction of the list's height): the content
    // height H = n x ih, the scroll range R = 1 - 1/H and the visible fraction
    // V = 1/H when H > 1.000001 (else 0 and 1); the scroll position p lies in
    // 0..R. Rows and columns are unsigned indices; a row past the end is
    // ignored, and cells stop at kMaxListCells columns.
    static constexpr uint32_t kMaxListCells = 1024;
    // Appends an unselected row with the text and the icon in column 0; its
    // index, or kInvalidRow when memory runs out.
    static constexpr uint32_t kInvalidRow = 0xFFFFFFFFu;
    uint32_t ListAddItem(const String& text, GFXTexture* icon);
    // Releases the row's icons and removes it; scrolling is not adjusted.
    void ListRemoveItemAt(uint32_t row);
    void ListRemoveAllItems();
    // Fill the row's cells up to the column with empty texts or no icons first.
    void ListSetItemTextAt(uint32_t row, uint32_t column, const String& text);
    void ListSetItemIconAt(uint32_t row, uint32_t column, GFXTexture* icon);
    // Appends a column of width 1 with centred text; its index, or -1 when
    // memory runs out.
    int32_t ListAddColumn();
    // Columns at or past the column count are ignored.
    void ListSetColumnWidth(uint32_t column, float width);
    void ListSetColumnTextHorizontalAlignmentAt(uint32_t column, uint8_t alignment);
    void ListSetColumnTextVerticalAlignmentAt(uint32_t column, uint8_t alignment);

    // Whether the row's state changed (single selection clears the others
    // when selecting, and refuses to deselect with toggling disabled).
    bool ListSelectItemAt(uint32_t row, bool select);
    bool ListToggleSelectItemAt(uint32_t row);
    void ListSelectAllItems(bool select);
    // False also deselects every row.
    void ListEnableSelection(bool enable);
    void ListEnableSingleSelection(bool enable) { SetKindFlag(kKindFlagSingleSelection, enable); }
    void ListEnableSingleSelectionToggling(bool enable) { SetKindFlag(kKindFlagSelectionTogglingDisabled, !enable); }
    uint32_t ListGetSelectedItemCount() const;
    // The row of the k-th selected item in row order, or -1.
    int32_t ListGetSelectedItemAt(uint32_t k) const;

    float ListGetVScrollRange() const;
    float ListGetVScrollPos() const { return fListVScrollPos; }
    // The target becomes v within 0..R; without smooth scrolling the position too.
    void ListSetVScrollPos(float v);
    // One item towards the top or the bottom; nothing when the items fit.
    void ListScrollUp();
    void ListScrollDown();
    // One smooth-scrolling step, timed by the list's clock (the drawing calls it).
    void ListUpdateVScrollPos();
    // The step itself, `seconds` after the previous one: it closes 5 x
    // min(seconds, 0.1) of the distance to the target.
    void ListStepVScrollPos(float seconds);
    void ListEnableSmoothScrolling(bool enable) { SetKindFlag(kKindFlagSmoothScrolling, enable); }
    void ListEnableMouseScrollWheel(bool enable) { SetKindFlag(kKindFlagMouseWheel, enable); }

    // Geometry in the list's unit space (W the scroll bar width, A the arrows'
    // height, T = 1 - 2A the track).
    Vector2 ListGetItemsMin() const { return Vector2(0.0f, 0.0f); }
    Vector2 ListGetItemsMax() const { return Vector2(1.0f - fListVScrollBarWidth, 1.0f); }
    Vector2 ListGetVScrollBarBackgroundMin() const {
        return Vector2(1.0f - fListVScrollBarWidth, fListVScrollBarArrowsHeight);
    }
    Vector2 ListGetVScrollBarBackgroundMax() const { return Vector2(1.0f, 1.0f - fListVScrollBarArrowsHeight); }
    Vector2 ListGetVScrollBarForegroundMin() const;
    Vector2 ListGetVScrollBarForegroundMax() const;
    Vector2 ListGetVScrollBarTopArrowMin() const {
        return Vector2(1.0f - fListVScrollBarWidth, 1.0f - fListVScrollBarArrowsHeight);
    }
    Vector2 ListGetVScrollBarTopArrowMax() const { return Vector2(1.0f, 1.0f); }
    Vector2 ListGetVScrollBarBottomArrowMin() const { return Vector2(1.0f - fListVScrollBarWidth, 0.0f); }
    Vector2 ListGetVScrollBarBottomArrowMax() const { return Vector2(1.0f, fListVScrollBarArrowsHeight); }
    // The first and last rows in view (-1 without rows) and, in `hidden`, the
    // fraction of that row outside the view; always rows of the list.
    int32_t ListGetFirstVisibleItem(float& hidden) const;
    int32_t ListGetLastVisibleItem(float& hidden) const;

    // One member each.
    void ListSetItemsHeight(float height) { fListItemsHeight = height; }
    void ListSetItemsBackgroundImage(GFXTexture* texture) { SetListItemsBackgroundImage(texture); }
    void ListSetItemsBackgroundColorOdd(GFXColor color) { oListItemsBackgroundColorOdd = color; }
    void ListSetItemsBackgroundColorEven(GFXColor color) { oListItemsBackgroundColorEven = color; }
    void ListSetItemsBackgroundImageSelected(GFXTexture* texture) { SetListItemsBackgroundImageSelected(texture); }
    void ListSetItemsBackgroundColorSelected(GFXColor color) { oListItemsBackgroundColorSelected = color; }
    void ListSetItemsForegroundColorSelected(GFXColor color) { oListItemsForegroundColorSelected = color; }
    void ListSetTextLeftMargin(float margin) { fListTextLeftMargin = margin; }
    void ListSetTextRightMargin(float margin) { fListTextRightMargin = margin; }
    void ListSetIconsHeight(float height) { fListIconsHeight = height; }
    void ListSetTextHeight(float height) { fTextHeight = height; }
    void ListSetTextLetterSpacing(float spacing) { fTextLetterSpacing = spacing; }
    void ListSetTextLineSpacing(float spacing) { fTextLineSpacing = spacing; }
    void ListSetTextFont(GFXFont* font) { SetFont(font); }
    void ListSetTextCase(uint8_t textCase) { kTextCase = textCase; }
    void ListSetOnSelectionChangedAction(const HUDAction* action);
    void ListSetVScrollBarWidth(float width) { fListVScrollBarWidth = width; }
    void ListSetVScrollBarArrowsHeight(float height) { fListVScrollBarArrowsHeight = height; }
    void ListSetScrollBarBackgroundColor(GFXColor color) { oListScrollBarBackgroundColor = color; }
    void ListSetScrollBarForegroundColor(GFXColor color) { oListScrollBarForegroundColor = color; }
    void ListSetScrollBarArrowColor(GFXColor color) { oListScrollBarArrowColor = color; }
    void ListSetScrollBarArrowTopImage(GFXTexture* t) { SetListScrollBarImage(0, t); }
    void ListSetScrollBarArrowBottomImage(GFXTexture* t) { SetListScrollBarImage(1, t); }
    void ListSetScrollBarBackgroundTopImage(GFXTexture* t) { SetListScrollBarImage(2, t); }
    void ListSetScrollBarBackgroundMiddleImage(GFXTexture* t) { SetListScrollBarImage(3, t); }
    void ListSetScrollBarBackgroundBottomImage(GFXTexture* t) { SetListScrollBarImage(4, t); }
    void ListSetScrollBarForegroundTopImage(GFXTexture* t) { SetListScrollBarImage(5, t); }
    void ListSetScrollBarForegroundMiddleImage(GFXTexture* t) { SetListScrollBarImage(6, t); }
    void ListSetScrollBarForegroundBottomImage(GFXTexture* t) { SetListScrollBarImage(7, t); }

    // ---- Edit boxes (HUDElement_Kinds.cpp) ----
    // Texts and cursors count bytes; the cursor lies between 0 and the byte
    // count c. Scripts may leave the cursor past the text: every edit first
    // brings it back to c.
    // Stores the text and puts the cursor after its last byte.
    void EditSetText(const String& text);
    // 0 on an empty text, else the smaller of `position` and c.
    void EditSetCursorPos(uint16_t position);
    // The smaller of `position` and c + 1 (0xFFFF: no selection).
    void EditSetSelectionStart(uint16_t position);
    void EditSetSelectionEnd(uint16_t position);
    // The cursor as it is; the point is not used.
    uint16_t EditFindNearestCursorPos(const Vector2& point) const { return iEditCursorPos; }
    // Inserts a byte at the cursor and moves past it, unless the text is at its
    // maximum length; a zero byte is refused.
    void EditAddCharAfterCursor(uint8_t character);
    // Backspace and Delete: nothing at the start or at the end.
    void EditRemoveCharBeforeCursor();
    void EditRemoveCharAfterCursor();
    void EditSetSecure(bool secure);
    void EditSetFont(GFXFont* font) { SetFont(font); }

    // ---- Sliders, check boxes and the other kinds (HUDElement_Kinds.cpp) ----
    // The thumb's corners in unit space for the slider's height-to-width ratio
    // `ratio`; always finite (equal bounds put it at the start; an unknown
    // direction, or a vertical slider with a ratio not above 0, or a non-finite
    // ratio, gives the whole slider).
    Vector2 SliderGetThumbMin(float ratio) const;
    Vector2 SliderGetThumbMax(float ratio) const;
    void SliderSetThumbImage(GFXTexture* texture) { SetImage(texture); }
    // Stores the state; runs no action.
    void CheckSetChecked(bool checked);
    bool CheckIsChecked() const { return (iKindFlags & kKindFlagChecked) != 0; }
    void CheckSetCheckedIcon(GFXTexture* texture) { SetImage(texture); }
    void CheckSetUncheckedIcon(GFXTexture* texture) { SetUncheckedIcon(texture); }
    void CheckSetFont(GFXFont* font) { SetFont(font); }
    void ButtonSetIcon(GFXTexture* texture) { SetImage(texture); }
    void ButtonSetFont(GFXFont* font) { SetFont(font); }
    void LabelSetIcon(GFXTexture* texture) { SetImage(texture); }
    void LabelSetFont(GFXFont* font) { SetFont(font); }
    void PictureSetImage(GFXTexture* texture) { SetImage(texture); }
    void MovieSetClip(MOVMovie* movie) { SetMovie(movie); }
    void MovieSetOnStopAction(const HUDAction* action);
    void RenderMapSetRenderMap(GFXRenderMap* map) { SetRenderMap(map); }
    void PixelMapSetPixelMap(GFXPixelMap* map) { SetPixelMap(map); }
    // The web view's texture; null without a web view.
    GFXTexture* WebViewGetTexture() const;

    // ---- Coordinates (HUDElement_Coordinates.cpp) ----
    // From an origin's point to the centre, in half sizes (none for an
    // unknown origin). Inline: the hit test asks it of every component it
    // tests, and as a call it held a hit test of a 1,000-component tree at
    // 84 ns against 68 ns inline.
    static Vector2 OriginOffset(uint8_t origin) {
        static constexpr float kOffsets[9][2] = {{0, 0},  {1, 0},  {-1, 0}, {0, -1}, {0, 1},
                                                 {1, -1}, {-1, -1}, {1, 1},  {-1, 1}};
        return origin < 9 ? Vector2(kOffsets[origin][0], kOffsets[origin][1]) : Vector2(0.0f, 0.0f);
    }
    // The same for this component's origin.
    Vector2 GetPostionOffsetDependingOfOrigin() const { return OriginOffset(kOrigin); }
    // The height-to-width ratio of this component's local space on screen,
    // relative to the viewport's, for the viewport ratio `a` (height / width).
    float FindGlobalAspectRatio(float a) const;
    // A point of this component's local space in root space, and back.
    Vector2 LocalToGlobal(const Vector2& local, float a) const;
    Vector2 GlobalToLocal(const Vector2& global, float a) const {
        float ratio = 1.0f;
        return GlobalToLocal(global, a, ratio);
    }
    // The same, multiplying `ratio` (start it at 1) by each level's ratio.
    Vector2 GlobalToLocal(const Vector2& global, float a, float& ratio) const;
    // Moves this component's origin point onto a point of `other` (a component
    // of the same tree; anything else changes nothing).
    void MatchElementScreenSpaceCenter(const HUDElement* other);
    void MatchElementScreenSpaceBottomLeftCorner(const HUDElement* other);
    void MatchElementScreenSpaceTopLeftCorner(const HUDElement* other);
    void MatchElementScreenSpaceBottomRightCorner(const HUDElement* other);
    void MatchElementScreenSpaceTopRightCorner(const HUDElement* other);
    // Sizes this component to the other's screen width or height.
    void MatchElementScreenSpaceWidth(const HUDElement* other);
    void MatchElementScreenSpaceHeight(const HUDElement* other);
    // Makes `child` the last child of this container and sorts the children.
    // Refused with a warning: this is no container; the child is this
    // component, one of its ancestors or of another tree; the nesting would
    // pass kMaxDepth.
    void ContainerAddChild(HUDElement* child);

    // ---- Plain data ----
    uint32_t iFlags = kFlagVisible;
    Vector2 vPosition{0.0f, 0.0f};  // the origin's point, in the parent's space
    Vector2 vSize{0.0f, 0.0f};      // 2 spans the parent
    float fRotation = 0.0f;         // radians about the centre, when drawn
    uint8_t kOrigin = kOriginCenter;
    uint8_t kType = kTypeNone;
    uint8_t iOpacity = 255;
    uint8_t kFillMode = 0;
    uint8_t kBlendMode = 0;
    uint8_t kShapeType = 0;
    float fCornerRadius = 0.05f;
    String sText;
    GFXTexture* pBackgroundImage = nullptr;  // counted
    GFXTexture* pImage = nullptr;            // counted: picture, icon, checked icon, thumb
    GFXTexture* pUncheckedIcon = nullptr;    // counted
    GFXColor oBackgroundColor{0x444444CCu};
    GFXColor oForegroundColor{0xFFFFFFFFu};
    GFXColor oBorderColor{0x000000FFu};
    MOVMovie* pMovie = nullptr;  // counted
    Vector2 vBackgroundImageUVOffset{0.0f, 0.0f};
    Vector2 vBackgroundImageUVScale{1.0f, 1.0f};
    uint8_t kBackgroundImageAddressingModeU = 1;
    uint8_t kBackgroundImageAddressingModeV = 1;
    uint8_t iProgressValue = 0;
    uint8_t kProgressOrSliderType = 0;
    uint8_t kTextHorizontalAlignment = kAlignCenter;
    uint8_t kTextVerticalAlignment = kAlignCenter;
    int16_t iSliderMinimum = 0;
    int16_t iSliderMaximum = 255;
    int16_t iSliderValue = 0;
    float fListIconsHeight = 1.0f;
    float fTextHeight = 0.5f;
    float fTextLetterSpacing = 0.05f;
    float fTextLineSpacing = 0.05f;
    float fListTextLeftMargin = 0.0f;
    float fListTextRightMargin = 0.0f;
    uint16_t iEditMaxLength = 1024;
    uint8_t kTextCase = 0;
    uint16_t iEditCursorPos = 0;
    uint16_t iEditSelectionStart = 0xFFFF;
    uint16_t iEditSelectionEnd = 0xFFFF;
    uint16_t iWebViewInstance = kNoWebView;
    GFXFont* pFont = nullptr;                               // counted
    GFXTexture* pListItemsBackgroundImage = nullptr;        // counted
    GFXColor oListItemsBackgroundColorOdd{0x444444CCu};
    GFXColor oListItemsBackgroundColorEven{0x444444CCu};
    GFXTexture* pListItemsBackgroundImageSelected = nullptr;  // counted
    GFXColor oListItemsBackgroundColorSelected{0x444444FFu};
    GFXColor oListItemsForegroundColorSelected{0xFFFF00FFu};
    float fListItemsHeight = 0.125f;
    Array<ListItem> aListItems;
    Array<ListColumn> aListColumns;
    float fListVScrollTarget = 0.0f;
    float fListVScrollPos = 0.0f;
    float fListVScrollBarWidth = 0.05f;
    float fListVScrollBarArrowsHeight = 0.05f;
    GFXTexture* aListScrollBarImages[kScrollBarImageCount] = {};  // counted
    uint8_t iKindFlags = 0;
    GFXColor oListScrollBarBackgroundColor{0x000000FFu};
    GFXColor oListScrollBarForegroundColor{0x666666FFu};
    GFXColor oListScrollBarArrowColor{0x555555FFu};
    Timer oListScrollTimer;
    GFXRenderMap* pRenderMap = nullptr;  // counted
    GFXPixelMap* pPixelMap = nullptr;    // counted
    HUDReference oFirstKindAction;       // button click, check checked, list selection changed
    HUDReference oSecondKindAction;      // button clicked, check unchecked, edit changed, movie stop
    HUDReference aEventActions[kEventActionCount];
    Wave* pOpacityWave = nullptr;  // owned, as are the four below
    Wave* pBackgroundLuminanceWave = nullptr;
    Wave* pForegroundLuminanceWave = nullptr;
    Wave* pBorderLuminanceWave = nullptr;
    Wave* pSizeWave = nullptr;

private:
    friend class HUDTree;

    // Gives up what the current kind holds (capture user, list, web view).
    void ReleaseKind();
    // Drops the tree's focus when this component has it.
    void DropFocusIfFocused();
    static void SetWaveMod(Wave*& wave, uint8_t shape, float base, float amplitude, float phase, float frequency);
    void SetKindFlag(uint8_t flag, bool on) { iKindFlags = on ? uint8_t(iKindFlags | flag) : uint8_t(iKindFlags & ~flag); }
    // H and V of the list (see the list operations).
    float ListContentHeight() const { return float(aListItems.GetCount()) * fListItemsHeight; }
    float ListVisibleFraction() const;
    // Both thumb corners (see SliderGetThumbMin).
    void SliderThumb(float ratio, Vector2& low, Vector2& high) const;
    // LocalToGlobal through a chain with aspect-invariant levels.
    Vector2 LocalToGlobalThroughRatios(const Vector2& local, float a) const;
    // Whether `other` is a live component of this component's tree.
    bool CanMatch(const HUDElement* other) const;
    // Puts this component's origin point on `other`'s local point `point`.
    void MatchPoint(const HUDElement* other, const Vector2& point);
    // `other`'s screen rectangle in this component's parent's space.
    void OtherRectInParentSpace(const HUDElement* other, Vector2& bottomLeft, Vector2& topRight) const;
    // Height of the subtree below and including this component.
    uint32_t GetSubtreeHeight() const;

    uint64_t iID;
    HUDTree* pTree = nullptr;
    HUDElement* pParent = nullptr;
    Array<HUDElement*> aChildren;
    uint8_t iZOrder = 127;
    bool bHoldsCapture = false;  // counted as a user of the video capture
};

}  // namespace EngineCore
}  // namespace Tarvex
