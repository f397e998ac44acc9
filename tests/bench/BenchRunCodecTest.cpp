/*
 * Sends benchmark runs through BenchRunCodec as text and back, checking that a good text loses
 * nothing and that a bad one is refused. Sample supplies five runs near the limits of what their
 * fields can hold; ExpectSameRun then compares the decoded runs field by field, and Console
 * compares them as printed. The refusal tests first fill the output with Sentinel, because a
 * refused text must leave the caller's results alone. Their malformed texts are made by editing
 * one encoded run whose layout is asserted beforehand.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "bench/BenchRunCodec.h"

using TarvexBench::BenchRunCodec;

namespace {

using Run = BenchRunCodec::Run;

// Gives the runs a common base that callers then override. The family indexes are nonzero, so a
// decoder that dropped them and left zeros would fail the comparison.
Run MakeRun(const char* function, const char* args) {
    Run run;
    // ExpectSameRun does not compare this pointer; the runs here carry none.
    run.statistics = nullptr;
    run.run_name.function_name = function;
    run.run_name.args = args;
    run.family_index = 7;
    run.per_family_instance_index = 2;
    run.iterations = 123456;
    run.repetition_index = 0;
    run.repetitions = 1;
    run.time_unit = benchmark::kNanosecond;
    // A double can need 17 significant digits to be read back exactly. Written with six, this
    // would return as 0.0123457 and fail SameDouble.
    run.real_accumulated_time = 0.0123456789012345678;
    run.cpu_accumulated_time = 0.0120000000000000001;
    return run;
}

// Runs with every field the reports read away from its default, and texts
// that need escaping.
BenchRunCodec::Results Sample() {
    BenchRunCodec::Results results;
    results.errors = 3;

    // The library joins the non-empty name parts with slashes, so this run is called
    // BM_Counted/1000/min_time:0.500/min_warmup_time:0.100/iterations:20/repeats:3/real_time/threads:4.
    Run counted = MakeRun("BM_Counted", "1000");
    counted.run_name.min_time = "min_time:0.500";
    counted.run_name.min_warmup_time = "min_warmup_time:0.100";
    counted.run_name.iterations = "iterations:20";
    counted.run_name.repetitions = "repeats:3";
    counted.run_name.time_type = "real_time";
    counted.run_name.threads = "threads:4";
    counted.threads = 4;
    counted.time_unit = benchmark::kMillisecond;
    // The tab is also the separator between fields, and "%41" already looks like an escape: unless
    // the percent sign is itself escaped, it would come back as "A". The last two bytes are one
    // UTF-8 character.
    counted.report_label = "label with\ttab, %41 and caf\xc3\xa9";
    counted.max_heapbytes_used = 4096.5;
    counted.allocs_per_iter = 1.25;
    counted.counters["bytes_per_second"] =
        benchmark::Counter(1.5e9, benchmark::Counter::kIsRate, benchmark::Counter::kIs1024);
    counted.counters["seconds per item"] = benchmark::Counter(
        3.0, benchmark::Counter::Flags(benchmark::Counter::kIsRate | benchmark::Counter::kInvert));
    // Negative zero equals zero under ==, so a lost sign shows up only in the byte comparison of
    // SameDouble.
    counted.counters["items"] = benchmark::Counter(-0.0, benchmark::Counter::kAvgIterationsRate);
    counted.counters["huge"] = benchmark::Counter(std::numeric_limits<double>::infinity());
    counted.counters["tiny"] = benchmark::Counter(std::numeric_limits<double>::denorm_min());
    results.runs.push_back(counted);

    Run failed = MakeRun("BM_Failed", "");
    failed.error_occurred = true;
    // A raw newline would split the run over two lines of the text, so it has to travel escaped,
    // like the other control bytes here.
    failed.error_message = "could not open \"x\"\nsecond line\r\x01\x7f";
    failed.iterations = 0;
    // The library's marker for "no repetition" is -1, so this field has to accept a negative
    // number although the repetitions count refuses one.
    failed.repetition_index = Run::no_repetition_index;
    results.runs.push_back(failed);

    Run aggregate = MakeRun("BM_Spread", "64");
    aggregate.run_type = Run::RT_Aggregate;
    aggregate.aggregate_name = "cv";
    aggregate.aggregate_unit = benchmark::kPercentage;
    aggregate.time_unit = benchmark::kSecond;
    aggregate.counters["ratio"] = benchmark::Counter(0.25);
    results.runs.push_back(aggregate);

    Run bigO = MakeRun("BM_Sort", "");
    bigO.run_type = Run::RT_Aggregate;
    bigO.aggregate_name = "BigO";
    bigO.report_big_o = true;
    bigO.complexity = benchmark::oNLogN;
    // The largest int64, 9223372036854775807, has no exact double, so a decoder that parsed whole
    // numbers as doubles would fail here. The smallest one is covered by family_index in the RMS
    // run below.
    bigO.complexity_n = std::numeric_limits<int64_t>::max();
    bigO.time_unit = benchmark::kMicrosecond;
    results.runs.push_back(bigO);

    Run rms = MakeRun("BM_Sort", "");
    rms.run_type = Run::RT_Aggregate;
    rms.aggregate_name = "RMS";
    rms.report_rms = true;
    rms.complexity = benchmark::oLambda;
    rms.family_index = std::numeric_limits<int64_t>::min();
    // NaN differs from itself under ==, which is another reason for comparing doubles by their
    // bytes.
    rms.real_accumulated_time = std::numeric_limits<double>::quiet_NaN();
    results.runs.push_back(rms);
    return results;
}

// Compares bit patterns, so that NaN matches an identical NaN while 0.0 and -0.0 differ.
bool SameDouble(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

void ExpectSameRun(const Run& a, const Run& b) {
    EXPECT_EQ(a.benchmark_name(), b.benchmark_name());
    using Texts = std::vector<std::pair<const std::string*, const std::string*>>;
    // The parts are compared one by one because the joined name hides their borders: function
    // "BM_Draw" with args "8" reads the same as function "BM_Draw/8" without args. Pointers spare
    // copying the strings into the list.
    for (const auto& [x, y] : Texts{{&a.run_name.function_name, &b.run_name.function_name},
                               {&a.run_name.args, &b.run_name.args},
                               {&a.run_name.min_time, &b.run_name.min_time},
                               {&a.run_name.min_warmup_time, &b.run_name.min_warmup_time},
                               {&a.run_name.iterations, &b.run_name.iterations},
                               {&a.run_name.repetitions, &b.run_name.repetitions},
                               {&a.run_name.time_type, &b.run_name.time_type},
                               {&a.run_name.threads, &b.run_name.threads},
                               {&a.aggregate_name, &b.aggregate_name},
                               {&a.report_label, &b.report_label},
                               {&a.error_message, &b.error_message}})
        EXPECT_EQ(*x, *y);
    EXPECT_EQ(a.family_index, b.family_index);
    EXPECT_EQ(a.per_family_instance_index, b.per_family_instance_index);
    EXPECT_EQ(a.run_type, b.run_type);
    EXPECT_EQ(a.aggregate_unit, b.aggregate_unit);
    EXPECT_EQ(a.error_occurred, b.error_occurred);
    EXPECT_EQ(a.iterations, b.iterations);
    EXPECT_EQ(a.threads, b.threads);
    EXPECT_EQ(a.repetition_index, b.repetition_index);
    EXPECT_EQ(a.repetitions, b.repetitions);
    EXPECT_EQ(a.time_unit, b.time_unit);
    EXPECT_TRUE(SameDouble(a.real_accumulated_time, b.real_accumulated_time));
    EXPECT_TRUE(SameDouble(a.cpu_accumulated_time, b.cpu_accumulated_time));
    EXPECT_TRUE(SameDouble(a.max_heapbytes_used, b.max_heapbytes_used));
    EXPECT_EQ(a.complexity, b.complexity);
    EXPECT_EQ(a.complexity_n, b.complexity_n);
    EXPECT_EQ(a.report_big_o, b.report_big_o);
    EXPECT_EQ(a.report_rms, b.report_rms);
    EXPECT_TRUE(SameDouble(a.allocs_per_iter, b.allocs_per_iter));
    // The loop below tests only the end of a's counters while stepping through both maps, so
    // unequal sizes must stop the comparison here. The maps are sorted by name, which pairs equal
    // names.
    ASSERT_EQ(a.counters.size(), b.counters.size());
    for (auto x = a.counters.begin(), y = b.counters.begin(); x != a.counters.end(); ++x, ++y) {
        EXPECT_EQ(x->first, y->first);
        EXPECT_TRUE(SameDouble(x->second.value, y->second.value)) << x->first;
        EXPECT_EQ(x->second.flags, y->second.flags) << x->first;
        EXPECT_EQ(x->second.oneK, y->second.oneK) << x->first;
    }
}

// What the console prints for `runs`, as the benchmark binary shows them.
std::string Console(const std::vector<Run>& runs) {
    std::ostringstream out, errors;
    // Tabular output without the colour option keeps terminal codes out of the compared text.
    benchmark::ConsoleReporter console(benchmark::ConsoleReporter::OO_Tabular);
    console.SetOutputStream(&out);
    console.SetErrorStream(&errors);
    console.ReportRuns(runs);
    return out.str();
}

// Holds values a decoder could not have produced by chance: Decode refuses negative error counts,
// so -7 can only be what was there before the call.
BenchRunCodec::Results Sentinel() {
    BenchRunCodec::Results sentinel;
    sentinel.errors = -7;
    sentinel.runs.push_back(MakeRun("BM_Untouched", ""));
    return sentinel;
}

}  // namespace

// Every field the console and the ratio table read comes back as it went, so
// the runs print as the originals would.
TEST(BenchRunCodec, RoundTripKeepsEveryFieldAndTheConsoleLines) {
    const BenchRunCodec::Results sample = Sample();
    const std::string text = BenchRunCodec::Encode(sample);
    BenchRunCodec::Results decoded;
    ASSERT_TRUE(BenchRunCodec::Decode(text, &decoded)) << text;
    EXPECT_EQ(decoded.errors, 3);
    ASSERT_EQ(decoded.runs.size(), sample.runs.size());
    for (size_t i = 0; i < sample.runs.size(); ++i) {
        SCOPED_TRACE(sample.runs[i].benchmark_name());
        ExpectSameRun(sample.runs[i], decoded.runs[i]);
    }
    EXPECT_EQ(Console(decoded.runs), Console(sample.runs));
    // Encoding the decoded runs again must give the same bytes, which also catches a difference in
    // a field that ExpectSameRun does not list.
    EXPECT_EQ(BenchRunCodec::Encode(decoded), text);

    // The target still holds five runs and three errors from above, so this also shows that Decode
    // replaces old contents instead of adding to them.
    BenchRunCodec::Results none;
    ASSERT_TRUE(BenchRunCodec::Decode(BenchRunCodec::Encode(none), &decoded));
    EXPECT_TRUE(decoded.runs.empty());
    EXPECT_EQ(decoded.errors, 0);
}

// A child that died while writing leaves a cut text: every cut is refused.
TEST(BenchRunCodec, EveryCutTextIsRefused) {
    const std::string text = BenchRunCodec::Encode(Sample());
    // Runs from the empty text up to the one lacking just its final newline, so even a complete
    // last line is refused until its newline is there.
    for (size_t size = 0; size < text.size(); ++size) {
        BenchRunCodec::Results results = Sentinel();
        ASSERT_FALSE(BenchRunCodec::Decode(text.substr(0, size), &results)) << size;
        ASSERT_EQ(results.errors, -7);
        ASSERT_EQ(results.runs.size(), 1u);
    }
}

// Garbled or hostile lines: refused with false, the results left as they were.
TEST(BenchRunCodec, MalformedTextsAreRefusedAndLeaveTheResults) {
    const std::string head = "TarvexBench runs 1\n";
    BenchRunCodec::Results one;
    one.runs.push_back(MakeRun("BM_A", "16"));
    const std::string valid = BenchRunCodec::Encode(one);
    const size_t runStart = head.size(), runEnd = valid.find('\n', runStart);
    const std::string runLine = valid.substr(runStart, runEnd - runStart);  // without its newline
    const std::string tail = "errors\t0\nend\t1\n";
    // Pins the layout the cases are assembled from. If the encoder changed it, the cases below
    // could be refused for the wrong reason and still pass.
    ASSERT_EQ(valid, head + runLine + "\n" + tail);
    // The run line with its field `index` (1 on) replaced.
    auto withField = [&](size_t index, const std::string& value) {
        std::vector<std::string> fields;
        std::string field;
        std::istringstream in(runLine);
        while (std::getline(in, field, '\t')) fields.push_back(field);
        // getline yields nothing after a trailing separator, so "a\t" splits into one field; the
        // empty last field is put back to keep the field count right.
        if (runLine.back() == '\t') fields.push_back("");
        fields.at(index) = value;
        std::string line = fields[0];
        for (size_t i = 1; i < fields.size(); ++i) line += "\t" + fields[i];
        return head + line + "\n" + tail;
    };
    const std::string counter = "counter\tc\t1\t0\t1000\n";
    const std::string withCounter = head + runLine + "\n" + counter + tail;
    BenchRunCodec::Results check;
    // A control: the counter line is accepted as it stands, so the refusals below come from what
    // the cases change in it.
    ASSERT_TRUE(BenchRunCodec::Decode(withCounter, &check));

    std::string tooManyCounters = head + runLine + "\n";
    // The <= makes one counter more than the limit. The names are numbered so that the text is not
    // refused for a repeated counter instead.
    for (size_t i = 0; i <= BenchRunCodec::kMaxCounters; ++i)
        tooManyCounters += "counter\tc" + std::to_string(i) + "\t1\t0\t1000\n";
    tooManyCounters += tail;
    std::string tooManyRuns = head;
    for (size_t i = 0; i <= BenchRunCodec::kMaxRuns; ++i) tooManyRuns += runLine + "\n";
    // The end line states the true number of runs, so a wrong count cannot be the reason for the
    // refusal.
    tooManyRuns += "errors\t0\nend\t" + std::to_string(BenchRunCodec::kMaxRuns + 1) + "\n";

    // Several numbers sit just past a limit: 2147483648 is one over the largest int,
    // 9223372036854775808 one over the largest int64, and time unit 4 and complexity 9 follow the
    // last enumerators, 3 and 8. Counter flags of 4294967297 are 2^32 + 1, which would shrink to
    // the valid flag 1 if cut to 32 bits before the check.
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"empty", ""},
        {"another head", "TarvexBench runs 2\n" + runLine + "\n" + tail},
        {"no end", head + runLine + "\nerrors\t0\n"},
        {"no errors line", head + runLine + "\nend\t1\n"},
        {"end counts other runs", head + runLine + "\nerrors\t0\nend\t2\n"},
        {"text after the end", valid + "run\n"},
        {"an empty line", head + "\n" + runLine + "\n" + tail},
        {"an unknown line", head + "walk\t1\n" + runLine + "\n" + tail},
        {"a carriage return", head + runLine + "\r\n" + tail},
        {"a counter before any run", head + counter + runLine + "\n" + tail},
        {"a run after the errors", head + "errors\t0\n" + runLine + "\nend\t1\n"},
        {"errors twice", head + runLine + "\nerrors\t0\n" + tail},
        {"negative errors", head + runLine + "\nerrors\t-1\nend\t1\n"},
        {"errors past an int", head + runLine + "\nerrors\t2147483648\nend\t1\n"},
        {"a field short", head + runLine.substr(0, runLine.rfind('\t')) + "\n" + tail},
        {"a field over", head + runLine + "\t0\n" + tail},
        {"far too many fields", head + runLine + std::string(100, '\t') + "\n" + tail},
        {"a bad escape", withField(1, "BM_%G1")},
        {"a cut escape", withField(1, "BM_%4")},
        {"a lower-case escape", withField(1, "BM_%4a")},
        {"a raw control byte", withField(1, std::string("BM_\x01"))},
        {"a run type out of range", withField(11, "2")},
        {"a statistic unit out of range", withField(13, "2")},
        {"an error flag of 2", withField(15, "2")},
        {"negative iterations", withField(17, "-1")},
        {"no threads", withField(18, "0")},
        {"negative repetitions", withField(20, "-1")},
        {"a time unit out of range", withField(21, "4")},
        {"a complexity out of range", withField(25, "9")},
        {"a number past int64", withField(9, "9223372036854775808")},
        {"a number with a plus", withField(9, "+1")},
        {"a number with a space", withField(9, " 1")},
        {"an empty number", withField(9, "")},
        {"a word for a number", withField(17, "nan")},
        {"a fraction for a whole number", withField(17, "1.5")},
        {"a double with trailing text", withField(22, "0.5s")},
        {"an empty double", withField(22, "")},
        {"unknown counter flags", head + runLine + "\ncounter\tc\t1\t16\t1000\n" + tail},
        {"counter flags past 32 bits", head + runLine + "\ncounter\tc\t1\t4294967297\t1000\n" + tail},
        {"a thousand of 1001", head + runLine + "\ncounter\tc\t1\t0\t1001\n" + tail},
        {"a counter twice", head + runLine + "\n" + counter + counter + tail},
        {"a counter short", head + runLine + "\ncounter\tc\t1\t0\n" + tail},
        {"too many counters", tooManyCounters},
        {"too many runs", tooManyRuns},
        {"over the size bound", valid + std::string(BenchRunCodec::kMaxBytes, 'x')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        BenchRunCodec::Results results = Sentinel();
        EXPECT_FALSE(BenchRunCodec::Decode(c.text, &results));
        EXPECT_EQ(results.errors, -7);
        // Stops here if the run is gone, because the next line indexes it.
        ASSERT_EQ(results.runs.size(), 1u);
        EXPECT_EQ(results.runs[0].run_name.function_name, "BM_Untouched");
    }
}
