// The movie resource and its Ogg Theora stream against fixtures encoded in
// memory: texture sizes, formats and pixels, opening, and playback driven by
// hand-run passes of the player thread with chosen time steps.
#include <theora/theoradec.h>

#include <cmath>

#include "MovieTestSupport.h"

using namespace MovieTest;

namespace {

// The picture conversion written from its definition, over one plane set.
std::vector<uint8_t> ReferenceRGB(const th_ycbcr_buffer planes, uint32_t width, uint32_t height) {
    std::vector<uint8_t> out(size_t(width) * height * 3);
    // Must clamp before narrowing: 235 + 140 = 375 would wrap to 119 in a uint8_t instead of
    // stopping at 255.
    const auto clamp = [](int v) { return uint8_t(std::min(255, std::max(0, v))); };
    for (uint32_t r = 0; r < height; ++r) {
        // The output starts with the picture's bottom row: for a height of 240, output row 0 reads
        // source row 239.
        const uint32_t s = height - 1 - r;
        for (uint32_t c = 0; c < width; ++c) {
            // Rows are found through the stride, since libtheora may lay a plane's rows out
            // further apart than the picture is wide.
            const int Y = planes[0].data[s * planes[0].stride + c];
            // Chroma has half the resolution both ways, so four pixels share one sample: row 3,
            // column 5 reads chroma row 1, column 2. Subtracting 128 makes neutral chroma 0.
            const int U = planes[1].data[(s / 2) * planes[1].stride + c / 2] - 128;
            const int V = planes[2].data[(s / 2) * planes[2].stride + c / 2] - 128;
            // floor matters for negative chroma: V = -1 gives -1.4, which floors to -2 while a
            // plain cast would give -1.
            const int rr = int(std::floor(91881.0 * V / 65536.0));
            // The two green terms are floored apart, not as a sum. With U = V = 1 they are 0.34
            // and 0.71 and give 0 + 0, while flooring their sum, 1.05, would give 1. Joining them
            // would put the reference one level off for such pixels.
            const int gg = int(std::floor(22553.0 * U / 65536.0)) + int(std::floor(46801.0 * V / 65536.0));
            const int bb = int(std::floor(116129.0 * U / 65536.0));
            uint8_t* o = &out[(size_t(r) * width + c) * 3];
            o[0] = clamp(Y + rr);
            o[1] = clamp(Y - gg);
            o[2] = clamp(Y + bb);
        }
    }
    return out;
}

// Decodes the first frame with libtheoradec's own interface.
std::vector<uint8_t> ReferenceFirstFrame(const Bytes& file, uint32_t width, uint32_t height) {
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    // The buffer belongs to the sync state. The whole file goes in at once, so the page loop never
    // has to refill it, and a result other than 1 from ogg_sync_pageout can end the loop.
    char* b = ogg_sync_buffer(&sync, long(file.size()));
    std::copy(file.begin(), file.end(), b);
    ogg_sync_wrote(&sync, long(file.size()));
    th_info info;
    th_comment comment;
    th_info_init(&info);
    th_comment_init(&comment);
    // Must start as null: th_decode_headerin allocates the setup data through this pointer while
    // it reads the headers.
    th_setup_info* setup = nullptr;
    ogg_stream_state stream;
    bool have = false;
    th_dec_ctx* dec = nullptr;
    std::vector<uint8_t> out;
    ogg_page page;
    ogg_packet packet;
    while (out.empty() && ogg_sync_pageout(&sync, &page) == 1) {
        // The first stream that begins is taken for the video without a look at its codec, so this
        // helper suits only files whose first stream is Theora.
        if (ogg_page_bos(&page) && !have) {
            ogg_stream_init(&stream, ogg_page_serialno(&page));
            have = true;
        }
        // The test of have comes first because stream is not initialised until a first page has
        // set it up.
        if (!have || ogg_page_serialno(&page) != stream.serialno) continue;
        ogg_stream_pagein(&stream, &page);
        while (out.empty() && ogg_stream_packetout(&stream, &packet) == 1) {
            if (!dec) {
                // A positive result means a header packet, so the loop goes on to the next one.
                // Zero means the first picture packet: the decoder is made then, and that same
                // packet must still be decoded below, so there is no continue after the
                // allocation.
                if (th_decode_headerin(&info, &comment, &setup, &packet) > 0) continue;
                dec = th_decode_alloc(&info, setup);
                // The movie shows its first frame at the highest post-processing level.
                int level = 0;
                th_decode_ctl(dec, TH_DECCTL_GET_PPLEVEL_MAX, &level, sizeof level);
                th_decode_ctl(dec, TH_DECCTL_SET_PPLEVEL, &level, sizeof level);
            }
            if (th_decode_packetin(dec, &packet, nullptr) == 0) {
                th_ycbcr_buffer planes;
                // The planes point into the decoder's own memory, so they are converted here,
                // before the decoder is freed.
                th_decode_ycbcr_out(dec, planes);
                out = ReferenceRGB(planes, width, height);
            }
        }
    }
    if (dec) th_decode_free(dec);
    // th_setup_free accepts null, which covers a file that ended before its setup header. The
    // stream needs the have check instead, because clearing one that was never initialised would
    // read garbage.
    th_setup_free(setup);
    if (have) ogg_stream_clear(&stream);
    th_comment_clear(&comment);
    th_info_clear(&info);
    ogg_sync_clear(&sync);
    // Empty if no picture could be decoded; the caller checks the size before it compares any
    // pixel.
    return out;
}

MovieSpec Bars(uint32_t width = 320, uint32_t height = 240, uint32_t frames = 25) {
    MovieSpec s;
    s.width = width;
    s.height = height;
    s.frames = frames;
    return s;
}

// Frame `index` shows its number as a grey level, so a texel tells the frame.
void NumberedFrames(uint32_t index, Picture& p) {
    // Frame 0 is level 16, frame 1 is 24, frame 27 is 232, and frame 28 wraps to 20. A level first
    // repeats at frame 55, so the movies of up to 50 frames used here have a distinct one for each
    // frame. Chroma 128 keeps the picture grey.
    std::fill(p.y.begin(), p.y.end(), uint8_t(16 + (index * 8) % 220));
    std::fill(p.u.begin(), p.u.end(), 128);
    std::fill(p.v.begin(), p.v.end(), 128);
}

}  // namespace

class MovieTexture : public MovieFixture {};

TEST_F(MovieTexture, SizesRoundUpToPowersOfTwo) {
    struct Case {
        uint32_t width, height;
        uint16_t textureWidth, textureHeight;
    } cases[] = {{320, 240, 512, 256}, {256, 256, 256, 256}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        // Declared before the movie, so it is destroyed after it: the movie is given a pointer to
        // this source and reads from it.
        MOVMemorySource source;
        const Bytes file = EncodeMovie(Bars(c.width, c.height, 2));
        source.Append(file.data(), uint32_t(file.size()));
        source.Finish();
        MovieHolder movie;
        ASSERT_TRUE(movie->LoadFromSource(&source));
        EXPECT_EQ(movie->GetVideoWidth(), c.width);
        EXPECT_EQ(movie->GetTextureWidth(), c.textureWidth);
        EXPECT_EQ(movie->GetTextureHeight(), c.textureHeight);
        ASSERT_NE(movie->GetTexture(), nullptr);
        EXPECT_EQ(movie->GetTexture()->GetWidth(), c.textureWidth);
        EXPECT_EQ(movie->GetTexture()->GetHeight(), c.textureHeight);
        EXPECT_EQ(movie->GetTexture()->GetUsage(), GFXTexture::kUsageDynamic);
    }
}

TEST_F(MovieTexture, PixelsEqualTheReferenceConversionBottomRowFirst) {
    const Bytes file = EncodeMovie(Bars());
    // Decoded once, since the expected colours do not depend on the texture format; only the byte
    // order in the upload does.
    const std::vector<uint8_t> reference = ReferenceFirstFrame(file, 320, 240);
    ASSERT_EQ(reference.size(), 320u * 240u * 3u);
    // The device's texture format decides the byte order.
    struct Case {
        uint8_t format;
        bool blueFirst;
    } cases[] = {{3, false}, {4, false}, {5, true}, {6, true}, {7, false}, {8, false}, {9, true}, {10, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.format));
        // Set before the movie opens, because its texture takes over this format.
        gfx.caps.preferredRGBAFormat = c.format;
        MOVMemorySource source;
        source.Append(file.data(), uint32_t(file.size()));
        source.Finish();
        MovieHolder movie;
        ASSERT_TRUE(movie->LoadFromSource(&source));
        ASSERT_EQ(movie->GetTexture()->GetFormat(), c.format);
        const Testing::RecordingHardwareObjects::Call* upload = nullptr;
        // A pass need not produce a picture: Step returns null when it uploaded nothing. The limit
        // of 10 lets a movie that never uploads fail the assertion instead of hanging the test.
        for (int i = 0; i < 10 && !upload; ++i) upload = Step(movie.get(), 0.02f);
        ASSERT_NE(upload, nullptr);
        ASSERT_EQ(upload->bytes.size(), 512u * 256u * 4u);
        size_t mismatches = 0;
        // Only the 320 x 240 picture is compared, not the rest of the 512 x 256 texture. A wrong
        // pixel counts once, however many of its channels differ, and alpha must be 255
        // throughout.
        for (uint32_t r = 0; r < 240; ++r)
            for (uint32_t col = 0; col < 320; ++col) {
                const uint8_t* t = &upload->bytes[Texel(movie.get(), r, col)];
                const uint8_t* e = &reference[(size_t(r) * 320 + col) * 3];
                const uint8_t red = c.blueFirst ? t[2] : t[0], blue = c.blueFirst ? t[0] : t[2];
                mismatches += red != e[0] || t[1] != e[1] || blue != e[2] || t[3] != 255;
            }
        EXPECT_EQ(mismatches, 0u);
    }
}

TEST_F(MovieTexture, RowsAreStoredBottomUp) {
    MovieSpec spec = Bars(64, 64, 2);
    // Rows 0 to 31 of the picture are light and 32 to 63 dark. The checks below use the bounds 40
    // and 200 rather than exact levels, because Theora coding is lossy.
    spec.paint = [](uint32_t, Picture& p) {
        for (uint32_t r = 0; r < p.height; ++r)
            std::fill(p.y.begin() + r * p.width, p.y.begin() + (r + 1) * p.width, r < p.height / 2 ? 235 : 16);
        std::fill(p.u.begin(), p.u.end(), 128);
        std::fill(p.v.begin(), p.v.end(), 128);
    };
    const Bytes file = EncodeMovie(spec);
    MOVMemorySource source;
    source.Append(file.data(), uint32_t(file.size()));
    source.Finish();
    MovieHolder movie;
    ASSERT_TRUE(movie->LoadFromSource(&source));
    const Testing::RecordingHardwareObjects::Call* upload = nullptr;
    for (int i = 0; i < 10 && !upload; ++i) upload = Step(movie.get(), 0.05f);
    ASSERT_NE(upload, nullptr);
    EXPECT_LT(upload->bytes[Texel(movie.get(), 0, 10)], 40);    // the picture's bottom: dark
    EXPECT_GT(upload->bytes[Texel(movie.get(), 63, 10)], 200);  // its top: light
}

TEST(MovieConversion, ColourKeyAndSamples) {
    // A colour inside the key's box and (40, 240, 5) outside it, found through
    // the conversion itself.
    const GFXColor key(0, 255, 0, 16);
    uint8_t inside[3] = {}, outside[3] = {};
    bool foundInside = false, foundOutside = false;
    // Tries YUV triples until both colours turn up. Only the outer loop tests for success, so the
    // inner two finish their 65536 combinations for the current y.
    for (int y = 0; y < 256 && !(foundInside && foundOutside); ++y)
        for (int u = 0; u < 256; u += 1)
            for (int v = 0; v < 256; v += 1) {
                // Two pixels share one chroma sample, which makes 2 x 1 the smallest picture to
                // convert; both get the same luma and so the same colour.
                uint8_t Y[2] = {uint8_t(y), uint8_t(y)}, U = uint8_t(u), V = uint8_t(v), texels[8];
                const MOVMovie::Planes planes{Y, &U, &V, 2, 1};
                MOVMovie::ConvertPicture(planes, 2, 1, texels, 2, 4, false, false, key);
                // Red of at least 8 keeps the exact key colour out, so that the case tests the
                // tolerance of 16: red and blue up to 16, green from 239.
                if (!foundInside && texels[0] >= 8 && texels[0] <= 16 && texels[1] >= 239 && texels[2] <= 16) {
                    inside[0] = Y[0], inside[1] = U, inside[2] = V, foundInside = true;
                }
                // Green 240 and blue 5 lie within the tolerance. Red 40 alone puts this colour
                // outside, so one channel must be enough to keep a texel opaque.
                if (!foundOutside && texels[0] == 40 && texels[1] == 240 && texels[2] == 5) {
                    outside[0] = Y[0], outside[1] = U, outside[2] = V, foundOutside = true;
                }
            }
    ASSERT_TRUE(foundInside && foundOutside);
    struct Case {
        const char* what;
        const uint8_t* yuv;
        bool keyed;
        uint8_t alpha;
    } cases[] = {
        {"inside the tolerance", inside, true, 0},
        {"red 40 is outside", outside, true, 255},
        {"key off: opaque", inside, false, 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        uint8_t Y[2] = {c.yuv[0], c.yuv[0]}, U = c.yuv[1], V = c.yuv[2];
        // Alpha starts at 77, neither of the expected values, so a conversion that leaves it
        // unwritten fails.
        uint8_t texels[8] = {0, 0, 0, 77, 0, 0, 0, 77};
        MOVMovie::ConvertPicture({Y, &U, &V, 2, 1}, 2, 1, texels, 2, 4, false, c.keyed, key);
        EXPECT_EQ(texels[3], c.alpha);
        EXPECT_EQ(texels[7], c.alpha);
    }

    // The wide path (16 texels at a time) against single pairs, keyed and not,
    // in both byte orders, over random planes.
    uint32_t x = 17;
    // 40 pixels make two wide steps of 16 and a rest of 8, so both the wide path and what follows
    // it are compared.
    std::vector<uint8_t> Y(40), U(20), V(20);
    // One generator with a fixed start runs through the three planes, so the bytes are the same in
    // each run. The top byte is taken because the low bits of such a generator repeat quickly.
    for (auto* plane : {&Y, &U, &V})
        for (uint8_t& b : *plane) b = uint8_t((x = x * 1664525u + 1013904223u) >> 24);
    for (bool blueFirst : {false, true})
        for (bool keyed : {false, true}) {
            // An arbitrary colour taken from the planes, with a wide tolerance of 90 so that the
            // key has a chance to match some of the random texels.
            const GFXColor wideKey(U[3], Y[5], V[7], 90);
            std::vector<uint8_t> wide(40 * 4), narrow(40 * 4);
            MOVMovie::ConvertPicture({Y.data(), U.data(), V.data(), 40, 20}, 40, 1, wide.data(), 40, 4, blueFirst, keyed,
                                     wideKey);
            // Pair p covers two luma bytes, one byte of each chroma plane and eight output bytes:
            // p = 5 reads Y[10] and U[5] and writes from byte 40, which is texel 10.
            for (uint32_t p = 0; p < 20; ++p)
                MOVMovie::ConvertPicture({&Y[2 * p], &U[p], &V[p], 2, 1}, 2, 1, &narrow[p * 8], 2, 4, blueFirst, keyed,
                                         wideKey);
            EXPECT_EQ(wide, narrow) << blueFirst << keyed;
        }

    // Values past full scale are clamped, and the negative end is -32767, not -32768, so the range
    // is symmetric. 0.5 must give 16384, where cutting off 0.5 * 32767 = 16383.5 would give 16383.
    // NaN needs care of its own, because it fails every comparison in a clamp and converting it to
    // an integer is undefined.
    struct Sample {
        float in;
        int16_t out;
    } samples[] = {{1.5f, 32767}, {-2.0f, -32767}, {0.5f, 16384}, {-0.5f, -16384}, {1.0f, 32767},
                   {0.0f, 0},     {NAN, 0}};
    for (const Sample& s : samples) EXPECT_EQ(MOVMovie::ConvertSample(s.in), s.out) << s.in;
}

TEST_F(MovieTexture, DisablingTheKeyMakesEveryTexelOpaque) {
    MovieSpec spec = Bars(64, 64, 10);
    spec.paint = [](uint32_t, Picture& p) {
        std::fill(p.y.begin(), p.y.end(), 16);  // black
        std::fill(p.u.begin(), p.u.end(), 128);
        std::fill(p.v.begin(), p.v.end(), 128);
    };
    const Bytes file = EncodeMovie(spec);
    MOVMemorySource source;
    source.Append(file.data(), uint32_t(file.size()));
    source.Finish();
    MovieHolder movie;
    ASSERT_TRUE(movie->LoadFromSource(&source));
    movie->EnableTransparentColorKey(GFXColor(16, 16, 16, 8));
    const Testing::RecordingHardwareObjects::Call* upload = nullptr;
    for (int i = 0; i < 10 && !upload; ++i) upload = Step(movie.get(), 0.05f);
    ASSERT_NE(upload, nullptr);
    EXPECT_EQ(upload->bytes[Texel(movie.get(), 5, 5) + 3], 0);
    movie->DisableTransparentColorKey();
    // Reset so that the loop waits for a new upload. The key is applied when a picture is
    // converted, so the upload already recorded keeps its transparent texels.
    upload = nullptr;
    for (int i = 0; i < 10 && !upload; ++i) upload = Step(movie.get(), 0.05f);
    ASSERT_NE(upload, nullptr);
    size_t transparent = 0;
    // Starts at byte 3 and steps by 4, which visits just the alpha bytes of the texture.
    for (size_t i = 3; i < upload->bytes.size(); i += 4) transparent += upload->bytes[i] != 255;
    EXPECT_EQ(transparent, 0u);
}

class MovieOpen : public MovieFixture {};

// A refused file must leave no trace but its log line: no texture, width 0 and no audio channels.
// Files that open must log no error at all.
TEST_F(MovieOpen, StreamsAndRefusals) {
    MovieSpec vorbisFirst = Bars(64, 64, 5);
    vorbisFirst.channels = 1;
    vorbisFirst.audioFirst = true;
    MovieSpec twoVideos = Bars(128, 64, 5);
    twoVideos.secondVideo = true;
    MovieSpec audioOnly;
    audioOnly.videoTrack = false;
    audioOnly.channels = 1;
    MovieSpec chroma444 = Bars(64, 64, 2);
    chroma444.format = TH_PF_444;
    // By the rounding rule, 5000 would need a texture 8192 texels wide.
    MovieSpec wide = Bars(5000, 64, 1);
    struct Case {
        const char* what;
        MovieSpec spec;
        bool opens;
        uint16_t width;
        uint32_t channels;
    } cases[] = {
        {"Vorbis before Theora", vorbisFirst, true, 64, 1},
        {"two Theora streams: the first kept", twoVideos, true, 128, 0},
        {"audio only", audioOnly, false, 0, 0},
        {"4:4:4 pixels", chroma444, false, 0, 0},
        {"5000 x 64", wide, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Tarvex::Testing::LogLines::Clear();
        const Bytes file = EncodeMovie(c.spec);
        // Makes sure that the encoder did produce a file, so that a refusal below is the movie's
        // own decision and not due to empty input.
        ASSERT_FALSE(file.empty());
        MOVMemorySource source;
        source.Append(file.data(), uint32_t(file.size()));
        source.Finish();
        MovieHolder movie;
        EXPECT_EQ(movie->LoadFromSource(&source), c.opens);
        EXPECT_EQ(movie->GetTexture() != nullptr, c.opens);
        EXPECT_EQ(movie->GetVideoWidth(), c.width);
        EXPECT_EQ(movie->GetAudioChannelCount(), c.channels);
        EXPECT_EQ(Tarvex::Testing::LogLines::Count("Error while opening movie"), c.opens ? 0 : 1);
    }
}

TEST_F(MovieOpen, ExternalPaths) {
    const Bytes file = EncodeMovie(Bars(64, 64, 2));
    PutMovie("x.OGG", file);
    // The same valid bytes under another extension: the refusal of x.avi therefore comes from its
    // name, while x.OGG shows that the case of the extension does not matter.
    PutMovie("x.avi", file);
    // A null warning means that nothing at all may be logged, even when the path is refused, as
    // with x.mpeg and the bare name ogg. Paths that climb out with .. or start at the root are
    // refused with a warning.
    struct Case {
        const char* path;
        bool opens;
        const char* warning;
    } cases[] = {
        {"x.OGG", true, nullptr},
        {"x.avi", false, "Error while opening movie 'x.avi' : unsupported file extension."},
        {"x.mpeg", false, nullptr},
        {"ogg", false, nullptr},
        {"../x.ogg", false, "Error while opening movie '../x.ogg'"},
        {"/tmp/x.ogg", false, "Error while opening movie '/tmp/x.ogg'"},
        {"missing/x.ogg", true, nullptr},  // waits for its bytes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        Tarvex::Testing::LogLines::Clear();
        KernelMovie* movie = player->OpenExternalMovie(String(c.path));
        EXPECT_EQ(movie != nullptr, c.opens);
        if (c.warning)
            EXPECT_EQ(Tarvex::Testing::LogLines::Count(c.warning), 1);
        else
            EXPECT_TRUE(Tarvex::Testing::LogLines::Lines().empty());
        if (movie) movie->Release();
    }
}

TEST_F(MovieOpen, ResourceByNameAndMissingFile) {
    PutMovie("Resources/Movies/Intro.ogg", EncodeMovie(Bars(64, 64, 3)));
    KernelMovie* intro = player->OpenMovie(String("Intro"));
    ASSERT_NE(intro, nullptr);
    MOVMovie* movie = static_cast<MOVMovie*>(intro);
    EXPECT_NE(movie->GetTexture(), nullptr);
    EXPECT_TRUE(player->GetThread().IsMovieRegistered(movie));
    EXPECT_TRUE(intro->Play());
    intro->Release();
    // Release must also take the movie off the thread's list, or the thread would keep a pointer
    // to a movie that its owner has given up.
    EXPECT_FALSE(player->GetThread().IsMovieRegistered(movie));

    // A missing file waits, retries each frame and logs once.
    MOVMovie* missing = GetMovie("Missing");
    ASSERT_NE(missing, nullptr);
    EXPECT_TRUE(missing->IsWaitingForData());
    // With no file yet, GetTexture tries the opening again on each call. Five more failures must
    // not add log lines, or a missing movie would fill the log frame by frame.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(missing->GetTexture(), nullptr);
    EXPECT_EQ(Tarvex::Testing::LogLines::Count("Error while opening movie 'Missing'"), 1);
    PutMovie("Resources/Movies/Missing.ogg", EncodeMovie(Bars(64, 64, 3)));
    EXPECT_NE(missing->GetTexture(), nullptr);
    EXPECT_FALSE(missing->IsWaitingForData());
    missing->Release();
}

TEST_F(MovieOpen, BytesArrivingLater) {
    const Bytes file = EncodeMovie(Bars(64, 64, 5));
    MOVMemorySource source;
    MovieHolder movie;
    // No bytes at all is not an error: the load succeeds and the movie waits, unlike the complete
    // but unsuitable files above, which are refused.
    ASSERT_TRUE(movie->LoadFromSource(&source));
    EXPECT_TRUE(movie->IsWaitingForData());
    EXPECT_EQ(movie->GetTexture(), nullptr);
    // The first page alone: the headers are not complete yet.
    source.Append(file.data(), 60);
    EXPECT_EQ(movie->GetTexture(), nullptr);
    EXPECT_TRUE(movie->IsWaitingForData());
    source.Append(file.data() + 60, uint32_t(file.size() - 60));
    source.Finish();
    // It is this call that finishes the opening, now that the headers are complete; Append alone
    // does not make the texture.
    EXPECT_NE(movie->GetTexture(), nullptr);
    EXPECT_FALSE(movie->IsWaitingForData());
    EXPECT_TRUE(player->GetThread().IsMovieRegistered(movie.get()));
}

class MoviePlayback : public MovieFixture {};

TEST_F(MoviePlayback, StopThenPlayRestartsFromTheFirstFrame) {
    MovieSpec spec = Bars(64, 64, 25);
    spec.paint = NumberedFrames;
    const Bytes file = EncodeMovie(spec);
    MOVMemorySource source;
    source.Append(file.data(), uint32_t(file.size()));
    source.Finish();
    MovieHolder movie;
    ASSERT_TRUE(movie->LoadFromSource(&source));
    std::vector<uint8_t> first;
    uint8_t last = 0;
    // 20 steps of 0.04 s are 0.8 s of a one-second movie, so playback is stopped before it could
    // reach its end.
    for (int i = 0; i < 20; ++i)
        if (const auto* upload = Step(movie.get(), 0.04f)) {
            // Copied rather than kept as a pointer, because later steps add to the recorded calls
            // and this picture is needed at the end of the test.
            if (first.empty()) first = upload->bytes;
            last = upload->bytes[Texel(movie.get(), 3, 3)];
        }
    ASSERT_FALSE(first.empty());
    // Neighbouring frames are 8 levels apart, so a rise of more than 40 means that playback moved
    // on by more than five frames.
    EXPECT_GT(last, first[Texel(movie.get(), 3, 3)] + 40);  // it moved on
    movie->Stop();
    movie->GetTexture();
    EXPECT_TRUE(movie->IsPaused());
    EXPECT_EQ(movie->GetPlaybackTime(), 0.0f);
    EXPECT_TRUE(movie->Play());
    const Testing::RecordingHardwareObjects::Call* upload = nullptr;
    for (int i = 0; i < 10 && !upload; ++i) upload = Step(movie.get(), 0.02f);
    ASSERT_NE(upload, nullptr);
    // Comparing the whole upload shows that decoding restarted from the beginning: most Theora
    // frames are coded as changes to earlier ones, so a decoder left in mid-stream would give
    // other pixels.
    EXPECT_EQ(upload->bytes, first);
}

TEST_F(MoviePlayback, UploadsAtMostOneFramePerFrameDuration) {
    MovieSpec spec = Bars(64, 64, 50);
    spec.paint = NumberedFrames;
    const Bytes file = EncodeMovie(spec);
    MOVMemorySource source;
    source.Append(file.data(), uint32_t(file.size()));
    source.Finish();
    MovieHolder movie;
    ASSERT_TRUE(movie->LoadFromSource(&source));
    std::vector<float> times;
    // Three passes add up to 0.03 + 0.005 + 0.005 = 0.04 s, one frame's duration, so 150 passes
    // cover the 2 seconds of the 50 frames.
    for (int i = 0; i < 150; ++i) {
        // Several main-thread frames per decoding pass, and passes of uneven length.
        player->GetThread().RunOnePass(i % 3 == 0 ? 0.03f : 0.005f);
        // The second and third calls see no new pass. They must not upload ahead of time, even if
        // more decoded frames are waiting.
        for (int k = 0; k < 3; ++k) {
            const size_t before = gfx.calls.size();
            movie->GetTexture();
            if (gfx.calls.size() > before) times.push_back(movie->GetPlaybackTime());
        }
    }
    ASSERT_GT(times.size(), 10u);
    // Measured on the movie's own clock, not in passes. The 1e-4 allows for rounding in the summed
    // float times.
    for (size_t i = 1; i < times.size(); ++i) EXPECT_GE(times[i] - times[i - 1], 0.04f - 1e-4f) << i;
}

TEST_F(MoviePlayback, APauseKeepsTheClockAndTheEndPausesTheMovie) {
    const Bytes file = EncodeMovie(Bars(64, 64, 50));
    // The source is told the file's full size up front; tests that leave it out do not ask for the
    // playback progress.
    MOVMemorySource source(MOVMemorySource::kDefaultWindow, uint32_t(file.size()));
    source.Append(file.data(), uint32_t(file.size()));
    source.Finish();
    MovieHolder movie;
    ASSERT_TRUE(movie->LoadFromSource(&source));
    for (int i = 0; i < 25; ++i) Step(movie.get(), 0.04f);
    const float before = movie->GetPlaybackTime();
    EXPECT_NEAR(before, 1.0f, 1e-3f);
    movie->Pause();
    // 5 seconds of passes on a movie of 2 seconds: a clock that still ran would show it clearly,
    // and the check after it is exact.
    for (int i = 0; i < 50; ++i) Step(movie.get(), 0.1f);
    EXPECT_EQ(movie->GetPlaybackTime(), before);
    movie->Play();
    Step(movie.get(), 0.04f);
    // One step further and no more: the time spent in the pause must not be added on resuming.
    EXPECT_NEAR(movie->GetPlaybackTime(), before + 0.04f, 1e-4f);
    EXPECT_LT(movie->GetPlaybackProgress(), 1.0f);
    // From 1.04 s to the end at 2 s takes 24 steps. The limit of 60 leaves room for the end to be
    // noticed later and still stops the loop if the movie never pauses.
    for (int i = 0; i < 60 && !movie->IsPaused(); ++i) Step(movie.get(), 0.04f);
    EXPECT_TRUE(movie->IsPaused());
    EXPECT_EQ(movie->GetPlaybackProgress(), 1.0f);
}

TEST_F(MoviePlayback, AStalledFileBuffersThenResumes) {
    // Noise pictures: every frame takes many bytes.
    MovieSpec spec = Bars(160, 128, 200);
    spec.quality = 60;
    spec.paint = [](uint32_t index, Picture& p) {
        // Each frame starts its generator from its own number, so successive pictures have little
        // in common that the encoder could reuse, and the frames stay large.
        uint32_t x = index * 7919u + 1u;
        for (uint8_t& b : p.y) b = uint8_t((x = x * 1664525u + 1013904223u) >> 24);
    };
    const Bytes file = EncodeMovie(spec);
    // More than three windows of 131072 bytes (393216), so the first window holds less than a
    // third of the movie and playback is bound to run dry.
    ASSERT_GT(file.size(), 400000u);
    const uint32_t window = 128 * 1024;
    MOVMemorySource source(window, uint32_t(file.size()));
    // Only the first window is sent and Finish is not called, so running out of bytes means a
    // stall and not the end of the movie.
    size_t sent = source.Append(file.data(), window);
    MovieHolder movie;
    ASSERT_TRUE(movie->LoadFromSource(&source));
    // Play on what arrived, and keep the main thread's frames going.
    const Testing::RecordingHardwareObjects::Call* lastUpload = nullptr;
    for (int i = 0; i < 200 && !movie->IsBuffering(); ++i)
        if (const auto* upload = Step(movie.get(), 0.04f)) lastUpload = upload;
    ASSERT_TRUE(movie->IsBuffering());
    ASSERT_NE(lastUpload, nullptr);
    // Buffering starts once the clock is more than 2 seconds ahead of the decoded video. The check
    // near the end of this test expects the gap to be below that same limit again.
    EXPECT_GT(double(movie->GetPlaybackTime()), movie->GetDecodedTime() + 2.0);
    // While buffering the clock stands and the last frame stays.
    const float clock = movie->GetPlaybackTime();
    const size_t uploads = gfx.Named("UpdateTexture2D").size();
    // Time steps keep coming, but neither the clock nor the number of uploads may change while the
    // movie buffers.
    for (int i = 0; i < 10; ++i) Step(movie.get(), 0.04f);
    EXPECT_EQ(movie->GetPlaybackTime(), clock);
    EXPECT_EQ(gfx.Named("UpdateTexture2D").size(), uploads);
    // The bytes come: the video catches up and playback resumes.
    for (int i = 0; i < 400 && movie->IsBuffering(); ++i) {
        // Append may take fewer bytes than offered when the window is full, so sent grows by what
        // it returns and the rest is offered again on the next pass. After the last byte the loop
        // may still run, so an Append of 0 bytes and a repeated Finish must do no harm.
        sent += source.Append(file.data() + sent, uint32_t(std::min<size_t>(8192, file.size() - sent)));
        if (sent == file.size()) source.Finish();
        Step(movie.get(), 0.04f);
    }
    EXPECT_FALSE(movie->IsBuffering());
    EXPECT_LT(double(movie->GetPlaybackTime()), movie->GetDecodedTime() + 2.0);
    Step(movie.get(), 0.04f);
    // Leaving the buffering state is not enough: the clock that stood still has to move again.
    EXPECT_GT(movie->GetPlaybackTime(), clock);
}
