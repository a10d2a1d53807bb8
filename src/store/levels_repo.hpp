#pragma once
// The recorded history of outside vendors' price levels: series (one vendor
// level on one instrument), observations (a value at the vendor's time
// `as_of`, first knowable at `known_at`), live recordings per provider and
// imported files. Also the level-name grammar: "vendor.level" or
// "vendor.package.level", optionally followed by "@" and an instrument.
// The repository stores what its callers hand it and never makes up values.
//
// Threading: a cheap handle over a Store, safe from any thread. Every call
// blocks on pooled connections: call it on the blocking pool.
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json/value.hpp"
#include "store/error.hpp"
#include "store/store.hpp"

namespace corvane::store {

struct LevelName {
  std::string vendor;  // slugified
  std::string level;   // trimmed, case kept
  std::optional<std::string> package;     // slugified; none for a two-part name
  std::optional<std::string> instrument;  // after the last "@", trimmed
  friend bool operator==(const LevelName&, const LevelName&) = default;
};

struct NewLevelSeries {
  std::string vendor;
  std::string package;
  std::string level;
  std::string instrument;
  std::optional<std::string> label;
  std::optional<std::string> endpoint;
  std::optional<std::string> basis;
  std::optional<core::json::Value> meta;
};

struct LevelSeriesRow {
  std::int64_t series_id = 0;
  std::string vendor;
  std::string vendor_key;
  std::string package;
  std::string level;
  std::string instrument;
  std::optional<std::string> label;
  std::optional<std::string> endpoint;
  std::optional<std::string> basis;
  std::optional<core::json::Value> meta;  // a stored text that is not JSON reads as none
  friend bool operator==(const LevelSeriesRow&, const LevelSeriesRow&) = default;
};

struct LevelObservationRow {
  std::int64_t as_of = 0;
  std::int64_t known_at = 0;
  std::optional<double> value;         // none, NaN and infinities are stored as NULL
  std::optional<double> native_value;  // likewise
  std::optional<std::string> reason;
  std::optional<core::json::Value> conversion;
  std::string origin;  // "live", "import" or "backfill"
  std::string batch;   // the delivering provider, or the import's id
  friend bool operator==(const LevelObservationRow&, const LevelObservationRow&) = default;
};

struct LevelImportRow {
  std::string import_id;
  std::string vendor;
  std::optional<std::string> file_name;
  std::string adapter;
  std::uint64_t records = 0;
  std::uint64_t imported = 0;
  std::uint64_t skipped = 0;
  std::optional<std::int64_t> first_as_of;
  std::optional<std::int64_t> last_as_of;
  std::int64_t at = 0;
  std::string by;
  friend bool operator==(const LevelImportRow&, const LevelImportRow&) = default;
};

struct LevelRecordingRow {
  std::string provider;
  std::string vendor;
  std::int64_t first_at = 0;
  std::int64_t last_at = 0;
  std::uint64_t snapshots = 0;
  friend bool operator==(const LevelRecordingRow&, const LevelRecordingRow&) = default;
};

// One series of an import with the observations it brings.
struct ImportedSeriesRows {
  NewLevelSeries series;
  std::vector<LevelObservationRow> rows;
};

struct LevelSeriesSummary {
  LevelSeriesRow series;
  std::int64_t first_as_of = 0;
  std::int64_t last_as_of = 0;
  std::uint64_t observations = 0;
  std::map<std::string, std::uint64_t> origins;
  std::vector<std::int64_t> known_hours;  // the hours (UTC, as ns) of its known_at times, ascending
};

// One observation as a history read shows it; the texts live only until the reader returns.
struct LevelObservationView {
  std::int64_t as_of = 0;
  std::int64_t known_at = 0;
  std::optional<double> value;
  std::optional<double> native_value;
  std::optional<std::string_view> reason;
  std::string_view origin;
};

// Pure; the error is the message text.
std::expected<LevelName, std::string> parse_level_name(std::string_view text);
std::string format_level_name(const LevelSeriesRow& series);

class LevelsRepo {
 public:
  explicit LevelsRepo(Store store) : store_(std::move(store)) {}

  // The series' id, created when missing; the first non-null label,
  // endpoint, basis and meta of a series stay for ever.
  StoreResult<std::int64_t> ensure_series(const NewLevelSeries& series, std::int64_t created_at) const;
  StoreResult<std::optional<LevelSeriesRow>> get_series(const NewLevelSeries& series) const;
  StoreResult<std::vector<LevelSeriesRow>> list_series() const;
  StoreResult<std::vector<LevelSeriesRow>> find_series(const LevelName& name,
                                                       std::span<const std::string> instruments) const;
  // One transaction; an observation whose (series, as_of) is stored is
  // skipped. Answers (inserted, skipped).
  StoreResult<std::pair<std::uint64_t, std::uint64_t>> insert_observations(
      std::span<const std::pair<std::int64_t, LevelObservationRow>> items) const;
  // An import, all or nothing, in one BEGIN IMMEDIATE transaction: ensures each series,
  // inserts its observations (a stored (series, as_of) skipped) and, when at least one
  // is new, writes `row` with its `imported` and `skipped` counted here. When none is new
  // nothing is kept, not even a series. Answers the new observations per series, in order.
  StoreResult<std::vector<std::uint64_t>> store_import(std::span<const ImportedSeriesRows> series, LevelImportRow row,
                                                       std::int64_t created_at) const;
  StoreResult<std::pair<std::uint64_t, std::uint64_t>> insert_series_observations(
      std::int64_t series_id, std::span<const LevelObservationRow> rows) const;
  StoreResult<std::uint64_t> count_existing(const NewLevelSeries& series, std::span<const std::int64_t> as_ofs) const;
  StoreResult<std::vector<LevelObservationRow>> observations(std::int64_t series_id, std::optional<std::int64_t> from,
                                                             std::optional<std::int64_t> to,
                                                             std::uint64_t limit) const;
  // As `observations`, but hands each row to `each` as it is read, without its conversion
  // or batch: for a reader that keeps its own records.
  StoreResult<void> read_observations(std::int64_t series_id, std::optional<std::int64_t> from,
                                      std::optional<std::int64_t> to, std::uint64_t limit,
                                      const std::function<void(const LevelObservationView&)>& each) const;
  // The value in force at `from` as known then, then everything known in
  // [from, to].
  StoreResult<std::vector<LevelObservationRow>> observations_as_known(std::int64_t series_id, std::int64_t from,
                                                                      std::int64_t to) const;
  StoreResult<std::vector<std::int64_t>> known_hours(std::int64_t series_id, std::int64_t from,
                                                     std::int64_t to) const;
  StoreResult<std::vector<LevelSeriesSummary>> summaries(std::optional<std::span<const std::int64_t>> ids) const;
  // The summary of one series; none when it holds no observation.
  StoreResult<std::optional<LevelSeriesSummary>> summary(LevelSeriesRow series) const;
  StoreResult<void> note_snapshot(std::string_view provider, std::string_view vendor, std::int64_t at) const;
  StoreResult<std::vector<LevelRecordingRow>> recordings() const;
  StoreResult<void> insert_import(const LevelImportRow& row) const;
  StoreResult<std::vector<LevelImportRow>> imports() const;
  // Removes the import's observations and its row, and the series that this
  // removal left empty; answers the number of observations removed.
  StoreResult<std::uint64_t> undo_import(std::string_view import_id) const;

 private:
  Store store_;
};

}  // namespace corvane::store
