// XMLObject: building from texts, streams and files, and dumping, with the error
// state that blocks dumps.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>

#include "EngineCore/HighLevel/XML/XMLObject.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "XMLTestUtil.h"
#include "tests/EngineCore/LowLevel/Core/PackTestSupport.h"

namespace Tarvex {
namespace EngineCore {
namespace {

using XMLTest::Describe;

// The process id in the name keeps test runs going on at the same time from sharing a file.
// Nothing is created here, and callers remove what they write.
std::string TempPath(const char* name) {
    return std::string("/tmp/tvx_xml_") + std::to_string(getpid()) + "_" + name;
}

TEST(XMLObject, BuildsReplaceTheTree) {
    XMLObject xml;
    EXPECT_TRUE(xml.IsEmpty());
    ASSERT_TRUE(xml.CreateFromString("<a><b/></a>"));
    EXPECT_FALSE(xml.IsEmpty());
    // Empty and null texts are refused before the present tree is touched, so "a" with its child
    // "b" is still there afterwards.
    EXPECT_FALSE(xml.CreateFromString(""));
    EXPECT_FALSE(xml.CreateFromString(nullptr));
    EXPECT_EQ("E:a(E:b)", Describe(xml.GetDocument()));  // kept
    ASSERT_TRUE(xml.CreateFromString("<c/>"));
    EXPECT_EQ("E:c", Describe(xml.GetDocument()));
    // The progress counts characters of the text: "<c/>" has 4, and a finished build has current
    // equal to total.
    EXPECT_EQ(4u, xml.GetDocument()->GetProgressTotal());
    EXPECT_EQ(4u, xml.GetDocument()->GetProgressCurrent());
    // Once parsing starts, the old tree is gone. This text breaks off with "a" and "b" open, and
    // the "p" instruction already read is dropped as well, so the object ends up empty.
    EXPECT_FALSE(xml.CreateFromString("<?p?><a><b>"));
    EXPECT_TRUE(xml.IsEmpty());
}

TEST(XMLObject, ErrorBlocksDumpsUntilCleared) {
    XMLObject xml;
    // An attribute without a value makes the build fail and records an error. The next build
    // succeeds but does not reset that record, which is why the dumps below are still refused.
    EXPECT_FALSE(xml.CreateFromString("<a b>x</a>"));
    ASSERT_TRUE(xml.CreateFromString("<ok/>"));
    // A recognisable value, to show that a refused dump leaves its output alone rather than
    // clearing it.
    String text("untouched");
    Buffer buffer;
    EXPECT_FALSE(xml.DumpToString(text));
    EXPECT_STREQ("untouched", text.GetBuffer());
    EXPECT_FALSE(xml.DumpToBuffer(buffer));
    EXPECT_EQ(0u, buffer.GetSize());
    EXPECT_EQ(4u, xml.GetDocument()->parseInfo.errorNumber);
    // Clearing the error is enough to allow dumps again; the tree needs no rebuilding.
    xml.GetDocument()->ClearError();
    EXPECT_TRUE(xml.DumpToString(text));
    EXPECT_STREQ("\r\n\r\n<ok/>", text.GetBuffer());
}

TEST(XMLObject, DumpToBufferAppends) {
    XMLObject xml;
    ASSERT_TRUE(xml.CreateFromString("<r a='1'>t</r>"));
    Buffer buffer;
    buffer.AddData(3, "abc");
    ASSERT_TRUE(xml.DumpToBuffer(buffer));
    const std::string bytes(reinterpret_cast<const char*>(buffer.GetData()), buffer.GetSize());
    // The earlier bytes stay in front. Single quotes come back as double quotes, and a space
    // follows the attribute's value.
    EXPECT_EQ("abc\r\n\r\n<r a=\"1\" >t</r>", bytes);
}

TEST(XMLObject, StreamsRoundTrip) {
    XMLObject xml;
    // The references are decoded on building, so Save has to encode them again for the second
    // object to read the same value and text.
    ASSERT_TRUE(xml.CreateFromString("<r><i k='&lt;v&gt;'>x &amp; y</i></r>"));
    File out;
    ASSERT_TRUE(out.OpenForSaveInMemory(false));
    ASSERT_TRUE(xml.Save(out));
    File in;
    ASSERT_TRUE(in.OpenForLoadFromMemory(out.GetStream().GetData(), out.GetSize(), false));
    XMLObject back;
    ASSERT_TRUE(back.Load(in));
    EXPECT_EQ("E:r(E:i[k=<v>]'x & y')", Describe(back.GetDocument()));
    // An empty stream empties the document and succeeds.
    File empty;
    // Unlike CreateFromString(""), which fails and keeps the tree, a stream of size 0 is a valid
    // load that clears it.
    ASSERT_TRUE(empty.OpenForLoadFromMemory("", 0, false));
    EXPECT_TRUE(back.Load(empty));
    EXPECT_TRUE(back.IsEmpty());
}

TEST(XMLObject, StreamTextNeedNotBeTerminated) {
    // A stream holding "<r>" and no terminator: the parser must stop at its end.
    const char bytes[] = {'<', 'r', '>', 'x'};
    File in;
    ASSERT_TRUE(in.OpenForLoadFromMemory(bytes, sizeof(bytes), false));
    XMLObject xml;
    // The four bytes read "<r>x", so "r" is never closed and the load fails; the size given to the
    // stream is the only mark of where the text ends.
    EXPECT_FALSE(xml.Load(in));
    const char whole[] = {'<', 'r', '/', '>'};
    File in2;
    ASSERT_TRUE(in2.OpenForLoadFromMemory(whole, sizeof(whole), false));
    EXPECT_TRUE(xml.Load(in2));
    EXPECT_EQ("E:r", Describe(xml.GetDocument()));
}

TEST(XMLObject, FilesRoundTripAndReportFailures) {
    const std::string path = TempPath("doc.xml");
    XMLObject xml;
    ASSERT_TRUE(xml.CreateFromString("<!-- c --><r><s v='1'/></r>"));
    ASSERT_TRUE(xml.DumpToFile(path.c_str()));
    XMLObject back;
    ASSERT_TRUE(back.CreateFromFile(path.c_str()));
    EXPECT_EQ("C:#COMMENT' c ' E:r(E:s[v=1])", Describe(back.GetDocument()));
    std::remove(path.c_str());
    // A file that can't be opened also empties the object, whereas a refused empty string leaves
    // the old tree in place.
    EXPECT_FALSE(back.CreateFromFile(path.c_str()));
    EXPECT_TRUE(back.IsEmpty());
    EXPECT_FALSE(back.CreateFromFile(nullptr));
    EXPECT_FALSE(xml.DumpToFile("/nonexistent-folder/x.xml"));
    EXPECT_FALSE(xml.DumpToFile(nullptr));
    const std::string empty = TempPath("empty.xml");
    // Opening for writing and closing at once leaves a file of zero length. Building from it
    // fails, although loading an empty stream succeeds.
    std::fclose(std::fopen(empty.c_str(), "wb"));
    EXPECT_FALSE(back.CreateFromFile(empty.c_str()));
    std::remove(empty.c_str());
}

// A file's text is parsed where it was read to: it ends at its first zero
// byte, as a copied text would, and a build that memory cuts short at any
// allocation fails cleanly.
TEST(XMLObject, FileTextsEndAtAZeroByteAndFailCleanly) {
    PackTest::TempFolder tmp;
    const std::string path = tmp / "doc.xml";
    // The first ten bytes are a complete element, and the zero stands at offset 10. Were "<x"
    // after it parsed too, the unclosed tag would spoil the build.
    PackTest::WriteBytes(path, PackTest::Bytes{'<', 'r', ' ', 'a', '=', '"', '1', '"', '/', '>', 0, '<', 'x'});
    XMLObject xml;
    ASSERT_TRUE(xml.CreateFromFile(path.c_str()));
    EXPECT_EQ("E:r[a=1]", Describe(xml.GetDocument()));

    PackTest::WriteBytes(path, PackTest::TextBytes("<r><s v='&amp;1'>text</s><!--c--><t/></r>"));
    bool built = false;
    // Each round lets one more allocation through before failure sets in, so the build is cut at
    // each successive point until it first succeeds.
    for (int64_t n = 0; n < 64 && !built; ++n) {
        Memory::SetFailAfter(n);
        built = xml.CreateFromFile(path.c_str());
        // The limit is lifted before the checks, so that it affects the build alone.
        Memory::SetFailAfter(-1);
        if (!built) EXPECT_TRUE(xml.IsEmpty()) << "failing after " << n;
    }
    // Without this, a build that failed in all 64 rounds would go unnoticed.
    ASSERT_TRUE(built);
    EXPECT_EQ("E:r(E:s[v=&1]'text',C:#COMMENT'c',E:t)", Describe(xml.GetDocument()));
}

// Files are found wherever the engine finds files, here inside a pack; saves go
// through a save stream, which in player mode also keeps them in memory.
TEST(XMLObject, FilesComeFromPacksAndSaveThroughTheFileStream) {
    PackTest::PackedFiles files(FileServices::kModePlayer);
    ASSERT_TRUE(files.AddPack({{"Docs/config.xml", PackTest::TextBytes("<r><s v='1'/></r>")},
                               {"Docs/empty.xml", {}}}));
    XMLObject xml;
    ASSERT_TRUE(xml.CreateFromFile("Docs/config.xml"));
    EXPECT_EQ("E:r(E:s[v=1])", Describe(xml.GetDocument()));
    XMLObject again;
    ASSERT_TRUE(again.CreateFromFile((files.work + "Docs/config.xml").c_str()));
    EXPECT_EQ("E:r(E:s[v=1])", Describe(again.GetDocument()));
    EXPECT_FALSE(again.CreateFromFile("Docs/empty.xml"));
    EXPECT_TRUE(again.IsEmpty());
    EXPECT_FALSE(again.CreateFromFile("Docs/missing.xml"));

    const std::string saved = files.work + "saved.xml";
    ASSERT_TRUE(xml.DumpToFile(saved.c_str()));
    String text;
    ASSERT_TRUE(xml.DumpToString(text));
    // The range ends at the character count, so the string's terminator is not expected in the
    // file.
    const PackTest::Bytes expected(text.GetBuffer(), text.GetBuffer() + text.GetCharCount());
    EXPECT_TRUE(PackTest::ReadBytes(saved) == expected);
    // The copy in memory is looked up by the same path the dump was given.
    const FileManager::FileEntry* cached = files.manager.GetPreloadedFile(String(saved.c_str()));
    ASSERT_NE(cached, nullptr);
    EXPECT_TRUE(PackTest::Content(cached->oData) == expected);
    // With the copy on disk gone, the build below can succeed only from the one kept in memory.
    std::remove(saved.c_str());
    XMLObject back;
    ASSERT_TRUE(back.CreateFromFile(saved.c_str())) << "served from memory";
    EXPECT_EQ("E:r(E:s[v=1])", Describe(back.GetDocument()));
}

// A dump that is refused or cannot be made leaves the file as it was.
TEST(XMLObject, DumpToFileReplacesTheFileWholeOrNotAtAll) {
    PackTest::TempFolder tmp;
    StandaloneFileServices services;
    services.SetMode(FileServices::kModeEditor);
    const std::string path = tmp / "doc.xml";
    const PackTest::Bytes old = PackTest::TextBytes("<old/>");
    XMLObject xml;
    ASSERT_TRUE(xml.CreateFromString("<r a='1'><b>text</b><c/></r>"));
    ASSERT_TRUE(xml.DumpToFile(path.c_str()));
    // The bytes of an undisturbed dump, against which the interrupted ones are compared.
    const PackTest::Bytes expected = PackTest::ReadBytes(path);

    XMLObject broken;
    EXPECT_FALSE(broken.CreateFromString("<r><unclosed></r>"));
    // The tree is good again, but the error from the mismatched tags is still recorded, so the
    // dump must be refused before the file is changed.
    ASSERT_TRUE(broken.CreateFromString("<r/>"));
    PackTest::WriteBytes(path, old);
    EXPECT_FALSE(broken.DumpToFile(path.c_str())) << "an error is recorded";
    EXPECT_TRUE(PackTest::ReadBytes(path) == old);

    bool succeeded = false;
    for (int64_t n = 0; n < 64 && !succeeded; ++n) {
        // The old content is put back each round, so that a partial write can't be hidden by an
        // earlier one.
        PackTest::WriteBytes(path, old);
        Memory::SetFailAfter(n);
        succeeded = xml.DumpToFile(path.c_str());
        Memory::SetFailAfter(-1);
        // Only two outcomes pass: the complete new text when success is reported, or the old bytes
        // when it is not. A truncated or empty file matches neither.
        EXPECT_TRUE(PackTest::ReadBytes(path) == (succeeded ? expected : old)) << "failing after " << n;
    }
    EXPECT_TRUE(succeeded);
}

TEST(XMLObject, AllocationFailuresFailCleanly) {
    const char* text = "<?xml version='1.0'?><r a='&amp;1'><b>t &lt; u</b><!--c--><c><d/></c></r>";
    for (int64_t n = 0; n < 60; ++n) {
        XMLObject xml;
        // One limit spans both the build and the dump: small values of n stop the build, and
        // larger ones let it finish and can stop the dump instead.
        Memory::SetFailAfter(n);
        const bool built = xml.CreateFromString(text);
        String dump;
        const bool dumped = built && xml.DumpToString(dump);
        Memory::SetFailAfter(-1);
        if (!built) {
            EXPECT_TRUE(xml.IsEmpty());
        }
        // A dump that reports success must be complete. Had a failed allocation cut it short
        // unreported, parsing it again, now without the limit, would show it.
        if (dumped) {
            XMLObject back;
            EXPECT_TRUE(back.CreateFromString(dump.GetBuffer()));
        }
    }
}

}  // namespace
}  // namespace EngineCore
}  // namespace Tarvex
