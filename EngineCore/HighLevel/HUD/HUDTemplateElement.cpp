/*
 * Keeps the reference counts of a description's resource slots in step with their contents. Set
 * and Clear both update the references and the count iHeld together, and a copy is made of one Set
 * per slot. Set refuses a resource of the wrong type, and the typed getters rest on that when they
 * cast.
 */
#include "EngineCore/HighLevel/HUD/HUDTemplateElement.h"

#include <cassert>

#include "EngineCore/LowLevel/Graphics/GFXFont.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelMap.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Movie/MOVMovie.h"

namespace Tarvex {
namespace EngineCore {

// The enum lists bottom before top, so an image's file index cannot be added to a first slot.
// Index 0 gives kListScrollBarArrowTop, which comes after kListScrollBarArrowBottom in the enum.
const HUDTemplateElement::Slot HUDTemplateElement::kScrollBarSlots[8] = {
    kListScrollBarArrowTop,        kListScrollBarArrowBottom,     kListScrollBarBackgroundTop,
    kListScrollBarBackgroundMiddle, kListScrollBarBackgroundBottom, kListScrollBarForegroundTop,
    kListScrollBarForegroundMiddle, kListScrollBarForegroundBottom,
};

Resource::Type HUDTemplateElement::GetSlotType(Slot slot) {
    switch (slot) {
        case kLabelFont: case kEditFont: case kCheckFont: case kButtonFont: case kListFont:
            return Resource::kTypeFont;
        case kMovieClip:
            return Resource::kTypeMovie;
        case kRenderMap:
            return Resource::kTypeRenderMap;
        case kPixelMap:
            return Resource::kTypePixelMap;
        default:
            // A new slot for anything but a texture needs a case above, or Set will refuse its
            // resource.
            return Resource::kTypeTexture;
    }
}

HUDTemplateElement::Resources& HUDTemplateElement::Resources::operator=(const Resources& other) {
    // Skips the walk over the slots when neither side holds anything. Assigning an object to
    // itself is harmless, as Set changes nothing for a resource already held.
    if (iHeld == 0 && other.iHeld == 0) return *this;
    for (uint32_t s = 0; s < kSlotCount; ++s) Set(Slot(s), other.aSlots[s]);
    return *this;
}

bool HUDTemplateElement::Resources::Set(Slot slot, Resource* resource) {
    assert(slot < kSlotCount);
    // Null passes for every slot and empties it.
    if (resource && resource->GetType() != GetSlotType(slot)) return false;
    Resource*& held = aSlots[slot];
    if (held == resource) return true;
    // The new reference is taken before the old one goes, so a resource kept alive only by the one
    // replaced survives the exchange.
    if (resource) resource->AddRef();
    if (held) held->Release();
    // Filling an empty slot adds 1, emptying a full one subtracts 1, and a replacement adds and
    // subtracts 1.
    iHeld = uint8_t(iHeld + (resource != nullptr) - (held != nullptr));
    held = resource;
    return true;
}

void HUDTemplateElement::Resources::Clear() {
    // Ends as soon as iHeld reaches 0, so a description holding nothing costs no pass.
    for (uint32_t s = 0; iHeld && s < kSlotCount; ++s) {
        if (!aSlots[s]) continue;
        aSlots[s]->Release();
        aSlots[s] = nullptr;
        --iHeld;
    }
}

// The slots hold only resources of their own type, so the casts are sound.
GFXTexture* HUDTemplateElement::GetTexture(Slot slot) const {
    // A slot of another type gives null instead of a wrong cast.
    return GetSlotType(slot) == Resource::kTypeTexture ? static_cast<GFXTexture*>(GetResource(slot)) : nullptr;
}
GFXFont* HUDTemplateElement::GetFont(Slot slot) const {
    return GetSlotType(slot) == Resource::kTypeFont ? static_cast<GFXFont*>(GetResource(slot)) : nullptr;
}
MOVMovie* HUDTemplateElement::GetMovie() const { return static_cast<MOVMovie*>(GetResource(kMovieClip)); }
GFXRenderMap* HUDTemplateElement::GetRenderMapResource() const {
    return static_cast<GFXRenderMap*>(GetResource(kRenderMap));
}
GFXPixelMap* HUDTemplateElement::GetPixelMapResource() const {
    return static_cast<GFXPixelMap*>(GetResource(kPixelMap));
}

}  // namespace EngineCore
}  // namespace Tarvex
