// Test-only sounds and a recording sound device for the bank and controller
// tests. A TestSound (type 12) loads under any name except those containing
// "missing"; the recording device keeps a line per channel call and answers
// queries from per-channel states the test can change.
#pragma once

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "EngineCore/Kernel/KernelSoundDevice.h"
#include "EngineCore/LowLevel/Resource/Resource.h"
#include "EngineCore/LowLevel/Resource/ResourceRef.h"

namespace Tarvex {
namespace EngineCore {
namespace SoundTesting {

class TestSound : public Resource {
public:
    TestSound() : Resource(kTypeSound) {}
    // Has the form that the resource factory takes as a create function, so banks loaded from
    // files get TestSounds too.
    static Resource* Create() { return new TestSound(); }
    // Names the sound without calling Load. The caller owns the returned reference and has to
    // release it.
    static TestSound* Make(const char* name) {
        TestSound* sound = new TestSound();
        sound->SetName(String(name));
        return sound;
    }
    // FindFirst gives a negative index when the text is absent, so "S3" loads and a name with
    // "missing" in it fails.
    bool Load() override { return GetName().FindFirst("missing") < 0; }
    bool Reload() override { return Load(); }
    bool Save() override { return true; }
    bool HasBeenModified() const override { return modified; }
    bool modified = false;

protected:
    // Not public, so the sound cannot be deleted directly or placed on the stack; it ends through
    // Release.
    ~TestSound() override = default;
};

// The defaults describe a channel that has just started; PlaySound only fills in the loop flag.
struct ChannelState {
    bool playing = true;
    bool paused = false;
    bool loop = false;
    float progress = 0.25f;
};

class RecordingSoundDevice : public KernelSoundDevice {
public:
    // Set by the constructor and nulled by the destructor, so it follows the device that the
    // kernel creates and destroys.
    static RecordingSoundDevice* pLast;
    RecordingSoundDevice() { pLast = this; }
    ~RecordingSoundDevice() override { pLast = nullptr; }
    static KernelSubsystem* Create() { return new RecordingSoundDevice(); }

    bool Init() override { return true; }
    using KernelSoundDevice::Update;
    void Update(const Vector3&, const Vector3&, const Vector3&) override {}
    void Reset() override {}
    bool IsInitialized() const override { return true; }

    int32_t PlaySound(Resource* sound, float volume, bool loop, float, const Vector3* position, float rolloff,
                      float reference, float offset) override {
        // Any value but 0 lets the play through, including -1. At 0 the counter is left alone, so
        // a refused play skips no channel number.
        const int32_t channel = freeChannels ? nextChannel++ : -1;
        char text[256];
        // The temporary string from Vec lives until the end of this full call, which keeps its
        // c_str pointer valid.
        std::snprintf(text, sizeof text, "play %s v=%g loop=%d pos=%s rolloff=%g ref=%g off=%g -> %d",
                      sound ? sound->GetName().GetBuffer() : "null", double(volume), int(loop),
                      position ? Vec(*position).c_str() : "none", double(rolloff), double(reference), double(offset),
                      int(channel));
        calls.push_back(text);
        if (channel >= 0) {
            // Only a positive allowance shrinks: 2 permits two plays and then refuses, while -1
            // stays unlimited.
            if (freeChannels > 0) --freeChannels;
            channels[channel] = ChannelState();
            channels[channel].loop = loop;
        }
        return channel;
    }
    // A looping channel counts as playing even while paused; one that does not loop stops counting
    // once paused or ended. Unknown channels give false.
    bool IsChannelPlaying(int32_t c) const override {
        ++queries;
        auto it = channels.find(c);
        return it != channels.end() && (it->second.loop || (it->second.playing && !it->second.paused));
    }
    bool IsChannelPaused(int32_t c) const override {
        ++queries;
        auto it = channels.find(c);
        return it != channels.end() && it->second.paused;
    }
    float GetChannelPlaybackProgress(int32_t c) const override {
        auto it = channels.find(c);
        return it != channels.end() ? it->second.progress : 0.0f;
    }
    // std::to_string writes six decimals, so 0.75 is logged as 0.750000, unlike the %g values
    // elsewhere.
    void SetChannelPlaybackProgress(int32_t c, float f) override { Note("progress", c, std::to_string(f)); }
    void PauseChannel(int32_t c, bool pause) override {
        Note(pause ? "pause" : "resume", c, "");
        // Indexing the map adds a default entry for a channel it does not know, which would then
        // count as playing once it is not paused.
        channels[c].paused = pause;
    }
    void StopChannel(int32_t c) override {
        Note("stop", c, "");
        // Once erased, the channel answers false and 0 to later queries.
        channels.erase(c);
    }
    void SetSoundChannelVolume(int32_t c, float v) override { Note("volume", c, Num(v)); }
    void SetChannelPitch(int32_t c, float p) override { Note("pitch", c, Num(p)); }
    void SetChannelLooping(int32_t c, bool loop) override {
        Note("loop", c, loop ? "1" : "0");
        channels[c].loop = loop;
    }
    void SetChannelPosition(int32_t c, const Vector3& p) override { Note("position", c, Vec(p)); }

    static std::string Num(float v) {
        char text[32];
        std::snprintf(text, sizeof text, "%g", double(v));
        return text;
    }
    static std::string Vec(const Vector3& v) { return Num(v.x) + "," + Num(v.y) + "," + Num(v.z); }

    std::vector<std::string> calls;
    std::map<int32_t, ChannelState> channels;
    int32_t nextChannel = 8;
    int32_t freeChannels = -1;  // -1: unlimited
    // Raised by the playing and paused queries, not by the progress one. It is mutable because
    // those methods are const.
    mutable uint64_t queries = 0;

private:
    // An empty value leaves no trailing space, giving "stop 8" next to "volume 8 0.5".
    void Note(const char* what, int32_t c, const std::string& value) {
        calls.push_back(std::string(what) + " " + std::to_string(c) + (value.empty() ? "" : " " + value));
    }
};
inline RecordingSoundDevice* RecordingSoundDevice::pLast = nullptr;

}  // namespace SoundTesting
}  // namespace EngineCore
}  // namespace Tarvex
