#pragma once
// Live bars of a Rithmic instrument. The ticker plant gives prints, not bars: each live
// bar subscription runs one task that builds the bars of its timeframe from the
// instrument's print stream and sends every change of the forming bar. The bar that is
// forming when the task starts began before it did; its earlier part (the seed) comes
// from the history plant, and the prints of that bar wait until the seed is in, so the
// first bar sent is complete. Every task also records its forming bar in the provider's
// live-bar table, where bar history reads it.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "async/broadcast.hpp"
#include "async/clock.hpp"
#include "async/mpsc.hpp"
#include "core/bar_buckets.hpp"
#include "core/bars.hpp"
#include "core/print.hpp"
#include "core/session_calendar.hpp"
#include "core/timeframe.hpp"
#include "market/foreground_reads.hpp"
#include "market/provider.hpp"
#include "rithmic/symbols.hpp"

namespace corvane::rithmic {

// One item of a live bar stream: the bar and whether it will not change any more.
struct LiveBar {
  std::string instrument;
  core::Timeframe timeframe;
  core::Bar bar;
  bool closed = false;
  friend bool operator==(const LiveBar&, const LiveBar&) = default;
};

// The series of one live bar stream.
struct LiveBarKey {
  std::string symbol;
  std::string exchange;
  std::uint32_t count = 1;
  core::TimeUnit unit = core::TimeUnit::minutes;
  friend auto operator<=>(const LiveBarKey&, const LiveBarKey&) = default;
};

// The newest forming bar of every live bar stream, shared by the provider's streams and
// its bar history. Threading: safe from any thread (one short lock).
class LiveBarTable {
 public:
  struct Entry {
    std::uint64_t stream_id = 0;
    core::Bar bar;
  };
  // Inserts or replaces the series' entry.
  void record(const LiveBarKey& key, std::uint64_t stream_id, const core::Bar& bar);
  // Removes the entry when this stream still holds it.
  void forget(const LiveBarKey& key, std::uint64_t stream_id);
  std::optional<Entry> find(const LiveBarKey& key) const;

 private:
  mutable std::mutex mutex_;
  std::map<LiveBarKey, Entry> entries_;  // under mutex_
};

// The forming bar and what a print does to it.
struct LiveBarState {
  std::optional<core::Bar> forming;
  std::optional<core::Timestamp> last_closed_start;
  bool buy_volume_complete = true;  // the buy volume covers every print of the bar
};
struct BarChange {
  core::Bar bar;
  bool closed = false;
  friend bool operator==(const BarChange&, const BarChange&) = default;
};

// The start of the timeframe's bar that holds `t` under the calendar.
core::Timestamp live_bar_start(core::SessionCalendar calendar, core::Timestamp t, const core::Timeframe& tf);
// The end of that bar's span.
core::Timestamp live_bar_end(core::SessionCalendar calendar, core::Timestamp t, const core::Timeframe& tf);

// Folds one print in; a print of a later bar closes the forming one. Prints of a bar
// already closed, or older than the forming one, are ignored.
std::vector<BarChange> apply_print(LiveBarState& state, const core::Print& print, core::SessionCalendar calendar,
                                   const core::Timeframe& tf);

// The forming bar's earlier part, asked for the bar that holds the given second.
using BarSeed = std::function<boost::asio::awaitable<market::MarketResult<std::optional<core::Bar>>>(core::Timestamp)>;

// Prints held while the seed is awaited; one more ends the stream.
inline constexpr std::size_t kMaxHeldPrints = 200'000;

struct LiveBarStream {
  std::string instrument;
  RithmicContract contract;
  core::Timeframe timeframe;
  async::Receiver<core::Print> prints;
  std::shared_ptr<void> print_subscription;  // kept for the task's life
  async::MpscSender<LiveBar> out;
  std::shared_ptr<LiveBarTable> table;
  std::uint64_t stream_id = 0;
  BarSeed seed;
  std::shared_ptr<async::Clock> clock;
  // The reads a user waits for, which background history work lets go first: each
  // seed attempt counts as one. `seeding` is counted from the subscription on, so the
  // stream counts before its task has started; the first attempt takes it over.
  std::shared_ptr<market::ForegroundReads> foreground;
  market::ForegroundReads::Guard seeding;
};

// Runs one stream until its print stream ends or falls behind, the subscriber goes, or
// too many prints waited for the seed. A seed attempt stays counted in `foreground`
// until its answer is in. Its table entry is forgotten at the end and the
// subscriber's queue closes.
boost::asio::awaitable<void> run_live_bars(LiveBarStream stream);

}  // namespace corvane::rithmic
