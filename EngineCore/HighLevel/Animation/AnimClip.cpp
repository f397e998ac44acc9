/*
 * Manages the channels of one clip and moves them between memory, clip files and file images.
 * Loading empties the clip, checks the header, reads the channels through AddChannel and the
 * channel's own Load, then derives the key frame range from what was read. Editing channels sets
 * the modified flag, which a load or a completed save clears again. WriteChannels and ReadChannels
 * share one layout and have to change together.
 */
#include "EngineCore/HighLevel/Animation/AnimClip.h"

#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"

namespace Tarvex {
namespace EngineCore {

AnimClip::AnimClip() : Resource(kTypeAnimClip) { AddFlags(kFlagSaveable); }

AnimClip::~AnimClip() { oChannels.RemoveAll(true); }

bool AnimClip::Create(AnimClip** clip) {
    AnimClip* made = new AnimClip();
    if (clip) *clip = made;
    if (!made) {
        Log::Error(Log::kNone, "Not enougth memory to allocate anim clip");
        return false;
    }
    // Without an out pointer nobody would hold the new clip, so it is let go at once.
    if (!clip) made->Release();
    return true;
}

uint32_t AnimClip::ChannelKey(const String& name) {
    return Crc32::Compute(name.GetCharCount(), name.GetBuffer() ? name.GetBuffer() : "");
}

// The key is not checked against the name, because version 2 files supply a key and an empty name.
// The channel is inserted empty and then named inside the table.
bool AnimClip::AddChannel(uint32_t key, const String& name) {
    if (oChannels.GetValue(key)) return false;
    if (!oChannels.Add(key, AnimChannel())) return false;
    oChannels.GetValue(key)->SetName(name);
    AddFlags(kFlagModified);
    return true;
}

bool AnimClip::ChangeChannelNameAt(uint32_t position, const String& name) {
    if (position >= oChannels.GetCount()) return false;
    const uint32_t oldKey = oChannels.GetKeyAt(position);
    const uint32_t newKey = ChannelKey(name);
    // The old channel goes last, since its tracks are copied from it. Copy also brings the old
    // name along, so the new one is set again afterwards. As channels sit in key order, the
    // renamed one may end up at another position.
    if (!AddChannel(newKey, name)) return false;
    AnimChannel* renamed = oChannels.GetValue(newKey);
    renamed->Copy(*oChannels.GetValue(oldKey));
    renamed->SetName(name);
    oChannels.Remove(oldKey);
    AddFlags(kFlagModified);
    return true;
}

void AnimClip::RemoveAllChannels() {
    oChannels.RemoveAll(true);
    AddFlags(kFlagModified);
}

// Takes the first and last key of each curve, which relies on keys being in frame order. Curves
// over 5 to 40 and 10 to 60 give 5 to 60; a clip without keys gets 0 to 0. The flag `first` is
// needed because a minimum started at 0 would never rise to 5.
void AnimClip::ComputeKeyFrameRange() {
    iFirstKeyFrame = iLastKeyFrame = 0;
    bool first = true;
    for (uint32_t c = 0; c < oChannels.GetCount(); ++c) {
        const AnimChannel::TrackTable& tracks = oChannels.GetValueAt(c).GetTracks();
        for (uint32_t t = 0; t < tracks.GetCount(); ++t) {
            const AnimCurve& curve = tracks.GetValueAt(t).GetCurve();
            const uint32_t n = curve.GetKeyCount();
            if (n == 0) continue;
            const uint32_t lo = curve.GetKeyFrameAt(0), hi = curve.GetKeyFrameAt(n - 1);
            if (first) {
                iFirstKeyFrame = lo;
                iLastKeyFrame = hi;
                first = false;
            } else {
                if (lo < iFirstKeyFrame) iFirstKeyFrame = lo;
                if (hi > iLastKeyFrame) iLastKeyFrame = hi;
            }
        }
    }
}

bool AnimClip::Optimize() {
    bool ok = true;
    for (uint32_t i = 0; i < oChannels.GetCount(); ++i) ok &= oChannels.GetValueAt(i).Optimize();
    return ok;
}

bool AnimClip::Scale(float factor) {
    bool ok = true;
    for (uint32_t i = 0; i < oChannels.GetCount(); ++i) ok &= oChannels.GetValueAt(i).Scale(factor);
    return ok;
}

uint32_t AnimClip::ComputeSystemMemoryUsed() const {
    uint32_t bytes = Resource::ComputeSystemMemoryUsed();
    for (uint32_t i = 0; i < oChannels.GetCount(); ++i) bytes += oChannels.GetValueAt(i).ComputeSystemMemoryUsed();
    return bytes;
}

bool AnimClip::ReadChannels(File& file, uint8_t version) {
    uint32_t count = 0;
    file >> count;
    // A channel takes at least its section's size word.
    if (count > file.GetSectionBytesLeft() / 4) {
        // With 16 bytes left at most 4 channels can follow, so a count of 5 fails here.
        Log::WarningF(Log::kAnimation, "Animation clip '%s' announces %u channels in %u bytes", GetName().GetBuffer(),
                      count, file.GetSectionBytesLeft());
        return false;
    }
    for (uint32_t i = 0; i < count && !file.HasError(); ++i) {
        uint32_t key = 0;
        String name;
        if (version >= 2) file >> key;
        // Versions 0 and 1 hold a name, version 2 a key, later ones the key and then the name. A
        // false return leaves the channels read so far in the clip.
        if (version != 2 && !file.GetSecureString(name, file.GetSectionBytesLeft())) return false;
        if (version < 2) key = ChannelKey(name);
        if (!AddChannel(key, name)) {
            Log::WarningF(Log::kAnimation, "Animation clip '%s' repeats channel key %#.8x", GetName().GetBuffer(), key);
            return false;
        }
        oChannels.GetValue(key)->Load(file, version);
    }
    return true;
}

bool AnimClip::Load() {
    RemoveAllChannels();
    File file;
    uint8_t version = 0;
    if (!OpenForLoadAndCheckHeader(file, version, kVersion)) return false;
    if (version > kVersion) version = kVersion;
    const bool ok = ReadChannels(file, version);
    // Emptying the clip and adding channels both set the flag, though the content now matches the
    // file.
    RemoveFlags(kFlagModified);
    file.Close();
    ComputeKeyFrameRange();
    if (!ok) return false;
    LoadEditionData();
    return true;
}

bool AnimClip::LoadFromMemory(const void* data, uint32_t size) {
    RemoveAllChannels();
    File file;
    uint8_t version = 0;
    if (!data || !size || !file.OpenForLoadFromMemory(data, size, true) || !ReadHeader(file, version, kVersion))
        return false;
    if (version > kVersion) version = kVersion;
    const bool ok = ReadChannels(file, version);
    RemoveFlags(kFlagModified);
    file.Close();
    ComputeKeyFrameRange();
    return ok;
}

void AnimClip::WriteChannels(File& file) const {
    file << oChannels.GetCount();
    for (uint32_t i = 0; i < oChannels.GetCount(); ++i) {
        file << oChannels.GetKeyAt(i) << oChannels.GetValueAt(i).GetName();
        oChannels.GetValueAt(i).Save(file);
    }
}

bool AnimClip::Save() {
    File file;
    if (!OpenForSaveAndSaveHeader(file, kVersion)) return false;
    WriteChannels(file);
    // A save that fails here leaves the clip marked as modified.
    if (!FinishSave(file)) return false;
    RemoveFlags(kFlagModified);
    SaveEditionData();
    return true;
}

}  // namespace EngineCore
}  // namespace Tarvex
