/*
 * Brings up alut and its context, then fills a report with the driver's names, the capture
 * capability and the sources the device grants. Start clears the report before Begin, so a new run
 * shows nothing of an earlier one, and it refuses while a run is pending. The destructor waits,
 * because StartOnce writes into this object.
 */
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
    if (IsPending()) return false;
    oReport = Report();
    return Begin();
}

void SNDDeviceStart::StartOnce(bool) {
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
    // Sources are generated one by one, so a refusal keeps those already granted: if the 33rd
    // fails, iSourceCount stays 32.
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
