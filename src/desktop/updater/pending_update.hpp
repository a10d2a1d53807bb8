#pragma once
// The updater's shared state between the three update commands: the slot with the update
// the latest check found and, once downloaded and verified, its package; one check at a
// time and one download at a time, waiters served in arrival order. The fetching,
// verifying and installing are an UpdateService's.
// Threading: check and download are coroutines on any executor; install runs on the
// caller's thread and holds the slot throughout; the slot's lock is short otherwise.
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "async/mutex.hpp"
#include "core/json/value.hpp"

namespace corvane::desktop {

struct UpdateRecord {
  std::string version;
  std::optional<std::string> notes;
  std::string pub_date;
  std::string url;        // the package for this platform
  std::string signature;  // of that package
};

using Package = std::vector<std::uint8_t>;

class UpdateService {
 public:
  virtual ~UpdateService() = default;
  // The published update when it is newer than the shell; none when it is not.
  virtual boost::asio::awaitable<std::expected<std::optional<UpdateRecord>, std::string>> check() = 0;
  // Called after each chunk with its length and the package's size when known.
  using Progress = std::function<void(std::size_t chunk, std::optional<std::uint64_t> total)>;
  // The verified package.
  virtual boost::asio::awaitable<std::expected<Package, std::string>> download(const UpdateRecord& update,
                                                                               Progress progress) = 0;
  // Installs; success means the new version is in place and the shell may restart.
  virtual std::expected<void, std::string> install(const UpdateRecord& update, const Package& package) = 0;
};

// Builds the service from the shell's constants; a text when it cannot.
using UpdateServiceFactory = std::function<std::expected<std::shared_ptr<UpdateService>, std::string>()>;

// The progress steps of one download: whole percent when the size is known and not 0,
// else whole MiB. Answers true when the step changed (the first chunk always does).
class DownloadProgress {
 public:
  bool on_chunk(std::size_t length, std::optional<std::uint64_t> total);
  std::uint64_t downloaded() const { return count_; }

 private:
  std::uint64_t count_ = 0;
  std::optional<std::uint64_t> last_step_;
};

class PendingUpdate {
 public:
  // `emit` sends one "corvane://update" payload to every window; failures are its own.
  PendingUpdate(UpdateServiceFactory factory, std::function<void(const std::string& payload)> emit);

  // {"version","notes"} or null.
  boost::asio::awaitable<std::expected<core::json::Value, std::string>> check();
  // null, after "downloading" events.
  boost::asio::awaitable<std::expected<core::json::Value, std::string>> download();
  // Installs the downloaded package; on success the slot is empty and the caller restarts
  // the shell.
  std::expected<void, std::string> install();

  // For tests and logs: the slot's versions.
  std::optional<std::string> update_version() const;
  bool has_package() const;

 private:
  UpdateServiceFactory factory_;
  std::function<void(const std::string&)> emit_;
  mutable std::mutex slot_mutex_;
  std::optional<UpdateRecord> update_;
  std::shared_ptr<const Package> package_;
  async::AsyncMutex check_lock_, download_lock_;
};

}  // namespace corvane::desktop
