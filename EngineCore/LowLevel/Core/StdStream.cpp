/*
 * Sizes and reads stdio streams, both behind one regular-file check, and turns integers into text
 * by writing the digits backwards and reversing them in place.
 */
#include "EngineCore/LowLevel/Core/StdStream.h"

#include <sys/stat.h>

namespace Tarvex {
namespace EngineCore {

bool FIsRegularFile(std::FILE* file) {
    if (!file) return false;
    struct stat st;
    // Asks the open descriptor, not a path, so a file renamed since it was opened still answers.
    return fstat(fileno(file), &st) == 0 && S_ISREG(st.st_mode);
}

uint32_t FSIZE(std::FILE* file) {
    if (!FIsRegularFile(file)) return 0;
    const off_t here = ftello(file);
    if (here < 0 || fseeko(file, 0, SEEK_END) != 0) return 0;
    const off_t end = ftello(file);
    fseeko(file, here, SEEK_SET);
    if (end <= 0) return 0;
    // Clamped because a bare cast would wrap: 4 GiB + 1 would come out as 1.
    return end > off_t(0xFFFFFFFF) ? 0xFFFFFFFFu : uint32_t(end);
}

size_t FREAD(void* buffer, size_t itemSize, size_t count, std::FILE* file, uint32_t offset) {
    if (!buffer || !file || itemSize == 0 || count == 0) return 0;
    if (!FIsRegularFile(file)) return 0;
    if (fseeko(file, off_t(offset), SEEK_SET) != 0) return 0;
    return std::fread(buffer, itemSize, count, file);
}

void strreverse(char* first, char* last) {
    while (first && last && first < last) {
        const char c = *first;
        *first++ = *last;
        *last-- = c;
    }
}

char* itoa(int32_t value, char* buffer, int32_t base) {
    if (!buffer) return buffer;
    char* out = buffer;
    if (base < 2 || base > 16) {
        *out = '\0';
        return buffer;
    }
    static const char kDigits[] = "0123456789abcdef";
    // Work on the magnitude in 64 bits so that INT32_MIN has one too.
    int64_t v = value;
    uint64_t magnitude = v < 0 ? uint64_t(-v) : uint64_t(v);
    // Lowest digit first; testing at the end lets 0 still write one digit.
    do {
        *out++ = kDigits[magnitude % uint64_t(base)];
        magnitude /= uint64_t(base);
    } while (magnitude != 0);
    // Added last so that the reversal brings it to the front: -120 is stored as 021- first.
    if (value < 0 && base == 10) *out++ = '-';
    *out = '\0';
    strreverse(buffer, out - 1);
    return buffer;
}

}  // namespace EngineCore
}  // namespace Tarvex
