// The "xml" package's element and attribute rows: names, values, children,
// attributes, siblings and parents, insertions and removals, and an element's
// XML text.
#include "EngineCore/HighLevel/ScriptAPI/AIScriptAPI_XML.h"

#include "EngineCore/HighLevel/AI/AIXMLHandles.h"
#include "EngineCore/HighLevel/ScriptAPI/ScriptAPIHelpers.h"
#include "EngineCore/HighLevel/XML/XMLObject.h"

namespace Tarvex {
namespace EngineCore {

namespace {

using H = ScriptAPIHelpers;

// The cast relies on the handle kind alone: nodes must be pushed under kHandleXMLElement, as
// XMLPushElement does, and under no other type. The reading and pushing helpers have to change
// together.
XMLNode* XMLReadElement(lua_State* L, int index) {
    return static_cast<XMLNode*>(H::LookUpHandle(L, index, AIStack::kHandleXMLElement));
}
// Pairs with XMLPushAttribute in the same way, under the attribute kind.
XMLAttr* XMLReadAttribute(lua_State* L, int index) {
    return static_cast<XMLAttr*>(H::LookUpHandle(L, index, AIStack::kHandleXMLAttribute));
}
// A null node is allowed and is how the rows below report that there is no such element, so they
// need no separate failure path.
int XMLPushElement(lua_State* L, XMLNode* node) { return H::PushHandle(L, AIStack::kHandleXMLElement, node); }
int XMLPushAttribute(lua_State* L, XMLAttr* attr) { return H::PushHandle(L, AIStack::kHandleXMLAttribute, attr); }
// A name argument that may be left out: null when it is not a string (or a
// number), which the lookups read as "any name".
const char* XMLReadOptionalName(lua_State* L, int index) {
    return lua_isstring(L, index) ? H::ReadText(L, index) : nullptr;
}

// A text of an element or attribute (its name or value); nil on failure.
template <class T, T* (*Read)(lua_State*, int), const String& (T::*Get)() const>
int XMLGetText(lua_State* L) {
    // The reader and the getter are template arguments tied to the same T, so pairing the
    // attribute reader with an element's getter does not compile. The handle is always argument 1.
    const T* target = Read(L, 1);
    return target ? H::PushString(L, (target->*Get)()) : H::PushNils(L, 1);
}

// Sets it from argument 2 (a missing text gives an empty one).
template <class T, T* (*Read)(lua_State*, int), void (T::*Set)(const char*)>
int XMLSetText(lua_State* L) {
    // Nothing is returned to the script, so it can't see whether the handle resolved.
    if (T* target = Read(L, 1)) (target->*Set)(H::ReadText(L, 2));
    return 0;
}

// These eight rows differ only in the type, the reader and the member they name. A getter answers
// nil for a handle that does not resolve, while an element or attribute with an empty text gives
// an empty string.
int xml_getElementName(lua_State* L) { return XMLGetText<XMLNode, &XMLReadElement, &XMLNode::GetName>(L); }
int xml_setElementName(lua_State* L) { return XMLSetText<XMLNode, &XMLReadElement, &XMLNode::SetName>(L); }
int xml_getElementValue(lua_State* L) { return XMLGetText<XMLNode, &XMLReadElement, &XMLNode::GetValue>(L); }
int xml_setElementValue(lua_State* L) { return XMLSetText<XMLNode, &XMLReadElement, &XMLNode::SetValue>(L); }
int xml_getAttributeName(lua_State* L) { return XMLGetText<XMLAttr, &XMLReadAttribute, &XMLAttr::GetName>(L); }
int xml_setAttributeName(lua_State* L) { return XMLSetText<XMLAttr, &XMLReadAttribute, &XMLAttr::SetName>(L); }
int xml_getAttributeValue(lua_State* L) { return XMLGetText<XMLAttr, &XMLReadAttribute, &XMLAttr::GetValue>(L); }
int xml_setAttributeValue(lua_State* L) { return XMLSetText<XMLAttr, &XMLReadAttribute, &XMLAttr::SetValue>(L); }

int xml_getRootElement(lua_State* L) {
    // This row takes the handle of a whole XML object, kind kHandleXML, not that of an element. It
    // is the way from such a handle to the first element handle, from which the other rows go on
    // to children, siblings and attributes.
    auto* xml = static_cast<XMLObject*>(H::LookUpHandle(L, 1, AIStack::kHandleXML));
    return XMLPushElement(L, xml ? xml->GetDocument()->RootElement() : nullptr);
}

int xml_getElementChildCount(lua_State* L) {
    const XMLNode* node = XMLReadElement(L, 1);
    // An unresolved element counts 0 children, so a script's loop over them simply does not run.
    return H::PushNumber(L, node ? node->GetChildCount() : 0);
}

int xml_getElementChildAt(lua_State* L) {
    const XMLNode* node = XMLReadElement(L, 1);
    // Children are counted from 0. The index is read only when the element resolves.
    return XMLPushElement(L, node ? node->GetChild(H::ReadUnsigned(L, 2)) : nullptr);
}

int xml_getElementAttributeCount(lua_State* L) {
    const XMLNode* node = XMLReadElement(L, 1);
    return H::PushNumber(L, node ? node->GetAttrCount() : 0);
}

int xml_getElementAttributeAt(lua_State* L) {
    const XMLNode* node = XMLReadElement(L, 1);
    // The unsigned argument selects the GetAttr that takes a position; the row below passes a text
    // and so selects the one that searches by name.
    return XMLPushAttribute(L, node ? node->GetAttr(H::ReadUnsigned(L, 2)) : nullptr);
}

int xml_getElementAttributeWithName(lua_State* L) {
    const XMLNode* node = XMLReadElement(L, 1);
    // The name goes through ReadText, not XMLReadOptionalName, so leaving it out does not mean
    // "any name" here.
    return XMLPushAttribute(L, node ? node->GetAttr(H::ReadText(L, 2)) : nullptr);
}

// The document above the root element is no element: nil there.
int xml_getElementParent(lua_State* L) {
    const XMLNode* node = XMLReadElement(L, 1);
    XMLNode* parent = node ? node->Parent() : nullptr;
    return XMLPushElement(L, parent && parent->GetKind() != XMLNode::Document ? parent : nullptr);
}

int xml_getElementFirstChild(lua_State* L) {
    const XMLNode* node = XMLReadElement(L, 1);
    return XMLPushElement(L, node ? node->FirstChild() : nullptr);
}

int xml_getElementNextSibling(lua_State* L) {
    const XMLNode* node = XMLReadElement(L, 1);
    // The null name stands for any name, so this gives what getElementNextSiblingWithName gives
    // when its name is left out.
    return XMLPushElement(L, node ? node->NextSiblingElement(nullptr) : nullptr);
}

int xml_getElementFirstChildWithName(lua_State* L) {
    const XMLNode* node = XMLReadElement(L, 1);
    // With getElementNextSiblingWithName this lets a script walk the children of one name: take
    // the first here, then ask for the next sibling until there is none.
    return XMLPushElement(L, node ? node->FirstChildElement(XMLReadOptionalName(L, 2)) : nullptr);
}

int xml_getElementNextSiblingWithName(lua_State* L) {
    const XMLNode* node = XMLReadElement(L, 1);
    return XMLPushElement(L, node ? node->NextSiblingElement(XMLReadOptionalName(L, 2)) : nullptr);
}

int xml_appendElementChild(lua_State* L) {
    XMLNode* node = XMLReadElement(L, 1);
    // AppendChild makes the element and places it in one call, so there is no loose node to free
    // here, unlike in insertElementChildAt.
    return XMLPushElement(L, node ? node->AppendChild(H::ReadText(L, 2), H::ReadText(L, 3)) : nullptr);
}

// The new element becomes child nIndex: before the first child for 0, after
// child nIndex - 1 otherwise (an append at the count); nothing without that
// child, or when the element holds a value.
int xml_insertElementChildAt(lua_State* L) {
    XMLNode* node = XMLReadElement(L, 1);
    const uint32_t index = H::ReadUnsigned(L, 2);
    // With children a, b, c: index 0 takes a and inserts before it, 2 takes b and inserts after
    // it, 3 takes c and appends, and 4 finds no child 3 and gives nil. An element without children
    // has no reference even for index 0, so its first child has to come from appendElementChild.
    XMLNode* reference = node ? node->GetChild(index == 0 ? 0u : index - 1u) : nullptr;
    // Tested before the new node is created, so this exit has nothing to free.
    if (!reference || node->HasValue()) return H::PushNils(L, 1);
    // The node belongs to this function until one of the insertions accepts it; from then on the
    // tree holds it and it must not be freed here.
    XMLNode* child = XMLNode::CreateNode(H::ReadText(L, 3), H::ReadText(L, 4));
    if (!child) return H::PushNils(L, 1);
    XMLNode* placed = index == 0 ? node->InsertBeforeChild(reference, child) : node->InsertAfterChild(reference, child);
    if (!placed) XMLNode::FreeNode(child);  // refused: still ours
    return XMLPushElement(L, placed);
}

int xml_removeElementChildAt(lua_State* L) {
    XMLNode* node = XMLReadElement(L, 1);
    const uint32_t index = H::ReadUnsigned(L, 2);
    if (const XMLNode* child = node ? node->GetChild(index) : nullptr) {
        // The handles to the child and the elements below it are dropped while that tree still
        // exists. After the removal the pointer may no longer be used, and a handle left behind
        // could lead a script to a removed element.
        AIXMLHandles::ForgetTree(H::GetAIStack(), child);
        node->RemoveChildAt(index);
    }
    return 0;
}

int xml_removeElementChild(lua_State* L) {
    XMLNode* node = XMLReadElement(L, 1);
    XMLNode* child = XMLReadElement(L, 2);
    // The child has to be directly under this element: a grandchild, or an element from elsewhere,
    // is ignored. The test comes before ForgetTree so that an element that stays in place keeps
    // its handles.
    if (!node || !child || child->Parent() != node || node->Find(child) < 0) return 0;
    // Same order as in removeElementChildAt: first the handles of the whole subtree, then the
    // node.
    AIXMLHandles::ForgetTree(H::GetAIStack(), child);
    node->RemoveChild(child);
    return 0;
}

int xml_appendElementAttribute(lua_State* L) {
    XMLNode* node = XMLReadElement(L, 1);
    // The new attribute's handle is returned, so a script can change or remove it without
    // searching by name.
    return XMLPushAttribute(L, node ? node->AppendAttr(H::ReadText(L, 2), H::ReadText(L, 3)) : nullptr);
}

void XMLForgetAttribute(const XMLAttr* attr) {
    // An attribute has nothing below it, so forgetting this one object is enough where an element
    // needs ForgetTree. Without an AI stack there is no handle to forget.
    if (AIStack* stack = H::GetAIStack()) stack->ForgetHandleObject(attr);
}

int xml_removeElementAttributeAt(lua_State* L) {
    XMLNode* node = XMLReadElement(L, 1);
    const uint32_t index = H::ReadUnsigned(L, 2);
    if (const XMLAttr* attr = node ? node->GetAttr(index) : nullptr) {
        // The handle is forgotten before the removal, while attr is still valid. An index without
        // an attribute leaves both the handles and the element alone.
        XMLForgetAttribute(attr);
        node->RemoveAttrAt(index);
    }
    return 0;
}

int xml_removeElementAttribute(lua_State* L) {
    XMLNode* node = XMLReadElement(L, 1);
    XMLAttr* attr = XMLReadAttribute(L, 2);
    if (!node || !attr) return 0;
    // Removal goes by position, so the attribute's place is searched first. Pointers are compared,
    // not names: an attribute of the same name on another element is not found, and its handle
    // stays usable.
    for (uint32_t i = 0; i < node->GetAttrCount(); ++i) {
        if (node->GetAttr(i) != attr) continue;
        XMLForgetAttribute(attr);
        node->RemoveAttrAt(i);
        // Leaves at once, because the removal changes the positions and attr may no longer be
        // used.
        return 0;
    }
    return 0;
}

// The writer's default display options, copied: a dump changes its depth.
int xml_toString(lua_State* L) {
    const XMLNode* node = XMLReadElement(L, 1);
    // Failure gives an empty text, not nil, so the result can be joined to other strings without a
    // test.
    if (!node) return H::PushEmptyText(L);
    DisplayOptions options = optDefault;
    // Starts each dump at depth 0, however deep the element lies in its document.
    options.depth = 0;
    return H::PushString(L, node->GetXML(&options));
}

}  // namespace

// The argument text tells which kind of handle a row takes: hXML for the whole object, as in
// getRootElement, empty and send, or hXMLElement and hXMLAttribute for its parts. toString takes
// an element, so a whole document is written by passing its root element.
const ScriptAPIFunction AIScriptAPI_XML::aTheFunctions[] = {
    {"getRootElement", &xml_getRootElement, "hXMLElement", "hXML", "", 0},
    {"getElementName", &xml_getElementName, "sName", "hXMLElement", "", 0},
    {"setElementName", &xml_setElementName, "", "hXMLElement, sName", "", 0},
    {"getElementValue", &xml_getElementValue, "sValue", "hXMLElement", "", 0},
    {"setElementValue", &xml_setElementValue, "", "hXMLElement, sValue", "", 0},
    {"getElementChildCount", &xml_getElementChildCount, "nCount", "hXMLElement", "", 0},
    {"getElementChildAt", &xml_getElementChildAt, "hXMLElement", "hXMLElement, nChild", "", 0},
    {"getElementAttributeCount", &xml_getElementAttributeCount, "nCount", "hXMLElement", "", 0},
    {"getElementAttributeAt", &xml_getElementAttributeAt, "hXMLAttribute", "hXMLElement, nAttribute", "", 0},
    {"getElementAttributeWithName", &xml_getElementAttributeWithName, "hXMLAttribute", "hXMLElement, sName", "",
     0},
    {"getElementParent", &xml_getElementParent, "hXMLElement", "hXMLElement", "", 0},
    {"getElementFirstChild", &xml_getElementFirstChild, "hXMLElement", "hXMLElement", "", 0},
    {"getElementNextSibling", &xml_getElementNextSibling, "hXMLElement", "hXMLElement", "", 0},
    {"getElementFirstChildWithName", &xml_getElementFirstChildWithName, "hXMLElement", "hXMLElement, sName", "",
     0},
    {"getElementNextSiblingWithName", &xml_getElementNextSiblingWithName, "hXMLElement", "hXMLElement, sName",
     "", 0},
    {"appendElementChild", &xml_appendElementChild, "hXMLElement", "hXMLElement, sName, sValue", "", 0},
    {"insertElementChildAt", &xml_insertElementChildAt, "hXMLElement", "hXMLElement, nIndex, sName, sValue", "",
     0},
    {"removeElementChildAt", &xml_removeElementChildAt, "", "hXMLElement, nIndex", "", 0},
    {"removeElementChild", &xml_removeElementChild, "", "hXMLElement, hChild", "", 0},
    {"appendElementAttribute", &xml_appendElementAttribute, "hXMLAttribute", "hXMLElement, sName, sValue", "",
     0},
    {"removeElementAttributeAt", &xml_removeElementAttributeAt, "", "hXMLElement, nIndex", "", 0},
    {"removeElementAttribute", &xml_removeElementAttribute, "", "hXMLElement, hAttribute", "", 0},
    {"getAttributeName", &xml_getAttributeName, "sName", "hXMLAttribute", "", 0},
    {"setAttributeName", &xml_setAttributeName, "", "hXMLAttribute, sName", "", 0},
    {"getAttributeValue", &xml_getAttributeValue, "sValue", "hXMLAttribute", "", 0},
    {"setAttributeValue", &xml_setAttributeValue, "", "hXMLAttribute, sValue", "", 0},
    {"empty", &xml_empty, "", "hXML", "", 0},
    {"toString", &xml_toString, "sValue", "hXMLElement", "", 0},
    {"createFromString", &xml_createFromString, "bOK", "hXML, sValue", "", 0},
    {"send", &xml_send, "bOK", "hXML, sURI", "", 0},
    {"receive", &xml_receive, "bOK", "hXML, sURI, sOptionalHeader", "", 0},
    {"getSendStatus", &xml_getSendStatus, "nStatus", "hXML", "", 0},
    {"getReceiveStatus", &xml_getReceiveStatus, "nStatus", "hXML", "", 0},
    {nullptr, nullptr, nullptr, nullptr, nullptr, 0},
};

// Holds the closing row alone, so GetConstantsCount gives 0 and there is no valid index for
// GetConstantAt.
const ScriptAPIConstant AIScriptAPI_XML::aTheConstants[] = {
    {nullptr, 0, {0.0f}, 0},
};

// The closing row is left out of the count: 34 rows give 33. GetFunctionAt does not test its
// index, so callers have to stay below this number.
uint32_t AIScriptAPI_XML::GetFunctionsCount() const {
    return uint32_t(sizeof(aTheFunctions) / sizeof(aTheFunctions[0])) - 1;
}

uint32_t AIScriptAPI_XML::GetConstantsCount() const {
    return uint32_t(sizeof(aTheConstants) / sizeof(aTheConstants[0])) - 1;
}

AIScriptAPI_XML oAIScriptAPI_XML;

}  // namespace EngineCore
}  // namespace Tarvex
