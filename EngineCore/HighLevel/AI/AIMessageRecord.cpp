/*
 * Turns AI messages into bytes and back. ReadHeader checks the framing and fills a View that
 * points into the caller's bytes, so the View is good only while those bytes stay in place.
 * ArgumentReader then walks the argument area of that View; Next, NextString, Validate and
 * ClearObjectReferences all step through its Skip, which holds the bounds checks. Validate adds
 * the stricter rules for outside records, and Write produces the same layout from parts whose
 * length the caller has computed beforehand.
 */
#include "EngineCore/HighLevel/AI/AIMessageRecord.h"

#include <cstring>

#include "EngineCore/HighLevel/AI/AIObjectResolver.h"
#include "EngineCore/HighLevel/AI/AIObjectTokens.h"
#include "EngineCore/HighLevel/AI/AIVariable.h"

namespace Tarvex {
namespace EngineCore {

namespace {

// Assembling values byte by byte works at any alignment and on any host byte order: bytes 34 12
// (hex) give 0x1234.
inline uint16_t Read16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t Read32(const uint8_t* p) {
    // The bytes are widened to uint32_t before shifting; as a plain int, a top byte of 0x80 or
    // more would be shifted into the sign bit.
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
// Takes 32 bits but stores the low 16 only, so a length must already be at most kMaxLength.
inline void Write16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
inline void Write32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

// Size of a fixed-width value, 0 for the string tag, -1 for an unknown tag.
inline int FixedValueSize(uint8_t tag) {
    switch (tag) {
        case AIMessageRecord::kTagBoolean:
        case AIMessageRecord::kTagInt8:
        case AIMessageRecord::kTagUInt8:
            return 1;
        case AIMessageRecord::kTagInt16:
        case AIMessageRecord::kTagUInt16:
            return 2;
        case AIMessageRecord::kTagInt32:
        case AIMessageRecord::kTagUInt32:
        case AIMessageRecord::kTagFloat:
        case AIMessageRecord::kTagObject:
            return 4;
        case AIMessageRecord::kTagString:
            return 0;
        default:
            return -1;
    }
}

// 1, 2 and 4 address an object, 17, 18 and 20 are the same values with bit 0x10, and 34 goes to a
// scene. Only Validate applies this list; ReadHeader takes any type.
inline bool IsKnownType(uint8_t type) {
    return type == 1 || type == 2 || type == 4 || type == 17 || type == 18 || type == 20 || type == 34;
}

// True when the `size` bytes at `text` end with their only zero.
inline bool IsCleanName(const uint8_t* text, uint32_t size) {
    // The size test comes first so that text[size - 1] cannot wrap. memchr finds the first zero,
    // which must be the last byte: "ab" plus zero (size 3) passes, while a, 0, b, 0 (size 4) fails
    // because its first zero is at 1.
    return size >= 1 && text[size - 1] == 0 && std::memchr(text, 0, size) == text + size - 1;
}

}  // namespace

// Example: type 2, model name "Main" and no arguments give L = 19 and total = 21. The name starts
// at 3 + 8 + 4 = 15 and takes 5 bytes, which leaves exactly the one byte for the argument count.
bool AIMessageRecord::ReadHeader(const uint8_t* data, uint32_t available, View& view) {
    view = View();
    // Three bytes are the least that let the length field and the type byte be read before the
    // total is known to fit.
    if (!data || available < kLengthFieldSize + 1) return false;
    const uint32_t total = kLengthFieldSize + Read16(data);
    if (total > available) return false;
    const uint8_t type = data[2];
    const uint32_t targetSize = GetTargetSize(type);
    // type, target, name size word
    uint32_t at = 3 + targetSize + 4;
    if (at > total) return false;
    view.totalSize = total;
    view.type = type;
    view.target0 = Read32(data + 3);
    view.target1 = targetSize == 8 ? Read32(data + 7) : 0;
    // The tests below rely on their order: at <= total holds already, and nameSize is compared
    // with total - at before it is subtracted, so no unsigned difference can wrap.
    const uint32_t nameSize = Read32(data + 3 + targetSize);
    // Name, then the argument count byte.
    if (nameSize == 0 || nameSize > total - at || total - at - nameSize < 1) return false;
    const uint8_t* name = data + at;
    // Only the last byte is checked here; a zero earlier in the name passes and is left to
    // IsCleanName in Validate.
    if (name[nameSize - 1] != 0) return false;
    at += nameSize;
    view.modelName = reinterpret_cast<const char*>(name);
    view.modelNameSize = nameSize;
    view.argumentCount = data[at++];
    view.arguments = data + at;
    view.argumentsSize = total - at;
    return true;
}

bool AIMessageRecord::Validate(const uint8_t* data, uint32_t available, View& view,
                               const char*& reason) {
    reason = nullptr;
    if (!ReadHeader(data, available, view)) {
        // The length is worked out again because a failed ReadHeader may have left the view
        // without it. A record that fits but is too short for its fixed fields is also reported as
        // "bad model name".
        const uint32_t total = available >= 2 ? kLengthFieldSize + Read16(data) : 0;
        reason = total > available || available < 3 ? "record runs past the end of the data"
                                                    : "bad model name";
        // The framing still holds when the length fits: let the caller skip it.
        view.totalSize = (available >= 3 && total <= available) ? total : 0;
        return false;
    }
    if (!IsKnownType(view.type)) {
        reason = "unknown message type";
        return false;
    }
    // modelNameSize is at least 1 after ReadHeader, so taking off the zero cannot wrap.
    if (view.modelNameSize - 1 > kMaxNameLength ||
        !IsCleanName(reinterpret_cast<const uint8_t*>(view.modelName), view.modelNameSize)) {
        reason = "bad model name";
        return false;
    }
    if (view.argumentCount == 0) {
        reason = "no handler, state or variable name";
        return false;
    }
    ArgumentReader reader(view);
    // Follows the end of the last argument read, to be compared with the record's end after the
    // loop.
    const uint8_t* end = view.arguments;
    for (uint32_t i = 0; i < view.argumentCount; ++i) {
        uint8_t tag;
        const uint8_t* value;
        uint32_t size;
        if (!reader.Skip(&tag, &value, &size)) {
            reason = "bad argument";
            return false;
        }
        end = value + size;
        if (tag != kTagString) {
            if (i == 0) {
                reason = "bad handler, state or variable name";
                return false;
            }
            continue;
        }
        // Skip refuses strings of size 0, so size - 1 is a valid index.
        if (value[size - 1] != 0) {
            reason = "unterminated string argument";
            return false;
        }
        // The first argument is a name and may hold no inner zero. Later strings only need a final
        // zero; readers cut them at the first one.
        if (i == 0 && (size - 1 > kMaxNameLength || !IsCleanName(value, size))) {
            reason = "bad handler, state or variable name";
            return false;
        }
    }
    // Every byte of the record must belong to an argument.
    if (end != view.arguments + view.argumentsSize) {
        reason = "argument bytes do not fill the record";
        return false;
    }
    return true;
}

// Nothing is checked here: the caller must have compared ComputeLength with kMaxLength. Example:
// type 2, "Main" and 3 argument bytes give length 4 + 3 + 15 = 22, and 24 bytes are written.
void AIMessageRecord::Write(uint8_t* destination, uint32_t length, uint8_t type, uint32_t target0,
                            uint32_t target1, const char* modelName, uint32_t modelNameLength,
                            uint8_t argumentCount, const uint8_t* arguments, uint32_t argumentsSize) {
    uint8_t* p = destination;
    Write16(p, length);
    p[2] = type;
    p += 3;
    Write32(p, target0);
    p += 4;
    if (HasObjectTarget(type)) {
        Write32(p, target1);
        p += 4;
    }
    Write32(p, modelNameLength + 1);
    p += 4;
    // memcpy may not be given a null pointer even for zero bytes, hence the test here and for the
    // arguments.
    if (modelNameLength) std::memcpy(p, modelName, modelNameLength);
    p[modelNameLength] = 0;
    p += modelNameLength + 1;
    *p++ = argumentCount;
    if (argumentsSize) std::memcpy(p, arguments, argumentsSize);
}

void AIMessageRecord::ClearObjectReferences(uint8_t* record, const View& view) {
    // Only the four token bytes change. Tags and sizes stay, so the record keeps its length and
    // the walk is not disturbed.
    ArgumentReader reader(view);
    uint8_t tag;
    const uint8_t* value;
    uint32_t size;
    while (reader.Skip(&tag, &value, &size)) {
        // The view points into `record`: write through the record's own pointer.
        if (tag == kTagObject) std::memset(record + (value - record), 0, 4);
    }
}

// Example: tag 9, size 3, then "ab" and its zero. The value is at 'a', size is 3, and the cursor
// moves 8 bytes. A damaged argument sets iLeft to 0, so later calls fail too.
bool AIMessageRecord::ArgumentReader::Skip(uint8_t* tag, const uint8_t** value, uint32_t* size) {
    if (iLeft == 0 || pCursor >= pEnd) return false;
    const uint8_t t = *pCursor;
    const int fixed = FixedValueSize(t);
    const uint8_t* v = pCursor + 1;
    const uint32_t room = uint32_t(pEnd - v);
    uint32_t n;
    // The width of an unknown tag is unknown, so nothing after it can be located.
    if (fixed < 0) {
        iLeft = 0;
        return false;
    } else if (fixed > 0) {
        n = uint32_t(fixed);
        if (n > room) {
            iLeft = 0;
            return false;
        }
        pCursor = v + n;
    } else {
        if (room < 4) {
            iLeft = 0;
            return false;
        }
        n = Read32(v);
        v += 4;
        // room is at least 4 here, so room - 4 cannot wrap, and a huge n is refused before it is
        // added to the pointer.
        if (n == 0 || n > room - 4) {
            iLeft = 0;
            return false;
        }
        pCursor = v + n;
    }
    --iLeft;
    if (tag) *tag = t;
    if (value) *value = v;
    if (size) *size = n;
    return true;
}

// The argument is consumed even when it turns out not to be a string.
bool AIMessageRecord::ArgumentReader::NextString(const char*& text, uint32_t& length) {
    uint8_t tag;
    const uint8_t* value;
    uint32_t size;
    if (!Skip(&tag, &value, &size)) return false;
    const void* zero = tag == kTagString ? std::memchr(value, 0, size) : nullptr;
    if (!zero) return false;
    text = reinterpret_cast<const char*>(value);
    length = uint32_t(static_cast<const uint8_t*>(zero) - value);
    return true;
}

// Integers of any width become float numbers, so large ones are rounded: 16777217 arrives as
// 16777216. Byte 0xFF gives -1 under kTagInt8 and 255 under kTagUInt8.
bool AIMessageRecord::ArgumentReader::Next(AIVariable& out) {
    uint8_t tag;
    const uint8_t* v;
    uint32_t size;
    if (!Skip(&tag, &v, &size)) return false;
    switch (tag) {
        case kTagBoolean:
            out.SetBooleanValue(v[0] != 0);
            break;
        case kTagInt8:
            out.SetNumberValue(float(int8_t(v[0])));
            break;
        case kTagUInt8:
            out.SetNumberValue(float(v[0]));
            break;
        case kTagInt16:
            out.SetNumberValue(float(int16_t(Read16(v))));
            break;
        case kTagUInt16:
            out.SetNumberValue(float(Read16(v)));
            break;
        case kTagInt32:
            out.SetNumberValue(float(int32_t(Read32(v))));
            break;
        case kTagUInt32:
            out.SetNumberValue(float(Read32(v)));
            break;
        case kTagFloat: {
            const uint32_t bits = Read32(v);
            float f;
            std::memcpy(&f, &bits, 4);
            out.SetNumberValue(f);
            break;
        }
        case kTagString: {
            // The text ends at its first zero; a string without one is damaged.
            if (!std::memchr(v, 0, size)) {
                iLeft = 0;
                return false;
            }
            out.SetStringValue(reinterpret_cast<const char*>(v));
            break;
        }
        case kTagObject: {
            // Both identifiers stay 0 when the token resolves to nothing or no resolver is set;
            // the argument still counts as read.
            uint32_t sceneID = 0, objectID = 0;
            const Object* object = AIObjectTokens::Resolve(Read32(v));
            const AIObjectResolver* resolver = AIVariable::GetObjectResolver();
            if (object && resolver) resolver->GetObjectIdentifiers(object, sceneID, objectID);
            out.SetObjectIDs(sceneID, objectID);
            break;
        }
        default:
            return false;
    }
    return true;
}

}  // namespace EngineCore
}  // namespace Tarvex
