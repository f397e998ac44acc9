// SceneEditionManager: editor layers. An object's layer field (its edition
// data) and the member lists are kept in step by SetObjectLayer, RemoveLayer
// and SwapLayers.
#include "EngineCore/EditionLevel/Scene/SceneEditionManager.h"

#include "EngineCore/EditionLevel/Object/ObjectEditionData.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/LowLevel/Core/Log.h"

namespace Tarvex {
namespace EngineCore {

namespace {

// Manages the editor layer records held in aLayers, where a layer is known only by its position in
// that array. Objects store the same position in their edition data, so whatever moves a record
// must rewrite the numbers of its members through Renumber. iDefaultLayer is a position too, and
// the removals correct it when records slide. Accessors check the index first and answer an
// unknown one with false, null, zero or a fallback value.
const uint32_t kPalette[4] = {0x575757FFu, 0x57CC57FFu, 0x5757CCFFu, 0x575700FFu};

// Writes the index into the edition data of every member that has one.
void Renumber(Array<Object*, kMemTagDefault>& members, uint16_t index) {
    for (Object* o : members)
        if (ObjectEditionData* data = o ? o->GetEditionData() : nullptr) data->SetLayer(index);
}

}  // namespace

// The palette repeats every four layers, each round adding 35 to green and 51 to blue while red
// and alpha stay. Index 5 takes entry 1 with step 1, so it is the second colour with green + 35
// and blue + 51.
GFXColor SceneEditionManager::GetPaletteColor(uint32_t index) {
    const GFXColor base(kPalette[index % 4]);
    const uint32_t step = index / 4;
    // The casts to uint8_t let the sums wrap modulo 256, so high indices still give valid
    // channels. The colours recur after 256 steps, so index 1024 gets the colour of index 0.
    return GFXColor(base.GetRed(), uint8_t(base.GetGreen() + step * 35), uint8_t(base.GetBlue() + step * 51),
                    base.GetAlpha());
}

GFXColor SceneEditionManager::ApplyLayerColorRule(GFXColor color) {
    uint32_t r = color.GetRed(), g = color.GetGreen(), b = color.GetBlue();
    uint32_t high = r > g ? r : g, low = r < g ? r : g;
    if (b > high) high = b;
    if (b < low) low = b;
    // Highest plus lowest channel (0 to 510) is scaled to roughly 0 to 240 with rounding: black
    // gives 0, and white gives (510 * 240 + 256) / 512 = 239.
    const uint32_t lightness = ((high + low) * 240 + 256) / 512;
    // A lightness of 14 or less means high + low is at most 30, so adding 16 cannot pass 255.
    if (lightness <= 14) {
        r += 16;
        g += 16;
        b += 16;
    } else if (lightness > 220) {
        // Above 220, high + low is at least 471, so the lowest channel is at least 216 and the
        // unsigned subtraction cannot go below zero.
        r -= 16;
        g -= 16;
        b -= 16;
    }
    return GFXColor(uint8_t(r), uint8_t(g), uint8_t(b), 255);
}

bool SceneEditionManager::AddLayer(uint16_t& index) {
    const uint32_t n = aLayers.GetCount();
    // Index values are uint16_t, so the count has to stay within that range. On either failure the
    // caller's index is left untouched.
    if (n >= kMaxLayerCount) {
        Log::Warning(Log::kNone, "Cannot add an editor layer: 65535 layers exist");
        return false;
    }
    if (aLayers.AddEmpty(1, true) == aLayers.kInvalidIndex) return false;
    aLayers[n].oColor = GetPaletteColor(n);
    index = uint16_t(n);
    return true;
}

void SceneEditionManager::RemoveLayer(uint16_t index) {
    // The default layer takes over the members, so it cannot be removed itself and must name an
    // existing record.
    if (index == iDefaultLayer || index >= aLayers.GetCount() || iDefaultLayer >= aLayers.GetCount()) return;
    Layer& target = aLayers[iDefaultLayer];
    for (Object* o : aLayers[index].aMembers) {
        ObjectEditionData* data = o ? o->GetEditionData() : nullptr;
        if (!data) continue;  // dropped from every list
        // This number is provisional when the default lies above the removed layer. With default 3
        // and layer 1 removed, members get 3, the record slides to 2, and the renumbering below
        // writes 2.
        data->SetLayer(iDefaultLayer);
        target.aMembers.Add(o);
    }
    aLayers.RemoveAt(index);
    if (index < iDefaultLayer) --iDefaultLayer;
    for (uint32_t i = index; i < aLayers.GetCount(); ++i) Renumber(aLayers[i].aMembers, uint16_t(i));
}

// What RemoveLayer on every other index would do, in one pass: the default
// record keeps its members and gains those of the others in layer order.
void SceneEditionManager::RemoveAllLayers() {
    const uint32_t n = aLayers.GetCount();
    if (n <= 1) return;
    // A default that names no record falls back to the first one, so that there is a record to
    // keep.
    if (iDefaultLayer >= n) iDefaultLayer = 0;
    // The kept record is moved out before RemoveAll destroys the array's elements; its emptied
    // slot is skipped in the loop.
    Layer kept(static_cast<Layer&&>(aLayers[iDefaultLayer]));
    for (uint32_t i = 0; i < n; ++i) {
        if (i == iDefaultLayer) continue;
        for (Object* o : aLayers[i].aMembers)
            if (o && o->GetEditionData()) kept.aMembers.Add(o);
    }
    aLayers.RemoveAll(false);
    aLayers.Add(static_cast<Layer&&>(kept));
    iDefaultLayer = 0;
    Renumber(aLayers[0].aMembers, 0);
}

void SceneEditionManager::SwapLayers(uint16_t a, uint16_t b) {
    if (a == b || a >= aLayers.GetCount() || b >= aLayers.GetCount()) return;
    // The whole record moves, with name, colour, flags and members. Only the members' stored
    // numbers then disagree with their positions, which the two Renumber calls put right.
    Layer held(static_cast<Layer&&>(aLayers[a]));
    aLayers[a] = static_cast<Layer&&>(aLayers[b]);
    aLayers[b] = static_cast<Layer&&>(held);
    Renumber(aLayers[a].aMembers, a);
    Renumber(aLayers[b].aMembers, b);
}

bool SceneEditionManager::SetLayerName(uint16_t index, const String& name) {
    if (index >= aLayers.GetCount()) return false;
    aLayers[index].sName = name;
    return true;
}

const String& SceneEditionManager::GetLayerName(uint16_t index) const {
    // The result is a reference, so the fallback must outlive the call.
    static const String none;
    return index < aLayers.GetCount() ? aLayers[index].sName : none;
}

bool SceneEditionManager::SetLayerColor(uint16_t index, GFXColor color) {
    if (index >= aLayers.GetCount()) return false;
    // The stored colour can differ from the one passed in: 0, 0, 0 is kept as 16, 16, 16 with
    // alpha 255.
    aLayers[index].oColor = ApplyLayerColorRule(color);
    return true;
}

GFXColor SceneEditionManager::GetLayerColor(uint16_t index) const {
    return index < aLayers.GetCount() ? aLayers[index].oColor : GFXColor(kUnknownLayerColor);
}

bool SceneEditionManager::SetLayerHide(uint16_t index, bool hidden) {
    if (index >= aLayers.GetCount()) return false;
    uint32_t& flags = aLayers[index].iFlags;
    // Hidden and frozen share iFlags, so only this one bit may change.
    flags = hidden ? (flags | kLayerHidden) : (flags & ~uint32_t(kLayerHidden));
    return true;
}

bool SceneEditionManager::GetLayerHide(uint16_t index) const { return (GetLayerFlags(index) & kLayerHidden) != 0; }

bool SceneEditionManager::SetLayerFreeze(uint16_t index, bool frozen) {
    if (index >= aLayers.GetCount()) return false;
    uint32_t& flags = aLayers[index].iFlags;
    flags = frozen ? (flags | kLayerFrozen) : (flags & ~uint32_t(kLayerFrozen));
    return true;
}

bool SceneEditionManager::GetLayerFreeze(uint16_t index) const { return (GetLayerFlags(index) & kLayerFrozen) != 0; }

uint32_t SceneEditionManager::GetLayerObjectCount(uint16_t index) const {
    return index < aLayers.GetCount() ? aLayers[index].aMembers.GetCount() : 0;
}

Object* SceneEditionManager::GetLayerObjectAt(uint16_t index, uint32_t position) const {
    if (index >= aLayers.GetCount()) return nullptr;
    const ObjectList& members = aLayers[index].aMembers;
    return position < members.GetCount() ? members[position] : nullptr;
}

void SceneEditionManager::SetDefaultLayer(uint16_t index) {
    if (index >= aLayers.GetCount()) {
        Log::WarningF(Log::kNone, "Refusing default editor layer %u: there are %u layers", unsigned(index),
                      aLayers.GetCount());
        return;
    }
    iDefaultLayer = index;
}

uint16_t SceneEditionManager::GetObjectLayer(const Object* object) const {
    const ObjectEditionData* data = object ? object->GetEditionData() : nullptr;
    // An object without edition data counts as being on the default layer, and so follows that
    // layer's frozen state in IsObjectOnFrozenLayer.
    return data ? data->GetLayer() : iDefaultLayer;
}

bool SceneEditionManager::SetObjectLayer(Object* object, uint16_t index) {
    ObjectEditionData* data = object ? object->GetEditionData() : nullptr;
    if (!data) return false;
    const uint16_t current = data->GetLayer();
    // Returning early keeps the object's place in the member list; removing and adding it again
    // would move it to the end.
    if (current == index) return true;
    // The stored number may name no layer, in which case there is no list to take the object from.
    if (current < aLayers.GetCount()) RemoveFirst(aLayers[current].aMembers, object);
    if (index < aLayers.GetCount()) aLayers[index].aMembers.Add(object);
    data->SetLayer(index);
    return true;
}

bool SceneEditionManager::IsObjectOnFrozenLayer(const Object* object) const {
    return GetLayerFreeze(GetObjectLayer(object));
}

}  // namespace EngineCore
}  // namespace Tarvex
