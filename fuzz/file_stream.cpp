// Feeds arbitrary bytes to every read operation of the file stream and walks them
// as nested sections. Input: a mode byte, a count k, k operation bytes, then the
// stream's data.
#include <cstring>

#include "FuzzTarget.h"
#include "EngineCore/LowLevel/Core/File.h"

using namespace Tarvex::EngineCore;

namespace {

// Walks the data as sections inside sections, as a reader that skips every
// chunk it does not know would.
void WalkSections(File& f, uint32_t end, int depth) {
    uint32_t guard = 0;
    while (f.GetPosition() < end && ++guard < 4096) {
        const uint32_t before = f.GetPosition();
        if (!f.BeginReadSection()) break;  // not open: nothing to end
        uint8_t tag;
        f >> tag;
        if (depth < 8 && (tag & 1)) WalkSections(f, f.GetSize(), depth + 1);
        f.EndReadSection();
        if (f.GetPosition() <= before) __builtin_trap();  // a section must move forward
    }
}

void RunOperations(File& f, const uint8_t* ops, size_t count) {
    uint32_t depth = 0;
    uint8_t room[1024];
    for (size_t i = 0; i < count; ++i) {
        const uint8_t op = ops[i];
        const uint32_t arg = op / 19u;  // 0..13
        switch (op % 19u) {
            case 0: { uint8_t v; f >> v; break; }
            case 1: { char v; f >> v; break; }
            case 2: { uint16_t v; f >> v; break; }
            case 3: { int16_t v; f >> v; break; }
            case 4: { uint32_t v; f >> v; break; }
            case 5: { int32_t v; f >> v; break; }
            case 6: { float v; f >> v; break; }
            case 7: { String s; f >> s; break; }
            case 8: { String s; f.GetSecureString(s, arg * 4); break; }
            case 9: f.ReadBuffer(room, 1 + arg, 1 + arg * 3); break;
            case 10: f.ReadCompressedBuffer(room, 1 + arg, 64); break;
            case 11: depth += f.BeginReadSection(); break;
            case 12:
                if (depth) {
                    f.EndReadSection();
                    --depth;
                }
                break;
            case 13: { FileUtils::FileTime t; f >> t; break; }
            case 14: (void)f.GetCurrentSectionSize(); break;
            case 15: { Vector2 v; f >> v; break; }
            case 16: { Vector3 v; f >> v; break; }
            case 17: { Quaternion q; Wave w; f >> q >> w; break; }
            default: WalkSections(f, f.GetSize(), 0); break;
        }
    }
    while (depth--) f.EndReadSection();
}

}  // namespace

TVX_FUZZ_TARGET(file_stream) {
    if (size < 2) {
        File empty;
        uint32_t v;
        empty >> v;  // a closed stream reads zeros
        return 0;
    }
    const uint8_t mode = data[0];
    const size_t count = data[1] < size - 2 ? data[1] : size - 2;
    const uint8_t* ops = data + 2;
    const uint8_t* bytes = ops + count;
    const uint32_t length = uint32_t(size - 2 - count);

    static const char* const kSeparators[] = {" ", "", " \t\r\n", ",;"};
    File f;
    // An exact-size copy inside the stream: the sanitizer sees any over-read.
    f.OpenForLoadFromMemory(length ? bytes : nullptr, length, (mode & 1) == 0,
                            kSeparators[(mode >> 1) & 3], (mode & 8) != 0);
    RunOperations(f, ops, count);
    WalkSections(f, f.GetSize(), 0);
    return 0;
}
