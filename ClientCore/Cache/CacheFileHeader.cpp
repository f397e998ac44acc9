/*
 * Turns cache file headers into bytes and back, and decides whether a file starts with an
 * acceptable one. The HTTP form is a 4-byte magic, a 4-byte day stamp, a 2-byte header size, four
 * strings each behind a length byte, and a newline, with numbers stored low byte first.
 * WriteHTTPHeader and ReadHTTPHeader must agree on that layout, so they change together.
 * IsCacheFileValid chains ReadStart, the parsing and the age test; no state is kept between calls.
 */
#include "ClientCore/Cache/CacheFileHeader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace Tarvex {
namespace ClientCore {

using EngineCore::Buffer;
using EngineCore::String;

namespace {

// Built from single bytes, so alignment and host byte order do not matter: 0x34, 0x12 gives
// 0x1234.
uint16_t ReadU16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
int32_t ReadI32(const uint8_t* p) {
    return int32_t(uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24));
}

// The magic, the stamp and the header size.
bool ReadFrame(const uint8_t* data, uint32_t size, int32_t& day, uint32_t& headerSize) {
    if (size < 10 || std::memcmp(data, CacheFileHeader::kHTTPMagic, 4) != 0) return false;
    day = ReadI32(data + 4);
    headerSize = ReadU16(data + 8);
    return true;
}

// Whether the header size is accepted, fits the bytes given and ends on the newline.
bool FrameFits(const uint8_t* data, uint32_t size, uint32_t headerSize) {
    // The order matters: the size tests come first, so the last index neither wraps below zero nor
    // passes the bytes given.
    return headerSize >= 1 && headerSize <= CacheFileHeader::kMaxHeaderSize && size >= headerSize &&
           data[headerSize - 1] == 0x0A;
}

}  // namespace

uint32_t CacheFileHeader::WriteHTTPHeader(int32_t day, const String& key, const String& lastModified,
                                          const String& etag, const String& contentLength, Buffer& output) {
    const String* fields[kFieldCount] = {&key, &lastModified, &etag, &contentLength};
    uint8_t lengths[kFieldCount];
    uint32_t headerSize = kFixedSize;
    for (uint32_t i = 0; i < kFieldCount; ++i) {
        lengths[i] = uint8_t(fields[i]->GetCharCount());  // cut to 8 bits, as the format stores it
        headerSize += lengths[i];
    }
    const uint32_t start = output.GetSize();
    // Space for the whole header is reserved up front, so a failure returns 0 before a byte is
    // appended.
    if (!output.Reserve(start + headerSize)) return 0;
    uint8_t fixed[10];
    std::memcpy(fixed, kHTTPMagic, 4);
    const uint32_t stamp = uint32_t(day);
    for (uint32_t i = 0; i < 4; ++i) fixed[4 + i] = uint8_t(stamp >> (8 * i));
    fixed[8] = uint8_t(headerSize);
    fixed[9] = uint8_t(headerSize >> 8);
    output.AddData(10, fixed);
    for (uint32_t i = 0; i < kFieldCount; ++i) {
        output.AddData(1, &lengths[i]);
        output.AddData(lengths[i], fields[i]->GetBuffer());
    }
    const uint8_t newline = 0x0A;
    output.AddData(1, &newline);
    return headerSize;
}

bool CacheFileHeader::WriteEngineHeader(Buffer& output) { return output.AddData(4, kEngineMagic); }

bool CacheFileHeader::ReadHTTPHeader(const uint8_t* data, uint32_t size, HTTPHeader& header) {
    header = HTTPHeader();
    int32_t day;
    uint32_t headerSize;
    if (!data || !ReadFrame(data, size, day, headerSize)) return false;
    header.iHeaderSize = headerSize;
    if (!FrameFits(data, size, headerSize)) return false;
    // Each length byte at p must leave its string before H: L < H - p.
    uint32_t p = 10;
    for (uint32_t i = 0; i < kFieldCount; ++i) {
        if (p >= headerSize) return false;
        const uint8_t length = data[p];
        // With a header of 20 bytes and p at 10, a length of 10 would end on byte 20, outside the
        // header, and is refused.
        if (length >= headerSize - p) return false;
        // The fields point into the caller's data and are valid only as long as it is.
        header.aFields[i] = reinterpret_cast<const char*>(data + p + 1);
        header.aLengths[i] = length;
        header.iFieldCount = i + 1;
        p += 1u + length;
    }
    header.iDayStamp = day;
    return true;
}

bool CacheFileHeader::IsValidStart(const uint8_t* data, uint32_t size, int32_t today) {
    if (!data) return false;
    // An engine header carries no day stamp, so its age is not tested.
    if (size >= 4 && std::memcmp(data, kEngineMagic, 4) == 0) return true;
    HTTPHeader header;
    return ReadHTTPHeader(data, size, header) && !IsTooOld(today, header.iDayStamp);
}

bool CacheFileHeader::IsCacheFileValid(const String& path, int32_t today) {
    uint8_t data[kMaxReadSize];
    const int32_t got = ReadStart(path, data);
    return got > 0 && IsValidStart(data, uint32_t(got), today);
}

bool CacheFileHeader::IsTooOld(int32_t today, int32_t day) {
    // A stamp that is no day of the year comes from a damaged file.
    if (day < 0 || day > 365) return true;
    // The stamp has no year, so a day later than today counts as last year's: today 5 and day 360
    // give 10 days.
    const int64_t age = day <= today ? int64_t(today) - day : int64_t(today) - day + 365;
    return age > kMaxAgeDays;
}

uint64_t CacheFileHeader::ParseDecimal(const char* text, uint32_t length) {
    uint32_t i = 0;
    while (i < length && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    uint64_t value = 0;
    for (; i < length && text[i] >= '0' && text[i] <= '9'; ++i) {
        const uint32_t digit = uint32_t(text[i] - '0');
        // Tested before multiplying, so an overflowing number becomes UINT64_MAX, which no file
        // size equals.
        if (value > (UINT64_MAX - digit) / 10) return UINT64_MAX;
        value = value * 10 + digit;
    }
    return value;
}

int32_t CacheFileHeader::ReadStart(const String& path, uint8_t (&data)[kMaxReadSize]) {
    if (path.IsEmpty()) return -1;
    const int file = ::open(path.GetBuffer(), O_RDONLY | O_CLOEXEC);
    if (file < 0) return -1;
    struct stat info;
    if (::fstat(file, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(file);
        return -1;
    }
    uint32_t done = 0;
    while (done < kMaxReadSize) {
        // A read may return fewer bytes than asked, so it repeats until the buffer is full or the
        // file ends; an interrupted call is retried.
        const ssize_t got = ::read(file, data + done, kMaxReadSize - done);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        done += uint32_t(got);
    }
    ::close(file);
    return int32_t(done);
}

int64_t CacheFileHeader::GetFileSize(const String& path) {
    struct stat info;
    // The -1 keeps a missing file distinct from an empty one, whose size is 0.
    if (path.IsEmpty() || ::stat(path.GetBuffer(), &info) != 0 || !S_ISREG(info.st_mode)) return -1;
    return int64_t(info.st_size);
}

}  // namespace ClientCore
}  // namespace Tarvex
