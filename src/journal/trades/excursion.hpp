#pragma once
// How far a closed trade went against the trader (MAE) and in the trader's favour (MFE)
// while it was open, in money. Only prices printed while the trade was open count: the
// saved prints of its span when they cover all of it, else the 1-minute bars that lie
// wholly inside it, with its first and last part minutes taken from the saved prints
// where those minutes were saved and left out where they were not (a whole bar of either
// minute holds prices from before the entry or after the exit). The first price that
// reaches an extreme gives its price; the entry when the trade never went that way.
// Pure; safe from any thread.
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "core/orders.hpp"
#include "journal/repo/bodies.hpp"

namespace corvane::journal {

struct BarRange {
  double high = 0;
  double low = 0;
};

// One 1-minute bar as the excursion reads it.
struct MinuteBar {
  std::int64_t open_time = 0;  // UTC ns
  double high = 0;
  double low = 0;
  friend bool operator==(const MinuteBar&, const MinuteBar&) = default;
};

// `entry` the average entry price, `point_value` money per 1.0 of price; money rounded to
// cents, halves away from zero; `bars` the number of ranges measured, kept as `bars`.
Excursion measure_excursion(core::Side side, double entry, double qty, double point_value,
                            std::span<const BarRange> bars, std::int64_t closed_at,
                            ExcursionBasis basis = ExcursionBasis::bars);

// The start of the minute that holds `ns` (toward earlier times, also before 1970).
std::int64_t floor_to_minute(std::int64_t ns);

// A time span [first, second) in UTC ns.
using SpanNs = std::pair<std::int64_t, std::int64_t>;

// The saved prints of a trade's span [opened, closed], taken one at a time in time order:
// the range of all of them, and of those of the first part minute (from the open to the
// next whole minute) and of the last (from the last whole minute to the close). The gaps
// are the trading time of the span that no saved print covers.
class SpanPrints {
 public:
  SpanPrints(std::int64_t opened_at, std::int64_t closed_at);

  void add(std::int64_t time, double price);
  void set_gaps(std::vector<SpanNs> gaps) { gaps_ = std::move(gaps); }

  // The whole span's range, when prints cover all of it.
  std::optional<BarRange> whole() const;
  // Each part minute's range, when prints cover all of it; none for a part minute that
  // is empty (an open or a close on the minute).
  std::optional<BarRange> first_minute() const;
  std::optional<BarRange> last_minute() const;
  // [opened, closed] as a half-open span, and the part minutes' spans (empty when none).
  SpanNs span() const { return {opened_, closed_ + 1}; }
  SpanNs first_part() const;
  SpanNs last_part() const;

 private:
  std::optional<BarRange> covered(SpanNs part, const std::optional<BarRange>& range) const;

  std::int64_t opened_ = 0;
  std::int64_t closed_ = 0;
  std::optional<BarRange> all_;
  std::optional<BarRange> first_;
  std::optional<BarRange> last_;
  std::vector<SpanNs> gaps_;
};

// The trade's excursion: from the saved prints (`prints`, none when they could not be
// read) when they cover its whole span; else from the bars wholly inside the span and the
// part minutes the prints cover. None when nothing was measured.
std::optional<Excursion> measure_trade_span(core::Side side, double entry, double qty, double point_value,
                                            std::int64_t opened_at, std::int64_t closed_at,
                                            const SpanPrints* prints, std::span<const MinuteBar> bars);

}  // namespace corvane::journal
