#pragma once
// The recorder of one instrument's resting book: one column a second, each holding every
// price's time-weighted mean size over that second and how many times its size fell,
// kept in a ring bounded by bytes and age. A quiet book writes nothing between updates
// (an identical repeat of the last column is not kept), so a column stands for the time
// until the next one; a gap column marks where the recording stopped. Columns are kept
// in the depth minutes' record form (store/depth_payload.hpp): the price index as the
// key, the decreases as the count and the bid side as the mark.
//
// Threading: not synchronised; the instrument's live state guards it with its own lock.
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <vector>

#include "core/money.hpp"
#include "market/provider.hpp"
#include "store/depth_payload.hpp"

namespace corvane::market {

inline constexpr std::int64_t kColumnNs = 1'000'000'000;
inline constexpr std::size_t kRecorderLevels = 100;
inline constexpr std::uint64_t kRecorderBytes = 24ull << 20;
inline constexpr std::int64_t kRecorderAgeNs = 6ll * 3600 * kColumnNs;

class BookRecorder {
 public:
  void set_tick_size(core::Price tick) { tick_ = tick; }
  const std::optional<core::Price>& tick_size() const { return tick_; }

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
};

// The start of the second holding `t` (floored, also before 1970).
constexpr std::int64_t second_of(std::int64_t t) {
  std::int64_t q = t / kColumnNs;
  if (t % kColumnNs != 0 && t < 0) --q;
  return q * kColumnNs;
}

}  // namespace corvane::market
