// MOVMovie: life cycle, playback state, the texture and the queries. The Ogg
// stream itself is in MOVMovie_Ogg.cpp.
#include "EngineCore/LowLevel/Movie/MOVMovie.h"

#include <cstring>

#include "EngineCore/LowLevel/Core/FileServices.h"
#include "EngineCore/LowLevel/Core/FileUtils.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Movie/MOVPlayer.h"
#include "EngineCore/LowLevel/Movie/MOVStreamSource.h"
#include "EngineCore/LowLevel/Resource/TemporaryResource.h"
#include "EngineCore/LowLevel/Sound/SNDDevice.h"

namespace Tarvex {
namespace EngineCore {

namespace {

// Smallest power of two not below v: 640 gives 1024, 512 stays 512, 0 gives 1. The 32-bit p lets
// the loop end for every v, but the result fits 16 bits only up to 32768.
uint16_t NextPowerOfTwo(uint16_t v) {
    uint32_t p = 1;
    while (p < v) p <<= 1;
    return uint16_t(p);
}

}  // namespace

bool MOVMovie::Create(MOVMovie** movie) {
    *movie = new MOVMovie();
    // The class's operator new is noexcept, so a failed allocation arrives here as null instead of
    // an exception.
    if (!*movie) {
        Log::Error(Log::kNone, "Not enougth memory to allocate movie");
        return false;
    }
    return true;
}

MOVMovie::MOVMovie() : KernelMovie() {}

MOVMovie::~MOVMovie() {
    // The player and the sound device must let go of the movie before the stream and buffers they
    // work on are freed.
    WithdrawEverywhere();
    OGGStreamClose();
    oFile.Close();
    oPixels.Empty();
    ReleaseTexture();
}

// ---------------------------------------------------------------- loading

bool MOVMovie::Load() {
    iStreamKind = kStreamOgg;
    // Only kFailed ends the load. With kWaiting the movie counts as loaded, and GetTexture tries
    // the opening again later.
    const OpenResult opened = OGGStreamOpen(nullptr);
    if (opened == OpenResult::kFailed) {
        iStreamKind = kStreamNone;
        Log::WarningF(Log::kLoadSave, "Error while opening movie '%s'", GetName().GetBuffer());
        return false;
    }
    if (!OnOpenStream()) return false;
    RemoveFlags(kFlagModified);
    return true;
}

bool MOVMovie::LoadExternal(const String& path) {
    const uint32_t n = path.GetCharCount();
    const char* text = path.GetBuffer();
    // The dot must stand right before the last three characters, as in "a.ogg"; any other path is
    // refused without a warning.
    if (n < 4 || text[n - 4] != '.') return false;
    // Scripts give these paths: nothing outside the work path opens.
    if (!FileUtils::IsSafeRelativePath(path)) {
        Log::WarningF(Log::kLoadSave, "Error while opening movie '%s'", text);
        return false;
    }
    // The zeroed fourth byte ends the string for strcmp. The loop lowers ASCII capitals, so "OGG"
    // compares as "ogg".
    char extension[4] = {};
    for (int i = 0; i < 3; ++i) {
        const char c = text[n - 3 + i];
        extension[i] = c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
    }
    if (std::strcmp(extension, "ogg") != 0) {
        Log::WarningF(Log::kLoadSave, "Error while opening movie '%s' : unsupported file extension.", text);
        return false;
    }
    iStreamKind = kStreamOgg;
    // Kept in the member because ReopenStream needs the full path again after a stop or while the
    // movie waits for data.
    sExternalPath = FileServices::WorkPath() + path;
    if (OGGStreamOpen(sExternalPath.GetBuffer()) == OpenResult::kFailed) {
        iStreamKind = kStreamNone;
        Log::WarningF(Log::kLoadSave, "Error while opening movie '%s'", text);
        return false;
    }
    return OnOpenStream();
}

bool MOVMovie::LoadFromSource(MOVStreamSource* source) {
    if (!source) return false;
    WithdrawEverywhere();
    // Taken after the withdrawal, the lock waits out a decoding step still in progress, so the old
    // stream isn't closed under the player thread.
    Lock();
    OGGStreamClose();
    Unlock();
    pSource = source;
    iStreamKind = kStreamOgg;
    if (OGGStreamOpen(nullptr) == OpenResult::kFailed) {
        iStreamKind = kStreamNone;
        Log::WarningF(Log::kLoadSave, "Error while opening movie '%s'", GetName().GetBuffer());
        return false;
    }
    return OnOpenStream();
}

bool MOVMovie::Reload() {
    WithdrawEverywhere();
    Lock();
    OGGStreamClose();
    oPixels.Empty();
    ReleaseTexture();
    Unlock();
    return Load();
}

bool MOVMovie::Save() {
    RemoveFlags(kFlagModified);
    return true;
}

MOVMovie::OpenResult MOVMovie::ReopenStream() {
    const OpenResult opened = OGGStreamOpen(sExternalPath.IsEmpty() ? nullptr : sExternalPath.GetBuffer());
    // A successful opening re-arms the warning, so each new series of failures logs once although
    // GetTexture may retry every frame.
    if (opened == OpenResult::kOpened) bOpenFailureLogged = false;
    return opened;
}

void MOVMovie::ReportOpenFailure(const char* name) {
    if (bOpenFailureLogged) return;
    bOpenFailureLogged = true;
    Log::WarningF(Log::kLoadSave, "Error while opening movie '%s'", name);
}

bool MOVMovie::ReportIfFileMissing() {
    // A movie with a source or an open file may still receive its bytes, so it isn't reported as
    // missing.
    if (!IsWaitingForData() || pSource || oFile.IsOpen()) return false;
    ReportOpenFailure(sExternalPath.IsEmpty() ? GetName().GetBuffer() : sExternalPath.GetBuffer());
    return true;
}

// ---------------------------------------------------------------- texture

int32_t MOVMovie::PrepareTextureLocked() {
    // No picture size is known until the stream's headers have been read; 0 tells OnOpenStream to
    // succeed without registering.
    if (iVideoWidth == 0 || iVideoHeight == 0) return 0;
    iTextureWidth = NextPowerOfTwo(iVideoWidth);
    iTextureHeight = NextPowerOfTwo(iVideoHeight);
    ReleaseTexture();
    GFXTexture* texture =
        CreateTemporaryResourceOf<GFXTexture>(Resource::GetFactory(), Resource::kTypeTexture);
    if (!texture || !texture->CreateColor32(iTextureWidth, iTextureHeight, GFXTexture::kUsageDynamic, 0, nullptr, 0,
                                            false)) {
        if (texture) texture->Release();
        return -1;
    }
    pTexture = texture;
    iTexelSize = texture->GetTexelSize();
    bBlueFirst = IsBlueFirstFormat(texture->GetFormat());
    oPixels.Empty();
    // The product is taken in 64 bits before it is narrowed. A 640 by 360 video gets a 1024 by 512
    // texture, which at 4 bytes a texel makes 2097152 bytes.
    const uint64_t bytes = uint64_t(iTextureWidth) * iTextureHeight * iTexelSize;
    if (iTexelSize < 3 || !oPixels.Realloc(uint32_t(bytes))) {
        ReleaseTexture();
        return -1;
    }
    oPixels.SetDataSize(uint32_t(bytes));
    bFrameDecoded = false;
    // The new texture is filled with black at once, so it has defined content before the first
    // frame is decoded.
    ClearPixelsLocked();
    UploadFrame();
    return 1;
}

// Takes the movie lock itself, so callers such as GetTexture release it first. Registration comes
// last, when the texture and pixel buffer the decoder writes to exist.
bool MOVMovie::OnOpenStream() {
    Lock();
    const int32_t prepared = PrepareTextureLocked();
    Unlock();
    if (prepared < 0) return false;
    if (prepared > 0) RegisterEverywhere();
    return true;
}

void MOVMovie::RegisterEverywhere() {
    if (MOVPlayer* player = MOVPlayer::GetKernelPlayer()) player->RegisterMovie(this);
    if (SNDDevice* device = SNDDevice::GetKernelDevice()) device->RegisterMovie(this);
}

void MOVMovie::WithdrawEverywhere() {
    if (SNDDevice* device = SNDDevice::GetKernelDevice()) device->UnregisterMovie(this);
    if (MOVPlayer* player = MOVPlayer::GetKernelPlayer()) player->UnregisterMovie(this);
}

void MOVMovie::ReleaseTexture() {
    if (pTexture) pTexture->Release();
    pTexture = nullptr;
}

void MOVMovie::ClearPixelsLocked() {
    if (!oPixels.GetData()) return;
    std::memset(oPixels.GetData(), 0, oPixels.GetSize());
    // Alpha is every fourth byte, at offsets 3, 7, 11 and so on; 3-byte texels have none.
    if (iTexelSize == 4)
        for (uint32_t i = 3; i < oPixels.GetSize(); i += 4) oPixels.GetData()[i] = 255;
}

bool MOVMovie::Clear() {
    if (!oPixels.GetData()) return false;
    if (!pTexture) return true;
    Lock();
    ClearPixelsLocked();
    const bool uploaded = UploadFrame();
    Unlock();
    return uploaded;
}

bool MOVMovie::UploadFrame() {
    return pTexture && oPixels.GetData() &&
           pTexture->UpdateData(oPixels.GetData(), 0, 0, iTextureWidth, iTextureHeight);
}

void MOVMovie::EnableTransparentColorKey(const GFXColor& key) {
    Lock();
    // The key is stored before the state bit is set, so a decoder that sees the bit finds the new
    // key.
    oColorKey = key;
    Unlock();
    iState.fetch_or(kStateColorKey);
}

void MOVMovie::DisableTransparentColorKey() {
    // The bit goes first, then the lock waits for a conversion in progress, and the loop fills the
    // holes it left. The texture itself changes only at the next upload.
    iState.fetch_and(~uint32_t(kStateColorKey));
    Lock();
    if (oPixels.GetData() && iTexelSize == 4)
        for (uint32_t i = 3; i < oPixels.GetSize(); i += 4) oPixels.GetData()[i] = 255;
    Unlock();
}

GFXTexture* MOVMovie::GetTexture() {
    const uint32_t state = GetState();
    // A requested stop comes before any retry. A paused movie that waits for data isn't retried
    // until Play clears the pause.
    if (state & kStateStopRequested) {
        ReallyStop();
    } else if (!(state & kStatePaused) && (state & kStateWaitingForData)) {
        Lock();
        const OpenResult opened = ReopenStream();
        Unlock();
        if (opened == OpenResult::kOpened)
            OnOpenStream();
        else if (opened == OpenResult::kFailed)
            ReportOpenFailure(sExternalPath.IsEmpty() ? GetName().GetBuffer() : sExternalPath.GetBuffer());
        else
            ReportIfFileMissing();
    }
    // Tried, never waited for: while the decoder writes the pixels this frame
    // shows the previous upload.
    if (pTexture && TryLock()) {
        // The state is read again because the stop or the reopening above may have changed it.
        const uint32_t now = GetState();
        // At 25 frames a second a frame lasts 0.04 s: after an upload at 1.00, a frame waits at
        // 1.03 and goes up at 1.05. A paused or buffering movie skips this test.
        const bool due = (now & (kStatePaused | kStateBuffering)) || fPlaybackTime - fLastUploadTime >= fFrameDuration;
        if (bFrameDecoded && due && UploadFrame()) {
            // Cleared only after a successful upload, so a failed one is tried again at the next
            // call. Clearing it also lets DecodeFrame write the next frame.
            bFrameDecoded = false;
            fLastUploadTime = fPlaybackTime;
        }
        Unlock();
    }
    return pTexture;
}

// ---------------------------------------------------------------- playback

bool MOVMovie::Play() {
    // Only the pause is lifted. A stop still pending is carried out by the next GetTexture, after
    // which the movie plays from its start.
    iState.fetch_and(~uint32_t(kStatePaused));
    return true;
}

void MOVMovie::ReallyStop() {
    if (IsWaitingForData()) {
        // A movie waiting for data drops the request and keeps its stream as it is; it stays
        // paused until Play.
        iState.fetch_and(~uint32_t(kStateStopRequested));
        return;
    }
    Lock();
    fPlaybackTime = 0.0f;
    // Must go back together with the clock: with the clock at 0 and a last upload at 60, no frame
    // would be due for a minute of playback.
    fLastUploadTime = 0.0f;
    fAudioLead = 0.0f;
    bFrameBuffered = false;
    bFrameDecoded = false;
    fFrameRate.store(0.0f, std::memory_order_release);
    fFrameDuration = 0.0f;
    iLeadFrameCount = 0;
    if (iStreamKind == kStreamOgg) {
        // The sound device lets go before the audio state is closed. The player stays registered,
        // since the movie lock held here keeps its decoding steps out.
        if (SNDDevice* device = SNDDevice::GetKernelDevice()) device->UnregisterMovie(this);
        OGGStreamClose();
        if (ReopenStream() != OpenResult::kFailed) {
            // A stopped movie turns black. If Play came after Stop, the old picture stays until
            // the first new frame is uploaded.
            if (IsPaused()) {
                ClearPixelsLocked();
                UploadFrame();
            }
            RegisterEverywhere();
        }
    }
    Unlock();
    iState.fetch_and(~uint32_t(kStateStopRequested));
}

// ---------------------------------------------------------------- decoding steps

bool MOVMovie::BufferFrame() {
    bFrameBuffered = iStreamKind == kStreamOgg ? OGGStreamBufferFrame() : false;
    return bFrameBuffered;
}

bool MOVMovie::DecodeFrame() {
    // The pixel buffer holds one frame awaiting upload. While it waits, a newly buffered frame is
    // dropped unconverted, so a slow main thread skips pictures instead of holding up the decoder.
    // The result is then still true, for the older frame.
    if (bFrameBuffered && !bFrameDecoded && iStreamKind == kStreamOgg) bFrameDecoded = OGGStreamDecodeFrame();
    bFrameBuffered = false;
    return bFrameDecoded;
}

bool MOVMovie::BufferAndDecodeAudio() { return iStreamKind == kStreamOgg && OGGStreamBufferAndDecodeAudio(); }

void MOVMovie::ClearDecodedAudioBuffer() {
    // Doesn't take the decoded-audio lock itself; the caller holds it while it drains the samples.
    oDecodedAudio.SetDataSize(0);
    bAudioReady.store(false, std::memory_order_release);
}

// ---------------------------------------------------------------- queries

float MOVMovie::GetPlaybackCursorInSeconds() const {
    return iStreamKind == kStreamOgg ? float(dDecodedTime.load(std::memory_order_acquire)) : 0.0f;
}

float MOVMovie::GetPlaybackProgress() const {
    if (iStreamKind != kStreamOgg) return 0.0f;
    // Locking the source isn't a const operation, hence the cast; the movie's playback state isn't
    // changed.
    MOVMovie& self = const_cast<MOVMovie&>(*this);
    self.SourceLock();
    const uint32_t total = self.SourceTotalSize();
    self.SourceUnlock();
    if (total == 0) return 0.0f;
    const uint32_t consumed = iConsumedBytes.load(std::memory_order_relaxed);
    // 1 means the movie has ended, so it needs both every byte consumed and a finished source.
    // With 1000 bytes in all, 500 consumed gives 0.5, and 1000 while still streaming gives 0.99.
    if (consumed == total && !SourceIsStreaming()) return 1.0f;
    const float progress = float(double(consumed) / double(total));
    return progress < 0.99f ? progress : 0.99f;
}

float MOVMovie::GetBufferringProgress() {
    if (iStreamKind != kStreamOgg) return 0.0f;
    SourceLock();
    const Buffer& bytes = SourceBytes();
    // Both are read under one lock, since a streaming source may change its buffer meanwhile.
    const uint32_t size = bytes.GetSize(), capacity = bytes.GetCapacity();
    SourceUnlock();
    if (size == 0) return 0.0f;
    // With nothing more to come, or every buffered byte already fed, there is nothing to wait for.
    // Otherwise 1 MiB in a 4 MiB buffer gives 0.25.
    if (!SourceIsStreaming() || iReadCursor.load(std::memory_order_relaxed) >= size) return 1.0f;
    if (capacity == 0) return 0.0f;
    const float progress = float(double(size) / double(capacity));
    return progress < 0.99f ? progress : 0.99f;
}

uint32_t MOVMovie::GetAudioChannelCount() const {
    // Vorbis puts three header packets before its audio, and oVorbisInfo is relied on only after
    // all three; until then the answer is 0.
    return iStreamKind == kStreamOgg && iVorbisHeaders == 3 ? uint32_t(oVorbisInfo.channels) : 0;
}

uint32_t MOVMovie::GetAudioFrequency() const {
    return iStreamKind == kStreamOgg && iVorbisHeaders == 3 ? uint32_t(oVorbisInfo.rate) : 0;
}

// The three bit rates are hints that an encoder may leave unset, so they don't tell whether there
// is sound; HasAudioTrack does.
int32_t MOVMovie::GetAudioMinimalBitRate() const {
    return iStreamKind == kStreamOgg && iVorbisHeaders == 3 ? int32_t(oVorbisInfo.bitrate_lower) : 0;
}

int32_t MOVMovie::GetAudioNominalBitRate() const {
    return iStreamKind == kStreamOgg && iVorbisHeaders == 3 ? int32_t(oVorbisInfo.bitrate_nominal) : 0;
}

int32_t MOVMovie::GetAudioMaximalBitRate() const {
    return iStreamKind == kStreamOgg && iVorbisHeaders == 3 ? int32_t(oVorbisInfo.bitrate_upper) : 0;
}

}  // namespace EngineCore
}  // namespace Tarvex
