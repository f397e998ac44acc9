#include "bench/BenchNames.h"

#include <cstring>

namespace TarvexBench {

namespace {

// Whether `part` is one of the suffixes a benchmark's settings add to its name.
bool IsSettingPart(const std::string& part) {
    for (const char* time : {"real_time", "manual_time", "process_time"})
        if (part == time) return true;
    for (const char* key : {"min_time:", "min_warmup_time:", "iterations:", "repeats:", "threads:"}) {
        const size_t n = std::strlen(key);
        if (part.size() > n && part.compare(0, n, key) == 0 &&
            part.find_first_not_of("0123456789.", n) == std::string::npos)
            return true;
    }
    return false;
}

}  // namespace

std::string BenchNames::RowName(const std::string& instanceName) {
    std::string name = instanceName;
    for (;;) {
        const size_t slash = name.rfind('/');
        if (slash == std::string::npos || !IsSettingPart(name.substr(slash + 1))) return name;
        name.resize(slash);
    }
}

std::string BenchNames::ExactPattern(const std::vector<std::string>& instanceNames) {
    if (instanceNames.empty()) return "";
    std::string pattern = "^(";
    for (size_t i = 0; i < instanceNames.size(); ++i) {
        if (i) pattern += '|';
        for (char c : instanceNames[i]) {
            // "]" and "}" are plain characters outside a bracket; escaped, they are errors.
            if (c && std::strchr("\\.^$|()[{*+?", c)) pattern += '\\';
            pattern += c;
        }
    }
    return pattern + ")$";
}

}  // namespace TarvexBench
