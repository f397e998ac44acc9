// tvqpack: builds, lists and extracts pack archives for game authors.
//
//   tvqpack build [--label L] [--second-kind] [--stored EXT]... OUT.qvk DIR
//   tvqpack list [-l] [--offset N] [--second-kind] PACK
//   tvqpack extract [--offset N] [--second-kind] [--max-size BYTES] PACK DIR
//
// build packs every regular file under DIR, named relative to DIR with "/"
// separators (files whose extension is given with --stored are kept
// uncompressed, for streaming), but no temporary the tools write and rename
// ("NAME.<pid>.<random>.tmp", or ".part" for a pack: one there was left by a
// killed run). list
// prints one line per entry, sorted by name: name, size, stored size and
// CRC-32 as 8 hex digits, separated by tabs (-l puts a line naming the
// columns first); control characters and "\" in
// names are printed escaped ("\x1b", "\\"), and so are the C1 controls and the
// bidirectional overrides and isolates that would reorder a terminal's line
// ("\u0085", "\u202e"), and so is every byte that is not well-formed UTF-8
// ("\x9b"), here and in every message naming an entry, a file or a folder
// (PrintableText). extract
// writes every entry under DIR; a pack holding a name that would leave DIR (or
// that is too long for a path) is refused whole. Inside DIR nothing is written through a
// symbolic link: each folder is opened without following links, and an entry
// whose folder or file is a link stops the extraction with a message. Before
// writing anything, extract adds up the entries' sizes and refuses, with the
// figures, a total past --max-size (by default 4 times the pack's size or
// 1 GiB, whichever is larger; K, M and G suffixes are accepted) or past the
// free space of DIR's file system. Each folder it writes in first loses the
// temporaries of extractions killed there (those whose lock is free).
// A ".qve" pack is of the second kind. -v shows the engine's progress on
// stderr. Exit status: 0 on success, 1 on a malformed pack or an I/O error
// (one line on stderr), 2 on a usage error; --help prints the usage.
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/FileSync.h"
#include "EngineCore/LowLevel/Core/FileUtils.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/PakFile.h"
#include "EngineCore/LowLevel/Core/PrintableText.h"
#include "EngineCore/LowLevel/Core/StandaloneFileServices.h"
#include "tools/common/ToolConsole.h"

using namespace Tarvex::EngineCore;

namespace {

const char kUsage[] =
    "usage: tvqpack build [-v] [--label TEXT] [--second-kind] [--stored EXT]... OUT.qvk DIR\n"
    "       tvqpack list [-v] [-l] [--offset N] [--second-kind] PACK\n"
    "       tvqpack extract [-v] [--offset N] [--second-kind] [--max-size BYTES] PACK DIR\n"
    "\n"
    "  build    packs every regular file under the folder DIR into the pack OUT.qvk\n"
    "           (not the tools' temporaries, NAME.<pid>.<random>.tmp or .part)\n"
    "           --label TEXT     the pack's label (at most 8 bytes are kept)\n"
    "           --stored EXT     keeps files ending in .EXT uncompressed, for streaming (repeatable)\n"
    "  list     prints one line per entry, sorted by name: NAME SIZE STORED CRC32 (tab-separated)\n"
    "           -l               names the columns on a first line\n"
    "  extract  writes every entry of PACK under the folder DIR (made when missing), removing\n"
    "           what extractions killed there left\n"
    "           --max-size BYTES refuses a pack that would write more (K, M, G accepted;\n"
    "                            default: 4 times the pack or 1 GiB, whichever is larger)\n"
    "\n"
    "  --offset N       the pack starts N bytes into the file (a whole number, decimal or 0x hex)\n"
    "  --second-kind    reads or writes a second-kind pack (the default for a .qve file)\n"
    "  -v               shows the engine's progress on stderr\n"
    "\n"
    "Example: tvqpack build Game.qvk GameFolder && tvqpack list -l Game.qvk\n";

TvqTools::ToolConsole gConsole("tvqpack", kUsage);

int Usage() { return gConsole.UsageError(); }

int Fail(const char* format, const char* what) {
    char line[4096];
    std::snprintf(line, sizeof line, format, what);
    return gConsole.Fail(line);
}

struct Options {
    std::vector<std::string> positional;
    std::vector<std::string> storedExtensions;
    std::string label;
    uint32_t offset = 0;
    uint64_t maxSize = 0;  // 0: the default
    bool secondKind = false;
    bool secondKindGiven = false;
    bool columns = false;  // list -l
    bool verbose = false;
};

bool ParseNumber(const char* text, uint32_t& value) {
    char* end = nullptr;
    errno = 0;
    const unsigned long long v = std::strtoull(text, &end, 0);
    if (!*text || *end || errno || v > 0xFFFFFFFFull || text[0] == '-') return false;
    value = uint32_t(v);
    return true;
}

// Bytes, with an optional K, M or G (powers of 1024); 0 is refused.
bool ParseSize(const char* text, uint64_t& value) {
    char* end = nullptr;
    errno = 0;
    const unsigned long long v = std::strtoull(text, &end, 10);
    if (!*text || errno || text[0] == '-' || end == text || v == 0) return false;
    int shift = 0;
    if (*end == 'K' || *end == 'k') shift = 10;
    if (*end == 'M' || *end == 'm') shift = 20;
    if (*end == 'G' || *end == 'g') shift = 30;
    if (shift) ++end;
    if (*end || v > (~0ull >> shift)) return false;
    value = uint64_t(v) << shift;
    return true;
}

bool ParseOptions(int argc, char** argv, Options& o) {
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--second-kind") {
            o.secondKind = o.secondKindGiven = true;
        } else if (a == "--verbose" || a == "-v") {
            o.verbose = true;
        } else if (a == "-l") {
            o.columns = true;
        } else if ((a == "--offset" || a == "--label" || a == "--stored" || a == "--max-size") && i + 1 < argc) {
            const char* v = argv[++i];
            if (a == "--offset" && !ParseNumber(v, o.offset)) return false;
            if (a == "--max-size" && !ParseSize(v, o.maxSize)) return false;
            if (a == "--label") o.label = v;
            if (a == "--stored") o.storedExtensions.push_back(v[0] == '.' ? v + 1 : v);
        } else if (a.size() > 1 && a[0] == '-') {
            return false;
        } else {
            o.positional.push_back(a);
        }
    }
    return true;
}

// Names and paths from outside, as every line shows them (see PrintableText).
std::string Escaped(const char* text, uint32_t size) { return PrintableText::Escape(text, size); }
std::string Escaped(const String& name) { return Escaped(name.GetBuffer(), name.GetCharCount()); }
std::string Escaped(const std::string& name) { return Escaped(name.data(), uint32_t(name.size())); }
std::string Escaped(const PakFile::EntryName& name) { return Escaped(name.GetBuffer(), name.GetCharCount()); }

bool EndsWith(const std::string& s, const char* tail) {
    const size_t n = std::strlen(tail);
    return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

// The prefix of the temporaries extract writes; their whole name is
// ".tvqpack.<pid>.<random>.tmp" (FileSync::CreateTemporary).
const char kTemporaryPrefix[] = ".tvqpack";

// Whether a file name is that of a temporary the tools write and rename: a
// file's ("NAME.<pid>.<random>.tmp") or a pack's being built, named alike
// but for its ending ("NAME.<pid>.<random>.part").
bool IsToolsTemporary(const std::string& name) {
    if (EndsWith(name, ".part"))
        return FileSync::IsTemporaryFileName((name.substr(0, name.size() - 5) + ".tmp").c_str());
    return FileSync::IsTemporaryFileName(name.c_str());
}

// Appends the regular files under `folder` (relative to it, "/" separators),
// but not the temporaries the tools write and rename (FileSync): one a killed
// run left behind is no game file.
bool CollectFiles(const std::string& root, const std::string& relative, std::vector<std::string>& out) {
    const std::string folder = relative.empty() ? root : root + "/" + relative;
    DIR* dir = opendir(folder.c_str());
    if (!dir) return Fail("cannot read folder '%s'", Escaped(folder).c_str()) == 0;
    bool ok = true;
    while (dirent* d = readdir(dir)) {
        const std::string name = d->d_name;
        if (name == "." || name == "..") continue;
        const std::string rel = relative.empty() ? name : relative + "/" + name;
        struct stat st;
        // Links to folders are not followed, so no cycle can form.
        if (lstat((root + "/" + rel).c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            ok = CollectFiles(root, rel, out) && ok;
        } else if (IsToolsTemporary(name)) {
            continue;
        } else if (S_ISREG(st.st_mode) ||
                   (S_ISLNK(st.st_mode) && stat((root + "/" + rel).c_str(), &st) == 0 && S_ISREG(st.st_mode))) {
            out.push_back(rel);
        }
    }
    closedir(dir);
    return ok;
}

int Build(const Options& o) {
    if (o.positional.size() != 2) return Usage();
    const std::string& out = o.positional[0];
    std::string root = o.positional[1];
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    struct stat st;
    if (stat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return Fail("'%s' is not a folder", Escaped(root).c_str());
    std::vector<std::string> names;
    if (!CollectFiles(root, "", names)) return 1;
    std::sort(names.begin(), names.end());

    // The output itself, when it lies in the folder, is not packed.
    char outReal[PATH_MAX];
    const bool outExists = realpath(out.c_str(), outReal) != nullptr;

    StandaloneFileServices services;
    services.SetWorkPath(String((root + "/").c_str()));
    PakFile pack;
    for (const std::string& name : names) {
        const std::string full = root + "/" + name;
        char real[PATH_MAX];
        if (outExists && realpath(full.c_str(), real) && std::strcmp(real, outReal) == 0) continue;
        bool stored = false;
        for (const std::string& ext : o.storedExtensions) stored = stored || EndsWith(name, ("." + ext).c_str());
        if (!pack.AddFile(String(full.c_str()), stored)) return Fail("cannot add '%s'", Escaped(full).c_str());
    }
    const bool second = o.secondKindGiven ? o.secondKind : EndsWith(out, ".qve");
    if (!pack.BuildPakFileTo(String(out.c_str()), String(o.label.c_str()), second))
        return Fail("could not build '%s'", Escaped(out).c_str());
    return 0;
}

bool Open(const Options& o, PakFile& pack) {
    const std::string& path = o.positional[0];
    const bool second = o.secondKindGiven ? o.secondKind : EndsWith(path, ".qve");
    // The system's reason for a file that does not open; the engine's for a damaged one.
    const int probe = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (probe < 0) {
        gConsole.FailWithErrno("cannot open pack", path);
        return false;
    }
    close(probe);
    gConsole.Forget();
    if (pack.LoadPakFile(String(path.c_str()), second, nullptr, String(), o.offset)) return true;
    Fail("cannot read pack '%s'", Escaped(path).c_str());
    return false;
}


int List(const Options& o) {
    if (o.positional.size() != 1) return Usage();
    PakFile pack;
    if (!Open(o, pack)) return 1;
    std::vector<uint32_t> order(pack.GetEntryCount());
    for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&pack](uint32_t a, uint32_t b) {
        const PakFile::EntryName& x = pack.GetEntryAt(a).sName;
        const PakFile::EntryName& y = pack.GetEntryAt(b).sName;
        const int c = std::memcmp(x.GetBuffer(), y.GetBuffer(), std::min(x.GetCharCount(), y.GetCharCount()));
        return c != 0 ? c < 0 : x.GetCharCount() < y.GetCharCount();
    });
    if (o.columns) std::printf("NAME\tSIZE\tSTORED\tCRC32\n");
    for (uint32_t i : order) {
        const PakFile::PakFileEntry& e = pack.GetEntryAt(i);
        std::fputs(Escaped(e.sName).c_str(), stdout);
        std::printf("\t%u\t%u\t%08x\n", e.iUncompressedSize, e.iStoredSize, e.iChecksum);
    }
    return std::fflush(stdout) == 0 ? 0 : Fail("%s", "could not write the list");
}

// The folder `name` inside `parent`, made when missing and opened without
// following a link; -1 (with a message) when it is a link or cannot be made.
int OpenChildFolder(int parent, const std::string& name, const std::string& shown) {
    if (mkdirat(parent, name.c_str(), 0777) != 0 && errno != EEXIST) {
        Fail("cannot create folder '%s'", shown.c_str());
        return -1;
    }
    const int folder = openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder >= 0) return folder;
    struct stat st;
    if (fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
        Fail("'%s' is a symbolic link; nothing is written through it", shown.c_str());
    else
        Fail("cannot open folder '%s'", shown.c_str());
    return -1;
}

// Writes the bytes as `name` inside the open folder: a new temporary file
// (never a link's target), renamed over the name once complete. A link standing
// at the name is refused.
bool WriteInFolder(int folder, const std::string& name, const Buffer& data, const std::string& shown) {
    struct stat st;
    if (fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
        return Fail("'%s' is a symbolic link; nothing is written through it", shown.c_str()) == 0;
    // A new name of its own, locked while written: leftovers of killed runs,
    // however many, never stand in its way.
    String temporary;
    const int file = FileSync::CreateTemporary(String(kTemporaryPrefix), ".tmp", temporary, folder);
    if (file < 0) return Fail("cannot write '%s'", shown.c_str()) == 0;
    const uint8_t* p = data.GetData();
    size_t left = data.GetSize();
    bool ok = true;
    while (ok && left) {
        const ssize_t n = write(file, p, left);
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) {
            p += n;
            left -= size_t(n);
        }
    }
    // A second descriptor keeps the lock until the file has its name.
    const int lock = dup(file);
    ok = close(file) == 0 && ok;
    ok = ok && renameat(folder, temporary.GetBuffer(), folder, name.c_str()) == 0;
    if (!ok) unlinkat(folder, temporary.GetBuffer(), 0);
    if (lock >= 0) close(lock);
    if (ok) return true;
    return Fail("cannot write '%s'", shown.c_str()) == 0;
}

// Removes from the open folder the temporaries of extractions killed before
// their rename: those of this tool's naming whose lock nobody holds (a live
// extraction holds the lock of its own).
void RemoveLeftovers(int folder) {
    const int listing = dup(folder);
    DIR* dir = listing >= 0 ? fdopendir(listing) : nullptr;
    if (!dir) {
        if (listing >= 0) close(listing);
        return;
    }
    rewinddir(dir);  // the duplicate shares the folder's read position
    const size_t prefix = std::strlen(kTemporaryPrefix);
    while (const dirent* d = readdir(dir))
        if (std::strncmp(d->d_name, kTemporaryPrefix, prefix) == 0 && d->d_name[prefix] == '.' &&
            FileSync::IsTemporaryFileName(d->d_name))
            FileSync::RemoveIfLeftover(d->d_name, folder);
    closedir(dir);
}

// Writes one entry under the open root folder, folder by folder; each folder
// first met (by its path relative to the root, in `cleaned`) loses what killed
// extractions left in it.
bool ExtractEntry(int root, const std::string& rootPath, const std::string& name, const Buffer& data,
                  std::set<std::string>& cleaned) {
    int folder = root;
    size_t begin = 0;
    bool ok = true;
    for (;;) {
        const size_t slash = name.find('/', begin);
        if (slash == std::string::npos) break;
        const int next = OpenChildFolder(folder, name.substr(begin, slash - begin),
                                         Escaped(rootPath + "/" + name.substr(0, slash)));
        if (folder != root) close(folder);
        if (next < 0) return false;
        folder = next;
        if (cleaned.insert(name.substr(0, slash)).second) RemoveLeftovers(folder);
        begin = slash + 1;
    }
    if (begin == name.size())
        ok = Fail("entry '%s' names a folder, not a file", Escaped(name).c_str()) == 0;
    else
        ok = WriteInFolder(folder, name.substr(begin), data, Escaped(rootPath + "/" + name));
    if (folder != root) close(folder);
    return ok;
}

// Free bytes for an unprivileged writer on the file system that `path` (or
// its nearest existing parent) lies on; false when none can be asked.
bool FreeSpace(std::string path, uint64_t& free) {
    for (;;) {
        struct statvfs fs;
        if (statvfs(path.c_str(), &fs) == 0) {
            free = uint64_t(fs.f_bavail) * uint64_t(fs.f_frsize);
            return true;
        }
        const size_t slash = path.find_last_of('/');
        if (slash == std::string::npos) path = path == "." ? std::string() : ".";
        else path = slash == 0 ? "/" : path.substr(0, slash);
        if (path.empty() || (errno != ENOENT && errno != ENOTDIR)) return false;
    }
}

// What the entries add up to, against the limit and the free space: a pack
// whose entries inflate far past its own size (a "zip bomb") is refused whole.
bool CheckRoom(const Options& o, PakFile& pack, const std::string& root) {
    uint64_t total = 0;
    for (uint32_t i = 0; i < pack.GetEntryCount(); ++i) total += pack.GetEntryAt(i).iUncompressedSize;
    struct stat st;
    const uint64_t packSize = stat(o.positional[0].c_str(), &st) == 0 ? uint64_t(st.st_size) : 0;
    const uint64_t limit = o.maxSize ? o.maxSize : std::max<uint64_t>(4 * packSize, uint64_t(1) << 30);
    if (total > limit) {
        std::fprintf(stderr,
                     "tvqpack: the entries add up to %llu bytes, past the limit of %llu bytes (%s); nothing "
                     "extracted\n",
                     (unsigned long long)total, (unsigned long long)limit,
                     o.maxSize ? "--max-size" : "4 times the pack or 1 GiB; raise it with --max-size");
        return false;
    }
    uint64_t free = 0;
    if (FreeSpace(root, free) && total > free) {
        std::fprintf(stderr, "tvqpack: the entries add up to %llu bytes, but '%s' has %llu bytes free; nothing "
                     "extracted\n",
                     (unsigned long long)total, Escaped(root).c_str(), (unsigned long long)free);
        return false;
    }
    return true;
}

int Extract(const Options& o) {
    if (o.positional.size() != 2) return Usage();
    PakFile pack;
    if (!Open(o, pack)) return 1;
    std::string root = o.positional[1];
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    // Every name must stay inside the folder, and fit a path, before anything is written.
    for (uint32_t i = 0; i < pack.GetEntryCount(); ++i) {
        const String name = pack.GetEntryAt(i).sName.ToString();
        if (std::strlen(name.GetBuffer()) != name.GetCharCount() || !FileUtils::IsSafeRelativePath(name))
            return Fail("the pack holds an unsafe name '%s'; nothing extracted", Escaped(name).c_str());
        if (root.size() + 1 + name.GetCharCount() >= PATH_MAX)
            return Fail("the pack holds a name too long for a path ('%s...'); nothing extracted",
                        Escaped(name.GetBuffer(), std::min(64u, name.GetCharCount())).c_str());
    }
    if (!CheckRoom(o, pack, root)) return 1;
    // The folder given is the user's own choice: it is made and opened as named.
    if (!FileUtils::CreateDirectory(String(root.c_str())))
        return Fail("cannot create folder '%s'", Escaped(root).c_str());
    const int rootFolder = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (rootFolder < 0) return Fail("cannot open folder '%s'", Escaped(root).c_str());
    RemoveLeftovers(rootFolder);
    std::set<std::string> cleaned;
    Buffer data;
    int rc = 0;
    for (uint32_t i = 0; i < pack.GetEntryCount() && rc == 0; ++i) {
        const PakFile::EntryName& name = pack.GetEntryAt(i).sName;
        if (!pack.OpenEntry(i, &data))
            rc = Fail("entry '%s' is damaged", Escaped(name).c_str());
        else if (!ExtractEntry(rootFolder, root, name.GetBuffer(), data, cleaned))
            rc = 1;
    }
    close(rootFolder);
    return rc;
}

}  // namespace

int main(int argc, char** argv) {
    Log::Init();
    if (TvqTools::ToolConsole::AsksForHelp(argc, argv)) return gConsole.Help();
    if (argc < 2) return Usage();
    Options o;
    if (!ParseOptions(argc, argv, o)) return Usage();
    gConsole.RouteLog(o.verbose);
    const std::string command = argv[1];
    int rc;
    if (command == "build")
        rc = Build(o);
    else if (command == "list")
        rc = List(o);
    else if (command == "extract")
        rc = Extract(o);
    else
        rc = Usage();
    Log::Shutdown();
    return rc;
}
