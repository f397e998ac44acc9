#include "bench/BenchRatios.h"

#include <algorithm>
#include <map>
#include <vector>

namespace TarvexBench {

namespace {

enum class RatioKind { kAtMost, kAtLeast, kFigure, kScaling, kAtMostOfSum };

struct RatioRow {
    RatioKind kind;
    std::string first, second;  // engine and reference, or small and large
    double firstItems, secondItems;
    double goal;
    std::string third;  // kAtMostOfSum: the second reference, added to `second`
    // The reference column's text.
    std::string Reference() const { return third.empty() ? second : second + " + " + third; }
};

struct RatioRuns {
    std::vector<double> seconds;
    bool failed = false;
};

// Function-local so that rows registered from any file's static
// initialisation find them built.
std::vector<RatioRow>& RatioRows() {
    static std::vector<RatioRow> rows;
    return rows;
}
std::map<std::string, RatioRuns>& RatioRecords() {
    static std::map<std::string, RatioRuns> records;
    return records;
}

int AddRatioRow(RatioRow row) {
    RatioRows().push_back(std::move(row));
    return int(RatioRows().size());
}

// The fastest of a name's runs (there is at least one).
double RatioFastest(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

// Left out when a side did not run; "failed" when a side failed or took no time.
struct RatioOutcome {
    bool shown = false, failed = false;
    double ratio = 0.0;
    bool met = false;
};

RatioOutcome EvaluateRatio(const RatioRow& row) {
    RatioOutcome o;
    const auto a = RatioRecords().find(row.first), b = RatioRecords().find(row.second);
    if (a == RatioRecords().end() || b == RatioRecords().end()) return o;
    // The second reference of a sum, or the first one again (counted once).
    const auto c = row.third.empty() ? b : RatioRecords().find(row.third);
    if (c == RatioRecords().end()) return o;
    o.shown = true;
    if (a->second.failed || b->second.failed || c->second.failed || a->second.seconds.empty() ||
        b->second.seconds.empty() || c->second.seconds.empty()) {
        o.failed = true;
        return o;
    }
    const double ta = RatioFastest(a->second.seconds);
    const double tb = RatioFastest(b->second.seconds) + (row.third.empty() ? 0.0 : RatioFastest(c->second.seconds));
    if (!(ta > 0.0) || !(tb > 0.0)) {
        o.failed = true;
        return o;
    }
    switch (row.kind) {
        case RatioKind::kAtMost:
        case RatioKind::kAtMostOfSum:
        case RatioKind::kFigure: o.ratio = ta / tb; break;
        case RatioKind::kAtLeast: o.ratio = tb / ta; break;
        case RatioKind::kScaling: o.ratio = (tb / row.secondItems) / (ta / row.firstItems); break;
    }
    o.met = row.kind == RatioKind::kAtLeast ? o.ratio >= row.goal : o.ratio <= row.goal;
    return o;
}

// The first line of /proc/loadavg (1, 5 and 15 minute averages, tasks, last
// process), or "unknown".
std::string LoadAverage() {
    char line[128] = "";
    if (std::FILE* f = std::fopen("/proc/loadavg", "r")) {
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

void BenchRatios::NoteStartLoad() { StartLoad() = LoadAverage(); }

int BenchRatios::AtMost(const char* engine, const char* reference, double goal) {
    return AddRatioRow({RatioKind::kAtMost, engine, reference, 1.0, 1.0, goal, ""});
}

int BenchRatios::AtLeast(const char* engine, const char* reference, double goal) {
    return AddRatioRow({RatioKind::kAtLeast, engine, reference, 1.0, 1.0, goal, ""});
}

int BenchRatios::Figure(const char* engine, const char* reference) {
    return AddRatioRow({RatioKind::kFigure, engine, reference, 1.0, 1.0, 0.0, ""});
}

int BenchRatios::AtMostOfSum(const char* engine, const char* floor, const char* work, double goal) {
    return AddRatioRow({RatioKind::kAtMostOfSum, engine, floor, 1.0, 1.0, goal, work});
}

int BenchRatios::Scaling(const char* small, double smallItems, const char* large, double largeItems, double goal) {
    return AddRatioRow({RatioKind::kScaling, small, large, smallItems, largeItems, goal, ""});
}

void BenchRatios::Record(const std::string& name, double seconds, bool failed) {
    RatioRuns& runs = RatioRecords()[name];
    if (failed)
        runs.failed = true;
    else
        runs.seconds.push_back(seconds);
}

int BenchRatios::Print(std::FILE* out) {
    std::vector<const RatioRow*> rows;
    for (const RatioRow& r : RatioRows()) rows.push_back(&r);
    std::stable_sort(rows.begin(), rows.end(), [](const RatioRow* a, const RatioRow* b) {
        if ((a->kind == RatioKind::kScaling) != (b->kind == RatioKind::kScaling)) return b->kind == RatioKind::kScaling;
        return a->first < b->first;
    });
    size_t width = 10;
    for (const RatioRow* r : rows) width = std::max(width, std::max(r->first.size(), r->Reference().size()));
    const int w = int(width);

    int shown = 0, missed = 0, figures = 0;
    bool scalingHeader = false;
    std::fprintf(out, "\nLoad average (/proc/loadavg) at the start: %s; at the end: %s\n", StartLoad().c_str(),
                 LoadAverage().c_str());
    std::fprintf(out, "\nRatios: engine time over reference time (\"at least\" rows: reference over engine)\n");
    std::fprintf(out, "%-*s  %-*s  %8s  %-10s  %s\n", w, "engine", w, "reference", "ratio", "goal", "");
    for (const RatioRow* r : rows) {
        const RatioOutcome o = EvaluateRatio(*r);
        if (!o.shown) continue;
        if (r->kind == RatioKind::kScaling && !scalingHeader) {
            scalingHeader = true;
            std::fprintf(out, "\nScaling: time per item of the large run over the small run's\n");
            std::fprintf(out, "%-*s  %-*s  %8s  %-10s  %s\n", w, "small", w, "large", "ratio", "goal", "");
        }
        ++shown;
        char goal[32] = "-";
        if (r->kind != RatioKind::kFigure)
            std::snprintf(goal, sizeof goal, "%s %.2f", r->kind == RatioKind::kAtLeast ? ">=" : "<=", r->goal);
        if (o.failed) {
            ++missed;
            std::fprintf(out, "%-*s  %-*s  %8s  %-10s  failed\n", w, r->first.c_str(), w, r->Reference().c_str(), "-",
                         goal);
            continue;
        }
        const char* verdict = r->kind == RatioKind::kFigure ? "" : o.met ? "met" : "missed";
        if (r->kind == RatioKind::kFigure)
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
