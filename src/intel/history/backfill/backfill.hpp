#pragma once
// The backfill of a vendor ticker's level history from the vendor's own history API: the
// files of each weekday and package between two days, those an earlier backfill of the
// same provider stored left out, asked for one at a time (at most 20 a call) through the
// provider and each imported as it comes. By default only lists what it would ask for,
// since every file spends one request of the vendor's history quota.
//
// Threading: `backfill_level_history` is one task on an I/O executor; each file's import
// runs on the blocking pool and is awaited before the next file is considered.
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "async/blocking.hpp"
#include "async/clock.hpp"
#include "core/time.hpp"
#include "intel/history/import.hpp"
#include "intel/history/io/backfill_records.hpp"
#include "intel/hub/intel_hub.hpp"
#include "intel/hub/intel_provider.hpp"
#include "intel/source/spec/level_source_spec.hpp"
#include "store/store.hpp"

namespace corvane::intel::history {

inline constexpr std::uint32_t kBackfillFilesPerCall = 20;
inline constexpr int kBackfillMaxDays = 400;

// The text trimmed and read as YYYY-MM-DD, else "{text} is not a date (YYYY-MM-DD)" with
// the text as given, quoted.
std::expected<core::CalendarDate, std::string> read_history_date(std::string_view text);

// The name a stored day file is recorded under: its download name with every trailing
// ".gz" dropped and one put back (2026-10-07_NDX_classic_classic.json.gz).
std::string backfill_file_name(std::string_view name);

// One downloaded day read as `package`'s history file (gzip or not) and stored with
// `particulars` (its file name and instrument set here). Blocks on the store.
std::expected<ImportLevelHistoryOutput, std::string> import_history_day(const store::Store& db,
                                                                        const LevelSourceSpec& spec,
                                                                        std::string_view package,
                                                                        const std::string& ticker,
                                                                        const std::string& instrument,
                                                                        const HistoryDayFile& file,
                                                                        ImportParticulars particulars);

struct BackfillParts {
  store::Store db;
  std::shared_ptr<IntelHub> hub;
  std::shared_ptr<async::Clock> clock;
  async::BlockingPool* pool = nullptr;  // none: imports run on the calling thread
};

// The whole call; `by` is written with every import. A failure is one of the texts that
// end the call before the first file; a file's own failure is its entry's message.
boost::asio::awaitable<std::expected<io::BackfillLevelHistoryOutput, std::string>> backfill_level_history(
    BackfillParts parts, io::BackfillLevelHistoryInput input, std::string by);

}  // namespace corvane::intel::history
