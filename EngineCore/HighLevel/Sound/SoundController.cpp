/*
 * Plays the sounds of one bank for an object and remembers which device channel each identifier
 * uses. PlaySound records the channel it gets, the pause, volume, pitch and query methods look it
 * up, and StopSound, RunOneFrame and Reinit forget it. RunOneFrame has to run regularly, as it
 * drops the records of finished sounds and so lets PlaySound start them again. Low identifiers sit
 * in an array with a bit mask, the others in a table; Recorded and Record hide the difference.
 * With distance attenuation on, OnObjectUpdate moves the playing channels along with the object.
 */
#include "EngineCore/HighLevel/Sound/SoundController.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Sound/SoundBank.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/KernelSoundDevice.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "EngineCore/LowLevel/Resource/ResourceRef.h"

namespace Tarvex {
namespace EngineCore {

// -1 stands for no channel, since 0 is a channel number like any other.
SoundController::SoundController() {
    for (int32_t& channel : aDense) channel = -1;
}

SoundController::~SoundController() { SetSoundBank(nullptr); }

KernelSoundDevice* SoundController::Device() { return Kernel::GetInstance()->GetSoundDevice(); }

// Identifiers in the bank's gaps pass this test, so PlaySound still has to check the sound for
// null.
bool SoundController::Accepts(uint32_t id) const { return pSoundBank && id < pSoundBank->GetSoundIDLimit(); }

int32_t SoundController::Recorded(uint32_t id) const {
    if (id < kDenseCount) return aDense[id];
    uint32_t index;
    return oSparse.SearchIndex(id, index) ? oSparse.GetValueAt(index) : -1;
}

int32_t SoundController::GetChannel(uint32_t id) const { return Recorded(id); }

// Bit `id` of iDenseRecorded has to be set exactly while aDense[id] is 0 or more, because the
// loops below go by the mask alone. The shift of a 32-bit one also means that kDenseCount must not
// exceed 32.
void SoundController::Record(uint32_t id, int32_t channel) {
    if (id < kDenseCount) {
        aDense[id] = channel;
        if (channel >= 0)
            iDenseRecorded |= 1u << id;
        else
            iDenseRecorded &= ~(1u << id);
        return;
    }
    // The table holds only recorded channels: a forgotten one leaves it.
    uint32_t index;
    if (oSparse.SearchIndex(id, index)) {
        if (channel < 0)
            oSparse.RemoveAt(index);
        else
            oSparse.GetValueAt(index) = channel;
    } else if (channel >= 0) {
        oSparse.Add(id, channel);
    }
}

Vector3 SoundController::ObjectPosition() const {
    if (!pObject) return Vector3();
    const Transform& transform = pObject->GetTransform();
    // Without a parent the parent-space translation is already the global one, which saves the
    // computation.
    return transform.GetParent() ? transform.ComputeGlobalTranslation() : transform.GetTranslation(kParentSpace);
}

// There are three cases: with no channel recorded a new one is started; a paused one resumes with
// the new volume and looping; otherwise the call changes nothing. `priority` matters only for a
// new channel.
void SoundController::PlaySound(uint32_t id, float volume, bool loop, float priority) {
    if (!Accepts(id)) return;
    Resource* sound = pSoundBank->GetSound(id);
    KernelSoundDevice* device = Device();
    if (!sound || !device) return;
    const int32_t channel = Recorded(id);
    const bool attenuation = IsDistanceAttenuationEnabled();
    if (channel < 0) {
        if (attenuation) {
            const Vector3 position = ObjectPosition();
            // If the device returns a negative channel, the identifier stays unrecorded and the
            // next call tries again.
            Record(id, device->PlaySound(sound, volume, loop, priority, &position, fRolloffFactor,
                                         fReferenceDistance, 0.0f));
        } else {
            Record(id, device->PlaySound(sound, volume, loop, priority, nullptr, 0.0f, 1.0f, 0.0f));
        }
        return;
    }
    if (!device->IsChannelPaused(channel)) return;
    device->PauseChannel(channel, false);
    device->SetSoundChannelVolume(channel, volume);
    device->SetChannelLooping(channel, loop);
    if (attenuation) device->SetChannelPosition(channel, ObjectPosition());
}

void SoundController::PauseSound(uint32_t id) {
    KernelSoundDevice* device = Device();
    if (!Accepts(id) || !device) return;
    const int32_t channel = Recorded(id);
    // The record stays, so ResumeSound or PlaySound can find the channel again.
    if (channel >= 0) device->PauseChannel(channel, true);
}

void SoundController::ResumeSound(uint32_t id) {
    KernelSoundDevice* device = Device();
    if (!Accepts(id) || !device) return;
    const int32_t channel = Recorded(id);
    if (channel >= 0) device->PauseChannel(channel, false);
}

void SoundController::StopSound(uint32_t id) {
    KernelSoundDevice* device = Device();
    if (!Accepts(id) || !device) return;
    const int32_t channel = Recorded(id);
    if (channel < 0) return;
    device->StopChannel(channel);
    // Forgotten at once, so that the next PlaySound starts a new channel without waiting for
    // RunOneFrame.
    Record(id, -1);
}

void SoundController::SetSoundVolume(uint32_t id, float volume) {
    KernelSoundDevice* device = Device();
    if (!Accepts(id) || !device) return;
    const int32_t channel = Recorded(id);
    if (channel >= 0) device->SetSoundChannelVolume(channel, volume);
}

void SoundController::SetSoundPitch(uint32_t id, float pitch) {
    KernelSoundDevice* device = Device();
    if (!Accepts(id) || !device) return;
    const int32_t channel = Recorded(id);
    if (channel >= 0) device->SetChannelPitch(channel, pitch);
}

void SoundController::SetSoundPlaybackProgress(uint32_t id, float progress) {
    KernelSoundDevice* device = Device();
    if (!Accepts(id) || !device) return;
    const int32_t channel = Recorded(id);
    if (channel >= 0) device->SetChannelPlaybackProgress(channel, progress);
}

// The queries need a bank but, unlike the setters, do not compare the identifier with its limit.
// One without a recorded channel reads as -1 and gives false.
bool SoundController::IsSoundPlaying(uint32_t id) const {
    const KernelSoundDevice* device = Device();
    const int32_t channel = pSoundBank ? Recorded(id) : -1;
    return device && channel >= 0 && device->IsChannelPlaying(channel);
}

bool SoundController::IsSoundPaused(uint32_t id) const {
    const KernelSoundDevice* device = Device();
    const int32_t channel = pSoundBank ? Recorded(id) : -1;
    return device && channel >= 0 && device->IsChannelPaused(channel);
}

float SoundController::GetSoundPlaybackProgress(uint32_t id) const {
    const KernelSoundDevice* device = Device();
    const int32_t channel = pSoundBank ? Recorded(id) : -1;
    return (device && channel >= 0) ? device->GetChannelPlaybackProgress(channel) : 0.0f;
}

// The old bank is released last, when pSoundBank no longer names it. Recorded channels are left as
// they are.
void SoundController::SetSoundBank(SoundBank* bank) {
    if (bank == pSoundBank) return;
    SoundBank* old = pSoundBank;
    pSoundBank = bank;
    if (bank) bank->AddRef();
    if (old) old->Release();
}

void SoundController::EnableDistanceAttenuation(bool enable) {
    if (enable)
        iFlags |= kFlagDistanceAttenuation;
    else
        iFlags &= ~uint32_t(kFlagDistanceAttenuation);
}

bool SoundController::RunOneFrame(float) {
    KernelSoundDevice* device = Device();
    if (!pSoundBank || !pObject || (!iDenseRecorded && !oSparse.GetCount())) return true;
    if (!device) return true;
    // A paused channel is kept: it may be resumed, and its device channel is
    // never left paused and taken behind the controller's back.
    for (uint32_t bits = iDenseRecorded; bits; bits &= bits - 1) {
        // `bits` is a copy, so Record may change the mask meanwhile. Each round drops the lowest
        // set bit: 10, for identifiers 1 and 3, becomes 8 and then 0. The loop ends there, as
        // __builtin_ctz is undefined for 0.
        const uint32_t id = uint32_t(__builtin_ctz(bits));
        const int32_t channel = aDense[id];
        if (!device->IsChannelPlaying(channel) && !device->IsChannelPaused(channel)) Record(id, -1);
    }
    // Runs backwards because RemoveAt moves the entries behind `i`, which have been visited by
    // then.
    for (uint32_t i = oSparse.GetCount(); i-- > 0;) {
        const int32_t channel = oSparse.GetValueAt(i);
        if (!device->IsChannelPlaying(channel) && !device->IsChannelPaused(channel)) oSparse.RemoveAt(i);
    }
    return true;
}

void SoundController::OnObjectUpdate() {
    KernelSoundDevice* device = Device();
    if (!IsDistanceAttenuationEnabled() || !device) return;
    // Worked out once for all channels, as it may have to be computed through the object's
    // parents.
    const Vector3 position = ObjectPosition();
    for (uint32_t bits = iDenseRecorded; bits; bits &= bits - 1) {
        const int32_t channel = aDense[__builtin_ctz(bits)];
        // A channel that is not playing keeps its old position. PlaySound sets it when it resumes
        // a paused one; after ResumeSound the next update does.
        if (device->IsChannelPlaying(channel)) device->SetChannelPosition(channel, position);
    }
    for (uint32_t i = 0; i < oSparse.GetCount(); ++i) {
        const int32_t channel = oSparse.GetValueAt(i);
        if (device->IsChannelPlaying(channel)) device->SetChannelPosition(channel, position);
    }
}

// Without a device there is nothing to stop, but the records are cleared all the same, array and
// mask together. The bank stays set.
bool SoundController::Reinit() {
    KernelSoundDevice* device = Device();
    for (uint32_t bits = iDenseRecorded; bits; bits &= bits - 1)
        if (device) device->StopChannel(aDense[__builtin_ctz(bits)]);
    for (int32_t& channel : aDense) channel = -1;
    iDenseRecorded = 0;
    if (device)
        for (uint32_t i = 0; i < oSparse.GetCount(); ++i) device->StopChannel(oSparse.GetValueAt(i));
    oSparse.RemoveAll();
    return true;
}

bool SoundController::Save(File& file) const {
    if (!file.BeginWriteSection()) return false;
    // The empty name written without a bank makes Load skip the lookup.
    file << (pSoundBank ? pSoundBank->GetName() : String());
    return file.EndWriteSection();
}

bool SoundController::Load(File& file) {
    // Dropped first, so a section that cannot be opened or a bank that is not found leaves the
    // controller without one; the latter still returns true.
    SetSoundBank(nullptr);
    if (!file.BeginReadSection()) return false;
    String name;
    file >> name;
    ResourceFactory* factory = Resource::GetFactory();
    if (!file.HasError() && !name.IsEmpty() && factory) {
        Resource* found = factory->GetPackResource(Resource::kTypeSoundBank, name);
        if (found && found->GetType() == Resource::kTypeSoundBank) SetSoundBank(static_cast<SoundBank*>(found));
        // SetSoundBank holds its own reference by now. This gives back the lookup's, also for a
        // resource of the wrong type.
        if (found) found->Release();
    }
    file.EndReadSection();
    return true;
}

bool SoundController::SearchReferencedResources(Resource::Type type, Array<ResourceRef, kMemTagDefault>& list,
                                                bool onlyModified) const {
    if (!pSoundBank) return false;
    bool found = false;
    if ((type == Resource::kTypeSoundBank || type == Resource::kTypeAll) &&
        !(onlyModified && !pSoundBank->HasBeenModified()))
        found = ResourceRef::AddIfNotPresent(list, ResourceRef(Resource::kTypeSoundBank, pSoundBank->GetName()));
    // Runs even when the bank itself was left out, since its sounds may be modified, or asked for
    // by `type`, on their own.
    found |= pSoundBank->SearchReferencedResources(type, list, onlyModified, false);
    return found;
}

}  // namespace EngineCore
}  // namespace Tarvex
