#include "EngineCore/HighLevel/XML/XMLDoc.h"

#include <utility>

#include "EngineCore/LowLevel/Core/MemoryArena.h"

namespace Tarvex {
namespace EngineCore {

namespace {
const char* const kNoError = "no error occurs";
}  // namespace

XMLDoc::XMLDoc() {
    SetKind(Document);
    iFlags |= kDocument;
    parseInfo.errorText = kNoError;
}

XMLDoc::XMLDoc(const char* name) : XMLDoc() { SetName(name); }

XMLDoc::~XMLDoc() {
    FreeNode(pSpare);
    CloseTree();
    if (pArena) pArena->Orphan();
}

void XMLDoc::CloseTree() {
    if (!pArena || pArena->IsEdited()) {
        // Blocks may live outside the tree: each node hands its blocks back.
        Close();
        return;
    }
    // No block left the tree: the arena's blocks all go with its chunks.
    for (XMLAttr* attr : XMLNode::aAttributes) FreeAttr(attr);
    XMLNode::aAttributes.RemoveAll(false);
    for (XMLNode* node : XMLNode::aChildren) {
        if (node && node->OwnArena() != pArena) DestroyNodes(&node, 1);
    }
    XMLNode::aChildren.RemoveAll(false);
    ReleaseListed(pArena);
    pArena->ForgetBlocks();
}

XMLNode* XMLDoc::AppendChild(const char* name, const char* value) {
    if (!pArena) pArena = MemoryArena::Create();  // without one, the heap serves
    return AppendChildFrom(pArena && pArena->IsMostlyLive() ? pArena : nullptr, name, value);
}

void XMLDoc::Empty() {
    FreeNode(pSpare);
    pSpare = nullptr;
    CloseTree();
    if (!pArena) return;
    if (pArena->GetLiveCount()) {
        // Blocks held elsewhere keep the old arena; the next parse starts a fresh one.
        pArena->Orphan();
        pArena = nullptr;
    } else {
        pArena->Rewind();
    }
}

void XMLDoc::ClearError() {
    parseInfo.hasError = false;
    parseInfo.errorNumber = kXMLErrorNone;
    parseInfo.errorText = kNoError;
}

XMLNode* XMLDoc::RootElement() const {
    for (XMLNode* node : GetChilds())
        if (node && node->GetKind() == Element) return node;
    return nullptr;
}

const char* XMLDoc::Parse(const char* text, ParseInfo* info) {
    source = text;
    if (!text) return nullptr;
    if (!info) info = &parseInfo;
    info->nodeCount = 0;
    if (!pArena) pArena = MemoryArena::Create();  // without one, nodes come from the heap
    XMLNode* node = NewNode(pArena);
    if (!node) {
        Log::Error(Log::kLoadSave, "XML: not enough memory for a node");
        return nullptr;
    }
    node->pParent = this;
    const char* end = node->LoadElement(text, this, info, 1);
    FreeNode(pSpare);
    pSpare = nullptr;
    // Nothing read, or only a closing tag where the element should start.
    const bool noElement = end && node->GetName().IsEmpty() && end[0] == '<' && end[1] == '/' &&
                           !node->GetAttrCount() && !node->GetChildCount() && !node->HasValue();
    if (!end || noElement || !AttachAt(node, GetChildCount())) {
        DestroyNodes(&node, 1);
        return nullptr;
    }
    bool stop = false;
    const char* after = LoadOtherNodes(node, &stop, end, this, info);
    SetProgressCurrent(GetProgressTotal());
    return after ? after : end;
}

void XMLDoc::SwapTree(XMLDoc& other) {
    // The nodes, their lists and their texts live in (or are tracked by) the
    // arena: each tree goes with its arena.
    std::swap(XMLNode::aChildren, other.XMLNode::aChildren);
    std::swap(XMLNode::aAttributes, other.XMLNode::aAttributes);
    std::swap(pArena, other.pArena);
    std::swap(pSpare, other.pSpare);
    const uint32_t mine = iFlags & kMayOwnHeap;
    iFlags = (iFlags & ~kMayOwnHeap) | (other.iFlags & kMayOwnHeap);
    other.iFlags = (other.iFlags & ~kMayOwnHeap) | mine;
    for (XMLNode* node : XMLNode::aChildren)
        if (node) node->pParent = this;
    for (XMLNode* node : other.XMLNode::aChildren)
        if (node) node->pParent = &other;
    source = other.source = nullptr;
    tempEnd = other.tempEnd = nullptr;
}

bool XMLDoc::Copy(const XMLDoc* other) {
    if (!other) return false;
    return CopyBranch(other);
}

}  // namespace EngineCore
}  // namespace Tarvex
