/*
 * Writes and reads the queue's text records: a 32-bit length that counts the closing zero, then
 * the bytes, so "abc" takes 4 + 4 = 8 bytes. Reading copies nothing, so the returned text holds
 * only until the buffer's storage is moved, rewritten or freed.
 */
#include "EngineCore/LowLevel/Core/CommandBuffer.h"

namespace Tarvex {
namespace EngineCore {

bool CommandBuffer::Write_string(const char* text) {
    if (!text) text = "";
    const size_t bytes = std::strlen(text) + 1;
    if (bytes > 0xFFFFFFFFu - 4u) return false;
    const uint32_t length = uint32_t(bytes);
    const uint64_t total = uint64_t(oBuffer.GetSize()) + 4u + length;
    if (total > 0xFFFFFFFFull) return false;
    const uint8_t* data = oBuffer.GetData();
    const bool aliased = data && reinterpret_cast<const uint8_t*>(text) >= data &&
                         reinterpret_cast<const uint8_t*>(text) < data + oBuffer.GetCapacity();
    if (aliased) {
        // Growing would move the text under us: write from a copy.
        Buffer copy;
        // The copy has storage of its own, so the nested call finds no overlap and goes no deeper.
        return copy.AddData(length, text) &&
               Write_string(reinterpret_cast<const char*>(copy.GetData()));
    }
    // One growth for both pieces.
    if (!oBuffer.Reserve(uint32_t(total))) return false;
    oBuffer.AddData(4, &length);
    oBuffer.AddData(length, text);
    return true;
}

bool CommandBuffer::Read_string(const char*& text, uint32_t& length) {
    text = "";
    uint32_t word = 0;
    const bool haveWord = Read(word);
    length = 0;
    if (!haveWord) return false;
    // Read has already moved the position past the length word. A word of 0 must be ruled out
    // first, or the index would fall before the text.
    const bool inside = word != 0 && Fits(word) &&
                        oBuffer.GetData()[iReadPosition + word - 1] == '\0';
    if (inside) {
        text = reinterpret_cast<const char*>(oBuffer.GetData() + iReadPosition);
        length = word;
    }
    Advance(word);
    return inside;
}

}  // namespace EngineCore
}  // namespace Tarvex
