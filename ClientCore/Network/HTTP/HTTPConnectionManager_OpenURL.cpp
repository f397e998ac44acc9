// HTTPConnectionManager: opening an address in the user's browser or the host's.
//
// The system's opener (xdg-open) is started with posix_spawnp and an argument
// vector, never through a shell. Only web addresses and files inside the
// engine's own folders (the kernel's work path, the ".cache" and ".saves"
// folders of the user's work directory, links resolved) reach it; an address
// that could read as an option or holds control characters is refused.
#include <spawn.h>
#include <strings.h>
#include <sys/wait.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "ClientCore/Engine/SystemInfo.h"
#include "ClientCore/Network/HTTP/HTTPConnectionManager.h"
#include "ClientCore/Network/NetworkManager.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Log.h"

extern char** environ;

namespace Tarvex {
namespace ClientCore {

using EngineCore::Log;
using EngineCore::String;

namespace {

std::mutex gChildrenLock;
std::vector<pid_t> gChildren;

// Collects openers that have finished, so none stays a zombie.
void ReapChildren() {
    std::lock_guard<std::mutex> lock(gChildrenLock);
    for (size_t i = 0; i < gChildren.size();) {
        if (waitpid(gChildren[i], nullptr, WNOHANG) != 0) {
            gChildren[i] = gChildren.back();
            gChildren.pop_back();
        } else {
            ++i;
        }
    }
}

bool SpawnLauncher(const char* const* argv) {
    ReapChildren();
    pid_t child = 0;
    if (posix_spawnp(&child, argv[0], nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0) return false;
    std::lock_guard<std::mutex> lock(gChildrenLock);
    gChildren.push_back(child);
    return true;
}

bool HasPrefix(const String& text, const char* prefix) {
    return strncasecmp(text.GetBuffer(), prefix, std::strlen(prefix)) == 0;
}

// The real path of a folder, with a final "/"; empty when it does not exist.
String RealFolder(const String& folder) {
    if (folder.IsEmpty()) return String();
    char resolved[PATH_MAX];
    if (!realpath(folder.GetBuffer(), resolved)) return String();
    String result(resolved);
    if (!result.EndsBy(String("/"))) result += "/";
    return result;
}

// Whether a file path, links resolved, lies in one of the engine's folders;
// `resolvedPath` gets the resolved path.
bool IsInsideEngineFolders(const String& path, String* resolvedPath) {
    char resolved[PATH_MAX];
    if (!realpath(path.GetBuffer(), resolved)) return false;
    const String file(resolved);
    String workDirectory = SystemInfo::GetWorkDirectory();
    if (!workDirectory.IsEmpty() && !workDirectory.EndsBy(String("/"))) workDirectory += "/";
    const String roots[] = {RealFolder(EngineCore::Kernel::GetInstance()->GetWorkPath()),
                            workDirectory.IsEmpty() ? String() : RealFolder(workDirectory + ".cache"),
                            workDirectory.IsEmpty() ? String() : RealFolder(workDirectory + ".saves")};
    for (const String& root : roots) {
        if (!root.IsEmpty() && file.GetCharCount() > root.GetCharCount() && file.BeginsBy(root)) {
            *resolvedPath = file;
            return true;
        }
    }
    return false;
}

}  // namespace

std::atomic<HTTPConnectionManager::URLLauncher> HTTPConnectionManager::pLauncher{nullptr};

void HTTPConnectionManager::SetURLLauncher(URLLauncher launcher) { pLauncher.store(launcher); }

void HTTPConnectionManager::OpenURL(const String& address, const String& target) {
    if (address.IsEmpty()) return;
    const int32_t clientType = pNetworkManager ? pNetworkManager->GetClientType() : 0;
    const bool isFile = HasPrefix(address, "file://");
    if (isFile && clientType != 0) {
        OpenBySystem(address);
        return;
    }
    const char* targetText = target.IsEmpty() ? "_self" : target.GetBuffer();
    if (pOpenUrlCallback) {
        pOpenUrlCallback(address.GetBuffer(), targetText);
        return;
    }
    if (pOpenUrlCallbackEx) {
        pOpenUrlCallbackEx(address.GetBuffer(), targetText, pOpenUrlUser);
        return;
    }
    if (clientType != 0) OpenBySystem(address);
}

void HTTPConnectionManager::OpenBySystem(const String& address) {
    const char* text = address.GetBuffer();
    for (uint32_t i = 0; i < address.GetCharCount(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7F) {
            Log::Warning(Log::kNetwork, "Address not opened: it holds control characters.");
            return;
        }
    }
    if (text[0] == '-') {
        Log::WarningF(Log::kNetwork, "Address not opened: %s", text);
        return;
    }
    String argument;
    if (HasPrefix(address, "file://")) {
        const String path = address.Mid(7, address.GetCharCount() - 7);
        if (path.IsEmpty()) return;
        if (!IsInsideEngineFolders(path, &argument)) {
            Log::WarningF(Log::kNetwork, "Address not opened: %s lies outside the engine's folders.", text);
            return;
        }
    } else if (HasPrefix(address, "http://") || HasPrefix(address, "https://")) {
        argument = address;
    } else {
        Log::WarningF(Log::kNetwork, "Address not opened: %s is not a web address or a file.", text);
        return;
    }
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if ((!display || !*display) && (!wayland || !*wayland)) {
        Log::MessageF(Log::kNetwork, "No display to open %s.", text);
        return;
    }
    const char* argv[] = {kLauncher, argument.GetBuffer(), nullptr};
    const URLLauncher launcher = pLauncher.load();
    if (!(launcher ? launcher(argv) : SpawnLauncher(argv)))
        Log::WarningF(Log::kNetwork, "Cannot start %s for %s.", kLauncher, text);
}

}  // namespace ClientCore
}  // namespace Tarvex
