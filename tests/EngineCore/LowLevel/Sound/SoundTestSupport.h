// Helpers for the sound device tests: a fixture with the kernel running the engine's
// sound device (started on OpenAL Soft's null driver) and a scratch work path
// its resources load from.
#pragma once

#include <AL/al.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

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
#include "OggTestEncoder.h"
#include "tests/Support/LogLines.h"

namespace SoundTest {

using namespace Tarvex::EngineCore;

// Creates each parent folder in turn: for "/tmp/x/a.snd" it makes "/tmp", then "/tmp/x". Starting
// at 1 skips the root slash. The results of mkdir are ignored because most folders already exist;
// a real failure appears when the file cannot be opened. The assertion then leaves this function
// alone, and the calling test goes on.
inline void WriteFile(const std::string& path, const Bytes& bytes) {
    for (size_t i = 1; i < path.size(); ++i)
        if (path[i] == '/') mkdir(path.substr(0, i).c_str(), 0777);
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

using LogLines = Tarvex::Testing::LogLines;

// The kernel with the engine's sound device alone, started, and a work path.
class SoundFixture : public ::testing::Test {
protected:
    static Kernel& kernel() { return *Kernel::GetInstance(); }
    // The kernel is a singleton shared by all tests, so creators left by one would still be set
    // for the next. It runs before the sound device is registered and again after shut-down.
    static void ClearCreators() {
        for (uint32_t s = 0; s < Kernel::kSlotCount; ++s) kernel().SetSubsystemCreator(Kernel::Slot(s), nullptr);
    }
    // The order matters: the creator must be set before the kernel's Init builds the device, and
    // the device must be there before it can be started.
    void SetUp() override {
        // Outside ctest's environment (a direct run) the null driver still serves.
        setenv("ALSOFT_DRIVERS", "null", 0);
        ClearCreators();
        kernel().SetSubsystemCreator(Kernel::kSlotSoundDevice, &SNDDevice::Create);
        ASSERT_TRUE(kernel().Init(Kernel::kModePlayer));
        device = SNDDevice::GetKernelDevice();
        ASSERT_NE(device, nullptr);
        if (bStartDevice) {
            ASSERT_TRUE(device->Init());
            ASSERT_TRUE(device->WaitUntilStarted());  // the tests read OpenAL directly
        }
        // mkdtemp writes the chosen name over the X's, so this has to be a writable array.
        char pattern[] = "/tmp/tvx-sound-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        workDir = std::string(pattern) + "/";
        kernel().SetWorkPath(String(workDir.c_str()));
        // Drops the lines logged during start-up, so that tests count their own.
        LogLines::Lines().clear();
    }
    void TearDown() override {
        kernel().Shutdown();
        ClearCreators();
        Log::Init();  // the kernel's shut-down closed the categories
        (void)std::system(("rm -rf '" + workDir + "'").c_str());
    }

    // The extension is .snd whatever the bytes hold, so the loader has to tell Ogg from WAVE by
    // the content.
    void PutSound(const std::string& name, const Bytes& bytes) {
        WriteFile(workDir + "Resources/Sounds/" + name + ".snd", bytes);
    }
    void PutMusic(const std::string& name, const Bytes& bytes) {
        WriteFile(workDir + "Resources/Musics/" + name + ".mus", bytes);
    }
    // Returns null when the load fails; otherwise the caller releases the sound.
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
        // OpenAL leaves the variable alone on an error, so -1 marks a failed query.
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

    // Read once, in SetUp; a derived fixture changes it in its constructor.
    bool bStartDevice = true;
    // Belongs to the kernel and must not be used after TearDown shuts it down.
    SNDDevice* device = nullptr;
    std::string workDir;
    LogLines log;
};

}  // namespace SoundTest
