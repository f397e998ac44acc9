// CommandBuffer: a byte queue with a read position. Producers append records
// (message records, network and host commands) and consumers read them back in
// order; the record layouts belong to their producers.
//
// Reading convention: a value of width w is read at the read position, which then
// advances by w (a string: by 4 + its length word). Consumers test
// `GetReadPosition() < GetSize()` before reading. A read that does not lie wholly
// inside the data yields zeros instead and reports false, so a short or damaged
// queue never makes a consumer read outside the storage; the read position still
// advances (saturating), so `GetReadPosition() > GetSize()` tells an overrun.
// A processed queue is emptied with Clear() and reused without reallocating.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "EngineCore/LowLevel/Core/Buffer.h"

namespace Tarvex {
namespace EngineCore {

class CommandBuffer {
public:
    CommandBuffer() = default;
    CommandBuffer(const CommandBuffer&) = delete;
    CommandBuffer& operator=(const CommandBuffer&) = delete;

    Buffer& GetBuffer() { return oBuffer; }
    const Buffer& GetBuffer() const { return oBuffer; }
    uint32_t GetSize() const { return oBuffer.GetSize(); }
    uint32_t GetReadPosition() const { return iReadPosition; }
    void SetReadPosition(uint32_t position) { iReadPosition = position; }
    // Empties the queue for the next pass, keeping its storage.
    void Clear() {
        oBuffer.SetDataSize(0);
        iReadPosition = 0;
        ++iClearCount;
    }
    // How many times Clear ran: readers that keep something decoded from the
    // bytes know by it that the bytes were rewritten.
    uint32_t GetClearCount() const { return iClearCount; }

    // Appends a plain value's bytes in machine order.
    template <typename T>
    bool Write(const T& value) {
        static_assert(std::is_trivially_copyable<T>::value, "plain values only");
        return oBuffer.AddData(sizeof(T), &value);
    }
    // Appends a 32-bit length (the byte count plus one) and the text with its zero;
    // a null text is written as the empty text.
    bool Write_string(const char* text);

    // Reads a plain value at the read position and advances past it; zeros and
    // false when it does not lie wholly inside the data.
    template <typename T>
    bool Read(T& value) {
        static_assert(std::is_trivially_copyable<T>::value, "plain values only");
        const bool inside = Fits(sizeof(T));
        if (inside)
            std::memcpy(&value, oBuffer.GetData() + iReadPosition, sizeof(T));
        else
            std::memset(&value, 0, sizeof(T));
        Advance(sizeof(T));
        return inside;
    }
    // Reads a string written by Write_string, in place: `text` points at its
    // zero-terminated bytes inside the queue and `length` receives its length word
    // (the byte count plus one). A length word that overruns the data, or bytes
    // that do not end with a zero, give "" and 0 and report false.
    bool Read_string(const char*& text, uint32_t& length);

private:
    bool Fits(uint64_t width) const {
        return uint64_t(iReadPosition) + width <= oBuffer.GetSize();
    }
    void Advance(uint64_t width) {
        const uint64_t next = uint64_t(iReadPosition) + width;
        iReadPosition = next > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(next);
    }

    Buffer oBuffer;
    uint32_t iReadPosition = 0;
    uint32_t iClearCount = 0;
};

}  // namespace EngineCore
}  // namespace Tarvex
