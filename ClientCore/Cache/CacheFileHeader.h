// CacheFileHeader: the byte format of the download cache's files, and the checks
// that decide whether a file on disk may still be served.
//
// A file fetched over HTTP starts with (little-endian):
//   "QVC2", a day stamp (signed 32-bit: day of the year, 0 = 1 January), the
//   header size H (unsigned 16-bit, from offset 0 up to and including the final
//   newline), four strings each led by its 8-bit length (key, Last-Modified,
//   ETag, Content-Length), then 0x0A at H - 1; the body follows at H.
//   H = 15 + the four lengths.
// A file the engine wrote itself starts with "QEC2" and its bytes follow at 4.
//
// Promises: cache files are outside input. Readers look only at the bytes they
// are given (at most kMaxReadSize of a file), never read past them, and accept H
// only up to kMaxHeaderSize. A writer cuts each string to its first 255 bytes
// and records that length. All functions are static, reentrant and take no lock.
#pragma once

#include <cstdint>

#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/String.h"

namespace Tarvex {
namespace ClientCore {

class CacheFileHeader {
public:
    using Buffer = EngineCore::Buffer;
    using String = EngineCore::String;

    static constexpr char kHTTPMagic[4] = {'Q', 'V', 'C', '2'};
    static constexpr char kEngineMagic[4] = {'Q', 'E', 'C', '2'};
    static constexpr uint32_t kEngineHeaderSize = 4;
    // The header's fixed bytes: magic, stamp, size, four length bytes, newline.
    static constexpr uint32_t kFixedSize = 15;
    // Largest header size a reader accepts.
    static constexpr uint32_t kMaxHeaderSize = 254;
    // Bytes of a file the checks read.
    static constexpr uint32_t kMaxReadSize = 255;
    // Files older than this many days are stale.
    static constexpr int32_t kMaxAgeDays = 30;

    // The four strings in file order.
    enum Field : uint32_t { kFieldKey = 0, kFieldLastModified, kFieldETag, kFieldContentLength, kFieldCount };

    // A "QVC2" header as read from a file's first bytes. The text pointers point
    // into the bytes that were read.
    struct HTTPHeader {
        int32_t iDayStamp = 0;
        uint32_t iHeaderSize = 0;  // set as soon as it is read, even when a later check fails
        uint32_t iFieldCount = 0;  // strings read whole before any failure
        const char* aFields[kFieldCount] = {};
        uint8_t aLengths[kFieldCount] = {};
    };

    // Appends a "QVC2" header to `output`; returns its size H (0 when memory is short).
    static uint32_t WriteHTTPHeader(int32_t day, const String& key, const String& lastModified,
                                    const String& etag, const String& contentLength, Buffer& output);
    // Appends "QEC2".
    static bool WriteEngineHeader(Buffer& output);

    // Reads a "QVC2" header from a file's first `size` bytes: the magic, H at most
    // kMaxHeaderSize, at least H bytes given, 0x0A at H - 1, and four strings that
    // each end before H. False at the first failed check (`header` then holds what
    // was read before it).
    static bool ReadHTTPHeader(const uint8_t* data, uint32_t size, HTTPHeader& header);

    // The file's first bytes pass the cache cleaner's test: "QEC2", or a "QVC2"
    // header that ReadHTTPHeader accepts with a stamp no older than kMaxAgeDays
    // on day `today`. The key and the body's length are not checked here.
    static bool IsValidStart(const uint8_t* data, uint32_t size, int32_t today);
    // The same test on the file at `path`, reading at most kMaxReadSize bytes;
    // an unreadable or empty file is invalid.
    static bool IsCacheFileValid(const String& path, int32_t today);

    // Whether a stamp `day` is more than kMaxAgeDays before `today` (days of the
    // year; a stamp later than today is from the previous year; a stamp outside
    // 0 to 365 is too old).
    static bool IsTooOld(int32_t today, int32_t day);

    // A Content-Length value read as the cache reads it: leading white space
    // skipped, digits up to the first other character, 0 without any. Values past
    // 64 bits saturate (they can match no file).
    static uint64_t ParseDecimal(const char* text, uint32_t length);

    // Reads up to kMaxReadSize bytes from the start of `path` into `data`; the
    // count read, or -1 when the file does not open or is not a regular file.
    static int32_t ReadStart(const String& path, uint8_t (&data)[kMaxReadSize]);
    // The size of the regular file at `path`, or -1.
    static int64_t GetFileSize(const String& path);

private:
    CacheFileHeader() = delete;
};

}  // namespace ClientCore
}  // namespace Tarvex
