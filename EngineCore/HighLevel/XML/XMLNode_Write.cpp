// The XML writer: every node on a new line ("\r\n") indented by one tab per level,
// attributes as name="value" followed by a space. Written without recursion
// straight into one growing output, so a document of n bytes costs O(n) whatever
// its shape, and the finished text is handed over without a copy.
#include <cstring>

#include "EngineCore/HighLevel/XML/XMLNode.h"
#include "EngineCore/HighLevel/XML/XMLOutput.h"
#include "EngineCore/HighLevel/XML/XMLStack.h"

namespace Tarvex {
namespace EngineCore {

namespace {

inline bool IsLineSpace(char c) { return c == '\t' || c == '\r' || c == '\n'; }
inline bool IsBlank(char c) { return c == ' ' || IsLineSpace(c); }

// The writable room of the output: where the next byte goes and where the room
// ends (both null once the output has failed).
struct Room {
    char* at;
    char* limit;
};

// Records what was written at `at` and reserves room for `need` more bytes.
// Kept out of line: the writer's pieces only test the room they have.
Room Widen(XMLOutput& out, char* at, size_t need) {
    if (at) out.Commit(at);
    Room room{nullptr, nullptr};
    if (need > 0xFFFFFFF0u) {
        out.MarkFailed();
        return room;
    }
    room.at = out.Reserve(need ? static_cast<uint32_t>(need) : 1u, &room.limit);
    if (!room.at) room.limit = nullptr;
    return room;
}

// Writes pieces of markup straight into the output's room: each piece asks for
// the room it may need at most, so the copies themselves test nothing. Values
// are escaped in steps, keeping that room small for long texts.
class Writer {
public:
    Writer(XMLOutput& output, const DisplayOptions& options, int8_t (&scratch)[256])
        : out(output), newLines(options.newLines), quote(options.quoteChar) {
        const XMLEntityTable* table = options.entityTable;
        if (options.convertEntities && table && table->GetSize()) {
            entities = table;
            rowOf = table->RowMap(scratch);
        }
    }
    // Records what was written; false when the output has failed.
    bool Finish() {
        if (at) out.Commit(at);
        at = limit = nullptr;
        return !out.HasFailed();
    }
    bool HasFailed() const { return out.HasFailed(); }

    // A line break and `depth` tabs (nothing without line breaks), then `head`,
    // the text of `name` (when given) and `tail`.
    void Line(uint32_t depth, const char* head, uint32_t headSize, const String* name = nullptr,
              const char* tail = "", uint32_t tailSize = 0) {
        Piece(newLines, depth, head, headSize, name, tail, tailSize);
    }
    // `head`, the text of `name` and `tail` on the current line.
    void Tag(const char* head, uint32_t headSize, const String& name, const char* tail, uint32_t tailSize) {
        Piece(false, 0, head, headSize, &name, tail, tailSize);
    }
    void Put(const char* data, uint32_t size) {
        if (size && Make(size)) at = XMLOutput::CopyBytes(at, data, size);
    }
    void Put(const String& text) { Put(text.GetBuffer(), text.GetCharCount()); }
    void Put(char c) {
        if (!Make(1)) return;
        char* w = at;  // the stores below cannot change a local
        *w = c;
        at = w + 1;
    }

    void Attributes(const XMLNode::AttrList& attrs) {
        if (attrs.GetCount()) Put(' ');
        for (const XMLAttr* attr : attrs)
            if (attr) Attribute(*attr);
    }
    void Attribute(const XMLAttr& attr) {
        const uint32_t nameSize = attr.name.GetCharCount();
        const bool noValue = attr.value.IsEmpty();
        if (nameSize == 0 && noValue) return;
        if (!Make(size_t(nameSize) + 4)) return;
        char* w = XMLOutput::CopyBytes(at, attr.name.GetBuffer(), nameSize);
        if (noValue) {
            std::memcpy(w, "=\"\" ", 4);
            at = w + 4;
            return;
        }
        w[0] = '=';
        w[1] = quote;
        at = w + 2;
        Value(attr.value);
        if (!Make(2)) return;
        w = at;
        w[0] = quote;
        w[1] = ' ';
        at = w + 2;
    }

    // A text or attribute value. With entity conversion on, it is written so
    // that the parser gives it back unchanged: the entity characters become
    // references, and the few characters the parser would otherwise trim or take
    // as an escape (tabs and line breaks at either end, a value of blanks alone,
    // a final lone backslash) are written as numeric character references.
    void Value(const String& value) {
        const char* text = value.GetBuffer();
        const uint32_t size = value.GetCharCount();
        if (!rowOf) {
            Put(text, size);
            return;
        }
        if (size && !IsBlank(text[0]) && !IsLineSpace(text[size - 1]) && text[size - 1] != '\\') {
            Escaped(text, size);  // the common value: nothing at its ends needs care
            return;
        }
        ValueWithCare(text, size);
    }

private:
    // Value for texts whose ends need a look (and empty ones).
    __attribute__((noinline)) void ValueWithCare(const char* text, uint32_t size) {
        uint32_t begin = 0;
        uint32_t end = size;
        while (begin < end && IsLineSpace(text[begin])) ++begin;
        while (end > begin && IsLineSpace(text[end - 1])) --end;
        for (uint32_t i = 0; i < begin; ++i) CharRef(text[i]);
        if (begin == 0 && end == size && size > 0) {
            bool blank = true;
            for (uint32_t i = 0; i < size && blank; ++i) blank = IsBlank(text[i]);
            if (blank) {  // the parser keeps no value of blanks alone
                CharRef(text[0]);
                begin = 1;
            }
        }
        uint32_t middleEnd = end;
        bool lastBackslash = false;
        if (end == size) {
            uint32_t run = 0;
            while (run < end - begin && text[end - 1 - run] == '\\') ++run;
            if (run & 1) {  // an odd run would hide the "<" or quote that follows
                lastBackslash = true;
                --middleEnd;
            }
        }
        Escaped(text + begin, middleEnd - begin);
        if (lastBackslash) CharRef('\\');
        for (uint32_t i = end; i < size; ++i) CharRef(text[i]);
    }

    void Piece(bool lineBreak, uint32_t depth, const char* head, uint32_t headSize, const String* name,
               const char* tail, uint32_t tailSize) {
        const uint32_t nameSize = name ? name->GetCharCount() : 0;
        if (!Make((lineBreak ? size_t(depth) + 2 + 16 : 0) + headSize + nameSize + tailSize)) return;
        char* w = at;
        if (lineBreak) {
            w[0] = '\r';
            w[1] = '\n';
            if (depth <= 16) {
                std::memcpy(w + 2, "\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t", 16);
            } else {
                std::memset(w + 2, '\t', depth);
            }
            w += 2 + size_t(depth);
        }
        w = XMLOutput::CopyBytes(w, head, headSize);
        if (nameSize) w = XMLOutput::CopyBytes(w, name->GetBuffer(), nameSize);
        at = XMLOutput::CopyBytes(w, tail, tailSize);
    }
    // Room for `need` more bytes; false when the output has failed.
    bool Make(size_t need) {
        if (static_cast<size_t>(limit - at) >= need) return true;
        const Room room = Widen(out, at, need);
        at = room.at;
        limit = room.limit;
        return at != nullptr;
    }
    void Escaped(const char* text, uint32_t size) {
        constexpr uint32_t kStep = 4096;
        while (size) {
            const uint32_t step = size < kStep ? size : kStep;
            if (!Make(size_t(step) * XMLEntityTable::kMaxReferenceLength + XMLEntityTable::kWriteSlack)) return;
            at = entities->WriteEntity2Ref(at, text, step, rowOf);
            text += step;
            size -= step;
        }
    }
    void CharRef(char c) {
        if (!Make(8)) return;
        const unsigned v = static_cast<unsigned char>(c);
        *at++ = '&';
        *at++ = '#';
        if (v >= 100) *at++ = static_cast<char>('0' + v / 100);
        if (v >= 10) *at++ = static_cast<char>('0' + (v / 10) % 10);
        *at++ = static_cast<char>('0' + v % 10);
        *at++ = ';';
    }

    XMLOutput& out;
    char* at = nullptr;
    char* limit = nullptr;
    const bool newLines;
    const char quote;
    const XMLEntityTable* entities = nullptr;
    const int8_t* rowOf = nullptr;  // null: values are copied as they are
};

}  // namespace

void XMLAttr::WriteXML(XMLOutput& out, const DisplayOptions* options) const {
    if (!options) options = &optDefault;
    int8_t scratch[256];
    Writer writer(out, *options, scratch);
    writer.Attribute(*this);
    writer.Finish();
}

String XMLAttr::GetXML(DisplayOptions* options) const {
    XMLOutput out;
    WriteXML(out, options ? options : &optDefault);
    String text;
    out.MoveTo(text);
    return text;
}

bool XMLNode::WriteXML(XMLOutput& out, DisplayOptions* options) const {
    if (!options) options = &optDefault;
    int8_t scratch[256];
    Writer writer(out, *options, scratch);
    const bool newLines = options->newLines;
    uint32_t depth = options->depth;
    struct Frame {
        const XMLNode* node;
        uint32_t next;
    };
    XMLStack<Frame> stack;

    // Opens `node` (writes it whole when nothing follows it), then moves to the
    // next node in document order, closing the nodes whose children are done.
    const XMLNode* node = this;
    for (;;) {
        if (node) {
            const uint32_t childCount = node->aChildren.GetCount();
            bool descend = childCount != 0;
            switch (node->GetKind()) {
                case Document:
                    writer.Line(depth, "", 0);
                    break;
                case ProcessingInstruction:
                    writer.Line(depth, "<?", 2, &node->sName);
                    writer.Attributes(node->aAttributes);
                    writer.Put("?>", 2);
                    descend = false;
                    break;
                case Comment:
                    writer.Line(depth, "<!--", 4);
                    writer.Put(node->sValue);
                    writer.Put("-->", 3);
                    descend = false;
                    break;
                case CData:
                    writer.Line(depth, "<![CDATA[", 9);
                    writer.Put(node->sValue);
                    writer.Put("]]>", 3);
                    descend = false;
                    break;
                case DocType:
                    writer.Line(depth, "<!DOCTYPE", 9);
                    writer.Put(node->sValue);
                    writer.Put('>');
                    descend = false;
                    break;
                default:
                    writer.Line(depth, "<", 1, &node->sName);
                    writer.Attributes(node->aAttributes);
                    if (childCount) {
                        writer.Put('>');
                        if (newLines) ++depth;
                    } else if (!node->HasValue()) {
                        writer.Put("/>", 2);
                    } else {
                        writer.Put('>');
                        writer.Value(node->sValue);
                        writer.Tag("</", 2, node->sName, ">", 1);
                    }
                    break;
            }
            if (descend && !stack.Push(Frame{node, 0})) out.MarkFailed();
        }
        if (stack.IsEmpty() || writer.HasFailed()) break;
        Frame& top = stack.Top();
        if (top.next < top.node->aChildren.GetCount()) {
            node = top.node->aChildren[top.next++];  // a null slot is stepped over
            continue;
        }
        node = stack.Pop().node;
        if (node->GetKind() != Document) {
            writer.Value(node->sValue);
            if (newLines) {
                --depth;
                writer.Line(depth, "</", 2, &node->sName, ">", 1);
            } else {
                writer.Tag("</", 2, node->sName, ">", 1);
            }
        }
        node = nullptr;
    }
    return writer.Finish();
}

String XMLNode::GetXML(DisplayOptions* options) const {
    XMLOutput out;
    String text;
    if (WriteXML(out, options)) out.MoveTo(text);
    return text;
}

String XMLNode::GetText(DisplayOptions* /*options*/) const {
    // Text content is the stored text itself; references belong to markup only.
    XMLOutput out;
    XMLStack<const XMLNode*> stack;
    stack.Push(this);
    while (!stack.IsEmpty() && !out.HasFailed()) {
        const XMLNode* node = stack.Pop();
        const Kind kind = node->GetKind();
        const bool descend = kind == Document || (kind != CData && kind != ProcessingInstruction &&
                                                  kind != Comment && kind != DocType &&
                                                  node->aChildren.GetCount());
        if (descend) {
            for (uint32_t i = node->aChildren.GetCount(); i-- > 0;)
                if (node->aChildren[i] && !stack.Push(node->aChildren[i])) out.MarkFailed();
        } else if (kind != ProcessingInstruction && kind != Comment && kind != DocType) {
            out.Append(node->sValue.GetBuffer(), node->sValue.GetCharCount());
        }
    }
    String text;
    out.MoveTo(text);
    return text;
}

String XMLNode::GetChildText(const char* name, DisplayOptions* options) const {
    const XMLNode* child = GetChild(name);
    return child ? child->GetText(options) : String();
}

}  // namespace EngineCore
}  // namespace Tarvex
