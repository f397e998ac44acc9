// MOVMovie: the movie resource (type 16), an Ogg file with one Theora video
// track and at most one Vorbis audio track. The movie player's thread decodes
// it into a pixel buffer, which the main thread uploads into the movie's
// texture (GetTexture, once per frame), and into decoded audio, which the sound
// device drains into one of its stream slots.
//
// Files: "Movies/<name>.ogg" (streamed: packs, the download cache or the disk),
// a file under the work path (LoadExternal), or bytes handed over in memory
// (LoadFromSource). A file that has no bytes yet leaves the movie waiting for
// data; GetTexture tries again every frame until it opens.
//
// Bounds: 4:2:0 pictures only, at most kMaxVideoSide on a side; audio of at
// most kMaxAudioRate Hz and kMaxAudioChannels channels, else the movie plays
// silent; bytes are fed in chunks of kFeedChunkSize; the decoded audio holds at
// most kMaxDecodedAudioSeconds of samples.
//
// Threads and locks:
// - the state word is atomic; every writer sets or clears whole bits;
// - the movie lock is held by the player thread around each decoding step
//   (TryLock: a busy movie is passed over), by the main thread while it stops,
//   reopens or clears the movie, and tried by GetTexture around the upload, so
//   no frame is ever uploaded half written;
// - the decoded audio is filled by the player thread and drained by the sound
//   device's update, both under the decoded-audio lock.
// Lock order: movie lock, then the movie player's list lock or the sound
// device's lock, then the decoded-audio lock or the file's stream lock.
#pragma once

#include <theora/theora.h>
#include <vorbis/codec.h>

#include <atomic>
#include <cstdint>

#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/GFXColor.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/ThreadMutex.h"
#include "EngineCore/LowLevel/Movie/KernelMovie.h"
#include "EngineCore/LowLevel/Sound/SNDMovieAudio.h"

namespace Tarvex {
namespace EngineCore {

class GFXTexture;
class MOVStreamSource;

class MOVMovie : public KernelMovie, public SNDMovieAudio {
public:
    enum State : uint32_t {
        kStatePaused = 1,
        kStateStopRequested = 2,
        kStateBuffering = 4,
        kStateWaitingForData = 16,
        kStateColorKey = 32,
    };
    enum StreamKind : int32_t { kStreamNone = 0, kStreamOgg = 1, kStreamVFW = 2 };

    static constexpr uint32_t kFeedChunkSize = 16384;
    static constexpr uint32_t kTrimThreshold = 1048576;
    static constexpr uint32_t kMaxVideoSide = 4096;
    static constexpr uint32_t kMaxAudioRate = 192000;
    static constexpr uint32_t kMaxAudioChannels = 8;
    static constexpr uint32_t kMaxDecodedAudioSeconds = 4;

    // An empty movie; false, with an error, when memory is short.
    static bool Create(MOVMovie** movie);

    // ---- Resource ----
    bool Load() override;
    // Withdraws the movie from the thread and the sound device, then loads again.
    bool Reload() override;
    // Nothing to write; clears the modified flag.
    bool Save() override;
    uint32_t ComputeSystemMemoryUsed() const override {
        return Resource::ComputeSystemMemoryUsed() + oPixels.GetCapacity();
    }

    // A movie file under the work path, with a three-letter extension: "ogg"
    // (any case) opens; another extension is refused with a warning; a path
    // that could leave the work path is refused with the open warning.
    bool LoadExternal(const String& path);
    // A movie whose bytes come from `source` (not owned; it must outlive the
    // movie or the next load).
    bool LoadFromSource(MOVStreamSource* source);
    // True, with the open warning (logged once, as GetTexture logs it), when
    // the movie waits for the bytes of a file that was found nowhere: no
    // source and no open file. Such a movie shows nothing until the file
    // appears; a caller that needs a clip now counts it as not opened.
    bool ReportIfFileMissing();

    // ---- Playback (any thread; they change the state word only) ----
    bool Play() override;
    void Pause() { iState.fetch_or(kStatePaused); }
    // Pauses and asks for the stop, which the next GetTexture carries out.
    void Stop() override { iState.fetch_or(kStatePaused | kStateStopRequested); }
    // Closes and reopens the stream at its start; the movie stays paused.
    void ReallyStop();
    uint32_t GetState() const { return iState.load(std::memory_order_acquire); }
    bool IsPaused() const override { return (GetState() & kStatePaused) != 0; }
    bool IsBuffering() const { return (GetState() & kStateBuffering) != 0; }
    bool IsWaitingForData() const { return (GetState() & kStateWaitingForData) != 0; }

    // ---- Picture (main thread) ----
    // Carries out a requested stop, retries a movie waiting for data, uploads
    // the latest decoded frame when due; the texture, or null before the
    // stream opened.
    GFXTexture* GetTexture();
    // Fills the pixel buffer with opaque black and uploads it; false without
    // a pixel buffer; true without a texture.
    bool Clear();
    // Texels matching the key's red, green and blue, within its alpha byte as
    // tolerance, get alpha 0 in the next decoded frames.
    void EnableTransparentColorKey(const GFXColor& key);
    // Makes every texel opaque again.
    void DisableTransparentColorKey();
    // The key last enabled (alpha byte: the tolerance); kStateColorKey says
    // whether it is in use.
    GFXColor GetTransparentColorKey() {
        Lock();
        const GFXColor key = oColorKey;
        Unlock();
        return key;
    }
    uint16_t GetVideoWidth() const { return iVideoWidth; }
    uint16_t GetVideoHeight() const { return iVideoHeight; }
    uint16_t GetTextureWidth() const { return iTextureWidth; }
    uint16_t GetTextureHeight() const { return iTextureHeight; }
    int32_t GetStreamKind() const { return iStreamKind; }
    const String& GetExternalPath() const { return sExternalPath; }

    // ---- Queries ----
    // Seconds of the latest decoded video frame.
    float GetPlaybackCursorInSeconds() const;
    // 0 to 0.99 while playing, 1 once every byte of the movie was consumed.
    float GetPlaybackProgress() const override;
    // How full the file's buffer is; 1 when every byte was fed or no more come.
    float GetBufferringProgress();
    float GetFrameRate() const { return fFrameRate.load(std::memory_order_acquire); }
    float GetPlaybackTime() const { return fPlaybackTime; }
    double GetDecodedTime() const { return dDecodedTime.load(std::memory_order_acquire); }
    uint32_t GetAudioChannelCount() const override;
    uint32_t GetAudioFrequency() const override;
    int32_t GetAudioMinimalBitRate() const;
    int32_t GetAudioNominalBitRate() const;
    int32_t GetAudioMaximalBitRate() const;

    // ---- Sound device side (SNDMovieAudio) ----
    bool HasAudioTrack() const override { return iVorbisHeaders == 3; }
    bool IsDecodedAudioBufferReady() const override { return bAudioReady.load(std::memory_order_acquire); }
    void LockDecodedAudioBuffer() override { oAudioLock.Lock(); }
    void UnlockDecodedAudioBuffer() override { oAudioLock.Unlock(); }
    const int16_t* GetDecodedAudioSamples() const override {
        return reinterpret_cast<const int16_t*>(oDecodedAudio.GetData());
    }
    int32_t GetDecodedAudioSampleCount() const override { return int32_t(oDecodedAudio.GetSize() / 2); }
    void ClearDecodedAudioBuffer() override;

    // ---- Decoding steps (the player thread, under the movie lock) ----
    // Advances the movie's clock by dt seconds.
    void AdvancePlaybackTime(float dt) { fPlaybackTime += dt; }
    // Buffers at most one frame to show; true when one is buffered.
    bool BufferFrame();
    // Converts the buffered frame into the pixel buffer; true when it holds a
    // frame not yet uploaded.
    bool DecodeFrame();
    bool BufferAndDecodeAudio();
    // After buffering: the audio restarts at the video's time.
    void RealignAudioToVideo();
    void ClearBufferingState() { iState.fetch_and(~uint32_t(kStateBuffering)); }
    void Lock() { oMovieLock.Lock(); }
    bool TryLock() { return oMovieLock.TryLock(); }
    void Unlock() { oMovieLock.Unlock(); }

    // ---- Conversions, on their own (tests and benchmarks) ----
    // A decoded Vorbis sample as a 16-bit one: saturated to +-32767, rounded.
    static int16_t ConvertSample(float sample);
    // Converts the 4:2:0 planes into texels, bottom row first (4-byte texels:
    // alpha 255, or 0 where the key matches).
    struct Planes {
        const uint8_t* y;
        const uint8_t* u;
        const uint8_t* v;
        int32_t yStride, uvStride;
    };
    static void ConvertPicture(const Planes& planes, uint32_t width, uint32_t height, uint8_t* texels,
                               uint32_t textureWidth, uint32_t texelSize, bool blueFirst, bool colorKey,
                               GFXColor key);
    static bool IsBlueFirstFormat(uint8_t format) {
        return format == 2 || format == 5 || format == 6 || format == 9 || format == 10;
    }

    static void* operator new(size_t size) noexcept {
        return Memory::OptimizedMalloc(size, kMemTagDefault, __FILE__, __LINE__);
    }
    using RefCounter::operator delete;

protected:
    MOVMovie();
    ~MOVMovie() override;

private:
    enum class OpenResult { kOpened, kWaiting, kFailed };

    // ---- Life cycle helpers (MOVMovie.cpp) ----
    // Makes the texture and the pixel buffer, then registers with the player
    // and the sound device. Called without the movie lock.
    bool OnOpenStream();
    // Under the movie lock: 1 ready to register, 0 nothing to do yet, -1 failure.
    int32_t PrepareTextureLocked();
    void RegisterEverywhere();
    void WithdrawEverywhere();
    void ReleaseTexture();
    void ClearPixelsLocked();
    bool UploadFrame();
    // Opens the stream again from where it came; under the movie lock.
    OpenResult ReopenStream();
    // Logs the open failure once per series of failures.
    void ReportOpenFailure(const char* name);

    // ---- Ogg Theora stream (MOVMovie_Ogg.cpp) ----
    OpenResult OGGStreamOpen(const char* path);
    void OGGStreamClose();
    bool OGGStreamBufferFrame();
    bool OGGStreamDecodeFrame();
    bool OGGStreamBufferAndDecodeAudio();
    OpenResult OGGReadHeaders();
    void OGGClearVorbis();
    void OGGClearTheora();
    // Copies up to one chunk into the sync state; the byte count.
    uint32_t OGGCopyChunk();
    // Copies one chunk and routes the complete pages; false when nothing was fed.
    bool OGGFeed();
    void OGGRoutePages();
    // Housekeeping rule 1 (end of data), 2 (buffer fully fed) and 3 (trim).
    bool OGGEndOfData();
    bool OGGEmptyFedBuffer();
    bool OGGTrimFedBytes();
    uint32_t OGGBytesAfterCursor();
    void SetPostProcessingLevel(int32_t level);

    // ---- Byte source: the movie's file or the given source ----
    void SourceLock();
    void SourceUnlock();
    Buffer& SourceBytes();
    bool SourceIsStreaming() const;
    uint32_t SourceTotalSize() const;

    // Playback state.
    std::atomic<uint32_t> iState{0};
    float fPlaybackTime = 0.0f;
    std::atomic<float> fFrameRate{0.0f};
    float fFrameDuration = 0.0f;
    float fLastUploadTime = 0.0f;
    uint16_t iVideoWidth = 0;
    uint16_t iVideoHeight = 0;
    uint16_t iTextureWidth = 0;
    uint16_t iTextureHeight = 0;
    GFXTexture* pTexture = nullptr;
    Buffer oPixels;
    uint32_t iTexelSize = 0;
    bool bBlueFirst = false;
    bool bFrameBuffered = false;
    bool bFrameDecoded = false;
    GFXColor oColorKey;
    int32_t iStreamKind = kStreamNone;
    Buffer oDecodedAudio;
    Thread::Mutex oAudioLock;
    Thread::Mutex oMovieLock;
    File oFile;
    String sExternalPath;
    MOVStreamSource* pSource = nullptr;
    bool bOpenFailureLogged = false;

    // Ogg stream.
    ogg_sync_state oSync{};
    ogg_page oPage{};
    ogg_stream_state oTheoraStream{};
    ogg_stream_state oVorbisStream{};
    ogg_packet oPacket{};
    theora_info oTheoraInfo{};
    theora_comment oTheoraComment{};
    theora_state oTheoraDecoder{};
    vorbis_info oVorbisInfo{};
    vorbis_comment oVorbisComment{};
    vorbis_dsp_state oVorbisDecoder{};
    vorbis_block oVorbisBlock{};
    bool bSyncReady = false;
    bool bInfoReady = false;
    bool bTheoraDecoderReady = false;
    bool bVorbisDecoderReady = false;
    uint32_t iTheoraHeaders = 0;
    uint32_t iVorbisHeaders = 0;
    bool bHeadersLocated = false;
    std::atomic<uint32_t> iReadCursor{0};
    bool bFrameReady = false;
    // Frame number of the next Theora packet: counted from the last granule position.
    int64_t iNextFrame = 0;
    std::atomic<double> dDecodedTime{0.0};
    std::atomic<uint32_t> iConsumedBytes{0};
    int32_t iPostProcessingMax = 0;
    int32_t iPostProcessingLevel = 0;
    int32_t iPostProcessingStep = 0;
    std::atomic<bool> bAudioReady{false};
    double dAudioTime = 0.0;
    bool bAudioAligned = false;
    float fAudioLead = 0.0f;
    uint32_t iLeadFrameCount = 0;
};

}  // namespace EngineCore
}  // namespace Tarvex
