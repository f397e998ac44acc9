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
// Exits 0 on success, 2 when the file is refused or not written, 1 on usage.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ClientCore/Cache/CacheEntry.h"
#include "ClientCore/Cache/CacheFileHeader.h"
#include "ClientCore/Engine/SystemInfo.h"
#include "EngineCore/LowLevel/Core/BufferGrowth.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/FileManager.h"
#include "EngineCore/LowLevel/Core/StandaloneFileServices.h"

using Tarvex::ClientCore::CacheEntry;
using Tarvex::ClientCore::CacheFileHeader;
using Tarvex::ClientCore::SystemInfo;
using Tarvex::EngineCore::Buffer;
using Tarvex::EngineCore::FileManager;
using Tarvex::EngineCore::StandaloneFileServices;
using Tarvex::EngineCore::String;
using Tarvex::EngineCore::Thread;

namespace {

int Usage() {
    std::fputs("usage: tvqcache key | write OUT DAY KEY LAST_MODIFIED ETAG CONTENT_LENGTH | read PATH KEY |\n"
               "                engine PATH | write-engine OUT | valid PATH TODAY\n",
               stderr);
    return 1;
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
    StandaloneFileServices services;
    FileManager manager;
    if (!manager.IsValid()) return 2;
    services.SetFileManager(&manager);
    int result = 2;
    {
        CacheEntry entry;
        entry.SetLocalPath(argv[2]);
        entry.SetKey(argv[4]);
        entry.SetValidators(argv[5], argv[6], argv[7]);
        const Buffer body = ReadStdin();
        if (body.GetSize() && !entry.AddDataBuffer(body.GetSize(), body.GetData())) return 2;
        if (entry.UpdateCacheHeader(std::atoi(argv[3]), true)) {
            // The writer thread takes the record; Update publishes it.
            for (int i = 0; i < 30000 && entry.WriteFile(); ++i) {
                manager.Update();
                Thread::Sleep(1);
            }
            if (!entry.WriteFile() && !entry.HasFlag(CacheEntry::kFlagWriteFailed)) result = 0;
        }
    }
    services.SetFileManager(nullptr);
    return result;
}

int Read(char** argv) {
    CacheEntry entry;
    entry.SetKey(argv[3]);
    if (!entry.LoadCacheHTTPHeader(argv[2])) return 2;
    std::printf("header_size=%u\nday=%d\n", unsigned(entry.GetHeaderSize()), int(entry.GetDayStamp()));
    PrintHex("last_modified", entry.GetLastModified());
    PrintHex("etag", entry.GetETag());
    PrintHex("content_length", entry.GetContentLength());
    return 0;
}

int Engine(char** argv) {
    CacheEntry entry;
    if (!entry.LoadCacheEngineHeader(argv[2])) return 2;
    std::printf("header_size=%u\n", unsigned(entry.GetHeaderSize()));
    return 0;
}

int WriteEngine(char** argv) {
    Buffer file;
    const Buffer body = ReadStdin();
    if (!CacheFileHeader::WriteEngineHeader(file) || !file.AddData(body.GetSize(), body.GetData())) return 2;
    return Tarvex::EngineCore::File::WriteFileAtomically(argv[2], file.GetData(), file.GetSize()) ? 0 : 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return Usage();
    const char* command = argv[1];
    if (std::strcmp(command, "key") == 0 && argc == 2) return Keys();
    if (std::strcmp(command, "write") == 0 && argc == 8) return Write(argv);
    if (std::strcmp(command, "read") == 0 && argc == 4) return Read(argv);
    if (std::strcmp(command, "engine") == 0 && argc == 3) return Engine(argv);
    if (std::strcmp(command, "write-engine") == 0 && argc == 3) return WriteEngine(argv);
    if (std::strcmp(command, "valid") == 0 && argc == 4)
        return CacheFileHeader::IsCacheFileValid(argv[2], std::atoi(argv[3])) ? 0 : 2;
    return Usage();
}
