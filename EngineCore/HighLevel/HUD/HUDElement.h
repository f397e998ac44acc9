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
//   or lower than kMinExtent gives 0 on that axis (HUDElementCoordinates.cpp).
// Main thread only.
#pragma once

#include <cstdint>

#include "EngineCore/HighLevel/HUD/HUDReference.h"
#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/Timer.h"
#include "EngineCore/LowLevel/Core/Vector2.h"
#include "EngineCore/LowLevel/Core/Wave.h"
#include "EngineCore/LowLevel/Graphics/GFXColor.h"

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

    // A list column: its share of the items area's width and its text alignments.
    struct ListColumn {
        float fWidth = 1.0f;
        uint8_t kTextHorizontalAlignment = kAlignCenter;
        uint8_t kTextVerticalAlignment = kAlignCenter;
    };
    // A list row: flags (0x02 selected), then a text and a counted icon per column.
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
    void SetSize(const Vector2& size);
    void SetOpacity(uint8_t opacity);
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

    // ---- List basics ----
    // Appends a column of width 1 with centred text; its index, or -1 when
    // memory runs out.
    int32_t ListAddColumn();
    // Releases the row's icons and removes it; a row past the end does nothing.
    void ListRemoveItemAt(uint32_t row);
    void ListRemoveAllItems();

    // ---- Edit boxes (HUDElementKinds.cpp) ----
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

    // ---- Sliders, check boxes and the other kinds (HUDElementKinds.cpp) ----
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

    // ---- Coordinates (HUDElementCoordinates.cpp) ----
    // From the origin's point to the centre, in half sizes.
    Vector2 GetPostionOffsetDependingOfOrigin() const;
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
