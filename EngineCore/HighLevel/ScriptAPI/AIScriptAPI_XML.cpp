// The "xml" package's element and attribute rows: names, values, children,
// attributes, siblings and parents, insertions and removals, and an element's
// XML text.
#include "EngineCore/HighLevel/ScriptAPI/AIScriptAPI_XML.h"

#include "EngineCore/HighLevel/AI/AIXMLHandles.h"
#include "EngineCore/HighLevel/ScriptAPI/ScriptAPIHelpers.h"
#include "EngineCore/HighLevel/XML/XMLObject.h"

namespace Tarvex {
namespace EngineCore {

namespace XMLRows {

using H = ScriptAPIHelpers;

XMLNode* ReadElement(lua_State* L, int index) {
    return static_cast<XMLNode*>(H::LookUpHandle(L, index, AIStack::kHandleXMLElement));
}
XMLAttr* ReadAttribute(lua_State* L, int index) {
    return static_cast<XMLAttr*>(H::LookUpHandle(L, index, AIStack::kHandleXMLAttribute));
}
int PushElement(lua_State* L, XMLNode* node) { return H::PushHandle(L, AIStack::kHandleXMLElement, node); }
int PushAttribute(lua_State* L, XMLAttr* attr) { return H::PushHandle(L, AIStack::kHandleXMLAttribute, attr); }
// A name argument that may be left out: null when it is not a string (or a
// number), which the lookups read as "any name".
const char* ReadOptionalName(lua_State* L, int index) {
    return lua_isstring(L, index) ? H::ReadText(L, index) : nullptr;
}

// A text of an element or attribute (its name or value); nil on failure.
template <class T, T* (*Read)(lua_State*, int), const String& (T::*Get)() const>
int GetText(lua_State* L) {
    const T* target = Read(L, 1);
    return target ? H::PushString(L, (target->*Get)()) : H::PushNils(L, 1);
}

// Sets it from argument 2 (a missing text gives an empty one).
template <class T, T* (*Read)(lua_State*, int), void (T::*Set)(const char*)>
int SetText(lua_State* L) {
    if (T* target = Read(L, 1)) (target->*Set)(H::ReadText(L, 2));
    return 0;
}

constexpr lua_CFunction GetElementName = &GetText<XMLNode, &ReadElement, &XMLNode::GetName>;
constexpr lua_CFunction SetElementName = &SetText<XMLNode, &ReadElement, &XMLNode::SetName>;
constexpr lua_CFunction GetElementValue = &GetText<XMLNode, &ReadElement, &XMLNode::GetValue>;
constexpr lua_CFunction SetElementValue = &SetText<XMLNode, &ReadElement, &XMLNode::SetValue>;
constexpr lua_CFunction GetAttributeName = &GetText<XMLAttr, &ReadAttribute, &XMLAttr::GetName>;
constexpr lua_CFunction SetAttributeName = &SetText<XMLAttr, &ReadAttribute, &XMLAttr::SetName>;
constexpr lua_CFunction GetAttributeValue = &GetText<XMLAttr, &ReadAttribute, &XMLAttr::GetValue>;
constexpr lua_CFunction SetAttributeValue = &SetText<XMLAttr, &ReadAttribute, &XMLAttr::SetValue>;

int GetRootElement(lua_State* L) {
    auto* xml = static_cast<XMLObject*>(H::LookUpHandle(L, 1, AIStack::kHandleXML));
    return PushElement(L, xml ? xml->GetDocument()->RootElement() : nullptr);
}

int GetElementChildCount(lua_State* L) {
    const XMLNode* node = ReadElement(L, 1);
    return H::PushNumber(L, node ? node->GetChildCount() : 0);
}

int GetElementChildAt(lua_State* L) {
    const XMLNode* node = ReadElement(L, 1);
    return PushElement(L, node ? node->GetChild(H::ReadUnsigned(L, 2)) : nullptr);
}

int GetElementAttributeCount(lua_State* L) {
    const XMLNode* node = ReadElement(L, 1);
    return H::PushNumber(L, node ? node->GetAttrCount() : 0);
}

int GetElementAttributeAt(lua_State* L) {
    const XMLNode* node = ReadElement(L, 1);
    return PushAttribute(L, node ? node->GetAttr(H::ReadUnsigned(L, 2)) : nullptr);
}

int GetElementAttributeWithName(lua_State* L) {
    const XMLNode* node = ReadElement(L, 1);
    return PushAttribute(L, node ? node->GetAttr(H::ReadText(L, 2)) : nullptr);
}

// The document above the root element is no element: nil there.
int GetElementParent(lua_State* L) {
    const XMLNode* node = ReadElement(L, 1);
    XMLNode* parent = node ? node->Parent() : nullptr;
    return PushElement(L, parent && parent->GetKind() != XMLNode::Document ? parent : nullptr);
}

int GetElementFirstChild(lua_State* L) {
    const XMLNode* node = ReadElement(L, 1);
    return PushElement(L, node ? node->FirstChild() : nullptr);
}

int GetElementNextSibling(lua_State* L) {
    const XMLNode* node = ReadElement(L, 1);
    return PushElement(L, node ? node->NextSiblingElement(nullptr) : nullptr);
}

int GetElementFirstChildWithName(lua_State* L) {
    const XMLNode* node = ReadElement(L, 1);
    return PushElement(L, node ? node->FirstChildElement(ReadOptionalName(L, 2)) : nullptr);
}

int GetElementNextSiblingWithName(lua_State* L) {
    const XMLNode* node = ReadElement(L, 1);
    return PushElement(L, node ? node->NextSiblingElement(ReadOptionalName(L, 2)) : nullptr);
}

int AppendElementChild(lua_State* L) {
    XMLNode* node = ReadElement(L, 1);
    return PushElement(L, node ? node->AppendChild(H::ReadText(L, 2), H::ReadText(L, 3)) : nullptr);
}

// The new element becomes child nIndex: before the first child for 0, after
// child nIndex - 1 otherwise (an append at the count); nothing without that
// child, or when the element holds a value.
int InsertElementChildAt(lua_State* L) {
    XMLNode* node = ReadElement(L, 1);
    const uint32_t index = H::ReadUnsigned(L, 2);
    XMLNode* reference = node ? node->GetChild(index == 0 ? 0u : index - 1u) : nullptr;
    if (!reference || node->HasValue()) return H::PushNils(L, 1);
    XMLNode* child = XMLNode::CreateNode(H::ReadText(L, 3), H::ReadText(L, 4));
    if (!child) return H::PushNils(L, 1);
    XMLNode* placed = index == 0 ? node->InsertBeforeChild(reference, child) : node->InsertAfterChild(reference, child);
    if (!placed) XMLNode::FreeNode(child);  // refused: still ours
    return PushElement(L, placed);
}

int RemoveElementChildAt(lua_State* L) {
    XMLNode* node = ReadElement(L, 1);
    const uint32_t index = H::ReadUnsigned(L, 2);
    if (const XMLNode* child = node ? node->GetChild(index) : nullptr) {
        AIXMLHandles::ForgetTree(H::GetAIStack(), child);
        node->RemoveChildAt(index);
    }
    return 0;
}

int RemoveElementChild(lua_State* L) {
    XMLNode* node = ReadElement(L, 1);
    XMLNode* child = ReadElement(L, 2);
    if (!node || !child || child->Parent() != node || node->Find(child) < 0) return 0;
    AIXMLHandles::ForgetTree(H::GetAIStack(), child);
    node->RemoveChild(child);
    return 0;
}

int AppendElementAttribute(lua_State* L) {
    XMLNode* node = ReadElement(L, 1);
    return PushAttribute(L, node ? node->AppendAttr(H::ReadText(L, 2), H::ReadText(L, 3)) : nullptr);
}

void ForgetAttribute(const XMLAttr* attr) {
    if (AIStack* stack = H::GetAIStack()) stack->ForgetHandleObject(attr);
}

int RemoveElementAttributeAt(lua_State* L) {
    XMLNode* node = ReadElement(L, 1);
    const uint32_t index = H::ReadUnsigned(L, 2);
    if (const XMLAttr* attr = node ? node->GetAttr(index) : nullptr) {
        ForgetAttribute(attr);
        node->RemoveAttrAt(index);
    }
    return 0;
}

int RemoveElementAttribute(lua_State* L) {
    XMLNode* node = ReadElement(L, 1);
    XMLAttr* attr = ReadAttribute(L, 2);
    if (!node || !attr) return 0;
    for (uint32_t i = 0; i < node->GetAttrCount(); ++i) {
        if (node->GetAttr(i) != attr) continue;
        ForgetAttribute(attr);
        node->RemoveAttrAt(i);
        return 0;
    }
    return 0;
}

// The writer's default display options, copied: a dump changes its depth.
int ToString(lua_State* L) {
    const XMLNode* node = ReadElement(L, 1);
    if (!node) return H::PushEmptyText(L);
    DisplayOptions options = optDefault;
    options.depth = 0;
    return H::PushString(L, node->GetXML(&options));
}

}  // namespace XMLRows

const ScriptAPIFunction AIScriptAPI_XML::aTheFunctions[] = {
    {"getRootElement", &XMLRows::GetRootElement, "hXMLElement", "hXML", "", 0},
    {"getElementName", XMLRows::GetElementName, "sName", "hXMLElement", "", 0},
    {"setElementName", XMLRows::SetElementName, "", "hXMLElement, sName", "", 0},
    {"getElementValue", XMLRows::GetElementValue, "sValue", "hXMLElement", "", 0},
    {"setElementValue", XMLRows::SetElementValue, "", "hXMLElement, sValue", "", 0},
    {"getElementChildCount", &XMLRows::GetElementChildCount, "nCount", "hXMLElement", "", 0},
    {"getElementChildAt", &XMLRows::GetElementChildAt, "hXMLElement", "hXMLElement, nChild", "", 0},
    {"getElementAttributeCount", &XMLRows::GetElementAttributeCount, "nCount", "hXMLElement", "", 0},
    {"getElementAttributeAt", &XMLRows::GetElementAttributeAt, "hXMLAttribute", "hXMLElement, nAttribute", "", 0},
    {"getElementAttributeWithName", &XMLRows::GetElementAttributeWithName, "hXMLAttribute", "hXMLElement, sName", "",
     0},
    {"getElementParent", &XMLRows::GetElementParent, "hXMLElement", "hXMLElement", "", 0},
    {"getElementFirstChild", &XMLRows::GetElementFirstChild, "hXMLElement", "hXMLElement", "", 0},
    {"getElementNextSibling", &XMLRows::GetElementNextSibling, "hXMLElement", "hXMLElement", "", 0},
    {"getElementFirstChildWithName", &XMLRows::GetElementFirstChildWithName, "hXMLElement", "hXMLElement, sName", "",
     0},
    {"getElementNextSiblingWithName", &XMLRows::GetElementNextSiblingWithName, "hXMLElement", "hXMLElement, sName",
     "", 0},
    {"appendElementChild", &XMLRows::AppendElementChild, "hXMLElement", "hXMLElement, sName, sValue", "", 0},
    {"insertElementChildAt", &XMLRows::InsertElementChildAt, "hXMLElement", "hXMLElement, nIndex, sName, sValue", "",
     0},
    {"removeElementChildAt", &XMLRows::RemoveElementChildAt, "", "hXMLElement, nIndex", "", 0},
    {"removeElementChild", &XMLRows::RemoveElementChild, "", "hXMLElement, hChild", "", 0},
    {"appendElementAttribute", &XMLRows::AppendElementAttribute, "hXMLAttribute", "hXMLElement, sName, sValue", "",
     0},
    {"removeElementAttributeAt", &XMLRows::RemoveElementAttributeAt, "", "hXMLElement, nIndex", "", 0},
    {"removeElementAttribute", &XMLRows::RemoveElementAttribute, "", "hXMLElement, hAttribute", "", 0},
    {"getAttributeName", XMLRows::GetAttributeName, "sName", "hXMLAttribute", "", 0},
    {"setAttributeName", XMLRows::SetAttributeName, "", "hXMLAttribute, sName", "", 0},
    {"getAttributeValue", XMLRows::GetAttributeValue, "sValue", "hXMLAttribute", "", 0},
    {"setAttributeValue", XMLRows::SetAttributeValue, "", "hXMLAttribute, sValue", "", 0},
    {"empty", &AIScriptAPI_XML_empty, "", "hXML", "", 0},
    {"toString", &XMLRows::ToString, "sValue", "hXMLElement", "", 0},
    {"createFromString", &AIScriptAPI_XML_createFromString, "bOK", "hXML, sValue", "", 0},
    {"send", &AIScriptAPI_XML_send, "bOK", "hXML, sURI", "", 0},
    {"receive", &AIScriptAPI_XML_receive, "bOK", "hXML, sURI, sOptionalHeader", "", 0},
    {"getSendStatus", &AIScriptAPI_XML_getSendStatus, "nStatus", "hXML", "", 0},
    {"getReceiveStatus", &AIScriptAPI_XML_getReceiveStatus, "nStatus", "hXML", "", 0},
    {nullptr, nullptr, nullptr, nullptr, nullptr, 0},
};

const ScriptAPIConstant AIScriptAPI_XML::aTheConstants[] = {
    {nullptr, 0, {0.0f}, 0},
};

uint32_t AIScriptAPI_XML::GetFunctionsCount() const {
    return uint32_t(sizeof(aTheFunctions) / sizeof(aTheFunctions[0])) - 1;
}

uint32_t AIScriptAPI_XML::GetConstantsCount() const {
    return uint32_t(sizeof(aTheConstants) / sizeof(aTheConstants[0])) - 1;
}

AIScriptAPI_XML oAIScriptAPI_XML;

}  // namespace EngineCore
}  // namespace Tarvex
