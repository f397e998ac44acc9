// GameUser: a session user's sound diffusion list, voice gains and incoming
// voice stream.
#include "ClientCore/Engine/GameUser.h"

#include <cmath>

#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/KernelSoundDevice.h"
#include "EngineCore/Kernel/KernelSoundStream.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/LogLimiter.h"

namespace Tarvex {
namespace ClientCore {

using EngineCore::Log;


GameUser::~GameUser() {
    // The stream's destructor takes it away from the sound device first.
    delete pVoiceStream;
}

void GameUser::SetSceneID(uint32_t sceneID) {
    iSceneID = sceneID;
    if (pGamePlayer) pGamePlayer->SetCurrentSceneID(sceneID);
}

uint32_t GameUser::GetSoundDiffusionCount() const {
    return pGamePlayer ? pGamePlayer->GetSoundDiffusionListUserCount() : 0;
}

uint32_t GameUser::GetSoundDiffusionUserAt(uint32_t index) const {
    return pGamePlayer ? pGamePlayer->GetSoundDiffusionListUserIDAt(index) : 0;
}

void GameUser::EmptySoundDiffusionList() {
    if (pGamePlayer) pGamePlayer->EmptySoundDiffusionList();
}

void GameUser::AddUserToSoundDiffusionList(uint32_t userID) {
    // Each user is listed once: on a server, GameManager::ProcessAudioStream sends one frame per
    // list entry, so a duplicate would get the voice twice.
    if (pGamePlayer && !pGamePlayer->IsUserInSoundDiffusionList(userID))
        pGamePlayer->AddUserToSoundDiffusionList(userID);
}

void GameUser::ComputeGains(float vx, float vy, float vz, float ax, float ay, float az, float referenceDistance,
                            float rolloff, int32_t& left, int32_t& right) {
    const float squared = vx * vx + vy * vy + vz * vz;
    const float d = std::sqrt(squared);
    const float D = referenceDistance;
    // The excess never goes negative, even for a reference distance past 1000.
    float m = 0.0f;
    if (!(D >= d)) {
        // Distances past 1000 count as 1000, so the voice stops fading there.
        m = (d < 1000.0f ? d : 1000.0f) - D;
        if (!(m > 0.0f)) m = 0.0f;
    }
    const float denominator = D + rolloff * m;
    // A zero denominator means no attenuation at all (D = 0 and R m = 0).
    const float g = denominator > 0.0f ? D / denominator : 1.0f;
    float c = 0.0f;
    // A source almost at the ear has no usable direction: c stays 0, which avoids dividing by a
    // zero distance and gives both ears the same gain.
    if (squared > 1e-10f) c = (ax * vx + ay * vy + az * vz) / d;
    // Squares c but keeps its sign, so small offsets from the centre pan gently: 0.5 gives 0.25
    // and -0.5 gives -0.25.
    const float s = std::fabs(c) * c;
    const auto clampGain = [](float value) {
        // NaN fails both tests and lands on the quiet side; only then converted.
        if (!(value >= 0.2f)) return 0.2f;
        return value > 1.0f ? 1.0f : value;
    };
    left = int32_t(clampGain((1.0f - s) * g) * float(EngineCore::KernelSoundStream::kFullGain));
    right = int32_t(clampGain((1.0f + s) * g) * float(EngineCore::KernelSoundStream::kFullGain));
}

namespace {

// The object's position and X axis in global space.
void GlobalPlacement(const EngineCore::Object* object, EngineCore::Vector3& position, EngineCore::Vector3* xAxis) {
    const EngineCore::Transform& t = object->GetTransform();
    // Without a parent, parent space is global space, so the object's own values serve as they
    // are.
    const bool parent = t.GetParent() != nullptr;
    position = parent ? t.ComputeGlobalTranslation() : t.GetTranslation(EngineCore::kParentSpace);
    if (xAxis) *xAxis = parent ? t.ComputeGlobalXAxis() : t.GetXAxis(EngineCore::kParentSpace);
}

}  // namespace

void GameUser::ComputeVoiceGains(int32_t& left, int32_t& right) const {
    left = right = EngineCore::KernelSoundStream::kFullGain;
    const EngineCore::Object* source = pGamePlayer ? pGamePlayer->GetSoundSourceObject() : nullptr;
    const EngineCore::GamePlayer* listener = pGame ? pGame->GetDefaultPlayer() : nullptr;
    if (!source || !listener) return;
    // The ear is the first of these that exists: the listener's sound source object, its active
    // camera, its main camera. With none, the full gains set above stand.
    const EngineCore::Object* ear = listener->GetSoundSourceObject();
    if (!ear) ear = listener->GetActiveCamera();
    if (!ear) ear = listener->GetMainCamera();
    if (!ear) return;
    EngineCore::Vector3 s, p, x;
    GlobalPlacement(source, s, nullptr);
    GlobalPlacement(ear, p, &x);
    // The vector runs from the ear to the source, and the reference distance and rolloff are the
    // listener's, not the speaking user's.
    ComputeGains(s.x - p.x, s.y - p.y, s.z - p.z, x.x, x.y, x.z, listener->GetSoundSourceReferenceDistance(),
                 listener->GetSoundSourceRolloffFactor(), left, right);
}

void GameUser::AddAudioStream(const uint8_t* data, uint32_t size, uint16_t frequency, uint8_t channels) {
    if (!data || size == 0) return;
    if (frequency < kMinVoiceFrequency || frequency > kMaxVoiceFrequency || (channels != 1 && channels != 2)) {
        // Every user of a session may send them: a line a second for them all.
        static EngineCore::LogLimiter dropped;
        dropped.WarningF(Log::kSound, "Voice of user %u dropped: %u Hz, %u channels", unsigned(iUserID),
                         unsigned(frequency), unsigned(channels));
        return;
    }
    EngineCore::KernelSoundDevice* device = EngineCore::Kernel::GetInstance()->GetSoundDevice();
    if (!pVoiceStream) {
        if (!device) return;
        pVoiceStream = device->CreateStream();
        if (!pVoiceStream) return;
    }
    if (pVoiceStream->GetAudioFrequency() != frequency || pVoiceStream->GetAudioChannelCount() != channels) {
        // The stream leaves the device before its mode and format change, since the converter
        // thread may be decoding a registered stream. The packet is appended before registering
        // again, so the device finds input ready from the start.
        if (bStreamRegistered && device) device->UnregisterStream(pVoiceStream);
        bStreamRegistered = false;
        pVoiceStream->SetMode(EngineCore::KernelSoundStream::kModeDecode | EngineCore::KernelSoundStream::kModeMixed);
        pVoiceStream->SetAudioChannelCount(channels);
        pVoiceStream->SetAudioFrequency(frequency);
        pVoiceStream->AppendInput(data, size);
        bStreamRegistered = device && device->RegisterStream(pVoiceStream);
        return;
    }
    int32_t left = 0, right = 0;
    ComputeVoiceGains(left, right);
    pVoiceStream->LockInputAudioBuffer();
    // The new packet replaces input still waiting, so undecoded voice does not pile up. One lock
    // over both clearing and appending keeps the converter thread from meeting the empty buffer in
    // between.
    pVoiceStream->ClearInputAudioBuffer();
    pVoiceStream->SetGains(left, right);
    pVoiceStream->AppendInput(data, size);
    pVoiceStream->UnlockInputAudioBuffer();
}

}  // namespace ClientCore
}  // namespace Tarvex
