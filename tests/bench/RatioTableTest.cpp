/*
 * Checks how benchmark results become a table of ratios with goals, and how benchmark names are
 * shortened and turned into filters. The RatioTable tests add rows first, then either ask which
 * names should be timed together or record times and read the printed table back. The BenchNames
 * tests feed in literal names and compare the shortened name, or the matches of the generated
 * pattern, with what is expected.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "bench/BenchNames.h"
#include "bench/RatioTable.h"

using TarvexBench::BenchNames;
using TarvexBench::RatioTable;

namespace {

using Kind = RatioTable::Kind;
using Groups = std::vector<std::vector<std::string>>;

// Fixes the goals that the expected verdicts rest on: at least 0.5 for kAtLeast, 2.0 for the other
// kinds. A scaling row also gets ten items on its second side, by which its ratio is divided.
RatioTable::Row MakeRow(Kind kind, const char* first, const char* second, const char* third = "") {
    RatioTable::Row row;
    row.kind = kind;
    row.first = first;
    row.second = second;
    row.third = third;
    row.goal = kind == Kind::kAtLeast ? 0.5 : 2.0;
    if (kind == Kind::kScaling) row.secondItems = 10.0;
    return row;
}

// Captures the table through an in-memory stream. The zeroed buffer is one byte larger than the
// stream may fill, so the text stays terminated, and the stream must be closed before the buffer
// is read because closing flushes it.
std::string Printed(const RatioTable& table, const std::string& howTimed = "") {
    char buffer[8192] = {};
    std::FILE* out = fmemopen(buffer, sizeof buffer - 1, "w");
    table.Print(out, howTimed, "1.00", "2.00");
    std::fclose(out);
    return buffer;
}

}  // namespace

// Which names the bench binary times in alternation, and in which groups.
TEST(RatioTable, GroupsTheSidesOfEveryFullySelectedGoalRowWithTheRowsThatShareThem) {
    RatioTable table;
    table.Add(MakeRow(Kind::kAtMost, "A", "ARef"));
    table.Add(MakeRow(Kind::kFigure, "F", "FRef"));                 // no goal: never alternated
    table.Add(MakeRow(Kind::kAtMostOfSum, "S", "Floor", "Work"));   // three sides
    table.Add(MakeRow(Kind::kAtMost, "T", "Floor"));                // shares Floor: joins S's group
    table.Add(MakeRow(Kind::kAtLeast, "D/0", "Plain"));
    table.Add(MakeRow(Kind::kAtLeast, "D/500", "Plain"));           // shares Plain
    table.Add(MakeRow(Kind::kScaling, "G/1000", "G/100000"));
    table.Add(MakeRow(Kind::kAtMost, "G/100000", "GRef"));          // shares a side with the scaling row
    table.Add(MakeRow(Kind::kAtMost, "X", "XRef"));                 // XRef filtered out below
    table.Add(MakeRow(Kind::kAtMost, "Y", "Y"));                    // one name on both sides

    const std::set<std::string> all = {"A", "ARef", "F", "FRef", "S", "Floor", "Work", "T", "D/0", "D/500",
                                       "Plain", "G/1000", "G/100000", "GRef", "X", "Y"};
    // Names stand in the order in which the rows bring them in. In the second case Work is
    // missing, so the sum row drops out and T starts the group itself, giving T before Floor.
    const struct {
        const char* what;
        std::set<std::string> selected;
        Groups groups;
    } cases[] = {
        {"everything",
         all,
         {{"A", "ARef"},
          {"S", "Floor", "Work", "T"},
          {"D/0", "Plain", "D/500"},
          {"G/1000", "G/100000", "GRef"},
          {"Y"}}},
        {"a side filtered out leaves its row out, not the rows it shares nothing with",
         {"A", "ARef", "S", "Floor", "T", "X"},
         {{"A", "ARef"}, {"T", "Floor"}}},
        {"nothing selected", {}, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(table.AlternationGroups(c.selected), c.groups) << c.what;
}

// The bridge between the two is a row registered after both groups formed.
TEST(RatioTable, MergesGroupsThatALaterRowJoins) {
    RatioTable table;
    table.Add(MakeRow(Kind::kAtMost, "A", "B"));
    table.Add(MakeRow(Kind::kAtMost, "C", "D"));
    table.Add(MakeRow(Kind::kAtMost, "E", "F"));
    table.Add(MakeRow(Kind::kAtMost, "D", "A"));
    // The row D, A touches the first two groups, which become one in the place of the earlier; E
    // and F share nothing with it and stay apart.
    EXPECT_EQ(table.AlternationGroups({"A", "B", "C", "D", "E", "F"}), (Groups{{"A", "B", "C", "D"}, {"E", "F"}}));
}

TEST(RatioTable, EachSideCountsByItsFastestRunAndAFailedOrMissingSideShows) {
    RatioTable table;
    table.Add(MakeRow(Kind::kAtMost, "Engine", "Reference"));
    table.Add(MakeRow(Kind::kAtLeast, "Slow", "Reference"));
    table.Add(MakeRow(Kind::kAtMostOfSum, "Call", "Floor", "Work"));
    table.Add(MakeRow(Kind::kAtMost, "Broken", "Reference"));
    table.Add(MakeRow(Kind::kAtMost, "NeverRan", "Reference"));
    table.Add(MakeRow(Kind::kScaling, "G/10", "G/100"));
    for (double s : {3.0, 1.0, 2.0}) table.Record("Engine", s, false);  // fastest 1.0
    for (double s : {0.9, 0.5}) table.Record("Reference", s, false);     // fastest 0.5
    table.Record("Slow", 2.0, false);
    for (const char* n : {"Call", "Floor", "Work"}) table.Record(n, 1.0, false);
    // The good time comes first, so this checks that a later failure still marks the whole row as
    // failed.
    table.Record("Broken", 1.0, false);
    table.Record("Broken", 0.0, true);
    table.Record("G/10", 1.0, false);
    table.Record("G/100", 30.0, false);

    const std::string text = Printed(table, "Rows with a goal: timed in alternation.");
    // Engine, reference (or a sum), ratio, goal, verdict.
    const std::regex row(R"((\S+) +(\S+(?: \+ \S+)?) +(\S+) +([<>]= [0-9.]+|-) +(\S+))");
    // Keeps the engine name, ratio and verdict of lines that fit the row pattern from end to end;
    // headings and notes fall through. The expected ratios are Engine 1.0 / 0.5 = 2.00, which
    // meets its goal exactly, Call 1.0 / (1.0 + 1.0) = 0.50, and G 30.0 / 1.0 / 10 items = 3.00.
    // Slow is a kAtLeast row and divides the other way, 0.5 / 2.0 = 0.25.
    std::vector<std::string> seen;
    std::istringstream lines(text);
    std::smatch m;
    for (std::string line; std::getline(lines, line);)
        if (std::regex_match(line, m, row)) seen.push_back(m[1].str() + " " + m[3].str() + " " + m[5].str());
    // Sorted by engine name, scaling rows last.
    EXPECT_EQ(seen, (std::vector<std::string>{"Broken - failed", "Call 0.50 met", "Engine 2.00 met",
                                              "Slow 0.25 missed", "G/10 3.00 missed"}))
        << text;
    EXPECT_NE(text.find("\nRows with a goal: timed in alternation.\n"), std::string::npos) << text;
    EXPECT_NE(text.find("at the start: 1.00; at the end: 2.00"), std::string::npos) << text;
    EXPECT_NE(text.find("2 of 5 rows with a goal met it"), std::string::npos) << text;
}

// Google Benchmark appends settings such as iterations or threads to an instance's name, so they
// must go before it can be matched to a table row. BM_Unlock/swap:1/min_time:0.500/repeats:5 loses
// its last two parts but keeps swap:1, which has the same shape without being a setting.
TEST(BenchNames, RowNameDropsTheSuffixesOfTheBenchmarksSettingsOnly) {
    const struct {
        const char* instance;
        const char* row;
    } cases[] = {
        {"BM_Plain", "BM_Plain"},
        {"BM_Draw/1000", "BM_Draw/1000"},
        {"BM_Draw/1000/iterations:20/real_time", "BM_Draw/1000"},
        {"BM_Unlock/swap:1/min_time:0.500/repeats:5", "BM_Unlock/swap:1"},
        {"BM_X/min_warmup_time:1.000/threads:4", "BM_X"},
        {"BM_Y/process_time/real_time", "BM_Y"},
        {"BM_Z/manual_time", "BM_Z"},
        {"BM_Pack/pack:2/iterations:3", "BM_Pack/pack:2"},    // named arguments stay
        {"BM_Odd/iterations:many", "BM_Odd/iterations:many"}, // not a setting's value
        {"BM_Odd/iterations:", "BM_Odd/iterations:"},
    };
    for (const auto& c : cases) EXPECT_EQ(BenchNames::RowName(c.instance), c.row) << c.instance;
}

// Google Benchmark matches its filter as a POSIX extended expression.
TEST(BenchNames, ExactPatternMatchesTheNamesWholeAndNothingElse) {
    // The last name is full of regex operators, which have to be escaped to match themselves.
    const std::vector<std::string> names = {"BM_A/10", "BM_B.c/x:1/min_time:0.500", "BM_C(1)[2]{3}*+?|^$\\"};
    const std::regex pattern(BenchNames::ExactPattern(names), std::regex::extended);
    for (const std::string& n : names) EXPECT_TRUE(std::regex_search(n, pattern)) << n;
    // BM_A/100 and XBM_A/10 contain a listed name and would be found if the pattern were not
    // anchored at both ends; BM_BXc would match if the dot in BM_B.c were left unescaped.
    for (const char* other : {"BM_A/100", "XBM_A/10", "BM_A", "BM_BXc/x:1/min_time:0.500", "BM_C", "BM_A/10|BM_C"})
        EXPECT_FALSE(std::regex_search(std::string(other), pattern)) << other;
    // Google Benchmark takes an empty filter as all benchmarks, so a caller with no names must not
    // pass this result on to mean none.
    EXPECT_EQ(BenchNames::ExactPattern({}), "");
}
