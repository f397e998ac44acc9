// BenchTempFolder: a fresh folder under $TMPDIR (or /tmp) for the files a
// benchmark writes, removed with everything in it when the owner goes, so a
// run leaves nothing behind. Path() is empty when the folder could not be made.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <string>

#include "EngineCore/LowLevel/Core/FileUtils.h"

namespace TarvexBench {

class BenchTempFolder {
public:
    explicit BenchTempFolder(const char* prefix) {
        const char* base = std::getenv("TMPDIR");
        std::string t = std::string(base && *base ? base : "/tmp") + "/" + prefix + "-XXXXXX";
        if (mkdtemp(&t[0])) path = t;
    }
    ~BenchTempFolder() {
        if (!path.empty()) Tarvex::EngineCore::FileUtils::DeleteDirectory(path.c_str(), true);
    }
    BenchTempFolder(const BenchTempFolder&) = delete;
    BenchTempFolder& operator=(const BenchTempFolder&) = delete;

    const std::string& Path() const { return path; }

private:
    std::string path;
};

}  // namespace TarvexBench
