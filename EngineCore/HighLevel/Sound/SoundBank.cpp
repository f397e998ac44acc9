/*
 * Holds a table of sounds by identifier and moves it to and from the bank's file format. Entries
 * come in through SetSound, also while loading, so references, the modified flag and the
 * identifier limit are kept up in one place. Both loads empty the table, check the header, leave
 * the rest to ReadEntries and clear the modified flag last. WriteEntries produces the version 2
 * layout that ReadEntries takes, so the two have to change together.
 */
#include "EngineCore/HighLevel/Sound/SoundBank.h"

#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "EngineCore/LowLevel/Resource/ResourceRef.h"

namespace Tarvex {
namespace EngineCore {

SoundBank::SoundBank() : Resource(kTypeSoundBank) { AddFlags(kFlagSaveable); }

SoundBank::~SoundBank() { RemoveAllSounds(); }

bool SoundBank::Create(SoundBank** bank) {
    SoundBank* made = new SoundBank();
    if (bank) *bank = made;
    if (!made) {
        Log::Error(Log::kNone, "Not enougth memory to allocate anim Bank");
        return false;
    }
    // Without an out-pointer nobody else holds the new bank, so its reference is given up at once.
    if (!bank) made->Release();
    return true;
}

bool SoundBank::SetSound(uint32_t id, Resource* sound) {
    if (sound && sound->GetType() != kTypeSound) sound = nullptr;
    uint32_t index;
    if (oSounds.SearchIndex(id, index)) {
        Resource*& stored = oSounds.GetValueAt(index);
        if (stored != sound) {
            // Copied out first: `stored` refers into the table and no longer names this entry
            // after RemoveAt.
            Resource* old = stored;
            if (sound) {
                sound->AddRef();
                stored = sound;
            } else {
                oSounds.RemoveAt(index);
            }
            old->Release();
            AddFlags(kFlagModified);
        }
    } else if (sound) {
        // The reference is taken only once the table has accepted the entry; a failed Add must not
        // leave one behind.
        if (oSounds.Add(id, sound)) {
            sound->AddRef();
            AddFlags(kFlagModified);
        }
    }
    ComputeSoundIDLimit();
    return true;
}

void SoundBank::RemoveAllSounds() {
    for (uint32_t i = 0; i < oSounds.GetCount(); ++i) oSounds.GetValueAt(i)->Release();
    oSounds.RemoveAll();
    AddFlags(kFlagModified);
    iSoundIDLimit = 0;
}

// With identifiers 0, 3 and 7 the limit is 8. The gaps lie below it too, though GetSound returns
// null for them.
void SoundBank::ComputeSoundIDLimit() {
    // Identifier 0xFFFFFFFF wraps to 0 here and leaves the limit as it was: the
    // bank keeps the sound, but no controller can reach it.
    uint32_t limit = 0;
    for (uint32_t i = 0; i < oSounds.GetCount(); ++i) {
        const uint32_t next = oSounds.GetKeyAt(i) + 1u;
        if (limit <= next) limit = next;
    }
    iSoundIDLimit = limit;
}

bool SoundBank::SearchReferencedResources(Type type, Array<ResourceRef, kMemTagDefault>& list, bool onlyModified,
                                          bool) const {
    if (type != kTypeSound && type != kTypeAll) return false;
    bool added = false;
    for (uint32_t i = 0; i < oSounds.GetCount(); ++i) {
        const Resource* sound = oSounds.GetValueAt(i);
        if (onlyModified && !sound->HasBeenModified()) continue;
        added |= ResourceRef::AddIfNotPresent(list, ResourceRef(kTypeSound, sound->GetName()));
    }
    return added;
}

bool SoundBank::ReadEntries(File& file, uint8_t version) {
    uint32_t count = 0;
    file >> count;
    const uint32_t perEntry = version >= 2 ? 8u : 4u;
    // Dividing rather than multiplying keeps a huge count from overflowing: with 40 bytes left,
    // version 2 allows 5 entries.
    if (file.HasError() || count > file.GetSectionBytesLeft() / perEntry) {
        Log::WarningF(Log::kLoadSave, "Sound bank '%s' is corrupted: %u entries cannot fit in its file",
                      GetName().GetBuffer(), count);
        return false;
    }
    ResourceFactory* factory = GetFactory();
    String name;
    for (uint32_t i = 0; i < count; ++i) {
        // Before version 2 an entry's position is its identifier. An empty name still uses up its
        // position, so the entries after it keep theirs.
        uint32_t id = i;
        if (version >= 2) file >> id;
        file >> name;
        if (file.HasError()) {
            Log::WarningF(Log::kLoadSave, "Sound bank '%s' is corrupted: entry %u runs past its file",
                          GetName().GetBuffer(), i);
            return false;
        }
        if (name.IsEmpty()) continue;
        Resource* sound = factory ? factory->GetPackResource(kTypeSound, name) : nullptr;
        // A sound that is not found arrives as null: nothing is stored, and an earlier entry with
        // the same identifier is removed. Of duplicates the last one counts.
        SetSound(id, sound);
        // SetSound has taken a reference of its own; this one came with the lookup.
        if (sound) sound->Release();
    }
    return true;
}

bool SoundBank::Load() {
    RemoveAllSounds();
    File file;
    uint8_t version = 0;
    if (!OpenForLoadAndCheckHeader(file, version, kVersion)) return false;
    if (version > kVersion) version = kVersion;
    if (!ReadEntries(file, version)) {
        RemoveAllSounds();
        return false;
    }
    ComputeSoundIDLimit();
    file.Close();
    // Emptying the table and storing entries both set this flag, so it can only be cleared at the
    // end.
    RemoveFlags(kFlagModified);
    return true;
}

bool SoundBank::LoadFromMemory(const void* data, uint32_t size) {
    // Done before the data is checked, so null or empty data also leaves an empty bank.
    RemoveAllSounds();
    File file;
    uint8_t version = 0;
    if (!data || !size || !file.OpenForLoadFromMemory(data, size, true) || !ReadHeader(file, version, kVersion))
        return false;
    if (version > kVersion) version = kVersion;
    if (!ReadEntries(file, version)) {
        RemoveAllSounds();
        return false;
    }
    ComputeSoundIDLimit();
    file.Close();
    RemoveFlags(kFlagModified);
    return true;
}

void SoundBank::WriteEntries(File& file) const {
    file << oSounds.GetCount();
    for (uint32_t i = 0; i < oSounds.GetCount(); ++i) file << oSounds.GetKeyAt(i) << oSounds.GetValueAt(i)->GetName();
}

bool SoundBank::Save() {
    File file;
    if (!OpenForSaveAndSaveHeader(file, kVersion)) return false;
    WriteEntries(file);
    if (!FinishSave(file)) return false;
    // A save that fails earlier leaves the bank marked as modified.
    RemoveFlags(kFlagModified);
    return true;
}

}  // namespace EngineCore
}  // namespace Tarvex
