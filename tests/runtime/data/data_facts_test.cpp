// The data module: what runtime.data_info reports of a data directory and its database,
// the backups runtime.backup writes (their names within one second, their modes, their
// content), the two tools as a caller meets them, and path_size.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>

#include <date/date.h>

#include "async/clock.hpp"
#include "core/version.hpp"
#include "host/invoker.hpp"
#include "runtime/data/data_module.hpp"
#include "runtime/data/path_size.hpp"
#include "store/sqlite.hpp"
#include "support/io_loop.hpp"
#include "runtime/test_support.hpp"

namespace corvane::runtime::data {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// 2026-10-09 15:30 UTC. The backup names expected below, such as corvane-20261009-153000.db, are
// this instant written in UTC.
constexpr auto kFriday = date::sys_days{date::year{2026} / 10 / 9} + 15h + 30min;

// The parameter counts nanoseconds, so coarser values such as kFriday (minutes) or kFriday + 123ms
// convert implicitly and without loss.
core::Timestamp at(date::sys_time<std::chrono::nanoseconds> t) {
  return core::Timestamp{t.time_since_epoch().count()};
}

// Creates the parent folders first, because an ofstream does not; the file then holds exactly
// `bytes` bytes, which the size sums below rely on.
void write_file(const fs::path& path, std::size_t bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << std::string(bytes, 'x');
}

// The returned lookup owns the map, so it can outlive the call. A name missing from the map reads
// as an unset variable, and std::less<> lets find take the string_view without building a string.
EnvLookup env_of(std::map<std::string, std::string, std::less<>> vars) {
  return [vars = std::move(vars)](std::string_view name) -> std::optional<std::string> {
    auto it = vars.find(name);
    return it == vars.end() ? std::nullopt : std::optional<std::string>(it->second);
  };
}

// Gives each test a freshly migrated temporary store, an empty data directory and a clock standing
// at kFriday. The files in dir_ are plain bytes the tests write themselves, so sizes come from
// dir_ while table counts and backup content come from store_.
class DataFacts : public ::testing::Test {
 protected:
  // Throws on failure because ASSERT_* returns from its function and cannot be used in a
  // constructor; gtest reports the exception as a failed test.
  DataFacts() {
    auto opened = store::Store::open_temp();
    if (!opened) throw std::runtime_error(opened.error().to_string());
    store_.emplace(std::move(*opened));
    if (auto m = store_->migrate(); !m) throw std::runtime_error(m.error().to_string());
    fs::create_directories(dir_);
  }

  // Passing nullopt for `dir` describes a runtime that keeps nothing on disk. The clock is shared
  // with the fixture, so advancing clock_ also moves the time in a context made earlier.
  DataContext context(std::optional<fs::path> dir) const {
    return DataContext{*store_, std::move(dir), secrets::SecretStore::in_memory(), clock_, nullptr,
                       core::ExchangeTz::utc()};
  }

  // A failed ASSERT here leaves only this helper: the failure is recorded, but the calling test
  // keeps running.
  void sql(std::string_view text) {
    auto conn = store_->conn();
    ASSERT_TRUE(conn) << conn.error().to_string();
    auto done = (*conn)->execute_batch(text);
    ASSERT_TRUE(done) << done.error().to_string();
  }

  testing::TempDir tmp_;
  // Initialised from tmp_, so it must stay declared after it.
  fs::path dir_ = tmp_.path() / "data";
  std::optional<store::Store> store_;
  std::shared_ptr<async::FakeClock> clock_ = std::make_shared<async::FakeClock>(at(kFriday));
};

TEST_F(DataFacts, ANewDirectoryShowsItsDatabaseWithCompanions) {
  write_file(dir_ / "corvane.db", 4096);
  write_file(dir_ / "corvane.db-wal", 100);  // no -shm: counts 0
  write_file(dir_ / "depth.db-wal", 50);     // a companion alone shows nothing
  write_file(dir_ / "bars.db", 70);          // not one of the locations
  auto info = read_data_info(context(dir_));
  ASSERT_TRUE(info) << info.error().message;
  EXPECT_EQ(info->data_dir, dir_.string());
  // The size is the database plus its -wal, 4096 + 100 = 4196, in one entry under the database's
  // own path.
  EXPECT_EQ(info->files, (std::vector<DataFile>{{DataFileKind::database, (dir_ / "corvane.db").string(), 4196}}));
  EXPECT_EQ(info->total_bytes, 4196u);
}

// Each location gets a different size, so a file counted under the wrong kind or a followed link
// shows up in the numbers.
TEST_F(DataFacts, EveryLocationInOrderLinksAddingNothing) {
  testing::TempDir outside;
  write_file(outside.path() / "big", 100000);
  write_file(dir_ / "backups" / "corvane-20261009-153000.db", 7);
  write_file(dir_ / "agents" / "s1" / "notes.md", 5);
  write_file(dir_ / "logs" / "runtime.log", 11);
  write_file(dir_ / "ticks" / "ticks.db", 13);
  write_file(dir_ / "ticks" / "ticks.db-shm", 2);
  write_file(dir_ / "depth.db", 17);
  write_file(dir_ / "blobs" / "ab" / "cd" / "abcd.zst", 19);
  // Following either link would add the 100000 bytes of `big` to blobs or agents; both must keep
  // their own 19 and 5.
  fs::create_directory_symlink(outside.path(), dir_ / "blobs" / "elsewhere");
  fs::create_symlink(outside.path() / "big", dir_ / "agents" / "big-link");
  // Written last yet expected first: the order of the report does not come from the order of
  // creation.
  write_file(dir_ / "corvane.db", 23);
  auto info = read_data_info(context(dir_));
  ASSERT_TRUE(info) << info.error().message;
  std::vector<std::pair<DataFileKind, std::uint64_t>> got;
  for (const auto& f : info->files) got.emplace_back(f.what, f.bytes);
  using K = DataFileKind;
  // Ticks shows 15 because its -shm is added, 13 + 2; depth has no companions and stays at 17.
  EXPECT_EQ(got, (std::vector<std::pair<K, std::uint64_t>>{
                     {K::database, 23}, {K::blobs, 19}, {K::depth, 17}, {K::ticks, 15}, {K::logs, 11}, {K::agents, 5},
                     {K::backups, 7}}));
  // 23 + 19 + 17 + 15 + 11 + 5 + 7 = 97.
  EXPECT_EQ(info->total_bytes, 97u);
  // The path names the database file alone, even though the bytes include its companion.
  EXPECT_EQ(info->files[3].path, (dir_ / "ticks" / "ticks.db").string());
}

TEST_F(DataFacts, CountsOnlyTablesThatExist) {
  // Two layouts, two studies and one note go in, then one table is dropped. The note must not be
  // counted as a study.
  sql("INSERT INTO layouts (layout_id, name, revision, updated_at, body) VALUES ('a','A',1,0,'{}'),('b','B',1,0,'{}');"
      "INSERT INTO documents VALUES ('research.study','s1',NULL,'{}',0,0),('research.study','s2',NULL,'{}',0,0),"
      "('research.note','n1',NULL,'{}',0,0);"
      "DROP TABLE journal_fills;");
  auto info = read_data_info(context(std::nullopt));
  ASSERT_TRUE(info) << info.error().message;
  // Tables that exist but are empty still appear with 0, while the dropped journal_fills leaves no
  // row at all.
  EXPECT_EQ(info->counts, (std::vector<DataCount>{{"Workspaces", 2},
                                                 {"Research studies", 2},
                                                 {"Analyst sessions", 0},
                                                 {"Custom indicators", 0},
                                                 {"Tool calls recorded", 0}}));
  // A runtime that keeps its data in memory: no locations at all.
  EXPECT_EQ(info->data_dir, std::nullopt);
  EXPECT_TRUE(info->files.empty());
  EXPECT_EQ(info->total_bytes, 0u);
  EXPECT_EQ(info->profile, core::kBuildProfile);
  EXPECT_EQ(info->version, "0.1.0");
}

// Checks which secret store is reported, and where it keeps its data, for three environments.
TEST_F(DataFacts, SecretFactsNeverASecret) {
  struct Case {
    std::map<std::string, std::string, std::less<>> env;
    core::CredentialStore store;
    std::optional<std::string> service;
    std::optional<std::string> dir;
  };
  // The first case trims " work " and puts the folder under XDG_CONFIG_HOME. The second selects
  // the file store, so there is no keyring service, and falls back to .config under HOME. The
  // third has no variables: the service takes its default name and no folder can be worked out.
  const std::vector<Case> cases = {
      {{{"CORVANE_KEYRING_SERVICE", " work "}, {"XDG_CONFIG_HOME", "/cfg"}},
       core::CredentialStore::keyring,
       "work",
       "/cfg/corvane/secrets"},
      {{{"CORVANE_SECRET_STORE", "file"}, {"HOME", "/home/t"}},
       core::CredentialStore::dev_file,
       std::nullopt,
       "/home/t/.config/corvane/secrets"},
      {{}, core::CredentialStore::keyring, "corvane", std::nullopt},
  };
  for (const auto& c : cases) {
    auto ctx = context(std::nullopt);
    // Replaces the in-memory store that context() supplies, so the facts come from this case's
    // variables.
    ctx.secrets = secrets::SecretStore::from_environment(env_of(c.env));
    auto info = read_data_info(ctx);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->secret_store, c.store);
    EXPECT_EQ(info->keyring_service, c.service);
    EXPECT_EQ(info->secrets_dir, c.dir);
  }
}

// The clock stands still, so every backup in the loop wants the same name and has to take the next
// free suffix.
TEST_F(DataFacts, BackupsWithinOneSecondThenConflict) {
  sql("INSERT INTO layouts (layout_id, name, revision, updated_at, body) VALUES ('a','A',1,0,'{}'),('b','B',1,0,'{}');");
  const auto ctx = context(dir_);
  const fs::path folder = dir_ / "backups";
  // n = 0 gets the plain name and 1 to 99 get a suffix: 100 backups in one second, after which the
  // next call must be refused.
  for (int n = 0; n <= 99; ++n) {
    auto done = back_up_database(ctx);
    ASSERT_TRUE(done) << n << ": " << done.error().message;
    const std::string name = n == 0 ? "corvane-20261009-153000.db" : "corvane-20261009-153000-" + std::to_string(n) + ".db";
    EXPECT_EQ(done->path, (folder / name).string());
    EXPECT_EQ(done->bytes, fs::file_size(done->path));
  }
  auto refused = back_up_database(ctx);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, host::ToolErrorCode::conflict);
  EXPECT_EQ(refused.error().message, "too many backups this second; try again");
  // Not marked retryable, although the message asks the caller to try again.
  EXPECT_FALSE(refused.error().retryable);

  struct stat st {};
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  // The 07777 mask drops the file type bits and keeps permissions, setuid, setgid and sticky. Only
  // the owner may enter the folder, and below, only the owner may read or write a copy.
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  const fs::path first = folder / "corvane-20261009-153000.db";
  ASSERT_EQ(::stat(first.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  // Opens the copy as a database of its own, which shows that it is complete enough to query and
  // holds the rows inserted above.
  auto copy = store::Connection::open(first);
  ASSERT_TRUE(copy);
  auto stmt = copy->prepare("SELECT group_concat(layout_id) FROM layouts");
  ASSERT_TRUE(stmt);
  auto ids = stmt->query_row({}, [](const store::Row& r) { return r.text(0); });
  // There are two layers to check, whether the query succeeded and whether it produced a value,
  // hence the double dereference below.
  ASSERT_TRUE(ids && *ids);
  EXPECT_EQ(**ids, "a,b");

  // One second later the stamp is 153001, so the plain name is free again and no suffix is needed.
  clock_->advance(1s);
  auto next = back_up_database(ctx);
  ASSERT_TRUE(next) << next.error().message;
  EXPECT_EQ(next->path, (folder / "corvane-20261009-153001.db").string());
}

TEST_F(DataFacts, BackupFailures) {
  auto none = back_up_database(context(std::nullopt));
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().code, host::ToolErrorCode::unavailable);
  EXPECT_EQ(none.error().message, "this runtime keeps no data on disk");
  // Unlike the conflict after 100 backups, this failure is marked retryable.
  EXPECT_TRUE(none.error().retryable);

  write_file(dir_ / "backups", 1);  // a file where the folder goes
  auto blocked = back_up_database(context(dir_));
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().code, host::ToolErrorCode::internal);
  EXPECT_EQ(blocked.error().message, "cannot create " + (dir_ / "backups").string() + ": not a directory");

  // A path that is not UTF-8 shows U+FFFD in the facts and is refused for a copy.
  const fs::path odd = tmp_.path() / "d\xff";
  // The byte 0xFF never occurs in valid UTF-8, yet a Linux file name may contain it.
  write_file(odd / "corvane.db", 3);
  auto info = read_data_info(context(odd));
  ASSERT_TRUE(info);
  // The bad byte is replaced for display only; the database behind it was still found, as the file
  // entry below shows.
  EXPECT_EQ(info->data_dir, (tmp_.path() / "d\uFFFD").string());
  EXPECT_EQ(info->files.at(0).path, (tmp_.path() / "d\uFFFD" / "corvane.db").string());
  auto refused = back_up_database(context(odd));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "the data directory's path is not UTF-8: " +
                                         (tmp_.path() / "d\uFFFD" / "backups" / "corvane-20261009-153000.db").string());
  // The backups folder was already created when the path was refused, but no partial copy is left
  // in it.
  EXPECT_TRUE(fs::is_empty(odd / "backups"));
}

// New York is on daylight time in October, UTC-4, so 15:30 becomes 11:30. The extra 123 ms are
// dropped, because the stamp stops at whole seconds.
TEST(DataBackupStamp, LocalTimeOfTheZone) {
  const auto new_york = core::ExchangeTz::find("America/New_York");
  ASSERT_TRUE(new_york);
  EXPECT_EQ(backup_stamp(at(kFriday + 123ms), *new_york), "20261009-113000");
  EXPECT_EQ(backup_stamp(at(kFriday), core::ExchangeTz::utc()), "20261009-153000");
}

// The tools as the invoker meets them: the empty input only, the summary, the blocking job.
TEST_F(DataFacts, ToolsReadOnlyTheEmptyInput) {
  write_file(dir_ / "corvane.db", 10);
  // The pool goes first: its thread wakes the awaiting task through the io_context.
  boost::asio::io_context io;
  async::BlockingPool pool(1);
  auto ctx = context(dir_);
  ctx.blocking = &pool;
  // The module gets its own copy of the context, so the blocking pool has to be set on ctx before
  // this line.
  DataModule module(std::make_shared<const DataContext>(ctx));
  host::ToolRegistry registry;
  ASSERT_TRUE(module.register_tools(registry));
  auto info = registry.get("runtime.data_info");
  auto backup = registry.get("runtime.backup");
  ASSERT_TRUE(info && backup);
  EXPECT_TRUE(backup->spec().user_only && backup->spec().hidden);
  EXPECT_EQ(backup->spec().timeout_ms, 600'000u);
  EXPECT_EQ(info->spec().timeout_ms, 60'000u);

  host::ToolContext call;
  // Runs one tool on `io` and returns its result. The parsed input is dereferenced unchecked, so
  // callers must pass valid JSON.
  auto invoke = [&](const std::shared_ptr<host::Tool>& tool, std::string_view input) {
    return corvane::testing::run_task(io, tool->run(*core::json::parse(input), call));
  };
  // A field the tool does not know is an error rather than being ignored.
  auto refused = invoke(info, R"({"verbose":true})");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, host::ToolErrorCode::invalid_input);
  EXPECT_TRUE(refused.error().message.starts_with("invalid input: ")) << refused.error().message;
  // An empty array is accepted as empty input just like an empty object.
  for (auto input : {"{}", "[]"}) {
    auto read = invoke(info, input);
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_EQ(read->summary, "10 bytes on disk");
  }
  auto copied = invoke(backup, "{}");
  ASSERT_TRUE(copied) << copied.error().message;
  // The summary of a backup is the path of the new file, and nothing else.
  EXPECT_EQ(copied->summary, (dir_ / "backups" / "corvane-20261009-153000.db").string());
}

TEST(PathSize, FilesFoldersAndLinks) {
  testing::TempDir tmp;
  const auto& root = tmp.path();
  // A missing path gives nullopt, which callers can tell apart from an empty file's 0.
  EXPECT_EQ(path_size(root / "missing"), std::nullopt);
  write_file(root / "file", 321);
  EXPECT_EQ(path_size(root / "file"), 321u);
  write_file(root / "tree" / "a", 5);
  write_file(root / "tree" / "sub" / "deeper" / "b", 6);
  write_file(root / "big" / "c", 100000);
  fs::create_directory_symlink(root / "big", root / "tree" / "junction");
  // 5 + 6 = 11: nested folders are walked, but the 100000 bytes behind the junction link are not.
  EXPECT_EQ(path_size(root / "tree"), 11u);
  // A location that is itself a link counts its own length, the length of its target text.
  fs::create_directory_symlink(root / "big", root / "link");
  // On Linux the size of a symlink is the length of the path stored in it, so the expected value
  // is computed from that path and does not depend on the temporary folder's name.
  EXPECT_EQ(path_size(root / "link"), (root / "big").native().size());
}

// One-byte files make the total equal to the number of files counted, so the sum shows where the
// walk stopped.
TEST(PathSize, StopsAfterTheEntryLimit) {
  testing::TempDir tmp;
  const fs::path tree = tmp.path() / "tree";
  fs::create_directory(tree);
  // The <= makes one file more than the limit; with exactly the limit, a walk without any cap
  // would pass too.
  for (std::size_t i = 0; i <= kPathSizeEntries; ++i) {
    const auto path = tree / std::to_string(i);
    // One byte long without data to write back: the tree costs metadata only.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, 1), 0);
    ::close(fd);
  }
  EXPECT_EQ(path_size(tree), kPathSizeEntries);
}

}  // namespace
}  // namespace corvane::runtime::data
