/*
 * Keeps a compressed music file in memory and ties it to a stream on the kernel's sound device.
 * Loading copies the file's bytes, then opens a stream over that copy, so the stream must be
 * closed before the bytes are released or replaced. A stream number of 0 means none is open.
 */
#include "EngineCore/LowLevel/Sound/SNDMusic.h"

#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Sound/SNDDevice.h"

namespace Tarvex {
namespace EngineCore {

bool SNDMusic::Create(SNDMusic** music) {
    *music = new SNDMusic();
    if (!*music) {
        Log::Error(Log::kNone, "Not enougth memory to allocate music");
        return false;
    }
    return true;
}

SNDMusic::SNDMusic() : Resource(kTypeMusic) {}

SNDMusic::~SNDMusic() {
    CloseStream();
    oFileBytes.Empty();
}

// Safe to repeat, since the number is zeroed even when the device is already gone.
void SNDMusic::CloseStream() {
    if (iStream)
        if (SNDDevice* device = SNDDevice::GetKernelDevice()) device->StreamClose(iStream);
    iStream = 0;
}

bool SNDMusic::Load() {
    SNDDevice* device = SNDDevice::GetKernelDevice();
    if (!device || !device->IsInitialized()) return false;
    File file;
    if (!OpenForLoad(file, true, nullptr)) return false;
    // The stream decodes from these bytes for as long as it is open.
    CloseStream();
    oFileBytes.Empty();
    const Buffer& bytes = file.GetStream();
    const bool copied = oFileBytes.AddData(bytes.GetSize(), bytes.GetData());
    file.Close();
    // Opened into a local so that iStream stays 0 if the copy or the opening fails.
    uint32_t stream = 0;
    const bool opened =
        copied && device->StreamOpen(stream, reinterpret_cast<const char*>(oFileBytes.GetData()), oFileBytes.GetSize());
    if (opened) {
        iStream = stream;
        fLength = device->StreamGetLength(stream);
    }
    RemoveFlags(kFlagModified);
    return opened;
}

// Closing first means a failed reload leaves no stream, whereas Load alone keeps the old one when
// it fails before its own close.
bool SNDMusic::Reload() {
    CloseStream();
    return Load();
}

bool SNDMusic::Save() {
    RemoveFlags(kFlagModified);
    return true;
}

float SNDMusic::GetCursor() const {
    if (!iStream) return 0.0f;
    SNDDevice* device = SNDDevice::GetKernelDevice();
    return device ? device->StreamGetCursor(iStream) : 0.0f;
}

}  // namespace EngineCore
}  // namespace Tarvex
