// Kernel: the operations that only the host can carry out (its download cache,
// installing and launching packs, web addresses, networking, an editor's user
// interface), each forwarded to the callback the host registered, with a fixed
// answer when none is.
#include "EngineCore/Kernel/Kernel.h"

#include <cstring>

#include "EngineCore/Kernel/KernelNetworkInfos.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/ImageUtils.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Resource/ResourceTypeTable.h"

namespace Tarvex {
namespace EngineCore {

namespace {

constexpr const char* kCacheUnavailable = "Cache system not available...";
constexpr const char* kInstallUnavailable = "Pack install system not available...";
constexpr const char* kOpenURLUnavailable = "OpenURL system not available...";
constexpr const char* kNetworkUnavailable = "Networking system not available...";

// The text goes through "%s", so a percent sign in it would not be read as a format.
void WarnUnavailable(const char* text) { Log::WarningF(Log::kNone, "%s", text); }

// Built byte by byte, so neither alignment nor the machine's byte order matters: 00 02 00 00 gives
// 512.
uint32_t ReadLE32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// DDS and DDZ headers: a 4-byte tag, then the height at 12 and the width at 16.
bool ReadDDSLikeSize(const Buffer& bytes, const char* tag, uint32_t& width, uint32_t& height) {
    const uint8_t* data = bytes.GetData();
    // 20 bytes cover the last field read, the width at 16 to 19. The size is tested first, so the
    // tag comparison cannot run past a short file.
    if (bytes.GetSize() < 20 || std::memcmp(data, tag, 4) != 0) return false;
    height = ReadLE32(data + 12);
    width = ReadLE32(data + 16);
    return true;
}

// The last three characters of a checked "name.ext", lower-cased.
void LowerExtension(const String& fileName, char out[4]) {
    // Needs at least three characters, or the subtraction wraps; the name check demands five. For
    // "Hero.JPG" n is 8, and indexes 5 to 7 give "jpg".
    const uint32_t n = fileName.GetCharCount();
    for (uint32_t i = 0; i < 3; ++i) {
        const char c = fileName.GetBuffer()[n - 3 + i];
        out[i] = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
    }
    out[3] = 0;
}

}  // namespace

// Does nothing without a callback. A refused name comes back empty from the name builder, which
// has already logged why, so the host never sees it.
void Kernel::AddCacheFile(const String& fileName, const String& url, const String& postData, bool stream) {
    if (!pCacheAddFile) return;
    const String cacheName = BuildCompleteFileNameForCaching(fileName);
    if (cacheName.IsEmpty()) return;
    // Only movies are streamed; the name passed its "name.ext" check above.
    char extension[4];
    LowerExtension(fileName, extension);
    const bool movie = ResourceTypeTable::CanBeStreamed(ResourceTypeTable::GetTypeFromExtension(String(extension)));
    // A stream request for a file that cannot be streamed is still passed on, as a plain download.
    pCacheAddFile(cacheName, url, postData, stream && movie, pCacheAddFileData);
}

// -1 stands for both a missing callback and a refused name; otherwise the host's own figure is
// returned unchanged.
float Kernel::GetCacheFileStatus(const String& fileName) {
    if (!pCacheGetFileStatus) {
        WarnUnavailable(kCacheUnavailable);
        return -1.0f;
    }
    const String cacheName = BuildCompleteFileNameForCaching(fileName);
    if (cacheName.IsEmpty()) return -1.0f;
    return pCacheGetFileStatus(cacheName, pCacheGetFileStatusData);
}

float Kernel::GetCacheFileSendStatus(const String& fileName) {
    if (!pCacheGetFileSendStatus) {
        WarnUnavailable(kCacheUnavailable);
        return -1.0f;
    }
    const String cacheName = BuildCompleteFileNameForCaching(fileName);
    if (cacheName.IsEmpty()) return -1.0f;
    return pCacheGetFileSendStatus(cacheName, pCacheGetFileSendStatusData);
}

// False covers a missing callback, a refused name and the host's own failure alike;
// DeleteCacheFile and SendCacheFile answer the same way.
bool Kernel::CreateCacheFile(const String& fileName, const Buffer& contents) {
    if (!pCacheCreateFile) return false;
    const String cacheName = BuildCompleteFileNameForCaching(fileName);
    if (cacheName.IsEmpty()) return false;
    return pCacheCreateFile(cacheName, contents, pCacheCreateFileData);
}

bool Kernel::DeleteCacheFile(const String& fileName) {
    if (!pCacheDeleteFile) return false;
    const String cacheName = BuildCompleteFileNameForCaching(fileName);
    if (cacheName.IsEmpty()) return false;
    return pCacheDeleteFile(cacheName, pCacheDeleteFileData);
}

bool Kernel::SendCacheFile(const String& fileName, const String& url) {
    if (!pCacheSendFile) return false;
    const String cacheName = BuildCompleteFileNameForCaching(fileName);
    if (cacheName.IsEmpty()) return false;
    return pCacheSendFile(cacheName, url, pCacheSendFileData);
}

void Kernel::ClearCache() {
    if (pCacheClear) pCacheClear(pCacheClearData);
}

// Reads the image header straight from the work folder instead of asking the host, so it works
// without cache callbacks. On false, value is left untouched.
bool Kernel::GetCacheFileProperty(const String& fileName, uint32_t property, float& value) {
    if (!CheckCacheFileName(fileName)) return false;
    if (property < 1 || property > 5) return false;
    if (property > kPropertyHeight) {
        BuildCompleteFileNameForCaching(fileName);
        return false;
    }
    char ext[4];
    LowerExtension(fileName, ext);
    const bool tga = std::strcmp(ext, "tga") == 0, jpg = std::strcmp(ext, "jpg") == 0;
    const bool dds = std::strcmp(ext, "dds") == 0, ddz = std::strcmp(ext, "ddz") == 0;
    // Other extensions stop here, before the disk is touched.
    if (!tga && !jpg && !dds && !ddz) return false;

    // The same layout as the cache names, below the work path: "Hero.jpg" is looked for in the
    // textures folder under the resource folder. The name was checked above, so it cannot climb
    // out with "..".
    String path = sWorkPath;
    path += ResourceTypeTable::kResourceFolder;
    path += ResourceTypeTable::GetFolder(Resource::kTypeTexture);
    path += fileName;
    File file;
    if (!file.OpenForLoad(path.GetBuffer(), true)) return false;
    // A reference into the file object, which is why the header is read before Close.
    const Buffer& bytes = file.GetStream();
    uint32_t width = 0, height = 0, bytesPerPixel = 0;
    bool read = false;
    if (tga)
        read = ImageUtils::ReadHeaderInfosTGA(bytes.GetData(), bytes.GetSize(), width, height, bytesPerPixel);
    else if (jpg)
        read = ImageUtils::ReadHeaderInfosJPG(bytes.GetData(), bytes.GetSize(), width, height);
    else
        read = ReadDDSLikeSize(bytes, dds ? "DDS " : "DDZ ", width, height);
    file.Close();
    if (!read) return false;
    value = float(property == kPropertyWidth ? width : height);
    return true;
}

// Shares the download callback with AddCacheFile. The empty file name tells the two apart, since
// AddCacheFile never passes one.
void Kernel::Install(const String& packURL) {
    if (!pCacheAddFile) {
        WarnUnavailable(kInstallUnavailable);
        return;
    }
    pCacheAddFile(String(), packURL, String(), false, pCacheAddFileData);
}

bool Kernel::IsInstalled(const String& packURL) {
    if (!pCacheGetFileStatus) {
        WarnUnavailable(kInstallUnavailable);
        return false;
    }
    // The pack address goes to the host as it is, without cache naming. A status of 1 or more
    // counts as installed; 0.5, or a negative status, does not.
    return pCacheGetFileStatus(packURL, pCacheGetFileStatusData) >= 1.0f;
}

// Without a callback the answer is 0, not the -1 that the cache file queries give.
float Kernel::GetInstallationStatus(const String& packURL) {
    if (!pCacheGetFileStatus) {
        WarnUnavailable(kInstallUnavailable);
        return 0.0f;
    }
    return pCacheGetFileStatus(packURL, pCacheGetFileStatusData);
}

bool Kernel::Launch(const String& packURL, const String& configURL) {
    if (!pPackLaunch) {
        WarnUnavailable(kInstallUnavailable);
        return false;
    }
    return pPackLaunch(packURL, configURL, pPackLaunchData);
}

void Kernel::OpenURL(const String& url, const String& target) {
    if (!pOpenURL) {
        WarnUnavailable(kOpenURLUnavailable);
        return;
    }
    pOpenURL(url, target, pOpenURLData);
}

void Kernel::NetworkAuthenticate(const String& url, const String& login, const String& password) {
    if (!pNetworkAuthenticate) {
        WarnUnavailable(kNetworkUnavailable);
        return;
    }
    // Set before the call, so that a host which answers from inside the callback has its result
    // kept rather than overwritten by the pending state. NetworkDisconnect and NetworkCreateHost
    // keep the same order.
    if (pNetworkInfos) pNetworkInfos->iNetworkStatus = NetworkInfos::kStatusPending;
    pNetworkAuthenticate(url, login, password, pNetworkAuthenticateData);
}

void Kernel::NetworkDisconnect() {
    if (!pNetworkDisconnect) {
        WarnUnavailable(kNetworkUnavailable);
        return;
    }
    if (pNetworkInfos) pNetworkInfos->iNetworkStatus = NetworkInfos::kStatusNone;
    pNetworkDisconnect(pNetworkDisconnectData);
}

void Kernel::NetworkCreateHost(uint16_t port) {
    if (!pNetworkCreateHost) {
        WarnUnavailable(kNetworkUnavailable);
        return;
    }
    if (pNetworkInfos) pNetworkInfos->iNetworkStatus = NetworkInfos::kStatusPending;
    pNetworkCreateHost(port, pNetworkCreateHostData);
}

void Kernel::NetworkSearchLANServer(uint16_t port) {
    // A callback registered without data counts as missing here, unlike in the other network
    // calls. The search leaves the network status alone.
    if (!pNetworkSearchLANServer || !pNetworkSearchLANServerData) {
        WarnUnavailable(kNetworkUnavailable);
        return;
    }
    pNetworkSearchLANServer(port, pNetworkSearchLANServerData);
}

// The editor hooks are optional: without a callback this and the two calls below do nothing and
// log nothing.
void Kernel::RefreshEditorUI() {
    if (pRefreshEditorUI) pRefreshEditorUI();
}

void Kernel::SetEditorProgress(float progress) {
    if (pSetEditorProgress) pSetEditorProgress(progress);
}

void Kernel::DebugAIStack(const String& text, const AIInstance* instance) {
    if (pDebugAIStack) pDebugAIStack(text, instance, pDebugAIStackData);
}

}  // namespace EngineCore
}  // namespace Tarvex
