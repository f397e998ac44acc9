/*
 * Builds, edits, copies, searches and destroys trees of XML nodes and their attributes. A node
 * owns its children and attributes, whose blocks come from the heap or from an arena, and a flag
 * in each block decides how it is freed. Changes that bring heap memory or outside nodes into a
 * tree, or let a block leave it, are recorded through MayOwnHeap and NoteEdit, because a document
 * may drop its arena in one go. Insertions go through AttachAt, which keeps parent links and
 * recorded positions true for IndexOf and the sibling walk. Walks over whole trees use a stack of
 * their own, so deep trees do not exhaust the call stack.
 */
#include "EngineCore/HighLevel/XML/XMLNode.h"

#include <cstdlib>
#include <cstring>
#include <utility>

#include "EngineCore/HighLevel/XML/XMLDoc.h"
#include "EngineCore/HighLevel/XML/XMLOutput.h"
#include "EngineCore/HighLevel/XML/XMLStack.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/MemoryArena.h"

namespace Tarvex {
namespace EngineCore {

namespace {

// A value made only of spaces, tabs and line breaks is not worth keeping in a copy.
bool HoldsText(const String& value) {
    for (const char* p = value.GetBuffer(); *p; ++p)
        if (*p != ' ' && *p != '\t' && *p != '\r' && *p != '\n') return true;
    return false;
}

}  // namespace

// ---------------------------------------------------------------- lifetime

XMLNode::~XMLNode() { Close(); }

// Frees attributes and the whole subtree but leaves the name, value and kind, which the copying
// methods set afterwards. Both lists end empty, so a node can be closed and then filled again.
void XMLNode::Close() {
    for (XMLAttr* attr : aAttributes) FreeAttr(attr);
    aAttributes.RemoveAll(false);
    DestroyNodes(aChildren.GetItems(), aChildren.GetCount());
    aChildren.RemoveAll(false);
}

void XMLNode::DestroyNodes(XMLNode* const* nodes, uint32_t count) {
    // The parent links of doomed nodes chain them into a stack, so a tree of any
    // depth is destroyed without recursion or extra memory.
    XMLNode* stack = nullptr;
    for (uint32_t i = 0; i < count; ++i) {
        if (!nodes[i]) continue;
        nodes[i]->pParent = stack;
        stack = nodes[i];
    }
    // For a node A with children B and C: A is popped, B and C are chained through their parent
    // links, A is freed, then C, then B. Parent links are therefore meaningless once destruction
    // has begun.
    while (stack) {
        XMLNode* node = stack;
        stack = node->pParent;
        for (XMLNode* child : node->aChildren) {
            if (!child) continue;
            child->pParent = stack;
            stack = child;
        }
        // FreeNode runs the destructor, which calls Close. With the list already empty, Close does
        // not descend into children that are still waiting on the stack.
        node->aChildren.RemoveAll(false);
        FreeNode(node);
    }
}

// A document answers with the arena it holds. For other nodes kArenaBlock must be tested first,
// since it tells that an owner pointer is stored in front of the node. A heap node gives null, so
// comparing two results also tells heap nodes from arena nodes.
MemoryArena* XMLNode::OwnArena() const {
    if (iFlags & kDocument) return static_cast<const XMLDoc*>(this)->GetArena();
    if (!(iFlags & kArenaBlock)) return nullptr;
    MemoryArena* arena;
    std::memcpy(&arena, reinterpret_cast<const char*>(this) - Memory::kPrefixOwnerOffset, sizeof arena);
    return arena;
}

void XMLNode::MarkArenaEdited(MemoryArena* arena) {
    if (arena) arena->MarkEdited();
}

// Marks the document's arena edited when `node` is null or lives outside that arena; a heap node
// counts as outside because OwnArena gives null for it.
void XMLNode::NoteForeignLoad(const XMLNode* node, const XMLDoc* doc) {
    MemoryArena* const arena = doc ? doc->GetArena() : nullptr;
    if (arena && (!node || node->OwnArena() != arena)) arena->MarkEdited();
}

// Empty texts pass, since their buffer does not matter. A null attribute entry or an attribute
// from the heap makes the answer false. Children are not looked at, so the answer covers this node
// alone.
bool XMLNode::HoldsOnlyArenaTexts(const MemoryArena* arena) const {
    const auto inArena = [arena](const String& s) { return s.GetLength() == 0 || arena->Owns(s.GetBuffer()); };
    if (!inArena(sName) || !inArena(sValue)) return false;
    for (const XMLAttr* attr : aAttributes)
        if (!attr || !attr->bArenaBlock || !inArena(attr->name) || !inArena(attr->value)) return false;
    return true;
}

// Puts an arena node on its arena's list of nodes whose destructor must run at teardown. iListed
// remembers the place in that list so that FreeNode can take the node off again. A heap node gets
// just the flag.
void XMLNode::ListForRelease() {
    iFlags |= kMayOwnHeap;
    if (!(iFlags & kArenaBlock)) return;
    MemoryArena* const arena = OwnArena();
    iListed = arena->Track(this);
    if (iListed == kNotListed) arena->MarkEdited();  // the teardown visits every node
}

// Runs the destructors of the listed nodes without freeing the nodes' blocks, which stay with the
// arena.
void XMLNode::ReleaseListed(MemoryArena* arena) {
    for (uint32_t i = 0; i < arena->GetTrackedCount(); ++i) {
        XMLNode* node = static_cast<XMLNode*>(arena->GetTracked(i));
        if ((node->iFlags & kForeignChildren)) {
            // Children outside this arena do not go away with it, so they are destroyed here with
            // their subtrees. A heap child has a null arena and counts as outside.
            for (XMLNode* child : node->aChildren)
                if (child && child->OwnArena() != arena) DestroyNodes(&child, 1);
        }
        // Without this the destructor would go on to destroy the children that live in the arena
        // one by one.
        node->aChildren.RemoveAll(false);
        node->~XMLNode();  // its texts, lists and attributes; the node's block stays
    }
    arena->ClearTracked();
}

void XMLNode::FreeNode(XMLNode* node) {
    if (!node) return;
    // Read before the destructor runs, because the node's fields may not be used after it.
    const bool arena = (node->iFlags & kArenaBlock) != 0;
    if (node->iListed != kNotListed) {
        // Untrack may move another listed node into the freed place and return it. That node takes
        // over the place number; otherwise its own later Untrack would name the wrong entry.
        if (void* moved = node->OwnArena()->Untrack(node->iListed)) static_cast<XMLNode*>(moved)->iListed = node->iListed;
    }
    node->~XMLNode();
    if (arena) {
        Memory::FreePrefixed(node, sizeof(XMLNode));
    } else {
        Memory::OptimizedFree(node, sizeof(XMLNode));
    }
}

void XMLNode::FreeAttr(XMLAttr* attr) {
    if (!attr) return;
    // Saved for the same reason as in FreeNode: the flag is gone once the destructor has run.
    const bool arena = attr->bArenaBlock;
    attr->~XMLAttr();
    if (arena) {
        Memory::FreePrefixed(attr, sizeof(XMLAttr));
    } else {
        Memory::OptimizedFree(attr, sizeof(XMLAttr));
    }
}

// Sends the general Delete for nodes through FreeNode, so an arena node is taken off its list and
// released as a prefixed block. The version for attributes does the same with FreeAttr.
template <>
void Memory::Delete<XMLNode>(XMLNode* node) {
    XMLNode::FreeNode(node);
}

template <>
void Memory::Delete<XMLAttr>(XMLAttr* attr) {
    XMLNode::FreeAttr(attr);
}

// Makes an unattached heap node that belongs to the caller. The copying methods pass null for both
// texts and fill the node afterwards.
XMLNode* XMLNode::CreateNode(const char* name, const char* value) {
    XMLNode* node = TVX_NEW(XMLNode, kMemTagDefault);
    if (!node) {
        Log::Error(Log::kLoadSave, "XML: not enough memory for a node");
        return nullptr;
    }
    node->sName = name;
    if (value) node->sValue = value;
    return node;
}

XMLAttr* XMLNode::CreateAttr(const char* name, const char* value) {
    XMLAttr* attr = TVX_NEW(XMLAttr, kMemTagDefault);
    if (!attr) {
        Log::Error(Log::kLoadSave, "XML: not enough memory for an attribute");
        return nullptr;
    }
    attr->name = name;
    attr->value = value;
    return attr;
}

// ---------------------------------------------------------------- children

int32_t XMLNode::IndexOf(const XMLNode* child) const {
    if (!child) return -1;
    const uint32_t count = aChildren.GetCount();
    const uint32_t hint = child->GetPosition();
    // The recorded position is used only once the list confirms it, so a stale one costs a scan
    // and does not give a wrong index.
    if (hint < count && aChildren[hint] == child) return static_cast<int32_t>(hint);
    for (uint32_t i = 0; i < count; ++i)
        if (aChildren[i] == child) return static_cast<int32_t>(i);
    return -1;
}

bool XMLNode::IsAttachable(const XMLNode* node) const {
    // A node listed twice, or inside itself, would be destroyed twice or never
    // end a walk. Positions are kept true, so the check costs one comparison.
    if (node != this && !(node->pParent == this && IndexAtPosition(node))) return true;
    Log::Warning(Log::kLoadSave, "XML: a node cannot be attached to itself or twice to the same parent");
    return false;
}

// On false the node has not been attached or freed and still belongs to the caller, which is why
// AppendChildFrom and _CopyBranch free it themselves.
bool XMLNode::AttachAt(XMLNode* node, uint32_t index) {
    if (!IsAttachable(node)) return false;
    // A list that grows moves to the heap; a node from elsewhere is ended apart.
    if (node->OwnArena() != OwnArena()) {
        iFlags |= kForeignChildren;
        MayOwnHeap();
    }
    if (aChildren.GetCount() == aChildren.GetCapacity()) MayOwnHeap();
    if (!XMLReserveOneMore(aChildren) || !aChildren.InsertAt(index, node)) {
        Log::Error(Log::kLoadSave, "XML: not enough memory to attach a node");
        return false;
    }
    node->pParent = this;
    // Later siblings moved up one place: keep their recorded positions true.
    for (uint32_t i = index; i < aChildren.GetCount(); ++i) aChildren[i]->SetPosition(i);
    return true;
}

XMLNode* XMLNode::AppendChild(XMLNode* node) {
    // A node that holds a value takes no children this way. The argument is returned in that case
    // too, so the result does not tell whether the node was attached.
    if (!node || HasValue()) return node;
    AttachAt(node, aChildren.GetCount());
    return node;
}

// Gives the arena for new blocks, but only while the arena reports itself mostly live. On null,
// AppendChild and AddAttr make their blocks on the heap.
MemoryArena* XMLNode::ArenaForMore() const {
    if (!(iFlags & kArenaBlock)) return nullptr;
    MemoryArena* arena;
    std::memcpy(&arena, reinterpret_cast<const char*>(this) - Memory::kPrefixOwnerOffset, sizeof arena);
    return arena && arena->IsMostlyLive() ? arena : nullptr;
}

// Returns true when `target` may now hold heap memory, in which case the caller must call
// MayOwnHeap on the node that owns it. A null or empty text returns false.
bool XMLNode::AssignText(String& target, const char* text, MemoryArena* arena) {
    const size_t size = text ? std::strlen(text) : 0;
    // The block needs size + 1 bytes in 32 bits, so a length of 0xFFFFFFFE is the largest that can
    // take the arena path.
    if (!arena || size == 0 || size >= 0xFFFFFFFFu) {
        target = text;
        return size != 0;
    }
    char* block = static_cast<char*>(arena->AllocPrefixed(static_cast<uint32_t>(size + 1), 1));
    if (!block) {
        target = text;
        return true;
    }
    // The copy includes the terminator, so "abc" takes 4 bytes. It is made before the target is
    // emptied, so on this path `text` may point into the target's own buffer.
    std::memcpy(block, text, size + 1);
    target.Empty();
    XMLOutput::GiveBlock(target, block, static_cast<uint32_t>(size + 1));
    return !arena->Owns(block);  // large texts get heap blocks
}

XMLNode* XMLNode::AppendChild(const char* name, const char* value) {
    return AppendChildFrom(ArenaForMore(), name, value);
}

XMLNode* XMLNode::AppendChildFrom(MemoryArena* arena, const char* name, const char* value) {
    if (HasValue()) return nullptr;
    // Children of a node in an arena join it there: a tree built piece by piece
    // then lies as close together as a parsed one.
    XMLNode* node = arena ? NewNode(arena) : nullptr;
    // A null arena and a failed NewNode end in the same place: the node is made on the heap, and
    // AttachAt records it as foreign if this node lives in an arena.
    if (node) {
        if (AssignText(node->sName, name, arena)) node->MayOwnHeap();
        if (value && AssignText(node->sValue, value, arena)) node->MayOwnHeap();
    } else {
        node = CreateNode(name, value);
    }
    if (!node) return nullptr;
    if (!AttachAt(node, aChildren.GetCount())) {
        FreeNode(node);
        return nullptr;
    }
    return node;
}

XMLNode* XMLNode::InsertBeforeChild(XMLNode* reference, XMLNode* node) {
    if (HasValue()) return nullptr;
    if (!reference) return AppendChild(node);
    const int32_t i = IndexOf(reference);
    if (!node) return nullptr;
    // An unknown reference appends rather than writing outside the list.
    const uint32_t target = i < 0 ? aChildren.GetCount() : static_cast<uint32_t>(i);
    return AttachAt(node, target) ? node : nullptr;
}

XMLNode* XMLNode::InsertAfterChild(XMLNode* reference, XMLNode* node) {
    if (HasValue()) return nullptr;
    if (!reference) return AppendChild(node);
    const int32_t i = IndexOf(reference);
    if (!node) return nullptr;
    // A reference at index 2 puts the node at 3. An unknown reference puts it first, while
    // InsertBeforeChild puts it last.
    const uint32_t target = i < 0 ? 0u : static_cast<uint32_t>(i) + 1;
    return AttachAt(node, target) ? node : nullptr;
}

// A null `oldChild`, or one that is not in this list, turns the call into an append. A null `node`
// turns it into a removal.
XMLNode* XMLNode::ReplaceChild(XMLNode* oldChild, XMLNode* node) {
    if (!oldChild) return AppendChild(node);
    if (oldChild == node) return node;
    const int32_t i = IndexOf(oldChild);
    if (i < 0) return AppendChild(node);  // not ours: leave it alone
    // Checked before anything changes, so a refused node leaves the old child in place.
    if (node && !IsAttachable(node)) return node;
    const uint32_t index = static_cast<uint32_t>(i);
    if (node) {
        // The slot is overwritten and the list cannot grow, so of AttachAt's bookkeeping only the
        // part for outside nodes is needed.
        if (node->OwnArena() != OwnArena()) {
            iFlags |= kForeignChildren;
            MayOwnHeap();
        }
        node->pParent = this;
        node->SetPosition(index);
        aChildren[index] = node;
    } else {
        aChildren.RemoveAt(index, 1);
        for (uint32_t k = index; k < aChildren.GetCount(); ++k) aChildren[k]->SetPosition(k);
    }
    // Destroyed last, when the list no longer names it.
    DestroyNodes(&oldChild, 1);
    return node;
}

bool XMLNode::RemoveChild(XMLNode* child) {
    const int32_t i = IndexOf(child);
    if (i < 0) return false;
    RemoveChildAt(static_cast<uint32_t>(i));
    return true;
}

bool XMLNode::RemoveChildAt(uint32_t index) {
    // An index past the end removes nothing and still counts as success.
    if (index >= aChildren.GetCount()) return true;
    XMLNode* child = aChildren[index];
    aChildren.RemoveAt(index, 1);
    for (uint32_t k = index; k < aChildren.GetCount(); ++k) aChildren[k]->SetPosition(k);
    DestroyNodes(&child, 1);
    return true;
}

// Hands the child with its subtree to the caller, who must free it or attach it again. Its parent
// link still points here; IsAttachable and NextSiblingElement allow for that by checking the list
// itself.
XMLNode* XMLNode::DetachChild(XMLNode* child) {
    const int32_t i = IndexOf(child);
    if (i < 0) return nullptr;
    NoteEdit();  // the child's blocks leave the tree
    aChildren.RemoveAt(static_cast<uint32_t>(i), 1);
    for (uint32_t k = static_cast<uint32_t>(i); k < aChildren.GetCount(); ++k) aChildren[k]->SetPosition(k);
    return child;
}

XMLNode* XMLNode::CloneBranch(const XMLNode* branch) {
    if (!branch) return nullptr;
    XMLNode* copy = CreateNode(nullptr, nullptr);
    if (!copy) return nullptr;
    if (!copy->CopyBranch(branch)) {
        // A partial copy is destroyed whole, so the caller gets either a complete heap copy or
        // null.
        DestroyNodes(&copy, 1);
        return nullptr;
    }
    return copy;
}

XMLNode* XMLNode::InsertEndChild(const XMLNode& branch) { return AppendChildBranch(&branch); }

XMLNode* XMLNode::AppendChildBranch(const XMLNode* branch) {
    XMLNode* copy = CloneBranch(branch);
    return copy ? AppendChild(copy) : nullptr;
}

XMLNode* XMLNode::InsertBeforeChild(XMLNode* reference, const XMLNode& branch) {
    XMLNode* copy = CloneBranch(&branch);
    if (!copy) return nullptr;
    XMLNode* done = InsertBeforeChild(reference, copy);
    // When the insertion was refused, the copy is returned unattached and belongs to the caller.
    return done ? done : copy;
}

XMLNode* XMLNode::InsertAfterChild(XMLNode* reference, const XMLNode& branch) {
    XMLNode* copy = CloneBranch(&branch);
    if (!copy) return nullptr;
    XMLNode* done = InsertAfterChild(reference, copy);
    return done ? done : copy;
}

XMLNode* XMLNode::ReplaceChild(XMLNode* oldChild, const XMLNode& branch) {
    XMLNode* copy = CloneBranch(&branch);
    return copy ? ReplaceChild(oldChild, copy) : nullptr;
}

// ---------------------------------------------------------------- attributes

XMLAttr* XMLNode::AppendAttr(XMLAttr* attr) {
    if (!attr) return nullptr;  // a null entry would only trap later lookups
    MayOwnHeap();         // an attribute from anywhere, or a list grown on the heap
    // On failure the attribute is not freed here; AddAttr, which makes its own, frees it when this
    // returns null.
    if (!XMLReserveOneMore(aAttributes) || aAttributes.Add(attr) == AttrList::kInvalidIndex) {
        Log::Error(Log::kLoadSave, "XML: not enough memory to attach an attribute");
        return nullptr;
    }
    return attr;
}

XMLAttr* XMLNode::AppendAttr(const char* name, const char* value) {
    NoteEdit();  // handed out
    return AddAttr(name, value);
}

// Adds an attribute without the edit note that AppendAttr makes for a pointer handed out.
// SetAttribute uses it because it keeps the pointer to itself. Texts and attribute come from the
// arena while ArenaForMore offers one, else from the heap.
XMLAttr* XMLNode::AddAttr(const char* name, const char* value) {
    MemoryArena* const arena = ArenaForMore();
    XMLAttr* attr = arena ? NewAttr(arena) : nullptr;
    if (attr) {
        if (AssignText(attr->name, name, arena)) MayOwnHeap();
        if (AssignText(attr->value, value, arena)) MayOwnHeap();
    } else {
        attr = CreateAttr(name, value);
    }
    if (attr && !AppendAttr(attr)) {
        FreeAttr(attr);
        return nullptr;
    }
    return attr;
}

void XMLNode::SetAttribute(const char* name, const char* text) {
    if (XMLAttr* attr = FindAttr(name)) {
        // The new value may be stored on the heap, even where the old one lay in the arena.
        MayOwnHeap();
        attr->value = text;
        return;
    }
    AddAttr(name, text);
}

void XMLNode::SetAttribute(const char* name, int value) {
    XMLAttr* attr = FindAttr(name);
    // Added with no value first, so new and existing attributes are formatted by the same line
    // below.
    if (!attr) attr = AddAttr(name, nullptr);
    MayOwnHeap();
    if (attr) attr->value.Format("%d", value);
}

void XMLNode::SetAttribute(const char* name, float value) {
    XMLAttr* attr = FindAttr(name);
    if (!attr) attr = AddAttr(name, nullptr);
    MayOwnHeap();
    // "%f" writes six decimals: 0.5 becomes "0.500000", and 0.0000001 becomes "0.000000".
    if (attr) attr->value.Format("%f", static_cast<double>(value));
}

// Compares pointers, not names. An attribute that is not in this node's list is left alone and not
// freed.
bool XMLNode::RemoveAttr(XMLAttr* attr) {
    for (uint32_t i = 0; i < aAttributes.GetCount(); ++i) {
        if (aAttributes[i] != attr) continue;
        aAttributes.RemoveAt(i, 1);
        FreeAttr(attr);
        return true;
    }
    return false;
}

bool XMLNode::RemoveAttrAt(uint32_t index) {
    if (index < aAttributes.GetCount()) {
        XMLAttr* attr = aAttributes[index];
        aAttributes.RemoveAt(index, 1);
        FreeAttr(attr);
    }
    return true;
}

// The caller becomes the owner of the attribute. Null means it was not in this list, and then
// nothing has changed.
XMLAttr* XMLNode::DetachAttr(XMLAttr* attr) {
    for (uint32_t i = 0; i < aAttributes.GetCount(); ++i) {
        if (aAttributes[i] != attr) continue;
        NoteEdit();  // its blocks leave the tree
        aAttributes.RemoveAt(i, 1);
        return attr;
    }
    return nullptr;
}

// ---------------------------------------------------------------- copies

bool XMLNode::CopyNode(const XMLNode* source) {
    if (!source || source == this) return true;
    // Build the copy apart first: the source may lie inside this node's subtree,
    // which Close() destroys.
    String name(source->sName);
    String value;
    // A value of line breaks and indentation, such as "\n  ", becomes an empty value in the copy.
    if (HoldsText(source->sValue)) value = source->sValue;
    AttrList attrs;
    bool ok = true;
    for (const XMLAttr* a : source->aAttributes) {
        if (!a) continue;
        XMLAttr* copy = CreateAttr(a->name.GetBuffer(), a->value.GetBuffer());
        if (!copy || !XMLReserveOneMore(attrs) || attrs.Add(copy) == AttrList::kInvalidIndex) {
            // `copy` may be null here, which FreeAttr accepts. The loop goes on, so a failed copy
            // still holds the attributes that did fit, and the result is false.
            FreeAttr(copy);
            ok = false;
        }
    }
    // Read before Close, after which `source` may no longer exist. From there on only the local
    // copies are used.
    const Kind kind = source->GetKind();
    // Children go as well: CopyNode copies a single node and leaves this one without children.
    Close();
    MayOwnHeap();
    sName = std::move(name);
    sValue = std::move(value);
    SetKind(kind);
    aAttributes = std::move(attrs);
    return ok;
}

bool XMLNode::_CopyBranch(const XMLNode* source) {
    if (!source) return true;
    // Copy into a fresh node, then take its contents: safe whatever the source is.
    XMLNode copy;
    bool ok = copy.CopyNode(source);
    struct Pending {
        const XMLNode* source;
        XMLNode* target;
    };
    // Each entry pairs a source node with its copy, whose children are still to be made. Entries
    // may be taken in any order, since the children of one node are attached together and in
    // sequence.
    XMLStack<Pending> pending;
    if (!pending.Push(Pending{source, &copy})) ok = false;
    while (!pending.IsEmpty()) {
        const Pending p = pending.Pop();
        for (const XMLNode* child : p.source->aChildren) {
            if (!child) continue;
            XMLNode* node = CreateNode(nullptr, nullptr);
            if (!node) {
                ok = false;
                continue;
            }
            ok &= node->CopyNode(child);
            // Attach whatever the target's value: a parsed element may hold both.
            if (!p.target->AttachAt(node, p.target->aChildren.GetCount())) {
                FreeNode(node);
                ok = false;
                continue;
            }
            // Nodes without children have nothing left to copy and are not pushed.
            if (child->aChildren.GetCount() && !pending.Push(Pending{child, node})) ok = false;
        }
    }
    // The old contents go only now, when the copy is finished, because `source` may lie among
    // them.
    Close();
    MayOwnHeap();
    iFlags |= kForeignChildren;  // the copies come from the heap
    sName = std::move(copy.sName);
    sValue = std::move(copy.sValue);
    SetKind(copy.GetKind());
    aAttributes = std::move(copy.aAttributes);
    aChildren = std::move(copy.aChildren);
    // These children were attached to the local `copy`, which is about to end, so their links must
    // be moved to this node. Their recorded positions still hold.
    for (XMLNode* child : aChildren) child->pParent = this;
    return ok;
}

bool XMLNode::CopyBranch(const XMLNode* source) { return _CopyBranch(source); }

// ---------------------------------------------------------------- queries

bool XMLNode::NameMatches(const String& stored, const char* query) {
    // The stored length counts the terminator, so "abc" has length 4 and a length of 1 or less
    // means no name. A null or empty query matches just such unnamed entries.
    if (stored.GetLength() <= 1) return !query || !*query;
    if (!query) return false;
    const size_t n = std::strlen(query);
    return n + 1 == stored.GetLength() && std::memcmp(query, stored.GetBuffer(), n) == 0;
}

XMLNode* XMLNode::GetChild(const char* name) const {
    for (XMLNode* child : aChildren)
        if (child && NameMatches(child->sName, name)) return child;
    return nullptr;
}

XMLAttr* XMLNode::FindAttr(const char* name) const {
    for (XMLAttr* attr : aAttributes)
        if (attr && NameMatches(attr->name, name)) return attr;
    return nullptr;
}

XMLAttr* XMLNode::GetAttr(const char* name) const {
    XMLAttr* attr = FindAttr(name);
    // The caller could change the attribute through the pointer, so the arena's tree counts as
    // edited. Lookups inside this class use FindAttr, which leaves no such mark.
    if (attr) NoteEdit();  // handed out
    return attr;
}

XMLNode* XMLNode::FirstChildElement(const char* name) const {
    // A null name means the first child whatever its name, whereas GetChild(null) looks for a
    // child without a name.
    return name ? GetChild(name) : FirstChild();
}

XMLNode* XMLNode::NextSiblingElement(const char* name) const {
    if (!pParent) return nullptr;
    // While positions are true this takes one comparison, so stepping through all siblings does
    // not search the list from its start each time.
    const int32_t i = pParent->IndexOf(this);
    if (i < 0) return nullptr;  // a stale link: this node is no longer in that list
    const NodeList& siblings = pParent->aChildren;
    for (uint32_t k = static_cast<uint32_t>(i) + 1; k < siblings.GetCount(); ++k) {
        XMLNode* s = siblings[k];
        if (s && (!name || NameMatches(s->sName, name))) return s;
    }
    return nullptr;
}

uint32_t XMLNode::GetChildCount(const char* name) const {
    uint32_t n = 0;
    for (const XMLNode* child : aChildren)
        if (child && NameMatches(child->sName, name)) ++n;
    return n;
}

// The list names the tree's own nodes, not copies, so its entries go stale when those nodes are
// destroyed.
XMLNode::NodeList XMLNode::GetChilds(const char* name) const {
    NodeList list;
    for (XMLNode* child : aChildren)
        if (child && NameMatches(child->sName, name)) list.Add(child);
    return list;
}

XMLNode::AttrList XMLNode::GetAttrs(const char* name) const {
    NoteEdit();  // handed out
    AttrList list;
    for (XMLAttr* attr : aAttributes)
        if (attr && NameMatches(attr->name, name)) list.Add(attr);
    return list;
}

XMLNode* XMLNode::Find(const char* name) const {
    // Depth-first pre-order with an explicit stack (children pushed last first).
    XMLStack<const XMLNode*> stack;
    // With children A and B, and A1 below A, B is pushed before A, so the visit runs A, A1, B. The
    // node itself is not compared, and a failed push ends the search with null.
    for (uint32_t i = aChildren.GetCount(); i-- > 0;)
        if (aChildren[i] && !stack.Push(aChildren[i])) return nullptr;
    while (!stack.IsEmpty()) {
        const XMLNode* node = stack.Pop();
        if (NameMatches(node->sName, name)) return const_cast<XMLNode*>(node);
        for (uint32_t i = node->aChildren.GetCount(); i-- > 0;)
            if (node->aChildren[i] && !stack.Push(node->aChildren[i])) return nullptr;
    }
    return nullptr;
}

int32_t XMLNode::Find(const XMLNode* child) const { return IndexOf(child); }

// Counts the entries at all levels below this node, not the node itself: two children, one of
// which has three of its own, give 5. Only nodes with children are pushed, as leaves were counted
// with their parent.
uint32_t XMLNode::GetSubChildCount() const {
    uint32_t total = 0;
    XMLStack<const XMLNode*> stack;
    stack.Push(this);
    while (!stack.IsEmpty()) {
        const XMLNode* node = stack.Pop();
        total += node->aChildren.GetCount();
        for (const XMLNode* child : node->aChildren)
            if (child && child->aChildren.GetCount()) stack.Push(child);
    }
    return total;
}

const char* XMLNode::Attribute(const char* name) const {
    // A null name asks for the node's own value, and the number versions below then convert that
    // value.
    if (!name) return sValue.GetBuffer();
    const XMLAttr* attr = FindAttr(name);
    return attr ? attr->value.GetBuffer() : nullptr;
}

const char* XMLNode::Attribute(const char* name, float* value) const {
    const char* text = Attribute(name);
    // A missing attribute gives 0 with a null result; a text that is no number also gives 0, but
    // its text is returned. The caller can tell the two apart by the pointer.
    if (value) *value = text ? static_cast<float>(std::atof(text)) : 0.0f;
    return text;
}

const char* XMLNode::Attribute(const char* name, int* value) const {
    const char* text = Attribute(name);
    // Reads decimal digits up to the first other character: "12px" gives 12 and "0x10" gives 0.
    if (value) *value = text ? static_cast<int>(std::strtol(text, nullptr, 10)) : 0;
    return text;
}

const char* XMLNode::GetChildValue(const char* name) const {
    const XMLNode* child = GetChild(name);
    // Null means there is no such child; a child without a value gives an empty text. The pointer
    // is into the tree and holds only while that value stands.
    return child ? child->sValue.GetBuffer() : nullptr;
}

XMLAttr* XMLNode::GetChildAttr(const char* childName, const char* attrName) const {
    const XMLNode* child = GetChild(childName);
    // Goes through GetAttr, so handing the attribute out is noted on the child.
    return child ? child->GetAttr(attrName) : nullptr;
}

const char* XMLNode::GetChildAttrValue(const char* childName, const char* attrName) const {
    const XMLNode* child = GetChild(childName);
    // Only read access to the text is given out, so FindAttr is enough and the tree is not marked
    // as edited.
    const XMLAttr* attr = child ? child->FindAttr(attrName) : nullptr;
    return attr ? attr->value.GetBuffer() : nullptr;
}

}  // namespace EngineCore
}  // namespace Tarvex
