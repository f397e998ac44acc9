// Helpers shared by the XML tests: a compact, exact description of a tree, so a
// test can state a whole parsed document in one string.
//
//   element   E:name[attr=value,...]'value'(children)
//   others    P: (processing instruction) C: (comment) D: (CDATA) T: (DOCTYPE)
//   document  its children separated by spaces
#pragma once

#include <string>

#include "EngineCore/HighLevel/XML/XMLDoc.h"
#include "EngineCore/HighLevel/XML/XMLNode.h"

namespace Tarvex {
namespace EngineCore {
namespace XMLTest {

inline std::string Describe(const XMLNode* node) {
    if (!node) return "<null>";
    std::string out;
    if (node->GetKind() != XMLNode::Document) {
        static const char* const kKinds = "?EPCDT??";
        out += kKinds[node->GetKind() & 7];
        out += ':';
        out += node->GetName().GetBuffer();
        if (node->GetAttrCount()) {
            out += '[';
            for (uint32_t i = 0; i < node->GetAttrCount(); ++i) {
                if (i) out += ',';
                out += node->GetAttr(i)->name.GetBuffer();
                out += '=';
                out += node->GetAttr(i)->value.GetBuffer();
            }
            out += ']';
        }
        if (node->HasValue()) {
            out += '\'';
            out += node->GetValue().GetBuffer();
            out += '\'';
        }
        if (!node->GetChildCount()) return out;
        out += '(';
    }
    for (uint32_t i = 0; i < node->GetChildCount(); ++i) {
        if (i) out += node->GetKind() == XMLNode::Document ? ' ' : ',';
        out += Describe(node->GetChild(i));
    }
    if (node->GetKind() != XMLNode::Document) out += ')';
    return out;
}

// Every node's parent link points at the node that lists it.
inline bool LinksAreSound(const XMLNode* node) {
    for (uint32_t i = 0; i < node->GetChildCount(); ++i) {
        const XMLNode* child = node->GetChild(i);
        if (child->Parent() != node || !LinksAreSound(child)) return false;
    }
    return true;
}

}  // namespace XMLTest
}  // namespace EngineCore
}  // namespace Tarvex
