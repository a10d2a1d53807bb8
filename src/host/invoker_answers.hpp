#pragma once
// Ready-made answers of the invoker: the answer to a call that became an approval
// request, the refusal of a call that came too late, and the outcome of a handler task
// that did not end normally. Pure apart from logging; safe from any thread.
#include <string>
#include <string_view>
#include <utility>

#include "async/clock.hpp"
#include "core/json/value.hpp"
#include "core/time.hpp"
#include "host/approval.hpp"
#include "host/call_record.hpp"

namespace corvane::host {

inline constexpr std::string_view kLateRefusal = "Too late. The runtime did not take it in time. Nothing sent.";

// "Drafted, not sent: it waits for the user's approval in Corvane until ..."
std::string pending_text(const Approval& approval, core::Timestamp now);
// The pending-approval object (keys in byte order) and the answer's approval part.
std::pair<core::json::Value, PendingApproval> pending_approval_answer(const Approval& approval, core::Timestamp now);
// code rejected, details {"code":"late","outcome":"late","sent":false}.
ToolErrorInfo late_refusal();
// "<tool> failed unexpectedly", code internal; logs "tool task failed".
ToolErrorInfo task_failed(std::string_view tool, std::string_view error);
// A wait of `ms`; a bound that cannot be represented waits without end, in practice 30 years.
async::Duration saturating_ms(std::uint64_t ms);

}  // namespace corvane::host
