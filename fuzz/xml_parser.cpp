// Feeds arbitrary bytes to the XML parser as a document from a server would come,
// then exercises what the engine does with a parsed tree: dumping, parsing the
// dump again, text content, copies and lookups.
// Input: one byte of settings (bit 0 trim spaces, bit 1 tolerate mismatched
// closing tags, bit 2 no entity conversion), then the document's bytes.
#include <cstdint>

#include "EngineCore/HighLevel/XML/XMLObject.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "FuzzTarget.h"

using namespace Tarvex::EngineCore;

TVX_FUZZ_TARGET(xml_parser) {
    if (size < 1 || size > (1u << 20)) return 0;
    const uint8_t settings = data[0];
    File stream;
    if (!stream.OpenForLoadFromMemory(data + 1, uint32_t(size - 1), false)) return 0;

    static XMLEntityTable noEntities(aEntityTable, 0);
    XMLObject xml;
    ParseInfo& info = xml.GetDocument()->parseInfo;
    info.trimSpaces = settings & 1;
    info.tolerateMismatch = settings & 2;
    if (settings & 4) info.entityTable = &noEntities;
    if (!xml.Load(stream)) return 0;
    xml.GetDocument()->ClearError();

    String text;
    if (!xml.DumpToString(text)) __builtin_trap();  // a built tree can always be written
    XMLObject again;
    again.CreateFromString(text.GetBuffer());

    const XMLDoc* doc = xml.GetDocument();
    (void)doc->GetText(&optDefault);
    XMLDoc copy;
    copy.Copy(doc);
    if (copy.GetSubChildCount() != doc->GetSubChildCount()) __builtin_trap();
    if (const XMLNode* root = doc->RootElement()) {
        (void)root->Find("a");
        for (const XMLNode* n = root->FirstChild(); n; n = n->NextSiblingElement(nullptr)) (void)n->Attribute(nullptr);
    }
    return 0;
}
