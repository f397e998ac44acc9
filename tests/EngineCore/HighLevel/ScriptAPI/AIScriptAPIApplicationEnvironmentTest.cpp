// The "application" package's environment rows from Lua, against the
// recording host's environment callbacks: variables of each type, status,
// names, save and load requests (accepted, refused, refused by the host's name
// rule, without callbacks), the environment's address, and no current user.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EngineCore/HighLevel/ScriptAPI/AIScriptAPI_Application.h"
#include "EngineCore/Kernel/KernelNetworkInfos.h"
#include "tests/EngineCore/HighLevel/ScriptAPI/ApplicationPackageFixture.h"

namespace Tarvex {
namespace EngineCore {
namespace ScriptAPITesting {
namespace {

using Strings = std::vector<std::string>;

// Gives the tests a shortcut to the player whose environment the Lua rows read and write. It asks
// the game on each call instead of keeping a pointer, because one test destroys that player. C++
// reaches through it for what Lua can't see, such as a variable's stored type or the environment's
// name after a refused load.
class ApplicationEnvironment : public ApplicationPackage {
protected:
    GamePlayer* User() { return game->GetDefaultPlayer(); }
};

// The rows run in order on one environment, so each count depends on the rows above it. Numbers,
// strings and booleans are stored, and a later set may change the type, as when "a" goes from 3 to
// "x". Five names exist before the first removal: a, b, f, h and t. They are listed in that order,
// not in the order they were set, so index 1 is "b" and "4" is "t". Index -1 reads as the first
// entry and 5, one past the end, gives "". Reading or unsetting the unknown "zz" creates nothing,
// so removing t and f leaves 3.
TEST_F(ApplicationEnvironment, Variables) {
    ExpectCases(R"({
        {"application.getCurrentUserEnvironmentVariableCount", {}, {0}},
        {"application.setCurrentUserEnvironmentVariable", {"a", 3}, {}},
        {"application.getCurrentUserEnvironmentVariable", {"a"}, {3}},
        {"application.setCurrentUserEnvironmentVariable", {"a", "x"}, {}},
        {"application.getCurrentUserEnvironmentVariable", {"a"}, {"x"}},
        {"application.setCurrentUserEnvironmentVariable", {"t", true}, {}},
        {"application.getCurrentUserEnvironmentVariable", {"t"}, {true}},
        {"application.setCurrentUserEnvironmentVariable", {"f", 0.1}, {}},
        {"application.getCurrentUserEnvironmentVariable", {"f"}, {F32(0.1)}},
        {"application.setCurrentUserEnvironmentVariable", {"b", NIL}, {}},
        {"application.getCurrentUserEnvironmentVariable", {"b"}, {NIL}},
        {"application.setCurrentUserEnvironmentVariable", {"h", application.getCurrentUser()}, {}},
        {"application.setCurrentUserEnvironmentVariable", {"a", {}}, {}},
        {"application.getCurrentUserEnvironmentVariable", {"a"}, {"x"}},
        {"application.getCurrentUserEnvironmentVariableCount", {}, {5}},
        {"application.getCurrentUserEnvironmentVariableNameAt", {-1}, {"a"}},
        {"application.getCurrentUserEnvironmentVariableNameAt", {1}, {"b"}},
        {"application.getCurrentUserEnvironmentVariableNameAt", {"4"}, {"t"}},
        {"application.getCurrentUserEnvironmentVariableNameAt", {5}, {""}},
        {"application.getCurrentUserEnvironmentVariable", {"zz"}, {NIL}},
        {"application.getCurrentUserEnvironmentVariable", {}, {NIL}},
        {"application.unsetCurrentUserEnvironmentVariable", {"t"}, {}},
        {"application.removeCurrentUserEnvironmentVariable", {"f"}, {}},
        {"application.unsetCurrentUserEnvironmentVariable", {"zz"}, {}},
        {"application.getCurrentUserEnvironmentVariableCount", {}, {3}},
        {"application.getCurrentUserEnvironmentVariable", {"t"}, {NIL}},
    })");
    // The three warnings come from the values that are neither number, string nor boolean: NIL for
    // "b", a user handle for "h" and a table for "a". A refused value leaves an existing variable
    // alone, so "a" still reads "x" afterwards.
    EXPECT_EQ(CountLogged(LoggedLine::kWarning, Log::kScripting,
                          "application.setCurrentUserEnvironmentVariable : invalid variable type."),
              3);
    // A refused value for a new name still creates the variable, with type nil. Lua reads NIL both
    // for this and for a name that doesn't exist, so the difference has to be checked from C++.
    // The assert stops the test before the next line would use a null pointer.
    ASSERT_NE(User()->GetEnvironmentVariable("h"), nullptr);
    EXPECT_EQ(User()->GetEnvironmentVariable("h")->GetType(), AIVariable::kTypeNil);

    // Three variables (a, b and h) are still there at this point, so the count of 0 shows that the
    // clear removed them.
    ExpectCases(R"({
        {"application.clearCurrentUserEnvironment", {}, {}},
        {"application.getCurrentUserEnvironmentVariableCount", {}, {0}},
    })");
}

// Scripts can only read a status here; the C++ side sets it. A variable that was just added counts
// as ready without any SetStatus call, and a name that doesn't exist gives kStatusNone. Leaving
// the name out gives the same answer, since kStatusNone is 1.
TEST_F(ApplicationEnvironment, StatusIsWhatTheHostSet) {
    User()->AddEnvironmentVariable(String("loading"))->SetStatus(AIScriptAPI_Application::kStatusLoading);
    User()->AddEnvironmentVariable(String("ready"));
    ExpectCases(R"({
        {"application.getCurrentUserEnvironmentVariableStatus", {"loading"}, {application.kStatusLoading}},
        {"application.getCurrentUserEnvironmentVariableStatus", {"ready"}, {application.kStatusReady}},
        {"application.getCurrentUserEnvironmentVariableStatus", {"unknown"}, {application.kStatusNone}},
        {"application.getCurrentUserEnvironmentVariableStatus", {}, {1}},
    })");
}

// Goes through three host states in turn: accepting, refusing, and with its callbacks removed. The
// environment's name carries over from one step to the next, so the order of the rows matters. The
// rows for a single variable return nothing to Lua, so for them the recorded events are the only
// evidence.
TEST_F(ApplicationEnvironment, SaveAndLoadRequestsGoToTheHost) {
    ExpectCases(R"({
        {"application.setCurrentUserEnvironmentName", {"Profile"}, {}},
        {"application.saveCurrentUserEnvironment", {}, {true}},
        {"application.saveCurrentUserEnvironmentVariable", {"score"}, {}},
        {"application.loadCurrentUserEnvironmentVariable", {"score"}, {}},
        {"application.loadCurrentUserEnvironment", {"Other"}, {true}},
    })");
    // A request for one variable carries the environment's current name as well as its own, which
    // is why "score" arrives as "Profile:score". The load of "Other" comes last because it would
    // change that prefix.
    EXPECT_EQ(Testing::Events(),
              (Strings{"env-save:Profile", "var-save:Profile:score", "var-load:Profile:score", "env-load:Other"}));

    // A refused load still renames the environment: the next save uses it.
    Testing::Events().clear();
    host->bAcceptEnvironment = false;
    ExpectCases(R"({
        {"application.loadCurrentUserEnvironment", {"Save1"}, {false}},
        {"application.saveCurrentUserEnvironment", {}, {false}},
        {"application.loadCurrentUserEnvironmentVariable", {"../v"}, {}},
        {"application.loadCurrentUserEnvironment", {"../x"}, {false}},
    })");
    // The two names with ".." are recorded as "refused:", not as a load, so the name rule stopped
    // them and not the host's refusing flag. "Save1" passes that rule and is turned down by the
    // flag alone.
    EXPECT_EQ(Testing::Events(), (Strings{"env-load:Save1", "env-save:Save1", "refused:../v", "refused:../x"}));
    // Even a name that the host's rule refuses stays on the environment after the failed load.
    EXPECT_STREQ(User()->GetEnvironmentName().GetBuffer(), "../x");

    // Without the host's callbacks every request fails.
    Testing::Events().clear();
    host->RemoveGameCallbacks();
    ExpectCases(R"({
        {"application.saveCurrentUserEnvironment", {}, {false}},
        {"application.loadCurrentUserEnvironment", {"Save2"}, {false}},
        {"application.saveCurrentUserEnvironmentVariable", {"score"}, {}},
        {"application.loadCurrentUserEnvironmentVariable", {"score"}, {}},
    })");
    EXPECT_TRUE(Testing::Events().empty());
    // The load failed for lack of a callback, yet it had already renamed the environment to
    // "Save2".
    EXPECT_STREQ(User()->GetEnvironmentName().GetBuffer(), "Save2");
}

// A name longer than any saved environment's is refused before anything else:
// the environment keeps its name and the host is never asked (it used to
// spend minutes on a 400,000-byte name before refusing it).
TEST_F(ApplicationEnvironment, AnOverlongEnvironmentNameIsRefusedFirst) {
    // Both names are over the limit of 255 bytes, one by far and one by a single byte. "Profile"
    // is set first so that there is a name to keep.
    LoggedLines().clear();
    ExpectCases(R"({
        {"application.setCurrentUserEnvironmentName", {"Profile"}, {}},
        {"application.loadCurrentUserEnvironment", {string.rep("A", 400000)}, {false}},
        {"application.loadCurrentUserEnvironment", {string.rep("B", 256)}, {false}},
    })");
    // An empty event list means that the host saw neither a load nor one of its own "refused:"
    // names, so the length check comes before the host's name rule.
    EXPECT_TRUE(Testing::Events().empty());
    EXPECT_STREQ(User()->GetEnvironmentName().GetBuffer(), "Profile");
    EXPECT_EQ(CountLogged(LoggedLine::kWarning, Log::kGame,
                          "Refused a player environment name of 400000 bytes: at most 255"),
              1);
    // The other side of the limit: 255 bytes are accepted and reach the host uncut.
    ExpectCases(R"({
        {"application.loadCurrentUserEnvironment", {string.rep("C", 255)}, {true}},
    })");
    EXPECT_EQ(Testing::Events(), (Strings{"env-load:" + std::string(255, 'C')}));
}

// The address is kept by the kernel, not by the game or the user, so it outlives the game being
// taken away. The rows still need a game: without one the setter must leave the stored address
// alone and the getter gives "" although an address is still there.
TEST_F(ApplicationEnvironment, TheAddressLivesInTheNetworkInformation) {
    Kernel::NetworkInfos* infos = kernel().GetNetworkInfos();
    ASSERT_NE(infos, nullptr);
    ExpectCases(R"({
        {"application.getCurrentUserEnvironmentURL", {}, {""}},
        {"application.setCurrentUserEnvironmentURL", {"http://saves.example/env"}, {}},
        {"application.getCurrentUserEnvironmentURL", {}, {"http://saves.example/env"}},
    })");
    EXPECT_STREQ(infos->sPlayerEnvironmentURL.GetBuffer(), "http://saves.example/env");
    EXPECT_EQ(infos->iPlayerEnvironmentMethod, 1u);
    ExpectCasesWithoutGame(R"({
        {"application.setCurrentUserEnvironmentURL", {"http://elsewhere"}, {}},
        {"application.getCurrentUserEnvironmentURL", {}, {""}},
    })");
    EXPECT_STREQ(infos->sPlayerEnvironmentURL.GetBuffer(), "http://saves.example/env");
}

// The variable is added before its player is destroyed, so NIL for "kept" shows that the rows no
// longer reach the old player. Each row falls back to an empty result: 0, "", NIL or false, and 1
// (kStatusNone) for the status.
TEST_F(ApplicationEnvironment, WithoutACurrentUser) {
    User()->AddEnvironmentVariable(String("kept"))->SetNumberValue(1.0f);
    game->DestroyPlayer(0);
    // Cleared after the player is gone, so that the final check on the log covers the rows alone.
    LoggedLines().clear();
    ExpectCases(R"({
        {"application.getCurrentUserEnvironmentVariableCount", {}, {0}},
        {"application.getCurrentUserEnvironmentVariableNameAt", {0}, {""}},
        {"application.setCurrentUserEnvironmentVariable", {"a", 1}, {}},
        {"application.getCurrentUserEnvironmentVariable", {"kept"}, {NIL}},
        {"application.unsetCurrentUserEnvironmentVariable", {"kept"}, {}},
        {"application.clearCurrentUserEnvironment", {}, {}},
        {"application.saveCurrentUserEnvironment", {}, {false}},
        {"application.setCurrentUserEnvironmentName", {"Name"}, {}},
        {"application.loadCurrentUserEnvironment", {"Name"}, {false}},
        {"application.getCurrentUserEnvironmentVariableStatus", {"kept"}, {1}},
        {"application.saveCurrentUserEnvironmentVariable", {"kept"}, {}},
        {"application.loadCurrentUserEnvironmentVariable", {"kept"}, {}},
    })");
    ExpectCasesWithoutGame(R"({
        {"application.getCurrentUserEnvironmentVariableCount", {}, {0}},
        {"application.getCurrentUserEnvironmentVariableStatus", {"kept"}, {1}},
        {"application.saveCurrentUserEnvironment", {}, {false}},
        {"application.loadCurrentUserEnvironment", {"Name"}, {false}},
    })");
    // Having no user is a quiet case: no request reaches the host and no warning is logged, with
    // or without a game.
    EXPECT_TRUE(Testing::Events().empty());
    EXPECT_TRUE(LoggedLines().empty());
}

}  // namespace
}  // namespace ScriptAPITesting
}  // namespace EngineCore
}  // namespace Tarvex
