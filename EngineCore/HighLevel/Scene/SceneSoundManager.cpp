/*
 * Runs a scene's music as a two-slot cross-fader with a master volume ramp on top. A request fills
 * the next slot and starts its channel; the per-frame update then mixes both channels until the
 * fade time is up and moves the next slot into the current one. Equal slots mean a steady state,
 * and a set next channel marks a fade that must not be interrupted. The list, the current slot and
 * the next slot count their references separately, so unlisting a music does not cut it off while
 * it plays.
 */
#include "EngineCore/HighLevel/Scene/SceneSoundManager.h"

#include <cmath>

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/KernelMusic.h"
#include "EngineCore/Kernel/KernelSoundDevice.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

namespace Tarvex {
namespace EngineCore {

namespace {

KernelSoundDevice* Device() { return Kernel::GetInstance()->GetSoundDevice(); }

const KernelMusic* AsMusic(const Resource* resource) { return dynamic_cast<const KernelMusic*>(resource); }

void Let(Resource*& slot) {
    if (slot) slot->Release();
    slot = nullptr;
}

}  // namespace

SceneSoundManager::~SceneSoundManager() { RemoveAllReferencedMusics(); }

bool SceneSoundManager::IsMusic(const Resource* resource) {
    // The type alone is not enough: the length and cursor getters need the KernelMusic interface,
    // so the cast must succeed too.
    return resource && resource->GetType() == Resource::kTypeMusic && AsMusic(resource) != nullptr;
}

void SceneSoundManager::AddReferencedMusic(Resource* music) {
    if (!IsMusic(music)) return;
    for (Resource* listed : aMusics)
        if (listed == music) return;
    // The reference is taken only once the entry is stored, so a failed add leaves nothing to
    // release.
    if (aMusics.Add(music) != aMusics.kInvalidIndex) music->AddRef();
}

void SceneSoundManager::RemoveReferencedMusicAt(uint32_t index) {
    if (index >= aMusics.GetCount() || !aMusics[index]) return;
    Resource* music = aMusics[index];
    // The entry leaves the list before the release, which may destroy the music.
    aMusics.RemoveAt(index);
    music->Release();
}

void SceneSoundManager::RemoveReferencedMusic(Resource* music) {
    for (uint32_t i = 0; i < aMusics.GetCount(); ++i)
        if (aMusics[i] == music) return RemoveReferencedMusicAt(i);
}

void SceneSoundManager::StopAndRelease() {
    // A released music must not go on streaming on its channel.
    if (KernelSoundDevice* sound = Device()) {
        if (iCurrentChannel != -1) sound->StopChannel(iCurrentChannel);
        // Both slots may name one channel, which is then stopped once.
        if (iNextChannel != -1 && iNextChannel != iCurrentChannel) sound->StopChannel(iNextChannel);
    }
    iCurrentChannel = -1;
    iNextChannel = -1;
    Let(pCurrent);
    Let(pNext);
}

void SceneSoundManager::RemoveAllReferencedMusics() {
    StopAndRelease();
    for (Resource* music : aMusics)
        if (music) music->Release();
    aMusics.RemoveAll(true);
}

void SceneSoundManager::Reinit() {
    StopAndRelease();
    // These values repeat the member initialisers in the header; change both together.
    fFadeTime = 0.5f;
    fFadeElapsed = 0.0f;
    fVolume = 0.0f;
    fTargetVolume = 1.0f;
    fRampTimeLeft = 0.5f;
}

void SceneSoundManager::SetNextMusic(uint32_t index, float fadeTime) {
    SetNextMusicAdditional(GetReferencedMusicAt(index), fadeTime);
}

void SceneSoundManager::SetNextMusicAdditional(Resource* music, float fadeTime) {
    // A cross-fade towards a playing music runs to its end.
    if (iNextChannel != -1) return;
    // An unusable resource becomes a fade to silence, not an ignored request.
    if (music && !IsMusic(music)) music = nullptr;
    Let(pNext);
    fFadeElapsed = 0.0f;
    fFadeTime = fadeTime;
    iNextChannel = -1;
    if (!music) return;
    music->AddRef();
    pNext = music;
    if (KernelSoundDevice* sound = Device()) iNextChannel = sound->PlayMusic(music, 0.0f, true, 1.0f);
}

float SceneSoundManager::GetCurrentMusicLength() const {
    const KernelMusic* music = AsMusic(pCurrent);
    return music ? music->GetLength() : 0.0f;
}

float SceneSoundManager::GetCurrentMusicPlaybackCursor() const {
    const KernelMusic* music = AsMusic(pCurrent);
    return music ? music->GetCursor() : 0.0f;
}

void SceneSoundManager::RunOneFrame(float dt) {
    if (std::fabs(fVolume - fTargetVolume) >= 1e-6f) {
        if (fRampTimeLeft > 1e-6f) {
            // Dividing by the time left keeps the ramp linear: from 0 to 1 with 0.5 s left and dt
            // 0.1, the first step is 0.2, and the second is 0.8 * 0.1 / 0.4, again 0.2.
            fVolume += (fTargetVolume - fVolume) * dt / fRampTimeLeft;
            // The negated test also turns a NaN into 0.
            if (!(fVolume > 0.0f)) fVolume = 0.0f;
            if (fVolume > 1.0f) fVolume = 1.0f;
            fRampTimeLeft = fRampTimeLeft - dt > 0.0f ? fRampTimeLeft - dt : 0.0f;
        } else {
            fVolume = fTargetVolume;
        }
    }
    KernelSoundDevice* sound = Device();
    if (pCurrent == pNext) {
        if (iCurrentChannel != -1 && sound) sound->SetMusicChannelVolume(iCurrentChannel, fVolume);
        return;
    }
    // Tested before dt is added: with a fade of 0.5 s and dt 0.25, two frames mix at t = 0 and
    // 0.5, and the third switches.
    if (fFadeElapsed >= fFadeTime) {
        if (iCurrentChannel != -1 && sound) sound->StopChannel(iCurrentChannel);
        Let(pCurrent);
        pCurrent = pNext;
        // The next slot keeps its own reference, so both slots now hold the same music and later
        // frames take the steady path.
        if (pCurrent) pCurrent->AddRef();
        iCurrentChannel = iNextChannel;
        // The channel is handed over rather than shared, which lets new requests in again.
        iNextChannel = -1;
        fFadeElapsed = 0.0f;
        fFadeTime = 0.0f;
    } else if (sound) {
        const float t = std::fabs(fFadeTime) < 1e-6f ? 0.0f : fFadeElapsed / fFadeTime;
        if (iCurrentChannel != -1) sound->SetMusicChannelVolume(iCurrentChannel, (1.0f - t) * fVolume);
        if (iNextChannel != -1) sound->SetMusicChannelVolume(iNextChannel, t * fVolume);
    }
    fFadeElapsed += dt;
}

bool SceneSoundManager::SearchReferencedResources(Resource::Type type, Array<ResourceRef, kMemTagDefault>& list,
                                                  bool onlyModified) const {
    if (aMusics.IsEmpty()) return false;
    bool added = false;
    for (const Resource* music : aMusics) {
        if (!music) continue;
        if ((type == Resource::kTypeMusic || type == Resource::kTypeAll) &&
            (!onlyModified || music->HasBeenModified()))
            added |= ResourceRef::AddIfNotPresent(list, ResourceRef(Resource::kTypeMusic, music->GetName()));
        // Runs for every requested type, since a music may itself refer to resources of other
        // kinds.
        added |= music->SearchReferencedResources(type, list, onlyModified, false);
    }
    return added;
}

bool SceneSoundManager::Save(File& file) const {
    uint32_t count = 0;
    // Empty entries are left out of the count, as they are of the names below; Load relies on the
    // two agreeing.
    for (const Resource* music : aMusics) count += music != nullptr;
    file << kSectionFormat << count;
    for (const Resource* music : aMusics)
        if (music) file << music->GetName();
    return true;
}

bool SceneSoundManager::Load(File& file) {
    uint8_t format = 0;
    uint32_t count = 0;
    file >> format >> count;
    // Each name takes at least its length word.
    if (file.HasError() || count > file.GetSectionBytesLeft() / 4) {
        Log::WarningF(Log::kLoadSave, "Corrupted music section: %u musics in %u bytes", count,
                      file.GetSectionBytesLeft());
        return true;
    }
    ResourceFactory* factory = Resource::GetFactory();
    String name;
    for (uint32_t i = 0; i < count; ++i) {
        if (!file.GetSecureString(name, file.GetSectionBytesLeft()) || file.HasError()) {
            Log::Warning(Log::kLoadSave, "Corrupted music section: cut name");
            // Musics read before the cut stay listed.
            break;
        }
        if (name.IsEmpty() || !factory) continue;
        Resource* music = factory->GetPackResource(Resource::kTypeMusic, name);
        if (!music) continue;
        AddReferencedMusic(music);
        // Drops the lookup's reference; the list took its own if it accepted the music.
        music->Release();
    }
    return true;
}

}  // namespace EngineCore
}  // namespace Tarvex
