/*
 * Pairs a counted render map with a list searched linearly by pointer value; components are never
 * dereferenced here. The destructor drops the map's reference by setting null through the same
 * setter.
 */
#include "EngineCore/HighLevel/HUD/HUDOutput.h"

#include "EngineCore/LowLevel/Core/CountedReference.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"

namespace Tarvex {
namespace EngineCore {

HUDOutput::~HUDOutput() { SetRenderMap(nullptr); }

void HUDOutput::SetRenderMap(GFXRenderMap* map) { SetCountedReference(pRenderMap, map); }

bool HUDOutput::AddTopLevelElement(HUDElement* element) {
    return aTopLevelElements.Add(element) != Array<HUDElement*>::kInvalidIndex;
}

void HUDOutput::RemoveTopLevelElement(const HUDElement* element) {
    for (uint32_t i = 0; i < aTopLevelElements.GetCount(); ++i)
        if (aTopLevelElements[i] == element) {
            // Add accepts duplicates, so later occurrences stay. Returning at once also avoids
            // walking on with an index that the removal has made stale.
            aTopLevelElements.RemoveAt(i);
            return;
        }
}

void HUDOutput::RemoveTopLevelElementAt(uint32_t index) {
    if (index < aTopLevelElements.GetCount()) aTopLevelElements.RemoveAt(index);
}

bool HUDOutput::Holds(const HUDElement* element) const {
    for (const HUDElement* e : aTopLevelElements)
        if (e == element) return true;
    return false;
}

}  // namespace EngineCore
}  // namespace Tarvex
