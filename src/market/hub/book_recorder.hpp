#pragma once
// The recorder of one instrument's resting book: one column a second, each holding every
// price's time-weighted mean size over that second and how many times its size fell,
// kept in a ring bounded by bytes and age. A quiet book writes nothing between updates
// (an identical repeat of the last column is not kept), so a column stands for the time
// until the next one; a gap column marks where the recording stopped. Columns are kept
// in the depth minutes' record form (store/depth_payload.hpp): the price index as the
// key, the decreases as the count and the bid side as the mark.
//
// With an archive target set, every stored column is also queued for the depth archive;
// take_completed() hands over whole minutes of them (the archive then holds what the
// ring lets go, so the ring keeps 2 hours instead of 6).
//
// Threading: not synchronised; the instrument's live state guards it with its own lock.
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <optional>
#include <vector>

#include "core/money.hpp"
#include "core/session_calendar.hpp"
#include "market/provider.hpp"
#include "store/depth_payload.hpp"

namespace corvane::market {

inline constexpr std::int64_t kColumnNs = 1'000'000'000;
inline constexpr std::size_t kRecorderLevels = 100;
inline constexpr std::uint64_t kRecorderBytes = 24ull << 20;
inline constexpr std::int64_t kRecorderAgeNs = 6ll * 3600 * kColumnNs;
inline constexpr std::int64_t kArchivedRecorderAgeNs = 2ll * 3600 * kColumnNs;
// Trading sessions of recorded depth the archive keeps, counting the newest one.
inline constexpr std::size_t kArchivedSessions = 5;
// The time of a flush: every queued minute, the current one included.
inline constexpr std::int64_t kFlushAll = INT64_MAX;

class DepthArchiver;

// Where a recording's minutes go: the connection that served the book, the instrument
// and the archive.
struct DepthArchiveTarget {
  std::string provider;
  std::string instrument;
  std::shared_ptr<DepthArchiver> archiver;
};

// Completed minutes taken from a recording, oldest first, each the minute's start and
// its column records; with the instant before which stored minutes may go.
struct DepthHandOff {
  DepthArchiveTarget target;
  std::vector<std::pair<std::int64_t, store::Bytes>> minutes;
  std::optional<std::int64_t> prune_before;
};

class BookRecorder {
 public:
  void set_tick_size(core::Price tick) { tick_ = tick; }
  const std::optional<core::Price>& tick_size() const { return tick_; }
  // The contract's calendar: the trade date that decides when old archived minutes go.
  void set_calendar(core::SessionCalendar calendar) { calendar_ = calendar; }
  // Sets (or, with none, clears) the archive the columns go to; clearing drops the queue.
  void set_archive(std::optional<DepthArchiveTarget> target);
  bool archiving() const { return target_.has_value(); }

  // Takes the queued columns of every minute that starts before the minute holding `t`
  // (all of them for kFlushAll), grouped by minute. None without an archive or when
  // nothing is complete. The first hand-off of a new trade date asks for the minutes
  // before the fifth session back to go (only once the calendar is known).
  std::optional<DepthHandOff> take_completed(std::int64_t t);

  // A new book at `t` (UTC ns), best levels first on each side. Without a tick size
  // nothing is taken from it.
  void update(std::int64_t t, const std::vector<BookLevel>& bids, const std::vector<BookLevel>& asks);
  // The book stream ended at `t`: the current second is closed and a gap column written.
  void stop(std::int64_t t);

  // What a read of [from, to) sees: the columns from the last one that starts at or before
  // `from` up to the first one that starts at or after `to`, decoded.
  struct View {
    std::vector<store::DepthColumn> columns;
    std::optional<std::int64_t> oldest;    // the start of the oldest column kept
    bool recording = false;
    std::optional<std::int64_t> building;  // the start of the second being built
    std::optional<core::Price> tick;
  };
  View read(std::int64_t from, std::int64_t to) const;

  std::size_t stored_columns() const { return ring_.size(); }

 private:
  using Key = std::pair<bool, std::int64_t>;  // (bid, tick)
  struct Accumulated {
    double size_time = 0;
    std::uint32_t decreases = 0;
  };
  struct Stored {
    std::int64_t time = 0;
    bool gap = false;
    store::Bytes record;
  };

  void advance(std::int64_t a);
  void start_second(std::int64_t start);
  void close_second();
  void store_column(std::int64_t time, bool gap, std::vector<store::DepthLevel> levels);

  std::optional<core::Price> tick_;
  std::optional<std::map<Key, double>> previous_;
  std::int64_t last_update_ = 0;
  std::optional<std::int64_t> building_;
  std::map<Key, Accumulated> second_;
  std::int64_t covered_ = 0;
  bool recording_ = false;
  std::deque<Stored> ring_;
  std::uint64_t ring_bytes_ = 0;
  std::optional<store::Bytes> last_body_;
  bool last_gap_ = false;
  std::optional<DepthArchiveTarget> target_;
  std::deque<Stored> queued_;  // stored columns the archive has not taken yet
  std::optional<core::SessionCalendar> calendar_;
  std::optional<core::CalendarDate> last_trade_date_;
};

// The start of the second holding `t` (floored, also before 1970).
constexpr std::int64_t second_of(std::int64_t t) {
  std::int64_t q = t / kColumnNs;
  if (t % kColumnNs != 0 && t < 0) --q;
  return q * kColumnNs;
}

}  // namespace corvane::market
