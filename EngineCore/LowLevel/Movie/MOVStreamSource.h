// MOVStreamSource: where a movie's bytes come from when they do not come from
// its own file: bytes that arrive while the movie plays (a download, a network
// peer, a test), exposed as a streamed file exposes its buffer.
//
// The movie reads and trims the buffer under the source's lock; the producer
// appends under the same lock. While IsStreaming reads true more bytes may
// come; the total size is the whole movie's size when known, else 0.
// Any thread, under the lock as stated.
#pragma once

#include <cstdint>

namespace Tarvex {
namespace EngineCore {

class Buffer;

class MOVStreamSource {
public:
    virtual ~MOVStreamSource() {}

    virtual void Lock() = 0;
    virtual void Unlock() = 0;
    // The bytes not yet trimmed by the reader (under the lock).
    virtual Buffer& GetBuffer() = 0;
    virtual bool IsStreaming() const = 0;
    // Under the lock.
    virtual uint32_t GetTotalSize() const = 0;
    // Makes the bytes available again from the movie's first byte, for a movie
    // stopped and started again; false when the source cannot.
    virtual bool Rewind() = 0;
};

}  // namespace EngineCore
}  // namespace Tarvex
