/*
 * Compares two listings of /tmp: the constructor makes the folder, then takes the first, and
 * Clean, after an abnormal end, takes the second and deletes the names that are new. So the object
 * must be built before the child starts.
 */
#include "bench/BenchLeftBehind.h"

#include <dirent.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace TarvexBench {

namespace {

constexpr const char* kTmp = "/tmp";

}  // namespace

BenchLeftBehind::BenchLeftBehind() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : kTmp) + "/tvx-benchchild-XXXXXX";
    // mkdtemp fills in the X's in place; when it fails, folder stays empty and Clean skips it.
    if (mkdtemp(&pattern[0])) folder = pattern;
    before = BenchNamesInTmp();
}

BenchLeftBehind::~BenchLeftBehind() { Clean(false); }

std::set<std::string> BenchLeftBehind::BenchNamesInTmp() {
    std::set<std::string> names;
    DIR* dir = opendir(kTmp);
    if (!dir) return names;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        // "tvx_xml_bench_1" passes; "tvx-cache" does not, lacking "bench".
        if ((name.compare(0, 3, "tvx") == 0 || name.compare(0, 3, "tvq") == 0) &&
            name.find("bench") != std::string::npos)
            names.insert(name);
    }
    closedir(dir);
    return names;
}

std::vector<std::string> BenchLeftBehind::Clean(bool endedNormally) {
    std::vector<std::string> removed;
    if (cleaned) return removed;
    // Set before any removal, so the destructor does nothing after an explicit Clean.
    cleaned = true;
    std::error_code ignored;
    // remove_all takes a symbolic link away, not what it points to.
    if (!folder.empty()) std::filesystem::remove_all(folder, ignored);
    if (endedNormally) return removed;
    for (const std::string& name : BenchNamesInTmp()) {
        // Goes by name alone: an entry already there stays, even if the child rewrote it.
        if (before.count(name)) continue;
        const std::string path = std::string(kTmp) + "/" + name;
        if (std::filesystem::remove_all(path, ignored) > 0) removed.push_back(path);
    }
    return removed;
}

}  // namespace TarvexBench
