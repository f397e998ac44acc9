// tvqcache: reads and writes download cache files with the player's own code, so
// that checks written outside C++ can hold them against the file format.
//
//   tvqcache key                    keys on stdin, one a line; prints each file name
//   tvqcache write OUT DAY KEY LAST_MODIFIED ETAG CONTENT_LENGTH   (body on stdin)
//   tvqcache read PATH KEY          prints the header's fields, hex-encoded
//   tvqcache engine PATH            prints the header size; fails without "QEC2"
//   tvqcache write-engine OUT       (body on stdin)
//   tvqcache valid PATH TODAY       the cache cleaner's quick test
//
// "write" goes through the file manager's write queue as a download does.
// Exits 0 on success, 1 when the file is refused or not written (one line on
// stderr naming it), 2 on a usage error; --help prints the usage.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ClientCore/Cache/CacheEntry.h"
#include "ClientCore/Cache/CacheFileHeader.h"
#include "ClientCore/Engine/SystemInfo.h"
#include "EngineCore/LowLevel/Core/BufferGrowth.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/FileManager.h"
#include "EngineCore/LowLevel/Core/StandaloneFileServices.h"
#include "tools/common/ToolConsole.h"

using Tarvex::ClientCore::CacheEntry;
using Tarvex::ClientCore::CacheFileHeader;
using Tarvex::ClientCore::SystemInfo;
using Tarvex::EngineCore::Buffer;
using Tarvex::EngineCore::FileManager;
using Tarvex::EngineCore::StandaloneFileServices;
using Tarvex::EngineCore::String;
using Tarvex::EngineCore::Thread;

namespace {

const char kUsage[] =
    "usage: tvqcache key\n"
    "       tvqcache write OUT DAY KEY LAST_MODIFIED ETAG CONTENT_LENGTH < BODY\n"
    "       tvqcache read PATH KEY\n"
    "       tvqcache engine PATH\n"
    "       tvqcache write-engine OUT < BODY\n"
    "       tvqcache valid PATH TODAY\n"
    "\n"
    "  key           reads keys (addresses) on stdin, one a line; prints the cache file name of each\n"
    "  write         writes the download cache file OUT for KEY with its HTTP validators\n"
    "                (texts, possibly empty) and the body read from stdin; DAY is the day\n"
    "                stamp, a whole number of days\n"
    "  read          prints the fields of PATH's download header (texts hex-encoded) when it\n"
    "                belongs to KEY\n"
    "  engine        prints the size of PATH's engine header\n"
    "  write-engine  writes OUT with an engine header and the body read from stdin\n"
    "  valid         whether PATH is a cache file still valid on day TODAY (a whole number)\n"
    "\n"
    "Example: echo http://example.com/Game.qvk | tvqcache key\n";

TvqTools::ToolConsole gConsole("tvqcache", kUsage);

int Usage() { return gConsole.UsageError(); }

// A whole number of days; false for anything else.
bool ReadDay(const char* text, int& day) {
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    if (!*text || *end || errno || value < INT32_MIN || value > INT32_MAX) return false;
    day = int(value);
    return true;
}

Buffer ReadStdin() {
    Buffer data;
    Tarvex::EngineCore::BufferGrowth::AppendStream(data, stdin);
    return data;
}

void PrintHex(const char* label, const String& value) {
    std::printf("%s=", label);
    for (uint32_t i = 0; i < value.GetCharCount(); ++i) std::printf("%02x", unsigned(uint8_t(value.GetBuffer()[i])));
    std::printf("\n");
}

int Keys() {
    char line[4096];
    while (std::fgets(line, sizeof line, stdin)) {
        size_t n = std::strlen(line);
        if (n && line[n - 1] == '\n') line[--n] = 0;
        std::printf("%s\n", SystemInfo::ComputeKeyFileName(String(line)).GetBuffer());
    }
    return 0;
}

int Write(char** argv) {
    int day = 0;
    if (!ReadDay(argv[3], day)) return gConsole.UsageError(std::string("DAY is not a whole number: '") + argv[3] + "'");
    StandaloneFileServices services;
    FileManager manager;
    if (!manager.IsValid()) return gConsole.Fail("the file manager could not start");
    services.SetFileManager(&manager);
    int result = 1;
    {
        CacheEntry entry;
        entry.SetLocalPath(argv[2]);
        entry.SetKey(argv[4]);
        entry.SetValidators(argv[5], argv[6], argv[7]);
        const Buffer body = ReadStdin();
        if (body.GetSize() && !entry.AddDataBuffer(body.GetSize(), body.GetData()))
            return gConsole.Fail(std::string("cannot hold the body of '") + argv[2] + "'");
        if (entry.UpdateCacheHeader(day, true)) {
            // The writer thread takes the record; Update publishes it.
            for (int i = 0; i < 30000 && entry.WriteFile(); ++i) {
                manager.Update();
                Thread::Sleep(1);
            }
            if (!entry.WriteFile() && !entry.HasFlag(CacheEntry::kFlagWriteFailed)) result = 0;
        }
    }
    services.SetFileManager(nullptr);
    return result == 0 ? 0 : gConsole.Fail(std::string("cannot write '") + argv[2] + "'");
}

// One line for a file that does not open (the system's reason), else `what`.
int FailOn(const char* path, const char* what) {
    if (FILE* f = std::fopen(path, "rb"))
        std::fclose(f);
    else
        return gConsole.FailWithErrno("cannot open", path);
    return gConsole.Fail(std::string("'") + path + "' " + what);
}

int Read(char** argv) {
    CacheEntry entry;
    entry.SetKey(argv[3]);
    if (!entry.LoadCacheHTTPHeader(argv[2])) return FailOn(argv[2], "has no download header for this key");
    std::printf("header_size=%u\nday=%d\n", unsigned(entry.GetHeaderSize()), int(entry.GetDayStamp()));
    PrintHex("last_modified", entry.GetLastModified());
    PrintHex("etag", entry.GetETag());
    PrintHex("content_length", entry.GetContentLength());
    return 0;
}

int Engine(char** argv) {
    CacheEntry entry;
    if (!entry.LoadCacheEngineHeader(argv[2])) return FailOn(argv[2], "has no engine header");
    std::printf("header_size=%u\n", unsigned(entry.GetHeaderSize()));
    return 0;
}

int WriteEngine(char** argv) {
    Buffer file;
    const Buffer body = ReadStdin();
    if (!CacheFileHeader::WriteEngineHeader(file) || !file.AddData(body.GetSize(), body.GetData()))
        return gConsole.Fail(std::string("cannot hold the body of '") + argv[2] + "'");
    if (Tarvex::EngineCore::File::WriteFileAtomically(argv[2], file.GetData(), file.GetSize())) return 0;
    return gConsole.Fail(std::string("cannot write '") + argv[2] + "'");
}

}  // namespace

int main(int argc, char** argv) {
    if (TvqTools::ToolConsole::AsksForHelp(argc, argv)) return gConsole.Help();
    gConsole.RouteLog(false);
    if (argc < 2) return Usage();
    const char* command = argv[1];
    if (std::strcmp(command, "key") == 0 && argc == 2) return Keys();
    if (std::strcmp(command, "write") == 0 && argc == 8) return Write(argv);
    if (std::strcmp(command, "read") == 0 && argc == 4) return Read(argv);
    if (std::strcmp(command, "engine") == 0 && argc == 3) return Engine(argv);
    if (std::strcmp(command, "write-engine") == 0 && argc == 3) return WriteEngine(argv);
    if (std::strcmp(command, "valid") == 0 && argc == 4) {
        int today = 0;
        if (!ReadDay(argv[3], today))
            return gConsole.UsageError(std::string("TODAY is not a whole number: '") + argv[3] + "'");
        if (CacheFileHeader::IsCacheFileValid(argv[2], today)) return 0;
        return FailOn(argv[2], "is not a valid cache file on that day");
    }
    return Usage();
}
