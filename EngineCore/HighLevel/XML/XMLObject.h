// XMLObject: the handle through which the engine holds an XML document (network
// configuration, player environments, XML script values, localisation files). It
// owns one XMLDoc and offers the whole-document operations: build from a text, a
// file or a loaded File stream; empty; dump as text into a string, a buffer, a
// File stream or a file.
//
// Promises:
// - A build replaces the whole tree; a failed build leaves the document empty and
//   logs why (the parser's error and its line when it named one).
// - Texts from buffers and streams are parsed from a zero-terminated copy (a
//   file's text where it was read to, with a zero byte past it), never read
//   past their size.
// - While the document's parseInfo holds an error, every dump refuses (false,
//   nothing written) until GetDocument()->ClearError().
// - Dumps use their own copy of the default display options, so documents can be
//   dumped on several threads at once; a dump that cannot be completed or
//   written reports false.
#pragma once

#include <cstdint>

#include "EngineCore/HighLevel/XML/XMLDoc.h"

namespace Tarvex {
namespace EngineCore {

class Buffer;
class File;
class String;

class XMLObject {
public:
    XMLObject() = default;
    ~XMLObject() { Empty(); }
    XMLObject(const XMLObject&) = delete;
    XMLObject& operator=(const XMLObject&) = delete;

    XMLDoc* GetDocument() { return &oDocument; }
    const XMLDoc* GetDocument() const { return &oDocument; }
    // True when the document holds no top-level node.
    bool IsEmpty() const { return oDocument.GetChildCount() == 0; }
    void Empty() { oDocument.Empty(); }

    // Builds from a text; a null or empty text gives false and keeps the tree.
    bool CreateFromString(const char* text);
    // Reads a file (text) found through the file stream's lookup order (preloaded
    // files, packs, the download cache, the disk) and builds from it; false when
    // it is missing or empty.
    bool CreateFromFile(const char* path);
    // Builds from the bytes held by a loaded stream; an empty stream empties the
    // document and gives true.
    bool Load(File& file);

    bool DumpToString(String& target) const;
    // Appends the document's text (without a terminator).
    bool DumpToBuffer(Buffer& target) const;
    // Writes the document's text at the stream's position.
    bool Save(File& file) const;
    // Saves the text through a file stream: the file is replaced whole or kept
    // (and in player mode enters the file manager's cache); false when nothing
    // was written.
    bool DumpToFile(const char* path) const;

    // A number that names this object apart from every other made in the
    // process (never 0), drawn at the first call and kept: cache file names
    // are made from it, where an address would repeat once cut to 32 bits.
    uint32_t GetSerial() const;

    // ---- Receiving through the download cache (main thread) ----
    // The status of a transfer into this document, given the cache's status
    // of its file `path`. The first call that finds the file complete (1)
    // reads it into the document, after `beforeRefill` (when given: what
    // points into the old tree goes first), and answers 1, or -3 with the
    // warning "Parse XML failed : ..." when it does not parse (the document
    // stays empty). Later calls give that answer without reading the file
    // again, until the cache reports another status or StartReceive is
    // called. Any other status is given back as it is.
    float FinishReceive(float cacheStatus, const char* path, void (*beforeRefill)(XMLObject&) = nullptr);
    // A new transfer into the document: its complete file is read again.
    void StartReceive() { fFinishedReceive = 0.0f; }

private:
    // Builds from `size` bytes that need not be terminated.
    bool CreateFromBytes(const char* bytes, uint32_t size);
    // Appends the bytes and a terminator to `text`; false (logged) when memory is short.
    static bool CopyText(const char* bytes, uint32_t size, XMLOutput& text);
    // Writes the document's text into `output`; false when an error is recorded
    // or the text cannot be made.
    bool Write(XMLOutput& output) const;

    XMLDoc oDocument;
    mutable uint32_t iSerial = 0;  // 0 until GetSerial draws it
    float fFinishedReceive = 0.0f;  // FinishReceive's answer once it read the file; 0 before
};

}  // namespace EngineCore
}  // namespace Tarvex
