// The "xml" package's whole-document rows: empty, build from a text, and the
// transfers through the host's download cache (send, receive and their
// statuses).
//
// A received document is read from its cache file once, by the first status
// call that finds the download complete; later calls answer the same without
// reading it again (what the script changed since stays) until the cache
// reports another status or a new receive begins. A document that does not
// parse gives -3, with one warning, and stays empty.
#include <cstdio>

#include "EngineCore/HighLevel/AI/AIXMLHandles.h"
#include "EngineCore/HighLevel/ScriptAPI/AIScriptAPI_XML.h"
#include "EngineCore/HighLevel/ScriptAPI/ScriptAPIHelpers.h"
#include "EngineCore/HighLevel/XML/XMLObject.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/String.h"

namespace Tarvex {
namespace EngineCore {

namespace {

using H = ScriptAPIHelpers;

XMLObject* XMLObjectOf(lua_State* L) { return static_cast<XMLObject*>(H::LookUpHandle(L, 1, AIStack::kHandleXML)); }

// The object's cache file: "temp/<serial>.xml".
String XMLCacheName(const XMLObject& xml) {
    char name[32];
    std::snprintf(name, sizeof name, "temp/%x.xml", unsigned(xml.GetSerial()));
    return String(name);
}

// Everything the document holds is about to go: the handles into it first,
// and the error of an earlier parse with it (it no longer describes the tree).
void XMLPrepareRefill(XMLObject& xml) {
    AIXMLHandles::ForgetTree(H::GetAIStack(), xml.GetDocument());
    xml.GetDocument()->ClearError();
}

// A document without a root element gets the empty element "xml".
void XMLEnsureRoot(XMLObject& xml) {
    if (!xml.GetDocument()->RootElement()) xml.GetDocument()->AppendChild("xml", nullptr);
}

}  // namespace

int xml_empty(lua_State* L) {
    XMLObject* xml = XMLObjectOf(L);
    if (!xml) return 0;
    XMLPrepareRefill(*xml);
    xml->Empty();
    XMLEnsureRoot(*xml);
    return 0;
}

// An empty text fails at once and changes nothing; a text that does not parse
// leaves the root element "xml" alone.
int xml_createFromString(lua_State* L) {
    XMLObject* xml = XMLObjectOf(L);
    const char* text = H::ReadText(L, 2);
    if (!xml || !*text) return H::PushFalse(L);
    XMLPrepareRefill(*xml);
    const bool parsed = xml->CreateFromString(text);
    XMLEnsureRoot(*xml);
    return H::PushBoolean(L, parsed);
}

// A document left with the error of a failed parse has no text to send:
// false, and nothing reaches the cache.
int xml_send(lua_State* L) {
    const XMLObject* xml = XMLObjectOf(L);
    Buffer text;
    if (!xml || !xml->DumpToBuffer(text)) return H::PushFalse(L);
    Kernel* kernel = Kernel::GetInstance();
    const String name = XMLCacheName(*xml);
    const bool sent = kernel->CreateCacheFile(name, text) && kernel->SendCacheFile(name, String(H::ReadText(L, 2)));
    return H::PushBoolean(L, sent);
}

// The header travels only when a third argument is given and is a string.
int xml_receive(lua_State* L) {
    XMLObject* xml = XMLObjectOf(L);
    if (!xml) return H::PushFalse(L);
    const bool withHeader = lua_gettop(L) > 2 && lua_type(L, 3) == LUA_TSTRING;
    Kernel* kernel = Kernel::GetInstance();
    const String name = XMLCacheName(*xml);
    if (!kernel->CreateCacheFile(name, Buffer())) return H::PushFalse(L);
    xml->StartReceive();
    kernel->AddCacheFile(name, String(H::ReadText(L, 2)), String(withHeader ? H::ReadText(L, 3) : ""), false);
    return H::PushBoolean(L, true);
}

int xml_getSendStatus(lua_State* L) {
    const XMLObject* xml = XMLObjectOf(L);
    return H::PushNumber(L, xml ? Kernel::GetInstance()->GetCacheFileSendStatus(XMLCacheName(*xml)) : -1.0f);
}

int xml_getReceiveStatus(lua_State* L) {
    XMLObject* xml = XMLObjectOf(L);
    if (!xml) return H::PushNumber(L, -1.0);
    const String name = XMLCacheName(*xml);
    const float status = Kernel::GetInstance()->GetCacheFileStatus(name);
    return H::PushNumber(L, xml->FinishReceive(status, name.GetBuffer(), &XMLPrepareRefill));
}

}  // namespace EngineCore
}  // namespace Tarvex
