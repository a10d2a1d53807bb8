/*
 * Keeps the copy_links table, with at most one immediate transaction per call. Writing adds rows
 * first and deletes by leader order second, so an order named in both lists ends with no rows.
 * Reading also writes: it trims the table to the newest leader orders and selects what is left
 * before the commit, so the list returned matches the table. A failed step returns before the
 * commit is reached.
 */
#include "store/copy_links_repo.hpp"

#include "store/transaction.hpp"

namespace corvane::store {

namespace {

// The column positions follow the SELECT in newest, with the nullable leader position at 3 and the
// time at 6. Reordering that list means changing these indexes too.
StoreResult<CopyLinkRow> read_row(const Row& r) {
  CopyLinkRow x;
  if (auto read = r.texts(0, {&x.leader_order, &x.group_id, &x.leader_account}); !read)
    return std::unexpected(std::move(read).error());
  if (auto read = r.opt_texts(3, {&x.leader_position}); !read) return std::unexpected(std::move(read).error());
  if (auto read = r.texts(4, {&x.follower_account, &x.follower_order}); !read)
    return std::unexpected(std::move(read).error());
  auto at = r.integer(6);
  if (!at) return std::unexpected(std::move(at).error());
  x.linked_at = *at;
  return x;
}

}  // namespace

StoreResult<void> CopyLinksRepo::apply(std::span<const CopyLinkRow> added, std::span<const std::string> dropped) const {
  // With nothing to do, no connection is taken and no write lock is waited for.
  if (added.empty() && dropped.empty()) return {};
  auto conn = store_.conn();
  if (!conn) return std::unexpected(std::move(conn).error());
  auto tx = Transaction::begin(**conn, TransactionBehavior::Immediate);
  if (!tx) return std::unexpected(std::move(tx).error());
  if (!added.empty()) {
    // A row that clashes with a kept one is skipped without an error, so repeating a call leaves
    // the first row and its linked_at in place.
    auto put = tx->conn().prepare(
        "INSERT OR IGNORE INTO copy_links (leader_order, group_id, leader_account, leader_position, "
        "follower_account, follower_order, linked_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
    if (!put) return std::unexpected(std::move(put).error());
    for (const auto& row : added) {
      auto done = put->execute({row.leader_order, row.group_id, row.leader_account, row.leader_position,
                                row.follower_account, row.follower_order, row.linked_at});
      if (!done) return std::unexpected(std::move(done).error());
    }
  }
  if (!dropped.empty()) {
    auto drop = tx->conn().prepare("DELETE FROM copy_links WHERE leader_order = ?1");
    if (!drop) return std::unexpected(std::move(drop).error());
    for (const auto& id : dropped)
      if (auto done = drop->execute({id}); !done) return std::unexpected(std::move(done).error());
  }
  return tx->commit();
}

// The limit counts leader orders, not rows: with 2, an order with five copies keeps all five if it
// is among the two newest, and 0 empties the table. Equal times are settled by the greater
// leader_order.
StoreResult<std::vector<CopyLinkRow>> CopyLinksRepo::newest(std::size_t max_leader_orders) const {
  auto conn = store_.conn();
  if (!conn) return std::unexpected(std::move(conn).error());
  auto tx = Transaction::begin(**conn, TransactionBehavior::Immediate);
  if (!tx) return std::unexpected(std::move(tx).error());
  // The leader orders past the newest ones, by their first copy.
  auto trimmed = tx->conn().execute(
      "DELETE FROM copy_links WHERE leader_order NOT IN (SELECT leader_order FROM (SELECT leader_order, "
      "max(linked_at) AS at FROM copy_links GROUP BY leader_order) ORDER BY at DESC, leader_order DESC LIMIT ?1)",
      {static_cast<std::int64_t>(max_leader_orders)});
  if (!trimmed) return std::unexpected(std::move(trimmed).error());
  auto stmt = tx->conn().prepare(
      "SELECT leader_order, group_id, leader_account, leader_position, follower_account, follower_order, linked_at "
      "FROM copy_links ORDER BY linked_at, leader_order, rowid");
  if (!stmt) return std::unexpected(std::move(stmt).error());
  auto rows = collect_rows(*stmt, {}, read_row);
  if (!rows) return rows;
  if (auto done = tx->commit(); !done) return std::unexpected(std::move(done).error());
  return rows;
}

}  // namespace corvane::store
