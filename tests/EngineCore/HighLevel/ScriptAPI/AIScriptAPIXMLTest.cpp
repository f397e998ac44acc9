// The "xml" package from Lua on the host's XML variables: building and
// editing trees, names and positions, parsing, handles of removed or replaced
// nodes (which must give neutral results, never reach freed memory), printing
// and parsing back random trees, and transfers through recording cache
// callbacks.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "EngineCore/HighLevel/AI/AIInstance.h"
#include "EngineCore/HighLevel/XML/XMLObject.h"
#include "tests/EngineCore/HighLevel/ScriptAPI/RecordingScriptHost.h"
#include "tests/EngineCore/HighLevel/ScriptAPI/ScriptAPITestHost.h"

namespace Tarvex {
namespace EngineCore {
namespace ScriptAPITesting {
namespace {

using Strings = std::vector<std::string>;

// Gives the script two independent XML documents, this.x() and this.y(), in a world that is
// already started when a test body begins. Two are needed to show that changes to one leave the
// other's handles, text and cache file alone.
class XMLPackage : public ScriptAPITestHost {
protected:
    void SetUp() override {
        ScriptAPITestHost::SetUp();
        AddVariable("x", AIVariable::kTypeXML);
        AddVariable("y", AIVariable::kTypeXML);
        Start();
        // lua_register takes a plain function pointer, so the lambda cannot capture the fixture.
        // It reaches the fixture through this static, which has to be set again in each SetUp
        // because every test has its own fixture object.
        static XMLPackage* self = nullptr;
        self = this;
        // __release() gives the variable x another type while the script runs.
        lua_register(game->GetAIStack()->GetLuaState(), "__release", [](lua_State*) {
            self->objectInstance->GetVariable("x")->SetType(AIVariable::kTypeNumber);
            return 0;
        });
    }
    // Gives the native document behind a script variable, or null when there is no variable of
    // that name. The tests dereference the result directly, so they may only ask for x or y while
    // it still has the XML type.
    XMLObject* Document(const char* name) {
        AIVariable* variable = objectInstance->GetVariable(name);
        return variable ? variable->GetXMLValue() : nullptr;
    }
    // Builds the cache file name the package is expected to use: the document's serial in
    // lower-case hexadecimal, so serial 26 gives "temp/1a.xml". Even an eight-digit serial needs
    // 18 bytes with the terminator, well inside the buffer.
    std::string CacheName(const char* variable) {
        char name[32];
        std::snprintf(name, sizeof name, "temp/%x.xml", unsigned(Document(variable)->GetSerial()));
        return name;
    }
};

TEST_F(XMLPackage, ANewDocumentHoldsTheRootXml) {
    // A missing or empty text is refused, and the row after those two shows the root still in
    // place. The last two rows swap the kinds of handle: an element is not accepted as a document,
    // nor a document as an element, and both give nil.
    ExpectCases(R"({
        {"xml.getElementName", {xml.getRootElement(this.x())}, {"xml"}},
        {"xml.getElementValue", {xml.getRootElement(this.x())}, {""}},
        {"xml.getElementChildCount", {xml.getRootElement(this.x())}, {0}},
        {"xml.getElementAttributeCount", {xml.getRootElement(this.x())}, {0}},
        {"xml.getElementParent", {xml.getRootElement(this.x())}, {NIL}},
        {"xml.getElementNextSibling", {xml.getRootElement(this.x())}, {NIL}},
        {"xml.getElementFirstChild", {xml.getRootElement(this.x())}, {NIL}},
        {"xml.toString", {xml.getRootElement(this.x())}, {"\r\n<xml/>"}},
        {"xml.createFromString", {this.x(), ""}, {false}},
        {"xml.createFromString", {this.x()}, {false}},
        {"xml.getElementName", {xml.getRootElement(this.x())}, {"xml"}},
        {"xml.getRootElement", {xml.getRootElement(this.x())}, {NIL}},
        {"xml.getElementName", {this.x()}, {NIL}},
    })");
}

// Runs as one script on one tree, so each assertion on a count or position depends on all the
// edits before it. Adding a step in the middle shifts the numbers that follow.
TEST_F(XMLPackage, TreesAreBuiltAndSearched) {
    // The children grow from a,b to a,m,b, then a,m,b,z, and with "first" in front to five.
    // Inserting at 3 with three children appends, but 5 with four children is refused; reading at
    // -1 still gives a child. With v and the unnamed element there are seven, the last at index 6.
    // Removing z through the wrong parent or at index 99 changes nothing; the two valid removals
    // leave five, starting with a. Two attributes may share the name "k", and a lookup by name
    // then finds the earlier one.
    ASSERT_TRUE(Run(R"(
        local root = xml.getRootElement(this.x())
        local function name(e) return e and xml.getElementName(e) end
        assert(xml.insertElementChildAt(root, 0, "none", "") == nil, "no first child to go before")
        local a = xml.appendElementChild(root, "a", "")
        xml.appendElementChild(root, "b", "")
        assert(name(xml.insertElementChildAt(root, 1, "m", "")) == "m")
        assert(name(xml.getElementChildAt(root, 1)) == "m" and name(xml.getElementChildAt(root, 2)) == "b")
        assert(name(xml.insertElementChildAt(root, 3, "z", "")) == "z", "at the count: appended")
        assert(name(xml.getElementChildAt(root, 3)) == "z")
        assert(xml.insertElementChildAt(root, 5, "q", "") == nil and xml.getElementChildCount(root) == 4)
        assert(name(xml.insertElementChildAt(root, 0, "first", "")) == "first")
        assert(name(xml.getElementFirstChild(root)) == "first")
        assert(xml.getElementChildAt(root, 5) == nil and xml.getElementChildAt(root, -1) ~= nil)

        -- A valued element takes no children.
        local v = xml.appendElementChild(root, "v", "text")
        assert(xml.appendElementChild(v, "c", "") == nil and xml.insertElementChildAt(v, 0, "c", "") == nil)
        assert(xml.getElementChildCount(v) == 0 and xml.getElementValue(v) == "text")

        -- Names: none gives any child, "" the unnamed one.
        xml.appendElementChild(root, "", "unnamed")
        assert(name(xml.getElementFirstChildWithName(root)) == "first")
        assert(xml.getElementValue(xml.getElementFirstChildWithName(root, "")) == "unnamed")
        assert(name(xml.getElementFirstChildWithName(root, "z")) == "z")
        assert(xml.getElementFirstChildWithName(root, "Z") == nil)
        assert(name(xml.getElementNextSiblingWithName(a, "z")) == "z")
        assert(name(xml.getElementNextSiblingWithName(a)) == "m")
        assert(xml.getElementNextSiblingWithName(a, "a") == nil)
        assert(name(xml.getElementNextSibling(a)) == "m")
        assert(xml.getElementNextSibling(xml.getElementChildAt(root, 6)) == nil)
        assert(name(xml.getElementParent(a)) == "xml")

        -- Attributes.
        local k1 = xml.appendElementAttribute(a, "k", "1")
        xml.appendElementAttribute(a, "k", "2")
        assert(xml.getAttributeValue(xml.getElementAttributeWithName(a, "k")) == "1")
        assert(xml.getAttributeValue(xml.getElementAttributeAt(a, 1)) == "2")
        assert(xml.getElementAttributeAt(a, 2) == nil and xml.getElementAttributeWithName(a, "") == nil)
        xml.setAttributeName(k1)
        assert(xml.getAttributeName(xml.getElementAttributeWithName(a, "")) == "")
        xml.setAttributeValue(k1, "<&>")
        assert(xml.getAttributeValue(k1) == "<&>")
        local other = xml.appendElementAttribute(v, "o", "")
        xml.removeElementAttribute(a, other)
        assert(xml.getElementAttributeCount(a) == 2 and xml.getElementAttributeCount(v) == 1)
        xml.removeElementAttributeAt(a, 0)
        assert(xml.getElementAttributeCount(a) == 1 and xml.getAttributeValue(xml.getElementAttributeAt(a, 0)) == "2")
        xml.removeElementAttributeAt(a, 1)
        assert(xml.getElementAttributeCount(a) == 1)

        -- Removals: only of own children.
        local z = xml.getElementFirstChildWithName(root, "z")
        xml.removeElementChild(a, z)
        xml.removeElementChildAt(root, 99)
        assert(xml.getElementChildCount(root) == 7)
        xml.removeElementChild(root, z)
        xml.removeElementChildAt(root, 0)
        assert(xml.getElementChildCount(root) == 5 and name(xml.getElementFirstChild(root)) == "a")

        xml.setElementName(a)
        xml.setElementValue(a, "t")
        assert(xml.getElementName(a) == "" and xml.getElementValue(a) == "t")
    )")) << lastError;
}

TEST_F(XMLPackage, ParsingReplacesTheDocumentOrLeavesTheRootXml) {
    // A failed parse does not bring back the previous tree: after "<a><b></a>" the document holds
    // a bare xml root, not r. The root is fetched again after each parse because the old handle
    // belongs to the replaced tree. The failure leaves nothing behind that stops the next text
    // from parsing.
    ASSERT_TRUE(Run(R"(
        local x = this.x()
        assert(xml.createFromString(x, "<r a='1'><c>v</c><d/></r>"))
        local root = xml.getRootElement(x)
        assert(xml.getElementName(root) == "r" and xml.getElementChildCount(root) == 2)
        assert(xml.getElementValue(xml.getElementFirstChild(root)) == "v")
        assert(xml.createFromString(x, "<a><b></a>") == false)
        root = xml.getRootElement(x)
        assert(xml.getElementName(root) == "xml" and xml.getElementChildCount(root) == 0)
        assert(xml.createFromString(x, "<ok/>") and xml.getElementName(xml.getRootElement(x)) == "ok")
        xml.empty(x)
        assert(xml.toString(xml.getRootElement(x)) == "\r\n<xml/>")
    )")) << lastError;
}

// Every function on a handle whose node or attribute is gone gives its
// neutral result (run under ASan: a read of freed memory fails the test).
const char* const kStaleChecks = R"(
    local function stale(e, at)
        assert(xml.getElementName(e) == nil and xml.getElementValue(e) == nil)
        assert(xml.getElementChildCount(e) == 0 and xml.getElementAttributeCount(e) == 0)
        assert(xml.getElementChildAt(e, 0) == nil and xml.getElementAttributeAt(e, 0) == nil)
        assert(xml.getElementAttributeWithName(e, "k") == nil and xml.getElementParent(e) == nil)
        assert(xml.getElementFirstChild(e) == nil and xml.getElementNextSibling(e) == nil)
        assert(xml.getElementFirstChildWithName(e) == nil and xml.getElementNextSiblingWithName(e) == nil)
        assert(xml.appendElementChild(e, "n", "") == nil and xml.insertElementChildAt(e, 0, "n", "") == nil)
        assert(xml.appendElementAttribute(e, "n", "") == nil and xml.toString(e) == "")
        xml.setElementName(e, "n") xml.setElementValue(e, "n")
        xml.removeElementChildAt(e, 0) xml.removeElementAttributeAt(e, 0) xml.removeElementAttribute(e, at)
        assert(xml.getAttributeName(at) == nil and xml.getAttributeValue(at) == nil)
        xml.setAttributeName(at, "n") xml.setAttributeValue(at, "n")
    end
    -- A child with a grandchild and attributes on both, and handles to all.
    local function grow(x)
        local root = xml.getRootElement(x)
        local c = xml.appendElementChild(root, "c", "")
        local g = xml.appendElementChild(c, "g", "")
        return root, c, g, xml.appendElementAttribute(c, "k", "1"), xml.appendElementAttribute(g, "k", "2")
    end
)";

TEST_F(XMLPackage, HandlesOfRemovedOrReplacedNodesGiveNeutralResults) {
    // The helper text is joined in front because stale and grow are Lua locals, visible only
    // within the same chunk. Each round grows a new subtree, makes it vanish in one way and checks
    // the handles to it. Removing c also kills the handles of its grandchild and of both
    // attributes, while the root's own attribute survives and a second removal of c does nothing.
    // Emptying and parsing kill the root handle as well, even when the parse fails. Empty text is
    // the exception, since it is refused before the tree is touched.
    ASSERT_TRUE(Run(std::string(kStaleChecks) + R"(
        local x = this.x()
        local root, c, g, ca, ga = grow(x)
        local rootAttribute = xml.appendElementAttribute(root, "r", "")
        xml.removeElementChild(root, c)
        stale(c, ca) stale(g, ga)
        xml.removeElementChild(root, c)
        assert(xml.getElementAttributeCount(root) == 1 and xml.getAttributeName(rootAttribute) == "r")

        root, c, g, ca, ga = grow(x)
        xml.removeElementChildAt(root, 0)
        stale(c, ca) stale(g, ga)

        root, c, g, ca, ga = grow(x)
        xml.empty(x)
        stale(root, ca) stale(c, ca) stale(g, ga)
        assert(xml.getElementName(xml.getRootElement(x)) == "xml")

        root, c, g, ca, ga = grow(x)
        assert(xml.createFromString(x, "<r><c k='1'/></r>"))
        stale(root, ca) stale(c, ca) stale(g, ga)
        root = xml.getRootElement(x)
        local parsedChild = xml.getElementFirstChild(root)
        local parsedAttribute = xml.getElementAttributeAt(parsedChild, 0)
        assert(xml.createFromString(x, "<broken>") == false)
        stale(root, parsedAttribute) stale(parsedChild, parsedAttribute)

        -- An empty text changes nothing: the handles stay good.
        root, c, g, ca, ga = grow(x)
        assert(xml.createFromString(x, "") == false and xml.getElementName(g) == "g")

        -- Another document's handles are kept.
        local yRoot, yc, yg, yca, yga = grow(this.y())
        xml.empty(x)
        assert(xml.getElementName(yg) == "g" and xml.getAttributeValue(yga) == "2")

        -- Releasing the variable forgets its document's handles too.
        root, c, g, ca, ga = grow(x)
        __release()
        assert(xml.getRootElement(x) == nil)
        stale(root, ca) stale(c, ca) stale(g, ga)
        assert(xml.getElementName(yc) == "c")
    )")) << lastError;
}

// Covers escaping and nesting together: whatever toString prints for a tree must parse into a tree
// with the same names, values, attributes and order.
TEST_F(XMLPackage, RandomTreesPrintAndParseBackTheSame) {
    // The fixed seed makes a run repeatable, so the tree number in a failure message can be found
    // again. rnd(n) gives 0 to n - 1, hence the + 1 when indexing pieces. Each text is wrapped in
    // v and e, so it is never empty and has no space at either end. The piece "&amp;" must come
    // back as those five characters, not as "&". build gives an element either a value or
    // children, because a valued element refuses children, and at depth 4 it sets a value, which
    // ends the recursion.
    ASSERT_TRUE(Run(R"(
        local seed = 12345
        local function rnd(n) seed = (seed * 1103515245 + 12345) % 2147483648 return seed % n end
        local pieces = {"&", "<", ">", "\"", "'", "a", "b", " ", "&amp;", "]]>"}
        local function text()
            local s = "v"
            for i = 1, rnd(6) do s = s .. pieces[rnd(#pieces) + 1] end
            return s .. "e"
        end
        local function build(e, depth)
            for i = 1, rnd(3) do xml.appendElementAttribute(e, "a" .. i, text()) end
            if depth > 3 or rnd(4) == 0 then xml.setElementValue(e, text()) return end
            for i = 1, rnd(4) do build(xml.appendElementChild(e, "n" .. rnd(3), ""), depth + 1) end
        end
        local function same(a, b)
            if xml.getElementName(a) ~= xml.getElementName(b) then return false end
            if xml.getElementValue(a) ~= xml.getElementValue(b) then return false end
            local n = xml.getElementAttributeCount(a)
            if n ~= xml.getElementAttributeCount(b) then return false end
            for i = 0, n - 1 do
                local p, q = xml.getElementAttributeAt(a, i), xml.getElementAttributeAt(b, i)
                if xml.getAttributeName(p) ~= xml.getAttributeName(q) then return false end
                if xml.getAttributeValue(p) ~= xml.getAttributeValue(q) then return false end
            end
            n = xml.getElementChildCount(a)
            if n ~= xml.getElementChildCount(b) then return false end
            for i = 0, n - 1 do
                if not same(xml.getElementChildAt(a, i), xml.getElementChildAt(b, i)) then return false end
            end
            return true
        end
        local x, y = this.x(), this.y()
        for t = 1, 1000 do
            xml.empty(x)
            local root = xml.getRootElement(x)
            build(root, 0)
            local printed = xml.toString(root)
            assert(xml.createFromString(y, printed), "tree " .. t .. " does not parse: " .. printed)
            assert(same(root, xml.getRootElement(y)), "tree " .. t .. " differs: " .. printed)
        end
    )")) << lastError;
}

// Adds a recording host to the two documents: cache requests end up as lines in Testing::Events(),
// and the test chooses the cache's answers through the host's fields. No real transfer takes
// place, so downloaded files are written by the tests themselves.
class XMLTransfers : public XMLPackage {
protected:
    void SetUp() override {
        XMLPackage::SetUp();
        // The host is built on the game, so the base set-up has to come first. Both logs are
        // cleared last, which leaves only what the test body causes.
        host.reset(new Testing::RecordingScriptHost(game));
        Testing::Events().clear();
        LoggedLines().clear();
    }
    void TearDown() override {
        // The host goes before the base tear-down because it was built on the game.
        host.reset();
        XMLPackage::TearDown();
    }
    // Held by pointer so that a test can drop the host halfway and go on without a cache system.
    std::unique_ptr<Testing::RecordingScriptHost> host;
};

TEST_F(XMLTransfers, SendWritesTheTextThenAsksToSend) {
    ASSERT_TRUE(Run("xml.createFromString(this.x(), '<r><c a=\"1\">v</c></r>')")) << lastError;
    String text, fresh;
    // The expected sizes come from the documents' own text, taken before sending. x has been
    // parsed from a string, while y still holds its initial tree, so an untouched document can be
    // sent as well.
    ASSERT_TRUE(Document("x")->DumpToString(text));
    ASSERT_TRUE(Document("y")->DumpToString(fresh));
    const std::string x = CacheName("x"), y = CacheName("y");
    // The names have to differ, or sending one document would overwrite the file of the other.
    EXPECT_NE(x, y);
    ExpectCases(R"({
        {"xml.send", {this.x(), "http://up.example/a"}, {true}},
        {"xml.send", {this.x(), "http://up.example/b"}, {true}},
        {"xml.send", {this.y(), "http://up.example/c"}, {true}},
        {"xml.getSendStatus", {this.x()}, {0.5}},
    })");
    const std::string size = std::to_string(text.GetCharCount()) + " bytes";  // no terminator
    // Each send creates the file before it asks for the upload. The second send of x writes the
    // file again although the text is unchanged, since the script may have edited the document in
    // between. The status query adds its own line at the end.
    EXPECT_EQ(Testing::Events(),
              (Strings{"cache-create:" + x + ":" + size, "cache-send:" + x + ">http://up.example/a",
                       "cache-create:" + x + ":" + size, "cache-send:" + x + ">http://up.example/b",
                       "cache-create:" + y + ":" + std::to_string(fresh.GetCharCount()) + " bytes",
                       "cache-send:" + y + ">http://up.example/c", "cache-send-status:" + x}));

    // A refused cache file is not sent; a document holding a parse error sends nothing.
    Testing::Events().clear();
    // Refusing the file makes send return false after the create request, with no upload request
    // behind it.
    host->bAcceptCache = false;
    ExpectCases(R"({
        {"xml.send", {this.x(), "http://up.example/a"}, {false}},
        {"xml.createFromString", {this.y(), "<a><b></a>"}, {false}},
        {"xml.send", {this.y(), "http://up.example/c"}, {false}},
        {"xml.send", {host.other(), "http://up.example/c"}, {false}},
        {"xml.getSendStatus", {NIL}, {-1}},
    })");
    // The single line shows where each call stopped. x got as far as the refused file. y, holding
    // a parse error, and the handle of another kind never reached the cache, or a second create
    // line would stand here. The status of a nil handle is -1 and is not asked of the cache
    // either.
    EXPECT_EQ(Testing::Events(), (Strings{"cache-create:" + x + ":" + size}));
}

TEST_F(XMLTransfers, ReceiveAsksForTheFileAndTheHeaderOnlyWithThreeArguments) {
    // An extra header is passed on only when the third argument is a string: nil and the number 7
    // are accepted but leave the request as if it had two arguments.
    ExpectCases(R"({
        {"xml.receive", {this.x(), "http://a.example/"}, {true}},
        {"xml.receive", {this.x(), "http://a.example/", NIL}, {true}},
        {"xml.receive", {this.x(), "http://a.example/", 7}, {true}},
        {"xml.receive", {this.x(), "http://a.example/", "Accept: text/xml"}, {true}},
        {"xml.receive", {NIL, "http://a.example/"}, {false}},
    })");
    const std::string x = CacheName("x");
    const std::string create = "cache-create:" + x + ":0 bytes", add = "cache-add:" + x + "<http://a.example/ whole";
    // Each accepted call first creates an empty file of 0 bytes under the document's name and then
    // asks for the download into it. Four rows give four pairs; the nil handle in the fifth row
    // gives none.
    EXPECT_EQ(Testing::Events(),
              (Strings{create, add, create, add, create, add, create, add + " with:Accept: text/xml"}));
    Testing::Events().clear();
    host->bAcceptCache = false;
    ExpectCases(R"({{"xml.receive", {this.x(), "http://a.example/"}, {false}}})");
    // A refused file ends the call before any download is requested.
    EXPECT_EQ(Testing::Events(), (Strings{create}));
}

// A finished download is read into the document once: later polls answer
// the same without reading the file again (a file changed since is not seen,
// and the script's changes stay), until the cache reports something else or
// a new receive begins.
TEST_F(XMLTransfers, ACompletedDownloadFillsTheDocumentOnce) {
    // The name is taken once and used to the end of the test, which works because the document
    // keeps its serial when its content is replaced.
    const std::string file = Path(CacheName("x"));
    // Plays the part of the finished download by writing the file where the package will look for
    // it. It does not touch the status, so the test decides separately when the cache calls the
    // file complete.
    auto serve = [&](const std::string& text) {
        WorldTesting::WriteWholeFile(file, WorldTesting::Bytes(text.begin(), text.end()));
    };
    serve("<r><c/></r>");
    // The whole file is already on disk, yet at 0.5 the package passes the status on and leaves
    // the document alone. Only a status of 1 makes it read.
    host->fFileStatus = 0.5f;
    ASSERT_TRUE(Run(R"(
        local x = this.x()
        assert(xml.getReceiveStatus(x) == 0.5 and xml.getElementName(xml.getRootElement(x)) == "xml")
    )")) << lastError;
    host->fFileStatus = 1.0f;
    // Reading the download replaces the tree as a parse does, so handles taken before the poll go
    // stale. The child "mine" is added to tell later whether the document was read again.
    ASSERT_TRUE(Run(std::string(kStaleChecks) + R"(
        local x = this.x()
        local root, c, g, ca, ga = grow(x)
        assert(xml.getReceiveStatus(x) == 1)
        stale(root, ca) stale(c, ca) stale(g, ga)
        root = xml.getRootElement(x)
        assert(xml.getElementName(root) == "r" and xml.getElementChildCount(root) == 1)
        xml.appendElementChild(root, "mine", "")
    )")) << lastError;
    serve("<s/>");
    // The file now says s, but two more polls at 1 keep r with its two children, c from the
    // download and "mine" from the script. A second read would discard the script's edits.
    ASSERT_TRUE(Run(R"(
        local x = this.x()
        assert(xml.getReceiveStatus(x) == 1)
        assert(xml.getReceiveStatus(x) == 1)
        local root = xml.getRootElement(x)
        assert(xml.getElementName(root) == "r", "read again")
        assert(xml.getElementChildCount(root) == 2, "the script's child is gone")
    )")) << lastError;

    // The cache reports something else, then the file complete again: read again.
    host->fFileStatus = 0.5f;
    // This poll lets the package see a status other than 1. The next 1 then counts as a new
    // completion, and s is read at last.
    ExpectCases(R"({{"xml.getReceiveStatus", {this.x()}, {0.5}}})");
    host->fFileStatus = 1.0f;
    ASSERT_TRUE(Run(R"(
        local x = this.x()
        assert(xml.getReceiveStatus(x) == 1 and xml.getElementName(xml.getRootElement(x)) == "s")
    )")) << lastError;
    // A new receive reads the next complete file, though the cache never said otherwise.
    serve("<t/>");
    // The status has stayed at 1 since the last read, so receive alone must make the package read
    // again. The recording host leaves the served file in place when the create request comes in,
    // and t is found.
    ASSERT_TRUE(Run(R"(
        local x = this.x()
        assert(xml.receive(x, "http://a.example/"))
        assert(xml.getReceiveStatus(x) == 1 and xml.getElementName(xml.getRootElement(x)) == "t")
    )")) << lastError;
    // None of the successful reads may log a parse failure.
    EXPECT_EQ(CountLogged(LoggedLine::kWarning, Log::kLoading, "Parse XML failed : unknown error"), 0);

    host->fFileStatus = -2.0f;
    // A negative status from the cache reaches the script unchanged, whichever document asks. A
    // handle that is not a document gives -1 instead, which keeps the two cases apart.
    ExpectCases(R"({{"xml.getReceiveStatus", {this.x()}, {-2}}, {"xml.getReceiveStatus", {this.y()}, {-2}},
                    {"xml.getReceiveStatus", {host.user()}, {-1}}})");
}

TEST_F(XMLTransfers, AMalformedDownloadGivesMinusThreeAndAnEmptyDocument) {
    // The text is cut off with both elements still open. The host's status is left at its initial
    // value, which here already has to mean that the download is complete.
    WorldTesting::WriteWholeFile(Path(CacheName("x")), WorldTesting::Bytes{'<', 'r', '>', '<', 'c', '>'});
    // The second poll repeats -3 from memory. The document is left without any root, unlike a
    // failed createFromString, which leaves the bare xml root. A file that does not exist counts
    // as a failed read too, so y also gives -3.
    ASSERT_TRUE(Run(R"(
        local x = this.x()
        assert(xml.getReceiveStatus(x) == -3)
        assert(xml.getReceiveStatus(x) == -3)
        assert(xml.getRootElement(x) == nil)
        assert(xml.getReceiveStatus(this.y()) == -3, "no file at all")
    )")) << lastError;
    int parseFailures = 0, unknown = 0;
    for (const LoggedLine& line : LoggedLines()) {
        if (line.level != LoggedLine::kWarning || line.category != Log::kLoading) continue;
        // rfind with position 0 tests only the start of the text, and the comparison adds 0 or 1.
        // The unknown error message has the same prefix, so it is counted in both totals.
        parseFailures += line.text.rfind("Parse XML failed : ", 0) == 0;
        unknown += line.text == "Parse XML failed : unknown error";
    }
    // x was polled twice but logged one failure, so the bad file was not parsed again. The other
    // one belongs to y.
    EXPECT_EQ(parseFailures, 2);  // once for each finished download
    EXPECT_EQ(unknown, 1);        // y's missing file: no parse error to name
    // The native document agrees with the nil root that the script saw.
    EXPECT_TRUE(Document("x")->IsEmpty());
}

TEST_F(XMLTransfers, WithoutACacheSystemTransfersFail) {
    // Dropping the host takes the cache system away, while the documents and the running game
    // stay.
    host.reset();
    ExpectCases(R"({
        {"xml.send", {this.x(), "http://up.example/"}, {false}},
        {"xml.receive", {this.x(), "http://up.example/"}, {false}},
        {"xml.getSendStatus", {this.x()}, {-1}},
        {"xml.getReceiveStatus", {this.x()}, {-1}},
    })");
    // The two warnings come from send and receive. The status queries answer -1 without logging,
    // so a script that polls each frame does not fill the log.
    EXPECT_EQ(CountLogged(LoggedLine::kWarning, Log::kNone, "Cache system not available..."), 2);
}

}  // namespace
}  // namespace ScriptAPITesting
}  // namespace EngineCore
}  // namespace Tarvex
