// XMLDoc: an XML document. It is itself the tree's top node (kind Document, whose
// children are the top-level nodes) and carries its parse settings, the error
// state of its parses and the progress record of a long parse.
//
// Promises:
// - Parse reads one top-level element (with the processing instructions,
//   comments, CDATA sections and DOCTYPE declarations around it) from a
//   zero-terminated text and never reads past the terminator.
// - The first parse error stays recorded in parseInfo until ClearError; Empty,
//   Copy and later parses leave it.
// - A parse polls the progress record's stop flag and ends, failed, when a stop
//   was requested.
// One thread parses a document at a time (the parser keeps its scratch state here).
#pragma once

#include <cstdint>

#include "EngineCore/HighLevel/XML/XMLNode.h"
#include "EngineCore/HighLevel/XML/XMLOutput.h"
#include "EngineCore/HighLevel/XML/XMLSettings.h"
#include "EngineCore/LowLevel/Core/ProgressData.h"
#include "EngineCore/LowLevel/Core/String.h"

namespace Tarvex {
namespace EngineCore {

class XMLDoc : public XMLNode, public ProgressData {
public:
    XMLDoc();
    // A document node named `name`; the text is not parsed.
    explicit XMLDoc(const char* name);
    ~XMLDoc() override;

    // Parses `text` into the document (appending to what it holds); a null info
    // uses the document's own parseInfo. Returns the position after what was read,
    // or null on failure.
    const char* Parse(const char* text, ParseInfo* info);
    // Destroys every top-level node; the error state stays.
    void Empty();
    using XMLNode::AppendChild;
    // XMLNode::AppendChild, with the node in the document's arena (as its
    // children appended later).
    XMLNode* AppendChild(const char* name, const char* value);
    void ClearError();
    // The first top-level element, or null.
    XMLNode* RootElement() const;
    // The tree becomes a copy of the other document's tree (not its error state).
    bool Copy(const XMLDoc* other);
    // Exchanges the two trees (with the arenas they live in) without copying a
    // node: how a tree parsed on another thread is handed over. Error states
    // and settings stay with their documents.
    void SwapTree(XMLDoc& other);

    // The arena parses take nodes, attributes and short texts from (null before
    // the first parse).
    MemoryArena* GetArena() const { return pArena; }

    ParseInfo& GetParseInfo() { return parseInfo; }
    const ParseInfo& GetParseInfo() const { return parseInfo; }

    const char* source = nullptr;  // text of the running parse; progress is counted from it
    ParseInfo parseInfo;
    String tempText;               // parser scratch (last closing-tag name)
    const char* tempEnd = nullptr; // where the parser's last scan stopped

private:
    friend class XMLNode;

    // Destroys every top-level node: in one go with the arena's chunks while no
    // block left the tree, else node by node.
    void CloseTree();

    // Reports the parse position; false when a stop was requested.
    bool ReportProgress(const char* at) {
        if (source && at >= source) SetProgressCurrent(static_cast<uint32_t>(at - source));
        return !IsProgressStopped();
    }
    // Scratch area for entity decoding during a parse.
    XMLOutput oScratch;
    // Where parses take their nodes, attributes and short texts from (created
    // by the first parse); it lives on while a block of it does.
    MemoryArena* pArena = nullptr;
    // A node the parser read nothing into, kept for the next element.
    XMLNode* pSpare = nullptr;
};

}  // namespace EngineCore
}  // namespace Tarvex
