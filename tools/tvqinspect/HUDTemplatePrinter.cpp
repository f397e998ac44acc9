/*
 * Streams one HUD template to stdout as a single JSON object, so the order of the print calls is
 * the order of the fields. PrintHUDTemplate walks the elements, then the actions, then the timers.
 * Element writes the fields that component kinds share and hands over to Payload, which adds those
 * of the element's own kind to the same open object. The key helpers put a comma before their key,
 * which works because the objects they extend open with a field written by hand.
 */
#include "HUDTemplatePrinter.h"

#include "EngineCore/HighLevel/HUD/HUDElement.h"
#include "EngineCore/HighLevel/HUD/HUDTemplate.h"
#include "Json.h"

using namespace Tarvex::EngineCore;

namespace TvqInspect {
namespace {

using Desc = HUDTemplate::ElementDesc;

// `, "key": ` before a field of an element object.
void Key(const char* key) { std::printf(", \"%s\": ", key); }
// Adds a string field. Quote escapes quotes, backslashes and control bytes, so action text can
// hold any of them without breaking the JSON.
void Text(const char* key, const String& value) {
    Key(key);
    Quote(value);
}
// Adds a float field: 0.5 under "height" gives `, "height": 0.5`. NaN and infinities come out as
// strings such as "nan", because JSON has no number for them.
void Float(const char* key, float value) {
    Key(key);
    Number(value);
}
// Adds the name of the resource in one of the element's slots. An empty slot gives "" rather than
// dropping the key, so elements of one kind keep the same set of keys.
void Slot(const char* key, const Desc& d, Desc::Slot slot) {
    const Resource* r = d.GetResource(slot);
    Text(key, r ? r->GetName() : String());
}
// Adds the nested "text" object. The case and alignments go out as their raw numeric values; with
// `alignments` false the two alignment keys are left out.
void TextBlock(const Desc::TextBlock& t, bool alignments) {
    Key("text");
    // The first member is written by hand: Text() would put a comma right after the opening brace.
    std::printf("{\"text\": ");
    Quote(t.sText);
    Float("height", t.fHeight);
    Float("letterSpacing", t.fLetterSpacing);
    Float("lineSpacing", t.fLineSpacing);
    std::printf(", \"case\": %u", t.kCase);
    if (alignments) std::printf(", \"hAlign\": %u, \"vAlign\": %u", t.kHorizontalAlignment, t.kVerticalAlignment);
    std::printf("}");
}

// Adds the fields that belong to d.kType, flat beside the common ones and not in an object of
// their own. Some keys are shared between kinds, such as "onChanged" for edits and sliders, so a
// reader needs "kind" to interpret them. A new component kind needs a case here, or its own fields
// stay out of the output.
void Payload(const Desc& d) {
    switch (d.kType) {
        case HUDElement::kTypeButton:
            TextBlock(d.oButton, true);
            Slot("font", d, Desc::kButtonFont);
            Text("onClick", d.sButtonOnClick);
            Text("onClicked", d.sButtonOnClicked);
            break;
        case HUDElement::kTypeLabel:
            TextBlock(d.oLabel, true);
            Slot("font", d, Desc::kLabelFont);
            break;
        case HUDElement::kTypeEdit:
            TextBlock(d.oEdit, true);
            Slot("font", d, Desc::kEditFont);
            Text("onChanged", d.sEditOnChanged);
            break;
        case HUDElement::kTypeCheck:
            TextBlock(d.oCheck, true);
            Slot("font", d, Desc::kCheckFont);
            Text("onChecked", d.sCheckOnChecked);
            Text("onUnchecked", d.sCheckOnUnchecked);
            Slot("checkedIcon", d, Desc::kCheckCheckedIcon);
            Slot("uncheckedIcon", d, Desc::kCheckUncheckedIcon);
            break;
        case HUDElement::kTypeList:
            std::printf(", \"listFlags\": %u", d.iListFlags);
            TextBlock(d.oList, false);
            Float("leftMargin", d.fListLeftMargin);
            Float("rightMargin", d.fListRightMargin);
            Slot("font", d, Desc::kListFont);
            Text("onSelectionChanged", d.sListOnSelectionChanged);
            Float("itemsHeight", d.fListItemsHeight);
            Slot("itemsImage", d, Desc::kListItemsBackgroundImage);
            Slot("selectedImage", d, Desc::kListItemsBackgroundImageSelected);
            // The colors are packed values printed as decimal numbers, told apart by position: odd
            // row, even row, selected background, selected foreground, then the scroll bar's
            // background, foreground and arrow.
            std::printf(", \"listColors\": [%u, %u, %u, %u, %u, %u, %u], \"scrollBarImages\": [",
                        d.oListItemsBackgroundColorOdd.GetValue(), d.oListItemsBackgroundColorEven.GetValue(),
                        d.oListItemBackgroundColorSelected.GetValue(), d.oListItemForegroundColorSelected.GetValue(),
                        d.oListScrollBarBackgroundColor.GetValue(), d.oListScrollBarForegroundColor.GetValue(),
                        d.oListScrollBarArrowColor.GetValue());
            // The position in the array is the index into kScrollBarSlots, so an empty slot prints
            // "" to keep the later names in place.
            for (uint32_t i = 0; i < 8; ++i) {
                const Resource* r = d.GetResource(Desc::kScrollBarSlots[i]);
                if (i) std::printf(", ");
                Quote(r ? r->GetName() : String());
            }
            std::printf("]");
            break;
        case HUDElement::kTypeMovie:
            Slot("movie", d, Desc::kMovieClip);
            break;
        case HUDElement::kTypeProgress:
            std::printf(", \"value\": %u, \"progressType\": %u", d.iProgressValue, d.kProgressType);
            break;
        case HUDElement::kTypeSlider:
            std::printf(", \"sliderType\": %u, \"minimum\": %d, \"maximum\": %d, \"value\": %d", d.kSliderType,
                        d.iSliderMinimum, d.iSliderMaximum, d.iSliderValue);
            Text("onChanged", d.sSliderOnChanged);
            Slot("thumb", d, Desc::kSliderThumbImage);
            break;
        case HUDElement::kTypeRenderMap:
            Slot("renderMap", d, Desc::kRenderMap);
            break;
        case HUDElement::kTypePixelMap:
            Slot("pixelMap", d, Desc::kPixelMap);
            break;
        // Other kinds add nothing; the element then ends after its "events" array.
        default:
            break;
    }
}

// Prints one element as a complete object on one line. The name is the key under which the
// template stores the description, passed in by the caller, while the parent is given by name.
void Element(const String& name, const Desc& d) {
    std::printf("{\"name\": ");
    Quote(name);
    std::printf(", \"kind\": %u", d.kType);
    Text("parent", d.sParent);
    std::printf(", \"flags\": %u, \"origin\": %u, \"position\": ", d.iFlags, d.kOrigin);
    // Copied into arrays because Floats takes a pointer and a count.
    const float position[2] = {d.vPosition.x, d.vPosition.y}, size[2] = {d.vSize.x, d.vSize.y};
    Floats(position, 2);
    std::printf(", \"size\": ");
    Floats(size, 2);
    Float("rotation", d.fRotation);
    std::printf(", \"opacity\": %u, \"fillMode\": %u, \"blendMode\": %u, \"shapeType\": %u, \"zOrder\": %u",
                d.iOpacity, d.kFillMode, d.kBlendMode, d.kShapeType, d.iZOrder);
    Float("cornerRadius", d.fCornerRadius);
    std::printf(", \"colors\": [%u, %u, %u]", d.oBackgroundColor.GetValue(), d.oForegroundColor.GetValue(),
                d.oBorderColor.GetValue());
    Slot("backgroundImage", d, Desc::kBackgroundImage);
    std::printf(", \"events\": [");
    // The array index is the event number, so an event without an action still prints its empty
    // string.
    for (uint32_t i = 0; i < Desc::kEventCount; ++i) {
        if (i) std::printf(", ");
        Quote(d.aEventActions[i]);
    }
    std::printf("]");
    // Has to come before the closing brace, since Payload appends to the object that is still
    // open.
    Payload(d);
    std::printf("}");
}

}  // namespace

// The cast is unchecked: the caller must have made sure that the resource is a HUD template.
void PrintHUDTemplate(const Resource& resource) {
    const HUDTemplate& t = static_cast<const HUDTemplate&>(resource);
    std::printf("{\n  \"name\": ");
    Quote(t.GetName());
    std::printf(",\n  \"initialAction\": ");
    Quote(t.GetInitialAction());
    std::printf(",\n  \"elements\": [");
    for (uint32_t i = 0; i < t.GetElements().GetCount(); ++i) {
        // The separator goes before each entry but the first, so there is no trailing comma and an
        // empty map prints as `[]`.
        std::printf(i ? ",\n    " : "\n    ");
        Element(t.GetElements().GetKeyAt(i), *t.GetElements().GetValueAt(i));
    }
    std::printf("],\n  \"actions\": [");
    for (uint32_t i = 0; i < t.GetActions().GetCount(); ++i) {
        const HUDTemplate::ActionDesc& a = *t.GetActions().GetValueAt(i);
        std::printf(i ? ",\n    {\"name\": " : "\n    {\"name\": ");
        Quote(t.GetActions().GetKeyAt(i));
        std::printf(", \"commands\": [");
        for (uint32_t c = 0; c < a.aCommands.GetCount(); ++c) {
            if (c) std::printf(", ");
            Quote(a.aCommands[c]);
        }
        // Printed even when empty, so each action has the same three keys.
        std::printf("], \"extra\": ");
        Quote(a.sExtraText);
        std::printf("}");
    }
    std::printf("],\n  \"timers\": [");
    for (uint32_t i = 0; i < t.GetTimers().GetCount(); ++i) {
        const HUDTemplate::TimerDesc& timer = *t.GetTimers().GetValueAt(i);
        std::printf(i ? ",\n    {\"name\": " : "\n    {\"name\": ");
        Quote(t.GetTimers().GetKeyAt(i));
        std::printf(", \"period\": %u, \"action\": ", timer.iPeriod);
        Quote(timer.sAction);
        std::printf("}");
    }
    std::printf("]\n}\n");
}

}  // namespace TvqInspect
