// Player environments in local files: the ".qvs" round trip through the
// game's callbacks, damaged files, refused names, the legacy folders, the
// single-variable merge, failed saves, and player files.
#include "tests/ClientCore/Engine/ClientEngineTestSupport.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <csignal>
#include <cstdlib>

#include "ClientCore/Engine/PlayerEnvironmentFile.h"
#include "ClientCore/Engine/SystemInfo.h"
#include "ClientCore/Network/NetworkInfos.h"
#include "ClientCore/Network/NetworkManager.h"
#include "EngineCore/HighLevel/AI/AIVariable.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/XML/XMLNode.h"
#include "EngineCore/HighLevel/XML/XMLObject.h"
#include "EngineCore/Kernel/KernelNetworkInfos.h"

namespace Tarvex {
namespace ClientCore {
namespace {

using namespace Testing;
using EngineCore::AIVariable;
using EngineCore::GamePlayer;
using EngineCore::String;

// Each test gets a running client with a game attached and works on that game's default player.
// SetNumber and SetText put variables on the player, and the manager's calls store and load them.
// Number and Status then show what came back. Encoded with MakeFile plants a file without going
// through a save, and Inflated opens a saved file without the engine's own reader, so neither
// direction is tested against itself.
class GameManagerEnvironmentTest : public ClientEngineFixture {
protected:
    void SetUp() override {
        ClientEngineFixture::SetUp();
        client = Start();
        manager = client->GetGameManager();
        game = new EngineCore::Game();
        game->SetName("Quest");
        // The name is set before this call, so the manager finds it already in place when it takes
        // the game over.
        manager->InitGame(game, "Quest.qvk");
        player = game->GetDefaultPlayer();
        // A fatal failure here skips the test body but still runs TearDown, which is why TearDown
        // checks its pointers.
        ASSERT_NE(player, nullptr);
    }
    void TearDown() override {
        // The manager lets go of the game before the fixture drops its own reference, so it is not
        // left attached to a released object.
        if (manager) manager->InitGame(nullptr, String());
        if (game) game->Release();
        ClientEngineFixture::TearDown();
    }
    void SetNumber(const char* name, float value) { player->AddEnvironmentVariable(name)->SetNumberValue(value); }
    void SetText(const char* name, const char* value) { player->AddEnvironmentVariable(name)->SetStringValue(value); }
    const AIVariable* Variable(const char* name) { return player->GetEnvironmentVariable(name); }
    // -1 stands both for a missing variable and for one of another type. The tests therefore store
    // values of zero or more, and a -1 cannot pass for a loaded number.
    float Number(const char* name) {
        const AIVariable* v = Variable(name);
        return v && v->GetType() == AIVariable::kTypeNumber ? v->GetNumberValue() : -1.0f;
    }
    int Status(const char* name) {
        const AIVariable* v = Variable(name);
        return v ? int(v->GetStatus()) : -1;
    }
    // Asked of the manager at each call and not cached, because a test may reset the current save
    // folder. A test that needs the path from before such a change copies it first.
    std::string SavesFolder() { return manager->GetCurrentSaveFolder().GetBuffer(); }
    std::string SavePath(const std::string& environment) { return SavesFolder() + "/" + environment + ".qvs"; }
    std::string Work() { return SystemInfo::GetWorkDirectory().GetBuffer(); }
    // A ".qvs" file holding `text`.
    static std::string Encoded(const std::string& text) {
        EngineCore::Buffer file;
        // EXPECT and not ASSERT: GoogleTest's fatal assertions return without a value, which a
        // function returning a string cannot do.
        EXPECT_TRUE(PlayerEnvironmentFile::Encode(reinterpret_cast<const uint8_t*>(text.data()),
                                                  uint32_t(text.size()), file));
        // The size is passed explicitly because the header and the compressed stream can hold zero
        // bytes, at which a plain C string would end.
        return std::string(reinterpret_cast<const char*>(file.GetData()), file.GetSize());
    }
    // The text of a ".qvs" file, inflated by zlib itself.
    static std::string Inflated(const std::string& file) {
        // Five bytes come before the zlib stream: one leading byte, which is not looked at here,
        // and the text's length in four bytes, lowest first. A length of 200 is stored as C8 00 00
        // 00.
        if (file.size() < 5) return "<short>";
        const uint8_t* b = reinterpret_cast<const uint8_t*>(file.data());
        // The top byte is widened to unsigned before the shift, since 24 places could move a bit
        // into the sign of an int.
        std::string text(size_t(b[1] | b[2] << 8 | b[3] << 16 | uint32_t(b[4]) << 24), '\0');
        uLongf size = uLongf(text.size());
        // `size` goes in as the room available and comes out as the bytes written. A stream that
        // inflates to more than the stated length does not fit and ends up as "<damaged>".
        if (uncompress(reinterpret_cast<Bytef*>(&text[0]), &size, b + 5, uLong(file.size() - 5)) != Z_OK)
            return "<damaged>";
        text.resize(size);
        return text;
    }
    void MakeFile(const std::string& path, const std::string& bytes) {
        // The path must contain a slash. Without one, rfind gives npos, the substring is the whole
        // path, and a folder would be made where the file should go.
        EngineCore::FileUtils::CreateDirectory(String(path.substr(0, path.rfind('/')).c_str()));
        WriteFile(path, bytes);
    }

    ClientEngine* client = nullptr;
    GameManager* manager = nullptr;
    EngineCore::Game* game = nullptr;
    GamePlayer* player = nullptr;
};

TEST_F(GameManagerEnvironmentTest, SavedEnvironmentReadsBackThroughTheGame) {
    SetNumber("score", 12.5f);
    // The value holds the characters that XML gives a meaning to, so it survives the round trip
    // only if the writer escapes them and the reader undoes that.
    SetText("title", "a&b=c <x>");
    // False is the harder boolean to check: a lost variable could look the same, hence the null
    // check before the value is read below.
    player->AddEnvironmentVariable("done")->SetBooleanValue(false);
    player->SetEnvironmentName("E");
    ASSERT_TRUE(game->SaveCurrentPlayerEnvironment());

    // The file is opened without the engine's decoder, so a matching mistake in Encode and its
    // counterpart would still show.
    const std::string text = Inflated(ReadFile(SavePath("E")));
    EXPECT_EQ(ReadFile(SavePath("E"))[0], 1);
    EngineCore::XMLObject document;
    ASSERT_TRUE(document.CreateFromString(text.c_str())) << text;
    const EngineCore::XMLNode* root = document.GetDocument()->RootElement();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->GetName(), "VE");
    EXPECT_STREQ(root->Attribute("i"), "0");
    EXPECT_STREQ(root->Attribute("n"), "E");
    // One child element for each of the three variables set above.
    EXPECT_EQ(root->GetChildCount(), 3u);

    // Variables and name are both wiped, so whatever the checks below find must have come from the
    // file.
    player->RemoveAllEnvironmentVariables();
    player->SetEnvironmentName("other");
    ASSERT_TRUE(game->LoadCurrentPlayerEnvironment("E"));
    EXPECT_EQ(player->GetEnvironmentVariableCount(), 3u);
    EXPECT_FLOAT_EQ(Number("score"), 12.5f);
    ASSERT_NE(Variable("title"), nullptr);
    EXPECT_STREQ(Variable("title")->GetStringValue().GetBuffer(), "a&b=c <x>");
    ASSERT_NE(Variable("done"), nullptr);
    EXPECT_FALSE(Variable("done")->GetBooleanValue());
    for (const char* name : {"score", "title", "done"}) EXPECT_EQ(Status(name), 0) << name;
    // Loading also takes over the environment's name, replacing "other".
    EXPECT_STREQ(player->GetEnvironmentName().GetBuffer(), "E");
}

TEST_F(GameManagerEnvironmentTest, DamagedFilesAreReportedCorrupted) {
    // Dropping the five header bytes leaves the bare zlib stream of 200 letters. The cases put
    // headers of their own in front of it.
    const std::string stream = Encoded(std::string(200, 'v')).substr(5);
    // Builds a file with a chosen length in its header, lowest byte first: 199 gives C7 00 00 00
    // after the leading 1.
    auto withLength = [&](uint32_t n, const std::string& s) {
        std::string f(1, '\1');
        for (int i = 0; i < 4; ++i) f += char(n >> (8 * i));
        return f + s;
    };
    // The cases run from files too short for a header, through stated lengths that disagree with
    // the 200 bytes the stream yields, to a stream cut short. The cut of six bytes takes zlib's
    // four-byte checksum and two bytes before it. The four-byte case passes its size because its
    // zeros would otherwise end the string.
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"four bytes", std::string("\1\0\0\0", 4)},
        {"header only", withLength(0, "")},
        {"all bits stated", withLength(0xFFFFFFFFu, stream)},
        {"stated smaller", withLength(199, stream)},
        {"stated larger", withLength(201, stream)},
        {"truncated stream", withLength(200, stream.substr(0, stream.size() - 6))},
    };
    // The variable has to exist on the player before the load by name, or there would be no status
    // to look at.
    SetNumber("kept", 1.0f);
    for (const auto& c : cases) {
        MakeFile(SavePath("Bad"), c.bytes);
        // Counted afresh for each case, and compared before the variable load below, so that load
        // may log the same message without upsetting the sum.
        const size_t before = log.CountContaining("corrupted local GamePlayerEnvironment");
        EXPECT_FALSE(manager->LoadPlayerEnvironmentFromFile("Bad")) << c.name;
        EXPECT_EQ(log.CountContaining("corrupted local GamePlayerEnvironment"), before + 1) << c.name;
        // A variable load leaves its variables marked as not loaded.
        EXPECT_FALSE(manager->GetGamePlayerEnvironmentVariable(player, "Bad", "kept")) << c.name;
        EXPECT_EQ(Status("kept"), GameManager::kStatusNone) << c.name;
    }
    // A missing file is another message.
    EXPECT_FALSE(manager->LoadPlayerEnvironmentFromFile("Missing"));
    // The count covers the whole test, so it also shows that none of the damaged files above was
    // reported with this message.
    EXPECT_EQ(log.CountContaining("failed loading local GamePlayerEnvironment"), 1u);
}

TEST_F(GameManagerEnvironmentTest, NamesFromScriptsStayInsideTheSavesFolder) {
    SetNumber("x", 1.0f);
    const EngineCore::Buffer bytes;
    // The names try a parent folder, both kinds of slash, a leading dot, no name at all, one of
    // 300 characters, and a control character.
    const std::string refused[] = {"../x", "a/b", "a\\b", ".hidden", "", std::string(300, 'n'), "x\x01"};
    for (const std::string& name : refused) {
        const String environment(name.c_str());
        const size_t before = log.CountContaining("Refused");
        EXPECT_FALSE(manager->SendGamePlayerEnvironment(player, environment)) << name;
        EXPECT_FALSE(manager->SendGamePlayerEnvironmentVariable(player, environment, "x")) << name;
        EXPECT_FALSE(manager->GetGamePlayerEnvironment(player, environment)) << name;
        EXPECT_FALSE(manager->SaveGamePlayerFile(player, environment, bytes)) << name;
        // Four calls, four refusals: the whole save, the single-variable save, the load and the
        // player file must each log exactly one line.
        EXPECT_EQ(log.CountContaining("Refused"), before + 4) << name;
        // Put back for the next name, whatever the refused load did to the player's variables.
        SetNumber("x", 1.0f);
    }
    // "../x" taken from the saves folder would land one level up, in ".saves/x.qvs". Neither that
    // file nor one in the home folder may appear.
    EXPECT_FALSE(Exists(home / "x.qvs"));
    EXPECT_FALSE(Exists(Work() + ".saves/x.qvs"));
    // An ordinary name still works, so the refusals above came from the names and not from a save
    // that could not succeed anyway.
    EXPECT_TRUE(manager->SendGamePlayerEnvironment(player, "Save1"));
    EXPECT_TRUE(Exists(SavePath("Save1")));
}

TEST_F(GameManagerEnvironmentTest, LegacyFoldersAreSearchedInOrder) {
    const std::string key = manager->GetPackKey().GetBuffer();
    // Two legacy places depend on the pack key: the folder named by the key with a 0 appended, and
    // a folder "0" inside it.
    const std::string legacy = Work() + ".save/" + key + "0/";
    // The player is cleared first, so the returned number belongs to this load. Each planted file
    // holds a different value of "from", which tells which file was read; -1 would mean that none
    // was.
    auto load = [&] {
        player->RemoveAllEnvironmentVariables();
        EXPECT_TRUE(manager->GetGamePlayerEnvironment(player, "E"));
        return Number("from");
    };
    MakeFile(legacy + "E.qvs", Encoded("<VE i=\"0\" n=\"E\"><V t=\"1\" n=\"from\" >2</V></VE>"));
    MakeFile(legacy + "0/E.qvs", Encoded("<VE i=\"0\" n=\"E\"><V t=\"1\" n=\"from\" >3</V></VE>"));
    EXPECT_EQ(load(), 2.0f);
    // Removing the file that won lets the search fall through to the next place.
    std::remove((legacy + "E.qvs").c_str());
    EXPECT_EQ(load(), 3.0f);
    std::remove((legacy + "0/E.qvs").c_str());

    // The newest of the old folders' files, by modification time.
    const std::string older = Work() + ".save/older/E.qvs", newer = Work() + ".save/newer/E.qvs";
    MakeFile(older, Encoded("<VE i=\"0\" n=\"E\"><V t=\"1\" n=\"from\" >4</V></VE>"));
    MakeFile(newer, Encoded("<VE i=\"0\" n=\"E\"><V t=\"1\" n=\"from\" >5</V></VE>"));
    // utimensat takes the access time first and the modification time second. Fixed times far
    // apart spare the test from sleeping between the two writes.
    const struct timespec oldTimes[2] = {{1000000000, 0}, {1000000000, 0}};
    const struct timespec newTimes[2] = {{1600000000, 0}, {1600000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, older.c_str(), oldTimes, 0), 0);
    ASSERT_EQ(utimensat(AT_FDCWD, newer.c_str(), newTimes, 0), 0);
    EXPECT_EQ(load(), 5.0f);
    // With the times exchanged the other file must win. This rules out a choice by folder name or
    // by the order in which the files were created.
    ASSERT_EQ(utimensat(AT_FDCWD, older.c_str(), newTimes, 0), 0);
    ASSERT_EQ(utimensat(AT_FDCWD, newer.c_str(), oldTimes, 0), 0);
    EXPECT_EQ(load(), 4.0f);

    // The current folder comes first.
    MakeFile(SavePath("E"), Encoded("<VE i=\"0\" n=\"E\"><V t=\"1\" n=\"from\" >1</V></VE>"));
    // The legacy files holding 4 and 5 are still on disk, so the 1 shows precedence and not a lack
    // of other candidates.
    EXPECT_EQ(load(), 1.0f);
}

TEST_F(GameManagerEnvironmentTest, ElementFormsOfTheStoredDocument) {
    // Each case pairs a document with the exact variable names the player must hold after loading
    // it. An environment element without variables leaves one placeholder name, while a document
    // with no environment element leaves none; both loads still return true.
    const struct {
        const char* name;
        const char* text;
        std::vector<std::string> variables;
    } cases[] = {
        {"empty VE", "<VE i=\"0\" n=\"E\"></VE>", {"__Dummy__"}},
        {"Environnement root", "<Environnement i=\"0\" n=\"E\"><V t=\"1\" n=\"x\" >3</V></Environnement>", {"x"}},
        {"VE inside a root", "<R><VE i=\"0\" n=\"E\"><V t=\"2\" n=\"s\" >t</V></VE></R>", {"s"}},
        {"no environment element", "<R><Other/></R>", {}},
    };
    for (const auto& c : cases) {
        MakeFile(SavePath("E"), Encoded(c.text));
        // A load replaces the player's variables and does not add to them: "stale" must be gone,
        // and so must the names left by the previous case. The third case starts with "stale" and
        // "x" and has to end with "s" alone.
        SetNumber("stale", 1.0f);
        EXPECT_TRUE(manager->GetGamePlayerEnvironment(player, "E")) << c.name;
        std::vector<std::string> names;
        for (uint32_t i = 0; i < player->GetEnvironmentVariableCount(); ++i)
            names.push_back(player->GetEnvironmentVariables().GetKeyAt(i).GetBuffer());
        EXPECT_EQ(names, c.variables) << c.name;
    }
}

TEST_F(GameManagerEnvironmentTest, SavingOneVariableKeepsTheOthers) {
    SetNumber("A", 1.0f);
    SetNumber("B", 2.0f);
    // The first call creates the file. The second must read it back and add B to it, since a file
    // rewritten from B alone would lose A.
    ASSERT_TRUE(manager->SendGamePlayerEnvironmentVariable(player, "E", "A"));
    ASSERT_TRUE(manager->SendGamePlayerEnvironmentVariable(player, "E", "B"));
    SetNumber("B", 3.0f);
    SetNumber("C", 9.0f);  // never saved
    ASSERT_TRUE(manager->SendGamePlayerEnvironmentVariable(player, "E", "B"));
    EXPECT_EQ(Status("B"), GameManager::kStatusReady);

    player->RemoveAllEnvironmentVariables();
    ASSERT_TRUE(manager->GetGamePlayerEnvironment(player, "E"));
    // A and B are there, while C is missing: saving B does not carry along the player's other
    // variables.
    EXPECT_EQ(player->GetEnvironmentVariableCount(), 2u);
    EXPECT_EQ(Number("A"), 1.0f);
    EXPECT_EQ(Number("B"), 3.0f);

    // Loading by pattern takes only the matching names, case included.
    SetNumber("A", 7.0f);
    SetNumber("B", 7.0f);
    SetNumber("b", 7.0f);
    // The star also matches nothing at all, so "B*" takes B itself. The lower-case b stays at 7.
    ASSERT_TRUE(manager->GetGamePlayerEnvironmentVariable(player, "E", "B*"));
    EXPECT_EQ(Number("A"), 7.0f);
    EXPECT_EQ(Number("B"), 3.0f);
    EXPECT_EQ(Number("b"), 7.0f);
    EXPECT_EQ(Status("B"), GameManager::kStatusReady);
}

TEST_F(GameManagerEnvironmentTest, FailedSavesAnswerFalseAndKeepTheOldFile) {
    SetNumber("A", 1.0f);
    ASSERT_TRUE(manager->SendGamePlayerEnvironment(player, "E"));
    // The exact bytes of the good save, compared again after the refused ones.
    const std::string saved = ReadFile(SavePath("E"));

    // The file system refuses the write: the old file stays whole.
    SetNumber("A", 2.0f);
    // The padding takes the environment well past the 16-byte limit set below, even when
    // compressed. The same variables serve the "pad*" save at the end.
    for (int i = 0; i < 50; ++i) SetNumber(("pad" + std::to_string(i)).c_str(), float(i));
    // Writing past the limit raises SIGXFSZ, whose default action ends the process. Once it is
    // ignored, the write fails with an error that the save can report.
    void (*previous)(int) = std::signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit: the hard one could not be raised again.
    struct rlimit limit;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &limit), 0);
    struct rlimit tiny = {16, limit.rlim_max};
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tiny), 0);
    // Results are kept and checked after the limit is lifted, because it holds for the whole
    // process and would also hit any file the test run itself writes.
    const bool whole = manager->SendGamePlayerEnvironment(player, "E");
    const bool single = manager->SendGamePlayerEnvironmentVariable(player, "E", "A");
    EngineCore::Buffer bytes;
    // 64 bytes are four times the limit. The temporary string lives until the end of this
    // statement, so its pointer is good for the call.
    bytes.AddData(64, std::string(64, 'p').data());
    const bool file = manager->SaveGamePlayerFile(player, "blob", bytes);
    EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    std::signal(SIGXFSZ, previous);
    EXPECT_FALSE(whole);
    EXPECT_FALSE(single);
    EXPECT_FALSE(file);
    EXPECT_EQ(Status("A"), GameManager::kStatusNone);
    // Unchanged bytes mean that a save must not write over the existing file before the new
    // contents are complete.
    EXPECT_EQ(ReadFile(SavePath("E")), saved);
    EXPECT_GE(log.CountContaining("failed Writing local GamePlayerEnvironment"), 2u);

    // A plain file where the saves folder should be.
    const std::string folder = SavesFolder();
    EngineCore::FileUtils::DeleteDirectory(String(folder.c_str()), true);
    WriteFile(folder, "in the way");
    manager->ResetCurrentSaveFolder();
    // The pattern covers all fifty padding variables. The statuses of the first and the last show
    // that the failure marks the matching ones, not just one.
    EXPECT_FALSE(manager->SendGamePlayerEnvironmentVariable(player, "E", "pad*"));
    EXPECT_EQ(Status("pad0"), GameManager::kStatusNone);
    EXPECT_EQ(Status("pad49"), GameManager::kStatusNone);
    EXPECT_FALSE(manager->SendGamePlayerEnvironment(player, "E"));
    // The obstacle must be neither replaced nor removed to make room.
    EXPECT_EQ(ReadFile(folder), "in the way");
}

TEST_F(GameManagerEnvironmentTest, AnEnvironmentServerWithoutAddressKeepsNothing) {
    // The ".invalid" domain is reserved and never resolves, so no real server can be reached.
    EngineCore::Kernel::GetInstance()->GetNetworkInfos()->sPlayerEnvironmentURL = "http://env.invalid/save";
    client->GetNetworkManager()->UpdateNetworkInfos();
    NetworkManager::ServerInfos* server = client->GetNetworkManager()->GetNetworkInfos()->GetEnvironnmentServer();
    ASSERT_NE(server, nullptr);
    // This has to follow UpdateNetworkInfos, which sets up the server entry. What remains is an
    // entry that exists but has no address.
    server->sAddress.Empty();

    SetNumber("A", 1.0f);
    ASSERT_TRUE(manager->SendGamePlayerEnvironment(player, "E"));  // saved locally
    EXPECT_TRUE(Exists(SavePath("E")));
    EXPECT_TRUE(manager->GetGamePlayerEnvironment(player, "E"));  // read from nowhere
    // A was set on the player and is in the local file, yet neither copy is left: the load clears
    // the player and does not fall back to the file.
    EXPECT_EQ(player->GetEnvironmentVariableCount(), 0u);
    // The URL sits in the kernel's single instance and not in the fixture, so the test empties it
    // itself.
    EngineCore::Kernel::GetInstance()->GetNetworkInfos()->sPlayerEnvironmentURL.Empty();
}

TEST_F(GameManagerEnvironmentTest, PlayerFilesLandInTheSavesFolderUnderTheirName) {
    EngineCore::Buffer bytes;
    // The data begins with a zero byte and its length is given, so a save that treated it as text
    // would write an empty file.
    bytes.AddData(5, "\x00\x01\x02\x03\x04");
    ASSERT_TRUE(manager->SaveGamePlayerFile(player, "shot.bin", bytes));
    EXPECT_EQ(ReadFile(SavesFolder() + "/shot.bin"), std::string("\x00\x01\x02\x03\x04", 5));
    // Player files keep the name they are given; the ".qvs" ending belongs to environments.
    EXPECT_FALSE(Exists(SavesFolder() + "/shot.bin.qvs"));
    EXPECT_EQ(log.CountContaining("Write local GamePlayerFile"), 1u);
}

// A save whose temporary name is already taken (a file left by an earlier
// process that had the same id, as in a container) goes to the next free name.
// The name is learnt from the folder's creation events of a first save.
TEST_F(GameManagerEnvironmentTest, ASaveSkipsATakenTemporaryName) {
    SetNumber("A", 1.0f);
    // This save makes sure the folder exists, since a watch can only be placed on an existing
    // path.
    ASSERT_TRUE(manager->SendGamePlayerEnvironment(player, "E"));
    // Non-blocking, so that the read below fails at once when no event came, where it would
    // otherwise hang the test.
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, SavesFolder().c_str(), IN_CREATE), 0);
    ASSERT_TRUE(manager->SendGamePlayerEnvironment(player, "E"));
    // The buffer is read through inotify_event pointers and must be aligned for that type.
    alignas(inotify_event) char events[4096];
    const ssize_t got = read(watch, events, sizeof events);
    close(watch);
    // Temporary names are the file name, the process id, a counter and ".tmp". For process 4242
    // the prefix is "E.qvs.4242.".
    const std::string prefix = "E.qvs." + std::to_string(getpid()) + ".";
    // The part after the process id is a 64-bit number: read and step it unsigned.
    bool seen = false;
    unsigned long long counter = 0;
    // Records vary in length: a fixed header, then `len` bytes of name. If the read failed, `got`
    // is -1, the loop does not run and the check of `seen` reports it.
    for (ssize_t at = 0; at < got;) {
        const inotify_event* e = reinterpret_cast<const inotify_event*>(events + at);
        const std::string name = e->len ? e->name : "";
        if (name.compare(0, prefix.size(), prefix) == 0) {
            // Parsing stops at the dot, so "E.qvs.4242.7.tmp" gives 7.
            counter = std::strtoull(name.c_str() + prefix.size(), nullptr, 10);
            seen = true;
        }
        at += ssize_t(sizeof(inotify_event) + e->len);
    }
    ASSERT_TRUE(seen) << "no temporary file seen";
    // Takes the three names after the one seen. With a counter of 7 these are 8, 9 and 10, so one
    // retry is not enough for the next save.
    for (unsigned step = 1; step <= 3; ++step)
        WriteFile(SavesFolder() + "/" + prefix + std::to_string(counter + step) + ".tmp", "left");
    SetNumber("A", 2.0f);
    EXPECT_TRUE(manager->SendGamePlayerEnvironment(player, "E"));
    EXPECT_EQ(log.CountContaining("failed Writing local GamePlayerEnvironment"), 0u);
    player->RemoveAllEnvironmentVariables();
    ASSERT_TRUE(manager->GetGamePlayerEnvironment(player, "E"));
    // The load must give 2: the save reached the real file and did not stop at the taken names.
    EXPECT_FLOAT_EQ(Number("A"), 2.0f);
}

// When a game starts, temporary files of saves that killed writers left are
// removed, whatever process id they are named for (a gone one, this one, or
// pid 1, alive here, for a writer killed as pid 1 in a container); a live
// writer's (its lock held), and every other file, stay.
TEST_F(GameManagerEnvironmentTest, StaleTemporariesOfSavesGoWhenAGameStarts) {
    // A child that exits at once provides a process id that belonged to a real process and is now
    // gone.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // _exit skips the exit handlers and stream flushing that the child inherited and that belong
    // to the parent.
    if (child == 0) _exit(0);
    // Until it is waited for, the ended child stays in the process table and its id still counts
    // as in use.
    ASSERT_EQ(waitpid(child, nullptr, 0), child);
    const std::string folder = SavesFolder();
    const std::string dead = folder + "/E.qvs." + std::to_string(child) + ".0.tmp";
    const std::string own = folder + "/shot.bin." + std::to_string(getpid()) + ".7.tmp";
    const std::string first = folder + "/E.qvs.1.3.tmp";
    // Carries the same gone process id as `dead`, so the lock is the one thing that can spare it.
    const std::string live = folder + "/E.qvs." + std::to_string(child) + ".2.tmp";
    // The last two names end in ".tmp" but lack the full pattern: "notes.tmp" has no numbers and
    // "a.1.tmp" has one where a process id and a counter are needed.
    const std::string kept[] = {live, folder + "/E.qvs", folder + "/notes.tmp", folder + "/a.1.tmp"};
    for (const std::string& path : {dead, own, first}) MakeFile(path, "left");
    for (const std::string& path : kept) MakeFile(path, "kept");
    const int held = open(live.c_str(), O_RDONLY | O_CLOEXEC);
    // flock belongs to the open file, not the process, so a second open of this path in the same
    // process meets the lock just as another process would.
    ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
    // Attaching the same game again runs the cleanup. The lock is held until after this call,
    // because closing the descriptor releases it.
    manager->InitGame(game, "Quest.qvk");
    close(held);
    ASSERT_EQ(SavesFolder(), folder);
    for (const std::string& path : {dead, own, first}) EXPECT_FALSE(Exists(path)) << path;
    for (const std::string& path : kept) EXPECT_EQ(ReadFile(path), "kept") << path;
}

}  // namespace
}  // namespace ClientCore
}  // namespace Tarvex
