// The HUD template file after its header: the general, elements, actions and
// timers sections. Files come from downloaded packs, so every count is checked
// against the bytes its section has before anything loops over it, and a
// record that runs past its section is dropped whole.
#include "EngineCore/HighLevel/HUD/HUDTemplate.h"

#include <utility>

#include "EngineCore/HighLevel/HUD/HUDElement.h"

#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/MemoryArena.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

namespace Tarvex {
namespace EngineCore {

namespace {

using Element = HUDTemplateElement;

// Smallest records, for the count checks: an element without its optional
// fields and payload, an action without commands, a timer, a command.
constexpr uint64_t kMinElementRecord = 57;
constexpr uint64_t kMinActionRecord = 6;
constexpr uint64_t kMinTimerRecord = 12;
constexpr uint64_t kMinCommand = 4;
constexpr float kDefaultCornerRadius = 0.05f;
constexpr float kDefaultLineSpacing = 0.05f;

// Whether a table that refused a record did so for want of memory: an empty,
// taken or surplus name is refused by design, and the load goes on without it.
template <typename T>
bool RefusedForMemory(const StringHashTable<T*>& table, const String& name) {
    uint32_t index;
    return !name.IsEmpty() && table.GetCount() < HUDTemplate::kMaxEntries && !table.SearchIndex(name, index);
}

// One section being read: its end, and whether a read went past it.
struct SectionReader {
    const Resource& owner;
    const char* section;
    File& file;
    uint8_t version;
    uint32_t end = 0;
    bool bBodyCut = false;  // the section announces more bytes than the file has
    MemoryArena* arena = nullptr;  // where kept texts go (the heap when null)

    // Reads a value of the record; its texts are cut from the arena.
    template <typename T>
    SectionReader& operator>>(T& v) {
        file >> v;
        return *this;
    }
    SectionReader& operator>>(String& v) {
        file.ReadInArena(v, arena);
        return *this;
    }

    void WarnTruncated() const {
        Log::WarningF(Log::kLoadSave,
                      "HUD template '%s' is truncated or corrupt in its %s section: the rest of it is dropped",
                      owner.GetName().GetBuffer(), section);
    }
    // Begins the section; false, with a warning, when the file ends before its size word.
    bool Begin() {
        if (file.GetSectionBytesLeft() < 4) {
            WarnTruncated();
            return false;
        }
        file.ClearError();
        // No memory to open it: there is nothing to end, and the template stops here.
        if (!file.BeginReadSection()) return false;
        bBodyCut = file.HasError();
        end = file.GetPosition() + file.GetSectionBytesLeft();
        // Errors of earlier sections do not count here; reads below set the
        // flag again when they run past the data or are refused.
        file.ClearError();
        return true;
    }
    // Leaves the section, warning when it was not read whole; returns `whole`.
    bool End(bool whole) {
        if (!whole) WarnTruncated();
        file.EndReadSection();
        return whole;
    }
    bool Cut() const { return bBodyCut || file.HasError() || file.GetPosition() > end; }
    uint32_t Left() const { return Cut() ? 0 : end - file.GetPosition(); }
    bool From(uint8_t v) const { return version >= v; }

    // A reference: a name, then the factory's resource of the slot's type
    // under the current pack's name. A missing one is warned about with the
    // stored name and the slot stays empty.
    void Reference(Element& e, Element::Slot slot) {
        String name;
        file >> name;
        if (name.IsEmpty() || Cut()) return;
        const Resource::Type type = Element::GetSlotType(slot);
        ResourceFactory* factory = Resource::GetFactory();
        Resource* r = factory ? factory->GetPackResource(type, name) : nullptr;
        if (r) {
            e.SetResource(slot, r);
            r->Release();  // the description keeps its own reference
            return;
        }
        const char* what = type == Resource::kTypeTexture ? "texture"
                           : type == Resource::kTypeFont  ? "font"
                           : type == Resource::kTypeMovie ? "movie"
                           : type == Resource::kTypeRenderMap ? "rendermap"
                                                              : "pixelmap";
        Log::WarningF(Log::kLoadSave, "Could not load %s : '%s'", what, name.GetBuffer());
    }
    void Text(Element::TextBlock& t) {
        *this >> t.sText >> t.fHeight >> t.fLetterSpacing;
        t.fLineSpacing = kDefaultLineSpacing;
        if (From(8)) *this >> t.fLineSpacing;
        *this >> t.kCase >> t.kHorizontalAlignment >> t.kVerticalAlignment;
    }
    void ListSpacing(Element& e) {
        *this >> e.iListFlags >> e.oList.fHeight >> e.oList.fLetterSpacing;
        e.oList.fLineSpacing = kDefaultLineSpacing;
        if (From(8)) *this >> e.oList.fLineSpacing;
    }
    void List(Element& e);
    void Payload(Element& e);
    void Record(Element& e);
};

void SectionReader::List(Element& e) {
    ListSpacing(e);
    *this >> e.oList.kCase >> e.fListLeftMargin >> e.fListRightMargin;
    Reference(e, Element::kListFont);
    *this >> e.sListOnSelectionChanged >> e.fListItemsHeight;
    if (!From(6)) {
        e.oListItemsBackgroundColorOdd = GFXColor(0x444444CCu);
        e.oListItemsBackgroundColorEven = GFXColor(0x444444CCu);
        e.oListItemBackgroundColorSelected = GFXColor(0x444444FFu);
        e.oListItemForegroundColorSelected = GFXColor(0xFFFF00FFu);
        e.oListScrollBarBackgroundColor = GFXColor(0x000000FFu);
        e.oListScrollBarForegroundColor = GFXColor(0x666666FFu);
        e.oListScrollBarArrowColor = GFXColor(0x555555FFu);
        return;
    }
    Reference(e, Element::kListItemsBackgroundImage);
    Reference(e, Element::kListItemsBackgroundImageSelected);
    *this >> e.oListItemsBackgroundColorOdd >> e.oListItemsBackgroundColorEven >> e.oListItemBackgroundColorSelected >>
        e.oListItemForegroundColorSelected >> e.oListScrollBarBackgroundColor >> e.oListScrollBarForegroundColor >>
        e.oListScrollBarArrowColor;
    for (Element::Slot slot : Element::kScrollBarSlots) Reference(e, slot);
}

void SectionReader::Payload(Element& e) {
    switch (e.kType) {
        case HUDElement::kTypeButton:
            Text(e.oButton);
            if (From(1)) {
                Reference(e, Element::kButtonFont);
                if (From(3)) *this >> e.sButtonOnClick;
                *this >> e.sButtonOnClicked;
            }
            break;
        case HUDElement::kTypeList:
            List(e);
            break;
        case HUDElement::kTypeLabel:
            Text(e.oLabel);
            if (From(1)) Reference(e, Element::kLabelFont);
            break;
        case HUDElement::kTypeEdit:
            Text(e.oEdit);
            if (From(1)) {
                Reference(e, Element::kEditFont);
                *this >> e.sEditOnChanged;
            }
            break;
        case HUDElement::kTypeMovie:
            Reference(e, Element::kMovieClip);
            break;
        case HUDElement::kTypeProgress:
            *this >> e.iProgressValue >> e.kProgressType;
            break;
        case HUDElement::kTypeSlider:
            *this >> e.kSliderType >> e.iSliderMinimum >> e.iSliderMaximum >> e.iSliderValue >> e.sSliderOnChanged;
            Reference(e, Element::kSliderThumbImage);
            break;
        case HUDElement::kTypeRenderMap:
            Reference(e, Element::kRenderMap);
            break;
        case HUDElement::kTypePixelMap:
            Reference(e, Element::kPixelMap);
            break;
        case HUDElement::kTypeCheck:
            Text(e.oCheck);
            Reference(e, Element::kCheckFont);
            *this >> e.sCheckOnChecked >> e.sCheckOnUnchecked;
            Reference(e, Element::kCheckCheckedIcon);
            Reference(e, Element::kCheckUncheckedIcon);
            break;
        default:
            break;
    }
}

// The record after its name and kind.
void SectionReader::Record(Element& e) {
    *this >> e.sParent >> e.iFlags;
    if (From(5)) *this >> e.kOrigin;
    float reserved;
    *this >> e.vPosition >> e.vSize >> e.fRotation >> reserved >> e.iOpacity >> e.kFillMode;
    if (From(7)) *this >> e.kBlendMode;
    *this >> e.kShapeType >> e.iZOrder;
    e.fCornerRadius = kDefaultCornerRadius;
    if (From(4)) *this >> e.fCornerRadius;
    *this >> e.oBackgroundColor >> e.oForegroundColor >> e.oBorderColor;
    Reference(e, Element::kBackgroundImage);
    if (From(2))
        for (String& name : e.aEventActions) *this >> name;
    Payload(e);
}

void WriteReference(File& file, const Resource* r) { file << (r ? r->GetName() : String()); }

void WriteText(File& file, const Element::TextBlock& t) {
    file << t.sText << t.fHeight << t.fLetterSpacing << t.fLineSpacing << t.kCase << t.kHorizontalAlignment
         << t.kVerticalAlignment;
}

void WritePayload(File& file, const Element& e) {
    switch (e.kType) {
        case HUDElement::kTypeButton:
            WriteText(file, e.oButton);
            WriteReference(file, e.GetResource(Element::kButtonFont));
            file << e.sButtonOnClick << e.sButtonOnClicked;
            break;
        case HUDElement::kTypeList:
            file << e.iListFlags << e.oList.fHeight << e.oList.fLetterSpacing << e.oList.fLineSpacing << e.oList.kCase
                 << e.fListLeftMargin << e.fListRightMargin;
            WriteReference(file, e.GetResource(Element::kListFont));
            file << e.sListOnSelectionChanged << e.fListItemsHeight;
            WriteReference(file, e.GetResource(Element::kListItemsBackgroundImage));
            WriteReference(file, e.GetResource(Element::kListItemsBackgroundImageSelected));
            file << e.oListItemsBackgroundColorOdd << e.oListItemsBackgroundColorEven
                 << e.oListItemBackgroundColorSelected << e.oListItemForegroundColorSelected
                 << e.oListScrollBarBackgroundColor << e.oListScrollBarForegroundColor << e.oListScrollBarArrowColor;
            for (Element::Slot slot : Element::kScrollBarSlots) WriteReference(file, e.GetResource(slot));
            break;
        case HUDElement::kTypeLabel:
            WriteText(file, e.oLabel);
            WriteReference(file, e.GetResource(Element::kLabelFont));
            break;
        case HUDElement::kTypeEdit:
            WriteText(file, e.oEdit);
            WriteReference(file, e.GetResource(Element::kEditFont));
            file << e.sEditOnChanged;
            break;
        case HUDElement::kTypeMovie:
            WriteReference(file, e.GetResource(Element::kMovieClip));
            break;
        case HUDElement::kTypeProgress:
            file << e.iProgressValue << e.kProgressType;
            break;
        case HUDElement::kTypeSlider:
            file << e.kSliderType << e.iSliderMinimum << e.iSliderMaximum << e.iSliderValue << e.sSliderOnChanged;
            WriteReference(file, e.GetResource(Element::kSliderThumbImage));
            break;
        case HUDElement::kTypeRenderMap:
            WriteReference(file, e.GetResource(Element::kRenderMap));
            break;
        case HUDElement::kTypePixelMap:
            WriteReference(file, e.GetResource(Element::kPixelMap));
            break;
        case HUDElement::kTypeCheck:
            WriteText(file, e.oCheck);
            WriteReference(file, e.GetResource(Element::kCheckFont));
            file << e.sCheckOnChecked << e.sCheckOnUnchecked;
            WriteReference(file, e.GetResource(Element::kCheckCheckedIcon));
            WriteReference(file, e.GetResource(Element::kCheckUncheckedIcon));
            break;
        default:
            break;
    }
}

}  // namespace

HUDTemplate::ElementDesc* HUDTemplate::CreateElementWithFreeName(String& name, uint8_t type) {
    uint32_t index;
    for (uint32_t tries = 0;; ++tries) {
        // The first try goes straight to creation; later ones look first, so a
        // long run of taken names costs searches, not allocations.
        if (!name.IsEmpty() && (tries == 0 || !hElements.SearchIndex(name, index))) {
            if (ElementDesc* made = CreateElementTakingName(std::move(name), type)) return made;
            // Out of memory (or a full table): retrying would never end.
            if (!hElements.SearchIndex(name, index)) return nullptr;
        }
        if (tries == kMaxNameRetries) return nullptr;
        name += '0';
    }
}

bool HUDTemplate::LoadBody(File& file, uint8_t version) {
    if (version > kVersion) version = kVersion;
    // Each section is read whatever the one before gave.
    const bool general = LoadGeneralAttributes(file, version);
    const bool elements = LoadElements(file, version);
    const bool actions = LoadActions(file, version);
    const bool timers = LoadTimers(file, version);
    return general && elements && actions && timers;
}

bool HUDTemplate::LoadGeneralAttributes(File& file, uint8_t version) {
    SectionReader in{*this, "general", file, version};
    if (!in.Begin()) return false;
    String name;
    file >> name;
    const bool whole = !in.Cut();
    if (whole) sInitialAction = name;
    return in.End(whole);
}

bool HUDTemplate::LoadElements(File& file, uint8_t version) {
    SectionReader in{*this, "elements", file, version};
    if (!in.Begin()) return false;
    in.arena = MemoryArena::ForNextLoad(pTextArena);
    uint32_t count = 0;
    file >> count;
    bool whole = !in.Cut() && uint64_t(count) * kMinElementRecord <= in.Left();
    ElementDesc scratch;
    for (uint32_t i = 0; whole && i < count; ++i) {
        String name;
        uint8_t kind = 0;
        in >> name >> kind;
        if (in.Cut()) {
            whole = false;
            break;
        }
        // A taken or empty name gets zeros until it is free; when none is free,
        // or memory runs out, the record is read into a scratch description
        // and dropped, so the next record is still found.
        // The name's text goes to the table with the element made.
        ElementDesc* made = CreateElementWithFreeName(name, kind);
        scratch.kType = kind;
        in.Record(made ? *made : scratch);
        if (!made) scratch.ClearResources();
        if (in.Cut()) {
            // Found by its description: records come in key order, so from the back.
            for (uint32_t index = hElements.GetCount(); made && index-- > 0;)
                if (hElements.GetValueAt(index) == made) {
                    RemoveElementAt(index);
                    break;
                }
            whole = false;
        } else if (!made) {
            Log::WarningF(Log::kLoadSave, "HUD template '%s': element record '%s' dropped (no free name or no memory)",
                          GetName().GetBuffer(), name.GetBuffer());
        }
    }
    return in.End(whole);
}

bool HUDTemplate::LoadActions(File& file, uint8_t version) {
    SectionReader in{*this, "actions", file, version};
    if (!in.Begin()) return false;
    uint16_t count = 0;
    file >> count;
    const uint64_t minRecord = kMinActionRecord + (in.From(9) ? 4 : 0);
    bool whole = !in.Cut() && count * minRecord <= in.Left();
    for (uint32_t i = 0; whole && i < count; ++i) {
        String name;
        uint16_t commands = 0;
        file >> name >> commands;
        if (in.Cut() || commands * kMinCommand > in.Left()) {
            whole = false;
            break;
        }
        // An empty or taken name drops the record, whose strings are still read.
        ActionDesc* made = CreateAction(name);
        if (!made && RefusedForMemory(hActions, name)) whole = false;
        for (uint32_t c = 0; c < commands && whole; ++c) {
            String command;
            file >> command;
            if (made && !command.IsEmpty() && made->aCommands.Add(command) == made->aCommands.kInvalidIndex)
                whole = false;  // memory ran out: the action would lose a command
        }
        String extra;
        if (in.From(9)) file >> extra;
        if (in.Cut() || !whole) {
            if (made) RemoveAction(name);
            whole = false;
        } else if (made) {
            made->sExtraText = std::move(extra);
        }
    }
    return in.End(whole);
}

bool HUDTemplate::LoadTimers(File& file, uint8_t version) {
    SectionReader in{*this, "timers", file, version};
    if (!in.Begin()) return false;
    uint16_t count = 0;
    file >> count;
    bool whole = !in.Cut() && count * kMinTimerRecord <= in.Left();
    for (uint32_t i = 0; whole && i < count; ++i) {
        String name, action;
        uint32_t period = 0;
        file >> name >> period >> action;
        if (in.Cut()) {
            whole = false;
            break;
        }
        if (TimerDesc* made = CreateTimer(name)) {
            made->iPeriod = period;
            made->sAction = std::move(action);  // a copy could fail for want of memory
        } else if (RefusedForMemory(hTimers, name)) {
            whole = false;
        }
    }
    return in.End(whole);
}

bool HUDTemplate::SaveBody(File& file) {
    const bool general = SaveGeneralAttributes(file);
    const bool elements = SaveElements(file);
    const bool actions = SaveActions(file);
    const bool timers = SaveTimers(file);
    return general && elements && actions && timers && !file.HasError();
}

bool HUDTemplate::SaveGeneralAttributes(File& file) {
    if (!file.BeginWriteSection()) return false;
    file << sInitialAction;
    return file.EndWriteSection();
}

bool HUDTemplate::SaveElements(File& file) {
    if (!file.BeginWriteSection()) return false;
    file << hElements.GetCount();
    uint32_t index;
    for (uint32_t i = 0; i < hElements.GetCount(); ++i) {
        ElementDesc& e = *hElements.GetValueAt(i);
        // A parent that is not in the template is dropped, here and in the file.
        if (!e.sParent.IsEmpty() && !hElements.SearchIndex(e.sParent, index)) e.sParent.Empty();
        file << hElements.GetKeyAt(i) << e.kType << e.sParent << e.iFlags << e.kOrigin << e.vPosition << e.vSize
             << e.fRotation << 0.0f << e.iOpacity << e.kFillMode << e.kBlendMode << e.kShapeType << e.iZOrder
             << e.fCornerRadius << e.oBackgroundColor << e.oForegroundColor << e.oBorderColor;
        WriteReference(file, e.GetResource(ElementDesc::kBackgroundImage));
        for (const String& name : e.aEventActions) file << name;
        WritePayload(file, e);
    }
    return file.EndWriteSection();
}

bool HUDTemplate::SaveActions(File& file) {
    if (!file.BeginWriteSection()) return false;
    file << uint16_t(hActions.GetCount());
    for (uint32_t i = 0; i < hActions.GetCount(); ++i) {
        const ActionDesc& a = *hActions.GetValueAt(i);
        file << hActions.GetKeyAt(i) << uint16_t(a.aCommands.GetCount());
        for (uint32_t c = 0; c < a.aCommands.GetCount(); ++c) file << a.aCommands[c];
        file << a.sExtraText;
    }
    return file.EndWriteSection();
}

bool HUDTemplate::SaveTimers(File& file) {
    if (!file.BeginWriteSection()) return false;
    file << uint16_t(hTimers.GetCount());
    for (uint32_t i = 0; i < hTimers.GetCount(); ++i) {
        const TimerDesc& t = *hTimers.GetValueAt(i);
        file << hTimers.GetKeyAt(i) << t.iPeriod << t.sAction;
    }
    return file.EndWriteSection();
}

}  // namespace EngineCore
}  // namespace Tarvex
