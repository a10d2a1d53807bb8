#pragma once
// The data directory: its default place, the claim a runtime takes on it, and the two
// one-time repairs start-up runs before the claim (the move of an earlier build's data
// into the data directory, and the copy of the nightly edition's data).
//
// A claim is an flock(LOCK_EX|LOCK_NB) on `corvane.lock` plus `corvane.pid`
// naming the holder. flock locks belong to the open file description, so a
// second claim fails even inside the same process, and the lock dies with the
// process. Blocking file work; the lock object is safe to share between
// threads (it is only ever released).
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <variant>
#include <vector>

#include "runtime/env.hpp"

namespace corvane::runtime {

// $XDG_DATA_HOME/corvane when XDG_DATA_HOME is an absolute path, else
// $HOME/.local/share/corvane, else none. Touches no file.
std::optional<std::filesystem::path> resolve_data_dir(const EnvLookup& env);

// The data of the nightly edition, copied once into a missing or empty default data
// directory: its folder is the data directory's sibling "Corvane Nightly" (when the
// data directory's name is exactly "Corvane") or "corvane-nightly".
enum class NightlyCopy { copied, not_copied };
std::filesystem::path nightly_data_dir(const std::filesystem::path& data_dir);
// Copies the nightly folder's tree (symbolic links and `corvane.lock` skipped) into
// the sibling named as the data directory with the extension "copying", then renames
// that into place. Not copied when the
// nightly folder is missing, not a directory or a link, or when the data directory
// holds anything. Any failing step answers its error and leaves what was done; a
// staging folder left over is removed by the next attempt.
std::expected<NightlyCopy, std::error_code> copy_nightly_data(const std::filesystem::path& data_dir);

inline constexpr const char* kLockFileName = "corvane.lock";
inline constexpr const char* kPidFileName = "corvane.pid";

// Whether `dir` is missing or holds no entry; another listing error is answered.
std::expected<bool, std::error_code> dir_is_empty_or_missing(const std::filesystem::path& dir);

// The held claim. Releasing the last reference deletes `corvane.pid` and then
// unlocks; `corvane.lock` stays.
class DataDirLock {
 public:
  DataDirLock(std::filesystem::path dir, int fd) : dir_(std::move(dir)), fd_(fd) {}
  ~DataDirLock();
  DataDirLock(const DataDirLock&) = delete;
  DataDirLock& operator=(const DataDirLock&) = delete;

  // The directory exactly as it was passed to lock_data_dir.
  const std::filesystem::path& dir() const { return dir_; }

 private:
  std::filesystem::path dir_;
  int fd_;
};

struct DataDirHeld {
  std::filesystem::path dir;
  std::optional<std::uint32_t> pid;
};
struct DataDirIo {
  std::filesystem::path dir;
  std::error_code error;
};
struct DataDirLockError {
  std::variant<DataDirHeld, DataDirIo> cause;

  bool held() const { return std::holds_alternative<DataDirHeld>(cause); }
  // One line, no final stop, for "corvane-runtime: " + message().
  std::string message() const;
};

std::expected<std::shared_ptr<DataDirLock>, DataDirLockError> lock_data_dir(
    const std::filesystem::path& dir);

// ---- data left in the data root by earlier builds ----------------------------------
//
// Earlier builds kept their data directly in the data root R, where the data directory
// is now R/"Data". The move renames R's entries into the staging folder R/"Data.moving"
// and then renames that to R/"Data", under R's own lock, so an interrupted move is
// finished by the next start (a present staging folder means a move began). Nothing is
// ever deleted but an empty "Data" and R's lock file; nothing is ever overwritten.

// LOCALAPPDATA/"Corvane", the data root of the earlier layout; none without LOCALAPPDATA.
std::optional<std::filesystem::path> legacy_data_dir(const EnvLookup& env);

// The names of R's entries that belong in the data directory, in listing order: all but
// "corvane.lock", "corvane.pid", "Data", "Data.moving", and program files (a stem and
// the extension "exe" or "dll" in any case). A missing R holds none.
std::expected<std::vector<std::filesystem::path>, std::error_code> data_entries_to_move(
    const std::filesystem::path& root);

namespace data_move {
struct NothingToDo {};
struct LeftInPlace {};  // the data directory holds data already
struct Moved {
  std::size_t count = 0;  // entries in the data directory after the move
};
struct Refused {  // R's lock could not be taken
  DataDirLockError error;
};
struct Failed {
  std::string error;
};
}  // namespace data_move
using DataMoveOutcome = std::variant<data_move::NothingToDo, data_move::LeftInPlace, data_move::Moved,
                                     data_move::Refused, data_move::Failed>;

DataMoveOutcome move_data_into_data_dir(const std::filesystem::path& root);

// What start-up says about a move (one line for stderr, empty for nothing) and the exit
// status it stops with, if any: 1 after a failure, 3 when R's lock is refused. Lines
// built from errors have remembered secrets scrubbed.
struct DataMoveReport {
  std::string line;
  std::optional<int> exit_code;
};
DataMoveReport report_data_move(const DataMoveOutcome& outcome, const std::filesystem::path& root,
                                const std::filesystem::path& data_dir);

// Reads a holder's pid from the text of `corvane.pid`: the first line, trimmed,
// as an unsigned 32-bit decimal with an optional leading "+".
std::optional<std::uint32_t> parse_pid_text(std::string_view text);

}  // namespace corvane::runtime
