// The sound device's capture side on OpenAL Soft's null driver, fed by a test
// microphone: capture rates, activity and spectrum levels, normalisation, the
// recording states, and a music recording stored through the kernel's cache
// as Ogg Vorbis (checked with vorbis-tools and libvorbisfile).
#include <vorbis/vorbisfile.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "EngineCore/LowLevel/Sound/SNDStream.h"
#include "SoundTestSupport.h"
#include "TestCaptureSource.h"

using namespace SoundTest;

namespace {

// About 1/255. A cosine of amplitude 1000 is expected to show as a level of about 3.92, and the
// tolerance of two steps used below is about 0.008.
constexpr float kLevelScale = 0.003921568859368563f;

// The kernel's cache as a host would keep it: every created file, by name.
struct CacheHost {
    // The callback is a plain function, so the object arrives through data, which must be the
    // CacheHost given at registration. Name and bytes are copied, so tests can read them whatever
    // the device then does with its buffers.
    static bool Create(const String& name, const Buffer& contents, void* data) {
        auto* host = static_cast<CacheHost*>(data);
        host->aNames.push_back(name.GetBuffer());
        host->aFiles.emplace_back(contents.GetData(), contents.GetData() + contents.GetSize());
        return true;
    }
    // Both lists grow together in Create: entry i of one belongs to entry i of the other.
    std::vector<std::string> aNames;
    std::vector<std::vector<uint8_t>> aFiles;
};

class AudioCaptureTest : public SoundFixture {
protected:
    void SetUp() override {
        SoundFixture::SetUp();
        // A device that has not started refuses a capture source, so attaching here would fail the
        // setup of the stopped fixture.
        if (!bStartDevice) return;
        ASSERT_TRUE(device->AttachCaptureSource(&source));
        kernel().SetCacheCreateFileCallback(&CacheHost::Create, &cache);
    }
    void TearDown() override {
        // Unhooked before the base fixture shuts down, so nothing stored during the shutdown
        // reaches the test's cache. This also runs for the stopped fixture, which never hooked it.
        kernel().SetCacheCreateFileCallback(nullptr, nullptr);
        SoundFixture::TearDown();
    }
    // One captured block, read by the next update.
    void Capture(std::vector<int16_t> block) {
        source.Queue(std::move(block));
        Update();
    }
    std::vector<float> Levels() const {
        std::vector<float> out;
        // Goes through all slots up to the maximum rather than the current level count, so
        // snapshots have the same length and can be compared after the count has changed.
        for (uint32_t i = 0; i < SNDDevice::kMaxSpectrumLevels; ++i)
            out.push_back(device->GetAudioCaptureSpectrumLevelAt(i));
        return out;
    }
    // The recording buffer counts bytes, so its size is halved to get 16-bit samples. The result
    // is a copy and stays valid when the device refills or frees the buffer.
    std::vector<int16_t> Recorded() {
        const Buffer* b = device->GetRecordingBuffer();
        const int16_t* s = reinterpret_cast<const int16_t*>(b->GetData());
        return std::vector<int16_t>(s, s + b->GetSize() / 2);
    }

    TestCaptureSource source;
    CacheHost cache;
};

class AudioCaptureStoppedTest : public AudioCaptureTest {
protected:
    // Set in the constructor because googletest builds the fixture before it calls SetUp, which
    // already reads the flag.
    AudioCaptureStoppedTest() { bStartDevice = false; }
};

TEST_F(AudioCaptureStoppedTest, NothingBeforeTheDeviceStarts) {
    device->SetAudioCaptureFrequency(44100);
    // 44100 is a rate the started device takes, as the next test shows; before the start the
    // request changes nothing.
    EXPECT_EQ(device->GetAudioCaptureFrequency(), 11025u);
    EXPECT_FALSE(device->EnableAudioCapture(true));
    EXPECT_FALSE(device->StartRecordingAsStream());
    EXPECT_FALSE(device->StartRecordingAsMusic(String("Take1")));
    EXPECT_FALSE(device->AttachCaptureSource(&source));
    EXPECT_FALSE(device->IsRecording());
}

TEST_F(AudioCaptureTest, CaptureRatesFallToTheKnownOnes) {
    // The result is the highest of 44100, 22050, 11025, 8000 and 5000 that does not exceed the
    // request, so 44099 drops to 22050. Requests below the lowest rate, even 0, are raised to
    // 5000.
    const std::pair<uint32_t, uint32_t> cases[] = {
        {96000, 44100}, {44100, 44100}, {44099, 22050}, {22050, 22050}, {11025, 11025},
        {11024, 8000},  {9000, 8000},   {8000, 8000},   {7999, 5000},   {0, 5000},
    };
    for (const auto& c : cases) {
        device->SetAudioCaptureFrequency(c.first);
        EXPECT_EQ(device->GetAudioCaptureFrequency(), c.second) << c.first;
    }
    EXPECT_EQ(device->GetAudioCaptureChannels(), 1u);
}

TEST_F(AudioCaptureTest, NoMicrophoneOnTheNullDriver) {
    // Having the capability does not mean a microphone can be opened: this holds while enabling
    // below still fails.
    ASSERT_TRUE(device->HasCaptureCapability());
    device->SetAudioCaptureFrequency(22050);
    EXPECT_FALSE(device->EnableAudioCapture(true));  // every rate tried, none opens
    EXPECT_FALSE(device->IsAudioCaptureEnabled());
    // Switching off succeeds even though nothing was on.
    EXPECT_TRUE(device->EnableAudioCapture(false));
}

TEST_F(AudioCaptureTest, ActivityIsTheBlockPeak) {
    // The level is the largest magnitude divided by 32768, so -8192 gives 0.25. Only -32768
    // reaches 1.0, and its magnitude does not fit in 16 bits; 32767 stays just below.
    const std::pair<std::vector<int16_t>, float> cases[] = {
        {{0, 5, -32768, 7}, 1.0f},
        {{16384, -100}, 0.5f},
        {{-8192, 100}, 0.25f},
        {{32767}, 32767.0f / 32768.0f},
        {{0, 0}, 0.0f},
    };
    for (const auto& c : cases) {
        Capture(c.first);
        // Exact equality holds because dividing a 16-bit value by a power of two loses nothing in
        // a float.
        EXPECT_EQ(device->GetAudioCaptureActivityLevel(), c.second);
    }
}

TEST_F(AudioCaptureTest, SpectrumLevelsBandTheTransform) {
    ASSERT_FALSE(device->IsAudioCaptureSpectrumAnalyzerEnabled());
    ASSERT_TRUE(device->EnableAudioCaptureSpectrumAnalyzer(true));
    ASSERT_TRUE(device->EnableAudioCaptureSpectrumAnalyzer(true));  // once
    ASSERT_TRUE(device->IsAudioCaptureSpectrumAnalyzerEnabled());
    // The tones below lie at k * rate / N, which is bin k of an N-point transform: 4 * 11025 / 64
    // is about 689 Hz, four whole periods in 64 samples. Whole periods do not leak into other
    // bins, so the other bands can be required to stay near zero.
    const double rate = 11025.0;

    // 128 samples run a 64-point transform: with 256 levels each of bins 1..31
    // is a band; a cosine on bin 4 lands in band 3.
    Capture(Cosine(128, 1000.0, 4.0 * rate / 64.0, rate));
    std::vector<float> levels = Levels();
    EXPECT_NEAR(levels[3], 1000.0f * kLevelScale, 2 * kLevelScale);
    for (uint32_t b = 0; b < 256; ++b)
        if (b != 3) EXPECT_LE(levels[b], 2 * kLevelScale) << b;

    // 127 samples: the activity follows, the levels stay.
    Capture(std::vector<int16_t>(127, 3000));
    EXPECT_EQ(device->GetAudioCaptureActivityLevel(), 3000.0f / 32768.0f);
    EXPECT_EQ(Levels(), levels);

    // A level count of 0 changes no level.
    device->SetAudioCaptureSpectrumLevelCount(0);
    Capture(Cosine(2048, 2000.0, 8.0 * rate / 1024.0, rate));
    // Reading past the level count answers 0, but the stored levels are kept: once the count is
    // back at 256, the old snapshot must reappear unchanged.
    EXPECT_EQ(device->GetAudioCaptureSpectrumLevelAt(0), 0.0f);
    device->SetAudioCaptureSpectrumLevelCount(100000);
    EXPECT_EQ(device->GetAudioCaptureSpectrumLevelCount(), 256u);
    EXPECT_EQ(Levels(), levels);
    EXPECT_EQ(device->GetAudioCaptureSpectrumLevelAt(300), 0.0f);

    // 1025 samples and more: 1024 points, bins paired; bin 4 is band 1. The real
    // part only: a cosine in phase shows its amplitude, a quarter period off nothing.
    Capture(Cosine(1100, 600.0, 4.0 * rate / 1024.0, rate));
    // With 256 levels the group size is 512 / 257 + 1 = 2, so bins 4 and 5 form the third group.
    // The first group has no band, which makes this band 1.
    EXPECT_NEAR(device->GetAudioCaptureSpectrumLevelAt(1), 600.0f * kLevelScale, 2 * kLevelScale);
    EXPECT_GT(device->GetAudioCaptureSpectrumLevelAt(1), 1.0f);
    // Band 255 would begin at bin 256 * 2 = 512, one past the last bin, so nothing ever falls into
    // it.
    EXPECT_EQ(device->GetAudioCaptureSpectrumLevelAt(255), 0.0f);
    Capture(Cosine(1100, 600.0, 4.0 * rate / 1024.0, rate, -M_PI / 2));
    EXPECT_LE(device->GetAudioCaptureSpectrumLevelAt(1), 2 * kLevelScale);

    // Fewer levels: 512 bins in groups of 512 / 9 + 1 = 57; bin 60 is in the
    // second group, band 0.
    device->SetAudioCaptureSpectrumLevelCount(8);
    Capture(Cosine(1024 + 1, 900.0, 60.0 * rate / 1024.0, rate));
    // Bin 60 lies in the group of bins 57 to 113, and the expected level is 900 / 255, about 3.53.
    EXPECT_NEAR(device->GetAudioCaptureSpectrumLevelAt(0), 900.0f * kLevelScale, 2 * kLevelScale);
    EXPECT_LE(device->GetAudioCaptureSpectrumLevelAt(1), 2 * kLevelScale);

    EXPECT_TRUE(device->EnableAudioCaptureSpectrumAnalyzer(false));
    EXPECT_FALSE(device->IsAudioCaptureSpectrumAnalyzerEnabled());
}

TEST_F(AudioCaptureTest, NormalisationRaisesThePeakToFullScale) {
    struct Case {
        std::vector<int16_t> samples;
        float factor;  // 0: unchanged
    };
    // A peak already at either end of the range leaves the block alone, and so does silence, which
    // has no peak to divide by. A peak of 16384 gives a factor of about 1.99994, so 100 becomes
    // 199 and -101 becomes -201.
    const Case cases[] = {
        {{100, 32767, -5}, 0.0f},
        {{100, -32768, -5}, 0.0f},
        {{0, 0, 0}, 0.0f},
        {{16384, -16384, 100, -101, 3}, (1.0f / 16384.0f) * 32767.0f},
        {{1, -1}, 32767.0f},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(device->StartRecordingAsMusic(String("Take")));
        Capture(c.samples);
        device->NormalizeCapturedData();
        std::vector<int16_t> expected = c.samples;
        if (c.factor != 0.0f)
            for (int16_t& s : expected) {
                const float v = float(s) * c.factor;
                // The cast drops the fraction toward zero. The lower end is held at -32767
                // although the type reaches -32768, which keeps the scaled range symmetric.
                s = int16_t(v <= -32767.0f ? -32767 : v >= 32768.0f ? 32767 : int32_t(v));
            }
        EXPECT_EQ(Recorded(), expected) << c.samples[0];
        // Emptied before the stop, since stopping with samples in the buffer would store a file
        // and break the check after the loop.
        device->GetRecordingBuffer()->SetDataSize(0);
        device->StopRecording();
    }
    EXPECT_TRUE(cache.aNames.empty());
}

TEST_F(AudioCaptureTest, RecordingStates) {
    device->SetRecordingQuality(0.5f);
    // A voice recording: the second start fails while it runs.
    ASSERT_TRUE(device->StartRecordingAsStream());
    EXPECT_TRUE(device->IsRecordingForStream());
    EXPECT_FALSE(device->StartRecordingAsStream());
    EXPECT_FALSE(device->StartRecordingAsMusic(String("Take1")));
    SNDStream* first = device->GetRecordingStream();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetAudioChannelCount(), 1u);
    // The stream takes the capture side's current settings, one channel at 11025.
    EXPECT_EQ(first->GetAudioFrequency(), 11025u);
    EXPECT_TRUE(device->GetConverter().IsStreamRegistered(first));

    // Stopped: unregistered but kept, its (empty) output still the recording buffer.
    device->StopRecording();
    EXPECT_FALSE(device->IsRecording());
    EXPECT_FALSE(device->IsRecordingForStream());
    EXPECT_EQ(device->GetRecordingStream(), first);
    EXPECT_FALSE(device->GetConverter().IsStreamRegistered(first));
    // The recording buffer here is the stream's own output, so it depends on the stopped stream
    // being kept.
    EXPECT_EQ(device->GetRecordingBuffer(), &first->GetOutputAudioBuffer().GetData());
    EXPECT_EQ(device->GetRecordingBuffer()->GetSize(), 0u);

    // A new voice recording replaces the old stream.
    ASSERT_TRUE(device->StartRecordingAsStream());
    // Not compared with the first stream: if that one has been freed, the new one may be given the
    // same address.
    SNDStream* second = device->GetRecordingStream();
    EXPECT_TRUE(device->GetConverter().IsStreamRegistered(second));
    device->StopRecording();

    // A quality of 0 opens no stream: false, nothing recording.
    device->SetRecordingQuality(std::nanf(""));
    // Not-a-number fails every ordered comparison, so a clamp has to treat it deliberately; here
    // it must end as 0, while 7 below is cut to 1.
    EXPECT_EQ(device->GetRecordingQuality(), 0.0f);
    EXPECT_FALSE(device->StartRecordingAsStream());
    EXPECT_FALSE(device->IsRecording());
    EXPECT_EQ(log.Count("voice stream did not open"), 1);
    device->SetRecordingQuality(7.0f);
    EXPECT_EQ(device->GetRecordingQuality(), 1.0f);

    // After the voice stopped, a music recording takes the raw buffer.
    ASSERT_TRUE(device->StartRecordingAsMusic(String("Take1")));
    // Starting a music recording drops the voice stream kept since the last stop, and the
    // recording buffer is then the raw one.
    EXPECT_EQ(device->GetRecordingStream(), nullptr);
    EXPECT_EQ(std::string(device->GetMusicFileName().GetBuffer()), "Take1.mus");
    EXPECT_FALSE(device->IsRecordingForStream());
    Capture({1, 2, 3});
    // The samples are still as captured: starting and capturing do not normalise them.
    EXPECT_EQ(Recorded(), (std::vector<int16_t>{1, 2, 3}));
    device->StopRecording();
    // Three samples are enough for a file; only an empty recording, as below, stores none.
    ASSERT_EQ(cache.aNames.size(), 1u);

    // Stopped before any block: nothing stored, both buffers freed.
    ASSERT_TRUE(device->StartRecordingAsMusic(String("Empty")));
    Update();
    device->StopRecording();
    EXPECT_EQ(cache.aNames.size(), 1u);
    // Capacity is checked rather than size, because a buffer that was merely emptied would still
    // hold its memory.
    EXPECT_EQ(device->GetRecordingBuffer()->GetCapacity(), 0u);
    EXPECT_EQ(device->GetEncodedMusicBuffer().GetCapacity(), 0u);
    EXPECT_TRUE(device->GetMusicFileName().IsEmpty());

    // Switching capture off stops a running recording.
    ASSERT_TRUE(device->StartRecordingAsStream());
    device->EnableAudioCapture(false);
    EXPECT_FALSE(device->IsRecording());
    // And the device's reset does too.
    ASSERT_TRUE(device->StartRecordingAsMusic(String("Reset")));
    device->Reset();
    EXPECT_FALSE(device->IsRecording());
    EXPECT_FALSE(device->IsAudioCaptureEnabled());
}

TEST_F(AudioCaptureTest, RefusedEncoderStoresNothing) {
    ASSERT_TRUE(device->StartRecordingAsMusic(String("Lost")));
    // A block with real sound, so that the missing file can only come from the refused encoder and
    // not from an empty recording.
    Capture(Cosine(4000, 8000.0, 440.0, 11025.0));
    device->FailNextEncoderSetup();
    device->StopRecording();
    EXPECT_TRUE(cache.aNames.empty());
    // The failure path frees both buffers as well, so the captured samples are gone and the stop
    // cannot be repeated.
    EXPECT_EQ(device->GetRecordingBuffer()->GetCapacity(), 0u);
    EXPECT_EQ(device->GetEncodedMusicBuffer().GetCapacity(), 0u);
    EXPECT_EQ(log.Count("Vorbis encoder refused"), 1);
}

// Ogg pages of a stream: header type flags and granule positions.
struct OggPage {
    uint8_t flags;
    int64_t granule;
};

std::vector<OggPage> Pages(const std::vector<uint8_t>& bytes) {
    std::vector<OggPage> pages;
    size_t at = 0;
    // Each step needs a full 27-byte page header and its mark, and the walk ends at the first
    // place that lacks either.
    while (at + 27 <= bytes.size() && std::memcmp(&bytes[at], "OggS", 4) == 0) {
        OggPage p{bytes[at + 5], 0};
        // Copied rather than read through a pointer, as the field may be unaligned. The bytes are
        // taken in the host's order, so this relies on a little-endian machine.
        std::memcpy(&p.granule, &bytes[at + 6], 8);
        const uint8_t segments = bytes[at + 26];
        size_t body = 0;
        // The body length is the sum of the table after the header: one entry of 30 makes a page
        // of 27 + 1 + 30 = 58 bytes. The second condition keeps a cut-off table from being read
        // past the end.
        for (uint8_t s = 0; s < segments && at + 27 + s < bytes.size(); ++s) body += bytes[at + 27 + s];
        pages.push_back(p);
        at += 27 + segments + body;
    }
    // Stray bytes or a truncated last page leave the position off the end of the data, which fails
    // here.
    EXPECT_EQ(at, bytes.size());
    return pages;
}

// Returns what the command prints. A pipe that cannot be opened gives an empty string, and a
// failing command adds an "[exit" note that callers can look for.
std::string RunCommand(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    char chunk[256];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) out.append(chunk, n);
    const int status = pclose(pipe);
    // This is the raw status from pclose, not the exit code: a command ending with code 1 usually
    // shows as 256.
    if (status != 0) out += "\n[exit " + std::to_string(status) + "]";
    return out;
}

TEST_F(AudioCaptureTest, MusicRecordingIsStoredAsOggVorbis) {
    const uint32_t rate = 11025;
    device->SetRecordingQuality(0.5f);
    ASSERT_TRUE(device->StartRecordingAsMusic(String("Take1")));
    const std::vector<int16_t> tone = Cosine(20000, 12000.0, 440.0, rate);
    // Fed in seven blocks, six of 3000 samples and a last one of 2000, so the recording has to
    // join them without losing any.
    for (size_t at = 0; at < tone.size(); at += 3000)
        Capture(std::vector<int16_t>(tone.begin() + long(at), tone.begin() + long(std::min(at + 3000, tone.size()))));
    device->StopRecording();
    ASSERT_EQ(cache.aFiles.size(), 1u);
    const std::string& name = cache.aNames[0];
    // Only the last nine characters are compared, which leaves room for a folder in front of the
    // name.
    EXPECT_EQ(name.substr(name.size() - 9), "Take1.mus");
    const std::vector<uint8_t>& file = cache.aFiles[0];

    // Headers on pages of their own, then audio, the last page ending the stream.
    const std::vector<OggPage> pages = Pages(file);
    ASSERT_GE(pages.size(), 3u);
    EXPECT_EQ(pages[0].flags & 0x2, 0x2);  // beginning of stream
    EXPECT_EQ(pages[0].granule, 0);
    EXPECT_EQ(pages[1].granule, 0);
    // Writing the bound as i + 1 avoids the wrap that size() - 1 would have on an empty list.
    for (size_t i = 0; i + 1 < pages.size(); ++i) EXPECT_EQ(pages[i].flags & 0x4, 0) << i;
    EXPECT_EQ(pages.back().flags & 0x4, 0x4);
    // The final position equals the number of samples recorded, which lets a decoder cut the
    // padding of the last block.
    EXPECT_EQ(pages.back().granule, 20000);

    // The tools read it.
    const std::string path = workDir + "take1.ogg";
    WriteFile(path, Bytes(file.begin(), file.end()));
    const std::string info = RunCommand("ogginfo '" + path + "' 2>&1");
    EXPECT_EQ(info.find("[exit"), std::string::npos) << info;
    EXPECT_EQ(RunCommand("vorbiscomment -l '" + path + "'"), "ENCODER=Zelvo/Ulmix\n");

    // libvorbisfile decodes it to as many samples, near the normalised input.
    OggVorbis_File vf;
    ASSERT_EQ(ov_fopen(path.c_str(), &vf), 0);
    // The info belongs to vf and may be used only until ov_clear, which also closes the file.
    vorbis_info* vi = ov_info(&vf, -1);
    EXPECT_EQ(vi->channels, 1);
    EXPECT_EQ(vi->rate, long(rate));
    EXPECT_EQ(ov_pcm_total(&vf, -1), 20000);
    std::vector<int16_t> decoded;
    char pcm[4096];
    int section = 0;
    long got;
    // Asks for little-endian, two-byte, signed samples, and the result counts bytes. Zero or an
    // error ends the loop, and a decode cut short by an error shows up in the size check below.
    while ((got = ov_read(&vf, pcm, sizeof pcm, 0, 2, 1, &section)) > 0)
        decoded.insert(decoded.end(), reinterpret_cast<int16_t*>(pcm), reinterpret_cast<int16_t*>(pcm + got));
    ov_clear(&vf);
    ASSERT_EQ(decoded.size(), 20000u);
    // The stop normalised the tone before encoding, so the reference is scaled the same way: a
    // peak of 12000 gives a factor of about 2.73.
    const float f = (1.0f / 12000.0f) * 32767.0f;
    double signal = 0.0, noise = 0.0;
    for (size_t i = 0; i < decoded.size(); ++i) {
        const double expected = double(int32_t(float(tone[i]) * f));
        signal += expected * expected;
        noise += (decoded[i] - expected) * (decoded[i] - expected);
    }
    // Vorbis is lossy, so samples cannot match exactly. Above 20 dB means the error energy is less
    // than a hundredth of the signal's.
    EXPECT_GT(10.0 * std::log10(signal / noise), 20.0);
}

}  // namespace
