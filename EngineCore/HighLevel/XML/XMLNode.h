// XMLNode: one node of the engine's in-memory XML tree: an element, processing
// instruction, comment, CDATA section, DOCTYPE declaration or the document itself,
// with a name, a text value, attributes and children, all owned by the node.
//
// Promises:
// - Lookups by name follow one rule: an empty stored name matches a null or empty
//   query; any other name matches the same bytes (case-sensitive).
// - A node with a value takes no further children (it refuses them).
// - Destroying, copying, counting, searching and writing a tree use no recursion,
//   so trees of any depth are safe; the parser refuses nesting beyond kMaxDepth.
// - A copy never keeps a link into the tree it was copied from.
// - NextSiblingElement always continues after the node's current place, however
//   the parent's list was edited.
// - Nodes and attributes read by a document's parse, or appended to the document
//   or to one of its arena nodes (and their texts), are cut from the document's
//   arena, which lives on while any of them does (also past the document);
//   long-edited trees fall back to the heap. TVX_DELETE frees every node and
//   attribute, wherever it lives. A document and the nodes that came from it
//   are used by one thread at a time.
// - Until something may take a block out of a document's tree (a detached node
//   or attribute, an attribute handed out for editing), the document frees its
//   arena's chunks in one go, visiting only the nodes its arena lists as holding
//   heap blocks or nodes from elsewhere; afterwards every block is freed as it
//   goes, as above.
// The parser (Load and its helpers) lives in XMLNode_Load.cpp and the writer
// (GetXML, GetText) in XMLNode_Write.cpp. One thread uses a tree at a time.
#pragma once

#include <cstdint>

#include "EngineCore/HighLevel/XML/XMLAttr.h"
#include "EngineCore/HighLevel/XML/XMLSettings.h"
#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/MemoryArena.h"
#include "EngineCore/LowLevel/Core/String.h"

namespace Tarvex {
namespace EngineCore {

class MemoryArena;
class XMLDoc;
class XMLOutput;

class XMLNode {
public:
    enum Kind : uint32_t {
        Element = 1,
        ProcessingInstruction = 2,
        Comment = 3,
        CData = 4,
        DocType = 5,
        Document = 6,
    };
    using NodeList = Array<XMLNode*, kMemTagDefault>;
    using AttrList = Array<XMLAttr*, kMemTagDefault>;

    // Deepest element nesting the parser accepts.
    static constexpr uint32_t kMaxDepth = 512;

    XMLNode() = default;
    explicit XMLNode(const char* name) : sName(name) {}
    ~XMLNode();
    XMLNode(const XMLNode&) = delete;
    XMLNode& operator=(const XMLNode&) = delete;

    // ---- Own data ----
    const String& GetName() const { return sName; }
    void SetName(const char* name) {
        MayOwnHeap();
        sName = name;
    }
    const String& GetValue() const { return sValue; }
    void SetValue(const char* value) {
        MayOwnHeap();
        sValue = value;
    }
    bool HasValue() const { return sValue.GetLength() > 1; }
    Kind GetKind() const { return static_cast<Kind>((iFlags >> 24) & 0x0F); }
    void SetKind(Kind kind) { iFlags = (iFlags & ~0x0F000000u) | ((uint32_t(kind) & 0x0F) << 24); }
    // The index the node received when it was last attached (24 bits).
    uint32_t GetPosition() const { return iFlags & 0x00FFFFFFu; }

    // Destroys every attribute and child; keeps the name, value, kind and parent.
    void Close();
    // A new unattached element (null name: empty; value set only when not null);
    // null when allocation fails.
    static XMLNode* CreateNode(const char* name, const char* value);
    static XMLAttr* CreateAttr(const char* name, const char* value);

    // ---- Children ----
    // Attaches `node` as the last child; refused (node returned unattached) when
    // this node has a value or node is null.
    XMLNode* AppendChild(XMLNode* node);
    XMLNode* InsertEndChild(XMLNode* node) { return AppendChild(node); }
    // A new child element; null when this node has a value or allocation fails.
    XMLNode* AppendChild(const char* name, const char* value);
    // Inserts before `reference` (a null reference, or one that is not a child,
    // appends); null when this node has a value or node is null.
    XMLNode* InsertBeforeChild(XMLNode* reference, XMLNode* node);
    // Inserts after `reference`; a reference that is not a child inserts at the
    // front, a null one appends.
    XMLNode* InsertAfterChild(XMLNode* reference, XMLNode* node);
    // Puts `node` in place of `oldChild` and destroys oldChild; a null node only
    // removes it; a null or unknown oldChild appends node.
    XMLNode* ReplaceChild(XMLNode* oldChild, XMLNode* node);
    // Removes and destroys the child; false when it is not one.
    bool RemoveChild(XMLNode* child);
    // Removes and destroys the child at the index, if any; always true.
    bool RemoveChildAt(uint32_t index);
    // Takes the child out of the list without destroying it; null when not a child.
    XMLNode* DetachChild(XMLNode* child);

    // Copying forms: each attaches a copy of the given branch. When the operation
    // refuses, the copy is returned unattached and belongs to the caller; null when
    // the copy cannot be allocated.
    XMLNode* InsertEndChild(const XMLNode& branch);
    XMLNode* AppendChildBranch(const XMLNode* branch);
    XMLNode* InsertBeforeChild(XMLNode* reference, const XMLNode& branch);
    XMLNode* InsertAfterChild(XMLNode* reference, const XMLNode& branch);
    XMLNode* ReplaceChild(XMLNode* oldChild, const XMLNode& branch);

    // ---- Attributes ----
    XMLAttr* AppendAttr(XMLAttr* attr);
    XMLAttr* AppendAttr(const char* name, const char* value);
    // Sets the first attribute of that name, or appends one.
    void SetAttribute(const char* name, const char* text);
    void SetAttribute(const char* name, int value);    // "%d"
    void SetAttribute(const char* name, float value);  // "%f"
    bool RemoveAttr(XMLAttr* attr);
    bool RemoveAttrAt(uint32_t index);
    XMLAttr* DetachAttr(XMLAttr* attr);

    // ---- Copies ----
    // This node becomes a copy of `source` alone (name, value unless it is only
    // white space, kind, attributes); its own parent and position stay.
    bool CopyNode(const XMLNode* source);
    // CopyNode, then copies of every child's branch.
    bool _CopyBranch(const XMLNode* source);
    // Close, then _CopyBranch. False when an allocation failed (the copy is partial).
    bool CopyBranch(const XMLNode* source);

    // ---- Queries ----
    XMLNode* Parent() const { return pParent; }
    uint32_t GetChildCount() const { return aChildren.GetCount(); }
    uint32_t GetAttrCount() const { return aAttributes.GetCount(); }
    XMLNode* GetChild(uint32_t index) const {
        return index < aChildren.GetCount() ? aChildren[index] : nullptr;
    }
    // Attributes handed out may be edited or emptied by their holder: the
    // document then frees its tree block by block.
    XMLAttr* GetAttr(uint32_t index) const {
        if (index >= aAttributes.GetCount()) return nullptr;
        NoteEdit();
        return aAttributes[index];
    }
    XMLNode* FirstChild() const { return GetChild(0u); }
    XMLNode* LastChild() const {
        return aChildren.GetCount() ? aChildren[aChildren.GetCount() - 1] : nullptr;
    }
    XMLNode* GetChild(const char* name) const;
    XMLAttr* GetAttr(const char* name) const;
    // A null name gives the first child of any name and kind.
    XMLNode* FirstChildElement(const char* name) const;
    // The next sibling after this node in the parent's list (of that name when one
    // is given); null without parent.
    XMLNode* NextSiblingElement(const char* name) const;
    uint32_t GetChildCount(const char* name) const;
    NodeList GetChilds(const char* name) const;
    AttrList GetAttrs(const char* name) const;
    const NodeList& GetChilds() const { return aChildren; }
    // The first node below this one, depth-first pre-order, of that name.
    XMLNode* Find(const char* name) const;
    // The index of `child` among the children, or -1.
    int32_t Find(const XMLNode* child) const;
    uint32_t GetSubChildCount() const;
    // The value of the first attribute of that name ("" when empty), or null when
    // there is none; a null name gives this node's own value ("" without one).
    const char* Attribute(const char* name) const;
    const char* Attribute(const char* name, float* value) const;  // also atof, 0 on a miss
    const char* Attribute(const char* name, int* value) const;    // also atoi, 0 on a miss
    const char* GetChildValue(const char* name) const;
    XMLAttr* GetChildAttr(const char* childName, const char* attrName) const;
    const char* GetChildAttrValue(const char* childName, const char* attrName) const;

    // ---- Writer (XMLNode_Write.cpp) ----
    // The node and its subtree as XML text (empty if it cannot be allocated).
    String GetXML(DisplayOptions* options) const;
    // Appends the node's XML text; false when the output failed.
    bool WriteXML(XMLOutput& output, DisplayOptions* options) const;
    // The text content of the node and its subtree, as stored (not re-escaped).
    String GetText(DisplayOptions* options) const;
    // GetText of the first child of that name; empty without one.
    String GetChildText(const char* name, DisplayOptions* options) const;

    // Destroys one node (and, through its destructor, its subtree) or attribute,
    // from the heap or an arena: what TVX_DELETE does for these types.
    static void FreeNode(XMLNode* node);
    static void FreeAttr(XMLAttr* attr);

    // ---- Parser (XMLNode_Load.cpp); positions point into the text, null fails ----
    // Reads one element with everything in it into this node.
    const char* Load(const char* text, XMLDoc* doc, ParseInfo* info);
    // Reads the attributes of a start tag; returns the ">" or "/" that ends it.
    const char* LoadAttributes(const char* text, XMLDoc* doc, ParseInfo* info);
    // The same for a processing instruction's pseudo-attributes, up to `end`.
    const char* LoadAttributes(const char* text, const char* end, XMLDoc* doc, ParseInfo* info);
    // Reads any run of processing instructions, comments, CDATA sections and
    // DOCTYPE declarations at `text` for `node`; `stop` tells the caller that what
    // was read belongs to node's parent and the node itself stays empty.
    static const char* LoadOtherNodes(XMLNode* node, bool* stop, const char* text, XMLDoc* doc,
                                      ParseInfo* info);
    const char* LoadProcessingInstruction(const char* text, XMLDoc* doc, ParseInfo* info);
    const char* LoadComment(const char* text, XMLDoc* doc, ParseInfo* info);
    const char* LoadCDATA(const char* text, XMLDoc* doc, ParseInfo* info);
    const char* LoadDTD(const char* text, XMLDoc* doc, ParseInfo* info);

private:
    friend class XMLDoc;

    // Set in iFlags on nodes cut from a document's arena.
    static constexpr uint32_t kArenaBlock = 0x80000000u;
    // Set on an XMLDoc.
    static constexpr uint32_t kDocument = 0x40000000u;
    // Its texts, lists or attributes may hold heap blocks (or blocks of another
    // arena) or it has children from elsewhere; an arena node is then listed in
    // its arena, at iListed.
    static constexpr uint32_t kMayOwnHeap = 0x20000000u;
    // Some child may come from the heap or another arena.
    static constexpr uint32_t kForeignChildren = 0x10000000u;

    static bool NameMatches(const String& stored, const char* query);
    // The attribute of that name, for reading.
    XMLAttr* FindAttr(const char* name) const;
    // AppendAttr(name, value) without handing the attribute out.
    XMLAttr* AddAttr(const char* name, const char* value);
    // The arena this node was cut from, or its document's arena for a document;
    // null otherwise.
    MemoryArena* OwnArena() const;
    // Something may take blocks out of this node's arena: it frees block by block.
    void NoteEdit() const {
        if (iFlags & (kArenaBlock | kDocument)) MarkArenaEdited(OwnArena());
    }
    static void MarkArenaEdited(MemoryArena* arena);
    // A loader reading into `node` for `doc`: when the node is not in the
    // document's arena, the document's blocks go where it cannot follow them.
    static void NoteForeignLoad(const XMLNode* node, const XMLDoc* doc);
    // True when every text and attribute of this node was cut from `arena`
    // (what the parser checks before leaving kMayOwnHeap clear).
    bool HoldsOnlyArenaTexts(const MemoryArena* arena) const;
    // This node may now hold heap blocks or nodes from elsewhere: an arena node
    // joins its arena's list of nodes finished one by one.
    void MayOwnHeap() {
        if (!(iFlags & kMayOwnHeap)) ListForRelease();
    }
    void ListForRelease();
    // Ends the tree of `arena`'s unedited document without visiting it: the
    // listed nodes free their heap blocks and foreign children; every other
    // block goes with the arena's chunks.
    static void ReleaseListed(MemoryArena* arena);
    static constexpr uint32_t kNotListed = 0xFFFFFFFFu;
    // A new empty node (attribute) from `arena`, or from the heap without one;
    // null on failure.
    static XMLNode* NewNode(MemoryArena* arena) {
        if (!arena) return TVX_NEW(XMLNode, kMemTagDefault);
        void* block = arena->AllocPrefixed(1, sizeof(XMLNode));
        if (!block) return nullptr;
        XMLNode* node = new (block) XMLNode();
        node->iFlags |= kArenaBlock;
        return node;
    }
    static XMLAttr* NewAttr(MemoryArena* arena) {
        if (!arena) return TVX_NEW(XMLAttr, kMemTagDefault);
        void* block = arena->AllocPrefixed(1, sizeof(XMLAttr));
        if (!block) return nullptr;
        XMLAttr* attr = new (block) XMLAttr();
        attr->bArenaBlock = true;
        return attr;
    }
    // A new attribute (from `arena`, or the heap without one) at the end of the
    // list, for the parsers; null, logged or freed, when memory is short.
    XMLAttr* AddParsedAttr(MemoryArena* arena);
    // The arena new children and attributes of this node come from: its own,
    // while that is mostly live; null (the heap) otherwise.
    MemoryArena* ArenaForMore() const;
    // `target` = text (null: empty), its block from `arena` when there is one.
    // True when the text went to the heap.
    static bool AssignText(String& target, const char* text, MemoryArena* arena);
    // AppendChild(name, value) with the new node taken from `arena`.
    XMLNode* AppendChildFrom(MemoryArena* arena, const char* name, const char* value);

    void SetPosition(uint32_t position) { iFlags = (iFlags & 0xFF000000u) | (position & 0x00FFFFFFu); }
    // Index of `child` in the list, or -1 (tries the recorded position first).
    int32_t IndexOf(const XMLNode* child) const;
    // Destroys the subtrees of the given children without recursion.
    static void DestroyNodes(XMLNode* const* nodes, uint32_t count);
    // True when `child` is listed at its recorded position.
    bool IndexAtPosition(const XMLNode* child) const {
        const uint32_t hint = child->GetPosition();
        return hint < aChildren.GetCount() && aChildren[hint] == child;
    }
    // False (logged) for this node itself or one of its listed children.
    bool IsAttachable(const XMLNode* node) const;
    // Attaches at `index` (<= count) with parent and position; false on failure.
    bool AttachAt(XMLNode* node, uint32_t index);
    // A new node holding a copy of `branch`, or null.
    static XMLNode* CloneBranch(const XMLNode* branch);

    // Parser internals (XMLNode_Load.cpp).
    const char* LoadElement(const char* text, XMLDoc* doc, ParseInfo* info, uint32_t depth);
    const char* ReadElement(const char* text, XMLDoc* doc, ParseInfo* info, uint32_t depth);
    // LoadAttributes as the parser calls it (the element checks its texts after).
    const char* ReadAttributes(const char* text, XMLDoc* doc, ParseInfo* info);
    // LoadOtherNodes that also tells when a comment, CDATA section or DOCTYPE
    // declaration has no end marker (an unclosed processing instruction does not).
    static const char* ReadOtherNodes(XMLNode* node, bool* stop, bool* unterminated, const char* text,
                                      XMLDoc* doc, ParseInfo* info);
    const char* LoadMarkup(const char* text, XMLDoc* doc, ParseInfo* info, Kind kind,
                           const char* open, const char* close, const char** end);

    String sName;
    // Bits 0-23 position, 24-27 kind, 28-31 the flags above.
    uint32_t iFlags = uint32_t(Element) << 24;
    uint32_t iListed = kNotListed;
    XMLNode* pParent = nullptr;
    AttrList aAttributes;
    NodeList aChildren;
    String sValue;
};

// TVX_DELETE of a node or attribute frees it wherever it was allocated.
template <>
void Memory::Delete<XMLNode>(XMLNode* node);
template <>
void Memory::Delete<XMLAttr>(XMLAttr* attr);

}  // namespace EngineCore
}  // namespace Tarvex
