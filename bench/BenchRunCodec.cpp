/*
 * Carries benchmark runs between processes as lines of tab-separated fields, written by Encode and
 * read back by Decode. Each CodecPut writes a tab and one value; the CodecTake functions accept
 * one field in full or refuse it. Decode goes line by line and enforces the order: runs, each
 * followed by its counters, then the error count, then the end line. Fields carry no names, so
 * Encode and CodecTakeRun must keep the same order. The caller's results are replaced only once
 * the end line has been accepted.
 */
#include "bench/BenchRunCodec.h"

#include <charconv>
#include <cstdint>
#include <limits>
#include <string_view>
#include <utility>

namespace TarvexBench {

namespace {

constexpr std::string_view kCodecHead = "TarvexBench runs 1";
// A run line: its tag and 29 fields (Encode's order).
constexpr size_t kCodecRunFields = 30;
// The tag, then name, value, flags and oneK.
constexpr size_t kCodecCounterFields = 5;
constexpr size_t kCodecMaxFields = kCodecRunFields;
// The bits a counter's flags may hold; CodecTakeCounter refuses a number with any other bit set.
constexpr uint32_t kCodecCounterFlags =
    uint32_t(benchmark::Counter::kIsRate) | uint32_t(benchmark::Counter::kAvgThreads) |
    uint32_t(benchmark::Counter::kIsIterationInvariant) | uint32_t(benchmark::Counter::kAvgIterations) |
    uint32_t(benchmark::Counter::kInvert);

// Text fields: bytes that would split a line or a field, and the escape
// itself, as %XX; everything else (UTF-8 included) as it is.
void CodecPut(std::string& out, const std::string& text) {
    static const char hex[] = "0123456789ABCDEF";
    // The tab goes before the value, so an empty text still makes a field of its own and the
    // positions after it hold.
    out += '\t';
    for (const char c : text) {
        // Plain char may be signed: a UTF-8 byte such as 0xC3 would then be negative, pass for a
        // control character and give a negative index into hex. A tab becomes %09, a percent sign
        // %25.
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F || c == '%') {
            out += '%';
            out += hex[u >> 4];
            out += hex[u & 15];
        } else {
            out += c;
        }
    }
}

void CodecPut(std::string& out, int64_t value) {
    out += '\t';
    out += std::to_string(value);
}

// The shortest text that reads back to the same double, whatever the locale.
void CodecPut(std::string& out, double value) {
    // The shortest form of a double takes at most 24 characters (-2.2250738585072014e-308), so 64
    // are enough and the error code is not looked at.
    char text[64];
    const std::to_chars_result end = std::to_chars(text, text + sizeof text, value);
    out += '\t';
    out.append(text, end.ptr);
}

// Upper case only, as CodecPut writes them; -1 for anything else, lower-case digits included.
int CodecHexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool CodecTake(std::string_view field, std::string* text) {
    std::string value;
    value.reserve(field.size());
    for (size_t i = 0; i < field.size(); ++i) {
        const unsigned char u = static_cast<unsigned char>(field[i]);
        if (u < 0x20 || u == 0x7F) return false;  // Put escapes these
        if (field[i] != '%') {
            value += field[i];
            continue;
        }
        // An escape needs three characters. In a field of 5, a percent sign at index 2 leaves 3
        // and passes; at index 3 it leaves 2 and is refused, which keeps the two reads below
        // inside the field.
        if (field.size() - i < 3) return false;
        const int high = CodecHexDigit(field[i + 1]), low = CodecHexDigit(field[i + 2]);
        if (high < 0 || low < 0) return false;
        value += char(high * 16 + low);
        // Steps to the second digit; the loop's own increment then moves past it. For %25 the
        // value added is 2 * 16 + 5 = 37, the percent sign itself.
        i += 2;
    }
    *text = std::move(value);
    return true;
}

bool CodecTake(std::string_view field, int64_t low, int64_t high, int64_t* value) {
    int64_t v = 0;
    const char* end = field.data() + field.size();
    const std::from_chars_result read = std::from_chars(field.data(), end, v);
    // The pointer check makes the number fill the whole field, so "12x" is refused although 12 was
    // read. A number too large for int64_t fails through the error code, not by wrapping.
    if (field.empty() || read.ec != std::errc() || read.ptr != end || v < low || v > high) return false;
    *value = v;
    return true;
}

// Accepts 0 up to `last`, so `last` has to be the enum's highest enumerator, and a value added to
// the enum after it would be refused until the call is changed.
template <class Enum>
bool CodecTakeEnum(std::string_view field, Enum last, Enum* value) {
    int64_t v = 0;
    if (!CodecTake(field, 0, int64_t(last), &v)) return false;
    *value = Enum(v);
    return true;
}

bool CodecTake(std::string_view field, bool* value) {
    int64_t v = 0;
    if (!CodecTake(field, 0, 1, &v)) return false;
    *value = v != 0;
    return true;
}

// There is no range here: infinities and NaN, which to_chars writes as words, read back too.
bool CodecTake(std::string_view field, double* value) {
    double v = 0.0;
    const char* end = field.data() + field.size();
    const std::from_chars_result read = std::from_chars(field.data(), end, v);
    if (field.empty() || read.ec != std::errc() || read.ptr != end) return false;
    *value = v;
    return true;
}

constexpr int64_t kCodecMinInt = std::numeric_limits<int64_t>::min();
constexpr int64_t kCodecMaxInt = std::numeric_limits<int64_t>::max();

// A line split at its tabs; false for more than kCodecMaxFields fields.
bool CodecSplit(std::string_view line, std::string_view (&fields)[kCodecMaxFields], size_t* count) {
    size_t n = 0, start = 0;
    for (;;) {
        // Checked before the store, so a 31st field ends the split instead of writing past the
        // array. A line without a tab is one field, and a trailing tab adds an empty last one.
        if (n == kCodecMaxFields) return false;
        const size_t tab = line.find('\t', start);
        fields[n++] = line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start);
        if (tab == std::string_view::npos) break;
        start = tab + 1;
    }
    *count = n;
    return true;
}

// Needs a line of exactly kCodecRunFields fields, which Decode checks first: the array is reused
// from line to line, and a shorter line would leave views of an earlier one in its tail. The chain
// stops at the first field refused.
bool CodecTakeRun(const std::string_view (&f)[kCodecMaxFields], BenchRunCodec::Run* run) {
    BenchRunCodec::Run r;
    // The text carries no statistics pointer, so it is set to null here rather than left to Run's
    // constructor.
    r.statistics = nullptr;
    benchmark::BenchmarkName& name = r.run_name;
    constexpr int64_t any = kCodecMinInt, most = kCodecMaxInt;
    const bool read = CodecTake(f[1], &name.function_name) && CodecTake(f[2], &name.args) &&
                      CodecTake(f[3], &name.min_time) && CodecTake(f[4], &name.min_warmup_time) &&
                      CodecTake(f[5], &name.iterations) && CodecTake(f[6], &name.repetitions) &&
                      CodecTake(f[7], &name.time_type) && CodecTake(f[8], &name.threads) &&
                      CodecTake(f[9], any, most, &r.family_index) &&
                      CodecTake(f[10], any, most, &r.per_family_instance_index) &&
                      CodecTakeEnum(f[11], BenchRunCodec::Run::RT_Aggregate, &r.run_type) &&
                      CodecTake(f[12], &r.aggregate_name) &&
                      CodecTakeEnum(f[13], benchmark::kPercentage, &r.aggregate_unit) &&
                      CodecTake(f[14], &r.report_label) && CodecTake(f[15], &r.error_occurred) &&
                      CodecTake(f[16], &r.error_message) && CodecTake(f[17], 0, most, &r.iterations) &&
                      CodecTake(f[18], 1, most, &r.threads) && CodecTake(f[19], any, most, &r.repetition_index) &&
                      CodecTake(f[20], 0, most, &r.repetitions) &&
                      CodecTakeEnum(f[21], benchmark::kSecond, &r.time_unit) &&
                      CodecTake(f[22], &r.real_accumulated_time) && CodecTake(f[23], &r.cpu_accumulated_time) &&
                      CodecTake(f[24], &r.max_heapbytes_used) &&
                      CodecTakeEnum(f[25], benchmark::oLambda, &r.complexity) &&
                      CodecTake(f[26], any, most, &r.complexity_n) && CodecTake(f[27], &r.report_big_o) &&
                      CodecTake(f[28], &r.report_rms) && CodecTake(f[29], &r.allocs_per_iter);
    if (!read) return false;
    *run = std::move(r);
    return true;
}

bool CodecTakeCounter(const std::string_view (&f)[kCodecMaxFields], BenchRunCodec::Run* run) {
    std::string name;
    double value = 0.0;
    int64_t flags = 0, oneK = 0;
    // The range 1000 to 1024 for oneK is only a first sieve; the comparisons after it leave just
    // the two enumerators.
    if (!CodecTake(f[1], &name) || !CodecTake(f[2], &value) || !CodecTake(f[3], 0, UINT32_MAX, &flags) ||
        (uint64_t(flags) & ~uint64_t(kCodecCounterFlags)) != 0 || !CodecTake(f[4], 1000, 1024, &oneK) ||
        (oneK != benchmark::Counter::kIs1000 && oneK != benchmark::Counter::kIs1024))
        return false;
    if (run->counters.size() >= BenchRunCodec::kMaxCounters) return false;
    // (Through int: kInvert is the sign bit.)
    const auto counterFlags = benchmark::Counter::Flags(int32_t(uint32_t(flags)));
    const benchmark::Counter counter(value, counterFlags, benchmark::Counter::OneK(oneK));
    // emplace reports false for a name the run already has, so a repeated counter refuses the text
    // rather than being dropped silently.
    return run->counters.emplace(std::move(name), counter).second;
}

}  // namespace

std::string BenchRunCodec::Encode(const Results& results) {
    std::string out(kCodecHead);
    out += '\n';
    for (const Run& r : results.runs) {
        const benchmark::BenchmarkName& name = r.run_name;
        out += "run";
        for (const std::string* text : {&name.function_name, &name.args, &name.min_time, &name.min_warmup_time,
                                        &name.iterations, &name.repetitions, &name.time_type, &name.threads})
            CodecPut(out, *text);
        // The casts choose the integer CodecPut: a plain int, bool or enum converts equally well
        // to int64_t and double, and the call would be ambiguous.
        CodecPut(out, int64_t(r.family_index));
        CodecPut(out, int64_t(r.per_family_instance_index));
        CodecPut(out, int64_t(r.run_type));
        CodecPut(out, r.aggregate_name);
        CodecPut(out, int64_t(r.aggregate_unit));
        CodecPut(out, r.report_label);
        CodecPut(out, int64_t(r.error_occurred));
        CodecPut(out, r.error_message);
        CodecPut(out, int64_t(r.iterations));
        CodecPut(out, int64_t(r.threads));
        CodecPut(out, int64_t(r.repetition_index));
        CodecPut(out, int64_t(r.repetitions));
        CodecPut(out, int64_t(r.time_unit));
        CodecPut(out, r.real_accumulated_time);
        CodecPut(out, r.cpu_accumulated_time);
        CodecPut(out, r.max_heapbytes_used);
        CodecPut(out, int64_t(r.complexity));
        CodecPut(out, int64_t(r.complexity_n));
        CodecPut(out, int64_t(r.report_big_o));
        CodecPut(out, int64_t(r.report_rms));
        CodecPut(out, r.allocs_per_iter);
        out += '\n';
        for (const auto& [counterName, counter] : r.counters) {
            out += "counter";
            CodecPut(out, counterName);
            CodecPut(out, counter.value);
            // Through uint32_t, so that kInvert is written as 2147483648 and not as a negative
            // number, which CodecTakeCounter's range would refuse.
            CodecPut(out, int64_t(uint32_t(counter.flags)));
            CodecPut(out, int64_t(counter.oneK));
            out += '\n';
        }
    }
    out += "errors";
    CodecPut(out, int64_t(results.errors));
    // The newline in front closes the errors line. Three runs without errors end in "errors", tab,
    // 0, then "end", tab, 3.
    out += "\nend";
    CodecPut(out, int64_t(results.runs.size()));
    out += '\n';
    return out;
}

bool BenchRunCodec::Decode(const std::string& text, Results* results) {
    if (text.size() > kMaxBytes) return false;
    const std::string_view all(text);
    // substr stops at the text's end, so a text shorter than the head merely compares unequal.
    if (all.substr(0, kCodecHead.size() + 1) != std::string(kCodecHead) + '\n') return false;
    Results decoded;
    bool errorsRead = false, ended = false;
    std::string_view fields[kCodecMaxFields];
    for (size_t at = kCodecHead.size() + 1; at < all.size();) {
        // A line counts only with its newline: an end line for 12 runs, cut after the 1, is not
        // taken for a count of 1.
        const size_t newline = all.find('\n', at);
        if (newline == std::string_view::npos || ended) return false;  // a cut line, or text past the end
        const std::string_view line = all.substr(at, newline - at);
        at = newline + 1;
        size_t count = 0;
        if (!CodecSplit(line, fields, &count)) return false;
        const std::string_view tag = fields[0];
        if (tag == "run" && count == kCodecRunFields && !errorsRead) {
            if (decoded.runs.size() >= kMaxRuns) return false;
            decoded.runs.emplace_back();
            if (!CodecTakeRun(fields, &decoded.runs.back())) return false;
        } else if (tag == "counter" && count == kCodecCounterFields && !errorsRead) {
            // A counter line names no run; it belongs to the last one read, so the order of lines
            // matters.
            if (decoded.runs.empty() || !CodecTakeCounter(fields, &decoded.runs.back())) return false;
        } else if (tag == "errors" && count == 2 && !errorsRead) {
            int64_t errors = 0;
            if (!CodecTake(fields[1], 0, std::numeric_limits<int>::max(), &errors)) return false;
            decoded.errors = int(errors);
            errorsRead = true;
        } else if (tag == "end" && count == 2 && errorsRead) {
            int64_t runs = 0;
            // The count must match the runs read, which catches run lines lost on the way. The
            // lower bound of 0 keeps the cast to unsigned exact.
            if (!CodecTake(fields[1], 0, kCodecMaxInt, &runs) || uint64_t(runs) != decoded.runs.size()) return false;
            ended = true;
        } else {
            return false;
        }
    }
    // Reached without an end line when the text stops cleanly between two lines, or holds the head
    // alone.
    if (!ended) return false;
    *results = std::move(decoded);
    return true;
}

}  // namespace TarvexBench
