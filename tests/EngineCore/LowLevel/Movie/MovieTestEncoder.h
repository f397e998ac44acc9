// Ogg Theora movies with an optional Vorbis track, encoded in memory with
// libtheoraenc and libvorbisenc for the movie tests, benchmarks and fuzz seeds.
// Pages of the two tracks are interleaved by time, as a muxer writes them.
#pragma once

#include <theora/theoraenc.h>
#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

namespace MovieTest {

using Bytes = std::vector<uint8_t>;

// One frame as three separate planes. Each plane is stored without row padding, so its stride
// equals its width and sample (r, c) is at r * width + c. The chroma planes have their own size
// because it depends on the pixel format.
struct Picture {
    std::vector<uint8_t> y, u, v;
    uint32_t width = 0, height = 0, chromaWidth = 0, chromaHeight = 0;
};

// The defaults make one second of video without audio: 25 frames at 25 fps. Frames divided by fps
// also sets the length of the audio, even when videoTrack is false, so fps must not be zero. An
// empty paint falls back to ColourBars.
struct MovieSpec {
    uint32_t width = 320, height = 240;
    uint32_t fps = 25;
    uint32_t frames = 25;
    th_pixel_fmt format = TH_PF_420;
    int quality = 48;
    // Fills frame `index` (planes sized for the format; y rows top first).
    std::function<void(uint32_t index, Picture&)> paint;
    // Audio: 0 channels for none; `tone` in Hz (0: silence).
    int channels = 0;
    long rate = 44100;
    double tone = 440.0;
    float amplitude = 0.5f;
    bool audioFirst = false;         // the Vorbis stream's first page before the Theora one
    bool secondVideo = false;        // a second Theora stream after the first
    bool videoTrack = true;          // false: audio only
};

// Eight vertical bars: white, yellow, cyan, green, magenta, red, blue, black.
inline void ColourBars(uint32_t, Picture& p) {
    // One Y, U and V value per bar, in the order listed above. The chroma planes use the same
    // index formula on their own width, so the bars line up at any subsampling. In a plane 320
    // wide, column 100 gives 100 * 8 / 320 = 2, the cyan bar.
    static const uint8_t kY[8] = {235, 210, 170, 145, 106, 81, 41, 16};
    static const uint8_t kU[8] = {128, 16, 166, 54, 202, 90, 240, 128};
    static const uint8_t kV[8] = {128, 146, 16, 34, 222, 240, 110, 128};
    for (uint32_t r = 0; r < p.height; ++r)
        for (uint32_t c = 0; c < p.width; ++c) p.y[r * p.width + c] = kY[c * 8 / p.width];
    for (uint32_t r = 0; r < p.chromaHeight; ++r)
        for (uint32_t c = 0; c < p.chromaWidth; ++c) {
            p.u[r * p.chromaWidth + c] = kU[c * 8 / p.chromaWidth];
            p.v[r * p.chromaWidth + c] = kV[c * 8 / p.chromaWidth];
        }
}

namespace detail {

// The time is where the page's last finished frame or sample ends, in seconds. Both encoders use
// this unit, so that EncodeMovie can sort their pages together.
struct TimedPage {
    double time;
    Bytes bytes;
};

// The page points into memory owned by the Ogg stream state, which later calls on that stream may
// reuse, so header and body are copied out at once.
inline Bytes PageBytes(const ogg_page& page) {
    Bytes b(page.header, page.header + page.header_len);
    b.insert(b.end(), page.body, page.body + page.body_len);
    return b;
}

// Header pages (the first alone) and data pages of one Theora stream.
inline void EncodeVideo(const MovieSpec& s, int serial, Bytes& bos, std::vector<Bytes>& headers,
                        std::vector<TimedPage>& pages) {
    th_info ti;
    th_info_init(&ti);
    // Theora codes whole 16 by 16 macroblocks, so the frame is rounded up while the picture size
    // keeps the true one: a width of 100 gives a frame of 112, and 320 stays 320.
    ti.frame_width = (s.width + 15) & ~15u;
    ti.frame_height = (s.height + 15) & ~15u;
    ti.pic_width = s.width;
    ti.pic_height = s.height;
    ti.pic_x = ti.pic_y = 0;
    ti.fps_numerator = s.fps;
    ti.fps_denominator = 1;
    ti.aspect_numerator = ti.aspect_denominator = 1;
    ti.colorspace = TH_CS_UNSPECIFIED;
    ti.pixel_fmt = s.format;
    ti.quality = s.quality;
    // The low 6 bits of a granule position count frames since the last keyframe. The raw value is
    // therefore no frame number, and the page times below go through th_granule_frame.
    ti.keyframe_granule_shift = 6;
    th_enc_ctx* enc = th_encode_alloc(&ti);
    // On failure bos stays empty, which EncodeMovie takes as a track to leave out.
    if (!enc) {
        th_info_clear(&ti);
        return;
    }
    th_comment tc;
    th_comment_init(&tc);
    ogg_stream_state os;
    ogg_stream_init(&os, serial);
    ogg_packet op;
    ogg_page og;
    bool first = true;
    // The call gives one header packet at a time. The first is flushed at once, because the
    // identification header must stand alone on the stream's first page; the others share the
    // pages flushed after the loop.
    while (th_encode_flushheader(enc, &tc, &op) > 0) {
        ogg_stream_packetin(&os, &op);
        if (first) {
            while (ogg_stream_flush(&os, &og)) bos = PageBytes(og);
            first = false;
        }
    }
    while (ogg_stream_flush(&os, &og)) headers.push_back(PageBytes(og));

    Picture p;
    p.width = ti.frame_width;
    p.height = ti.frame_height;
    // 4:4:4 keeps the full chroma size, 4:2:2 halves the width, and 4:2:0 halves both. A 320 by
    // 240 frame in 4:2:0 has chroma planes of 160 by 120.
    p.chromaWidth = s.format == TH_PF_444 ? p.width : p.width / 2;
    p.chromaHeight = s.format == TH_PF_420 ? p.height / 2 : p.height;
    // The planes start black and are reused for every frame, so whatever paint leaves untouched
    // carries over from the frame before. They have the padded frame size, not the picture size.
    p.y.assign(size_t(p.width) * p.height, 16);
    p.u.assign(size_t(p.chromaWidth) * p.chromaHeight, 128);
    p.v.assign(p.u.size(), 128);
    for (uint32_t f = 0; f < s.frames; ++f) {
        (s.paint ? s.paint : ColourBars)(f, p);
        th_ycbcr_buffer buffer;
        buffer[0] = {int(p.width), int(p.height), int(p.width), p.y.data()};
        buffer[1] = {int(p.chromaWidth), int(p.chromaHeight), int(p.chromaWidth), p.u.data()};
        buffer[2] = {int(p.chromaWidth), int(p.chromaHeight), int(p.chromaWidth), p.v.data()};
        th_encode_ycbcr_in(enc, buffer);
        // Marks the final packet as the end of the stream. With zero frames the loop never runs
        // and the track consists of headers only.
        const bool last = f + 1 == s.frames;
        while (th_encode_packetout(enc, last, &op) > 0) {
            ogg_stream_packetin(&os, &op);
            while (ogg_stream_pageout(&os, &og)) {
                // The granule gives a frame index counted from zero; adding one gives the moment
                // that frame ends. Index 24 at 25 fps becomes 1.0 second.
                const double t = double(th_granule_frame(enc, ogg_page_granulepos(&og)) + 1) / s.fps;
                pages.push_back({t, PageBytes(og)});
            }
        }
    }
    // pageout holds packets back until a page is worth writing, so the remainder has to be forced
    // out here.
    while (ogg_stream_flush(&os, &og)) {
        const double t = double(th_granule_frame(enc, ogg_page_granulepos(&og)) + 1) / s.fps;
        pages.push_back({t, PageBytes(og)});
    }
    ogg_stream_clear(&os);
    th_comment_clear(&tc);
    th_encode_free(enc);
    th_info_clear(&ti);
}

// Follows the same contract as EncodeVideo: the first page goes to bos, the other header pages to
// headers, timed data to pages. If the encoder refuses the channels or rate, all three are left as
// they were.
inline void EncodeAudio(const MovieSpec& s, int serial, Bytes& bos, std::vector<Bytes>& headers,
                        std::vector<TimedPage>& pages) {
    vorbis_info vi;
    vorbis_info_init(&vi);
    if (vorbis_encode_init_vbr(&vi, s.channels, s.rate, 0.3f) != 0) {
        vorbis_info_clear(&vi);
        return;
    }
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    vorbis_dsp_state vd;
    vorbis_block vb;
    vorbis_analysis_init(&vd, &vi);
    vorbis_block_init(&vd, &vb);
    ogg_stream_state os;
    ogg_stream_init(&os, serial);
    ogg_packet header, comment, code;
    vorbis_analysis_headerout(&vd, &vc, &header, &comment, &code);
    ogg_page og;
    // The identification header is flushed before the other two packets go in, so that it gets a
    // page of its own. Flushing after the setup header likewise makes the audio data start on a
    // fresh page.
    ogg_stream_packetin(&os, &header);
    while (ogg_stream_flush(&os, &og)) bos = PageBytes(og);
    ogg_stream_packetin(&os, &comment);
    ogg_stream_packetin(&os, &code);
    while (ogg_stream_flush(&os, &og)) headers.push_back(PageBytes(og));
    // The audio lasts as long as the video: 25 frames at 25 fps and 44100 Hz give 44100 samples,
    // fed as 43 chunks of 1024 and one of 68.
    const uint32_t total = uint32_t(double(s.frames) / s.fps * double(s.rate));
    uint32_t done = 0;
    bool eos = false;
    while (!eos) {
        const uint32_t chunk = std::min<uint32_t>(total - done, 1024);
        if (chunk == 0) {
            // Writing zero samples tells libvorbis that the input has ended. The blocks that
            // follow carry the end mark, which reaches a page and stops the outer loop.
            vorbis_analysis_wrote(&vd, 0);
        } else {
            float** buffer = vorbis_analysis_buffer(&vd, int(chunk));
            // The phase is computed from done + i, the position in the whole track, so the tone
            // runs on without a jump between chunks.
            for (uint32_t i = 0; i < chunk; ++i)
                for (int c = 0; c < s.channels; ++c)
                    buffer[c][i] = s.tone > 0.0 ? s.amplitude * float(std::sin(2.0 * M_PI * s.tone *
                                                                                  double(done + i) / double(s.rate)))
                                                : 0.0f;
            vorbis_analysis_wrote(&vd, int(chunk));
            done += chunk;
        }
        while (vorbis_analysis_blockout(&vd, &vb) == 1) {
            // No packet is taken here because the bitrate manager hands the packets out in the
            // loop below.
            vorbis_analysis(&vb, nullptr);
            vorbis_bitrate_addblock(&vb);
            ogg_packet op;
            while (vorbis_bitrate_flushpacket(&vd, &op)) {
                ogg_stream_packetin(&os, &op);
                while (ogg_stream_pageout(&os, &og)) {
                    // A Vorbis granule position counts samples per channel, so dividing by the
                    // rate gives seconds: 44100 at 44100 Hz is 1.0.
                    pages.push_back({double(ogg_page_granulepos(&og)) / double(s.rate), PageBytes(og)});
                    if (ogg_page_eos(&og)) eos = true;
                }
            }
        }
    }
    // Torn down in reverse order of setup, since the block refers to the DSP state and that state
    // to the info.
    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
}

}  // namespace detail

// Encodes each track on its own, then lays the pages out as Ogg requires: the first page of every
// stream, then the remaining headers, then data. The serial numbers 101, 202 and 303 differ
// because a demuxer tells the streams apart by them.
inline Bytes EncodeMovie(const MovieSpec& s) {
    std::vector<Bytes> boses, headers;
    std::vector<detail::TimedPage> pages;
    Bytes videoBos, audioBos, secondBos;
    std::vector<Bytes> videoHeaders, audioHeaders, secondHeaders;
    std::vector<detail::TimedPage> secondPages;
    if (s.videoTrack) detail::EncodeVideo(s, 101, videoBos, videoHeaders, pages);
    if (s.secondVideo) {
        // The second stream differs in size and length, 64 by 64 with 2 frames, so a reader that
        // mixes up the two shows it. It is painted by the same function, which must cope with the
        // smaller planes.
        MovieSpec other = s;
        other.width = 64;
        other.height = 64;
        other.frames = 2;
        detail::EncodeVideo(other, 303, secondBos, secondHeaders, secondPages);
    }
    if (s.channels > 0) detail::EncodeAudio(s, 202, audioBos, audioHeaders, pages);
    Bytes out;
    const auto put = [&out](const Bytes& b) { out.insert(out.end(), b.begin(), b.end()); };
    if (s.audioFirst && !audioBos.empty()) put(audioBos);
    if (!videoBos.empty()) put(videoBos);
    if (!secondBos.empty()) put(secondBos);
    if (!s.audioFirst && !audioBos.empty()) put(audioBos);
    for (const Bytes& b : videoHeaders) put(b);
    for (const Bytes& b : secondHeaders) put(b);
    for (const Bytes& b : audioHeaders) put(b);
    // Video pages were added before audio ones and the sort is stable, so at equal times video
    // comes first.
    std::stable_sort(pages.begin(), pages.end(),
                     [](const detail::TimedPage& a, const detail::TimedPage& b) { return a.time < b.time; });
    for (const auto& p : pages) put(p.bytes);
    // The second stream's data is not interleaved; it follows everything else.
    for (const auto& p : secondPages) put(p.bytes);
    return out;
}

}  // namespace MovieTest
