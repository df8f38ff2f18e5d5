// A console reporter that also prints ratios between benchmarks of one run.
//
//   int main(int argc, char** argv) {
//     benchmark::Initialize(&argc, argv);
//     znt::bench::RatioReporter reporter({{"BM_Ours", "BM_Baseline"}});
//     benchmark::RunSpecifiedBenchmarks(&reporter);
//   }
//
// After the usual table it prints, for each pair, the subject's time per
// iteration over the baseline's, both measured in this run.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace znt::bench {

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Pairs of (subject, baseline) benchmark names, as Google Benchmark prints
  // them (arguments included, e.g. "BM_Move/10").
  explicit RatioReporter(std::vector<std::pair<std::string, std::string>> pairs) : pairs_(std::move(pairs)) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Iteration && !run.error_occurred && run.iterations > 0) {
        seconds_[run.benchmark_name()] = run.GetAdjustedRealTime() * multiplier(run.time_unit);
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\n%-44s %-44s %12s\n", "subject", "baseline", "ratio");
    for (const auto& [subject, baseline] : pairs_) {
      const auto s = seconds_.find(subject), b = seconds_.find(baseline);
      if (s == seconds_.end() || b == seconds_.end() || b->second <= 0) {
        std::printf("%-44s %-44s %12s\n", subject.c_str(), baseline.c_str(), "(not run)");
        continue;
      }
      std::printf("%-44s %-44s %11.2fx\n", subject.c_str(), baseline.c_str(), s->second / b->second);
    }
    std::fflush(stdout);
  }

 private:
  static double multiplier(benchmark::TimeUnit unit) {
    switch (unit) {
      case benchmark::kNanosecond: return 1e-9;
      case benchmark::kMicrosecond: return 1e-6;
      case benchmark::kMillisecond: return 1e-3;
      default: return 1;
    }
  }

  std::vector<std::pair<std::string, std::string>> pairs_;
  std::map<std::string, double> seconds_;
};

}  // namespace znt::bench
