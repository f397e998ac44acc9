#include "tools/tvqcontent/OutputFolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>

#include "EngineCore/LowLevel/Core/FileSync.h"
#include "EngineCore/LowLevel/Core/FileUtils.h"
#include "EngineCore/LowLevel/Core/String.h"

namespace TvqContent {

using Tarvex::EngineCore::FileSync;
using Tarvex::EngineCore::FileUtils;
using Tarvex::EngineCore::String;

namespace {

constexpr const char* kFreshMark = ".tvqcontent";

bool IsFolder(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void RemoveFolder(const std::string& path) { FileUtils::DeleteDirectory(String(path.c_str()), true); }

// The names at the top of a folder.
std::set<std::string> TopNames(const std::string& folder) {
    std::set<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (const dirent* entry = readdir(dir))
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                names.insert(entry->d_name);
        closedir(dir);
    }
    return names;
}

}  // namespace

OutputFolder::~OutputFolder() {
    if (!bCommitted && !sFresh.empty()) RemoveFolder(sFresh);
    if (iLock >= 0) close(iLock);
}

bool OutputFolder::Begin(std::string& error) {
    std::string target = sTarget;
    while (target.size() > 1 && target.back() == '/') target.pop_back();
    struct stat st;
    if (lstat(target.c_str(), &st) == 0) {
        // An existing target (a link stands for the folder it names) is
        // worked on under its real name, beside its real folder.
        char real[PATH_MAX];
        if (!IsFolder(target) || !realpath(target.c_str(), real) || std::strcmp(real, "/") == 0) {
            error = "cannot make the folder '" + sTarget + "'";
            return false;
        }
        target = real;
    }
    const size_t slash = target.find_last_of('/');
    sName = slash == std::string::npos ? target : target.substr(slash + 1);
    sParent = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
    if (sName.empty() || sName == "." || sName == ".." ||
        !FileUtils::CreateDirectory(String(sParent.c_str()))) {
        error = "cannot make the folder '" + sTarget + "'";
        return false;
    }
    RemoveStale();
    String fresh;
    iLock = FileSync::CreateTemporaryFolder(String((sParent + "/." + sName + kFreshMark).c_str()), fresh);
    if (iLock < 0) {
        error = "cannot make a folder beside '" + sTarget + "': " + std::strerror(errno);
        return false;
    }
    sFresh = fresh.GetBuffer();
    return true;
}

void OutputFolder::RemoveStale() const {
    // A fresh folder, or an old output set aside beside one, whose lock no
    // run holds: the lock, not a process id, tells a live run from a killed
    // one (a run as pid 1 in a container has a live namesake outside it).
    const std::string prefix = "." + sName + kFreshMark;
    for (const std::string& name : TopNames(sParent)) {
        if (name.compare(0, prefix.size(), prefix) != 0) continue;
        const std::string path = sParent + "/" + name;
        const int lock = FileSync::LockLeftoverFolder(path.c_str());
        if (lock < 0) continue;
        RemoveFolder(path);
        close(lock);
    }
}

bool OutputFolder::Commit(std::string& error) {
    if (sFresh.empty()) return false;
    const std::string target = sParent + "/" + sName;
    struct stat st;
    if (lstat(target.c_str(), &st) != 0) {
        if (rename(sFresh.c_str(), target.c_str()) != 0) {
            error = "cannot put the output in place as '" + sTarget + "': " + std::strerror(errno);
            return false;
        }
        bCommitted = true;
        return true;
    }
    const std::set<std::string> written = TopNames(sFresh);
    for (const std::string& name : TopNames(target)) {
        if (written.count(name)) continue;
        error = "'" + sTarget + "' holds '" + name + "', which is not part of a work folder: it is not replaced";
        return false;
    }
    // One step: the new output takes the name, the old one takes the fresh
    // folder's and goes with it.
    if (renameat2(AT_FDCWD, sFresh.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) != 0) {
        if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) {
            error = "cannot put the output in place as '" + sTarget + "': " + std::strerror(errno);
            return false;
        }
        // A file system without exchange: the old output steps aside first.
        const std::string old = sFresh + "-old";
        RemoveFolder(old);
        if (rename(target.c_str(), old.c_str()) != 0 || rename(sFresh.c_str(), target.c_str()) != 0) {
            error = "cannot put the output in place as '" + sTarget + "': " + std::strerror(errno);
            rename(old.c_str(), target.c_str());
            return false;
        }
        RemoveFolder(old);
        bCommitted = true;
        return true;
    }
    RemoveFolder(sFresh);
    bCommitted = true;
    return true;
}

}  // namespace TvqContent
