// SceneSoundManager: a scene's music: the musics the scene lists, the music
// playing, the one fading in over it, and the music volume with its ramp.
//
// The scene owns one, runs it every frame (paused or not), clears it with
// itself and reinitialises it with itself. Musics are type-13 resources with
// the KernelMusic interface (any other resource counts as none); each listed,
// current or next music holds one reference. Sound goes through the kernel's
// sound device's music channels (-1: none); without a device nothing sounds
// and the fades still run.
//
// Promises:
// - Steady when the current and next musics are the same (none included),
//   cross-fading otherwise. A request during a cross-fade towards a playing
//   music is ignored; a fade of 0 switches on the next frame.
// - Every music the manager lets go of (clear, reinit, destruction) has its
//   channel stopped first, so no stream keeps playing a released music.
// - The scene-file section (format byte 1, count, names) is read bounded by
//   its bytes; a name that does not resolve is left out.
// Main thread only.
#pragma once

#include <cstdint>

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Resource/Resource.h"
#include "EngineCore/LowLevel/Resource/ResourceRef.h"

namespace Tarvex {
namespace EngineCore {

class File;
class Scene;

class SceneSoundManager {
public:
    static constexpr uint32_t kNoMusic = 0xFFFFFFFFu;
    static constexpr uint8_t kSectionFormat = 1;

    SceneSoundManager() = default;
    // Stops and releases every music.
    ~SceneSoundManager();
    SceneSoundManager(const SceneSoundManager&) = delete;
    SceneSoundManager& operator=(const SceneSoundManager&) = delete;

    void SetScene(Scene* scene) { pScene = scene; }
    Scene* GetScene() const { return pScene; }

    // ---- The list ----
    // Appends a music not yet listed (one reference); none, another type or a
    // resource without the music interface does nothing.
    void AddReferencedMusic(Resource* music);
    void RemoveReferencedMusicAt(uint32_t index);
    void RemoveReferencedMusic(Resource* music);
    // Stops the current and next channels, releases both musics and the list.
    void RemoveAllReferencedMusics();
    void Clear() { RemoveAllReferencedMusics(); }
    // Stops both channels, releases both musics and restores the fresh state
    // (the volume ramps from 0 to 1 over 0.5 s); the list stays.
    void Reinit();
    uint32_t GetReferencedMusicCount() const { return aMusics.GetCount(); }
    Resource* GetReferencedMusicAt(uint32_t index) const {
        return index < aMusics.GetCount() ? aMusics[index] : nullptr;
    }

    // ---- Playback ----
    // Cross-fades to the listed music at `index`; an index past the end
    // (kNoMusic included) fades to silence.
    void SetNextMusic(uint32_t index, float fadeTime);
    // Cross-fades to any music; none fades to silence.
    void SetNextMusicAdditional(Resource* music, float fadeTime);
    // The volume moves towards `volume` over `time` seconds, from the next frame.
    void SetMusicVolume(float volume, float time) {
        fTargetVolume = volume;
        fRampTimeLeft = time;
    }
    float GetMusicVolume() const { return fVolume; }
    // The music fading out during a cross-fade (the playing one otherwise).
    const Resource* GetCurrentMusic() const { return pCurrent; }
    // The music most recently requested.
    Resource* GetCurrentMusic() { return pNext; }
    float GetCurrentMusicLength() const;
    float GetCurrentMusicPlaybackCursor() const;
    // Seeking and the spectrum are not available: nothing, and 0.
    void SetCurrentMusicPlaybackCursor(float) {}
    void EnableMusicSpectrumAnalyzer(bool) {}
    float GetMusicSpectrumAnalyzerValue(uint32_t) const { return 0.0f; }
    int32_t GetCurrentChannel() const { return iCurrentChannel; }
    int32_t GetNextChannel() const { return iNextChannel; }

    // The volume ramp and the cross-fade.
    void RunOneFrame(float frameTime);

    // ---- File ----
    bool SearchReferencedResources(Resource::Type type, Array<ResourceRef, kMemTagDefault>& list,
                                   bool onlyModified) const;
    // The section body (format, count, names).
    bool Save(File& file) const;
    // Reads the section body; names resolve under the kernel's pack name.
    bool Load(File& file);

private:
    static bool IsMusic(const Resource* resource);
    // Stops both channels (when set) and releases both musics.
    void StopAndRelease();

    Scene* pScene = nullptr;
    Array<Resource*, kMemTagDefault> aMusics;
    Resource* pCurrent = nullptr;
    int32_t iCurrentChannel = -1;
    Resource* pNext = nullptr;
    int32_t iNextChannel = -1;
    float fFadeTime = 0.5f;
    float fFadeElapsed = 0.0f;
    float fVolume = 0.0f;
    float fTargetVolume = 1.0f;
    float fRampTimeLeft = 0.5f;
};

}  // namespace EngineCore
}  // namespace Tarvex
