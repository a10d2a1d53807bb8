#pragma once
// The import store: one read level file (`LevelFileRead`, whatever read it) either
// reported as what it would store (a dry run, which writes nothing) or stored as one
// batch under a new import id, all or nothing, that `intel.undo_level_import` removes
// as a whole. Also the thinning of values to the last of each interval, and the series
// description an import stores for each series of a read.
//
// Threading: plain values; `run_level_import` blocks on the store: call it on the
// blocking pool.
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "core/json/value.hpp"
#include "core/time.hpp"
#include "intel/history/recorder.hpp"
#include "store/store.hpp"

namespace corvane::intel::history {

// One series of a read, as the file names it (trimmed when it is stored).
struct ReadSeries {
  std::string instrument;
  std::string package;
  std::string level;
  friend bool operator==(const ReadSeries&, const ReadSeries&) = default;
};

struct ReadValue {
  std::optional<double> value;  // none: not applicable (never a price of 0)
  std::uint32_t series = 0;     // its entry in the read's `series`
  std::uint32_t reason = 0;     // 0: none; else why it has no price: the read's `reasons`[reason - 1]
  core::Timestamp time;
  std::uint64_t line = 0;  // 1-based line, record or snapshot
  friend bool operator==(const ReadValue&, const ReadValue&) = default;
};

struct RowProblem {
  std::uint64_t line = 0;  // 0: the whole file
  std::string message;
  friend bool operator==(const RowProblem&, const RowProblem&) = default;
};

struct CatalogueEntry {
  std::optional<std::string> label;
  std::optional<std::string> endpoint;
  std::optional<std::string> basis;
  std::optional<std::string> description;
  std::optional<core::json::Value> concept_annotation;  // its JSON form
};

// By (package, level), compared bytewise.
using LevelCatalogue = std::map<std::pair<std::string, std::string>, CatalogueEntry>;

struct LevelFileRead {
  std::string vendor;
  std::vector<ReadSeries> series;    // each (instrument, package, level) of the values once
  std::vector<std::string> reasons;  // each reason of the values once
  std::vector<ReadValue> values;
  std::vector<RowProblem> problems;
  std::vector<std::string> notes;
  std::uint64_t rows = 0;
  LevelCatalogue catalogue;

  const ReadSeries& series_of(const ReadValue& v) const { return series[v.series]; }
  // Null without a reason.
  const std::string* reason_of(const ReadValue& v) const { return v.reason == 0 ? nullptr : &reasons[v.reason - 1]; }
};

// Gives each series and each reason of a read its one entry in the read's tables, added
// when first named: the values for `ReadValue::series` and `ReadValue::reason`.
class ReadTables {
 public:
  std::uint32_t series(LevelFileRead& read, std::string_view instrument, std::string_view package,
                       std::string_view level);
  std::uint32_t reason(LevelFileRead& read, std::string_view text);

 private:
  std::map<std::tuple<std::string, std::string, std::string>, std::uint32_t, std::less<>> series_;
  std::map<std::string, std::uint32_t, std::less<>> reasons_;
};

// Keeps, per series of `series` and interval of `seconds`, the value with the latest time
// (of equal times the later in the input); the result is ordered by time, stably. 0
// seconds gives the values back unchanged.
std::vector<ReadValue> keep_last_per_interval(std::vector<ReadValue> values, const std::vector<ReadSeries>& series,
                                              std::uint32_t seconds);

// The series of (instrument, package, level) of a read: label and endpoint from the
// catalogue, its basis or else the instrument, and the meta {concept, description} only
// when the catalogue declares one of them.
SeriesKey series_key_from_catalogue(const LevelCatalogue& catalogue, const std::string& vendor,
                                    const std::string& instrument, const std::string& package,
                                    const std::string& level);

struct ImportParticulars {
  std::string adapter;  // "mapping:acme", "script:acme", "backfill:acme"
  std::optional<std::string> file_name;
  bool dry_run = true;
  std::string by;
  std::optional<std::string> instrument;  // replaces every value's instrument
  std::string origin = "import";          // or "backfill"
  core::Timestamp now;
};

struct ImportedSeries {
  std::string name;
  std::string package;
  std::string level;
  std::optional<std::string> label;
  std::string instrument;
  std::uint64_t records = 0;
  std::uint64_t added = 0;  // JSON key "new"
  std::string first_date;
  std::string last_date;
  friend bool operator==(const ImportedSeries&, const ImportedSeries&) = default;
};

struct SampleRecord {
  std::uint64_t line = 0;
  core::Timestamp time;
  std::string new_york;  // "%Y-%m-%d %H:%M:%S" in America/New_York
  std::string instrument;
  std::string name;
  std::optional<double> value;
  friend bool operator==(const SampleRecord&, const SampleRecord&) = default;
};

struct ImportLevelHistoryOutput {
  bool dry_run = true;
  std::optional<std::string> import_id;
  std::string vendor;
  std::string adapter;
  std::uint64_t rows = 0;
  std::uint64_t records = 0;
  std::uint64_t imported = 0;
  std::uint64_t duplicates = 0;
  std::uint64_t unreadable = 0;
  std::vector<RowProblem> problems;
  std::vector<ImportedSeries> series;
  std::vector<std::string> instruments;
  std::optional<std::string> first_date;
  std::optional<std::string> last_date;
  std::uint64_t days = 0;
  std::vector<SampleRecord> samples;
  std::optional<std::string> saved;
  std::vector<std::string> notes;
};

inline constexpr std::size_t kImportProblems = 50;
inline constexpr std::size_t kImportSamples = 8;

// Stores the read (or, on a dry run, only looks it up) and answers what it gave; a
// failure is its text and leaves nothing of the import stored.
std::expected<ImportLevelHistoryOutput, std::string> run_level_import(const store::Store& db, LevelFileRead read,
                                                                      const ImportParticulars& particulars);

// "Acme stored 1200 values in 4 series, 2026-01-05 to 2026-02-27" ("would store" on a dry
// run; the dates only when both are known).
std::string import_summary(const ImportLevelHistoryOutput& out);

}  // namespace corvane::intel::history
