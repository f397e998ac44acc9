// StandaloneFileServices: a FileServices owner for programs that run the file
// layer without the kernel (the content tools, the tests): it holds a work path,
// a mode and an optional file manager that its user sets, and installs itself
// for its lifetime when asked to.
#pragma once

#include "EngineCore/LowLevel/Core/FileServices.h"

namespace Tarvex {
namespace EngineCore {

class StandaloneFileServices : public FileServices {
public:
    // With `install`, becomes the installed owner until destroyed; the one it
    // replaced is installed again then.
    explicit StandaloneFileServices(bool install = true)
        : pPrevious(install ? Get() : nullptr), bInstalled(install) {
        if (install) Install(this);
    }
    ~StandaloneFileServices() override {
        if (bInstalled && Get() == this) Install(pPrevious);
    }

    const String& GetWorkPath() const override { return sWorkPath; }
    uint32_t GetMode() const override { return iMode; }
    FileManager* GetFileManager() const override { return pFileManager; }

    // Set these before files are opened (see FileServices).
    void SetWorkPath(const String& path) { sWorkPath = path; }
    void SetMode(uint32_t mode) { iMode = mode; }
    void SetFileManager(FileManager* manager) { pFileManager = manager; }

private:
    StandaloneFileServices(const StandaloneFileServices&) = delete;
    StandaloneFileServices& operator=(const StandaloneFileServices&) = delete;

    String sWorkPath;
    uint32_t iMode = kModePlayer;
    FileManager* pFileManager = nullptr;
    FileServices* pPrevious;
    bool bInstalled;
};

}  // namespace EngineCore
}  // namespace Tarvex
