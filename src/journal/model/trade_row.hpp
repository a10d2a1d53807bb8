#pragma once
// The compact row of a measured trade: the few values the hot loops over many trades read
// (sorting, buckets, statistics), copied out of the trade when it is measured and kept
// beside it, at the same place in the list. The trade stays the only truth: a row is made
// from a trade and nothing else, and never changed on its own. Plain value, safe from any
// thread.
#include <cstdint>
#include <limits>
#include <vector>

#include "journal/model/trade.hpp"

namespace corvane::journal {

struct TradeRow {
  double net = 0;
  double fees = 0;
  double r = 0;          // the R multiple, when `has_r`
  double r_initial = 0;  // the R on the initial risk (activity), when `has_r_initial`
  std::int64_t opened_ns = 0;
  std::int64_t closed_ns = 0;  // when `has_closed`
  std::int64_t hold_secs = 0;  // when `has_hold`
  double max_qty = 0;
  double planned_rr = 0;       // when `has_planned_rr`
  double mae = 0, mfe = 0;     // when `has_mae`, `has_mfe`
  std::int32_t day = 0;        // the trade date, days since 1970-01-01
  TradeStatus status = TradeStatus::open;
  Outcome outcome = Outcome::open;
  bool has_r = false;
  bool has_r_initial = false;
  bool has_closed = false;
  bool has_hold = false;
  bool has_planned_rr = false;
  bool has_mae = false;
  bool has_mfe = false;
};

TradeRow trade_row(const JournalTrade& t);

// A measured list: the trades, newest opened first, and their rows at the same positions.
// Built once and shared read-only; reads like the vector of trades it holds.
class MeasuredTrades {
 public:
  MeasuredTrades() = default;
  explicit MeasuredTrades(std::vector<JournalTrade> trades);

  const std::vector<JournalTrade>& trades() const { return trades_; }
  const std::vector<TradeRow>& rows() const { return rows_; }
  operator const std::vector<JournalTrade>&() const { return trades_; }  // NOLINT: reads as its trades

  std::size_t size() const { return trades_.size(); }
  bool empty() const { return trades_.empty(); }
  const JournalTrade& operator[](std::size_t i) const { return trades_[i]; }
  std::vector<JournalTrade>::const_iterator begin() const { return trades_.begin(); }
  std::vector<JournalTrade>::const_iterator end() const { return trades_.end(); }
  const JournalTrade& front() const { return trades_.front(); }
  const JournalTrade& back() const { return trades_.back(); }

 private:
  std::vector<JournalTrade> trades_;
  std::vector<TradeRow> rows_;
};

}  // namespace corvane::journal
