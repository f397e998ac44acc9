/*
 * Keeps a table from slot numbers to animation clips and reads and writes it as a list of slot and
 * clip name pairs. The table owns one reference per stored clip: SetClip takes and gives back
 * references one slot at a time, RemoveAllClips gives them all back. Both loaders empty the table
 * first, then hand the opened file to ReadEntries, which looks each name up through the resource
 * factory and stores the result with SetClip. Those steps raise the modified flag, so a load that
 * succeeds clears it last.
 */
#include "EngineCore/HighLevel/Animation/AnimBank.h"

#include "EngineCore/HighLevel/Animation/AnimClip.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "EngineCore/LowLevel/Resource/ResourceRef.h"

namespace Tarvex {
namespace EngineCore {

AnimBank::AnimBank() : Resource(kTypeAnimBank) { AddFlags(kFlagSaveable); }

AnimBank::~AnimBank() { RemoveAllClips(); }

bool AnimBank::Create(AnimBank** bank) {
    AnimBank* made = new AnimBank();
    if (bank) *bank = made;
    if (!made) {
        Log::Error(Log::kNone, "Not enougth memory to allocate anim Bank");
        return false;
    }
    // With no out pointer nobody would hold the new bank, so its reference is dropped here.
    if (!bank) made->Release();
    return true;
}

// A null clip empties the slot, and setting the clip a slot already holds changes neither
// references nor the modified flag.
bool AnimBank::SetClip(uint32_t slot, AnimClip* clip) {
    uint32_t index;
    if (oClips.SearchIndex(slot, index)) {
        AnimClip*& stored = oClips.GetValueAt(index);
        if (stored == clip) return true;
        // Copied out because `stored` refers into the table, where the entry is about to be
        // overwritten or removed.
        AnimClip* old = stored;
        if (clip) {
            clip->AddRef();
            stored = clip;
        } else {
            oClips.RemoveAt(index);
        }
        // Released only once the table no longer holds it.
        old->Release();
        AddFlags(kFlagModified);
        return true;
    }
    if (!clip) return true;
    if (!oClips.Add(slot, clip)) return true;
    clip->AddRef();
    AddFlags(kFlagModified);
    return true;
}

void AnimBank::RemoveAllClips() {
    // Take the table first, so that a release never meets a half-emptied table.
    IntegerHashTable<AnimClip*, kMemTagAnimations> clips(static_cast<IntegerHashTable<AnimClip*, kMemTagAnimations>&&>(oClips));
    oClips.RemoveAll(true);
    for (uint32_t i = 0; i < clips.GetCount(); ++i) clips.GetValueAt(i)->Release();
    AddFlags(kFlagModified);
}

// True only when a name was newly added to the list; clips already listed do not count.
bool AnimBank::SearchReferencedResources(Type type, Array<ResourceRef, kMemTagDefault>& list, bool onlyModified,
                                         bool) const {
    if (type != kTypeAnimClip && type != kTypeAll) return false;
    bool added = false;
    for (uint32_t i = 0; i < oClips.GetCount(); ++i) {
        const AnimClip* clip = oClips.GetValueAt(i);
        if (onlyModified && !clip->HasBeenModified()) continue;
        added |= ResourceRef::AddIfNotPresent(list, ResourceRef(kTypeAnimClip, clip->GetName()));
    }
    return added;
}

void AnimBank::ReadEntries(File& file, uint8_t version) {
    uint32_t count = 0;
    file >> count;
    if (file.HasError()) {
        Log::WarningF(Log::kAnimation, "Animation bank '%s' is truncated: no entry count", GetName().GetBuffer());
        return;
    }
    // An entry takes at least its name's length word.
    if (count > file.GetSectionBytesLeft() / 4) {
        Log::WarningF(Log::kAnimation, "Animation bank '%s' announces %u entries in %u bytes", GetName().GetBuffer(),
                      count, file.GetSectionBytesLeft());
        return;
    }
    ResourceFactory* factory = Resource::GetFactory();
    for (uint32_t i = 0; i < count; ++i) {
        // Before version 2 entries carry no slot number, so the position in the list serves; a
        // skipped entry still uses up its number.
        uint32_t slot = i;
        String name;
        if (version >= 2) file >> slot;
        if (file.HasError() || !file.GetSecureString(name, file.GetSectionBytesLeft())) {
            // A cut file: what was read stays, the rest is lost, and the log says so.
            Log::WarningF(Log::kAnimation, "Animation bank '%s' is truncated: %u of %u entries read",
                          GetName().GetBuffer(), i, count);
            return;
        }
        if (name.IsEmpty() || !factory) continue;
        Resource* r = factory->GetPackResource(kTypeAnimClip, name);
        if (!r) continue;
        if (r->GetType() == kTypeAnimClip) SetClip(slot, static_cast<AnimClip*>(r));
        // SetClip took its own reference, so the one from the look-up is given back whether or not
        // the type matched.
        r->Release();
    }
}

bool AnimBank::Load() {
    RemoveAllClips();
    File file;
    uint8_t version = 0;
    if (!OpenForLoadAndCheckHeader(file, version, kVersion)) return false;
    if (version > kVersion) version = kVersion;
    ReadEntries(file, version);
    file.Close();
    RemoveFlags(kFlagModified);
    return true;
}

bool AnimBank::LoadFromMemory(const void* data, uint32_t size) {
    RemoveAllClips();
    File file;
    uint8_t version = 0;
    if (!data || !size || !file.OpenForLoadFromMemory(data, size, true) || !ReadHeader(file, version, kVersion))
        return false;
    if (version > kVersion) version = kVersion;
    ReadEntries(file, version);
    file.Close();
    RemoveFlags(kFlagModified);
    return true;
}

// The order must stay the one ReadEntries expects from version 2 on: count, then slot and name per
// entry.
void AnimBank::WriteEntries(File& file) const {
    file << oClips.GetCount();
    for (uint32_t i = 0; i < oClips.GetCount(); ++i) file << oClips.GetKeyAt(i) << oClips.GetValueAt(i)->GetName();
}

bool AnimBank::Save() {
    File file;
    if (!OpenForSaveAndSaveHeader(file, kVersion)) return false;
    WriteEntries(file);
    if (!FinishSave(file)) return false;
    // Reached only after FinishSave succeeded, so a failed save leaves the bank marked as
    // modified.
    RemoveFlags(kFlagModified);
    return true;
}

}  // namespace EngineCore
}  // namespace Tarvex
