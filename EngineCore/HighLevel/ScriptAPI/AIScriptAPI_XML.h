// AIScriptAPI_XML: the script package "xml": the documents of XML-typed AI
// variables, read, built and edited element by element, printed and parsed,
// and exchanged with web services through the host's download cache.
//
// Handles: kind 12 names an XMLObject (from an XML variable), 13 an element,
// 14 an attribute. Before an element or attribute is destroyed, or a document
// emptied or refilled, every handle of the running call that names what goes
// is forgotten (AIXMLHandles), so a script's old handle resolves to none and
// gives the neutral result instead of reaching freed memory.
//
// A document's cache file is "temp/<serial>.xml" (XMLObject::GetSerial, in
// hexadecimal): one object keeps one file, two objects never share one.
//
// Its functions and constants are rows of the static tables in its source file,
// each table ending with a row of zeros; the counts are the rows before it. The
// element and attribute rows live in AIScriptAPI_XML.cpp, the whole-document
// rows (empty, parse, transfers) in AIScriptAPI_XML_Document.cpp. One static
// instance, oAIScriptAPI_XML, lives for the whole run of the program; its
// functions run on the main thread, inside a game's AI call.
#pragma once

#include "EngineCore/HighLevel/ScriptAPI/ScriptAPIPackage.h"

namespace Tarvex {
namespace EngineCore {

class AIScriptAPI_XML : public ScriptAPIPackage {
public:
    const char* GetName() const override { return "xml"; }
    uint32_t GetFunctionsCount() const override;
    uint32_t GetConstantsCount() const override;
    const ScriptAPIFunction* GetFunctionAt(uint32_t index) const override { return &aTheFunctions[index]; }
    const ScriptAPIConstant* GetConstantAt(uint32_t index) const override { return &aTheConstants[index]; }

    static const ScriptAPIFunction aTheFunctions[];
    static const ScriptAPIConstant aTheConstants[];
};

extern AIScriptAPI_XML oAIScriptAPI_XML;

// The whole-document rows (AIScriptAPI_XML_Document.cpp).
int xml_empty(lua_State* L);
int xml_createFromString(lua_State* L);
int xml_send(lua_State* L);
int xml_receive(lua_State* L);
int xml_getSendStatus(lua_State* L);
int xml_getReceiveStatus(lua_State* L);

}  // namespace EngineCore
}  // namespace Tarvex
