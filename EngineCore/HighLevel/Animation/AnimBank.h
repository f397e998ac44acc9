// AnimBank: what an object's animation controller plays from (resource type
// 10, "AnimBanks/", "anb"): numbered slots, each holding one reference on a
// clip. Loading reads versions 0 to 2 (versions 0 and 1 number the slots by
// position) and asks the resource factory for each named clip under the
// current pack's name; the entry count is bounded by the file's bytes.
// Reference counted like every resource; main thread only.
#pragma once

#include <cstdint>

#include "EngineCore/LowLevel/Core/IntegerHashTable.h"
#include "EngineCore/LowLevel/Resource/Resource.h"

namespace Tarvex {
namespace EngineCore {

class AnimClip;

class AnimBank : public Resource {
public:
    static constexpr uint8_t kVersion = 2;

    AnimBank();
    static bool Create(AnimBank** bank);

    // Stores, replaces or (null) empties the slot, keeping one reference per
    // stored clip; always true.
    bool SetClip(uint32_t slot, AnimClip* clip);
    AnimClip* GetClip(uint32_t slot) const {
        AnimClip* const* c = oClips.GetValue(slot);
        return c ? *c : nullptr;
    }
    uint32_t GetClipCount() const { return oClips.GetCount(); }
    const IntegerHashTable<AnimClip*, kMemTagAnimations>& GetClips() const { return oClips; }
    void RemoveAllClips();
    // Kept for callers of the bank's interface; slots are emptied by SetClip.
    void RemoveClipEntryAt(uint32_t) {}

    bool SearchReferencedResources(Type type, Array<ResourceRef, kMemTagDefault>& list, bool onlyModified,
                                   bool option) const override;
    bool Load() override;
    bool Reload() override { return Load(); }
    bool Save() override;
    // Loads a bank file image as Load does from its file.
    bool LoadFromMemory(const void* data, uint32_t size);
    void WriteEntries(File& file) const;

protected:
    ~AnimBank() override;

private:
    void ReadEntries(File& file, uint8_t version);

    IntegerHashTable<AnimClip*, kMemTagAnimations> oClips;
};

}  // namespace EngineCore
}  // namespace Tarvex
