// Runs arbitrary bytes as HUD action byte code over a few frames, on a tree
// with a label, a list, an edit box, a check box, a button, a progress bar,
// two actions and a timer. Reference payloads (tag 10) holding a small index
// 0..8 are turned into references to those objects, so seeds reach them.
// Input: the number of frames (low 3 bits, plus 1), the split between the two
// actions' byte code, then the byte code.
#include <cstdint>
#include <cstring>

#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "FuzzTarget.h"

namespace {

using Tarvex::EngineCore::HUDAction;
using Tarvex::EngineCore::HUDElement;
using Tarvex::EngineCore::HUDReference;
using Tarvex::EngineCore::HUDTree;

void HUDActionFuzzLoad(HUDAction* action, const uint8_t* code, size_t size, const HUDReference* objects,
                       uint32_t count) {
    Tarvex::EngineCore::Buffer& buffer = action->oByteCode.GetBuffer();
    buffer.AddData(uint32_t(size), code);
    uint8_t* bytes = buffer.GetData();
    for (size_t i = 0; i + 9 <= size; ++i) {
        if (bytes[i] != HUDAction::kTagReference) continue;
        uint64_t value;
        std::memcpy(&value, bytes + i + 1, 8);
        if (value >= count) continue;
        const uint64_t packed = objects[value].Pack();
        std::memcpy(bytes + i + 1, &packed, 8);
    }
}

}  // namespace

TVX_FUZZ_TARGET(hud_action) {
    if (size < 2 || size > (1u << 20)) return 0;
    const uint32_t frames = (data[0] & 7u) + 1;
    const size_t rest = size - 2;
    const size_t split = rest ? data[1] % (rest + 1) : 0;

    HUDTree* tree = new HUDTree();
    HUDElement* list = tree->CreateElement(HUDElement::kTypeList, "list");
    list->ListAddItem(Tarvex::EngineCore::String("row"), nullptr);
    list->ListSetItemTextAt(0, 2, Tarvex::EngineCore::String("cell"));
    list->ListSelectItemAt(0, true);
    HUDAction* first = tree->CreateAction("first");
    HUDAction* second = tree->CreateAction("second");
    Tarvex::EngineCore::HUDTimer* timer = tree->CreateTimer("timer");
    timer->fTickTime = 0.1f;
    timer->oOnTickAction = HUDReference::To(second);
    timer->Start();
    const HUDReference objects[] = {
        HUDReference::To(tree->CreateElement(HUDElement::kTypeLabel, "label")),
        HUDReference::To(list),
        HUDReference::To(tree->CreateElement(HUDElement::kTypeEdit, "edit")),
        HUDReference::To(tree->CreateElement(HUDElement::kTypeCheck, "check")),
        HUDReference::To(tree->CreateElement(HUDElement::kTypeButton, nullptr)),
        HUDReference::To(first),
        HUDReference::To(second),
        HUDReference::To(timer),
        HUDReference::To(tree->CreateElement(HUDElement::kTypeProgress, "progress")),
    };
    HUDActionFuzzLoad(first, data + 2, split, objects, 9);
    HUDActionFuzzLoad(second, data + 2 + split, rest - split, objects, 9);
    tree->CallAction(first);
    for (uint32_t i = 0; i < frames; ++i) tree->RunOneFrame(0.1f);
    tree->Release();
    return 0;
}
