// HUDTemplateElement: the description of one component in a HUD template:
// the members of a HUDElement that a template file carries, for every kind at
// once (only the common members and those of its own kind are saved, loaded
// and instanced). Byte values of kinds, origins, alignments and the like are
// HUDElement's.
//
// Promises: a new description is all zeros, empty texts and no resources. Each
// resource slot holds one reference while set, taken by SetResource (or a
// copy) and released when replaced, cleared or when the description is
// destroyed; a slot only ever holds a resource of its own type. Main thread only.
#pragma once

#include <cstdint>

#include "EngineCore/LowLevel/Core/GFXColor.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/Vector2.h"
#include "EngineCore/LowLevel/Resource/Resource.h"

namespace Tarvex {
namespace EngineCore {

class GFXFont;
class GFXPixelMap;
class GFXRenderMap;
class GFXTexture;
class MOVMovie;

class HUDTemplateElement {
public:
    // Resource slots, in the order reference searches visit them.
    enum Slot : uint8_t {
        kBackgroundImage, kLabelFont, kEditFont, kCheckFont, kCheckCheckedIcon, kCheckUncheckedIcon,
        kButtonFont, kListFont, kMovieClip, kRenderMap, kPixelMap, kListItemsBackgroundImage,
        kListItemsBackgroundImageSelected, kListScrollBarArrowBottom, kListScrollBarArrowTop,
        kListScrollBarBackgroundBottom, kListScrollBarBackgroundMiddle, kListScrollBarBackgroundTop,
        kListScrollBarForegroundBottom, kListScrollBarForegroundMiddle, kListScrollBarForegroundTop,
        kSliderThumbImage, kSlotCount
    };
    // The eight scroll bar images in file order: arrow top, arrow bottom,
    // background top, middle, bottom, foreground top, middle, bottom (the
    // order of HUDElement::SetListScrollBarImage too).
    static const Slot kScrollBarSlots[8];
    // Indices of aEventActions: gain focus, loose focus, mouse enter, mouse leave.
    static constexpr uint32_t kEventCount = 4;

    // The text members shared by labels, edits, checks and buttons.
    struct TextBlock {
        String sText;
        float fHeight = 0.0f;
        float fLetterSpacing = 0.0f;
        float fLineSpacing = 0.0f;
        uint8_t kCase = 0;
        uint8_t kHorizontalAlignment = 0;
        uint8_t kVerticalAlignment = 0;
    };

    // The resource slots: copies take references of their own.
    class Resources {
    public:
        Resources() = default;
        Resources(const Resources& other) { *this = other; }
        Resources& operator=(const Resources& other);
        ~Resources() { Clear(); }
        bool Set(Slot slot, Resource* resource);
        Resource* Get(Slot slot) const { return aSlots[slot]; }
        void Clear();

    private:
        Resource* aSlots[kSlotCount] = {};  // counted
        uint8_t iHeld = 0;                  // slots set: most descriptions hold none
    };

    // The resource type a slot holds (texture, font, movie, render map or pixel map).
    static Resource::Type GetSlotType(Slot slot);
    // Stores `resource` in the slot with a reference of its own, releasing the
    // one replaced; the resource held already changes nothing. False (and
    // nothing changed) for a resource of another type than the slot's.
    bool SetResource(Slot slot, Resource* resource) { return oResources.Set(slot, resource); }
    Resource* GetResource(Slot slot) const { return oResources.Get(slot); }
    // The slot's resource as its class (null when unset).
    GFXTexture* GetTexture(Slot slot) const;
    GFXFont* GetFont(Slot slot) const;
    MOVMovie* GetMovie() const;
    GFXRenderMap* GetRenderMapResource() const;
    GFXPixelMap* GetPixelMapResource() const;
    void ClearResources() { oResources.Clear(); }
    // Copies every member of `other`; resources with references of their own.
    void Copy(const HUDTemplateElement& other) { *this = other; }

    String sParent;  // empty for a root component
    uint8_t kType = 0;
    uint8_t kOrigin = 0;
    uint32_t iFlags = 0;  // 1 visible, 2 active, 8 aspect invariant, 16 text antialiasing
    Vector2 vPosition{0.0f, 0.0f};
    Vector2 vSize{0.0f, 0.0f};
    float fRotation = 0.0f;
    uint8_t iOpacity = 0;
    uint8_t kFillMode = 0;
    uint8_t kBlendMode = 0;
    uint8_t kShapeType = 0;
    uint8_t iZOrder = 0;
    float fCornerRadius = 0.0f;
    GFXColor oBackgroundColor, oForegroundColor, oBorderColor;
    String aEventActions[kEventCount];
    TextBlock oLabel, oEdit, oCheck, oButton;
    String sEditOnChanged;
    String sCheckOnChecked, sCheckOnUnchecked;
    String sButtonOnClick, sButtonOnClicked;
    uint8_t iProgressValue = 0;
    uint8_t kProgressType = 0;
    uint8_t kSliderType = 0;
    int16_t iSliderValue = 0, iSliderMinimum = 0, iSliderMaximum = 0;
    String sSliderOnChanged;
    TextBlock oList;  // its text, alignments are not used
    float fListLeftMargin = 0.0f, fListRightMargin = 0.0f;
    String sListOnSelectionChanged;
    // 1 single selection, 2 smooth scrolling, 4 selection disabled, 8 mouse
    // wheel, 16 toggling of the single selection disabled.
    uint8_t iListFlags = 0;
    float fListItemsHeight = 0.0f;
    GFXColor oListItemsBackgroundColorOdd, oListItemsBackgroundColorEven;
    GFXColor oListItemBackgroundColorSelected, oListItemForegroundColorSelected;
    GFXColor oListScrollBarBackgroundColor, oListScrollBarForegroundColor, oListScrollBarArrowColor;

private:
    Resources oResources;
};

}  // namespace EngineCore
}  // namespace Tarvex
