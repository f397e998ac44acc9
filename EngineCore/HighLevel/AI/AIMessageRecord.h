// AIMessageRecord: the byte layout in which an AI message travels, in the
// game's queues, to and from the network, and from the host.
//
//   u16 L (bytes after this field) | u8 type | target | u32 N | model name (N
//   bytes, zero included) | u8 argument count | arguments (tag byte + value)
// The target is u32 scene + u32 object for types 0..15, else one u32 (a user for
// types with bit 0x10, a scene for type 34). All little-endian, unaligned.
//
// This class writes records, reads them back and checks those that come from
// outside the process. Promises:
// - Reading never leaves the bytes it is given, whatever they hold: framing is
//   checked before a field is used and every argument read is bounded by the
//   record's end.
// - A record from outside (Validate) is accepted only when every length lies
//   inside it, names are terminated and at most kMaxNameLength bytes long, every
//   tag is 1..10, the arguments fill the record exactly and the first argument
//   is the handler, state or variable name.
// - Object arguments (tag 10) carry tokens of AIObjectTokens, never addresses;
//   ClearObjectReferences turns them into "no object" for records that leave or
//   enter the process.
#pragma once

#include <cstdint>

namespace Tarvex {
namespace EngineCore {

class AIVariable;
class Buffer;

class AIMessageRecord {
public:
    // Argument tags.
    enum Tag : uint8_t {
        kTagBoolean = 1,
        kTagInt8 = 2,
        kTagUInt8 = 3,
        kTagInt16 = 4,
        kTagUInt16 = 5,
        kTagInt32 = 6,
        kTagUInt32 = 7,
        kTagFloat = 8,
        kTagString = 9,
        kTagObject = 10,
    };
    // Longest name (without its zero) accepted from outside, and the longest a
    // 255-byte name buffer of the peers can hold.
    static constexpr uint32_t kMaxNameLength = 254;
    // Largest value of the length field.
    static constexpr uint32_t kMaxLength = 0xFFFF;
    // Bytes of the length field.
    static constexpr uint32_t kLengthFieldSize = 2;

    static bool HasObjectTarget(uint8_t type) { return type < 16; }
    static uint32_t GetTargetSize(uint8_t type) { return type < 16 ? 8u : 4u; }
    // Bytes L counts beyond the model name's characters and the arguments.
    static uint32_t GetFixedLength(uint8_t type) { return type < 16 ? 15u : 11u; }

    // A record's fields, pointing into its bytes.
    struct View {
        uint32_t totalSize = 0;  // the length field plus L
        uint8_t type = 0;
        uint32_t target0 = 0;  // scene (object types), user or scene
        uint32_t target1 = 0;  // object (object types), else 0
        const char* modelName = "";
        uint32_t modelNameSize = 0;  // with the zero
        uint8_t argumentCount = 0;
        const uint8_t* arguments = nullptr;
        uint32_t argumentsSize = 0;
    };

    // Reads the header of the record at `data`, of which `available` bytes are
    // readable. False when the record does not fit (then nothing is known, not
    // even its size) or its model name is not terminated inside it.
    static bool ReadHeader(const uint8_t* data, uint32_t available, View& view);
    // ReadHeader plus the checks for records from outside (see above). On
    // failure `reason` names the fault for a log line; `view.totalSize` is
    // non-zero when at least the framing held, so the caller can skip it.
    static bool Validate(const uint8_t* data, uint32_t available, View& view, const char*& reason);

    // Writes a whole record at `destination`, which must hold
    // kLengthFieldSize + length bytes, length being ComputeLength's result.
    static void Write(uint8_t* destination, uint32_t length, uint8_t type, uint32_t target0,
                      uint32_t target1, const char* modelName, uint32_t modelNameLength,
                      uint8_t argumentCount, const uint8_t* arguments, uint32_t argumentsSize);
    // L for such a record; above kMaxLength when it cannot be written.
    static uint64_t ComputeLength(uint8_t type, uint32_t modelNameLength, uint32_t argumentsSize) {
        return uint64_t(modelNameLength) + argumentsSize + GetFixedLength(type);
    }

    // Sets every object argument of a record (already read or validated) to 0.
    static void ClearObjectReferences(uint8_t* record, const View& view);

    // Walks the arguments of a record, each read bounded by the record's end.
    class ArgumentReader {
    public:
        explicit ArgumentReader(const View& view)
            : pCursor(view.arguments), pEnd(view.arguments + view.argumentsSize),
              iLeft(view.argumentCount) {}
        uint8_t GetLeft() const { return iLeft; }
        // Decodes the next argument into `out`. False at the end or on a bad tag
        // or short value (reading then stops).
        bool Next(AIVariable& out);
        // The next argument as a string: its text (up to its first zero) and the
        // bytes of that text without the zero. False when it is not a string.
        bool NextString(const char*& text, uint32_t& length);
        // Steps over the next argument; its tag and value's position when wanted.
        bool Skip(uint8_t* tag = nullptr, const uint8_t** value = nullptr, uint32_t* size = nullptr);

    private:
        const uint8_t* pCursor;
        const uint8_t* pEnd;
        uint8_t iLeft;
    };

private:
    AIMessageRecord() = delete;
};

}  // namespace EngineCore
}  // namespace Tarvex
