#pragma once
// The one-time reconstruction of the order activity of paper orders placed before their
// account was recorded: the paper broker's stored orders and the audited order calls
// rebuilt into events (sources "stored" and "audit"), stored with the orders' snapshots
// in one write, each covered account marked backfilled, and the state brought in line.
// Threading: runs on the journal's start, before its state is shared; blocking.
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/orders.hpp"
#include "core/time.hpp"
#include "journal/repo/journal_repo.hpp"
#include "journal/service/journal_state.hpp"

namespace corvane::journal {

// The journal setting whose presence says the backfill has run.
inline constexpr std::string_view kActivityBackfillKey = "activity_backfill";

// The orders whose id is not in `known`, in the given order.
std::vector<core::Order> keep_new_orders(const std::vector<core::Order>& orders, const std::set<std::string>& known);

// Nothing, or the first store error; a failed read or write leaves `state` as it stood,
// a failure marking an account leaves the accounts marked before it. `now` is the
// accounts' backfilled-at time.
store::StoreResult<void> backfill_activity(const JournalRepo& repo, JournalState& state, core::Timestamp now);

}  // namespace corvane::journal
