// Replays every registered fuzz target over its seed corpus (fuzz/corpus/<name>/),
// so that inputs that once crashed a loader keep being checked by every test run.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "FuzzTarget.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Log.h"

namespace Tarvex {
namespace Fuzz {
TargetEntry*& TargetList() {
    static TargetEntry* head = nullptr;
    return head;
}
}  // namespace Fuzz
}  // namespace Tarvex

namespace {

std::vector<std::string> ListFiles(const std::string& dir) {
    std::vector<std::string> files;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            const std::string path = dir + "/" + e->d_name;
            struct stat st;
            if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) files.push_back(path);
        }
        closedir(d);
    }
    std::sort(files.begin(), files.end());
    return files;
}

bool ReadFile(const std::string& path, std::vector<uint8_t>& out) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    out.clear();
    uint8_t chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) out.insert(out.end(), chunk, chunk + n);
    std::fclose(f);
    return true;
}

void QuietLog(int32_t, const char*) {}

}  // namespace

int main(int argc, char** argv) {
    const std::string root = argc > 1 ? argv[1] : "fuzz/corpus";
    Tarvex::EngineCore::Log::Init();
    // Targets make resources, objects and scenes with and without a kernel.
    Tarvex::EngineCore::Kernel::InstallEngineHooks();
    // Loaders log every refusal; keep the replay's output to its summary.
    Tarvex::EngineCore::Log::SetMessageCallback(QuietLog);
    Tarvex::EngineCore::Log::SetWarningCallback(QuietLog);
    Tarvex::EngineCore::Log::SetErrorCallback(QuietLog);
    int targets = 0, inputs = 0, missing = 0;
    std::vector<uint8_t> data;
    for (auto* t = Tarvex::Fuzz::TargetList(); t; t = t->next) {
        ++targets;
        const auto files = ListFiles(root + "/" + t->name);
        if (files.empty()) {
            std::fprintf(stderr, "fuzz target %s has no seed corpus in %s/%s\n", t->name,
                         root.c_str(), t->name);
            ++missing;
        }
        for (const auto& f : files) {
            if (!ReadFile(f, data)) continue;
            // Copy into an exact-size heap block so ASan sees any over-read.
            std::vector<uint8_t> exact(data);
            t->function(exact.empty() ? nullptr : exact.data(), exact.size());
            ++inputs;
        }
        t->function(nullptr, 0);
    }
    std::printf("fuzz replay: %d targets, %d inputs\n", targets, inputs);
    return missing ? 1 : 0;
}
