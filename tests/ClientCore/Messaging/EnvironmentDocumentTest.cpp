/*
 * Checks the XML form of AI variables and of whole player environments, as MessageBuilder writes
 * and reads it. Write and Read wrap the two conversions of a single variable; Players owns a game
 * into which environment documents are loaded, the user id in the document choosing the player.
 * The written text is compared byte for byte, read back, loaded into a second player and finally
 * given to xmllint and Python, so that an error shared by writer and reader would still show.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "ClientCore/Messaging/MessageBuilder.h"
#include "EngineCore/HighLevel/AI/AIVariable.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/XML/XMLObject.h"
#include "EngineCore/LowLevel/Core/Buffer.h"

using Tarvex::ClientCore::MessageBuilder;
using Tarvex::EngineCore::AIVariable;
using Tarvex::EngineCore::Buffer;
using Tarvex::EngineCore::Game;
using Tarvex::EngineCore::GamePlayer;
using Tarvex::EngineCore::String;
using Tarvex::EngineCore::XMLObject;

namespace {

// Takes the length from the buffer, so it needs no terminating zero and a stray one would show in
// a comparison.
std::string Text(const Buffer& b) { return std::string(reinterpret_cast<const char*>(b.GetData()), b.GetSize()); }

std::string Write(const AIVariable& v, const char* name) {
    Buffer b;
    MessageBuilder::AiVariableValueToXML(v, String(name), &b);
    return Text(b);
}

AIVariable Number(float f) {
    AIVariable v;
    v.SetNumberValue(f);
    return v;
}
AIVariable Str(const char* s) {
    AIVariable v;
    v.SetStringValue(s);
    return v;
}
AIVariable Bool(bool b) {
    AIVariable v;
    v.SetBooleanValue(b);
    return v;
}
// Keeps the order of the list, so the second item is found at index 1. Calls can be nested to make
// tables within tables.
AIVariable TableOf(std::initializer_list<AIVariable> items) {
    AIVariable::Table t;
    for (const AIVariable& i : items) t.Add(i);
    AIVariable v;
    v.SetTableValue(t);
    return v;
}

// Reads the first element of a text as a variable.
AIVariable Read(const std::string& text, std::string* name = nullptr) {
    // Owns the document the root element belongs to, so it has to outlive the conversion. The
    // variable is returned by value and the name copied out before it goes.
    XMLObject xml;
    EXPECT_TRUE(xml.CreateFromString(text.c_str())) << text;
    AIVariable v;
    const String n = MessageBuilder::XMLToAiVariableValue(&v, xml.GetDocument()->RootElement());
    if (name) *name = n.GetBuffer();
    return v;
}

// A game with one player per id (released by the destructor).
struct Players {
    // Created before the constructor's body adds the players. The destructor releases it, so a
    // Players must not be copied: the copy would release the same game again.
    Game* game = new Game();
    explicit Players(std::initializer_list<uint32_t> ids) {
        for (uint32_t id : ids) game->CreatePlayer(id, 0x80000000u, 0x80000000u);
    }
    ~Players() { game->Release(); }
    GamePlayer* operator[](uint32_t id) const { return game->GetPlayer(id); }
    bool Load(const std::string& text) {
        XMLObject xml;
        EXPECT_TRUE(xml.CreateFromString(text.c_str())) << text;
        // The result is false when the document names no player of this game; the tests use that
        // to check refused ids.
        return MessageBuilder::GamePlayerEnvironmentLoad(xml.GetDocument()->RootElement(), game);
    }
};

TEST(EnvironmentDocument, VariablesAreWrittenByteForByte) {
    const std::string score = Write(Number(12.5f), "score");
    EXPECT_EQ(score, "<V t=\"1\" n=\"score\" >12.500000</V>");
    // The space before the closing bracket belongs to the format: 20 bytes of opening tag, 9 of
    // number and 4 of closing tag.
    EXPECT_EQ(score.size(), 33u);

    AIVariable object, hash;
    object.SetObjectIDs(1, 2);
    hash.SetHashTableValue(AIVariable::HashTable());
    // An empty name leaves out the n attribute, and numbers get six decimals. Object ids and hash
    // tables are written as their type alone, with no content. The last case needs all five
    // escapes, in the attribute as well as in the text.
    const struct {
        AIVariable value;
        const char* name;
        const char* bytes;
    } cases[] = {
        {AIVariable(), "a", "<V t=\"0\" n=\"a\" ></V>"},
        {Str(""), "s", "<V t=\"2\" n=\"s\" ></V>"},
        {Str("hi there"), "", "<V t=\"2\" >hi there</V>"},
        {Bool(false), "b", "<V t=\"3\" n=\"b\" >false</V>"},
        {Bool(true), "b", "<V t=\"3\" n=\"b\" >true</V>"},
        {Number(-0.25f), "", "<V t=\"1\" >-0.250000</V>"},
        {TableOf({Number(1), Number(2)}), "t", "<V t=\"4\" n=\"t\" ><V t=\"1\" >1.000000</V><V t=\"1\" >2.000000</V></V>"},
        {TableOf({TableOf({Str("x")}), Bool(true)}), "n",
         "<V t=\"4\" n=\"n\" ><V t=\"4\" ><V t=\"2\" >x</V></V><V t=\"3\" >true</V></V>"},
        {object, "o", "<V t=\"5\" n=\"o\" ></V>"},
        {hash, "h", "<V t=\"6\" n=\"h\" ></V>"},
        {Str("<&\"'>"), "<&\"'>", "<V t=\"2\" n=\"&lt;&amp;&quot;&apos;&gt;\" >&lt;&amp;&quot;&apos;&gt;</V>"},
    };
    // Compares whole strings, so a change in spacing or attribute order fails here even if a
    // reader would accept it.
    for (const auto& c : cases) EXPECT_EQ(Write(c.value, c.name), c.bytes);
}

TEST(EnvironmentDocument, VariablesReadBack) {
    std::string name;
    // What the writer produces comes back, escaped texts included.
    AIVariable v = Read(Write(Str("<&\"'> a"), "<&\"'>"), &name);
    EXPECT_EQ(name, "<&\"'>");
    EXPECT_STREQ(v.GetStringValue().GetBuffer(), "<&\"'> a");
    v = Read(Write(TableOf({Number(1), Number(2)}), "t"));
    // The type and count are asserted first, because the next line indexes into the table.
    ASSERT_EQ(v.GetType(), AIVariable::kTypeTable);
    ASSERT_EQ(v.GetTableValue()->GetCount(), 2u);
    EXPECT_EQ((*v.GetTableValue())[1].GetNumberValue(), 2.0f);
    v = Read(Write(Str(""), "s"));
    // An element without text still keeps its type: an empty string does not come back as nil.
    EXPECT_EQ(v.GetType(), AIVariable::kTypeString);
    EXPECT_TRUE(v.GetStringValue().IsEmpty());

    // The reader accepts more than the writer produces: Var beside V, and a type attribute with a
    // word beside t with a number. Booleans are case-sensitive, so "True" reads as false, and text
    // that is no number reads as 0. A missing or unknown type, or another element name, gives nil.
    const struct {
        const char* text;
        uint8_t type;
        float number;
        bool boolean;
    } cases[] = {
        {"<V t=\"3\">false</V>", AIVariable::kTypeBoolean, 0, false},
        {"<V t=\"3\">1</V>", AIVariable::kTypeBoolean, 0, true},
        {"<V t=\"3\">True</V>", AIVariable::kTypeBoolean, 0, false},
        {"<Var type=\"BOOLEAN\">true</Var>", AIVariable::kTypeBoolean, 0, true},
        {"<V type=\"NUMBER\">2.5e1</V>", AIVariable::kTypeNumber, 25.0f, false},
        {"<V t=\"1\"></V>", AIVariable::kTypeNumber, 0.0f, false},
        {"<V t=\"1\">junk</V>", AIVariable::kTypeNumber, 0.0f, false},
        {"<V t=\"5\">1</V>", AIVariable::kTypeNil, 0, false},   // written empty, read unchanged
        {"<V t=\"9\">1</V>", AIVariable::kTypeNil, 0, false},
        {"<V>1</V>", AIVariable::kTypeNil, 0, false},
        {"<X t=\"1\">1</X>", AIVariable::kTypeNil, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        v = Read(c.text);
        EXPECT_EQ(v.GetType(), c.type);
        // number and boolean are compared only for their own type; in the other rows they are
        // fillers.
        if (c.type == AIVariable::kTypeNumber) EXPECT_EQ(v.GetNumberValue(), c.number);
        if (c.type == AIVariable::kTypeBoolean) EXPECT_EQ(v.GetBooleanValue(), c.boolean);
    }
    // A table element that is not a variable gives a nil element.
    v = Read("<V t=\"4\"><V t=\"1\">1</V><W/></V>");
    // The unreadable element keeps its place as nil, so elements behind it would not move to a
    // lower index.
    ASSERT_EQ(v.GetTableValue()->GetCount(), 2u);
    EXPECT_EQ((*v.GetTableValue())[1].GetType(), AIVariable::kTypeNil);
    // Without an element the call gives an empty name and does not touch the variable pointer,
    // which is null here as well.
    EXPECT_TRUE(MessageBuilder::XMLToAiVariableValue(nullptr, nullptr).IsEmpty());
}

TEST(EnvironmentDocument, NestingStopsAt64Tables) {
    std::string text;
    // 100 levels go well past the limit. The reader follows 64 of them and puts nil where the 65th
    // table would stand, so the number in the middle is never reached.
    for (int i = 0; i < 100; ++i) text += "<V t=\"4\">";
    text += "<V t=\"1\">1</V>";
    for (int i = 0; i < 100; ++i) text += "</V>";
    const AIVariable v = Read(text);
    int depth = 0;
    const AIVariable* p = &v;
    while (p->GetType() == AIVariable::kTypeTable) {
        ++depth;
        // Asserted on each level, because the next line takes element 0.
        ASSERT_EQ(p->GetTableValue()->GetCount(), 1u);
        p = &(*p->GetTableValue())[0];
    }
    EXPECT_EQ(depth, 64);
    EXPECT_EQ(p->GetType(), AIVariable::kTypeNil);
}

TEST(EnvironmentDocument, EnvironmentsWriteAndLoad) {
    Players players({42, 7});
    GamePlayer* p = players[42];
    ASSERT_NE(p, nullptr);
    // Two names begin with "score" and two do not, which the wildcard check below needs.
    p->SetEnvironmentVariable(String("score"), Number(12.5f));
    p->SetEnvironmentVariable(String("scoreMax"), Number(3));
    p->SetEnvironmentVariable(String("name"), Str("Ann & Bo"));
    p->SetEnvironmentVariable(String("flags"), TableOf({Bool(true), Str("x")}));

    Buffer all, one, some, none;
    EXPECT_TRUE(MessageBuilder::BuildGamePlayerEnvironmentSave_XML(p, String("Env\"1"), &all));
    EXPECT_TRUE(MessageBuilder::BuildGamePlayerEnvironmentVariableSave_XML(p, String(""), String("score"), &one));
    // The star matches by prefix: "score*" picks score and scoreMax but not name.
    EXPECT_TRUE(MessageBuilder::BuildGamePlayerEnvironmentVariableSave_XML(p, String("E"), String("score*"), &some));
    EXPECT_TRUE(MessageBuilder::BuildGamePlayerEnvironmentVariableSave_XML(p, String("E"), String("zz"), &none));
    // Unlike a variable, the VE element keeps its n attribute when the name is empty.
    EXPECT_EQ(Text(one), "<VE i=\"42\" n=\"\"><V t=\"1\" n=\"score\" >12.500000</V></VE>");
    EXPECT_NE(Text(some).find("n=\"scoreMax\""), std::string::npos);
    // The closing quote in the pattern matters, as it keeps scoreMax from passing for score.
    EXPECT_NE(Text(some).find("n=\"score\""), std::string::npos);
    EXPECT_EQ(Text(some).find("n=\"name\""), std::string::npos);
    // A name that matches nothing is no error: the call returns true and writes an element without
    // children.
    EXPECT_EQ(Text(none), "<VE i=\"42\" n=\"E\"></VE>");
    EXPECT_FALSE(MessageBuilder::BuildGamePlayerEnvironmentSave_XML(nullptr, String("E"), &none));
    EXPECT_FALSE(MessageBuilder::BuildGamePlayerEnvironmentSave_XML(p, String("E"), nullptr));

    // The whole environment goes into player 7 under its id.
    std::string text = Text(all);
    // The document names its player by user id, so changing the six characters i="42" to i="7"
    // sends the same environment to the other player.
    text.replace(text.find("i=\"42\""), 6, "i=\"7\"");
    ASSERT_TRUE(players.Load(text));
    GamePlayer* q = players[7];
    EXPECT_STREQ(q->GetEnvironmentName().GetBuffer(), "Env\"1");
    ASSERT_EQ(q->GetEnvironmentVariableCount(), 4u);
    EXPECT_EQ(q->GetEnvironmentVariable("score")->GetNumberValue(), 12.5f);
    EXPECT_STREQ(q->GetEnvironmentVariable("name")->GetStringValue().GetBuffer(), "Ann & Bo");
    EXPECT_EQ(q->GetEnvironmentVariable("flags")->GetTableValue()->GetCount(), 2u);
    // Loaded variables have status 0, the ready state.
    EXPECT_EQ(q->GetEnvironmentVariable("score")->GetStatus(), 0u);
}

TEST(EnvironmentDocument, LoadEdgeCases) {
    Players players({42});
    GamePlayer* p = players[42];
    // No children: one nil "__Dummy__".
    ASSERT_TRUE(players.Load("<VE userId=\"42\" name=\"E\"/>"));
    // The document uses the long attribute names userId and name, which are accepted like i and n.
    EXPECT_EQ(p->GetEnvironmentVariableCount(), 1u);
    ASSERT_NE(p->GetEnvironmentVariable("__Dummy__"), nullptr);
    EXPECT_EQ(p->GetEnvironmentVariable("__Dummy__")->GetType(), AIVariable::kTypeNil);

    // An unknown type in the middle: its neighbours stay; statuses are ready.
    p->RemoveAllEnvironmentVariables();
    // The variable starts with the value 1 and status 2, so the load must be seen to replace both,
    // with 3 and 0.
    p->SetEnvironmentVariable(String("c"), Number(1))->SetStatus(2);
    ASSERT_TRUE(players.Load("<VE i=\"42\"><V t=\"1\" n=\"a\">1</V><V t=\"8\" n=\"b\">2</V><V t=\"1\" n=\"c\">3</V></VE>"));
    EXPECT_NE(p->GetEnvironmentVariable("a"), nullptr);
    EXPECT_EQ(p->GetEnvironmentVariable("b"), nullptr);
    EXPECT_EQ(p->GetEnvironmentVariable("c")->GetNumberValue(), 3.0f);
    EXPECT_EQ(p->GetEnvironmentVariable("c")->GetStatus(), 0u);
    // The first load named the environment "E"; a document without a name clears it instead of
    // keeping the old one.
    EXPECT_TRUE(p->GetEnvironmentName().IsEmpty());

    // Unknown, missing or invalid user ids change nothing.
    for (const char* text : {"<VE i=\"43\" n=\"X\"/>", "<VE n=\"X\"/>", "<VE i=\"-1\" n=\"X\"/>",
                             "<VE i=\"4294967338\" n=\"X\"/>"}) {
        // 4294967338 is 2^32 + 42. Cut down to 32 bits it would be 42, an existing player, so the
        // id has to be checked before it is narrowed.
        EXPECT_FALSE(players.Load(text)) << text;
    }
    // Three refused documents and the unknown player carried the name "X"; an empty name shows
    // that none of them reached player 42.
    EXPECT_TRUE(p->GetEnvironmentName().IsEmpty());
    EXPECT_FALSE(MessageBuilder::GamePlayerEnvironmentLoad(nullptr, players.game));
}

// Outside readers agree with the writer: xmllint finds the text well formed and
// Python's xml.etree reads the same values.
TEST(EnvironmentDocument, OutsideReadersAgree) {
    // Both tools are tried first, so a machine without one of them skips the test and does not
    // fail it.
    if (std::system("xmllint --version >/dev/null 2>&1") != 0 || std::system("python3 -c '' 2>/dev/null") != 0)
        GTEST_SKIP() << "xmllint or python3 missing";
    Players players({5});
    GamePlayer* p = players[5];
    // Puts the five characters that need escaping into a name and a value, where attribute and
    // text escaping are both at work.
    p->SetEnvironmentVariable(String("a<&\"'>b"), Str("v<&\"'>w"));
    p->SetEnvironmentVariable(String("n"), Number(0.5f));
    p->SetEnvironmentVariable(String("t"), TableOf({Bool(false), TableOf({Number(2)})}));
    Buffer b;
    ASSERT_TRUE(MessageBuilder::BuildGamePlayerEnvironmentSave_XML(p, String("E&1"), &b));
    char path[] = "/tmp/tvx_env_XXXXXX";
    // mkstemp writes the chosen name over the X's, which is why path is a writable array, and
    // creates and opens the file in one step.
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, b.GetData(), b.GetSize()), ssize_t(b.GetSize()));
    close(fd);
    // The exit status is 0 only for well-formed text; --noout keeps xmllint from printing the
    // document.
    EXPECT_EQ(std::system(("xmllint --noout " + std::string(path)).c_str()), 0);
    // The Python parser resolves the escapes itself, so the script compares plain texts. A failed
    // assert ends Python with a non-zero status, which the check on std::system turns into a test
    // failure. The last line also confirms that a table element without a name has no n attribute.
    const std::string script =
        "import sys, xml.etree.ElementTree as E\n"
        "r = E.parse(sys.argv[1]).getroot()\n"
        "assert r.tag == 'VE' and r.get('i') == '5' and r.get('n') == 'E&1', r.attrib\n"
        "v = {c.get('n'): c for c in r}\n"
        "assert v['a<&\"\\'>b'].text == 'v<&\"\\'>w'\n"
        "assert v['n'].get('t') == '1' and float(v['n'].text) == 0.5\n"
        "t = v['t']\n"
        "assert t.get('t') == '4' and [c.get('t') for c in t] == ['3', '4'] and t[0].text == 'false'\n"
        "assert t[1][0].text == '2.000000' and t[1][0].get('n') is None\n";
    // Derived from the unique name above, so runs side by side do not share a script.
    const std::string scriptPath = std::string(path) + ".py";
    FILE* f = std::fopen(scriptPath.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(script.c_str(), f);
    // Closing flushes the script to disk, which must happen before Python opens it.
    std::fclose(f);
    EXPECT_EQ(std::system(("python3 " + scriptPath + " " + path).c_str()), 0);
    // The two tool checks are expectations and not assertions, so a failure there still gets here
    // and both files are removed.
    std::remove(scriptPath.c_str());
    std::remove(path);
}

}  // namespace
