#pragma once
// The saved prints of one series (a connection's prints of one instrument in
// the tick store), as the hub, the order-flow tools and the replay read them:
// the refusals the connection gave in the current session, what is missing,
// the newest saved stretch before a moment, and one read of a span that says
// how complete its answer is.
//
// Threading: every operation but `record_refusal` blocks on the tick store;
// call it on the blocking pool. `record_refusal` returns at once and writes
// on the pool. A SavedSeries is a cheap value; copy it into blocking jobs.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "async/clock.hpp"
#include "core/instrument.hpp"
#include "core/session_calendar.hpp"
#include "store/market_stores.hpp"

namespace corvane::async {
class BlockingPool;
}

namespace corvane::market {

using store::StoredPrint;
using store::StoreResult;
using store::TimeSpan;

// The tick store key of a saved series.
struct SeriesKey {
  std::string source;      // the connection that delivered the prints
  std::string instrument;  // the instrument id text
  store::TickKey tick() const { return {source, instrument}; }
  friend bool operator==(const SeriesKey&, const SeriesKey&) = default;
};

SeriesKey saved_series_key(std::string_view source, std::string_view instrument);

// The newest stretch before a moment: saved prints the store covers, or a
// piece (at most half an hour) the connection must supply.
struct StoredPiece {
  std::vector<StoredPrint> prints;
  std::int64_t from = 0;
  std::int64_t to = 0;
};
struct FetchPiece {
  std::int64_t from = 0;
  std::int64_t to = 0;
  friend bool operator==(const FetchPiece&, const FetchPiece&) = default;
};
using SavedPiece = std::variant<StoredPiece, FetchPiece>;

inline constexpr std::int64_t kFetchPieceNs = 1'800'000'000'000;  // 30 minutes

struct SavedSeries {
  SeriesKey key;
  std::shared_ptr<const store::TickStore> ticks;
  core::SessionCalendar calendar = core::SessionCalendar::cme_globex;
  // The wall clock that places "now" for refusals; must outlive the series.
  const async::Clock* clock = async::system_clock().get();

  // Remembers that the connection refused [start, end): a fire-and-forget
  // write on `pool`; a failed write is logged and otherwise ignored.
  void record_refusal(async::BlockingPool& pool, std::int64_t start, std::int64_t end) const;
  // The part of [from, to) that counts as refused: refusals recorded since
  // the open of the current session that end after `from` make
  // [from, min(latest refused end, to)) refused, whatever their starts.
  // Empty or one span.
  StoreResult<std::vector<TimeSpan>> refused_part(std::int64_t from, std::int64_t to) const;
  // The parts of [from, to) that the store does not cover and the connection
  // has not refused. A missing span that a refusal cuts keeps only its parts
  // longer than a second.
  StoreResult<std::vector<TimeSpan>> missing_unrefused(std::int64_t from, std::int64_t to) const;
  // The newest stretch that ends at `to`: the saved prints of the coverage
  // that reaches `to` without a hole, else the newest half hour of the hole
  // before `to` (not below the covered span before it, nor `from`).
  StoreResult<SavedPiece> saved_piece(std::int64_t from, std::int64_t to) const;
};

// A read of saved prints over a span, with how complete it is. All spans are
// half-open, in start order.
struct SavedPrintsRead {
  std::vector<StoredPrint> prints;  // time order
  std::vector<TimeSpan> coverage;   // the covered spans overlapping [from, to)
  std::vector<TimeSpan> open_gaps;  // trading time of [from, to) not covered
  std::vector<TimeSpan> refused;    // empty or one span
  std::int64_t from = 0;
  std::int64_t to = 0;
};

inline constexpr std::int64_t kDayNs = 86'400'000'000'000;

// Reads the saved prints before `to`. With `from` the span [min(from, to),
// to) is read at once; without it the read goes back a day at a time from
// `to` to the series' earliest coverage. With a limit only the newest
// `limit` prints are kept, and the read stops once it has them; `from` of the
// answer is then the oldest kept print's time.
StoreResult<SavedPrintsRead> read_saved_series(const SavedSeries& series, std::optional<std::int64_t> from,
                                               std::int64_t to, std::optional<std::uint64_t> limit);

// The contract saved for a series, read back; none when there is none or the
// stored text does not read (a store error is handed on).
using SavedContract = std::pair<core::Instrument, core::ContractSpec>;
StoreResult<std::optional<SavedContract>> read_saved_contract(const store::TickStore& ticks,
                                                              const store::TickKey& key);

}  // namespace corvane::market
