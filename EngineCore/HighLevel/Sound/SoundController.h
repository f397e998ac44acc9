// SoundController: an object's sound player. It names a sound bank and plays,
// pauses, resumes and stops the bank's sounds by identifier through the
// kernel's sound device, optionally placed at the object's position with
// distance attenuation. Each identifier plays on at most one device channel.
//
// Promises:
// - The channel record is sparse: identifiers below kDenseCount sit in a small
//   array inside the controller, others in a table holding only the channels
//   actually recorded (memory tag 20). Memory follows the sounds played, never
//   the identifiers a pack chose.
// - Identifiers at or above the bank's limit are refused; a channel is recorded
//   only as the device returned it and forgotten when the sound stops, when the
//   device reports it neither playing nor paused, and on Reinit.
// - With no bank or no sound device every operation does nothing and every query
//   answers false or 0.
// Main thread only.
#pragma once

#include <cstdint>

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/IntegerHashTable.h"
#include "EngineCore/LowLevel/Core/Vector3.h"
#include "EngineCore/LowLevel/Resource/Resource.h"

namespace Tarvex {
namespace EngineCore {

class File;
class KernelSoundDevice;
class Object;
class SoundBank;
struct ResourceRef;

class SoundController {
public:
    enum Flag : uint32_t { kFlagDistanceAttenuation = 0x02 };
    static constexpr uint32_t kDenseCount = 16;

    SoundController();
    // Releases the bank; the channels are not stopped (Reinit does that).
    virtual ~SoundController();
    // Moves the playing channels to the object's position (attenuation on).
    virtual void OnObjectUpdate();

    void SetObject(Object* object) { pObject = object; }
    Object* GetObject() const { return pObject; }

    // ---- Sounds by identifier ----
    // Starts the sound, or resumes it with these settings when its channel is
    // paused; a sound already playing is left as it is.
    void PlaySound(uint32_t id, float volume, bool loop, float priority);
    void PauseSound(uint32_t id);
    void ResumeSound(uint32_t id);
    void StopSound(uint32_t id);
    void SetSoundVolume(uint32_t id, float volume);
    void SetSoundPitch(uint32_t id, float pitch);
    void SetSoundPlaybackProgress(uint32_t id, float progress);
    bool IsSoundPlaying(uint32_t id) const;
    bool IsSoundPaused(uint32_t id) const;
    float GetSoundPlaybackProgress(uint32_t id) const;
    // The device channel recorded for `id`, -1 when none.
    int32_t GetChannel(uint32_t id) const;

    // ---- Settings ----
    // Keeps one reference on the given bank (null clears); channels stay recorded.
    void SetSoundBank(SoundBank* bank);
    SoundBank* GetSoundBank() const { return pSoundBank; }
    void EnableDistanceAttenuation(bool enable);
    bool IsDistanceAttenuationEnabled() const { return (iFlags & kFlagDistanceAttenuation) != 0; }
    // Taken by sounds started afterwards.
    void SetAttenuationReferenceDistance(float distance) { fReferenceDistance = distance; }
    void SetAttenuationRolloffFactor(float factor) { fRolloffFactor = factor; }
    float GetAttenuationReferenceDistance() const { return fReferenceDistance; }
    float GetAttenuationRolloffFactor() const { return fRolloffFactor; }

    // ---- Object hooks ----
    // Forgets the channels that ended; the frame time is not used. True.
    bool RunOneFrame(float frameTime);
    // Stops every recorded channel and forgets it. True.
    bool Reinit();
    // The controller's section of the object record: the bank's name.
    bool Save(File& file) const;
    // Reads the section; the bank is looked up under the kernel's pack name. True
    // once the section opened, whether or not a bank was found.
    bool Load(File& file);
    bool SearchReferencedResources(Resource::Type type, Array<ResourceRef, kMemTagDefault>& list,
                                   bool onlyModified) const;

private:
    static KernelSoundDevice* Device();
    // True when `id` may be acted on: a bank and an identifier below its limit.
    bool Accepts(uint32_t id) const;
    // The recorded channel of an accepted identifier, -1 when none.
    int32_t Recorded(uint32_t id) const;
    void Record(uint32_t id, int32_t channel);
    Vector3 ObjectPosition() const;

    Object* pObject = nullptr;
    SoundBank* pSoundBank = nullptr;
    uint32_t iFlags = 0;
    int32_t aDense[kDenseCount];
    // Bit i set while aDense[i] holds a channel: the frame walks only those.
    uint32_t iDenseRecorded = 0;
    IntegerHashTable<int32_t, kMemTagSounds> oSparse;
    float fReferenceDistance = 1.0f;
    float fRolloffFactor = 1.0f;
};

}  // namespace EngineCore
}  // namespace Tarvex
