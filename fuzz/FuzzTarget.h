// Declares a fuzz target once for both builds:
//  - with libFuzzer (clang, TVX_FUZZ) it is the binary's LLVMFuzzerTestOneInput;
//  - in the replay build it joins a table that FuzzReplay runs over the target's
//    seed corpus, fuzz/corpus/<name>/, as an ordinary test.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Tarvex {
namespace Fuzz {

using TargetFunction = int (*)(const uint8_t* data, size_t size);

struct TargetEntry {
    const char* name;
    TargetFunction function;
    TargetEntry* next;
};

// Head of the table of targets linked into the replay binary.
TargetEntry*& TargetList();

struct TargetRegistrar {
    TargetEntry entry;
    TargetRegistrar(const char* name, TargetFunction function) : entry{name, function, nullptr} {
        entry.next = TargetList();
        TargetList() = &entry;
    }
};

// An output area reused from input to input (no fresh, zero-filled block per
// run): `size` bytes that end where the block ends, so a write past them is still
// caught by AddressSanitizer. Valid until the next call.
inline uint8_t* ReusedOutput(size_t size) {
    static uint8_t* block = nullptr;
    static size_t capacity = 0;
    if (size > capacity) {
        delete[] block;
        block = new uint8_t[size];
        capacity = size;
    }
    return block + (capacity - size);
}

}  // namespace Fuzz
}  // namespace Tarvex

#if defined(TVX_FUZZ_REPLAY)
#define TVX_FUZZ_TARGET(name)                                                          \
    static int TvxFuzz_##name(const uint8_t* data, size_t size);                       \
    static ::Tarvex::Fuzz::TargetRegistrar tvxFuzzRegistrar_##name(#name, TvxFuzz_##name); \
    static int TvxFuzz_##name(const uint8_t* data, size_t size)
#else
#define TVX_FUZZ_TARGET(name) \
    extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
#endif
