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
    iSize = iCapacity = 0;
    return true;
}

void XMLOutput::GiveBlock(String& target, char* block, uint32_t length) { target.Adopt(block, length); }

bool XMLOutput::CopyTo(String& target) const {
    target.Empty();
    if (bFailed) return false;
    if (iSize == 0) return true;
    target.AddData(iSize, pData);
    return target.GetCharCount() == iSize;
}

}  // namespace EngineCore
}  // namespace Tarvex
