// The sound device's facade: the checks every operation makes (initialised,
// driver, null resources), the volume chain, and the Ogg Vorbis helpers.
#include "EngineCore/LowLevel/Core/BufferGrowth.h"
#include "EngineCore/LowLevel/Sound/SNDDevice.h"

#include <cmath>
#include <cstring>

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Sound/OGGMemoryFile.h"
#include "EngineCore/LowLevel/Sound/SNDMusic.h"
#include "EngineCore/LowLevel/Sound/SNDSound.h"
#include "EngineCore/LowLevel/Sound/SNDStream.h"

namespace Tarvex {
namespace EngineCore {

SNDDevice::SNDDevice() = default;

SNDDevice::SNDDevice(int32_t driver) : iDriver(driver) {}

SNDDevice::~SNDDevice() {
    // The converter hands its mix buffer back to the device as it ends.
    oConverter.StopAndWait(0xFFFFFFFFu);
    // Goes through Started(), so a start still running is waited for here, before the members its
    // report is written to are destroyed.
    ShutdownDevice();
    OpenAL_FreeStreams();
    EnableAudioCaptureSpectrumAnalyzer(false);
    DiscardRecordingStream();
    CloseCapture();
}

KernelSubsystem* SNDDevice::Create() { return new SNDDevice(); }

KernelSoundStream* SNDDevice::CreateStream() { return new SNDStream(); }

bool SNDDevice::RegisterStream(KernelSoundStream* stream) {
    SNDStream* sound = dynamic_cast<SNDStream*>(stream);
    // A null stream and one of another class both come out of the cast as null and answer false
    // without reaching the converter.
    return sound && oConverter.RegisterStream(sound);
}

void SNDDevice::UnregisterStream(KernelSoundStream* stream) {
    if (SNDStream* sound = dynamic_cast<SNDStream*>(stream)) oConverter.UnregisterStream(sound);
}

SNDDevice* SNDDevice::GetKernelDevice() {
    return dynamic_cast<SNDDevice*>(Kernel::GetInstance()->GetSoundDevice());
}

bool SNDDevice::Init() {
    switch (iDriver) {
        // The driver starts on a worker while the game goes on loading.
        case kDriverOpenAL: return OpenAL_BeginStart();
        // OpenSL counts as initialised, so volumes are kept, but IsOpenAL stays false and channel
        // calls answer -1, false or 0. Drivers 3 and 4 take the default branch and never become
        // initialised.
        case kDriverOpenSL: bInitialized = true; break;
        default: bInitialized = false; break;
    }
    return bInitialized;
}

bool SNDDevice::ShutdownDevice() {
    if (!Started()) return true;
    ShutdownCapture();
    // The converter's worker reads the device as it ends: let it finish first.
    oConverter.StopAndWait(0xFFFFFFFFu);
    if (iDriver == kDriverOpenAL) {
        // Taken only now, after the converter's worker has ended: the worker hands its mix buffer
        // back under this same lock, so waiting for it with the lock held could block both
        // threads.
        oLock.Lock();
        OpenAL_Shutdown();
        oLock.Unlock();
    }
    // From here Started() answers false, which makes the channel calls inert and a second shutdown
    // return at once.
    bInitialized = false;
    return true;
}

void SNDDevice::Reset() {
    // Before the start has ended nothing can play, record or capture: a game
    // reset right after Init (the first pack's) must not wait for the driver.
    if (oStart.IsPending()) return;
    StopRecording();
    CloseCapture();
    StopAllChannels();
}

void SNDDevice::Update(const Vector3& position, const Vector3& forward, const Vector3& up) {
    // A frame does not wait for a start still running: nothing plays before it ends.
    if (oStart.IsPending()) {
        // Takes the report only if the worker is done. When it is, the second IsPending test fails
        // and this same frame already updates the sound; otherwise the frame is skipped.
        OpenAL_FinishStart(false);
        if (oStart.IsPending()) return;
    }
    if (!IsOpenAL()) return;
    oLock.Lock();
    OpenAL_Update(position, forward, up);
    oLock.Unlock();
}

// ---- Volumes ----

float SNDDevice::ClampVolume(float volume) {
    if (!(volume > 0.0f)) return 0.0f;  // also NaN
    return volume > 1.0f ? 1.0f : volume;
}

// The volumes do not wait for a start still running: they are kept, and the
// master volume reaches the driver when the start ends.
void SNDDevice::SetMasterVolume(float volume) {
    if (!bInitialized && !oStart.IsPending()) return;
    fMasterVolume = ClampVolume(volume);
    if (oStart.IsPending())
        bMasterVolumeSet = true;
    else if (iDriver == kDriverOpenAL)
        OpenAL_SetMasterVolume(volume);
}

void SNDDevice::SetMusicsVolume(float volume) {
    // Only stored here: the factor is multiplied in when a stream starts or SetMusicChannelVolume
    // is called, so this call leaves the gain of a playing channel alone. A volume of 0.5 with a
    // musics volume of 0.8 plays at 0.4.
    if (bInitialized || oStart.IsPending()) fMusicsVolume = ClampVolume(volume);
}

void SNDDevice::SetSoundsVolume(float volume) {
    if (bInitialized || oStart.IsPending()) fSoundsVolume = ClampVolume(volume);
}

// ---- Channels ----

int32_t SNDDevice::PlaySound(Resource* sound, float volume, bool loop, float priority, const Vector3* position,
                             float rolloff, float referenceDistance, float startOffset) {
    const SNDSound* s = dynamic_cast<const SNDSound*>(sound);
    if (!IsOpenAL() || !s) return -1;
    return OpenAL_PlaySound(s, volume * fSoundsVolume, loop, position, rolloff, referenceDistance, startOffset);
}

int32_t SNDDevice::PlayMusic(Resource* music, float volume, bool loop, float priority) {
    const SNDMusic* m = dynamic_cast<const SNDMusic*>(music);
    // The volume is passed on unscaled because PlayStream applies the musics volume; scaling it
    // here too would apply it twice.
    return m ? PlayStream(m->GetStream(), volume) : -1;
}

int32_t SNDDevice::PlayStream(uint32_t stream, float volume) {
    if (!IsOpenAL()) return -1;
    oLock.Lock();
    const int32_t channel = OpenAL_PlayMusic(stream, volume * fMusicsVolume);
    oLock.Unlock();
    return channel;
}

bool SNDDevice::IsChannelPlaying(int32_t channel) const {
    // The order matters: IsOpenAL may wait for the start to end, and only then is the source count
    // that IsValidChannel compares with filled in. The other channel calls test in the same order.
    return IsOpenAL() && IsValidChannel(channel) && OpenAL_IsChannelPlaying(channel);
}

bool SNDDevice::IsChannelPaused(int32_t channel) const {
    return IsOpenAL() && IsValidChannel(channel) && OpenAL_IsChannelPaused(channel);
}

float SNDDevice::GetChannelPlaybackProgress(int32_t channel) const {
    return IsOpenAL() && IsValidChannel(channel) ? OpenAL_GetChannelPlaybackProgress(channel) : 0.0f;
}

void SNDDevice::SetChannelPlaybackProgress(int32_t channel, float fraction) {
    if (IsOpenAL() && IsValidChannel(channel)) OpenAL_SetChannelPlaybackProgress(channel, fraction);
}

void SNDDevice::PauseChannel(int32_t channel, bool pause) {
    if (IsOpenAL() && IsValidChannel(channel)) OpenAL_PauseChannel(channel, pause);
}

void SNDDevice::PauseAllChannels(bool pause) {
    if (!IsOpenAL()) return;
    for (uint32_t c = 0; c < oAL.iSourceCount; ++c)
        if (pause || OpenAL_IsChannelPaused(int32_t(c))) OpenAL_PauseChannel(int32_t(c), pause);
}

void SNDDevice::StopChannel(int32_t channel) {
    if (!IsOpenAL() || !IsValidChannel(channel)) return;
    oLock.Lock();
    OpenAL_StopChannel(channel);
    oLock.Unlock();
}

void SNDDevice::StopAllChannels() {
    if (!IsOpenAL()) return;
    oLock.Lock();
    // Calls the back end directly because the lock is already held for the whole loop; StopChannel
    // would take it again for each channel.
    for (uint32_t c = 0; c < oAL.iSourceCount; ++c) OpenAL_StopChannel(int32_t(c));
    oLock.Unlock();
}

void SNDDevice::SetAllChannelsVolume(float gain) {
    if (!IsOpenAL()) return;
    // The gain goes out as given, without the musics or sounds volume. With a sounds volume of
    // 0.5, a 1.0 here gives 1.0, while SetSoundChannelVolume gives 0.5.
    for (uint32_t c = 0; c < oAL.iSourceCount; ++c) OpenAL_SetChannelVolume(int32_t(c), gain);
}

void SNDDevice::SetMusicChannelVolume(int32_t channel, float volume) {
    if (IsOpenAL() && IsValidChannel(channel)) OpenAL_SetChannelVolume(channel, volume * fMusicsVolume);
}

void SNDDevice::SetSoundChannelVolume(int32_t channel, float volume) {
    if (IsOpenAL() && IsValidChannel(channel)) OpenAL_SetChannelVolume(channel, volume * fSoundsVolume);
}

// ---- Ogg Vorbis helpers ----

namespace {

// The size test comes before the compare, which reads four bytes.
bool IsOgg(const char* data, size_t size) { return data && size > 3 && std::memcmp(data, "OggS", 4) == 0; }

}  // namespace

bool SNDDevice::ReadHeaderInfosOGG(const char* data, size_t size, uint32_t& channels, uint32_t& frequency,
                                   float& seconds, int64_t& pcmBytes) {
    if (!IsOgg(data, size)) return false;
    OGGMemoryFile file;
    if (!file.Open(data, size)) return false;
    channels = file.GetChannelCount();
    frequency = file.GetFrequency();
    seconds = file.GetLengthInSeconds();
    pcmBytes = file.GetLengthInBytes();
    file.Close();
    return true;
}

bool SNDDevice::DecompressOGG(const char* data, size_t size, size_t capacity, char* destination, size_t& written,
                              bool& overflow) {
    written = 0;
    overflow = false;
    if (!IsOgg(data, size)) return false;
    OGGMemoryFile file;
    if (!file.Open(data, size)) return false;
    constexpr size_t kBlock = 32768;
    char block[kBlock];
    for (;;) {
        // While a whole block has room, decode straight into the destination.
        const bool direct = !overflow && destination && capacity - written >= kBlock;
        char* target = direct ? destination + written : block;
        const int32_t got = file.Read(target, kBlock);
        if (got <= 0) break;
        if (direct) {
            written += size_t(got);
        } else if (!overflow && destination && size_t(got) <= capacity - written) {
            // Once overflow is set this branch is closed, even to a later block small enough to
            // fit, so the destination always holds an unbroken beginning of the stream.
            std::memcpy(destination + written, block, size_t(got));
            written += size_t(got);
        } else {
            // A null destination also ends here at the first decoded bytes, with written still 0.
            overflow = true;  // dropped; the rest is still read to the end
        }
    }
    file.Close();
    return !overflow;
}

bool SNDDevice::DecompressOGG(const char* data, size_t size, uint32_t limit, Buffer& out) {
    if (!IsOgg(data, size)) return false;
    OGGMemoryFile file;
    if (!file.Open(data, size)) return false;
    constexpr uint32_t kBlock = 32768;
    char block[kBlock];
    bool fits = true;
    for (;;) {
        const int32_t got = file.Read(block, kBlock);
        if (got <= 0) break;
        // Bytes already in the buffer count towards the limit, and the 64-bit sum cannot wrap.
        // With a limit of 100000 and 98000 held, a block of 4096 would make 102096 and is refused
        // whole; blocks appended earlier stay in the buffer.
        if (uint64_t(out.GetSize()) + uint32_t(got) > limit || !BufferGrowth::Append(out, uint32_t(got), block)) {
            fits = false;
            break;
        }
    }
    file.Close();
    return fits;
}

}  // namespace EngineCore
}  // namespace Tarvex
