/*
 * Runs schema migrations against a fresh SQLite file for each test and checks what they leave in
 * the database. A run compares its list with the rows of `_migrations`, applies the versions not
 * recorded there and records each with a checksum of its SQL. The tests prepare that table by real
 * runs or by hand, run again, then read it and `sqlite_master` to see what was applied, refused or
 * rolled back.
 */
#include "store/migrate.hpp"
#include "core/json/canonical.hpp"

#include <array>

#include <gtest/gtest.h>

#include "store/schema.hpp"
#include "store/sqlite.hpp"
#include "test_dir.hpp"

namespace corvane::store {
namespace {

class MigrateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto c = Connection::open(dir_ / "m.db");
    ASSERT_TRUE(c) << c.error().to_string();
    conn_.emplace(std::move(*c));
  }

  // Returns version and checksum pairs sorted by version, so tests can address a migration by
  // position. The `_migrations` table must already exist.
  std::vector<std::pair<std::int64_t, std::string>> rows() {
    auto stmt = conn_->prepare("SELECT version, checksum FROM _migrations ORDER BY version");
    EXPECT_TRUE(stmt);
    auto out = collect_rows(*stmt, {}, [](const Row& r) -> StoreResult<std::pair<std::int64_t, std::string>> {
      auto v = r.integer(0);
      auto c = r.text(1);
      if (!v) return std::unexpected(v.error());
      if (!c) return std::unexpected(c.error());
      return std::pair{*v, *c};
    });
    EXPECT_TRUE(out);
    return *out;
  }

  // Gives -1 when the query fails or yields no row, a value that no `count(*)` can produce, so a
  // failure cannot pass for a count of 0.
  std::int64_t count(std::string_view sql) {
    auto stmt = conn_->prepare(sql);
    auto v = stmt->query_row({}, [](const Row& r) { return r.integer(0); });
    return v && *v ? **v : -1;
  }

  testing::TestDir dir_;
  std::optional<Connection> conn_;
};

TEST_F(MigrateTest, FreshFileGetsEveryMigrationOnceInOrder) {
  // The fixed clock makes the recorded time predictable, so the later query can check that all 11
  // rows carry 42.
  auto applied = migrate::run(*conn_, kMainMigrations, async::FakeClock(core::Timestamp{42}));
  ASSERT_TRUE(applied) << applied.error().to_string();
  EXPECT_EQ(*applied, 11u);
  const auto r = rows();
  ASSERT_EQ(r.size(), 11u);
  for (std::size_t i = 0; i < r.size(); ++i) {
    EXPECT_EQ(r[i].first, kMainMigrations[i].version);
    EXPECT_EQ(r[i].second, core::json::sha256_hex(kMainMigrations[i].sql));
  }
  EXPECT_EQ(count("SELECT count(*) FROM _migrations WHERE applied_at = 42"), 11);
  EXPECT_EQ(*migrate::current_version(*conn_), 11);

  auto again = migrate::run(*conn_, kMainMigrations);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, 0u);
}

TEST_F(MigrateTest, ModifiedMigrationStopsTheRun) {
  // Applies versions 1 and 2 only; version 3 is then recorded by hand with a checksum that does
  // not match its SQL. That row is also why the current version reads 3 after the refused run.
  ASSERT_TRUE(migrate::run(*conn_, std::span(kMainMigrations).first(2)));
  ASSERT_TRUE(conn_->execute_batch(
      "CREATE TABLE documents (x); INSERT INTO _migrations VALUES (3, 'documents', 'ffff', 0);"));
  auto r = migrate::run(*conn_, kMainMigrations);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().to_string(),
            "migration 3: applied migration 3 (documents) was modified; add a new migration instead");
  // Nothing after the modified one ran.
  EXPECT_EQ(*migrate::current_version(*conn_), 3);
  EXPECT_EQ(count("SELECT count(*) FROM sqlite_master WHERE name = 'journal_fills'"), 0);
}

TEST_F(MigrateTest, AcceptedEarlierChecksumIsRewrittenWithoutRunningAgain) {
  ASSERT_TRUE(migrate::run(*conn_, kMainMigrations));
  // These checks tie the test to the real list, where version 7 sits at index 6 and has one
  // accepted older checksum. If the list changes, the test stops here rather than altering the
  // wrong row.
  ASSERT_EQ(kMainMigrations[6].version, 7);
  ASSERT_EQ(kMainMigrations[6].accepted_checksums.size(), 1u);
  const std::string old(kMainMigrations[6].accepted_checksums[0]);
  ASSERT_TRUE(conn_->execute("UPDATE _migrations SET checksum = ?1 WHERE version = 7", {old}));
  // A row in a table of migration 7 shows it is not run again (it would fail
  // on CREATE TABLE anyway).
  ASSERT_TRUE(conn_->execute_batch(
      "INSERT INTO level_recordings VALUES ('p', 'v', 1, 2, 3);"));

  auto r = migrate::run(*conn_, kMainMigrations);
  ASSERT_TRUE(r) << r.error().to_string();
  EXPECT_EQ(*r, 0u);
  EXPECT_EQ(rows()[6].second, core::json::sha256_hex(kMainMigrations[6].sql));
  EXPECT_EQ(count("SELECT count(*) FROM level_recordings"), 1);
}

// The second migration creates and fills `b`, then fails because the first already made `a`. Each
// migration stands or falls alone: `b` is rolled back, while version 1 stays applied.
TEST_F(MigrateTest, FailingMigrationLeavesNothingBehind) {
  static constexpr std::array<Migration, 2> list = {{
      {1, "one", "CREATE TABLE a (x);", {}},
      {2, "two", "CREATE TABLE b (x); INSERT INTO b VALUES (1); CREATE TABLE a (y);", {}},
  }};
  auto r = migrate::run(*conn_, list);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().to_string(), "migration 2: table a already exists");
  EXPECT_EQ(count("SELECT count(*) FROM sqlite_master WHERE name = 'b'"), 0);
  EXPECT_EQ(*migrate::current_version(*conn_), 1);
  EXPECT_FALSE(conn_->in_transaction());
}

TEST_F(MigrateTest, UnknownNewerAndMissingVersions) {
  static constexpr std::array<Migration, 2> list = {{
      {1, "one", "CREATE TABLE a (x);", {}},
      {2, "two", "CREATE TABLE b (x);", {}},
  }};
  // A newer program recorded version 11; version 1 is missing.
  ASSERT_TRUE(conn_->execute_batch(
      "CREATE TABLE _migrations (version INTEGER PRIMARY KEY, name TEXT NOT NULL, checksum TEXT NOT NULL, "
      "applied_at INTEGER NOT NULL); INSERT INTO _migrations VALUES (11, 'later', 'abc', 5);"));
  // Versions 1 and 2 are applied although 11 is already recorded, so the choice is made version by
  // version and not by the highest number. The row for 11 is unknown to this list and stays as it
  // was.
  auto r = migrate::run(*conn_, list);
  ASSERT_TRUE(r) << r.error().to_string();
  EXPECT_EQ(*r, 2u);
  const auto rs = rows();
  ASSERT_EQ(rs.size(), 3u);
  EXPECT_EQ(rs[2], (std::pair<std::int64_t, std::string>{11, "abc"}));
}

TEST_F(MigrateTest, CurrentVersion) {
  EXPECT_FALSE(migrate::current_version(*conn_));  // no table yet
  // Even an empty list creates the `_migrations` table, which turns the error above into version
  // 0.
  ASSERT_TRUE(migrate::run(*conn_, std::span<const Migration>()));
  EXPECT_EQ(*migrate::current_version(*conn_), 0);
}

TEST(Sha256Test, KnownDigest) {
  // Databases store these digests, so if the hash or its lowercase hex form changed, migrations
  // already applied would look modified and stop the run.
  EXPECT_EQ(core::json::sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
}  // namespace corvane::store
