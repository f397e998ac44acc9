// The XML parser: one recursive-descent pass over a zero-terminated text, with no
// tokenizer, copying out only the names, text runs and values it stores. One level
// of LoadElement per level of element nesting, at most XMLNode::kMaxDepth.
//
// Speed: scans test 16 bytes at a time (XMLStopScan) rather than one, a
// document's parse takes its nodes, attributes and short texts from the
// document's arena instead of one heap block each, and references are decoded
// straight into the value's block.
#include <cstring>

#include "EngineCore/HighLevel/XML/XMLDoc.h"
#include "EngineCore/HighLevel/XML/XMLNode.h"
#include "EngineCore/HighLevel/XML/XMLScan.h"
#include "EngineCore/HighLevel/XML/XMLStopScan.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/MemoryArena.h"

namespace Tarvex {
namespace EngineCore {

namespace {

const char* const kMsgElementMustBeClosed = "Element must be closed.";
const char* const kMsgNotClosedAfterTag = " not closed ";
const char* const kMsgClosingNotClosed = "not closed ";
const char* const kMsgTextMustBeClosed = "it must be closed ";
const char* const kMsgNotWellFormed = "not wel-formed.";
const char* const kMsgAttribute = "attribute has error ";
const char* const kMsgTooDeep = "elements nested too deeply ";

// Settings used when a loader is called without any.
ParseInfo& FallbackInfo(XMLDoc* doc, ParseInfo& local) { return doc ? doc->parseInfo : local; }

inline bool IsBlankByte(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool HoldsText(const char* start, const char* end) {
    for (const char* p = start; p < end; ++p)
        if (!IsBlankByte(*p)) return true;
    return false;
}

// A quoted value's end: the quote at `open` not hidden by a backslash.
inline const char* FindClosingQuote(const char* text, char open) {
    return open == '"' ? XMLStop::FindUnescaped<XMLStop::kDouble>(text)
                       : XMLStop::FindUnescaped<XMLStop::kSingle>(text);
}

// Makes `target` the `size` bytes at `data` (empty for none, or when the first is
// a zero byte, as String::AddData does), in a block cut from `arena` when there
// is one.
void StoreRun(String& target, const char* data, size_t size, MemoryArena* arena) {
    target.Empty();
    if (size == 0 || size >= 0xFFFFFFFFu || !data[0]) return;
    if (arena) {
        if (char* block = static_cast<char*>(arena->AllocPrefixed(static_cast<uint32_t>(size + 1), 1))) {
            XMLOutput::CopyBytes(block, data, static_cast<uint32_t>(size));
            block[size] = 0;
            XMLOutput::GiveBlock(target, block, static_cast<uint32_t>(size + 1));
            return;
        }
    }
    target.AddData(static_cast<uint32_t>(size), data);
}

// The document's arena; null without a document (the heap is used).
inline MemoryArena* ArenaOf(const XMLDoc* doc) { return doc ? doc->GetArena() : nullptr; }

// Whether XMLTrimRun could change [start, end): only blanks at either end matter.
inline bool MayTrim(const char* start, const char* end) {
    return start >= end || IsBlankByte(*start) || IsBlankByte(end[-1]);
}

// memcmp's equality for the short names of closing tags, without the call.
inline bool SameBytes(const char* a, const char* b, size_t n) {
    if (n > 16) return std::memcmp(a, b, n) == 0;
    for (size_t i = 0; i < n; ++i)
        if (a[i] != b[i]) return false;
    return true;
}

// _tcsskip, inline: white space between names and values is mostly one byte.
inline const char* SkipSpace(const char* text) {
    while (XMLIsSpace(*text)) ++text;
    return text;
}

// Whether [start, start + size) holds a "&": short values without a library call.
inline bool HasAmpersand(const char* start, size_t size) {
    if (size > 64) return std::memchr(start, '&', size) != nullptr;
    for (size_t i = 0; i < size; ++i)
        if (start[i] == '&') return true;
    return false;
}

// Gives an empty list its first slots from the arena; it grows on the heap.
template <typename T>
inline void TakeArenaSlots(Array<T*, kMemTagDefault>& list, MemoryArena* arena) {
    constexpr uint32_t kSlots = 4;  // an array's first capacity
    if (!arena) return;
    if (void* block = arena->AllocPrefixed(kSlots, sizeof(T*))) list.AdoptStorage(static_cast<T**>(block), kSlots);
}

// _SetString into the arena.
void StoreTrimmed(const char* start, const char* end, String& target, bool trim, MemoryArena* arena) {
    if (MayTrim(start, end) && !XMLTrimRun(start, end, trim)) {
        target.Empty();
        return;
    }
    StoreRun(target, start, static_cast<size_t>(end - start), arena);
}

// Stores an already-trimmed run, decoding references when the settings ask for it.
void StoreDecoded(const char* start, const char* end, String& target, const ParseInfo* info,
                  XMLOutput* scratch, MemoryArena* arena) {
    target.Empty();
    const size_t size = static_cast<size_t>(end - start);
    if (size == 0 || size >= 0xFFFFFFFFu) return;
    const XMLEntityTable* table = info->entityTable;
    if (info->convertEntities && table && table->GetSize() && HasAmpersand(start, size)) {
        // Decoded straight into the block: the result is never longer.
        if (char* block = arena ? static_cast<char*>(arena->AllocPrefixed(static_cast<uint32_t>(size + 1), 1))
                                : nullptr) {
            const size_t length = static_cast<size_t>(table->WriteRef2Entity(block, start, uint32_t(size)) - block);
            if (length == 0 || !block[0]) {  // empty, as StoreRun would make it
                Memory::FreePrefixed(block, 1);
                return;
            }
            block[length] = 0;
            XMLOutput::GiveBlock(target, block, static_cast<uint32_t>(length + 1));
            return;
        }
        XMLOutput local;
        XMLOutput& out = scratch ? *scratch : local;
        out.Clear();
        table->AppendRef2Entity(out, start, static_cast<uint32_t>(size));
        if (!out.HasFailed()) StoreRun(target, out.GetData(), out.GetSize(), arena);
        return;
    }
    StoreRun(target, start, size, arena);
}

// An element's text run: kept as its value only when it holds more than blanks.
void StoreText(const char* start, const char* end, String& value, const ParseInfo* info,
               XMLOutput* scratch, MemoryArena* arena) {
    // Blanks alone (the line breaks between children) keep nothing, trimmed or not.
    if (MayTrim(start, end) &&
        (!HoldsText(start, end) || !XMLTrimRun(start, end, info->trimSpaces) || !HoldsText(start, end)))
        return;
    StoreDecoded(start, end, value, info, scratch, arena);
}

// An attribute value run: trimmed as every run, then decoded.
void StoreAttrValue(const char* start, const char* end, String& value, const ParseInfo* info,
                    XMLOutput* scratch, MemoryArena* arena) {
    value.Empty();
    if (MayTrim(start, end) && !XMLTrimRun(start, end, info->trimSpaces)) return;
    StoreDecoded(start, end, value, info, scratch, arena);
}

// The first byte of `set` in [text, end), or `end`.
inline const char* FindAnyBefore(const char* text, const char* end, const char* set) {
    for (const char* p = text; p < end; ++p)
        if (std::strchr(set, *p)) return p;
    return end;
}

// The ">" that closes a DOCTYPE declaration: quoted literals, an internal subset
// in brackets and comments inside it may hold ">". Falls back to the first ">"
// when the declaration is not balanced.
const char* FindDocTypeEnd(const char* text) {
    char quote = 0;
    int brackets = 0;
    for (const char* p = text; *p; ++p) {
        if (quote) {
            if (*p == quote) quote = 0;
            continue;
        }
        if (brackets && std::strncmp(p, "<!--", 4) == 0) {
            const char* close = std::strstr(p + 4, "-->");
            if (!close) break;
            p = close + 2;
            continue;
        }
        switch (*p) {
            case '"':
            case '\'': quote = *p; break;
            case '[': ++brackets; break;
            case ']':
                if (brackets) --brackets;
                break;
            case '>':
                if (!brackets) return p;
                break;
            default: break;
        }
    }
    return _tcsechr(text, '>', 0);
}

}  // namespace

// ---------------------------------------------------------------- elements

const char* XMLNode::Load(const char* text, XMLDoc* doc, ParseInfo* info) {
    NoteForeignLoad(this, doc);
    ParseInfo local;
    return LoadElement(text, doc, info ? info : &FallbackInfo(doc, local), 1);
}

const char* XMLNode::LoadElement(const char* text, XMLDoc* doc, ParseInfo* info, uint32_t depth) {
    // Texts that went to the heap (large ones, here or in a child) are freed
    // with the node.
    MemoryArena* const arena = ArenaOf(doc);
    const uint64_t notCut = arena ? arena->GetNotCutCount() : 0;
    const char* end = ReadElement(text, doc, info, depth);
    if (!arena || arena->GetNotCutCount() != notCut) MayOwnHeap();
    return end;
}

const char* XMLNode::ReadElement(const char* text, XMLDoc* doc, ParseInfo* info, uint32_t depth) {
    if (aAttributes.GetCount() || aChildren.GetCount()) Close();  // a new node has nothing to let go
    sName.Empty();
    sValue.Empty();
    if (!text) return nullptr;
    if (doc && !doc->ReportProgress(text)) return nullptr;

    const char* p = XMLStop::Find<XMLStop::kOpen>(text);
    if (!*p) return nullptr;
    if (p[1] == '/') return p;  // a closing tag: no element here

    if (p[1] == '?' || p[1] == '!') {
        bool stop = false;
        bool unterminated = false;
        const char* r = ReadOtherNodes(this, &stop, &unterminated, p, doc, info);
        if (doc) doc->tempEnd = r;
        if (stop || unterminated) return r;  // markup for the parent, or a comment never closed
        // A processing instruction never closed reads as nothing: a start tag is tried there.
        if (r && *r) p = r;
        if (!*p) return nullptr;
    } else if (doc) {
        doc->tempEnd = p;  // a start tag: no other markup before it
    }

    if (depth > kMaxDepth) {
        info->RecordError(p, kXMLErrorTooDeep, kMsgTooDeep);
        return nullptr;
    }
    if (!info->CountNode(p)) return nullptr;

    // Start tag.
    ++p;
    MemoryArena* const arena = ArenaOf(doc);
    const char* nameEnd = XMLStop::Find<XMLStop::kTagName>(p);
    if (!*nameEnd) return nullptr;
    StoreTrimmed(p, nameEnd, sName, false, arena);
    const char* q = ReadAttributes(nameEnd, doc, info);
    if (!q || !*q) return nullptr;
    if (*q == '/') {
        if (q[1] == '>') return q + 2;
        info->RecordError(q + 1, kXMLErrorNotClosed, kMsgElementMustBeClosed);
        return nullptr;
    }

    XMLOutput* const scratch = doc ? &doc->oScratch : nullptr;  // without one, made where needed

    // The element's own text, up to the next unescaped "<".
    const char* lt = XMLStop::FindUnescaped<XMLStop::kText>(q + 1);
    if (!*lt) {
        info->RecordError(q + 1, kXMLErrorNotClosed, kMsgNotClosedAfterTag);
        return nullptr;
    }
    StoreText(q + 1, lt, sValue, info, scratch, arena);
    p = lt;

    // Children, text after them, and the closing tag.
    int ownArena = -1;  // whether this node is of the document's arena, once a child needs it
    for (;;) {
        if (!*p) return p;
        // A node read empty last time (the try before a closing tag) serves again.
        XMLNode* child = doc && doc->pSpare ? doc->pSpare : NewNode(arena);
        if (!child) {
            Log::Error(Log::kLoadSave, "XML: not enough memory for a node");
            return nullptr;
        }
        if (doc) doc->pSpare = nullptr;
        child->pParent = this;
        child->SetKind(GetKind());
        const char* r2 = child->LoadElement(p, doc, info, depth + 1);
        if (!r2 || !*r2) {
            DestroyNodes(&child, 1);
            return nullptr;
        }
        if (child->sName.IsEmpty() || HasValue()) {
            if (doc && !doc->pSpare) {
                child->Close();
                doc->pSpare = child;
            } else {
                DestroyNodes(&child, 1);
            }
        } else {
            if (!aChildren.GetCapacity()) TakeArenaSlots(aChildren, arena);
            const uint32_t count = aChildren.GetCount();
            // A child of this node's own arena appended within the list's room:
            // all AttachAt would do is list it and record its place.
            if (ownArena < 0) ownArena = arena && OwnArena() == arena;
            if (count < aChildren.GetCapacity() && ownArena) {
                aChildren.Add(child);
                child->SetPosition(count);
            } else if (!AttachAt(child, count)) {
                DestroyNodes(&child, 1);
                return nullptr;
            }
        }

        if (r2[0] == '<' && r2[1] == '/') {
            const char* name = SkipSpace(r2 + 2);
            if (!*name) return nullptr;
            const char* nameStop = XMLStop::Find<XMLStop::kBare>(name);
            if (!*nameStop) {
                info->RecordError(name, kXMLErrorNotClosed, kMsgClosingNotClosed);
                return nullptr;
            }
            const char* s = name;
            const char* e = nameStop;
            const size_t length = !MayTrim(s, e) || XMLTrimRun(s, e, false) ? static_cast<size_t>(e - s) : 0;
            if (doc) doc->tempEnd = nameStop;
            if (length == sName.GetCharCount() && SameBytes(s, sName.GetBuffer(), length)) {
                const char* t = nameStop;
                while (*t == ' ') ++t;
                return *t == '>' ? t + 1 : t;
            }
            if (info->tolerateMismatch) {
                p = nameStop + 1;
                continue;
            }
            info->RecordError(nameStop + 1, kXMLErrorNotWellFormed, kMsgNotWellFormed);
            return nullptr;
        }
        if (HasValue() || *r2 == '<') {
            p = r2;
            continue;
        }
        // Text after a child becomes the value.
        const char* lt2 = XMLStop::FindUnescaped<XMLStop::kText>(r2);
        if (!*lt2) {
            info->RecordError(r2, kXMLErrorNotClosed, kMsgTextMustBeClosed);
            return nullptr;
        }
        StoreText(r2, lt2, sValue, info, scratch, arena);
        p = lt2;
    }
}

// ---------------------------------------------------------------- attributes

const char* XMLNode::LoadAttributes(const char* text, XMLDoc* doc, ParseInfo* info) {
    NoteForeignLoad(this, doc);
    MayOwnHeap();  // what it reads is not checked afterwards
    return ReadAttributes(text, doc, info);
}

inline XMLAttr* XMLNode::AddParsedAttr(MemoryArena* arena) {
    XMLAttr* attr = NewAttr(arena);
    if (!attr) {
        Log::Error(Log::kLoadSave, "XML: not enough memory for an attribute");
        return nullptr;
    }
    if (!aAttributes.GetCapacity()) TakeArenaSlots(aAttributes, arena);
    // With room left the attribute goes straight in; AppendAttr grows the list.
    const bool added = aAttributes.GetCount() < aAttributes.GetCapacity()
                           ? aAttributes.Add(attr) != AttrList::kInvalidIndex
                           : AppendAttr(attr) != nullptr;
    if (!added) {
        FreeAttr(attr);
        return nullptr;
    }
    return attr;
}

const char* XMLNode::ReadAttributes(const char* text, XMLDoc* doc, ParseInfo* info) {
    ParseInfo local;
    if (!info) info = &FallbackInfo(doc, local);
    if (!text || !*text) return nullptr;
    XMLOutput* const scratch = doc ? &doc->oScratch : nullptr;  // without one, made where needed
    MemoryArena* const arena = ArenaOf(doc);
    const char* p = text;
    for (;;) {
        p = SkipSpace(p);
        if (!*p) return nullptr;
        if (*p == '>' || *p == '/') return p;
        const char* nameEnd = XMLStop::Find<XMLStop::kAttrName>(p);
        if (!*nameEnd) {
            info->RecordError(p, kXMLErrorAttribute, kMsgAttribute);
            return nullptr;
        }
        if (!info->CountNode(p)) return nullptr;
        XMLAttr* attr = AddParsedAttr(arena);
        if (!attr) return nullptr;
        StoreTrimmed(p, nameEnd, attr->name, false, arena);
        p = SkipSpace(nameEnd);
        if (!*p) return nullptr;
        if (*p != '=') continue;  // an attribute without "=" keeps an empty value
        p = SkipSpace(p + 1);
        if (!*p) return nullptr;
        const bool quoted = (*p == '"' || *p == '\'');
        const char* start = quoted ? p + 1 : p;
        const char* stop = quoted ? FindClosingQuote(start, *p) : XMLStop::Find<XMLStop::kBare>(p);
        if (!*stop) return nullptr;  // the text ends inside the value
        StoreAttrValue(start, stop, attr->value, info, scratch, arena);
        if (doc) doc->tempEnd = stop;
        p = quoted ? stop + 1 : stop;
    }
}

const char* XMLNode::LoadAttributes(const char* text, const char* end, XMLDoc* doc, ParseInfo* info) {
    // A processing instruction's pseudo-attributes: names and values never run
    // past the instruction's end.
    NoteForeignLoad(this, doc);
    MayOwnHeap();  // what it reads is not checked afterwards
    ParseInfo local;
    if (!info) info = &FallbackInfo(doc, local);
    if (!text || !*text || !end) return nullptr;
    XMLOutput* const scratch = doc ? &doc->oScratch : nullptr;  // without one, made where needed
    MemoryArena* const arena = ArenaOf(doc);
    const char* p = text;
    for (;;) {
        while (p < end && XMLIsSpace(*p)) ++p;
        if (p >= end) return p;
        const char* nameEnd = FindAnyBefore(p, end, " =");
        if (!info->CountNode(p)) return nullptr;
        XMLAttr* attr = AddParsedAttr(arena);
        if (!attr) return nullptr;
        StoreTrimmed(p, nameEnd, attr->name, false, arena);
        p = nameEnd;
        while (p < end && XMLIsSpace(*p)) ++p;
        if (p >= end) return p;
        if (*p != '=') continue;
        ++p;
        while (p < end && XMLIsSpace(*p)) ++p;
        if (p >= end) return p;
        const bool quoted = (*p == '"' || *p == '\'');
        const char* start = quoted ? p + 1 : p;
        const char* stop = start;
        if (quoted) {
            while (stop < end && *stop != *p) stop += (*stop == '\\' && stop + 1 < end) ? 2 : 1;
            if (stop > end) stop = end;
        } else {
            stop = FindAnyBefore(p, end, " >");
        }
        StoreAttrValue(start, stop, attr->value, info, scratch, arena);
        if (doc) doc->tempEnd = stop;
        p = (quoted && stop < end) ? stop + 1 : stop;
    }
}

// ---------------------------------------------------------------- other markup

const char* XMLNode::LoadOtherNodes(XMLNode* node, bool* stop, const char* text, XMLDoc* doc,
                                    ParseInfo* info) {
    bool unterminated = false;
    return ReadOtherNodes(node, stop, &unterminated, text, doc, info);
}

const char* XMLNode::ReadOtherNodes(XMLNode* node, bool* stop, bool* unterminated, const char* text,
                                    XMLDoc* doc, ParseInfo* info) {
    bool localStop = false;
    if (!stop) stop = &localStop;
    *stop = false;
    *unterminated = false;
    if (!text || !node) return nullptr;
    NoteForeignLoad(node, doc);
    ParseInfo local;
    if (!info) info = &FallbackInfo(doc, local);
    // Inside an element, markup read here goes to the parent, which must see it
    // before going on.
    const bool nested = node->pParent && node->pParent->GetKind() != Document;
    const char* p = text;
    for (;;) {
        bool read = false;
        p = _tcsskip(p);
        // Every kind read here opens with "<?" or "<!": a start tag ends the run at once.
        if (p[0] != '<' || (p[1] != '?' && p[1] != '!')) return p;
        if (p[1] == '?') {
            p = node->LoadProcessingInstruction(p, doc, info);
            if (!p) return nullptr;
            read = true;
        }
        static const char* const kOpen[3] = {"<!--", "<![CDATA[", "<!DOCTYPE"};
        for (int k = 0; k < 3; ++k) {
            p = _tcsskip(p);
            // All three open with "<!": the byte after tells them apart before
            // the case-blind compare (the bytes are read in order, none past
            // the terminator).
            if (p[0] != '<' || p[1] != '!' || (p[2] | 0x20) != (kOpen[k][2] | 0x20)) continue;
            const int length = static_cast<int>(std::strlen(kOpen[k]));
            if (_tcsenicmp(p, kOpen[k], length, 0) != 0) continue;
            const char* r = k == 0 ? node->LoadComment(p, doc, info)
                          : k == 1 ? node->LoadCDATA(p, doc, info)
                                   : node->LoadDTD(p, doc, info);
            if (!r) {
                *stop = nested;
                *unterminated = true;
                return nullptr;
            }
            p = r;
            read = true;
            if (nested) {
                *stop = true;
                return p;
            }
        }
        if (!read) return p;
    }
}

const char* XMLNode::LoadProcessingInstruction(const char* text, XMLDoc* doc, ParseInfo* info) {
    if (!text) return nullptr;
    const char* after = nullptr;
    const char* close = _tcsenistrEnd(text + 2, "?>", 2, info ? info->escapeChar : 0, &after);
    if (!*close) return nullptr;
    if (!doc) return after;
    if (info && !info->CountNode(text)) return nullptr;
    XMLNode* pi = NewNode(ArenaOf(doc));
    if (!pi) {
        Log::Error(Log::kLoadSave, "XML: not enough memory for a node");
        return nullptr;
    }
    pi->SetKind(ProcessingInstruction);
    pi->MayOwnHeap();
    const char* nameEnd = FindAnyBefore(text + 2, close, " ?>\t\r\n");
    StoreTrimmed(text + 2, nameEnd, pi->sName, false, ArenaOf(doc));
    pi->LoadAttributes(nameEnd, close, doc, info);
    XMLNode* top = doc;
    if (top->HasValue() || !top->AttachAt(pi, top->aChildren.GetCount())) DestroyNodes(&pi, 1);
    return after;
}

const char* XMLNode::LoadMarkup(const char* text, XMLDoc* doc, ParseInfo* info, Kind kind,
                                const char* open, const char* close, const char** end) {
    const size_t openLength = std::strlen(open);
    const char* after = nullptr;
    const char* found;
    if (kind == DocType) {
        found = FindDocTypeEnd(text + openLength);
        after = *found ? found + 1 : found;
    } else {
        found = _tcsenistrEnd(text + openLength, close, static_cast<int>(std::strlen(close)),
                              info ? info->escapeChar : 0, &after);
    }
    if (!*found) return nullptr;
    *end = after;
    XMLNode* owner = pParent ? pParent : doc;
    if (!owner) return after;
    if (info && !info->CountNode(text)) return nullptr;
    XMLNode* node = NewNode(ArenaOf(doc));
    if (!node) {
        Log::Error(Log::kLoadSave, "XML: not enough memory for a node");
        return nullptr;
    }
    NoteForeignLoad(owner, doc);
    node->SetKind(kind);
    const char* name = kind == Comment ? "#COMMENT" : kind == CData ? "#CDATA" : "#DOCTYPE";
    StoreRun(node->sName, name, std::strlen(name), ArenaOf(doc));
    StoreTrimmed(text + openLength, found, node->sValue, false, ArenaOf(doc));
    if (!ArenaOf(doc) || !node->HoldsOnlyArenaTexts(ArenaOf(doc))) node->MayOwnHeap();
    if (owner->HasValue() || !owner->AttachAt(node, owner->aChildren.GetCount())) DestroyNodes(&node, 1);
    return after;
}

const char* XMLNode::LoadComment(const char* text, XMLDoc* doc, ParseInfo* info) {
    const char* end = nullptr;
    return text ? LoadMarkup(text, doc, info, Comment, "<!--", "-->", &end) : nullptr;
}

const char* XMLNode::LoadCDATA(const char* text, XMLDoc* doc, ParseInfo* info) {
    const char* end = nullptr;
    return text ? LoadMarkup(text, doc, info, CData, "<![CDATA[", "]]>", &end) : nullptr;
}

const char* XMLNode::LoadDTD(const char* text, XMLDoc* doc, ParseInfo* info) {
    const char* end = nullptr;
    return text ? LoadMarkup(text, doc, info, DocType, "<!DOCTYPE", ">", &end) : nullptr;
}

}  // namespace EngineCore
}  // namespace Tarvex
