#pragma once
// For a benchmark program whose figure is the time of one benchmark over its floor's:
// every benchmark repeated, the repetitions of all of them shuffled together (random
// interleaving), so a stretch of busy neighbours on a shared machine slows both sides
// alike, and after the console table one line per pair with the ratio of their medians.
#include <benchmark/benchmark.h>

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
  // After the table: "{what}, median of the runs, {kind}: {ratio}x ({top} ms / {floor} ms)", in
  // the benchmarks' own time unit.
  MedianRatios& pair(std::string what, std::string kind, std::string top, std::string floor) {
    pairs_.push_back(Pair{std::move(what), std::move(kind), std::move(top), std::move(floor)});
    return *this;
  }

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& run : runs)
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
        medians_[run.run_name.function_name] = {run.GetAdjustedRealTime(), benchmark::GetTimeUnitString(run.time_unit)};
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
  }

 private:
  struct Pair {
    std::string what, kind, top, floor;
  };
  struct Median {
    double time = 0;
    const char* unit = "";
  };
  std::vector<Pair> pairs_;
  std::map<std::string, Median> medians_;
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
