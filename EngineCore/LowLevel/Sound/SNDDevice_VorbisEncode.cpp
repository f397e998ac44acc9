// The sound device's music recordings: the captured samples compressed to one
// Ogg Vorbis stream in memory (mono, the capture rate, variable bit rate from the
// recording quality), ready for the kernel's cache.
#include <vorbis/vorbisenc.h>

#include <ctime>

#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Sound/SNDDevice.h"

namespace Tarvex {
namespace EngineCore {

namespace {

constexpr uint32_t kChunkBytes = 16384;

// The device's own serial generator: seeded with the time on every recording,
// so recordings made within one second share a serial number, and the C
// library's shared generator is left alone.
int OggSerialFromTime() {
    // The multiply and the shift-xor steps spread the seconds count over the word, so neighbouring
    // seconds give unrelated numbers. The final mask clears the top bit and keeps the result
    // non-negative.
    uint32_t x = uint32_t(std::time(nullptr)) * 2654435761u + 0x9E3779B9u;
    x ^= x >> 16;
    x *= 0x85EBCA6Bu;
    x ^= x >> 13;
    return int(x & 0x7FFFFFFFu);
}

// Appends, doubling the storage when the reserve runs out.
bool AppendPageBytes(Buffer& out, const unsigned char* bytes, long size) {
    if (size <= 0) return true;
    // Summed in 64 bits so the total cannot wrap before it is checked against the 32-bit size
    // limit.
    const uint64_t need = uint64_t(out.GetSize()) + uint64_t(size);
    if (need > 0xFFFFFFFFull) return false;
    if (need > out.GetCapacity()) {
        uint64_t capacity = uint64_t(out.GetCapacity()) * 2;
        // A page can outgrow one doubling: with capacity 4096 and need 10000, 8192 is too small
        // and 10000 is used.
        if (capacity < need) capacity = need;
        if (capacity > 0xFFFFFFFFull) capacity = need;
        // When the doubled block cannot be had, the exact size is tried before giving up.
        if (!out.Reserve(uint32_t(capacity)) && !out.Reserve(uint32_t(need))) return false;
    }
    return out.AddData(uint32_t(size), bytes);
}

bool AppendPage(Buffer& out, const ogg_page& page) {
    return AppendPageBytes(out, page.header, page.header_len) && AppendPageBytes(out, page.body, page.body_len);
}

}  // namespace

bool SNDDevice::VorbisEncodeCapturedData() {
    oEncodedMusicBuffer.SetDataSize(0);
    float reserve = float(oRecordingBuffer.GetSize()) * fRecordingQuality;
    // Written as a negated test so that NaN, as well as a negative quality, ends at 0; converting
    // either to uint32_t would be undefined.
    if (!(reserve > 0.0f)) reserve = 0.0f;
    if (reserve > float(kMaxEncodedReserve)) reserve = float(kMaxEncodedReserve);
    // The result is ignored because this is only a first guess: AppendPageBytes grows the buffer
    // when needed.
    oEncodedMusicBuffer.Reserve(uint32_t(reserve));

    vorbis_info info;
    vorbis_info_init(&info);
    // The flag is taken and cleared at once, so it refuses one recording only.
    const bool refuse = bFailNextEncoderSetup;
    bFailNextEncoderSetup = false;
    if (refuse || vorbis_encode_init_vbr(&info, 1, long(iCaptureFrequency), fRecordingQuality) != 0) {
        Log::WarningF(Log::kNone, "SND : the Vorbis encoder refused %u Hz at quality %g; the recording is lost",
                      iCaptureFrequency, double(fRecordingQuality));
        vorbis_info_clear(&info);
        return false;
    }
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    vorbis_comment_add_tag(&comment, "ENCODER", "Zelvo/Ulmix");
    vorbis_dsp_state dsp;
    vorbis_block block;
    vorbis_analysis_init(&dsp, &info);
    vorbis_block_init(&dsp, &block);
    ogg_stream_state stream;
    ogg_stream_init(&stream, OggSerialFromTime());

    bool ok = true;
    ogg_packet identification, commentHeader, setup;
    vorbis_analysis_headerout(&dsp, &comment, &identification, &commentHeader, &setup);
    ogg_stream_packetin(&stream, &identification);
    ogg_stream_packetin(&stream, &commentHeader);
    ogg_stream_packetin(&stream, &setup);
    ogg_page page;
    while (ok && ogg_stream_flush(&stream, &page) != 0) ok = AppendPage(oEncodedMusicBuffer, page);

    const uint8_t* bytes = oRecordingBuffer.GetData();
    const uint32_t size = oRecordingBuffer.GetSize();
    uint32_t position = 0;
    bool eos = false;
    while (ok && !eos) {
        // 40000 bytes go in as 16384, 16384 and 7232; the next pass finds nothing left and signals
        // the end. The chunk size must stay even, or samples would be split between passes.
        const uint32_t chunk = size - position < kChunkBytes ? size - position : kChunkBytes;
        const int samples = int(chunk / 2);
        if (samples > 0) {
            float** channels = vorbis_analysis_buffer(&dsp, samples);
            float* out = channels[0];
            for (int i = 0; i < samples; ++i) {
                const uint8_t* p = bytes + position + 2 * uint32_t(i);
                // Joins two little-endian bytes and scales by 1/32768: 00 80 gives -32768 and so
                // -1.0, FF 7F gives about 0.99997.
                out[i] = float(int16_t(uint16_t(p[0] | (uint16_t(p[1]) << 8)))) * 3.0517578125e-05f;
            }
            vorbis_analysis_wrote(&dsp, samples);
            position += chunk;  // an odd last byte is skipped
        } else {
            vorbis_analysis_wrote(&dsp, 0);  // end of stream
            position = size;
        }
        // The encoder buffers samples, so one chunk may yield no block or several; all that are
        // ready are drained before more is written.
        while (ok && !eos && vorbis_analysis_blockout(&dsp, &block) == 1) {
            vorbis_analysis(&block, nullptr);
            vorbis_bitrate_addblock(&block);
            ogg_packet packet;
            while (ok && !eos && vorbis_bitrate_flushpacket(&dsp, &packet) == 1) {
                ogg_stream_packetin(&stream, &packet);
                // A page comes out only once enough packets have gathered or the stream ends, so
                // many packets yield none. The page marked as last stops all the loops.
                while (ok && !eos && ogg_stream_pageout(&stream, &page) != 0) {
                    ok = AppendPage(oEncodedMusicBuffer, page);
                    eos = ogg_page_eos(&page) != 0;
                }
            }
        }
    }
    // Pages appended before the failure stay in the buffer, so only the return value tells a whole
    // stream from a cut one.
    if (!ok) Log::Warning(Log::kNone, "SND : the recording could not be compressed (out of memory)");

    // Reached on success and failure alike. The info goes last because the encoder state refers to
    // it.
    ogg_stream_clear(&stream);
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    return ok;
}

}  // namespace EngineCore
}  // namespace Tarvex
