// The redaction of texts that leave the process.
//
// scrub_private runs on every forwarded log line and analytics property: over a 4 KiB
// log line with 50 remembered secrets and 200 private names, with nothing to replace and
// with one name to replace, beside the plain loop of std::string::find and replace over
// a copy, list by list. A line with nothing to replace must come back without a single
// allocation (counted; a run that allocates fails).
//
// redact_text runs on feedback reports and shared pages: over a 10 KiB report, beside the
// same 13 RE2 patterns run one after the other with RE2::GlobalReplace.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include <re2/re2.h>

#include "allocation_count.hpp"
#include "median_ratios.hpp"
#include "runtime/redact_text.hpp"
#include "runtime/redaction.hpp"

namespace {

using namespace corvane;

std::vector<std::string> secrets() {
  std::vector<std::string> out;
  for (int i = 0; i < 50; ++i) out.push_back("s3cr3t-" + std::to_string(i * 7919) + "-Kq" + std::to_string(i));
  return out;
}

std::vector<std::string> names() {
  std::vector<std::string> out;
  const char* first[] = {"Avery", "Jordan", "Morgan", "Casey", "Riley", "Quinn", "Harper", "Rowan", "Sawyer", "Emerson"};
  const char* last[] = {"Lindqvist", "Okafor", "Tanaka", "Moreau", "Castillo", "Novak", "Haddad", "Oyelaran",
                        "Brennan", "Sorensen", "Whitlock", "Duarte", "Kowalczyk", "Ibarra", "Fairweather",
                        "Nakamura", "Achterberg", "Delacroix", "Venkataraman", "Ostrowski"};
  for (const char* f : first)
    for (const char* l : last) out.push_back(std::string(f) + " " + l);
  return out;
}

// Log text as the runtime writes it, names and secrets nowhere in it.
std::string log_line() {
  std::string line;
  const char* parts[] = {"2026-12-16T15:00:01.123456Z INFO corvane_runtime::connections: ",
                         "login accepted connection=rithmic-1 system=Rithmic Test gateway=Chicago Area ",
                         "account=ACC-1 fcm=fake-fcm ib=fake-ib heartbeat=60s plants=ticker,history,order,pnl ",
                         "quotes=NQZ6.CME,ESZ6.CME,CLF7.NYMEX depth=10 levels rate=250/s lag=3ms queue=0 "};
  for (std::size_t i = 0; line.size() < 4096; ++i) line += parts[i % 4];
  line.resize(4096);
  return line;
}

std::string log_line_with_name() {
  std::string line = log_line();
  line.replace(2048, 13, "Quinn Okafor ");
  return line;
}

// The plain way: a copy, then find and replace for every listed text in turn.
std::string naive_scrub(std::string_view text, const std::vector<std::string>& secrets,
                        const std::vector<std::string>& names) {
  std::string out(text);
  auto replace = [&out](const std::string& value, std::string_view mark) {
    for (std::size_t pos = out.find(value); pos != std::string::npos; pos = out.find(value, pos + mark.size()))
      out.replace(pos, value.size(), mark);
  };
  for (const auto& s : secrets) replace(s, "[redacted]");
  for (const auto& n : names) replace(n, "[private]");
  return out;
}

const std::vector<std::string>& listed_secrets() {
  static const auto s = secrets();
  return s;
}
const std::vector<std::string>& listed_names() {
  static const auto n = names();
  return n;
}

void scrub_private_over(benchmark::State& state, const std::string& line, bool must_not_allocate) {
  bench::reset_allocations();
  bench::counting = true;
  for (auto _ : state) {
    auto out = runtime::scrub_private(line);
    benchmark::DoNotOptimize(out.view().data());
  }
  bench::counting = false;
  const double per_run = static_cast<double>(bench::allocations()) / static_cast<double>(state.iterations());
  state.counters["allocs"] = per_run;
  if (must_not_allocate && bench::allocations() != 0) state.SkipWithError("a line without matches allocated");
}

void BM_ScrubPrivateNoMatch(benchmark::State& state) {
  static const std::string line = log_line();
  scrub_private_over(state, line, true);
}

void BM_ScrubPrivateOneMatch(benchmark::State& state) {
  static const std::string line = log_line_with_name();
  scrub_private_over(state, line, false);
}

void BM_NaiveNoMatch(benchmark::State& state) {
  static const std::string line = log_line();
  for (auto _ : state) benchmark::DoNotOptimize(naive_scrub(line, listed_secrets(), listed_names()));
}

void BM_NaiveOneMatch(benchmark::State& state) {
  static const std::string line = log_line_with_name();
  for (auto _ : state) benchmark::DoNotOptimize(naive_scrub(line, listed_secrets(), listed_names()));
}

// A feedback report's texts: log lines, a user's note, links, hosts and numbers.
std::string report_text() {
  const char* parts[] = {
      "2026-12-16 15:00:03.045Z WARN corvane_market::hub: rithmic reconnect failed gateway=wss://rituz00100.rithmic.com:443 ",
      "tried 10.20.30.40:65000 and fe80::1ff:fe23:4567:890a; order 84512377 rejected for account ABC12345-X ",
      "user note: my orders on NQ went missing after the restart, see /home/trader/corvane/notes.md and ",
      "C:\\Users\\trader\\Desktop\\shot.png, mail me at trader.one@example.com (password: hunter2) ",
      "Authorization: Bearer eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjM0NTY3ODkwIn0.abcdefghij token=9f8e7d6c5b4a ",
      "copy sync to followers took 37 ms, 12 fills, 3 brackets moved, P&L -125.50 USD on 2 contracts; ",
      "printer.local:631 gw.internal api.corvane.app build 0.1.0 on linux x86_64 session ses_0192a7 ",
      "key QWxhZGRpbjpvcGVuIHNlc2FtZQ0123456789abcdefXYZ was shown; the chart of ESZ6 stayed blank\n"};
  std::string text;
  for (std::size_t i = 0; text.size() < 10 * 1024; ++i) text += parts[i % 8];
  text.resize(10 * 1024);
  return text;
}

const std::string& report() {
  static const std::string text = report_text();
  return text;
}

void BM_RedactText(benchmark::State& state) {
  const std::vector<std::string> accounts{"ACC-1", "paper-main"};
  for (auto _ : state) benchmark::DoNotOptimize(runtime::redact_text(accounts, report()));
}

// The 13 patterns, compiled once, each run over the whole text with GlobalReplace: the
// key-value rule keeps its key through its group, the guarded rules replace every match.
void BM_GlobalReplace(benchmark::State& state) {
  struct Compiled {
    std::unique_ptr<RE2> re;
    std::string rewrite;
  };
  static const auto compiled = [] {
    std::vector<Compiled> out;
    for (const auto& rule : runtime::redaction_rules()) {
      auto re = std::make_unique<RE2>(re2::StringPiece(rule.pattern.data(), rule.pattern.size()));
      out.push_back({std::move(re), rule.replacement ? std::string(*rule.replacement) : std::string("\\1=[redacted]")});
    }
    return out;
  }();
  for (auto _ : state) {
    std::string text = report();
    for (const auto& c : compiled) RE2::GlobalReplace(&text, *c.re, c.rewrite);
    benchmark::DoNotOptimize(text);
  }
}

constexpr int kRuns = 9;
BENCHMARK(BM_ScrubPrivateNoMatch)->Unit(benchmark::kMicrosecond)->Repetitions(kRuns);
BENCHMARK(BM_NaiveNoMatch)->Unit(benchmark::kMicrosecond)->Repetitions(kRuns);
BENCHMARK(BM_ScrubPrivateOneMatch)->Unit(benchmark::kMicrosecond)->Repetitions(kRuns);
BENCHMARK(BM_NaiveOneMatch)->Unit(benchmark::kMicrosecond)->Repetitions(kRuns);
BENCHMARK(BM_RedactText)->Unit(benchmark::kMicrosecond)->Repetitions(kRuns);
BENCHMARK(BM_GlobalReplace)->Unit(benchmark::kMicrosecond)->Repetitions(kRuns);

}  // namespace

int main(int argc, char** argv) {
  corvane::bench::MedianRatios reporter;
  reporter.pair("scrub_private / find and replace", "4 KiB line, nothing to replace", "BM_ScrubPrivateNoMatch",
                "BM_NaiveNoMatch")
      .pair("scrub_private / find and replace", "4 KiB line, one name", "BM_ScrubPrivateOneMatch", "BM_NaiveOneMatch")
      .pair("redact_text / 13 GlobalReplace", "10 KiB report", "BM_RedactText", "BM_GlobalReplace");
  return corvane::bench::run_shuffled(argc, argv, reporter, [] {
    for (const auto& s : listed_secrets()) runtime::remember_secret(s);
    for (const auto& n : listed_names()) runtime::remember_private_name(n);
  });
}
