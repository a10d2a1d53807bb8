#include "store/unconfirmed_sends_repo.hpp"

#include "store/transaction.hpp"

namespace corvane::store {

namespace {

constexpr std::string_view kForgetOld = "DELETE FROM unconfirmed_sends WHERE sent_at < ?1";

StoreResult<UnconfirmedSendRow> read_row(const Row& r) {
  UnconfirmedSendRow x;
  std::string* texts[] = {&x.connection, &x.account_id, &x.reference, &x.label};
  for (int i = 0; i < 4; ++i) {
    auto t = r.text(i);
    if (!t) return std::unexpected(std::move(t).error());
    *texts[i] = std::move(*t);
  }
  std::optional<std::string>* optional[] = {&x.instrument, &x.side, &x.qty};
  for (int i = 0; i < 3; ++i) {
    auto t = r.opt_text(4 + i);
    if (!t) return std::unexpected(std::move(t).error());
    *optional[i] = std::move(*t);
  }
  auto at = r.integer(7);
  if (!at) return std::unexpected(std::move(at).error());
  x.sent_at = *at;
  return x;
}

}  // namespace

StoreResult<void> UnconfirmedSendsRepo::keep(const UnconfirmedSendRow& row, std::int64_t counts_from) const {
  auto conn = store_.conn();
  if (!conn) return std::unexpected(std::move(conn).error());
  auto tx = Transaction::begin(**conn, TransactionBehavior::Immediate);
  if (!tx) return std::unexpected(std::move(tx).error());
  if (auto gone = tx->conn().execute(kForgetOld, {counts_from}); !gone) return std::unexpected(std::move(gone).error());
  auto put = tx->conn().execute(
      "INSERT OR REPLACE INTO unconfirmed_sends (connection, account_id, reference, label, instrument, side, qty, "
      "sent_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
      {row.connection, row.account_id, row.reference, row.label, row.instrument, row.side, row.qty, row.sent_at});
  if (!put) return std::unexpected(std::move(put).error());
  return tx->commit();
}

StoreResult<std::vector<UnconfirmedSendRow>> UnconfirmedSendsRepo::counting(std::int64_t counts_from) const {
  auto conn = store_.conn();
  if (!conn) return std::unexpected(std::move(conn).error());
  auto tx = Transaction::begin(**conn, TransactionBehavior::Immediate);
  if (!tx) return std::unexpected(std::move(tx).error());
  if (auto gone = tx->conn().execute(kForgetOld, {counts_from}); !gone) return std::unexpected(std::move(gone).error());
  auto stmt = tx->conn().prepare(
      "SELECT connection, account_id, reference, label, instrument, side, qty, sent_at FROM unconfirmed_sends "
      "ORDER BY sent_at, connection, account_id, reference");
  if (!stmt) return std::unexpected(std::move(stmt).error());
  auto rows = collect_rows(*stmt, {}, read_row);
  if (!rows) return rows;
  if (auto done = tx->commit(); !done) return std::unexpected(std::move(done).error());
  return rows;
}

}  // namespace corvane::store
