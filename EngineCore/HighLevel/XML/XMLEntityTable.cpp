/*
 * Converts text between entity characters and their references, using a small table of rows
 * supplied by the caller. Encoding looks each byte up in a 256-entry map of row numbers; decoding
 * hops from one ampersand to the next and copies the untouched runs between them in one piece.
 * Both write into an XMLOutput. The String conversions first test whether the text holds anything
 * to convert and otherwise just assign it. The table points at the caller's rows rather than
 * copying them, so the rows must outlive it.
 */
#include "EngineCore/HighLevel/XML/XMLEntityTable.h"

#include <cstring>

#include "EngineCore/HighLevel/XML/XMLOutput.h"
#include "EngineCore/LowLevel/Core/String.h"

namespace Tarvex {
namespace EngineCore {

// The third field counts the whole reference with its "&" and ";", so "&amp;" has 5. The
// one-argument constructor assumes exactly these five rows.
XmlEntity aEntityTable[5] = {
    {'&', "&amp;", 5}, {'"', "&quot;", 6}, {'\'', "&apos;", 6}, {'<', "&lt;", 4}, {'>', "&gt;", 4},
};

namespace {

// Characters a document may hold: XML 1.0's Char production.
inline bool IsXMLChar(uint32_t c) {
    // Zero is not in the set, which lets ParseNumericReference return 0 for failure. The gap from
    // 0xD800 to 0xDFFF keeps out the UTF-16 surrogates, which are no characters of their own.
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
           (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

// The first "&" in [text, end), or `end`: references stand close together, so
// short gaps are walked rather than handed to the library.
inline const char* FindAmpersand(const char* text, const char* end) {
    if (end - text > 64) {
        const void* found = std::memchr(text, '&', static_cast<size_t>(end - text));
        return found ? static_cast<const char*>(found) : end;
    }
    while (text < end && *text != '&') ++text;
    return text;
}

inline int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

XMLEntityTable::XMLEntityTable(XmlEntity* entries, uint32_t count) : pEntries(entries), iEntryCount(count) {
    // Filling with the byte 0xFF makes each int8_t entry read as -1, the mark for "no row".
    std::memset(aRowOf, -1, sizeof aRowOf);
    // bMapped stays false here, so RowMap builds a map in the caller's scratch area on each call
    // instead.
    if (!entries || count > kMappedRows) return;
    for (uint32_t i = count; i-- > 0;) {  // the first row of a character wins, as in RowOf
        // The cast matters where char is signed: a byte of 0x80 or above would otherwise give a
        // negative index.
        aRowOf[static_cast<unsigned char>(entries[i].character)] = int8_t(i);
        aMappedCharacters[i] = entries[i].character;
    }
    bMapped = true;
}

// Only the characters are compared. An edited reference text needs no new map, because
// WriteEntity2Ref reads the reference from the row itself.
bool XMLEntityTable::HasRowMap() const {
    if (!bMapped) return false;
    for (uint32_t i = 0; i < iEntryCount; ++i)
        if (pEntries[i].character != aMappedCharacters[i]) return false;
    return true;
}

const XmlEntity* XMLEntityTable::GetEntity(int character) const {
    const int row = RowOf(static_cast<char>(character));
    return row < 0 ? nullptr : &pEntries[row];
}

const XmlEntity* XMLEntityTable::GetReference(const char* text) const {
    if (!text || *text != '&') return nullptr;
    for (uint32_t i = 0; i < iEntryCount; ++i) {
        const XmlEntity& e = pEntries[i];
        // strncmp stops at the terminator of `text`, so a text that ends inside a reference is a
        // mismatch and is not read further.
        if (std::strncmp(text, e.reference, std::strlen(e.reference)) == 0) return &e;
    }
    return nullptr;
}

uint32_t XMLEntityTable::GetEntityCount(const char* text) const {
    if (!text || iEntryCount == 0) return 0;
    uint32_t n = 0;
    for (; *text; ++text)
        if (RowOf(*text) >= 0) ++n;
    return n;
}

uint32_t XMLEntityTable::EncodeUTF8(uint32_t c, char* out) {
    if (c < 0x80) {
        out[0] = static_cast<char>(c);
        return 1;
    }
    if (c < 0x800) {
        out[0] = static_cast<char>(0xC0 | (c >> 6));
        out[1] = static_cast<char>(0x80 | (c & 0x3F));
        return 2;
    }
    // 0x20AC, for example, becomes E2 82 AC: its top 4 bits go into the first byte and two groups
    // of 6 bits follow.
    if (c < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (c >> 12));
        out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (c & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (c >> 18));
    out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (c & 0x3F));
    return 4;
}

uint32_t XMLEntityTable::ParseNumericReference(const char* text, const char* end, uint32_t* length) {
    // Four bytes is the shortest form, as in "&#9;", and the test makes text[2] readable below.
    if (end - text < 4 || text[0] != '&' || text[1] != '#') return 0;
    const char* p = text + 2;
    const bool hex = (*p == 'x');
    if (hex) ++p;
    uint32_t value = 0;
    const char* digits = p;
    for (; p < end && *p != ';'; ++p) {
        const int d = hex ? HexValue(*p) : (*p >= '0' && *p <= '9' ? *p - '0' : -1);
        if (d < 0) return 0;
        value = value * (hex ? 16u : 10u) + static_cast<uint32_t>(d);
        if (value > 0x10FFFF) return 0;  // also keeps the sum from overflowing
    }
    // Refuses a reference without its ";" and one without digits, such as "&#;" or "&#x;".
    // `length` is written on success only, so "&#65;" gives 65 with length 5.
    if (p == end || p == digits || !IsXMLChar(value)) return 0;
    *length = static_cast<uint32_t>(p + 1 - text);
    return value;
}

const int8_t* XMLEntityTable::RowMap(int8_t (&scratch)[256]) const {
    if (HasRowMap()) return aRowOf;
    // The first row of a character wins, as in RowOf; rows past 126 are marked
    // for RowOf to find.
    std::memset(scratch, -1, sizeof scratch);
    for (uint32_t i = iEntryCount; i-- > 0;)
        scratch[static_cast<unsigned char>(pEntries[i].character)] = int8_t(i < 127 ? int(i) : 127);
    return scratch;
}

void XMLEntityTable::AppendEntity2Ref(XMLOutput& output, const char* text, uint32_t size) const {
    if (size == 0) return;
    if (iEntryCount == 0) {
        output.Append(text, size);
        return;
    }
    int8_t scratch[256];
    const int8_t* rowOf = RowMap(scratch);
    // In steps, so the room for the longest result stays small.
    constexpr uint32_t kStep = 4096;
    while (size) {
        const uint32_t step = size < kStep ? size : kStep;
        char* limit = nullptr;
        // A full step asks for 4096 * 10 + 16 = 40976 bytes, the case where each character becomes
        // a reference of the longest kind. Commit then keeps just what was written.
        char* out = output.Reserve(step * kMaxReferenceLength + kWriteSlack, &limit);
        if (!out) return;
        output.Commit(WriteEntity2Ref(out, text, step, rowOf));
        text += step;
        size -= step;
    }
}

void XMLEntityTable::AppendRef2Entity(XMLOutput& output, const char* text, uint32_t size) const {
    if (size == 0) return;
    char* limit = nullptr;
    char* out = output.Reserve(size, &limit);
    if (out) output.Commit(WriteRef2Entity(out, text, size));
}

// `run` marks the first byte not yet copied and `p` the ampersand being looked at. For "a&lt;b"
// the run "a" is copied, "<" is written, and the run restarts at "b". Written characters are not
// scanned again, so "&amp;lt;" becomes "&lt;" and no more.
char* XMLEntityTable::WriteRef2Entity(char* out, const char* text, uint32_t size) const {
    const char* end = text + size;
    const char* run = text;
    // With an empty table the loop is skipped and the text is copied whole, numeric references
    // included.
    const char* p = iEntryCount ? FindAmpersand(text, end) : end;
    while (p < end) {
        const char* next = p + 1;
        bool replaced = false;
        for (uint32_t i = 0; i < iEntryCount && !replaced; ++i) {
            const XmlEntity& e = pEntries[i];
            // A reference of two bytes or more whose second byte differs cannot
            // match: most entries are passed over without measuring them.
            if (e.reference[0] && e.reference[1] && (end - p < 2 || p[1] != e.reference[1])) continue;
            // One pass compares and measures, never past the text or the entry.
            // An empty reference matches nothing: it would stand still.
            size_t n = 0;
            while (n < sizeof e.reference && e.reference[n] && p + n < end && p[n] == e.reference[n]) ++n;
            if (n && n < sizeof e.reference && !e.reference[n]) {
                out = XMLOutput::CopyBytes(out, run, static_cast<uint32_t>(p - run));
                *out++ = e.character;
                next = p + n;
                replaced = true;
            }
        }
        uint32_t length = 0;
        if (!replaced) {
            if (const uint32_t c = ParseNumericReference(p, end, &length)) {
                // "&#" and a digit or more and ";" stand for at most 4 bytes:
                // the result never outgrows the reference.
                out = XMLOutput::CopyBytes(out, run, static_cast<uint32_t>(p - run));
                out += EncodeUTF8(c, out);
                next = p + length;
                replaced = true;
            }
        }
        if (replaced) run = next;
        // After an ampersand that starts no known reference, `next` is one byte on and `run` has
        // not moved, so the ampersand is copied with the following run.
        p = FindAmpersand(next, end);
    }
    return XMLOutput::CopyBytes(out, run, static_cast<uint32_t>(end - run));
}

void XMLEntityTable::Entity2Ref(const String& source, String* target) const {
    if (!target) return;
    if (GetEntityCount(source.GetBuffer()) == 0) {
        if (target != &source) *target = source;
        return;
    }
    // The result is built apart and moved in at the end, so `source` stays readable throughout
    // even when it is also the target.
    XMLOutput out;
    AppendEntity2Ref(out, source.GetBuffer(), source.GetCharCount());
    out.MoveTo(*target);
}

void XMLEntityTable::Ref2Entity(const String& source, String* target) const {
    if (!target) return;
    // An ampersand is enough to take the slow path; whether it starts a real reference is decided
    // in WriteRef2Entity.
    if (iEntryCount == 0 || !std::memchr(source.GetBuffer(), '&', source.GetCharCount())) {
        if (target != &source) *target = source;
        return;
    }
    XMLOutput out;
    AppendRef2Entity(out, source.GetBuffer(), source.GetCharCount());
    out.MoveTo(*target);
}

}  // namespace EngineCore
}  // namespace Tarvex
