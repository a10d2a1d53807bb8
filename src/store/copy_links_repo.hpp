#pragma once
// Which follower orders copy which leader order, kept so that a leader's cancel or
// change after a restart still reaches its copies. One row per copy; the rows of one
// leader order share its group, account, the leader's position when it was first
// copied (exact decimal digits) and the time it was first copied, which orders the
// leader orders oldest first.
//
// Threading: a cheap handle over a Store, safe from any thread. Every call blocks on
// one pooled connection for one transaction: call it on the blocking pool.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "store/error.hpp"
#include "store/store.hpp"

namespace corvane::store {

struct CopyLinkRow {
  std::string leader_order;
  std::string group_id;
  std::string leader_account;
  std::optional<std::string> leader_position;
  std::string follower_account;
  std::string follower_order;
  std::int64_t linked_at = 0;  // when the leader order was first copied, UTC nanoseconds
  friend bool operator==(const CopyLinkRow&, const CopyLinkRow&) = default;
};

class CopyLinksRepo {
 public:
  explicit CopyLinksRepo(Store store) : store_(std::move(store)) {}

  // One transaction: the copies added (one already kept stays as it is), then every
  // copy of the dropped leader orders removed.
  StoreResult<void> apply(std::span<const CopyLinkRow> added, std::span<const std::string> dropped) const;
  // One transaction: the copies of every leader order but the newest `max_leader_orders`
  // go; the rest, leader orders oldest first, each one's copies in the order kept.
  StoreResult<std::vector<CopyLinkRow>> newest(std::size_t max_leader_orders) const;

 private:
  Store store_;
};

}  // namespace corvane::store
