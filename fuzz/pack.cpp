// Pack loading and entry reading on arbitrary bytes: the header and table checks,
// whole reads, partial reads and the static read of the file manager's worker.
// The bytes are handed over as a file held in memory (an anonymous memory file
// opened again by its /proc path), so the reader's own open and positional
// reads run unchanged without a disk write per input.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/PakFile.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "FuzzTarget.h"

using namespace Tarvex::EngineCore;

namespace {

// The process's input file: a memory file when the system has them, else a
// scratch file on disk. Its path opens the same bytes again.
struct InputFile {
    int fd = -1;
    char path[512] = "";
    bool onDisk = false;

    InputFile() {
        fd = memfd_create("tvxfuzz-pack", MFD_CLOEXEC);
        if (fd >= 0) {
            std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
            if (::access(path, R_OK) == 0) return;
            ::close(fd);
        }
        const char* base = std::getenv("TMPDIR");
        std::snprintf(path, sizeof path, "%s/tvxfuzz-pack-XXXXXX", base && *base ? base : "/tmp");
        fd = mkstemp(path);
        onDisk = fd >= 0;
    }
    ~InputFile() {
        if (fd >= 0) ::close(fd);
        if (onDisk) ::unlink(path);
    }
    // Replaces the content with the input's bytes.
    bool Write(const uint8_t* data, size_t size) {
        if (fd < 0 || ::ftruncate(fd, 0) != 0) return false;
        size_t done = 0;
        while (done < size) {
            const ssize_t n = ::pwrite(fd, data + done, size - done, off_t(done));
            if (n <= 0) return false;
            done += size_t(n);
        }
        return true;
    }
};

// Buffers the reads reuse from input to input, as the file manager's worker does.
struct ReadBuffers {
    Buffer out;
    Buffer scratch;
    Buffer fixed;
    ReadBuffers() {
        scratch.Reserve(PakFile::kStaticReadSize);
        fixed.Reserve(PakFile::kStaticReadSize);
    }
};

void ReadEverything(PakFile& pack, ReadBuffers& b) {
    pack.SetUsePakSystem(true);
    const uint32_t n = pack.GetEntryCount() < 32 ? pack.GetEntryCount() : 32;
    for (uint32_t i = 0; i < n; ++i) {
        pack.OpenEntry(i, &b.out);
        String name = pack.GetEntryAt(i).sName.ToString();
        uint32_t size = 0;
        pack.OpenFile(name, &b.out, &size, 0, 0);
        name = pack.GetEntryAt(i).sName.ToString();
        if (pack.OpenFile(name, &b.out, &size, 0, 5000)) {
            name = pack.GetEntryAt(i).sName.ToString();
            pack.OpenFile(name, &b.out, &size, 4097, 3000);
        }
        b.fixed.SetDataSize(0);
        pack.StaticOpenFile(pack.GetEntryAt(i).sName.ToString(), &b.fixed, b.scratch);
        pack.GetCRCFile(pack.GetEntryAt(i).sName.ToString());
    }
}

}  // namespace

TVX_FUZZ_TARGET(pack) {
    static InputFile input;
    static ReadBuffers buffers;
    if (!input.Write(data, size)) return 0;
    const String file(input.path);
    for (bool secondKind : {false, true}) {
        PakFile::IsValid(file, secondKind, 0);
        PakFile pack;
        String found("Games/");
        if (pack.LoadPakFile(file, secondKind, &found, String("gam"), 0)) ReadEverything(pack, buffers);
    }
    // The same bytes as a pack starting 7 bytes into its file.
    if (size > 7) {
        PakFile pack;
        if (pack.LoadPakFile(file, false, nullptr, String(), 7)) ReadEverything(pack, buffers);
    }
    return 0;
}
