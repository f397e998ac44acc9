// The OpenAL back end of the sound device: a fixed table of sources, samples
// played on free sources, and music, movie and PCM audio streamed through rings
// of 64 buffers refilled at most two per stream per frame.
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alut.h>

#include <climits>
#include <cmath>
#include <cstring>

#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Sound/OGGMemoryFile.h"
#include "EngineCore/LowLevel/Sound/SNDAudioBuffer.h"
#include "EngineCore/LowLevel/Sound/SNDCaptureSource.h"
#include "EngineCore/LowLevel/Sound/SNDDevice.h"
#include "EngineCore/LowLevel/Sound/SNDMovieAudio.h"
#include "EngineCore/LowLevel/Sound/SNDMusic.h"
#include "EngineCore/LowLevel/Sound/SNDSound.h"
#include "EngineCore/LowLevel/Sound/SNDWaveImage.h"

namespace Tarvex {
namespace EngineCore {

// One streamed source. Exactly one of the PCM buffer and the movie is set, or
// neither (a music, decoded from its Ogg file).
struct SNDDevice::ALStream {
    // Both pointers are borrowed: closing the slot frees this record but not the PCM buffer or the
    // movie, so an owner unregisters before it deletes either.
    SNDAudioBuffer* pPCM = nullptr;
    SNDMovieAudio* pMovie = nullptr;
    OGGMemoryFile oOgg;
    ALuint aBuffers[kStreamBuffers] = {};
    // Ring position of the next buffer to refill. OpenAL hands played buffers back in queue order,
    // so this is the one that has been free the longest.
    uint32_t iNextBuffer = 0;
    // The source this stream feeds, or -1 while it has none. When set it equals the slot number: a
    // music gets it in OpenAL_PlayMusic, a movie or PCM stream at registration.
    int32_t iChannel = -1;
    // Buffers on the source as last counted, so it can lag behind the real queue by up to a frame.
    int32_t iQueued = 0;
};

namespace {

// One switch serves both libraries because the AL and ALUT codes do not overlap. A code without a
// text is logged as a number.
void PrintError(ALenum error) {
    const char* text = nullptr;
    switch (error) {
        case AL_INVALID_NAME: text = "AL_INVALID_NAME"; break;
        case AL_INVALID_ENUM: text = "AL_INVALID_ENUM"; break;
        case AL_INVALID_VALUE: text = "AL_INVALID_VALUE"; break;
        case AL_INVALID_OPERATION: text = "AL_INVALID_OPERATION"; break;
        case AL_OUT_OF_MEMORY: text = "AL_OUT_OF_MEMORY"; break;
        case ALUT_ERROR_OUT_OF_MEMORY: text = "ALUT ran out of memory."; break;
        case ALUT_ERROR_INVALID_OPERATION: text = "ALUT has not been initialised."; break;
        case ALUT_ERROR_NO_CURRENT_CONTEXT: text = "There is no current AL context."; break;
        case ALUT_ERROR_AL_ERROR_ON_ENTRY:
            text = "There was already an AL error on entry to alutCreateBufferFromFileImage.";
            break;
        case ALUT_ERROR_ALC_ERROR_ON_ENTRY:
            text = "There was already an ALC error on entry to alutCreateBufferFromFileImage.";
            break;
        case ALUT_ERROR_GEN_BUFFERS: text = "There was an error generating an AL buffer."; break;
        case ALUT_ERROR_BUFFER_DATA: text = "There was an error passing buffer data to AL."; break;
        case ALUT_ERROR_UNSUPPORTED_FILE_TYPE: text = "Unsupported file type."; break;
        case ALUT_ERROR_UNSUPPORTED_FILE_SUBTYPE: text = "Unsupported mode within an otherwise usable file type."; break;
        case ALUT_ERROR_CORRUPT_OR_TRUNCATED_DATA: text = "The sound data was corrupt or truncated."; break;
        default: break;
    }
    if (text)
        Log::WarningF(Log::kDebug, "SND Driver Error : %s", text);
    else
        Log::WarningF(Log::kDebug, "SND Driver Error : %d", int(error));
}

ALenum Format(uint32_t channels) { return channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16; }

// Whole 16-bit frames only: OpenAL refuses a size that splits one.
ALsizei WholeFrames(size_t bytes, uint32_t channels) {
    // A mono frame takes 2 bytes and a stereo frame 4, so 1027 bytes of stereo become 1024. The
    // size is capped first, because ALsizei is a signed int.
    const size_t frame = channels == 1 ? 2 : 4;
    if (bytes > size_t(INT_MAX)) bytes = size_t(INT_MAX);
    return ALsizei(bytes - bytes % frame);
}

// The preset value stands if the query fails, so an invalid source reads as not looping.
bool IsLooping(ALuint source) {
    ALint looping = 0;
    alGetSourcei(source, AL_LOOPING, &looping);
    return looping == AL_TRUE;
}

ALint State(ALuint source) {
    ALint state = AL_INITIAL;
    alGetSourcei(source, AL_SOURCE_STATE, &state);
    return state;
}

// Each byte is widened to unsigned before its shift; as a plain int, a first byte of 0x80 or more
// would shift into the sign bit.
uint32_t BigWord(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]); }

// freealut trusts the lengths an AU file image declares and reads past the
// image when they lie: its data must lie within the bytes. (WAVE files are
// checked by SNDWaveImage; any other type is refused by freealut before it reads.)
bool AUFitsItsLengths(const char* data, size_t size) {
    const uint8_t* b = reinterpret_cast<const uint8_t*>(data);
    // Anything without the AU magic passes here, since this check concerns AU images alone.
    if (size < 4 || std::memcmp(b, ".snd", 4) != 0) return true;
    if (size < 24) return false;
    const uint32_t offset = BigWord(b + 4), length = BigWord(b + 8);
    // Length is compared with what remains after offset rather than added to it: offset 24 plus
    // length 0xFFFFFFF0 would wrap to 8 in 32 bits and pass. A length of 0xFFFFFFFF is refused
    // too.
    return offset >= 24 && offset <= size && length <= size - offset;
}

}  // namespace

// ---- Start and stop ----

bool SNDDevice::OpenAL_BeginStart() {
    // A device that is up or still starting also answers true, so asking again does no harm. The
    // volume flag is cleared only for a new start, and OpenAL_FinishStart then applies just a
    // volume set since.
    if (bInitialized || oStart.IsPending()) return true;
    bMasterVolumeSet = false;
    return oStart.Start();
}

// Takes the worker's report over into the device. With wait false it returns at once while the
// start still runs, so it can be polled; the report is not read before the worker has ended.
void SNDDevice::OpenAL_FinishStart(bool wait) {
    if (wait)
        oStart.Wait();
    else if (!oStart.IsDone())
        return;
    const SNDDeviceStart::Report& report = oStart.GetReport();
    if (!report.bStarted) {
        // Each game's loading tries again; the user is told once.
        if (!bStartFailureWarned) Log::Warning(Log::kNone, "OpenAL could not be initialized.");
        bStartFailureWarned = true;
        bInitialized = false;
        return;
    }
    bStartFailureWarned = false;
    std::memset(aCaps, 0, sizeof aCaps);
    bCaptureCapable = report.bCaptureCapable;

    static const char kDashes[] = "--------------------------------------------";
    Log::Message(Log::kNone, kDashes);
    Log::MessageF(Log::kNone, "SND Driver Vendor : %s", report.sVendor);
    Log::MessageF(Log::kNone, "SND Driver : %s", report.sRenderer);
    Log::MessageF(Log::kNone, "SND Driver Version : %s", report.sVersion);
    Log::MessageF(Log::kNone, "SND Output default specifier : %s", report.sOutput);
    if (bCaptureCapable) Log::MessageF(Log::kNone, "SND Capture default specifier : %s", report.sCapture);
    Log::Message(Log::kNone, kDashes);

    // The stream records hang from oAL, so any left from an earlier run are freed before oAL is
    // overwritten; otherwise their pointers would be lost.
    OpenAL_FreeStreams();
    oAL = ALData();
    for (uint32_t i = 0; i < report.iSourceCount; ++i) oAL.aSources[i] = report.aSources[i];
    oAL.iSourceCount = report.iSourceCount;
    // A source table cut short is logged but does not fail the start: the device runs with the
    // sources it was given.
    if (report.iSourceError != 0) PrintError(ALenum(report.iSourceError));
    bInitialized = true;
    // A master volume set while the device was starting is heard from now on.
    if (bMasterVolumeSet) alListenerf(AL_GAIN, fMasterVolume);
}

bool SNDDevice::OpenAL_Shutdown() {
    // Stopping comes first because OpenAL refuses to delete buffers that are still queued on a
    // source. Streams and sources then go while the context lives, and alutExit, which destroys
    // it, comes last.
    for (uint32_t c = 0; c < oAL.iSourceCount; ++c) OpenAL_StopChannel(int32_t(c));
    // The buffers and records of the streams still open go with the context;
    // their owners' later closes find empty slots.
    OpenAL_FreeStreams();
    for (uint32_t c = 0; c < oAL.iSourceCount; ++c)
        if (alIsSource(oAL.aSources[c])) alDeleteSources(1, &oAL.aSources[c]);
    oAL = ALData();
    alutExit();
    return true;
}

void SNDDevice::OpenAL_FreeStreams() {
    for (uint32_t slot = 0; slot < kStreamSlots; ++slot) {
        ALStream* stream = oAL.aStreams[slot];
        if (!stream) continue;
        oAL.aStreams[slot] = nullptr;
        // The buffers can be deleted only through a running back end; without one just the record
        // is freed.
        if (bInitialized && iDriver == kDriverOpenAL) alDeleteBuffers(ALsizei(kStreamBuffers), stream->aBuffers);
        TVX_DELETE(stream);
    }
}

// ---- Channels ----

int32_t SNDDevice::OpenAL_PlaySound(const SNDSound* sound, float gain, bool loop, const Vector3* position,
                                   float rolloff, float referenceDistance, float startOffset) {
    // A looping source counts as taken whatever its state, and a paused one is taken too, so a
    // paused sound keeps its channel.
    const auto isFree = [this](uint32_t i) {
        const ALuint s = oAL.aSources[i];
        if (!alIsSource(s) || IsLooping(s)) return false;
        const ALint state = State(s);
        return state == AL_INITIAL || state == AL_STOPPED;
    };
    const uint32_t count = oAL.iSourceCount;
    // The value count stands for "none found". The search runs from the cursor to the end and then
    // from kStreamSlots up to the cursor: with 64 sources and the cursor at 40 it tries 40 to 63
    // first. Sources below kStreamSlots are left to the streams.
    uint32_t found = count;
    for (uint32_t i = oAL.iNextSoundSource; i < count && found == count; ++i)
        if (isFree(i)) found = i;
    if (found == count && oAL.iNextSoundSource > kStreamSlots)
        for (uint32_t i = kStreamSlots; i < oAL.iNextSoundSource && i < count && found == count; ++i)
            if (isFree(i)) found = i;
    if (found == count) return -1;
    // The cursor stays on the source just taken, and returns to kStreamSlots when that was the
    // last one: found 63 of 64 wraps.
    oAL.iNextSoundSource = found + 1 < count ? found : kStreamSlots;

    const ALuint s = oAL.aSources[found];
    const Vector3 origin;
    const Vector3& p = position ? *position : origin;
    alSource3f(s, AL_POSITION, p.x, p.y, p.z);
    // At or below kRelativeRolloff the position counts from the listener instead of the world, so
    // a sound without a position plays at the listener.
    alSourcei(s, AL_SOURCE_RELATIVE, rolloff <= kRelativeRolloff ? AL_TRUE : AL_FALSE);
    alSourcef(s, AL_ROLLOFF_FACTOR, rolloff);
    alSourcef(s, AL_REFERENCE_DISTANCE, referenceDistance);
    alSourcei(s, AL_BUFFER, ALint(sound->GetSample()));
    alSourcei(s, AL_LOOPING, loop ? AL_TRUE : AL_FALSE);
    alSourcef(s, AL_GAIN, gain);
    alSourcef(s, AL_PITCH, 1.0f);
    // Set after the sample is attached, since the offset in seconds is measured within that
    // sample.
    if (startOffset > 0.0f) alSourcef(s, AL_SEC_OFFSET, startOffset);
    alSourcePlay(s);
    alGetError();  // a value a source refused (a negative gain, an offset past the end) is not fatal
    return int32_t(found);
}

int32_t SNDDevice::OpenAL_PlayMusic(uint32_t id, float gain) {
    // Ids are slot + 1, so that 0 can mean no stream. The slot is also the source index, hence the
    // refusal when the device granted too few sources.
    if (id == 0 || id > kStreamSlots) return -1;
    const uint32_t slot = id - 1;
    ALStream* stream = oAL.aStreams[slot];
    if (!stream || slot >= oAL.iSourceCount) return -1;
    const ALuint s = oAL.aSources[slot];
    // The source lets go of any earlier queue before its buffers are refilled.
    alSourceStop(s);
    alSourcei(s, AL_SOURCE_RELATIVE, AL_TRUE);
    alSourcef(s, AL_ROLLOFF_FACTOR, 0.0f);
    alSourcei(s, AL_BUFFER, 0);
    alSourcei(s, AL_LOOPING, AL_FALSE);
    stream->iChannel = int32_t(slot);
    stream->iNextBuffer = 0;
    stream->iQueued = 0;
    // Fills the ring from buffer 0 until it is full or the decoder yields nothing. A full ring
    // leaves iNextBuffer at 0 again, the first buffer to come back played; after 10 fills it is
    // 10, the next unused one.
    while (stream->iQueued < int32_t(kStreamBuffers) &&
           OpenAL_UpdateStreamBuffer(*stream, stream->aBuffers[stream->iNextBuffer])) {
        stream->iNextBuffer = (stream->iNextBuffer + 1) % kStreamBuffers;
        ++stream->iQueued;
    }
    // The buffers were filled from index 0, so the first iQueued entries of aBuffers are exactly
    // those to queue, in playing order.
    if (stream->iQueued > 0) alSourceQueueBuffers(s, stream->iQueued, stream->aBuffers);
    alSourcef(s, AL_GAIN, gain);
    alSourcef(s, AL_PITCH, 1.0f);
    alSourcePlay(s);
    alGetError();
    return int32_t(slot);
}

// Looping counts as playing in any state, in line with OpenAL_PlaySound, which does not reuse such
// a source. The index is not checked here, so the caller must pass a valid channel.
bool SNDDevice::OpenAL_IsChannelPlaying(int32_t channel) const {
    const ALuint s = oAL.aSources[channel];
    return IsLooping(s) || State(s) == AL_PLAYING;
}

bool SNDDevice::OpenAL_IsChannelPaused(int32_t channel) const { return State(oAL.aSources[channel]) == AL_PAUSED; }

void SNDDevice::OpenAL_PauseChannel(int32_t channel, bool pause) {
    if (pause)
        alSourcePause(oAL.aSources[channel]);
    else
        alSourcePlay(oAL.aSources[channel]);
}

void SNDDevice::OpenAL_StopChannel(int32_t channel) {
    const ALuint s = oAL.aSources[channel];
    if (!alIsSource(s)) return;
    // Looping is cleared as well as the sound stopped, or the source would still look taken to
    // OpenAL_PlaySound and playing to OpenAL_IsChannelPlaying.
    alSourcei(s, AL_LOOPING, AL_FALSE);
    alSourceStop(s);
    alSourceRewind(s);
    ALint queued = 0;
    alGetSourcei(s, AL_BUFFERS_QUEUED, &queued);
    // A stopped source drops its queue (and its attached sample) this way.
    if (queued > 0) alSourcei(s, AL_BUFFER, 0);
    // A stream on this channel loses it, so OpenAL_Update skips it from now on. A music is rewound
    // and starts from the beginning when played again; movies and PCM streams do not use the Ogg
    // decoder.
    for (ALStream* stream : oAL.aStreams) {
        if (!stream || stream->iChannel != channel) continue;
        stream->iChannel = -1;
        stream->iNextBuffer = 0;
        stream->iQueued = 0;
        if (!stream->pMovie && !stream->pPCM) stream->oOgg.Rewind();
    }
    alGetError();
}

void SNDDevice::OpenAL_SetMasterVolume(float volume) {
    fMasterVolume = ClampVolume(volume);
    alListenerf(AL_GAIN, fMasterVolume);
}

void SNDDevice::OpenAL_SetChannelVolume(int32_t channel, float gain) {
    alSourcef(oAL.aSources[channel], AL_GAIN, gain);
    alGetError();
}

void SNDDevice::SetChannelPitch(int32_t channel, float pitch) {
    if (!IsOpenAL() || !IsValidChannel(channel)) return;
    // OpenAL refuses a pitch of zero or less, so small values are raised to kMinPitch. The
    // comparison is false for NaN, which therefore becomes kMinPitch too.
    alSourcef(oAL.aSources[channel], AL_PITCH, pitch > kMinPitch ? pitch : kMinPitch);
    alGetError();
}

void SNDDevice::SetChannelLooping(int32_t channel, bool loop) {
    if (IsOpenAL() && IsValidChannel(channel)) alSourcei(oAL.aSources[channel], AL_LOOPING, loop ? AL_TRUE : AL_FALSE);
}

void SNDDevice::SetChannelPosition(int32_t channel, const Vector3& position) {
    if (IsOpenAL() && IsValidChannel(channel))
        alSource3f(oAL.aSources[channel], AL_POSITION, position.x, position.y, position.z);
    alGetError();
}

void SNDDevice::SetChannelRolloffFactor(int32_t channel, float rolloff) {
    if (!IsOpenAL() || !IsValidChannel(channel)) return;
    const ALuint s = oAL.aSources[channel];
    alSourcef(s, AL_ROLLOFF_FACTOR, rolloff);
    // The relative flag follows the rolloff by the same rule as in OpenAL_PlaySound; changing one
    // without the other would leave the position read in the wrong frame.
    alSourcei(s, AL_SOURCE_RELATIVE, rolloff <= kRelativeRolloff ? AL_TRUE : AL_FALSE);
    alGetError();
}

// Progress is the byte offset over the size of the source's current buffer: 44100 of 88200 bytes
// gives 0.5. A source that neither loops nor plays, or has no buffer, answers 0.
float SNDDevice::OpenAL_GetChannelPlaybackProgress(int32_t channel) const {
    const ALuint s = oAL.aSources[channel];
    if (!IsLooping(s) && State(s) != AL_PLAYING) return 0.0f;
    ALint buffer = 0, offset = 0, size = 0;
    alGetSourcei(s, AL_BUFFER, &buffer);
    alGetSourcei(s, AL_BYTE_OFFSET, &offset);
    if (buffer) alGetBufferi(ALuint(buffer), AL_SIZE, &size);
    alGetError();
    if (size <= 0 || offset <= 0) return 0.0f;
    const float f = float(offset) / float(size);
    return f > 1.0f ? 1.0f : f;
}

void SNDDevice::OpenAL_SetChannelPlaybackProgress(int32_t channel, float fraction) {
    const ALuint s = oAL.aSources[channel];
    if (!IsLooping(s) && State(s) != AL_PLAYING) return;
    ALint buffer = 0, size = 0, bits = 16, channels = 1;
    alGetSourcei(s, AL_BUFFER, &buffer);
    if (buffer) {
        alGetBufferi(ALuint(buffer), AL_SIZE, &size);
        alGetBufferi(ALuint(buffer), AL_BITS, &bits);
        alGetBufferi(ALuint(buffer), AL_CHANNELS, &channels);
    }
    if (size <= 0) {
        alGetError();
        return;
    }
    // Multiplied in double, because a float cannot hold each byte offset of a large sample. Zero,
    // negative and NaN fractions give the start.
    const double wanted = fraction > 0.0f ? double(fraction) * double(size) : 0.0;
    // The end is caught before the cast, since converting a double too large for ALint is
    // undefined.
    ALint offset = wanted >= double(size) ? size : ALint(wanted);
    // OpenAL takes offsets inside the buffer: "the end" is its last whole frame.
    const ALint frame = (bits > 0 ? bits / 8 : 2) * (channels > 0 ? channels : 1);
    // Rounds down to a whole frame, so that the offset does not land between two channels. In 1000
    // bytes of 16-bit stereo, 0.25 gives 250 and then 248, while 1.0 gives 1000 and then 996.
    offset -= offset % frame;
    if (offset >= size) offset = size - frame;
    alSourcei(s, AL_BYTE_OFFSET, offset > 0 ? offset : 0);
    alGetError();
}

// ---- Samples ----

bool SNDDevice::SampleLoad(uint32_t& sample, const char* data, size_t size, bool raw, uint32_t channels,
                           uint32_t frequency) {
    // Cleared first, so that the caller holds 0 after any failure.
    sample = 0;
    if (!IsOpenAL() || !data || size == 0) return false;
    if (size > size_t(INT_MAX)) {
        Log::WarningF(Log::kSound, "SND Driver Error : a sample of %zu bytes is too large", size);
        return false;
    }
    // Drops errors left by earlier calls: the raw path would take one for its own, and alut
    // refuses to load while one is pending.
    alGetError();
    if (raw) {
        ALuint buffer = 0;
        alGenBuffers(1, &buffer);
        if (buffer && alIsBuffer(buffer)) {
            alBufferData(buffer, Format(channels), data, WholeFrames(size, channels), ALsizei(frequency));
            const ALenum error = alGetError();
            if (error != AL_NO_ERROR) {
                // The name was generated although its data was refused, so it is deleted here or
                // it would leak.
                alDeleteBuffers(1, &buffer);
                PrintError(error);
                return false;
            }
            sample = buffer;
        }
        if (!sample) {
            PrintError(alGetError());
            return false;
        }
        return true;
    }
    if (SNDWaveImage::IsRiff(data, size)) {
        // freealut walks the chunks again on its own terms and reserves what a
        // "data" header claims: it only sees the file rebuilt from ours.
        SNDWaveImage wave;
        Buffer checked;
        if (!wave.Read(data, size) || !wave.Rebuild(checked) || checked.GetSize() > uint32_t(INT_MAX)) {
            PrintError(ALUT_ERROR_CORRUPT_OR_TRUNCATED_DATA);
            return false;
        }
        // OpenAL copies the samples into its own buffer, so the rebuilt image may go at the end of
        // this block.
        sample = alutCreateBufferFromFileImage(checked.GetData(), ALsizei(checked.GetSize()));
    } else if (!AUFitsItsLengths(data, size)) {
        PrintError(ALUT_ERROR_CORRUPT_OR_TRUNCATED_DATA);
        return false;
    } else {
        sample = alutCreateBufferFromFileImage(data, ALsizei(size));
    }
    if (!sample) {
        // alut keeps its own error state, so the reason comes from alutGetError and not from
        // alGetError.
        PrintError(alutGetError());
        return false;
    }
    return true;
}

void SNDDevice::SampleFree(uint32_t sample) {
    if (!IsOpenAL() || !sample || !alIsBuffer(sample)) return;
    // OpenAL does not delete a buffer that is attached to a source, so it is first taken off each
    // source that holds it. The source is stopped before that, because a playing one refuses a
    // change of buffer.
    for (uint32_t c = 0; c < oAL.iSourceCount; ++c) {
        const ALuint s = oAL.aSources[c];
        ALint buffer = 0;
        alGetSourcei(s, AL_BUFFER, &buffer);
        if (ALuint(buffer) != sample) continue;
        alSourceStop(s);
        alSourcei(s, AL_BUFFER, 0);
    }
    alDeleteBuffers(1, &sample);
    alGetError();
}

float SNDDevice::SampleGetLength(uint32_t sample) const {
    if (!IsOpenAL() || !sample || !alIsBuffer(sample)) return 0.0f;
    ALint size = 0, bits = 0, channels = 0, frequency = 0;
    alGetBufferi(sample, AL_SIZE, &size);
    alGetBufferi(sample, AL_BITS, &bits);
    alGetBufferi(sample, AL_CHANNELS, &channels);
    alGetBufferi(sample, AL_FREQUENCY, &frequency);
    alGetError();
    // Fewer than 8 bits would make bits / 8 zero, so this test also guards the division below.
    if (size <= 0 || bits < 8 || channels <= 0 || frequency <= 0) return 0.0f;
    // Bytes over bytes per second: 176400 bytes of 16-bit stereo at 44100 Hz give 176400 / (2 * 2
    // * 44100) = 1 second.
    return float(double(size) / (double(bits / 8) * channels * frequency));
}

// ---- Streams ----

bool SNDDevice::StreamOpen(uint32_t& stream, const char* data, size_t size) {
    stream = 0;
    if (!IsOpenAL()) return false;
    oLock.Lock();
    const bool opened = OpenAL_StreamOpen(stream, data, size);
    oLock.Unlock();
    return opened;
}

bool SNDDevice::OpenAL_StreamOpen(uint32_t& id, const char* data, size_t size) {
    // The size is tested before memcmp reads four bytes.
    if (!data || size <= 3 || std::memcmp(data, "OggS", 4) != 0) return false;
    uint32_t slot = 0;
    while (slot < kStreamSlots && oAL.aStreams[slot]) ++slot;
    if (slot == kStreamSlots) return false;
    ALStream* stream = TVX_NEW(ALStream, kMemTagDefault);
    if (!stream) return false;
    // The file is opened before any buffer is generated, so a file that is refused leaves just the
    // record to free.
    if (!stream->oOgg.Open(data, size)) {
        TVX_DELETE(stream);
        return false;
    }
    alGetError();
    alGenBuffers(ALsizei(kStreamBuffers), stream->aBuffers);
    const ALenum error = alGetError();
    // A failed alGenBuffers creates no names, so only the record is freed.
    if (error != AL_NO_ERROR) {
        PrintError(error);
        TVX_DELETE(stream);
        return false;
    }
    oAL.aStreams[slot] = stream;
    // The stream has no channel yet; OpenAL_PlayMusic ties it to a source and fills its buffers.
    id = slot + 1;
    return true;
}

void SNDDevice::StreamClose(uint32_t stream) {
    if (!IsOpenAL() || stream == 0 || stream > kStreamSlots) return;
    oLock.Lock();
    OpenAL_CloseSlot(stream - 1);
    oLock.Unlock();
}

void SNDDevice::OpenAL_CloseSlot(uint32_t slot) {
    ALStream* stream = oAL.aStreams[slot];
    if (!stream) return;
    // The channel is stopped first, since that takes the buffers off the source's queue and OpenAL
    // would refuse to delete them while queued.
    if (IsValidChannel(stream->iChannel)) OpenAL_StopChannel(stream->iChannel);
    alDeleteBuffers(ALsizei(kStreamBuffers), stream->aBuffers);
    alGetError();
    oAL.aStreams[slot] = nullptr;
    TVX_DELETE(stream);  // closes a music's decoder
}

float SNDDevice::StreamGetLength(uint32_t stream) const {
    if (!IsOpenAL() || stream == 0 || stream > kStreamSlots) return 0.0f;
    const ALStream* s = oAL.aStreams[stream - 1];
    return s ? s->oOgg.GetLengthInSeconds() : 0.0f;
}

float SNDDevice::StreamGetCursor(uint32_t stream) const {
    if (!IsOpenAL() || stream == 0 || stream > kStreamSlots) return 0.0f;
    const ALStream* s = oAL.aStreams[stream - 1];
    // This is the decoder's position, which runs ahead of what is heard by the buffers still
    // queued.
    return s ? s->oOgg.GetReadCursorInSeconds() : 0.0f;
}

uint32_t SNDDevice::GetStreamBuffer(uint32_t slot, uint32_t index) const {
    if (slot >= kStreamSlots || index >= kStreamBuffers || !oAL.aStreams[slot]) return 0;
    return oAL.aStreams[slot]->aBuffers[index];
}

int32_t SNDDevice::GetStreamChannel(uint32_t slot) const {
    return slot < kStreamSlots && oAL.aStreams[slot] ? oAL.aStreams[slot]->iChannel : -1;
}

int32_t SNDDevice::GetStreamQueuedCount(uint32_t slot) const {
    return slot < kStreamSlots && oAL.aStreams[slot] ? oAL.aStreams[slot]->iQueued : 0;
}

// ---- Movie audio and PCM streams ----

bool SNDDevice::RegisterMovie(SNDMovieAudio* movie) {
    // The movie is kept as a bare pointer, so it must be unregistered before it is destroyed.
    if (!movie || !IsOpenAL()) return false;
    oLock.Lock();
    const bool registered = movie->HasAudioTrack() && OpenAL_RegisterStream(movie, nullptr);
    oLock.Unlock();
    return registered;
}

bool SNDDevice::RegisterPCMStream(SNDAudioBuffer* buffer) {
    if (!buffer || !IsOpenAL()) return false;
    oLock.Lock();
    const bool registered = OpenAL_RegisterStream(nullptr, buffer);
    oLock.Unlock();
    return registered;
}

bool SNDDevice::OpenAL_RegisterStream(SNDMovieAudio* movie, SNDAudioBuffer* buffer) {
    uint32_t slot = 0;
    while (slot < kStreamSlots && oAL.aStreams[slot]) ++slot;
    // Movie and PCM streams take their source at once, so a slot without a source is refused here
    // and not at play time as for a music.
    if (slot == kStreamSlots || slot >= oAL.iSourceCount) return false;
    ALStream* stream = TVX_NEW(ALStream, kMemTagDefault);
    if (!stream) return false;
    stream->pMovie = movie;
    stream->pPCM = buffer;
    alGetError();
    alGenBuffers(ALsizei(kStreamBuffers), stream->aBuffers);
    const ALenum error = alGetError();
    if (error != AL_NO_ERROR) {
        PrintError(error);
        TVX_DELETE(stream);
        return false;
    }
    stream->iChannel = int32_t(slot);
    oAL.aStreams[slot] = stream;
    const ALuint s = oAL.aSources[slot];
    alSourceStop(s);
    alSourcei(s, AL_SOURCE_RELATIVE, AL_TRUE);
    alSourcef(s, AL_ROLLOFF_FACTOR, 0.0f);
    alSourcei(s, AL_BUFFER, 0);
    alSourcei(s, AL_LOOPING, AL_FALSE);
    alSourcef(s, AL_GAIN, 1.0f);
    alSourcef(s, AL_PITCH, 1.0f);
    alSourcePlay(s);
    alSourcePause(s);
    // OpenAL Soft stops at once a source played with nothing queued, and a
    // stopped source counts whatever is queued on it as played: rewound to its
    // initial state it keeps its queue until the update plays it.
    if (State(s) != AL_PAUSED) alSourceRewind(s);
    alGetError();
    return true;
}

void SNDDevice::UnregisterMovie(SNDMovieAudio* movie) {
    if (!movie || !IsOpenAL()) return;
    oLock.Lock();
    for (uint32_t slot = 0; slot < kStreamSlots; ++slot)
        if (oAL.aStreams[slot] && oAL.aStreams[slot]->pMovie == movie) {
            OpenAL_CloseSlot(slot);
            break;
        }
    oLock.Unlock();
}

void SNDDevice::UnregisterPCMStream(SNDAudioBuffer* buffer) {
    if (!buffer || !IsOpenAL()) return;
    oLock.Lock();
    for (uint32_t slot = 0; slot < kStreamSlots; ++slot)
        if (oAL.aStreams[slot] && oAL.aStreams[slot]->pPCM == buffer) {
            OpenAL_CloseSlot(slot);
            break;
        }
    oLock.Unlock();
}

float SNDDevice::GetMovieQueuedTime(SNDMovieAudio* movie) const {
    if (!movie || !IsOpenAL()) return 0.0f;
    for (const ALStream* stream : oAL.aStreams) {
        if (!stream || stream->pMovie != movie) continue;
        // Bytes per second, at 2 bytes a sample: stereo at 44100 Hz gives 176400. The result is an
        // estimate that counts each queued buffer as kStreamReadSize bytes.
        const double rate = 2.0 * double(movie->GetAudioChannelCount()) * double(movie->GetAudioFrequency());
        return rate > 0.0 ? float(double(stream->iQueued) * kStreamReadSize / rate) : 0.0f;
    }
    return 0.0f;
}

// Fills one buffer of a stream from its PCM buffer, its movie or its Ogg file.
bool SNDDevice::OpenAL_UpdateStreamBuffer(ALStream& stream, uint32_t buffer) {
    if (stream.pPCM) {
        SNDAudioBuffer& pcm = *stream.pPCM;
        pcm.Lock();
        Buffer& data = pcm.GetData();
        const uint32_t channels = pcm.GetChannelCount();
        // Everything waiting goes into one buffer, except a frame cut in two: of 1026 stereo bytes
        // 1024 are taken, and the last 2 wait for the rest of their frame.
        const ALsizei bytes = WholeFrames(data.GetSize(), channels);
        const bool fill = bytes > 0 && channels <= 2 && pcm.GetFrequency() > 0;
        if (fill) {
            alBufferData(buffer, Format(channels), data.GetData(), bytes, ALsizei(pcm.GetFrequency()));
            // Removed under the same lock as the upload, so that data added by another thread
            // cannot slip in between and be lost.
            data.RemoveLeft(uint32_t(bytes));
        }
        pcm.Unlock();
        return fill;
    }
    if (stream.pMovie) {
        SNDMovieAudio& movie = *stream.pMovie;
        if (!movie.IsDecodedAudioBufferReady()) return false;
        movie.LockDecodedAudioBuffer();
        // The count covers all channels together, which is why the byte size below is samples * 2
        // without a channel factor.
        const int32_t samples = movie.GetDecodedAudioSampleCount();
        const uint32_t channels = movie.GetAudioChannelCount();
        bool fill = samples > 0 && channels > 0 && movie.GetDecodedAudioSamples();
        if (fill && channels > 2) {
            Log::Warning(Log::kNone, "Too many audio channels (1 or 2 supported)");
            fill = false;
        }
        if (fill) {
            alBufferData(buffer, Format(channels), movie.GetDecodedAudioSamples(),
                         WholeFrames(size_t(samples) * 2, channels), ALsizei(movie.GetAudioFrequency()));
            movie.ClearDecodedAudioBuffer();
        }
        movie.UnlockDecodedAudioBuffer();
        return fill;
    }
    char data[kStreamReadSize];
    const int32_t got = stream.oOgg.Read(data, sizeof data);
    // Nothing decoded leaves the buffer as it was, and the caller does not queue it.
    if (got <= 0) return false;
    const uint32_t channels = stream.oOgg.GetChannelCount();
    alBufferData(buffer, Format(channels), data, WholeFrames(size_t(got), channels),
                 ALsizei(stream.oOgg.GetFrequency()));
    // At the end the music starts again from its first sample, without a gap.
    if (uint32_t(got) < kStreamReadSize) stream.oOgg.Rewind();
    return true;
}

// ---- Per frame ----

void SNDDevice::OpenAL_Update(const Vector3& position, const Vector3& forward, const Vector3& up) {
    alListener3f(AL_POSITION, position.x, position.y, position.z);
    // OpenAL expects the forward vector and then the up vector in one array of six.
    const ALfloat orientation[6] = {forward.x, forward.y, forward.z, up.x, up.y, up.z};
    alListenerfv(AL_ORIENTATION, orientation);

    for (ALStream* stream : oAL.aStreams) {
        if (!stream || !IsValidChannel(stream->iChannel)) continue;
        const ALuint s = oAL.aSources[stream->iChannel];
        ALint processed = 0;
        alGetSourcei(s, AL_BUFFERS_PROCESSED, &processed);
        if (processed > 0) {
            ALuint done[kStreamBuffers];
            // Played buffers must leave the queue before they are refilled, because OpenAL refuses
            // new data for a queued buffer. The count is capped to the size of done.
            alSourceUnqueueBuffers(s, processed < ALint(kStreamBuffers) ? processed : ALint(kStreamBuffers), done);
        }
        ALint queued = 0;
        alGetSourcei(s, AL_BUFFERS_QUEUED, &queued);
        if (queued < ALint(kStreamBuffers)) {
            const ALint room = ALint(kStreamBuffers) - queued;
            // The cap spreads decoding over frames: with 10 buffers free and a limit of 2, this
            // frame refills 2 and the rest wait.
            const ALint attempts = room < ALint(kMaxRefillsPerUpdate) ? room : ALint(kMaxRefillsPerUpdate);
            for (ALint a = 0; a < attempts; ++a) {
                ALuint buffer = stream->aBuffers[stream->iNextBuffer];
                // Without data iNextBuffer stays put, so the same buffer is tried again and the
                // ring keeps its order.
                if (!OpenAL_UpdateStreamBuffer(*stream, buffer)) continue;
                alSourceQueueBuffers(s, 1, &buffer);
                stream->iNextBuffer = (stream->iNextBuffer + 1) % kStreamBuffers;
            }
        }
        // Asked again because the refills above changed the queue; the fresh count decides whether
        // there is anything to play.
        alGetSourcei(s, AL_BUFFERS_QUEUED, &queued);
        // A source that ran dry, was paused, or was registered and waits for
        // data plays again; a playing one, the usual case, costs one query.
        if (stream->pMovie && stream->pMovie->IsPaused())
            alSourcePause(s);
        else if (queued > 0 && State(s) != AL_PLAYING && !IsLooping(s))
            alSourcePlay(s);
        stream->iQueued = queued;
    }
    alGetError();
    OpenAL_UpdateCapture();
}

// ---- Microphone ----

namespace {

// The OpenAL capture device as the capture road's source.
class OpenALCaptureSource : public SNDCaptureSource {
public:
    // Capturing starts with the object, which owns the device from here on: the destructor stops
    // and closes it.
    explicit OpenALCaptureSource(ALCdevice* device) : pDevice(device) { alcCaptureStart(device); }
    ~OpenALCaptureSource() override {
        alcCaptureStop(pDevice);
        alcCaptureCloseDevice(pDevice);
    }
    uint32_t GetAvailableSamples() override {
        // Preset to 0, so that a failed query reads as nothing captured.
        ALCint samples = 0;
        alcGetIntegerv(pDevice, ALC_CAPTURE_SAMPLES, 1, &samples);
        return samples > 0 ? uint32_t(samples) : 0;
    }
    void ReadSamples(int16_t* samples, uint32_t count) override {
        // OpenAL refuses a count above what it has captured, so callers ask GetAvailableSamples
        // first.
        alcCaptureSamples(pDevice, samples, ALCsizei(count));
    }

private:
    ALCdevice* pDevice;
};

}  // namespace

bool SNDDevice::OpenAL_EnableAudioCapture(bool enable) {
    if (!bCaptureCapable) return false;
    // Closed for enabling as well, so that enabling again reopens the device at the present
    // iCaptureFrequency.
    CloseCapture();
    if (!enable) return true;
    const char* name = alcGetString(nullptr, ALC_CAPTURE_DEFAULT_DEVICE_SPECIFIER);
    static const uint32_t kFallbackRates[] = {44100, 22050, 11025, 8000, 5000};
    // The wanted rate is tried first, then the fallbacks from the highest down. The device's own
    // store holds 16384 samples, about 0.37 seconds at 44100 Hz, so it must be read more often
    // than that.
    ALCdevice* device = alcCaptureOpenDevice(name, iCaptureFrequency, AL_FORMAT_MONO16, 16384);
    for (uint32_t rate : kFallbackRates) {
        if (device) break;
        device = alcCaptureOpenDevice(name, rate, AL_FORMAT_MONO16, 16384);
        // The granted rate replaces the wanted one, because StartRecordingAsStream and the
        // spectrum analyser take the rate of the samples from this field.
        if (device) iCaptureFrequency = rate;
    }
    alcGetError(nullptr);
    if (!device) return false;
    pCaptureSource = new OpenALCaptureSource(device);
    bOwnsCaptureSource = true;
    return true;
}

// Pulls every captured sample of the frame and hands them to the capture road,
// which records them and measures their levels. Samples are read even when
// nothing records, so that the capture device never overflows.
void SNDDevice::OpenAL_UpdateCapture() {
    if (!pCaptureSource) return;
    const uint32_t samples = pCaptureSource->GetAvailableSamples();
    // The limit keeps samples * 2 within a signed 32-bit size: at most 1073741823 samples, or
    // 2147483646 bytes.
    if (samples == 0 || samples > 0x7FFFFFFFu / 2) return;
    // If memory is short, the samples are left unread in the source and the next update asks for
    // them again.
    if (!oCaptureBuffer.Reserve(samples * 2)) return;
    oCaptureBuffer.SetDataSize(samples * 2);
    pCaptureSource->ReadSamples(reinterpret_cast<int16_t*>(oCaptureBuffer.GetData()), samples);
    CaptureBlock(oCaptureBuffer.GetData(), samples * 2);
    oCaptureBuffer.SetDataSize(0);
}

}  // namespace EngineCore
}  // namespace Tarvex
