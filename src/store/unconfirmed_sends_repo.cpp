/*
 * Both operations go through one helper, which opens a write transaction, deletes the rows sent
 * before the caller's cutoff, passes the connection to the operation and commits only if that
 * succeeds. An error on the way returns early and rolls the deletion back too. Listing is
 * therefore also a write: it prunes the table before it reads.
 */
#include "store/unconfirmed_sends_repo.hpp"

#include "store/transaction.hpp"

namespace corvane::store {

namespace {

// Reads by position, so the column order of the SELECT in counting must match: 0 to 3 are required
// texts, 4 to 6 may be NULL, 7 is the time.
StoreResult<UnconfirmedSendRow> read_row(const Row& r) {
  UnconfirmedSendRow x;
  if (auto read = r.texts(0, {&x.connection, &x.account_id, &x.reference, &x.label}); !read)
    return std::unexpected(std::move(read).error());
  if (auto read = r.opt_texts(4, {&x.instrument, &x.side, &x.qty}); !read) return std::unexpected(std::move(read).error());
  auto at = r.integer(7);
  if (!at) return std::unexpected(std::move(at).error());
  x.sent_at = *at;
  return x;
}

// Runs `work` on the connection of a write transaction in which the sends older than
// `counts_from` are gone already; commits when it succeeds.
template <class F>
auto in_window(const Store& store, std::int64_t counts_from, F&& work) -> std::invoke_result_t<F, Connection&> {
  auto conn = store.conn();
  if (!conn) return std::unexpected(std::move(conn).error());
  auto tx = Transaction::begin(**conn, TransactionBehavior::Immediate);
  if (!tx) return std::unexpected(std::move(tx).error());
  // The cutoff itself still counts: with 100, a send at 99 goes and one at 100 stays.
  if (auto gone = tx->conn().execute("DELETE FROM unconfirmed_sends WHERE sent_at < ?1", {counts_from}); !gone)
    return std::unexpected(std::move(gone).error());
  auto done = work(tx->conn());
  if (!done) return done;
  // A failed commit discards a finished result, even rows already read.
  if (auto committed = tx->commit(); !committed) return std::unexpected(std::move(committed).error());
  return done;
}

}  // namespace

StoreResult<void> UnconfirmedSendsRepo::keep(const UnconfirmedSendRow& row, std::int64_t counts_from) const {
  return in_window(store_, counts_from, [&](Connection& conn) -> StoreResult<void> {
    auto put = conn.execute(
        "INSERT OR REPLACE INTO unconfirmed_sends (connection, account_id, reference, label, instrument, side, qty, "
        "sent_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
        {row.connection, row.account_id, row.reference, row.label, row.instrument, row.side, row.qty, row.sent_at});
    if (!put) return std::unexpected(std::move(put).error());
    return {};
  });
}

StoreResult<std::vector<UnconfirmedSendRow>> UnconfirmedSendsRepo::counting(std::int64_t counts_from) const {
  return in_window(store_, counts_from, [](Connection& conn) -> StoreResult<std::vector<UnconfirmedSendRow>> {
    // The key columns break ties between equal times, so the order is the same on every call.
    auto stmt = conn.prepare(
        "SELECT connection, account_id, reference, label, instrument, side, qty, sent_at FROM unconfirmed_sends "
        "ORDER BY sent_at, connection, account_id, reference");
    if (!stmt) return std::unexpected(std::move(stmt).error());
    return collect_rows(*stmt, {}, read_row);
  });
}

}  // namespace corvane::store
