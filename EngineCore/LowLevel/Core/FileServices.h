// FileServices: what the file layer (File, PakFile, FileManager) asks of its
// owner, the kernel: the work path, the run mode and the file manager.
//
// The kernel implements this interface and installs itself with Install at
// start-up (and Install(nullptr) at shut-down); tools and tests install a
// StandaloneFileServices. With nothing installed the file layer runs alone:
// an empty work path, editor mode, no file manager.
//
// Promises: the installed pointer is read and written atomically. The owner
// sets its work path and mode before files are opened and keeps them while
// worker threads may read them; the object outlives its installation.
#pragma once

#include <atomic>
#include <cstdint>

#include "EngineCore/LowLevel/Core/String.h"

namespace Tarvex {
namespace EngineCore {

class FileManager;

class FileServices {
public:
    // Run modes, as the kernel is started with.
    enum Mode : uint32_t { kModeEditor = 0, kModePlayer = 1 };

    virtual ~FileServices() = default;

    // The folder that holds the game's files, "" or ending with "/".
    virtual const String& GetWorkPath() const = 0;
    virtual uint32_t GetMode() const = 0;
    // The file manager, or null while there is none.
    virtual FileManager* GetFileManager() const = 0;

    // Makes `services` the owner the file layer asks; null removes it.
    static void Install(FileServices* services) { pInstalled.store(services, std::memory_order_release); }
    static FileServices* Get() { return pInstalled.load(std::memory_order_acquire); }

    // Shortcuts that answer the defaults when no owner is installed.
    static const String& WorkPath();
    static bool IsPlayerMode() {
        const FileServices* s = Get();
        return s && s->GetMode() == kModePlayer;
    }
    static FileManager* Manager() {
        const FileServices* s = Get();
        return s ? s->GetFileManager() : nullptr;
    }

private:
    static std::atomic<FileServices*> pInstalled;
};

}  // namespace EngineCore
}  // namespace Tarvex
