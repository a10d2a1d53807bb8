#pragma once
// Footprint bars: one timeframe bar of an instrument seen price row by price row, with
// the volume sellers traded by hitting the bid, the volume buyers traded by lifting the
// offer, and how many prints traded in each row. FootprintBuilder folds time-ordered
// prints into such bars, one per timeframe bucket of the session calendar.
//
// A print of unknown aggressor side changes nothing. A row's index is
// floor(price / row height); an index that a signed 64-bit integer cannot hold, or a
// zero row height, gives row 0. A row's price is its floor (index x row height).
//
// Threading: plain values with one owner at a time; the hub's footprint stream keeps
// its builder behind a mutex that the feeding task and the publishing turn share.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "core/json/fwd.hpp"
#include "market/io/compact_rows.hpp"
#include "core/market.hpp"
#include "core/money.hpp"
#include "core/print.hpp"
#include "core/session_calendar.hpp"
#include "core/time.hpp"
#include "core/timeframe.hpp"

namespace corvane::market {

// A footprint bar as it is written: its cells lowest price first (all of them, or the
// rows a partial update carries), and the whole bar's totals summed from the exact
// decimals, so they carry no rounding of the cells' doubles.
struct CompactFootprint {
  core::Timestamp t;
  core::Price row;
  std::vector<CompactCell> cells;
  std::optional<core::Price> poc;
  core::Qty volume;  // bid plus ask volume of every row
  core::Qty delta;   // ask minus bid volume of every row
  std::optional<core::Qty> delta_high;
  std::optional<core::Qty> delta_low;
  core::AggressorSource aggressor_source = core::AggressorSource::exchange;

  // The bar with rows `height` tall: each cell goes to floor(price / height) (0 when
  // that does not fit), cells of one row summed, prices at the larger scale of the two
  // heights, the point of control found again. A zero height, or one equal to `row`,
  // gives the bar unchanged. Callers regroup into whole multiples of `row`.
  CompactFootprint regroup(const core::Price& height) const;
  // volume, delta, deltaHigh and deltaLow as doubles (NaN for an absent extreme).
  struct Figures {
    double volume = 0;
    double delta = 0;
    double delta_high = 0;
    double delta_low = 0;
  };
  Figures figures() const;

  friend bool operator==(const CompactFootprint&, const CompactFootprint&) = default;
};
// Its event and answer form: the nine keys in field order, `poc`, `deltaHigh` and
// `deltaLow` null when absent.
const core::json::Record& json_decl(core::json::Tag<CompactFootprint>);

// The point of control of cells in ascending price: the largest bid + ask; among
// equals the one nearest the middle of the first and last prices, then the lower.
std::optional<core::Price> poc_of_rows(std::span<const CompactCell> cells);

// A bar reduced to seven doubles: volume, delta, its delta extremes (NaN when absent),
// and the weight, price x volume and price^2 x volume sums a VWAP takes. Prints of
// unknown side never reach a bar, so they count in none of them.
struct FlowSummary {
  double volume = 0;
  double delta = 0;
  double delta_high = 0;
  double delta_low = 0;
  double weight = 0;
  double price_volume = 0;
  double price2_volume = 0;
  friend bool operator==(const FlowSummary&, const FlowSummary&) = default;
};
FlowSummary flow_summary(const CompactFootprint& bar);

struct FootprintLevel {
  core::Qty bid;
  core::Qty ask;
  std::uint32_t trades = 0;
};

// The traded rows of a bar being built, in the order they first traded, each found by its
// row index through an open-addressing table (a print finds its row in a probe or two,
// where a tree took a walk of pointers).
class FootprintLevels {
 public:
  struct Row {
    std::int64_t index = 0;
    FootprintLevel level;
    bool changed = false;  // received a print since the changed rows were last taken
  };

  // The row of `index`, made empty when it has not traded.
  Row& at(std::int64_t index) {
    if (!slots_.empty()) [[likely]] {
      const std::uint32_t found = slots_[slot_of(index)].at;
      if (found != 0) [[likely]]
        return rows_[found - 1];
    }
    return add_row(index);
  }
  const Row* find(std::int64_t index) const;
  Row* find(std::int64_t index);
  std::span<const Row> rows() const { return rows_; }
  bool empty() const { return rows_.empty(); }
  std::size_t size() const { return rows_.size(); }

 private:
  // The slot holding `index`, or the free slot where it would go: linear probing from a
  // Fibonacci hash of the index. The table is at most half full, so a probe ends.
  std::size_t slot_of(std::int64_t index) const {
    const std::size_t mask = slots_.size() - 1;
    std::size_t slot =
        static_cast<std::size_t>((static_cast<std::uint64_t>(index) * 0x9E3779B97F4A7C15ULL) >> 32) & mask;
    while (slots_[slot].at != 0 && slots_[slot].index != index) slot = (slot + 1) & mask;
    return slot;
  }
  Row& add_row(std::int64_t index);
  void grow();

  struct Slot {
    std::int64_t index = 0;
    std::uint32_t at = 0;  // 0: free, else the row's position + 1
  };
  std::vector<Row> rows_;
  std::vector<Slot> slots_;
};

// The bar being built.
struct FootprintBar {
  std::int64_t open_time = 0;
  core::Price row;
  FootprintLevels levels;
  // Rows that received a print since they were last taken, unordered. Read it; empty it
  // only through take_changed, which also clears each row's flag (a row still flagged is
  // never listed again).
  std::vector<std::int64_t> changed;
  core::Qty bid_total;
  core::Qty ask_total;
  core::Qty delta_high;  // extremes of the running delta, both from 0
  core::Qty delta_low;
  core::AggressorSource aggressor_source = core::AggressorSource::exchange;

  // The bar as written: every row, or only the rows of `only` that traded. The point of
  // control is always the whole bar's: the largest bid + ask, ties to the row nearest
  // the middle of the traded range, then the lower row.
  CompactFootprint levels_out(const std::set<std::int64_t>* only = nullptr) const;
  // The changed rows, leaving none changed.
  std::set<std::int64_t> take_changed();
};

class FootprintBuilder {
 public:
  FootprintBuilder(core::Timeframe tf, core::SessionCalendar calendar, core::Price row);

  // Folds one print in; answers the bar it closed (a print of another bucket, earlier or
  // later, closes the open bar).
  std::optional<CompactFootprint> push(const core::Print& print);

  const std::optional<FootprintBar>& open_bar() const { return open_; }
  std::optional<FootprintBar>& open_bar() { return open_; }
  const core::Price& row() const { return row_; }

  // The row index of a price under a row height.
  static std::int64_t row_index(const core::Price& price, const core::Price& row);

 private:
  // A print of a bucket other than the open bar's (or of its bucket when none was computed).
  std::optional<CompactFootprint> push_into_bucket(const core::Print& print);
  // Folds a print of the bar's bucket into it.
  void add(FootprintBar& bar, const core::Print& print);
  // The row index of a price under this builder's row height, from the last prices seen
  // where it is one of them: a market trades at few prices, and the exact division is
  // slow. Direct-mapped by the price's digits, sign and scale in one word (a price too
  // long for that is divided each time).
  std::int64_t index_of(const core::Price& price);
  struct KnownIndex {
    std::uint64_t digits = ~std::uint64_t{0};  // no price has these: its scale would be 255
    std::int64_t index = 0;
  };
  static constexpr unsigned kKnownIndexBits = 11;
  static constexpr std::size_t kKnownIndexes = std::size_t{1} << kKnownIndexBits;

  core::Timeframe tf_;
  core::SessionCalendar calendar_;
  core::Price row_;
  std::optional<core::SessionWindow> bucket_;  // the bucket computed last
  std::optional<FootprintBar> open_;
  std::vector<KnownIndex> known_ = std::vector<KnownIndex>(kKnownIndexes);
};

}  // namespace corvane::market
