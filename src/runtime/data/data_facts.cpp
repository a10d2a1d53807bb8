/*
 * Reads facts about the stored data and makes backups of the database. The read walks two fixed
 * tables, one of paths to measure and one of tables to count: paths without a size and tables that
 * don't exist are left out, while a database error ends the whole answer. The backup runs in a
 * strict order: make the folder private, claim an empty file under a free name, copy the database
 * into it, then measure the result. A failure after the claim removes the claimed file.
 */
#include "runtime/data/data_facts.hpp"

#include <array>
#include <cerrno>

#include <date/tz.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/private_files.hpp"
#include "core/version.hpp"
#include "runtime/data/path_size.hpp"
#include "runtime/io_kind.hpp"
#include "runtime/logging/logging.hpp"
#include "runtime/utf8.hpp"

namespace corvane::runtime::data {
namespace fs = std::filesystem;
using host::ToolErrorCode;
using host::ToolErrorInfo;

namespace {

struct Location {
  DataFileKind what;
  std::string_view path;
  bool database;  // its "-wal" and "-shm" companions count into it
};

constexpr std::array<Location, 7> kLocations{{
    {DataFileKind::database, "corvane.db", true},
    {DataFileKind::blobs, "blobs", false},
    {DataFileKind::depth, "depth.db", true},
    {DataFileKind::ticks, "ticks/ticks.db", true},
    {DataFileKind::logs, "logs", false},
    {DataFileKind::agents, "agents", false},
    {DataFileKind::backups, "backups", false},
}};

struct CountRow {
  std::string_view what;
  std::string_view table;
  std::string_view filter;
};

// The label goes into the answer, while table and filter are pasted into the SQL text. Keep them
// constants, and start a filter with a space, as it follows the table name directly.
constexpr std::array<CountRow, 6> kCounts{{
    {"Workspaces", "layouts", ""},
    {"Journal fills", "journal_fills", ""},
    {"Research studies", "documents", " WHERE collection = 'research.study'"},
    {"Analyst sessions", "sessions", ""},
    {"Custom indicators", "custom_indicators", ""},
    {"Tool calls recorded", "tool_calls", ""},
}};

// Suffixes run from 0 (no suffix) to 99, so one stamp has room for 100 names.
constexpr int kMaxSuffix = 99;

// For text shown to people or sent as JSON: bytes that are not UTF-8 are replaced, so the result
// may not open the file. Use the path itself for file access.
std::string display(const fs::path& path) { return utf8_lossy(path.native()); }

ToolErrorInfo internal(std::string message) { return ToolErrorInfo(ToolErrorCode::internal, std::move(message)); }

// The database's own words for a failure; the store's display text for anything else.
std::string database_text(const store::StoreError& error) {
  if (const auto* e = error.get<store::StoreError::Sqlite>()) return e->error.message;
  return error.to_string();
}

std::uint64_t suffixed_size(const fs::path& path, std::string_view suffix) {
  // The suffix is joined to the file name as text; the path operator "/" would look for a child
  // called "-wal" instead. A companion without a size counts as 0.
  return path_size(fs::path(path.native() + std::string(suffix))).value_or(0);
}

// Creates the folder with its missing parents (0700) and makes it private.
std::expected<void, std::string> private_folder(const fs::path& folder) {
  if (auto made = core::create_private_directories(folder); !made) return std::unexpected(io_kind_text(made.error()));
  if (auto own = core::restrict_to_owner(folder); !own) return std::unexpected(std::string("other error"));
  return {};
}

// Takes the first free name of the second: creates it empty and private, so no other
// backup takes it and the copy is 0600 from the start. A name already there is passed.
std::expected<fs::path, ToolErrorInfo> claim_backup_name(const fs::path& folder, const std::string& stamp) {
  for (int n = 0; n <= kMaxSuffix; ++n) {
    const auto name = n == 0 ? fmt::format("corvane-{}.db", stamp) : fmt::format("corvane-{}-{}.db", stamp, n);
    const fs::path path = folder / name;
    struct stat st {};
    // Just a shortcut past taken names. If stat fails for another reason than a missing file, the
    // open below meets the problem and reports it.
    if (::stat(path.c_str(), &st) == 0) continue;
    // The path is later bound as SQL text and returned unchanged in the answer, so it has to be
    // valid UTF-8 before a file is created.
    if (!is_valid_utf8(path.native()))
      return std::unexpected(internal("the data directory's path is not UTF-8: " + display(path)));
    // The exclusive open decides who owns the name. Two backups can both pass the stat above, but
    // one of them gets file_exists here and moves on to the next suffix.
    auto fd = core::open_private_file(path, O_WRONLY | O_EXCL);
    if (!fd) {
      if (fd.error() == std::errc::file_exists) continue;  // another backup took it just now
      return std::unexpected(internal("the backup did not finish: cannot create " + display(path) + ": " +
                                      io_kind_text(fd.error())));
    }
    ::close(*fd);
    return path;
  }
  return std::unexpected(ToolErrorInfo(ToolErrorCode::conflict, "too many backups this second; try again"));
}

}  // namespace

std::string backup_stamp(core::Timestamp at, const core::ExchangeTz& zone) {
  // Rounds down to whole seconds, since date::format would print a fraction for %S with a finer
  // time. Floor also keeps times before 1970 in order: -0.5 s becomes -1, not 0.
  const date::sys_seconds seconds{std::chrono::floor<std::chrono::seconds>(std::chrono::nanoseconds(at.ns))};
  // When clocks go back, an hour of local time repeats and an earlier stamp can return;
  // claim_backup_name then adds a suffix.
  const auto local = date::make_zoned(&zone.zone(), seconds).get_local_time();
  return date::format("%Y%m%d-%H%M%S", local);
}

std::expected<DataInfoOutput, ToolErrorInfo> read_data_info(const DataContext& ctx) {
  DataInfoOutput out;
  if (ctx.data_dir) {
    const fs::path& dir = *ctx.data_dir;
    for (const auto& location : kLocations) {
      const fs::path path = dir / location.path;
      auto bytes = path_size(path);
      if (!bytes) continue;
      // A 4096-byte database with an 8192-byte "-wal" and no "-shm" is listed as 12288, and the
      // same sum goes into the total.
      if (location.database) *bytes += suffixed_size(path, "-wal") + suffixed_size(path, "-shm");
      out.files.push_back(DataFile{location.what, display(path), *bytes});
      out.total_bytes += *bytes;
    }
    out.data_dir = display(dir);
  }

  // The counts come from the store, not from the directory, so they are also read when there is no
  // data directory.
  auto conn = ctx.store.conn();
  if (!conn) return std::unexpected(internal("the database: " + conn.error().to_string()));
  // Prepared once and run for each table with its name as a bound value. The count below can't do
  // that, because SQL doesn't allow a parameter in place of a table name.
  auto exists = (*conn)->prepare("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = ?1");
  if (!exists) return std::unexpected(internal("the database: " + database_text(exists.error())));
  for (const auto& row : kCounts) {
    auto found = exists->query_row({row.table}, [](const store::Row& r) { return r.count(0); });
    if (!found) return std::unexpected(internal("the database: " + database_text(found.error())));
    // A missing table gives no entry, whereas an existing empty table gives an entry with count 0.
    if (found->value_or(0) == 0) continue;
    auto fail = [&](const store::StoreError& e) {
      return std::unexpected(internal(fmt::format("counting {}: {}", row.table, database_text(e))));
    };
    auto count_stmt = (*conn)->prepare(fmt::format("SELECT COUNT(*) FROM {}{}", row.table, row.filter));
    if (!count_stmt) return fail(count_stmt.error());
    auto count = count_stmt->query_row({}, [](const store::Row& r) { return r.count(0); });
    if (!count) return fail(count.error());
    out.counts.push_back(DataCount{std::string(row.what), count->value_or(0)});
  }

  const auto& keyring = ctx.secrets.keyring();
  const auto& file = ctx.secrets.file();
  // The keyring wins when both stores are present; the file store's directory is still reported
  // beside it.
  out.secret_store = keyring ? core::CredentialStore::keyring : core::CredentialStore::dev_file;
  if (keyring) out.keyring_service = keyring->keyring_service();
  if (file)
    if (auto dir = file->secrets_dir()) out.secrets_dir = display(*dir);
  out.profile = std::string(core::kBuildProfile);
  out.version = std::string(core::kVersion);
  return out;
}

std::expected<BackupOutput, ToolErrorInfo> back_up_database(const DataContext& ctx) {
  if (!ctx.data_dir)
    return std::unexpected(
        ToolErrorInfo(ToolErrorCode::unavailable, "this runtime keeps no data on disk").with_retryable(true));
  const fs::path folder = *ctx.data_dir / "backups";
  if (auto made = private_folder(folder); !made)
    return std::unexpected(internal("cannot create " + display(folder) + ": " + made.error()));

  const auto zone = ctx.zone ? *ctx.zone : core::local_time_zone();
  auto path = claim_backup_name(folder, backup_stamp(ctx.clock->utc_now(), zone));
  if (!path) return std::unexpected(std::move(path.error()));
  // The claimed file is empty; a copy that does not finish takes it away again.
  auto give_back = [&] {
    // The error_code form keeps a failed removal from throwing and hiding the error that is about
    // to be returned.
    std::error_code ignored;
    fs::remove(*path, ignored);
  };

  auto conn = ctx.store.conn();
  if (!conn) {
    give_back();
    return std::unexpected(internal("the database: " + conn.error().to_string()));
  }
  // SQLite's VACUUM INTO accepts a target that is missing or empty, which is why the claimed file
  // must stay empty until here. Binding the path means quotes in it need no escaping.
  if (auto copied = (*conn)->execute("VACUUM INTO ?1", {path->native()}); !copied) {
    give_back();
    return std::unexpected(internal("the backup did not finish: " + database_text(copied.error())));
  }
  (void)private_folder(folder);

  struct stat st {};
  // The copy is already complete, so a failed stat reports 0 bytes instead of failing the backup.
  const std::uint64_t bytes = ::stat(path->c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
  log(kDataTarget)->info("database backed up path={} bytes={}", display(*path), bytes);
  return BackupOutput{path->native(), bytes};
}

}  // namespace corvane::runtime::data
