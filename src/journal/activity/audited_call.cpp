/*
 * Tests whether an audited modify could have set a field of a stored order, checking tool, id and
 * field before the times.
 */
#include "journal/activity/audited_call.hpp"

#include <algorithm>
#include <limits>

namespace corvane::journal {

bool audited_modify_matches(const AuditedOrderCall& call, const core::Order& order, std::string_view field) {
  if (call.tool != "orders.modify") return false;
  if (!call.input.is_object()) return false;
  const core::json::Object& input = call.input.as_object();
  const core::json::Value* id = input.find("orderId");
  if (id == nullptr || !id->is_string() || id->as_string() != order.id.text()) return false;
  const core::json::Value* value = input.find(field);
  if (value == nullptr || value->is_null()) return false;
  const std::int64_t started = call.started_at.ns;
  if (started < order.created_at.ns) return false;
  // Taking the later time covers an update stamped before the creation. Created at 10 s and
  // updated at 15 s, the order accepts starts from 10 s to 17 s.
  const std::int64_t last = std::max(order.created_at.ns, order.updated_at.ns);
  // `last` near the top of the range: every start from creation on lies inside.
  if (last > std::numeric_limits<std::int64_t>::max() - kModifyMatchWindowNs) return true;
  return started <= last + kModifyMatchWindowNs;
}

}  // namespace corvane::journal
