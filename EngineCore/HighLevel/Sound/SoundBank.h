// SoundBank: the sound bank resource (type 18, "SoundBanks/", "snb"): a table
// mapping small sound identifiers to sound resources (type 12), which objects'
// sound controllers and HUD trees play by identifier.
//
// Promises:
// - The table is kept in ascending identifier order (memory tag 20); each value
//   holds one reference on its sound and is never null (storing null removes).
// - The identifier limit is one more than the largest identifier held (0 when
//   empty). It bounds the identifiers a controller accepts; nothing is sized by it.
// - Loading is bounded by the file's bytes: an entry count that the bytes left
//   cannot hold (4 per entry before version 2, 8 from version 2) fails the load
//   with a warning and leaves the bank empty. Sounds are looked up under the
//   kernel's current pack name followed directly by the stored name.
// Main thread only.
#pragma once

#include <cstdint>

#include "EngineCore/LowLevel/Core/IntegerHashTable.h"
#include "EngineCore/LowLevel/Resource/Resource.h"

namespace Tarvex {
namespace EngineCore {

class SoundBank : public Resource {
public:
    static constexpr uint8_t kVersion = 2;

    // The resource factory's maker (error logged on failure).
    static bool Create(SoundBank** bank);

    // Sets, replaces or removes (null) the sound of `id`; a resource that is not
    // a sound counts as null. Always true.
    bool SetSound(uint32_t id, Resource* sound);
    // Releases every sound, empties the table and marks the bank modified.
    void RemoveAllSounds();
    void ComputeSoundIDLimit();
    // Kept for callers of the bank's interface; entries are removed by SetSound.
    void RemoveSoundEntryAt(uint32_t) {}

    uint32_t GetSoundIDLimit() const { return iSoundIDLimit; }
    uint32_t GetSoundCount() const { return oSounds.GetCount(); }
    // The sound of `id`, or null when the identifier is not mapped.
    Resource* GetSound(uint32_t id) const {
        uint32_t index;
        return oSounds.SearchIndex(id, index) ? oSounds.GetValueAt(index) : nullptr;
    }
    const IntegerHashTable<Resource*, kMemTagSounds>& GetSounds() const { return oSounds; }

    bool SearchReferencedResources(Type type, Array<ResourceRef, kMemTagDefault>& list, bool onlyModified,
                                   bool option) const override;
    bool Load() override;
    bool Reload() override { return Load(); }
    bool Save() override;

    // Loads a bank file image (header and entries) as Load does from its file.
    bool LoadFromMemory(const void* data, uint32_t size);
    // Writes the entries (count, then identifier and name per entry) as Save does.
    void WriteEntries(File& file) const;

protected:
    SoundBank();
    ~SoundBank() override;

private:
    bool ReadEntries(File& file, uint8_t version);

    IntegerHashTable<Resource*, kMemTagSounds> oSounds;
    uint32_t iSoundIDLimit = 0;
};

}  // namespace EngineCore
}  // namespace Tarvex
