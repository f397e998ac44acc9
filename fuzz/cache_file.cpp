// Download cache files on arbitrary bytes: the full "QVC2" header read (with
// another key and with the key the file names), the "QEC2" check and the cache
// cleaner's quick test, from a file and from memory; the same bytes also serve as
// a response head compared with the validators read.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ClientCore/Cache/CacheEntry.h"
#include "ClientCore/Cache/CacheFileHeader.h"
#include "FuzzTarget.h"

using Tarvex::ClientCore::CacheEntry;
using Tarvex::ClientCore::CacheFileHeader;
using Tarvex::EngineCore::String;

namespace {

// One scratch file per process, rewritten for each input.
const char* ScratchPath() {
    static char path[512] = "";
    if (!path[0]) {
        const char* base = std::getenv("TMPDIR");
        std::snprintf(path, sizeof path, "%s/tvxfuzz-cache-XXXXXX", base && *base ? base : "/tmp");
        const int fd = mkstemp(path);
        if (fd >= 0) ::close(fd);
        std::atexit([] { ::unlink(ScratchPath()); });
    }
    return path;
}

}  // namespace

TVX_FUZZ_TARGET(cache_file) {
    const char* path = ScratchPath();
    const int fd = ::open(path, O_WRONLY | O_TRUNC);
    if (fd < 0) return 0;
    const bool written = size == 0 || ::write(fd, data, size) == ssize_t(size);
    ::close(fd);
    if (!written) return 0;

    CacheFileHeader::HTTPHeader header;
    const uint32_t shown = size < CacheFileHeader::kMaxReadSize ? uint32_t(size) : CacheFileHeader::kMaxReadSize;
    const bool parsed = CacheFileHeader::ReadHTTPHeader(data, shown, header);
    if (parsed && (header.iHeaderSize > CacheFileHeader::kMaxHeaderSize || header.iFieldCount != 4))
        __builtin_trap();  // accepted a header the format refuses
    for (uint32_t i = 0; i < header.iFieldCount; ++i) {
        const uint8_t* field = reinterpret_cast<const uint8_t*>(header.aFields[i]);
        if (field < data || field + header.aLengths[i] > data + shown) __builtin_trap();  // outside the bytes read
    }

    String key = "http://fuzz.test/file.qvk";
    if (header.iFieldCount > 0 && header.aLengths[0])
        key = String().AddData(header.aLengths[0], header.aFields[0]);
    for (const String& asked : {String("k"), key}) {
        CacheEntry entry;
        entry.SetKey(asked);
        entry.SetLocalPath(path);
        const bool read = entry.LoadCacheHTTPHeader(path);
        if (read && (!parsed || entry.GetHeaderSize() != header.iHeaderSize)) __builtin_trap();
        if (read && header.iDayStamp >= 0 && header.iDayStamp <= 365 &&
            !CacheFileHeader::IsCacheFileValid(path, header.iDayStamp))
            __builtin_trap();  // a file the full read accepts, refused by the cleaner on its own day
        String head;
        if (size) head.AddData(uint32_t(size), reinterpret_cast<const char*>(data));
        entry.CheckCacheHeader(head);
        entry.LoadCacheEngineHeader(path);
    }
    const int32_t today = size ? int32_t(data[0]) : 0;
    if (CacheFileHeader::IsCacheFileValid(path, today) != CacheFileHeader::IsValidStart(data, shown, today))
        __builtin_trap();  // the file and memory forms disagree
    return 0;
}
