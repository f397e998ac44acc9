// AnimClip: one recorded motion (resource type 9, "AnimClips/", "ani"):
// channels keyed by the CRC-32 of their names, each with up to three tracks,
// and the key frame range over all of them (computed on load).
//
// Loading reads clip files of versions 0 to 4 (version 2 stores keys without
// names; versions 0 and 1 names without keys); every count is bounded by the
// bytes the file has. Saving writes version 4 and the clip's editor data.
// Reference counted like every resource; main thread only.
#pragma once

#include <cstdint>

#include "EngineCore/HighLevel/Animation/AnimChannel.h"
#include "EngineCore/LowLevel/Core/IntegerHashTable.h"
#include "EngineCore/LowLevel/Resource/Resource.h"

namespace Tarvex {
namespace EngineCore {

class AnimClip : public Resource {
public:
    static constexpr uint8_t kVersion = 4;
    using ChannelTable = IntegerHashTable<AnimChannel, kMemTagAnimations>;

    AnimClip();
    // The resource factory's maker (error logged on failure).
    static bool Create(AnimClip** clip);

    // The key of a channel name: the CRC-32 of its bytes.
    static uint32_t ChannelKey(const String& name);
    // False when the key is taken.
    bool AddChannel(uint32_t key, const String& name);
    bool AddChannel(const String& name) { return AddChannel(ChannelKey(name), name); }
    // Renames the channel at position p (in key order) and re-keys it; false
    // for a bad position or a name whose key is taken (its own name included).
    bool ChangeChannelNameAt(uint32_t position, const String& name);
    void RemoveAllChannels();
    uint32_t GetChannelCount() const { return oChannels.GetCount(); }
    AnimChannel* GetChannel(uint32_t key) { return oChannels.GetValue(key); }
    const AnimChannel* GetChannel(uint32_t key) const { return oChannels.GetValue(key); }
    const ChannelTable& GetChannels() const { return oChannels; }
    void ComputeKeyFrameRange();
    bool Optimize();
    bool Scale(float factor);

    uint32_t ComputeSystemMemoryUsed() const override;
    bool Load() override;
    bool Reload() override { return Load(); }
    bool Save() override;
    // Loads a clip file image (header and body) as Load does from its file.
    bool LoadFromMemory(const void* data, uint32_t size);
    // Writes the body (channel count and channels) as Save does.
    void WriteChannels(File& file) const;

    uint32_t iFirstKeyFrame = 0;
    uint32_t iLastKeyFrame = 0;

protected:
    ~AnimClip() override;

private:
    bool ReadChannels(File& file, uint8_t version);

    ChannelTable oChannels;
};

}  // namespace EngineCore
}  // namespace Tarvex
