// The scrubbing of a shared conversation page, run on every text of every page.
//
// scrub_share_text over a 20,000-character analyst answer (sizes, amounts, studies,
// times and plain prose), beside the same four size and seven money patterns run one
// after the other with RE2::GlobalReplace and no word lists. Both sides redact the text
// first, as a page does; a second pair leaves the redaction out and sets the rules alone
// beside GlobalReplace.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include <re2/re2.h>

#include "median_ratios.hpp"
#include "runtime/redact_text.hpp"
#include "runtime/share/share_scrub.hpp"

namespace {

using namespace corvane;

// An analyst's answer as a page shows it: Markdown prose with the numbers traders write.
std::string answer_text() {
  const char* parts[] = {
      "## NQ into the open\n\nPrice held the overnight low at 21,042.25 and the 20 ema on the 5m ",
      "turned up; I bought 3 contracts at 21,050 and added 2 more on the retest, so the position size is 5. ",
      "P&L: $1,250 so far, up 2.5k this week, and the stop loss 20 points under the entry stays. ",
      "Exit 3.5 points early if the vwap breaks; made 500 on the first scale out of 2-lots, ",
      "then long 20 ema holds for another 45 minutes. Tick size 4 on the footprint, row size 2, ",
      "and the 14 period rsi sits at 61.3. +1,250 today after fees of USD 42.50; cash is now 48,300 dollars. ",
      "The window of 10:30 to 11:15 had the heaviest volume, about 18,400 contracts an hour on the front month. ",
      "Sold 1 at the high, covered 1 on the pullback; net liq stands at 52,100. Nothing else changed.\n\n"};
  std::string text;
  for (std::size_t i = 0; text.size() < 20'000; ++i) text += parts[i % 8];
  text.resize(20'000);
  return text;
}

const std::string& answer() {
  static const std::string text = answer_text();
  return text;
}

const std::vector<std::string>& account_words() {
  static const std::vector<std::string> words{"ACC-48213", "Pat Trader", "live:ACC-48213"};
  return words;
}

// The eleven patterns as plain GlobalReplace rules, each match replaced whole: the cost
// of the patterns alone, without the words around a match.
struct Compiled {
  const RE2* re;
  std::string rewrite;
};
const std::vector<Compiled>& global_rules() {
  static const auto compiled = [] {
    std::vector<Compiled> out;
    for (auto rules : {runtime::share::share_size_rules(), runtime::share::share_money_rules()})
      for (const auto& r : rules) out.push_back({r.pattern.get(), std::string(r.replacement)});
    return out;
  }();
  return compiled;
}

void global_replace(std::string& text) {
  for (const auto& c : global_rules()) RE2::GlobalReplace(&text, *c.re, c.rewrite);
}

void BM_ScrubShareText(benchmark::State& state) {
  const runtime::share::ScrubContext context{account_words(), false};
  for (auto _ : state) benchmark::DoNotOptimize(runtime::share::scrub_share_text(context, answer(), 20'000));
}

void BM_RedactThenGlobalReplace(benchmark::State& state) {
  for (auto _ : state) {
    std::string text = runtime::redact_text(account_words(), answer());
    global_replace(text);
    benchmark::DoNotOptimize(text);
  }
}

void BM_ShareRules(benchmark::State& state) {
  for (auto _ : state) {
    std::string text = answer();
    for (const auto& r : runtime::share::share_size_rules()) text = runtime::share::apply_share_rule(r, text);
    for (const auto& r : runtime::share::share_money_rules()) text = runtime::share::apply_share_rule(r, text);
    benchmark::DoNotOptimize(text);
  }
}

void BM_GlobalReplace(benchmark::State& state) {
  for (auto _ : state) {
    std::string text = answer();
    global_replace(text);
    benchmark::DoNotOptimize(text);
  }
}

constexpr int kRuns = 9;
BENCHMARK(BM_ScrubShareText)->Unit(benchmark::kMicrosecond)->Repetitions(kRuns);
BENCHMARK(BM_RedactThenGlobalReplace)->Unit(benchmark::kMicrosecond)->Repetitions(kRuns);
BENCHMARK(BM_ShareRules)->Unit(benchmark::kMicrosecond)->Repetitions(kRuns);
BENCHMARK(BM_GlobalReplace)->Unit(benchmark::kMicrosecond)->Repetitions(kRuns);

}  // namespace

int main(int argc, char** argv) {
  corvane::bench::MedianRatios reporter;
  reporter
      .pair("scrub_share_text / redact_text and 11 GlobalReplace", "20,000-character answer", "BM_ScrubShareText",
            "BM_RedactThenGlobalReplace")
      .pair("the 11 share rules / 11 GlobalReplace", "20,000-character answer", "BM_ShareRules", "BM_GlobalReplace");
  return corvane::bench::run_shuffled(argc, argv, reporter, [] {});
}
