// MOVMovie: the Ogg Theora stream with its Vorbis track: feeding the file's
// bytes, reading the headers, pacing the video and the audio on the movie's
// clock, and the picture conversion.
#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <utility>

#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Movie/MOVMovie.h"
#include "EngineCore/LowLevel/Movie/MOVStreamSource.h"

namespace Tarvex {
namespace EngineCore {

// ---------------------------------------------------------------- byte source

void MOVMovie::SourceLock() {
    // The bytes come from pSource when it is set, else from oFile. SourceUnlock makes the same
    // choice again, so pSource must not change between the two calls.
    if (pSource)
        pSource->Lock();
    else
        oFile.LockStream(true);
}

void MOVMovie::SourceUnlock() {
    if (pSource)
        pSource->Unlock();
    else
        oFile.LockStream(false);
}

// The reference is to the live buffer, so callers hold SourceLock for as long as they use it.
Buffer& MOVMovie::SourceBytes() { return pSource ? pSource->GetBuffer() : oFile.GetStream(); }

bool MOVMovie::SourceIsStreaming() const {
    return pSource ? pSource->IsStreaming() : (oFile.GetStreamFlags() & File::kStreamed) != 0;
}

uint32_t MOVMovie::SourceTotalSize() const { return pSource ? pSource->GetTotalSize() : oFile.GetTotalSize(); }

// ---------------------------------------------------------------- feeding

uint32_t MOVMovie::OGGCopyChunk() {
    SourceLock();
    Buffer& bytes = SourceBytes();
    const uint32_t cursor = iReadCursor.load(std::memory_order_relaxed);
    // The comparison comes first because the subtraction is unsigned: with 100 bytes held and the
    // cursor at 100 or beyond, n is 0 instead of a wrapped difference.
    uint32_t n = bytes.GetSize() > cursor ? std::min(bytes.GetSize() - cursor, kFeedChunkSize) : 0;
    if (n) {
        char* destination = ogg_sync_buffer(&oSync, long(n));
        if (destination) {
            std::memcpy(destination, bytes.GetData() + cursor, n);
            ogg_sync_wrote(&oSync, long(n));
            // The cursor moves once the bytes are in oSync. When libogg gives no buffer it stays
            // put, and the same bytes are offered again by the next call.
            iReadCursor.store(cursor + n, std::memory_order_relaxed);
        } else {
            n = 0;
        }
    }
    SourceUnlock();
    return n;
}

void MOVMovie::OGGRoutePages() {
    for (int r; (r = ogg_sync_pageout(&oSync, &oPage)) != 0;) {
        if (r < 0) continue;  // bytes skipped up to the next page
        // Each page is offered to every kept stream. libogg refuses a page whose serial number is
        // not the stream's own, so this alone separates video from audio.
        if (iTheoraHeaders) ogg_stream_pagein(&oTheoraStream, &oPage);
        if (iVorbisHeaders) ogg_stream_pagein(&oVorbisStream, &oPage);
    }
}

bool MOVMovie::OGGFeed() {
    if (!OGGCopyChunk()) return false;
    OGGRoutePages();
    return true;
}

uint32_t MOVMovie::OGGBytesAfterCursor() {
    SourceLock();
    const uint32_t size = SourceBytes().GetSize();
    SourceUnlock();
    const uint32_t cursor = iReadCursor.load(std::memory_order_relaxed);
    return size > cursor ? size - cursor : 0;
}

bool MOVMovie::OGGEndOfData() {
    // Only once no more bytes can come: a stream that stalls is buffering,
    // not ended.
    if (iConsumedBytes.load(std::memory_order_relaxed) == 0 || SourceIsStreaming()) return false;
    // The buffer becomes empty through OGGEmptyFedBuffer, which the decoding loops try right after
    // this method. The end is therefore recognised on a later pass than the one that used up the
    // last bytes.
    SourceLock();
    const bool empty = SourceBytes().GetSize() == 0;
    const uint32_t total = SourceTotalSize();
    SourceUnlock();
    if (!empty) return false;
    Pause();
    // The packet sizes added up so far leave out the page headers, so the count is set to the full
    // size here.
    iConsumedBytes.store(total, std::memory_order_relaxed);
    return true;
}

bool MOVMovie::OGGEmptyFedBuffer() {
    SourceLock();
    Buffer& bytes = SourceBytes();
    // Unfed bytes must survive, so the buffer is emptied only when the cursor stands exactly at
    // its end. Size and cursor go back to 0 under one lock, so bytes that arrive next are read
    // from the start.
    const bool fed = bytes.GetSize() > 0 && iReadCursor.load(std::memory_order_relaxed) == bytes.GetSize();
    if (fed) {
        bytes.SetDataSize(0);
        iReadCursor.store(0, std::memory_order_relaxed);
    }
    SourceUnlock();
    return fed;
}

bool MOVMovie::OGGTrimFedBytes() {
    // While the stream arrives, the fed part is cut off so that the buffer does not keep the whole
    // movie. The threshold avoids moving the remaining bytes after each chunk.
    if (!SourceIsStreaming() || iReadCursor.load(std::memory_order_relaxed) <= kTrimThreshold) return false;
    SourceLock();
    SourceBytes().RemoveLeft(iReadCursor.load(std::memory_order_relaxed));
    // The cursor counts from the start of the buffer, so it must drop together with the removed
    // bytes: 1000 held with 700 fed becomes 300 held with the cursor at 0.
    iReadCursor.store(0, std::memory_order_relaxed);
    SourceUnlock();
    return true;
}

// ---------------------------------------------------------------- open and close

MOVMovie::OpenResult MOVMovie::OGGStreamOpen(const char* path) {
    iReadCursor.store(0, std::memory_order_relaxed);
    if (pSource) {
        pSource->Rewind();
    } else {
        String filePath;
        if (path)
            filePath = path;
        else if (!GetLoadPath(filePath, "ogg"))
            return OpenResult::kFailed;
        // An open streamed file stays as it is, with the bytes it holds.
        oFile.OpenForLoad(filePath.GetBuffer(), true, "", false, nullptr, true);
    }
    SourceLock();
    const bool empty = SourceBytes().GetSize() == 0;
    SourceUnlock();
    if (empty) {
        // Nothing has been initialised yet, so waiting needs no cleanup, and a later open starts
        // from the top.
        iState.fetch_or(kStateWaitingForData);
        return OpenResult::kWaiting;
    }
    iState.fetch_and(~uint32_t(kStateWaitingForData));

    ogg_sync_init(&oSync);
    // This flag and bInfoReady tell OGGStreamClose which libogg, Vorbis and Theora structures
    // exist, so it can run after an open that failed halfway.
    bSyncReady = true;
    vorbis_info_init(&oVorbisInfo);
    vorbis_comment_init(&oVorbisComment);
    theora_comment_init(&oTheoraComment);
    theora_info_init(&oTheoraInfo);
    bInfoReady = true;

    const OpenResult result = OGGReadHeaders();
    if (result == OpenResult::kOpened) return result;
    // A stream cut short while it still arrives is tried again later; a
    // refused one is not.
    const bool retry = result == OpenResult::kWaiting && SourceIsStreaming();
    // This must be set before OGGStreamClose, which leaves oFile open while the movie is waiting
    // for data. In the other order the bytes already loaded would be closed away.
    if (retry) iState.fetch_or(kStateWaitingForData);
    OGGStreamClose();
    return retry ? OpenResult::kWaiting : OpenResult::kFailed;
}

// kWaiting here means "the data ended inside the headers".
MOVMovie::OpenResult MOVMovie::OGGReadHeaders() {
    // Stream-start pages: the first Theora and the first Vorbis stream are kept.
    for (;;) {
        const int r = ogg_sync_pageout(&oSync, &oPage);
        if (r == 0) {
            if (!OGGCopyChunk()) return OpenResult::kWaiting;
            continue;
        }
        if (r < 0) continue;
        // Ogg places all stream-start pages ahead of any other page, so the first page without the
        // mark ends the search. It may already carry the next headers, so it is handed to the kept
        // streams before leaving.
        if (!ogg_page_bos(&oPage)) {
            if (iTheoraHeaders) ogg_stream_pagein(&oTheoraStream, &oPage);
            if (iVorbisHeaders) ogg_stream_pagein(&oVorbisStream, &oPage);
            bHeadersLocated = true;
            break;
        }
        // A temporary stream unpacks the first packet of the page, and the Theora and Vorbis
        // header readers are tried on it in turn.
        ogg_stream_state test;
        ogg_stream_init(&test, ogg_page_serialno(&oPage));
        ogg_stream_pagein(&test, &oPage);
        const bool packet = ogg_stream_packetout(&test, &oPacket) == 1;
        if (packet && !iTheoraHeaders && theora_decode_header(&oTheoraInfo, &oTheoraComment, &oPacket) >= 0) {
            // The bitwise copy hands the buffers that test owns to the member, so test must not be
            // cleared in this branch. The last branch clears it because nobody took it over.
            std::memcpy(&oTheoraStream, &test, sizeof test);
            // The count doubles as the mark that the stream exists: 0 means no stream, 1 to 2
            // headers still missing, 3 complete.
            iTheoraHeaders = 1;
        } else if (packet && !iVorbisHeaders &&
                   vorbis_synthesis_headerin(&oVorbisInfo, &oVorbisComment, &oPacket) >= 0) {
            std::memcpy(&oVorbisStream, &test, sizeof test);
            iVorbisHeaders = 1;
        } else {
            ogg_stream_clear(&test);
        }
    }

    // The remaining headers of each kept stream.
    while ((iTheoraHeaders && iTheoraHeaders < 3) || (iVorbisHeaders && iVorbisHeaders < 3)) {
        while (iTheoraHeaders && iTheoraHeaders < 3) {
            const int r = ogg_stream_packetout(&oTheoraStream, &oPacket);
            // A gap among the headers is final, since the decoder cannot be set up without each of
            // them. Later, between frames, the same result is just skipped.
            if (r < 0) return OpenResult::kFailed;
            if (r == 0) break;
            if (theora_decode_header(&oTheoraInfo, &oTheoraComment, &oPacket) < 0) return OpenResult::kFailed;
            ++iTheoraHeaders;
        }
        while (iVorbisHeaders && iVorbisHeaders < 3) {
            const int r = ogg_stream_packetout(&oVorbisStream, &oPacket);
            if (r < 0) return OpenResult::kFailed;
            if (r == 0) break;
            if (vorbis_synthesis_headerin(&oVorbisInfo, &oVorbisComment, &oPacket) < 0) return OpenResult::kFailed;
            ++iVorbisHeaders;
        }
        // Tested again before asking for another page: otherwise a file whose data ends right
        // after its headers would be reported as waiting although they are complete.
        if (!((iTheoraHeaders && iTheoraHeaders < 3) || (iVorbisHeaders && iVorbisHeaders < 3))) break;
        const int r = ogg_sync_pageout(&oSync, &oPage);
        if (r > 0) {
            if (iTheoraHeaders) ogg_stream_pagein(&oTheoraStream, &oPage);
            if (iVorbisHeaders) ogg_stream_pagein(&oVorbisStream, &oPage);
        } else if (r == 0 && !OGGCopyChunk()) {
            return OpenResult::kWaiting;
        }
    }
    // Sound is optional but a picture is not: a file with just a Vorbis stream is refused.
    if (!iTheoraHeaders) return OpenResult::kFailed;

    // The conversion reads 4:2:0 planes, and the texture's sides are 16 bits.
    if (oTheoraInfo.pixelformat != OC_PF_420 || oTheoraInfo.width == 0 || oTheoraInfo.height == 0 ||
        oTheoraInfo.width > kMaxVideoSide || oTheoraInfo.height > kMaxVideoSide)
        return OpenResult::kFailed;
    // A track the device could never play, or whose reserve would be huge, is dropped.
    if (iVorbisHeaders && (oVorbisInfo.rate <= 0 || oVorbisInfo.rate > long(kMaxAudioRate) ||
                           oVorbisInfo.channels <= 0 || oVorbisInfo.channels > int(kMaxAudioChannels)))
        OGGClearVorbis();

    if (theora_decode_init(&oTheoraDecoder, &oTheoraInfo) != 0) return OpenResult::kFailed;
    bTheoraDecoderReady = true;
    // Zeroed before the query, so post-processing stays off if the decoder does not answer.
    // Otherwise playback starts at the highest level, and OGGStreamBufferFrame lowers it when
    // decoding falls behind.
    iPostProcessingMax = 0;
    theora_control(&oTheoraDecoder, TH_DECCTL_GET_PPLEVEL_MAX, &iPostProcessingMax, sizeof iPostProcessingMax);
    iPostProcessingLevel = iPostProcessingMax;
    iPostProcessingStep = 0;
    SetPostProcessingLevel(iPostProcessingLevel);
    iNextFrame = 0;
    dAudioTime = 0.0;
    bAudioAligned = false;
    if (iVorbisHeaders) {
        if (vorbis_synthesis_init(&oVorbisDecoder, &oVorbisInfo) != 0) {
            // A sound decoder that fails to start costs the movie its sound, not its opening.
            OGGClearVorbis();
        } else {
            bVorbisDecoderReady = true;
            vorbis_block_init(&oVorbisDecoder, &oVorbisBlock);
            oAudioLock.Lock();
            // Room for one more second of 16-bit samples: 44100 Hz in stereo gives 44100 * 2 * 2 =
            // 176400 bytes.
            oDecodedAudio.Reserve(oDecodedAudio.GetSize() +
                                  uint32_t(oVorbisInfo.rate) * uint32_t(oVorbisInfo.channels) * 2u);
            oAudioLock.Unlock();
        }
    }
    // The last chunk read for the headers may hold further pages; they go to their streams before
    // any new bytes are fed.
    OGGRoutePages();
    const double rate = oTheoraInfo.fps_denominator
                            ? double(oTheoraInfo.fps_numerator) / double(oTheoraInfo.fps_denominator)
                            : 0.0;
    // 30000/1001 gives a rate of about 29.97 and a duration of about 0.0334 s. A zero denominator
    // or a rate near zero gives 0 and avoids the division.
    fFrameDuration = rate < 0.000001 ? 0.0f : float(1.0 / rate);
    fAudioLead = fFrameDuration;
    iLeadFrameCount = 0;
    iVideoWidth = uint16_t(oTheoraInfo.width);
    iVideoHeight = uint16_t(oTheoraInfo.height);
    // Stored last: the player thread's VisitMovie does no work on a movie whose frame rate is not
    // above zero, so this value marks the movie as ready.
    fFrameRate.store(float(rate), std::memory_order_release);
    return OpenResult::kOpened;
}

void MOVMovie::OGGClearVorbis() {
    // The block is cleared before the decoder it belongs to, and both before the info the decoder
    // refers to.
    if (bVorbisDecoderReady) {
        vorbis_block_clear(&oVorbisBlock);
        vorbis_dsp_clear(&oVorbisDecoder);
        bVorbisDecoderReady = false;
    }
    if (iVorbisHeaders) ogg_stream_clear(&oVorbisStream);
    iVorbisHeaders = 0;
    if (bInfoReady) {
        vorbis_comment_clear(&oVorbisComment);
        vorbis_info_clear(&oVorbisInfo);
        // Set up afresh so that the structures stay valid: OGGReadHeaders can drop the sound while
        // the movie stays open, and OGGStreamClose clears them once more.
        vorbis_info_init(&oVorbisInfo);
        vorbis_comment_init(&oVorbisComment);
    }
    bAudioReady.store(false, std::memory_order_release);
    dAudioTime = 0.0;
    bAudioAligned = false;
}

void MOVMovie::OGGClearTheora() {
    if (bTheoraDecoderReady) {
        theora_clear(&oTheoraDecoder);
        bTheoraDecoderReady = false;
    }
    if (iTheoraHeaders) ogg_stream_clear(&oTheoraStream);
    iTheoraHeaders = 0;
    bFrameReady = false;
    iNextFrame = 0;
    // Zero is also the sign that no frame has been decoded yet; OGGStreamBufferFrame treats the
    // next frame as the first.
    dDecodedTime.store(0.0, std::memory_order_relaxed);
    iConsumedBytes.store(0, std::memory_order_relaxed);
}

void MOVMovie::OGGStreamClose() {
    // The samples are dropped and the ready flag lowered under the audio lock, so a reader that
    // holds it sees both change together.
    oAudioLock.Lock();
    oDecodedAudio.SetDataSize(0);
    bAudioReady.store(false, std::memory_order_release);
    oAudioLock.Unlock();
    OGGClearVorbis();
    OGGClearTheora();
    // This follows the two clears above because the decoders refer to these structures.
    if (bInfoReady) {
        vorbis_comment_clear(&oVorbisComment);
        vorbis_info_clear(&oVorbisInfo);
        theora_comment_clear(&oTheoraComment);
        theora_info_clear(&oTheoraInfo);
        bInfoReady = false;
    }
    if (bSyncReady) {
        ogg_sync_clear(&oSync);
        bSyncReady = false;
    }
    // A movie waiting for data keeps its file open, so the retry finds the bytes that have
    // arrived.
    if (!IsWaitingForData()) oFile.Close();
    fFrameRate.store(0.0f, std::memory_order_release);
    iReadCursor.store(0, std::memory_order_relaxed);
    bHeadersLocated = false;
}

void MOVMovie::SetPostProcessingLevel(int32_t level) {
    if (bTheoraDecoderReady) theora_control(&oTheoraDecoder, TH_DECCTL_SET_PPLEVEL, &level, sizeof level);
}

// ---------------------------------------------------------------- video

bool MOVMovie::OGGStreamBufferFrame() {
    if (IsWaitingForData() || !bTheoraDecoderReady) return false;
    // The last decoded frame still covers the playback time, so no new one is due.
    if (dDecodedTime.load(std::memory_order_relaxed) > double(fPlaybackTime)) return false;
    bFrameReady = false;
    // Frames that are decoded just to catch up get no post-processing. The chosen level is
    // switched on again right before the frame that will be shown.
    SetPostProcessingLevel(0);
    // The step was decided by an earlier call. Level 3 with step -1 becomes 2, and the result
    // stays between 0 and the decoder's maximum.
    iPostProcessingLevel = std::max(0, std::min(iPostProcessingMax, iPostProcessingLevel + iPostProcessingStep));
    uint32_t frames = 1;
    // A quarter of a frame's duration, 0.01 s at 25 frames per second: the margin by which a frame
    // must be early before quality is raised.
    const double quarterFrame = oTheoraInfo.fps_numerator
                                    ? 0.25 * double(oTheoraInfo.fps_denominator) / double(oTheoraInfo.fps_numerator)
                                    : 0.0;
    while (iTheoraHeaders && !bFrameReady) {
        const int r = ogg_stream_packetout(&oTheoraStream, &oPacket);
        if (r < 0) continue;  // a hole in the data: the next packet follows
        if (r == 0) {
            // The order matters: the end is tested on an already empty buffer before this pass
            // empties one. Whichever succeeds ends the call without a frame, and the next call
            // goes on from there.
            if (OGGEndOfData() || OGGEmptyFedBuffer() || OGGTrimFedBytes()) break;
            if (SourceIsStreaming() && OGGBytesAfterCursor() < kFeedChunkSize) {
                // A short gap is tolerated. With the last frame at 10.0 s, buffering starts once
                // playback is past 12.0 s; VisitMovie then stops advancing the clock until enough
                // data is there.
                if (double(fPlaybackTime) > dDecodedTime.load(std::memory_order_relaxed) + 2.0)
                    iState.fetch_or(kStateBuffering);
                else
                    iState.fetch_and(~uint32_t(kStateBuffering));
                return bFrameReady;
            }
            if (!OGGFeed()) break;
            continue;
        }
        iConsumedBytes.fetch_add(uint32_t(oPacket.bytes), std::memory_order_relaxed);
        // The frame this packet gives, without decoding it: the packet's own
        // granule position when it ends a page, else counted from the last one.
        const int64_t frame = oPacket.granulepos >= 0 ? theora_granule_frame(&oTheoraDecoder, oPacket.granulepos)
                                                       : iNextFrame;
        // Kept in step with the granule positions, so packets without one continue from the last
        // known frame.
        iNextFrame = frame + 1;
        // The time at which the frame ends: frame 0 at 25 frames per second gives 0.04 s. It is
        // above zero for a movie with a frame rate, which keeps it apart from the "nothing
        // decoded" value.
        const double frameTime = double(frame + 1) * double(fFrameDuration);
        // The first frame skips the lateness test, so a picture appears even if the clock has
        // already passed it.
        const bool first = dDecodedTime.load(std::memory_order_relaxed) <= 0.0;
        if (!first) {
            dDecodedTime.store(frameTime, std::memory_order_relaxed);
            if (frameTime < double(fPlaybackTime)) {
                // Late: decoded to keep the reference frames, never shown.
                theora_decode_packetin(&oTheoraDecoder, &oPacket);
                // One late frame is enough to lower the level by one on the next call.
                iPostProcessingStep = iPostProcessingLevel > 0 ? -1 : 0;
                ++frames;
                continue;
            }
        }
        SetPostProcessingLevel(iPostProcessingLevel);
        if (theora_decode_packetin(&oTheoraDecoder, &oPacket) < 0) continue;  // rejected: skipped
        // Stored after decoding succeeds: if the packet is rejected, the next one still counts as
        // the first.
        if (first) dDecodedTime.store(frameTime, std::memory_order_relaxed);
        if (dDecodedTime.load(std::memory_order_relaxed) - double(fPlaybackTime) > quarterFrame)
            iPostProcessingStep = iPostProcessingLevel < iPostProcessingMax ? 1 : 0;
        // The sound's lead follows the number of frames this call went through. At 25 frames per
        // second, 3 frames give 0.12 s and a count of 3. Calls with 1 frame then give a lead of 0
        // while the count falls to 2 and 1, and after that 0.04 s. A call that went through a
        // second's worth of frames also gives 0.
        if (frames < iLeadFrameCount || float(frames) >= GetFrameRate()) {
            if (iLeadFrameCount > 0) --iLeadFrameCount;
            fAudioLead = 0.0f;
        } else {
            fAudioLead = float(frames) * fFrameDuration;
            iLeadFrameCount = frames;
        }
        bFrameReady = true;
    }
    OGGTrimFedBytes();
    return bFrameReady;
}

bool MOVMovie::OGGStreamDecodeFrame() {
    if (IsWaitingForData() || !bFrameBuffered || !oPixels.GetData() || !pTexture || !bTheoraDecoderReady)
        return false;
    yuv_buffer yuv;
    // Cleared so that a plane the decoder leaves out shows up as null in the test below.
    std::memset(&yuv, 0, sizeof yuv);
    if (theora_decode_YUVout(&oTheoraDecoder, &yuv) != 0 || !yuv.y || !yuv.u || !yuv.v) return false;
    // The planes cover the coded frame; never read past them.
    const uint32_t width = std::min<uint32_t>(iVideoWidth, uint32_t(std::max(yuv.y_width, 0)));
    const uint32_t height = std::min<uint32_t>(iVideoHeight, uint32_t(std::max(yuv.y_height, 0)));
    // The planes still belong to the decoder and change with the next decoded packet, so they are
    // converted at once and not kept.
    const Planes planes{yuv.y, yuv.u, yuv.v, yuv.y_stride, yuv.uv_stride};
    ConvertPicture(planes, std::min<uint32_t>(width, iTextureWidth), std::min<uint32_t>(height, iTextureHeight),
                   oPixels.GetData(), iTextureWidth, iTexelSize, bBlueFirst, (GetState() & kStateColorKey) != 0,
                   oColorKey);
    return true;
}

namespace {

// 16 pixels (8 chroma pairs) of one row into 4-byte texels, exactly as the
// scalar conversion: the 16.16 factors split into 16-bit high products, whose
// arithmetic shifts round toward minus infinity as the 32-bit ones do.
//   91881 V >> 16 = V + (26345 V >> 16)      116129 U >> 16 = 2U + (-14943 U >> 16)
//   46801 V >> 16 = V + (-18735 V >> 16)      22553 U >> 16 as it is
inline void ConvertSixteen(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* out, bool blueFirst,
                           bool keyed, __m128i lo[3], __m128i hi[3]) {
    // Reads 16 luma bytes and 8 bytes of each chroma plane and writes 64 bytes, so the caller must
    // have that much left in the row.
    const __m128i zero = _mm_setzero_si128();
    const __m128i bias = _mm_set1_epi16(128);
    const __m128i U = _mm_sub_epi16(_mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(u)), zero), bias);
    const __m128i V = _mm_sub_epi16(_mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(v)), zero), bias);
    // The signed 16-bit multiply cannot take 91881, so 65536 of it becomes a plain V. For V = 100
    // the high product is 40, and 100 + 40 = 140 equals 91881 * 100 >> 16.
    const __m128i rr = _mm_add_epi16(V, _mm_mulhi_epi16(V, _mm_set1_epi16(26345)));
    const __m128i gg = _mm_add_epi16(_mm_mulhi_epi16(U, _mm_set1_epi16(22553)),
                                     _mm_add_epi16(V, _mm_mulhi_epi16(V, _mm_set1_epi16(-18735))));
    // Here twice 65536 is taken out, leaving a negative factor. For U = 100 the high product is
    // -23, and 200 - 23 = 177 equals 116129 * 100 >> 16.
    const __m128i bb = _mm_add_epi16(_mm_add_epi16(U, U), _mm_mulhi_epi16(U, _mm_set1_epi16(-14943)));
    const __m128i Y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y));
    const __m128i y0 = _mm_unpacklo_epi8(Y, zero), y1 = _mm_unpackhi_epi8(Y, zero);
    // Each chroma term serves two neighbouring pixels.
    const __m128i r0 = _mm_unpacklo_epi16(rr, rr), r1 = _mm_unpackhi_epi16(rr, rr);
    const __m128i g0 = _mm_unpacklo_epi16(gg, gg), g1 = _mm_unpackhi_epi16(gg, gg);
    const __m128i b0 = _mm_unpacklo_epi16(bb, bb), b1 = _mm_unpackhi_epi16(bb, bb);
    // The saturating packs clamp to 0..255.
    __m128i R = _mm_packus_epi16(_mm_add_epi16(y0, r0), _mm_add_epi16(y1, r1));
    const __m128i G = _mm_packus_epi16(_mm_sub_epi16(y0, g0), _mm_sub_epi16(y1, g1));
    __m128i B = _mm_packus_epi16(_mm_add_epi16(y0, b0), _mm_add_epi16(y1, b1));
    __m128i A = _mm_set1_epi8(char(0xFF));
    if (keyed) {
        const auto inside = [](__m128i x, __m128i l, __m128i h) {
            // SSE2 has no unsigned byte comparison, so x >= l is tested as max(x, l) == x, and x
            // <= h as min(x, h) == x.
            return _mm_and_si128(_mm_cmpeq_epi8(_mm_max_epu8(x, l), x), _mm_cmpeq_epi8(_mm_min_epu8(x, h), x));
        };
        // Alpha becomes 0 where red, green and blue all lie in their key ranges, and stays 255
        // elsewhere.
        A = _mm_andnot_si128(_mm_and_si128(inside(R, lo[0], hi[0]), _mm_and_si128(inside(G, lo[1], hi[1]),
                                                                                  inside(B, lo[2], hi[2]))),
                             A);
    }
    // Swapped after the key test, because lo and hi are ordered red, green, blue whatever the
    // texture's order.
    if (blueFirst) std::swap(R, B);
    // Bytes are first paired as red-green and blue-alpha, then the 16-bit pairs are interleaved
    // into whole texels in pixel order.
    const __m128i rgLo = _mm_unpacklo_epi8(R, G), rgHi = _mm_unpackhi_epi8(R, G);
    const __m128i baLo = _mm_unpacklo_epi8(B, A), baHi = _mm_unpackhi_epi8(B, A);
    __m128i* o = reinterpret_cast<__m128i*>(out);
    _mm_storeu_si128(o + 0, _mm_unpacklo_epi16(rgLo, baLo));
    _mm_storeu_si128(o + 1, _mm_unpackhi_epi16(rgLo, baLo));
    _mm_storeu_si128(o + 2, _mm_unpacklo_epi16(rgHi, baHi));
    _mm_storeu_si128(o + 3, _mm_unpackhi_epi16(rgHi, baHi));
}

}  // namespace

void MOVMovie::ConvertPicture(const Planes& planes, uint32_t width, uint32_t height, uint8_t* texels,
                              uint32_t textureWidth, uint32_t texelSize, bool blueFirst, bool colorKey,
                              GFXColor key) {
    if (texelSize < 3) return;
    // The work goes in pixel pairs because two neighbouring pixels share one chroma sample: 640
    // pixels are 320 pairs.
    const uint32_t pairs = std::min(width, textureWidth) / 2;
    const size_t rowBytes = size_t(texelSize) * textureWidth;
    const int ro = blueFirst ? 2 : 0, bo = blueFirst ? 0 : 2;
    const bool four = texelSize == 4;
    // The key is expressed through alpha, so it needs the fourth byte.
    const bool keyed = colorKey && four;
    int kr0 = 0, kr1 = 0, kg0 = 0, kg1 = 0, kb0 = 0, kb1 = 0;
    if (keyed) {
        // The key's alpha serves as the tolerance around its colour. With red 10 and tolerance 20
        // the range is 0 to 30, with red 250 it is 230 to 255; limiting the step first keeps the
        // bounds within a byte.
        const int t = key.GetAlpha();
        const int kr = key.GetRed(), kg = key.GetGreen(), kb = key.GetBlue();
        kr0 = kr - std::min(kr, t), kr1 = kr + std::min(255 - kr, t);
        kg0 = kg - std::min(kg, t), kg1 = kg + std::min(255 - kg, t);
        kb0 = kb - std::min(kb, t), kb1 = kb + std::min(255 - kb, t);
    }
    __m128i lo[3] = {_mm_set1_epi8(char(kr0)), _mm_set1_epi8(char(kg0)), _mm_set1_epi8(char(kb0))};
    __m128i hi[3] = {_mm_set1_epi8(char(kr1)), _mm_set1_epi8(char(kg1)), _mm_set1_epi8(char(kb1))};
    const auto clamp = [](int v) -> uint8_t { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); };
    for (uint32_t r = 0; r < height; ++r) {
        // The picture is flipped: for a height of 480, texel row 0 takes luma row 479 and chroma
        // row 239. Each chroma row serves two luma rows.
        const uint32_t s = height - 1 - r;
        const uint8_t* y = planes.y + ptrdiff_t(s) * planes.yStride;
        const uint8_t* u = planes.u + ptrdiff_t(s / 2) * planes.uvStride;
        const uint8_t* v = planes.v + ptrdiff_t(s / 2) * planes.uvStride;
        uint8_t* out = texels + rowBytes * r;
        uint32_t p = 0;
        // Eight pairs at a time while a full block remains. A width of 100 is 50 pairs: six blocks
        // cover 48 and the loop below does the last 2. Three-byte texels go through the loop below
        // entirely.
        if (four)
            for (; p + 8 <= pairs; p += 8, out += 64) ConvertSixteen(y + 2 * p, u + p, v + p, out, blueFirst, keyed, lo, hi);
        for (; p < pairs; ++p) {
            const int U = int(u[p]) - 128, V = int(v[p]) - 128;
            // Arithmetic shifts: each product rounds toward minus infinity.
            const int rr = (91881 * V) >> 16;
            const int gg = ((22553 * U) >> 16) + ((46801 * V) >> 16);
            const int bb = (116129 * U) >> 16;
            for (int k = 0; k < 2; ++k) {
                const int Y = y[2 * p + k];
                const uint8_t red = clamp(Y + rr), green = clamp(Y - gg), blue = clamp(Y + bb);
                out[ro] = red;
                out[1] = green;
                out[bo] = blue;
                // Without the key every alpha of the buffer is 255 already: the
                // wide path writes it, and so does this one.
                if (four)
                    out[3] = keyed && red >= kr0 && red <= kr1 && green >= kg0 && green <= kg1 && blue >= kb0 &&
                                     blue <= kb1
                                 ? 0
                                 : 255;
                out += texelSize;
            }
        }
    }
}

// ---------------------------------------------------------------- audio

int16_t MOVMovie::ConvertSample(float sample) {
    // A NaN is unequal to itself and becomes silence; it would pass both range tests below.
    if (!(sample == sample)) return 0;
    if (sample > 1.0f) return 32767;
    if (sample < -1.0f) return -32767;
    // The range is symmetric, and halves round away from zero: 0.5 gives 16383.5 and so 16384. The
    // tests above keep the result within 16 bits.
    return int16_t(std::lround(double(sample) * 32767.0));
}

bool MOVMovie::OGGStreamBufferAndDecodeAudio() {
    if (IsWaitingForData()) return false;
    oAudioLock.Lock();
    const bool pending = oDecodedAudio.GetSize() > 0;
    // Samples that have not been taken yet are offered again, and nothing more is decoded until
    // they are gone.
    if (pending) bAudioReady.store(true, std::memory_order_release);
    oAudioLock.Unlock();
    if (pending) return true;
    const double playback = double(fPlaybackTime);
    const double lead = double(fAudioLead);
    if (!bAudioAligned) {
        // The audio clock starts one lead before the playback time; decoding begins with the next
        // call.
        dAudioTime = playback - lead;
        bAudioAligned = true;
        return true;
    }
    // The sound is already further ahead than the lead allows, so the call waits for the playback
    // clock.
    if (dAudioTime - lead > playback) {
        bAudioReady.store(false, std::memory_order_release);
        return true;
    }
    const uint32_t channels = bVorbisDecoderReady ? uint32_t(oVorbisInfo.channels) : 0;
    const uint32_t maxBytes = bVorbisDecoderReady
                                  ? uint32_t(oVorbisInfo.rate) * channels * 2u * kMaxDecodedAudioSeconds
                                  : 0;
    // Decodes until the audio clock is one lead past playback: at 5.0 s with a lead of 0.04 s, up
    // to 5.04 s. Without a Vorbis track the loop is skipped.
    while (bVorbisDecoderReady && dAudioTime < playback + lead) {
        float** pcm = nullptr;
        // Returns the samples per channel that are ready, without consuming them. When there are
        // none, another packet is needed.
        const int n = vorbis_synthesis_pcmout(&oVorbisDecoder, &pcm);
        if (n <= 0) {
            const int r = ogg_stream_packetout(&oVorbisStream, &oPacket);
            if (r > 0) {
                iConsumedBytes.fetch_add(uint32_t(oPacket.bytes), std::memory_order_relaxed);
                if (vorbis_synthesis(&oVorbisBlock, &oPacket) == 0)
                    vorbis_synthesis_blockin(&oVorbisDecoder, &oVorbisBlock);
                continue;
            }
            if (r < 0) continue;
            if (OGGEndOfData() || OGGEmptyFedBuffer()) break;
            OGGTrimFedBytes();
            // Sound asks for whole chunks only. Once the source has stopped streaming, a shorter
            // rest is fed by the video loop, whose OGGFeed routes the Vorbis pages too.
            if (OGGBytesAfterCursor() < kFeedChunkSize || !OGGFeed()) break;
            continue;
        }
        // Samples more than one lead behind playback, or decoded while buffering, are not stored.
        // They are still consumed below and move the clock, which is how the sound catches up.
        if (!IsBuffering() && dAudioTime + lead >= playback) {
            oAudioLock.Lock();
            const uint32_t bytes = uint32_t(n) * channels * 2u;
            // The sum is made in 64 bits so that it cannot wrap. Samples that would exceed the
            // limit are dropped.
            if (oDecodedAudio.GetSize() + uint64_t(bytes) <= maxBytes &&
                oDecodedAudio.AddData(bytes, nullptr)) {
                // Points at the room just added at the end. The decoder gives one array per
                // channel, and the loops interleave them: left, right, left, right for stereo.
                int16_t* out = reinterpret_cast<int16_t*>(oDecodedAudio.GetData() + oDecodedAudio.GetSize() - bytes);
                for (int i = 0; i < n; ++i)
                    for (uint32_t c = 0; c < channels; ++c) *out++ = ConvertSample(pcm[c][i]);
            }
            oAudioLock.Unlock();
        }
        // Tells the decoder that the samples are used; otherwise vorbis_synthesis_pcmout would
        // return the same ones again.
        vorbis_synthesis_read(&oVorbisDecoder, n);
        // 1024 samples at 44100 Hz move the clock by about 0.0232 s.
        dAudioTime += double(n) / double(oVorbisInfo.rate);
    }
    oAudioLock.Lock();
    const bool ready = oDecodedAudio.GetSize() > 0 && !IsBuffering();
    bAudioReady.store(ready, std::memory_order_release);
    oAudioLock.Unlock();
    return true;
}

void MOVMovie::RealignAudioToVideo() {
    // VisitMovie calls this when buffering ends, so the sound resumes at the decoded picture's
    // time. Marking it aligned keeps the next audio call from setting the clock again.
    dAudioTime = dDecodedTime.load(std::memory_order_relaxed);
    bAudioAligned = true;
}

}  // namespace EngineCore
}  // namespace Tarvex
