#pragma once
// The big-trade model of a trade date: per-minute ranges of every print grouped by half
// hour of the session (the reach an outcome needs), the sizes of the events over the
// contract's floors (the cuts of the tiers), how a model is built from the five trailing
// whole sessions and cached, and the size that is big now.
//
// Sizes and prices are exact decimals; the notional and the scaling use 64-bit floats,
// and every float-to-integer step saturates.
//
// Threading: the collector and the builder belong to one load; a finished model is
// immutable and shared. The cache is safe from any thread (its lock is held for one
// lookup or one insertion, never across a read).
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <span>
#include <unordered_set>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "core/session_calendar.hpp"
#include "market/io/trade_records.hpp"
#include "market/market_error.hpp"
#include "market/orderflow/big_trades.hpp"
#include "market/provider.hpp"

namespace corvane::market {

class MarketHub;

inline constexpr std::uint32_t kModelSessions = 5;
inline constexpr std::uint32_t kSizingMinutes = 60;
inline constexpr double kLowPerSession = 120.0;
inline constexpr double kMediumPerSession = 45.0;
inline constexpr double kHighPerSession = 15.0;

// floor × 30 ÷ 20 to a whole number, halves away from zero, at least 1: ES 30, NQ 12,
// any other 2. The smallest size Manual shows when asked for 0.
core::Qty manual_default_min_size(const core::ExactDecimal& floor);
// The float to 4 places (halves to even), trailing zeros removed; NaN, the infinities
// and what no decimal holds give 0.
core::Qty float_to_size(double value);
// The smallest size that is big on a trade date: the larger of the cut, the size whose
// notional at `price` reaches 500,000, and the floor, rounded up to a whole number of
// lot steps (with 1e-9 of allowance), at least one step.
core::Qty size_now(const std::optional<core::Qty>& cut, const std::optional<core::Price>& price,
                   const core::ExactDecimal& floor, double multiplier, double lot_step);

// The high-to-low range in ticks of every minute that printed, filed by the half hour of
// its session it starts in.
class MinuteRangeCollector {
 public:
  MinuteRangeCollector(core::Price tick_size, core::SessionCalendar calendar);
  void add_print(std::int64_t time, const core::Price& price);
  // Files the current minute's range; nothing without one.
  void close_minute();
  const std::vector<std::vector<std::uint32_t>>& buckets() const { return buckets_; }

 private:
  struct Minute {
    std::int64_t index = 0;
    core::Price high;
    core::Price low;
  };
  std::optional<Minute> minute_;
  std::optional<core::SessionWindow> session_;  // of the last minute filed
  std::vector<std::vector<std::uint32_t>> buckets_;
  core::Price tick_size_;
  core::SessionCalendar calendar_;
};

// Accumulates one model over the sessions of a load, oldest first.
class BigTradeModelBuilder {
 public:
  BigTradeModelBuilder(core::SessionCalendar calendar, BigTradeFloors floors);
  void add_print(std::int64_t time, const core::Price& price) { ranges_.add_print(time, price); }
  void add_event(const AggressorEvent& event);
  BigTradeModel finish(core::CalendarDate trade_date, bool has_gaps, bool pulling) &&;
  // The memory it holds now: the sizes, the minutes with an event and the ranges.
  std::size_t bytes_held() const;

 private:
  MinuteRangeCollector ranges_;
  std::vector<core::Qty> sizes_;
  std::unordered_set<std::int64_t> minutes_;
  BigTradeFloors floors_;
  std::int64_t session_minutes_ = 0;
  std::uint64_t events_read_ = 0;
  std::optional<core::CalendarDate> trade_date_;
  std::uint32_t sessions_ = 0;
  core::SessionCalendar calendar_;
};

// The cuts of sorted sizes (largest first) for `minutes` minutes with an event against
// `one_session` minutes of one session; none under 60 minutes (still sizing).
std::optional<BigTradeCuts> model_cuts(std::span<const core::Qty> largest_first, std::size_t minutes,
                                       double one_session, const core::ExactDecimal& floor);
// Half the median range of each bucket (the whole session's for an empty one), at least
// two ticks.
std::vector<std::uint32_t> reach_ticks_of(const std::vector<std::vector<std::uint32_t>>& buckets);

// The models of recent trade dates, per connection, instrument and joiner settings. At
// most 64; putting one into a full cache drops the one of the oldest trade date. A model
// with gaps lives 300 s; one marked pulling is served only while its instrument's pull
// runs. Two loads that miss at once both build; the later put wins.
class BigTradeModelCache {
 public:
  struct Key {
    std::string provider;
    std::string instrument;
    core::CalendarDate trade_date;
    bool join_orders = true;
    bool reach_limit = true;
    friend bool operator==(const Key&, const Key&) = default;
  };
  static constexpr std::size_t kCapacity = 64;
  static constexpr std::chrono::seconds kGapLife{300};

  // `pulling(instrument)`: whether the hub still reports a pull of the instrument; asked
  // outside the lock.
  std::shared_ptr<const BigTradeModel> get(const Key& key, std::chrono::steady_clock::time_point now,
                                           const std::function<bool(const std::string&)>& pulling);
  void put(Key key, std::shared_ptr<const BigTradeModel> model, std::optional<std::chrono::nanoseconds> life,
           std::chrono::steady_clock::time_point now);
  std::size_t size();
  void clear();

 private:
  struct Entry {
    Key key;
    std::shared_ptr<const BigTradeModel> model;
    std::optional<std::chrono::steady_clock::time_point> expires;
  };
  std::mutex mutex_;
  std::vector<Entry> entries_;
};

struct BigTradeModelLoad {
  std::string provider;
  std::string instrument;
  std::int64_t time = 0;  // the model serves this instant's trade date
  core::SessionCalendar calendar = core::SessionCalendar::cme_globex;
  BigTradeFloors floors;
  bool join_orders = true;
  bool reach_limit = true;
};

// The model of the trade date of `load.time`: from the hub's cache, else built from the
// last five finished sessions that ended before that time, read through the windowed
// read without asking the connection for anything; their missing spans are asked for
// once, in the background, after the reads. Read failures fail the load; missing
// history does not.
boost::asio::awaitable<MarketResult<std::shared_ptr<const BigTradeModel>>> load_big_trade_model(
    MarketHub& hub, BigTradeModelLoad load);

struct FlowInstrument;
// The smallest event Auto calls big now on the instrument: the Low cut of the call's trade
// date, never below the floor or the minimum notional at the newest print's price.
boost::asio::awaitable<MarketResult<BigTradeThreshold>> big_trade_threshold(MarketHub& hub,
                                                                           const FlowInstrument& instrument,
                                                                           std::int64_t now);

}  // namespace corvane::market
