// Pack loading and entry reading on arbitrary bytes: the header and table checks,
// whole reads, partial reads and the static read of the file manager's worker.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/PakFile.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "FuzzTarget.h"

using namespace Tarvex::EngineCore;

namespace {

// One scratch file per process, rewritten for each input.
const char* ScratchPath() {
    static char path[512] = "";
    if (!path[0]) {
        const char* base = std::getenv("TMPDIR");
        std::snprintf(path, sizeof path, "%s/tvxfuzz-pack-XXXXXX", base && *base ? base : "/tmp");
        const int fd = mkstemp(path);
        if (fd >= 0) ::close(fd);
        std::atexit([] { ::unlink(ScratchPath()); });
    }
    return path;
}

void ReadEverything(PakFile& pack) {
    pack.SetUsePakSystem(true);
    Buffer out;
    Buffer scratch;
    scratch.Reserve(PakFile::kStaticReadSize);
    Buffer fixed;
    fixed.Reserve(PakFile::kStaticReadSize);
    const uint32_t n = pack.GetEntryCount() < 32 ? pack.GetEntryCount() : 32;
    for (uint32_t i = 0; i < n; ++i) {
        pack.OpenEntry(i, &out);
        String name = pack.GetEntryAt(i).sName;
        uint32_t size = 0;
        pack.OpenFile(name, &out, &size, 0, 0);
        name = pack.GetEntryAt(i).sName;
        if (pack.OpenFile(name, &out, &size, 0, 5000)) {
            name = pack.GetEntryAt(i).sName;
            pack.OpenFile(name, &out, &size, 4097, 3000);
        }
        pack.StaticOpenFile(pack.GetEntryAt(i).sName, &fixed, scratch);
        pack.GetCRCFile(pack.GetEntryAt(i).sName);
    }
}

}  // namespace

TVX_FUZZ_TARGET(pack) {
    const char* path = ScratchPath();
    const int fd = ::open(path, O_WRONLY | O_TRUNC);
    if (fd < 0) return 0;
    const bool written = size == 0 || ::write(fd, data, size) == ssize_t(size);
    ::close(fd);
    if (!written) return 0;
    const String file(path);
    for (bool secondKind : {false, true}) {
        PakFile::IsValid(file, secondKind, 0);
        PakFile pack;
        String found("Games/");
        if (pack.LoadPakFile(file, secondKind, &found, String("gam"), 0)) ReadEverything(pack);
    }
    // The same bytes as a pack starting 7 bytes into its file.
    if (size > 7) {
        PakFile pack;
        if (pack.LoadPakFile(file, false, nullptr, String(), 7)) ReadEverything(pack);
    }
    return 0;
}
