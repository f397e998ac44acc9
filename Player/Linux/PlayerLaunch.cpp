/*
 * Works out what the player is to open before the client exists: which packs, which configuration,
 * which root folder and which title. PlanLaunch makes these decisions and returns them as a
 * LaunchPlan, with error and console lines collected in it rather than printed. The helpers around
 * it test files, resolve paths and list the folders to search, and the order of such a list is its
 * priority. Folder strings end in a slash, because file names are appended to them directly.
 */
#include "Player/Linux/PlayerLaunch.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/FileUtils.h"
#include "EngineCore/LowLevel/Core/PakFile.h"
#include "EngineCore/LowLevel/Core/PrintableText.h"

namespace Tarvex {
namespace Player {

namespace {

// Folder part of a path: up to and including the last "\" or, when there is
// none, the last "/"; npos when it has neither.
size_t FolderEnd(const std::string& path) {
    // A backslash wins even when a slash comes later: "a\b/c" gives 1, so the folder is "a\".
    size_t end = path.rfind('\\');
    if (end == std::string::npos) end = path.rfind('/');
    return end;
}

constexpr const char* kPlayerFolder = "/Library/Brenvik/Player/";
constexpr const char* kDocumentsFolder = "/Documents/Brenvik/";

// An address the client fetches rather than a file: "scheme://...".
bool IsAddress(const std::string& text) { return text.find("://") != std::string::npos; }

// The first of `folders` holding `name`, joined; empty when none does.
std::string FindIn(const std::vector<std::string>& folders, const char* name) {
    for (const std::string& folder : folders)
        if (CanOpen(folder + name)) return folder + name;
    return std::string();
}

void AddFolder(std::vector<std::string>& folders, const std::string& folder) {
    // Folders are compared as text, so two spellings of one folder both stay. A repeated folder
    // keeps its earlier place in the search order.
    for (const std::string& f : folders)
        if (f == folder) return;
    folders.push_back(folder);
}

std::string NotFound(const char* what, const char* name, const std::vector<std::string>& folders) {
    std::string line = std::string(kProgramName) + ": cannot find the " + what + " '" + name + "' in ";
    for (size_t i = 0; i < folders.size(); ++i)
        line += (i ? ", " : "") + EngineCore::PrintableText::Escape(folders[i]);
    return line;
}

}  // namespace

// Returns the reason a file cannot be opened, or an empty string when it can; callers test for
// empty as success.
std::string PackOpenError(const std::string& path) {
    if (path.empty()) return "no file named";
    struct stat info;
    if (stat(path.c_str(), &info) != 0) return std::strerror(errno);
    // Tested before fopen, which would wait on a pipe that has no writer.
    if (!S_ISREG(info.st_mode)) return "not a regular file";
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return std::strerror(errno);
    std::fclose(f);
    return std::string();
}

std::string ConfigReadError(const std::string& config) {
    static const char kFileScheme[] = "file://";
    const size_t schemeSize = sizeof kFileScheme - 1;
    if (config.compare(0, schemeSize, kFileScheme) == 0) return PackOpenError(config.substr(schemeSize));
    return IsAddress(config) ? std::string() : PackOpenError(config);
}

namespace {
// The engine reports what is wrong with a pack as a log warning.
std::string* gPackReason = nullptr;
void KeepPackReason(int32_t, const char* text) {
    // The first message is kept and later ones are dropped. Outside a check the pointer is null
    // and messages are ignored.
    if (gPackReason && gPackReason->empty() && text) *gPackReason = text;
}
}  // namespace

bool CheckGamePack(const std::string& path, std::string* reason) {
    std::string error = PackOpenError(path);
    if (error.empty()) {
        // Start-up runs before the client sets its own log callbacks.
        std::string logged;
        // The callback receives no pointer to this local string, so it finds it through the
        // global. That allows one check at a time, and the global must be cleared before the
        // string goes out of scope.
        gPackReason = &logged;
        EngineCore::Log::SetWarningCallback(&KeepPackReason);
        EngineCore::Log::SetErrorCallback(&KeepPackReason);
        const bool valid = EngineCore::PakFile::IsValid(EngineCore::String(path.c_str()), false, 0);
        // The callbacks are set to null, not put back to earlier ones, so a check made after other
        // callbacks were installed would remove them.
        EngineCore::Log::SetWarningCallback(nullptr);
        EngineCore::Log::SetErrorCallback(nullptr);
        gPackReason = nullptr;
        if (valid) return true;
        error = logged.empty() ? "not a game pack" : "not a game pack (" + logged + ")";
    }
    if (reason) *reason = error;
    return false;
}

std::string AbsolutePath(const std::string& path) {
    if (path.empty()) return path;
    std::string absolute = path;
    if (path[0] != '/') {
        char* cwd = getcwd(nullptr, 0);
        if (cwd) {
            // The root folder already ends in a slash; adding another would give "//name".
            absolute = std::string(cwd) + (std::string(cwd) == "/" ? "" : "/") + path;
            std::free(cwd);
        }
    }
    // A folder is resolved whole; a file keeps its name and its folder is resolved.
    const bool folder = absolute.back() == '/';
    // For "/g/a.qvk" the last slash is at 2, so end is 3: "/g/" is resolved and "a.qvk" is
    // appended unchanged. A pack that is itself a symbolic link thus keeps the link's name and
    // folder.
    const size_t end = folder ? absolute.size() : absolute.rfind('/') + 1;
    char* real = realpath(absolute.substr(0, end).c_str(), nullptr);
    // This happens when the folder does not exist, for example; the path is then returned
    // unresolved. If getcwd failed too, it can still be relative.
    if (!real) return absolute;
    std::string resolved = real;
    std::free(real);
    // realpath drops the trailing slash except for the root itself, so it is put back here.
    if (resolved != "/") resolved += "/";
    return resolved + absolute.substr(end);
}

std::vector<std::string> UserPlayerFolders(const char* home) {
    std::vector<std::string> folders;
    if (!home || !home[0]) return folders;
    const char* data = std::getenv("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is ignored, as it would depend on the current folder.
    std::string dataHome = data && data[0] == '/' ? data : std::string(home) + "/.local/share";
    while (dataHome.size() > 1 && dataHome.back() == '/') dataHome.pop_back();
    folders.push_back(dataHome + "/Brenvik/Player/");
    AddFolder(folders, std::string(home) + kPlayerFolder);
    return folders;
}

bool CanOpen(const std::string& path) {
    // Only regular files: opening a pipe would block, a folder or a device
    // reads as nothing (or as an endless stream).
    if (path.empty() || !EngineCore::FileUtils::FileExists(EngineCore::String(path.c_str()))) return false;
    // Existing is not enough: opening the file also shows whether this user may read it.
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
        // readlink cuts a long path silently and adds no terminator. A result that fills the
        // buffer may be incomplete, so the loop tries again with twice the space, 512 after 256.
        if (size_t(n) < path.size()) {
            path.resize(size_t(n));
            return path;
        }
        path.resize(path.size() * 2);
    }
}

std::string RootFolderFor(const std::string& argv0, const std::string& executablePath) {
    // A name without a slash was usually found through PATH and says nothing about the folder, so
    // the executable's real path is used when known. "/opt/p/bin/player" then gives
    // "/opt/p/bin/../Resources/".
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
    // readdir promises no sorted order, so with several game packs in the folder the file system
    // decides which is found first.
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == kLoadingPackName || name == kOptionsPackName) continue;
        // The suffix matches in either case, and the size test rejects a file named just ".qvk".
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
    for (const std::string& folder : UserPlayerFolders(home)) places.push_back(folder + kConfigFileName);
    if (home && home[0]) places.push_back(std::string(home) + kDocumentsFolder + kConfigFileName);
    // The search ends at the first file that reads successfully, so the root's configuration takes
    // precedence over the user's.
    for (const std::string& place : places)
        if (ReadGeometryFile(place, startup)) return place;
    return std::string();
}

LaunchPlan PlanLaunch(const PlayerStartup& startup, const std::string& startRoot, const char* home) {
    LaunchPlan plan;
    plan.mode = startup.mode;
    plan.root = startRoot;
    std::string gamePack;
    // Returns a copy of the plan as filled so far, so a failed launch still carries its earlier
    // error and console lines.
    const auto fail = [&plan](const std::string& line) {
        plan.errors.push_back(line);
        plan.exitStatus = 1;
        return plan;
    };
    if (startup.hasPack) {
        gamePack = startup.pack;
        if (IsAddress(gamePack)) {
            // gamePackFile stays empty for an address, which later keeps this dataPack from being
            // overwritten and skips the search for a matching xml file.
            plan.dataPack = gamePack;
        } else {
            std::string file = gamePack;
            std::string error = PackOpenError(file);
            // A bare name may also be one of the root folder's packs.
            if (!error.empty() && file[0] != '/' && PackOpenError(plan.root + file).empty()) {
                file = plan.root + file;
                error.clear();
            } else if (error.empty()) {
                const size_t end = FolderEnd(gamePack);
                // A pack opened by its path moves the root to its own folder: "games/a.qvk"
                // started from "/home/u" makes it "/home/u/games/" if no links are involved. A
                // bare name has no folder part and leaves the root alone. This must precede the
                // building of the folder list, which begins with the root.
                if (end != std::string::npos) plan.root = AbsolutePath(gamePack.substr(0, end + 1));
            }
            if (!error.empty())
                return fail(std::string(kProgramName) + ": cannot open game pack '" +
                            EngineCore::PrintableText::Escape(gamePack) + "': " + error);
            plan.gamePackFile = AbsolutePath(file);
        }
    } else {
        gamePack = FindGamePack(plan.root);
        if (!gamePack.empty()) plan.gamePackFile = plan.root + gamePack;
    }
    plan.hasGamePack = !gamePack.empty();
    if (!plan.gamePackFile.empty()) plan.dataPack = "file://" + plan.gamePackFile;

    // The game's folder first, then the player's own, then the user's.
    std::vector<std::string> folders = {plan.root};
    AddFolder(folders, startRoot);
    for (const std::string& folder : UserPlayerFolders(home)) AddFolder(folders, folder);

    if (plan.hasGamePack) {
        const std::string loading = FindIn(folders, kLoadingPackName);
        if (loading.empty()) return fail(NotFound("loading pack", kLoadingPackName, folders));
        plan.loadingPack = "file://" + loading;
        const std::string& packFile = plan.gamePackFile;
        if (startup.hasConfig) {
            // A local file that cannot be read is said here, once, with its
            // reason; the game goes on without it.
            const std::string error = ConfigReadError(startup.config);
            if (error.empty()) {
                plan.hasConfig = true;
                plan.config = startup.config;
            } else {
                plan.errors.push_back(std::string(kProgramName) + ": cannot read start-up configuration '" +
                                      EngineCore::PrintableText::Escape(startup.config) + "': " + error);
            }
        } else if (packFile.size() > 3) {
            // Only the last three characters are replaced, the dot stays: "/g/a.qvk" becomes
            // "/g/a.xml". A missing xml file is no error.
            const std::string xml = packFile.substr(0, packFile.size() - 3) + "xml";
            if (CanOpen(xml)) {
                plan.hasConfig = true;
                plan.config = "file://" + xml;
            }
        }
        plan.title = gamePack;
    }

    if (plan.mode != PlayerStartup::kPlayer || !plan.hasGamePack) {
        // The current folder first, as it always was.
        std::vector<std::string> optionsFolders = {AbsolutePath("./")};
        for (const std::string& folder : folders) AddFolder(optionsFolders, folder);
        const std::string options = FindIn(optionsFolders, kOptionsPackName);
        if (options.empty()) {
            plan.console.push_back("cant find data Pack");
            return fail(NotFound("options pack", kOptionsPackName, optionsFolders));
        }
        // This replaces the game as the data pack even when one was found: the panel or the About
        // box is what runs, while the game's loading pack and configuration stay in the plan.
        plan.dataPack = "file://" + options;
        // Without a game the panel opens, unless the About box was asked for.
        if (!plan.hasGamePack && plan.mode == PlayerStartup::kPlayer) {
            plan.mode = PlayerStartup::kOptionsPanel;
            plan.console.push_back("Option Panel mode");
        }
    }

    // Reported last, so that the data pack shown is the final one, after the options pack may have
    // replaced it.
    if (plan.hasGamePack) {
        plan.console.push_back("root : " + EngineCore::PrintableText::Escape(plan.root));
        plan.console.push_back("Loading Pack : " + EngineCore::PrintableText::Escape(plan.loadingPack));
        plan.console.push_back("Data Pack : " + EngineCore::PrintableText::Escape(plan.dataPack));
    }
    // These titles replace the pack name set above; in player mode that name stays.
    if (plan.mode == PlayerStartup::kOptionsPanel)
        plan.title = "Zelvo 3D Player Options";
    else if (plan.mode == PlayerStartup::kAboutBox)
        plan.title = "About Zelvo 3D Player";
    return plan;
}

}  // namespace Player
}  // namespace Tarvex
