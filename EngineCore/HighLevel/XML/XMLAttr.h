// XMLAttr: one attribute of an XML node, a name and a value. Owned by its node
// once attached. Attributes read by the parser live in their document's arena;
// TVX_DELETE frees either kind (see XMLNode.h).
#pragma once

#include "EngineCore/HighLevel/XML/XMLSettings.h"
#include "EngineCore/LowLevel/Core/String.h"

namespace Tarvex {
namespace EngineCore {

class XMLOutput;

class XMLAttr {
public:
    XMLAttr() = default;
    ~XMLAttr() = default;
    XMLAttr(const XMLAttr&) = delete;
    XMLAttr& operator=(const XMLAttr&) = delete;

    void Empty() {
        name.Empty();
        value.Empty();
    }
    bool IsEmpty() const { return name.IsEmpty() && value.IsEmpty(); }

    const String& GetName() const { return name; }
    const String& GetValue() const { return value; }
    void SetName(const char* text) { name = text; }
    void SetValue(const char* text) { value = text; }

    // The attribute as text: name="value" and a trailing space (nothing when both
    // are empty).
    String GetXML(DisplayOptions* options) const;
    void WriteXML(XMLOutput& output, const DisplayOptions* options) const;

    String name;
    String value;

private:
    friend class XMLNode;
    bool bArenaBlock = false;  // cut from a document's arena (freed through Memory::FreePrefixed)
};

}  // namespace EngineCore
}  // namespace Tarvex
