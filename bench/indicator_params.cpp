// Completing a full VWAP params object (every input and every plot and fill style given),
// as the indicators service does for each computation, beside Boost.JSON parsing the same
// object's text as a baseline for the cost of one pass over it.
#include <benchmark/benchmark.h>

#include <boost/json.hpp>
#include <string>

#include "core/json/json.hpp"
#include "protocol/indicators/builtin_specs.hpp"
#include "protocol/indicators/params.hpp"

namespace bench {

namespace json = corvane::core::json;
namespace protocol = corvane::protocol;

const std::string& vwap_params_text() {
  static const std::string text = [] {
    std::string plots = R"("vwap":{"color":"mist","width":1.5,"line":"solid","opacity":0.6,"visible":true})";
    std::string fills;
    std::string inputs = R"("period":"week")";
    for (int n = 1; n <= 3; ++n) {
      const std::string i = std::to_string(n);
      inputs += ",\"band" + i + "\":true,\"mult" + i + "\":" + std::to_string(n) + ".5";
      for (const char* side : {"upper", "lower"}) {
        plots += ",\"" + std::string(side) + i + R"(":{"color":"#aabbcc","width":1,"line":"dash","opacity":0.4,"visible":true})";
      }
      if (n > 1) fills += ",";
      fills += "\"band" + i + R"(":{"color":"t3","opacity":0.05,"visible":true})";
    }
    return "{\"inputs\":{" + inputs + "},\"style\":{\"plots\":{" + plots + "},\"fills\":{" + fills +
           R"(},"labels":{"priceScale":true,"name":true,"value":false}}})";
  }();
  return text;
}

void BM_CompleteVwapParams(benchmark::State& state) {
  const auto spec = *protocol::builtin_indicator_spec(protocol::LayerKind::vwap);
  const json::Value params = *json::parse(vwap_params_text());
  if (!protocol::IndicatorParams::complete(spec, params)) state.SkipWithError("the params were refused");
  for (auto _ : state) {
    auto completed = protocol::IndicatorParams::complete(spec, params);
    benchmark::DoNotOptimize(completed);
  }
}
BENCHMARK(BM_CompleteVwapParams)->Unit(benchmark::kMicrosecond);

// With the declaration built for the call, as a caller holding only the kind does.
void BM_CompleteVwapParamsWithDeclaration(benchmark::State& state) {
  const json::Value params = *json::parse(vwap_params_text());
  for (auto _ : state) {
    auto completed =
        protocol::IndicatorParams::complete(*protocol::builtin_indicator_spec(protocol::LayerKind::vwap), params);
    benchmark::DoNotOptimize(completed);
  }
}
BENCHMARK(BM_CompleteVwapParamsWithDeclaration)->Unit(benchmark::kMicrosecond);

void BM_ParseVwapParamsBoostJson(benchmark::State& state) {
  const std::string& text = vwap_params_text();
  for (auto _ : state) {
    boost::json::value v = boost::json::parse(text);
    benchmark::DoNotOptimize(v);
  }
}
BENCHMARK(BM_ParseVwapParamsBoostJson)->Unit(benchmark::kMicrosecond);

void BM_ParseVwapParamsCore(benchmark::State& state) {
  const std::string& text = vwap_params_text();
  for (auto _ : state) {
    auto v = json::parse(text);
    benchmark::DoNotOptimize(v);
  }
}
BENCHMARK(BM_ParseVwapParamsCore)->Unit(benchmark::kMicrosecond);

}  // namespace bench

BENCHMARK_MAIN();
