#include "EngineCore/LowLevel/Sound/SNDDeviceStart.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alut.h>

#include <cstdio>

namespace Tarvex {
namespace EngineCore {

namespace {
template <size_t N>
void CopyName(char (&out)[N], const char* text) {
    std::snprintf(out, N, "%s", text ? text : "Unknown");
}
}  // namespace

SNDDeviceStart::~SNDDeviceStart() { Wait(); }

bool SNDDeviceStart::Start() {
    if (bPending) return false;
    oReport = Report();
    bPending = true;
    // Without a worker the start runs here: slower, but the same result.
    if (!Thread::Start()) StartOpenAL();
    return true;
}

bool SNDDeviceStart::IsDone() {
    if (!bPending) return false;
    if (IsRunning()) return false;
    WaitUntilStopped(0);  // joins the finished worker
    bPending = false;
    return true;
}

void SNDDeviceStart::Wait() {
    if (!bPending) return;
    // The start takes a few milliseconds: a short poll, not the stop poll's 10 ms.
    while (IsRunning()) SleepMicroseconds(100);
    WaitUntilStopped(0);
    bPending = false;
}

int32_t SNDDeviceStart::Run() {
    StartOpenAL();
    return 0;
}

void SNDDeviceStart::StartOpenAL() {
    if (!alutInit(nullptr, nullptr)) return;
    oReport.bStarted = true;
    alGetError();
    ALCdevice* device = alcGetContextsDevice(alcGetCurrentContext());
    oReport.bCaptureCapable = device && alcIsExtensionPresent(device, "ALC_EXT_CAPTURE") == ALC_TRUE;
    CopyName(oReport.sVendor, alGetString(AL_VENDOR));
    CopyName(oReport.sRenderer, alGetString(AL_RENDERER));
    CopyName(oReport.sVersion, alGetString(AL_VERSION));
    CopyName(oReport.sOutput, alcGetString(nullptr, ALC_DEFAULT_DEVICE_SPECIFIER));
    if (oReport.bCaptureCapable)
        CopyName(oReport.sCapture, alcGetString(nullptr, ALC_CAPTURE_DEFAULT_DEVICE_SPECIFIER));
    while (oReport.iSourceCount < kMaxSources) {
        ALuint source = 0;
        alGenSources(1, &source);
        const ALenum error = alGetError();
        if (error != AL_NO_ERROR) {
            oReport.iSourceError = int32_t(error);
            break;
        }
        oReport.aSources[oReport.iSourceCount++] = source;
    }
}

}  // namespace EngineCore
}  // namespace Tarvex
