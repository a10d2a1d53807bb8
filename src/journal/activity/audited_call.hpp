#pragma once
// One successful call of an order tool as the audit recorded it, and the test whether an
// audited `orders.modify` set a price of a stored order. Lives in memory only: the
// journal reads these from the audit and never stores them. Safe from any thread.
#include <optional>
#include <string>
#include <string_view>

#include "core/json/value.hpp"
#include "core/orders.hpp"
#include "core/origin.hpp"
#include "core/time.hpp"

namespace corvane::journal {

struct AuditedOrderCall {
  std::string call_id;
  std::string tool;
  core::Origin origin;
  core::json::Value input;  // null when the audited text does not parse
  core::Timestamp started_at;
  std::optional<core::Timestamp> finished_at;
  std::optional<std::string> approved_by;
  std::optional<std::string> summary;
};

// How long after an order's last change an audited modify of it may start and still be
// the call that changed it.
inline constexpr std::int64_t kModifyMatchWindowNs = 2'000'000'000;

// True when `call` is an `orders.modify` of `order` (its input's "orderId" a string equal
// to the order's id) that set `field` (present and not null), started at or after the
// order's creation and at most 2 s after the later of its creation and last update.
bool audited_modify_matches(const AuditedOrderCall& call, const core::Order& order, std::string_view field);

}  // namespace corvane::journal
