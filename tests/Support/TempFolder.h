// TempFolder: a fresh folder under /tmp for one test, removed with everything
// in it afterwards, with files made in it by relative name.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "EngineCore/LowLevel/Core/FileUtils.h"
#include "EngineCore/LowLevel/Core/String.h"

namespace Tarvex {
namespace Testing {

class TempFolder {
public:
    // `prefix` names the folder ("/tmp/<prefix>-XXXXXX") so a leftover one
    // tells which tests made it.
    explicit TempFolder(const char* prefix = "tvq-test") {
        std::string pattern = std::string("/tmp/") + prefix + "-XXXXXX";
        const char* made = mkdtemp(&pattern[0]);
        EXPECT_NE(made, nullptr);
        sPath = made ? made : "";
    }
    ~TempFolder() {
        if (!sPath.empty()) EngineCore::FileUtils::DeleteDirectory(EngineCore::String(sPath.c_str()), true);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    // The folder joined with `name` ("" gives the folder with a trailing "/").
    std::string operator/(const std::string& name) const { return sPath + "/" + name; }
    const std::string& Path() const { return sPath; }
    // Writes `text` to the relative path `name`, making its folders.
    std::string Make(const std::string& name, const std::string& text = "x") const {
        for (size_t slash = name.find('/'); slash != std::string::npos; slash = name.find('/', slash + 1))
            mkdir((sPath + "/" + name.substr(0, slash)).c_str(), 0700);
        const std::string path = *this / name;
        FILE* f = std::fopen(path.c_str(), "wb");
        EXPECT_NE(f, nullptr) << path;
        if (f) {
            std::fwrite(text.data(), 1, text.size(), f);
            std::fclose(f);
        }
        return path;
    }

private:
    std::string sPath;
};

}  // namespace Testing
}  // namespace Tarvex
