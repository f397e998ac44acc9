// HUDTemplate: a reusable description of a piece of HUD (resource type 19,
// "HUD/", "hud"): named component descriptions, actions given as command
// strings, timers, and the name of an action to call once instanced. Nothing
// in it is drawn or run; HUDTree::InstanciateTemplate turns it into live
// components, actions and timers (HUDTemplateInstancer).
//
// Promises:
// - Names are non-empty and unique within each table; the tables iterate by
//   length, then bytes, so saving, instancing and searching visit names in
//   one order.
// - At most kMaxEntries actions, timers and commands per action: the file
//   counts them in 16 bits, so creation refuses more, and Save refuses an
//   action holding more (false, file untouched).
// - The template owns its descriptions; each resource member of a
//   description holds one reference.
// - Loading is bounded by the bytes the file has: a count that cannot fit,
//   or a record cut short, is warned about and makes the load false, and the
//   cut record is not kept. Removal of a subtree ends on parent cycles.
// Main thread only.
#pragma once

#include <cstdint>

#include "EngineCore/HighLevel/HUD/HUDTemplateElement.h"
#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/StringHashTable.h"
#include "EngineCore/LowLevel/Resource/Resource.h"

namespace Tarvex {
namespace EngineCore {

class File;
class MemoryArena;

class HUDTemplate : public Resource {
public:
    using ElementDesc = HUDTemplateElement;
    struct ActionDesc {
        Array<String> aCommands;  // command strings, in order
        String sExtraText;        // kept with the action, unused when instancing
    };
    struct TimerDesc {
        uint32_t iPeriod = 0;  // milliseconds
        String sAction;        // template action called on each tick
    };

    static constexpr uint8_t kVersion = 9;
    static constexpr uint32_t kMaxEntries = 0xFFFF;
    // Retries of the "0" suffix for a taken element name read from a file.
    static constexpr uint32_t kMaxNameRetries = 255;

    // The resource factory's maker (error logged on failure).
    static bool Create(HUDTemplate** hudTemplate);

    // ---- Tables (null for an empty or taken name, a full table, or no memory) ----
    ElementDesc* CreateElement(const String& name, uint8_t type);
    ActionDesc* CreateAction(const String& name);
    TimerDesc* CreateTimer(const String& name);
    // Removes the named description after every description below it; a parent
    // cycle counts its first repeated member as a root.
    void RemoveElement(const String& name);
    // The description alone, its children left in place.
    void RemoveElementAt(uint32_t index);
    void RemoveAllElements();
    void RemoveAction(const String& name);
    void RemoveActionAt(uint32_t index);
    void RemoveAllActions();
    void RemoveTimer(const String& name);
    void RemoveTimerAt(uint32_t index);
    void RemoveAllTimers();
    void SetInitialAction(const String& name) { sInitialAction = name; }
    const String& GetInitialAction() const { return sInitialAction; }
    const StringHashTable<ElementDesc*>& GetElements() const { return hElements; }
    const StringHashTable<ActionDesc*>& GetActions() const { return hActions; }
    const StringHashTable<TimerDesc*>& GetTimers() const { return hTimers; }
    ElementDesc* FindElement(const char* name) const { return Find(hElements, name); }
    ActionDesc* FindAction(const char* name) const { return Find(hActions, name); }
    TimerDesc* FindTimer(const char* name) const { return Find(hTimers, name); }

    // ---- Resource ----
    bool SearchReferencedResources(Type type, Array<ResourceRef, kMemTagDefault>& list, bool onlyModified,
                                   bool option) const override;
    // Adds what the file holds to what the template holds.
    bool Load() override;
    // Empties the tables first (the initial action stays unless the file names one).
    bool Reload() override;
    // False, keeping the modified flag, when an action holds too many
    // commands (before anything is written), or a section or the disk fails.
    bool Save() override;

    // ---- The file's body, after its header (HUDTemplate_File.cpp) ----
    // Reads the four sections of a file of `version` (newer versions read as
    // kVersion); false when a count cannot fit or a record is cut short.
    bool LoadBody(File& file, uint8_t version);
    // Writes the four sections; false when a section cannot be written.
    bool SaveBody(File& file);
    // One section each; false when the section cannot be read or written whole.
    bool LoadGeneralAttributes(File& file, uint8_t version);
    bool LoadElements(File& file, uint8_t version);
    bool LoadActions(File& file, uint8_t version);
    bool LoadTimers(File& file, uint8_t version);
    bool SaveGeneralAttributes(File& file);
    bool SaveElements(File& file);
    bool SaveActions(File& file);
    bool SaveTimers(File& file);

protected:
    HUDTemplate();
    ~HUDTemplate() override;

private:
    template <typename T>
    static T* Find(const StringHashTable<T*>& table, const char* name) {
        const T* const* found = table.GetValue(name);
        return found ? const_cast<T*>(*found) : nullptr;
    }
    // Adds a new description under a free, non-empty name, taking the name's
    // text (left empty on success, as it was otherwise); null otherwise.
    template <typename T>
    T* Insert(StringHashTable<T*>& table, String&& name, uint32_t limit);
    // Frees the description at the index and removes its entry.
    template <typename T>
    void EraseAt(StringHashTable<T*>& table, uint32_t index);
    // CreateElement, taking the name's text as Insert does.
    ElementDesc* CreateElementTakingName(String&& name, uint8_t type);
    // Creates an element read from a file: "0" is appended to a taken or
    // empty name, at most kMaxNameRetries times. Null when no free name was
    // found or memory ran out; `name` is then the last name tried, and empty
    // once its text went to the table.
    ElementDesc* CreateElementWithFreeName(String& name, uint8_t type);

    StringHashTable<ElementDesc*> hElements;
    StringHashTable<ActionDesc*> hActions;
    StringHashTable<TimerDesc*> hTimers;
    String sInitialAction;
    // Texts of loaded element records lie side by side here rather than in a
    // heap block each (MemoryArena::ForNextLoad); a text edited later moves to
    // the heap. Orphaned with the template, it goes with the last of its texts.
    MemoryArena* pTextArena = nullptr;
};

}  // namespace EngineCore
}  // namespace Tarvex
