// StartUpDocument: builds the start-up document that tells the loading pack's
// scripts which game pack to launch and with which network configuration:
//
//   <TVQStartUp><VE i="0" n="Startup"><V t="2" n="TVQStartUpOptions.PackURI">...
//   </V><V t="2" n="TVQStartUpOptions.ConfigURI">...</V></VE></TVQStartUp>
//
// An address without "://" anywhere gets "file://" in front; a null
// configuration is written as "none". Addresses are escaped with the XML
// writer's five entities, so any text comes back byte-identical through the
// parser and cannot add elements; the document grows as needed.
#pragma once

#include "EngineCore/LowLevel/Core/String.h"

namespace Tarvex {
namespace ClientCore {

class StartUpDocument {
public:
    static EngineCore::String Build(const char* packURL, const char* configURL);

private:
    StartUpDocument() = delete;
};

}  // namespace ClientCore
}  // namespace Tarvex
