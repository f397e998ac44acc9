// The xml script package's downloads through the real download cache and the
// cache's loopback server: xml.receive asks for the file, xml.getReceiveStatus
// goes through fractions to 1 and then holds the served document; a missing
// file ends negative and leaves the document alone.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "EngineCore/HighLevel/AI/AIStack.h"
#include "EngineCore/HighLevel/ScriptAPI/AIScriptAPI_XML.h"
#include "EngineCore/HighLevel/ScriptAPI/ScriptAPIHelpers.h"
#include "EngineCore/HighLevel/XML/XMLObject.h"
#include "bench/AIBenchWorld.h"
#include "tests/ClientCore/Cache/CacheManagerTestSupport.h"

namespace Tarvex {
namespace ClientCore {
namespace Testing {
namespace {

using EngineCore::AIStack;
using EngineCore::ScriptAPIHelpers;
using EngineCore::String;
using EngineCore::XMLObject;

class XMLScriptTransfers : public CacheManagerFixture {
protected:
    // As a new XML variable holds it.
    XMLScriptTransfers() { xml.GetDocument()->AppendChild("xml", nullptr); }
    // Calls a row of the package on the document handle, then `more`
    // arguments (texts); its first result.
    double Call(lua_CFunction row, std::initializer_list<const char*> more = {}) {
        lua_State* L = world.stack.GetLuaState();
        world.stack.Reset();
        ScriptAPIHelpers::PushHandle(L, AIStack::kHandleXML, &xml);
        for (const char* text : more) lua_pushstring(L, text);
        row(L);
        return lua_isboolean(L, -1) ? double(lua_toboolean(L, -1)) : lua_tonumber(L, -1);
    }
    std::string Text() {
        String text;
        xml.DumpToString(text);
        return text.GetBuffer();
    }

    EngineCore::AIBenchWorld world;
    XMLObject xml;
};

TEST_F(XMLScriptTransfers, AReceivedDocumentArrivesThroughFractions) {
    CacheServer& server = SharedCacheServer();
    std::string served = "<?xml version=\"1.0\"?>\n<Scores>\n";
    for (int i = 0; i < 2000; ++i)
        served += "  <Score player=\"p" + std::to_string(i) + "\">" + std::to_string(i * 7) + "</Score>\n";
    served += "</Scores>\n";
    WriteAll(server.Served("scores.xml"), served);
    unlink(server.Served("go").c_str());
    Start();

    ASSERT_EQ(Call(&EngineCore::xml_receive, {server.Url("/slow/scores.xml").c_str()}), 1.0);
    double status = 0.0;
    ASSERT_TRUE(Pump([&] {
        status = Call(&EngineCore::xml_getReceiveStatus);
        return status > 0.0;
    }));
    EXPECT_LT(status, 1.0);  // half of it: the server waits
    EXPECT_EQ(xml.GetDocument()->RootElement()->GetName(), "xml");  // untouched meanwhile

    WriteAll(server.Served("go"), "");
    ASSERT_TRUE(Pump([&] {
        status = Call(&EngineCore::xml_getReceiveStatus);
        return status < 0.0 || status == 1.0;
    }));
    EXPECT_EQ(status, 1.0);
    XMLObject expected;
    ASSERT_TRUE(expected.CreateFromString(served.c_str()));
    String expectedText;
    ASSERT_TRUE(expected.DumpToString(expectedText));
    EXPECT_EQ(Text(), expectedText.GetBuffer());
    unlink(server.Served("go").c_str());
}

TEST_F(XMLScriptTransfers, AMissingDocumentEndsNegative) {
    CacheServer& server = SharedCacheServer();
    Start();
    ASSERT_EQ(Call(&EngineCore::xml_receive, {server.Url("/missing").c_str()}), 1.0);
    double status = 0.0;
    ASSERT_TRUE(Pump([&] {
        status = Call(&EngineCore::xml_getReceiveStatus);
        return status < 0.0;
    }));
    EXPECT_EQ(xml.GetDocument()->RootElement()->GetName(), "xml");
}

}  // namespace
}  // namespace Testing
}  // namespace ClientCore
}  // namespace Tarvex
