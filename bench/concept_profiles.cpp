// The concepts levels' volume profiles, on one session of 1,000,000 prints:
// - the session profile built from the prints and summarised into its POC and value
//   area (the concepts path: VolumeProfile, profile_levels), beside the same prints
//   summed into a std::map<std::int64_t, double> with a naive POC and value area;
// - the developing session read from the hub's recording: extended by the 2 s of prints
//   since the last call, beside measuring it again from its open (a fresh store).
#include <benchmark/benchmark.h>

#include <optional>
#include <stdexcept>
#include <map>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/detached.hpp>

#include "async/clock.hpp"
#include "concepts/session_profiles.hpp"
#include "core/calendar.hpp"
#include "market/hub/market_hub.hpp"
#include "support/scripted_market_provider.hpp"

namespace {

using namespace corvane;
using namespace std::chrono_literals;

constexpr std::size_t kSessionPrints = 1'000'000;
constexpr auto kCal = core::SessionCalendar::cme_equity_index;
constexpr std::int64_t kSecond = 1'000'000'000;
constexpr std::int64_t kTickScaled = 25;  // 0.25, two decimals
constexpr std::int64_t kBase = 2'100'000;  // 21000.00
const core::CalendarDate kDate(2026, 12, 16);
const core::TradingSession kSession = *core::session(kCal, kDate);
const core::Price kTick(core::ExactDecimal::from_scaled(kTickScaled, 2));
const core::InstrumentId kId = *core::InstrumentId::parse("NQZ6.CME");

// A print every `step` from the open, 400 rows around 21000 with a hump in the middle.
core::Print print_of(std::size_t i, std::int64_t step) {
  core::Print p;
  p.instrument = "NQZ6.CME";
  p.time = kSession.open.ns + static_cast<std::int64_t>(i) * step;
  const std::int64_t row = static_cast<std::int64_t>((i * 7919) % 400);
  const std::int64_t near = 200 - std::abs(row - 200);
  p.price = core::Price(core::ExactDecimal::from_scaled(kBase + ((row + near) / 2) * kTickScaled, 2));
  p.size = core::Qty(core::ExactDecimal(1 + static_cast<std::int64_t>(i % 7)));
  p.aggressor = i % 2 ? core::Aggressor::buy : core::Aggressor::sell;
  p.aggressor_source = core::AggressorSource::exchange;
  return p;
}

// The session's prints spread over its first 6 hours.
constexpr std::int64_t kStep = 6 * 3600 * kSecond / static_cast<std::int64_t>(kSessionPrints);

const std::vector<core::Print>& session_prints() {
  static const std::vector<core::Print> prints = [] {
    std::vector<core::Print> out;
    out.reserve(kSessionPrints);
    for (std::size_t i = 0; i < kSessionPrints; ++i) out.push_back(print_of(i, kStep));
    return out;
  }();
  return prints;
}

void BM_SessionProfileBuiltAndSummarised(benchmark::State& state) {
  const auto& prints = session_prints();
  for (auto _ : state) {
    concepts::MeasuredProfile measured{market::VolumeProfile(kTick), false};
    for (const auto& p : prints) measured.profile.add_print(p);
    auto levels = concepts::profile_levels(measured, concepts::ProfileLevelKind::session, kId, kSession.close);
    benchmark::DoNotOptimize(levels);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(prints.size()));
}
BENCHMARK(BM_SessionProfileBuiltAndSummarised)->Unit(benchmark::kMillisecond);

// The baseline: volume per price in ticks, the POC the largest row (first on a tie), the
// value area grown from it one row at a time on the larger side to 70% of the volume.
void BM_NaiveMapProfile(benchmark::State& state) {
  const auto& prints = session_prints();
  const double tick = kTick.to_f64();
  for (auto _ : state) {
    std::map<std::int64_t, double> rows;
    double total = 0;
    for (const auto& p : prints) {
      const double size = p.size.to_f64();
      rows[static_cast<std::int64_t>(std::llround(p.price.to_f64() / tick))] += size;
      total += size;
    }
    auto poc = rows.begin();
    for (auto it = rows.begin(); it != rows.end(); ++it)
      if (it->second > poc->second) poc = it;
    auto low = poc;
    auto high = poc;
    double in = poc->second;
    while (in < 0.7 * total) {
      const double down = low != rows.begin() ? std::prev(low)->second : -1;
      const double up = std::next(high) != rows.end() ? std::next(high)->second : -1;
      if (down < 0 && up < 0) break;
      if (up >= down) in += (++high)->second;
      else in += (--low)->second;
    }
    benchmark::DoNotOptimize(poc->first);
    benchmark::DoNotOptimize(low->first);
    benchmark::DoNotOptimize(high->first);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(prints.size()));
}
BENCHMARK(BM_NaiveMapProfile)->Unit(benchmark::kMillisecond);

// A hub whose recording holds the session's prints, on a fake clock 2 s after the last.
struct RecordedSession {
  boost::asio::io_context io;
  std::shared_ptr<async::FakeClock> clock;
  std::shared_ptr<market::MarketRouter> router = std::make_shared<market::MarketRouter>();
  std::shared_ptr<host::Bus> bus = std::make_shared<host::Bus>();
  std::shared_ptr<market::MarketHub> hub;
  std::shared_ptr<market::InstrumentLive> live;
  std::size_t pushed = 0;

  RecordedSession() {
    auto provider = std::make_shared<testing::ScriptedMarketProvider>("scripted");
    provider->spec_.sessions = kCal;
    provider->spec_.tick_size = kTick;
    router->add_provider(provider);
    clock = std::make_shared<async::FakeClock>(core::Timestamp{kSession.open.ns});
    hub = market::MarketHub::create(router, bus, io.get_executor(), clock);
    live = hub->ensure_live_state("NQZ6.CME", false);
    live->start_keeping();
    live->begin_recording("scripted");
    const auto& prints = session_prints();
    for (std::size_t i = 0; i < prints.size(); i += 4096) {
      const std::vector<core::Print> batch(prints.begin() + static_cast<std::ptrdiff_t>(i),
                                           prints.begin() + static_cast<std::ptrdiff_t>(std::min(i + 4096, prints.size())));
      live->push(batch);
    }
    pushed = prints.size();
    clock->advance(std::chrono::nanoseconds(prints.back().time + 2 * kSecond + 1 - kSession.open.ns));
  }
  // Records the prints of the next 2 s and moves the clock past them.
  void two_seconds_more() {
    std::vector<core::Print> batch;
    const std::int64_t end = clock->utc_now().ns;
    for (;;) {
      auto p = print_of(pushed, kStep);
      if (p.time >= end) break;
      batch.push_back(std::move(p));
      ++pushed;
    }
    live->push(batch);
    clock->advance(2s);
  }
  concepts::MeasuredProfile developing(concepts::SessionProfiles& profiles) {
    std::optional<market::MarketResult<concepts::MeasuredProfile>> out;
    auto body = [](concepts::SessionProfiles& p, core::Timestamp now,
                   std::optional<market::MarketResult<concepts::MeasuredProfile>>& into) -> boost::asio::awaitable<void> {
      auto r = co_await p.developing_session("scripted", "NQZ6.CME", kTick, kSession, now);
      into.emplace(std::move(r));
    };
    boost::asio::co_spawn(io, body(profiles, clock->utc_now(), out), boost::asio::detached);
    while (!out) {
      io.restart();
      io.run_one();
    }
    if (!*out) throw std::runtime_error(out->error().to_string());
    return std::move(**out);
  }
  ~RecordedSession() {
    hub->shutdown();
    io.restart();
    io.poll();
  }
};

RecordedSession& recorded() {
  static RecordedSession s;
  return s;
}

void BM_DevelopingSessionMeasuredFromItsOpen(benchmark::State& state) {
  auto& s = recorded();
  for (auto _ : state) {
    concepts::SessionProfiles profiles(s.hub, s.clock);
    auto measured = s.developing(profiles);
    benchmark::DoNotOptimize(measured.profile.rows().size());
  }
}
BENCHMARK(BM_DevelopingSessionMeasuredFromItsOpen)->Unit(benchmark::kMillisecond);

void BM_DevelopingSessionExtendedBy2s(benchmark::State& state) {
  auto& s = recorded();
  concepts::SessionProfiles profiles(s.hub, s.clock);
  (void)s.developing(profiles);
  for (auto _ : state) {
    state.PauseTiming();
    s.two_seconds_more();
    state.ResumeTiming();
    auto measured = s.developing(profiles);
    benchmark::DoNotOptimize(measured.profile.rows().size());
  }
}
BENCHMARK(BM_DevelopingSessionExtendedBy2s)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
