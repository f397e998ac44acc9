// BenchNames: between the names Google Benchmark gives a benchmark instance
// ("BM_Draw/1000/iterations:20/real_time") and the names the ratio rows use
// ("BM_Draw/1000"), and the filter that runs exactly a set of instances.
// Plain functions of their arguments.
#pragma once

#include <string>
#include <vector>

namespace TarvexBench {

class BenchNames {
public:
    // The instance's name without the suffixes its settings add (min_time:,
    // min_warmup_time:, iterations:, repeats:, threads:, and the time kind).
    static std::string RowName(const std::string& instanceName);
    // A --benchmark_filter pattern matching exactly `instanceNames`, each
    // matched whole, its special characters escaped; "" for none.
    static std::string ExactPattern(const std::vector<std::string>& instanceNames);
};

}  // namespace TarvexBench
