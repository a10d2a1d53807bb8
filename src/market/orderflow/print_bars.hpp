#pragma once
// Bars closed by what trades rather than by the clock: tick bars (a count of prints),
// range bars (a high-to-low span in ticks), volume bars (a traded size), delta bars (a
// net aggressor imbalance either way) and renko bricks (a price step). Every kind but
// renko starts again at each trade date; bricks run on across session opens.
// `PrintBarBuilder` folds prints in time order; `print_bars_for_sessions` reads the last
// sessions' prints through the windowed read and keeps the newest 20,000 bars. It holds
// no tool types, so chart series of print bars can call it as the tool does.
//
// Threading: a builder belongs to one caller; the procedure is a coroutine on the
// calling task.
#include <cstdint>
#include <optional>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "core/bars.hpp"
#include "core/money.hpp"
#include "core/print.hpp"
#include "core/session_calendar.hpp"
#include "core/timeframe.hpp"
#include "market/orderflow/footprint_builder.hpp"
#include "market/provider.hpp"
#include "store/market_stores.hpp"

namespace corvane::market {

class MarketHub;

inline constexpr std::size_t kPrintBarsKept = 20'000;
inline constexpr std::int64_t kBrickSpacing = 1'000'000;  // renko bricks at least 1 ms apart

struct PrintBar {
  std::int64_t t = 0;  // its first print (bricks: at least 1 ms after the one before)
  core::Price open;
  core::Price high;
  core::Price low;
  core::Price close;
  core::Qty volume;
  std::optional<core::Qty> buy_volume;  // always present on bars of the builder
  FlowSummary flow;                     // over the prints of known side
  core::Bar bar() const { return {core::Timestamp{t}, open, high, low, close, volume, buy_volume}; }
  friend bool operator==(const PrintBar&, const PrintBar&) = default;
};

class PrintBarBuilder {
 public:
  PrintBarBuilder(core::PrintBars bars, core::Price tick_size, core::SessionCalendar calendar);

  void push(const core::Print& print);

  const std::vector<PrintBar>& finished() const { return finished_; }
  std::vector<PrintBar>& finished() { return finished_; }
  const std::optional<PrintBar>& forming() const { return forming_; }

 private:
  enum class Direction : std::uint8_t { none, up, down };
  void open_on(const core::Print& print, std::optional<core::Price> open);
  void add(const core::Print& print);
  void close_forming();
  void close_bricks(std::int64_t time, const core::Price& start, const core::Price& step, const core::Price& price);
  std::int64_t brick_time(std::int64_t t) const;
  // The trade date of an instant; within the last session found, without asking the
  // calendar again.
  core::CalendarDate date_of(std::int64_t t);

  core::PrintBars bars_;
  core::Price tick_;
  core::Price box_;
  core::SessionCalendar calendar_;
  std::vector<PrintBar> finished_;
  std::optional<PrintBar> forming_;
  std::uint32_t count_ = 0;
  core::CalendarDate trade_date_;
  core::CalendarDate memo_date_;
  std::int64_t memo_from_ = 0;  // the memo's session window [from, to)
  std::int64_t memo_to_ = 0;
  core::Price last_open_;
  core::Price last_close_;
  Direction direction_ = Direction::none;
};

struct PrintBarsRead {
  std::vector<PrintBar> bars;  // oldest first, the last possibly forming
  bool last_bar_open = false;
  std::vector<store::TimeSpan> gaps;
  bool filling = false;
};

// The print bars of the last `sessions` sessions opened by `now`, up to `now`.
boost::asio::awaitable<MarketResult<PrintBarsRead>> print_bars_for_sessions(MarketHub& hub, std::string instrument,
                                                                           core::Price tick_size,
                                                                           core::SessionCalendar calendar,
                                                                           core::PrintBars bars,
                                                                           std::uint32_t sessions, std::int64_t now);

}  // namespace corvane::market
