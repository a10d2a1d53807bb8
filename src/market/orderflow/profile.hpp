#pragma once
// The volume profile: volume traded at each price over a span, built print by print on
// rows one tick high (buy, sell and no-side volume per row), with each minute's lowest
// and highest row kept for the market profile (tpo.hpp). Profiles of one instrument
// merge (pieces of a session, sessions of a week, periods of a composite) and are
// summarised on demand into rows of a chosen height with the point of control, the
// value area, the traded high and low and the totals. The row-height rule is
// `choose_row_factor`, shared by every profile answer and the market profile.
//
// Threading: a profile has one owner while it is built; once complete it is shared
// read-only (shared_ptr<const VolumeProfile>) and extended only on a copy.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "core/money.hpp"
#include "core/print.hpp"
#include "market/io/compact_rows.hpp"

namespace corvane::market {

struct ValueArea {
  core::Price low;
  core::Price high;
  core::Qty volume;
  friend bool operator==(const ValueArea&, const ValueArea&) = default;
};

struct ProfileSummary {
  std::optional<ValueArea> value_area;
  double share = 0;
  std::optional<std::int64_t> first_print;
  std::optional<std::int64_t> last_print;
  std::vector<CompactProfileRow> rows;
  core::Price row_height;
  core::Qty volume;
  core::Qty buy;
  core::Qty sell;
  std::uint64_t prints = 0;
  std::optional<core::Price> poc;
  std::optional<core::Price> high;
  std::optional<core::Price> low;
};

struct ProfileCells {
  core::Qty buy;
  core::Qty sell;
  core::Qty other;  // prints of no known side
  friend bool operator==(const ProfileCells&, const ProfileCells&) = default;
};

class VolumeProfile {
 public:
  // `row_size`: the tick size; 1 when it is zero.
  explicit VolumeProfile(core::Price row_size);

  void add_print(const core::Print& print);
  // Adds `other` (of the same instrument and row size) into this one.
  void merge(const VolumeProfile& other);
  // One-tick rows from the lowest to the highest key, both included; 1 when empty.
  std::uint64_t row_span() const;
  ProfileSummary summarize(std::uint32_t factor, double share) const;

  const core::Price& row_size() const { return row_size_; }
  const std::map<std::int64_t, ProfileCells>& rows() const { return rows_; }
  // Per minute index (floor(t / 60 s)) its lowest and highest row key.
  const std::map<std::int64_t, std::pair<std::int64_t, std::int64_t>>& minutes() const { return minutes_; }
  std::uint64_t prints() const { return prints_; }
  std::optional<std::int64_t> first_print() const { return first_; }
  std::optional<std::int64_t> last_print() const { return last_; }
  // The row key of a price: price / row size, halves to even.
  std::int64_t key_of(const core::Price& price) const;
  friend bool operator==(const VolumeProfile&, const VolumeProfile&) = default;

 private:
  // What add_print looked up last, so that the next print of a price or a minute seen
  // lately finds its row and its minute without a tree walk or a division: a price's row
  // key and cells direct-mapped by its digits, and the last minute's range. The map
  // nodes they point at stay where they are (rows and minutes are only ever added). A
  // copy starts without them and they never count in a comparison.
  class Lookups {
   public:
    struct KnownPrice {
      std::uint64_t digits = ~std::uint64_t{0};  // no price has these: its scale would be 127
      std::int64_t key = 0;
      ProfileCells* cells = nullptr;
    };
    static constexpr unsigned kBits = 9;
    Lookups() = default;
    Lookups(const Lookups&) {}
    Lookups& operator=(const Lookups&) {
      prices.reset();
      minute_range = nullptr;
      return *this;
    }
    friend bool operator==(const Lookups&, const Lookups&) { return true; }
    std::unique_ptr<KnownPrice[]> prices;
    std::int64_t minute = 0;
    std::pair<std::int64_t, std::int64_t>* minute_range = nullptr;
  };

  std::optional<std::int64_t> first_;
  std::optional<std::int64_t> last_;
  core::Price row_size_;
  std::map<std::int64_t, ProfileCells> rows_;
  std::map<std::int64_t, std::pair<std::int64_t, std::int64_t>> minutes_;
  std::uint64_t prints_ = 0;
  Lookups lookups_;
};

// The smallest round height (1, 2, 4, 5, 10, 20, 25, 40, 50, 100, ...) in profile rows
// that shows `span` rows in at most `most_rows` rows.
std::uint32_t round_row_factor(std::uint64_t span, std::uint32_t most_rows);
// With row ticks: the larger of them and the round height fitting 4,000 rows; without:
// the round height fitting `most_rows`.
std::uint32_t choose_row_factor(std::optional<std::uint32_t> row_ticks, std::uint32_t most_rows,
                                const VolumeProfile& profile);
inline constexpr std::uint32_t kProfileRowsWithTicks = 4'000;

// The busiest position, ties to the middle, then the lower; 0 for an empty list.
std::size_t poc_index(std::span<const core::ExactDecimal> values);
// Grows from `poc` one row on each side at a time (both when equal) until `share` of
// the total is inside: (low index, high index, volume inside).
struct ValueAreaIndexes {
  std::size_t low = 0;
  std::size_t high = 0;
  core::ExactDecimal volume;
};
ValueAreaIndexes value_area(std::span<const core::ExactDecimal> values, std::size_t poc, double share);

}  // namespace corvane::market
