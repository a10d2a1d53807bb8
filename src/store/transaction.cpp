/*
 * Wraps SQLite's BEGIN, COMMIT and ROLLBACK; conn_ marks an open transaction and is cleared before
 * either ending runs, so a second call does nothing.
 */
#include "store/transaction.hpp"

namespace corvane::store {

StoreResult<Transaction> Transaction::begin(Connection& conn, TransactionBehavior behavior) {
  const auto sql = behavior == TransactionBehavior::Immediate ? "BEGIN IMMEDIATE" : "BEGIN DEFERRED";
  if (auto r = conn.execute_batch(sql); !r) return std::unexpected(std::move(r).error());
  return Transaction(&conn);
}

StoreResult<void> Transaction::commit() {
  Connection* conn = std::exchange(conn_, nullptr);
  if (conn == nullptr) return {};
  auto r = conn->execute_batch("COMMIT");
  // A failed COMMIT can leave the transaction open, so it is rolled back, while r keeps the
  // original error.
  if (!r && conn->in_transaction()) (void)conn->execute_batch("ROLLBACK");
  return r;
}

void Transaction::rollback() noexcept {
  Connection* conn = std::exchange(conn_, nullptr);
  if (conn != nullptr && conn->in_transaction()) (void)conn->execute_batch("ROLLBACK");
}

}  // namespace corvane::store
