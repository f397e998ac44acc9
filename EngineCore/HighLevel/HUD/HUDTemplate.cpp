#include "EngineCore/HighLevel/HUD/HUDTemplate.h"

#include <cassert>
#include <utility>

#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/MemoryArena.h"
#include "EngineCore/LowLevel/Resource/ResourceRef.h"

namespace Tarvex {
namespace EngineCore {

HUDTemplate::HUDTemplate() : Resource(kTypeHUDTemplate) { AddFlags(kFlagSaveable); }

HUDTemplate::~HUDTemplate() {
    RemoveAllElements();
    RemoveAllActions();
    RemoveAllTimers();
    if (pTextArena) pTextArena->Orphan();
}

bool HUDTemplate::Create(HUDTemplate** hudTemplate) {
    HUDTemplate* made = new HUDTemplate();
    if (hudTemplate) *hudTemplate = made;
    if (!made) {
        Log::Error(Log::kNone, "Not enougth memory to allocate hud template");
        return false;
    }
    if (!hudTemplate) made->Release();
    return true;
}

template <typename T>
T* HUDTemplate::Insert(StringHashTable<T*>& table, String&& name, uint32_t limit) {
    if (name.IsEmpty() || table.GetCount() >= limit) return nullptr;
    T* made = TVX_NEW(T, kMemTagDefault);
    if (!made) return nullptr;
    if (!table.AddMovingKey(std::move(name), made)) {  // the name is taken, or memory ran out
        TVX_DELETE(made);
        return nullptr;
    }
    AddFlags(kFlagModified);
    return made;
}

// A copy of the name that memory could not hold is empty, and refused.
HUDTemplate::ElementDesc* HUDTemplate::CreateElement(const String& name, uint8_t type) {
    return CreateElementTakingName(String(name), type);
}

HUDTemplate::ElementDesc* HUDTemplate::CreateElementTakingName(String&& name, uint8_t type) {
    ElementDesc* made = Insert(hElements, std::move(name), 0xFFFFFFFEu);
    if (made) made->kType = type;
    return made;
}

HUDTemplate::ActionDesc* HUDTemplate::CreateAction(const String& name) {
    return Insert(hActions, String(name), kMaxEntries);
}

HUDTemplate::TimerDesc* HUDTemplate::CreateTimer(const String& name) {
    return Insert(hTimers, String(name), kMaxEntries);
}

void HUDTemplate::RemoveElement(const String& name) {
    uint32_t index;
    if (!hElements.SearchIndex(name, index)) return;
    // Breadth first from the named description: each name enters the list once,
    // so a self-parent or a cycle ends the walk instead of recursing for ever.
    // The copy of `name` is taken first: the caller's may be a key removed below.
    Array<String> doomed;
    if (doomed.Add(String(name)) == doomed.kInvalidIndex) return;
    for (uint32_t d = 0; d < doomed.GetCount(); ++d) {
        for (uint32_t i = 0; i < hElements.GetCount(); ++i) {
            if (!(hElements.GetValueAt(i)->sParent == doomed[d])) continue;
            const String& child = hElements.GetKeyAt(i);
            bool seen = false;
            for (uint32_t k = 0; k < doomed.GetCount() && !seen; ++k) seen = doomed[k] == child;
            if (!seen && doomed.Add(child) == doomed.kInvalidIndex) return;
        }
    }
    // Descendants before their ancestors.
    for (uint32_t d = doomed.GetCount(); d-- > 0;)
        if (hElements.SearchIndex(doomed[d], index)) RemoveElementAt(index);
}

template <typename T>
void HUDTemplate::EraseAt(StringHashTable<T*>& table, uint32_t index) {
    assert(index < table.GetCount());
    if (index >= table.GetCount()) return;
    TVX_DELETE(table.GetValueAt(index));
    table.RemoveAt(index);
    AddFlags(kFlagModified);
}

void HUDTemplate::RemoveElementAt(uint32_t index) { EraseAt(hElements, index); }

// Every description goes, so there is no subtree to walk; from the back, so
// that emptying a large table moves no entries.
void HUDTemplate::RemoveAllElements() {
    while (hElements.GetCount()) RemoveElementAt(hElements.GetCount() - 1);
}

void HUDTemplate::RemoveAction(const String& name) {
    uint32_t index;
    if (hActions.SearchIndex(name, index)) RemoveActionAt(index);
}

void HUDTemplate::RemoveActionAt(uint32_t index) { EraseAt(hActions, index); }

void HUDTemplate::RemoveAllActions() {
    while (hActions.GetCount()) RemoveActionAt(hActions.GetCount() - 1);
}

void HUDTemplate::RemoveTimer(const String& name) {
    uint32_t index;
    if (hTimers.SearchIndex(name, index)) RemoveTimerAt(index);
}

void HUDTemplate::RemoveTimerAt(uint32_t index) { EraseAt(hTimers, index); }

void HUDTemplate::RemoveAllTimers() {
    while (hTimers.GetCount()) RemoveTimerAt(hTimers.GetCount() - 1);
}

bool HUDTemplate::SearchReferencedResources(Type type, Array<ResourceRef, kMemTagDefault>& list, bool onlyModified,
                                            bool option) const {
    if (hElements.GetCount() == 0) return false;
    bool found = false;
    for (uint32_t i = 0; i < hElements.GetCount(); ++i) {
        const ElementDesc& e = *hElements.GetValueAt(i);
        for (uint32_t s = 0; s < ElementDesc::kSlotCount; ++s) {
            const ElementDesc::Slot slot = ElementDesc::Slot(s);
            const Resource* r = e.GetResource(slot);
            if (!r) continue;
            if ((type == kTypeAll || r->GetType() == type) && (!onlyModified || r->HasBeenModified()))
                found |= ResourceRef::AddIfNotPresent(list, ResourceRef(r->GetType(), r->GetName()));
            // Fonts and check icons pass the caller's option on; the movie and
            // the maps are searched without it. Other images refer to nothing.
            const bool passesOption = slot == ElementDesc::kCheckCheckedIcon ||
                                      slot == ElementDesc::kCheckUncheckedIcon ||
                                      ElementDesc::GetSlotType(slot) == kTypeFont;
            const bool searched = passesOption || slot == ElementDesc::kMovieClip ||
                                  slot == ElementDesc::kRenderMap || slot == ElementDesc::kPixelMap;
            if (searched) found |= r->SearchReferencedResources(type, list, onlyModified, passesOption && option);
        }
    }
    return found;
}

bool HUDTemplate::Load() {
    File file;
    uint8_t version = 0;
    if (!OpenForLoadAndCheckHeader(file, version, kVersion)) return false;
    const bool whole = LoadBody(file, version);
    RemoveFlags(kFlagModified);
    return whole;
}

bool HUDTemplate::Reload() {
    RemoveAllElements();
    RemoveAllActions();
    RemoveAllTimers();
    return Load();
}

bool HUDTemplate::Save() {
    // A count beyond 16 bits would lose commands in the file: refuse before
    // the old file is touched.
    for (uint32_t i = 0; i < hActions.GetCount(); ++i) {
        if (hActions.GetValueAt(i)->aCommands.GetCount() > kMaxEntries) {
            Log::WarningF(Log::kLoadSave, "Cannot save HUD template '%s': action '%s' holds %u commands (at most %u)",
                          GetName().GetBuffer(), hActions.GetKeyAt(i).GetBuffer(),
                          hActions.GetValueAt(i)->aCommands.GetCount(), kMaxEntries);
            return false;
        }
    }
    File file;
    if (!OpenForSaveAndSaveHeader(file, kVersion)) return false;
    // A failed section leaves the stream in error, so FinishSave keeps the old file.
    const bool written = SaveBody(file);
    if (!FinishSave(file) || !written) return false;
    RemoveFlags(kFlagModified);
    return true;
}

}  // namespace EngineCore
}  // namespace Tarvex
