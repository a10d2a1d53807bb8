/*
 * Checks that a transaction leaves all of its work or none, using a one-row counter in a temporary
 * store. bump() reads the counter and writes it back one higher inside a transaction, and the
 * tests run it failing, succeeding and from two threads at once. The last test makes the commit
 * itself fail.
 */
#include "store/transaction.hpp"

#include <thread>

#include <gtest/gtest.h>

#include "store/store.hpp"
#include "test_dir.hpp"

namespace corvane::store {
namespace {

std::int64_t scalar(Connection& c, std::string_view sql) {
  auto stmt = c.prepare(sql);
  return **stmt->query_row({}, [](const Row& r) { return r.integer(0); });
}

class TransactionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    StoreOptions options;
    options.temp_root = tmp_.path();
    auto s = Store::open_temp(options);
    ASSERT_TRUE(s) << s.error().to_string();
    store_.emplace(std::move(*s));
    auto c = store_->conn();
    ASSERT_TRUE((*c)->execute_batch("CREATE TABLE counter (n INTEGER NOT NULL); INSERT INTO counter VALUES (0);"));
  }

  // A read-then-write that fails its check after writing when `fail` is set.
  StoreResult<void> bump(bool fail) {
    // Declared before tx, so on an early return the transaction ends before its connection is
    // given back.
    auto c = store_->conn();
    if (!c) return std::unexpected(c.error());
    // Immediate takes SQLite's write lock before the read; otherwise two threads could both read 5
    // and both write 6.
    auto tx = Transaction::begin(**c, TransactionBehavior::Immediate);
    if (!tx) return std::unexpected(tx.error());
    const auto n = scalar(**c, "SELECT n FROM counter");
    if (auto r = (*c)->execute("UPDATE counter SET n = ?1", {n + 1}); !r) return std::unexpected(r.error());
    if (fail) return std::unexpected(StoreError::Conflict{n, n + 1});
    return tx->commit();
  }

  // Declared before store_, so the store is destroyed before its directory is removed.
  testing::TestDir tmp_;
  std::optional<Store> store_;
};

TEST_F(TransactionTest, FailureAfterBeginLeavesNothingAndTheConnectionIsReusable) {
  auto r = bump(true);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().to_string(), "conflict: expected revision 0, found 1");
  ASSERT_TRUE(bump(false));
  auto c = store_->conn();
  EXPECT_EQ(scalar(**c, "SELECT n FROM counter"), 1);
}

TEST_F(TransactionTest, ReadThenWriteFromTwoThreadsDoesNotLoseUpdates) {
  constexpr int kEach = 40;
  auto worker = [&] {
    for (int i = 0; i < kEach; ++i) ASSERT_TRUE(bump(false));
  };
  std::thread a(worker), b(worker);
  a.join();
  b.join();
  auto c = store_->conn();
  EXPECT_EQ(scalar(**c, "SELECT n FROM counter"), 2 * kEach);
}

TEST_F(TransactionTest, FailedCommitRollsBack) {
  auto c = store_->conn();
  ASSERT_TRUE((*c)->execute_batch(
      "CREATE TABLE parent (id INTEGER PRIMARY KEY);"
      "CREATE TABLE child (p INTEGER REFERENCES parent (id) DEFERRABLE INITIALLY DEFERRED);"));
  auto tx = Transaction::begin(**c);
  ASSERT_TRUE(tx);
  ASSERT_TRUE((*c)->execute("INSERT INTO child VALUES (7)"));
  auto r = tx->commit();  // the deferred foreign key fails the commit
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().to_string(), "sqlite: FOREIGN KEY constraint failed");
  // SQLite leaves a transaction open when a deferred key fails its commit, so this needs an
  // explicit rollback, and tx is still in scope here.
  EXPECT_FALSE((*c)->in_transaction());
  EXPECT_EQ(scalar(**c, "SELECT count(*) FROM child"), 0);
}

}  // namespace
}  // namespace corvane::store
