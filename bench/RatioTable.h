// RatioTable: the rows of the table the benchmark binary ends with, the runs
// recorded for the names they compare, and the table itself.
//
// A row compares an engine benchmark with its reference (or with the sum of
// two references, or the per-item time of one benchmark at two sizes) and may
// set a goal. Names are the run names without the iterations, time and
// repetition suffixes ("BM_Draw/1000", not "BM_Draw/1000/real_time"). A name
// recorded several times counts by its fastest run: noise only adds time.
//
// The sides of a row with a goal are timed together: AlternationGroups puts
// the names of rows that share a benchmark into one group, whose names the
// benchmark binary runs in turn (A, B, A, B ...), so that a spell of the
// machine at one core speed falls on every side of a row, not on one.
//
// Not thread-safe: rows are added during static initialisation and runs
// recorded on the main thread.
#pragma once

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace TarvexBench {

class RatioTable {
public:
    enum class Kind { kAtMost, kAtLeast, kFigure, kScaling, kAtMostOfSum };

    struct Row {
        Kind kind = Kind::kFigure;
        std::string first, second;  // engine and reference, or small and large
        double firstItems = 1.0, secondItems = 1.0;
        double goal = 0.0;
        std::string third;  // kAtMostOfSum: the second reference, added to `second`
        bool HasGoal() const { return kind != Kind::kFigure; }
        // The names the row compares, each once.
        std::vector<std::string> Names() const;
        // The reference column's text.
        std::string Reference() const { return third.empty() ? second : second + " + " + third; }
    };

    // Adds a row; returns the number of rows.
    int Add(Row row);
    // One finished run: seconds per iteration, or a failure.
    void Record(const std::string& name, double seconds, bool failed);
    // The names of the goal rows whose every side is in `selected`, in
    // groups: two rows that share a name are one group. Groups come in the
    // order of their first row, names in the order their rows name them.
    std::vector<std::vector<std::string>> AlternationGroups(const std::set<std::string>& selected) const;
    // Writes the table, headed by the load averages at the start and end of
    // the runs and by `howTimed` (how the goal rows' sides were timed);
    // returns how many rows missed their goal or failed. A row with a side
    // that never ran is left out.
    int Print(std::FILE* out, const std::string& howTimed, const std::string& startLoad,
              const std::string& endLoad) const;

private:
    struct Runs {
        std::vector<double> seconds;
        bool failed = false;
    };
    struct Outcome {
        bool shown = false, failed = false, met = false;
        double ratio = 0.0;
    };
    Outcome Evaluate(const Row& row) const;
    const Runs* Find(const std::string& name) const;

    std::vector<Row> rows;
    std::map<std::string, Runs> records;
};

}  // namespace TarvexBench
