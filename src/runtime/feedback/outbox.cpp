/*
 * Keeps the waiting reports in a map with their next try times, and mirrors each one to its own
 * file. Loading fills the map from the folder; after that the map decides what is due and the
 * files are only written, moved or deleted. A report enters through enqueue, is handed out as a
 * copy when due, and then comes back by id to be rescheduled, forgotten or set aside.
 */
#include "runtime/feedback/outbox.hpp"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <system_error>

#include "core/json/declare.hpp"
#include "core/json/json.hpp"
#include "core/private_files.hpp"
#include "runtime/logging/logging.hpp"

namespace corvane::runtime::feedback {

namespace fs = std::filesystem;
namespace json = core::json;

namespace {

constexpr std::string_view kTarget = "corvane_runtime::feedback::outbox";

// A report id names its file: no separator, nothing that walks out of the folder.
bool is_file_name(const std::string& id) {
  return !id.empty() && id != "." && id != ".." && id.find('/') == std::string::npos &&
         id.find('\0') == std::string::npos;
}

std::expected<std::string, std::string> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected("cannot open " + path.string());
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::unexpected("cannot read " + path.string());
  return text;
}

}  // namespace

const json::Record& json_decl(json::Tag<Queued>) {
  static const json::Record r = json::record<Queued>("Queued", "A feedback report waiting to go.")
                                    .field("report", &Queued::report)
                                    .field("attempts", &Queued::attempts)
                                    .defaulted()
                                    .field("last_error", &Queued::last_error)
                                    .defaulted();
  return r;
}

// The shift gives 30, 60, 120, 240 and 480 s for 1 to 5 failures; a sixth would give 960, so the
// cap starts there. Returning early also keeps the shift small however large the count grows.
std::chrono::seconds retry_delay(std::uint32_t failures) {
  if (failures <= 1) return std::chrono::seconds(30);
  if (failures >= 6) return std::chrono::seconds(900);
  return std::chrono::seconds(30LL << (failures - 1));
}

FeedbackOutbox::FeedbackOutbox(std::optional<fs::path> dir, std::shared_ptr<async::Clock> clock)
    : dir_(std::move(dir)), clock_(std::move(clock)) {}

std::shared_ptr<FeedbackOutbox> FeedbackOutbox::load(std::optional<fs::path> data_dir,
                                                     std::shared_ptr<async::Clock> clock) {
  std::optional<fs::path> dir;
  if (data_dir) dir = *data_dir / "outbox";
  auto outbox = std::make_shared<FeedbackOutbox>(dir, clock);
  if (!dir) return outbox;
  const auto now = clock->now();
  std::error_code ec;
  fs::directory_iterator it(*dir, ec);
  if (ec) return outbox;  // no folder yet: nothing waits
  std::vector<fs::path> files;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const auto name = it->path().filename().string();
    const auto dot = name.rfind('.');
    // Only names with something before a final ".json" pass: "fb-1.json" does, while "fb-1.tmp"
    // from an unfinished write and a bare ".json" do not.
    if (dot == std::string::npos || dot == 0 || name.substr(dot + 1) != "json") continue;
    std::error_code kind;
    if (it->is_directory(kind)) continue;
    files.push_back(it->path());
  }
  // Directory order is unspecified. Sorting makes the result repeatable: when two files hold the
  // same report id, the later file name wins.
  std::sort(files.begin(), files.end());
  for (const auto& path : files) {
    auto text = read_file(path);
    std::expected<Queued, std::string> queued = std::unexpected(std::string());
    if (!text) {
      queued = std::unexpected(text.error());
    } else if (auto read = json::from_text<Queued>(*text); !read) {
      queued = std::unexpected(read.error().to_string());
    } else if (!is_file_name(read->report.id)) {
      // The id inside the file, not the file's name, later builds the paths to write, move and
      // delete, so it is checked before the report is held.
      queued = std::unexpected("its report id is not a file name");
    } else {
      queued = std::move(*read);
    }
    if (!queued) {
      log(kTarget)->warn("a queued feedback report could not be read file={} why={}", path.filename().string(),
                         queued.error());
      continue;
    }
    auto id = queued->report.id;
    // The map is filled without the mutex because no one else has this outbox yet.
    outbox->entries_.insert_or_assign(std::move(id), Entry{std::move(*queued), now});
  }
  return outbox;
}

std::optional<fs::path> FeedbackOutbox::entry_path(const std::string& id) const {
  if (!dir_ || !is_file_name(id)) return std::nullopt;
  return *dir_ / (id + ".json");
}

std::expected<void, std::string> FeedbackOutbox::write_entry(const Queued& queued) const {
  // Without a folder there is nothing to write and that counts as success, which lets the other
  // operations work in memory alone.
  if (!dir_) return {};
  const auto path = entry_path(queued.report.id);
  if (!path) return std::unexpected("the report id " + queued.report.id + " is not a file name");
  if (auto made = core::make_private_dir(*dir_); !made)
    return std::unexpected("creating " + dir_->string() + ": " + made.error().message());
  // The temporary file sits in the same folder as its target, so the rename stays within one file
  // system.
  const auto tmp = *dir_ / (queued.report.id + ".tmp");
  if (auto written = core::write_file_durably(tmp, json::to_text(queued), false); !written)
    return std::unexpected("writing " + tmp.string() + ": " + written.error().message());
  std::error_code ec;
  fs::rename(tmp, *path, ec);
  if (ec) return std::unexpected("renaming " + tmp.string() + ": " + ec.message());
  return {};
}

std::expected<void, std::string> FeedbackOutbox::enqueue(cloud::FeedbackReport report) {
  Queued queued{std::move(report), 0, std::nullopt};
  // The file comes first: if it cannot be written, the map is left untouched and the caller gets
  // the error.
  if (auto written = write_entry(queued); !written) return written;
  const auto now = clock_->now();
  std::lock_guard lock(mutex_);
  // The id is copied out first, since the report that holds it is moved in the next call.
  auto id = queued.report.id;
  entries_.insert_or_assign(std::move(id), Entry{std::move(queued), now});
  return {};
}

std::optional<Queued> FeedbackOutbox::get(const std::string& id) const {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(id);
  if (it == entries_.end()) return std::nullopt;
  return it->second.queued;
}

// Handing a report out does not change its next try, so it stays due, and a second call returns it
// again, until its attempt is recorded or it leaves the map.
std::vector<Queued> FeedbackOutbox::due(async::MonoTime now) const {
  std::lock_guard lock(mutex_);
  std::vector<Queued> out;
  for (const auto& [id, entry] : entries_)
    if (entry.next_try <= now) out.push_back(entry.queued);
  return out;
}

std::vector<Queued> FeedbackOutbox::list() const {
  std::lock_guard lock(mutex_);
  std::vector<Queued> out;
  out.reserve(entries_.size());
  for (const auto& [id, entry] : entries_) out.push_back(entry.queued);
  return out;
}

std::size_t FeedbackOutbox::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

void FeedbackOutbox::wake_all(async::MonoTime now) {
  std::lock_guard lock(mutex_);
  // The minimum only pulls tries forward; a report already overdue keeps its time. Attempts are
  // not reset, so the next failure carries on with the longer delay.
  for (auto& [id, entry] : entries_) entry.next_try = std::min(entry.next_try, now);
}

void FeedbackOutbox::record_attempt(const std::string& id, std::string error, async::MonoTime now) {
  Queued copy;
  {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(id);
    // A report that has left the map meanwhile is not written again, which would bring its file
    // back.
    if (it == entries_.end()) return;
    auto& q = it->second.queued;
    // The count stops at its maximum; wrapping to 0 would start the delays over at 30 s.
    if (q.attempts < UINT32_MAX) ++q.attempts;
    q.last_error = std::move(error);
    // The count already includes this failure: the first waits 30 s, the third 120 s.
    it->second.next_try = now + retry_delay(q.attempts);
    // The copy is taken under the mutex so that the file can be written after it is released.
    copy = q;
  }
  if (auto written = write_entry(copy); !written)
    log(kTarget)->warn("a queued feedback report's attempt was not saved report={} error={}", id, written.error());
}

void FeedbackOutbox::mark_sent(const std::string& id) {
  {
    std::lock_guard lock(mutex_);
    entries_.erase(id);
  }
  auto path = entry_path(id);
  if (!path) return;
  std::error_code ec;
  // A file that is already gone is not an error here, so repeating the call is harmless.
  fs::remove(*path, ec);
  if (ec) log(kTarget)->warn("a sent feedback report stays on disk report={} error={}", id, ec.message());
}

void FeedbackOutbox::set_aside(const std::string& id, const std::string& why) {
  {
    std::lock_guard lock(mutex_);
    // Only the call that takes the report out of the map goes on, so a repeated refusal neither
    // warns nor moves anything.
    if (entries_.erase(id) == 0) return;
  }
  log(kTarget)->warn("Corvane Cloud refused a feedback report: it is kept aside, not sent again report={} why={}", id,
                     why);
  auto path = entry_path(id);
  if (!path) return;
  // A path from entry_path implies a folder, so dir_ holds a value here. Loading does not descend
  // into subfolders, which keeps refused reports out of later runs.
  const auto refused = *dir_ / "refused";
  if (auto made = core::make_private_dir(refused); !made) {
    log(kTarget)->warn("a refused feedback report could not be set aside report={} error={}", id,
                       made.error().message());
    return;
  }
  std::error_code ec;
  fs::rename(*path, refused / path->filename(), ec);
  if (ec) log(kTarget)->warn("a refused feedback report could not be set aside report={} error={}", id, ec.message());
}

}  // namespace corvane::runtime::feedback
