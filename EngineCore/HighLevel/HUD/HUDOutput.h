// HUDOutput: an off-screen HUD output: a render map and the top-level
// components drawn into it instead of onto the screen, in the order they
// joined. Owned by its tree, which moves components in and out and destroys
// the output when its last component leaves.
//
// Promises: the render map holds one reference while set; the list holds
// plain pointers that the tree keeps live (a component is taken out before it
// is destroyed) and never frees the components. Main thread only.
#pragma once

#include <cstdint>

#include "EngineCore/LowLevel/Core/Array.h"

namespace Tarvex {
namespace EngineCore {

class GFXRenderMap;
class HUDElement;

class HUDOutput {
public:
    HUDOutput() = default;
    ~HUDOutput();
    HUDOutput(const HUDOutput&) = delete;
    HUDOutput& operator=(const HUDOutput&) = delete;

    // Holds one reference on the map; the map held already changes nothing.
    void SetRenderMap(GFXRenderMap* map);
    GFXRenderMap* GetRenderMap() const { return pRenderMap; }
    // Appends without looking for it first; false when the list cannot grow.
    bool AddTopLevelElement(HUDElement* element);
    // Removes the first occurrence, if any.
    void RemoveTopLevelElement(const HUDElement* element);
    // Removes the entry at `index`; an index past the end does nothing.
    void RemoveTopLevelElementAt(uint32_t index);
    void RemoveAllTopLevelElements() { aTopLevelElements.RemoveAll(true); }
    bool Holds(const HUDElement* element) const;
    const Array<HUDElement*>& GetTopLevelElements() const { return aTopLevelElements; }

private:
    GFXRenderMap* pRenderMap = nullptr;  // counted
    Array<HUDElement*> aTopLevelElements;
};

}  // namespace EngineCore
}  // namespace Tarvex
