// Helpers for the sound device tests: Ogg Vorbis files encoded in memory with
// libvorbisenc, WAV files, and a fixture with the kernel running the engine's
// sound device (started on OpenAL Soft's null driver) and a scratch work path
// its resources load from.
#pragma once

#include <AL/al.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <vorbis/vorbisenc.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "EngineCore/LowLevel/Sound/SNDDevice.h"
#include "EngineCore/LowLevel/Sound/SNDMusic.h"
#include "EngineCore/LowLevel/Sound/SNDSound.h"

namespace SoundTest {

using Bytes = std::vector<uint8_t>;
using namespace Tarvex::EngineCore;

// `frames` frames of `channels` interleaved samples, sample(frame, channel) in -1..1.
inline Bytes EncodeOgg(uint32_t frames, int channels, long rate, const std::function<float(uint32_t, int)>& sample,
                       float quality = 0.3f) {
    Bytes out;
    vorbis_info vi;
    vorbis_info_init(&vi);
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
    vorbis_analysis_headerout(&vd, &vc, &header, &comment, &code);
    ogg_stream_packetin(&os, &header);
    ogg_stream_packetin(&os, &comment);
    ogg_stream_packetin(&os, &code);
    ogg_page og;
    const auto put = [&out](const ogg_page& page) {
        out.insert(out.end(), page.header, page.header + page.header_len);
        out.insert(out.end(), page.body, page.body + page.body_len);
    };
    while (ogg_stream_flush(&os, &og)) put(og);
    uint32_t done = 0;
    bool eos = false;
    while (!eos) {
        const uint32_t chunk = frames - done < 1024 ? frames - done : 1024;
        if (chunk == 0) {
            vorbis_analysis_wrote(&vd, 0);
        } else {
            float** buffer = vorbis_analysis_buffer(&vd, int(chunk));
            for (uint32_t i = 0; i < chunk; ++i)
                for (int c = 0; c < channels; ++c) buffer[c][i] = sample(done + i, c);
            vorbis_analysis_wrote(&vd, int(chunk));
            done += chunk;
        }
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
    uint32_t x = 12345;
    return EncodeOgg(
        frames, channels, rate,
        [&x](uint32_t, int) {
            x = x * 1664525u + 1013904223u;
            return float(int32_t(x)) / 4294967296.0f;
        },
        quality);
}

// A 16-bit PCM WAV file.
inline Bytes Wav(const std::vector<int16_t>& samples, int channels, uint32_t rate) {
    Bytes b;
    const auto word = [&b](uint32_t v, int n) {
        for (int i = 0; i < n; ++i) b.push_back(uint8_t(v >> (8 * i)));
    };
    const uint32_t data = uint32_t(samples.size() * 2);
    b.insert(b.end(), {'R', 'I', 'F', 'F'});
    word(36 + data, 4);
    b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    word(16, 4);
    word(1, 2);
    word(uint32_t(channels), 2);
    word(rate, 4);
    word(rate * uint32_t(channels) * 2, 4);
    word(uint32_t(channels) * 2, 2);
    word(16, 2);
    b.insert(b.end(), {'d', 'a', 't', 'a'});
    word(data, 4);
    for (int16_t s : samples) word(uint16_t(s), 2);
    return b;
}

inline void WriteFile(const std::string& path, const Bytes& bytes) {
    for (size_t i = 1; i < path.size(); ++i)
        if (path[i] == '/') mkdir(path.substr(0, i).c_str(), 0777);
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// Every line the log receives while it lives.
struct LogLines {
    LogLines() {
        Lines().clear();
        Log::SetMessageCallback(&Record);
        Log::SetWarningCallback(&Record);
        Log::SetErrorCallback(&Record);
    }
    ~LogLines() {
        Log::SetMessageCallback(nullptr);
        Log::SetWarningCallback(nullptr);
        Log::SetErrorCallback(nullptr);
    }
    static std::vector<std::string>& Lines() {
        static std::vector<std::string> lines;
        return lines;
    }
    static int Count(const std::string& text) {
        int n = 0;
        for (const std::string& line : Lines()) n += line.find(text) != std::string::npos;
        return n;
    }
    static void Record(int32_t, const char* text) { Lines().push_back(text); }
};

// The kernel with the engine's sound device alone, started, and a work path.
class SoundFixture : public ::testing::Test {
protected:
    static Kernel& kernel() { return *Kernel::GetInstance(); }
    static void ClearCreators() {
        for (uint32_t s = 0; s < Kernel::kSlotCount; ++s) kernel().SetSubsystemCreator(Kernel::Slot(s), nullptr);
    }
    void SetUp() override {
        ClearCreators();
        kernel().SetSubsystemCreator(Kernel::kSlotSoundDevice, &SNDDevice::Create);
        ASSERT_TRUE(kernel().Init(Kernel::kModePlayer));
        device = SNDDevice::GetKernelDevice();
        ASSERT_NE(device, nullptr);
        if (bStartDevice) ASSERT_TRUE(device->Init());
        char pattern[] = "/tmp/tvx-sound-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        workDir = std::string(pattern) + "/";
        kernel().SetWorkPath(String(workDir.c_str()));
        LogLines::Lines().clear();
    }
    void TearDown() override {
        kernel().Shutdown();
        ClearCreators();
        Log::Init();  // the kernel's shut-down closed the categories
        (void)std::system(("rm -rf '" + workDir + "'").c_str());
    }

    void PutSound(const std::string& name, const Bytes& bytes) {
        WriteFile(workDir + "Resources/Sounds/" + name + ".snd", bytes);
    }
    void PutMusic(const std::string& name, const Bytes& bytes) {
        WriteFile(workDir + "Resources/Musics/" + name + ".mus", bytes);
    }
    SNDSound* GetSound(const std::string& name) {
        return static_cast<SNDSound*>(
            kernel().GetResourceFactory()->GetResource(Resource::kTypeSound, String(name.c_str())));
    }
    SNDMusic* GetMusic(const std::string& name) {
        return static_cast<SNDMusic*>(
            kernel().GetResourceFactory()->GetResource(Resource::kTypeMusic, String(name.c_str())));
    }
    ALuint Source(int32_t channel) const { return device->GetChannelSource(channel); }
    float SourceFloat(int32_t channel, ALenum what) const {
        ALfloat v = -1.0f;
        alGetSourcef(Source(channel), what, &v);
        return v;
    }
    ALint SourceInt(int32_t channel, ALenum what) const {
        ALint v = -1;
        alGetSourcei(Source(channel), what, &v);
        return v;
    }
    static ALint BufferSize(ALuint buffer) {
        ALint v = -1;
        alGetBufferi(buffer, AL_SIZE, &v);
        return v;
    }
    void Update() { device->Update(Vector3(), Vector3(0, 0, -1), Vector3(0, 1, 0)); }

    bool bStartDevice = true;
    SNDDevice* device = nullptr;
    std::string workDir;
    LogLines log;
};

}  // namespace SoundTest
