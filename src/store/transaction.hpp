#pragma once
// A transaction on one connection that rolls back unless committed.
//
//   auto tx = Transaction::begin(conn, TransactionBehavior::Immediate);
//   ... read, check, write on conn ...
//   return tx->commit();
//
// Use Immediate for every operation that reads and then writes, so the write
// lock is taken before the read; Deferred otherwise. Dropping the guard
// without a commit runs "ROLLBACK" (its failure is ignored). A failed commit
// rolls back when the connection is still inside the transaction.
//
// Threading: as the connection; one thread at a time.
#include "store/error.hpp"
#include "store/sqlite.hpp"

namespace corvane::store {

enum class TransactionBehavior { Deferred, Immediate };

class Transaction {
 public:
  static StoreResult<Transaction> begin(Connection& conn,
                                        TransactionBehavior behavior = TransactionBehavior::Deferred);

  Transaction(Transaction&& o) noexcept : conn_(std::exchange(o.conn_, nullptr)) {}
  Transaction& operator=(Transaction&&) = delete;
  Transaction(const Transaction&) = delete;
  ~Transaction() { rollback(); }

  Connection& conn() { return *conn_; }
  StoreResult<void> commit();
  // Rolls back now when still open; errors are ignored.
  void rollback() noexcept;

 private:
  explicit Transaction(Connection* conn) : conn_(conn) {}
  Connection* conn_;  // null once finished
};

}  // namespace corvane::store
