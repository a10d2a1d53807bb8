#pragma once
// The market store files: bars.db, ticks/ticks.db and depth.db, each one
// LocalDb opened with its schema. The bar, tick and depth operations build on
// the `db` of these handles.
//
// Threading: as LocalDb (safe from any thread, blocking).
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/print.hpp"
#include "core/time.hpp"
#include "store/error.hpp"
#include "store/local_db.hpp"
#include "store/market_records.hpp"

namespace corvane::store {

// A half-open span [first, second) of UTC nanoseconds.
using TimeSpan = std::pair<std::int64_t, std::int64_t>;

// One bar series: the connection that served it, its instrument id and
// "1m" or "1D".
struct BarKey {
  std::string_view source;
  std::string_view instrument;
  std::string_view series;
};

// One saved print series: the connection that served it and the dated
// contract ("NQZ6.CME").
struct TickKey {
  std::string_view source;
  std::string_view instrument;
};

struct BarStore {
  LocalDb db;
  static StoreResult<BarStore> open(const std::filesystem::path& data_dir);

  // The series' covered spans, by start.
  StoreResult<std::vector<TimeSpan>> coverage(const BarKey& key) const;
  // Writes bars into their blocks (`block_of` numbers a bar by its open
  // time: the session day as YYYYMMDD, or the year of daily bars), each block
  // merged with what it holds, a later bar replacing a stored one of the same
  // open time; then adds `span` to the coverage when it is not empty. One
  // transaction: on an error nothing of the write remains.
  StoreResult<void> save_bars(const BarKey& key, std::span<const Bar> bars,
                              const std::function<std::int64_t(std::int64_t)>& block_of,
                              std::optional<TimeSpan> span) const;
  // The bars with from <= t < to, in time order.
  StoreResult<std::vector<Bar>> read_blocks(const BarKey& key, std::int64_t from, std::int64_t to) const;
  // Removes every bar of the series that opens before `cutoff` and cuts the
  // coverage to match, in one transaction; answers the number of bars removed.
  StoreResult<std::uint64_t> forget_before(const BarKey& key, std::int64_t cutoff) const;
};

// One trade date of a saved series: its covered spans, and the prints and
// compressed bytes of its blocks.
struct DayCoverage {
  core::CalendarDate date;
  std::vector<TimeSpan> spans;
  std::uint64_t prints = 0;
  std::uint64_t bytes = 0;
  friend bool operator==(const DayCoverage&, const DayCoverage&) = default;
};

// One saved series over all its trade dates.
struct SeriesSummary {
  std::string source;
  std::string instrument;
  std::uint64_t days = 0;  // distinct trade dates with coverage
  std::uint64_t prints = 0;
  std::uint64_t bytes = 0;
  friend bool operator==(const SeriesSummary&, const SeriesSummary&) = default;
};

// What one connection's history service sent on one UTC day.
struct HistoryUseRow {
  std::string source;
  core::CalendarDate day;
  std::uint64_t requests = 0;
  std::uint64_t bytes = 0;
  friend bool operator==(const HistoryUseRow&, const HistoryUseRow&) = default;
};

struct TickStore {
  LocalDb db;
  static StoreResult<TickStore> open(const std::filesystem::path& data_dir);
  // A tick store file at a given path (the tick export command).
  static StoreResult<TickStore> open_path(const std::filesystem::path& path);

  // Stores the prints that fall in the uncovered parts of [from, to) into
  // their five-minute blocks and marks [from, to) covered, in one
  // transaction; answers the number of prints stored.
  StoreResult<std::uint64_t> save_prints(const TickKey& key, core::CalendarDate trade_date,
                                         std::span<const StoredPrint> prints, std::int64_t from, std::int64_t to) const;
  // Deletes the series' trade dates beyond the newest `keep`, sparing the
  // protected ones, then gives the space back; answers the deleted dates,
  // oldest first.
  StoreResult<std::vector<core::CalendarDate>> prune_days(const TickKey& key, std::size_t keep,
                                                          const std::set<core::CalendarDate>& protected_dates) const;
  // The saved prints with from <= t < to, in time order (equal times in the
  // order they were stored).
  StoreResult<std::vector<StoredPrint>> read_blocks(const TickKey& key, std::int64_t from, std::int64_t to) const;
  // The series' coverage and block totals per trade date, oldest first.
  StoreResult<std::vector<DayCoverage>> coverage(const TickKey& key) const;
  // The same without the block totals (prints and bytes 0): it reads the coverage rows only,
  // so it costs the same however many prints are saved.
  StoreResult<std::vector<DayCoverage>> coverage_days(const TickKey& key) const;
  // The prints and compressed bytes of the series' blocks of one trade date (0 and 0 when
  // it has none).
  StoreResult<std::pair<std::uint64_t, std::uint64_t>> day_totals(const TickKey& key, core::CalendarDate date) const;
  // The instruments of the source's series that have coverage rows, in byte order.
  StoreResult<std::vector<std::string>> covered_instruments(std::string_view source) const;
  // Every saved series, by source, then instrument.
  StoreResult<std::vector<SeriesSummary>> summary() const;
  // Every history-use row, by source, then day.
  StoreResult<std::vector<HistoryUseRow>> history_use() const;
  // Bytes the file takes with its -wal and -shm files.
  StoreResult<std::uint64_t> size_on_disk() const;
  StoreResult<std::vector<TimeSpan>> covered_spans(const TickKey& key, std::int64_t from, std::int64_t to) const;
  StoreResult<std::vector<TimeSpan>> missing_spans(const TickKey& key, std::int64_t from, std::int64_t to) const;
  StoreResult<std::optional<std::int64_t>> earliest_start(const TickKey& key) const;
  StoreResult<std::optional<std::string>> contract(const TickKey& key) const;
  StoreResult<void> put_contract(const TickKey& key, std::string_view contract_json) const;
  // Every pull as (id, body), oldest `updated` first.
  StoreResult<std::vector<std::pair<std::string, std::string>>> pulls() const;
  StoreResult<void> put_pull(std::string_view id, std::string_view body_json, std::int64_t updated) const;
  StoreResult<bool> delete_pull(std::string_view id) const;
  // Refused spans with end > after and refused_at >= since, by start.
  StoreResult<std::vector<TimeSpan>> refusals(const TickKey& key, std::int64_t after, std::int64_t since) const;
  StoreResult<void> put_refusal(const TickKey& key, std::int64_t start, std::int64_t end,
                                std::int64_t refused_at) const;
  StoreResult<void> add_history_use(std::string_view source, core::CalendarDate day, std::uint64_t requests,
                                    std::uint64_t bytes) const;
};

// A saved print handed out as the market's print record.
core::Print saved_print_row(const StoredPrint& print, std::string_view instrument,
                            std::optional<std::string_view> source);

// The covered spans of `tick_coverage` for the key with start < to and
// end > from, by start. Runs on a connection its caller holds.
StoreResult<std::vector<TimeSpan>> overlapping_tick_spans(Connection& conn, const TickKey& key, std::int64_t from,
                                                          std::int64_t to);
// Merges `prints` into the stored five-minute block `block`; runs inside
// the caller's transaction.
StoreResult<void> merge_tick_block(Connection& conn, const TickKey& key, std::string_view trade_date,
                                   std::int64_t block, std::span<const StoredPrint> prints);
// The five-minute block of a time (floored, also before 1970).
constexpr std::int64_t tick_block_of(std::int64_t t) {
  constexpr std::int64_t kBlock = 300'000'000'000;
  std::int64_t q = t / kBlock;
  if (t % kBlock != 0 && t < 0) --q;
  return q * kBlock;
}

struct DepthStore {
  LocalDb db;
  static StoreResult<DepthStore> open(const std::filesystem::path& data_dir);

  // Appends `bytes` to the minute's stored data (read, decompress, append,
  // compress, upsert) under the connection lock.
  StoreResult<void> put(std::string_view provider, std::string_view instrument, std::int64_t minute,
                        std::span<const std::uint8_t> bytes) const;
  // The minutes in [from, to), in minute order, each decompressed.
  StoreResult<std::vector<std::pair<std::int64_t, std::vector<std::uint8_t>>>> read_range(
      std::string_view provider, std::string_view instrument, std::int64_t from, std::int64_t to) const;
  StoreResult<std::optional<std::int64_t>> earliest(std::string_view provider, std::string_view instrument) const;
  // Deletes the minutes before `minute`; answers how many went.
  StoreResult<std::int64_t> prune_before(std::string_view provider, std::string_view instrument,
                                         std::int64_t minute) const;
};

}  // namespace corvane::store
