#pragma once
// The sends to a broker whose answer never came, kept while they count so that a
// restart still refuses to send them again. An order's send carries its intent
// (contract, side, size), which holds back a plain retry of the same order.
//
// Threading: a cheap handle over a Store, safe from any thread. Every call blocks on
// one pooled connection for one transaction: call it on the blocking pool.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "store/error.hpp"
#include "store/store.hpp"

namespace corvane::store {

struct UnconfirmedSendRow {
  std::string connection;
  std::string account_id;
  std::string reference;
  std::string label;
  std::optional<std::string> instrument;  // an order's intent; none for other sends
  std::optional<std::string> side;
  std::optional<std::string> qty;
  std::int64_t sent_at = 0;  // UTC nanoseconds
  friend bool operator==(const UnconfirmedSendRow&, const UnconfirmedSendRow&) = default;
};

class UnconfirmedSendsRepo {
 public:
  explicit UnconfirmedSendsRepo(Store store) : store_(std::move(store)) {}

  // One transaction: the sends older than `counts_from` go, then the row is kept (a row
  // of the same connection, account and reference is replaced).
  StoreResult<void> keep(const UnconfirmedSendRow& row, std::int64_t counts_from) const;
  // One transaction: the sends older than `counts_from` go; the rest, oldest first.
  StoreResult<std::vector<UnconfirmedSendRow>> counting(std::int64_t counts_from) const;

 private:
  Store store_;
};

}  // namespace corvane::store
