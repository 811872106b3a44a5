#pragma once
// The command line and the registration that the side-by-side benchmarks
// (each contender timed in turn, round by round) share: --5m adds the 5M
// records size, --rounds=N sets the rounds, --records=N[,N...] replaces the
// sizes; an option the caller takes (take_other) is its own; the rest goes
// to Google Benchmark.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace bench_side_by_side {

// A figure over the rounds: the median, the least and the greatest.
struct Spread {
  double median = 0, low = 0, high = 0;
};

inline Spread spread_of(std::vector<double> v) {
  Spread s;
  if (v.empty()) return s;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  s.median = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
  s.low = v.front();
  s.high = v.back();
  return s;
}

// Reads the command line into sizes and rounds, and runs the benchmark
// `name` (one argument: the records) over the sizes, each size `rounds`
// iterations of manual time. Returns the exit status: 2 for bad sizes, 1 for
// options Google Benchmark does not know, 0 once the runs are done.
inline int run(int argc, char** argv, const char* program, const char* name, void (*bench)(benchmark::State&),
               std::vector<int> sizes, int& rounds,
               const std::function<bool(const std::string&)>& take_other = nullptr) {
  bool big = false;
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    const std::string a = argv[i];
    if (i > 0 && a == "--5m") {
      big = true;
    } else if (i > 0 && take_other && take_other(a)) {
    } else if (i > 0 && a.rfind("--rounds=", 0) == 0) {
      rounds = std::max(1, std::atoi(a.c_str() + 9));
    } else if (i > 0 && a.rfind("--records=", 0) == 0) {
      sizes.clear();
      for (const char* p = a.c_str() + 10; *p != '\0';) {
        char* end = nullptr;
        const long n = std::strtol(p, &end, 10);
        if (end == p || n < 1 || n > 5600000) {
          std::fprintf(stderr, "%s: bad --records\n", program);
          return 2;
        }
        sizes.push_back(static_cast<int>(n));
        p = *end == ',' ? end + 1 : end;
      }
    } else {
      rest.push_back(argv[i]);
    }
  }
  if (big) sizes.push_back(5000000);
  int rest_count = static_cast<int>(rest.size());
  rest.push_back(nullptr);
  benchmark::Initialize(&rest_count, rest.data());
  if (benchmark::ReportUnrecognizedArguments(rest_count, rest.data())) return 1;
  benchmark::internal::Benchmark* b = benchmark::RegisterBenchmark(name, bench);
  b->ArgName("records")->Iterations(rounds)->UseManualTime()->Unit(benchmark::kMillisecond);
  for (int n : sizes) b->Arg(n);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

}  // namespace bench_side_by_side
