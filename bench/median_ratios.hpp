#pragma once
// For a benchmark program whose figure is the time of one benchmark over its floor's:
// every benchmark repeated, the repetitions of all of them shuffled together (random
// interleaving), so a stretch of busy neighbours on a shared machine slows both sides
// alike, and after the console table one line per pair with the ratio of their medians.
// A pair may also compare a counter both report (the median of its value over each side's
// runs), for a figure that is not a time.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace corvane::bench {

class MedianRatios : public benchmark::ConsoleReporter {
 public:
  // The table as the console reporter's options say (coloured and tabular by default).
  explicit MedianRatios(OutputOptions options = OO_Defaults) : ConsoleReporter(options) {}

  // After the table: "{what}, median of the runs, {kind}: {ratio}x ({top} ms / {floor} ms)", in
  // the benchmarks' own time unit.
  MedianRatios& pair(std::string what, std::string kind, std::string top, std::string floor) {
    pairs_.push_back(Pair{std::move(what), std::move(kind), std::move(top), std::move(floor)});
    return *this;
  }
  // After the table: "{what}, median of the runs, {counter}: {ratio}x ({top} / {floor})". The
  // benchmarks are named with their arguments ("QuotePath/workers:0/rate:2000"); each side's
  // median is over its runs (one run: that run's value), runs that failed left out.
  MedianRatios& counter_pair(std::string what, std::string counter, std::string top, std::string floor) {
    counter_pairs_.push_back(Pair{std::move(what), std::move(counter), std::move(top), std::move(floor)});
    return *this;
  }

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& run : runs)
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
        medians_[run.run_name.function_name] = {run.GetAdjustedRealTime(), benchmark::GetTimeUnitString(run.time_unit)};
    if (counter_pairs_.empty()) return;
    for (const auto& run : runs) {
      if (run.error_occurred) continue;
      const auto& name = run.run_name;
      const auto key = name.args.empty() ? name.function_name : name.function_name + "/" + name.args;
      // Repeated runs also report their median, the same figure; it alone is reported
      // when the runs are not.
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (run.run_type != Run::RT_Iteration && !median) continue;
      for (const auto& [counter, value] : run.counters)
        (median ? counter_medians_[key][counter] : counter_runs_[key][counter]).push_back(value.value);
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const auto& p : pairs_) {
      const auto top = medians_.find(p.top);
      const auto floor = medians_.find(p.floor);
      if (top == medians_.end() || floor == medians_.end() || floor->second.time <= 0) continue;
      const Median& t = top->second;
      const Median& f = floor->second;
      char line[240];
      std::snprintf(line, sizeof line, "%s, median of the runs, %s: %.3fx (%.3f %s / %.3f %s)\n", p.what.c_str(),
                    p.kind.c_str(), t.time / f.time, t.time, t.unit, f.time, f.unit);
      GetOutputStream() << line;
    }
    for (const auto& p : counter_pairs_) {
      const double top = counter_median(p.top, p.kind);
      const double floor = counter_median(p.floor, p.kind);
      if (!(top >= 0) || !(floor > 0)) continue;
      char line[240];
      std::snprintf(line, sizeof line, "%s, median of the runs, %s: %.3fx (%.3f / %.3f)\n", p.what.c_str(),
                    p.kind.c_str(), top / floor, top, floor);
      GetOutputStream() << line;
    }
  }

 private:
  struct Pair {
    std::string what, kind, top, floor;
  };
  struct Median {
    double time = 0;
    const char* unit = "";
  };
  // The median of a counter over a benchmark's runs; -1 when none reported it.
  double counter_median(const std::string& benchmark, const std::string& counter) const {
    const auto& source = counter_medians_.contains(benchmark) ? counter_medians_ : counter_runs_;
    const auto runs = source.find(benchmark);
    if (runs == source.end()) return -1;
    const auto values = runs->second.find(counter);
    if (values == runs->second.end() || values->second.empty()) return -1;
    auto v = values->second;
    std::sort(v.begin(), v.end());
    const auto n = v.size();
    return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
  }

  std::vector<Pair> pairs_;
  std::map<std::string, Median> medians_;
  std::vector<Pair> counter_pairs_;  // kind: the counter's name
  // Benchmark, counter: the values of its runs, or of its median aggregate.
  std::map<std::string, std::map<std::string, std::vector<double>>> counter_runs_, counter_medians_;
};

// The program's main: shuffled runs unless the command line says otherwise (a later flag
// wins), `before` once ahead of every benchmark, then the runs through `reporter`.
inline int run_shuffled(int argc, char** argv, MedianRatios& reporter, const std::function<void()>& before = {}) {
  std::vector<char*> args(argv, argv + argc);
  std::string interleave = "--benchmark_enable_random_interleaving=true";
  args.insert(args.begin() + 1, interleave.data());
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
  if (before) before();
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

}  // namespace corvane::bench
