// BenchTempFolder: a fresh folder under $TMPDIR (or /tmp) for the files a
// benchmark writes, removed with everything in it when the owner goes (or at
// Remove), so a run leaves nothing behind. Path() is empty when the folder
// could not be made. Every file a benchmark writes goes under TempBase(), so
// that a child of the bench binary, given a $TMPDIR of its own, leaves
// nothing outside it whatever its end.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <string>

#include "EngineCore/LowLevel/Core/FileUtils.h"

namespace TarvexBench {

// $TMPDIR, or /tmp without it.
inline std::string TempBase() {
    const char* base = std::getenv("TMPDIR");
    return base && *base ? base : "/tmp";
}

class BenchTempFolder {
public:
    explicit BenchTempFolder(const char* prefix) {
        std::string t = TempBase() + "/" + prefix + "-XXXXXX";
        if (mkdtemp(&t[0])) path = t;
    }
    ~BenchTempFolder() { Remove(); }
    BenchTempFolder(const BenchTempFolder&) = delete;
    BenchTempFolder& operator=(const BenchTempFolder&) = delete;

    const std::string& Path() const { return path; }
    // Removes the folder now; later calls, and the destructor, do nothing.
    void Remove() {
        if (!path.empty()) Tarvex::EngineCore::FileUtils::DeleteDirectory(path.c_str(), true);
        path.clear();
    }

private:
    std::string path;
};

}  // namespace TarvexBench
