/*
 * Manages the life of one HUD component: teardown, change of kind, focus-sensitive flags, counted
 * resources and wave modifiers. SetType lets ReleaseKind give up what the old kind holds before it
 * acquires what the new kind needs, and the destructor goes through the same ReleaseKind. The
 * resource setters hand their member to SetCountedReference, so teardown gives references up by
 * setting null. Effects that reach beyond the component, such as focus, sorting and the
 * destruction of children, go through pTree, which is checked for null first.
 */
#include "EngineCore/HighLevel/HUD/HUDElement.h"

#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/LowLevel/Core/CountedReference.h"
#include "EngineCore/LowLevel/Graphics/GFXFont.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelMap.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Movie/MOVMovie.h"
#include "EngineCore/LowLevel/Video/VIDDevice.h"
#include "EngineCore/LowLevel/Video/WEBBrowser.h"

namespace Tarvex {
namespace EngineCore {

namespace {

// What a new web view shows until a script opens something else.
const char* const kDefaultWebAddress = "about:blank";

}  // namespace

HUDElement::HUDElement(uint64_t id) : iID(id) {}

HUDElement::~HUDElement() {
    // Unlinking comes first so the parent keeps no pointer to a dying component. The parent's own
    // destructor also depends on it, since its loop expects the child count to fall.
    if (pParent) {
        Array<HUDElement*>& siblings = pParent->aChildren;
        for (uint32_t i = 0; i < siblings.GetCount(); ++i)
            if (siblings[i] == this) {
                siblings.RemoveAt(i);
                break;
            }
        pParent = nullptr;
    }
    SetMovie(nullptr);
    SetImage(nullptr);
    SetUncheckedIcon(nullptr);
    SetBackgroundImage(nullptr);
    SetFont(nullptr);
    SetListItemsBackgroundImage(nullptr);
    SetListItemsBackgroundImageSelected(nullptr);
    for (uint32_t i = 0; i < kScrollBarImageCount; ++i) SetListScrollBarImage(i, nullptr);
    SetRenderMap(nullptr);
    SetPixelMap(nullptr);
    ReleaseKind();
    // ReleaseKind has already emptied a component of the list kind; this call frees rows held
    // under another kind.
    ListRemoveAllItems();
    for (Wave** wave : {&pOpacityWave, &pBackgroundLuminanceWave, &pForegroundLuminanceWave, &pBorderLuminanceWave,
                        &pSizeWave}) {
        TVX_DELETE(*wave);
        *wave = nullptr;
    }
    // Each child's destruction takes it out of aChildren.
    while (uint32_t n = aChildren.GetCount()) {
        HUDElement* last = aChildren[n - 1];
        if (pTree) pTree->DestroyElement(last);
        // An unchanged count means that there is no tree or that it did not remove the child.
        // Taking the entry out by hand lets the loop end, and clearing pParent keeps the child
        // from reaching into this component once it is gone.
        if (aChildren.GetCount() == n) {
            assert(!"a child that its tree does not know");
            aChildren.RemoveAt(n - 1);
            last->pParent = nullptr;
        }
    }
}

// Counts this component too, so a button inside a top-level container gives 2.
uint32_t HUDElement::GetDepth() const {
    uint32_t depth = 0;
    for (const HUDElement* e = this; e; e = e->pParent) ++depth;
    return depth;
}

// The walk starts at this component, which is why it matches itself; a null `other` gives false.
bool HUDElement::IsSelfOrDescendantOf(const HUDElement* other) const {
    for (const HUDElement* e = this; e; e = e->pParent)
        if (e == other) return true;
    return false;
}

// Takes the tallest child branch and adds one. A leaf gives 1; a container holding a leaf and
// another container with one leaf gives max(1, 2) + 1 = 3. A parent's depth plus this height is
// the deepest level the subtree would reach under that parent.
uint32_t HUDElement::GetSubtreeHeight() const {
    uint32_t below = 0;
    for (const HUDElement* child : aChildren) {
        const uint32_t h = child->GetSubtreeHeight();
        if (h > below) below = h;
    }
    return below + 1;
}

// Works from kType, so it must run while the old kind is still stored. The capture flag and web
// view handle are reset even when the device or browser is gone, so a second call releases nothing
// twice. Images, fonts and other counted members are kept.
void HUDElement::ReleaseKind() {
    switch (kType) {
        case kTypeVideoCapture:
            if (bHoldsCapture) {
                if (VIDDevice* video = VIDDevice::GetKernelDevice()) video->CaptureRelease();
                bHoldsCapture = false;
            }
            break;
        case kTypeList:
            ListRemoveAllItems();
            aListColumns.RemoveAll(true);
            break;
        case kTypeWebView:
            if (iWebViewInstance != kNoWebView) {
                if (WEBBrowser* web = WEBBrowser::GetKernelBrowser()) web->DestroyInstance(iWebViewInstance);
                iWebViewInstance = kNoWebView;
            }
            break;
        default:
            break;
    }
}

// Setting the current kind again is not a no-op: a list loses its rows and columns and gets one
// fresh column. Because flags are only added, a new component (0x01) becomes 0x07 as a button and
// stays 0x07 if it then turns into a label.
void HUDElement::SetType(Type type) {
    ReleaseKind();
    kType = type;
    switch (type) {
        case kTypeContainer:
            iFlags |= kFlagActive;
            break;
        case kTypeButton:
        case kTypeEdit:
        case kTypeSlider:
        case kTypeCheck:
            iFlags |= kFlagActive | kFlagFocusable;
            break;
        case kTypeList:
            iFlags |= kFlagActive | kFlagFocusable;
            ListAddColumn();
            break;
        case kTypeVideoCapture:
            // Only a user that was counted is released again.
            if (VIDDevice* video = VIDDevice::GetKernelDevice()) bHoldsCapture = video->CaptureAddRef();
            break;
        case kTypeWebView:
            if (WEBBrowser* web = WEBBrowser::GetKernelBrowser()) {
                uint16_t instance = kNoWebView;
                // The handle is stored only once the instance exists, so ReleaseKind never
                // destroys one that was not created. On failure the kind is still web view, with
                // kNoWebView as its handle.
                if (web->CreateInstance(instance, 512, 512)) {
                    iWebViewInstance = instance;
                    web->OpenURL(instance, String(kDefaultWebAddress));
                }
            }
            break;
        default:
            break;
    }
}

// The identity check keeps a change to this component from taking the focus away from another one.
void HUDElement::DropFocusIfFocused() {
    if (pTree && pTree->GetFocusedElement() == this) pTree->SetFocusedElement(nullptr);
}

void HUDElement::SetVisible(bool visible) {
    if (visible) {
        iFlags |= kFlagVisible;
    } else {
        // The flag is cleared before the focus is dropped, so the tree already sees the component
        // as hidden.
        iFlags &= ~uint32_t(kFlagVisible);
        DropFocusIfFocused();
    }
}

void HUDElement::SetActive(bool active) {
    if (active) {
        iFlags |= kFlagActive;
    } else {
        iFlags &= ~uint32_t(kFlagActive);
        DropFocusIfFocused();
    }
}

void HUDElement::SetZOrder(uint8_t zOrder) {
    if (zOrder == iZOrder) return;
    // The new value must be in place before the tree sorts by it.
    iZOrder = zOrder;
    if (pTree) pTree->SortElementsByZOrder();
}

void HUDElement::SetBackgroundImage(GFXTexture* texture) { SetCountedReference(pBackgroundImage, texture); }
void HUDElement::SetImage(GFXTexture* texture) { SetCountedReference(pImage, texture); }
void HUDElement::SetUncheckedIcon(GFXTexture* texture) { SetCountedReference(pUncheckedIcon, texture); }
void HUDElement::SetFont(GFXFont* font) { SetCountedReference(pFont, font); }
void HUDElement::SetMovie(MOVMovie* movie) { SetCountedReference(pMovie, movie); }
void HUDElement::SetRenderMap(GFXRenderMap* map) { SetCountedReference(pRenderMap, map); }
void HUDElement::SetPixelMap(GFXPixelMap* map) { SetCountedReference(pPixelMap, map); }
void HUDElement::SetListItemsBackgroundImage(GFXTexture* texture) {
    SetCountedReference(pListItemsBackgroundImage, texture);
}
void HUDElement::SetListItemsBackgroundImageSelected(GFXTexture* texture) {
    SetCountedReference(pListItemsBackgroundImageSelected, texture);
}
void HUDElement::SetListScrollBarImage(uint32_t index, GFXTexture* texture) {
    // The check keeps an index of 8 or more from writing past the array.
    if (index < kScrollBarImageCount) SetCountedReference(aListScrollBarImages[index], texture);
}

// The pointer is taken by reference so that the first call can store the new wave in the caller's
// member. Later calls reuse that object, which lives until the destructor deletes it. If
// allocation fails, the member stays null and the values are dropped.
void HUDElement::SetWaveMod(Wave*& wave, uint8_t shape, float base, float amplitude, float phase, float frequency) {
    if (!wave) wave = TVX_NEW(Wave, kMemTagDefault);
    if (!wave) return;
    wave->iType = shape;
    wave->fBase = base;
    wave->fAmplitude = amplitude;
    wave->fPhase = phase;
    wave->fFrequency = frequency;
}

// This setter and the four below differ only in the member they pass, so one component can carry
// all five modifiers independently.
void HUDElement::SetOpacityWaveMod(uint8_t shape, float base, float amplitude, float phase, float frequency) {
    SetWaveMod(pOpacityWave, shape, base, amplitude, phase, frequency);
}
void HUDElement::SetBackgroundLuminanceWaveMod(uint8_t shape, float base, float amplitude, float phase,
                                               float frequency) {
    SetWaveMod(pBackgroundLuminanceWave, shape, base, amplitude, phase, frequency);
}
void HUDElement::SetForegroundLuminanceWaveMod(uint8_t shape, float base, float amplitude, float phase,
                                               float frequency) {
    SetWaveMod(pForegroundLuminanceWave, shape, base, amplitude, phase, frequency);
}
void HUDElement::SetBorderLuminanceWaveMod(uint8_t shape, float base, float amplitude, float phase, float frequency) {
    SetWaveMod(pBorderLuminanceWave, shape, base, amplitude, phase, frequency);
}
void HUDElement::SetSizeWaveMod(uint8_t shape, float base, float amplitude, float phase, float frequency) {
    SetWaveMod(pSizeWave, shape, base, amplitude, phase, frequency);
}

}  // namespace EngineCore
}  // namespace Tarvex
