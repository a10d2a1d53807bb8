/*
 * Writes batches of broker records to four tables and reads their JSON bodies back. save_changes
 * runs a whole batch in one transaction and binds each body beside columns taken from the same
 * record. bodies is the single read path: the header's templates pick a Query and decode the texts
 * it answers. order_is_open links the two sides, since the flag it gives on saving decides which
 * orders are read back regardless of age.
 */
#include "store/broker_repo.hpp"

#include "core/json/json.hpp"
#include "store/transaction.hpp"

namespace corvane::store {

namespace {

// Account bodies arrive as text, so they are only parsed and the value dropped; this proves the
// syntax, not that the body fits an account record.
StoreResult<void> check_json(std::string_view text) {
  if (auto v = core::json::parse(text); !v) return std::unexpected(json_error(v.error()));
  return {};
}

// The record in its JSON form with exact decimals; refused when it would not read back.
template <class T>
StoreResult<std::string> exact_body(const T& record) {
  std::string text = core::json::to_text_exact(record);
  // Only the success of the read-back counts: the decoded record is dropped and not compared with
  // the original.
  if (auto back = core::json::from_text<T>(text); !back)
    return std::unexpected(StoreError::Json{"the record does not read back as written: " + back.error().to_string()});
  return text;
}

// Drops the value a successful execute answers and passes an error on, to fit save_changes' return
// type.
template <class T>
StoreResult<void> done(StoreResult<T>&& r) {
  if (!r) return std::unexpected(std::move(r).error());
  return {};
}

}  // namespace

// Compares positions in the enum, so the declaration order of OrderStatus matters: filled and the
// statuses after it are closed. A status inserted before filled would be stored with open = 1 and
// be read by orders_since however old it is.
bool order_is_open(core::OrderStatus status) {
  return static_cast<int>(status) < static_cast<int>(core::OrderStatus::filled);
}

std::string order_status_text(core::OrderStatus status) {
  auto v = core::json::to_value(status);
  // A string is taken bare, because print would put JSON quotes into the status column.
  if (v.is_string()) return v.as_string();
  return core::json::print(v);
}

StoreResult<void> BrokerRepo::save_changes(const BrokerChanges& changes, std::int64_t now) const {
  if (changes.empty()) return {};
  auto conn = store_.conn();
  if (!conn) return std::unexpected(std::move(conn).error());
  auto tx = Transaction::begin(**conn, TransactionBehavior::Deferred);
  if (!tx) return std::unexpected(std::move(tx).error());
  Connection& c = **conn;

  if (!changes.accounts.empty()) {
    auto stmt = c.prepare_cached(
        "INSERT INTO broker_accounts (connection, account_id, updated_at, body) VALUES (?1, ?2, ?3, ?4) "
        "ON CONFLICT (connection, account_id) DO UPDATE SET updated_at = excluded.updated_at, body = excluded.body");
    if (!stmt) return std::unexpected(std::move(stmt).error());
    for (const auto& a : changes.accounts) {
      if (auto r = check_json(a.body); !r) return r;
      if (auto r = done((*stmt)->execute({connection_, a.account_id, now, a.body})); !r) return r;
    }
  }
  if (!changes.orders.empty()) {
    auto stmt = c.prepare_cached(
        "INSERT OR REPLACE INTO orders (order_id, connection, account_id, instrument, status, open, draft_id, "
        "created_at, updated_at, body) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)");
    if (!stmt) return std::unexpected(std::move(stmt).error());
    for (const auto& o : changes.orders) {
      auto body = exact_body(o);
      if (!body) return std::unexpected(std::move(body).error());
      std::optional<std::string> draft;
      if (o.draft_id) draft = o.draft_id->text();
      if (auto r = done((*stmt)->execute({o.id.text(), connection_, o.request.account_id.text(),
                                          o.request.instrument.str(), order_status_text(o.status),
                                          order_is_open(o.status) ? 1 : 0, draft, o.created_at.ns, o.updated_at.ns,
                                          *body}));
          !r) {
        return r;
      }
    }
  }
  if (!changes.fills.empty()) {
    auto stmt = c.prepare_cached(
        "INSERT OR REPLACE INTO fills (fill_id, connection, account_id, order_id, instrument, ts, body) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
    if (!stmt) return std::unexpected(std::move(stmt).error());
    for (const auto& f : changes.fills) {
      auto body = exact_body(f);
      if (!body) return std::unexpected(std::move(body).error());
      std::optional<std::string> order;
      if (f.order_id) order = f.order_id->text();
      if (auto r = done((*stmt)->execute({f.id.text(), connection_, f.account_id.text(), order,
                                          f.instrument.str(), f.ts.ns, *body}));
          !r) {
        return r;
      }
    }
  }
  if (!changes.positions.empty()) {
    auto put = c.prepare_cached(
        "INSERT OR REPLACE INTO positions (connection, account_id, instrument, updated_at, body) "
        "VALUES (?1, ?2, ?3, ?4, ?5)");
    if (!put) return std::unexpected(std::move(put).error());
    auto del = c.prepare_cached("DELETE FROM positions WHERE connection = ?1 AND account_id = ?2 AND instrument = ?3");
    if (!del) return std::unexpected(std::move(del).error());
    for (const auto& p : changes.positions) {
      const std::string account = p.account_id.text();
      const std::string instrument = p.instrument.str();
      // A flat position removes its row by the same three key columns the insert writes; when no
      // row exists the delete matches nothing and is no error.
      if (p.qty.is_zero()) {
        if (auto r = done((*del)->execute({connection_, account, instrument})); !r) return r;
        continue;
      }
      auto body = exact_body(p);
      if (!body) return std::unexpected(std::move(body).error());
      if (auto r = done((*put)->execute({connection_, account, instrument, now, *body})); !r) return r;
    }
  }
  // Reached only when each statement of the batch has succeeded; the error paths above return
  // before it.
  return tx->commit();
}

// since bounds ts for fills and updated_at for orders; accounts and positions ignore it, and
// account only narrows fills.
StoreResult<std::vector<std::string>> BrokerRepo::bodies(Query q, std::optional<std::string_view> account,
                                                         std::int64_t since) const {
  auto conn = store_.conn();
  if (!conn) return std::unexpected(std::move(conn).error());
  auto read = [](const Row& r) { return r.text(0); };
  switch (q) {
    case kFills: {
      // An absent account makes ?2 null, which turns the account test off. fill_id breaks ties
      // between equal times, so the order is the same on every read.
      auto stmt = (*conn)->prepare_cached(
          "SELECT body FROM fills WHERE connection = ?1 AND (?2 IS NULL OR account_id = ?2) AND ts >= ?3 "
          "ORDER BY ts, fill_id");
      if (!stmt) return std::unexpected(std::move(stmt).error());
      return collect_rows(**stmt, {connection_, account, since}, read);
    }
    case kOrders: {
      // With since = 500, an open order last updated at 10 is read, a closed one updated at 500 is
      // read, and a closed one updated at 499 is not.
      auto stmt = (*conn)->prepare_cached(
          "SELECT body FROM orders WHERE connection = ?1 AND (open = 1 OR updated_at >= ?2) "
          "ORDER BY created_at, order_id");
      if (!stmt) return std::unexpected(std::move(stmt).error());
      return collect_rows(**stmt, {connection_, since}, read);
    }
    case kAccounts: {
      auto stmt = (*conn)->prepare_cached("SELECT body FROM broker_accounts WHERE connection = ?1 ORDER BY account_id");
      if (!stmt) return std::unexpected(std::move(stmt).error());
      return collect_rows(**stmt, {connection_}, read);
    }
    case kPositions: {
      auto stmt =
          (*conn)->prepare_cached("SELECT body FROM positions WHERE connection = ?1 ORDER BY account_id, instrument");
      if (!stmt) return std::unexpected(std::move(stmt).error());
      return collect_rows(**stmt, {connection_}, read);
    }
  }
  return std::vector<std::string>{};
}

}  // namespace corvane::store
