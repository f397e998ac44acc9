// StdStream: small helpers over the C library's buffered file streams, and two
// text helpers.
//
// FSIZE and FREAD serve the code that reads disk files directly (byte buffers,
// the file manager, packs, checksums). They answer only for regular files: on
// Linux `fopen` also succeeds on a folder, whose "size" means nothing, so FSIZE
// gives 0 and FREAD reads nothing for anything but a regular file.
#pragma once

#include <cstdint>
#include <cstdio>

namespace Tarvex {
namespace EngineCore {

// Size in bytes of the stream's file, the position left where it was. 0 for a
// null stream or a stream that is not a regular file; files of 4 GiB or more
// answer 0xFFFFFFFF (no 32-bit size can hold them).
uint32_t FSIZE(std::FILE* file);

// Seeks to `offset` from the start, then reads `count` items of `itemSize` bytes
// into `buffer`; returns the number of whole items read (0 when the seek fails).
size_t FREAD(void* buffer, size_t itemSize, size_t count, std::FILE* file, uint32_t offset);

// True when the stream is open on a regular file.
bool FIsRegularFile(std::FILE* file);

// Reverses the characters from `first` to `last`, both included. Nothing happens
// unless first < last.
void strreverse(char* first, char* last);

// Writes `value` in `base` (2 to 16, lower-case digits) into `buffer`, ended by a
// zero byte, and returns the buffer. A base outside 2..16 writes the empty text.
// Only base 10 gets a minus sign; other bases write the magnitude's digits. The
// buffer holds at least 34 bytes for base 2.
char* itoa(int32_t value, char* buffer, int32_t base);

}  // namespace EngineCore
}  // namespace Tarvex
