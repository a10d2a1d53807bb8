#pragma once
// The level history service, read side: the history of an instrument's series
// (`intel.get_level_history`), the catalogue of everything held (`intel.list_level_history`)
// and the removal of one import (`intel.undo_level_import`), with the notes that explain
// an empty read. Every failure is one plain message text; a store error is its display
// text, but for the "no import {id}" of an unknown import, which is its own.
//
// An instrument reads its own series and, for a dated contract (NQZ6.CME), its root's
// (NQ); instruments are compared without regard to ASCII letter case. Dates are New York
// dates (YYYY-MM-DD).
//
// Threading: safe from any thread; it keeps no state of its own. Every operation blocks
// on the store: call it on the blocking pool.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "async/blocking.hpp"
#include "async/clock.hpp"
#include "core/origin.hpp"
#include "core/time.hpp"
#include "intel/history/adapters/saved_adapters.hpp"
#include "intel/history/file/level_file.hpp"
#include "intel/history/io/backfill_records.hpp"
#include "intel/history/io/file_records.hpp"
#include "intel/history/io/import_records.hpp"
#include "intel/history/io/history_records.hpp"
#include "intel/history/recorder.hpp"
#include "intel/hub/intel_hub.hpp"
#include "store/levels_repo.hpp"
#include "store/store.hpp"

namespace corvane::intel::history {

// The instrument text, then its contract root when it has one.
std::vector<std::string> instrument_candidates(std::string_view instrument);
// The root of a dated contract written with its venue: NQZ6.CME and NQZ26.CME give NQ;
// NQ.CME, NQZ6 and NQZ126.CME give none.
std::optional<std::string> contract_root(std::string_view instrument);
// The America/New_York calendar date of an instant, YYYY-MM-DD.
std::string new_york_date_text(core::Timestamp t);

// The folders files named by a path may be read from: the user's home (the `HOME` the
// process started with) and the runtime's data directory, each when known.
struct LevelFileRoots {
  std::optional<std::filesystem::path> home;
  std::optional<std::filesystem::path> data_dir;
  // `HOME` read now (none when unset or empty), with the data directory given.
  static LevelFileRoots from_environment(std::optional<std::filesystem::path> data_dir);
};

// An import's adapter made ready to read a file: a checked mapping, or a script with its
// vendor trimmed; `label` names it in the import ("mapping:acme-levels").
struct ResolvedAdapter {
  std::variant<ImportMapping, SavedScript> reader;
  std::string label;
};

// "user", "agent:{provider}:{sessionId}" or "external:{clientId}": who an import is by.
std::string caller_text(const core::Origin& origin);

class LevelHistoryService {
 public:
  // `recorder` (may be none) forgets its series ids after an undo. Building it rewrites
  // the adapters an earlier engine saved in Python (a failure is only logged), so it
  // blocks on the store.
  LevelHistoryService(store::Store db, std::shared_ptr<IntelHub> hub, std::shared_ptr<LevelRecorder> recorder,
                      std::shared_ptr<async::Clock> clock, LevelFileRoots roots = {});

  // `limit` at least 1: the most observations per series.
  std::expected<io::GetLevelHistoryOutput, std::string> get_level_history(
      const std::string& instrument, const std::optional<std::vector<std::string>>& levels,
      std::optional<core::Timestamp> from, std::optional<core::Timestamp> to, std::uint32_t limit) const;
  std::expected<io::ListLevelHistoryOutput, std::string> list_level_history() const;
  // The number of values removed; "no import {id}" when no import has that id.
  std::expected<std::uint64_t, std::string> undo_import(const std::string& import_id) const;
  // Since when recording runs, or why nothing is recorded, then how earlier history comes in.
  std::string recording_notes() const;
  // The head of the file the user names, resolved under the roots. Blocks on the file.
  std::expected<io::PreviewFileOutput, std::string> preview_file(const std::string& path) const;
  const LevelFileRoots& roots() const { return roots_; }

  // The saved adapters described, newest first.
  std::expected<std::vector<io::AdapterInfo>, std::string> adapter_infos() const;
  // A mapping checked, a script's vendor and code present, a saved adapter found by its
  // vendor's key and checked again.
  std::expected<ResolvedAdapter, std::string> resolve_adapter(const io::ImportAdapter& adapter) const;
  // The file's values as the adapter reads them; blocks while a script runs.
  std::expected<LevelFileRead, std::string> read_with_adapter(const ResolvedAdapter& adapter, const LevelFile& file,
                                                              std::optional<std::uint32_t> every_seconds) const;
  // The import end to end: the file by path or text, read by its adapter, stored (or
  // only described on a dry run) and, when asked and it found values, its adapter saved
  // under the vendor's key. Blocks on the file and the store.
  std::expected<ImportLevelHistoryOutput, std::string> import_level_history(const io::ImportLevelHistoryInput& input,
                                                                            const std::string& by) const;

  // The backfill of a ticker from a connected provider's history API; `pool` runs each
  // file's import (none: the calling thread).
  boost::asio::awaitable<std::expected<io::BackfillLevelHistoryOutput, std::string>> backfill(
      io::BackfillLevelHistoryInput input, std::string by, async::BlockingPool* pool) const;

 private:
  io::SeriesCoverageInfo series_info(const store::LevelSeriesSummary& summary) const;

  store::Store db_;
  store::LevelsRepo repo_;
  std::shared_ptr<IntelHub> hub_;
  std::shared_ptr<LevelRecorder> recorder_;
  std::shared_ptr<async::Clock> clock_;
  LevelFileRoots roots_;
  SavedAdapters adapters_;
};

}  // namespace corvane::intel::history
