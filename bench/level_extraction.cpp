// Reading the levels of one vendor answer that lists 2,000 items (a price each, a few
// not applicable), beside Boost.JSON parsing the same text: once an answer is parsed,
// reading it with its request's selectors must cost less than the parse did.
#include <benchmark/benchmark.h>

#include <string>

#include <boost/json.hpp>

#include "core/json/json.hpp"
#include "intel/source/select/answer_extraction.hpp"
#include "median_ratios.hpp"

namespace corvane::intel {
namespace {

constexpr int kItems = 2000;

std::string answer_text() {
  std::string text = R"({"timestamp":1772636400,"spot":21000.25,"zero_gamma":21010.5,"levels":[)";
  for (int i = 0; i < kItems; ++i) {
    if (i) text += ',';
    text += R"({"type":"strike_)" + std::to_string(i) + R"(","label":"Strike )" + std::to_string(i) +
            R"(","price":)" + (i % 50 == 0 ? std::string("0") : std::to_string(20000 + i) + ".25") + "}";
  }
  return text + "]}";
}

const std::string& text() {
  static const std::string t = answer_text();
  return t;
}

RequestSpec request() {
  return *core::json::from_text<RequestSpec>(R"({"id":"gex","package":"Gex Full","path":"/gex",
    "asOf":{"path":"timestamp"},"spot":"spot","fields":[{"field":"zero_gamma"}],
    "items":{"path":"levels","field":"type","price":"price","label":"label","naIf":[0]}})");
}

void BM_ExtractItems(benchmark::State& state) {
  const auto spec = request();
  const auto answer = *core::json::parse(text());
  for (auto _ : state) {
    auto extraction = extract_answer_levels(spec, answer);
    benchmark::DoNotOptimize(extraction);
  }
}
BENCHMARK(BM_ExtractItems)->Repetitions(12)->ReportAggregatesOnly(true);

void BM_BoostJsonParse(benchmark::State& state) {
  for (auto _ : state) {
    auto parsed = boost::json::parse(text());
    benchmark::DoNotOptimize(parsed);
  }
}
BENCHMARK(BM_BoostJsonParse)->Repetitions(12)->ReportAggregatesOnly(true);

}  // namespace
}  // namespace corvane::intel

int main(int argc, char** argv) {
  corvane::bench::MedianRatios reporter;
  reporter.pair("level extraction, 2,000 items of a parsed answer", "extraction over Boost.JSON's parse",
                "BM_ExtractItems", "BM_BoostJsonParse");
  return corvane::bench::run_shuffled(argc, argv, reporter);
}
