/*
 * Opens stores on real directories and checks what they leave behind: file permissions, tables and
 * indexes, applied migrations, journal modes and the removal of temporary stores. Store::open_main
 * yields the main store plus bar and tick stores that may each be absent, so trouble in one market
 * file need not stop the program. The small helpers read file modes, schema names and single
 * values; tests that reopen a directory close the first store by leaving its scope.
 */
#include "store/store.hpp"

#include <fstream>
#include <set>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "core/private_files.hpp"
#include "store/data_dir.hpp"
#include "store/local_db.hpp"
#include "store/migrate.hpp"
#include "store/schema.hpp"
#include "support/log_capture.hpp"
#include "test_dir.hpp"

namespace corvane::store {
namespace {

namespace fs = std::filesystem;

// Keeps the permission bits together with setuid, setgid and sticky, and drops the file type, so
// the result compares directly with values such as 0600. A failed stat fails the test and yields
// 0.
mode_t mode_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

// Collects every schema object of one type, including those SQLite adds by itself, so callers test
// for membership instead of comparing whole sets.
std::set<std::string> names(Connection& c, std::string_view type) {
  auto stmt = c.prepare("SELECT name FROM sqlite_master WHERE type = ?1");
  auto rows = collect_rows(*stmt, {type}, [](const Row& r) { return r.text(0); });
  EXPECT_TRUE(rows);
  return {rows->begin(), rows->end()};
}

std::string pragma_text(Connection& c, std::string_view sql) {
  auto stmt = c.prepare(sql);
  auto v = stmt->query_row({}, [](const Row& r) -> StoreResult<std::string> {
    if (auto t = r.text_view(0)) return std::string(*t);
    auto i = r.integer(0);
    if (!i) return std::unexpected(i.error());
    return std::to_string(*i);
  });
  EXPECT_TRUE(v) << (v ? "" : v.error().to_string());
  return v && *v ? **v : "";
}

std::int64_t migration_count(Connection& c) {
  auto stmt = c.prepare("SELECT count(*) FROM _migrations");
  return **stmt->query_row({}, [](const Row& r) { return r.integer(0); });
}

TEST(StoreOpenTest, FreshDataDirectoryGetsEveryFile) {
  testing::TestDir tmp;
  const auto dir = tmp / "nested" / "data";
  // With a umask of 0 no permission bit is masked out, so a file created with wider rights would
  // show it. The umask belongs to the whole process and is put back before the first assertion can
  // leave the test.
  const mode_t old = ::umask(0);  // the files must be private whatever the umask
  auto opened = Store::open_main(dir);
  ::umask(old);
  ASSERT_TRUE(opened) << opened.error().to_string();
  ASSERT_TRUE(opened->bars);
  ASSERT_TRUE(opened->ticks);

  EXPECT_EQ(mode_of(dir), 0700u);
  EXPECT_TRUE(core::is_private_to_owner(dir));
  for (const auto& f : {DataDir::main_db(dir), DataDir::bars_db(dir), DataDir::ticks_db(dir)}) {
    EXPECT_EQ(mode_of(f), 0600u) << f;
    for (const char* side : {"-wal", "-shm"}) {
      // SQLite creates and removes these side files as needed, so their mode is checked only when
      // they exist.
      const fs::path p = f.string() + side;
      if (fs::exists(p)) {
        EXPECT_EQ(mode_of(p), 0600u) << p;
      }
    }
  }
  EXPECT_EQ(mode_of(dir / "ticks"), 0700u);

  auto conn = opened->store.conn();
  ASSERT_TRUE(conn);
  EXPECT_EQ(pragma_text(**conn, "PRAGMA journal_mode"), "wal");
  EXPECT_EQ(pragma_text(**conn, "PRAGMA foreign_keys"), "1");
  // The reported version and the number of recorded migrations must agree.
  EXPECT_EQ(*migrate::current_version(**conn), 11);
  EXPECT_EQ(migration_count(**conn), 11);

  const std::set<std::string> tables = names(**conn, "table");
  // Only presence is checked, because the full-text table brings further tables of its own.
  for (const char* t :
       {"tool_calls", "approvals", "drafts", "sessions", "agent_events", "settings", "layouts", "notes", "blobs",
        "search_fts", "broker_accounts", "orders", "fills", "positions", "documents", "journal_fills",
        "journal_instruments", "journal_accounts", "journal_trade_meta", "journal_tags", "journal_trade_tags",
        "journal_setups", "journal_rule_checks", "journal_days", "journal_checklist", "journal_checks",
        "journal_attachments", "journal_imports", "journal_filters", "journal_settings", "custom_indicators",
        "custom_indicator_versions", "journal_order_events", "journal_orders", "journal_activity_accounts",
        "level_series", "level_observations", "level_recordings", "level_imports", "journal_trade_drawings",
        "mcp_clients", "_migrations"}) {
    EXPECT_TRUE(tables.contains(t)) << t;
  }
  const std::set<std::string> indexes = names(**conn, "index");
  for (const char* i :
       {"tool_calls_started", "tool_calls_session", "tool_calls_approval", "approvals_status", "drafts_live",
        "orders_open", "orders_account", "fills_account_ts", "documents_parent", "documents_updated",
        "journal_fills_key", "journal_fills_import", "journal_fills_trash", "journal_tags_name",
        "journal_trade_tags_tag", "journal_attachments_owner", "journal_order_events_key",
        "journal_order_events_order", "level_series_level", "level_observations_known",
        "level_observations_batch"}) {
    EXPECT_TRUE(indexes.contains(i)) << i;
  }
  EXPECT_EQ(names(**conn, "trigger").size(), 5u);

  // Market files.
  {
    // lock() gives access to the connection while the guard lives; the block ends that before the
    // tick store is looked at.
    auto bars = opened->bars->db.lock();
    EXPECT_EQ(migration_count(*bars), 1);
    EXPECT_TRUE(names(*bars, "table").contains("bar_coverage"));
  }
  {
    auto ticks = opened->ticks->db.lock();
    EXPECT_EQ(migration_count(*ticks), 2);
    // On a database that already has tables this mode takes effect only after a VACUUM, so the
    // setting has to be made while the file is still new.
    EXPECT_EQ(pragma_text(*ticks, "PRAGMA auto_vacuum"), "2");  // incremental
    EXPECT_EQ(pragma_text(*ticks, "PRAGMA journal_mode"), "wal");
    for (const char* t : {"tick_blocks", "tick_coverage", "tick_contracts", "tick_pulls", "tick_refusals",
                          "history_use"}) {
      EXPECT_TRUE(names(*ticks, "table").contains(t)) << t;
    }
  }
}

TEST(StoreOpenTest, OpenFilesLeftByAnEarlierRunAreNarrowed) {
  testing::TestDir tmp;
  // Both files are empty and readable by everyone. SQLite accepts an empty file as a new database,
  // so the open succeeds and only the modes have to change.
  for (const char* name : {"corvane.db", "corvane.db-wal"}) {
    std::ofstream(tmp / name).flush();
    ::chmod((tmp / name).c_str(), 0644);
  }
  auto opened = Store::open_main(tmp.path());
  ASSERT_TRUE(opened) << opened.error().to_string();
  EXPECT_EQ(mode_of(tmp / "corvane.db"), 0600u);
  EXPECT_EQ(mode_of(tmp / "corvane.db-wal"), 0600u);
}

TEST(StoreOpenTest, SecondOpenAppliesNothing) {
  testing::TestDir tmp;
  {
    // The connection is declared after the store and so is released first; both are gone at the
    // end of the block, and the second open starts from the files alone.
    auto first = Store::open_main(tmp.path());
    ASSERT_TRUE(first) << first.error().to_string();
    auto c = first->store.conn();
    ASSERT_TRUE((*c)->execute("INSERT INTO settings VALUES ('k', '1', 5)"));
  }
  auto second = Store::open_main(tmp.path());
  ASSERT_TRUE(second);
  auto c = second->store.conn();
  EXPECT_EQ(migration_count(**c), 11);
  // run returns how many migrations it applied; with all 11 recorded there is nothing left to do.
  EXPECT_EQ(*migrate::run(**c, kMainMigrations), 0u);
  EXPECT_EQ(pragma_text(**c, "SELECT value FROM settings"), "1");
}

TEST(StoreOpenTest, BrokenBarStoreLeavesTheRestWorking) {
  testing::TestDir tmp;
  // The text lacks the SQLite file header, so the bar store cannot open; it is left empty while
  // the main and tick stores still work.
  std::ofstream(DataDir::bars_db(tmp.path())) << "this is not a database, only some text that fills a page";
  auto opened = Store::open_main(tmp.path());
  ASSERT_TRUE(opened) << opened.error().to_string();
  EXPECT_FALSE(opened->bars);
  EXPECT_TRUE(opened->ticks);
  EXPECT_TRUE(opened->store.conn());
}

TEST(StoreOpenTest, DataDirectoryThatCannotBeCreated) {
  testing::TestDir tmp;
  // A regular file stands where a parent directory is needed, so creation fails, and the message
  // names the full path that was asked for.
  std::ofstream(tmp / "file") << "x";
  auto opened = Store::open_main(tmp / "file" / "data");
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().to_string(), "io error at " + (tmp / "file" / "data").string() + ": Not a directory");
}

TEST(StoreOpenTest, TemporaryStoresAreSeparateAndGoAway) {
  testing::TestDir tmp;
  StoreOptions options;
  options.temp_root = tmp.path();
  fs::path first_dir;
  {
    auto a = Store::open_temp(options);
    auto b = Store::open_temp(options);
    ASSERT_TRUE(a) << a.error().to_string();
    ASSERT_TRUE(b);
    EXPECT_NE(a->path(), b->path());
    first_dir = a->path().parent_path();
    EXPECT_EQ(first_dir.filename().string().rfind("corvane-store-", 0), 0u);
    // The prefix has 14 characters, which leaves 6 that tell one directory from another.
    EXPECT_EQ(first_dir.filename().string().size(), 20u);
    EXPECT_TRUE(fs::exists(a->path()));
  }
  // Destroying a store removes its whole directory, not just the database file; the empty root
  // shows the second one is gone as well.
  EXPECT_FALSE(fs::exists(first_dir));
  EXPECT_TRUE(fs::is_empty(tmp.path()));
}

// A file that SQLite keeps in another journal mode is used in it, with one warning naming
// the mode; "wal" in any case is no warning.
TEST(StoreOpenTest, AJournalModeOtherThanWalIsLoggedAndKept) {
  corvane::testing::LogCapture log;
  for (const char* mode : {"wal", "WAL", "Wal"}) log_wal_refused(mode);
  EXPECT_TRUE(log.lines_with("did not switch to WAL").empty());
  // An empty answer counts as a mode other than WAL too, so these three calls give three warnings.
  for (const char* mode : {"memory", "delete", ""}) log_wal_refused(mode);
  const auto warned = log.lines_with("SQLite did not switch to WAL");
  ASSERT_EQ(warned.size(), 3u);
  EXPECT_NE(warned[0].find("[warning] corvane_store: SQLite did not switch to WAL; mode=memory"), std::string::npos)
      << warned[0];
  EXPECT_NE(warned[1].find("mode=delete"), std::string::npos);

  // An in-memory database answers "memory"; a file switches.
  auto memory = Connection::open(":memory:");
  ASSERT_TRUE(memory);
  // Staying in memory mode is reported as success: only the log tells that the switch did not
  // happen, so mode=memory now appears twice.
  ASSERT_TRUE(switch_to_wal(*memory));
  EXPECT_EQ(log.lines_with("mode=memory").size(), 2u);
  testing::TestDir dir;
  // The directory is fresh, so opening also has to create the "ticks" folder above the file.
  auto ticks = LocalDb::open(dir.path() / "ticks" / "ticks.db", LocalSchema::ticks());
  ASSERT_TRUE(ticks) << ticks.error().to_string();
  EXPECT_EQ(pragma_text(*ticks->lock(), "PRAGMA journal_mode"), "wal");
  // Three direct calls and the in-memory database make four warnings; the tick store switched and
  // added none.
  EXPECT_EQ(log.lines_with("did not switch to WAL").size(), 4u);
}

TEST(StoreOpenTest, DepthStoreKeepsItsRowsAcrossOpens) {
  testing::TestDir tmp;
  {
    auto depth = DepthStore::open(tmp.path());
    ASSERT_TRUE(depth) << depth.error().to_string();
    // The guard is declared after the store, so it is released before the store closes at the end
    // of the block.
    auto c = depth->db.lock();
    ASSERT_TRUE(c->execute("INSERT INTO depth_minutes VALUES ('p', 'NQ', 60, x'01')"));
  }
  auto depth = DepthStore::open(tmp.path());
  ASSERT_TRUE(depth);
  auto c = depth->db.lock();
  EXPECT_EQ(pragma_text(*c, "SELECT count(*) FROM depth_minutes"), "1");
  EXPECT_TRUE(wal_checkpoint_truncate(*c));
}

}  // namespace
}  // namespace corvane::store
