#pragma once
// A broker connection's accounts, orders, fills and positions, kept so they
// survive a restart. Every row carries the connection id ("paper" for the
// paper broker). Bodies hold the records whole as compact JSON; the columns
// beside them are derived from the record so queries need no JSON.
//
// The repository takes the records themselves and reads bodies back whole as
// the record type the caller names. Decimals are stored digit for digit, so a
// 28-digit average price or a balance reads back exactly as it was.
//
// Threading: a cheap handle, safe from any thread. Every call blocks on one
// pooled connection: call it on the blocking pool.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/value.hpp"
#include "core/orders.hpp"
#include "store/body.hpp"
#include "store/error.hpp"
#include "store/store.hpp"

namespace corvane::store {

// An account's stored state: its record written by the connection (the store
// knows no broker account type), with every decimal in its exact digits.
struct BrokerAccountRow {
  std::string account_id;
  std::string body;
};

// One batch of changed records. Orders, fills and positions are written whole as
// their declared JSON forms with exact decimal digits; the columns beside them are
// taken from the records. A position of quantity zero deletes its row.
struct BrokerChanges {
  std::vector<BrokerAccountRow> accounts;
  std::vector<core::Order> orders;
  std::vector<core::Fill> fills;
  std::vector<core::Position> positions;

  bool empty() const { return accounts.empty() && orders.empty() && fills.empty() && positions.empty(); }
};

// Whether an order of this status still works at the broker.
bool order_is_open(core::OrderStatus status);
// The status's JSON word ("partially_filled").
std::string order_status_text(core::OrderStatus status);

class BrokerRepo {
 public:
  BrokerRepo(Store store, std::string connection) : store_(std::move(store)), connection_(std::move(connection)) {}

  // One transaction: accounts, orders, fills, then positions, each in list
  // order; `now` stamps the account and position rows. An empty batch takes
  // no connection.
  StoreResult<void> save_changes(const BrokerChanges& changes, std::int64_t now) const;

  // Fills at or after `since` (of one account when given), by ts then id.
  template <class T = core::json::Value>
  StoreResult<std::vector<T>> fills_since(std::optional<std::string_view> account, std::int64_t since) const {
    return decode_all<T>(bodies(kFills, account, since));
  }
  // Open orders and those updated at or after `since`, by creation then id.
  template <class T = core::json::Value>
  StoreResult<std::vector<T>> orders_since(std::int64_t since) const {
    return decode_all<T>(bodies(kOrders, std::nullopt, since));
  }
  template <class T = core::json::Value>
  StoreResult<std::vector<T>> accounts() const {
    return decode_all<T>(bodies(kAccounts, std::nullopt, 0));
  }
  // The account bodies as stored, by account id, for a caller that reads them one by
  // one (an unreadable one need not fail the rest).
  StoreResult<std::vector<std::string>> account_bodies() const { return bodies(kAccounts, std::nullopt, 0); }
  template <class T = core::json::Value>
  StoreResult<std::vector<T>> positions() const {
    return decode_all<T>(bodies(kPositions, std::nullopt, 0));
  }

 private:
  enum Query { kFills, kOrders, kAccounts, kPositions };
  StoreResult<std::vector<std::string>> bodies(Query q, std::optional<std::string_view> account,
                                               std::int64_t since) const;
  template <class T>
  static StoreResult<std::vector<T>> decode_all(StoreResult<std::vector<std::string>> texts) {
    if (!texts) return std::unexpected(std::move(texts).error());
    std::vector<T> out;
    out.reserve(texts->size());
    for (const auto& t : *texts) {
      auto v = decode_body<T>(t);
      if (!v) return std::unexpected(std::move(v).error());
      out.push_back(std::move(*v));
    }
    return out;
  }

  Store store_;
  std::string connection_;
};

}  // namespace corvane::store
