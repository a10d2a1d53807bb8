// Exact decimal hot paths: reading prices, writing them into messages, and the
// add / multiply / round steps of tick and money math.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "core/decimal.hpp"

namespace {

using corvane::core::ExactDecimal;
using corvane::core::parse_decimal_text;
using corvane::core::RoundingMode;

// Built once on the first call and shared by reference afterwards. The order matters because
// BM_ParseOne picks its texts by position, so new entries belong at the end.
const std::vector<std::string>& texts() {
  static const std::vector<std::string> t{"21450.25", "0.25", "4500.125", "-1.999", "1_000",
                                          "487.25", "0.0000001", "1.5e3", "79228162514264.337593543950335"};
  return t;
}

// Dereferences the parse result unchecked, so the text must be a valid decimal.
ExactDecimal dec(const std::string& s) { return *parse_decimal_text(s); }

void BM_Parse(benchmark::State& state) {
  const auto& t = texts();
  std::size_t i = 0;
  for (auto _ : state) {
    // Cycles through all nine texts, so the reported time is an average over short, long, signed
    // and scientific forms.
    auto d = parse_decimal_text(t[i++ % t.size()]);
    benchmark::DoNotOptimize(d);
  }
}
BENCHMARK(BM_Parse);

// One text at a time: a plain price, and the slower scientific and 29-digit forms.
void BM_ParseOne(benchmark::State& state) {
  // The argument indexes texts() without a bounds check: 0 is "21450.25", 7 is "1.5e3" and 8 is
  // the 29-digit value.
  const std::string& text = texts()[static_cast<std::size_t>(state.range(0))];
  state.SetLabel(text);
  for (auto _ : state) {
    auto d = parse_decimal_text(text);
    benchmark::DoNotOptimize(d);
  }
}
BENCHMARK(BM_ParseOne)->Arg(0)->Arg(7)->Arg(8);

void BM_Format(benchmark::State& state) {
  // Parsed before the loop so that only to_string is timed.
  std::vector<ExactDecimal> v;
  for (const auto& s : texts()) v.push_back(dec(s));
  std::size_t i = 0;
  for (auto _ : state) {
    auto s = v[i++ % v.size()].to_string();
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BM_Format);

void BM_AddSameScale(benchmark::State& state) {
  const ExactDecimal a = dec("21450.25"), b = dec("0.25");
  for (auto _ : state) {
    auto r = a.checked_add(b);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_AddSameScale);

void BM_AddMixedScale(benchmark::State& state) {
  // Zero against three decimals: 21450 has to be taken as 21450.000 before the sum 21450.125 can
  // be formed.
  const ExactDecimal a = dec("21450"), b = dec("0.125");
  for (auto _ : state) {
    auto r = a.checked_add(b);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_AddMixedScale);

void BM_MultiplySmall(benchmark::State& state) {
  const ExactDecimal a = dec("21450.25"), b = dec("20");
  for (auto _ : state) {
    auto r = a.checked_mul(b);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_MultiplySmall);

void BM_MultiplyWide(benchmark::State& state) {
  // Product beyond 96 bits: the slow path that rounds digits away.
  const ExactDecimal a = dec("79228162514264.337593543950335"), b = dec("1.0000000000001");
  for (auto _ : state) {
    auto r = a.checked_mul(b);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_MultiplyWide);

void BM_Divide(benchmark::State& state) {
  // The quotient is exactly 85801, so no repeating digits have to be cut off.
  const ExactDecimal a = dec("21450.25"), b = dec("0.25");
  for (auto _ : state) {
    auto r = a.checked_div(b);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_Divide);

void BM_RoundHalfEven(benchmark::State& state) {
  // An exact tie at two places: half-even keeps the even digit and gives 4500.12, where rounding
  // half up would give 4500.13.
  const ExactDecimal a = dec("4500.125");
  for (auto _ : state) {
    auto r = a.round_dp(2, RoundingMode::kHalfEven);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_RoundHalfEven);

void BM_Compare(benchmark::State& state) {
  // Equal values written with different numbers of decimals, so the result is false and no
  // differing digit settles it early.
  const ExactDecimal a = dec("21450.25"), b = dec("21450.250");
  for (auto _ : state) {
    bool r = a < b;
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_Compare);

}  // namespace

BENCHMARK_MAIN();
