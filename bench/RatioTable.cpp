/*
 * Holds the rows to compare and the timings measured in two separate stores, joined only by
 * benchmark name when a result is needed. AlternationGroups looks at rows alone, so it can be
 * called before anything is timed, while Print needs the runs already recorded. For each row Print
 * asks Evaluate for an outcome, and Evaluate reads the timings through Find. Nothing is cached, so
 * a run recorded later changes what the next Print shows.
 */
#include "bench/RatioTable.h"

#include <algorithm>
#include <numeric>

namespace TarvexBench {

// The first name is kept as it is; an empty or repeated later name is dropped, so A, B, A gives A,
// B.
std::vector<std::string> RatioTable::Row::Names() const {
    std::vector<std::string> names{first};
    for (const std::string* name : {&second, &third})
        if (!name->empty() && std::find(names.begin(), names.end(), *name) == names.end()) names.push_back(*name);
    return names;
}

int RatioTable::Add(Row row) {
    rows.push_back(std::move(row));
    return int(rows.size());
}

// A failure is sticky: later good runs of the same name add their times but don't clear the flag,
// and the time passed with a failed run is dropped.
void RatioTable::Record(const std::string& name, double seconds, bool failed) {
    Runs& runs = records[name];
    if (failed)
        runs.failed = true;
    else
        runs.seconds.push_back(seconds);
}

// Null means the name was never recorded, which Evaluate treats differently from a recorded
// failure. The lookup adds no entry.
const RatioTable::Runs* RatioTable::Find(const std::string& name) const {
    const auto found = records.find(name);
    return found == records.end() ? nullptr : &found->second;
}

std::vector<std::vector<std::string>> RatioTable::AlternationGroups(const std::set<std::string>& selected) const {
    // Union-find over the rows taken: a row joins the group of any row that
    // names one of its benchmarks.
    std::vector<const Row*> taken;
    for (const Row& row : rows) {
        if (!row.HasGoal()) continue;
        const std::vector<std::string> names = row.Names();
        if (std::all_of(names.begin(), names.end(), [&](const std::string& n) { return selected.count(n) != 0; }))
            taken.push_back(&row);
    }
    std::vector<size_t> parent(taken.size());
    std::iota(parent.begin(), parent.end(), size_t(0));
    // Halves the path as it climbs. Parents never have a higher index than their child, so the
    // climb ends at the group's lowest row.
    auto root = [&](size_t i) {
        while (parent[i] != i) i = parent[i] = parent[parent[i]];
        return i;
    };
    std::map<std::string, size_t> firstRowOf;
    for (size_t i = 0; i < taken.size(); ++i) {
        for (const std::string& name : taken[i]->Names()) {
            // A name stays mapped to the first row that used it, even after merges, so both sides
            // go through root() before being joined. With rows {A,B}, {C,D}, {B,C}, the third row
            // joins row 0 through B, then C pulls row 1 under row 0, giving one group A, B, C, D.
            const auto seen = firstRowOf.emplace(name, i);
            if (!seen.second) {
                // The group keeps its earliest row as root, so groups list in row order.
                const size_t a = root(seen.first->second), b = root(i);
                parent[std::max(a, b)] = std::min(a, b);
            }
        }
    }
    std::vector<std::vector<std::string>> groups;
    std::map<size_t, size_t> groupOfRoot;
    for (size_t i = 0; i < taken.size(); ++i) {
        // The current group count is the index the new group will get, so emplace_back must follow
        // at once when the root is new.
        const auto slot = groupOfRoot.emplace(root(i), groups.size());
        if (slot.second) groups.emplace_back();
        std::vector<std::string>& group = groups[slot.first->second];
        for (const std::string& name : taken[i]->Names())
            if (std::find(group.begin(), group.end(), name) == group.end()) group.push_back(name);
    }
    return groups;
}

RatioTable::Outcome RatioTable::Evaluate(const Row& row) const {
    Outcome o;
    const Runs* a = Find(row.first);
    const Runs* b = Find(row.second);
    // The second reference of a sum, or the first one again (counted once).
    const Runs* c = row.third.empty() ? b : Find(row.third);
    if (!a || !b || !c) return o;
    o.shown = true;
    if (a->failed || b->failed || c->failed || a->seconds.empty() || b->seconds.empty() || c->seconds.empty()) {
        o.failed = true;
        return o;
    }
    auto fastest = [](const Runs* r) { return *std::min_element(r->seconds.begin(), r->seconds.end()); };
    const double ta = fastest(a);
    const double tb = fastest(b) + (row.third.empty() ? 0.0 : fastest(c));
    // Written as negated comparisons so that NaN is rejected along with zero and negative times,
    // before any division.
    if (!(ta > 0.0) || !(tb > 0.0)) {
        o.failed = true;
        return o;
    }
    switch (row.kind) {
        case Kind::kAtMost:
        case Kind::kAtMostOfSum:
        case Kind::kFigure: o.ratio = ta / tb; break;
        case Kind::kAtLeast: o.ratio = tb / ta; break;
        // For example, 2 s for 10 items and 30 s for 100 items give 0.3 / 0.2 = 1.5.
        case Kind::kScaling: o.ratio = (tb / row.secondItems) / (ta / row.firstItems); break;
    }
    // Figure rows get a value here too, but Print ignores it for them.
    o.met = row.kind == Kind::kAtLeast ? o.ratio >= row.goal : o.ratio <= row.goal;
    return o;
}

int RatioTable::Print(std::FILE* out, const std::string& howTimed, const std::string& startLoad,
                      const std::string& endLoad) const {
    std::vector<const Row*> sorted;
    for (const Row& r : rows) sorted.push_back(&r);
    // Scaling rows must come last because their header is printed once, before the first one
    // shown. The stable sort keeps rows with the same first name in the order they were added.
    std::stable_sort(sorted.begin(), sorted.end(), [](const Row* a, const Row* b) {
        if ((a->kind == Kind::kScaling) != (b->kind == Kind::kScaling)) return b->kind == Kind::kScaling;
        return a->first < b->first;
    });
    size_t width = 10;
    for (const Row* r : sorted) width = std::max(width, std::max(r->first.size(), r->Reference().size()));
    const int w = int(width);

    int shown = 0, missed = 0, figures = 0;
    bool scalingHeader = false;
    std::fprintf(out, "\nLoad average (/proc/loadavg) at the start: %s; at the end: %s\n", startLoad.c_str(),
                 endLoad.c_str());
    std::fprintf(out, "\nRatios: engine time over reference time (\"at least\" rows: reference over engine)\n");
    if (!howTimed.empty()) std::fprintf(out, "%s\n", howTimed.c_str());
    std::fprintf(out, "%-*s  %-*s  %8s  %-10s  %s\n", w, "engine", w, "reference", "ratio", "goal", "");
    for (const Row* r : sorted) {
        const Outcome o = Evaluate(*r);
        if (!o.shown) continue;
        if (r->kind == Kind::kScaling && !scalingHeader) {
            scalingHeader = true;
            std::fprintf(out, "\nScaling: time per item of the large run over the small run's\n");
            std::fprintf(out, "%-*s  %-*s  %8s  %-10s  %s\n", w, "small", w, "large", "ratio", "goal", "");
        }
        ++shown;
        char goal[32] = "-";
        if (r->HasGoal())
            std::snprintf(goal, sizeof goal, "%s %.2f", r->kind == Kind::kAtLeast ? ">=" : "<=", r->goal);
        if (o.failed) {
            ++missed;
            std::fprintf(out, "%-*s  %-*s  %8s  %-10s  failed\n", w, r->first.c_str(), w, r->Reference().c_str(), "-",
                         goal);
            continue;
        }
        const char* verdict = !r->HasGoal() ? "" : o.met ? "met" : "missed";
        if (!r->HasGoal())
            ++figures;
        else if (!o.met)
            ++missed;
        std::fprintf(out, "%-*s  %-*s  %8.2f  %-10s  %s\n", w, r->first.c_str(), w, r->Reference().c_str(), o.ratio,
                     goal, verdict);
    }
    std::fprintf(out, "\n%d of %d rows with a goal met it; %d more rows are figures without a goal.\n",
                 shown - figures - missed, shown - figures, figures);
    return missed;
}

}  // namespace TarvexBench
