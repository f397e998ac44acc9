// Ogg Vorbis files encoded in memory with libvorbisenc, and WAV files, for the
// sound tests and benchmarks.
#pragma once

#include <vorbis/vorbisenc.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

namespace SoundTest {

using Bytes = std::vector<uint8_t>;

// `frames` frames of `channels` interleaved samples, sample(frame, channel) in -1..1.
inline Bytes EncodeOgg(uint32_t frames, int channels, long rate, const std::function<float(uint32_t, int)>& sample,
                       float quality = 0.3f) {
    Bytes out;
    vorbis_info vi;
    vorbis_info_init(&vi);
    // An unsupported mix of channels, rate and quality gives an empty result; only the info struct
    // exists by now, so it alone is cleared.
    if (vorbis_encode_init_vbr(&vi, channels, rate, quality) != 0) {
        vorbis_info_clear(&vi);
        return out;
    }
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    vorbis_dsp_state vd;
    vorbis_block vb;
    vorbis_analysis_init(&vd, &vi);
    vorbis_block_init(&vd, &vb);
    ogg_stream_state os;
    ogg_stream_init(&os, 1234);
    ogg_packet header, comment, code;
    // A Vorbis stream must start with these three header packets, in this order, before any audio.
    vorbis_analysis_headerout(&vd, &vc, &header, &comment, &code);
    ogg_stream_packetin(&os, &header);
    ogg_stream_packetin(&os, &comment);
    ogg_stream_packetin(&os, &code);
    ogg_page og;
    // A page only points into memory owned by the stream state, so its bytes are copied out before
    // the next call on that stream.
    const auto put = [&out](const ogg_page& page) {
        out.insert(out.end(), page.header, page.header + page.header_len);
        out.insert(out.end(), page.body, page.body + page.body_len);
    };
    while (ogg_stream_flush(&os, &og)) put(og);
    uint32_t done = 0;
    bool eos = false;
    while (!eos) {
        // For 4410 frames the chunks are 1024 four times, then 314, then 0; done never passes
        // frames, so the unsigned subtraction cannot wrap.
        const uint32_t chunk = frames - done < 1024 ? frames - done : 1024;
        if (chunk == 0) {
            // Writing zero samples tells the encoder the input has ended, which makes it mark the
            // last packet; without it no page would carry the end flag and the outer loop would
            // not finish.
            vorbis_analysis_wrote(&vd, 0);
        } else {
            float** buffer = vorbis_analysis_buffer(&vd, int(chunk));
            for (uint32_t i = 0; i < chunk; ++i)
                for (int c = 0; c < channels; ++c) buffer[c][i] = sample(done + i, c);
            vorbis_analysis_wrote(&vd, int(chunk));
            done += chunk;
        }
        // One write may yield no block or several, so the encoder is drained before more samples
        // go in.
        while (vorbis_analysis_blockout(&vd, &vb) == 1) {
            vorbis_analysis(&vb, nullptr);
            vorbis_bitrate_addblock(&vb);
            ogg_packet op;
            while (vorbis_bitrate_flushpacket(&vd, &op)) {
                ogg_stream_packetin(&os, &op);
                while (ogg_stream_pageout(&os, &og)) {
                    put(og);
                    if (ogg_page_eos(&og)) eos = true;
                }
            }
        }
        (void)code;
    }
    // The block and the dsp state refer to structures set up before them, so teardown runs
    // backwards and the info goes last.
    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    return out;
}

inline Bytes Tone(uint32_t frames, int channels, long rate, double hertz, float amplitude = 0.5f) {
    return EncodeOgg(frames, channels, rate, [=](uint32_t i, int) {
        return amplitude * float(std::sin(2.0 * M_PI * hertz * double(i) / double(rate)));
    });
}

// White noise: it compresses poorly, so it spreads over many pages.
inline Bytes Noise(uint32_t frames, int channels, long rate, float quality = 0.3f) {
    // The fixed seed makes every call produce the same samples; the reference capture is fine
    // because EncodeOgg is done with the lambda when it returns.
    uint32_t x = 12345;
    return EncodeOgg(
        frames, channels, rate,
        [&x](uint32_t, int) {
            x = x * 1664525u + 1013904223u;
            // The signed 32-bit value over 2^32 lies in -0.5 to 0.5.
            return float(int32_t(x)) / 4294967296.0f;
        },
        quality);
}

// A 16-bit PCM WAV file.
inline Bytes Wav(const std::vector<int16_t>& samples, int channels, uint32_t rate) {
    Bytes b;
    // Appends the low n bytes of v, least significant first, as RIFF requires: word(16, 4) gives
    // 16, 0, 0, 0.
    const auto word = [&b](uint32_t v, int n) {
        for (int i = 0; i < n; ++i) b.push_back(uint8_t(v >> (8 * i)));
    };
    const uint32_t data = uint32_t(samples.size() * 2);
    b.insert(b.end(), {'R', 'I', 'F', 'F'});
    // Counts all bytes after this field: 4 for WAVE, 24 for the fmt chunk, 8 for the data chunk's
    // header, then the samples.
    word(36 + data, 4);
    b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    word(16, 4);
    word(1, 2);
    word(uint32_t(channels), 2);
    word(rate, 4);
    // Bytes per second: 44100 Hz stereo gives 176400.
    word(rate * uint32_t(channels) * 2, 4);
    word(uint32_t(channels) * 2, 2);
    word(16, 2);
    b.insert(b.end(), {'d', 'a', 't', 'a'});
    word(data, 4);
    for (int16_t s : samples) word(uint16_t(s), 2);
    return b;
}

}  // namespace SoundTest
