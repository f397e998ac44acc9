/*
 * Turns each kind of goal into a RatioTable row and holds the state behind the printed table: the
 * table itself and the load average noted at the start. Both are function-local statics built on
 * first use, so a row may be added during static initialisation whatever the order of the files.
 * NoteStartLoad has to run before the benchmarks do, since Print sets the text it kept beside a
 * load average read afresh at that moment.
 */
#include "bench/BenchRatios.h"

namespace TarvexBench {

namespace {

// Hands back what Add returns, so that a registration can be the initialiser of a namespace-scope
// int.
int AddRatioRow(RatioTable::Kind kind, const char* first, const char* second, double firstItems, double secondItems,
                double goal, const char* third = "") {
    RatioTable::Row row;
    row.kind = kind;
    row.first = first;
    row.second = second;
    row.firstItems = firstItems;
    row.secondItems = secondItems;
    row.goal = goal;
    row.third = third;
    return BenchRatios::Table().Add(std::move(row));
}

// The first line of /proc/loadavg (1, 5 and 15 minute averages, tasks, last
// process), or "unknown".
std::string LoadAverage() {
    char line[128] = "";
    if (std::FILE* f = std::fopen("/proc/loadavg", "r")) {
        // After a failed read the buffer's content is not to be relied on; emptied, it ends as
        // "unknown" below.
        if (!std::fgets(line, sizeof line, f)) line[0] = 0;
        std::fclose(f);
    }
    std::string text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text.empty() ? "unknown" : text;
}

std::string& StartLoad() {
    static std::string load = "not noted";
    return load;
}

}  // namespace

// Function-local so that rows registered from any file's static
// initialisation find it built.
RatioTable& BenchRatios::Table() {
    static RatioTable table;
    return table;
}

void BenchRatios::NoteStartLoad() { StartLoad() = LoadAverage(); }

int BenchRatios::AtMost(const char* engine, const char* reference, double goal) {
    return AddRatioRow(RatioTable::Kind::kAtMost, engine, reference, 1.0, 1.0, goal);
}

int BenchRatios::AtLeast(const char* engine, const char* reference, double goal) {
    return AddRatioRow(RatioTable::Kind::kAtLeast, engine, reference, 1.0, 1.0, goal);
}

int BenchRatios::Figure(const char* engine, const char* reference) {
    return AddRatioRow(RatioTable::Kind::kFigure, engine, reference, 1.0, 1.0, 0.0);
}

// The work travels as the row's third name, which the other kinds leave empty.
int BenchRatios::AtMostOfSum(const char* engine, const char* floor, const char* work, double goal) {
    return AddRatioRow(RatioTable::Kind::kAtMostOfSum, engine, floor, 1.0, 1.0, goal, work);
}

int BenchRatios::Scaling(const char* small, double smallItems, const char* large, double largeItems, double goal) {
    return AddRatioRow(RatioTable::Kind::kScaling, small, large, smallItems, largeItems, goal);
}

int BenchRatios::Print(std::FILE* out, const std::string& howTimed) {
    return Table().Print(out, howTimed, StartLoad(), LoadAverage());
}

}  // namespace TarvexBench
