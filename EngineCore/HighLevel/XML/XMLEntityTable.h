// XMLEntityTable: the table of the five predefined XML entities and the two
// conversions between characters and references that the parser and the writer
// apply to text runs and attribute values.
//
// Promises:
// - Entity2Ref replaces each of & " ' < > by its reference; Ref2Entity replaces
//   each whole reference (";" included) by its character and also decodes the
//   numeric character references "&#N;" and "&#xH;" of characters XML allows,
//   written as UTF-8. Anything else after an "&" is copied unchanged.
// - A table of size 0 converts nothing: both conversions copy.
// - Conversions work on byte ranges, never read outside them, and allocate only
//   the result.
#pragma once

#include <cstdint>
#include <cstring>

#include "EngineCore/HighLevel/XML/XMLOutput.h"

namespace Tarvex {
namespace EngineCore {

class String;
class XMLOutput;

struct XmlEntity {
    char character;
    char reference[11];        // zero-terminated, at most 10 characters
    uint32_t referenceLength;  // strlen of reference
};

// The five predefined entities: & " ' < > in that order.
extern XmlEntity aEntityTable[5];

class XMLEntityTable {
public:
    // A table over the five predefined entities.
    explicit XMLEntityTable(XmlEntity* entries) : XMLEntityTable(entries, 5) {}
    XMLEntityTable(XmlEntity* entries, uint32_t count);

    uint32_t GetSize() const { return iEntryCount; }
    // Row `index`, or null at or past the size.
    const XmlEntity* GetEntityAt(uint32_t index) const {
        return index < iEntryCount ? &pEntries[index] : nullptr;
    }
    // The first row standing for `character`, or null.
    const XmlEntity* GetEntity(int character) const;
    // The row whose whole reference the text begins with, or null (also when the
    // text does not begin with "&").
    const XmlEntity* GetReference(const char* text) const;
    // How many characters of the text are entity characters; 0 for null.
    uint32_t GetEntityCount(const char* text) const;

    // `target` receives `source` with every entity character replaced by its
    // reference. Source and target may be the same string.
    void Entity2Ref(const String& source, String* target) const;
    // `target` receives `source` with every reference replaced by its character.
    // Source and target may be the same string.
    void Ref2Entity(const String& source, String* target) const;

    // The same conversions from a byte range into an output area.
    void AppendEntity2Ref(XMLOutput& output, const char* text, uint32_t size) const;
    void AppendRef2Entity(XMLOutput& output, const char* text, uint32_t size) const;

    // Writes `size` bytes of `text` at `out` with every reference replaced by its
    // character; `out` has room for `size` bytes (a reference is never shorter
    // than what it stands for) and may not overlap the text. Returns the end of
    // what was written.
    char* WriteRef2Entity(char* out, const char* text, uint32_t size) const;

    // The longest reference a row holds, and the bytes past the end of its room
    // that WriteEntity2Ref may touch (it moves a row's whole reference field).
    static constexpr uint32_t kMaxReferenceLength = 10;
    static constexpr uint32_t kWriteSlack = 16;
    // The row of each byte value for WriteEntity2Ref (-1: none; 127: a row at or
    // past 127, found by a scan): the table's own map while its rows stand as
    // they were made, else one built in `scratch`. Valid until the rows change.
    const int8_t* RowMap(int8_t (&scratch)[256]) const;
    // Writes `size` bytes of `text` at `out` with every entity character replaced
    // by its reference, `rowOf` coming from RowMap; `out` has room for
    // size * kMaxReferenceLength + kWriteSlack bytes. Returns the end of what
    // was written.
    inline char* WriteEntity2Ref(char* out, const char* text, uint32_t size, const int8_t* rowOf) const {
        const char* end = text + size;
        const char* run = text;
        for (const char* p = text; p < end; ++p) {
            const int8_t row = rowOf[static_cast<unsigned char>(*p)];
            if (row < 0) continue;
            out = XMLOutput::CopyBytes(out, run, static_cast<uint32_t>(p - run));
            const char* reference = pEntries[row < 127 ? row : RowOf(*p)].reference;
            std::memcpy(out, reference, sizeof(XmlEntity::reference));
            out += ReferenceLength(reference);
            run = p + 1;
        }
        return XMLOutput::CopyBytes(out, run, static_cast<uint32_t>(end - run));
    }

    // The code point of the numeric reference at `text` ("&#...;") and its length
    // in bytes, or 0 when none stands there or it names a character XML forbids.
    static uint32_t ParseNumericReference(const char* text, const char* end, uint32_t* length);
    // Writes `codePoint` as UTF-8 into `out` (4 bytes room); returns the byte count.
    static uint32_t EncodeUTF8(uint32_t codePoint, char* out);

private:
    // The length of a row's reference (at most kMaxReferenceLength): the first
    // zero byte among the first eight found with one word test, the longer ones
    // by bytes.
    static inline uint32_t ReferenceLength(const char* reference) {
        uint64_t word;
        std::memcpy(&word, reference, sizeof word);
        const uint64_t zero = (word - 0x0101010101010101ull) & ~word & 0x8080808080808080ull;
        if (zero) return static_cast<uint32_t>(__builtin_ctzll(zero) >> 3);  // little-endian
        uint32_t length = 8;
        while (length < kMaxReferenceLength && reference[length]) ++length;
        return length;
    }
    // Index of the row for character `c`, or -1; rows are few, so a scan is fastest.
    inline int RowOf(char c) const {
        for (uint32_t i = 0; i < iEntryCount; ++i)
            if (pEntries[i].character == c) return static_cast<int>(i);
        return -1;
    }

    // The row of each byte value for the writer's scan (-1: none), made when the
    // table is made and read only afterwards (tables are shared by threads). The
    // rows' characters are kept beside it: a table whose entries were edited
    // since builds its map per call.
    bool HasRowMap() const;
    static constexpr uint32_t kMappedRows = 8;

    XmlEntity* pEntries;
    uint32_t iEntryCount;
    int8_t aRowOf[256];
    char aMappedCharacters[kMappedRows];
    bool bMapped = false;
};

}  // namespace EngineCore
}  // namespace Tarvex
