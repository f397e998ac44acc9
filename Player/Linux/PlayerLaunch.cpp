#include "Player/Linux/PlayerLaunch.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "EngineCore/LowLevel/Core/FileUtils.h"

namespace Tarvex {
namespace Player {

namespace {

// Folder part of a path: up to and including the last "\" or, when there is
// none, the last "/"; npos when it has neither.
size_t FolderEnd(const std::string& path) {
    size_t end = path.rfind('\\');
    if (end == std::string::npos) end = path.rfind('/');
    return end;
}

std::string HomeJoin(const char* home, const char* folder, const char* name) {
    return std::string(home) + folder + name;
}

constexpr const char* kPlayerFolder = "/Library/Brenvik/Player/";
constexpr const char* kDocumentsFolder = "/Documents/Brenvik/";

}  // namespace

bool CanOpen(const std::string& path) {
    // Only regular files: opening a pipe would block, a folder or a device
    // reads as nothing (or as an endless stream).
    if (path.empty() || !EngineCore::FileUtils::FileExists(EngineCore::String(path.c_str()))) return false;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    std::fclose(f);
    return true;
}

std::string ExecutablePath() {
    std::string path(256, '\0');
    for (;;) {
        const ssize_t n = readlink("/proc/self/exe", &path[0], path.size());
        if (n < 0) return std::string();
        if (size_t(n) < path.size()) {
            path.resize(size_t(n));
            return path;
        }
        path.resize(path.size() * 2);
    }
}

std::string RootFolderFor(const std::string& argv0, const std::string& executablePath) {
    const std::string& program = argv0.find('/') == std::string::npos && !executablePath.empty()
                                     ? executablePath
                                     : argv0;
    const size_t end = FolderEnd(program);
    const std::string folder = end == std::string::npos ? program : program.substr(0, end + 1);
    return folder + "../Resources/";
}

std::string FindGamePack(const std::string& folder) {
    DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) return std::string();
    std::string found;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == kLoadingPackName || name == kOptionsPackName) continue;
        if (name.size() > 4 && strcasecmp(name.c_str() + name.size() - 4, ".qvk") == 0) {
            found = name;
            break;
        }
    }
    closedir(dir);
    return found;
}

std::string ReadConfiguration(const std::string& root, const char* home, PlayerStartup& startup) {
    std::vector<std::string> places = {root + kConfigFileName};
    if (home) {
        places.push_back(HomeJoin(home, kPlayerFolder, kConfigFileName));
        places.push_back(HomeJoin(home, kDocumentsFolder, kConfigFileName));
    }
    for (const std::string& place : places)
        if (ReadGeometryFile(place, startup)) return place;
    return std::string();
}

LaunchPlan PlanLaunch(const PlayerStartup& startup, const std::string& startRoot, const char* home) {
    LaunchPlan plan;
    plan.mode = startup.mode;
    plan.root = startRoot;
    std::string gamePack;
    if (startup.hasPack) {
        gamePack = startup.pack;
        struct stat st;
        if (stat(gamePack.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
            plan.console.push_back("'" + gamePack + "' is not a regular file: only pack files can be played");
            plan.exitStatus = 1;
            return plan;
        }
        if (CanOpen(gamePack)) {
            const size_t end = FolderEnd(gamePack);
            if (end != std::string::npos) plan.root = gamePack.substr(0, end + 1);
        }
    } else {
        gamePack = FindGamePack(plan.root);
    }
    plan.hasGamePack = !gamePack.empty();

    if (plan.hasGamePack) {
        std::vector<std::string> places = {plan.root + kLoadingPackName};
        if (home) places.push_back(HomeJoin(home, kPlayerFolder, kLoadingPackName));
        for (const std::string& place : places) {
            if (CanOpen(place)) {
                plan.loadingPack = "file://" + place;
                break;
            }
        }
        if (plan.loadingPack.empty()) {
            plan.exitStatus = 1;
            return plan;
        }
        const std::string packFile = CanOpen(gamePack) ? gamePack : plan.root + gamePack;
        const bool packOpens = CanOpen(packFile);
        plan.dataPack = packOpens ? "file://" + packFile : gamePack;
        if (startup.hasConfig) {
            plan.hasConfig = true;
            plan.config = startup.config;
        } else if (packFile.size() > 3) {
            const std::string xml = packFile.substr(0, packFile.size() - 3) + "xml";
            if (CanOpen(xml)) {
                plan.hasConfig = true;
                plan.config = "file://" + xml;
            }
        }
        plan.title = gamePack;
    }

    if (plan.mode != PlayerStartup::kPlayer || !plan.hasGamePack) {
        std::vector<std::string> places = {kOptionsPackName, plan.root + kOptionsPackName};
        if (home) places.push_back(HomeJoin(home, kPlayerFolder, kOptionsPackName));
        std::string options;
        for (const std::string& place : places) {
            if (CanOpen(place)) {
                options = place;
                break;
            }
        }
        if (options.empty()) {
            plan.console.push_back("cant find data Pack");
            plan.exitStatus = 1;
            return plan;
        }
        plan.dataPack = "file://" + options;
        if (!plan.hasGamePack) {
            plan.mode = PlayerStartup::kOptionsPanel;
            plan.console.push_back("Option Panel mode");
        }
    }

    if (plan.hasGamePack) {
        plan.console.push_back("root : " + plan.root);
        plan.console.push_back("Loading Pack : " + plan.loadingPack);
        plan.console.push_back("Data Pack : " + plan.dataPack);
    }
    if (plan.mode == PlayerStartup::kOptionsPanel)
        plan.title = "Zelvo 3D Player Options";
    else if (plan.mode == PlayerStartup::kAboutBox)
        plan.title = "About Zelvo 3D Player";
    return plan;
}

}  // namespace Player
}  // namespace Tarvex
