#pragma once
// Clean-up after a previous run that ended while the user still had decisions
// open: every approval still pending and every draft still live is cancelled
// before any new work can start, so nothing a previous run proposed can be
// approved by mistake later. Records are handled as their stored JSON bodies,
// changing only the status (and, for an approval, clearing its resolution).
// Blocking: call on the blocking pool or the start-up path.
#include <cstdint>
#include <expected>
#include <string>

#include "store/error.hpp"
#include "store/store.hpp"

namespace corvane::runtime {

// Logs INFO "cancelled approval left pending by a previous run" per approval.
store::StoreResult<void> cancel_leftover_approvals(const store::Store& store, std::int64_t now_ns);
// Logs INFO "cancelled draft left live by a previous run" per draft.
store::StoreResult<void> cancel_leftover_drafts(const store::Store& store, std::int64_t now_ns);

}  // namespace corvane::runtime
