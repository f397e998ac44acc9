#include "EngineCore/HighLevel/XML/XMLOutput.h"

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/String.h"

namespace Tarvex {
namespace EngineCore {

namespace {
// Strings and buffers count their bytes in 32 bits and a String adds a terminator.
constexpr uint32_t kMaxSize = 0xFFFFFFF0u;
}  // namespace

XMLOutput::~XMLOutput() {
    if (pData) Memory::FreePrefixed(pData, 1);
}

bool XMLOutput::Grow(uint32_t extra) {
    if (bFailed) return false;
    if (extra > kMaxSize - iSize) {
        bFailed = true;
        return false;
    }
    const uint32_t needed = iSize + extra;
    uint64_t capacity = iCapacity ? iCapacity : 256;
    while (capacity < needed) capacity *= 2;
    if (capacity > kMaxSize) capacity = kMaxSize;
    // A resize rather than a copy: large blocks are remapped, not copied.
    char* block = static_cast<char*>(Memory::ReallocPrefixed(pData, static_cast<uint32_t>(capacity), 1));
    if (!block) {
        bFailed = true;
        return false;
    }
    pData = block;
    iCapacity = static_cast<uint32_t>(capacity);
    return true;
}

void XMLOutput::Prepare(uint32_t end) {
    // A large document fills fresh pages from start to end, each first write a
    // fault of its own. Asking for the pages a step at a time turns those into
    // one call per step.
    constexpr uint32_t kStep = 1u << 20;
    if (iCapacity < 4 * kStep) {
        iPrepared = iCapacity;
        return;
    }
    uint64_t prepared = (uint64_t(end) + kStep) & ~uint64_t(kStep - 1);
    if (prepared > iCapacity) prepared = iCapacity;
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
    const uintptr_t page = 4096;
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(pData) + iPrepared + page - 1) & ~(page - 1);
    const uintptr_t stop = (reinterpret_cast<uintptr_t>(pData) + prepared) & ~(page - 1);
    if (stop > begin) madvise(reinterpret_cast<void*>(begin), stop - begin, MADV_POPULATE_WRITE);
#endif
    iPrepared = static_cast<uint32_t>(prepared);
}

bool XMLOutput::MoveTo(String& target) {
    target.Empty();
    if (bFailed) return false;
    // Short texts are copied into an exact block; so is a text that begins with
    // a zero byte, which a string takes as empty (CopyTo's answer).
    if (iSize < (4u << 10) || pData[0] == 0) return CopyTo(target);
    Append('\0');  // the string's terminator
    if (bFailed) return false;
    // The spare room (less than the text) stays with the string: shrinking the
    // block would only make the C heap hand out fresh pages for the next text.
    target.Adopt(pData, iSize);
    pData = nullptr;
    iSize = iCapacity = iPrepared = 0;
    return true;
}


bool XMLOutput::CopyTo(String& target) const {
    target.Empty();
    if (bFailed) return false;
    if (iSize == 0) return true;
    target.AddData(iSize, pData);
    return target.GetCharCount() == iSize;
}

}  // namespace EngineCore
}  // namespace Tarvex
