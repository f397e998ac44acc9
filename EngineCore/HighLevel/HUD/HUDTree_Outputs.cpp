// HUDTree's off-screen outputs: top-level components moved into render maps
// and back. Each component sits in one output list at most, once.
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

namespace Tarvex {
namespace EngineCore {

HUDOutput* HUDTree::CreateOffscreenOutput(const String& renderMapName) {
    // One output per render map name: components sent to the same map share it.
    if (HUDOutput** found = hOffscreenOutputs.GetValue(renderMapName)) return *found;
    ResourceFactory* factory = Resource::GetFactory();
    Resource* resource = factory ? factory->GetResource(Resource::kTypeRenderMap, renderMapName) : nullptr;
    if (!resource) return nullptr;
    GFXRenderMap* map = dynamic_cast<GFXRenderMap*>(resource);
    HUDOutput* output = map ? TVX_NEW(HUDOutput, kMemTagDefault) : nullptr;
    if (output) {
        output->SetRenderMap(map);
        // An output the table could not take would have no owner, so it is deleted and the caller
        // gets null.
        if (!hOffscreenOutputs.Add(renderMapName, output)) {
            TVX_DELETE(output);
            output = nullptr;
        }
    }
    // Gives back the reference from GetResource, also when the resource turned out not to be a
    // render map.
    resource->Release();
    return output;
}

int32_t HUDTree::FindOutputHolding(const HUDElement* element) const {
    for (uint32_t i = 0; i < hOffscreenOutputs.GetCount(); ++i)
        if (hOffscreenOutputs.GetValueAt(i)->Holds(element)) return int32_t(i);
    // An element sits in one output at most, so the first hit is the answer, and -1 means it is in
    // none.
    return -1;
}

void HUDTree::LeaveOutput(const HUDElement* element) {
    const int32_t index = FindOutputHolding(element);
    if (index < 0) return;
    HUDOutput* output = hOffscreenOutputs.GetValueAt(uint32_t(index));
    output->RemoveTopLevelElement(element);
    // An output does not outlive its last component. The index is still good, since only the
    // output's own list has changed so far.
    if (output->GetTopLevelElements().IsEmpty()) DestroyOffscreenOutputAt(uint32_t(index));
}

bool HUDTree::SetElementOffscreenOutput(HUDElement* element, const String& renderMapName) {
    if (!IsRegistered(element) || element->GetParent()) return false;
    const int32_t holding = FindOutputHolding(element);
    if (renderMapName.IsEmpty()) {
        if (holding < 0) return false;
        // Added to the screen's list before it leaves the output: if the Add fails, the element is
        // still in its output rather than in no list at all.
        if (aTopLevelElements.Add(element) == Array<HUDElement*>::kInvalidIndex) return false;
        // Back at the end whatever its z-order, until the next sort.
        bTopLevelInOrder = false;
        LeaveOutput(element);
        return true;
    }
    if (holding >= 0 && hOffscreenOutputs.GetKeyAt(uint32_t(holding)) == renderMapName) return true;
    // Kept by address: making the new output may move the table's entries.
    HUDOutput* previous = holding >= 0 ? hOffscreenOutputs.GetValueAt(uint32_t(holding)) : nullptr;
    HUDOutput* output = CreateOffscreenOutput(renderMapName);
    // Nothing has been removed yet, so on failure the element stays where it was.
    if (!output || !output->AddTopLevelElement(element)) return false;
    if (!previous) {
        RemoveTopLevelElement(element);
        return true;
    }
    // LeaveOutput would not do here: the element is now in two outputs, and FindOutputHolding
    // could return the new one. The old output is looked up by address to get its present index
    // for the destruction.
    for (uint32_t i = 0; i < hOffscreenOutputs.GetCount(); ++i)
        if (hOffscreenOutputs.GetValueAt(i) == previous) {
            previous->RemoveTopLevelElement(element);
            if (previous->GetTopLevelElements().IsEmpty()) DestroyOffscreenOutputAt(i);
            break;
        }
    return true;
}

void HUDTree::DestroyOffscreenOutputAt(uint32_t index) {
    if (index >= hOffscreenOutputs.GetCount()) return;
    HUDOutput* output = hOffscreenOutputs.GetValueAt(index);
    // Components still inside go back to the screen's list, taken from the front so that they keep
    // their order among themselves. When the last one has already left, as in LeaveOutput, the
    // loop does nothing.
    while (!output->GetTopLevelElements().IsEmpty()) {
        aTopLevelElements.Add(output->GetTopLevelElements()[0]);
        output->RemoveTopLevelElementAt(0);
        bTopLevelInOrder = false;
    }
    TVX_DELETE(output);
    hOffscreenOutputs.RemoveAt(index);
}

void HUDTree::DestroyOffscreenOutput(const String& renderMapName) {
    uint32_t index;
    if (hOffscreenOutputs.SearchIndex(renderMapName, index)) DestroyOffscreenOutputAt(index);
}

void HUDTree::DestroyAllOffscreenOutputs() {
    while (hOffscreenOutputs.GetCount()) DestroyOffscreenOutputAt(0);
}

}  // namespace EngineCore
}  // namespace Tarvex
