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
#include <vector>

#include "core/time.hpp"
#include "intel/history/io/file_records.hpp"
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

class LevelHistoryService {
 public:
  // `recorder` (may be none) forgets its series ids after an undo.
  LevelHistoryService(store::Store db, std::shared_ptr<IntelHub> hub, std::shared_ptr<LevelRecorder> recorder,
                      LevelFileRoots roots = {})
      : repo_(std::move(db)), hub_(std::move(hub)), recorder_(std::move(recorder)), roots_(std::move(roots)) {}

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

 private:
  io::SeriesCoverageInfo series_info(const store::LevelSeriesSummary& summary) const;

  store::LevelsRepo repo_;
  std::shared_ptr<IntelHub> hub_;
  std::shared_ptr<LevelRecorder> recorder_;
  LevelFileRoots roots_;
};

}  // namespace corvane::intel::history
