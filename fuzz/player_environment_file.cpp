// Feeds arbitrary bytes to the ".qvs" reader as a saved player environment
// file could hold them, then reads the environment element's variables the
// way a local load does.
#include <cstdint>

#include "ClientCore/Engine/PlayerEnvironmentFile.h"
#include "ClientCore/Messaging/MessageBuilder.h"
#include "EngineCore/HighLevel/AI/AIVariable.h"
#include "EngineCore/HighLevel/XML/XMLNode.h"
#include "EngineCore/HighLevel/XML/XMLObject.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "FuzzTarget.h"

using Tarvex::ClientCore::MessageBuilder;
using Tarvex::ClientCore::PlayerEnvironmentFile;
using Tarvex::EngineCore::AIVariable;
using Tarvex::EngineCore::Buffer;
using Tarvex::EngineCore::XMLNode;
using Tarvex::EngineCore::XMLObject;

TVX_FUZZ_TARGET(player_environment_file) {
    if (size > (1u << 20)) return 0;
    Buffer text;
    if (!PlayerEnvironmentFile::Decode(data, uint32_t(size), text)) {
        if (text.GetSize() != 0) __builtin_trap();
        return 0;
    }
    // The stated length is what came out.
    const uint32_t stated = uint32_t(data[1]) | uint32_t(data[2]) << 8 | uint32_t(data[3]) << 16 |
                            uint32_t(data[4]) << 24;
    if (text.GetSize() != stated || stated > PlayerEnvironmentFile::kMaxTextSize) __builtin_trap();
    if (!text.AddData(1, "")) return 0;
    XMLObject document;
    document.CreateFromString(reinterpret_cast<const char*>(text.GetData()));
    const XMLNode* root = document.GetDocument()->RootElement();
    if (!root) return 0;
    const XMLNode* element = root->FirstChildElement("VE");
    if (!element) element = root->FirstChildElement("Environnement");
    if (!element) element = root;
    for (const XMLNode* child : element->GetChilds()) {
        AIVariable value;
        MessageBuilder::XMLToAiVariableValue(&value, child);
    }
    return 0;
}
