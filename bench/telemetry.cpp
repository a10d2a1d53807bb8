// The analytics before-send hook runs on every event that leaves: over an event of 50
// string properties with nothing private in them (50 remembered secrets and 200 private
// names, as a trader's desk holds), beside copying the same properties, the least any
// hook that may change them does.
//
// The log-forwarding output sits beside the log file on every line the runtime logs:
// with usage analytics not shared, one info line through it beside spdlog's null output.
#include <benchmark/benchmark.h>

#include <fmt/format.h>
#include <spdlog/logger.h>
#include <spdlog/sinks/null_sink.h>

#include "median_ratios.hpp"
#include "runtime/logging/log_forwarding.hpp"
#include "runtime/redaction.hpp"
#include "runtime/telemetry/telemetry.hpp"

namespace {

using namespace corvane;
using core::json::Value;

Value properties() {
  Value props = Value::object();
  for (int i = 0; i < 50; ++i)
    props[fmt::format("property_{}", i)] = fmt::format("chart area {} opened with the footprint layer and {} bars", i, i * 37);
  return props;
}

std::shared_ptr<runtime::telemetry::Telemetry> telemetry() {
  static auto t = [] {
    runtime::telemetry::TelemetryDeps deps;
    deps.env = [](std::string_view name) -> std::optional<std::string> {
      if (name == "HOME") return "/home/trader";
      return std::nullopt;
    };
    auto made = runtime::telemetry::Telemetry::make({std::string("phc_bench"), "https://analytics.invalid"},
                                                    std::filesystem::path("/home/trader/.local/share/corvane"), deps);
    made->set_consent(true, true);
    return made;
  }();
  return t;
}

void BM_BeforeSend(benchmark::State& state) {
  const Value props = properties();
  auto t = telemetry();
  for (auto _ : state) {
    runtime::telemetry::AnalyticsEvent event{"area opened", "id", props, std::nullopt};
    auto out = t->before_send(std::move(event));
    benchmark::DoNotOptimize(out);
  }
}

void BM_CopyProperties(benchmark::State& state) {
  const Value props = properties();
  for (auto _ : state) {
    runtime::telemetry::AnalyticsEvent event{"area opened", "id", props, std::nullopt};
    auto out = std::optional(std::move(event));
    benchmark::DoNotOptimize(out);
  }
}

void log_lines(benchmark::State& state, spdlog::sink_ptr sink) {
  spdlog::logger logger("corvane_market", std::move(sink));
  logger.set_level(spdlog::level::trace);
  int n = 0;
  for (auto _ : state) logger.info("bars loaded instrument={} count={}", "NQZ6.CME", ++n);
}

void BM_ForwardingSinkOff(benchmark::State& state) {
  static runtime::LogForwarder forwarder;  // off: usage analytics not shared
  log_lines(state, runtime::log_forwarding_sink(forwarder));
}

void BM_NullSink(benchmark::State& state) { log_lines(state, std::make_shared<spdlog::sinks::null_sink_mt>()); }

constexpr int kRuns = 9;
BENCHMARK(BM_BeforeSend)->Unit(benchmark::kMicrosecond)->Repetitions(kRuns);
BENCHMARK(BM_CopyProperties)->Unit(benchmark::kMicrosecond)->Repetitions(kRuns);
BENCHMARK(BM_ForwardingSinkOff)->Unit(benchmark::kNanosecond)->Repetitions(kRuns);
BENCHMARK(BM_NullSink)->Unit(benchmark::kNanosecond)->Repetitions(kRuns);

}  // namespace

int main(int argc, char** argv) {
  corvane::bench::MedianRatios reporter;
  reporter.pair("before_send / copy", "50 string properties, nothing private", "BM_BeforeSend", "BM_CopyProperties");
  reporter.pair("forwarding off / null sink", "one info line", "BM_ForwardingSinkOff", "BM_NullSink");
  return corvane::bench::run_shuffled(argc, argv, reporter, [] {
    for (int i = 0; i < 50; ++i) runtime::remember_secret(fmt::format("s3cr3t-{}-Kq{}", i * 7919, i));
    for (int i = 0; i < 200; ++i) runtime::remember_private_name(fmt::format("Trader Name {}", i));
  });
}
