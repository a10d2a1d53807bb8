#pragma once
// Big trades: aggressor events (one aggressor order's prints, joined with
// same-side orders that continue it) that are large for their contract. The
// floors a contract's model starts from, the tier of an event against its
// trade date's model, the record of a big trade with the prices that decide
// its outcome, and the scan step of the big-trades tool over one batch.
//
// Threading: plain values and pure functions; a model state is kept under
// its owner's lock.
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/instrument.hpp"
#include "core/market.hpp"
#include "core/money.hpp"
#include "core/print.hpp"
#include "core/session_calendar.hpp"
#include "market/io/big_trade_records.hpp"
#include "market/market_params.hpp"

namespace corvane::market {

// The prints of one aggressor order, or of orders that continued it.
struct AggressorEvent {
  std::optional<std::uint32_t> order_key;
  std::int64_t first_time = 0;
  std::int64_t last_time = 0;
  core::Qty size;
  core::ExactDecimal notional_sum;  // sum of price x size
  core::Price first_price;
  core::Price last_price;
  core::Price low;
  core::Price high;
  std::uint32_t levels = 1;
  std::uint32_t prints = 1;
  std::uint32_t orders = 1;
  core::Aggressor side = core::Aggressor::unknown;

  // notional_sum / size exactly; the last price for a size of zero.
  core::Price average_price() const;
};

// How a print relates to the open event.
enum class Continuation : std::uint8_t { no, same_order, new_order };

// Joins prints, fed in time order, into aggressor events: the prints of one order,
// or of same-side orders that continued it within 5 ms without retreating (and,
// with `reach_limit`, within 2 ticks past the event's extreme). At most one event is
// open; a print that does not continue it closes it and opens the next.
//
// Threading: owned by one read (or one model build); not shared.
class EventJoiner {
 public:
  EventJoiner(core::Price tick_size, bool join_orders, bool reach_limit);
  // Feeds one print; the event it closed, if any.
  std::optional<AggressorEvent> push(const core::Print& print);
  // The same, handing the event it closed to `closed` (as a const reference, before the
  // print opens the next one) instead of copying it out.
  template <class F>
  void push(const core::Print& print, F&& closed) {
    if (open_ && join(print)) return;
    if (open_) closed(std::as_const(*open_));
    open(print);
  }
  // Removes the open event; call once the read has ended so the last one is kept.
  std::optional<AggressorEvent> take_open();
  Continuation continues(const AggressorEvent& event, const core::Print& print) const;
  // The event the next print may still join; none before the first print and after take_open.
  const std::optional<AggressorEvent>& open() const { return open_; }

 private:
  // Adds the print to the open event when it continues it.
  bool join(const core::Print& print);
  // Makes the print the open event, in place of the one there.
  void open(const core::Print& print);

  std::optional<AggressorEvent> open_;
  core::Price tick_size_;
  core::Price reach_;  // two ticks
  bool join_orders_ = true;
  bool reach_limit_ = true;
};

// The working row of the trades tool: one print, or one joined event.
struct TradeRow {
  std::optional<std::uint32_t> order_key;
  std::int64_t t = 0;
  double price = 0;
  double size = 0;
  std::int8_t side = 0;
  std::uint32_t prints = 1;
  double last = 0;
};

TradeRow trade_row(const core::Print& print);
TradeRow trade_row(const AggressorEvent& event);
// One row per print of at least `min_size` (every print without one); with `join`, one
// row per event of a fresh joiner (both flags on) of at least that size, the open
// event at the end included.
std::vector<TradeRow> trade_rows(std::span<const core::Print> prints, const core::Price& tick_size,
                                 const std::optional<core::Qty>& min_size, bool join);

// Of a full backward chunk (oldest first), the index of the first print kept. The
// prints before the first pause over 5 ms are read again by the next chunk. Without
// such a pause the prints of the chunk's oldest time are handed to the next chunk too:
// it ends at the oldest kept time, exclusive, and that time's prints that fell past
// this read's limit would otherwise never be read. When the whole chunk shares one
// time nothing can be handed on: 0, with `whole_time` (the answer is truncated).
struct ChunkCut {
  std::size_t first_kept = 0;
  bool whole_time = false;
};
ChunkCut backward_chunk_cut(std::span<const core::Print> chunk);

// The contract part of a big-trade model.
struct BigTradeFloors {
  core::Price tick_size;
  core::ExactDecimal floor;  // whole lots: 20 for ES, 8 for NQ, 1 otherwise
  double qty_step = 1e-12;   // never below 1e-12
  double multiplier = 0.0;
  double min_notional = 500'000.0;

  // `root` is the root the trades stream holds for the instrument, else the
  // spec's; only the exact roots "ES" and "NQ" have floors above 1.
  static BigTradeFloors for_contract(std::optional<std::string_view> root, const core::ContractSpec& spec);
};

// The finished model of one trade date: the cuts of its tiers (none while it is still
// sizing), the reach of each half hour of its session, and what it read. Immutable once
// built; shared by the model cache and every call that uses it.
struct BigTradeModel {
  std::vector<std::uint32_t> reach_ticks;  // per half hour from the session's open
  std::uint64_t events_read = 0;           // events with a known side
  core::ExactDecimal floor;
  double multiplier = 0.0;
  std::optional<BigTradeCuts> cuts;  // none while the model is still sizing
  core::CalendarDate trade_date;
  std::uint32_t minutes = 0;   // minutes of its sessions that held an event
  std::uint32_t sessions = 0;  // sessions that held an event
  bool has_gaps = false;       // its sessions had spans with no known prints, or there was none
  bool pulling = false;        // a background pull of those spans was started for it
  core::SessionCalendar calendar = core::SessionCalendar::cme_globex;
};

// The two prices that decide what the market did after a big trade.
struct OutcomeTargets {
  core::Price pushed;
  core::Price absorbed;
  std::int64_t last_time = 0;
  std::uint32_t reach_ticks = 0;
  core::Aggressor direction = core::Aggressor::buy;
};

// (a - b) / tick rounded half-even; 0 for a zero tick or a quotient that
// does not fit.
std::int64_t ticks_between(const core::ExactDecimal& a, const core::ExactDecimal& b, const core::Price& tick);
// Whether the event can be big at all: a known side, at least the floor and the minimum
// notional. Only such events can get a tier.
bool clears_floors(const AggressorEvent& event, const BigTradeFloors& floors);
std::optional<BigTradeTier> tier_of(const AggressorEvent& event, const BigTradeFloors& floors,
                                    const BigTradeModel* model);
BigTrade big_trade_record(const AggressorEvent& event, const BigTradeFloors& floors, const BigTradeModel* model);
// The reach of the event's half hour in its model; 2 without one.
std::uint32_t reach_for(const AggressorEvent& event, const BigTradeModel* model);
std::optional<OutcomeTargets> outcome_targets(const AggressorEvent& event, const core::Price& tick,
                                              std::uint32_t reach);

// ---- The scan step of the big-trades tool ----

struct BigTradesAuto {
  std::vector<BigTradeTier> tiers;  // empty keeps nothing
};
struct BigTradesManual {
  core::Qty min_size;
  std::optional<core::Qty> max_size;
};
using BigTradeSelection = std::variant<BigTradesAuto, BigTradesManual>;

struct BigTradeScan {
  std::int64_t from = 0;  // [from, to)
  std::int64_t to = 0;
  core::SessionCalendar calendar = core::SessionCalendar::cme_globex;
  std::map<core::CalendarDate, std::shared_ptr<const BigTradeModel>> models;
  BigTradeFloors floors;
  BigTradeSelection selection;
  std::size_t limit = 0;  // the newest kept events
};

// A plain print the batch saw; kind 2 is no print.
struct ScannedPrint {
  std::int64_t t = 0;
  std::uint8_t kind = 0;
};

struct BigTradeBatch {
  std::vector<AggressorEvent> events;
  std::vector<ScannedPrint> prints;
};

// A kept event still waiting for its outcome, with its running number.
struct PendingOutcome {
  std::uint64_t number = 0;
  OutcomeTargets targets;
};

struct BigTradeResults {
  std::uint64_t prints = 0;
  std::uint64_t orders = 0;  // aggressor events that began in the span, big or not
  std::uint32_t count = 0;
  BigTradeTierCounts tiers;
  core::Qty buy_volume;
  core::Qty sell_volume;
  std::deque<BigTrade> kept;  // oldest first, at most `limit`
  std::vector<PendingOutcome> pending;
  std::uint64_t appended = 0;  // events ever appended to `kept`
};

// Counts the batch's prints in the span, then filters, counts and keeps its
// events; the batch's print list is emptied.
void scan_big_trades(const BigTradeScan& scan, BigTradeBatch& batch, BigTradeResults& results);

// Decides what one print decides of the pending outcomes (in list order), writes them
// into their kept big trades and removes them from the list. A print at an event's
// last time decides nothing; one more than 60 s after it settles it as neither at
// last time + 60 s; otherwise the pushed price is tried before the absorbed one.
void decide_outcomes(BigTradeResults& results, const core::Print& print);
// At the end of a read that ended at `end`: every pending outcome whose 60 s passed
// before `end` is neither; the others stay undecided (their prints are not in yet).
void expire_outcomes(BigTradeResults& results, std::int64_t end);

}  // namespace corvane::market
