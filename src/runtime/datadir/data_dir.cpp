/*
 * Finds the data directory, claims it, and fills it from older or sibling folders. A claim takes
 * the flock first and writes the pid file second, so a pid is written only by the process that
 * holds the lock. The move and the nightly copy both gather everything in a staging folder and
 * publish it with one rename, so the final name never shows a half-filled directory. The move runs
 * under a claim on the root and gives it up before returning.
 */
#include "runtime/datadir/data_dir.hpp"

#include <cerrno>
#include <charconv>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/file.h>
#include <unistd.h>

#include <fmt/format.h>

#include "core/private_files.hpp"
#include "runtime/redaction.hpp"

namespace corvane::runtime {
namespace fs = std::filesystem;

std::optional<fs::path> resolve_data_dir(const EnvLookup& env) {
  // An empty or relative XDG_DATA_HOME fails the absolute test and falls through to HOME, which
  // only has to be non-empty.
  if (auto xdg = env("XDG_DATA_HOME"); xdg && fs::path(*xdg).is_absolute())
    return fs::path(*xdg) / "corvane";
  if (auto home = env("HOME"); home && !home->empty())
    return fs::path(*home) / ".local" / "share" / "corvane";
  return std::nullopt;
}

std::string DataDirLockError::message() const {
  if (const auto* h = std::get_if<DataDirHeld>(&cause)) {
    return fmt::format(
        "data directory {} is in use by another corvane-runtime{}; stop that runtime, or give "
        "this one its own directory with --data-dir or CORVANE_DATA_DIR",
        h->dir.string(), h->pid ? fmt::format(" (pid {})", *h->pid) : std::string(" (pid unknown)"));
  }
  const auto& io = std::get<DataDirIo>(cause);
  return fmt::format("cannot lock data directory {}: {}", io.dir.string(), io.error.message());
}

std::optional<std::uint32_t> parse_pid_text(std::string_view text) {
  auto line = text.substr(0, text.find('\n'));
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  constexpr std::string_view ws = " \t\r\n\f\v";
  auto b = line.find_first_not_of(ws);
  if (b == std::string_view::npos) return std::nullopt;
  line = line.substr(b, line.find_last_not_of(ws) - b + 1);
  // For "+42\r\n" the cut at the newline leaves "+42\r", the carriage return goes, and dropping
  // the sign leaves "42". The digit test below then refuses a second sign, as in "+-5".
  if (line.front() == '+') line.remove_prefix(1);
  if (line.empty() || line.front() < '0' || line.front() > '9') return std::nullopt;
  std::uint32_t v = 0;
  auto [p, ec] = std::from_chars(line.data(), line.data() + line.size(), v);
  // Both halves are needed: "4294967296" overflows and sets ec, while "12x" parses 12 without an
  // error but stops before the end of the line.
  if (ec != std::errc{} || p != line.data() + line.size()) return std::nullopt;
  return v;
}

namespace {

// A missing or unreadable file gives empty text and so no pid. That also covers a holder that has
// its lock but has not written its pid yet.
std::optional<std::uint32_t> read_holder_pid(const fs::path& dir) {
  std::ifstream in(dir / kPidFileName, std::ios::binary);
  std::ostringstream text;
  if (in) text << in.rdbuf();
  return parse_pid_text(text.str());
}

std::error_code write_pid_file(const fs::path& dir) {
  // O_TRUNC matters when the old text is longer: writing "42\n" over "12345\n" without it would
  // leave "45\n" behind.
  auto fd = core::open_private_file(dir / kPidFileName, O_WRONLY | O_TRUNC);
  if (!fd) return fd.error();
  auto text = fmt::format("{}\n", ::getpid());
  std::error_code ec;
  if (::write(*fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
    ec = std::error_code(errno ? errno : EIO, std::generic_category());
  // A close error is reported only when the write succeeded, so the first failure is the one
  // answered.
  if (::close(*fd) != 0 && !ec) ec = std::error_code(errno, std::generic_category());
  return ec;
}

}  // namespace

std::expected<std::shared_ptr<DataDirLock>, DataDirLockError> lock_data_dir(const fs::path& dir) {
  auto io = [&](std::error_code ec) { return std::unexpected(DataDirLockError{DataDirIo{dir, ec}}); };
  if (auto made = core::make_private_dir(dir); !made) return io(made.error());

  auto fd = core::open_private_file(dir / kLockFileName, O_RDWR);
  if (!fd) return io(fd.error());
  // LOCK_NB makes a lock held elsewhere fail at once with EWOULDBLOCK instead of waiting for the
  // holder to finish.
  if (::flock(*fd, LOCK_EX | LOCK_NB) != 0) {
    // Saved first because close may overwrite errno, which decides between "held" and an I/O
    // error.
    int err = errno;
    ::close(*fd);
    if (err == EWOULDBLOCK) return std::unexpected(DataDirLockError{DataDirHeld{dir, read_holder_pid(dir)}});
    return io(std::error_code(err, std::generic_category()));
  }
  // No DataDirLock exists yet, so its destructor cannot clean up and the descriptor has to be
  // closed by hand on this path.
  if (auto ec = write_pid_file(dir)) {
    ::close(*fd);  // releases the lock
    return io(ec);
  }
  return std::make_shared<DataDirLock>(dir, *fd);
}

DataDirLock::~DataDirLock() {
  // The pid file goes first, so a refused runtime never reads a stale pid.
  std::error_code ignored;
  fs::remove(dir_ / kPidFileName, ignored);
  ::flock(fd_, LOCK_UN);
  ::close(fd_);
}

std::expected<bool, std::error_code> dir_is_empty_or_missing(const fs::path& dir) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec == std::errc::no_such_file_or_directory) return true;
  if (ec) return std::unexpected(ec);
  // A default-constructed iterator is the end, so equality right after opening means that there
  // was no first entry.
  return it == fs::directory_iterator();
}

std::optional<fs::path> legacy_data_dir(const EnvLookup& env) {
  auto local = env("LOCALAPPDATA");
  if (!local) return std::nullopt;
  return fs::path(*local) / "Corvane";
}

namespace {

constexpr const char* kDataName = "Data";
constexpr const char* kStagingName = "Data.moving";

bool stays_in_root(const fs::path& name) {
  if (name == kLockFileName || name == kPidFileName || name == kDataName || name == kStagingName) return true;
  // A program installed beside the data stays; a name that is only ".exe" is data.
  auto ext = name.extension().string();
  // The length includes the dot, so only three-letter extensions pass. A file named just ".exe"
  // has the stem ".exe" and no extension, so it fails here and moves as data.
  if (name.stem().empty() || ext.size() != 4) return false;
  std::string lower;
  for (char c : ext) lower.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
  return lower == ".exe" || lower == ".dll";
}

}  // namespace

std::expected<std::vector<fs::path>, std::error_code> data_entries_to_move(const fs::path& root) {
  std::vector<fs::path> names;
  std::error_code ec;
  fs::directory_iterator it(root, ec);
  if (ec == std::errc::no_such_file_or_directory) return names;
  for (fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
    auto name = it->path().filename();
    if (!stays_in_root(name)) names.push_back(std::move(name));
  }
  // A failing increment also ends the loop, so ec has to be tested here to tell a complete listing
  // from a broken one.
  if (ec) return std::unexpected(ec);
  return names;
}

// The checks before the lock let a start with nothing to move return without creating a lock file
// in the root. The root is listed again under the lock, because its entries may have changed in
// between.
DataMoveOutcome move_data_into_data_dir(const fs::path& root) {
  using namespace data_move;
  const auto data = root / kDataName;
  const auto staging = root / kStagingName;
  std::error_code ec;
  // symlink_status sees the name itself, so even a dangling link counts as present. When resuming,
  // an empty list of names must not end the move, since staged entries still need the final
  // rename.
  const bool resuming = fs::exists(fs::symlink_status(staging, ec));
  if (!resuming) {
    auto names = data_entries_to_move(root);
    if (!names) return Failed{names.error().message()};
    if (names->empty()) return NothingToDo{};
  }
  auto empty = dir_is_empty_or_missing(data);
  if (!empty) return Failed{empty.error().message()};
  if (!*empty) return LeftInPlace{};

  // The lock and pid files this creates in the root are among the names stays_in_root keeps, so
  // the second listing does not stage them.
  auto lock = lock_data_dir(root);
  if (!lock) return Refused{std::move(lock.error())};
  // On failure from here the lock is released (its pid file goes) and corvane.lock
  // stays; what moved stays in the staging folder for the next start.
  auto moved = [&]() -> std::expected<std::size_t, std::string> {
    if (auto made = core::make_private_dir(staging); !made) return std::unexpected(made.error().message());
    auto names = data_entries_to_move(root);
    if (!names) return std::unexpected(names.error().message());
    for (const auto& name : *names) {
      std::error_code e;
      // A POSIX rename silently replaces an existing file, so a name already staged has to stop
      // the move here. This can happen when an entry was staged by an interrupted move and then
      // created again in the root.
      if (fs::exists(fs::symlink_status(staging / name, e)))
        return std::unexpected((staging / name).string() + " already exists");
      fs::rename(root / name, staging / name, e);
      if (e) return std::unexpected(e.message());
    }
    // Counted from the staging folder rather than from names, so entries staged by an earlier
    // start are included: three staged before and two now give 5.
    std::size_t count = 0;
    std::error_code e;
    for (fs::directory_iterator it(staging, e), end; !e && it != end; it.increment(e)) ++count;
    if (e) return std::unexpected(e.message());
    // remove answers false both for a missing path and for a failure, so e decides. It refuses a
    // folder that holds entries, which protects a data folder filled since the check above.
    if (fs::exists(fs::symlink_status(data, e)) && !fs::remove(data, e) && e) return std::unexpected(e.message());
    fs::rename(staging, data, e);
    if (e) return std::unexpected(e.message());
    return count;
  }();
  // This drops the only reference, so corvane.pid is removed and the lock released whether or not
  // the move worked. Only success goes on to delete the lock file.
  lock->reset();
  if (!moved) return Failed{moved.error()};
  fs::remove(root / kLockFileName, ec);
  return Moved{*moved};
}

DataMoveReport report_data_move(const DataMoveOutcome& outcome, const fs::path& root, const fs::path& data_dir) {
  using namespace data_move;
  if (std::holds_alternative<NothingToDo>(outcome)) return {};
  if (std::holds_alternative<LeftInPlace>(outcome))
    return {fmt::format("corvane-runtime: data in {} was left in place because {} already holds data\n",
                        root.string(), data_dir.string()),
            std::nullopt};
  if (const auto* m = std::get_if<Moved>(&outcome))
    return {fmt::format("corvane-runtime: moved {} data entries from {} into {}\n", m->count, root.string(),
                        data_dir.string()),
            std::nullopt};
  if (const auto* r = std::get_if<Refused>(&outcome))
    return {scrub_redacted("corvane-runtime: " + r->error.message()) + "\n", 3};
  const auto& f = std::get<Failed>(outcome);
  return {scrub_redacted(fmt::format("corvane-runtime: moving the data from {} into {} failed: {}; nothing was "
                                     "deleted and the next start finishes the move",
                                     root.string(), data_dir.string(), f.error)) +
              "\n",
          1};
}

namespace {

// Copies depth first and stops at the first error, leaving what was already copied in the target
// for the caller to deal with.
std::error_code copy_data_tree(const fs::path& source, const fs::path& target) {
  std::error_code ec;
  fs::create_directories(target, ec);
  if (ec) return ec;
  for (fs::directory_iterator it(source, ec), end; !ec && it != end; it.increment(ec)) {
    const auto& entry = *it;
    auto status = entry.symlink_status(ec);
    if (ec) return ec;
    if (fs::is_symlink(status)) continue;
    auto to = target / entry.path().filename();
    if (fs::is_directory(status)) {
      if (auto failed = copy_data_tree(entry.path(), to)) return failed;
      continue;
    }
    // Tested at every depth but after the folder branch, so only a non-folder entry of this name
    // is skipped.
    if (entry.path().filename() == kLockFileName) continue;
    fs::copy_file(entry.path(), to, fs::copy_options::overwrite_existing, ec);
    if (ec) return ec;
  }
  return ec;
}

}  // namespace

fs::path nightly_data_dir(const fs::path& data_dir) {
  // A trailing slash leaves the path without a filename: "/d/corvane/" becomes "/d/corvane", whose
  // sibling is then "/d/corvane-nightly".
  auto dir = data_dir.has_filename() ? data_dir : data_dir.parent_path();
  return dir.parent_path() / (dir.filename() == "Corvane" ? "Corvane Nightly" : "corvane-nightly");
}

std::expected<NightlyCopy, std::error_code> copy_nightly_data(const fs::path& data_dir) {
  auto dir = data_dir.has_filename() ? data_dir : data_dir.parent_path();
  auto nightly = nightly_data_dir(dir);
  std::error_code ec;
  auto status = fs::symlink_status(nightly, ec);
  // A status that cannot be read counts as having no nightly data, so it does not fail the start.
  if (ec || !fs::is_directory(status)) return NightlyCopy::not_copied;
  bool exists = fs::exists(dir, ec);
  if (ec) return std::unexpected(ec);
  if (exists) {
    bool empty = fs::is_empty(dir, ec);
    if (ec) return std::unexpected(ec);
    if (!empty) return NightlyCopy::not_copied;
  }
  auto staging = dir;
  // "corvane" gives "corvane.copying", but an extension already there is replaced: "data.v1" gives
  // "data.copying".
  staging.replace_extension("copying");
  fs::remove_all(staging, ec);
  if (ec) return std::unexpected(ec);
  if (auto failed = copy_data_tree(nightly, staging)) return std::unexpected(failed);
  // remove takes only an empty folder, so data that appeared here during the copy causes an error
  // instead of being lost.
  if (exists && !fs::remove(dir, ec) && ec) return std::unexpected(ec);
  // Until this rename the data directory is missing or empty, which is what lets a later start try
  // the copy again after a failure.
  fs::rename(staging, dir, ec);
  if (ec) return std::unexpected(ec);
  return NightlyCopy::copied;
}

}  // namespace corvane::runtime
