/*
 * Assembles the document by appending fixed markup around two addresses, each passing through
 * AppendAddress for its prefix and escaping.
 */
#include "ClientCore/Engine/StartUpDocument.h"

#include <cstring>

#include "EngineCore/HighLevel/XML/XMLEntityTable.h"

namespace Tarvex {
namespace ClientCore {

using EngineCore::String;

namespace {

void AppendAddress(String& document, const char* address) {
    String value;
    if (!std::strstr(address, "://")) value = "file://";
    value += address;
    // Only the address is escaped, before it joins the document; escaping the whole document would
    // destroy its own tags.
    EngineCore::XMLEntityTable(EngineCore::aEntityTable).Entity2Ref(value, &value);
    document += value;
}

}  // namespace

String StartUpDocument::Build(const char* packURL, const char* configURL) {
    String document("<TVQStartUp><VE i=\"0\" n=\"Startup\">");
    document += "<V t=\"2\" n=\"TVQStartUpOptions.PackURI\">";
    AppendAddress(document, packURL ? packURL : "");
    document += "</V>";
    document += "<V t=\"2\" n=\"TVQStartUpOptions.ConfigURI\">";
    if (configURL)
        AppendAddress(document, configURL);
    else
        document += "none";
    document += "</V></VE></TVQStartUp>";
    return document;
}

}  // namespace ClientCore
}  // namespace Tarvex
