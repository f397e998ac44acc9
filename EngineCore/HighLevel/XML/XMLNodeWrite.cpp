// The XML writer: every node on a new line ("\r\n") indented by one tab per level,
// attributes as name="value" followed by a space. Written without recursion into
// one growing output, so a document of n bytes costs O(n) whatever its shape.
//
// With entity conversion on, values are written so that the parser gives them
// back unchanged: the five entity characters become references, and the few
// characters the parser would otherwise trim or take as an escape (tabs and line
// breaks at either end, a value of blanks alone, a final lone backslash) are
// written as numeric character references.
#include <cstring>

#include "EngineCore/HighLevel/XML/XMLNode.h"
#include "EngineCore/HighLevel/XML/XMLOutput.h"
#include "EngineCore/HighLevel/XML/XMLStack.h"

namespace Tarvex {
namespace EngineCore {

namespace {

inline bool IsLineSpace(char c) { return c == '\t' || c == '\r' || c == '\n'; }
inline bool IsBlank(char c) { return c == ' ' || IsLineSpace(c); }

void AppendCharRef(XMLOutput& out, char c) {
    char ref[8];
    const unsigned v = static_cast<unsigned char>(c);
    int n = 0;
    ref[n++] = '&';
    ref[n++] = '#';
    if (v >= 100) ref[n++] = static_cast<char>('0' + v / 100);
    if (v >= 10) ref[n++] = static_cast<char>('0' + (v / 10) % 10);
    ref[n++] = static_cast<char>('0' + v % 10);
    ref[n++] = ';';
    out.Append(ref, static_cast<uint32_t>(n));
}

// Writes a text or attribute value.
void WriteValue(XMLOutput& out, const String& value, const DisplayOptions* options) {
    const char* text = value.GetBuffer();
    const uint32_t size = value.GetCharCount();
    const XMLEntityTable* table = options->entityTable;
    if (!options->convertEntities || !table || table->GetSize() == 0) {
        out.Append(text, size);
        return;
    }
    uint32_t begin = 0;
    uint32_t end = size;
    while (begin < end && IsLineSpace(text[begin])) ++begin;
    while (end > begin && IsLineSpace(text[end - 1])) --end;
    for (uint32_t i = 0; i < begin; ++i) AppendCharRef(out, text[i]);
    if (begin == 0 && end == size && size > 0) {
        bool blank = true;
        for (uint32_t i = 0; i < size && blank; ++i) blank = IsBlank(text[i]);
        if (blank) {  // the parser keeps no value of blanks alone
            AppendCharRef(out, text[0]);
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
    table->AppendEntity2Ref(out, text + begin, middleEnd - begin);
    if (lastBackslash) AppendCharRef(out, '\\');
    for (uint32_t i = end; i < size; ++i) AppendCharRef(out, text[i]);
}

void WriteAttributes(XMLOutput& out, const XMLNode::AttrList& attrs, const DisplayOptions* options) {
    if (attrs.GetCount()) out.Append(' ');
    for (const XMLAttr* attr : attrs)
        if (attr) attr->WriteXML(out, options);
}

inline void WriteIndent(XMLOutput& out, const DisplayOptions* options, uint32_t depth) {
    if (!options->newLines) return;
    out.Append("\r\n", 2);
    out.AppendRepeat('\t', depth);
}

inline void WriteName(XMLOutput& out, const String& name) { out.Append(name.GetBuffer(), name.GetCharCount()); }

}  // namespace

void XMLAttr::WriteXML(XMLOutput& out, const DisplayOptions* options) const {
    if (name.IsEmpty() && value.IsEmpty()) return;
    WriteName(out, name);
    if (value.IsEmpty()) {
        out.Append("=\"\" ", 4);
        return;
    }
    out.Append('=');
    out.Append(options->quoteChar);
    WriteValue(out, value, options);
    out.Append(options->quoteChar);
    out.Append(' ');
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
    const uint32_t startDepth = options->depth;
    struct Frame {
        const XMLNode* node;
        uint32_t next;
    };
    XMLStack<Frame> stack;

    // Writes the start of `node`; true when its children follow (a frame is pushed).
    auto open = [&](const XMLNode* node) -> bool {
        WriteIndent(out, options, options->depth);
        const uint32_t childCount = node->aChildren.GetCount();
        switch (node->GetKind()) {
            case Document:
                break;
            case ProcessingInstruction:
                out.Append("<?", 2);
                WriteName(out, node->sName);
                WriteAttributes(out, node->aAttributes, options);
                out.Append("?>", 2);
                return false;
            case Comment:
                out.Append("<!--", 4);
                out.Append(node->sValue.GetBuffer(), node->sValue.GetCharCount());
                out.Append("-->", 3);
                return false;
            case CData:
                out.Append("<![CDATA[", 9);
                out.Append(node->sValue.GetBuffer(), node->sValue.GetCharCount());
                out.Append("]]>", 3);
                return false;
            case DocType:
                out.Append("<!DOCTYPE", 9);
                out.Append(node->sValue.GetBuffer(), node->sValue.GetCharCount());
                out.Append('>');
                return false;
            default:
                out.Append('<');
                WriteName(out, node->sName);
                WriteAttributes(out, node->aAttributes, options);
                if (!node->HasValue() && childCount == 0) {
                    out.Append("/>", 2);
                    return false;
                }
                out.Append('>');
                if (childCount == 0) {
                    WriteValue(out, node->sValue, options);
                    out.Append("</", 2);
                    WriteName(out, node->sName);
                    out.Append('>');
                    return false;
                }
                if (options->newLines) ++options->depth;
                break;
        }
        if (childCount == 0) return false;
        if (!stack.Push(Frame{node, 0})) {
            out.MarkFailed();
            return false;
        }
        return true;
    };
    // Writes the end of a node whose children have been written.
    auto close = [&](const XMLNode* node) {
        if (node->GetKind() == Document) return;
        WriteValue(out, node->sValue, options);
        if (options->newLines) WriteIndent(out, options, options->depth - 1);
        out.Append("</", 2);
        WriteName(out, node->sName);
        out.Append('>');
        if (options->newLines) --options->depth;
    };

    open(this);
    while (!stack.IsEmpty() && !out.HasFailed()) {
        Frame& top = stack.Top();
        if (top.next < top.node->aChildren.GetCount()) {
            const XMLNode* child = top.node->aChildren[top.next++];
            if (child) open(child);
            continue;
        }
        close(stack.Pop().node);
    }
    options->depth = startDepth;
    return !out.HasFailed();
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
