// The XML parser: one recursive-descent pass over a zero-terminated text, with no
// tokenizer, copying out only the names, text runs and values it stores. One level
// of LoadElement per level of element nesting, at most XMLNode::kMaxDepth.
#include <cstring>

#include "EngineCore/HighLevel/XML/XMLDoc.h"
#include "EngineCore/HighLevel/XML/XMLNode.h"
#include "EngineCore/HighLevel/XML/XMLScan.h"
#include "EngineCore/LowLevel/Core/Memory.h"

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

// Stores an already-trimmed run, decoding references when the settings ask for it.
void StoreDecoded(const char* start, const char* end, String& target, const ParseInfo* info,
                  XMLOutput& scratch) {
    // Emptying first means the early return below leaves no old text behind: an empty run, or one
    // whose length does not fit in 32 bits, gives an empty target.
    target.Empty();
    const size_t size = static_cast<size_t>(end - start);
    if (size == 0 || size >= 0xFFFFFFFFu) return;
    const XMLEntityTable* table = info->entityTable;
    // The decoding path needs all of these: the setting, a table with entries and at least one '&'
    // in the run. A run without '&' is copied directly, with no detour through scratch.
    if (info->convertEntities && table && table->GetSize() && std::memchr(start, '&', size)) {
        // The same scratch buffer serves every nesting level of a document's parse. That works
        // because it is cleared here and its result is copied out before the call returns, so
        // nothing may be kept in it between calls.
        scratch.Clear();
        table->AppendRef2Entity(scratch, start, static_cast<uint32_t>(size));
        scratch.CopyTo(target);
        return;
    }
    target.AddData(static_cast<uint32_t>(size), start);
}

// An element's text run: kept as its value only when it holds more than blanks.
void StoreText(const char* start, const char* end, String& value, const ParseInfo* info,
               XMLOutput& scratch) {
    // A run of blanks leaves value untouched rather than emptying it. In "<a> <b/> </a>" both runs
    // are skipped, so a stays without a value and can still take b as a child.
    if (!XMLTrimRun(start, end, info->trimSpaces) || !HoldsText(start, end)) return;
    StoreDecoded(start, end, value, info, scratch);
}

// An attribute value run: trimmed as every run, then decoded.
void StoreAttrValue(const char* start, const char* end, String& value, const ParseInfo* info,
                    XMLOutput& scratch) {
    // Unlike StoreText, a run that trims to nothing still ends as an empty value, and blanks that
    // survive trimming are stored.
    value.Empty();
    if (!XMLTrimRun(start, end, info->trimSpaces)) return;
    StoreDecoded(start, end, value, info, scratch);
}

// The first byte of `set` in [text, end), or `end`.
inline const char* FindAnyBefore(const char* text, const char* end, const char* set) {
    // strchr also matches the terminator of set, so a zero byte inside the range stops the search
    // as well.
    for (const char* p = text; p < end; ++p)
        if (std::strchr(set, *p)) return p;
    return end;
}

// The ">" that closes a DOCTYPE declaration: quoted literals, an internal subset
// in brackets and comments inside it may hold ">". Falls back to the first ">"
// when the declaration is not balanced.
const char* FindDocTypeEnd(const char* text) {
    // For the text ' a [<!ENTITY b ">">]>' the bracket count goes to 1, the first ">" is skipped
    // as quoted and the second because a bracket is open. "]" brings the count back to 0, so the
    // last ">" is returned.
    char quote = 0;
    int brackets = 0;
    for (const char* p = text; *p; ++p) {
        if (quote) {
            if (*p == quote) quote = 0;
            continue;
        }
        // Comments are stepped over whole, so that an apostrophe or bracket in their text does not
        // upset the quote and bracket state. This is done only within the internal subset.
        if (brackets && std::strncmp(p, "<!--", 4) == 0) {
            const char* close = std::strstr(p + 4, "-->");
            if (!close) break;
            // This lands on the ">" of "-->"; the loop's own increment then moves past it.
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
    // Reached when a quote, bracket or comment was still open at the end of the text. Callers test
    // the byte at the result, where zero means no ">" was found.
    return _tcsechr(text, '>', 0);
}

}  // namespace

// ---------------------------------------------------------------- elements

const char* XMLNode::Load(const char* text, XMLDoc* doc, ParseInfo* info) {
    // local has to outlive the whole descent, since LoadElement and everything below it may use it
    // through info. The descent starts at depth 1, and LoadElement relies on info not being null.
    ParseInfo local;
    return LoadElement(text, doc, info ? info : &FallbackInfo(doc, local), 1);
}

// Returns the place where reading stopped, or null on failure. The calling level tells what
// happened from the child: an empty sName means no element was read (a closing tag, or markup that
// went to the parent), and the child is then discarded.
const char* XMLNode::LoadElement(const char* text, XMLDoc* doc, ParseInfo* info, uint32_t depth) {
    // Close keeps the name and value, so both are emptied separately. An old value would otherwise
    // make HasValue true and cause the new children to be dropped.
    Close();
    sName.Empty();
    sValue.Empty();
    if (!text) return nullptr;
    if (doc && !doc->ReportProgress(text)) return nullptr;

    // Text before the first "<" is passed over without being stored. The child loop below relies
    // on this to drop text it does not want.
    const char* p = _tcsechr(text, '<', 0);
    if (!*p) return nullptr;
    if (p[1] == '/') return p;  // a closing tag: no element here

    bool stop = false;
    bool unterminated = false;
    const char* r = ReadOtherNodes(this, &stop, &unterminated, p, doc, info);
    if (doc) doc->tempEnd = r;
    if (stop || unterminated) return r;  // markup for the parent, or a comment never closed
    // A processing instruction never closed reads as nothing: a start tag is tried there.
    if (r && *r) p = r;
    if (!*p) return nullptr;

    // The check comes after closing tags and other markup are handled, because the loop below
    // creates a child for those too. An element at depth 512 thus reads its own "</a>" through a
    // child at depth 513 without an error; a start tag at 513 fails.
    if (depth > kMaxDepth) {
        info->RecordError(p, kXMLErrorTooDeep, kMsgTooDeep);
        return nullptr;
    }

    // Start tag.
    ++p;
    const char* nameEnd = _tcsepbrk(p, " />\t\r\n", 0);
    if (!*nameEnd) return nullptr;
    _SetString(p, nameEnd, &sName, false, 0);
    const char* q = LoadAttributes(nameEnd, doc, info);
    if (!q || !*q) return nullptr;
    if (*q == '/') {
        // A self-closed element returns here, before any text or children are looked for.
        if (q[1] == '>') return q + 2;
        info->RecordError(q + 1, kXMLErrorNotClosed, kMsgElementMustBeClosed);
        return nullptr;
    }

    XMLOutput localScratch;
    XMLOutput& scratch = doc ? doc->oScratch : localScratch;

    // The element's own text, up to the next unescaped "<".
    const char* lt = _tcsechr(q + 1, '<', '\\');
    if (!*lt) {
        info->RecordError(q + 1, kXMLErrorNotClosed, kMsgNotClosedAfterTag);
        return nullptr;
    }
    StoreText(q + 1, lt, sValue, info, scratch);
    p = lt;

    // Children, text after them, and the closing tag.
    for (;;) {
        // The text can run out here only after a tolerated mismatched closing tag, because every
        // other path leaves p on a byte that is not zero.
        if (!*p) return p;
        // A child is made before it is known what stands at p. For "<a></a>" it meets "</a>",
        // returns the same position with an empty name and is destroyed, and the closing tag is
        // then matched below.
        XMLNode* child = CreateNode(nullptr, nullptr);
        if (!child) return nullptr;
        // The parent link is set before the child is in the list, because ReadOtherNodes and
        // LoadMarkup use it to attach comments and the like to this node. Until AttachAt succeeds,
        // the child is in no list and must be destroyed on every way out.
        child->pParent = this;
        child->SetKind(GetKind());
        const char* r2 = child->LoadElement(p, doc, info, depth + 1);
        if (!r2 || !*r2) {
            DestroyNodes(&child, 1);
            return nullptr;
        }
        // An element that already has a value takes no children, but they are still parsed so that
        // the position moves past them. In "<a>one<b/></a>" b is read and then destroyed.
        if (child->sName.IsEmpty() || HasValue()) {
            DestroyNodes(&child, 1);
        } else if (!AttachAt(child, aChildren.GetCount())) {
            DestroyNodes(&child, 1);
            return nullptr;
        }

        // The child does not consume this tag, whether it stopped in front of it or ended just
        // before it as in "<b/></a>". Matching the name is the task of the element being closed.
        if (r2[0] == '<' && r2[1] == '/') {
            const char* name = _tcsskip(r2 + 2);
            if (!*name) return nullptr;
            const char* nameStop = _tcsepbrk(name, " >", 0);
            if (!*nameStop) {
                info->RecordError(name, kXMLErrorNotClosed, kMsgClosingNotClosed);
                return nullptr;
            }
            const char* s = name;
            const char* e = nameStop;
            const size_t length = XMLTrimRun(s, e, false) ? static_cast<size_t>(e - s) : 0;
            if (doc) doc->tempEnd = nameStop;
            // The lengths are compared first, so "ab" does not close "abc" and memcmp stays within
            // both names. The comparison is by bytes and so case-sensitive.
            if (length == sName.GetCharCount() && std::memcmp(s, sName.GetBuffer(), length) == 0) {
                const char* t = nameStop;
                while (*t == ' ') ++t;
                return *t == '>' ? t + 1 : t;
            }
            if (info->tolerateMismatch) {
                // The stray closing tag is skipped and this element stays open. In
                // "<a><b></c></b></a>" b passes over "</c>" and is closed by "</b>". Text
                // following the skipped tag is dropped, since the next child searches on to "<".
                p = nameStop + 1;
                continue;
            }
            info->RecordError(nameStop + 1, kXMLErrorNotWellFormed, kMsgNotWellFormed);
            return nullptr;
        }
        // The first text run with more than blanks wins. In "<a>one<b/>two</a>" the value stays
        // "one", and "two" is passed over by the next child's search for "<".
        if (HasValue() || *r2 == '<') {
            p = r2;
            continue;
        }
        // Text after a child becomes the value.
        const char* lt2 = _tcsechr(r2, '<', '\\');
        if (!*lt2) {
            info->RecordError(r2, kXMLErrorNotClosed, kMsgTextMustBeClosed);
            return nullptr;
        }
        // A blank run between children, such as a line break, sets no value, so the following
        // children are still attached. Once text is stored here, the children already attached
        // stay and later ones are dropped.
        StoreText(r2, lt2, sValue, info, scratch);
        p = lt2;
    }
}

// ---------------------------------------------------------------- attributes

const char* XMLNode::LoadAttributes(const char* text, XMLDoc* doc, ParseInfo* info) {
    ParseInfo local;
    if (!info) info = &FallbackInfo(doc, local);
    if (!text || !*text) return nullptr;
    XMLOutput localScratch;
    XMLOutput& scratch = doc ? doc->oScratch : localScratch;
    const char* p = text;
    for (;;) {
        p = _tcsskip(p);
        if (!*p) return nullptr;
        if (*p == '>' || *p == '/') return p;
        const char* nameEnd = _tcsepbrk(p, " =", 0);
        if (!*nameEnd) {
            info->RecordError(p, kXMLErrorAttribute, kMsgAttribute);
            return nullptr;
        }
        // The attribute is attached first and filled in place, so the node owns it even if a later
        // step fails; attributes read before a failure stay on the node. Repeated names are each
        // appended, and lookups by name find the first.
        XMLAttr* attr = AppendAttr(nullptr, nullptr);
        if (!attr) return nullptr;
        _SetString(p, nameEnd, &attr->name, false, 0);
        p = _tcsskip(nameEnd);
        if (!*p) return nullptr;
        if (*p != '=') continue;  // an attribute without "=" keeps an empty value
        p = _tcsskip(p + 1);
        if (!*p) return nullptr;
        const bool quoted = (*p == '"' || *p == '\'');
        const char* start = quoted ? p + 1 : p;
        // A quoted value ends at the same kind of quote that opened it, so b='x "y"' keeps its
        // inner quotes. An unquoted one ends at a space or ">".
        const char* stop = quoted ? _tcsechr(start, *p, '\\') : _tcsepbrk(p, " >", 0);
        if (!*stop) return nullptr;  // the text ends inside the value
        StoreAttrValue(start, stop, attr->value, info, scratch);
        if (doc) doc->tempEnd = stop;
        // The closing quote is skipped, but the byte that ends an unquoted value is not: it may be
        // the ">" that the next round must see to end the tag.
        p = quoted ? stop + 1 : stop;
    }
}

const char* XMLNode::LoadAttributes(const char* text, const char* end, XMLDoc* doc, ParseInfo* info) {
    // A processing instruction's pseudo-attributes: names and values never run
    // past the instruction's end.
    ParseInfo local;
    if (!info) info = &FallbackInfo(doc, local);
    // Reaching end is the normal finish here and returns a position; null is left for missing
    // arguments or a failed allocation.
    if (!text || !*text || !end) return nullptr;
    XMLOutput localScratch;
    XMLOutput& scratch = doc ? doc->oScratch : localScratch;
    const char* p = text;
    for (;;) {
        while (p < end && XMLIsSpace(*p)) ++p;
        if (p >= end) return p;
        const char* nameEnd = FindAnyBefore(p, end, " =");
        XMLAttr* attr = AppendAttr(nullptr, nullptr);
        if (!attr) return nullptr;
        _SetString(p, nameEnd, &attr->name, false, 0);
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
        StoreAttrValue(start, stop, attr->value, info, scratch);
        if (doc) doc->tempEnd = stop;
        // Without a closing quote the value runs up to end, and stepping one further would leave
        // the instruction.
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
    ParseInfo local;
    if (!info) info = &FallbackInfo(doc, local);
    // Inside an element, markup read here goes to the parent, which must see it
    // before going on.
    const bool nested = node->pParent && node->pParent->GetKind() != Document;
    const char* p = text;
    for (;;) {
        // Passes repeat until one finds nothing, so the kinds may come in any order. For
        // "<!DOCTYPE a><!--b-->" the first pass reads the declaration, the second the comment, and
        // the third returns.
        bool read = false;
        p = _tcsskip(p);
        if (_tcsenicmp(p, "<?", 2, 0) == 0) {
            p = node->LoadProcessingInstruction(p, doc, info);
            if (!p) return nullptr;
            read = true;
        }
        static const char* const kOpen[3] = {"<!--", "<![CDATA[", "<!DOCTYPE"};
        for (int k = 0; k < 3; ++k) {
            p = _tcsskip(p);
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
            // Only one piece of markup is read per call inside an element. Going on would skip
            // white space and could read past text that the parent has to look at for its value.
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
    // close is the start of "?>" and bounds the name and pseudo-attributes, while after is where
    // parsing resumes.
    const char* close = _tcsenistrEnd(text + 2, "?>", 2, info ? info->escapeChar : 0, &after);
    if (!*close) return nullptr;
    // Without a document there is nowhere to attach the instruction, so it is skipped but still
    // counts as read.
    if (!doc) return after;
    XMLNode* pi = CreateNode(nullptr, nullptr);
    if (!pi) return nullptr;
    pi->SetKind(ProcessingInstruction);
    const char* nameEnd = FindAnyBefore(text + 2, close, " ?>\t\r\n");
    _SetString(text + 2, nameEnd, &pi->sName, false, 0);
    // The result is not needed, since parsing resumes at after in any case. If an allocation
    // fails, the instruction keeps the attributes read so far.
    pi->LoadAttributes(nameEnd, close, doc, info);
    // Instructions go to the document's own list even when they stand inside an element, unlike
    // the markup LoadMarkup reads. One that cannot be attached is destroyed and parsing goes on.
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
    // A missing end marker gives null, which ReadOtherNodes reports as unterminated. A failed
    // allocation below gives the same result.
    if (!*found) return nullptr;
    *end = after;
    // The node doing the reading is often just the child made by LoadElement's loop and about to
    // be discarded, so the markup is attached to its parent. A node without a parent hands it to
    // the document.
    XMLNode* owner = pParent ? pParent : doc;
    if (!owner) return after;
    XMLNode* node = CreateNode(nullptr, nullptr);
    if (!node) return nullptr;
    node->SetKind(kind);
    node->sName = kind == Comment ? "#COMMENT" : kind == CData ? "#CDATA" : "#DOCTYPE";
    // The content between the markers is stored without going through StoreDecoded, so the
    // trimming and entity settings have no effect on it.
    _SetString(text + openLength, found, &node->sValue, false, 0);
    // The refused node has no owner, so it is freed here. The caller still gets the position after
    // the markup and continues as if it had been stored.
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
