#pragma once
// The feedback outbox: every report waiting to go, one file per report in the folder
// `outbox` of the data directory (folder 0700, files 0600), until Corvane Cloud files it
// (the file is deleted) or refuses it (the file moves to `outbox/refused`, never read
// again). A file is written whole under "{id}.tmp", flushed to disk and renamed over
// "{id}.json", so a crash leaves the old entry or the new one, never a torn one.
//
// In memory each report has its attempts, its last error and its next try (on the
// monotonic clock); a failed try pushes the next one back by 30 s doubling up to 900 s.
// A restart loses only the next tries: every report read at start is due at once.
// Without a data directory the outbox keeps reports in memory only.
//
// Threading: every operation is safe from any thread; the map's mutex is held only for
// map work, never across file work.
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "async/clock.hpp"
#include "core/json/fwd.hpp"
#include "runtime/cloud/cloud_records.hpp"

namespace corvane::runtime::feedback {

// One outbox file.
struct Queued {
  cloud::FeedbackReport report;
  std::uint32_t attempts = 0;
  std::optional<std::string> last_error;
  friend bool operator==(const Queued&, const Queued&) = default;
};
const core::json::Record& json_decl(core::json::Tag<Queued>);

// The wait before the try after the n-th failed one: 30 s doubling, at most 900 s.
std::chrono::seconds retry_delay(std::uint32_t failures);

class FeedbackOutbox {
 public:
  // Reads every "{name}.json" of `data_dir`/outbox (not the temporary files, not the
  // folder `refused`); a file that does not read is warned of and left where it is.
  // Each report is held under its own id, due at once.
  static std::shared_ptr<FeedbackOutbox> load(std::optional<std::filesystem::path> data_dir,
                                              std::shared_ptr<async::Clock> clock);

  // Writes the report's file, then holds it due now with no attempt; the file's error
  // otherwise, with nothing kept. A report of a queued id replaces it.
  std::expected<void, std::string> enqueue(cloud::FeedbackReport report);
  std::optional<Queued> get(const std::string& id) const;
  // The reports due at `now`, in id order.
  std::vector<Queued> due(async::MonoTime now) const;
  // Every report, in id order.
  std::vector<Queued> list() const;
  std::size_t size() const;
  // Every report due no later than `now`.
  void wake_all(async::MonoTime now);
  // After a failed try: one attempt more, its error, the next try after the delay; the
  // file is written again (a failure is warned of; memory holds the new values).
  void record_attempt(const std::string& id, std::string error, async::MonoTime now);
  // After the cloud filed it: forgotten, its file deleted.
  void mark_sent(const std::string& id);
  // After the cloud refused it: forgotten, its file moved into `refused`.
  void set_aside(const std::string& id, const std::string& why);

  // None without a folder, or for an id that is not a plain file name.
  std::optional<std::filesystem::path> entry_path(const std::string& id) const;
  std::expected<void, std::string> write_entry(const Queued& queued) const;

  const std::optional<std::filesystem::path>& dir() const { return dir_; }

  FeedbackOutbox(std::optional<std::filesystem::path> dir, std::shared_ptr<async::Clock> clock);

 private:
  struct Entry {
    Queued queued;
    async::MonoTime next_try;
  };

  std::optional<std::filesystem::path> dir_;
  std::shared_ptr<async::Clock> clock_;
  mutable std::mutex mutex_;
  std::map<std::string, Entry> entries_;  // under mutex_
};

}  // namespace corvane::runtime::feedback
