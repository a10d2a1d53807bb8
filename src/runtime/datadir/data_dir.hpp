#pragma once
// The data directory: its default place and the claim a runtime takes on it.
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
// the sibling "<name>.copying", then renames that into place. Not copied when the
// nightly folder is missing, not a directory or a link, or when the data directory
// holds anything. Any failing step answers its error and leaves what was done; a
// staging folder left over is removed by the next attempt.
std::expected<NightlyCopy, std::error_code> copy_nightly_data(const std::filesystem::path& data_dir);

inline constexpr const char* kLockFileName = "corvane.lock";
inline constexpr const char* kPidFileName = "corvane.pid";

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

// Reads a holder's pid from the text of `corvane.pid`: the first line, trimmed,
// as an unsigned 32-bit decimal with an optional leading "+".
std::optional<std::uint32_t> parse_pid_text(std::string_view text);

}  // namespace corvane::runtime
