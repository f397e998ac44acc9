#include "EngineCore/HighLevel/XML/XMLOutput.h"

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
    char* block = static_cast<char*>(Memory::AllocPrefixed(static_cast<uint32_t>(capacity), 1,
                                                           kMemTagDefault, __FILE__, __LINE__));
    if (!block) {
        bFailed = true;
        return false;
    }
    if (iSize) std::memcpy(block, pData, iSize);
    if (pData) Memory::FreePrefixed(pData, 1);
    pData = block;
    iCapacity = static_cast<uint32_t>(capacity);
    return true;
}

void XMLOutput::AppendRepeat(char c, uint32_t count) {
    if (count == 0 || (count > iCapacity - iSize && !Grow(count))) return;
    std::memset(pData + iSize, c, count);
    iSize += count;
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
