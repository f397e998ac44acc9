// Settings records of the XML parser and writer, their shared defaults, and the
// parser's error codes.
//
// ParseInfo carries a parse's settings and the first error it recorded (an error
// is recorded only while none is, so the first one stays until it is cleared).
// DisplayOptions carries the writer's settings and its current indentation.
// The defaults convert entities both ways through entityDefault, the table of the
// five predefined entities, so values holding & " ' < > survive a write and a
// parse unchanged.
#pragma once

#include <cstdint>

#include "EngineCore/HighLevel/XML/XMLEntityTable.h"
#include "EngineCore/LowLevel/Core/String.h"

namespace Tarvex {
namespace EngineCore {

// The table both conversions use by default: the five predefined entities.
extern XMLEntityTable entityDefault;

// Codes stored in ParseInfo::errorNumber.
enum XMLError : uint32_t {
    kXMLErrorNone = 0,
    kXMLErrorNotClosed = 2,      // an element or tag is not closed
    kXMLErrorNotWellFormed = 3,  // a closing tag names another element
    kXMLErrorAttribute = 4,      // an attribute name runs to the end of the text
    kXMLErrorTooDeep = 5,        // elements nested beyond XMLNode::kMaxDepth
    kXMLErrorTooManyNodes = 6,   // more elements, attributes and markup nodes than maxNodes
};

struct ParseInfo {
    bool trimSpaces = false;       // also cut spaces off both ends of text runs and values
    bool convertEntities = true;   // decode references in text runs and values
    XMLEntityTable* entityTable = &entityDefault;
    char escapeChar = '\\';        // escape of the end-marker searches of markup
    bool tolerateMismatch = false; // step over a closing tag of another element
    const char* sourceText = nullptr;  // kept null
    // The most elements, attributes and markup nodes a parse may make (0: no
    // bound); a parse past it fails with kXMLErrorTooManyNodes. nodeCount is
    // the running parse's count, cleared when a document's parse starts.
    uint32_t maxNodes = 0;
    uint32_t nodeCount = 0;
    bool hasError = false;
    const char* errorAt = nullptr;     // where in the text the error was found
    uint32_t errorNumber = kXMLErrorNone;
    String errorText;

    // Counts one more node of the parse; false (the error recorded) past maxNodes.
    bool CountNode(const char* at) {
        if (maxNodes == 0 || ++nodeCount <= maxNodes) return true;
        RecordError(at, kXMLErrorTooManyNodes, "too many nodes ");
        return false;
    }
    // Records an error unless one is recorded already.
    void RecordError(const char* at, uint32_t code, const char* text) {
        if (hasError) return;
        hasError = true;
        errorAt = at;
        errorNumber = code;
        errorText = text;
    }
};

struct DisplayOptions {
    bool newLines = true;          // every node on a new line, indented by depth tabs
    bool convertEntities = true;   // write references for entity characters in values
    char quoteChar = '"';          // quote around non-empty attribute values
    XMLEntityTable* entityTable = &entityDefault;
    uint32_t depth = 0;            // current indentation; back to its start after a write
};

// Shared default records. Writing with optDefault changes its depth while the
// write runs, so two writes with it must not overlap.
extern ParseInfo piDefault;
extern DisplayOptions optDefault;

}  // namespace EngineCore
}  // namespace Tarvex
