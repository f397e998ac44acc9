/*
 * Moves values between engine types and one in-memory byte buffer at a running position, in the
 * binary or text form picked at opening. Both openers go through Reset, which closes the stream
 * and clears its state, and they mark it open only as their last step. Size words keep their
 * binary form in either mode, while text values are formatted and parsed here on the same
 * position. Failures gather in one sticky error flag, so a caller can chain many operators and
 * test once. Sections form a stack, so begin and end calls must pair up, innermost first.
 */
#include "EngineCore/LowLevel/Core/File.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "EngineCore/LowLevel/Core/Compressor.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"

namespace Tarvex {
namespace EngineCore {

namespace {

// The range covers tab, line feed, vertical tab, form feed and carriage return: the C locale's
// white space, whatever locale is set.
bool IsBlank(uint8_t c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }

// elementSize × count, or false when it does not fit in 32 bits.
bool BlockSize(uint32_t elementSize, uint32_t count, uint32_t& bytes) {
    // Widening comes before the product: 0x10000 elements of 0x10000 bytes would wrap to 0 in 32
    // bits, while here they give 2^32 and are refused.
    const uint64_t n = uint64_t(elementSize) * count;
    // A refusal leaves the output unwritten, so a caller that still uses it must have initialised
    // it, as WriteCompressedBuffer does.
    if (n > 0xFFFFFFFFull) return false;
    bytes = uint32_t(n);
    return true;
}

}  // namespace

// ---------------------------------------------------------------- lifecycle

void File::Reset(bool binary, bool forLoad) {
    // Closing comes before the fields are cleared, because a pending save stream still needs its
    // name, bytes and disk flag to be written.
    Close();
    // Bytes written while closed go too.
    oStream.Empty();
    aSections.RemoveAll(true);
    bBinary = binary;
    bForLoad = forLoad;
    bThroughCache = false;
    bToDisk = false;
    bError = false;
    iPosition = 0;
    iStreamOffset = 0;
    iTotalSize = 0;
    iStreamFlags = 0;
    sName.Empty();
    sRequestedName.Empty();
}

bool File::OpenForLoadFromMemory(const void* data, uint32_t size, bool binary,
                                 const char* separators, bool skipSeparators) {
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    const uint8_t* own = oStream.GetData();
    if (bytes && own && bytes >= own && bytes < own + oStream.GetCapacity()) {
        // Reopening over our own bytes: copy them out before the stream lets go.
        Buffer copy;
        if (!copy.AddData(size, data)) return false;
        // The copy lies outside this stream's buffer, so the nested call skips this branch, and
        // the copy outlives that call.
        return OpenForLoadFromMemory(copy.GetData(), size, binary, separators, skipSeparators);
    }
    Reset(binary, true);
    sSeparators = separators;
    bSkipSeparators = skipSeparators;
    // A size of 0 opens an empty stream even from null data; null data with a size is refused
    // before the stream is marked open.
    if (size && (!data || !oStream.AddData(size, data))) return false;
    iTotalSize = size;
    bOpen = true;
    return true;
}

bool File::OpenForSaveInMemory(bool binary, uint32_t reserveSize) {
    Reset(binary, false);
    // Room is a convenience: halve the request while memory is short.
    for (int attempt = 0; attempt < 8 && reserveSize != 0; ++attempt, reserveSize /= 2)
        if (oStream.Reserve(reserveSize)) break;
    // The stream opens even if all eight attempts fail, from 1 MiB down to 8 KiB for example;
    // writes then grow the buffer as needed.
    bOpen = true;
    return true;
}

// ---------------------------------------------------------------- binary helpers

void File::ReserveForWrite(const void* bytes, uint32_t length) {
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    // A source inside the buffer would dangle if Reserve moved the storage, so growth is left to
    // the write that receives the pointer.
    if (p >= oStream.GetData() && p < oStream.GetData() + oStream.GetCapacity()) return;
    const uint64_t needed = uint64_t(iPosition) + length;
    // An empty stream gets 256 bytes. With 1000 bytes of room, a need of 1004 asks for 2000 and a
    // need of 5000 asks for 5000.
    uint64_t room = std::max<uint64_t>(uint64_t(oStream.GetCapacity()) * 2, 256);
    if (room < needed) room = needed;
    if (room > 0xFFFFFFFFull) room = 0xFFFFFFFFull;
    if (room >= needed) oStream.Reserve(uint32_t(room));
}

// ReadRaw's path for a value that does not fit. With 2 bytes left, a 4-byte read gives 0 instead
// of half a value, and because the position still moves, a following 1-byte read fails too instead
// of picking up the leftover bytes.
void File::ReadPastEnd(void* value, uint32_t width) {
    std::memset(value, 0, width);
    bError = true;
    Advance(width);
}

// ---------------------------------------------------------------- text forms

File& File::WriteTextByte(char c) {
    if (c == '\0') return *this;  // a zero byte has no text form
    return WriteRaw(&c, 1);
}

// Unsigned values above 2^31 - 1 arrive here as negative numbers: 4294967295 is written as "-1",
// which ReadInteger converts back to the same 32 bits.
File& File::WriteTextInt(int32_t v) {
    char text[16];
    const int n = std::snprintf(text, sizeof text, "%d", v);
    return WriteRaw(text, uint32_t(n));
}

// Only three decimals survive a text round trip: 0.0004 is written as "0.000" and reads back as 0.
File& File::WriteTextFloat(float v) {
    char text[64];  // "%.3f" of the largest float is 44 characters
    const int n = std::snprintf(text, sizeof text, "%.3f", double(v));
    return WriteRaw(text, uint32_t(n > 0 && n < int(sizeof text) ? n : 0));
}

// A data byte of 0xFF gives the same value as the end of the text, so only the error flag tells
// them apart.
File& File::ReadTextByte(uint8_t& v) {
    if (iPosition < oStream.GetSize()) {
        v = oStream.GetData()[iPosition++];
    } else {
        v = 0xFF;  // the text end marker; the position stays
        bError = true;
    }
    return *this;
}

void File::ReadTextInt(int32_t& v) {
    // As "%d" would, but strictly inside [position, size): the data has no
    // terminator to stop a C parser.
    const uint8_t* data = oStream.GetData();
    const uint32_t size = oStream.GetSize();
    uint32_t p = iPosition;
    while (p < size && IsBlank(data[p])) ++p;
    // q runs ahead over sign and digits while p stays on the first non-blank character, so a
    // failure on "  -x" leaves the position at the '-'.
    uint32_t q = p;
    const bool negative = q < size && data[q] == '-';
    if (q < size && (data[q] == '-' || data[q] == '+')) ++q;
    if (q >= size || !IsDigit(data[q])) {
        v = 0;
        bError = true;
        iPosition = std::max(iPosition, p);
        return;
    }
    uint32_t magnitude = 0;  // wraps modulo 2^32 like the C parser's conversion to int
    while (q < size && IsDigit(data[q])) magnitude = magnitude * 10u + uint32_t(data[q++] - '0');
    // Negating in unsigned arithmetic avoids signed overflow: "-2147483648" has the magnitude
    // 2^31, whose negation is again 2^31 and converts to the smallest int32_t.
    v = int32_t(negative ? 0u - magnitude : magnitude);
    iPosition = q;
}

File& File::ReadTextFloat(float& v) {
    const uint8_t* data = oStream.GetData();
    const uint32_t size = oStream.GetSize();
    uint32_t p = iPosition;
    while (p < size && IsBlank(data[p])) ++p;
    // Parse a bounded, terminated copy of what follows.
    char text[64];
    // Blanks were skipped first so that they use none of the 63 characters; a longer number is cut
    // there and its tail stays for the next read.
    const uint32_t n = p < size ? std::min<uint32_t>(size - p, sizeof text - 1) : 0;
    if (n) std::memcpy(text, data + p, n);
    text[n] = '\0';
    char* end = text;
    const float parsed = std::strtof(text, &end);
    if (end == text) {
        v = 0.0f;
        bError = true;
        iPosition = std::max(iPosition, p);
        return *this;
    }
    v = parsed;
    // The offset in the copy maps back to the data: "1.5," found at p = 10 ends at offset 3,
    // leaving the position at 13, on the comma.
    iPosition = p + uint32_t(end - text);
    return *this;
}

// ---------------------------------------------------------------- strings

File& File::operator<<(const String& v) {
    // Text mode adds no separator, so strings written in a row run together unless the caller
    // writes one between them.
    const uint32_t count = v.GetCharCount();
    if (bBinary) WriteWord(count);
    if (count) WriteRaw(v.GetBuffer(), count);
    return *this;
}

File& File::operator<<(const FileUtils::FileTime& v) {
    return *this << v.year << v.month << v.dayOfWeek << v.day << v.hour << v.minute << v.second
                 << v.milliseconds;
}

// The fields must keep the writer's order: the format carries no tags, so a swap would exchange
// values without any error.
File& File::operator>>(FileUtils::FileTime& v) {
    return *this >> v.year >> v.month >> v.dayOfWeek >> v.day >> v.hour >> v.minute >> v.second >>
           v.milliseconds;
}

File& File::WriteFloats(const float* values, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        // Without the blank, 1 and 2 would become "1.0002.000", which reads back as 1.0002 first.
        // Binary floats have a fixed width and need none.
        if (i && !bBinary) WriteTextByte(' ');
        *this << values[i];
    }
    return *this;
}

File& File::operator<<(const Vector2& v) {
    const float values[2] = {v.x, v.y};
    return WriteFloats(values, 2);
}

File& File::operator<<(const Vector3& v) {
    const float values[3] = {v.x, v.y, v.z};
    return WriteFloats(values, 3);
}

File& File::operator<<(const Quaternion& v) {
    const float values[4] = {v.x, v.y, v.z, v.w};
    return WriteFloats(values, 4);
}

// The spare fields travel too; dropping one on either side would shift each field after it.
File& File::operator<<(const Wave& v) {
    return *this << v.iType << v.iSpare8 << v.iSpare16 << v.fBase << v.fAmplitude << v.fPhase
                 << v.fFrequency;
}

File& File::operator>>(Wave& v) {
    return *this >> v.iType >> v.iSpare8 >> v.iSpare16 >> v.fBase >> v.fAmplitude >> v.fPhase >>
           v.fFrequency;
}

// Text mode ignores both the bound and the arena, and answers true even when no text was left.
bool File::ReadStringCounted(String& v, uint32_t maxLength, MemoryArena* arena) {
    v.Empty();
    if (!bBinary) {
        ReadTextString(v);
        return true;
    }
    const uint32_t count = ReadWord();
    // ReadWord also gives 0 past the end, so the flag decides. Since it is sticky, an earlier
    // failure makes a valid empty string answer false as well.
    if (count == 0) return !bError;
    if (count > maxLength) {
        bError = true;  // refused; the position stays just past the count
        return false;
    }
    if (count > Remaining()) {
        // More than the data holds: the stream is truncated or hostile.
        bError = true;
        // Going to the end keeps later reads from taking the string's bytes for other fields.
        iPosition = std::max(iPosition, oStream.GetSize());
        return false;
    }
    const char* bytes = reinterpret_cast<const char*>(oStream.GetData() + iPosition);
    // Moving on before the copy leaves the stream at the next field even if the allocation fails.
    iPosition += count;
    if (!arena) return AppendString(v, bytes, count);
    // As AppendString into the emptied string: a first byte of zero leaves it empty.
    if (bytes[0] == '\0') return true;
    v.AssignInArena(arena, count, bytes);
    if (v.GetCharCount() == count) return true;
    bError = true;
    return false;
}

// Needs an empty string and a count above 0: the first byte is read unconditionally, and the final
// length is compared with this count alone.
bool File::AppendString(String& v, const char* bytes, uint32_t count) {
    v.AddData(count, bytes);
    // A string whose first byte is zero stays empty (String's rule); anything
    // else missing means the string could not be allocated.
    if (bytes[0] == '\0' || v.GetCharCount() == count) return true;
    bError = true;
    return false;
}

// With a blank as separator and skipping on, "  ab cd" gives "ab " and leaves the position at 5;
// the next call gives "cd".
void File::ReadTextString(String& v) {
    const uint8_t* data = oStream.GetData();
    const uint32_t size = oStream.GetSize();
    uint32_t p = iPosition;
    if (bSkipSeparators) {
        for (;;) {
            // Running out of text here leaves the string empty without setting the error flag.
            if (p >= size) {
                iPosition = p;
                return;
            }
            const uint8_t c = data[p++];
            // 0xFF ends the text: met while skipping, it is consumed and the string stays empty.
            if (c == 0xFF) {
                iPosition = p;
                return;
            }
            if (!IsSeparator(c)) break;
        }
        --p;  // the first character that is no separator begins the string
    }
    // With skipping off, a leading separator is a string by itself: " ab" gives " " first.
    const uint32_t begin = p;
    while (p < size) {
        const uint8_t c = data[p++];
        if (c == 0xFF || IsSeparator(c)) break;  // consumed, and part of the string
    }
    iPosition = p;
    if (p > begin) AppendString(v, reinterpret_cast<const char*>(data + begin), p - begin);
}

// ---------------------------------------------------------------- blocks

File& File::WriteBuffer(const void* source, uint32_t elementSize, uint32_t count) {
    uint32_t bytes;
    if (!source || elementSize == 0 || count == 0) return *this;
    if (!BlockSize(elementSize, count, bytes)) {
        bError = true;
        return *this;
    }
    return WriteRaw(source, bytes);
}

bool File::ReadBuffer(void* destination, uint32_t elementSize, uint32_t count) {
    uint32_t bytes;
    // A null destination moves nothing, so it cannot serve to skip a block.
    if (!destination || elementSize == 0 || count == 0) return true;
    if (!BlockSize(elementSize, count, bytes)) {
        bError = true;
        return false;
    }
    // Asking for 10 bytes with 6 left copies 6, zeroes 4 and stops exactly at the end, so the flag
    // shows the shortfall but the position does not.
    const uint32_t n = std::min(bytes, Remaining());
    if (n) std::memcpy(destination, oStream.GetData() + iPosition, n);
    iPosition += n;
    if (n == bytes) return true;
    std::memset(static_cast<uint8_t*>(destination) + n, 0, bytes - n);
    bError = true;
    return false;
}

bool File::WriteCompressedBuffer(const void* source, uint32_t elementSize, uint32_t count) {
    uint32_t n = 0;
    // An empty block is valid and still yields a non-empty zlib stream, so its size word differs
    // from the 0 that marks a failure.
    bool ok = (source || elementSize == 0 || count == 0) && BlockSize(elementSize, count, n);
    // The room that the format has always given a block: n + n/1000 + 32 bytes.
    const uint64_t roomSize = uint64_t(n) + n / 1000 + 32;
    uint8_t* room = nullptr;
    uint32_t compressedSize = 0;
    if (ok && roomSize <= 0xFFFFFFFFu) {
        room = static_cast<uint8_t*>(TVX_MALLOC(size_t(roomSize), kMemTagDefault));
        // Goes in as the room available and comes back as the bytes used.
        compressedSize = uint32_t(roomSize);
        static const uint8_t kNothing = 0;
        ok = room && Compressor::CompressZLIB(n ? static_cast<const uint8_t*>(source) : &kNothing,
                                              n, room, &compressedSize);
    } else {
        ok = false;
    }
    if (ok) {
        WriteWord(compressedSize);
        WriteRaw(room, compressedSize);
    } else {
        Log::WarningF(Log::kLoadSave, "Could not compress a block of %u bytes", n);
        // The lone 0 keeps the stream in step: ReadCompressedBuffer takes these four bytes, fails
        // this block and leaves the next value in place.
        WriteWord(0);
        bError = true;
    }
    if (room) TVX_FREE(room, size_t(roomSize));
    // Tells of the compression alone; a stream that could not grow shows only in the error flag.
    return ok;
}

bool File::ReadCompressedBuffer(void* destination, uint32_t elementSize, uint32_t count) {
    const uint32_t compressed = ReadWord();
    uint32_t n = 0;
    if (compressed == 0) {
        // Either the stream ended or the writer could not compress this block.
        Log::Warning(Log::kLoadSave, "Compressed block is empty");
        bError = true;
        return false;
    }
    if (compressed > Remaining()) {
        Log::WarningF(Log::kLoadSave, "Compressed block of %u bytes runs past the end of the data",
                      compressed);
        bError = true;
        iPosition = std::max(iPosition, oStream.GetSize());
        return false;
    }
    const uint8_t* source = oStream.GetData() + iPosition;
    // Passing the block before the checks below leaves the stream at the next value even when this
    // block is rejected.
    iPosition += compressed;
    if (!BlockSize(elementSize, count, n) || (!destination && n)) {
        bError = true;
        return false;
    }
    uint32_t inflated = n;
    uint8_t dummy;
    const bool ok = Compressor::DecompressZLIB(
        source, compressed, n ? static_cast<uint8_t*>(destination) : &dummy, &inflated);
    // The size must match exactly: a block giving 80 bytes where 100 are expected is refused, and
    // the destination is not cleared.
    if (!ok || inflated != n) {
        Log::WarningF(Log::kLoadSave, "Could not decompress a block of %u bytes into %u bytes (%u)",
                      compressed, n, inflated);
        bError = true;
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- sections

bool File::BeginWriteSection() {
    // Recording comes first, so the start is the size word's own position and a failed Add leaves
    // the stream unwritten.
    if (aSections.Add(Section{iPosition, 0}) == aSections.kInvalidIndex) {
        bError = true;
        return false;
    }
    WriteWord(0);  // placeholder for the body size
    return true;
}

bool File::EndWriteSection() {
    assert(aSections.GetCount() > 0 && "EndWriteSection without BeginWriteSection");
    if (aSections.GetCount() == 0) return false;
    // Copied by value, since the entry is removed before its start is used.
    const Section s = aSections[aSections.GetCount() - 1];
    aSections.RemoveAt(aSections.GetCount() - 1, 1);
    const uint64_t bodyStart = uint64_t(s.start) + 4;
    // The size word is not counted: a section begun at 100 and ended at 150 has its body at 104
    // and stores 46. The position can lie before the body if the placeholder could not be written,
    // and the size is then 0.
    const uint32_t size = iPosition > bodyStart ? uint32_t(iPosition - bodyStart) : 0;
    if (!oStream.WriteDataAt(4, &size, s.start)) bError = true;
    // Patching uses its own offset, so this normally restores the same position, 150 in that
    // example; the bound matters when the placeholder is missing.
    iPosition = uint32_t(std::min<uint64_t>(oStream.GetSize(), bodyStart + size));
    return true;
}

}  // namespace EngineCore
}  // namespace Tarvex
