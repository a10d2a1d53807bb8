#pragma once
// The compact row of a measured trade: the few values the hot loops over many trades read
// (sorting, buckets, statistics), copied out of the trade when it is measured and kept
// beside it, at the same place in the list. The trade stays the only truth: a row is made
// from a trade and nothing else, and never changed on its own. The row's group ids
// (symbol, setup, account, tags) number the trade's own texts in the TradeGroups of the
// list that keeps the row, so groupings read small integers and look the texts up once
// per group. Plain values, safe from any thread once built.
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "journal/model/trade.hpp"

namespace corvane::journal {

class BucketTally;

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
  // Group ids in the list's TradeGroups (0 until the list numbers them); the tags are
  // `tags_n` ids from `tags_at` in its tag-id table.
  std::uint32_t symbol = 0, setup = 0, account = 0;
  std::uint32_t tags_at = 0, tags_n = 0;
  TradeStatus status = TradeStatus::open;
  Outcome outcome = Outcome::open;
  core::Side side = core::Side::buy;
  TradeResult result = TradeResult::open;
  std::uint8_t emotion = 0;  // 0: none; else the Emotion + 1
  bool has_r = false;
  bool has_r_initial = false;
  bool has_closed = false;
  bool has_hold = false;
  bool has_planned_rr = false;
  bool has_mae = false;
  bool has_mfe = false;
  bool has_activity = false;
};

TradeRow trade_row(const JournalTrade& t);

// The distinct group texts of a list's trades, each numbered once in the order first
// seen: symbols, setups (id and name, either absent), accounts (id and name) and tags
// (id and name). `number` gives a trade's row its ids, adding the texts it has not seen.
class TradeGroups {
 public:
  using Setup = std::pair<std::optional<std::string>, std::optional<std::string>>;
  using Named = std::pair<std::string, std::string>;

  void number(const JournalTrade& t, TradeRow& row);

  const std::vector<std::string>& symbols() const { return symbols_; }
  const std::vector<Setup>& setups() const { return setups_; }
  const std::vector<Named>& accounts() const { return accounts_; }
  const std::vector<Named>& tags() const { return tags_; }
  // The row's tag ids, in the trade's order.
  std::span<const std::uint32_t> tags_of(const TradeRow& row) const {
    return {tag_ids_.data() + row.tags_at, row.tags_n};
  }

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  using Index = std::unordered_map<std::string, std::uint32_t, Hash, std::equal_to<>>;
  // The lookup key of one or two texts (a missing text apart from an empty one), made in
  // `key_` without allocating once it has grown.
  std::string_view setup_key(const std::optional<std::string>& a, const std::optional<std::string>& b);
  std::string_view named_key(std::string_view a, std::string_view b);
  template <class Texts, class Make>
  static std::uint32_t find_or_add(Index& index, Texts& texts, std::string_view key, Make&& make);

  std::vector<std::string> symbols_;
  std::vector<Setup> setups_;
  std::vector<Named> accounts_;
  std::vector<Named> tags_;
  std::vector<std::uint32_t> tag_ids_;
  Index symbol_index_, setup_index_, account_index_, tag_index_;
  std::string key_;
  // The groups of the row numbered last (valid once a row is numbered).
  std::uint32_t last_symbol_ = 0, last_setup_ = 0, last_account_ = 0;
};

// A measured list: the trades, newest opened first, their rows at the same positions and
// the groups the rows number. Built once and shared read-only; reads like the vector of
// trades it holds.
class MeasuredTrades {
 public:
  MeasuredTrades() = default;
  explicit MeasuredTrades(std::vector<JournalTrade> trades);

  const std::vector<JournalTrade>& trades() const { return trades_; }
  const std::vector<TradeRow>& rows() const { return rows_; }
  const TradeGroups& groups() const { return groups_; }
  // Every row tallied in list order, as `BucketTally::add_all` over `rows()` tallies them,
  // made with the list: the summary of a selection that keeps the whole list in its order.
  const BucketTally& tally() const;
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
  TradeGroups groups_;
  std::shared_ptr<const BucketTally> tally_;  // none for the empty default list
};

}  // namespace corvane::journal
